// The windowing layer driven as a user would, under the offscreen platform.
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace {

// Each test starts and ends with ResetForTests. Tests reuse the same window and gadget numbers
// (window 0, gadget 12), and the reset stops one test's objects from meeting the next.
class UiLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ui::Initialise(0, nullptr));
        ui::ResetForTests();
    }
    void TearDown() override { ui::ResetForTests(); }

    // Waits for the next program event that is not a window housekeeping event.
    static int NextEvent(int ms = 2000) {
        // Polls in 50 ms slices until the deadline. A plain call returns kEventNone on timeout,
        // which is how NextEvent(200) is used to show that no event came. Tests that want a size
        // or mouse-move event call WaitWindowEvent directly, because this loop drops those events.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            int event = ui::WaitWindowEvent(50);
            if (event == ui::kEventNone || event == ui::kEventSizeWindow || event == ui::kEventMoveWindow ||
                event == ui::kEventActivateWindow || event == ui::kEventDeactivateWindow ||
                event == ui::kEventMouseMove)
                continue;
            return event;
        }
        return ui::kEventNone;
    }

    // Reads events until a 20 ms wait finds none. It is called after building a window so that
    // events raised by creation are not taken as answers to the actions that follow.
    static void Drain() {
        while (ui::WaitWindowEvent(20) != ui::kEventNone) {
        }
    }
};

TEST_F(UiLayer, ClickOnButtonReportsItsGadgetAndWindow) {
    ASSERT_EQ(ui::OpenWindow(3, 0, 0, 400, 300, "Fenêtre", ui::kWindowCentered | ui::kWindowSystemMenu), 3);
    ASSERT_EQ(ui::ButtonGadget(12, 10, 10, 120, 30, "Connexion à Geomundo", ui::kButtonDefault), 12);
    ASSERT_EQ(ui::ButtonGadget(13, 10, 50, 120, 30, "Inscription"), 13);
    Drain();

    ASSERT_TRUE(ui::test::ClickGadget(13));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventGadget(), 13);
    EXPECT_EQ(ui::EventWindow(), 3);
    EXPECT_EQ(ui::EventType(), ui::kTypeLeftClick);

    // A disabled or hidden button cannot be clicked.
    ui::DisableGadget(12, true);
    EXPECT_FALSE(ui::test::ClickGadget(12));
    ui::DisableGadget(12, false);
    ui::HideGadget(12, true);
    EXPECT_FALSE(ui::test::ClickGadget(12));
    EXPECT_FALSE(ui::test::GadgetVisible(12));
    // Only a 50 ms wait follows, so this checks that the refused clicks queued no gadget event.
    EXPECT_EQ(ui::WaitWindowEvent(50) == ui::kEventGadget, false);

    // A real mouse click at the button's place goes through the toolkit to the same event.
    ASSERT_TRUE(ui::test::PostLeftClick(3, 20, 60));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventGadget(), 13);
}

TEST_F(UiLayer, FieldsCheckBoxesAndTheirStates) {
    ui::OpenWindow(0, 0, 0, 400, 300, "F", ui::kWindowSystemMenu);
    ui::StringGadget(10, 10, 10, 200, 20, "user");
    // A password field still hands its real text back to the program.
    ui::StringGadget(11, 10, 40, 200, 20, "secret", ui::kStringPassword);
    ui::CheckBoxGadget(201, 10, 70, 200, 20, "Activation mode Autorun USB");
    Drain();

    EXPECT_EQ(ui::GetGadgetText(10), "user");
    EXPECT_EQ(ui::GetGadgetText(11), "secret");
    ASSERT_TRUE(ui::test::TypeGadgetText(10, "Émile"));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventGadget(), 10);
    EXPECT_EQ(ui::EventType(), ui::kTypeChange);
    EXPECT_EQ(ui::GetGadgetText(10), "Émile");

    EXPECT_EQ(ui::GetGadgetState(201), 0);
    ASSERT_TRUE(ui::test::ClickGadget(201));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventGadget(), 201);
    EXPECT_EQ(ui::GetGadgetState(201), 1); // the state has flipped when the event arrives

    // Setting a state from the program raises no event.
    ui::SetGadgetState(201, 0);
    ui::SetGadgetText(10, "x");
    // SetGadgetText, like SetGadgetState above, raises no event, so the 200 ms wait comes back
    // empty.
    EXPECT_EQ(NextEvent(200), ui::kEventNone);
    EXPECT_EQ(ui::GetGadgetState(201), 0);
}

