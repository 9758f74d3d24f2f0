// Settings and about windows, driven through their own modal turns.
#include "shell_fixture.h"

#include "includes/include_about.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <filesystem>
#include <fstream>

namespace t = ui::test;

namespace {

// Adds helpers that drive the modal settings and about windows turn by turn, without a blocking
// loop.
class SettingsTest : public ShellWindowTest {
  protected:
    // Runs the window's turns until it asks to close (false when it never does).
    template <typename Turn> bool RunUntilClosed(Turn turn) {
        // Runs at most 100 turns of 10 each. A turn that returns false has asked to close, which
        // makes the result true.
        for (int i = 0; i < 100; ++i)
            if (!turn(10)) return true;
        return false;
    }
    // Runs a few settings turns, so that clicks and typing already queued are handled before the
    // checks.
    void Turns(int n = 5) {
        for (int i = 0; i < n; ++i)
            SettingsWindowTurn(10);
    }
};

TEST_F(SettingsTest, ProxyBoxDisablesTheFourFieldsAndTheirTextsAreStillKept) {
    // Set before the window opens, so the fields show these values. The port shows 8080, which
    // this test does not set.
    CurrentProxy().useProxy = 1;
    CurrentProxy().proxyServer = "proxy.example";
    OpenMainWindow();
    ASSERT_TRUE(OpenSettingsWindow());
    EXPECT_EQ(ui::GetWindowTitle(kSettingsWindow), std::string(kApplicationTitle) + " [Propriété]");
    // The main window is disabled while the settings window is open.
    EXPECT_FALSE(t::WindowEnabled(kMainWindow));
    EXPECT_EQ(t::GadgetText(kProxyServerField), "proxy.example");
    EXPECT_EQ(t::GadgetText(kProxyPortField), "8080");
    EXPECT_EQ(t::GadgetState(kCheckUseProxy), 1);
    ASSERT_TRUE(t::TypeGadgetText(kProxyPortField, "3128"));
    ASSERT_TRUE(t::TypeGadgetText(kProxyUserField, "marc"));
    ASSERT_TRUE(t::TypeGadgetText(kProxyPasswordField, "secret"));

    // The first click turns the proxy off and disables its four fields, and the second turns it
    // back on. The third, below, leaves it off for the save, and the texts typed earlier are still
    // stored.
    ASSERT_TRUE(t::ClickGadget(kCheckUseProxy));
    Turns();
    for (int field : {kProxyServerField, kProxyPortField, kProxyUserField, kProxyPasswordField})
        EXPECT_FALSE(t::GadgetEnabled(field)) << field;
    // Each click changes the setting on the turn, before Validate is pressed.
    EXPECT_EQ(CurrentProxy().useProxy, 0);
    ASSERT_TRUE(t::ClickGadget(kCheckUseProxy));
    Turns();
    for (int field : {kProxyServerField, kProxyPortField, kProxyUserField, kProxyPasswordField})
        EXPECT_TRUE(t::GadgetEnabled(field)) << field;
    ASSERT_TRUE(t::ClickGadget(kCheckUseProxy));

    ASSERT_TRUE(t::ClickGadget(kValidateButton));
    ASSERT_TRUE(RunUntilClosed(SettingsWindowTurn));
    // Called once the turns have asked to close. It removes the window and enables the main window
    // again.
    CloseSettingsWindow();
    EXPECT_FALSE(ui::IsWindow(kSettingsWindow));
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
    const ProxySettings &proxy = CurrentProxy();
    EXPECT_EQ(proxy.useProxy, 0);
    EXPECT_EQ(proxy.proxyServer, "proxy.example");
    EXPECT_EQ(proxy.proxyPort, 3128);
    EXPECT_EQ(proxy.proxyUser, "marc");
    EXPECT_EQ(proxy.proxyPassword, "secret");
}

TEST_F(SettingsTest, PortThatIsNotANumberBecomesZero) {
    OpenMainWindow();
    ASSERT_TRUE(OpenSettingsWindow());
    // The click turns the proxy on, so the port field can be typed into.
    ASSERT_TRUE(t::ClickGadget(kCheckUseProxy));
    Turns();
    ASSERT_TRUE(t::TypeGadgetText(kProxyPortField, "abc"));
    // The close box also stores the fields, and the text "abc" gives port 0.
    ASSERT_TRUE(t::PostClose(kSettingsWindow));
    ASSERT_TRUE(RunUntilClosed(SettingsWindowTurn));
    CloseSettingsWindow();
    EXPECT_EQ(CurrentProxy().proxyPort, 0);
}

TEST_F(SettingsTest, OptionBoxesFlipTheirOptionsAndFullScreenMaximisesOnClose) {
    OpenMainWindow();
    ASSERT_FALSE(t::WindowMaximised(kMainWindow));
    ASSERT_TRUE(OpenSettingsWindow());
    // The defaults are autorun on and topics off, and each click flips its option.
    EXPECT_EQ(t::GadgetState(kCheckAutorunUsb), 1);
    EXPECT_EQ(t::GadgetState(kCheckTopics), 0);
    ASSERT_TRUE(t::ClickGadget(kCheckFullScreen));
    ASSERT_TRUE(t::ClickGadget(kCheckTopics));
    ASSERT_TRUE(t::ClickGadget(kCheckAutorunUsb));
    Turns();
    EXPECT_EQ(CurrentSettings().fullScreen, 1);
    EXPECT_EQ(CurrentSettings().watchTopics, 1);
    EXPECT_EQ(CurrentSettings().autorunUsb, 0);
    ASSERT_TRUE(t::ClickGadget(kValidateButton));
    ASSERT_TRUE(RunUntilClosed(SettingsWindowTurn));
    CloseSettingsWindow();
    // Full screen takes effect as the window closes, by maximising the main window.
    EXPECT_TRUE(t::WindowMaximised(kMainWindow));
}

TEST_F(SettingsTest, StartWithSessionBoxNeedsTheAutostartEntry) {
    // Without an autostart entry the box is disabled and shown unchecked, and the stored value 1
    // is left as it was.
    CurrentSettings().noAutoStart = 1;
    OpenMainWindow();
    ASSERT_TRUE(OpenSettingsWindow());
    EXPECT_FALSE(t::GadgetEnabled(kCheckNoAutoStart));
    EXPECT_EQ(t::GadgetState(kCheckNoAutoStart), 0);
    ASSERT_TRUE(t::PostClose(kSettingsWindow));
    ASSERT_TRUE(RunUntilClosed(SettingsWindowTurn));
    CloseSettingsWindow();
    EXPECT_EQ(CurrentSettings().noAutoStart, 1) << "a disabled box changes nothing";

    // Writing the autostart entry under the test home enables the box, which then shows the stored
    // value 1. A click sets the value to 0.
    std::filesystem::create_directories(home_ + "/config/autostart");
    std::ofstream(AutostartEntryPath()) << "[Desktop Entry]\nExec=navikit /hide\n";
    ASSERT_TRUE(OpenSettingsWindow());
    EXPECT_TRUE(t::GadgetEnabled(kCheckNoAutoStart));
    EXPECT_EQ(t::GadgetState(kCheckNoAutoStart), 1);
    ASSERT_TRUE(t::ClickGadget(kCheckNoAutoStart));
    Turns();
    EXPECT_EQ(CurrentSettings().noAutoStart, 0);
    ASSERT_TRUE(t::PostClose(kSettingsWindow));
    ASSERT_TRUE(RunUntilClosed(SettingsWindowTurn));
    CloseSettingsWindow();
}

TEST_F(SettingsTest, AboutClosesOnAcceptAndOnReturn) {
    OpenMainWindow();
    ASSERT_TRUE(OpenAboutWindow());
    EXPECT_EQ(ui::GetWindowTitle(kAboutWindow), std::string(kApplicationTitle) + " [About]");
    EXPECT_TRUE(t::WindowVisible(kAboutWindow));
    EXPECT_TRUE(t::WindowStaysOnTop(kAboutWindow));
    EXPECT_EQ(t::WindowColour(kAboutWindow), ui::RGB(86, 177, 246));
    EXPECT_FALSE(t::WindowEnabled(kMainWindow));
    // Opacity is checked only where the platform supports it.
    if (ui::WindowOpacitySupported()) {
        EXPECT_EQ(t::WindowOpacity(kAboutWindow), 255);
    }
    EXPECT_EQ(t::GadgetText(kAcceptButton), "J'accepte");
    ASSERT_TRUE(t::ClickGadget(kAcceptButton));
    ASSERT_TRUE(RunUntilClosed(AboutWindowTurn));
    CloseAboutWindow();
    EXPECT_FALSE(ui::IsWindow(kAboutWindow));
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));

    ASSERT_TRUE(OpenAboutWindow());
    // Return closes the about window as Accept does. Neither way opens any document, as the last
    // check shows.
    ASSERT_TRUE(t::PostKey(kAboutWindow, ui::kShortcutReturn));
    ASSERT_TRUE(RunUntilClosed(AboutWindowTurn));
    CloseAboutWindow();
    EXPECT_TRUE(Opened().empty());
}

