// The device watch of the main window against simulated navigators: plugging one in brings the
// hidden window back on the device page; unplugging it goes back to the device page too.
#include "shell_fixture.h"
#include "site_server.h"
#include "tools/navikit-device/device_builder.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_message.h"
#include "includes/include_tomtom.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <chrono>
#include <cstdlib>

namespace t = ui::test;

namespace {

// RunUntil turns the main loop in 20 ms steps and checks the condition after each turn; it returns
// false once the deadline passes, and even a condition already true costs one turn.
class DeviceWatchTest : public ShellWindowTest {
  protected:
    template <typename Condition> bool RunUntil(Condition condition, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            MainLoopTurn(20);
            if (condition()) return true;
        }
        return false;
    }
    SiteServer site_;
};

TEST_F(DeviceWatchTest, PluggingAndUnpluggingLeadToTheDevicePage) {
    ASSERT_TRUE(site_.running());
    site_.UseForServices();
    OpenMainWindow();
    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    // The voices item leads to page 3.
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemVoices));
    Settle();
    ASSERT_EQ(Ui().page, 3);
    // A plug-in item needs the selected device's POI folder: none yet.
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemFirstPlugin));
    Settle();
    EXPECT_EQ(Ui().page, 3);
    // Hidden so the test can see a new device bring the window back.
    ui::HideWindow(kMainWindow, true);

    navidevice::UnitOptions unit;
    unit.maps = {{"Western_Europe", "855", "2345"}};
    unit.currentMap = "Western_Europe";
    const std::string volume = home_ + "/gps";
    ASSERT_TRUE(navidevice::BuildClassicUnit(volume, unit));
    // No ResetVolumes here: the watch must notice the new drive by itself while the loop turns.
    setenv("NAVIKIT_DRIVES", ("E=" + volume).c_str(), 1);

    // Up to 25 seconds for the watch to find the unit and switch to page 0.
    ASSERT_TRUE(RunUntil([] { return Devices().deviceCount == 1 && Ui().page == 0; }, 25000));
    EXPECT_TRUE(t::WindowVisible(kMainWindow)) << "a new device brings the window back";
    EXPECT_EQ(Messages().scanWindow, -1) << "the hardware-scan notice is gone";
    EXPECT_EQ(Ui().hoverItem, 0);
    EXPECT_TRUE(SelectedDeviceHasFolder(SelectedMapFolderName()));

    // The item one after the first plug-in item opens page 5 with plug-in 1 selected.
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemFirstPlugin + 1));
    Settle();
    EXPECT_EQ(Ui().page, 5);
    EXPECT_EQ(Ui().selectedPlugin, 1);

    // Emptying the drive list unplugs the unit; the watch must drop it and return to page 0.
    setenv("NAVIKIT_DRIVES", "", 1);
    ASSERT_TRUE(RunUntil([] { return Devices().deviceCount == 0 && Ui().page == 0; }, 25000));
    EXPECT_FALSE(SelectedDeviceHasFolder(SelectedMapFolderName()));
}

} // namespace