TEST_F(UiLayer, KeyboardShortcutsBecomeMenuEvents) {
    ui::OpenWindow(0, 0, 0, 400, 300, "F", ui::kWindowSystemMenu);
    ui::StringGadget(10, 10, 10, 200, 20, "user");
    // A modifier flag is ORed with the character code into one key value. The same value is passed
    // to PostKey and RemoveKeyboardShortcut.
    ui::AddKeyboardShortcut(0, ui::kShortcutControl | 'D', 8);
    ui::AddKeyboardShortcut(0, ui::kShortcutControl | 'Q', 9);
    ui::AddKeyboardShortcut(0, ui::kShortcutF1, 16);
    ui::AddKeyboardShortcut(0, ui::kShortcutReturn, 1000);
    // Focus is in the string field, so keys reach the window while a field has focus. Return is
    // the case that matters for the login field.
    ui::SetActiveGadget(10);
    Drain();

    struct Case {
        int key;
        int item;
    };
    for (Case c : {Case{ui::kShortcutControl | 'D', 8}, Case{ui::kShortcutControl | 'Q', 9},
                   Case{ui::kShortcutF1, 16}, Case{ui::kShortcutReturn, 1000}}) {
        ASSERT_TRUE(ui::test::PostKey(0, c.key));
        ASSERT_EQ(NextEvent(), ui::kEventMenu) << c.item;
        EXPECT_EQ(ui::EventMenu(), c.item);
        EXPECT_EQ(ui::EventWindow(), 0);
    }
    // Return typed in the login field still reaches the window's shortcut.
    EXPECT_EQ(ui::GetGadgetText(10), "user");

    ui::RemoveKeyboardShortcut(0, ui::kShortcutF1);
    ASSERT_TRUE(ui::test::PostKey(0, ui::kShortcutF1));
    // Once F1 is removed, the posted key gives no menu event.
    EXPECT_EQ(NextEvent(200), ui::kEventNone);
}

TEST_F(UiLayer, TimerDeliversEventsUntilRemoved) {
    ui::OpenWindow(0, 0, 0, 200, 100, "T", ui::kWindowInvisible);
    ui::AddWindowTimer(0, 16, 50);
    int period = 0;
    // TimerRunning also hands back the stored period through its out parameter.
    ASSERT_TRUE(ui::test::TimerRunning(0, 16, &period));
    EXPECT_EQ(period, 50);

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(NextEvent(2000), ui::kEventTimer);
    EXPECT_EQ(ui::EventTimer(), 16);
    EXPECT_EQ(ui::EventWindow(), 0);
    // Arrives near its period (generous bound: the machine is shared).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

    // A slow loop does not find a pile of ticks of the same timer.
    ui::ServeEventsFor(300);
    EXPECT_EQ(ui::WaitWindowEvent(0), ui::kEventTimer);
    EXPECT_NE(ui::WaitWindowEvent(0), ui::kEventTimer);

    ui::RemoveWindowTimer(0, 16);
    EXPECT_FALSE(ui::test::TimerRunning(0, 16));
    // Drain throws away any tick queued before the timer was removed, so the 200 ms wait shows
    // that no new ticks come.
    Drain();
    EXPECT_EQ(NextEvent(200), ui::kEventNone);
}

TEST_F(UiLayer, CloseBoxReportsAndLeavesTheDecisionToTheProgram) {
    ui::OpenWindow(0, 0, 0, 300, 200, "C", ui::kWindowSystemMenu);
    Drain();
    ASSERT_TRUE(ui::test::PostClose(0));
    // The close box only reports an event. The window stays open and visible until the program
    // hides or closes it itself.
    ASSERT_EQ(NextEvent(), ui::kEventCloseWindow);
    EXPECT_EQ(ui::EventWindow(), 0);
    EXPECT_TRUE(ui::IsWindow(0));
    EXPECT_TRUE(ui::test::WindowVisible(0));
    ui::HideWindow(0, true);
    EXPECT_FALSE(ui::test::WindowVisible(0));
    ui::CloseWindow(0);
    EXPECT_FALSE(ui::IsWindow(0));
}

TEST_F(UiLayer, WaitReturnsNothingWhenNothingHappens) {
    ui::OpenWindow(0, 0, 0, 300, 200, "C", ui::kWindowInvisible);
    Drain();
    EXPECT_EQ(ui::WaitWindowEvent(30), ui::kEventNone);
    // With no event, EventGadget and EventMenu answer -1.
    EXPECT_EQ(ui::EventGadget(), -1);
    EXPECT_EQ(ui::EventMenu(), -1);
}

class UiMenus : public UiLayer {
  protected:
    // Builds five titles. MenuBar adds a separator, which MenuItems lists as -1. CatchImage with
    // ui::Any hands back a new image number for a picture from the compiled resources.
    void BuildMenus() {
        ASSERT_EQ(ui::OpenWindow(0, 0, 0, 800, 610, "Geomundo Navi-Kit V3.4.2",
                                 ui::kWindowCentered | ui::kWindowSizeable | ui::kWindowSystemMenu),
                  0);
        int icon = ui::CatchImage(ui::Any, "images/tray.png");
        ASSERT_GE(icon, 0);
        ASSERT_EQ(ui::CreateMenu(0, 0), 0);
        ui::MenuTitle("&Fichier");
        ui::MenuItem(1, "Informations Système", icon);
        ui::MenuBar();
        ui::MenuItem(8, "Déconnexion de la Navi-Kit\tCtrl+D", icon);
        ui::MenuTitle("Appa&reil");
        ui::MenuItem(10, "Déconnecter l'appareil\tCtrl+U");
        ui::MenuTitle("&Liste POI");
        ui::MenuItem(100, "Zone de Danger Geomundo");
        ui::MenuTitle("&Outils");
        ui::MenuItem(30, "POI Installateur");
        ui::MenuTitle("&Aide");
        ui::MenuItem(16, "Mode d'emploi logiciel\tF1", icon);
        ui::MenuItem(17, "Support Technique");
        // Index 4 counts titles from 0, so it is the fifth title, "&Aide".
        ui::SetMenuTitleRightJustified(0, 4);
        ui::CreateStatusBar(0, 0);
        ui::StatusBarText(0, 0, "Geomundo Navi-Kit V3.4.2");
        Drain();
    }
};

