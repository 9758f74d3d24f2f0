// The main window as a user meets it: logged-out screen, menus, tray, login, close and quit.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_maincontrole.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace t = ui::test;

namespace {

// Reads the whole file in binary mode, so the "\r\n" that the configuration check searches for is
// kept. If the file cannot be read, nothing is inserted and the result is an empty string, so that
// search fails.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ShellWindowTest, LoggedOutScreenShowsOnlyTheLoginBox) {
    // Set before the window opens, so the login field shows the saved user name.
    CurrentSettings().user = "alice";
    OpenMainWindow();
    EXPECT_EQ(ui::GetWindowTitle(kMainWindow), kApplicationTitle);
    EXPECT_EQ(t::StatusBarText(kMainWindow), kApplicationTitle);
    EXPECT_TRUE(t::WindowVisible(kMainWindow));
    EXPECT_EQ(t::GadgetText(kLoginField), "alice");
    for (int control : {kLoginField, kPasswordField, kConnectButton, kRegisterButton, kLoggedOutPicture})
        EXPECT_TRUE(t::GadgetVisible(control)) << control;
    EXPECT_FALSE(t::GadgetVisible(kEjectButton));
    EXPECT_FALSE(t::GadgetVisible(kLeftMenuSurface));
    EXPECT_FALSE(t::GadgetEnabled(kLeftMenuSurface));
    EXPECT_EQ(t::GadgetText(kConnectButton), "Connexion à Geomundo");
    EXPECT_EQ(t::GadgetToolTip(kEjectButton), "Ejection du GPS");

    // The login box is drawn in the middle of the picture with the fields inside it.
    const int width = ui::GadgetWidth(kLoggedOutPicture);
    // The login box is 340 wide and centred in the picture. For example, a picture 740 wide gives
    // boxX = 200 and a login field at x = 210.
    const int boxX = (width - 340) / 2;
    const int fieldX = ui::GadgetX(kLoginField), fieldY = ui::GadgetY(kLoginField);
    EXPECT_EQ(fieldX, boxX + 10);
    // The box's left edge column has the border colour, and the column just right of it has the
    // fill colour.
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, boxX, fieldY), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, boxX + 1, fieldY), ui::RGB(128, 196, 250));
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, 0, 10), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, width / 2, 5), ui::RGB(255, 255, 255));
    // The logos stand in the bottom band, whose rows are otherwise one colour each.
    const int height = ui::GadgetHeight(kLoggedOutPicture);
    // Checks two rows of the bottom band, 76 and 60 pixels above the bottom. Each row's band
    // colour is taken at x = 3, and more than 60 pixels that differ from it across the row means
    // logos were drawn there.
    for (int row : {height - 76, height - 60}) {
        const ui::Colour band = t::GadgetImagePixel(kLoggedOutPicture, 3, row);
        int drawn = 0;
        for (int x = 3; x < width - 3; ++x)
            drawn += t::GadgetImagePixel(kLoggedOutPicture, x, row) != band;
        EXPECT_GT(drawn, 60) << "row " << row;
    }
    // The hit test lands on the field, not on the picture drawn under it.
    EXPECT_EQ(t::GadgetAt(kMainWindow, fieldX + 5, fieldY + 5), kLoginField);

    EXPECT_TRUE(t::TrayExists(kTrayIcon));
    EXPECT_EQ(t::TrayToolTip(kTrayIcon), kApplicationTitle);
    // Each pair is a timer number and the period it must be running with, which TimerRunning
    // returns through its out parameter.
    const std::pair<int, int> timers[] = {{15, 10000}, {16, 5000}, {17, 10000}, {18, 720000}};
    for (const auto &[timer, period] : timers) {
        int running = 0;
        EXPECT_TRUE(t::TimerRunning(kMainWindow, timer, &running)) << timer;
        EXPECT_EQ(running, period) << timer;
    }
    // Each pair is a key combination and the menu item it fires. Ctrl+D goes to item 8, whose text
    // below shows that shortcut, and Return goes to item 1000.
    const std::pair<int, int> shortcuts[] = {{ui::kShortcutControl | 'D', 8},
                                             {ui::kShortcutControl | 'Q', 9},
                                             {ui::kShortcutControl | 'U', 10},
                                             {ui::kShortcutF1, 16},
                                             {ui::kShortcutReturn, 1000}};
    for (const auto &[shortcut, item] : shortcuts) {
        int bound = 0;
        EXPECT_TRUE(t::ShortcutBound(kMainWindow, shortcut, &bound));
        EXPECT_EQ(bound, item);
    }
}

