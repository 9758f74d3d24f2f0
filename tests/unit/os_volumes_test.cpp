/*
 * Tests the table that maps drive letters to mounted folders: parsing the NAVIKIT_DRIVES text, the
 * list that text puts in place of a real scan, dropping a volume, turning drive-letter paths into
 * local ones, free-space queries, and reading a mountinfo text. The fixture resets the table
 * before and after each test, so a list read or a volume dropped in one test never carries into
 * the next. Describe flattens a list into one string, so each expectation is a single compare that
 * also pins the order.
 */
#include "includes/include_system.h"
#include "os_test_env.h"

#include <gtest/gtest.h>

namespace {

// Each volume becomes "letter=root|serial;" in list order, so a volume without a serial ends in
// "|;" and an empty list gives "".
std::string Describe(const std::vector<os::MountedVolume> &volumes) {
    std::string out;
    for (const auto &v : volumes)
        out += std::string(1, v.letter) + "=" + v.root + "|" + v.usbSerial + ";";
    return out;
}

class DriveListTest : public ::testing::Test {
  protected:
    void SetUp() override { os::ResetVolumes(); }
    void TearDown() override { os::ResetVolumes(); }
};

} // namespace

// The expected strings show the parsing rules: letters are raised to capitals, roots gain a
// trailing slash, a serial follows "|", and a repeated letter keeps its last root. In the
// malformed row, the empty pieces, "E=" without a root, "=/x" without a letter, "EE" with two
// letters, "1" that is no letter and "G/w" without "=" are all dropped, so only "H=/ok/" is left.
TEST(ParseDriveList, EntriesAndMalformedPieces) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"E=/path/one;F=/path/two", "E=/path/one/|;F=/path/two/|;"},
        {"e=/media/a/", "E=/media/a/|;"},
        {"E=/a|SER1;F=/b|SER1", "E=/a/|SER1;F=/b/|SER1;"},
        {"", ""},
        {";;E=;=/x;EE=/y;1=/z;G/w;H=/ok", "H=/ok/|;"},
        {"E=/first;E=/second", "E=/second/|;"},
        {"E=/with space/dir", "E=/with space/dir/|;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Describe(os::ParseDriveList(c.text)), c.expected) << c.text;
}

TEST_F(DriveListTest, EnvironmentReplacesTheListAndSortsIt) {
    // The text lists F before E, yet the volumes come back sorted by letter. DriveRoot takes the
    // letter in either case, and an unknown letter gives "". VolumeUsbSerial matches a root with
    // or without its trailing slash.
    ostest::ScopedEnv drives("NAVIKIT_DRIVES", "F=/path/two;E=/path/one|ABC");
    EXPECT_EQ(Describe(os::MountedVolumes()), "E=/path/one/|ABC;F=/path/two/|;");
    EXPECT_EQ(os::DriveRoot('e'), "/path/one/");
    EXPECT_EQ(os::DriveRoot('G'), "");
    EXPECT_EQ(os::VolumeUsbSerial("/path/one"), "ABC");
    EXPECT_EQ(os::VolumeUsbSerial("/path/two/"), "");
}

TEST_F(DriveListTest, EmptyEnvironmentMeansNoVolumes) {
    // A variable that is set but empty gives no volumes at all. This is unlike the unset variable
    // in RealScanGivesLettersFromD, which lets the real scan run.
    ostest::ScopedEnv drives("NAVIKIT_DRIVES", "");
    EXPECT_TRUE(os::MountedVolumes().empty());
}

TEST_F(DriveListTest, DroppedVolumeStaysGoneForTheRun) {
    ostest::ScopedEnv drives("NAVIKIT_DRIVES", "E=/path/one;F=/path/two");
    // The lower-case letter drops E. The volume stays gone across repeated MountedVolumes calls
    // and comes back only after ResetVolumes, which reads the variable again.
    os::DropVolume('e');
    EXPECT_EQ(Describe(os::MountedVolumes()), "F=/path/two/|;");
    EXPECT_EQ(os::DriveRoot('E'), "");
    EXPECT_EQ(Describe(os::MountedVolumes()), "F=/path/two/|;");
    os::ResetVolumes();
    EXPECT_EQ(os::DriveRoot('E'), "/path/one/");
}

