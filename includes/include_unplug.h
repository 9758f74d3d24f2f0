// Safe disconnection of drive navigators: the volume is locked, dismounted, released and ejected,
// with one retry, then the devices are scanned again.
#pragma once

#include <functional>
#include <string>

inline constexpr int kLockAttempts = 20;
inline constexpr int kLockRetryMs = 500;
inline constexpr int kEjectRetryMs = 1000;
inline constexpr int kEjectSettleMs = 2000;

// Process-wide hooks of the command, replaceable by the shell and the tests.
struct UnplugState {
    std::function<void(int ms)> wait; // pause that keeps the window alive
    std::function<void()> rescan;     // after a successful eject: scan, then the device page
};

UnplugState &Unplug();
void ResetUnplug(); // back to the program's own wait and rescan

// Handle of the volume of a drive letter ("E" or "E:..."), -1 when it is no removable volume.
int OpenVolume(const std::string &letter);
// Eject of the unit that holds a drive letter: the other volumes of the same USB device are
// unmounted first, then this one and the rest of its drive, then the drive is powered off (or its
// medium ejected, or its loop device deleted). Unmounted: every volume is unmounted but the drive
// offers nothing more (it is safe to remove all the same). Failed: a volume stayed mounted or the
// drive refused.
enum class EjectOutcome { Ejected, Unmounted, Failed };
EjectOutcome EjectUnit(const std::string &letter);
// 1 when the unit was unmounted, released and ejected; else 0.
int EjectVolume(const std::string &letter);

inline constexpr const char *kSafeToRemoveText =
    "Le GPS n'a pas pu être mis hors tension, mais tous ses volumes sont démontés : vous pouvez le "
    "débrancher en toute sécurité.";

// The command for one device: its kind and root; selected false when no device is selected.
void EjectDevice(bool selected, int kind, const std::string &root);
// The eject button and menu item: the command for the selected device of the table.
void EjectSelectedDevice();
