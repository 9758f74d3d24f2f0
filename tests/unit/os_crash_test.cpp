/*
 * Tests crash reporting. FormatCrashReport turns CrashFacts into report text, CrashMessage names
 * an exception code, and os::CrashCodeForSignal maps a POSIX signal and its details onto those
 * codes. os::ReadCrashRecord parses the key=value facts file. Expected strings are compared
 * exactly, so any change of wording, tabs or line endings in the report shows up here.
 */
#include "includes/include_error.h"
#include "os_test_env.h"
#include "platform/os/os.h"

#include <csignal>
#include <gtest/gtest.h>

TEST(CrashReport, AccessViolationFormat) {
    CrashFacts facts;
    // 0xC0000005 is printed as the signed 32-bit value -1073741819.
    facts.code = 0xC0000005;
    facts.codeAddress = 4198400;
    facts.targetAddress = 0;
    facts.sourceLine = 42;
    facts.sourceFile = "include_tomtom.cpp";
    // The last value needs more than 32 bits and is still printed in full under the ESP name.
    const int64_t registers[8] = {1, -2, 3, 4, 5, 6, 7, 140737488347136};
    for (int i = 0; i < 8; ++i)
        facts.registers[i] = registers[i];
    // Each line ends with a bare \r. Labels are followed by " \t: ", and registers by " \t\t= " in
    // the order EAX, EBX, ECX, EDX, EBP, ESI, EDI, ESP.
    EXPECT_EQ(FormatCrashReport(facts), "A program error was detected:\r"
                                        "\r"
                                        "Error Message \t: Invalid memory access\r"
                                        "Error Code \t: -1073741819\r"
                                        "Code Address \t: 4198400\r"
                                        "Target Address \t: 0\r"
                                        "Sourcecode line \t: 42\r"
                                        "Sourcecode file \t: include_tomtom.cpp\r"
                                        "\r"
                                        "Register content:\r"
                                        "\r"
                                        "EAX \t\t= 1\r"
                                        "EBX \t\t= -2\r"
                                        "ECX \t\t= 3\r"
                                        "EDX \t\t= 4\r"
                                        "EBP \t\t= 5\r"
                                        "ESI \t\t= 6\r"
                                        "EDI \t\t= 7\r"
                                        "ESP \t\t= 140737488347136\r");
}

TEST(CrashReport, OtherFaultsHaveNoTargetAndMayLackAPosition) {
    CrashFacts facts;
    facts.code = 0xC0000094;
    facts.codeAddress = 10;
    // The target address is set, but the report leaves it out for this code.
    facts.targetAddress = 99;
    const std::string text = FormatCrashReport(facts);
    EXPECT_NE(text.find("Error Message \t: Division by zero \r"), std::string::npos);
    // -1073741676 is 0xC0000094 read as a signed 32-bit number.
    EXPECT_NE(text.find("Error Code \t: -1073741676\r"), std::string::npos);
    EXPECT_EQ(text.find("Target Address"), std::string::npos);
    // With no source line set, a hint replaces the number and the source file line is absent, so a
    // blank line leads straight to the register header.
    EXPECT_NE(text.find("Sourcecode line \t: Enable OnError lines support to get code line information.\r"
                        "\rRegister content:"),
              std::string::npos);
    // No '\n' may appear anywhere in the report.
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(CrashReport, MessagesByCode) {
    EXPECT_EQ(CrashMessage(0xC00000FD), "Stack overflow");
    EXPECT_EQ(CrashMessage(0x80000003), "Debugger breakpoint reached");
    EXPECT_EQ(CrashMessage(0xC0000091), "Floating-point overflow (exponent to great)");
    // A code with no message of its own, zero included, falls back to the same text.
    EXPECT_EQ(CrashMessage(0xC0000409), "Unknown error code");
    EXPECT_EQ(CrashMessage(0), "Unknown error code");
}

TEST(CrashSignals, CodesBySignal) {
    struct Case {
        int signal, code;
        uint64_t fault, sp;
        uint32_t expected;
    };
    const uint64_t sp = 0x7ffd00010000;
    // A SEGV counts as a stack overflow only when the fault lies just below the stack pointer.
    // Eight bytes below gives 0xC00000FD, while 1 GiB below (1u << 30) or a null address gives
    // 0xC0000005.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, sp, 0xC0000005},
        {SIGSEGV, SEGV_ACCERR, sp - 8, sp, 0xC00000FD}, // just below the stack pointer: overflow
        {SIGSEGV, SEGV_MAPERR, sp - (1u << 30), sp, 0xC0000005},
        {SIGBUS, BUS_ADRERR, 4096, sp, 0xC0000005},
        {SIGBUS, BUS_ADRALN, 4097, sp, 0x80000002},
        {SIGFPE, FPE_INTDIV, 0, sp, 0xC0000094},
        {SIGFPE, FPE_INTOVF, 0, sp, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, 0, sp, 0xC000008E},
        {SIGFPE, FPE_FLTOVF, 0, sp, 0xC0000091},
        {SIGFPE, FPE_FLTUND, 0, sp, 0xC0000093},
        {SIGFPE, FPE_FLTRES, 0, sp, 0xC000008F},
        {SIGFPE, FPE_FLTINV, 0, sp, 0xC0000090},
        {SIGFPE, FPE_FLTSUB, 0, sp, 0xC000008C},
        {SIGILL, ILL_ILLOPC, 0, sp, 0xC000001D},
        {SIGILL, ILL_PRVOPC, 0, sp, 0xC0000096},
        {SIGTRAP, TRAP_BRKPT, 0, sp, 0x80000003},
        {SIGTRAP, 0x80 /* SI_KERNEL: int3 */, 0, sp, 0x80000003},
        {SIGTRAP, TRAP_TRACE, 0, sp, 0x80000004},
        {SIGABRT, SI_TKILL, 0, sp, 0xC0000409},
    };
    // The streamed signal and code name the failing case.
    for (const auto &c : cases)
        EXPECT_EQ(os::CrashCodeForSignal(c.signal, c.code, c.fault, c.sp), c.expected)
            << c.signal << "/" << c.code;
}

TEST(CrashSignals, ReadsTheFactsFile) {
    ostest::TempFolder folder;
    // Numbers are decimal: 3221225620 is 0xC0000094. Registers are space-separated signed values,
    // including INT64_MIN. The executable keeps its space because the value runs to the end of the
    // line.
    folder.Write("facts.txt", "signal=8\nsignalCode=1\ncode=3221225620\ncodeAddress=4198400\n"
                              "targetAddress=4198400\nregisters=1 -2 3 4 5 6 7 -9223372036854775808\n"
                              "frames=100 200 300\nimageStart=4194304\nimageEnd=8388608\n"
                              "imageBias=0\nexecutable=/opt/navi kit/navikit\n");
    os::CrashRecord record;
    ASSERT_TRUE(os::ReadCrashRecord(folder.File("facts.txt"), record));
    EXPECT_EQ(record.signal, 8);
    EXPECT_EQ(record.code, 0xC0000094u);
    EXPECT_EQ(record.codeAddress, 4198400u);
    EXPECT_EQ(record.registers[1], -2);
    EXPECT_EQ(record.registers[7], INT64_MIN);
    EXPECT_EQ(record.frames, (std::vector<uint64_t>{100, 200, 300}));
    EXPECT_EQ(record.imageEnd, 8388608u);
    EXPECT_EQ(record.executable, "/opt/navi kit/navikit");
    // A missing file makes the read report failure.
    EXPECT_FALSE(os::ReadCrashRecord(folder.File("missing.txt"), record));
}
