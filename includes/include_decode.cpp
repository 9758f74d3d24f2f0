/*
 * Reads what a connected navigator tells about itself. INI-style identification files are parsed
 * into section, key and value entries, and each value is returned as UTF-8, with values that are
 * not valid UTF-8 read as Windows-1252. ReadIdentificationFile fills the device record from the
 * section named by the file's first bracketed line, and takes the user name from a tthome.bif copy
 * in the temporary folder when needed, deleting that copy afterwards. ReadExpiryFile scans
 * ee_meta.txt for an Expiry= line, and ReadNetworkDeviceInfo pulls quoted attributes out of a
 * network device's settings answer with 1-based search helpers.
 */
#include "includes/include_decode.h"

#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

// Identification files are a few hundred bytes; anything this large is not one.
constexpr int64_t kMaxIniBytes = 16 << 20;

// Only space and tab; SplitLines has already removed CR and LF.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string &text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Compares with ASCII case folding only.
bool SameName(const std::string &a, const std::string &b) {
    return AsciiLower(a) == AsciiLower(b);
}

std::string SkipByteOrderMark(const std::string &bytes) {
    // Strips a leading UTF-8 byte order mark; a shorter input simply fails the compare.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    return bytes;
}

// Splits at CR, LF or CR LF.
std::vector<std::string> SplitLines(const std::string &bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // Empty lines are kept as empty entries.
            lines.push_back(std::move(line));
            line.clear();
            // CR LF counts as one break, so "a\r\n\r\nb" gives "a", "" and "b".
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A last line without an end is kept only if it is not empty, so text ending in a break adds
    // no empty entry.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

bool IsValidUtf8(const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // Counts the continuation bytes from the lead byte: 0xxxxxxx gives 0, 110xxxxx gives 1,
        // 1110xxxx gives 2, 11110xxx gives 3. A stray continuation byte or a lead byte of 0xF8 or
        // above gives 9, which the next line rejects.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        // Fails when fewer than extra bytes remain: a lone 0xC3 at the end leaves 1 byte against 1
        // needed.
        if (extra > 3 || text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Values are UTF-8; a value that is not (an older unit writing 8-bit text) is read as Windows-1252
// so that the program never carries broken UTF-8 further.
std::string DecodeValue(const std::string &bytes) {
    return DecodeDeviceText(bytes);
}

} // namespace

std::string DecodeDeviceText(const std::string &bytes) {
    // Valid UTF-8, plain ASCII included, is returned unchanged.
    return IsValidUtf8(bytes) ? bytes : os::AnsiToUtf8(bytes);
}

namespace {

bool ReadWholeFile(const std::string &path, std::string &bytes, int64_t limit) {
    // A directory or a missing path fails before any read; limit caps how many bytes are accepted.
    return os::IsRegularFile(path) && os::ReadWholeFile(path, bytes, limit);
}

std::string RemoveSpaces(std::string text) {
    // Removes spaces only; tabs stay.
    std::erase(text, ' ');
    return text;
}

// 1-based search as the answer's positions are counted; 0 when absent.
int FindFrom(const std::string &text, const std::string &what, int start) {
    if (start < 1) start = 1;
    if (static_cast<size_t>(start - 1) > text.size()) return 0;
    // For example, FindFrom("abcabc", "c", 4) searches from index 3 and returns 6.
    auto found = text.find(what, static_cast<size_t>(start - 1));
    return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

std::string Mid(const std::string &text, int position, int length) {
    // substr shortens the length to whatever is left of the text.
    if (position < 1 || length <= 0 || static_cast<size_t>(position - 1) >= text.size()) return {};
    return text.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
}

// Leading blanks, an optional sign and the digits up to the first other character; 0 without digits
// or when the number does not fit a date.
// An expiry beyond 32 bits is no expiry at all.
int32_t LeadingInteger(const std::string &text) {
    const int64_t value = NumberValue(text);
    return value < INT32_MIN || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

} // namespace

bool IniFile::Load(const std::string &path) {
    std::string bytes;
    // On failure the entries are left as they were.
    if (!ReadWholeFile(path, bytes, kMaxIniBytes)) return false;
    Parse(bytes);
    return true;
}

void IniFile::Parse(const std::string &bytes) {
    // Each Parse starts from an empty list. Parsing itself never fails: lines it cannot use are
    // skipped.
    entries.clear();
    std::string section;
    for (const auto &raw : SplitLines(SkipByteOrderMark(bytes))) {
        std::string line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            auto close = line.find(']');
            // Takes the text up to the first ']', or the rest of the line when there is none,
            // trimmed, so "[ Go ]x" gives "Go". Keys before any header get an empty section.
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        auto equal = line.find('=');
        if (equal == std::string::npos) continue;
        // Duplicate keys are kept in file order, and Read returns the first one.
        entries.push_back({section, Trim(line.substr(0, equal)), Trim(line.substr(equal + 1))});
    }
}

std::string IniFile::Read(const std::string &section, const std::string &key) const {
    // Keys live in the first section of that name, as a navigator writes only one.
    const std::string *first = nullptr;
    for (const auto &entry : entries) {
        if (!SameName(entry.section, section)) continue;
        // Stops at the first matching entry whose section text differs in case from the first one
        // found. A later header spelt exactly alike is searched as part of the same section.
        if (first && entry.section != *first) break;
        first = &entry.section;
        // Values are decoded only when they are returned.
        if (SameName(entry.key, key)) return DecodeValue(entry.value);
    }
    return {};
}

std::string IdentificationSection(const std::string &bytes) {
    for (const auto &raw : SplitLines(SkipByteOrderMark(bytes))) {
        std::string line = Trim(raw);
        // The first trimmed line of at least 4 characters that contains '['. The name runs from
        // after '[' up to, but not including, the line's last character, so "[Dev]" gives "Dev".
        if (line.size() >= 4 && line.find('[') != std::string::npos) {
            auto open = line.find('[');
            return DecodeValue(line.substr(open + 1, line.size() - 1 - (open + 1)));
        }
    }
    return {};
}

std::string FormatVersion(const std::string &version) {
    // "8123" becomes "8.123" and "10123" becomes "10.123"; any other length is returned unchanged.
    if (version.size() == 4) return version.substr(0, 1) + "." + version.substr(1, 3);
    if (version.size() == 5) return version.substr(0, 2) + "." + version.substr(2, 3);
    return version;
}

std::string DeviceTempFolder() {
    // Without a work folder there is no temporary folder: never fall back to the current folder.
    return Shell().workFolder.empty() ? std::string() : Shell().workFolder + "navikit/temps/";
}

void ReadIdentificationFile(const std::string &path, int index) {
    // The file must open before the record is touched, so an unopenable path changes nothing.
    if (!os::InputFile().Open(path)) return;
    DeviceRecord &entry = DeviceEntry(index);
    const std::string temps = DeviceTempFolder();
    // Empty when there is no work folder, which skips both the tthome.bif lookup and its removal.
    const std::string homeCopy = temps.empty() ? std::string() : temps + "tthome.bif";

    IniFile ini;
    std::string bytes;
    std::string section;
    if (ReadWholeFile(path, bytes, kMaxIniBytes)) {
        section = IdentificationSection(bytes);
        ini.Parse(bytes);
        // Every key is looked up in the section named by the first bracketed line, whatever that
        // name is.
        entry.deviceName = ini.Read(section, "DeviceName");
        entry.hardwareVersion = ini.Read(section, "DeviceVersionHW");
        entry.serialNumber = ini.Read(section, "DeviceSerialNumber");
        entry.bootLoaderVersion = ini.Read(section, "BootLoaderVersion");
        entry.uniqueId = RemoveSpaces(ini.Read(section, "DeviceUniqueID"));
        entry.navVersion = ini.Read(section, "ApplicationVersionVersionNumber");
        entry.navBuild = ini.Read(section, "ApplicationVersion");
        entry.currentMap = ini.Read(section, "CurrentMap");
        entry.userName = ini.Read(section, "UserName");
        // Older layout: when ApplicationVersionVersionNumber is absent, ApplicationVersion holds
        // the version and ApplicationBuildNumber the build.
        if (entry.navVersion.empty()) {
            entry.navVersion = ini.Read(section, "ApplicationVersion");
            entry.navBuild = ini.Read(section, "ApplicationBuildNumber");
        }
        entry.navVersion = FormatVersion(entry.navVersion);
        entry.bootLoaderVersion = FormatVersion(entry.bootLoaderVersion);
    } else {
        // After a read failure, the record's fields keep their previous values and section stays
        // empty.
        ui::MessageRequester(kApplicationTitle, "Impossible d'ouvrir le fichier " + path, ui::Buttons::Ok,
                             ui::Icon::Error);
    }

    // A user name without '@' is discarded. Only for a TomTomGo section is it replaced, by
    // UserName from the [TomTomHOME] section of the tthome.bif copy.
    if (!entry.userName.empty() && entry.userName.find('@') == std::string::npos) {
        entry.userName.clear();
        IniFile home;
        if (SameName(section, "TomTomGo") && !homeCopy.empty() && home.Load(homeCopy))
            entry.userName = home.Read("TomTomHOME", "UserName");
    }
    // Once a work folder exists, the copy is removed in every case, whether or not it was read.
    if (!homeCopy.empty()) os::RemoveFile(homeCopy);
}

int32_t ReadExpiryFile(const std::string &path) {
    os::InputFile in;
    if (!in.Open(path)) return 0;
    // Lines end in LF, CR LF or a lone CR: the tools that write this file disagree. Only the head of
    // a line matters, so a line without end never grows the memory used.
    constexpr size_t kHeadBytes = 64;
    std::string line;
    auto expiryLine = [&] { return line.compare(0, 7, "Expiry=") == 0; };
    char buffer[65536];
    for (int64_t n; (n = in.Read(buffer, sizeof buffer)) > 0;)
        for (int64_t k = 0; k < n; ++k) {
            const char c = buffer[k];
            if (c == '\r' || c == '\n') {
                // The first Expiry= line wins and ends the read at once.
                if (expiryLine()) return LeadingInteger(line.substr(7));
                line.clear();
            } else if (line.size() < kHeadBytes) {
                line += c;
            }
        }
    // Covers a last line without an end. The result is 0 when no Expiry= line exists.
    return expiryLine() ? LeadingInteger(line.substr(7)) : 0;
}

void ReadQuickFixExpiry(int index) {
    DeviceRecord &entry = DeviceEntry(index);
    entry.quickFixExpiry = 0;
    // Pocket PC and network devices, and devices without a root, keep an expiry of 0.
    if (entry.root.empty() || entry.kind == kindPocketPc || entry.kind == kindNetwork) return;
    std::string path = DriveFilePath(entry.root + ":\\ephem\\ee_meta.txt");
    // An empty path from DriveFilePath leaves the expiry at 0.
    if (!path.empty()) entry.quickFixExpiry = ReadExpiryFile(path);
}

std::string ReadSettingsValue(const std::string &text, const std::string &key, int start) {
    if (start < 1) start = 1;
    const std::string lower = AsciiLower(text);
    // The key is matched without case against the lowered copy; the value is cut from the original
    // text, so it keeps its case.
    int p = FindFrom(lower, "key=\"" + AsciiLower(key) + "\"", start);
    if (p == 0) return {};
    int v = FindFrom(lower, "value=\"", start + p);
    if (v == 0) return {};
    int q = FindFrom(text, "\"", start + v + 6);
    // The offsets line up when start is 1, as every call here passes. For key="a" value="xy", p is
    // 1, v is 9, q is 18, and Mid(text, 16, 2) gives "xy".
    if (v < q) return Mid(text, v + 7, q - v - 7);
    return {};
}

std::string ReadSettingsAttribute(const std::string &text, const std::string &name, int &position) {
    // A position of -1, left by an earlier miss, makes every later call return empty.
    if (position < 0) {
        return {};
    }
    const int length = static_cast<int>(name.size());
    int p = FindFrom(text, name + "=\"", position);
    int q = p == 0 ? 0 : FindFrom(text, "\"", p + length + 2);
    if (q == 0) {
        position = -1;
        return {};
    }
    // Leaves position on the closing quote, so the next attribute is searched after it: attributes
    // must appear in the order they are read.
    position = q;
    return Mid(text, p + length + 2, q - p - length - 2);
}

void ReadNetworkDeviceInfo(const std::string &answer, int index) {
    std::string joined;
    joined.reserve(answer.size());
    // Line breaks are removed so that an element split across lines is searched as one.
    for (char c : answer)
        if (c != '\r' && c != '\n') joined += c;

    DeviceRecord &entry = DeviceEntry(index);
    int position = 0;
    std::string total = ReadSettingsAttribute(joined, "total", position);
    std::string avail = ReadSettingsAttribute(joined, "avail", position);
    // -1 means the free space is unknown.
    entry.freePercent = -1;
    if (!total.empty() && !avail.empty()) {
        float totalBytes = std::strtof(total.c_str(), nullptr);
        float availBytes = std::strtof(avail.c_str(), nullptr);
        float percent = availBytes * 100.0f / totalBytes;
        // totalBytes > 0 excludes a division by zero. A total of 200 and 50 available give 25;
        // fractions are truncated, so 33.9 gives 33.
        if (totalBytes > 0 && std::isfinite(percent) && percent >= 0 && percent < 2e9f)
            entry.freePercent = static_cast<int32_t>(percent);
    }
    entry.deviceName = ReadSettingsValue(joined, "device_name", 1);
    entry.hardwareVersion = ReadSettingsValue(joined, "device_type", 1);
    entry.serialNumber = ReadSettingsValue(joined, "device_serial", 1);
    entry.uniqueId = ReadSettingsValue(joined, "modem_iccid", 1);
    entry.navVersion = ReadSettingsValue(joined, "version_navcore", 1);
    entry.navBuild = ReadSettingsValue(joined, "version_touchscreen_firmware", 1);
    entry.bootLoaderVersion = ReadSettingsValue(joined, "version_bootloader", 1);
    entry.currentMap = ReadSettingsValue(joined, "map_current", 1);
    // The account name is stored lower-cased.
    entry.userName = AsciiLower(ReadSettingsValue(joined, "acct_username", 1));
}