TEST_F(DriveListTest, DriveLettersInPaths) {
    // F's root lies inside E's, which the DriveLetterOfPath checks below rely on.
    ostest::ScopedEnv drives("NAVIKIT_DRIVES", "E=/media/nav;F=/media/nav/inner");
    // Backslashes after the letter become slashes, and a bare "E:" gives the root. An unmounted
    // letter, a plain local path and "E:x" without a separator are all returned unchanged.
    EXPECT_EQ(os::LocalPath("E:\\ttgo.bif"), "/media/nav/ttgo.bif");
    EXPECT_EQ(os::LocalPath("e:/map/a.pna"), "/media/nav/map/a.pna");
    EXPECT_EQ(os::LocalPath("E:"), "/media/nav/");
    EXPECT_EQ(os::LocalPath("G:\\x"), "G:\\x");
    EXPECT_EQ(os::LocalPath("/home/u/x"), "/home/u/x");
    EXPECT_EQ(os::LocalPath("E:x"), "E:x");
    EXPECT_EQ(os::DriveLetterOfPath("/media/nav/map"), 'E');
    EXPECT_EQ(os::DriveLetterOfPath("/media/nav/inner/x"), 'F'); // the deepest volume holds it
    // "/media/navigator" starts with "/media/nav" but does not continue with a separator, so no
    // volume holds it and the result is 0.
    EXPECT_EQ(os::DriveLetterOfPath("/media/navigator"), 0);
}

TEST_F(DriveListTest, VolumeSpaceThroughADriveLetter) {
    ostest::TempFolder folder;
    ostest::ScopedEnv drives("NAVIKIT_DRIVES", "E=" + folder.path());
    uint64_t total = 0, free = 0, total2 = 0, free2 = 0;
    // Asking through "E:\\" and through the folder itself must reach the same file system, so both
    // totals are equal. A missing folder makes the call return false.
    ASSERT_TRUE(os::VolumeSpace("E:\\", total, free));
    ASSERT_TRUE(os::VolumeSpace(folder.path(), total2, free2));
    EXPECT_EQ(total, total2);
    EXPECT_GT(total, 0u);
    EXPECT_FALSE(os::VolumeSpace("/no/such/folder", total, free));
}

TEST_F(DriveListTest, RealScanGivesLettersFromD) {
    // nullopt unsets the variable, so the real mount scan runs. Every letter it hands out must lie
    // between D and Z, and every root must end in "/" and must not be the system root.
    ostest::ScopedEnv drives("NAVIKIT_DRIVES", std::nullopt);
    const auto volumes = os::MountedVolumes();
    for (const auto &v : volumes) {
        EXPECT_GE(v.letter, 'D');
        EXPECT_LE(v.letter, 'Z');
        EXPECT_EQ(v.root.back(), '/');
        EXPECT_NE(v.root, "/");
    }
    EXPECT_EQ(Describe(os::MountedVolumes()), Describe(volumes)); // letters are stable
}

TEST(ParseMountInfo, KeepsWholeDeviceMountsAndDecodesEscapes) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "60 22 8:17 / /media/user/TOMTOM\\040ONE rw,nosuid shared:30 master:2 - vfat /dev/sdb1 rw\n"
        "61 22 8:17 /sub /mnt/bind rw - vfat /dev/sdb1 rw\n"
        "62 22 0:5 / /dev/shm rw - tmpfs tmpfs rw\n"
        "63 22 179:1 / /media/card rw - exfat /dev/mmcblk0p1 rw\n"
        "broken line\n"
        "64 22 8:33 / /media/x rw\n";
    // Of the seven lines, three are kept: the system root, the /dev/sdb1 mount whose "\040" is
    // decoded to a space, and the memory card. The bind mount of "/sub", the tmpfs mount, the
    // broken line and the line without its " - " part are dropped. Kept mount points gain a
    // trailing slash.
    const auto entries = os::ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].mountPoint, "/media/user/TOMTOM ONE/");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[1].type, "vfat");
    EXPECT_EQ(entries[2].mountPoint, "/media/card/");
    EXPECT_EQ(entries[2].source, "/dev/mmcblk0p1");
}
