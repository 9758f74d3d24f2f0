// navikit-device: builds a simulated navigator in a folder, for the demo, the tests and support.
#include "device_builder.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage(FILE *out) {
    std::fprintf(
        out, "Utilisation : navikit-device FAMILLE DOSSIER [OPTIONS]\n"
             "Familles :\n"
             "  classic   GPS vu comme un lecteur (ttgo.bif), avec --second DOSSIER pour un second volume\n"
             "  card      navigateur sur carte mémoire (image ext3 loopdir/ext3_loopback)\n"
             "  pocketpc  dossier d'un Pocket-PC pour la bibliothèque de substitution\n"
             "Options :\n"
             "  --serial NUMERO        numéro de série (défaut MA1234G5678)\n"
             "  --name NOM             DeviceName\n"
             "  --hardware TYPE        DeviceVersionHW\n"
             "  --map NOM=VERSION.BUILD  une carte (répétable) ; --map2 : sur le second volume\n"
             "  --current NOM          carte utilisée (currentmap.dat)\n"
             "  --expiry SECONDES      expiration GPSQuickFix (ephem/ee_meta.txt)\n"
             "  --user EMAIL           UserName de ttgo.bif\n"
             "  --home-user EMAIL      UserName de tthome.bif\n"
             "  --second DOSSIER       second volume (classic)\n"
             "  --loopback NOM         nom de l'image (card) : ext3_loopback ou loopback.ex3\n");
    return out == stdout ? 0 : 2;
}

bool ParseMap(const std::string &text, bool second, navidevice::MapSpec &map) {
    auto equal = text.find('=');
    if (equal == std::string::npos || equal == 0) return false;
    std::string version = text.substr(equal + 1);
    auto dot = version.find('.');
    map.name = text.substr(0, equal);
    map.version = version.substr(0, dot);
    map.build = dot == std::string::npos ? "" : version.substr(dot + 1);
    map.onSecondVolume = second;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return Usage(stdout);
    if (argc < 3) return Usage(stderr);
    const std::string family = argv[1];
    const std::filesystem::path root = argv[2];
    navidevice::UnitOptions unit;
    std::string loopback = "ext3_loopback";
    for (int i = 3; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "Option incomplète : %s\n", option.c_str());
            return 2;
        }
        std::string value = argv[++i];
        navidevice::MapSpec map;
        if (option == "--serial")
            unit.serial = value;
        else if (option == "--name")
            unit.deviceName = value;
        else if (option == "--hardware")
            unit.hardwareVersion = value;
        else if ((option == "--map" || option == "--map2") && ParseMap(value, option == "--map2", map))
            unit.maps.push_back(map);
        else if (option == "--current")
            unit.currentMap = value;
        else if (option == "--expiry")
            unit.expiry = std::strtoll(value.c_str(), nullptr, 10);
        else if (option == "--user")
            unit.userName = value;
        else if (option == "--home-user")
            unit.homeUser = value;
        else if (option == "--second")
            unit.secondRoot = value;
        else if (option == "--loopback")
            loopback = value;
        else {
            std::fprintf(stderr, "Option inconnue ou invalide : %s %s\n", option.c_str(), value.c_str());
            return 2;
        }
    }
    bool ok = false;
    if (family == "classic")
        ok = navidevice::BuildClassicUnit(root, unit);
    else if (family == "card")
        ok = navidevice::BuildMemoryCardUnit(root, unit, loopback);
    else if (family == "pocketpc")
        ok = navidevice::BuildPocketPcUnit(root, unit);
    else
        return Usage(stderr);
    if (!ok) {
        std::fprintf(stderr, "Impossible de créer le dispositif dans %s\n", root.c_str());
        return 1;
    }
    // The drive list entry that shows this unit to the program (with the USB serial of its device).
    std::printf("%s|%s\n", std::filesystem::absolute(root).c_str(), unit.serial.c_str());
    if (!unit.secondRoot.empty())
        std::printf("%s|%s\n", std::filesystem::absolute(unit.secondRoot).c_str(), unit.serial.c_str());
    return 0;
}