TEST_F(ShellWindowTest, MenusHaveHelpAtTheRightAndWaitForLogin) {
    OpenMainWindow();
    EXPECT_EQ(t::MenuTitles(kMainWindow),
              (std::vector<std::string>{"&Fichier", "Appa&reil", "&Liste POI", "&Outils", "&Aide"}));
    EXPECT_EQ(t::RightJustifiedTitle(kMainWindow), "&Aide");
    EXPECT_TRUE(t::RightTitleAtRightEdge(kMainWindow));
    // These items stay disabled until login. The next list holds the items usable while logged
    // out, such as close (9) and settings (14).
    for (int item : {1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 30, 31, 32, 33, 34, 100})
        EXPECT_FALSE(t::MenuItemEnabled(kMenuBar, item)) << item;
    for (int item : {9, 14, 16, 17, 18, 19, 53, 54})
        EXPECT_TRUE(t::MenuItemEnabled(kMenuBar, item)) << item;
    EXPECT_EQ(t::MenuItemText(kMenuBar, 32), "Navi-Kit GPSQuickFix");
    EXPECT_EQ(t::MenuItemText(kMenuBar, 34), "Navigate3 File Deleter");
    EXPECT_EQ(t::MenuItemText(kMenuBar, 8), "Déconnexion de la Navi-Kit\tCtrl+D");
    // The -1 entries are separators, which the loops below skip.
    EXPECT_EQ(t::MenuItems(kTrayMenu), (std::vector<int>{50, -1, 51, 52, 53, 54, -1, 14, -1, 55}));

    // Every item carries its picture except the support entry; the tray menu's items too.
    for (int item : t::MenuItems(kMenuBar)) {
        // Separators carry no icon, so they are skipped. In the menu bar only the support item is
        // expected without one.
        if (item != -1) {
            EXPECT_EQ(t::MenuItemHasIcon(kMenuBar, item), item != kItemSupport) << item;
        }
    }
    for (int item : t::MenuItems(kTrayMenu)) {
        if (item != -1) {
            EXPECT_TRUE(t::MenuItemHasIcon(kTrayMenu, item)) << item;
        }
    }
}

TEST_F(ShellWindowTest, LoginNeedsBothFields) {
    OpenMainWindow();
    ASSERT_TRUE(t::TypeGadgetText(kLoginField, "demo"));
    // An empty password is sent with the button here. Below, an empty login is sent with the
    // Return key, so both paths to the login are checked.
    ASSERT_TRUE(t::TypeGadgetText(kPasswordField, ""));
    ASSERT_TRUE(t::ClickGadget(kConnectButton));
    Settle();
    EXPECT_EQ(t::StatusBarText(kMainWindow), "Veuillez renseigner les champs LOGIN et MOT DE PASSE...");
    ASSERT_TRUE(t::TypeGadgetText(kLoginField, ""));
    ASSERT_TRUE(t::TypeGadgetText(kPasswordField, "demo"));
    t::PostKey(kMainWindow, ui::kShortcutReturn);
    Settle();
    EXPECT_EQ(t::StatusBarText(kMainWindow), "Veuillez renseigner les champs LOGIN et MOT DE PASSE...");
    EXPECT_FALSE(Ui().loggedIn);
    // A missing field is reported only in the status bar, without any message box.
    EXPECT_TRUE(t::ShownBoxes().empty());
}

