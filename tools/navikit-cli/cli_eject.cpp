// navikit-cli eject: the device page's "Déconnecter le GPS" from a terminal.
#include "cli.h"
#include "cli_devices.h"

#include "includes/include_tomtom.h"
#include "includes/include_unplug.h"
#include "platform/os/os_eject.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char *kUsage = "eject [N]";

int Eject(const std::vector<std::string> &args) {
    // 0 stands for no number given; selectedDevice is then left as the scan set it.
    int number = 0;
    for (const std::string &arg : args) {
        // Only the first argument may be a number; digit strings outside IsDeviceNumber's range,
        // such as "0", are invalid numbers, and anything else is an option or an extra argument.
        if (number == 0 && IsDeviceNumber(arg)) {
            number = std::atoi(arg.c_str());
        } else if (number == 0 && !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
            return CliUsageError("eject", "numéro de dispositif invalide : " + arg);
        } else {
            return CliUsageError(
                "eject", (arg.rfind('-', 0) == 0 ? "option inconnue : " : "argument en trop : ") + arg);
        }
    }
    PrepareDeviceScan();
    // A number of 0 always passes this check, even with no unit connected.
    if (number > Devices().deviceCount) {
        CliError("dispositif " + std::to_string(number) + " inconnu (" +
                 std::to_string(Devices().deviceCount) + " connecté(s)).");
        return 1;
    }
    if (number > 0) Devices().selectedDevice = number;
    // What udisks2 answered goes beside the program's own message, for the user or support.
    os::SetEjectFailureObserver(
        [](const std::string &failure) { std::fprintf(stderr, "udisks2 : %s\n", failure.c_str()); });
    // The unplug code's rescan hook is set to ScanDevices so that the device list can be rebuilt
    // during the eject.
    Unplug().rescan = [] { ScanDevices(); };
    // The shown boxes are cleared first, so only boxes from this eject decide the exit status.
    ui::test::ClearShownBoxes();
    ui::test::QueueAnswer(ui::AnswerYes); // typing the command is the answer to its question
    // The root is read before EjectSelectedDevice, whose rescan hook rebuilds the device list.
    const std::string root = SelectedDeviceEntry().root;
    EjectSelectedDevice();
    os::SetEjectFailureObserver(nullptr);
    // Any error box shown during the eject gives status 1; otherwise the root is reported as
    // disconnected.
    for (const auto &box : ui::test::ShownBoxes())
        if (box.icon == ui::Icon::Error) return 1;
    std::printf("%s: déconnecté\n", root.c_str());
    return 0;
}

CliCommand ejectCommand("eject",
                        std::string(kUsage) +
                            " : déconnecte le GPS N (défaut : le premier) pour le débrancher sans risque",
                        Eject);

} // namespace
