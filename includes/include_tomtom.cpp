// Device table, model table and the small readers of navigator files.
#include "includes/include_tomtom.h"

#include "includes/include_activesync.h"
#include "includes/include_decode.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"

#include <algorithm>

namespace {

// The single instance returned by Devices(); ResetDevices replaces it with a default state.
DeviceState deviceState;

std::string TrimBlanks(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Always returns at least one field: n separators give n+1 fields, and empty fields are kept.
// "a//b" gives "a", "" and "b".
std::vector<std::string> SplitAt(const std::string &text, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// A .pna file is a short text; its version sits in the first lines.
constexpr size_t kPnaHeadBytes = 64 * 1024;
// Device paths are short; a longer text in currentmap.dat is not one.
constexpr uint32_t kMaxCurrentMapText = 4096;

} // namespace

DeviceState &Devices() {
    return deviceState;
}

void ResetDevices() {
    deviceState = DeviceState{};
}

DeviceRecord &DeviceEntry(int index) {
    auto &table = deviceState.DeviceTable;
    // Makes sure entry 0 exists even if a caller shrank the table, so the fallback below can
    // return it.
    if (table.size() < 2) table.resize(2);
    if (index < 1 || index > deviceState.deviceCount || static_cast<size_t>(index) >= table.size()) {
        // Any write a caller makes through an out-of-range index lands here and is wiped on the
        // next such call.
        table[0] = DeviceRecord{}; // entry 0 stays empty whatever a caller did to it
        return table[0];
    }
    return table[static_cast<size_t>(index)];
}

DeviceRecord &SelectedDeviceEntry() {
    return DeviceEntry(deviceState.selectedDevice);
}

int AddDevice() {
    auto &table = deviceState.DeviceTable;
    ++deviceState.deviceCount;
    // The table grows only when needed; a slot left over from an earlier count is cleared by the
    // next line.
    if (table.size() < static_cast<size_t>(deviceState.deviceCount) + 1)
        table.resize(static_cast<size_t>(deviceState.deviceCount) + 1);
    table[static_cast<size_t>(deviceState.deviceCount)] = DeviceRecord{};
    return deviceState.deviceCount;
}

void ClearDevices() {
    deviceState.deviceCount = 0;
    deviceState.DeviceTable.assign(2, DeviceRecord{});
}

void SetDeviceModels(const std::vector<DeviceModel> &models) {
    // Entry 0 is left empty; LookupModel starts reading from entry 1.
    deviceState.DeviceModelTable.assign(1, DeviceModel{});
    deviceState.DeviceModelTable.insert(deviceState.DeviceModelTable.end(), models.begin(), models.end());
}

std::string ReadCurrentMapFile(const std::string &path) {
    std::string file;
    // Layout: a 4-byte little-endian count, then the text. Only enough bytes are read for the
    // longest accepted count.
    if (!os::ReadFileHead(path, file, 4 + kMaxCurrentMapText + 1) || file.size() < 4) return {};
    const auto *head = reinterpret_cast<const unsigned char *>(file.data());
    // The top byte is widened before the shift by 24, so a byte of 0x80 or more does not overflow
    // the promoted int.
    uint32_t count = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
    // The count includes a terminator, so 2 means a single character.
    if (count < 2 || count > kMaxCurrentMapText + 1) return {};
    std::string bytes = file.substr(4, count);
    // The text stops at the first NUL, CR or LF. A file shorter than its count leaves fewer bytes,
    // and the check below then rejects it.
    bytes = bytes.substr(0, bytes.find_first_of(std::string("\0\r\n", 3)));
    std::string text = DecodeDeviceText(bytes);
    if (text.empty()) return {};
    // The navigator counts bytes; a count of characters is accepted as well.
    size_t characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    // "E:/Europe" is 9 bytes, so the count must be 10. For text with multi-byte characters, a
    // count of characters plus one is accepted as well.
    if (count == bytes.size() + 1 || count == characters + 1) return text;
    return {};
}

std::string ReadPnaVersion(const std::string &path) {
    std::string unknown = "???.????";
    if (path.size() < 4 || AsciiLower(path.substr(path.size() - 4)) != ".pna") return unknown;
    std::string head;
    // The file must open, or the result is the unknown marker.
    if (!os::InputFile().Open(path)) return unknown;
    os::ReadFileHead(path, head, kPnaHeadBytes);

    std::vector<std::string> lines;
    std::string line;
    // CR, LF and NUL each end a line, and CR LF counts as one end. Only the first four lines
    // matter.
    for (size_t i = 0; i < head.size() && lines.size() < 4; ++i) {
        char c = head[i];
        if (c == '\r' || c == '\n' || c == '\0') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A last line without its end counts only when the file ended there.
    if (lines.size() < 4 && !line.empty() && head.size() < kPnaHeadBytes) lines.push_back(line);
    if (lines.size() < 4) return unknown;
    std::string version = DecodeDeviceText(lines[2]);
    std::string build = lines[3].size() > 6 ? DecodeDeviceText(lines[3].substr(6)) : std::string();
    if (version.empty() || build.empty()) return unknown;
    return version + "." + build;
}

int StorageCode(const std::string &devicePath) {
    char separator = 0;
    if (devicePath.find('\\') != std::string::npos) separator = '\\';
    // When both separators appear, '/' wins.
    if (devicePath.find('/') != std::string::npos) separator = '/';
    if (!separator) return 0;
    auto fields = SplitAt(devicePath, separator);
    size_t separators = fields.size() - 1;
    std::string field;
    // Walks the fields that come before a separator and stops at the first non-empty one from the
    // third field on. "/mnt/sdcard/x" splits into "", "mnt", "sdcard", "x", which stops at
    // "sdcard" and gives 1.
    for (size_t k = 1; k <= separators; ++k) {
        field = TrimBlanks(fields[k - 1]);
        if (k >= 3 && !field.empty()) break;
    }
    field = AsciiLower(field);
    if (field == "sdcard") return 1;
    if (field == "movinand") return 2;
    return 0;
}

std::string MapFolderOf(const std::string &devicePath) {
    auto fields = SplitAt(devicePath, '/');
    std::string joined;
    // Joins the fields from the fourth on with backslashes, until an empty field.
    // "/mnt/sdcard/Europe/" gives "Europe"; a path with no fourth field is returned unchanged.
    for (size_t k = 4; k <= fields.size(); ++k) {
        if (fields[k - 1].empty()) break;
        joined += fields[k - 1] + "\\";
    }
    if (joined.empty()) return devicePath;
    joined.pop_back();
    return joined;
}

void LookupModel(const std::string &serialNumber) {
    if (serialNumber.size() < 2) return;
    const std::string prefix = AsciiLower(serialNumber.substr(0, 2));
    const auto &models = deviceState.DeviceModelTable;
    // The first model whose two-character prefix matches, ignoring case, fills the most recently
    // added entry. With no match the entry is left as it was.
    for (size_t i = 1; i < models.size(); ++i) {
        if (AsciiLower(models[i].serialPrefix) != prefix) continue;
        DeviceRecord &entry = DeviceEntry(deviceState.deviceCount);
        entry.deviceName = models[i].modelName;
        entry.internalMemory = models[i].internalMemory;
        entry.screenWidth = models[i].screenWidth;
        entry.screenHeight = models[i].screenHeight;
        entry.gpsChip = models[i].gpsChip;
        return;
    }
}

// ---------------------------------------------------------------- drive paths

std::vector<std::string> SortedFolderEntries(const std::string &folder) {
    std::vector<std::string> names;
    names = os::FolderNames(folder);
    // Names equal without regard to case are ordered by their bytes, so the order does not depend
    // on how the folder lists them.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        std::string la = AsciiLower(a), lb = AsciiLower(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

std::string ResolveInFolder(const std::string &folder, const std::string &relative) {
    std::string path = folder;
    bool resolving = true;
    std::string parts = relative;
    std::replace(parts.begin(), parts.end(), '/', '\\');
    for (const auto &part : SplitAt(parts, '\\')) {
        if (part.empty() || part == ".") continue;
        // ".." or a NUL anywhere rejects the whole path.
        if (part == ".." || part.find('\0') != std::string::npos) return {}; // never outside the volume
        if (!path.empty() && path.back() != '/') path += '/';
        // An exact name that exists is used as given. Otherwise the first name that matches
        // ignoring case, in sorted order, is used. After one part is not found, the remaining
        // parts are appended unchanged without searching.
        if (!resolving || os::PathExists(path + part)) {
            path += part;
            continue;
        }
        std::string wanted = AsciiLower(part), found;
        for (const auto &name : SortedFolderEntries(path))
            if (AsciiLower(name) == wanted) {
                found = name;
                break;
            }
        resolving = !found.empty();
        path += resolving ? found : part;
    }
    return path;
}

std::string DriveFilePath(const std::string &devicePath) {
    // Only "X:..." paths are accepted. The letter is upper-cased before it is mapped to a local
    // root, and an unknown drive gives "".
    if (devicePath.size() < 2 || devicePath[1] != ':') return {};
    std::string root =
        os::DriveRoot(static_cast<char>(std::toupper(static_cast<unsigned char>(devicePath[0]))));
    if (root.empty()) return {};
    std::string relative = devicePath.substr(2);
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return ResolveInFolder(root, relative);
}

bool DeviceSelected() {
    return deviceState.selectedDevice >= 1 && deviceState.selectedDevice <= deviceState.deviceCount;
}

bool SelectedDeviceIsNetwork() {
    return DeviceSelected() && SelectedDeviceEntry().kind == kindNetwork;
}

std::string SelectedMapFolderName() {
    std::string folder = SelectedDeviceEntry().currentMap;
    // Removes every trailing separator, not only the last one.
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

bool SelectedDeviceHasFolder(const std::string &folder) {
    if (!DeviceSelected()) return false;
    const DeviceRecord &device = SelectedDeviceEntry();
    switch (device.kind) {
    case kindNetwork:
        return true;
    case kindPocketPc: {
        // The Pocket-PC session is opened and closed on each call; an empty folder is never
        // checked on that kind.
        if (folder.empty() || !OpenActiveSync()) return false;
        const bool found = DeviceIsFolder(folder) != 0;
        CloseActiveSync();
        return found;
    }
    case kindDrive:
    case kindSecondVolume:
    case kindMemoryCard: {
        if (device.root.empty()) return false;
        // The folder is checked under the entry's drive letter through DriveFilePath, so case
        // differences in its names are resolved.
        const std::string local = DriveFilePath(device.root + ":\\" + folder);
        return !local.empty() && os::IsFolder(local);
    }
    default:
        return false;
    }
}

bool DriveFileExists(const std::string &devicePath) {
    std::string path = DriveFilePath(devicePath);
    return !path.empty() && os::PathExists(path);
}
