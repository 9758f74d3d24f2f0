// Start-up while the site is tried: the attempts window (its count, its settings button, its quit
// button and close box, a second start that brings it out of the tray), and the end of a start-up
// that never reaches the site. The ends of the program are the ends of child processes here.
#include "net_script_server.h"
#include "os_test_env.h"
#include "shell_fixture.h"

#include "includes/include_about.h"
#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_console.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

int NaviKitMain(int argc, char **argv);

namespace fs = std::filesystem;
namespace t = ui::test;

namespace {

constexpr const char *kServicesKey = "SOFTWARE\\Geomundo\\NaviKit";
constexpr const char *kSessionProxy = "proxy.session.example";

std::string AttemptText(int attempt) {
    return "Connexion au site Geomundo... essai " + std::to_string(attempt) + "/16";
}

} // namespace

// What a child process does, by role: "fatal" runs the whole program (its boxes printed on standard
// error and answered No, or Yes with "fatal-yes"); "quit-button" and "close-box" open the attempts
// window after the configuration was read, and end through it.
TEST(SiteAttemptsChild, Run) {
    const std::string role = ostest::ChildRole();
    if (role.empty()) GTEST_SKIP() << "only run as a child";
    if (role == "fatal" || role == "fatal-yes") {
        ui::SetConsoleMode(true);
        if (role == "fatal-yes") {
            if (!IsAdministrator()) t::QueueAnswer(ui::AnswerOk); // the administrator warning first
            t::QueueAnswer(ui::AnswerYes);
        }
        static char arg0[] = "navikit", arg1[] = "/noabout", arg2[] = "/noupdate";
        static char *argv[] = {arg0, arg1, arg2, nullptr};
        const int status = NaviKitMain(3, argv);
        std::printf("RETURNED:%d\n", status);
        std::_Exit(90);
    }
    static char arg0[] = "navikit-attempts-test";
    static char *argv[] = {arg0, nullptr};
    ASSERT_TRUE(ui::Initialise(1, argv));
    t::SetScriptedMode(true);
    ResetShell();
    ResetConfiguration();
    Shell().workFolder = std::string(std::getenv("HOME")) + "/Documents/";
    LoadFonts();
    LoadConfigurationAtStart();
    // Written at start: the end must write it again, with what this session changed.
    fs::remove(ConfigurationPath());
    CurrentProxy().proxyServer = kSessionProxy;
    ReportSiteAttempt(2, 0);
    if (!ui::IsWindow(kSiteAttemptsWindow)) std::_Exit(91);
    if (role == "quit-button" && !t::ClickGadget(kAttemptsQuitButton)) std::_Exit(92);
    if (role == "close-box" && !t::PostClose(kSiteAttemptsWindow)) std::_Exit(92);
    ReportSiteAttempt(2, 2000);
    std::_Exit(93); // still there
}

namespace {

class SiteAttemptsTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        LoadFonts();
    }
    void TearDown() override {
        if (ui::IsWindow(kSiteAttemptsWindow)) ui::CloseWindow(kSiteAttemptsWindow);
        ShellWindowTest::TearDown();
    }
};

TEST_F(SiteAttemptsTest, WindowCountsTheAttempts) {
    ASSERT_TRUE(ReportSiteAttempt(2, 0));
    ASSERT_TRUE(ui::IsWindow(kSiteAttemptsWindow));
    EXPECT_TRUE(t::WindowVisible(kSiteAttemptsWindow));
    EXPECT_EQ(ui::GetWindowTitle(kSiteAttemptsWindow), kApplicationTitle);
    EXPECT_EQ(t::GadgetText(kAttemptsText), AttemptText(2));
    EXPECT_EQ(t::GadgetText(kAttemptsSettingsButton), "Paramètres de la Navi");
    EXPECT_EQ(t::GadgetText(kAttemptsQuitButton), "Quitter");
    // While the attempt runs and during the pause after it, the count stays; the next one moves it.
    ASSERT_TRUE(ReportSiteAttempt(2, kSiteAttemptRunning));
    ASSERT_TRUE(ReportSiteAttempt(2, 100));
    EXPECT_EQ(t::GadgetText(kAttemptsText), AttemptText(2));
    for (int attempt : {3, 16}) {
        ASSERT_TRUE(ReportSiteAttempt(attempt, 0));
        EXPECT_EQ(t::GadgetText(kAttemptsText), AttemptText(attempt));
    }
}

// The settings window runs its own loop inside the attempts window's turn; the termination signal
// is served on the main thread from whichever loop runs, so the test acts there through it.
struct SettingsVisit {
    std::atomic<bool> done{false};
    bool shown = false;
    bool attemptsDisabled = false;
};
SettingsVisit visit;

void ActInTheSettingsWindow() {
    if (visit.done || !ui::IsWindow(kSettingsWindow)) return;
    visit.shown = t::WindowVisible(kSettingsWindow);
    visit.attemptsDisabled = !t::WindowEnabled(kSiteAttemptsWindow);
    t::TypeGadgetText(kProxyServerField, "proxy.example");
    if (!t::ClickGadget(kValidateButton)) t::PostClose(kSettingsWindow);
    visit.done = true;
}

