// Eject of a removable volume, step by step as the program drives it. On Linux the steps go to
// udisks2 on the system bus: "lock" and "dismount" unmount the filesystem (a volume lock has no
// Linux twin and succeeds when the unmount does), "allow removal" has nothing to lift, and "eject"
// powers the drive off (an optical drive ejects its disc). A volume simulated through
// NAVIKIT_DRIVES is busy while a process holds a file or folder open under it, and ejects by
// leaving the drive list.
#pragma once

#include <string>

namespace os {

// Handle of a volume opened for eject, or -1 when the letter names no removable volume.
int OpenEjectVolume(char letter);
bool LockEjectVolume(int handle);     // false while the volume is busy
bool DismountEjectVolume(int handle); // false while the filesystem stays mounted
bool AllowMediaRemoval(int handle);
bool EjectMedia(int handle);
void CloseEjectVolume(int handle);

// Device node mounted at `mountPoint` (no trailing "/"), from /proc/self/mountinfo; "" when none.
std::string MountSource(const std::string &mountPoint);
// The same from a mountinfo text.
std::string MountSourceIn(const std::string &mountInfo, const std::string &mountPoint);
// udisks2 object path of a block device's kernel name: "sdb1", "dm-0" -> ".../block_devices/dm_2d0".
std::string UdisksBlockObject(const std::string &kernelName);

// True when some process of ours holds a file, folder or working folder under `folder`.
bool FolderInUse(const std::string &folder);

} // namespace os