TEST_F(UiMenus, HelpTitleSitsAtTheRightEnd) {
    BuildMenus();
    // Titles come back with their "&" access-key marks kept.
    EXPECT_EQ(ui::test::MenuTitles(0),
              (std::vector<std::string>{"&Fichier", "Appa&reil", "&Liste POI", "&Outils", "&Aide"}));
    EXPECT_EQ(ui::test::RightJustifiedTitle(0), "&Aide");
    EXPECT_TRUE(ui::test::RightTitleAtRightEdge(0));
    // Still at the right end after the window grows.
    Drain();
    ASSERT_TRUE(ui::test::PostResize(0, 1000, 650));
    // WaitWindowEvent is called directly here because NextEvent drops kEventSizeWindow.
    EXPECT_EQ(ui::WaitWindowEvent(500), ui::kEventSizeWindow);
    EXPECT_EQ(ui::EventWindow(), 0);
    // WindowWidth gives the inner width, which here equals the width the resize asked for.
    EXPECT_EQ(ui::WindowWidth(0), 1000);
    EXPECT_TRUE(ui::test::RightTitleAtRightEdge(0));
    // Its items still work.
    ASSERT_TRUE(ui::test::PostMenu(0, 17));
    ASSERT_EQ(NextEvent(), ui::kEventMenu);
    EXPECT_EQ(ui::EventMenu(), 17);
}

TEST_F(UiMenus, ItemsReportTheirNumberAndDisabledOnesStaySilent) {
    BuildMenus();
    // The -1 is the separator from MenuBar. Items are listed in the order they were added, across
    // all titles.
    EXPECT_EQ(ui::test::MenuItems(0), (std::vector<int>{1, -1, 8, 10, 100, 30, 16, 17}));
    // The item text is stored exactly as given, with the tab and the shortcut label.
    EXPECT_EQ(ui::test::MenuItemText(0, 8), "Déconnexion de la Navi-Kit\tCtrl+D");
    EXPECT_TRUE(ui::test::MenuItemHasIcon(0, 1));
    EXPECT_FALSE(ui::test::MenuItemHasIcon(0, 17));

    ASSERT_TRUE(ui::test::PostMenu(0, 1));
    ASSERT_EQ(NextEvent(), ui::kEventMenu);
    EXPECT_EQ(ui::EventMenu(), 1);
    EXPECT_EQ(ui::EventWindow(), 0);

    ui::DisableMenuItem(0, 100, true);
    EXPECT_FALSE(ui::test::MenuItemEnabled(0, 100));
    // Posting to a disabled item is refused: PostMenu returns false and no event follows.
    EXPECT_FALSE(ui::test::PostMenu(0, 100));
    EXPECT_EQ(NextEvent(200), ui::kEventNone);
    ui::DisableMenuItem(0, 100, false);
    EXPECT_TRUE(ui::test::MenuItemEnabled(0, 100));

    EXPECT_EQ(ui::test::StatusBarText(0), "Geomundo Navi-Kit V3.4.2");
    ui::StatusBarText(0, 0, "Veuillez renseigner les champs LOGIN et MOT DE PASSE...");
    EXPECT_EQ(ui::test::StatusBarText(0), "Veuillez renseigner les champs LOGIN et MOT DE PASSE...");
    EXPECT_GT(ui::MenuHeight(0), 0);
    EXPECT_GT(ui::StatusBarHeight(0), 0);
    // The inner area lies between the menu bar and the status bar.
    EXPECT_EQ(ui::WindowHeight(0), ui::WindowOuterHeight(0) - ui::MenuHeight(0) - ui::StatusBarHeight(0));
}

TEST_F(UiLayer, HiddenWindowKnowsItsInnerSizeAtOnce) {
    // The program measures its page area right after creating the window, shown or not.
    ASSERT_EQ(ui::OpenWindow(0, 0, 0, 800, 610, "M", ui::kWindowInvisible | ui::kWindowSizeable), 0);
    ui::CreateMenu(0, 0);
    ui::MenuTitle("&Fichier");
    ui::MenuItem(1, "Informations Système");
    ui::CreateStatusBar(0, 0);
    EXPECT_FALSE(ui::test::WindowVisible(0));
    EXPECT_EQ(ui::WindowWidth(0), 800);
    EXPECT_GT(ui::MenuHeight(0), 0);
    // 610 is the height requested at creation, so the inner height is known before the window has
    // ever been shown.
    EXPECT_EQ(ui::WindowHeight(0), 610 - ui::MenuHeight(0) - ui::StatusBarHeight(0));
    const int hiddenHeight = ui::WindowHeight(0);
    ui::HideWindow(0, false);
    ui::ServeEventsFor(20);
    // Showing the window and serving its events leaves the inner height as it was measured while
    // hidden.
    EXPECT_EQ(ui::WindowHeight(0), hiddenHeight);
}

