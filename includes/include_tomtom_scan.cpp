// Discovery of every family of navigator: drives, memory cards, the network navigator, the Pocket-PC.
#include "includes/include_tomtom.h"

#include "includes/include_activesync.h"
#include "includes/include_carminat.h"
#include "includes/include_decode.h"
#include "includes/include_download.h"
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"

#include <algorithm>

namespace {

// A map tree deeper than this is not a navigator's; it also stops a folder loop.
constexpr int kMaxMapDepth = 16;

// Finds connected navigators and fills the shared device table. ScanAll builds a HardwareView of
// candidate volumes, the network link and the Pocket-PC link and, unless forced, stops when it
// equals the view kept from the last scan. Otherwise it clears the table and adds classic drives
// with their second volumes, memory-card images, the network navigator and the Pocket-PC in that
// order, then fixes the selection and flags unknown models. Maps are found by walking folders for
// .pna files into slots 1..kMaxMaps. SetCurrentMap points a drive, or its paired volume, at
// another map and rebuilds the page report.
bool Exists(const std::string &path) {
    return os::PathExists(path);
}

// The drives the scan visits: letters C to Z, in order.
std::vector<os::MountedVolume> DriveVolumes() {
    // Letters A and B are skipped.
    std::vector<os::MountedVolume> drives;
    for (auto &volume : os::MountedVolumes())
        if (volume.letter >= 'C' && volume.letter <= 'Z') drives.push_back(std::move(volume));
    return drives;
}

std::string Letter(const os::MountedVolume &volume) {
    return std::string(1, volume.letter);
}

// A volume with either loopback image is treated as a memory card.
bool HasLoopImage(const std::string &root) {
    return Exists(ResolveInFolder(root, "loopdir\\ext3_loopback")) ||
           Exists(ResolveInFolder(root, "loopdir\\loopback.ex3"));
}

// A volume with both ttgo.bif and a loop image counts as a memory card, not a classic drive.
bool IsClassicDrive(const std::string &root) {
    return Exists(ResolveInFolder(root, "ttgo.bif")) && !HasLoopImage(root);
}

// Returns the 1-based index of the entry on that letter, matched ignoring ASCII case, or 0 when
// none is.
int FindEntryByRoot(const std::string &letter) {
    for (int i = 1; i <= Devices().deviceCount; ++i)
        if (AsciiLower(DeviceEntry(i).root) == AsciiLower(letter)) return i;
    return 0;
}

void ClearMaps(DeviceRecord &entry) {
    entry.mapNames.fill({});
    entry.mapVersions.fill({});
    entry.mapCount = 0;
}

// folder is the device-style path with backslashes, local the same place on this machine;
// recursion extends both, and stops past kMaxMapDepth.
void CollectMapsIn(const std::string &folder, const std::string &local, DeviceRecord &entry, int depth) {
    if (depth > kMaxMapDepth) return;
    for (const auto &name : SortedFolderEntries(local)) {
        std::string path = local + (local.empty() || local.back() == '/' ? "" : "/") + name;
        if (os::IsFolder(path)) {
            CollectMapsIn(folder + name + "\\", path + "/", entry, depth + 1);
        } else if (name.size() >= 4 && AsciiLower(name.substr(name.size() - 4)) == ".pna") {
            // Slot 0 is never used: a twentieth map and those after it are left out.
            if (entry.mapCount >= kMaxMaps) continue;
            ++entry.mapCount;
            // The map is named after its top folder, e.g. folder "E:\Europe\" or "E:\Europe\sub\"
            // gives "Europe".
            entry.mapNames[static_cast<size_t>(entry.mapCount)] = MapNameOf(folder);
            entry.mapVersions[static_cast<size_t>(entry.mapCount)] = ReadPnaVersion(path);
        }
    }
}

// Without its own ttgo.bif, the volume takes its identity from the entry just before it, which
// AddClassicDrive or ResolveExternalMapVolume sets up as its drive, and is marked internal.
void IdentifySecondVolume(int index) {
    DeviceRecord &entry = DeviceEntry(index);
    std::string bif = DriveFilePath(entry.root + ":\\ttgo.bif");
    if (!bif.empty() && Exists(bif)) {
        ReadIdentificationFile(bif, index);
    } else if (index >= 2) {
        const DeviceRecord &first = DeviceEntry(index - 1);
        entry.deviceName = first.deviceName;
        entry.hardwareVersion = first.hardwareVersion;
        entry.currentMap = first.currentMap;
        entry.navBuild = first.navBuild;
        entry.navVersion = first.navVersion;
        entry.bootLoaderVersion = first.bootLoaderVersion;
        entry.serialNumber = first.serialNumber;
        entry.uniqueId = first.uniqueId;
        entry.screenWidth = first.screenWidth;
        entry.screenHeight = first.screenHeight;
        entry.userName = first.userName;
        entry.storage = 1;
    }
    CollectMaps(entry.root + ":\\", index, 0);
}

// Returns true when the external map volume must be resolved at the end of the scan.
bool AddClassicDrive(const os::MountedVolume &volume) {
    // A sibling volume found by serial is added and identified at once; with storage code 2 and no
    // sibling, a second-volume entry with no root is added for ResolveExternalMapVolume to fill.
    int index = AddDevice();
    DeviceRecord &entry = DeviceEntry(index);
    entry.kind = kindDrive;
    entry.root = Letter(volume);
    ReadIdentificationFile(ResolveInFolder(volume.root, "ttgo.bif"), index);
    std::string mapFile = ResolveInFolder(volume.root, "currentmap.dat");
    if (Exists(mapFile)) {
        std::string devicePath = ReadCurrentMapFile(mapFile);
        entry.storage = StorageCode(devicePath);
        entry.currentMap = MapFolderOf(devicePath);
    }
    ReadQuickFixExpiry(index);
    CollectMaps(entry.root + ":\\", index, 0);
    LookupModel(entry.serialNumber);

    std::string sibling = FindSiblingVolume(entry.serialNumber, entry.root + ":\\");
    if (!sibling.empty()) {
        int second = AddDevice();
        DeviceEntry(second).kind = kindSecondVolume;
        DeviceEntry(second).root = sibling.substr(0, 1);
        IdentifySecondVolume(second);
        return false;
    }
    if (DeviceEntry(index).storage == 2) {
        int second = AddDevice();
        DeviceEntry(second).kind = kindSecondVolume;
        return true;
    }
    return false;
}

// The card's loop image is read after tthome.bif, then its expiry, maps and model.
void AddMemoryCard(const os::MountedVolume &volume) {
    int index = AddDevice();
    DeviceRecord &entry = DeviceEntry(index);
    entry.root = Letter(volume);
    entry.kind = kindMemoryCard;
    entry.storage = 1;
    ReadIdentificationFile(ResolveInFolder(volume.root, "tthome.bif"), index);
    std::string image = ResolveInFolder(volume.root, "loopdir\\ext3_loopback");
    if (!Exists(image)) image = ResolveInFolder(volume.root, "loopdir\\loopback.ex3");
    ReadCarminatImage(image, index); // the image's identity overrides what tthome.bif gave
    ReadQuickFixExpiry(index);
    CollectMaps(entry.root + ":\\", index, 0);
    LookupModel(DeviceEntry(index).serialNumber);
}

// job.text is copied out only on kDownloadOk.
bool FetchText(const std::string &url, std::string &text) {
    DownloadJob job;
    job.url = url;
    job.toMemory = 1;
    if (DownloadUrl(job) != kDownloadOk) return false;
    text = job.text;
    return true;
}

void AddNetworkDevice() {
    int index = AddDevice();
    DeviceRecord &entry = DeviceEntry(index);
    entry.mapCount = 0;
    entry.kind = kindNetwork;
    entry.storage = 1;
    const std::string url = "http://" + Shell().networkDeviceAddress + "/mpnd/settings";
    std::string answer;
    // A failed request is tried once more; if both fail the entry keeps only its kind and storage.
    if (FetchText(url, answer) || FetchText(url, answer)) {
        ReadNetworkDeviceInfo(answer, index);
        LookupModel(DeviceEntry(index).serialNumber);
    }
}

bool NetworkLinkPresent() {
    return !Shell().networkLinkAddress.empty() && os::HasLocalAddress(Shell().networkLinkAddress);
}

// Only the first drive with storage code 2 is handled, and its placeholder must be the very next
// entry.
void ResolveExternalMapVolume(const std::vector<os::MountedVolume> &drives) {
    int first = 0;
    for (int i = 1; i <= Devices().deviceCount && !first; ++i)
        if (DeviceEntry(i).kind == kindDrive && DeviceEntry(i).storage == 2) first = i;
    if (!first || first + 1 > Devices().deviceCount) return;
    const std::string map = DeviceEntry(first).currentMap;
    if (map.empty()) return; // every volume "holds" an empty folder name
    for (const auto &volume : drives) {
        std::string folder = ResolveInFolder(volume.root, map);
        // The chosen volume must hold the current map's folder and not already be in the table.
        if (!os::IsFolder(folder) || FindEntryByRoot(Letter(volume))) continue;
        DeviceEntry(first + 1).root = Letter(volume);
        IdentifySecondVolume(first + 1);
        return;
    }
}

bool ActiveSyncLinkPresent() {
    return !Shell().activeSyncLinkAddress.empty() && os::HasLocalAddress(Shell().activeSyncLinkAddress);
}

// ActiveSync is opened only to test it and closed at once.
bool PocketPcPresent() {
    if (!ActiveSyncLinkPresent() || !OpenActiveSync()) return false;
    CloseActiveSync();
    return true;
}

bool StartsWithIgnoringCase(const std::string &text, const std::string &start) {
    return text.size() >= start.size() && AsciiLower(text.substr(0, start.size())) == AsciiLower(start);
}

// Entries are read from index 0 to DeviceListLast; empty results are skipped, and a failed listing
// gives an empty vector.
std::vector<DeviceFolderEntry> DeviceListing(const std::string &folder) {
    std::vector<DeviceFolderEntry> entries;
    if (!ListDeviceFolder(folder + "\\*.*", 1)) return entries;
    for (int i = 0; i <= DeviceListLast(); ++i)
        if (auto entry = DeviceListEntry(i)) entries.push_back(*entry);
    return entries;
}

// The .pna files in the map folder and its sub-folders; each map is named after the folder that
// holds its .pna, its version read from a temporary copy.
void CollectPocketPcMaps(const std::string &folder, DeviceRecord &entry, const std::string &temps,
                         int depth) {
    if (depth > kMaxMapDepth) return;
    for (const auto &item : DeviceListing(folder)) {
        if (item.name == "." || item.name == "..") continue;
        const std::string path = folder + "\\" + item.name;
        // 0x10 is the directory attribute bit, so folders are walked into.
        if (item.attributes & 0x10) {
            CollectPocketPcMaps(path, entry, temps, depth + 1);
            continue;
        }
        if (item.name.size() < 4 || AsciiLower(item.name.substr(item.name.size() - 4)) != ".pna" ||
            entry.mapCount >= kMaxMaps || !DeviceFileExists(path))
            continue;
        const std::string copy = temps + item.name;
        // A .pna that cannot be copied takes no slot.
        if (!CopyFromDevice(path, copy)) continue;
        ++entry.mapCount;
        // Here the map is named after the last folder on its path, e.g. "\Storage
        // Card\Maps\Europe" gives "Europe".
        entry.mapNames[static_cast<size_t>(entry.mapCount)] = folder.substr(folder.find_last_of('\\') + 1);
        entry.mapVersions[static_cast<size_t>(entry.mapCount)] = ReadPnaVersion(copy);
        os::RemoveFile(copy);
    }
}

// ttnavigator.bif must exist; the other two files are copied when present, and copy failures are
// not checked.
bool CopyNavigatorFiles(const std::string &folder, const std::string &temps) {
    if (!DeviceFileExists(folder + "ttnavigator.bif")) return false;
    for (const char *name : {"ttnavigator.bif", "currentmap.dat", "tthome.bif"})
        if (DeviceFileExists(folder + name)) CopyFromDevice(folder + name, temps + name);
    return true;
}

void AddPocketPc() {
    const std::string temps = DeviceTempFolder();
    if (temps.empty() || !ActiveSyncLinkPresent() || !OpenActiveSync()) return;
    os::MakeFolders(temps);
    const std::string card = FindStorageCard();
    std::string navigator = "\\Program Files\\Navigator\\";
    // The main memory's Navigator folder is tried first, then the storage card's.
    bool found = CopyNavigatorFiles(navigator, temps);
    if (!found && !card.empty()) {
        navigator = card + "Program Files\\Navigator\\";
        found = CopyNavigatorFiles(navigator, temps);
    }
    if (found) {
        int index = AddDevice();
        DeviceEntry(index).root = navigator;
        DeviceEntry(index).mapCount = 0;
        DeviceEntry(index).kind = kindPocketPc;
        ReadIdentificationFile(temps + "ttnavigator.bif", index);
        // Known serials give the model's name, memory and chip as for every other kind, so the
        // "unknown model" question is not asked after every scan.
        LookupModel(DeviceEntry(index).serialNumber);
        DeviceRecord &entry = DeviceEntry(index);
        entry.currentMap = ReadCurrentMapFile(temps + "currentmap.dat");
        // Storage is 2 when the current map's path starts with the card's path, ignoring case.
        entry.storage = !card.empty() && StartsWithIgnoringCase(entry.currentMap, card) ? 2 : 1;
        // The device's own screen figures win over the model's when it gives them.
        if (int width = DeviceCaps(kDeviceCapsHorizontal); width >= 1) entry.screenWidth = width;
        if (int height = DeviceCaps(kDeviceCapsVertical); height >= 1) entry.screenHeight = height;
        if (!entry.currentMap.empty()) {
            auto last = entry.currentMap.find_last_of('\\');
            // The map folder is the current map's parent; a path without a backslash gives none
            // and no maps.
            entry.mapFolder = last == std::string::npos ? std::string() : entry.currentMap.substr(0, last);
            ClearMaps(entry);
            if (!entry.mapFolder.empty()) RecoverCeMapFolder(entry.mapFolder);
            if (!entry.mapFolder.empty()) CollectPocketPcMaps(entry.mapFolder, entry, temps, 0);
        }
    }
    // The temporary copies are removed whether or not a Pocket-PC was found.
    for (const char *name : {"tthome.bif", "ttnavigator.bif", "currentmap.dat", "tempmap.pna"})
        os::RemoveFile(temps + name);
    CloseActiveSync();
}

} // namespace

