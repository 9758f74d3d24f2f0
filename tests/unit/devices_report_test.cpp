// The device report line by line for each family, its map lines and the saved file.
#include "device_sandbox.h"

#include "includes/include_connect.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"

#include <ctime>
#include <fstream>
#include <iterator>

namespace {

using Lines = std::vector<std::string>;

// Fixture for the report tests. It adds Classic(), a fully filled device entry, and ReadBytes()
// for checking saved files byte for byte.
class Report : public DeviceSandbox {
  protected:
    void TearDown() override {
        // The site data is reset before the sandbox goes, so a quickFixReferenceTime set by one
        // test cannot leak into the next one. ExpiryTodayAlertsTomorrowDoesNot relies on that,
        // since it expects "Nouveau GPSquickFix" to read Inconnu when no reference time was set.
        ResetSiteData();
        DeviceSandbox::TearDown();
    }
    // A classic unit as the scan leaves it after a model lookup.
    DeviceRecord &Classic() {
        // AddDevice returns the 1-based index of the new entry, so after ClearDevices this is
        // entry 1 again, the one every BuildDeviceReport(1) below reads.
        DeviceRecord &entry = DeviceEntry(AddDevice());
        entry.kind = kindDrive;
        entry.root = "E";
        entry.deviceName = "TomTom ONE XL";
        entry.hardwareVersion = "ONE XL";
        entry.serialNumber = "VD1234";
        entry.navVersion = "9.051";
        entry.navBuild = "425";
        entry.bootLoaderVersion = "5.150";
        entry.uniqueId = "4E2B19AF77C0";
        entry.screenWidth = 480;
        entry.screenHeight = 272;
        entry.userName = "Jean@Example.org";
        entry.currentMap = "western_europe";
        // Storage codes as the cases show them: 1 prints "Interne (size)", 2 prints "Externe",
        // with the internal size in brackets when one is known, and 0 prints Inconnu.
        entry.storage = 1;
        entry.internalMemory = "1 Go";
        // Chip codes as the expected lines show them: 1 is siRFStarIII, 2 is GlobalLocate, and 0
        // or 3 print Inconnu.
        entry.gpsChip = 1;
        entry.quickFixExpiry = 1700000000; // 14/11/2023, long past
        // Map slots start at 1. The expected map lines flag slot 2 "(Defaut)", although currentMap
        // differs from its name only in letter case.
        entry.mapCount = 2;
        entry.mapNames[1] = "France";
        entry.mapVersions[1] = "850.1234";
        entry.mapNames[2] = "Western_Europe";
        entry.mapVersions[2] = "855.2345";
        return entry;
    }
    static std::string ReadBytes(const std::filesystem::path &path) {
        // Binary mode keeps CR LF pairs and single-byte accented letters exactly as written. This
        // lets the saved-file test compare raw bytes.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Report, ClassicUnitLineByLine) {
    // Without this reference time the last line would read Inconnu, not a date.
    Site().quickFixReferenceTime = 1765497600; // 12/12/2025
    Classic();
    DeviceReport report = BuildDeviceReport(1);
    // The email is printed in lower case. The expiry date lies before the reference date, so it
    // carries "(Alerte)". Empty strings are the blank separator lines, 20 lines in all.
    Lines expected = {"Nom du Dispositif\t\t: TomTom ONE XL",
                      "Type de Système\t\t: ONE XL",
                      "Type du Dispositif\t\t: GPS",
                      "",
                      "Version du GPS\t\t: 9.051 (425)",
                      "Version du Boot Loader\t: 5.150",
                      "Numéro de serie\t\t: VD1234",
                      "Numéro IDUnique\t\t: 4E2B19AF77C0",
                      "",
                      "Résolution écran\t\t: 480x272",
                      "",
                      "Adresse Email\t\t: jean@example.org",
                      "",
                      "Carte utilisée\t\t: western_europe",
                      "Type de memoire\t\t: Interne (1 Go)",
                      "",
                      "Type de Puce GPS\t\t: siRFStarIII",
                      "",
                      "Expiration GPSquickFix\t: 14/11/2023 (Alerte)",
                      "Nouveau GPSquickFix\t: 12/12/2025"};
    EXPECT_EQ(report.lines, expected);
    // Map lines are numbered from 1 in slot order.
    Lines maps = {"1. France (850.1234)", "2. Western_Europe (855.2345) (Defaut)"};
    EXPECT_EQ(report.mapLines, maps);
}

TEST_F(Report, EveryKindAndFallbackLine) {
    struct Case {
        int32_t kind;
        int32_t storage;
        std::string internalMemory;
        int32_t chip;
        std::string kindLine, memoryLine, chipLine;
    } cases[] = {
        {kindSecondVolume, 2, "", 2, "Type du Dispositif\t\t: GPS Memoire", "Type de memoire\t\t: Externe",
         "Type de Puce GPS\t\t: GlobalLocate"},
        {kindMemoryCard, 2, "4 Go", 0, "Type du Dispositif\t\t: Carte Memoire",
         "Type de memoire\t\t: Externe (Interne: 4 Go)", "Type de Puce GPS\t\t: Inconnu"},
        {kindPocketPc, 0, "", 3, "Type du Dispositif\t\t: Pocket-PC", "Type de memoire\t\t: Inconnu",
         "Type de Puce GPS\t\t: Inconnu"},
        {kindNetwork, 1, "", 1, "Type du Dispositif\t\t: GPS", "Type de memoire\t\t: Interne ()",
         "Type de Puce GPS\t\t: siRFStarIII"},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty table, so Classic() fills entry 1 and the report reads
        // the case's values, not leftovers.
        ClearDevices();
        DeviceRecord &entry = Classic();
        entry.kind = c.kind;
        // A network unit gets no drive root; the others keep "E".
        entry.root = c.kind == kindNetwork ? "" : entry.root;
        entry.storage = c.storage;
        entry.internalMemory = c.internalMemory;
        entry.gpsChip = c.chip;
        entry.navBuild = "";
        entry.screenHeight = 0;
        entry.bootLoaderVersion = "";
        entry.userName = "";
        DeviceReport report = BuildDeviceReport(1);
        // The ASSERT stops this test before the fixed indexes 2 to 16 below are read from a report
        // of another length.
        ASSERT_EQ(report.lines.size(), 20u) << c.kindLine;
        EXPECT_EQ(report.lines[2], c.kindLine);
        EXPECT_EQ(report.lines[4], "Version du GPS\t\t: 9.051 (\?\?\?\?)");
        EXPECT_EQ(report.lines[5], "Version du Boot Loader\t: Inconnu");
        EXPECT_EQ(report.lines[9], "Résolution écran\t\t: Inconnu");
        EXPECT_EQ(report.lines[11], "Adresse Email\t\t: Inconnu");
        EXPECT_EQ(report.lines[14], c.memoryLine);
        EXPECT_EQ(report.lines[16], c.chipLine);
    }
}

TEST_F(Report, InternalSizeOfTheDriveWhenTheModelGivesNone) {
    auto e = Volume("e");
    // Drive letter E is mapped to the sandbox volume, matching Classic's root "E". With no model
    // size, the memory line falls back to that volume's total.
    SetDrives({{'E', e, ""}});
    DeviceRecord &entry = Classic();
    entry.internalMemory = "";
    EXPECT_EQ(BuildDeviceReport(1).lines[14],
              "Type de memoire\t\t: Interne (" + DriveTotalText(e.string()) + ")");
    // Guards against the comparison above passing only because both sides have an empty size.
    EXPECT_NE(DriveTotalText(e.string()), "");
}

TEST_F(Report, NoDeviceGivesTheEmptyReport) {
    // Index 0 is the blank entry. The report keeps the same labels but has no "Type du Dispositif"
    // line, so it has 19 lines against 20 for a real unit.
    DeviceReport report = BuildDeviceReport(0);
    Lines expected = {"Nom du Dispositif\t\t: ",
                      "Type de Système\t\t: ",
                      "",
                      "Version du GPS\t\t:  (\?\?\?\?)",
                      "Version du Boot Loader\t: Inconnu",
                      "Numéro de serie\t\t: ",
                      "Numéro IDUnique\t\t: ",
                      "",
                      "Résolution écran\t\t: Inconnu",
                      "",
                      "Adresse Email\t\t: Inconnu",
                      "",
                      "Carte utilisée\t\t: ",
                      "Type de memoire\t\t: Inconnu",
                      "",
                      "Type de Puce GPS\t\t: Inconnu",
                      "",
                      "Expiration GPSquickFix\t: Inconnu",
                      "Nouveau GPSquickFix\t: Inconnu"};
    EXPECT_EQ(report.lines, expected);
    // The empty entry has no maps, so no map lines.
    EXPECT_TRUE(report.mapLines.empty());
}

TEST_F(Report, ExpiryTodayAlertsTomorrowDoesNot) {
    DeviceRecord &entry = Classic();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r gives today's date in the local zone. Only its year, month and day are kept
    // below.
    localtime_r(&now, &local);
    // Device dates carry no time zone: today's date at noon, written as seconds since 1970.
    std::tm noon{};
    noon.tm_year = local.tm_year;
    noon.tm_mon = local.tm_mon;
    noon.tm_mday = local.tm_mday;
    noon.tm_hour = 12;
    // timegm reads the fields as UTC. Noon keeps the same calendar date for any zone within twelve
    // hours of UTC.
    const int64_t today = timegm(&noon);
    entry.quickFixExpiry = static_cast<int32_t>(today);
    // An expiry on today's date already alerts. One day later (+86400 seconds) does not.
    EXPECT_TRUE(BuildDeviceReport(1).lines[18].ends_with(" (Alerte)"));
    entry.quickFixExpiry = static_cast<int32_t>(today + 86400);
    EXPECT_FALSE(BuildDeviceReport(1).lines[18].ends_with(" (Alerte)"));
    // TearDown cleared the reference time and Classic() does not set one, so the second date is
    // unknown.
    EXPECT_EQ(BuildDeviceReport(1).lines[19], "Nouveau GPSquickFix\t: Inconnu") << "no reference time known";
}

TEST_F(Report, CarteUtiliseeShowsTheLastComponent) {
    DeviceRecord &entry = Classic();
    // The path uses backslash separators; only the text after the last one is shown.
    entry.currentMap = "\\Storage Card\\Western_Europe";
    EXPECT_EQ(BuildDeviceReport(1).lines[13], "Carte utilisée\t\t: Western_Europe");
}

TEST_F(Report, SavedFileIsWindows1252WithCrLfAndTxtRule) {
    Classic();
    // The saved text joins the report lines with CR LF, adds one blank line, then lists the maps
    // without their numbers, each ending in CR LF.
    const std::string page = BuildDeviceReport(1).SavedText();
    std::string expectedText;
    for (const auto &line : BuildDeviceReport(1).lines)
        expectedText += line + "\r\n";
    // The final CR LF is removed so that the "\r\n\r\n" added next makes exactly one blank line
    // before the maps.
    expectedText.resize(expectedText.size() - 2);
    expectedText += "\r\n\r\nFrance (850.1234)\r\nWestern_Europe (855.2345) (Defaut)\r\n";
    EXPECT_EQ(page, expectedText);

    struct Case {
        std::string name, written;
    } cases[] = {
        {"rapport.txt", "rapport.txt"}, {"rapport", "rapport.txt"}, {"rapport.TXT", "rapport.TXT.txt"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(SaveDeviceReport((root_ / c.name).string(), 1)) << c.name;
        std::string bytes = ReadBytes(root_ / c.written);
        // The bytes on disk are the UTF-8 text passed through Utf8ToAnsi.
        EXPECT_EQ(bytes, os::Utf8ToAnsi(expectedText)) << c.name;
        // The accented letter of Système is stored as one byte, not as a two-byte UTF-8 sequence.
        EXPECT_NE(bytes.find("Type de Syst\xE8me\t\t: ONE XL\r\n"), std::string::npos);
    }
    // A file far longer than the report shows that saving truncates the old file rather than
    // writing over its start.
    Write(root_ / "old.txt", std::string(100000, 'x'));
    ASSERT_TRUE(SaveDeviceReport((root_ / "old.txt").string(), 1));
    EXPECT_EQ(ReadBytes(root_ / "old.txt"), os::Utf8ToAnsi(expectedText)) << "an older file is replaced";
    // A missing parent folder makes the save fail. The next lines check that an empty path fails
    // too and that the folder is never created.
    EXPECT_FALSE(SaveDeviceReport((root_ / "absent" / "r.txt").string(), 1));
    EXPECT_FALSE(SaveDeviceReport("", 1));
    EXPECT_FALSE(std::filesystem::exists(root_ / "absent"));
}

} // namespace
