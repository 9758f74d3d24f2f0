// Eject of a removable volume, step by step as the program drives it. On Linux the steps go to
// udisks2 on the system bus: "lock" unmounts the filesystem (a volume lock has no Linux twin and
// succeeds when the unmount does), "dismount" also unmounts every other volume of the same drive,
// "allow removal" has nothing to lift, and "eject" powers the drive off, ejects its medium where
// power-off is not offered, or deletes a loop device. A volume simulated through NAVIKIT_DRIVES is
// busy while a process holds a file or folder open under it, and ejects by leaving the drive list.
#pragma once

#include "platform/os/os_udisks.h"

#include <functional>
#include <string>

namespace os {

// Handle of a volume opened for eject, or -1 when the letter names no removable volume.
int OpenEjectVolume(char letter);
bool LockEjectVolume(int handle);     // false while the volume is busy
bool DismountEjectVolume(int handle); // false while a volume of the drive stays mounted
bool AllowMediaRemoval(int handle);
// Done: powered off, ejected or deleted. NotOffered: the drive can do none of these (a card reader
// that stays on): nothing more is possible, and nothing failed. Failed: udisks2 refused.
enum class MediaEject { Done, NotOffered, Failed };
MediaEject EjectMedia(int handle);
void CloseEjectVolume(int handle);

// Device node mounted at `mountPoint` (no trailing "/"), from /proc/self/mountinfo; "" when none.
std::string MountSource(const std::string &mountPoint);
// The same from a mountinfo text.
std::string MountSourceIn(const std::string &mountInfo, const std::string &mountPoint);
// Receives each error udisks2 answers during an eject as "name: text", the same error once in a row
// (the lock and the whole eject are tried again); nullptr: none.
void SetEjectFailureObserver(std::function<void(const std::string &failure)> observer);

// True when some process of ours holds a file, folder or working folder under `folder`.
bool FolderInUse(const std::string &folder);

} // namespace os
