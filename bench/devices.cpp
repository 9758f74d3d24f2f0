// Cost of the device watch with nothing plugged in and of a full scan of one simulated classic unit.
// Both run on the main thread every 10 seconds at most; the target is well under 10 ms each.
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "tools/navikit-device/device_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double MedianMs(int runs, const std::function<void()> &work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Report(const char *what, double ms) {
    std::printf("%-58s %8.3f ms  (cible < 10 ms : %s)\n", what, ms, ms < 10.0 ? "OK" : "DÉPASSÉE");
}

} // namespace

int main() {
    char pattern[] = "/tmp/navikit-bench-devices-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;
    Shell().workFolder = (root / "home").string() + "/";
    // Link addresses the computer does not hold, as when no network navigator or Pocket-PC is plugged.
    Shell().networkLinkAddress = "169.254.255.1";
    Shell().activeSyncLinkAddress = "169.254.255.2";

    unsetenv("NAVIKIT_DRIVES");
    os::ResetVolumes();
    Report("CheckHardwareChange, rien de branché (volumes du système)",
           MedianMs(200, [] { CheckHardwareChange(); }));

    setenv("NAVIKIT_DRIVES", "", 1);
    os::ResetVolumes();
    Report("CheckHardwareChange, rien de branché (liste vide)", MedianMs(200, [] { CheckHardwareChange(); }));

    navidevice::UnitOptions unit;
    for (const char *name : {"Western_Europe", "France", "Benelux", "Iberia", "Italy"})
        unit.maps.push_back({name, "855", "2345"});
    unit.currentMap = "France";
    unit.expiry = 1767225600;
    unit.userName = "bench@example.org";
    navidevice::BuildClassicUnit(root / "e", unit);
    const std::string drives = "E=" + (root / "e").string() + "|" + unit.serial;
    setenv("NAVIKIT_DRIVES", drives.c_str(), 1);
    os::ResetVolumes();
    Report("ScanDevices complet, un GPS classique (5 cartes)", MedianMs(200, [] {
               ResetDevices();
               ScanDevices();
           }));
    Report("CheckHardwareChange, un GPS classique connu", MedianMs(200, [] { CheckHardwareChange(); }));
    std::printf("Dispositifs trouvés : %d, cartes : %d\n", Devices().deviceCount, DeviceEntry(1).mapCount);

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