TEST_F(UiMenus, PopupAndTrayMenus) {
    // The offscreen platform has no tray: play a desktop with one.
    setenv("NAVIKIT_TRAY", "1", 1);
    BuildMenus();
    ASSERT_EQ(ui::CreatePopupMenu(1), 1);
    ui::MenuItem(50, "Lancement Navi-Kit 3");
    ui::MenuBar();
    ui::MenuItem(55, "Quitter la Navi-Kit");
    int icon = ui::CatchImage(ui::Any, "images/tray.png");
    ASSERT_EQ(ui::AddSysTrayIcon(0, 0, icon), 0);
    ui::SysTrayIconToolTip(0, "Geomundo Navi-Kit V3.4.2");
    EXPECT_EQ(ui::test::TrayToolTip(0), "Geomundo Navi-Kit V3.4.2");

    ASSERT_TRUE(ui::test::PostTrayRightClick(0));
    ASSERT_EQ(NextEvent(), ui::kEventSysTray);
    // For a tray event, EventGadget carries the tray icon's number, here 0.
    EXPECT_EQ(ui::EventGadget(), 0);
    EXPECT_EQ(ui::EventType(), ui::kTypeRightClick);
    // Popup menu 1 is shown for window 0, so a chosen item arrives as a menu event on window 0.
    ui::DisplayPopupMenu(1, 0);
    EXPECT_EQ(ui::test::LastPopupMenu(), 1);
    ASSERT_TRUE(ui::test::ChoosePopupItem(55));
    ASSERT_EQ(NextEvent(), ui::kEventMenu);
    EXPECT_EQ(ui::EventMenu(), 55);
    EXPECT_EQ(ui::EventWindow(), 0);

    ASSERT_TRUE(ui::test::PostTrayDoubleClick(0));
    ASSERT_EQ(NextEvent(), ui::kEventSysTray);
    EXPECT_EQ(ui::EventType(), ui::kTypeLeftDoubleClick);

    // A desktop without a tray shows no icon to click.
    setenv("NAVIKIT_TRAY", "0", 1);
    EXPECT_FALSE(ui::SysTrayAvailable());
    EXPECT_FALSE(ui::test::PostTrayDoubleClick(0));
    // The variable is removed so that later tests see the platform's own tray answer.
    unsetenv("NAVIKIT_TRAY");
}

