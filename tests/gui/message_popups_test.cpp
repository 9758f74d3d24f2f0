// Pop-up notifications in their own windows: slots, show rules, clicks, expiry and the member row.
#include "shell_fixture.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_loading.h"
#include "includes/include_message.h"
#include "includes/include_system.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <cstdlib>

namespace t = ui::test;

namespace {

// Time seen by the pop-ups through SetPopupClock, in the unit of kPopupLifetimeMs. Tests move it
// by hand to step across the lifetime exactly.
int64_t fakeNow = 0;
int64_t FakeClock() {
    return fakeNow;
}

class PopupTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        // Set before OpenMainWindow, so notifications are shown in windows of their own.
        setenv("NAVIKIT_NOTIFICATIONS", "window", 1);
        ResetSiteData();
        fakeNow = 1'000'000;
        // The fake clock is installed before the window opens, so no pop-up ever reads real time.
        SetPopupClock(FakeClock);
        OpenMainWindow();
    }
    void TearDown() override {
        unsetenv("NAVIKIT_NOTIFICATIONS");
        ResetSiteData();
        ShellWindowTest::TearDown();
    }

    // Every request gets number 3 and the same title, author and link. The click test expects that
    // link under the forum path.
    static NotificationRequest Request(int kind) {
        NotificationRequest request;
        request.kind = kind;
        request.number = 3;
        request.title = "Titre";
        request.author = "Auteur";
        request.link = "viewtopic.php?t=1#p2";
        return request;
    }
    // Counts slots in use whose window still exists.
    static int ShownCount() {
        int count = 0;
        for (const PopupSlot &slot : Messages().slots)
            count += slot.kind != 0 && ui::IsWindow(slot.window);
        return count;
    }
    // Topic i gets author "Auteur i", title "Sujet i" and link t=i#pi; the last two fields stay
    // empty.
    static void AddTopics(int count) {
        for (int i = 1; i <= count; ++i)
            Site().topics.push_back({"Auteur " + std::to_string(i), "Sujet " + std::to_string(i),
                                     "viewtopic.php?t=" + std::to_string(i) + "#p" + std::to_string(i), "",
                                     ""});
    }
};

TEST_F(PopupTest, NewTopicsStackUpwardsAtTheLowerRight) {
    AddTopics(3);
    // Settle lets the main loop see the count. The count drops back to 0 once the pop-ups are
    // shown.
    Site().newTopicCount = 3;
    Settle();
    EXPECT_EQ(Site().newTopicCount, 0);
    EXPECT_EQ(ui::CurrentGadgetList(), kMainWindow) << "the pages keep building into the main window";
    for (int n = 0; n < 3; ++n) {
        const PopupSlot &slot = Messages().slots[n];
        ASSERT_EQ(slot.kind, kNotifyTopic) << n;
        EXPECT_EQ(slot.request.title, "Sujet " + std::to_string(n + 1));
        EXPECT_EQ(slot.request.author, "Auteur " + std::to_string(n + 1));
        ASSERT_TRUE(ui::IsWindow(slot.window));
        EXPECT_TRUE(t::WindowVisible(slot.window));
        EXPECT_TRUE(t::WindowStaysOnTop(slot.window));
        EXPECT_EQ(t::WindowOpacity(slot.window), kPopupOpacity);
        // Each slot sits 102 pixels above the previous one: slot 0's top is at desktop bottom
        // minus 102, slot 2's at minus 306.
        EXPECT_EQ(ui::WindowX(slot.window), ui::DesktopX() + ui::DesktopWidth() - 552);
        EXPECT_EQ(ui::WindowY(slot.window), ui::DesktopY() + ui::DesktopHeight() - 102 * (n + 1));
        EXPECT_EQ(ui::WindowWidth(slot.window), kPopupWidth);
        EXPECT_EQ(ui::WindowHeight(slot.window), kPopupHeight);
    }
    // Only three topics, so the fourth slot stays empty.
    EXPECT_EQ(Messages().slots[3].kind, 0);
    // The picture: a black frame around the blue fill.
    const int picture = Messages().slots[0].picture;
    EXPECT_EQ(t::GadgetImagePixel(picture, 0, 0), ui::RGB(0, 0, 0));
    EXPECT_EQ(t::GadgetImagePixel(picture, 549, 99), ui::RGB(0, 0, 0));
    EXPECT_EQ(t::GadgetImagePixel(picture, 545, 3), static_cast<ui::Colour>(0xC0730E));
}