TEST_F(SettingsTest, LicenceButtonOpensTheLicenceTopicAndCloses) {
    OpenMainWindow();
    ASSERT_TRUE(OpenAboutWindow());
    // The licence button opens the licence topic and also closes the about window.
    ASSERT_TRUE(t::ClickGadget(kLicenceButton));
    ASSERT_TRUE(RunUntilClosed(AboutWindowTurn));
    CloseAboutWindow();
    const std::vector<std::string> opened = Opened(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Shell().programFolder + "help/ContratdeLicencedelUtilisateurFi.htm");
}

} // namespace

TEST_F(SettingsTest, StartedHiddenTheAboutBoxLeavesOnlyTheTray) {
    // The program is started hidden. The about box still shows itself, and when it closes, the
    // main window stays hidden but is enabled again.
    Shell().hidden = true;
    OpenMainWindow();
    ASSERT_FALSE(t::WindowVisible(kMainWindow));
    ASSERT_TRUE(OpenAboutWindow());
    EXPECT_TRUE(t::WindowVisible(kAboutWindow));
    ASSERT_TRUE(t::ClickGadget(kAcceptButton));
    ASSERT_TRUE(RunUntilClosed(AboutWindowTurn));
    CloseAboutWindow();
    Settle();
    EXPECT_FALSE(t::WindowVisible(kMainWindow));
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
    EXPECT_TRUE(t::TrayExists(kTrayIcon));
    // The tray is the way in.
    ASSERT_TRUE(t::PostTrayDoubleClick(kTrayIcon));
    Settle();
    EXPECT_TRUE(t::WindowVisible(kMainWindow));
}

