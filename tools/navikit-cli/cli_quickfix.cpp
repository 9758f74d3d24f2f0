// navikit-cli quickfix [--device N] [--clean]: the GPS QuickFix updater, or the ephemeris cleaner,
// without a window. The panel's lines are the progress; the boxes go to standard error.
#include "cli.h"
#include "cli_devices.h"

#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_ephem_cleaner.h"
#include "includes/plugins_ephem_updater.h"
#include "platform/ui/ui_test_driver.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Forms the start of the command's usage line at registration, and the description is appended
// after it.
constexpr const char *kUsage = "quickfix [--device N] [--clean]";

int Usage(const std::string &problem) {
    return CliUsageError("quickfix", problem);
}

// Writes one standard-error line per panel update. For example, file "ee.dat" with the error flag,
// status "Envoi", second text "x", at 3 of 10 gives "[ee.dat] ERREUR Envoi - x (3/10)". The " -
// ..." part is dropped when the second text is empty.
void PrintPanel(const EphemerisPanel &panel) {
    std::string line = "[" + panel.file + "] " + (panel.error ? "ERREUR " : "") + panel.status;
    if (!panel.second.empty()) line += " - " + panel.second;
    line += " (" + std::to_string(panel.current) + "/" + std::to_string(panel.total) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
}

int RunQuickFix(const std::vector<std::string> &args) {
    int device = 0;
    bool clean = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--clean") {
            clean = true;
        } else if (args[i] == "--device") {
            // The value after --device must be 1 to 6 digits and at least 1. It is consumed with
            // ++i so it is not read again as an argument.
            if (i + 1 >= args.size() || !IsDeviceNumber(args[i + 1]))
                return Usage("numéro de dispositif invalide");
            device = std::atoi(args[++i].c_str());
        } else {
            // Leftover words starting with '-' are reported as unknown options, and any other word
            // as an extra argument.
            return Usage((args[i].rfind('-', 0) == 0 ? "option inconnue : " : "argument en trop : ") +
                         args[i]);
        }
    }
    PrepareDeviceScan();
    // A device of 0 means none was asked for. A number above the connected count is refused before
    // anything is selected.
    if (device > Devices().deviceCount) {
        CliError("dispositif " + std::to_string(device) + " inconnu (" +
                 std::to_string(Devices().deviceCount) + " connecté(s)).");
        return 1;
    }
    if (device > 0) Devices().selectedDevice = device;
    // When no unit ends up selected but units are connected, the first one is used. With no units
    // at all the selection is left unchanged.
    if (Devices().deviceCount > 0 && Devices().selectedDevice < 1) Devices().selectedDevice = 1;

    if (clean) {
        ui::test::QueueAnswer(ui::AnswerYes); // asking for --clean is the answer to its question
        const bool emptied = CleanEphemeris();
        return emptied ? 0 : 1;
    }
    // The observer is installed only for the update, so panel lines print only while it runs. It
    // is cleared afterwards.
    SetEphemerisObserver(PrintPanel);
    const bool updated = UpdateEphemeris();
    SetEphemerisObserver(nullptr);
    if (updated) {
        const DeviceRecord &entry = SelectedDeviceEntry();
        // On success, standard output gets the selected unit's serial number and QuickFix expiry,
        // separated by a tab.
        std::printf("%s\t%d\n", entry.serialNumber.c_str(), entry.quickFixExpiry);
        return 0;
    }
    // Already up to date is not a failure.
    const auto &boxes = ui::test::ShownBoxes();
    // Only the last shown box counts. An Info icon gives status 0, while any other icon, or no box
    // at all, gives 1.
    return !boxes.empty() && boxes.back().icon == ui::Icon::Info ? 0 : 1;
}

CliCommand quickfixCommand("quickfix",
                           std::string(kUsage) +
                               " : met à jour (ou purge avec --clean) le GPSQuickFix du GPS",
                           RunQuickFix);

} // namespace
