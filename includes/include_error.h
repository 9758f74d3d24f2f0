// Message boxes of the program and the crash report.
#pragma once

#include <cstdint>
#include <string>

// Modal box captioned with the application title, OK button, error / information icon. An empty
// text shows nothing.
void ShowError(const std::string &text);
void ShowInfo(const std::string &text);

inline constexpr const char *kCrashReportCaption = "Fatal Error Navi-Kit :";
inline constexpr const char *kCrashReportSwitch = "--crash-report";

// What the crash report shows.
struct CrashFacts {
    uint32_t code = 0;          // platform exception code, e.g. 0xC0000005
    uint64_t codeAddress = 0;   // faulting instruction
    uint64_t targetAddress = 0; // accessed address (shown for C0000005 only)
    int sourceLine = -1;        // -1: no source position known
    std::string sourceFile;     // file name without folders
    int64_t registers[8] = {};  // EAX EBX ECX EDX EBP ESI EDI ESP (RAX... on x86-64)
};

// "Invalid memory access" for 0xC0000005 ...; "Unknown error code" for any other code.
std::string CrashMessage(uint32_t code);
// The report text, each line ended by a single "\r".
std::string FormatCrashReport(const CrashFacts &facts);

// Start-up step 1: faults of any thread end in the crash report.
void InstallCrashHandler();
// main() calls this first: in report mode ("navikit --crash-report FILE") it shows the report of
// the crashed process (message box when a display exists, always on stderr), deletes FILE and
// returns true; otherwise returns false at once.
bool RunCrashReportModeIfAsked(int argc, char **argv);