// Behind a proxy the site cannot be reached before the proxy is set: the settings open logged out.
TEST_F(SettingsTest, SettingsOpenWhileLoggedOutFromTheMenuAndTheTray) {
    OpenMainWindow();
    ASSERT_FALSE(Ui().loggedIn);
    EXPECT_TRUE(t::MenuItemEnabled(kMenuBar, kItemSettings));
    EXPECT_TRUE(t::MenuItemEnabled(kTrayMenu, kItemSettings));

    // Both items can be chosen (a disabled item cannot) and reach the loop; the loop's dispatch of
    // item 14 opens the settings window whatever the login state.
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemSettings));
    ASSERT_EQ(ui::WaitWindowEvent(100), ui::kEventMenu);
    ASSERT_EQ(ui::EventMenu(), kItemSettings);

    ASSERT_TRUE(t::PostTrayRightClick(kTrayIcon));
    Settle();
    ASSERT_EQ(t::LastPopupMenu(), kTrayMenu);
    // The tray menu's settings item reaches the loop as the same menu event.
    ASSERT_TRUE(t::ChoosePopupItem(kItemSettings));
    ASSERT_EQ(ui::WaitWindowEvent(100), ui::kEventMenu);
    ASSERT_EQ(ui::EventMenu(), kItemSettings);
}
