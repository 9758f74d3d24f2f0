// Pack record texts: the file list rules, the kinds, the record names and what a reader accepts.
#include "includes/include_connect.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_zipfile.h"
#include "os_test_env.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

namespace {

// Shared pack data: slot 0 of previousFiles is an empty placeholder, since file lists start at 1.
// The site has zone pack details and one POI pack with its info at index 0.
class PackRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSiteData();
        ResetZip();
        InstalledPack().previousFiles.assign(1, "");
        SiteData &site = Site();
        site.zonePack.date = "01/12/2026";
        site.zonePack.count = "3412";
        site.zonePack.comment = "Zones de Danger";
        site.poiPacks.push_back({});
        PackInfo info;
        info.date = "02/11/2026";
        info.count = "120";
        info.comment = "Parkings";
        site.poiPackInfos.push_back(info);
    }
    void TearDown() override {
        ResetSiteData();
        ResetZip();
    }
};

TEST_F(PackRecords, ReinstallKeepsEarlierFilesAndAddsNewOnesOnce) {
    InstalledPack().previousFiles = {"", "a.ov2", "b.bmp", "notes.txt"};
    // The extracted files are compared by bare name without case. A.OV2 keeps the earlier spelling
    // a.ov2, c.ogg from a subfolder is listed once by its bare name, and .txt files are left out
    // on both sides.
    Zip().ExtractedFiles = {"", "/t/unzip/A.OV2", "/t/unzip/sub/c.ogg", "/t/unzip/readme.txt"};
    // With these arguments the record has a header comment and blank separator lines. The kind 1
    // call below writes compact lines with [PACK] Premium.
    EXPECT_EQ(PackRecordText(5, 1, false),
              "# Fichier d'informations de la Navi-Kit Geomundo (www.geomundo.eu) : ne pas modifier ni "
              "supprimer.\r\n\r\n[USED] 1\r\n\r\n[DATE] 02/11/2026\r\n[NUMS] 120\r\n[NAME] Parkings\r\n\r\n"
              "[FILE] a.ov2\r\n[FILE] b.bmp\r\n[FILE] c.ogg\r\n");
    EXPECT_EQ(PackRecordText(1, 0, true), "[USED] 1\r\n[DATE] 01/12/2026\r\n[PACK] Premium\r\n[NUMS] 3412\r\n"
                                          "[NAME] Zones de Danger\r\n[FILE] a.ov2\r\n[FILE] b.bmp\r\n"
                                          "[FILE] c.ogg\r\n");
}

TEST_F(PackRecords, KindsChooseDatePackAndFiles) {
    InstalledPack().previousFiles = {"", "old.ov2"};
    Zip().ExtractedFiles = {"", "/t/x.ov2"};
    // For kind 3 the pack label follows rankLevel: "1" gives Basic and "2" gives VIP.
    CurrentSettings().rankLevel = "1";
    EXPECT_NE(PackRecordText(3, 0, false).find("[PACK] Basic\r\n"), std::string::npos);
    CurrentSettings().rankLevel = "2";
    EXPECT_NE(PackRecordText(3, 0, false).find("[PACK] VIP\r\n"), std::string::npos);
    CurrentSettings().rankLevel.clear();
    // The installer kind writes NUMS 0 and lists only the archive, not the earlier files. Kind 9
    // writes no [PACK] line.
    const std::string installer = PackRecordText(6, 0, true);
    EXPECT_NE(installer.find("[PACK] NaviKit-Installeur\r\n[NUMS] 0\r\n"), std::string::npos);
    EXPECT_EQ(installer.find("old.ov2"), std::string::npos) << "kind 6 lists the archive only";
    EXPECT_EQ(PackRecordText(9, 0, true).find("[PACK]"), std::string::npos);
}

TEST(InstallerRecordName, DerivedFromTheFirstPoiFile) {
    // The name is lower-cased, including accented capitals. A leading underscore and the extension
    // are dropped, spaces become underscores, and "navipoi_" and ".db" are added.
    EXPECT_EQ(InstallerRecordName("/t/unzip/_Radars Fixes.ov2"), "navipoi_radars_fixes.db");
    EXPECT_EQ(InstallerRecordName("Été Zones.OV2"), "navipoi_été_zones.db");
    // Only the extension is replaced by ".bmp", whatever the case of the old one.
    EXPECT_EQ(NetworkRecordName("navipoi_x.db"), "navipoi_x.bmp");
    EXPECT_EQ(NetworkRecordName("geomundo_zdg.DB"), "geomundo_zdg.bmp");
}

TEST(ParsePackRecordText, RefusesFileValuesThatAreNotBareNames) {
    // [FILE] values containing "..", slashes, backslashes or a drive colon are dropped. The other
    // keys are still read.
    ParsePackRecordText(
        "[DATE] 01/01/2026\r\n[FILE] ok.ov2\r\n[FILE] ../../etc/passwd\r\n[FILE] sub\\x.ov2\r\n"
        "[FILE] C:x.ov2\r\n[FILE] ..\r\n[NAME] Pack\r\n");
    EXPECT_EQ(InstalledPack().date, "01/01/2026");
    EXPECT_EQ(InstalledPack().name, "Pack");
    EXPECT_EQ(InstalledPack().previousFiles, (std::vector<std::string>{"", "ok.ov2"}));
}

TEST(WritePackRecord, ReplacesAtomicallyAndRefusesUnsafeNames) {
    ostest::TempFolder dir;
    dir.Write("geomundo_zdg.db", "old");
    ResetZip();
    // WritePackRecord replaces the existing file. Reading it back gives pack Premium, and the file
    // starts with the "# " header.
    EXPECT_EQ(WritePackRecord(dir.File("geomundo_zdg.db"), 1, 0), 1);
    EXPECT_EQ(ReadPackRecord("geomundo_zdg.db", dir.path() + "/"), 1);
    EXPECT_EQ(InstalledPack().pack, "Premium");
    EXPECT_EQ(os::AnsiToUtf8(ostest::ReadWholeFile(dir.File("geomundo_zdg.db"))).substr(0, 2), "# ");
    // A record name reaching outside its folder with ".." is refused.
    EXPECT_EQ(ReadPackRecord("../geomundo_zdg.db", dir.path() + "/sub/"), 0);
}

} // namespace
