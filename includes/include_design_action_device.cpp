// What the content pages read from and remove on the selected device: pack records, POI files,
// the map folder, and the status inputs built from them.
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_design_action.h"
#include "includes/include_download.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os_io.h"

#include <sstream>

namespace {

// What the last record read left in InstalledPack.
DeviceRecordInfo RecordFromInstalledPack() {
    DeviceRecordInfo record;
    record.state = RecordState::Read;
    const InstalledPackRecord &pack = InstalledPack();
    record.date = pack.date;
    record.pack = pack.pack;
    record.nums = pack.nums;
    record.name = pack.name;
    // The previous-file list is 1-based, so its entry 0 is skipped and files holds only the pack's
    // file names.
    record.files.assign(pack.previousFiles.begin() + 1, pack.previousFiles.end());
    return record;
}

} // namespace

// Only a drive unit has a local path: Pocket-PC and network units, or an unknown root or folder,
// give "". For example, root "E" and folder "map" pass "E:\map" to DriveFilePath, and a '/' is
// added if the result lacks one.
std::string SelectedMapFolderLocal() {
    const DeviceRecord &device = SelectedDeviceEntry();
    const std::string folder = SelectedMapFolderName();
    if (device.kind == kindPocketPc || device.kind == kindNetwork || device.root.empty() || folder.empty())
        return "";
    std::string path = DriveFilePath(device.root + ":\\" + folder);
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

DeviceRecordInfo ReadSelectedDeviceRecord(const std::string &recordName) {
    // The installers take the previous-file list from this read, as the status pages leave it: a
    // pack that is not on the unit must leave it empty, not holding another pack's files.
    InstalledPack() = InstalledPackRecord{};
    // A default record has state Missing, so "missing" needs no setup and is returned whenever no
    // record can be found.
    DeviceRecordInfo missing;
    DeviceRecordInfo unreadable;
    unreadable.state = RecordState::Unreadable;
    const DeviceRecord &device = SelectedDeviceEntry();
    // A network unit is asked over its service. Only a failed request counts as unreadable; an
    // empty answer is treated as missing.
    if (device.kind == kindNetwork) {
        if (!ReadNetworkPackRecord(recordName, 1)) return unreadable;
        const InstalledPackRecord &pack = InstalledPack();
        // A unit without this pack answers 404, which reads as an empty record.
        if (pack.date.empty() && pack.nums.empty() && pack.previousFileCount() == 0) return missing;
        return RecordFromInstalledPack();
    }
    const std::string folder = SelectedMapFolderName();
    // ActiveSync is opened for this one read and closed before returning. A missing map folder
    // name or a failed connection reads as missing, not unreadable.
    if (device.kind == kindPocketPc) {
        if (folder.empty() || !OpenActiveSync()) return missing;
        DeviceRecordInfo record = missing;
        // A record file that exists but cannot be parsed is Unreadable, not Missing.
        if (DeviceFileExists(folder + "\\" + recordName))
            record = ReadPackRecord(recordName, folder + "\\") ? RecordFromInstalledPack() : unreadable;
        CloseActiveSync();
        return record;
    }
    // On a drive unit the record is looked up as "root:\folder\recordName".
    if (device.root.empty() || folder.empty()) return missing;
    const std::string mapFolder = device.root + ":\\" + folder + "\\";
    if (!DriveFileExists(mapFolder + recordName)) return missing;
    return ReadPackRecord(recordName, mapFolder) ? RecordFromInstalledPack() : unreadable;
}

ZoneStatusInput SelectedZoneStatusInput() {
    ZoneStatusInput input;
    const DeviceRecord &device = SelectedDeviceEntry();
    input.deviceSelected = DeviceSelected();
    input.mapFolderName = SelectedMapFolderName();
    // The site's counts and the rank are filled before the device check, so the status box can
    // show them even when no device is selected.
    input.standardCount = Site().zonePack.count;
    input.vipCount = Site().zonePack.vipCount;
    input.rankLevel = NumberValue(CurrentSettings().rankLevel);
    if (!input.deviceSelected) return input;
    input.mapFolderPresent = SelectedDeviceHasFolder(SelectedMapFolderName());
    // Any unit other than a network unit keeps its buttons allowed.
    input.buttonsAllowed = device.kind != kindNetwork || device.gpsChip == 1 || device.gpsChip == 2;
    // Without the map folder the record is not read and stays Missing.
    if (input.mapFolderPresent) input.record = ReadSelectedDeviceRecord(kZoneRecordName);
    return input;
}

PoiStatusInput SelectedPoiStatusInput(int poiPack) {
    PoiStatusInput input;
    const SiteData &site = Site();
    input.deviceSelected = DeviceSelected();
    input.mapFolderName = SelectedMapFolderName();
    // Site packs are 1-based, and the index must fit both the pack count and the info list. For
    // example, poiPack 2 with 3 packs and 4 infos is selected; poiPack 0 never is.
    input.packSelected = poiPack >= 1 && poiPack <= site.poiPackCount() &&
                         static_cast<size_t>(poiPack) < site.poiPackInfos.size();
    if (input.packSelected) {
        const PoiPack &pack = site.poiPacks[static_cast<size_t>(poiPack)];
        const PackInfo &info = site.poiPackInfos[static_cast<size_t>(poiPack)];
        input.date = info.date;
        input.count = info.count;
        input.comment = info.comment;
        input.descriptionFile = pack.descriptionFile;
        input.itemWord = pack.itemWord;
        // Variants 1 to 3 fill slots 0 to 2; a variant is offered only when its archive name is
        // not empty.
        for (int v = 1; v <= 3; ++v)
            input.variantOffered[v - 1] = !info.Variant(v).archive.empty();
    }
    if (!input.deviceSelected) return input;
    input.mapFolderPresent = SelectedDeviceHasFolder(SelectedMapFolderName());
    // The record is read only when both the map folder and a pack are there; otherwise it stays
    // Missing.
    if (input.mapFolderPresent && input.packSelected)
        input.record = ReadSelectedDeviceRecord(site.poiPacks[static_cast<size_t>(poiPack)].recordFile);
    return input;
}

std::vector<std::string> SelectedMapFiles(const std::vector<std::string> &extensions) {
    std::vector<std::string> names;
    const DeviceRecord &device = SelectedDeviceEntry();
    std::vector<std::string> all;
    if (device.kind == kindNetwork) {
        ListWebFolder(DeviceUrl(kDevicePoiFolder));
        // The unit's file list is 1-based, so entry 0 is skipped.
        all.assign(WebDevice().DeviceFileList.begin() + 1, WebDevice().DeviceFileList.end());
    } else if (device.kind == kindPocketPc) {
        if (OpenActiveSync()) {
            if (ListDeviceFolder(SelectedMapFolderName() + "\\*.*", 0))
                for (int i = 0; i <= DeviceListLast(); ++i)
                    if (auto entry = DeviceListEntry(i)) all.push_back(entry->name);
            CloseActiveSync();
        }
    } else {
        const std::string folder = SelectedMapFolderLocal();
        if (!folder.empty())
            for (const std::string &name : SortedFolderEntries(folder))
                if (os::IsRegularFile(folder + name)) all.push_back(name);
    }
    for (const std::string &name : all)
        for (const std::string &extension : extensions)
            if (name.size() > extension.size() &&
                SameTextIgnoringCase(name.substr(name.size() - extension.size()), extension)) {
                names.push_back(name);
                // The break stops a name that matches two endings from being added twice.
                break;
            }
    return names;
}
