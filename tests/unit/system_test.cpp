/*
 * Tests the system helpers: resetting the shared shell state, writing byte sizes in binary units,
 * turning dd/mm/yyyy text into a yyyymmdd number, printing elapsed seconds, encoding text into
 * zero-terminated buffers and reading the size and use of a mounted volume. Each table-driven loop
 * streams its input after a failed expectation, so the failing case can be told apart.
 */
#include "includes/include_system.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

// Shell() is state shared by the whole process, so ResetShell must bring back both the folder and
// the quit flag before later tests rely on them.
TEST(Shell, ResetClearsFlagsAndFolders) {
    Shell().workFolder = "/tmp/x/";
    Shell().quitRequested = true;
    ResetShell();
    EXPECT_TRUE(Shell().workFolder.empty());
    EXPECT_FALSE(Shell().quitRequested);
}

TEST(FormatSize, UnitsDecimalsAndRounding) {
    // Each unit is 1024 times the one before, so 1536 bytes with one decimal is 1.5KB, and 1500
    // with two decimals is 1500/1024 = 1.4648, shown as 1.46KB.
    constexpr double KB = 1024.0, MB = KB * KB, GB = MB * KB, TB = GB * KB;
    struct Case {
        double size;
        int decimals;
        const char *expected;
    };
    const Case cases[] = {
        {0, 0, "0 o"},
        {512, 0, "512 o"},
        {1023, 2, "1023 o"},   // bytes never show decimals
        {1023.6, 0, "1024 o"}, // rounded, but still bytes
        {1024, 0, "1KB"},
        {1536, 1, "1.5KB"},
        {1500, 2, "1.46KB"},
        {2097152, 1, "2MB"},   // a zero decimal part is left out
        {MB - 1, 1, "1024KB"}, // 1023.999 rounds up within its unit
        {1.25 * GB, 2, "1.25GB"},
        {5 * TB, 3, "5TB"},
        {1024 * TB, 0, "1024TB"}, // TB is the largest unit
        {3072 * TB, 1, "3072TB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatSize(c.size, c.decimals), c.expected) << c.size;
}

// Day and month are moved into yyyymmdd, so 01/07/2014 gives 20140701. The separator is not
// checked, since '-' works as well as '/'. Short fields, a trailing space, empty text and the
// all-zero date give 0.
TEST(DateToDayNumber, OnlyTenCharacterDates) {
    struct Case {
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {"01/07/2014", 20140701}, {"31/12/1999", 19991231}, {"31-12-1999", 19991231},
        {"1/7/2014", 0},          {"01/07/14", 0},          {"", 0},
        {"01/07/2014 ", 0},       {"00/00/0000", 0},        {"ab/cd/efgh", 0},
        {"éé/07/2014", 201407}, // read as a number: the digits up to the first other character
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateToDayNumber(c.text), c.expected) << c.text;
}

// Hours have no cap at 24 or at two digits, so 360000 seconds is 100:00:00. Negative durations
// print as zero.
TEST(ElapsedText, HoursMinutesSeconds) {
    const struct {
        int64_t seconds;
        const char *text;
    } cases[] = {{0, "00:00:00"},    {59, "00:00:59"},      {61, "00:01:01"},
                 {3600, "01:00:00"}, {360000, "100:00:00"}, {-5, "00:00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(ElapsedText(c.seconds), c.text) << c.seconds;
}

TEST(TextToBuffer, EncodesWithTwoZeroBytes) {
    using Bytes = std::vector<uint8_t>;
    // Every encoding, ANSI and UTF-8 included, ends in two zero bytes, so empty text gives the
    // terminator alone. The UTF-16 cases put the low byte first, as the 'a', 0 pair shows.
    EXPECT_EQ(TextToBuffer("", TextEncoding::Ansi), (Bytes{0, 0}));
    EXPECT_EQ(TextToBuffer("é€", TextEncoding::Ansi), (Bytes{0xE9, 0x80, 0, 0}));
    EXPECT_EQ(TextToBuffer("é", TextEncoding::Utf8), (Bytes{0xC3, 0xA9, 0, 0}));
    EXPECT_EQ(TextToBuffer("a€", TextEncoding::Utf16), (Bytes{'a', 0, 0xAC, 0x20, 0, 0}));
    EXPECT_EQ(TextToBuffer("😀", TextEncoding::Utf16), (Bytes{0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
}

TEST(DriveSpace, MatchesTheVolumeAndFailsQuietly) {
    struct statvfs info {};
    ASSERT_EQ(statvfs("/", &info), 0);
    const double total = static_cast<double>(info.f_blocks) * info.f_frsize;
    const double free = static_cast<double>(info.f_bavail) * info.f_frsize;
    EXPECT_EQ(DriveTotalText("/"), FormatSize(total, 0));
    // The used share is 100 minus the truncated free percentage. Free space is counted from
    // f_bavail, the blocks open to unprivileged users. A path that cannot be queried gives empty
    // text and 0 rather than an error.
    EXPECT_EQ(DriveUsedPercent("/"), 100 - static_cast<int>(free / total * 100));
    EXPECT_EQ(DriveTotalText("/no/such/folder"), "");
    EXPECT_EQ(DriveUsedPercent("/no/such/folder"), 0);
    EXPECT_EQ(DriveTotalText(""), "");
}
