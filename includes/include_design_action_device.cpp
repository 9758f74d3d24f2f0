// What the content pages read from and remove on the selected device: pack records, POI files,
// the map folder, and the status inputs built from them.
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_design_action.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

uint32_t LittleEndian32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

std::string PictureRecordName(std::string name) {
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".db") == 0)
        name.replace(name.size() - 3, 3, ".bmp");
    return name;
}

// Fetches a file of the network unit into the temporary folder; the local path, or "" with the
// result code in *result.
std::string FetchFromNetworkUnit(const std::string &devicePath, int32_t *result) {
    DownloadJob job;
    job.url = NetworkUnitUrl(devicePath);
    job.file = Shell().workFolder + "navikit/temps/" + UrlFileName(devicePath);
    *result = DownloadUrl(job);
    return *result == 0 ? job.file : std::string();
}

} // namespace

std::string NetworkUnitUrl(const std::string &path) {
    return "http://" + Shell().networkDeviceAddress + path;
}

std::string SelectedMapFolderName() {
    std::string folder = SelectedDeviceEntry().currentMap;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

std::string SelectedMapFolderLocal() {
    const DeviceRecord &device = SelectedDeviceEntry();
    const std::string folder = SelectedMapFolderName();
    if (device.kind == kindPocketPc || device.kind == kindNetwork || device.root.empty() || folder.empty())
        return "";
    std::string path = DriveFilePath(device.root + ":\\" + folder);
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

bool SelectedMapFolderPresent() {
    return SelectedDeviceHasPoiFolder();
}

DeviceRecordInfo RecordInfoFromText(const std::string &text) {
    DeviceRecordInfo record;
    record.state = RecordState::Read;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 7) continue;
        const std::string tag = line.substr(0, 7), value = line.substr(7);
        if (tag == "[DATE] ")
            record.date = value;
        else if (tag == "[PACK] ")
            record.pack = value;
        else if (tag == "[NUMS] ")
            record.nums = value;
        else if (tag == "[NAME] ")
            record.name = value;
        else if (tag == "[FILE] ")
            record.files.push_back(value);
    }
    return record;
}

DeviceRecordInfo ReadNetworkRecordBytes(const std::string &bytes) {
    // The record text follows the picture, scrambled; a picture alone holds an empty record.
    if (bytes.size() < 6 || bytes[0] != 'B' || bytes[1] != 'M') {
        DeviceRecordInfo unreadable;
        unreadable.state = RecordState::Unreadable;
        return unreadable;
    }
    const size_t imageSize = LittleEndian32(bytes, 2);
    if (bytes.size() <= imageSize) return RecordInfoFromText("");
    return RecordInfoFromText(DecodeText(os::AnsiToUtf8(bytes.substr(imageSize))));
}

DeviceRecordInfo ReadSelectedDeviceRecord(const std::string &recordName) {
    DeviceRecordInfo missing;
    const DeviceRecord &device = SelectedDeviceEntry();
    if (device.kind == kindNetwork) {
        int32_t result = 0;
        const std::string local =
            FetchFromNetworkUnit("/personal/pois/" + PictureRecordName(recordName), &result);
        if (result == 404) return missing;
        if (local.empty()) {
            missing.state = RecordState::Unreadable;
            return missing;
        }
        DeviceRecordInfo record = ReadNetworkRecordBytes(ReadBytes(local));
        fs::remove(local);
        // An empty record is what a unit without this pack gives.
        if (record.state == RecordState::Read && record.date.empty() && record.nums.empty() &&
            record.files.empty())
            return missing;
        return record;
    }
    if (device.kind == kindPocketPc) {
        if (!OpenActiveSync()) return missing;
        const std::string devicePath = SelectedMapFolderName() + "\\" + recordName;
        const std::string local = Shell().workFolder + "navikit/temps/" + recordName;
        DeviceRecordInfo record = missing;
        if (DeviceFileExists(devicePath)) {
            record.state = RecordState::Unreadable;
            if (CopyFromDevice(devicePath, local))
                record = RecordInfoFromText(os::AnsiToUtf8(ReadBytes(local)));
            fs::remove(local);
        }
        CloseActiveSync();
        return record;
    }
    const std::string folder = SelectedMapFolderLocal();
    if (folder.empty()) return missing;
    const std::string path = ResolveInFolder(folder, recordName);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        missing.state = RecordState::Unreadable;
        return missing;
    }
    return RecordInfoFromText(os::AnsiToUtf8(ReadBytes(path)));
}

ZoneStatusInput SelectedZoneStatusInput() {
    ZoneStatusInput input;
    const DeviceRecord &device = SelectedDeviceEntry();
    input.deviceSelected = Devices().deviceCount >= 1 && Devices().selectedDevice >= 1;
    input.mapFolderName = SelectedMapFolderName();
    input.standardCount = Site().zonePack.count;
    input.vipCount = Site().zonePack.vipCount;
    input.rankLevel = CountValue(CurrentSettings().rankLevel);
    if (!input.deviceSelected) return input;
    input.mapFolderPresent = device.kind == kindNetwork || SelectedMapFolderPresent();
    input.buttonsAllowed = device.kind != kindNetwork || device.gpsChip == 1 || device.gpsChip == 2;
    if (input.mapFolderPresent) input.record = ReadSelectedDeviceRecord(kZoneRecordName);
    return input;
}

PoiStatusInput SelectedPoiStatusInput(int poiPack) {
    PoiStatusInput input;
    const SiteData &site = Site();
    input.deviceSelected = Devices().deviceCount >= 1 && Devices().selectedDevice >= 1;
    input.mapFolderName = SelectedMapFolderName();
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
        for (int v = 1; v <= 3; ++v)
            input.variantOffered[v - 1] = !info.Variant(v).archive.empty();
    }
    if (!input.deviceSelected) return input;
    input.mapFolderPresent = SelectedMapFolderPresent();
    if (input.mapFolderPresent && input.packSelected)
        input.record = ReadSelectedDeviceRecord(site.poiPacks[static_cast<size_t>(poiPack)].recordFile);
    return input;
}

std::vector<std::string> NetworkFolderNames(const std::string &folder, bool *ok) {
    std::vector<std::string> names;
    DownloadJob job;
    job.url = NetworkUnitUrl(folder);
    job.toMemory = 1;
    *ok = DownloadUrl(job) == 0;
    // The unit's index page links each file as <a href="...">name</a>.
    size_t at = 0;
    while ((at = job.text.find("<a href=\"", at)) != std::string::npos) {
        at += 9;
        const size_t end = job.text.find('"', at);
        if (end == std::string::npos) break;
        const std::string name = UrlFileName(job.text.substr(at, end - at));
        if (IsBareFileName(name)) names.push_back(name);
        at = end;
    }
    return names;
}

std::vector<std::string> SelectedMapFiles(const std::vector<std::string> &extensions) {
    std::vector<std::string> names;
    const DeviceRecord &device = SelectedDeviceEntry();
    std::vector<std::string> all;
    if (device.kind == kindNetwork) {
        bool ok = false;
        all = NetworkFolderNames("/personal/pois/", &ok);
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
            for (const std::string &name : SortedFolderEntries(folder)) {
                std::error_code error;
                if (fs::is_regular_file(folder + name, error)) all.push_back(name);
            }
    }
    for (const std::string &name : all)
        for (const std::string &extension : extensions)
            if (name.size() > extension.size() &&
                SameTextIgnoringCase(name.substr(name.size() - extension.size()), extension)) {
                names.push_back(name);
                break;
            }
    return names;
}
