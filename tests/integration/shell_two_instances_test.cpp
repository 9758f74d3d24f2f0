// Two real runs of the program: the first starts against the site stand-in; a second one started
// with a navikitv3: link hands the link over through the instance channel and ends, and the first
// takes it from the channel within its 5-second hand-over period.
#include "net_script_server.h"
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_naviclick.h"
#include "includes/include_update.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

template <typename Condition> bool WaitFor(Condition condition, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class TwoInstancesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = (fs::temp_directory_path() / ("navikit-two-" + std::to_string(getpid()))).string();
        fs::create_directories(home_ + "/Documents");
        fs::create_directories(home_ + "/config");
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        setenv("NAVIKIT_INSTANCE", ("two-instances-" + std::to_string(getpid())).c_str(), 1);
        setenv("NAVIKIT_DRIVES", "", 1);
        setenv("NAVIKIT_OPENER", "true", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        ASSERT_TRUE(os::InstanceChannelOpen());
    }
    void TearDown() override {
        os::InstanceChannelClose();
        // The first run is stopped by a signal, so it never removes its blocks itself.
        UnlinkInstanceBlocks();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    std::string home_;
    SiteServer site_;
};

TEST_F(TwoInstancesTest, SecondInstanceHandsItsLinkToTheFirstAndEnds) {
    ProgramRun first({"/noabout", "/noupdate", "/hide"});
    ASSERT_TRUE(first.Started());
    // The configuration is written once the first holds the single-instance lock.
    const std::string config = home_ + "/Documents/navikit/geomundo_navikit.cnf";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(config); }, 20000)) << "the first instance did not start";
    ASSERT_EQ(first.Poll(), -1) << "the first instance keeps running";

    const std::string link = "navikitv3:?cid=12&url=" + site_.Url("/packs/radars.zip") + "&nam=Radars";
    const auto started = Clock::now();
    ProgramRun second({link});
    ASSERT_TRUE(second.Started());
    // The link waits in the channel for the first instance...
    EXPECT_TRUE(WaitFor([&] { return os::InstanceChannelRead() == link; }, 10000));
    EXPECT_EQ(second.WaitEnd(10000), 0) << "the second instance ends at once";
    // ...which takes it within its hand-over period.
    EXPECT_TRUE(WaitFor([] { return os::InstanceChannelRead().empty(); }, 7000));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 12.0);
    EXPECT_EQ(first.Poll(), -1) << "the first instance is still running";
}

TEST_F(TwoInstancesTest, HideWithTheNoStartOptionEndsSilently) {
    fs::create_directories(home_ + "/Documents/navikit");
    std::ofstream(home_ + "/Documents/navikit/geomundo_navikit.cnf", std::ios::binary)
        << "[USER] \r\n[PASS] \r\n[USET] 0\r\n[FILE] 0\r\n[ARUN] 1\r\n[FULL] 0\r\n[SAVE] 1\r\n[CHAN] 0\r\n"
           "[QUIT] 1\r\n";
    ProgramRun program({"/hide", "/noabout", "/noupdate"});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.WaitEnd(20000), 0);
    // Switches are case-sensitive: "/HIDE" is no switch, so the same start keeps running.
    ProgramRun shown({"/HIDE", "/noabout", "/noupdate"});
    ASSERT_TRUE(shown.Started());
    EXPECT_EQ(shown.WaitEnd(4000), -1);
}

} // namespace