TEST_F(PopupTest, ShowRules) {
    // The kinds are shown one after another from cleared slots; accepted means ShowNotification
    // gave an index of 0 or more.
    struct Case {
        std::vector<int> kinds; // shown in order
        std::vector<bool> accepted;
    };
    // A second update is refused as well; topic and member pop-ups stack; one of each different
    // kind is taken; kinds 0, 5 and -1 are refused.
    const Case cases[] = {
        {{kNotifyMessages, kNotifyMessages}, {true, false}}, // one private-message pop-up at a time
        {{kNotifyUpdate, kNotifyUpdate}, {true, false}},
        {{kNotifyTopic, kNotifyTopic}, {true, true}},
        {{kNotifyMembers, kNotifyMembers}, {true, true}},
        {{kNotifyMessages, kNotifyUpdate, kNotifyTopic}, {true, true, true}},
        {{0, 5, -1}, {false, false, false}},
    };
    for (const Case &c : cases) {
        ResetMessages();
        for (size_t i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ(ShowNotification(Request(c.kinds[i])) >= 0, c.accepted[i]) << "kind " << c.kinds[i];
    }
    // A released slot is taken again, the lowest first.
    ResetMessages();
    for (int i = 0; i < 3; ++i)
        ShowNotification(Request(kNotifyTopic));
    // Slots 0, 1 and 2 are in use; once slot 1 is freed, the next topic takes 1 rather than 3.
    ClosePopup(1);
    EXPECT_EQ(ShowNotification(Request(kNotifyTopic)), 1);
}

TEST_F(PopupTest, TwelveTopicsGiveElevenPopups) {
    AddTopics(12);
    Site().newTopicCount = 12;
    Settle();
    // Twelve topics but only kPopupSlotCount windows; slots 0 to 10 hold the first eleven in
    // order.
    EXPECT_EQ(ShownCount(), kPopupSlotCount);
    EXPECT_EQ(Messages().slots[10].request.title, "Sujet 11");
    // With every slot taken, any kind gets -1.
    EXPECT_EQ(ShowNotification(Request(kNotifyMembers)), -1) << "no free slot";
}

TEST_F(PopupTest, WorkerCountsAreBoundChecked) {
    AddTopics(2);
    Site().newTopicCount = 7; // more than the list holds
    Site().onlineUsers.push_back({"Nanou", "", 2});
    Site().onlineUsers.push_back({"Géo", "", 4});
    // Of the indexes 0, 2, 9, -3 and 1, only 0 and 1 fall inside the two-user list. The pop-up
    // holds both users, the rank 4 one ahead of the rank 2 one.
    Site().newUserIndexes = {0, 2, 9, -3, 1};
    Site().newUserCount = 4;
    // Two unread messages give a private-message pop-up whose number is 2, and that number appears
    // in its first body line.
    Site().messagesToAnnounce = 2;
    Settle();
    EXPECT_EQ(Site().newUserCount, 0);
    EXPECT_EQ(Site().messagesToAnnounce, 0);
    EXPECT_EQ(Messages().slots[0].kind, kNotifyTopic);
    EXPECT_EQ(Messages().slots[1].kind, kNotifyTopic);
    ASSERT_EQ(Messages().slots[2].kind, kNotifyMembers);
    const auto &members = Messages().slots[2].request.members;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "Géo");
    EXPECT_EQ(members[0].rankLevel, 4);
    EXPECT_EQ(members[1].name, "Nanou");
    ASSERT_EQ(Messages().slots[3].kind, kNotifyMessages);
    EXPECT_EQ(Messages().slots[3].request.number, 2);
    EXPECT_EQ(PopupBody(Messages().slots[3].request)[0],
              "Vous avez actuellement 2 message(s) privé non lu...");
}

TEST_F(PopupTest, UnclickedPopupsCloseAfterTenSeconds) {
    const int first = ShowNotification(Request(kNotifyTopic));
    fakeNow += 4000;
    // The first pop-up is shown at time t, the second at t+4000.
    const int second = ShowNotification(Request(kNotifyMessages));
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    const int window = Messages().slots[first].window;
    fakeNow += kPopupLifetimeMs - 4000;
    MainLoopTurn(0);
    // After this, the time is t+kPopupLifetimeMs, so the first pop-up's age equals the lifetime.
    // It still shows, so only an age above the lifetime closes it.
    EXPECT_EQ(Messages().slots[first].kind, kNotifyTopic) << "exactly ten seconds: still shown";
    fakeNow += 1;
    MainLoopTurn(0);
    EXPECT_EQ(Messages().slots[first].kind, 0);
    EXPECT_FALSE(ui::IsWindow(window));
    EXPECT_EQ(Messages().slots[second].kind, kNotifyMessages);
    // The time is now t+kPopupLifetimeMs+4001, which makes the second pop-up's age the lifetime
    // plus 1.
    fakeNow += 4000;
    MainLoopTurn(0);
    EXPECT_EQ(ShownCount(), 0);
}

