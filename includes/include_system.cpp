/*
 * Holds the process-wide shell state and the stateless helpers that every module shares: size,
 * time, date and number formatting and parsing, line splitting, file-name and address checks,
 * registry reads, program launching, encoding text into terminated buffers, and gadget helpers.
 * Shell() returns the single ShellState, and ResetShell overwrites it with defaults. The other
 * routines keep no state and call the OS and UI layers directly. AlignTabColumns measures the
 * label before the first tab of each line and hands those widths to TabStopForColumns, which
 * searches for a stop that puts every value in one column.
 */
#include "includes/include_system.h"

#include "includes/include_error.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {
// The single instance returned by Shell(); ResetShell replaces it whole, so references taken
// earlier see the reset values.
ShellState shellState;

// Size of the registry read buffer in characters, terminator included, so ReadRegistryString keeps
// values of at most 254 UTF-16 units.
constexpr size_t kRegistryBufferCharacters = 255;

// Length in UTF-16 units, the unit of the registry's character buffers.
size_t Utf16Length(const std::string &utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Counts every byte that is not a continuation byte (10xxxxxx); a lead byte of 0xF0 or
        // more starts a code point above U+FFFF, which takes a surrogate pair. For example "é" (C3
        // A9) counts 1 and F0 9F 98 80 counts 2.
        if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

// Decodes UTF-8 into code points and writes each as little-endian 16-bit units, with no
// terminator. A bad lead byte, a truncated sequence or a missing continuation byte becomes U+FFFD
// and consumes only that one byte.
std::vector<uint8_t> Utf8ToUtf16Le(const std::string &utf8) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t unit) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    };
    size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // U+FFFD stays for any byte that matches none of the lead patterns below, such as a stray
        // continuation byte.
        uint32_t cp = 0xFFFD;
        int length = 1;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
            length = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            length = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            length = 4, cp = c & 0x07;
        // A sequence that would run past the end of the text is replaced and consumes one byte, so
        // the loop below never reads out of range.
        if (i + length > utf8.size()) length = 1, cp = 0xFFFD;
        for (int k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) {
                length = 1, cp = 0xFFFD;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        i += length;
        // A code point above U+FFFF becomes a surrogate pair. For U+1F600: 0x1F600 - 0x10000 =
        // 0xF600, so the high unit is 0xD800|0x3D = 0xD83D and the low unit is 0xDC00|0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 | (cp >> 10));
            put(0xDC00 | (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

bool Exists(const std::string &path) {
    return os::PathExists(path);
}
} // namespace

ShellState &Shell() {
    return shellState;
}

void ResetShell() {
    shellState = ShellState{};
}

std::string FormatSize(double size, int decimals) {
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // Divides by 1024 until the value is below 1024 or TB is reached. For example, 1536 with 1
    // decimal gives 1.5 in KB, "1.5KB"; 2097152 with 0 decimals gives "2MB".
    while (size >= 1024 && unit < 4) {
        size /= 1024;
        ++unit;
    }
    if (decimals < 0) decimals = 0;
    if (decimals > 20) decimals = 20;
    char text[512];
    // The value passes through float before printing, so only about seven significant digits
    // survive.
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(static_cast<float>(size)));
    const std::string number = text;
    const auto point = number.find('.');
    const std::string integerPart = number.substr(0, point);
    // Plain bytes keep only the integer part, whatever `decimals` asks, so 512 gives "512 o".
    if (unit == 0) return integerPart + " o";
    // A decimal part made only of zeros is dropped: 1024 with 2 decimals prints "1.00", which
    // becomes "1KB".
    const bool zeroDecimals =
        point == std::string::npos || number.find_first_not_of('0', point + 1) == std::string::npos;
    return (zeroDecimals ? integerPart : number) + kUnits[unit];
}

std::string DriveTotalText(const std::string &path) {
    uint64_t total = 0, free = 0;
    if (!os::VolumeSpace(path, total, free)) return "";
    return FormatSize(static_cast<double>(total), 0);
}

int DriveUsedPercent(const std::string &path) {
    uint64_t total = 0, free = 0;
    if (!os::VolumeSpace(path, total, free) || total == 0) return 0;
    // The free share is truncated before the subtraction. With total 1000 and free 333 the share
    // is 33.3, truncated to 33, so the result is 67.
    return 100 - static_cast<int>(static_cast<double>(free) / static_cast<double>(total) * 100.0);
}

std::string ElapsedText(int64_t seconds) {
    const long long s = seconds < 0 ? 0 : seconds;
    char text[40];
    // 3725 gives "01:02:05"; 360000 gives "100:00:00", because the hours field widens instead of
    // wrapping.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

int64_t SecondsSince(std::chrono::steady_clock::time_point start) {
    // duration_cast truncates, so 1.9 s reads as 1.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
}

bool SameTextIgnoringCase(const std::string &a, const std::string &b) {
    return os::UpperCase(a) == os::UpperCase(b);
}

int64_t NumberValue(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint64_t base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    auto digitAt = [&](size_t k) -> int {
        const char c = text[k];
        if (c >= '0' && c <= '9') return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    uint64_t value = 0;
    // A negative number may reach one past INT64_MAX, so that INT64_MIN can be read exactly.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (int digit; i < text.size() && (digit = digitAt(i)) >= 0; ++i) {
        // Checks value*base+digit <= limit without overflowing, by comparing against
        // (limit-digit)/base. Text past the limit returns the saturated bound at once, and later
        // characters are ignored.
        if (value > (limit - static_cast<uint64_t>(digit)) / base) return negative ? INT64_MIN : INT64_MAX;
        value = value * base + static_cast<uint64_t>(digit);
    }
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN. For
    // example, "  -$ff" reads 255 and returns -255.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

int DateToDayNumber(const std::string &text) {
    // One byte per character, so positions count characters.
    const std::string date = os::Utf8ToAnsi(text);
    if (date.size() != 10) return 0;
    // Positions 2 and 5 are skipped whatever they hold. "25/12/2023" becomes "20231225", which
    // reads as 20231225.
    const int64_t value = NumberValue(date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2));
    return value > 0 ? static_cast<int>(value) : 0;
}

std::vector<std::string> TextLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A trailing LF adds no empty last line, and empty text gives no lines. "a\n\nb" gives "a", ""
    // and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool IsBareFileName(const std::string &name) {
    // The separator set is built with an explicit length of 4 so that the NUL character is part of
    // it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string PercentDecode(const std::string &text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The two hex digits must both be present. Decoded bytes are not scanned again, so "%2541"
        // gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string AddressFileName(const std::string &url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = path.find("://");
    // Without "://" the whole text is treated as a path, starting at position 0.
    const size_t start = scheme == std::string::npos ? 0 : path.find('/', scheme + 3);
    if (start == std::string::npos) return ""; // "http://host": no path, no name
    // Either slash counts as a segment separator, so Windows-style paths work as well.
    const size_t slash = path.find_last_of("/\\");
    const std::string name = PercentDecode(slash == std::string::npos ? path : path.substr(slash + 1));
    return IsBareFileName(name) ? name : std::string();
}

std::string ReadRegistryString(RegistryRoot root, const std::string &key, const std::string &valueName) {
    const std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
    std::string value = os::ReadRegistryValue(root, path, valueName);
    // A value that does not fit the buffer with its terminator fails to read.
    if (Utf16Length(value) + 1 > kRegistryBufferCharacters) return "";
    return value;
}

void Launch(const std::string &target, const std::string &arguments, const std::string &folder,
            const std::string &errorText) {
    const bool allowed = Exists(target) || target.rfind("http://", 0) == 0;
    if (allowed && os::ShellOpen(target, arguments, folder)) return;
    ShowError(errorText.empty() ? "Erreur: Lancement impossible de l'executable..." : errorText);
}

std::vector<uint8_t> TextToBuffer(const std::string &text, TextEncoding encoding) {
    std::vector<uint8_t> out;
    switch (encoding) {
    case TextEncoding::Ansi: {
        const std::string ansi = os::Utf8ToAnsi(text);
        out.assign(ansi.begin(), ansi.end());
        break;
    }
    case TextEncoding::Utf8:
        out.assign(text.begin(), text.end());
        break;
    case TextEncoding::Utf16:
        out = Utf8ToUtf16Le(text);
        break;
    }
    // Two zero bytes end every encoding; for UTF-16 they make one full zero unit.
    out.resize(out.size() + 2, 0);
    return out;
}

void WaitSeconds(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    // Each slice is at most 50 ms and never runs past the deadline. A zero or negative wait skips
    // the loop entirely.
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        auto slice = std::min<Clock::duration>(std::chrono::milliseconds(50), end - now);
        ui::ServeEventsFor(
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
        // Sleeping until the slice's end keeps the total wait correct when ServeEventsFor returns
        // early.
        std::this_thread::sleep_until(now + slice); // without a toolkit the slice still takes its time
    }
}

int TabStopForColumns(const std::vector<TabbedLabel> &labels, int gap) {
    // Tries every stop from 16 to 400 pixels and returns the first one that fits all labels.
    for (int stop = 16; stop <= 400; ++stop) {
        int column = -1;
        bool aligned = true;
        for (const TabbedLabel &label : labels) {
            // The first tab goes to the next stop past the label, which must leave the gap free.
            const int past = label.width % stop;
            // A label ending exactly on a stop, or less than `gap` before the next one, is
            // rejected. A zero-width label passes this check, and its value lands at column
            // `tabs`.
            if (label.width > 0 && (past == 0 || past > stop - gap)) {
                aligned = false;
                break;
            }
            // Index of the stop where this label's value starts. For example, with stop 60 and gap
            // 8, width 50 plus 2 tabs and width 90 plus 1 tab both reach 2, so stop 60 would align
            // them.
            const int reached = label.width / stop + label.tabs;
            if (column >= 0 && reached != column) {
                aligned = false;
                break;
            }
            column = reached;
        }
        if (aligned) return stop;
    }
    return 0;
}

void AlignTabColumns(int gadget, const std::string &text) {
    std::vector<TabbedLabel> labels;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        // Lines without a tab take no part in choosing the stop.
        if (tab == std::string::npos) continue;
        const size_t after = line.find_first_not_of('\t', tab);
        // Counts only the run of consecutive tabs right after the label.
        const int tabs = static_cast<int>((after == std::string::npos ? line.size() : after) - tab);
        labels.push_back({ui::GadgetTextWidth(gadget, line.substr(0, tab)), tabs});
    }
    if (labels.empty()) return;
    // The required gap is the width of two spaces in the gadget's own font.
    ui::SetGadgetTabStop(gadget, TabStopForColumns(labels, ui::GadgetTextWidth(gadget, "  ")));
}

int FindListRow(int gadget, const std::string &text) {
    const int rows = ui::CountGadgetItems(gadget);
    // Compares exactly, case included, and returns the first match; the search is linear in the
    // number of rows.
    for (int row = 0; row < rows; ++row)
        if (ui::GetGadgetItemText(gadget, row) == text) return row;
    return -1;
}
