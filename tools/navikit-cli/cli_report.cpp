// navikit-cli report: the device report as the device page shows it, optionally saved as the page saves it.
#include "cli.h"
#include "cli_devices.h"

#include "includes/include_decode.h"
#include "includes/include_tomtom.h"

#include <cstdio>
#include <cstdlib>

namespace {

int Usage() {
    std::fprintf(stderr, "Utilisation : navikit-cli report [N] [--save FICHIER]\n");
    return 2;
}

int ShowReport(const std::vector<std::string> &args) {
    int number = 0;
    std::string savePath;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--save") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return Usage();
            savePath = args[++i];
        } else if (number == 0 && !args[i].empty() &&
                   args[i].find_first_not_of("0123456789") == std::string::npos) {
            number = std::atoi(args[i].c_str());
            if (number < 1) return Usage();
        } else {
            return Usage();
        }
    }
    PrepareDeviceScan();
    if (number == 0) number = Devices().selectedDevice;
    if (number < 1 || number > Devices().deviceCount) {
        std::fprintf(stderr,
                     Devices().deviceCount ? "Dispositif %d inconnu (1 à %d).\n"
                                           : "Aucun dispositif GPS trouvé.\n",
                     number, Devices().deviceCount);
        return 1;
    }
    ReadQuickFixExpiry(number);
    DeviceReport report = BuildDeviceReport(number);
    for (const auto &line : report.lines)
        std::printf("%s\n", line.c_str());
    std::printf("\n");
    for (const auto &line : report.mapLines)
        std::printf("%s\n", line.c_str());
    if (!savePath.empty() && !SaveDeviceReport(savePath, number)) {
        std::fprintf(stderr, "Impossible d'écrire le rapport dans %s\n", savePath.c_str());
        return 1;
    }
    return 0;
}

CliCommand reportCommand("report",
                         "report [N] [--save FICHIER] : rapport du dispositif N (défaut : le premier)",
                         ShowReport);

} // namespace
