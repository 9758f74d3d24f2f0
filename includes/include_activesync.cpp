/*
 * Loads a remote device library at run time, binds its functions by name into one table and keeps
 * a single connection to a device. Most device operations first run ActiveSyncAlive, which probes
 * with a version query and unloads the library once the device stops answering, so callers then
 * get 0, -1, empty text or an invalid handle. Paths go to the library as UTF-16 and names come
 * back as UTF-8. ListDeviceFolder fills the folder list in activeSyncState that DeviceListLast and
 * DeviceListEntry read later. Copies both ways go through temporary names: CopyToDevice writes
 * beside the destination, swaps through an aside file, and SettleDeviceAside cleans up what an
 * interrupted swap left.
 */
#include "includes/include_activesync.h"

#include "includes/include_system.h"
#include "platform/activesync/rapi.h"
#include "platform/os/os.h"
#include "platform/os/os_dynamic.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace {

// How long OpenActiveSync waits for the library's connection signal.
constexpr int kConnectionWaitMs = 1000;
// Size of the copy buffers, and the most bytes a single device read may report before the copy is
// treated as failed.
constexpr uint32_t kTransferChunk = 2048;
// At most this many UTF-16 units of a record's name are decoded, fewer when the array is smaller.
constexpr size_t kNameLimit = 256;

// The library's functions, looked up by name when it is loaded; null when it lacks one.
struct RapiFunctions {
    CeRapiInitExFn CeRapiInitEx = nullptr;
    CeRapiUninitFn CeRapiUninit = nullptr;
    CeGetVersionExFn CeGetVersionEx = nullptr;
    CeGetDesktopDeviceCapsFn CeGetDesktopDeviceCaps = nullptr;
    CeGetLastErrorFn CeGetLastError = nullptr;
    CeFindFirstFileFn CeFindFirstFile = nullptr;
    CeFindNextFileFn CeFindNextFile = nullptr;
    CeFindCloseFn CeFindClose = nullptr; // optional: search handles are closed when it exists
    CeCreateFileFn CeCreateFile = nullptr;
    CeReadFileFn CeReadFile = nullptr;
    CeWriteFileFn CeWriteFile = nullptr;
    CeCloseHandleFn CeCloseHandle = nullptr;
    CeGetFileAttributesFn CeGetFileAttributes = nullptr;
    CeDeleteFileFn CeDeleteFile = nullptr;
    CeMoveFileFn CeMoveFile = nullptr;
    CeGlobalMemoryStatusFn CeGlobalMemoryStatus = nullptr;
    CeGetStoreInformationFn CeGetStoreInformation = nullptr;
    CeGetDiskFreeSpaceExFn CeGetDiskFreeSpaceEx = nullptr; // optional: per-folder figures
};

// Holds the library handle, which is what Loaded() tests, plus the last folder listing and its
// last index.
ActiveSyncState activeSyncState;
// Cleared together with the library in ReleaseLibrary, so no pointer into an unloaded library
// survives.
RapiFunctions rapi;

// A function the library lacks leaves its slot null; each user tests its slot before calling.
template <typename Fn> void LookUp(void *library, const char *name, Fn &slot) {
    slot = reinterpret_cast<Fn>(os::SharedLibraryFunction(library, name));
}

std::string ProgramFolderOfProcess() {
    return Shell().programFolder.empty() ? os::ProgramFolderPath() : Shell().programFolder;
}

// NAVIKIT_RAPI_LIBRARY names the library file to load; otherwise it is looked up beside the
// program, then by name on the library search path.
void *LoadRapiLibrary() {
    if (const char *chosen = std::getenv("NAVIKIT_RAPI_LIBRARY"); chosen && *chosen)
        return os::OpenSharedLibrary(chosen);
    // The program folder comes first, ahead of the library search path.
    if (void *library = os::OpenSharedLibrary(ProgramFolderOfProcess() + kActiveSyncLibraryName))
        return library;
    return os::OpenSharedLibrary(kActiveSyncLibraryName);
}

