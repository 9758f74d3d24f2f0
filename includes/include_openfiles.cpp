/*
 * Holds the settings, proxy settings and installer history in three file-level records, and saves
 * them as a text file of lines that start with a seven-character tag such as "[USER] " followed by
 * a value. ConfigurationText turns the records into CR LF lines, and WriteConfiguration stores
 * them. ReadConfiguration passes each line to StoreSettingLine, which fills the same records in
 * place. Secret fields go through EncodeText and DecodeText, which shift each Windows-1252 byte by
 * an offset that depends on its position and write it as two hexadecimal digits. One table of tags
 * and member pointers drives both writing and reading of the single-byte options.
 */
#include "includes/include_openfiles.h"

#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

Settings currentSettings;
ProxySettings currentProxy;
InstallerHistory currentHistory;

// Scrambler constants: the offset scale*cos(i)+shift stays within [-15, -1], so every printable
// Windows-1252 byte (32..255) encodes to 17..254, always two hexadecimal digits.
constexpr double kScrambleScale = 7.0;
constexpr double kScrambleShift = -8.0;

// Positions count from 1. For example, position 1 gives 7 * cos(1) - 8 = 7 * 0.5403 - 8, which is
// about -4.218.
double ScrambleOffset(size_t position) {
    return kScrambleScale * std::cos(static_cast<double>(position)) + kScrambleShift;
}

// Accepts both letter cases, although EncodeText writes only capitals. The -1 result is what makes
// DecodeText stop.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Only the low eight bits of the number are kept, so 257 is stored as 1 and 256 as 0.
uint8_t ReadByte(const std::string &text) {
    return static_cast<uint8_t>(NumberValue(text) & 0xFF);
}

// A member pointer lets one entry both write a field (s.*field) and store a value read back into
// it. The table below therefore fixes the output order and the set of tags the reader recognises.
struct ByteTag {
    const char *tag;
    uint8_t Settings::*field;
};

// Order of the option lines in the written file.
constexpr ByteTag kOptionTags[] = {
    {"[USET] ", &Settings::uset},
    {"[FILE] ", &Settings::useHome},
    {"[ARUN] ", &Settings::autorunUsb},
    {"[FULL] ", &Settings::fullScreen},
    {"[SAVE] ", &Settings::savePassword},
    {"[CHAN] ", &Settings::chan},
    {"[MPRV] ", &Settings::watchPrivateMessages},
    {"[FUSR] ", &Settings::watchMembers},
    {"[TOPC] ", &Settings::watchTopics},
    {"[DBUG] ", &Settings::debug},
    {"[QUIT] ", &Settings::noAutoStart},
};

const char *const kBanner = "#####################################";

void AddLine(std::string &out, const std::string &line) {
    out += line;
    out += "\r\n";
}

// "## VER : " has 9 characters, and then come the version, its padding and "##". A version of up
// to 26 characters therefore always makes a 37-character line. A longer version gets no padding
// and makes the line wider.
std::string BannerVersionLine() {
    std::string version = kProgramVersion;
    int padding = 26 - static_cast<int>(version.size());
    return "## VER : " + version + std::string(padding > 0 ? padding : 0, ' ') + "##";
}

