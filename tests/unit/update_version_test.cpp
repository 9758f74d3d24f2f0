// The version file and the decision of the update check.
#include "includes/include_update.h"
#include "platform/os/os_package.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The separator decides the fields. With '-', 3-5 has the fields 3 and 5 and beats 3-4-9 at the
// second field.
TEST(CompareVersions, UsesTheGivenSeparator) {
    EXPECT_TRUE(CompareVersions("3-5", "3-4-9", '-'));
    EXPECT_FALSE(CompareVersions("3.5", "3.6", '-')); // one field each: "3.5" and "3.6" read as 3
}

struct ReleaseCase {
    const char *version;
    const char *date;
    bool newer;
};

// Only a newer version, in dpkg's order: a later date never announces a reinstall or a downgrade.
TEST(IsNewerRelease, OnlyANewerVersionWhateverTheDate) {
    // The version compared against is 3.4.2. A ~ suffix sorts before the plain version, so
    // 3.4.3~rc1 is newer but 3.4.2~rc1 is not. Text that dpkg cannot read as a version is never
    // newer.
    const ReleaseCase cases[] = {
        {"3.5.0", "01/07/2014", true},     {"3.4.2", "02/07/2014", false}, // same version, later date
        {"3.4.2", "01/07/2014", false},                                    // ourselves
        {"3.4", "01/01/2030", false},      {"3.4.1", "01/01/2030", false}, // older, published later
        {"3.4.10", "01/07/2014", true},    {"3.4.2.1", "01/07/2014", true},
        {"3.4.3~rc1", "01/07/2014", true}, {"3.4.2~rc1", "01/01/2030", false}, // a pre-release of ours
        {"abc", "01/01/2030", false},                                          // no version dpkg reads
    };
    for (const ReleaseCase &c : cases) {
        VersionRecord record;
        record.version = c.version;
        record.date = c.date;
        EXPECT_EQ(IsNewerRelease(record), c.newer) << c.version << " " << c.date;
    }
}

// The six required tags: each is a capital three-letter name in brackets, followed by one space
// and the value.
const std::string kTags[] = {"[DAT] 12/12/2026",
                             "[VER] 3.5.0",
                             "[IMP] 1",
                             "[COM] Nouvelle version",
                             "[DW1] http://studio/a.deb",
                             "[DW2] http://studio/b.deb"};

// Joins the lines with the given ending, CR LF by default, and the last line also gets the ending.
std::string VersionText(const std::vector<std::string> &lines, const char *end = "\r\n") {
    std::string text;
    for (const std::string &line : lines)
        text += line + end;
    return text;
}

// Lines without a known tag are skipped, and the text is read whether lines end in CR LF or in LF
// alone. The second parse also shows Windows-1252 bytes in a value coming back as UTF-8.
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

// Each required tag must appear exactly once, and tags match only in capitals with their space.
// The version must not be empty, because it becomes part of a file name. A slash or a space
// rejects the record, while letters, digits, dots, hyphens and underscores pass, as the last case
// shows.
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

// ReadVersionFile returns false when the file cannot be read.
TEST(ReadVersionFile, FailsOnAMissingFile) {
    EXPECT_FALSE(ReadVersionFile("/nonexistent/navikit/geommundo-navikit.ver"));
}

