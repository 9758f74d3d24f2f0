// navikit-cli install: the installers without a window, for a pack of the site or any archive.
#include "cli.h"
#include "cli_devices.h"

#include "includes/include_connect.h"
#include "includes/include_filecopier.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr const char *kUsage =
    "install [--device N] (URL | FICHIER.zip | --zones TYPE | --poi NUMERO [--variant V] | --voice NUMERO) : "
    "installe une archive ou un pack du site sur le GPS (TYPE 1 Premium, 2 Medium, 3 Basic, 4 VIP)";

int InstallUsage(const std::string &problem) {
    return CliUsageError("install", problem);
}

// This is set from isatty(stdout) in Install and makes PrintFace choose between one rewritten line
// and plain lines.
bool onTerminal = false;
// The signal handler writes this and Install reads it after the installer returns; a non-zero
// value turns the exit status into 128 plus the signal.
volatile std::sig_atomic_t stopSignal = 0;

// SIGINT and SIGTERM stop the installer as a close of its window does: at its next wait, with its
// clean-up (the download's temporary file, the extracted files), never in the middle of a copy.
void StopOnSignal(int signal) {
    // The handler only records the signal and requests a stop; the installer acts on the request
    // itself.
    stopSignal = signal;
    RequestInstallerStop();
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls the signal interrupts, so a read or write in progress does
    // not fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
// This holds the last progress line printed; it is used to skip repeats and to tell whether a
// newline must end the line.
std::string lastLine;

// Each face as progress: one line kept up to date on a terminal, plain lines otherwise.
void PrintFace(const InstallerFaceText &face) {
    // Plain messages show firstLine alone; file faces read "name : first - second [p %]".
    std::string line = face.message ? face.firstLine : face.fileName + " : " + face.firstLine;
    if (!face.message && !face.secondLine.empty()) line += " - " + face.secondLine;
    if (!face.message && face.total > 0 && !face.isError)
        line += " [" + std::to_string(static_cast<int>(face.value * 100 / face.total)) + " %]";
    if (face.isError) {
        // On a terminal, the pending carriage-return line is ended first so that the error does
        // not overwrite it.
        if (onTerminal && !lastLine.empty()) std::fprintf(stdout, "\n");
        std::string text = face.firstLine;
        if (!face.secondLine.empty()) text += " " + face.secondLine;
        std::fprintf(stderr, "%s [Installeur]: %s\n", kApplicationTitle, text.c_str());
        lastLine.clear();
        return;
    }
    // Identical consecutive lines are printed only once.
    if (line == lastLine) return;
    if (onTerminal)
        std::fprintf(stdout, "\r\033[K%s", line.c_str());
    else
        std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    lastLine = line;
}

// Only whole decimal text from 0 to 100000 is accepted; "12a", "" and "-1" are refused, and value
// is then left unchanged.
bool Number(const std::string &text, int &value) {
    char *end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || parsed < 0 || parsed > 100000) return false;
    value = static_cast<int>(parsed);
    return true;
}

// The types map to variants in reverse: 1 Premium takes variant 3, 2 takes variant 2, 3 Basic
// takes variant 1, and 4 takes the VIP archive; any other type gives an empty string.
std::string ZoneArchive(int kind) {
    const ZonePackInfo &zone = Site().zonePack;
    switch (kind) {
    case 1:
        return zone.Variant(3).archive;
    case 2:
        return zone.Variant(2).archive;
    case 3:
        return zone.Variant(1).archive;
    case 4:
        return zone.vipArchive;
    default:
        return {};
    }
}