// Lines are built in UTF-8 and the whole file converted once to Windows-1252.
std::string ConfigurationText() {
    const Settings &s = currentSettings;
    const ProxySettings &p = currentProxy;
    const InstallerHistory &h = currentHistory;
    std::string out;
    AddLine(out, kBanner);
    AddLine(out, "##                                 ##");
    AddLine(out, "## GEOMUNDO NAVI-KIT CONFIGARATION ##");
    AddLine(out, BannerVersionLine());
    AddLine(out, "##                                 ##");
    AddLine(out, kBanner);
    AddLine(out, "");
    AddLine(out, kBanner);
    AddLine(out, "##       NAVIKIT INFORMATION       ##");
    AddLine(out, kBanner);
    AddLine(out, "");
    AddLine(out, "[USER] " + EncodeText(s.user));
    // Without savePassword the tag is still written, with an empty value, so the line count stays
    // the same.
    AddLine(out, "[PASS] " + (s.savePassword != 0 ? EncodeText(s.password) : std::string()));
    for (const ByteTag &tag : kOptionTags)
        AddLine(out, tag.tag + std::to_string(s.*tag.field));
    AddLine(out, "[BKUP] " + std::to_string(s.backupKeep));
    AddLine(out, "[BKSZ] " + std::to_string(s.backupMaxMiB));
    AddLine(out, "");
    AddLine(out, kBanner);
    AddLine(out, "##        PROXY INFORMATION        ##");
    AddLine(out, kBanner);
    AddLine(out, "");
    AddLine(out, "[PUSE] " + std::to_string(p.useProxy));
    AddLine(out, "[SERV] " + p.proxyServer);
    AddLine(out, "[PORT] " + std::to_string(p.proxyPort));
    AddLine(out, "[PSER] " + EncodeText(p.proxyUser));
    AddLine(out, "[PPAS] " + EncodeText(p.proxyPassword));
    // The whole installer section, header included, appears only when a list has at least one
    // entry past the unused slot 0. Empty entries are skipped but still counted.
    if (h.zipCount() > 0 || h.urlCount() > 0) {
        AddLine(out, "");
        AddLine(out, kBanner);
        AddLine(out, "##   INSTALLEUR / DESINSTALLEUR.   ##");
        AddLine(out, kBanner);
        if (h.zipCount() > 0) {
            AddLine(out, "");
            for (int i = 1; i <= h.zipCount(); ++i)
                if (!h.installedZips[i].empty()) AddLine(out, "[IZIP] " + h.installedZips[i]);
        }
        if (h.urlCount() > 0) {
            AddLine(out, "");
            for (int i = 1; i <= h.urlCount(); ++i)
                if (!h.installedUrls[i].empty()) AddLine(out, "[IURL] " + h.installedUrls[i]);
        }
    }
    return os::Utf8ToAnsi(out);
}

// Stores one setting line; false when its tag is not one of ours.
bool StoreSettingLine(const std::string &tag, const std::string &value) {
    Settings &s = currentSettings;
    ProxySettings &p = currentProxy;
    // Each tag includes its trailing space, so a line must match it exactly, for example "[USER] "
    // but not "[USER]".
    if (tag == "[USER] ")
        s.user = DecodeText(value);
    else if (tag == "[PASS] ")
        s.password = DecodeText(value);
    else if (tag == "[PSER] ")
        p.proxyUser = DecodeText(value);
    else if (tag == "[PPAS] ")
        p.proxyPassword = DecodeText(value);
    else if (tag == "[SERV] ")
        p.proxyServer = os::AnsiToUtf8(value);
    else if (tag == "[PORT] ")
        p.proxyPort = static_cast<int32_t>(static_cast<uint32_t>(NumberValue(value)));
    else if (tag == "[PUSE] ")
        p.useProxy = ReadByte(value);
    else if (tag == "[BKUP] ") // at least one back-up, or there would be nothing to restore
        s.backupKeep = static_cast<int32_t>(std::clamp<int64_t>(NumberValue(value), 1, INT32_MAX));
    else if (tag == "[BKSZ] ")
        s.backupMaxMiB = static_cast<int32_t>(std::clamp<int64_t>(NumberValue(value), 1, INT32_MAX));
    else if (tag == "[IZIP] ")
        currentHistory.installedZips.push_back(os::AnsiToUtf8(value));
    else if (tag == "[IURL] ")
        currentHistory.installedUrls.push_back(os::AnsiToUtf8(value));
    else {
        for (const ByteTag &byteTag : kOptionTags) {
            if (tag == byteTag.tag) {
                s.*byteTag.field = ReadByte(value);
                return true;
            }
        }
        // An unknown tag is not an error. The line is simply not counted as recognised.
        return false;
    }
    return true;
}

} // namespace