TEST_F(UiLayer, AnswererScriptsAndRecordsBoxes) {
    // Queued answers are used in order: the first box gets Yes and the second gets No.
    ui::test::QueueAnswer(ui::AnswerYes);
    ui::test::QueueAnswer(ui::AnswerNo);
    EXPECT_EQ(ui::MessageRequester("Geomundo Navi-Kit V3.4.2", "Voulez-vous quitter vraiment la Navi-Kit?",
                                   ui::Buttons::YesNo, ui::Icon::Question),
              ui::AnswerYes);
    EXPECT_EQ(ui::MessageRequester("T", "Encore?", ui::Buttons::YesNo, ui::Icon::Question), ui::AnswerNo);
    // No answer left: the default answer comes back without waiting for anyone.
    EXPECT_EQ(ui::MessageRequester("T [Erreur]", "Erreur: rien", ui::Buttons::Ok, ui::Icon::Error),
              ui::AnswerOk);
    // A YesNo box with nothing queued returns No, just as the Ok box above returned Ok.
    EXPECT_EQ(ui::MessageRequester("T", "Sûr?", ui::Buttons::YesNo, ui::Icon::Question), ui::AnswerNo);

    const auto &shown = ui::test::ShownBoxes();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Geomundo Navi-Kit V3.4.2");
    EXPECT_EQ(shown[0].text, "Voulez-vous quitter vraiment la Navi-Kit?");
    EXPECT_EQ(shown[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(shown[0].icon, ui::Icon::Question);
    EXPECT_TRUE(shown[0].scripted);
    EXPECT_EQ(shown[2].icon, ui::Icon::Error);
    // A box answered by default is recorded with scripted false.
    EXPECT_FALSE(shown[2].scripted);
    EXPECT_EQ(shown[3].answer, ui::AnswerNo);

    const std::string pattern = "Texte (*.zip)|*.7zip;*.zip|Tous les fichiers (*.*)|*.*";
    // File answers are queued in order: the path goes to the open requester and the empty string
    // to the save requester.
    ui::test::QueueFileAnswer("/tmp/pack.zip");
    ui::test::QueueFileAnswer("");
    EXPECT_EQ(ui::OpenFileRequester("POI Installeur", "", pattern), "/tmp/pack.zip");
    EXPECT_EQ(ui::SaveFileRequester("Rapport", "rapport.txt", "Texte|*.txt"), "");
    EXPECT_EQ(ui::test::PendingAnswers(), 0);
    // shown is a reference to the record that ShownBoxes returns, so it also sees the two file
    // boxes added after it was taken.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[4].kind, ui::test::BoxKind::OpenFile);
    EXPECT_EQ(shown[4].title, "POI Installeur");
    EXPECT_EQ(shown[4].pattern, pattern);
    EXPECT_EQ(shown[5].kind, ui::test::BoxKind::SaveFile);
    EXPECT_EQ(shown[5].defaultFile, "rapport.txt");
    ui::test::ClearShownBoxes();
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
}

TEST_F(UiLayer, BoxAskedByAWorkerShowsNothing) {
    ui::test::QueueAnswer(ui::AnswerYes);
    int answer = 0;
    std::string path = "x";
    std::thread worker([&] {
        answer = ui::MessageRequester("T", "?", ui::Buttons::YesNo, ui::Icon::Question);
        path = ui::OpenFileRequester("T", "", "*.*");
    });
    // The worker's answers are read only after join, so there is no race on answer and path.
    worker.join();
    EXPECT_EQ(answer, ui::AnswerNo);
    EXPECT_EQ(path, "");
    EXPECT_EQ(ui::test::PendingAnswers(), 1); // the script stays for the main thread
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
}

TEST_F(UiLayer, CanvasDrawsExactPixels) {
    // A 120 by 60 white image. Pixels that no call draws on stay white.
    int image = ui::CreateImage(ui::Any, 120, 60, ui::RGB(255, 255, 255));
    ASSERT_GE(image, 0);
    {
        ui::Canvas canvas(image);
        ASSERT_TRUE(canvas.Ok());
        canvas.Box(10, 10, 20, 10, ui::RGB(15, 143, 240));
        canvas.BoxOutline(40, 10, 10, 10, ui::RGB(128, 196, 250));
        canvas.LineXY(0, 59, 119, 59, ui::RGB(1, 2, 3));
        canvas.GradientRows(60, 0, 10, 49, ui::RGB(174, 218, 252), ui::RGB(255, 255, 255));
    }
    EXPECT_EQ(ui::ImagePixel(image, 10, 10), ui::RGB(15, 143, 240));
    // Box(10, 10, 20, 10) covers x 10 to 29 and y 10 to 19, so (29, 19) is its last pixel and (30,
    // 20) lies outside it.
    EXPECT_EQ(ui::ImagePixel(image, 29, 19), ui::RGB(15, 143, 240));
    EXPECT_EQ(ui::ImagePixel(image, 30, 20), ui::RGB(255, 255, 255));
    EXPECT_EQ(ui::ImagePixel(image, 40, 15), ui::RGB(128, 196, 250));
    EXPECT_EQ(ui::ImagePixel(image, 45, 15), ui::RGB(255, 255, 255)); // outline leaves the inside
    EXPECT_EQ(ui::ImagePixel(image, 0, 59), ui::RGB(1, 2, 3));
    EXPECT_EQ(ui::ImagePixel(image, 119, 59), ui::RGB(1, 2, 3));
    // Gradient rows: first and last row exact, a middle row rounded from the two ends.
    EXPECT_EQ(ui::ImagePixel(image, 65, 0), ui::RGB(174, 218, 252));
    EXPECT_EQ(ui::ImagePixel(image, 65, 48), ui::RGB(255, 255, 255));
    EXPECT_EQ(ui::ImagePixel(image, 65, 24), ui::RGB(215, 237, 254)); // 174+81/2, 218+37/2, 252+3/2
    // A point outside the image reads as 0.
    EXPECT_EQ(ui::ImagePixel(image, 500, 500), 0u);
}

TEST_F(UiLayer, CanvasTextChangesPixelsAndMeasures) {
    int font = ui::LoadFont(ui::Any, "Verdana", 12, ui::kFontBold);
    int image = ui::CreateImage(ui::Any, 200, 40, ui::RGB(255, 255, 255));
    ui::Canvas canvas(image);
    canvas.SetFont(font);
    const int width = canvas.TextWidth("Informations Système");
    EXPECT_GT(width, 60);
    EXPECT_GT(canvas.TextHeight("Ig"), 8);
    // DrawText returns the x just past the text, which is the start plus TextWidth: 5 + width.
    EXPECT_EQ(canvas.DrawText(5, 5, "Informations Système", ui::RGB(14, 115, 192)), 5 + width);
    int changed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (canvas.Point(x, y) != ui::RGB(255, 255, 255)) ++changed;
    // Counts every pixel that is no longer white. Bold text of this length should change well over
    // 50 of them.
    EXPECT_GT(changed, 50);
    // Nothing is drawn left of the start position.
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(canvas.Point(2, y), ui::RGB(255, 255, 255));

    // Opaque background fills the text's box.
    canvas.DrawText(5, 5, "x", ui::RGB(255, 255, 255), ui::RGB(0, 0, 0));
    // (5, 5) is the top-left of the text box. With an opaque black background it turns black even
    // though the text itself is white.
    EXPECT_EQ(canvas.Point(5, 5), ui::RGB(0, 0, 0));
}

TEST_F(UiLayer, ImagesDrawWithAlphaAndRoundTripAsPng) {
    int back = ui::CreateImage(ui::Any, 20, 20, ui::RGB(0, 0, 255));
    // The last argument asks for an alpha channel. Such an image starts fully transparent, as the
    // next check shows.
    int icon = ui::CreateImage(ui::Any, 10, 10, 0, true);
    ASSERT_GE(icon, 0);
    EXPECT_EQ(ui::ImagePixelAlpha(icon, 0, 0), 0);
    {
        ui::Canvas c(icon);
        c.Box(0, 0, 5, 10, ui::RGB(255, 0, 0)); // left half opaque red, right half transparent
    }
    {
        ui::Canvas c(back);
        c.DrawImage(icon, 0, 0);
        // At alpha 128, red over blue gives red 255*128/255 = 128 and blue 255*127/255 = 127. The
        // tolerance of 3 allows for rounding.
        c.DrawAlphaImage(icon, 10, 10, 128);
    }
    EXPECT_EQ(ui::ImagePixel(back, 2, 2), ui::RGB(255, 0, 0));
    EXPECT_EQ(ui::ImagePixel(back, 7, 2), ui::RGB(0, 0, 255)); // transparent part keeps the back
    ui::Colour half = ui::ImagePixel(back, 12, 12);
    EXPECT_NEAR(ui::Red(half), 128, 3);
    EXPECT_NEAR(ui::Blue(half), 127, 3);

    const std::string path = std::filesystem::temp_directory_path() / "ui_layer_test.png";
    ASSERT_TRUE(ui::SaveImagePng(back, path));
    int again = ui::LoadImage(ui::Any, path);
    ASSERT_GE(again, 0);
    EXPECT_EQ(ui::ImageWidth(again), 20);
    EXPECT_EQ(ui::ImagePixel(again, 2, 2), ui::RGB(255, 0, 0));
    std::remove(path.c_str());

    // Each way of failing returns -1: a missing file, bytes that are not a picture, a missing
    // resource and a zero width.
    EXPECT_EQ(ui::LoadImage(ui::Any, "/nonexistent/none.png"), -1);
    EXPECT_EQ(ui::CatchImageData(ui::Any, {'n', 'o', 't', ' ', 'p', 'n', 'g'}), -1);
    EXPECT_EQ(ui::CatchImage(ui::Any, "images/none.png"), -1);
    EXPECT_EQ(ui::CreateImage(ui::Any, 0, 10), -1);
}

TEST_F(UiLayer, ImageGadgetReportsMouseInWindowCoordinates) {
    ui::OpenWindow(0, 0, 0, 400, 300, "I", ui::kWindowSystemMenu);
    int picture = ui::CreateImage(ui::Any, 120, 200, ui::RGB(174, 218, 252));
    ASSERT_EQ(ui::ImageGadget(7, 0, 0, 120, 200, picture), 7);
    ui::ButtonGadget(14, 200, 10, 120, 26, "Déconnecter le GPS");
    Drain();
    EXPECT_EQ(ui::test::GadgetImagePixel(7, 5, 5), ui::RGB(174, 218, 252));
    // The picture covers x 0 to 119 and y 0 to 199 of window 0, so (50, 50) lands on gadget 7.
    EXPECT_EQ(ui::test::GadgetAt(0, 50, 50), 7);

    ASSERT_TRUE(ui::test::PostMouseMove(0, 50, 80));
    // Over the picture, a move arrives as a gadget event of type mouse move, not as
    // kEventMouseMove.
    ASSERT_EQ(ui::WaitWindowEvent(500), ui::kEventGadget);
    EXPECT_EQ(ui::EventGadget(), 7);
    EXPECT_EQ(ui::EventType(), ui::kTypeMouseMove);
    EXPECT_EQ(ui::WindowMouseX(0), 50);
    EXPECT_EQ(ui::WindowMouseY(0), 80);

    ASSERT_TRUE(ui::test::PostLeftClick(0, 60, 90));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventGadget(), 7);
    EXPECT_EQ(ui::EventType(), ui::kTypeLeftClick);
    EXPECT_EQ(ui::WindowMouseX(0), 60);

    // Over another part of the window the mouse is still followed.
    ASSERT_TRUE(ui::test::PostMouseMove(0, 250, 150));
    ASSERT_EQ(ui::WaitWindowEvent(500), ui::kEventMouseMove);
    EXPECT_EQ(ui::WindowMouseX(0), 250);

    // A disabled picture gets no clicks.
    ui::DisableGadget(7, true);
    ASSERT_TRUE(ui::test::PostLeftClick(0, 60, 90));
    EXPECT_EQ(NextEvent(200), ui::kEventNone);

    ASSERT_TRUE(ui::test::PostMouseLeave(0));
    Drain();
    // Once the mouse leaves, the window's mouse position reads -1.
    EXPECT_EQ(ui::WindowMouseX(0), -1);

    // Setting a new picture resizes the gadget to it and shows its pixels.
    int wide = ui::CreateImage(ui::Any, 300, 100, ui::RGB(1, 2, 3));
    ui::SetGadgetImage(7, wide);
    EXPECT_EQ(ui::GadgetWidth(7), 300);
    EXPECT_EQ(ui::test::GadgetImagePixel(7, 299, 99), ui::RGB(1, 2, 3));
    ui::SetGadgetZOrder(7, false);
    // The 300-wide picture now covers (250, 20) as well as the button does. After the picture is
    // sent down, the button is found there.
    EXPECT_EQ(ui::test::GadgetAt(0, 250, 20), 14); // the button is above the picture now
}

TEST_F(UiLayer, ListsWithColumnsTicksAndContextClicks) {
    ui::OpenWindow(0, 0, 0, 500, 400, "L", ui::kWindowSystemMenu);
    // Creates the list with its first column, "Fichier", 200 wide. AddGadgetColumn adds column 1.
    ASSERT_EQ(ui::ListIconGadget(120, 10, 10, 400, 200, "Fichier", 200,
                                 ui::kListCheckBoxes | ui::kListFullRowSelect),
              120);
    ui::AddGadgetColumn(120, 1, "Taille", 100);
    // A newline in the item text splits it into columns. Position -1 appends, while position 0 in
    // the third call inserts at the top.
    ui::AddGadgetItem(120, -1, "a.ov2\n12 Ko");
    ui::AddGadgetItem(120, -1, "b.ov2\n3 Ko");
    ui::AddGadgetItem(120, 0, "0.ov2\n1 Ko");
    EXPECT_EQ(ui::test::GadgetItems(120),
              (std::vector<std::string>{"0.ov2\n1 Ko", "a.ov2\n12 Ko", "b.ov2\n3 Ko"}));
    // Row 1 is "a.ov2" after the insert at the top, and column 1 holds "12 Ko".
    EXPECT_EQ(ui::GetGadgetItemText(120, 1, 1), "12 Ko");
    Drain();

    ASSERT_TRUE(ui::test::ToggleGadgetItem(120, 2));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventType(), ui::kTypeChange);
    EXPECT_TRUE(ui::GetGadgetItemState(120, 2) & ui::kItemChecked);
    EXPECT_FALSE(ui::GetGadgetItemState(120, 1) & ui::kItemChecked);

    ASSERT_TRUE(ui::test::RightClickGadgetItem(120, 1));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventType(), ui::kTypeRightClick);
    EXPECT_EQ(ui::GetGadgetState(120), 1);
    // GetGadgetText of a list gives the first column of the selected row, and the right click
    // selected row 1.
    EXPECT_EQ(ui::GetGadgetText(120), "a.ov2");

    ui::RemoveGadgetItem(120, 1);
    EXPECT_EQ(ui::CountGadgetItems(120), 2);
    ui::SetGadgetItemState(120, 0, ui::kItemChecked);
    EXPECT_EQ(ui::GetGadgetItemState(120, 0) & ui::kItemChecked, ui::kItemChecked);
    EXPECT_EQ(NextEvent(200), ui::kEventNone); // changes made by the program raise nothing
    ui::ClearGadgetItems(120);
    EXPECT_EQ(ui::CountGadgetItems(120), 0);
    // An empty list has no selection, so its state reads -1.
    EXPECT_EQ(ui::GetGadgetState(120), -1);

    ui::ComboBoxGadget(121, 10, 220, 200, 24);
    ui::AddGadgetItem(121, -1, "Toutes les Catégories...");
    ui::AddGadgetItem(121, -1, "Radars");
    ui::SetGadgetState(121, 0);
    // SetGadgetState raised no event, so the change event that follows comes from the user-style
    // selection alone.
    ASSERT_TRUE(ui::test::SelectGadgetItem(121, 1));
    ASSERT_EQ(NextEvent(), ui::kEventGadget);
    EXPECT_EQ(ui::EventGadget(), 121);
    EXPECT_EQ(ui::EventType(), ui::kTypeChange);
    EXPECT_EQ(ui::GetGadgetText(121), "Radars");

    ui::EditorGadget(122, 10, 250, 300, 100, ui::kEditorReadOnly);
    ui::AddGadgetItem(122, -1, "Pack Premium :");
    ui::AddGadgetItem(122, -1, "");
    ui::AddGadgetItem(122, -1, "Avec ce pack, vous pourrez :");
    EXPECT_EQ(ui::CountGadgetItems(122), 3);
    // Each added item is one line, the empty one included, and the text joins the lines with
    // newlines.
    EXPECT_EQ(ui::GetGadgetText(122), "Pack Premium :\n\nAvec ce pack, vous pourrez :");
    EXPECT_FALSE(ui::test::TypeGadgetText(122, "x")); // read only
}

