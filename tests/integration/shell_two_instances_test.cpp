// Two real runs of the program: the first starts against the site stand-in; a second one started
// with a navikitv3: link hands the link over through the instance channel and ends, and the first
// takes it from the channel within its 5-second hand-over period.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_naviclick.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class Program {
  public:
    explicit Program(const std::vector<std::string> &arguments) {
        const std::string program = std::string(NAVIKIT_BUILD_DIR) + "/navikit";
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Program() { Stop(); }
    bool Started() const { return pid_ > 0; }
    // Exit status once ended, -1 while it runs.
    int Poll() {
        if (pid_ <= 0) return status_;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    int WaitEnd(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (Poll() >= 0) return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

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
    Program first({"/noabout", "/noupdate", "/hide"});
    ASSERT_TRUE(first.Started());
    // The configuration is written once the first holds the single-instance lock.
    const std::string config = home_ + "/Documents/navikit/geomundo_navikit.cnf";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(config); }, 20000)) << "the first instance did not start";
    ASSERT_EQ(first.Poll(), -1) << "the first instance keeps running";

    const std::string link = "navikitv3:?cid=12&url=" + site_.Url("/packs/radars.zip") + "&nam=Radars";
    const auto started = Clock::now();
    Program second({link});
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
    Program program({"/hide", "/noabout", "/noupdate"});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.WaitEnd(20000), 0);
    // Switches are case-sensitive: "/HIDE" is no switch, so the same start keeps running.
    Program shown({"/HIDE", "/noabout", "/noupdate"});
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
        Program program(c.arguments);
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
