// The version file and the decision of the update check.
#include "includes/include_update.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VersionCase {
    const char *a;
    const char *b;
    bool newer;
};

TEST(CompareVersions, ComparesFieldByFieldFromTheFirst) {
    const VersionCase cases[] = {
        {"3.4.12", "3.5.0", false}, // a wide later field never outweighs an earlier one
        {"3.5.0", "3.4.12", true},
        {"3.4", "3.4.2", false}, // padded to 3.4.0
        {"3.4.2", "3.4", true},
        {"3.4.2", "3.4.2", false},
        {"3.4.2.1", "3.4.2", true},
        {"3.4.2", "3.4.2.0", false},
        {"10.0", "9.9", true},
        {"3..1", "3.0.1", false},   // an empty field is 0
        {"3.4b.0", "3.4.0", false}, // a field is read up to its first non-digit
        {"", "0", false},
        {"99999999999999999999999.0", "1.0", true}, // saturates instead of overflowing
        {"1.0", "99999999999999999999999.0", false},
        {"99999999999999999999999", "99999999999999999999998", false}, // both saturate: equal
        {"4294967296.0", "4294967295.9", true},
    };
    for (const VersionCase &c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b, '.'), c.newer) << c.a << " vs " << c.b;
}

TEST(CompareVersions, UsesTheGivenSeparator) {
    EXPECT_TRUE(CompareVersions("3-5", "3-4-9", '-'));
    EXPECT_FALSE(CompareVersions("3.5", "3.6", '-')); // one field each: "3.5" and "3.6" read as 3
}

struct ReleaseCase {
    const char *version;
    const char *date;
    bool newer;
};

TEST(IsNewerRelease, NewerVersionOrSameVersionPublishedLater) {
    const ReleaseCase cases[] = {
        {"3.5.0", "01/07/2014", true},  {"3.4.2", "02/07/2014", true}, // same version, later date
        {"3.4.2", "01/07/2014", false},                                // ourselves
        {"3.4", "01/07/2014", false},                                  // padded to 3.4.0
        {"3.4.1", "30/06/2014", false}, {"3.4.1", "01/01/2015", true}, // the date alone announces it
        {"3.4.2", "1/7/2015", false}, // a date without leading zeros reads as 0
    };
    for (const ReleaseCase &c : cases) {
        VersionRecord record;
        record.version = c.version;
        record.date = c.date;
        EXPECT_EQ(IsNewerRelease(record), c.newer) << c.version << " " << c.date;
    }
}

const std::string kTags[] = {"[DAT] 12/12/2026",
                             "[VER] 3.5.0",
                             "[IMP] 1",
                             "[COM] Nouvelle version",
                             "[DW1] http://studio/a.deb",
                             "[DW2] http://studio/b.deb"};

std::string VersionText(const std::vector<std::string> &lines, const char *end = "\r\n") {
    std::string text;
    for (const std::string &line : lines)
        text += line + end;
    return text;
}

TEST(ParseVersionText, FillsTheRecordFromSixTags) {
    VersionRecord record;
    ASSERT_TRUE(ParseVersionText(
        VersionText({kTags[0], kTags[1], "une ligne ignorée", kTags[2], kTags[3], kTags[4], kTags[5]}),
        record));
    EXPECT_EQ(record.date, "12/12/2026");
    EXPECT_EQ(record.version, "3.5.0");
    EXPECT_EQ(record.importance, "1");
    EXPECT_EQ(record.comment, "Nouvelle version");
    EXPECT_EQ(record.download1, "http://studio/a.deb");
    EXPECT_EQ(record.download2, "http://studio/b.deb");
    // Windows-1252 text, LF line ends.
    ASSERT_TRUE(ParseVersionText(
        VersionText({kTags[0], kTags[1], kTags[2], "[COM] \xE9t\xE9", kTags[4], kTags[5]}, "\n"), record));
    EXPECT_EQ(record.comment, "été");
}

TEST(ParseVersionText, RejectsMissingRepeatedAndUnsafeValues) {
    const std::vector<std::vector<std::string>> bad = {
        {kTags[0], kTags[1], kTags[2], kTags[3], kTags[4]},                     // [DW2] missing
        {kTags[0], kTags[0], kTags[1], kTags[3], kTags[4], kTags[5]},           // [DAT] twice, [IMP] missing
        {kTags[0], kTags[1], kTags[2], kTags[3], kTags[4], kTags[5], kTags[5]}, // [DW2] twice
        {"[dat] 12/12/2026", kTags[1], kTags[2], kTags[3], kTags[4], kTags[5]}, // tags are capitals
        {"[DAT]12/12/2026", kTags[1], kTags[2], kTags[3], kTags[4], kTags[5]}, // the space belongs to the tag
        {kTags[0], "[VER] 3.5.0/../../x", kTags[2], kTags[3], kTags[4], kTags[5]}, // becomes a file name
        {kTags[0], "[VER] 3.5 beta", kTags[2], kTags[3], kTags[4], kTags[5]},
        {kTags[0], "[VER] ", kTags[2], kTags[3], kTags[4], kTags[5]},
        {},
    };
    for (const auto &lines : bad) {
        VersionRecord record;
        EXPECT_FALSE(ParseVersionText(VersionText(lines), record)) << VersionText(lines);
    }
    VersionRecord record;
    EXPECT_TRUE(ParseVersionText(
        VersionText({kTags[0], "[VER] 3.5.0-rc_1.B", kTags[2], kTags[3], kTags[4], kTags[5]}), record));
}

TEST(ReadVersionFile, FailsOnAMissingFile) {
    EXPECT_FALSE(ReadVersionFile("/nonexistent/navikit/geommundo-navikit.ver"));
}

} // namespace