TEST_F(UiLayer, FontFallbacksResolveToInstalledFamilies) {
    struct Case {
        const char *face;
        const char *linuxFace;
    };
    for (Case c : {Case{"Century Gothic", "URW Gothic"}, Case{"Verdana", "DejaVu Sans"},
                   Case{"Arial", "Liberation Sans"}}) {
        int font = ui::LoadFont(ui::Any, c.face, 10);
        ASSERT_GE(font, 0);
        EXPECT_EQ(ui::FontFamily(font), c.linuxFace) << c.face;
    }
    const int dpi = ui::DesktopDpiY();
    ASSERT_GT(dpi, 0);
    // The point size is scaled by 96/dpi and rounded by adding 0.5 before truncating. At 96 dpi 12
    // stays 12, and at 120 dpi 12*96/120 = 9.6 becomes 10.
    EXPECT_EQ(ui::ScaledPointSize(12), static_cast<int>(12 * 96.0 / dpi + 0.5));
    // An explicit number is used as given, unlike ui::Any, which hands back a new one.
    int bold = ui::LoadFont(3, "Verdana", 12, ui::kFontBold);
    EXPECT_EQ(bold, 3);
    EXPECT_EQ(ui::FontPointSize(3), ui::ScaledPointSize(12));

    ui::OpenWindow(0, 0, 0, 300, 200, "F", ui::kWindowSystemMenu);
    ui::ButtonGadget(12, 0, 0, 100, 30, "Connexion");
    ui::SetGadgetFont(12, 3);
    EXPECT_EQ(ui::test::GadgetFontFamily(12), "DejaVu Sans");
}