// SIGTERM, SIGINT and SIGHUP end the program as a quit does wherever it stands: on its about box, or
// while it still tries the site at start-up. A quit writes the settings, ends with status 0 and leaves
// no instance file behind.
TEST_F(TwoInstancesTest, SignalsEndTheProgramAsAQuitAtAnyPoint) {
    struct Case {
        const char *where;
        std::vector<std::string> arguments;
        bool deadSite;
        int signal;
    };
    const std::vector<Case> cases = {
        {"about box", {"/noupdate"}, false, SIGTERM},
        {"about box, Ctrl+C", {"/noupdate"}, false, SIGINT},
        {"about box, end of the session", {"/noupdate"}, false, SIGHUP},
        {"start-up attempts", {"/noabout", "/noupdate"}, true, SIGTERM},
    };
    ASSERT_TRUE(os::WriteRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\Geomundo\\NaviKit",
                                       "SiteRetryPauseMs", "60000"));
    const std::string config = home_ + "/Documents/navikit/geomundo_navikit.cnf";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        fs::remove(config);
        if (c.deadSite) setenv("NAVIKIT_SERVICES", "127.0.0.1:9", 1);
        ProgramRun program(c.arguments);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(config); }, 20000)) << "the program did not start";
        std::this_thread::sleep_for(std::chrono::seconds(3)); // on its about box, or between two attempts
        ASSERT_EQ(program.Poll(), -1);
        fs::remove(config); // written at start-up: the end must write it again
        const auto signalled = Clock::now();
        program.Signal(c.signal);
        EXPECT_EQ(program.WaitEnd(10000), 0);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 5.0);
        EXPECT_TRUE(fs::exists(config)) << "the settings were not written at the end";
        // The lock and the channel went with an orderly end.
        const std::string label = std::getenv("NAVIKIT_INSTANCE");
        for (const auto &entry : fs::directory_iterator(os::InstanceFolder())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.find(label) != std::string::npos && name.ends_with(".lock")) << name;
        }
        site_.UseForServices();
    }
}

// The silent update check of the first loop turn asks the studio for its version file; "/noupdate"
// keeps it away. The studio is a recorder of its own here (the other services stay on the stand-in),
// and a link handed over through the channel, which only the running loop takes, shows that the loop
// has turned.
TEST_F(TwoInstancesTest, NoUpdateSkipsTheSilentCheck) {
    const auto key = os::RegistryRoot::LocalMachine;
    const char *services = "SOFTWARE\\Geomundo\\NaviKit";
    for (const char *value : {"SiteHost", "IdentityHost", "EphemerisHost"})
        ASSERT_TRUE(os::WriteRegistryValue(key, services, value, site_.address()));
    const std::string config = home_ + "/Documents/navikit/geomundo_navikit.cnf";
    const std::string link = "navikitv3:?cid=12&url=" + site_.Url("/packs/radars.zip") + "&nam=Radars";
    for (const bool noUpdate : {false, true}) {
        SCOPED_TRACE(noUpdate ? "/noupdate" : "without /noupdate");
        NetScriptServer studio({{NetSend("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}});
        ASSERT_TRUE(os::WriteRegistryValue(key, services, "StudioHost",
                                           "127.0.0.1:" + std::to_string(studio.port())));
        unsetenv("NAVIKIT_SERVICES");
        fs::remove(config);
        std::vector<std::string> arguments = {"/noabout", "/hide"};
        if (noUpdate) arguments.push_back("/noupdate");
        ProgramRun program(arguments);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(config); }, 20000)) << "the program did not start";
        // The channel of this run (the end of the previous one removed its file).
        os::InstanceChannelClose();
        ASSERT_TRUE(os::InstanceChannelOpen());
        os::InstanceChannelWrite(link);
        ASSERT_TRUE(WaitFor([] { return os::InstanceChannelRead().empty(); }, 30000))
            << "the event loop never took the link";
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a request under way is in
        const std::vector<std::string> requests = studio.Requests();
        const bool asked = std::any_of(requests.begin(), requests.end(), [](const std::string &head) {
            return head.find(std::string("GET ") + kVersionFilePath + " ") != std::string::npos;
        });
        EXPECT_EQ(asked, !noUpdate);
        EXPECT_EQ(program.Poll(), -1) << "the program keeps running";
        program.Stop();
        site_.UseForServices();
    }
}
