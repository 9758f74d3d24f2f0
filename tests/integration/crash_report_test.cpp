// Real faults in a child process end in the crash report, shown by the program re-run in report mode.
#include "includes/include_error.h"
#include "os_test_env.h"
#include "platform/ui/ui_test_driver.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// The crash handler re-runs this program with "--crash-report FILE"; gtest owns main(), so the report
// mode is entered here, before any test runs, as the program's main() does first thing.
const bool reportModeDone = [] {
    // Reads this process's own arguments from /proc/self/cmdline, one NUL-ended word each,
    // rebuilds a null-terminated argv and hands it over; this runs during static initialisation,
    // before gtest's main.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    std::string word;
    while (std::getline(in, word, '\0'))
        words.push_back(word);
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // _exit ends the report-mode run at once, so no test runs and static destructors are skipped.
    if (RunCrashReportModeIfAsked(static_cast<int>(words.size()), argv.data())) _exit(0);
    return false;
}();

// The faults are meant: the undefined-behaviour sanitizer must let them reach the processor.
#define REAL_FAULT __attribute__((noinline, no_sanitize("undefined")))

// volatile makes the compiler load these at run time, so it cannot fold the division or drop the
// store.
volatile int zero = 0;
// A small non-null address; the write test expects 16 as the target address.
volatile int *volatile nowhere = reinterpret_cast<int *>(16);

REAL_FAULT int DivideByZero(int value) {
    return value / zero; // CRASH-LINE-DIVIDE
}

REAL_FAULT void WriteNowhere() {
    *nowhere = 1; // CRASH-LINE-WRITE
}

REAL_FAULT size_t LengthOfNothing() {
    // The volatile pointer makes strlen really get a null argument, so the fault lands inside the
    // C library while the report must still name the calling line.
    const char *volatile text = nullptr;
    return std::strlen(text) + 1; // CRASH-LINE-LIBRARY
}

// A volatile limit of 2^30 that the compiler cannot see through; the stack runs out long before it
// is reached.
volatile int recursionLimit = 1 << 30;

REAL_FAULT int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth > recursionLimit) return 0;
    // Adding frame[0] after the call keeps it from being a tail call, so every level keeps its
    // 512-byte frame.
    return Recurse(depth + 1) + frame[0]; // CRASH-LINE-RECURSE
}

// Line of this file that carries `marker`.
int LineOf(const std::string &marker) {
    // Lines containing "LineOf" are skipped so the markers quoted in the calls do not match; the
    // result is -1 when no line matches, which no report line carries.
    std::ifstream in(NAVIKIT_TEST_DATA "/../integration/crash_report_test.cpp"); // __FILE__ may be relative
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(marker) != std::string::npos && line.find("LineOf") == std::string::npos) return number;
    return -1;
}

