// navikit-cli site [HÔTE:PORT]: loads the community site's files and prints what the site offers.
#include "cli.h"
#include "includes/include_connect.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints one summary line, then one line for each of variants 1 to 3 whose archive is non-empty.
// Each is labelled basique, medium or premium through index v - 1.
void PrintPack(const char *label, const PackInfo &info) {
    std::printf("  %s : %s — %s élément(s), du %s\n", label, info.comment.c_str(), info.count.c_str(),
                info.date.c_str());
    const char *const variants[] = {"basique", "medium", "premium"};
    for (int v = 1; v <= 3; ++v)
        if (!info.Variant(v).archive.empty())
            std::printf("      pack %s : %s\n", variants[v - 1], info.Variant(v).archive.c_str());
}

// "host" or "host:port", as the service hosts are written.
bool IsHostAddress(const std::string &text) {
    // Rejects an empty text, or one starting with '-' or ':'.
    if (text.empty() || text[0] == '-' || text[0] == ':') return false;
    // The last colon splits host from port. Before it, letters, digits and ". - _ [ ] :" are
    // allowed; after it, only digits, so "hote:8080" passes and "hote:80a" fails.
    const size_t colon = text.rfind(':');
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (colon != std::string::npos && i > colon) {
            if (c < '0' || c > '9') return false;
        } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' &&
                   c != '[' && c != ']' && c != ':') {
            return false;
        }
    }
    // A trailing colon with no port, as in "hote:", is rejected.
    return colon == std::string::npos || colon + 1 < text.size();
}

int RunSite(const std::vector<std::string> &args) {
    // The command takes at most one argument, the host address.
    if (args.size() > 1) return CliUsageError("site", "argument en trop : " + args[1]);
    // A lone "-" is not treated as an option. It fails the address check instead.
    if (!args.empty() && args[0].size() > 1 && args[0][0] == '-')
        return CliUsageError("site", "option inconnue : " + args[0]);
    if (!args.empty() && !IsHostAddress(args[0]))
        return CliUsageError("site", "adresse invalide : " + args[0]);
    // The address replaces any existing NAVIKIT_SERVICES value before the site URL is built or
    // anything is loaded.
    if (!args.empty()) setenv("NAVIKIT_SERVICES", args[0].c_str(), 1);
    // The URL is printed before loading, so it also shows when the configuration cannot be read.
    std::printf("Site communautaire : %s\n", SiteUrl("").c_str());
    if (!LoadSiteConfiguration()) {
        CliError("Impossible de charger le fichier de configuration de " + SiteDomainName() + " (" +
                 SiteUrl("") + ").");
        return 1;
    }
    // Once the configuration is loaded, the danger zones and POI pack descriptions are loaded
    // before the site data is read.
    RefreshDangerZones();
    LoadPoiPackDescriptions();
    const SiteData &site = Site();
    std::printf("Configuration du %s, version %s\n\n", site.siteDate.c_str(), site.siteVersion.c_str());

    std::printf("Zones de danger :\n");
    PrintPack("Pack zones de danger", site.zonePack);
    std::printf("  Pack VIP : %s — %s zone(s), du %s\n      archive : %s\n\n",
                site.zonePack.vipComment.c_str(), site.zonePack.vipCount.c_str(),
                site.zonePack.vipDate.c_str(), site.zonePack.vipArchive.c_str());

    // The lists are indexed from 1, and index 0 is never printed.
    std::printf("Packs POI (%d) :\n", site.poiPackCount());
    for (int n = 1; n <= site.poiPackCount(); ++n) {
        // The descriptions may be fewer than the packs. A pack without one prints with an empty
        // PackInfo, so its count and date are blank.
        const PackInfo &info =
            n < static_cast<int>(site.poiPackInfos.size()) ? site.poiPackInfos[n] : PackInfo{};
        std::printf("  %s : %s %s, du %s\n", site.poiPacks[n].name.c_str(), info.count.c_str(),
                    site.poiPacks[n].itemWord.c_str(), info.date.c_str());
    }
    std::printf("\nVoix de navigation (%d) :\n", site.voiceCount());
    for (int n = 1; n <= site.voiceCount(); ++n)
        std::printf("  %s\n", site.voices[n].name.c_str());
    std::printf("\nIcônes de navigation (%d) :\n", site.iconCount());
    for (int n = 1; n <= site.iconCount(); ++n)
        std::printf("  [%s] %s\n", site.icons[n].category.c_str(), site.icons[n].name.c_str());
    std::printf("\nLiens (%d) :\n", site.linkCount());
    for (int n = 1; n <= site.linkCount(); ++n)
        std::printf("  [%s] %s\n", site.links[n].category.c_str(), site.links[n].title.c_str());
    std::printf("\nModèles reconnus (%d) :\n", site.serialModelCount());
    for (int n = 1; n <= site.serialModelCount(); ++n) {
        const SerialModel &model = site.serialModels[n];
        // GPS chip values 1 and 2 are named, and any other value prints "inconnue".
        std::printf("  %s : série %s…, %s, écran %dx%d, puce GPS %s\n", model.modelName.c_str(),
                    model.serialPrefix.c_str(), model.memorySize.c_str(), model.screenWidth,
                    model.screenHeight,
                    model.gpsChip == 1   ? "SiRFStarIII"
                    : model.gpsChip == 2 ? "globalLocate"
                                         : "inconnue");
    }
    // The loaded site data is cleared only on this successful path.
    ResetSiteData();
    return 0;
}

const CliCommand command("site", "site [HÔTE:PORT] : affiche ce que propose le site communautaire", RunSite);

} // namespace