TEST_F(ShellWindowTest, LoginThatFailedOnTheNetworkDoesNotBlameThePassword) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    site.UseForServices();
    OpenMainWindow();
    LogInAs("demo", "faux");
    ASSERT_EQ(t::StatusBarText(kMainWindow), "Login et/ou Mot de Passe incorrect...");
    site.Stop();
    // The answer is queued before the action, so the error box shown by the login is answered at
    // once.
    t::QueueAnswer(ui::AnswerOk);
    LogInAs("demo", "demo");
    EXPECT_FALSE(Ui().loggedIn);
    ASSERT_FALSE(t::ShownBoxes().empty());
    EXPECT_EQ(t::ShownBoxes().back().text, "Erreur: Connexion impossible à votre compte Geomundo...");
    // After a network failure the status bar goes back to the title, with no password message.
    EXPECT_EQ(t::StatusBarText(kMainWindow), kApplicationTitle);
}

TEST_F(ShellWindowTest, SavedPasswordWithPlusAndPercentLogsInAgain) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    site.UseForServices();
    // The password holds '+', '%41' and a space, each of which changes meaning under URL form
    // encoding. It must survive the login, the configuration file and a second login unchanged.
    const std::string password = "a+b%41 c";
    OpenMainWindow();
    LogInAs("plus", password);
    ASSERT_TRUE(Ui().loggedIn);
    // The folder is created before the close, which writes the configuration file.
    std::filesystem::create_directories(Shell().workFolder + "navikit");
    ASSERT_TRUE(t::PostClose(kMainWindow)); // logs out and writes the configuration file
    Settle();
    ASSERT_FALSE(Ui().loggedIn);

    // Clears the settings held in memory, so the values checked next can only come from the file
    // just written.
    ResetConfiguration();
    ASSERT_TRUE(ReadConfiguration(ConfigurationPath()));
    EXPECT_EQ(CurrentSettings().savePassword, 1);
    EXPECT_EQ(CurrentSettings().password, password);
    // Brings back the window that the close hid.
    ASSERT_TRUE(t::PostTrayDoubleClick(kTrayIcon));
    Settle();
    LogInAs(CurrentSettings().user, CurrentSettings().password);
    EXPECT_TRUE(Ui().loggedIn);
}