// Runs the CrashChild.Run test in a child process under the given role, with the listed display
// variables removed.
ostest::ChildResult Crash(const std::string &role) {
    // No screen: the report goes to stderr only.
    return ostest::RunChildRole("CrashChild.Run", role, {},
                                {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
}

std::string Line(const std::string &name, const std::string &value) {
    // The shape of a report line: Line("Error Code", "5") gives "Error Code \t: 5\n".
    return name + " \t: " + value + "\n";
}

} // namespace

// Run without a role, as in the normal suite, it skips; as a child it installs the handler and
// triggers the fault its role names, failing if none happens.
TEST(CrashChild, Run) {
    const std::string role = ostest::ChildRole();
    if (role.empty()) GTEST_SKIP() << "only run as a child";
    InstallCrashHandler();
    // Printing the results keeps the calls from being dropped as unused.
    if (role == "divide") std::printf("%d\n", DivideByZero(7));
    if (role == "write") WriteNowhere();
    if (role == "library") std::printf("%zu\n", LengthOfNothing());
    if (role == "recurse") std::printf("%d\n", Recurse(0));
    if (role == "abort") std::abort();  // CRASH-LINE-ABORT
    if (role == "sent") raise(SIGSEGV); // CRASH-LINE-SENT
    FAIL() << "no fault for role " << role;
}

TEST(CrashReportProcess, DivisionByZeroNamesOurLine) {
    const auto result = Crash("divide");
    // The child must still end by the fault's own signal, with the report in its output.
    EXPECT_EQ(result.termSignal, SIGFPE) << result.output;
    EXPECT_NE(result.output.find("A program error was detected:\n\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(Line("Error Message", "Division by zero ")), std::string::npos);
    EXPECT_NE(result.output.find(Line("Error Code", "-1073741676")), std::string::npos);
    // A division gives no target address line.
    EXPECT_EQ(result.output.find("Target Address"), std::string::npos);
    EXPECT_NE(result.output.find(Line("Sourcecode line", std::to_string(LineOf("CRASH-LINE-DIVIDE")))),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(Line("Sourcecode file", "crash_report_test.cpp")), std::string::npos);
    // One line per register: the name, two tabs, then "= ".
    for (const char *reg : {"EAX", "EBX", "ECX", "EDX", "EBP", "ESI", "EDI", "ESP"})
        EXPECT_NE(result.output.find(std::string(reg) + " \t\t= "), std::string::npos) << reg;
}

TEST(CrashReportProcess, AccessViolationShowsTheTargetAddress) {
    const auto result = Crash("write");
    EXPECT_EQ(result.termSignal, SIGSEGV) << result.output;
    EXPECT_NE(result.output.find(Line("Error Message", "Invalid memory access")), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(Line("Error Code", "-1073741819")), std::string::npos);
    EXPECT_NE(result.output.find(Line("Target Address", "16")), std::string::npos);
    EXPECT_NE(result.output.find(Line("Sourcecode line", std::to_string(LineOf("CRASH-LINE-WRITE")))),
              std::string::npos)
        << result.output;
}

TEST(CrashReportProcess, FaultInsideALibraryNamesTheCallingLine) {
    const auto result = Crash("library");
    EXPECT_EQ(result.termSignal, SIGSEGV) << result.output;
    // strlen of a null pointer faults at address 0.
    EXPECT_NE(result.output.find(Line("Target Address", "0")), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(Line("Sourcecode line", std::to_string(LineOf("CRASH-LINE-LIBRARY")))),
              std::string::npos)
        << result.output;
}

TEST(CrashReportProcess, StackOverflowIsReported) {
    const auto result = Crash("recurse");
    EXPECT_EQ(result.termSignal, SIGSEGV) << result.output;
    EXPECT_NE(result.output.find(Line("Error Message", "Stack overflow")), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(Line("Error Code", "-1073741571")), std::string::npos);
    EXPECT_NE(result.output.find(Line("Sourcecode file", "crash_report_test.cpp")), std::string::npos);
}

TEST(CrashReportProcess, AbortIsAnUnknownErrorCode) {
    const auto result = Crash("abort");
    EXPECT_EQ(result.termSignal, SIGABRT) << result.output;
    EXPECT_NE(result.output.find(Line("Error Message", "Unknown error code")), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(Line("Error Code", "-1073740791")), std::string::npos);
    EXPECT_NE(result.output.find(Line("Sourcecode line", std::to_string(LineOf("CRASH-LINE-ABORT")))),
              std::string::npos)
        << result.output;
}

TEST(CrashReportProcess, SignalSentByAProcessHasNoTargetAddress) {
    const auto result = Crash("sent");
    EXPECT_EQ(result.termSignal, SIGSEGV) << result.output;
    EXPECT_NE(result.output.find(Line("Target Address", "0")), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(Line("Sourcecode line", std::to_string(LineOf("CRASH-LINE-SENT")))),
              std::string::npos)
        << result.output;
}

// A facts file of key=value lines is read in report mode; offscreen and scripted mode record the
// box instead of showing it. The expected text is built from the same facts, with 3221225620
// written in hexadecimal as 0xC0000094, and each \r turned into \n to match the box.
TEST(CrashReportMode, ShowsTheBoxAndRemovesTheFactsFile) {
    ostest::TempFolder folder;
    folder.Write("facts.txt", "signal=8\nsignalCode=1\ncode=3221225620\ncodeAddress=77\ntargetAddress=0\n"
                              "registers=1 2 3 4 5 6 7 8\nframes=\nimageStart=0\nimageEnd=0\nimageBias=0\n"
                              "executable=/nowhere\n");
    ostest::ScopedEnv screen("QT_QPA_PLATFORM", "offscreen");
    ui::test::SetScriptedMode(true);
    ui::test::ClearShownBoxes();
    std::string program = "navikit", option = kCrashReportSwitch, file = folder.File("facts.txt");
    char *argv[] = {program.data(), option.data(), file.data(), nullptr};
    ASSERT_TRUE(RunCrashReportModeIfAsked(3, argv));
    const auto &boxes = ui::test::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Fatal Error Navi-Kit :");
    EXPECT_EQ(boxes[0].icon, ui::Icon::Error);
    CrashFacts facts;
    facts.code = 0xC0000094;
    facts.codeAddress = 77;
    for (int i = 0; i < 8; ++i)
        facts.registers[i] = i + 1;
    std::string expected = FormatCrashReport(facts);
    for (char &c : expected)
        if (c == '\r') c = '\n';
    EXPECT_EQ(boxes[0].text, expected);
    // The report run removes the facts file once it has read it.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CrashReportMode, OtherArgumentsAreLeftToTheProgram) {
    std::string program = "navikit", link = "navikitv3:?cid=1";
    char *argv[] = {program.data(), link.data(), nullptr};
    // A link argument, or no argument at all, leaves report mode off so the program carries on.
    EXPECT_FALSE(RunCrashReportModeIfAsked(2, argv));
    EXPECT_FALSE(RunCrashReportModeIfAsked(1, argv));
}
