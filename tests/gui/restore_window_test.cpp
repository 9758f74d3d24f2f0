// "Restaurer une sauvegarde..." on a simulated classic unit: the menu item, the list of the unit's
// back-ups and a restore run in the installer window.
#include "shell_fixture.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"
#include "tools/navikit-device/device_builder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace t = ui::test;
namespace fs = std::filesystem;

namespace {

// Reads a whole file as bytes; a file that is missing or cannot be opened yields an empty string.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The fixture points the work folder into the test home, builds a unit with one map, Europe,
// exposes it as drive E and requires exactly one device, selected as device 1.
class RestoreWindow : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        Shell().workFolder = home_ + "/Documents/";
        navidevice::UnitOptions options;
        options.maps = {{"Europe", "855", "2345", false}};
        options.currentMap = "Europe";
        unit_ = fs::path(home_) / "unit";
        ASSERT_TRUE(navidevice::BuildClassicUnit(unit_, options));
        setenv("NAVIKIT_DRIVES", ("E=" + unit_.string()).c_str(), 1);
        os::ResetVolumes();
        ScanDevices();
        ASSERT_EQ(Devices().deviceCount, 1);
        Devices().selectedDevice = 1;
        OpenMainWindow();
    }
    void TearDown() override {
        // Closes the restore window when a test leaves it open, before the devices it lists are
        // reset.
        if (ui::IsWindow(kRestoreWindow)) CloseBackupRestore();
        ResetDevices();
        // An empty drive list and a volume reset leave the next test with no unit.
        setenv("NAVIKIT_DRIVES", "", 1);
        os::ResetVolumes();
        ShellWindowTest::TearDown();
    }
    // Runs restore-window turns while events are queued, at most 20 so a queue that never empties
    // cannot hold the test; an ASSERT failure leaves this helper only.
    void Turns() {
        for (int i = 0; i < 20 && !t::QueuedEvents().empty(); ++i)
            ASSERT_TRUE(RestoreWindowTurn(10));
    }
    fs::path unit_;
};

TEST_F(RestoreWindow, ListsTheUnitsBackupsAndRestoresTheChosenOne) {
    EXPECT_EQ(t::MenuItemShownText(kMenuBar, kItemRestoreBackup), "Restaurer une sauvegarde...");
    const fs::path map = unit_ / "Europe";
    // A text record with CRLF line ends naming the pack's one file.
    const std::string record = "# x\r\n\r\n[USED] 1\r\n\r\n[FILE] Radars.ov2\r\n";
    navidevice::WriteFile(map / "Radars.ov2", "radars 1");
    navidevice::WriteFile(map / "navipoi_radars.db", record);
    // What an install over that pack saves, then what it leaves.
    ASSERT_TRUE(BackupBeforeDriveInstall(map.string() + "/", {"Radars.ov2", "Ajout.ov2", "navipoi_radars.db"},
                                         "navipoi_radars.db"));
    navidevice::WriteFile(map / "Radars.ov2", "radars 2");
    navidevice::WriteFile(map / "Ajout.ov2", "ajout");
    navidevice::WriteFile(map / "navipoi_radars.db", record + "[FILE] Ajout.ov2\r\n");

    ASSERT_TRUE(OpenBackupRestore());
    // The restore window keeps the main window disabled while open.
    EXPECT_FALSE(t::WindowEnabled(kMainWindow));
    const std::vector<std::string> rows = t::GadgetItems(kRestoreList);
    ASSERT_EQ(rows.size(), 1u);
    // One back-up is listed; its row holds lines for the kind of run and the database name, and
    // starts with the date, here read as starting with "20".
    EXPECT_NE(rows[0].find("\ninstallation\nnavipoi_radars.db\n"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[0].substr(0, 2), "20") << "the date comes first";

    ASSERT_TRUE(t::SelectGadgetItem(kRestoreList, 0));
    // The Yes is queued before the click so it answers the confirmation the restore asks.
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::ClickGadget(kRestoreButton));
    Turns();
    EXPECT_EQ(Installer().face.firstLine, "Restauration réalisée avec succès...");
    // The restore brings back the saved contents and removes Ajout.ov2, which did not exist when
    // the back-up was made.
    EXPECT_EQ(ReadFile(map / "Radars.ov2"), "radars 1");
    EXPECT_EQ(ReadFile(map / "navipoi_radars.db"), record);
    EXPECT_FALSE(fs::exists(map / "Ajout.ov2"));
    EXPECT_TRUE(ui::IsWindow(kRestoreWindow)) << "the list stays for another choice";
    CloseBackupRestore();
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
}

} // namespace