Settings &CurrentSettings() {
    return currentSettings;
}
ProxySettings &CurrentProxy() {
    return currentProxy;
}
InstallerHistory &CurrentInstallerHistory() {
    return currentHistory;
}

// Slot 0 is never compared, so a placeholder there never blocks an entry. An empty list first gets
// its unused slot 0, so the first real entry lands at index 1, which the 1-based counts need.
void AddHistoryEntry(std::vector<std::string> &history, const std::string &entry) {
    if (entry.empty()) return;
    for (size_t i = 1; i < history.size(); ++i)
        if (SameTextIgnoringCase(history[i], entry)) return;
    if (history.empty()) history.push_back("");
    history.push_back(entry);
}

void ResetConfiguration() {
    currentSettings = Settings{};
    currentProxy = ProxySettings{};
    currentHistory = InstallerHistory{};
}

std::string ConfigurationPath() {
    return Shell().workFolder + "navikit/geomundo_navikit.cnf";
}

// Worked example: 'A' (65) at position 1 becomes 65 - 4.218 = 60.78, which rounds to 61 and is
// written as "3D". The & 0xFF wraps any value that falls below 0 or rises above 255 into one byte.
std::string EncodeText(const std::string &text) {
    static const char *const kHex = "0123456789ABCDEF";
    std::string ansi = os::Utf8ToAnsi(text);
    std::string out;
    out.reserve(ansi.size() * 2);
    for (size_t i = 0; i < ansi.size(); ++i) {
        double value = static_cast<unsigned char>(ansi[i]) + ScrambleOffset(i + 1);
        auto byte = static_cast<unsigned>(static_cast<int64_t>(std::lround(value)) & 0xFF);
        // Always two digits, so that the pairwise reader undoes even non-printable bytes.
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

// This reverses EncodeText pair by pair. For example, "3D" at position 1 gives 61 + 4.218 =
// 65.218, which rounds to 65, or 'A'. An odd trailing character is ignored, and a decoded zero
// byte is dropped.
std::string DecodeText(const std::string &text) {
    std::string ansi;
    ansi.reserve(text.size() / 2);
    // i / 2 + 1 is the same 1-based position that EncodeText used for this byte.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) break; // not scrambled text: keep what was read so far
        double value = (high * 16 + low) - ScrambleOffset(i / 2 + 1);
        auto byte = static_cast<char>(static_cast<int64_t>(std::lround(value)) & 0xFF);
        if (byte != 0) ansi += byte;
    }
    return os::AnsiToUtf8(ansi);
}

bool WriteConfiguration(const std::string &path) {
    // Written beside the file and renamed over it, so a crash or a full disk never loses the
    // settings; owner-only because it holds the scrambled passwords.
    std::string text = ConfigurationText();
    return os::WriteFileAtomic(path, text, 0600);
}

bool ReadConfiguration(const std::string &path) {
    std::string bytes;
    if (!os::ReadWholeFile(path, bytes)) return false;
    std::istringstream file(bytes);
    int recognised = 0;
    std::string line;
    // std::getline splits on LF only, so the CR of a CR LF line is removed by hand. Lines shorter
    // than a tag are skipped.
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 7) continue;
        if (StoreSettingLine(line.substr(0, 7), line.substr(7))) ++recognised;
    }
    // A password read while savePassword is 0, which can happen when [SAVE] comes after [PASS] or
    // the file was edited, is not kept in memory.
    if (currentSettings.savePassword == 0 && !currentSettings.password.empty())
        currentSettings.password.clear();
    // The file counts as valid only when at least eight known lines were stored. A file with
    // nothing but a few tags is refused, although the values it did hold stay stored.
    return recognised > 7;
}