// Only CeRapiInitEx, CeRapiUninit and CeGetVersionEx are required by OpenActiveSync; every other
// slot is checked where it is used.
void BindFunctions(void *library) {
    LookUp(library, "CeRapiInitEx", rapi.CeRapiInitEx);
    LookUp(library, "CeRapiUninit", rapi.CeRapiUninit);
    LookUp(library, "CeGetVersionEx", rapi.CeGetVersionEx);
    LookUp(library, "CeGetDesktopDeviceCaps", rapi.CeGetDesktopDeviceCaps);
    LookUp(library, "CeGetLastError", rapi.CeGetLastError);
    LookUp(library, "CeFindFirstFile", rapi.CeFindFirstFile);
    LookUp(library, "CeFindNextFile", rapi.CeFindNextFile);
    LookUp(library, "CeFindClose", rapi.CeFindClose);
    LookUp(library, "CeCreateFile", rapi.CeCreateFile);
    LookUp(library, "CeReadFile", rapi.CeReadFile);
    LookUp(library, "CeWriteFile", rapi.CeWriteFile);
    LookUp(library, "CeCloseHandle", rapi.CeCloseHandle);
    LookUp(library, "CeGetFileAttributes", rapi.CeGetFileAttributes);
    LookUp(library, "CeDeleteFile", rapi.CeDeleteFile);
    LookUp(library, "CeMoveFile", rapi.CeMoveFile);
    LookUp(library, "CeGlobalMemoryStatus", rapi.CeGlobalMemoryStatus);
    LookUp(library, "CeGetStoreInformation", rapi.CeGetStoreInformation);
    LookUp(library, "CeGetDiskFreeSpaceEx", rapi.CeGetDiskFreeSpaceEx);
}

void ReleaseLibrary() {
    os::CloseSharedLibrary(activeSyncState.library);
    activeSyncState.library = nullptr;
    rapi = RapiFunctions{};
}

// ---- UTF-8 <-> UTF-16 for the library's paths ----

