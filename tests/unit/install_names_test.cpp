// The installer without a window: the name a downloaded archive gets in the working folder, and the
// free-space check of the copy to a drive navigator.
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "includes/include_zipfile.h"
#include "os_test_env.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallerDownloadName, UsableNameOrTheFixedOne) {
    const struct {
        const char *url;
        const char *name;
    } cases[] = {
        {"http://site/packs/zones.zip", "zones.zip"},
        {"http://site/packs/Mes%20POI.zip?v=2#top", "Mes POI.zip"},
        {"http://site", "navikit_telechargement.zip"},
        {"http://site/", "navikit_telechargement.zip"},
        {"http://site/packs/", "navikit_telechargement.zip"},
        {"http://site/packs/.", "navikit_telechargement.zip"},
        {"http://site/packs/..", "navikit_telechargement.zip"},
        {"http://site/packs/%2E%2E", "navikit_telechargement.zip"},
        {"http://site/packs/..%2F..%2Fevil.zip", "navikit_telechargement.zip"},
        {"http://site/?file=a.zip", "navikit_telechargement.zip"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstallerDownloadName(c.url), c.name) << c.url;
}

// The unit's volume (every path below unitFolder) reports unitFree; the others keep their own figure.
std::string unitFolder;
uint64_t unitFree = 0;
uint64_t UnitSpace(const std::string &path, uint64_t free) {
    return path.rfind(unitFolder, 0) == 0 ? unitFree : free;
}

TEST(DriveCopy, RefusedBeforeAnyCopyWhenTheUnitIsShort) {
    ostest::TempFolder dir;
    ResetShell();
    Shell().workFolder = dir.path() + "/";
    const std::string temps = dir.File("navikit/temps/");
    const std::string map = dir.File("gps/Europe/");
    ASSERT_TRUE(os::MakeFolders(dir.File("navikit/temps")) && os::MakeFolders(dir.File("gps/Europe")));
    const std::string zip = dir.File("radars.zip");
    // 1000 bytes to install, in whole blocks: one per file, one for the record, two for the journal
    // and its mark. The text file is not installed and does not count.
    ASSERT_TRUE(ziptest::MakeZip(zip, {{"Radars.ov2", std::string(600, 'r')},
                                       {"Radars.bmp", std::string(400, 'b')},
                                       {"lisez-moi.txt", std::string(5000, 't')}}));
    unitFolder = dir.File("gps/");
    os::SetFreeSpaceOverride(UnitSpace);
    const uint64_t block = os::VolumeBlockSize(map);
    ASSERT_GT(block, 0u);
    const uint64_t needed = 5 * block;
    const struct {
        uint64_t free;
        bool installs;
    } cases[] = {{1000, false}, {needed - 1, false}, {needed, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.free);
        unitFree = c.free;
        ASSERT_EQ(ExtractZip(zip, temps, 0), 1);
        EXPECT_EQ(FinishOnDrive(map, 6, "navipoi_radars.db", 0), c.installs ? 1 : 0);
        if (c.installs) {
            EXPECT_EQ(ziptest::FilesBelow(map),
                      (std::vector<std::string>{"Radars.bmp", "Radars.ov2", "navipoi_radars.db"}));
        } else {
            EXPECT_EQ(Installer().face.firstLine,
                      "Espace insuffisant sur le GPS : " + FormatSize(static_cast<double>(needed), 1) +
                          " nécessaires, " + FormatSize(static_cast<double>(c.free), 1) + " disponibles.");
            EXPECT_TRUE(Installer().face.isError);
            EXPECT_TRUE(ziptest::FilesBelow(map).empty()) << "nothing copied, no record";
        }
        EXPECT_TRUE(ziptest::FilesBelow(temps).empty()) << "the extracted files are removed either way";
    }
    os::SetFreeSpaceOverride(nullptr);
    ResetShell();
}

// A copy whose read-back differs from the source never takes the destination's place.
TEST(DriveCopy, ReadBackMismatchKeepsTheEarlierFile) {
    ostest::TempFolder dir;
    const std::string source = dir.File("source.ov2"), destination = dir.File("dest.ov2");
    ASSERT_TRUE(os::WriteFileAtomic(source, std::string(70000, 'n')));
    ASSERT_TRUE(os::WriteFileAtomic(destination, "ancienne version"));
    os::CorruptNextReadBack();
    EXPECT_FALSE(CopyFileVerified(source, destination));
    std::string bytes;
    ASSERT_TRUE(os::ReadWholeFile(destination, bytes));
    EXPECT_EQ(bytes, "ancienne version");
    EXPECT_EQ(ziptest::FilesBelow(dir.path()), (std::vector<std::string>{"dest.ov2", "source.ov2"}));
    ASSERT_TRUE(CopyFileVerified(source, destination));
    ASSERT_TRUE(os::ReadWholeFile(destination, bytes));
    EXPECT_EQ(bytes, std::string(70000, 'n'));
}

} // namespace

namespace {

// Archives a rebuild left half-written go at start-up; the working folder's other files stay.
TEST(StartUpSweep, RebuiltArchivesLeftHalfWrittenGo) {
    ostest::TempFolder dir;
    for (const char *name : {"pack.zip.new", "voix.zip.new", "pack.zip", "notes.new.txt", "new"})
        dir.Write(name, "x");
    RemoveRebuiltArchives(dir.path() + "/");
    EXPECT_EQ(ziptest::FilesBelow(dir.path()),
              (std::vector<std::string>{"new", "notes.new.txt", "pack.zip"}));
}

} // namespace