TEST_F(PopupTest, ClicksOpenTheForumAndReleaseTheSlot) {
    // Fresh slots give the three kinds indexes 0, 1 and 2.
    const int topic = ShowNotification(Request(kNotifyTopic));
    const int inbox = ShowNotification(Request(kNotifyMessages));
    const int members = ShowNotification(Request(kNotifyMembers));
    const int window = Messages().slots[topic].window;
    ASSERT_TRUE(t::ClickGadget(Messages().slots[topic].picture));
    Settle();
    EXPECT_EQ(Messages().slots[topic].kind, 0);
    EXPECT_FALSE(ui::IsWindow(window));
    ASSERT_TRUE(t::ClickGadget(Messages().slots[inbox].picture));
    Settle();
    ASSERT_TRUE(t::ClickGadget(Messages().slots[members].picture));
    Settle();
    EXPECT_EQ(ShownCount(), 0);
    const auto opened = Opened(2);
    ASSERT_EQ(opened.size(), 2u) << "a member pop-up opens nothing";
    // The topic click opens the request's link under the forum path; the inbox click opens the
    // private-message inbox.
    EXPECT_EQ(opened[0], SiteUrl("//forum/viewtopic.php?t=1#p2"));
    EXPECT_EQ(opened[1], SiteUrl("//forum/ucp.php?i=pm&folder=inbox"));
}

TEST_F(PopupTest, LongMemberRowEndsWithEllipsis) {
    // Each case holds the name widths, how many names get an x, whether the row is cut, and where
    // "[...]" starts.
    struct Case {
        std::vector<int> widths;
        size_t drawn;
        bool truncated;
        int ellipsisX;
    };
    // Names start at x = 80 with 8 pixels between them; none may pass x = 472.
    const Case cases[] = {
        {{100, 100, 176}, 3, false, 0}, // the last one ends exactly at 472
        {{100, 100, 177}, 2, true, 296},
        {{393}, 0, true, 80},
        {{}, 0, false, 0},
    };
    // 80+100+8+100+8+176 is exactly 472, so all three names fit. With 177 the third would end at
    // 473, so it is dropped and "[...]" goes at 80+100+8+100+8 = 296. A single 393-wide name
    // already ends at 473, so nothing is placed and the ellipsis sits at 80.
    for (const Case &c : cases) {
        const MemberRow row = LayoutMemberRow(c.widths, 80, 8);
        EXPECT_EQ(row.x.size(), c.drawn);
        EXPECT_EQ(row.truncated, c.truncated);
        if (c.truncated) {
            EXPECT_EQ(row.ellipsisX, c.ellipsisX);
        }
    }
    // Drawn: many members (in their rank's green) end the row with "[...]" in white, where the
    // layout puts it, and nothing is drawn past it.
    NotificationRequest request = Request(kNotifyMembers);
    for (int i = 0; i < 30; ++i)
        request.members.push_back({"Membre" + std::to_string(i), 4});
    int ellipsisX = 0, ellipsisWidth = 0, textHeight = 0;
    {
        // The widths are measured with the small font on a scratch image. The block ends before
        // ShowNotification, so the scratch canvas is already released when the pop-up draws.
        const int scratch = ui::CreateImage(ui::Any, 10, 10);
        ui::Canvas canvas(scratch);
        ASSERT_TRUE(canvas.Ok());
        canvas.SetFont(kFontSmall);
        std::vector<int> widths;
        for (const NotificationMember &member : request.members)
            widths.push_back(canvas.TextWidth(member.name));
        const MemberRow row = LayoutMemberRow(widths, 80, 8);
        ASSERT_TRUE(row.truncated);
        ellipsisX = row.ellipsisX;
        ellipsisWidth = canvas.TextWidth("[...]");
        textHeight = canvas.TextHeight("[...]");
    }
    const int n = ShowNotification(request);
    ASSERT_GE(n, 0);
    const int picture = Messages().slots[n].picture;
    // Any channel above 200 counts, so smoothed edges of the white text are still found.
    auto whitish = [](ui::Colour c) { return ui::Red(c) > 200 && ui::Green(c) > 200 && ui::Blue(c) > 200; };
    int whiteInEllipsis = 0, whiteBefore = 0;
    for (int y = 40; y < 44 + textHeight; ++y) {
        for (int x = ellipsisX; x < ellipsisX + ellipsisWidth; ++x)
            whiteInEllipsis += whitish(t::GadgetImagePixel(picture, x, y));
        // Scanning stops 8 pixels before the ellipsis, which leaves out the gap before it.
        for (int x = 80; x < ellipsisX - 8; ++x)
            whiteBefore += whitish(t::GadgetImagePixel(picture, x, y));
    }
    EXPECT_GE(whiteInEllipsis, 6) << "\"[...]\" ends the row at x = " << ellipsisX;
    EXPECT_EQ(whiteBefore, 0) << "the names keep their rank colour";
    bool drawnPastLimit = false;
    // Every pixel from 2 past the ellipsis end up to x 547, rows 30 to 69, must keep the fill
    // colour.
    for (int x = ellipsisX + ellipsisWidth + 2; x < 548; ++x)
        for (int y = 30; y < 70; ++y)
            drawnPastLimit =
                drawnPastLimit || t::GadgetImagePixel(picture, x, y) != static_cast<ui::Colour>(0xC0730E);
    EXPECT_FALSE(drawnPastLimit) << "nothing drawn right of the row's end";
}