// Name of a map found in `folder`: its top-level folder under the volume root.
std::string MapNameOf(const std::string &folder) {
    // Returns the 1-based numbered field between separators, or empty when there are too few.
    auto field = [](const std::string &text, char separator, int number) {
        size_t start = 0;
        for (int k = 1; k < number; ++k) {
            start = text.find(separator, start);
            if (start == std::string::npos) return std::string();
            ++start;
        }
        size_t end = text.find(separator, start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    std::string name = field(folder, '\\', 2);
    // Falls back to the second '/'-separated field of the text up to its last separator.
    if (name.empty()) {
        std::string pathPart = folder.substr(0, folder.find_last_of("\\/") + 1);
        name = field(pathPart, '/', 2);
    }
    return name;
}

void CollectMaps(const std::string &folder, int index, int depth) {
    std::string local = DriveFilePath(folder);
    if (local.empty() || !os::IsFolder(local)) return;
    DeviceRecord &entry = DeviceEntry(index);
    // Only the top-level call clears maps left from before; a folder that does not resolve leaves
    // them unchanged.
    if (depth == 0 && entry.mapCount >= 1) ClearMaps(entry);
    CollectMapsIn(folder, local, entry, depth);
}

// Returns "X:\" for the first other volume whose USB serial contains the device serial, ignoring
// case, or equals the root volume's USB serial; volumes without a USB serial are skipped.
std::string FindSiblingVolume(const std::string &serialNumber, const std::string &rootPath) {
    if (rootPath.empty()) return {};
    const auto volumes = os::MountedVolumes();
    const char rootLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
    std::string rootSerial;
    for (const auto &volume : volumes)
        if (volume.letter == rootLetter) rootSerial = volume.usbSerial;
    const std::string wanted = AsciiLower(serialNumber);
    for (const auto &volume : volumes) {
        if (volume.letter == rootLetter || volume.usbSerial.empty()) continue;
        bool sameSerial = !wanted.empty() && AsciiLower(volume.usbSerial).find(wanted) != std::string::npos;
        bool sameDevice = !rootSerial.empty() && volume.usbSerial == rootSerial;
        if (sameSerial || sameDevice) return std::string(1, volume.letter) + ":\\";
    }
    return {};
}

HardwareView ObserveHardware() {
    HardwareView view;
    for (const auto &volume : DriveVolumes()) {
        std::string family;
        if (IsClassicDrive(volume.root)) {
            // The sibling by USB identity alone, so the view never depends on what the table holds.
            family = "classic|" + FindSiblingVolume("", Letter(volume) + ":\\");
        } else if (HasLoopImage(volume.root)) {
            family = "card";
        } else {
            continue;
        }
        // Each volume becomes "letter|root|family", so a changed sibling or root also counts as a
        // change.
        view.volumes.push_back(Letter(volume) + "|" + volume.root + "|" + family);
    }
    view.networkLink = NetworkLinkPresent();
    view.pocketPc = PocketPcPresent();
    return view;
}

namespace {

// Returns 1 for an unchanged view, -1 when only things were removed, 0 otherwise; with last
// volumes {E, F}, {E} gives -1 and {E, G} gives 0.
int CompareWithLastScan(const HardwareView &now) {
    const HardwareView &last = Devices().lastScanView;
    if (now == last) return 1;
    auto seenBefore = [&](const std::string &volume) {
        return std::find(last.volumes.begin(), last.volumes.end(), volume) != last.volumes.end();
    };
    const bool onlyRemoved = std::all_of(now.volumes.begin(), now.volumes.end(), seenBefore) &&
                             (!now.networkLink || last.networkLink) && (!now.pocketPc || last.pocketPc);
    return onlyRemoved ? -1 : 0;
}

} // namespace

int CheckHardwareChange() {
    return CompareWithLastScan(ObserveHardware());
}

namespace {

void ScanAll(bool evenUnchanged) {
    LoadDeviceModelTable();
    HardwareView view = ObserveHardware();
    // Only an unforced scan of unchanged hardware is skipped.
    if (!evenUnchanged && CompareWithLastScan(view) == 1) return;
    ClearDevices();
    const auto drives = DriveVolumes();
    bool resolveExternal = false;
    for (const auto &volume : drives)
        if (IsClassicDrive(volume.root) && AddClassicDrive(volume)) resolveExternal = true;
    for (const auto &volume : drives)
        if (HasLoopImage(volume.root)) AddMemoryCard(volume);
    // An install cut short on a navigator is finished or undone as soon as the navigator is seen.
    for (const auto &volume : drives)
        if (IsClassicDrive(volume.root) || HasLoopImage(volume.root)) RecoverDriveUnit(volume.root);
    if (NetworkLinkPresent()) AddNetworkDevice();
    AddPocketPc();
    if (resolveExternal) ResolveExternalMapVolume(drives);

    DeviceState &state = Devices();
    // An out-of-range or empty selection moves to the first device; an empty table selects 0.
    if (state.deviceCount > 0 && (state.selectedDevice == 0 || state.selectedDevice > state.deviceCount))
        state.selectedDevice = 1;
    if (state.deviceCount == 0) state.selectedDevice = 0;
    for (int i = 1; i <= state.deviceCount; ++i) {
        DeviceRecord &entry = DeviceEntry(i);
        // A device is flagged when no known chip code (1 or 2) was found; second volumes are never
        // flagged.
        entry.unknownModel = entry.gpsChip != 1 && entry.gpsChip != 2 && entry.kind != kindSecondVolume;
    }
    // Stored only after a full scan, as the reference for the next comparison.
    state.lastScanView = std::move(view);
}

} // namespace

void ScanDevices() {
    ScanAll(false);
}

void SearchDevices() {
    ScanAll(true);
}

void SetCurrentMap(int listIndex) {
    DeviceState &state = Devices();
    const int selected = state.selectedDevice;
    DeviceRecord &entry = DeviceEntry(selected);
    // listIndex is the 0-based map list row; map slots start at 1.
    if (selected < 1 || listIndex < 0 || listIndex >= entry.mapCount) return;
    const std::string name = entry.mapNames[static_cast<size_t>(listIndex) + 1];
    // The device path sets the storage code and current map folder.
    auto point = [](DeviceRecord &target, const std::string &path) {
        target.currentMap = path;
        target.storage = StorageCode(path);
        target.currentMap = MapFolderOf(path);
    };
    if (entry.kind == kindDrive) {
        // A drive points at its card path; a second volume right after it gets storage code 1 and
        // the same map.
        point(entry, "/mnt/sdcard/" + name + "/");
        if (selected + 1 <= state.deviceCount && DeviceEntry(selected + 1).kind == kindSecondVolume) {
            DeviceEntry(selected + 1).storage = 1;
            DeviceEntry(selected + 1).currentMap = entry.currentMap;
        }
    } else if (entry.kind == kindSecondVolume) {
        const std::string path = "/mnt/movinand/" + name + "/";
        // A second volume's choice is also applied to the drive entry just before it.
        if (selected >= 2) point(DeviceEntry(selected - 1), path);
        point(entry, path);
    } else {
        // Other kinds are left unchanged and the report is not rebuilt.
        return;
    }
    BuildDeviceReport();
}
