// The GPS QuickFix updater with its window, over the real main window: the main window waits
// disabled while the panel follows the download and the extraction, then everything closes by itself.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_ephem_updater.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"
#include "tools/navikit-device/device_builder.h"

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;
namespace t = ui::test;

namespace {

// The fixture builds a classic unit in a folder, maps drive E to it, rereads the volumes, loads
// the site configuration and scans, so device 1 exists before the main window opens.
class QuickFixWindow : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        unit_ = home_ + "/vol-e";
        navidevice::UnitOptions unit;
        unit.serial = "KX0001"; // TomTom Start 20: globalLocate
        // A time in seconds since the epoch lying in the past, so the final check that the expiry
        // is later than now shows that the update wrote a new one.
        unit.expiry = 1600000000;
        ASSERT_TRUE(navidevice::BuildClassicUnit(unit_, unit));
        // The program finds drives through this variable; ResetVolumes makes it read the new value
        // before ScanDevices.
        setenv("NAVIKIT_DRIVES", ("E=" + unit_).c_str(), 1);
        os::ResetVolumes();
        ASSERT_TRUE(LoadSiteConfiguration());
        // Set after LoadSiteConfiguration, so the loaded configuration does not replace it.
        Site().quickFixReferenceTime = QuickFixReferenceTime();
        ScanDevices();
        // Chip 2 is the kind the serial is meant to give; the file checked at the end depends on
        // it.
        ASSERT_EQ(DeviceEntry(1).gpsChip, 2);
        OpenMainWindow();
    }
    void TearDown() override {
        // The observer captures the test's locals by reference, so it is cleared before anything
        // else can call it after the test body has ended.
        SetEphemerisObserver(nullptr);
        ResetDevices();
        ResetSiteData();
        os::ResetVolumes();
        ShellWindowTest::TearDown();
    }
    std::string unit_;
    SiteServer site_;
};

TEST_F(QuickFixWindow, PanelFollowsTheUpdateWhileTheMainWindowWaits) {
    std::vector<std::string> statuses;
    bool mainWindowWaited = true;
    // Called on each panel change: keeps every status and stays true only if the main window was
    // disabled at every call, so a single enabled call makes it false for good.
    SetEphemerisObserver([&](const EphemerisPanel &panel) {
        statuses.push_back(panel.status);
        mainWindowWaited = mainWindowWaited && !t::WindowEnabled(kMainWindow);
    });
    // UpdateEphemeris runs to its end before returning, so the checks that follow see the finished
    // state.
    ASSERT_TRUE(UpdateEphemeris());
    EXPECT_TRUE(mainWindowWaited);
    // After the run the main window is enabled again, and the final status says the fix is
    // current.
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Votre version de GPSquickFix est à jour.");
    EXPECT_TRUE(fs::exists(unit_ + "/ephem/lto2.dat")) << "the globalLocate cabinet";
    EXPECT_GT(DeviceEntry(1).quickFixExpiry, static_cast<int32_t>(std::time(nullptr)));
    EXPECT_TRUE(t::ShownBoxes().empty());
}

} // namespace