TEST_F(PopupTest, PopupsAreServedWhileAModalWindowWaits) {
    // The download window's loop has the hand, as while a file or a list comes down.
    ASSERT_TRUE(OpenDownloadWindow("Navi-Kit Downloader", ""));
    ASSERT_TRUE(ui::IsWindow(DownloadWindow().window));
    const int topic = ShowNotification(Request(kNotifyTopic));
    const int inbox = ShowNotification(Request(kNotifyMessages));
    const int topicWindow = Messages().slots[topic].window;
    const int inboxWindow = Messages().slots[inbox].window;
    // Waits in 50 ms steps. Each call must return false, so the pop-up clicks and expiries are
    // handled inside the modal loop without being reported as download-window events.
    auto waitModal = [](int ms) {
        for (int waited = 0; waited < ms; waited += 50)
            EXPECT_FALSE(WaitDownloadWindowEvent(50));
    };

    ASSERT_TRUE(t::ClickGadget(Messages().slots[topic].picture));
    waitModal(200);
    EXPECT_FALSE(ui::IsWindow(topicWindow)) << "the click is acted on while the modal loop waits";
    EXPECT_EQ(Messages().slots[topic].kind, 0);
    EXPECT_EQ(Opened(1), std::vector<std::string>{SiteUrl("//forum/viewtopic.php?t=1#p2")});

    // The inbox pop-up's age now equals the lifetime exactly, so it must survive this wait.
    fakeNow += kPopupLifetimeMs;
    waitModal(600);
    EXPECT_TRUE(ui::IsWindow(inboxWindow)) << "exactly ten seconds: still shown";
    fakeNow += 1;
    waitModal(600); // the pop-ups are looked at every 250 ms
    EXPECT_FALSE(ui::IsWindow(inboxWindow)) << "expired while the modal loop waited";
    EXPECT_EQ(Messages().slots[inbox].kind, 0);

    // The pauses of a working window (the installer's "Installation réalisée avec succès...") too.
    const int third = ShowNotification(Request(kNotifyTopic));
    const int thirdWindow = Messages().slots[third].window;
    // One past the lifetime, so only WaitSeconds' own serving of the pop-ups can close it.
    fakeNow += kPopupLifetimeMs + 1;
    WaitSeconds(0.6);
    EXPECT_FALSE(ui::IsWindow(thirdWindow)) << "expired during a pause";
    // Closed here so the next test starts without a modal window.
    CloseDownloadWindow();
}

TEST_F(PopupTest, HardwareScanNoticeIsCentredOnTheMainWindow) {
    ShowHardwareScanNotice();
    const int window = Messages().scanWindow;
    ASSERT_TRUE(ui::IsWindow(window));
    EXPECT_TRUE(t::WindowStaysOnTop(window));
    EXPECT_EQ(ui::WindowWidth(window), kPopupWidth);
    const int mainCentre = ui::WindowX(kMainWindow) + ui::WindowOuterWidth(kMainWindow) / 2;
    // The notice's centre must lie within 20 pixels of the main window's outer centre, measured
    // along x only.
    EXPECT_NEAR(ui::WindowX(window) + kPopupWidth / 2, mainCentre, 20);
    HideHardwareScanNotice();
    EXPECT_FALSE(ui::IsWindow(window));
    EXPECT_EQ(Messages().scanWindow, -1);
}

} // namespace
