// Message boxes of the community services: login faults and the fatal start-up question when the
// site cannot be reached.
#include "includes/include_connect.h"
#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/ui/ui_test_driver.h"
#include "site_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SiteMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/navikit-site-boxes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        ResetSiteData();
        ResetConfiguration();
        // Shell and UI test state are reset too, so recorded boxes and queued answers never pass
        // from one test to another.
        ResetShell();
        ui::ResetForTests();
        ASSERT_TRUE(server_.running());
        server_.UseForServices();
    }
    void TearDown() override {
        ResetSiteData();
        ResetConfiguration();
        ResetShell();
        ui::ResetForTests();
        // One test points NAVIKIT_OPENER at a script; it is removed here so later tests use the
        // normal opener.
        unsetenv("NAVIKIT_OPENER");
        std::error_code error;
        fs::remove_all(home_, error);
    }

    // OnlyBox fails the test unless exactly one box was shown; with none it returns an empty
    // static box, so callers can still read its fields.
    static const ui::test::ShownBox &OnlyBox() {
        static const ui::test::ShownBox none;
        EXPECT_EQ(ui::test::ShownBoxes().size(), 1u);
        return ui::test::ShownBoxes().empty() ? none : ui::test::ShownBoxes().front();
    }

    std::string home_;
    SiteServer server_;
};

TEST_F(SiteMessages, LoginSystemFaultShowsItsBox) {
    EXPECT_FALSE(LoginUser("panne", "x"));
    const ui::test::ShownBox &box = OnlyBox();
    EXPECT_EQ(box.title, kApplicationTitle);
    EXPECT_EQ(box.text, "Erreur: le système de connexion rencontre un problème...");
    EXPECT_EQ(box.icon, ui::Icon::Error);
    EXPECT_TRUE(Site().lastLoginCompleted);
    EXPECT_TRUE(CurrentSettings().userId.empty());
}

TEST_F(SiteMessages, WrongPasswordShowsNoBox) {
    // A wrong password is an ordinary refusal: it shows no box.
    EXPECT_FALSE(LoginUser("demo", "faux"));
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
    EXPECT_TRUE(Site().lastLoginCompleted);
}

TEST_F(SiteMessages, DeadSiteLoginShowsConnectionBox) {
    CurrentSettings().userId = "";
    server_.Stop();
    EXPECT_FALSE(LoginUser("demo", "demo"));
    // An unreachable site shows the connection box and leaves lastLoginCompleted false.
    EXPECT_EQ(OnlyBox().text, "Erreur: Connexion impossible à votre compte Geomundo...");
    EXPECT_FALSE(Site().lastLoginCompleted);
    EXPECT_TRUE(CurrentSettings().userId.empty());
}

TEST_F(SiteMessages, DeadSiteEndsStartUpAfterEveryAttempt) {
    constexpr int kPauseMs = 20;
    ASSERT_TRUE(os::WriteRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\Geomundo\\NaviKit",
                                       "SiteRetryPauseMs", std::to_string(kPauseMs)));
    EXPECT_EQ(SiteRetryPauseMs(), kPauseMs);
    const std::string address = server_.address();
    server_.Stop();
    // The queued No answers the fatal question, so the test never waits for a user.
    ui::test::QueueAnswer(ui::AnswerNo);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LoadSiteInformation());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A pause between two attempts, none after the last.
    EXPECT_GE(elapsed, std::chrono::milliseconds((kSiteConfigAttempts - 1) * kPauseMs));

    const ui::test::ShownBox &box = OnlyBox();
    EXPECT_EQ(box.title, std::string(kApplicationTitle) + " [Erreur]");
    // The whole address, with its port.
    EXPECT_EQ(box.text, "Erreur Fatale: Impossible de charger le fichier de configuration de " + address +
                            "\r\n\r\nVoulez-vous, voir la résolution du problème?");
    EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(box.icon, ui::Icon::Error);
    // scripted shows the answer came from the queue.
    EXPECT_TRUE(box.scripted);
    EXPECT_EQ(Site().poiPackCount(), 0);
}

