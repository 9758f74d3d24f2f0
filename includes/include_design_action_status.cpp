// Content status: what the selected device holds against what the site offers.
#include "includes/include_design_action.h"

#include "includes/include_system.h"
#include "platform/os/os.h"

namespace {

std::string Number(int64_t value) {
    return std::to_string(value);
}

std::string MissingZonesLine(int64_t missing) {
    return "Il vous manque " + Number(missing) + " Zones de Danger pour être à jour.";
}

std::string MissingVipLine(int64_t missing) {
    return "Il vous manque " + Number(missing) + " Zones de Danger du pack VIP pour être à jour.";
}

// The description file's name up to its first "_", empty when it has none.
std::string AuthorOf(const std::string &descriptionFile) {
    const size_t underscore = descriptionFile.find('_');
    return underscore == std::string::npos ? std::string() : descriptionFile.substr(0, underscore);
}

} // namespace

std::string MissingMapLine(const std::string &mapFolderName) {
    return "Carte par defaut (" + mapFolderName + ") non presente sur ce périphérique";
}

ZoneStatus ComputeZoneStatus(const ZoneStatusInput &input) {
    ZoneStatus status;
    if (!input.deviceSelected) {
        status.lines.push_back(kNoDeviceLine);
        return status;
    }
    if (!input.mapFolderPresent) {
        status.lines.push_back(MissingMapLine(input.mapFolderName));
        return status;
    }
    status.buttonsEnabled = input.buttonsAllowed;
    const int64_t standard = NumberValue(input.standardCount);
    const int64_t vip = NumberValue(input.vipCount);
    const DeviceRecordInfo &record = input.record;
    // With no readable record the installed count is unknown, so the full count of whichever pack
    // is larger is shown as missing. For example, standard 120 and VIP 150 gives the VIP line with
    // 150; equal counts fall to the standard line.
    if (record.state != RecordState::Read) {
        status.lines = {"Vous utilisez le pack\t\t: Inconnu", "Date de mise à jour\t\t: Inconnu",
                        "Nombre de Zones de Danger\t: Inconnu", ""};
        status.lines.push_back(standard > vip ? MissingZonesLine(standard) : MissingVipLine(vip));
        return status;
    }
    status.lines = {"Vous utilisez le pack\t\t: " + record.pack, "Date de mise à jour\t\t: " + record.date,
                    "Nombre de Zones de Danger\t: " + record.nums, ""};
    const int64_t installed = NumberValue(record.nums);
    // The VIP branch needs both more VIP zones than standard ones and a rank above 1. For example,
    // standard 100, VIP 130 and installed 100 shows 30 missing and offers the VIP pack. Installed
    // 130 shows 0 missing, makes no offer, and adds that the user has 30 more than standard.
    if (standard < vip && input.rankLevel > 1) {
        status.lines.push_back(MissingVipLine(vip - installed));
        if (vip - installed > 0)
            status.offer = kOfferVip;
        else
            status.lines.push_back("Vous avez " + Number(vip - standard) +
                                   " Zones de Danger de plus que la version standard.");
    } else {
        // For example, standard 100 and installed 90 shows 10 missing and offers the update.
        // Installed 100 shows 0 and leaves the offer at its default.
        status.lines.push_back(MissingZonesLine(standard - installed));
        if (standard - installed > 0) status.offer = kOfferUpdate;
    }
    return status;
}

// Any offer other than the two below yields an empty question.
std::string ZoneOfferQuestion(ZoneOffer offer) {
    switch (offer) {
    case kOfferVip:
        return "En tant que VIP, vous avez le droit à une mise à jour spéciale, voulez vous l'installer?";
    case kOfferUpdate:
        return "Une nouvelle mise à jour est disponible. Voulez vous l'installer?";
    default:
        return "";
    }
}

PoiStatus ComputePoiStatus(const PoiStatusInput &input) {
    PoiStatus status;
    // The variant flags are set before the early returns, so they hold even when no device is
    // selected.
    for (int v = 0; v < 3; ++v)
        status.variantEnabled[v] = input.packSelected && input.variantOffered[v];
    if (!input.deviceSelected) {
        status.mapLine = kNoDeviceLine;
        status.lines.push_back(kNoDeviceLine);
        return status;
    }
    // A missing map only sets `mapLine` here; the pack details are still listed and the same line
    // is repeated below them.
    if (!input.mapFolderPresent) status.mapLine = MissingMapLine(input.mapFolderName);
    if (!input.packSelected) return status;
    status.lines = {"Date du Pack\t\t: " + input.date, "Nombre de POI\t\t: " + input.count,
                    "Commentaire\t\t: " + input.comment + " par " + AuthorOf(input.descriptionFile), ""};
    const int64_t count = NumberValue(input.count);
    if (!input.mapFolderPresent) {
        status.lines.push_back(MissingMapLine(input.mapFolderName));
    } else if (input.record.state == RecordState::Missing) {
        status.lines.push_back("Il vous manque " + Number(count) + " " + input.itemWord);
        status.lines.push_back("Cliquez sur un des Packs pour installer " + input.comment);
    } else if (input.record.state == RecordState::Unreadable) {
        status.lines.push_back("Erreur de Chargement des informations sur le GPS.");
    } else {
        // For example, 500 offered and 480 installed shows 20 missing and points to the basic
        // pack. 500 installed shows 0 and says the device is up to date.
        const int64_t installed = NumberValue(input.record.nums);
        status.lines.push_back("Il vous manque " + Number(count - installed) + " " + input.itemWord);
        status.lines.push_back(count == installed
                                   ? "Votre GPS est à jour pour " + input.comment
                                   : "Cliquez sur le Pack basic pour mettre à jour " + input.comment);
    }
    return status;
}
