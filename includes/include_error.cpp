/*
 * Turns platform crash records into readable reports and shows the program's plain message boxes.
 * InstallCrashHandler gives the report switch to the platform's crash signals.
 * RunCrashReportModeIfAsked handles a run started with that switch and a record path: it reads the
 * record and converts it to CrashFacts, adding the source position when symbolization succeeds. It
 * then formats the report, prints it to stderr and shows it in a box when a display exists.
 * ShowError and ShowInfo skip empty text.
 */
#include "includes/include_error.h"

#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One code-to-message pair; CrashMessage scans the table in order and takes the first match.
struct CrashMessageEntry {
    uint32_t code;
    const char *message;
};

constexpr CrashMessageEntry kCrashMessages[] = {
    {0xC0000005, "Invalid memory access"},
    {0xC000008C, "Array bounds exceeded"},
    {0x80000003, "Debugger breakpoint reached"},
    {0x80000002, "Misaligned data access"},
    {0xC000008D, "Denormal floating-point operand"},
    {0xC000008E, "Division by zero (floating-point)"},
    {0xC000008F, "Inexact floating-point result"},
    {0xC0000090, "Invalid floating-point operation"},
    {0xC0000091, "Floating-point overflow (exponent to great)"},
    {0xC0000092, "Floating-point stack overflow or underflow"},
    {0xC0000093, "Floating-point underflow (exponent too small)"},
    {0xC000001D, "Illegal instruction"},
    {0xC0000006, "Memory page error"},
    {0xC0000094, "Division by zero "},
    {0xC0000095, "Integer overflow"},
    {0xC0000026, "Exception handler returned unknown value"},
    {0xC0000025, "Exception handler tried to continue after non-continuable exception"},
    {0xC0000096, "Privileged instruction"},
    {0x80000004, "Single step trap"},
    {0xC00000FD, "Stack overflow"},
};

// Printed in this order next to facts.registers[0..7], so the order must match the one
// FactsFromRecord copies from the record.
const char *const kRegisterNames[8] = {"EAX", "EBX", "ECX", "EDX", "EBP", "ESI", "EDI", "ESP"};

// A report box needs a screen; without one, stderr is all there is.
bool HasDisplay() {
    // Any one of these set to a non-empty value counts as a display; a variable set to an empty
    // string does not.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char *value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Copies the raw record; when symbolization fails, sourceLine stays -1, which FormatCrashReport
// turns into the hint line instead of a file and line.
CrashFacts FactsFromRecord(const os::CrashRecord &record) {
    CrashFacts facts;
    facts.code = record.code;
    facts.codeAddress = record.codeAddress;
    facts.targetAddress = record.targetAddress;
    for (int i = 0; i < 8; ++i)
        facts.registers[i] = record.registers[i];
    std::string file;
    int line = 0;
    if (os::SymbolizeCrashPosition(record, file, line)) {
        facts.sourceFile = file;
        facts.sourceLine = line;
    }
    return facts;
}

} // namespace

void ShowError(const std::string &text) {
    if (text.empty()) return;
    ui::MessageRequester(kApplicationTitle, text, ui::Buttons::Ok, ui::Icon::Error);
}

void ShowInfo(const std::string &text) {
    if (text.empty()) return;
    ui::MessageRequester(kApplicationTitle, text, ui::Buttons::Ok, ui::Icon::Info);
}

std::string CrashMessage(uint32_t code) {
    for (const auto &entry : kCrashMessages)
        if (entry.code == code) return entry.message;
    return "Unknown error code";
}

std::string FormatCrashReport(const CrashFacts &facts) {
    std::string text = "A program error was detected:\r\r";
    text += "Error Message \t: " + CrashMessage(facts.code) + "\r";
    // The cast prints codes with the high bit set as negative: 0xC0000005 becomes -1073741819.
    text += "Error Code \t: " + std::to_string(static_cast<int32_t>(facts.code)) + "\r";
    text += "Code Address \t: " + std::to_string(facts.codeAddress) + "\r";
    // The target address only means something for this code, the one whose table message is
    // "Invalid memory access".
    if (facts.code == 0xC0000005) text += "Target Address \t: " + std::to_string(facts.targetAddress) + "\r";
    if (facts.sourceLine == -1) {
        text += "Sourcecode line \t: Enable OnError lines support to get code line information.\r";
    } else {
        text += "Sourcecode line \t: " + std::to_string(facts.sourceLine) + "\r";
        text += "Sourcecode file \t: " + facts.sourceFile + "\r";
    }
    text += "\rRegister content:\r\r";
    for (int i = 0; i < 8; ++i)
        text += std::string(kRegisterNames[i]) + " \t\t= " + std::to_string(facts.registers[i]) + "\r";
    return text;
}

void InstallCrashHandler() {
    os::InstallCrashSignals(kCrashReportSwitch);
}

bool RunCrashReportModeIfAsked(int argc, char **argv) {
    // argv[1] is read only after argc >= 3 holds. An unreadable record still returns true, so the
    // caller does not go on to a normal start.
    if (argc < 3 || std::strcmp(argv[1], kCrashReportSwitch) != 0) return false;
    const std::string path = argv[2];
    os::CrashRecord record;
    if (!os::ReadCrashRecord(path, record)) return true;
    // The record file is deleted once read and before any box appears, so a display that fails
    // later still leaves no file behind; an unreadable record is left in place.
    os::RemoveFile(path);
    const std::string report = FormatCrashReport(FactsFromRecord(record));
    // The report uses "\r" line ends; both stderr and the box get a copy with "\n" instead.
    std::string shown = report;
    for (char &c : shown)
        if (c == '\r') c = '\n';
    std::fputs(shown.c_str(), stderr);
    std::fflush(stderr);
    // Without a screen the toolkit cannot start; the report on stderr is then all there is.
    if (HasDisplay() && ui::Initialise(argc, argv))
        ui::MessageRequester(kCrashReportCaption, shown, ui::Buttons::Ok, ui::Icon::Error);
    return true;
}