TEST_F(ShellWindowTest, LoginSwitchesToTheLoggedInScreen) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    site.UseForServices();
    OpenMainWindow();

    LogInAs("demo", "faux");
    EXPECT_FALSE(Ui().loggedIn);
    EXPECT_EQ(t::StatusBarText(kMainWindow), "Login et/ou Mot de Passe incorrect...");
    t::PostKey(kMainWindow, ui::kShortcutReturn);
    Settle();
    // A second Return after a refused login gives a different status text, and this checks its
    // exact spelling.
    EXPECT_EQ(t::StatusBarText(kMainWindow), "Login ou Mot de Passe incorect...");

    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    EXPECT_EQ(t::StatusBarText(kMainWindow), "Bienvenue demo (Membre d'honneur) - Membre VIP");
    for (int item : {1, 2, 3, 4, 5, 6, 7, 8, 10, 14, 30, 31, 32, 100})
        EXPECT_TRUE(t::MenuItemEnabled(kMenuBar, item)) << item;
    EXPECT_TRUE(t::GadgetVisible(kEjectButton));
    // The eject button stands 130 pixels left of the window's inner width.
    EXPECT_EQ(ui::GadgetX(kEjectButton), Ui().innerWidth - 130);
    EXPECT_TRUE(t::GadgetVisible(kLeftMenuSurface));
    EXPECT_TRUE(t::GadgetEnabled(kLeftMenuSurface));
    for (int control : {kLoginField, kPasswordField, kConnectButton, kRegisterButton})
        EXPECT_FALSE(t::GadgetVisible(control)) << control;
    // The page header of the device page, and nothing below it yet.
    EXPECT_TRUE(t::GadgetVisible(kHeaderPicture));
    // The header's top rows form a run of colours: border on row 0, then lighter rows, then white
    // from row 50.
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 300, 0), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 300, 1), ui::RGB(128, 196, 250));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 400, 2), ui::RGB(176, 219, 252));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 400, 48), ui::RGB(252, 253, 255));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 400, 50), ui::RGB(255, 255, 255));
    // The page picture stands left of the title, over the colour run.
    int pictured = 0;
    // Scans a 48 by 46 area (x 24 to 71, y 3 to 48) against HeaderRowColour(y), the colour each
    // row would have without the picture. More than a quarter of 48*48, which is 576 pixels, must
    // differ.
    for (int y = 3; y <= 48; ++y)
        for (int x = 24; x < 72; ++x)
            pictured += t::GadgetImagePixel(kHeaderPicture, x, y) != ui::Colour(HeaderRowColour(y));
    EXPECT_GT(pictured, 48 * 48 / 4);

    // A page without a builder leaves its area empty: the previous page's controls go.
    ui::UseGadgetList(kMainWindow);
    // Makes only the first page control and the one four numbers later. With pageControlCount set
    // to 4, both belong to the current page.
    for (int control : {kFirstPageControl, kFirstPageControl + 4})
        ASSERT_EQ(ui::TextGadget(control, 130, 60, 100, 20, "ancienne page"), control);
    Ui().pageControlCount = 4;
    // Gives page 6 no builder, so switching to it must only clear the old page.
    RegisterPageBuilder(6, 0, nullptr);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemReportForm));
    Settle();
    EXPECT_EQ(Ui().page, 6);
    // The loop is inclusive up to kFirstPageControl + 4, so it covers both controls made above.
    for (int control = kFirstPageControl; control <= kFirstPageControl + Ui().pageControlCount; ++control)
        EXPECT_FALSE(ui::IsGadget(control)) << control;

    // Logout goes back to the login screen.
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemLogout));
    Settle();
    EXPECT_FALSE(Ui().loggedIn);
    EXPECT_EQ(t::StatusBarText(kMainWindow), kApplicationTitle);
    EXPECT_TRUE(t::GadgetVisible(kConnectButton));
    EXPECT_FALSE(t::GadgetVisible(kEjectButton));
    EXPECT_FALSE(t::MenuItemEnabled(kMenuBar, 1));
    // Logout also clears the user id held in the settings.
    EXPECT_TRUE(CurrentSettings().userId.empty());
}