// Clicks the settings button and serves the attempts window; acts in the settings window once it
// comes.
void ClickSettingsAndServe() {
    ui::OnTerminationSignal(ActInTheSettingsWindow);
    ASSERT_TRUE(t::ClickGadget(kAttemptsSettingsButton));
    std::thread knocker([] {
        for (int i = 0; i < 100 && !visit.done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(getpid(), SIGHUP);
        }
    });
    ReportSiteAttempt(3, 300);
    knocker.join();
    for (int i = 0; i < 5; ++i) // a signal sent last is taken before the handlers go
        ui::WaitWindowEvent(10);
    ui::OnTerminationSignal(nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_DFL);
}

TEST_F(SiteAttemptsTest, SettingsButtonOpensTheSettingsWindow) {
    CurrentProxy().useProxy = 1; // the proxy fields are open to typing
    ASSERT_TRUE(ReportSiteAttempt(3, 0));
    // An end of the program would end this test's process with status 0, which reads as a pass: the
    // click is tried in a child first, which must come back from it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EXIT(
        {
            ClickSettingsAndServe();
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(42), "");
    ClickSettingsAndServe();

    EXPECT_TRUE(visit.done) << "no settings window came";
    EXPECT_TRUE(visit.shown);
    EXPECT_TRUE(visit.attemptsDisabled) << "the attempts window waits for the settings";
    EXPECT_FALSE(ui::IsWindow(kSettingsWindow));
    ASSERT_TRUE(ui::IsWindow(kSiteAttemptsWindow));
    EXPECT_TRUE(t::WindowEnabled(kSiteAttemptsWindow));
    EXPECT_EQ(CurrentProxy().proxyServer, "proxy.example") << "the next attempt goes through it";
}

TEST_F(SiteAttemptsTest, QuitButtonAndCloseBoxEndAsAQuit) {
    for (const char *role : {"quit-button", "close-box"}) {
        SCOPED_TRACE(role);
        const auto result = ostest::RunChildRole("SiteAttemptsChild.Run", role);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        ResetConfiguration();
        ASSERT_TRUE(ReadConfiguration(home_ + "/Documents/navikit/geomundo_navikit.cnf"))
            << "the settings were not written at the end";
        EXPECT_EQ(CurrentProxy().proxyServer, kSessionProxy);
        fs::remove(home_ + "/Documents/navikit/geomundo_navikit.cnf");
    }
}

// Started with "/hide", the window stays in the tray until a second start asks for the program.
TEST_F(SiteAttemptsTest, SecondStartShowsTheWindowStartedHidden) {
    Shell().hidden = true;
    // An earlier test of this process may still map the show-request block of its own run, whose
    // file is gone: a release forgets it, and the lock taken anew maps this run's block.
    ASSERT_TRUE(os::AcquireSingleInstance(kApplicationTitle));
    os::ReleaseSingleInstance();
    ASSERT_TRUE(os::AcquireSingleInstance(kApplicationTitle));
    ASSERT_TRUE(ReportSiteAttempt(2, 0));
    ASSERT_TRUE(ui::IsWindow(kSiteAttemptsWindow));
    ASSERT_TRUE(ReportSiteAttempt(2, 200));
    EXPECT_FALSE(t::WindowVisible(kSiteAttemptsWindow));

    ProgramRun second({});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitEnd(20000), 0) << "the second start ends at once";
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        ReportSiteAttempt(2, 50);
        shown = t::WindowVisible(kSiteAttemptsWindow);
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(Shell().hidden) << "the main window comes shown too";
    os::ReleaseSingleInstance();
}

// All attempts fail: the fatal question names the site's address with its port, and the program
// ends with status 1 whatever the answer. Without a pause between them, the 16 attempts are quick.
TEST_F(SiteAttemptsTest, SiteNeverReachedEndsWithStatusOne) {
    ASSERT_TRUE(
        os::WriteRegistryValue(os::RegistryRoot::LocalMachine, kServicesKey, "SiteRetryPauseMs", "0"));
    NetScriptServer missing({{NetSend("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}});
    struct Row {
        const char *role;
        std::string address;
        int requests; // configuration requests the stand-in counts, -1 for a dead address
    };
    const Row rows[] = {
        {"fatal", "127.0.0.1:" + std::to_string(missing.port()), 16},
        {"fatal-yes", "127.0.0.1:9", -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.role);
        const auto result =
            ostest::RunChildRole("SiteAttemptsChild.Run", row.role, {{"NAVIKIT_SERVICES", row.address}});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        const std::string question = std::string(kApplicationTitle) +
                                     " [Erreur]: Erreur Fatale: Impossible de charger le fichier de "
                                     "configuration de " +
                                     row.address + "\n\nVoulez-vous, voir la résolution du problème?\n";
        EXPECT_NE(result.output.find(question), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("RETURNED"), std::string::npos) << result.output;
        if (row.requests >= 0) {
            const auto heads = missing.Requests();
            EXPECT_EQ(std::count_if(heads.begin(), heads.end(),
                                    [](const std::string &head) {
                                        return head.find(kSiteConfigPath) != std::string::npos;
                                    }),
                      row.requests);
        }
    }
}

} // namespace