int Install(const std::vector<std::string> &args) {
    int device = 0, zones = 0, poi = 0, variant = 1, voice = 0;
    std::string source;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // next moves past the following argument even when it does not parse, and every failure
        // ends parsing with a usage error.
        auto next = [&](int &value) { return i + 1 < args.size() && Number(args[++i], value); };
        // --help prints the usage on standard output with status 0, unlike CliUsageError.
        if (arg == "--help" || arg == "-h") {
            std::printf("Utilisation : navikit-cli %s\n", kUsage);
            return 0;
        }
        if (arg == "--device") {
            if (!next(device) || device < 1) return InstallUsage("numéro de dispositif invalide");
        } else if (arg == "--zones") {
            if (!next(zones) || zones < 1 || zones > 4) return InstallUsage("type de zones invalide (1 à 4)");
        } else if (arg == "--poi") {
            if (!next(poi) || poi < 1) return InstallUsage("numéro de pack POI invalide");
        } else if (arg == "--variant") {
            if (!next(variant) || variant < 1 || variant > 3)
                return InstallUsage("variante invalide (1 à 3)");
        } else if (arg == "--voice") {
            if (!next(voice) || voice < 1) return InstallUsage("numéro de voix invalide");
        } else if (source.empty() && !arg.empty() && arg[0] != '-') {
            source = arg;
        } else {
            return InstallUsage(
                (arg.size() > 1 && arg[0] == '-' ? "option inconnue : " : "argument en trop : ") + arg);
        }
    }
    // Exactly one source must be given among the file or URL, --zones, --poi and --voice;
    // --variant does not count, and "--poi 2 --voice 1" gives chosen 2.
    const int chosen = (source.empty() ? 0 : 1) + (zones ? 1 : 0) + (poi ? 1 : 0) + (voice ? 1 : 0);
    if (chosen != 1)
        return InstallUsage(chosen == 0 ? "rien à installer" : "une seule archive ou un seul pack à la fois");

    // The terminal check and the signal handlers are set up only after the arguments are valid.
    onTerminal = ::isatty(STDOUT_FILENO);
    CatchStopSignals();
    ReadConfiguration(ConfigurationPath() /* defaults when missing */);
    PrepareDeviceScan();
    if (Devices().deviceCount == 0) {
        std::fprintf(stderr, "%s: Installation du pack impossible, Aucun périphérique trouvé...\n",
                     kApplicationTitle);
        return 1;
    }
    // A device of 0 means none was given, and unit 1 is selected below.
    if (device > Devices().deviceCount) {
        CliError("dispositif " + std::to_string(device) +
                 " inconnu : " + std::to_string(Devices().deviceCount) + " dispositif(s) GPS connecté(s).");
        return 1;
    }
    Devices().selectedDevice = device ? device : 1;
    // Network units receive packs through the Upload calls and other units through the Install
    // calls.
    const bool network = SelectedDeviceEntry().kind == kindNetwork;
    if (zones || poi) {
        // The zone and POI descriptions are loaded from the site before their archive addresses
        // are read below.
        RefreshDangerZones();
        LoadPoiPackDescriptions();
    }
    SetInstallerFaceListener(PrintFace);

    int started = 0;
    if (zones) {
        const std::string url = ZoneArchive(zones);
        if (url.empty()) {
            CliError("pack de zones de danger " + std::to_string(zones) + " non proposé par le site.");
            return 1;
        }
        started = network ? UploadZonePack(url, zones) : InstallZonePack(url, zones);
    } else if (poi) {
        // POI packs are indexed from 1, so poi must be within poiPackCount and also below the
        // vector size before it indexes poiPackInfos.
        if (poi > Site().poiPackCount() || poi >= static_cast<int>(Site().poiPackInfos.size())) {
            CliError("pack de POI " + std::to_string(poi) + " inconnu : le site en propose " +
                     std::to_string(Site().poiPackCount()) + ".");
            return 1;
        }
        const std::string url = Site().poiPackInfos[static_cast<std::size_t>(poi)].Variant(variant).archive;
        started = network ? UploadPoiPack(url, poi) : InstallPoiPack(url, poi);
    } else if (voice) {
        if (voice > Site().voiceCount()) {
            CliError("voix " + std::to_string(voice) + " inconnue : le site en propose " +
                     std::to_string(Site().voiceCount()) + ".");
            return 1;
        }
        const std::string url = Site().voices[static_cast<std::size_t>(voice)].archiveUrl;
        started = network ? UploadVoice(url, voice) : InstallVoice(url, voice);
    } else {
        const bool isUrl = source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
        started = isUrl ? InstallArchiveOnSelected(source, "") : InstallArchiveOnSelected("", source);
    }
    // This ends the last carriage-return progress line so the shell prompt starts on a new line.
    if (onTerminal && !lastLine.empty()) std::fprintf(stdout, "\n");
    SetInstallerFaceListener(nullptr);
    // A stop by signal wins over the installer's result: the status is 128 plus the signal, for
    // example 130 for SIGINT.
    if (stopSignal) {
        CliError("installation interrompue.");
        return 128 + stopSignal; // as the shell reports a command ended by that signal
    }
    // Success needs both a started installation and LastInstallSucceeded.
    return started && LastInstallSucceeded() ? 0 : 1;
}

CliCommand installCommand("install", kUsage, Install);

} // namespace
