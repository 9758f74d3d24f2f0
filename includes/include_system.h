// Process-wide shell values and the small system routines every module shares.
#pragma once

#include "platform/os/os.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *kApplicationTitle = "Geomundo Navi-Kit V3.4.2";
inline constexpr const char *kProgramVersion = "3.4.2";

// Values prepared at start-up and read everywhere afterwards. Folders always end in "/".
struct ShellState {
    std::string programFolder;
    std::string workFolder;
    std::string networkDeviceAddress;
    std::string networkLinkAddress;
    std::string activeSyncDeviceAddress;
    std::string activeSyncLinkAddress;
    std::string tomTomHomeFolder;
    std::string myTomTomFolder;
    bool hidden = false;
    bool aboutShown = false;
    bool updateChecked = false;
    bool quitRequested = false;
};

ShellState &Shell();
void ResetShell();

// The system routines live in the OS layer; modules use them by these names.
using os::AsciiLower;
using os::FindProcess;
using os::HasLocalAddress;
using os::IsAdministrator;
using os::IsSupportedWindows;
using os::KillProcess;
using os::ProgramFolderPath;
using os::RegistryRoot;
using os::SetTaskbarProgressState;
using os::SetTaskbarProgressValue;
using os::SpecialFolderPath;

// "512 o", "1.5KB", "2MB": binary units up to TB, point as decimal separator, bytes never show
// decimals, a zero decimal part is left out.
std::string FormatSize(double size, int decimals);
// Total size of the volume holding `path` as FormatSize(total, 0); "" when it cannot be queried.
std::string DriveTotalText(const std::string &path);
// 100 minus the free share in per cent (fraction dropped); 0 when the volume cannot be queried.
int DriveUsedPercent(const std::string &path);
// Texts equal without regard to case (Windows-1252 letters).
bool SameTextIgnoringCase(const std::string &a, const std::string &b);
// Integer of a number text: blanks and tabs skipped, optional sign, digits up to the first other
// character ("$" first: hexadecimal digits); no digits reads as 0, past 64 bits the nearest limit.
int64_t NumberValue(const std::string &text);
// "HH:MM:SS" of a number of seconds (hours keep every digit past two); a negative number reads as 0.
std::string ElapsedText(int64_t seconds);
// Whole seconds from `start` to now.
int64_t SecondsSince(std::chrono::steady_clock::time_point start);
// "DD/MM/YYYY" -> YYYYMMDD; 0 for any other length or a result that is not positive.
int DateToDayNumber(const std::string &text);

// The lines of a text cut at LF, one CR before each LF dropped; a last line without LF counts too.
std::vector<std::string> TextLines(const std::string &text);

// A name that stays inside its folder on any device: not empty, not "." or "..", no "/", "\", ":" or NUL.
bool IsBareFileName(const std::string &name);
// Each well-formed %XX sequence becomes its byte; anything else stays as written.
std::string PercentDecode(const std::string &text);
// The decoded last segment of an address's path (query and fragment left out); "" when no bare file name.
std::string AddressFileName(const std::string &url);

// Registry value read as Windows would into a 255-character buffer: one leading "\" of `key` is
// dropped; a missing key or value, or a value that does not fit, reads as "".
std::string ReadRegistryString(RegistryRoot root, const std::string &key, const std::string &valueName);

// Opens an existing file or an "http://" address with the desktop (see os::ShellOpen); anything
// else shows `errorText`, or "Erreur: Lancement impossible de l'executable..." when it is empty.
void Launch(const std::string &target, const std::string &arguments, const std::string &folder,
            const std::string &errorText);

// Waits `seconds` while the windows keep being served, in slices of up to 50 ms. Main thread only.
void WaitSeconds(double seconds);

// First row (from 0) of a list or combo gadget whose text equals `text` exactly; -1 when none.
int FindListRow(int gadget, const std::string &text);

// Report lines are "label\t\t: value": the tab stop (pixels) that starts every value in one column,
// for labels of the given widths followed by the given numbers of tabs, with at least `gap` pixels
// after the widest label; 0 when no stop up to 400 pixels does.
struct TabbedLabel {
    int width = 0;
    int tabs = 0;
};
int TabStopForColumns(const std::vector<TabbedLabel> &labels, int gap);
// Sets that tab stop on a multi-line text gadget for the lines of `text`, in the gadget's font.
void AlignTabColumns(int gadget, const std::string &text);

enum class TextEncoding { Ansi, Utf8, Utf16 };
// Zero-filled block of the encoded length + 2 bytes holding `text` and its terminator (UTF-16 is
// little-endian).
std::vector<uint8_t> TextToBuffer(const std::string &text, TextEncoding encoding);
