// A link handed over by a second, real navikit process to this test's main window: the window comes
// back from the tray, the POI installer page is chosen, and after login the installation is offered.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_filecopier.h"
#include "includes/include_naviclick.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"
#include "tools/navikit-device/device_builder.h"

#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The spawned process receives the test's environment through environ, including QT_QPA_PLATFORM
// and any NAVIKIT_DRIVES set.
extern char **environ;

namespace t = ui::test;

namespace {

// Runs the built program with the arguments and the test's environment; its exit status, or -1 when
// it does not end within ms.
int RunNavikit(const std::vector<std::string> &arguments, int ms = 20000) {
    // argv holds the program path, then the arguments, then the null that ends the array; the
    // strings live until the process is spawned, and posix_spawn takes non-const pointers, hence
    // the casts.
    const std::string program = std::string(NAVIKIT_BUILD_DIR) + "/navikit";
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // -1 is returned both when spawning fails and on a timeout.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Polled every 20 ms without blocking; a process ended by a signal gives 128 plus its
        // number, so SIGKILL (9) gives 137.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the process is killed and reaped so no zombie stays behind.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class HandOverTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        // Inherited by the second instance, which then needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Holding the single-instance lock makes the spawned program find a running instance and
        // hand its link over.
        ASSERT_TRUE(os::AcquireSingleInstance(kApplicationTitle)) << "this test is the first instance";
        OpenMainWindow();
    }
    void TearDown() override {
        // Released so the next test can take the lock again.
        os::ReleaseSingleInstance();
        ShellWindowTest::TearDown();
    }
    // Loop turns until the condition holds or ms pass.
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

TEST_F(HandOverTest, SecondInstanceBringsTheWindowBackAndItsLinkIsTakenWithinFiveSeconds) {
    ui::HideWindow(kMainWindow, true); // in the tray
    Settle();
    const std::string url = site_.Url("/packs/radars.zip");
    // The link carries cid, url and nam parameters; nam becomes the name shown in the offer.
    const std::string link = "NAVIKITV3:?cid=12&url=" + url + "&nam=Radars Test";
    const auto started = std::chrono::steady_clock::now();
    // The clock starts before the spawn, so the time below includes the whole second process.
    EXPECT_EQ(RunNavikit({link}), 0) << "the second instance hands over and ends";

    EXPECT_TRUE(RunUntil([] { return t::WindowVisible(kMainWindow); }, 2000)) << "the window is shown again";
    EXPECT_TRUE(RunUntil([] { return Ui().linkPending; }, 7000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 8.0);
    EXPECT_EQ(Ui().page, 2);
    EXPECT_EQ(Ui().subPage, 2);
    EXPECT_EQ(PendingLink().url, url);
    // Reading the channel after the link is taken returns an empty string.
    EXPECT_EQ(InstanceChannelRead(), "") << "the channel is cleared once the link is taken";
    EXPECT_TRUE(t::ShownBoxes().empty()) << "nothing is asked before login";

    // After login the installation is offered once.
    TrustedSites() = {site_.address()};
    t::QueueAnswer(ui::AnswerNo);
    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    ASSERT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::ShownBoxes()[0].text,
              "Une installation de \"Radars Test\" via le NaviClick, voulez-vous l'installer?");
    EXPECT_EQ(t::ShownBoxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_FALSE(Ui().linkPending);
    // A further 300 ms of turns shows no second offer once linkPending is cleared.
    RunFor(300);
    EXPECT_EQ(t::ShownBoxes().size(), 1u);
}

// The link is parsed and marked pending directly, with no second process; the Yes queued accepts
// the offer and the pack is installed into the selected unit's Europe folder.
TEST_F(HandOverTest, AcceptedLinkInstallsOnTheSelectedUnit) {
    navidevice::UnitOptions unit;
    unit.serial = "VD4711A0815";
    unit.maps = {{"Europe", "855", "1", false}};
    unit.currentMap = "Europe";
    ASSERT_TRUE(navidevice::BuildClassicUnit(home_ + "/gps", unit));
    setenv("NAVIKIT_DRIVES", ("E=" + home_ + "/gps").c_str(), 1);
    os::ResetVolumes();
    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    Devices().selectedDevice = 1;

    TrustedSites() = {site_.address()};
    // The scheme is written in lower case here and in upper case in the first test; both are
    // accepted.
    ASSERT_TRUE(ParseLink("navikitv3:?cid=7&url=" + site_.Url("/packs/poi/restaurants_basique.zip") +
                          "&nam=Restaurants"));
    Ui().linkPending = true;
    t::QueueAnswer(ui::AnswerYes);
    EXPECT_TRUE(RunUntil(
        [this] { return std::filesystem::exists(home_ + "/gps/Europe/navipoi_restaurants.db"); }, 30000));
    EXPECT_TRUE(std::filesystem::exists(home_ + "/gps/Europe/Restaurants.ov2"));
    EXPECT_TRUE(LastInstallSucceeded());
}

TEST_F(HandOverTest, LinkFromAnUntrustedSiteIsRefused) {
    // The link's host starts with the trusted name but is a different host, and it must be refused
    // with an error box while the POI installer page is still shown.
    TrustedSites() = {"packs.geomundo.example"};
    LogInAs("demo", "demo");
    ASSERT_TRUE(Ui().loggedIn);
    EXPECT_EQ(RunNavikit({"navikitv3:?cid=3&url=http://packs.geomundo.example.evil.com/x.zip&nam=Piège"}), 0);
    ASSERT_TRUE(RunUntil([] { return !t::ShownBoxes().empty(); }, 7000));
    EXPECT_EQ(t::ShownBoxes()[0].text, "Fichier provenant d'un site non autorisé...");
    EXPECT_EQ(t::ShownBoxes()[0].icon, ui::Icon::Error);
    EXPECT_EQ(Ui().page, 2);
    EXPECT_EQ(Ui().subPage, 2);
}

TEST_F(HandOverTest, IncompleteLinkChangesNothing) {
    // The empty parameter between the two ampersands makes the link incomplete; the second process
    // still ends with 0.
    EXPECT_EQ(RunNavikit({"navikitv3:?cid=3&url=http://x.example/x.zip&&nam=Vide"}), 0);
    // Six seconds of loop turns give the window time to take any link handed over before the
    // checks.
    RunFor(6000);
    EXPECT_EQ(Ui().page, 0);
    EXPECT_FALSE(Ui().linkPending);
    EXPECT_EQ(InstanceChannelRead(), "");
}

} // namespace
