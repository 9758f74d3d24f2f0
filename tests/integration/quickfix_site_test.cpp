// The ephemeris updater and cleaner end to end: a simulated classic unit, the stand-in site's
// ephemeris download, and the command line.
#include "device_sandbox.h"
#include "run_command.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_download.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_ephem_cleaner.h"
#include "includes/plugins_ephem_updater.h"
#include "platform/ui/ui_test_driver.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace fs = std::filesystem;
namespace t = ui::test;

namespace {

class QuickFix : public DeviceSandbox {
  protected:
    void SetUp() override {
        DeviceSandbox::SetUp();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        ResetSiteData();
    }
    void TearDown() override {
        ResetSiteData();
        DeviceSandbox::TearDown();
    }
    // A classic unit the site knows (TomTom GO 720: SiRFStarIII), scanned and selected.
    fs::path Unit(int64_t expiry) {
        navidevice::UnitOptions unit;
        unit.serial = "WK12 A&B"; // sent percent-encoded
        unit.expiry = expiry;
        const fs::path root = Volume("e");
        EXPECT_TRUE(navidevice::BuildClassicUnit(root, unit));
        SetDrives({{'E', root, ""}});
        EXPECT_TRUE(LoadSiteConfiguration());
        Site().quickFixReferenceTime = QuickFixReferenceTime();
        ScanDevices();
        EXPECT_EQ(Devices().deviceCount, 1);
        return root;
    }
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const t::ShownBox &box : t::ShownBoxes())
            texts.push_back(box.text);
        return texts;
    }
    SiteServer site_;
};

TEST_F(QuickFix, StaleUnitWithoutEphemFolderIsUpdated) {
    const fs::path root = Unit(0); // no ephem folder at all
    ASSERT_GT(Site().quickFixReferenceTime, 0);
    ASSERT_FALSE(fs::exists(root / "ephem"));
    std::vector<std::string> statuses;
    SetEphemerisObserver(
        [&](const EphemerisPanel &panel) { statuses.push_back(panel.file + ": " + panel.status); });
    EXPECT_TRUE(UpdateEphemeris());
    SetEphemerisObserver(nullptr);

    EXPECT_TRUE(BoxTexts().empty());
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ(statuses.front(), "ephemeris.cab: Veuillez patienter, Téléchargement en cours");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "ephemeris.cab: Téléchargement terminé..."),
              statuses.end());
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), "packedephemeris.ee: Extraction des fichiers du CAB..."),
        statuses.end());
    EXPECT_EQ(statuses.back(), "ephemeris.cab: Votre version de GPSquickFix est à jour.");
    EXPECT_EQ(fs::file_size(root / "ephem" / "packedephemeris.ee"), 48u * 1024);
    EXPECT_GT(DeviceEntry(1).quickFixExpiry, static_cast<int32_t>(std::time(nullptr)));
    EXPECT_FALSE(fs::exists(EphemerisCabinetPath())) << "the downloaded cabinet is removed";

    // Now fresh: the second run only says so.
    t::ClearShownBoxes();
    EXPECT_FALSE(UpdateEphemeris());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Votre version de GPSquickFix est actuellement à jour."});
}

TEST_F(QuickFix, FailedDownloadWritesNothing) {
    const fs::path root = Unit(1600000000);
    site_.Stop();
    std::string last;
    SetEphemerisObserver([&](const EphemerisPanel &panel) {
        if (panel.error) last = panel.status + " / " + panel.second;
    });
    EXPECT_FALSE(UpdateEphemeris());
    SetEphemerisObserver(nullptr);
    EXPECT_EQ(last.rfind("Erreur de Téléchargement... / ", 0), 0u) << last;
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(root / "ephem"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"ee_meta.txt"}) << "only the old metadata";
    EXPECT_EQ(DeviceEntry(1).quickFixExpiry, 1600000000);
}

// The two failures that must stop the updater: "ephem" cannot be made (here a link stands in its
// place, which is never followed), and nothing is written outside the unit.
TEST_F(QuickFix, AnEphemFolderThatCannotBeMadeStopsTheUpdate) {
    const fs::path root = Unit(0);
    const fs::path elsewhere = root.parent_path() / "ailleurs";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root / "ephem");
    EXPECT_FALSE(UpdateEphemeris());
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Erreur: Impossible de créer le dossier ephem du périphérique..."});
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing extracted through the link";
}

TEST_F(QuickFix, SiteRefusesAQueryWithoutAKnownProvider) {
    for (const char *query :
         {"?type=ephemeris&eeProvider=SiRFStarIII&devicecode=", "?type=ephemeris&eeProvider=GPS&devicecode=X",
          "?type=other&eeProvider=globalLocate&devicecode=X", ""}) {
        DownloadJob job;
        job.url = ServiceUrl(Service::Ephemeris, std::string(kEphemerisPath) + query);
        job.toMemory = 1;
        EXPECT_EQ(DownloadUrl(job), 404) << query;
    }
}

TEST_F(QuickFix, CleanerEmptiesBothFoldersOrSaysThereIsNoUnit) {
    const fs::path home = TomTomHomeEphemerisFolder();
    Write(home / "old.ee", "x");
    const fs::path root = Unit(1600000000);
    ASSERT_TRUE(fs::exists(root / "ephem" / "ee_meta.txt"));
    t::QueueAnswer(ui::AnswerYes);
    EXPECT_TRUE(CleanEphemeris());
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_TRUE(fs::is_empty(root / "ephem"));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Voulez-vous purger les fichiers GPSQuickFix (Ephemerides) ?",
                                        "Effacement des fichiers Ok"}));
    EXPECT_EQ(t::ShownBoxes()[0].title, "Geomundo Navi-Kit V3.4.2 [Ephem Cleaner]");

    // No device: TomTom HOME's folder is still emptied.
    Write(home / "old.ee", "x");
    ClearDevices();
    t::ClearShownBoxes();
    t::QueueAnswer(ui::AnswerYes);
    EXPECT_TRUE(CleanEphemeris());
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Voulez-vous purger les fichiers GPSQuickFix (Ephemerides) ?",
                                        "Aucun Tomtom localisé...", "Effacement des fichiers Ok"}));

    // "No" touches nothing.
    Write(home / "old.ee", "x");
    t::QueueAnswer(ui::AnswerNo);
    EXPECT_FALSE(CleanEphemeris());
    EXPECT_TRUE(fs::exists(home / "old.ee"));
}

TEST_F(QuickFix, CommandLineUpdatesTheUnit) {
    const fs::path root = Unit(1600000000);
    const std::string command = "env HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
                                (root_ / "config").string() + "' NAVIKIT_DRIVES='E=" + root.string() + "' '" +
                                NAVIKIT_BUILD_DIR + "/navikit-cli' quickfix --device 1 2>&1";
    std::string output;
    EXPECT_EQ(RunShell(command, output), 0) << output;
    EXPECT_NE(output.find("[ephemeris.cab] Votre version de GPSquickFix est à jour. (1/1)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("WK12 A&B\t"), std::string::npos) << output;
    EXPECT_EQ(fs::file_size(root / "ephem" / "packedephemeris.ee"), 48u * 1024);
}

} // namespace
