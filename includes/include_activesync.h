// Pocket-PC storage session: the program's whole use of the remote-file library. The library is
// loaded by name at run time, so the program runs without it; every operation then fails.
// Device paths are UTF-8 with "\" separators ("\Program Files\Navigator\ttnavigator.bif").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One file or folder of a device listing (copied out of the library's find record).
struct DeviceFolderEntry {
    uint32_t attributes = 0;   // file-attribute bits: 0x10 folder, 0x110 storage card
    uint64_t creationTime = 0; // file times: 100 ns units since 1601-01-01
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    uint32_t objectId = 0;
    std::string name; // without path, at most 256 characters
};

// Process-wide session state: one connection at a time.
struct ActiveSyncState {
    void *library = nullptr;                         // non-null while the library is loaded
    std::vector<DeviceFolderEntry> DeviceFolderList; // result of the last listing, from 0
    int deviceFolderLast = 0;                        // index of its last entry (0 also after a failure)
};

ActiveSyncState &ActiveSync();
void ResetActiveSync(); // closes any connection and empties the listing

// Library looked up when NAVIKIT_RAPI_LIBRARY is unset: beside the program first, then by name.
inline constexpr const char *kActiveSyncLibraryName = "libnavikit_rapi.so";

inline constexpr int kDeviceCapsHorizontal = 8; // screen width in pixels
inline constexpr int kDeviceCapsVertical = 10;  // screen height in pixels

int OpenActiveSync();   // 1 when a connection is open and ready, else 0
void CloseActiveSync(); // ends the connection and releases the library
int ActiveSyncAlive();  // 1 when the device answers; otherwise closes the connection, 0

std::string DeviceOsVersion(); // "major.minor.build service"; empty on failure
int DeviceCaps(int index);     // display capability; 0 when not alive

int DeviceLastError();                    // last error of the library; 0 when not loaded
std::string DeviceErrorMessage(int code); // French text of a last-error code; empty when none
std::string ReportDeviceError();          // shows the message of the last error; returns ""

std::string FindStorageCard(); // "\" + card folder + "\"; empty when none

int ListDeviceFolder(const std::string &pattern, int sortFlag); // 1 when an entry was found
int DeviceListLast();
std::optional<DeviceFolderEntry> DeviceListEntry(int index); // nothing outside 0..deviceFolderLast

// access: 1 read, 2 write, 3 both; createFlag 1 = create a new file, else open an existing one.
intptr_t OpenDeviceFile(const std::string &path, int access, int createFlag, uint32_t attributes);
int CloseDeviceFile(intptr_t handle);

int DeviceFileExists(const std::string &path);
int DeviceIsFolder(const std::string &path); // exactly a plain folder (0x10)
int DeleteDeviceFile(const std::string &path);
// Renames a device file; 0 when it fails, also when a file has the new name already.
int MoveDeviceFile(const std::string &from, const std::string &to);
int CopyFromDevice(const std::string &devicePath, const std::string &localPath);
// Writes devicePath + kDeviceCopySuffix, then puts it in place of devicePath, the earlier file kept
// as devicePath + kDeviceAsideSuffix until the new one is in; 0 leaves devicePath as it was and no
// temporary file.
int CopyToDevice(const std::string &localPath, const std::string &devicePath);
inline constexpr const char *kDeviceCopySuffix = ".navikit-part";
inline constexpr const char *kDeviceAsideSuffix = ".navikit-prev";
// An earlier file that a copy cut short left aside goes back to its name (when that name is free)
// or away (when the new file took it). 0 when it could not be settled.
int SettleDeviceAside(const std::string &devicePath);

// which 0: total, 1: in use (memory) / free (store); -1 on failure.
int64_t DeviceMemory(int which);
int64_t DeviceStore(int which);
// Free bytes of the store that holds a device folder (the storage card for a folder on it); -1 when
// unknown.
int64_t DeviceFolderFree(const std::string &folder);
int DeviceRamFreePercent(); // 0..100

// Decoding of the library's answers; the device fills them, so nothing in them is trusted (names
// without their end, half surrogate pairs).
struct RapiFindRecord;
struct RapiVersionRecord;
DeviceFolderEntry DeviceEntryOfRecord(const RapiFindRecord &record);
std::string DeviceVersionText(const RapiVersionRecord &record); // "major.minor.build service"
std::string StorageCardOfRecord(const RapiFindRecord &record);  // "\Storage Card" or empty
int DeviceStoreUsedPercent();                                   // 0..100
