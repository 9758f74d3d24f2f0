// navikit-cli devices: one line per connected navigator.
#include "cli_devices.h"
#include "cli.h"

#include "includes/include_connect.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"

#include <cstdio>

namespace {

// The DhcpServer and DhcpIPAddress values of these two Tcpip interface keys are read by
// PrepareDeviceScan as the device and link addresses.
constexpr const char *kNetworkLinkKey =
    "SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\{21D3B422-A039-4899-ADAE-24671D291929}";
constexpr const char *kActiveSyncLinkKey =
    "SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\{1A03CF74-A7B7-4075-94F2-F73B7B1D8CC3}";

// An unknown kind prints "?" so the listing still completes.
const char *KindLabel(int32_t kind) {
    switch (kind) {
    case kindDrive:
        return "GPS";
    case kindSecondVolume:
        return "GPS Mémoire";
    case kindMemoryCard:
        return "Carte Mémoire";
    case kindPocketPc:
        return "Pocket-PC";
    case kindNetwork:
        return "GPS Réseau";
    default:
        return "?";
    }
}

int ListDevices(const std::vector<std::string> &args) {
    if (!args.empty()) return CliUsageError("devices", "argument en trop : " + args[0]);
    PrepareDeviceScan();
    // Finding no unit is not a failure: the message goes to standard error and the status is 0.
    if (Devices().deviceCount == 0) {
        std::fprintf(stderr, "Aucun dispositif GPS trouvé.\n");
        return 0;
    }
    // Units are numbered from 1, the same numbers that --device and eject accept.
    for (int i = 1; i <= Devices().deviceCount; ++i) {
        const DeviceRecord &entry = DeviceEntry(i);
        // A drive letter means little on Linux: the folder where the volume is mounted goes beside it.
        std::string root = entry.root;
        // Only kinds up to kindMemoryCard in the enum get the colon suffix; for example, root "E"
        // prints "E: (folder)", or "E:" when DriveRoot returns an empty string.
        if (entry.kind <= kindMemoryCard && !root.empty()) {
            const std::string mounted = os::DriveRoot(root[0]);
            root += mounted.empty() ? ":" : ": (" + mounted + ")";
        }
        std::printf("%d\t%s\t%s\t%s\t%s\n", i, KindLabel(entry.kind), entry.deviceName.c_str(),
                    entry.serialNumber.c_str(), root.c_str());
    }
    return 0;
}

CliCommand devicesCommand("devices",
                          "devices : liste les dispositifs GPS connectés (numéro, type, nom, série, racine)",
                          ListDevices);

} // namespace

void PrepareDeviceScan() {
    ShellState &shell = Shell();
    // The work folder and the configuration are set up only when workFolder is still empty, so a
    // command that already set workFolder skips this read.
    if (shell.workFolder.empty()) {
        shell.workFolder = os::SpecialFolderPath(os::kFolderPersonal);
        // Only now can the user's file be found: its proxy and back-up bounds; defaults when missing.
        ReadConfiguration(ConfigurationPath());
    }
    const auto machine = os::RegistryRoot::LocalMachine;
    // Each address pair is read only while its link address is empty, so a second call skips the
    // registry once an address was found.
    if (shell.networkLinkAddress.empty()) {
        shell.networkDeviceAddress = ReadRegistryString(machine, kNetworkLinkKey, "DhcpServer");
        shell.networkLinkAddress = ReadRegistryString(machine, kNetworkLinkKey, "DhcpIPAddress");
    }
    if (shell.activeSyncLinkAddress.empty()) {
        shell.activeSyncDeviceAddress = ReadRegistryString(machine, kActiveSyncLinkKey, "DhcpServer");
        shell.activeSyncLinkAddress = ReadRegistryString(machine, kActiveSyncLinkKey, "DhcpIPAddress");
    }
    // Model names and the GPS QuickFix date come from the site, as in the program.
    if (LoadSiteConfiguration())
        Site().quickFixReferenceTime = QuickFixReferenceTime();
    else
        std::fprintf(stderr, "Site injoignable : les modèles de GPS ne sont pas reconnus.\n");
    // The scan runs even when the site could not be reached; units are then listed without their
    // model names.
    ScanDevices();
}