TEST_F(UiLayer, WindowStatesAndOpacity) {
    ui::OpenWindow(0, 0, 0, 800, 610, "M",
                   ui::kWindowSizeable | ui::kWindowSystemMenu | ui::kWindowMaximiseBox);
    // Sets 736 by 510 as the smallest size, which the refused resize below relies on.
    ui::WindowBounds(0, 736, 510);
    ui::SetWindowColor(0, ui::RGB(255, 255, 255));
    EXPECT_EQ(ui::test::WindowColour(0), ui::RGB(255, 255, 255));
    ui::SetWindowState(0, ui::kWindowMaximisedState);
    // The event loop runs briefly before the maximised state is read.
    ui::ServeEventsFor(50);
    EXPECT_TRUE(ui::test::WindowMaximised(0));
    ui::SetWindowState(0, ui::kWindowNormal);
    EXPECT_FALSE(ui::test::WindowMaximised(0));

    // Narrower than the minimum is refused.
    ui::ResizeWindow(0, ui::Ignore, ui::Ignore, 500, 400);
    EXPECT_GE(ui::WindowOuterWidth(0), 736);
    EXPECT_GE(ui::WindowOuterHeight(0), 510);

    ui::OpenWindow(1, 0, 0, 450, 550, "About",
                   ui::kWindowInvisible | ui::kWindowCenteredOnParent | ui::kWindowTool, 0);
    ui::StickyWindow(1, true);
    EXPECT_TRUE(ui::test::WindowStaysOnTop(1));
    for (int alpha : {0, 128, 255, 300}) {
        ui::SetWindowOpacity(1, alpha);
        // Opacity is capped at 255, so 300 reads back as 255.
        EXPECT_EQ(ui::test::WindowOpacity(1), alpha > 255 ? 255 : alpha);
    }
    ui::DisableWindow(0, true);
    EXPECT_FALSE(ui::test::WindowEnabled(0));
    EXPECT_FALSE(ui::test::PostKey(0, ui::kShortcutF1)); // a disabled window takes no keys
    ui::DisableWindow(0, false);
    ui::CloseWindow(0);
    EXPECT_FALSE(ui::IsWindow(1)); // children go with their parent
}

