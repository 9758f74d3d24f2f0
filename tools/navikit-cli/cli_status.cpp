// navikit-cli status [N]: the danger-zone status and the status of every POI pack of the site for
// device N (the first one by default), line for line as the pages show them.
#include "cli.h"
#include "cli_devices.h"
#include "includes/include_connect.h"
#include "includes/include_design_action.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"

#include <cstdio>
#include <cstdlib>

namespace {

void PrintLines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        std::printf("  %s\n", line.c_str());
}

// The member's rank changes what the danger-zone status offers: log in with the saved account.
void LogInWithSavedAccount() {
    ResetConfiguration();
    ReadConfiguration(ConfigurationPath());
    const Settings saved = CurrentSettings();
    if (saved.user.empty() || saved.password.empty()) {
        std::fprintf(stderr, "Aucun compte enregistré : statut calculé pour un membre sans rang.\n");
        return;
    }
    if (!LoginUser(saved.user, saved.password))
        std::fprintf(stderr, "Connexion de %s impossible : statut calculé pour un membre sans rang.\n",
                     saved.user.c_str());
}

int RunStatus(const std::vector<std::string> &args) {
    if (args.size() > 1) return CliUsageError("status", "argument en trop : " + args[1]);
    if (args.size() == 1 && !IsDeviceNumber(args[0]))
        return CliUsageError("status", "numéro de dispositif invalide : " + args[0]);
    PrepareDeviceScan();
    if (Site().poiPackCount() < 1) {
        std::fprintf(stderr, "%s: Erreur: Impossible de charger les informations du site...\n",
                     kApplicationTitle);
        return 1;
    }
    RefreshDangerZones();
    LoadPoiPackDescriptions();
    LogInWithSavedAccount();
    const int device = args.empty() ? 1 : std::atoi(args[0].c_str());
    // With no unit at all, the pages' own lines say so; a number beyond those present is a mistake.
    if (device > Devices().deviceCount && !(args.empty() && Devices().deviceCount == 0)) {
        CliError("aucun dispositif GPS numéro " + std::to_string(device) + ".");
        return 1;
    }
    Devices().selectedDevice = Devices().deviceCount == 0 ? 0 : device;
    if (Devices().deviceCount >= 1)
        std::printf("Dispositif %d : %s\n\n", device, DeviceEntry(device).deviceName.c_str());

    const ZoneStatus zones = ComputeZoneStatus(SelectedZoneStatusInput());
    std::printf("Information des Zones de Danger Geomundo :\n");
    PrintLines(zones.lines);
    if (zones.offer != kOfferNone)
        std::fprintf(stderr, "%s: %s\n", kApplicationTitle, ZoneOfferQuestion(zones.offer).c_str());

    std::printf("\nListe des Points d'Intérêt Geomundo:\n");
    for (int pack = 1; pack <= Site().poiPackCount(); ++pack) {
        const PoiStatus status = ComputePoiStatus(SelectedPoiStatusInput(pack));
        std::printf("\n %s\n", Site().poiPacks[static_cast<size_t>(pack)].name.c_str());
        if (!status.mapLine.empty() && status.lines.empty()) std::printf("  %s\n", status.mapLine.c_str());
        PrintLines(status.lines);
    }
    return 0;
}

const CliCommand command("status",
                         "status [N] : état des zones de danger et des packs POI du site sur le dispositif N",
                         RunStatus);

} // namespace