std::u16string ToUtf16(const std::string &text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        // The lead byte picks the count of continuation bytes. For "é" (C3 A9): extra is 1, the
        // mask 0x3F >> 1 = 0x1F leaves 0x03, and (0x03 << 6) | 0x29 gives 0xE9.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra) c = b & (0x3F >> extra);
        // A sequence cut off by the end of the text stops at the last byte present.
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (text[i + k] & 0x3F);
        i += 1 + extra;
        // Above the 16-bit range the value becomes a surrogate pair: U+1F600 leaves 0xF600, giving
        // 0xD83D then 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string ToUtf8(const char16_t *text, size_t limit) {
    std::string out;
    // Stops at the first zero unit or at limit, whichever comes first, so a name array with no
    // terminator is never read past its end.
    for (size_t i = 0; i < limit && text[i]; ++i) {
        char32_t c = text[i];
        // A high unit followed by a low unit is joined: 0xD83D 0xDE00 gives back 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < limit && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // half a pair is no character: never carried on as broken UTF-8
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

uint64_t FileTimeValue(const RapiFileTime &t) {
    // The two 32-bit halves of a file time as one 64-bit count, high half on top.
    return (static_cast<uint64_t>(t.high) << 32) | t.low;
}

} // namespace

DeviceFolderEntry DeviceEntryOfRecord(const RapiFindRecord &r) {
    DeviceFolderEntry e;
    e.attributes = r.attributes;
    e.creationTime = FileTimeValue(r.creationTime);
    e.lastAccessTime = FileTimeValue(r.lastAccessTime);
    e.lastWriteTime = FileTimeValue(r.lastWriteTime);
    e.sizeHigh = r.sizeHigh;
    e.sizeLow = r.sizeLow;
    e.objectId = r.objectId;
    e.name = ToUtf8(r.name, std::min(kNameLimit, std::size(r.name)));
    return e;
}

// For example major 5, minor 2, build 1235 gives "5.2.1235 " followed by the service text; the
// space stays even when that text is empty.
std::string DeviceVersionText(const RapiVersionRecord &record) {
    return std::to_string(record.major) + "." + std::to_string(record.minor) + "." +
           std::to_string(record.build) + " " + ToUtf8(record.service, std::size(record.service));
}

// A storage card shows in the root listing as a temporary folder; "Storage" and "Bluetooth" are
// the device's own.
std::string StorageCardOfRecord(const RapiFindRecord &record) {
    // The attributes must equal exactly folder plus temporary; any other bit set means no card.
    if (record.attributes != (kRapiAttributeFolder | kRapiAttributeTemporary)) return "";
    const std::string name = ToUtf8(record.name, std::min(kNameLimit, std::size(record.name)));
    const std::string lower = AsciiLower(name);
    if (name.empty() || lower == "storage" || lower == "bluetooth") return "";
    // Returned wrapped in backslashes, e.g. "\Storage Card\", ready to prefix paths; every other
    // case returns "".
    return "\\" + name + "\\";
}

namespace {

// Search handles stay open when the library lacks CeFindClose.
void CloseSearch(intptr_t handle) {
    if (rapi.CeFindClose) rapi.CeFindClose(handle);
}

void ShowDeviceError(const std::string &text) {
    ui::MessageRequester(std::string(kApplicationTitle) + " [Erreur]", text, ui::Buttons::Ok,
                         ui::Icon::Error);
}

bool Loaded() {
    return activeSyncState.library != nullptr;
}

} // namespace

ActiveSyncState &ActiveSync() {
    return activeSyncState;
}

// Closes any connection first, then clears the state, including the folder list and its last
// index.
void ResetActiveSync() {
    CloseActiveSync();
    activeSyncState = ActiveSyncState{};
}

int OpenActiveSync() {
    // A second open drops the first connection and its library.
    if (Loaded()) CloseActiveSync(); // one connection at a time
    void *library = LoadRapiLibrary();
    if (!library) return 0;
    activeSyncState.library = library;
    BindFunctions(library);
    // Without these three the connection could neither start, stop nor be probed by
    // ActiveSyncAlive.
    if (!rapi.CeRapiInitEx || !rapi.CeRapiUninit || !rapi.CeGetVersionEx) {
        ReleaseLibrary();
        return 0;
    }
    RapiInitRecord record{sizeof(RapiInitRecord), -1, 0};
    int32_t result = rapi.CeRapiInitEx(&record);
    // A failed start signals nothing, so the wait is only worth it after a successful one.
    if (result >= 0 && record.event >= 0 && os::WaitReadable(record.event, kConnectionWaitMs) &&
        record.result >= 0)
        return 1;
    // Reported while the library is still loaded; after ReleaseLibrary, DeviceLastError would give
    // 0 and no message would show.
    ReportDeviceError();
    // Stopped only when the start itself succeeded.
    if (result >= 0) rapi.CeRapiUninit();
    ReleaseLibrary();
    return 0;
}

void CloseActiveSync() {
    if (!Loaded()) return;
    if (rapi.CeRapiUninit) rapi.CeRapiUninit();
    ReleaseLibrary();
}

// The version query is the probe: empty text means the device is gone, and the connection is
// closed so later calls fail fast through Loaded().
int ActiveSyncAlive() {
    if (!Loaded()) return 0;
    if (!DeviceOsVersion().empty()) return 1;
    CloseActiveSync();
    return 0;
}

std::string DeviceOsVersion() {
    // Only Loaded() is checked here, not ActiveSyncAlive, since ActiveSyncAlive itself calls this.
    if (!Loaded() || !rapi.CeGetVersionEx) return "";
    RapiVersionRecord record{};
    record.size = sizeof record;
    if (!rapi.CeGetVersionEx(&record)) return "";
    return DeviceVersionText(record);
}

int DeviceCaps(int index) {
    if (!ActiveSyncAlive() || !rapi.CeGetDesktopDeviceCaps) return 0;
    return rapi.CeGetDesktopDeviceCaps(index);
}

int DeviceLastError() {
    if (!Loaded() || !rapi.CeGetLastError) return 0;
    return static_cast<int>(rapi.CeGetLastError());
}

// Codes not listed give "", which ReportDeviceError takes as nothing to show.
std::string DeviceErrorMessage(int code) {
    switch (code) {
    case 2:
        return "Erreur: Ce fichier n'existe pas...";
    case 3:
        return "Erreur: Ce répertoire n'existe pas...";
    case 5:
        return "Erreur: Accès interdit...";
    case 6:
        return "Erreur: Aucun handle valide...";
    case 19:
        return "Erreur: La mémoire est protégée en écriture.";
    case 80:
        return "Erreur: Le fichier est présent sur le périphérique.";
    case 87:
        return "Erreur: Les paramètres sont invalides...";
    case 112:
        return "Erreur: Le disque est plein...";
    case 123:
        return "Erreur: Le nom est invalide...";
    default:
        return "";
    }
}

// Always returns "", whether or not a message was shown.
std::string ReportDeviceError() {
    std::string message = DeviceErrorMessage(DeviceLastError());
    if (!message.empty()) ShowDeviceError(message);
    return "";
}

std::string FindStorageCard() {
    if (!ActiveSyncAlive() || !rapi.CeFindFirstFile || !rapi.CeFindNextFile) return "";
    RapiFindRecord record{};
    // Searches the root for the first entry StorageCardOfRecord accepts; "" when there is none.
    intptr_t search = rapi.CeFindFirstFile(u"\\*", &record);
    if (search == kRapiInvalidHandle) return "";
    std::string card;
    do {
        card = StorageCardOfRecord(record);
    } while (card.empty() && rapi.CeFindNextFile(search, &record));
    CloseSearch(search);
    return card;
}

int ListDeviceFolder(const std::string &pattern, int sortFlag) {
    // Reset before any check, so a failed listing reads as last index 0.
    activeSyncState.deviceFolderLast = 0;
    if (!ActiveSyncAlive() || !rapi.CeFindFirstFile || !rapi.CeFindNextFile) return 0;
    std::string wanted = pattern;
    // A pattern that doesn't end with '*' gets one: "\My Documents\" becomes "\My Documents\*".
    if (wanted.empty() || wanted.back() != '*') wanted += "*";
    RapiFindRecord record{};
    std::u16string wide = ToUtf16(wanted);
    intptr_t search = rapi.CeFindFirstFile(wide.c_str(), &record);
    if (search == kRapiInvalidHandle) return 0;
    auto &list = activeSyncState.DeviceFolderList;
    list.clear();
    do {
        list.push_back(DeviceEntryOfRecord(record));
    } while (rapi.CeFindNextFile(search, &record));
    CloseSearch(search);
    // Sort flag 1 sorts by ASCII-lowered name and keeps the listing order of names equal except in
    // case; any other flag keeps the device's order.
    if (sortFlag == 1)
        std::stable_sort(list.begin(), list.end(),
                         [](const DeviceFolderEntry &a, const DeviceFolderEntry &b) {
                             return AsciiLower(a.name) < AsciiLower(b.name);
                         });
    // Index of the last entry, size minus 1, so a one-entry listing gives 0.
    activeSyncState.deviceFolderLast = static_cast<int>(list.size()) - 1;
    return 1;
}

int DeviceListLast() {
    return activeSyncState.deviceFolderLast;
}

std::optional<DeviceFolderEntry> DeviceListEntry(int index) {
    const auto &list = activeSyncState.DeviceFolderList;
    // Checked against both the recorded last index and the list size.
    if (index < 0 || index > activeSyncState.deviceFolderLast || index >= static_cast<int>(list.size()))
        return std::nullopt;
    return list[static_cast<size_t>(index)];
}

intptr_t OpenDeviceFile(const std::string &path, int access, int createFlag, uint32_t attributes) {
    if (!ActiveSyncAlive() || !rapi.CeCreateFile) return kRapiInvalidHandle;
    uint32_t rights = 0;
    // Access bit 1 asks for reading and bit 2 for writing; 3 asks for both.
    if (access & 1) rights |= kRapiGenericRead;
    if (access & 2) rights |= kRapiGenericWrite;
    // Create flag 1 asks for a new file; any other value opens an existing one.
    uint32_t creation = createFlag == 1 ? kRapiCreateNew : kRapiOpenExisting;
    std::u16string wide = ToUtf16(path);
    return rapi.CeCreateFile(wide.c_str(), rights, 0, nullptr, creation, attributes, 0);
}

int CloseDeviceFile(intptr_t handle) {
    if (!Loaded() || !rapi.CeCloseHandle || handle == kRapiInvalidHandle) return 0;
    return rapi.CeCloseHandle(handle) ? 1 : 0;
}

int DeviceFileExists(const std::string &path) {
    // Existence is tested by opening for reading and closing at once.
    intptr_t handle = OpenDeviceFile(path, 1, 0, kRapiAttributeNormal);
    if (handle == kRapiInvalidHandle) return 0;
    CloseDeviceFile(handle);
    return 1;
}

int DeviceIsFolder(const std::string &path) {
    if (!ActiveSyncAlive() || !rapi.CeGetFileAttributes) return 0;
    std::u16string wide = ToUtf16(path);
    // Only an attribute value equal to the folder bit alone reads as a folder.
    return rapi.CeGetFileAttributes(wide.c_str()) == kRapiAttributeFolder ? 1 : 0;
}

int DeleteDeviceFile(const std::string &path) {
    // A path that doesn't open for reading gives 0 without any delete call.
    if (!ActiveSyncAlive() || !rapi.CeDeleteFile || !DeviceFileExists(path)) return 0;
    std::u16string wide = ToUtf16(path);
    return rapi.CeDeleteFile(wide.c_str()) ? 1 : 0;
}

// The copy lands under a temporary name and replaces the local file only once complete, so a
// device that stops answering never leaves a cut file behind. The copies are the program's own
// working copies (identification files, maps to read, installed files read back), so they are not
// forced to the disk.
int CopyFromDevice(const std::string &devicePath, const std::string &localPath) {
    if (!ActiveSyncAlive() || !rapi.CeReadFile) return 0;
    intptr_t handle = OpenDeviceFile(devicePath, 1, 0, kRapiAttributeNormal);
    if (handle == kRapiInvalidHandle) return 0;
    os::AtomicFile local;
    bool complete = false, deviceFailed = false;
    if (local.Open(localPath)) {
        char buffer[kTransferChunk];
        for (;;) {
            uint32_t got = 0;
            // A failed read is the only case reported to the user; a failed local write just stops
            // the copy.
            if (!rapi.CeReadFile(handle, buffer, kTransferChunk, &got, nullptr)) {
                deviceFailed = true;
                break;
            }
            // A read of 0 bytes is the end of the file and the only way to finish complete.
            if (got == 0) {
                complete = true;
                break;
            }
            // A count larger than the buffer stops the copy as incomplete rather than writing past
            // what was read.
            if (got > kTransferChunk || !local.Write(buffer, got)) break;
        }
        // The local file is committed only after a clean end of file.
        complete = complete && local.Commit(false, false);
    }
    if (deviceFailed) ReportDeviceError();
    CloseDeviceFile(handle);
    return complete ? 1 : 0;
}

int MoveDeviceFile(const std::string &from, const std::string &to) {
    if (!ActiveSyncAlive() || !rapi.CeMoveFile) return 0;
    std::u16string wideFrom = ToUtf16(from), wideTo = ToUtf16(to);
    return rapi.CeMoveFile(wideFrom.c_str(), wideTo.c_str()) ? 1 : 0;
}

// Recovers from a cut swap: with no aside file it just reports whether the connection lives; with
// an aside but no destination the aside goes back in place; with both, the aside is deleted.
int SettleDeviceAside(const std::string &devicePath) {
    const std::string aside = devicePath + kDeviceAsideSuffix;
    if (!DeviceFileExists(aside)) return ActiveSyncAlive();
    if (!DeviceFileExists(devicePath)) return MoveDeviceFile(aside, devicePath);
    return DeleteDeviceFile(aside);
}

namespace {

// The new file takes the destination's name; the earlier one waits aside until then and comes back
// when the move fails, so that no moment leaves the device without one of them.
bool PutInPlace(const std::string &temporary, const std::string &devicePath) {
    // With no earlier file the temporary is simply renamed.
    if (!DeviceFileExists(devicePath)) return MoveDeviceFile(temporary, devicePath);
    const std::string aside = devicePath + kDeviceAsideSuffix;
    // If the earlier file cannot be moved aside, the temporary stays and the destination is left
    // untouched.
    if (!MoveDeviceFile(devicePath, aside)) return false;
    if (!MoveDeviceFile(temporary, devicePath)) {
        // The earlier file goes back when the new one cannot take its name.
        MoveDeviceFile(aside, devicePath);
        return false;
    }
    DeleteDeviceFile(aside);
    return true;
}

} // namespace

// The copy is written under a temporary name beside the destination and takes the destination's
// name only once complete and closed: a copy that fails or is cut short leaves the earlier file as
// it was. Every write is checked: a device that refuses bytes (full, gone) gets no cut file, and the
// caller hears of it.
int CopyToDevice(const std::string &localPath, const std::string &devicePath) {
    if (!ActiveSyncAlive() || !rapi.CeWriteFile || !rapi.CeMoveFile) return 0;
    os::InputFile local;
    if (!local.Open(localPath)) return 0;
    const std::string temporary = devicePath + kDeviceCopySuffix;
    // What a copy that was cut short left goes first.
    if (!SettleDeviceAside(devicePath)) return 0;
    // A leftover temporary is removed, since create flag 1 asks for a new file.
    if (DeviceFileExists(temporary) && !DeleteDeviceFile(temporary)) return 0;
    intptr_t handle = OpenDeviceFile(temporary, 2, 1, kRapiAttributeNormal);
    if (handle == kRapiInvalidHandle) return 0;
    bool ok = true;
    char buffer[kTransferChunk];
    for (;;) {
        const int64_t n = local.Read(buffer, kTransferChunk);
        if (n <= 0) {
            // Read 0 is a clean end; a negative count is a local read error.
            ok = n == 0;
            break;
        }
        uint32_t written = 0;
        // A short write counts as a failure, just like a refused one.
        if (!rapi.CeWriteFile(handle, buffer, static_cast<uint32_t>(n), &written, nullptr) || written != n) {
            ReportDeviceError();
            ok = false;
            break;
        }
    }
    local.Close();
    // A failed close also fails the copy, so the swap never runs on a file that may not be
    // complete.
    if (!CloseDeviceFile(handle)) ok = false;
    ok = ok && PutInPlace(temporary, devicePath);
    // The temporary is deleted through the library directly, needing only that it be loaded, not
    // the liveness probe and existence check DeleteDeviceFile makes.
    if (!ok && Loaded() && rapi.CeDeleteFile) {
        std::u16string wide = ToUtf16(temporary);
        rapi.CeDeleteFile(wide.c_str());
    }
    return ok ? 1 : 0;
}

int64_t DeviceMemory(int which) {
    // which 0 gives total physical memory, 1 gives used memory as total minus available; any other
    // value, or no connection, gives -1.
    if ((which != 0 && which != 1) || !ActiveSyncAlive() || !rapi.CeGlobalMemoryStatus) return -1;
    RapiMemoryStatus status{};
    status.length = sizeof status;
    rapi.CeGlobalMemoryStatus(&status);
    if (which == 0) return status.totalPhys;
    return static_cast<int64_t>(status.totalPhys) - static_cast<int64_t>(status.availPhys);
}

int64_t DeviceStore(int which) {
    // which 0 gives the store size and 1 its free space; -1 on any failure.
    if ((which != 0 && which != 1) || !ActiveSyncAlive() || !rapi.CeGetStoreInformation) return -1;
    RapiStoreInformation info{};
    if (!rapi.CeGetStoreInformation(&info)) return -1;
    return which == 0 ? info.storeSize : info.freeSize;
}

int64_t DeviceFolderFree(const std::string &folder) {
    if (!ActiveSyncAlive()) return -1;
    if (rapi.CeGetDiskFreeSpaceEx) {
        std::u16string wide = ToUtf16(folder);
        uint64_t free = 0;
        if (!rapi.CeGetDiskFreeSpaceEx(wide.c_str(), &free, nullptr, nullptr)) return -1;
        // Clamped so a huge unsigned figure never turns negative and reads as the -1 of failure.
        return static_cast<int64_t>(std::min<uint64_t>(free, std::numeric_limits<int64_t>::max()));
    }
    // Without the per-folder call only the object store's figure is known.
    const std::string card = FindStorageCard();
    // Lowered prefix test with a trailing backslash added: "\Storage Card\Maps" and "\Storage
    // Card" both start with "\storage card\". For a folder on the card, -1 is returned, since the
    // store figure covers only the device's own memory.
    const bool onCard = !card.empty() && AsciiLower(folder + "\\").rfind(AsciiLower(card), 0) == 0;
    return onCard ? -1 : DeviceStore(1);
}

namespace {
// 100 minus part/whole in percent, single precision, truncated; figures that failed give 0.
int PercentLeft(int64_t part, int64_t whole) {
    // For example part 30 of 120 is 25 percent, giving 75; a failed figure of -1 gives 0.
    if (whole <= 0 || part < 0) return 0;
    float p = static_cast<float>(part) / static_cast<float>(whole) * 100.0f;
    int result = static_cast<int>(100.0f - p);
    return std::clamp(result, 0, 100);
}
} // namespace

int DeviceRamFreePercent() {
    // Used memory in, so the result is the percent of RAM still free.
    return PercentLeft(DeviceMemory(1), DeviceMemory(0));
}

int DeviceStoreUsedPercent() {
    // Free space in, so the result is the percent of the store in use.
    return PercentLeft(DeviceStore(1), DeviceStore(0));
}