TEST_F(ShellWindowTest, ClosingHidesToTheTrayAndOnlyQuitEnds) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    site.UseForServices();
    OpenMainWindow();

    // Logged out: the window hides, nothing else.
    ASSERT_TRUE(t::PostClose(kMainWindow));
    Settle();
    EXPECT_FALSE(t::WindowVisible(kMainWindow));
    EXPECT_FALSE(Shell().quitRequested);
    ASSERT_TRUE(t::PostTrayDoubleClick(kTrayIcon));
    Settle();
    EXPECT_TRUE(t::WindowVisible(kMainWindow));

    // Logged in: logout, configuration written, window hidden.
    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    const std::string config = ConfigurationPath();
    // The file is absent before the close, so the [USER] line found below was written by this
    // close.
    ASSERT_FALSE(std::filesystem::exists(config));
    ASSERT_TRUE(t::PostClose(kMainWindow));
    Settle();
    EXPECT_FALSE(t::WindowVisible(kMainWindow));
    EXPECT_FALSE(Ui().loggedIn);
    EXPECT_EQ(t::StatusBarText(kMainWindow), kApplicationTitle);
    // The configuration line is "[USER] ", the encoded name and a CRLF ending.
    EXPECT_NE(ReadFile(config).find("[USER] " + EncodeText("demo") + "\r\n"), std::string::npos);
    EXPECT_FALSE(Shell().quitRequested);

    // Item 9 asks first; Yes closes like the close box.
    ASSERT_TRUE(t::PostTrayDoubleClick(kTrayIcon));
    Settle();
    // No keeps the window shown. Yes, below, hides it as the close box does, but the program still
    // does not quit.
    t::QueueAnswer(ui::AnswerNo);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemClose));
    Settle();
    EXPECT_TRUE(t::WindowVisible(kMainWindow));
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemClose));
    Settle();
    EXPECT_FALSE(t::WindowVisible(kMainWindow));
    // At least two boxes are recorded, one for each close question asked.
    ASSERT_GE(t::ShownBoxes().size(), 2u);
    EXPECT_EQ(t::ShownBoxes().back().text, "Voulez-vous quitter vraiment la Navi-Kit?");
    EXPECT_FALSE(Shell().quitRequested);

    // The tray's last item ends the loop, after its question.
    ASSERT_TRUE(t::PostTrayRightClick(kTrayIcon));
    Settle();
    ASSERT_EQ(t::LastPopupMenu(), kTrayMenu);
    t::QueueAnswer(ui::AnswerNo);
    ASSERT_TRUE(t::ChoosePopupItem(kItemQuit));
    Settle();
    // Answering No to the quit question leaves the program running.
    EXPECT_FALSE(Shell().quitRequested);
    ASSERT_TRUE(t::PostTrayRightClick(kTrayIcon));
    Settle();
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::ChoosePopupItem(kItemQuit));
    RunEventLoop(); // returns once the quit is asked
    EXPECT_TRUE(Shell().quitRequested);
    EXPECT_EQ(t::ShownBoxes().back().text, "Voulez-vous fermer le logiciel Navi-Kit?");
    EXPECT_EQ(t::ShownBoxes().back().icon, ui::Icon::Question);
}

TEST_F(ShellWindowTest, HelpOpensTheTopicOfThePage) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    site.UseForServices();
    OpenMainWindow();
    // F1 while logged out opens the topic for the logged-out page. After login, the POI
    // uninstaller page's help and then the support item are opened, in that order.
    ASSERT_TRUE(t::PostKey(kMainWindow, ui::kShortcutF1));
    Settle();
    LogInAs("demo", "demo");
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemPoiUninstaller));
    Settle();
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemHelp));
    Settle();
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemSupport));
    Settle();
    const std::vector<std::string> opened = Opened(3);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], Shell().programFolder + "help/InformationsSystme.htm");
    EXPECT_EQ(opened[1], Shell().programFolder + "help/POIDsinstalleur.htm");
    EXPECT_EQ(opened[2], site.Url("/forum/viewforum.php?f=165"));
    // Every pair of page 0 to 6 and sub-page 0 to 3, 28 in all, must name a help file that exists
    // in the program folder.
    for (int page = 0; page <= 6; ++page)
        for (int subPage = 0; subPage <= 3; ++subPage)
            EXPECT_TRUE(
                std::filesystem::exists(Shell().programFolder + "help/" + HelpTopicForPage(page, subPage)))
                << page << "/" << subPage;
}

// Numbers of the page controls still in existence (whatever the page that made them).
std::vector<int> PageControlsLeft() {
    // Scans the 200 numbers that start at kFirstPageControl.
    std::vector<int> left;
    for (int control = kFirstPageControl; control < kFirstPageControl + 200; ++control)
        if (ui::IsGadget(control)) left.push_back(control);
    return left;
}