// The [SHA] tag is optional. When given, it must be exactly 64 hex digits and appear only once,
// and it is stored in lower case. Removing a digit, adding one, a non-hex character or an empty
// value each reject the record.
TEST(ParseVersionText, TakesAnOptionalChecksum) {
    const std::string sha = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
    VersionRecord record;
    ASSERT_TRUE(
        ParseVersionText(VersionText({kTags[0], kTags[1], kTags[2], kTags[3], kTags[4], kTags[5]}), record));
    EXPECT_EQ(record.sha256, "");
    ASSERT_TRUE(ParseVersionText(
        VersionText({kTags[0], kTags[1], "[SHA] " + sha, kTags[2], kTags[3], kTags[4], kTags[5]}), record));
    EXPECT_EQ(record.sha256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    for (const std::string &bad : {"[SHA] " + sha.substr(1), "[SHA] " + sha + "0",
                                   "[SHA] " + sha.substr(1) + "g", std::string("[SHA] ")}) {
        EXPECT_FALSE(ParseVersionText(
            VersionText({kTags[0], kTags[1], kTags[2], kTags[3], kTags[4], kTags[5], bad}), record))
            << bad;
    }
    EXPECT_FALSE(ParseVersionText(VersionText({kTags[0], kTags[1], kTags[2], kTags[3], kTags[4], kTags[5],
                                               "[SHA] " + sha, "[SHA] " + sha}),
                                  record))
        << "given twice";
}

namespace fs = std::filesystem;

// Real packages built with dpkg-deb, checked against an announced record.
class DownloadedPackage : public ::testing::Test {
  protected:
    // mkdtemp replaces the Xs with a unique suffix and creates the folder, so each test builds its
    // packages in a fresh place that TearDown removes.
    void SetUp() override {
        char pattern[] = "/tmp/navikit-package-check-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Builds a minimal .deb whose control file carries the given name, version and architecture.
    // Each call uses a new numbered folder, so packages never overwrite one another. Returns the
    // path, or empty text when dpkg-deb fails.
    std::string Build(const std::string &name, const std::string &version, const std::string &architecture) {
        const fs::path root = folder_ / ("pkg-" + std::to_string(++count_));
        fs::create_directories(root / "DEBIAN");
        std::ofstream(root / "DEBIAN/control")
            << "Package: " << name << "\nVersion: " << version << "\nArchitecture: " << architecture
            << "\nMaintainer: Essai <essai@example.org>\nDescription: essai\n";
        const std::string out = (folder_ / ("p" + std::to_string(count_) + ".deb")).string();
        const std::string command = "dpkg-deb --root-owner-group -Zgzip --build '" + root.string() + "' '" +
                                    out + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? out : "";
    }
    fs::path folder_;
    int count_ = 0;
};

// Each case breaks one rule. Another package name is NotOurs, a version other than the announced
// one is NotTheAnnouncedVersion, and an announced version not newer than the running one is
// NotNewer. An architecture that is neither all nor this machine's is OtherArchitecture; other
// picks whichever of arm64 and amd64 is not ours. A file that does not exist is reported as
// NotOurs.
TEST_F(DownloadedPackage, OnlyTheAnnouncedNewerNavikitOfThisMachine) {
    const std::string ours = os::DebianArchitecture();
    ASSERT_FALSE(ours.empty());
    const std::string other = ours == "arm64" ? "amd64" : "arm64";
    const struct {
        const char *name;
        const char *version;
        std::string architecture;
        const char *announced;
        PackageCheck expected;
    } cases[] = {
        {"navikit", "3.5.0", "all", "3.5.0", PackageCheck::Ok},
        {"navikit", "3.5.0", ours, "3.5.0", PackageCheck::Ok},
        {"autre", "3.5.0", "all", "3.5.0", PackageCheck::NotOurs},
        {"navikit-extra", "3.5.0", "all", "3.5.0", PackageCheck::NotOurs},
        {"navikit", "3.5.1", "all", "3.5.0", PackageCheck::NotTheAnnouncedVersion},
        {"navikit", "3.4.1", "all", "3.5.0", PackageCheck::NotTheAnnouncedVersion},
        {"navikit", "3.4.1", "all", "3.4.1", PackageCheck::NotNewer}, // announced as it is, still older
        {"navikit", "3.4.2", "all", "3.4.2", PackageCheck::NotNewer},
        {"navikit", "3.5.0", other, "3.5.0", PackageCheck::OtherArchitecture},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.version + " " + c.architecture);
        const std::string path = Build(c.name, c.version, c.architecture);
        ASSERT_FALSE(path.empty());
        VersionRecord announced;
        announced.version = c.announced;
        EXPECT_EQ(CheckPackage(path, announced), c.expected);
    }
    EXPECT_EQ(CheckPackage((folder_ / "absent.deb").string(), VersionRecord{}), PackageCheck::NotOurs);
}

// Changing one hex digit of the announced digest must turn Ok into WrongChecksum. The digit is set
// to '1' or '0', whichever differs, so it always changes.
TEST_F(DownloadedPackage, TheAnnouncedChecksumMustMatch) {
    const std::string path = Build("navikit", "3.5.0", "all");
    ASSERT_FALSE(path.empty());
    VersionRecord announced;
    announced.version = "3.5.0";
    announced.sha256 = os::FileSha256(path);
    ASSERT_EQ(announced.sha256.size(), 64u);
    EXPECT_EQ(CheckPackage(path, announced), PackageCheck::Ok);
    announced.sha256[10] = announced.sha256[10] == '0' ? '1' : '0';
    EXPECT_EQ(CheckPackage(path, announced), PackageCheck::WrongChecksum);
    // The digest is of the bytes: sha256sum's own answer for a known text.
    const std::string abc = (folder_ / "abc").string();
    std::ofstream(abc, std::ios::binary) << "abc";
    EXPECT_EQ(os::FileSha256(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A package installer by its desktop file: named in the known list, or PackageManager among its
// Categories; an archive viewer is none.
TEST_F(DownloadedPackage, PackageInstallersByTheirDesktopFile) {
    // XDG_DATA_HOME is pointed at the test folder so that the desktop files written there are the
    // ones looked up. It is restored, or unset, at the end so later tests see the original
    // environment.
    const char *savedHome = std::getenv("XDG_DATA_HOME");
    const std::string saved = savedHome ? savedHome : "";
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    fs::create_directories(folder_ / "applications");
    // Only the [Desktop Entry] group counts. Every file also lists PackageManager under an action
    // group, and that must not make the archive viewer an installer. gdebi.desktop passes without
    // any file, from the known list. A near-miss category, an absent file, an empty id and a path
    // with .. are refused.
    auto desktop = [&](const std::string &id, const std::string &categories) {
        std::ofstream(folder_ / "applications" / id)
            << "[Desktop Entry]\nName=x\nCategories=" << categories
            << "\n[Desktop Action y]\nCategories=PackageManager;\n"; // another group: not the entry's
    };
    desktop("mon-installateur.desktop", "System;PackageManager;");
    desktop("archives.desktop", "GTK;Utility;Archiving;Compression;");
    desktop("presque.desktop", "System;PackageManagers;");
    EXPECT_TRUE(IsPackageInstaller("mon-installateur.desktop"));
    EXPECT_TRUE(IsPackageInstaller("gdebi.desktop"));
    EXPECT_FALSE(IsPackageInstaller("archives.desktop"));
    EXPECT_FALSE(IsPackageInstaller("presque.desktop"));
    EXPECT_FALSE(IsPackageInstaller("absent.desktop"));
    EXPECT_FALSE(IsPackageInstaller(""));
    EXPECT_FALSE(IsPackageInstaller("../applications/mon-installateur.desktop"));
    if (savedHome)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace
