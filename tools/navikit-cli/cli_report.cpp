// navikit-cli report: the device report as the device page shows it, optionally saved as the page saves it.
#include "cli.h"
#include "cli_devices.h"

#include "includes/include_decode.h"
#include "includes/include_tomtom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Prints the problem, then the report usage line, and returns the usage status.
int Usage(const std::string &problem) {
    return CliUsageError("report", problem);
}

int ShowReport(const std::vector<std::string> &args) {
    int number = 0;
    std::string savePath;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--save") {
            // --save needs a non-empty following word, and it may appear only once.
            if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("fichier manquant après --save");
            if (!savePath.empty()) return Usage("--save donné deux fois");
            savePath = args[++i];
        } else if (number == 0 && !args[i].empty() && args[i].size() <= 6 &&
                   args[i].find_first_not_of("0123456789") == std::string::npos) {
            // Only the first bare number of 1 to 6 digits is taken as the device. A second number
            // falls through to the extra-argument error.
            number = std::atoi(args[i].c_str());
            // "0" or "000" passes the digit test but is refused here.
            if (number < 1) return Usage("numéro de dispositif invalide : " + args[i]);
        } else {
            return Usage((args[i].rfind('-', 0) == 0 ? "option inconnue : " : "argument en trop : ") +
                         args[i]);
        }
    }
    PrepareDeviceScan();
    // With no number given, the scan's selected device is used. If that is below 1 while units
    // exist, the range check below refuses it.
    if (number == 0) number = Devices().selectedDevice;
    if (Devices().deviceCount < 1) {
        std::fprintf(stderr, "Aucun dispositif GPS trouvé.\n");
        return 1;
    }
    if (number < 1 || number > Devices().deviceCount) {
        CliError("dispositif " + std::to_string(number) + " inconnu (1 à " +
                 std::to_string(Devices().deviceCount) + ").");
        return 1;
    }
    ReadQuickFixExpiry(number);
    DeviceReport report = BuildDeviceReport(number);
    for (const auto &line : report.lines)
        std::printf("%s\n", line.c_str());
    // An empty line separates the device lines from the map lines.
    std::printf("\n");
    for (const auto &line : report.mapLines)
        std::printf("%s\n", line.c_str());
    if (!savePath.empty()) {
        // errno is cleared first, so a failure that does not set it prints no reason instead of a
        // stale one.
        errno = 0;
        if (!SaveDeviceReport(savePath, number)) {
            const int reason = errno;
            // The page's rule: ".txt" is added unless the name ends in it exactly.
            const bool named = savePath.size() >= 4 && savePath.compare(savePath.size() - 4, 4, ".txt") == 0;
            // The comparison is case-sensitive. "rapport" is reported as "rapport.txt", and
            // "rapport.TXT" as "rapport.TXT.txt".
            CliError("impossible d'écrire le rapport dans " + savePath + (named ? "" : ".txt") +
                     (reason ? " : " + CliFileReason(reason) : std::string()));
            return 1;
        }
    }
    return 0;
}

CliCommand reportCommand("report",
                         "report [N] [--save FICHIER] : rapport du dispositif N (défaut : le premier)",
                         ShowReport);

} // namespace