TEST_F(ShellWindowTest, LogoutAndCloseLeaveACleanLoginScreen) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    site.UseForServices();
    RegisterDevicePage();
    OpenMainWindow();

    // The three ways out of the logged-in state: the logout key, the close box, and the close item
    // with its question.
    enum class Way { Logout, Close, CloseItem };
    for (Way way : {Way::Logout, Way::Close, Way::CloseItem}) {
        // Failures are labelled with the way's number, from 0 to 2.
        SCOPED_TRACE(static_cast<int>(way));
        LogInAs("demo", "demo");
        ASSERT_TRUE(Ui().loggedIn);
        ASSERT_FALSE(PageControlsLeft().empty()) << "the device page shows its controls";

        if (way == Way::Logout) {
            // Ctrl+D is bound to the logout item.
            ASSERT_TRUE(t::PostKey(kMainWindow, ui::kShortcutControl | 'D'));
        } else if (way == Way::Close) {
            ASSERT_TRUE(t::PostClose(kMainWindow));
        } else {
            t::QueueAnswer(ui::AnswerYes);
            ASSERT_TRUE(t::PostMenu(kMainWindow, kItemClose));
        }
        Settle();
        ASSERT_FALSE(Ui().loggedIn);
        // Logout leaves the window shown. Both closes hide it, so the tray brings it back before
        // the screen is checked.
        if (way != Way::Logout) {
            EXPECT_FALSE(t::WindowVisible(kMainWindow));
            ASSERT_TRUE(t::PostTrayDoubleClick(kTrayIcon));
            Settle();
        }
        ASSERT_TRUE(t::WindowVisible(kMainWindow));

        EXPECT_EQ(PageControlsLeft(), std::vector<int>{});
        EXPECT_FALSE(t::GadgetVisible(kHeaderPicture));
        EXPECT_FALSE(t::GadgetVisible(kLeftMenuSurface));
        for (int control : {kLoginField, kPasswordField, kConnectButton, kRegisterButton}) {
            ASSERT_TRUE(t::GadgetVisible(control)) << control;
            // Nothing lies over the login box: a click there reaches the control itself.
            EXPECT_EQ(t::GadgetAt(kMainWindow, ui::GadgetX(control) + 5, ui::GadgetY(control) + 5), control);
        }
    }
    // Clears the builder and the handler of page 0, so that tests run later in the same process
    // start without them.
    RegisterPageBuilder(0, 0, nullptr);
    RegisterPageEventHandler(0, 0, nullptr);
}

TEST_F(ShellWindowTest, WindowKeepsItsMinimumSize) {
    OpenMainWindow();
    // A size below the minimum is raised to at least 736 by 510.
    ASSERT_TRUE(t::PostResize(kMainWindow, 300, 200));
    Settle();
    EXPECT_GE(ui::WindowOuterWidth(kMainWindow), 736);
    EXPECT_GE(ui::WindowOuterHeight(kMainWindow), 510);
    // A larger size is taken as asked.
    ASSERT_TRUE(t::PostResize(kMainWindow, 900, 700));
    Settle();
    EXPECT_EQ(ui::WindowOuterWidth(kMainWindow), 900);
    EXPECT_EQ(ui::WindowOuterHeight(kMainWindow), 700);
}

TEST_F(ShellWindowTest, NamesFromTheSiteAndPluginsShowTheirAmpersand) {
    ResetSiteData();
    // The '&' and "&&" in names from the site and from plugins must be shown as they are, not
    // taken as mnemonic markers.
    Site().poiPacks.push_back(PoiPack{"Restaurants & Fast-Food"});
    Site().poiPacks.push_back(PoiPack{"Radars &&Co"});
    PluginEntry plugin;
    plugin.name = "Sauvegarde & Restauration";
    plugin.external = true;
    PluginTable().push_back(plugin);
    // The plugin just pushed is the last one in the table, so its item is kItemFirstPlugin plus
    // its index, which is size - 1.
    const int pluginItem = kItemFirstPlugin + static_cast<int>(PluginTable().size()) - 1;
    OpenMainWindow();

    const struct {
        int item;
        const char *shown;
    } cases[] = {{kItemZoneList + 1, "Restaurants & Fast-Food"},
                 {kItemZoneList + 2, "Radars &&Co"},
                 {pluginItem, "Sauvegarde & Restauration"}};
    for (const auto &c : cases) {
        EXPECT_EQ(t::MenuItemShownText(kMenuBar, c.item), c.shown) << c.item;
        // An empty mnemonic means the '&' underlined no letter.
        EXPECT_EQ(t::MenuItemMnemonic(kMenuBar, c.item), "") << c.item;
    }
    // The program's own titles keep their mnemonics.
    EXPECT_EQ(t::MenuTitles(kMainWindow)[1], "Appa&reil");
    // Leaves the site data reset, as it was at the start of the test.
    ResetSiteData();
}

