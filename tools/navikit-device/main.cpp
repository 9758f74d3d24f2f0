// navikit-device: builds a simulated navigator in a folder, for the demo, the tests and support.
#include "device_builder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Prints the help text to out and returns the exit status: 0 when help was asked for on stdout, 2
// when it follows a usage mistake on stderr. Callers can therefore return its result directly.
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

// Splits at the first '=' and then at the first '.' of what follows. "Europe=912.5678" gives name
// "Europe", version "912" and build "5678", while "Europe=912" leaves build empty. An empty name
// is refused, and so is a name holding '/' or '\\' or equal to "." or "..". map is filled even
// when false is returned, and the caller then drops it.
bool ParseMap(const std::string &text, bool second, navidevice::MapSpec &map) {
    auto equal = text.find('=');
    if (equal == std::string::npos || equal == 0) return false;
    std::string version = text.substr(equal + 1);
    auto dot = version.find('.');
    map.name = text.substr(0, equal);
    map.version = version.substr(0, dot);
    map.build = dot == std::string::npos ? "" : version.substr(dot + 1);
    map.onSecondVolume = second;
    return map.name.find_first_of("/\\") == std::string::npos && map.name != "." && map.name != "..";
}

// A whole decimal number, nothing before or after it.
bool ParseNumber(const std::string &text, int64_t &value) {
    // An empty text would make strtoll return zero with no error, so it is refused first.
    if (text.empty()) return false;
    // errno is cleared so that ERANGE, the only sign strtoll gives of an out-of-range value, is
    // not confused with an error left over from earlier.
    errno = 0;
    char *end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    // strtoll skips leading whitespace and stops at the first non-digit, so " 60" and "60s" are
    // both refused here. value is left untouched on every refusal.
    if (errno != 0 || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    value = parsed;
    return true;
}

void Error(const std::string &message) {
    std::fprintf(stderr, "Erreur : %s\n", message.c_str());
}

// Reports a command-line mistake, then the help text on stderr, and returns the usage-error status
// 2.
int Refuse(const std::string &message) {
    Error(message);
    Usage(stderr);
    return 2;
}

// Where a unit goes: its parent must exist, and a folder that already holds something is rebuilt
// from empty only when it is a simulated unit (never a folder of the user's own files).
bool PrepareDestination(const std::filesystem::path &folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The parent is taken from the absolute path, so a bare name like "unit" is checked against
    // the current directory instead of an empty parent.
    const fs::path parent = fs::absolute(folder, error).parent_path();
    if (!fs::is_directory(parent, error)) {
        Error("le dossier parent de " + folder.string() + " n'existe pas.");
        return false;
    }
    // A folder that does not exist yet is accepted as it is; only its parent had to exist.
    if (!fs::exists(folder, error)) return true;
    if (!fs::is_directory(folder, error)) {
        Error(folder.string() + " existe et n'est pas un dossier.");
        return false;
    }
    if (fs::is_empty(folder, error)) return true;
    // A non-empty folder is emptied only when it looks like a unit built earlier. Rebuilding into
    // the same folder works, and any other folder is refused.
    if (!navidevice::LooksLikeUnit(folder)) {
        Error("le dossier " + folder.string() + " n'est pas vide et ne contient pas de dispositif simulé.");
        return false;
    }
    // Only the entries inside are removed, and the folder itself is kept. Removal errors are not
    // checked per entry; the shared error code is looked at once after the loop.
    for (const auto &entry : fs::directory_iterator(folder, error))
        fs::remove_all(entry.path(), error);
    if (error) {
        Error("impossible de vider le dossier " + folder.string() + " : " + error.message());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help wins wherever it appears, even as the value of another option, so "--name -h" shows
    // help.
    for (const auto &arg : args)
        if (arg == "--help" || arg == "-h") return Usage(stdout);
    if (args.size() < 2) return Usage(stderr);
    // An option where the family or the folder goes is a mistake, never a folder named "--x".
    for (size_t i = 0; i < 2; ++i)
        if (args[i].size() > 1 && args[i][0] == '-') return Refuse("option inconnue : " + args[i]);
    const std::string &family = args[0];
    if (family != "classic" && family != "card" && family != "pocketpc")
        return Refuse("famille inconnue : " + family);
    const std::filesystem::path root = args[1];
    if (root.empty()) return Refuse("dossier de destination vide");
    navidevice::UnitOptions unit;
    // The image name only matters for the card family; other families ignore it.
    std::string loopback = "ext3_loopback";
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string &option = args[i];
        static const char *const known[] = {"--serial",    "--name",    "--hardware", "--map",
                                            "--map2",      "--current", "--expiry",   "--user",
                                            "--home-user", "--second",  "--loopback"};
        // Anything outside the list is refused. Text starting with '-' is reported as an unknown
        // option, and anything else as a stray extra argument.
        if (std::find(std::begin(known), std::end(known), option) == std::end(known))
            return Refuse((option.rfind('-', 0) == 0 ? "option inconnue : " : "argument en trop : ") +
                          option);
        // Every listed option takes exactly one value. It is consumed here even when it starts
        // with '-', so "--name -x" sets the name to "-x".
        if (i + 1 >= args.size()) return Refuse("valeur manquante pour " + option);
        const std::string &value = args[++i];
        // A fresh MapSpec for each option, so nothing from an earlier --map carries into the next
        // one.
        navidevice::MapSpec map;
        // Repeating an option keeps its last value. --map and --map2 are the exception: each adds
        // one more map.
        if (option == "--serial")
            unit.serial = value;
        else if (option == "--name")
            unit.deviceName = value;
        else if (option == "--hardware")
            unit.hardwareVersion = value;
        else if (option == "--map" || option == "--map2") {
            if (!ParseMap(value, option == "--map2", map))
                return Refuse("carte invalide pour " + option + " (NOM=VERSION.BUILD attendu) : " + value);
            unit.maps.push_back(map);
        } else if (option == "--current")
            unit.currentMap = value;
        else if (option == "--expiry") {
            if (!ParseNumber(value, unit.expiry))
                return Refuse("nombre de secondes invalide pour --expiry : " + value);
        } else if (option == "--user")
            unit.userName = value;
        else if (option == "--home-user")
            unit.homeUser = value;
        else if (option == "--second")
            unit.secondRoot = value;
        else if (option == "--loopback") {
            if (value != "ext3_loopback" && value != "loopback.ex3")
                return Refuse("nom d'image invalide pour --loopback (ext3_loopback ou loopback.ex3) : " +
                              value);
            loopback = value;
        }
    }
    // --second is refused for the other families rather than ignored, and this is checked only
    // once every option has been read.
    if (!unit.secondRoot.empty() && family != "classic")
        return Refuse("--second ne s'applique qu'à la famille classic");
    // Both destinations are checked and emptied before anything is built. If the second volume is
    // then refused, the first one has already been emptied.
    if (!PrepareDestination(root)) return 1;
    if (!unit.secondRoot.empty() && !PrepareDestination(unit.secondRoot)) return 1;
    bool ok = false;
    if (family == "classic")
        ok = navidevice::BuildClassicUnit(root, unit);
    else if (family == "card")
        ok = navidevice::BuildMemoryCardUnit(root, unit, loopback);
    else
        ok = navidevice::BuildPocketPcUnit(root, unit);
    if (!ok) {
        Error("impossible de créer le dispositif dans " + root.string());
        return 1;
    }
    // The drive list entry that shows this unit to the program (with the USB serial of its device).
    std::printf("%s|%s\n", std::filesystem::absolute(root).c_str(), unit.serial.c_str());
    // A second volume gets its own line, carrying the same serial as the first.
    if (!unit.secondRoot.empty())
        std::printf("%s|%s\n", std::filesystem::absolute(unit.secondRoot).c_str(), unit.serial.c_str());
    return 0;
}