TEST_F(UiLayer, EveryCompiledPictureLoads) {
    // Goes two folders up from the test-data path to reach the folder that holds
    // resources/navikit.qrc.
    const auto source = std::filesystem::path(NAVIKIT_TEST_DATA).parent_path().parent_path();
    std::ifstream qrc(source / "resources" / "navikit.qrc");
    ASSERT_TRUE(qrc.good());
    const std::string text((std::istreambuf_iterator<char>(qrc)), std::istreambuf_iterator<char>());
    const std::regex file("<file>([^<]+)</file>");
    int count = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), file); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        int image = ui::CatchImage(ui::Any, name);
        ASSERT_GE(image, 0) << name;
        EXPECT_GT(ui::ImageWidth(image), 0) << name;
        ++count;
    }
    EXPECT_GT(count, 30);
    // The tray picture is drawn, not empty: its centre is opaque.
    int tray = ui::CatchImage(ui::Any, "images/tray.png");
    EXPECT_EQ(ui::ImagePixelAlpha(tray, 16, 16), 255);
    // The corner is transparent, so the picture is not a filled square.
    EXPECT_EQ(ui::ImagePixelAlpha(tray, 0, 0), 0);
}

TEST_F(UiLayer, ShutdownFreesEverythingAndCanStartAgain) {
    ui::OpenWindow(0, 0, 0, 300, 200, "S", ui::kWindowSystemMenu);
    ui::ButtonGadget(12, 0, 0, 100, 30, "OK");
    // Image number 5 is given explicitly, and the check below shows that Shutdown frees it along
    // with the window, the gadget and the timer.
    ui::CreateImage(5, 10, 10);
    ui::AddWindowTimer(0, 15, 10);
    ui::Shutdown();
    EXPECT_FALSE(ui::IsInitialised());
    EXPECT_FALSE(ui::IsWindow(0));
    EXPECT_FALSE(ui::IsGadget(12));
    EXPECT_FALSE(ui::IsImage(5));
    EXPECT_EQ(ui::WaitWindowEvent(10), ui::kEventNone);
    // After Shutdown the layer can be initialised again, and window number 0 is free for reuse.
    ASSERT_TRUE(ui::Initialise(0, nullptr));
    EXPECT_EQ(ui::OpenWindow(0, 0, 0, 300, 200, "S", ui::kWindowSystemMenu), 0);
}

TEST_F(UiLayer, ClipboardKeepsText) {
    ui::SetClipboardText("http://example.org/pack.zip");
    // The text is read back exactly as it was set.
    EXPECT_EQ(ui::GetClipboardText(), "http://example.org/pack.zip");
}

} // namespace