// A desktop without a tray (stock GNOME, a bare X session): the window never hides, and the program
// can be quit from its own menu.
TEST_F(ShellWindowTest, WithoutATrayClosingMinimisesAndFichierQuits) {
    // The variable is set before the window opens, and it turns the tray off. The tray
    // double-click then returns false, because there is no tray to receive it.
    setenv("NAVIKIT_TRAY", "0", 1);
    SiteServer site;
    ASSERT_TRUE(site.running());
    site.UseForServices();
    OpenMainWindow();
    EXPECT_FALSE(t::PostTrayDoubleClick(kTrayIcon));

    const std::vector<int> items = t::MenuItems(kMenuBar);
    const auto quit = std::find(items.begin(), items.end(), kItemQuit);
    ASSERT_NE(quit, items.end());
    // In the Fichier menu, right after "Fermer la NaviKit", usable before login.
    EXPECT_EQ(*(quit - 1), kItemClose);
    EXPECT_EQ(t::MenuItemText(kMenuBar, kItemQuit), "Quitter la Navi-Kit");
    EXPECT_TRUE(t::MenuItemEnabled(kMenuBar, kItemQuit));

    // Logged out: the close box minimises.
    ASSERT_TRUE(t::PostClose(kMainWindow));
    Settle();
    EXPECT_TRUE(t::WindowVisible(kMainWindow));
    EXPECT_TRUE(t::WindowMinimised(kMainWindow));
    ShowMainWindow(); // what a click on its task-bar button does
    Settle();
    EXPECT_FALSE(t::WindowMinimised(kMainWindow));

    // Logged in: the close logs out and writes the configuration as with a tray, then minimises.
    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    ASSERT_TRUE(t::PostClose(kMainWindow));
    Settle();
    EXPECT_FALSE(Ui().loggedIn);
    // As with a tray, the close while logged in writes the configuration file.
    EXPECT_TRUE(std::filesystem::exists(ConfigurationPath()));
    EXPECT_TRUE(t::WindowVisible(kMainWindow));
    EXPECT_TRUE(t::WindowMinimised(kMainWindow));
    ShowMainWindow();
    Settle();

    // The menu's quit asks the tray's question.
    t::QueueAnswer(ui::AnswerNo);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemQuit));
    Settle();
    EXPECT_FALSE(Shell().quitRequested);
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemQuit));
    RunEventLoop(); // returns once the quit is asked
    EXPECT_TRUE(Shell().quitRequested);
    EXPECT_EQ(t::ShownBoxes().back().text, "Voulez-vous fermer le logiciel Navi-Kit?");
}

TEST_F(ShellWindowTest, StartedHiddenTheWindowWaitsInTheTrayOrMinimised) {
    const struct {
        const char *tray;
        bool visible;
        bool minimised;
    } cases[] = {{"1", false, false}, {"0", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tray);
        setenv("NAVIKIT_TRAY", c.tray, 1);
        // The UI and page state are reset in each round, so the second window opens fresh under
        // the new tray setting.
        ui::ResetForTests();
        ResetPageState();
        Shell().hidden = true;
        OpenMainWindow();
        EXPECT_EQ(t::WindowVisible(kMainWindow), c.visible);
        EXPECT_EQ(t::WindowMinimised(kMainWindow), c.minimised);
    }
}

TEST_F(ShellWindowTest, WithATrayTheMenuBarHasNoQuitItem) {
    // A tray is required here, because without one the quit item is in the menu bar, as the test
    // above shows.
    ASSERT_TRUE(ui::SysTrayAvailable());
    OpenMainWindow();
    EXPECT_FALSE(t::MenuItemExists(kMenuBar, kItemQuit));
    EXPECT_TRUE(t::MenuItemExists(kTrayMenu, kItemQuit));
}

} // namespace