TEST_F(SiteMessages, AttemptsAreReportedAndCanBeStopped) {
    ASSERT_TRUE(os::WriteRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\Geomundo\\NaviKit",
                                       "SiteRetryPauseMs", "7"));
    server_.Stop();
    std::vector<std::pair<int, int>> calls;
    ui::test::QueueAnswer(ui::AnswerNo);
    EXPECT_FALSE(LoadSiteInformation([&](int attempt, int pauseMs) {
        // Calls made while an attempt runs are left out, leaving the reports of each attempt's
        // start (pause 0) and of each pause.
        if (pauseMs != kSiteAttemptRunning) calls.emplace_back(attempt, pauseMs);
        return true;
    }));
    std::vector<std::pair<int, int>> expected;
    for (int attempt = 1; attempt <= kSiteConfigAttempts; ++attempt) {
        expected.emplace_back(attempt, 0);
        // With three attempts the list is (1,0), (1,7), (2,0), (2,7), (3,0): no pause after the
        // last.
        if (attempt < kSiteConfigAttempts) expected.emplace_back(attempt, 7);
    }
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(ui::test::ShownBoxes().size(), 1u);

    // Answering false (the user quit) ends the attempts at once, without the fatal question.
    ui::test::ClearShownBoxes();
    calls.clear();
    EXPECT_FALSE(LoadSiteInformation([&](int attempt, int pauseMs) {
        if (pauseMs != kSiteAttemptRunning) calls.emplace_back(attempt, pauseMs);
        // The reporter first returns false at (2,7), so the attempts end at the second pause and
        // the fatal question is never asked.
        return pauseMs <= 0 || attempt < 2;
    }));
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 0}, {1, 7}, {2, 0}, {2, 7}}));
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
}

TEST_F(SiteMessages, FatalBoxYesOpensTheHelpTopic) {
    ASSERT_TRUE(os::WriteRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\Geomundo\\NaviKit",
                                       "SiteRetryPauseMs", "0"));
    Shell().programFolder = home_ + "/program/";
    fs::create_directories(home_ + "/program/help");
    // The help topic must exist on disk, under the program folder's help folder.
    std::ofstream(home_ + "/program/help/ERREURFichierdeConfiguration.htm") << "<html></html>";
    // The desktop opener is replaced by a script that writes down what it was asked to open.
    const std::string opened = home_ + "/opened.txt";
    const std::string opener = home_ + "/opener.sh";
    // The script writes to a .tmp file and then renames it, so the file appears whole and the
    // waiting loop never reads half a line.
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > '" << opened << ".tmp' && mv '" << opened << ".tmp' '"
                          << opened << "'\n";
    // owner_all makes the script executable.
    fs::permissions(opener, fs::perms::owner_all);
    setenv("NAVIKIT_OPENER", opener.c_str(), 1);
    server_.Stop();
    ui::test::QueueAnswer(ui::AnswerYes);

    EXPECT_FALSE(LoadSiteInformation());
    // The opener may run after LoadSiteInformation has returned, so the test polls for its file
    // for up to 100 times 50 ms.
    for (int i = 0; i < 100 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(opened);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, home_ + "/program/help/ERREURFichierdeConfiguration.htm");
}

TEST_F(SiteMessages, ServiceHostsFromTheRegistry) {
    // Without NAVIKIT_SERVICES the built-in site host applies.
    unsetenv("NAVIKIT_SERVICES");
    EXPECT_EQ(ServiceAddress(Service::Site), "www.geomundo.eu"); // built-in default
    ASSERT_TRUE(os::WriteRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\Geomundo\\NaviKit",
                                       "IdentityHost", "ident.example:8081"));
    EXPECT_EQ(ServiceUrl(Service::Identity, "/10001"), "http://ident.example:8081/10001");
    EXPECT_EQ(ServiceAddress(Service::Site), "www.geomundo.eu");
    server_.UseForServices();
    EXPECT_EQ(ServiceAddress(Service::Identity), server_.address()); // one server for all four
    // The domain name is the host alone, without the port.
    EXPECT_EQ(SiteDomainName(), "127.0.0.1");
}

} // namespace

TEST_F(SiteMessages, AttemptRunsBesideTheReporterAndStopsWithIt) {
    // A live site: the attempt succeeds with the reporter in place.
    int running = 0;
    EXPECT_TRUE(LoadSiteInformation([&](int, int pauseMs) {
        if (pauseMs == kSiteAttemptRunning) ++running;
        return true;
    }));
    EXPECT_GT(Site().poiPackCount(), 0);

    // A host that takes the connection and never answers: the reporter is served meanwhile, and a
    // quit during the attempt ends it well before the transfer's time-out.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // The services are now addressed at the silent listener.
    setenv("NAVIKIT_SERVICES", ("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    running = 0;
    // The reporter sleeps 20 ms per call while the attempt runs and quits on the tenth, about 200
    // ms in all. That must come well under half the download time-out, and quitting skips the
    // fatal box.
    EXPECT_FALSE(LoadSiteInformation([&](int, int pauseMs) {
        if (pauseMs != kSiteAttemptRunning) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ++running < 10;
    }));
    EXPECT_EQ(running, 10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDownloadTimeoutMs / 2));
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
    close(listener);
}
