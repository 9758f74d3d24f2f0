// The main window as a user meets it: logged-out screen, menus, tray, login, close and quit.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace t = ui::test;

namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ShellWindowTest, LoggedOutScreenShowsOnlyTheLoginBox) {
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
    const int boxX = (width - 340) / 2;
    const int fieldX = ui::GadgetX(kLoginField), fieldY = ui::GadgetY(kLoginField);
    EXPECT_EQ(fieldX, boxX + 10);
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, boxX, fieldY), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, boxX + 1, fieldY), ui::RGB(128, 196, 250));
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, 0, 10), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kLoggedOutPicture, width / 2, 5), ui::RGB(255, 255, 255));
    // The logos stand in the bottom band, whose rows are otherwise one colour each.
    const int height = ui::GadgetHeight(kLoggedOutPicture);
    for (int row : {height - 76, height - 60}) {
        const ui::Colour band = t::GadgetImagePixel(kLoggedOutPicture, 3, row);
        int drawn = 0;
        for (int x = 3; x < width - 3; ++x)
            drawn += t::GadgetImagePixel(kLoggedOutPicture, x, row) != band;
        EXPECT_GT(drawn, 60) << "row " << row;
    }
    EXPECT_EQ(t::GadgetAt(kMainWindow, fieldX + 5, fieldY + 5), kLoginField);

    EXPECT_TRUE(t::TrayExists(kTrayIcon));
    EXPECT_EQ(t::TrayToolTip(kTrayIcon), kApplicationTitle);
    const std::pair<int, int> timers[] = {{15, 10000}, {16, 5000}, {17, 10000}, {18, 720000}};
    for (const auto &[timer, period] : timers) {
        int running = 0;
        EXPECT_TRUE(t::TimerRunning(kMainWindow, timer, &running)) << timer;
        EXPECT_EQ(running, period) << timer;
    }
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
    for (int item : {1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 30, 31, 32, 33, 34, 100})
        EXPECT_FALSE(t::MenuItemEnabled(kMenuBar, item)) << item;
    for (int item : {9, 14, 16, 17, 18, 19, 53, 54})
        EXPECT_TRUE(t::MenuItemEnabled(kMenuBar, item)) << item;
    EXPECT_EQ(t::MenuItemText(kMenuBar, 32), "Navi-Kit GPSQuickFix");
    EXPECT_EQ(t::MenuItemText(kMenuBar, 34), "Navigate3 File Deleter");
    EXPECT_EQ(t::MenuItemText(kMenuBar, 8), "Déconnexion de la Navi-Kit\tCtrl+D");
    EXPECT_EQ(t::MenuItems(kTrayMenu), (std::vector<int>{50, -1, 51, 52, 53, 54, -1, 14, -1, 55}));

    // Every item carries its picture except the support entry; the tray menu's items too.
    for (int item : t::MenuItems(kMenuBar)) {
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
    EXPECT_TRUE(t::ShownBoxes().empty());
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
    EXPECT_EQ(t::StatusBarText(kMainWindow), "Login ou Mot de Passe incorect...");

    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    EXPECT_EQ(t::StatusBarText(kMainWindow), "Bienvenue demo (Membre d'honneur) - Membre VIP");
    for (int item : {1, 2, 3, 4, 5, 6, 7, 8, 10, 14, 30, 31, 32, 100})
        EXPECT_TRUE(t::MenuItemEnabled(kMenuBar, item)) << item;
    EXPECT_TRUE(t::GadgetVisible(kEjectButton));
    EXPECT_EQ(ui::GadgetX(kEjectButton), Ui().innerWidth - 130);
    EXPECT_TRUE(t::GadgetVisible(kLeftMenuSurface));
    EXPECT_TRUE(t::GadgetEnabled(kLeftMenuSurface));
    for (int control : {kLoginField, kPasswordField, kConnectButton, kRegisterButton})
        EXPECT_FALSE(t::GadgetVisible(control)) << control;
    // The page header of the device page, and nothing below it yet.
    EXPECT_TRUE(t::GadgetVisible(kHeaderPicture));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 300, 0), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 300, 1), ui::RGB(128, 196, 250));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 400, 2), ui::RGB(176, 219, 252));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 400, 48), ui::RGB(252, 253, 255));
    EXPECT_EQ(t::GadgetImagePixel(kHeaderPicture, 400, 50), ui::RGB(255, 255, 255));
    // The page picture stands left of the title, over the colour run.
    int pictured = 0;
    for (int y = 3; y <= 48; ++y)
        for (int x = 24; x < 72; ++x)
            pictured += t::GadgetImagePixel(kHeaderPicture, x, y) != ui::Colour(HeaderRowColour(y));
    EXPECT_GT(pictured, 48 * 48 / 4);

    // A page without a builder leaves its area empty: the previous page's controls go.
    ui::UseGadgetList(kMainWindow);
    for (int control : {kFirstPageControl, kFirstPageControl + 4})
        ASSERT_EQ(ui::TextGadget(control, 130, 60, 100, 20, "ancienne page"), control);
    Ui().pageControlCount = 4;
    RegisterPageBuilder(6, 0, nullptr);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemReportForm));
    Settle();
    EXPECT_EQ(Ui().page, 6);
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
    ASSERT_FALSE(std::filesystem::exists(config));
    ASSERT_TRUE(t::PostClose(kMainWindow));
    Settle();
    EXPECT_FALSE(t::WindowVisible(kMainWindow));
    EXPECT_FALSE(Ui().loggedIn);
    EXPECT_EQ(t::StatusBarText(kMainWindow), kApplicationTitle);
    EXPECT_NE(ReadFile(config).find("[USER] " + EncodeText("demo") + "\r\n"), std::string::npos);
    EXPECT_FALSE(Shell().quitRequested);

    // Item 9 asks first; Yes closes like the close box.
    ASSERT_TRUE(t::PostTrayDoubleClick(kTrayIcon));
    Settle();
    t::QueueAnswer(ui::AnswerNo);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemClose));
    Settle();
    EXPECT_TRUE(t::WindowVisible(kMainWindow));
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemClose));
    Settle();
    EXPECT_FALSE(t::WindowVisible(kMainWindow));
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
    for (int page = 0; page <= 6; ++page)
        for (int subPage = 0; subPage <= 3; ++subPage)
            EXPECT_TRUE(
                std::filesystem::exists(Shell().programFolder + "help/" + HelpTopicForPage(page, subPage)))
                << page << "/" << subPage;
}

} // namespace
