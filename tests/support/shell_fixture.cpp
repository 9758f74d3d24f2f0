#include "shell_fixture.h"

#include "includes/include_about.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_message.h"
#include "includes/include_naviclick.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_update.h"
#include "includes/plugins_maincontrole.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

std::string ShellSourceFolder() {
    return fs::path(NAVIKIT_TEST_DATA).parent_path().parent_path().string() + "/";
}

void UnlinkInstanceBlocks() {
    const std::string folder = os::InstanceFolder();
    const char *label = std::getenv("NAVIKIT_INSTANCE");
    if (folder.empty() || !label || !*label) return;
    // The channel, the show request and the lock of this run all carry its label.
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find(std::string(".") + label) != std::string::npos) fs::remove(entry.path(), ignored);
    }
    fs::remove(folder, ignored); // only when nothing else is left in it
}

void ShellWindowTest::SetUpTestSuite() {
    static char arg0[] = "navikit-shell-test";
    static char *argv[] = {arg0, nullptr};
    ui::Initialise(1, argv);
}

void ShellWindowTest::SetUp() {
    static int counter = 0;
    home_ = (fs::temp_directory_path() /
             ("navikit-shell-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
                .string();
    fs::create_directories(home_ + "/Documents/navikit");
    fs::create_directories(home_ + "/config");
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
    setenv("NAVIKIT_INSTANCE", ("shell-test-" + std::to_string(getpid())).c_str(), 1);
    setenv("NAVIKIT_DRIVES", "", 1);
    // The offscreen platform has no tray: the tests play a desktop with one unless they say otherwise.
    setenv("NAVIKIT_TRAY", "1", 1);
    // The browser engine refuses to run as root with its sandbox on.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // No service is reached unless a test starts the site stand-in (which points them at itself).
    setenv("NAVIKIT_SERVICES", "127.0.0.1:9", 1);

    // The opener appends each target to a log file.
    openedLog_ = home_ + "/opened.log";
    const std::string opener = home_ + "/opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << openedLog_ << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    setenv("NAVIKIT_OPENER", opener.c_str(), 1);

    // Pop-ups and the updater of an earlier test must not hold slots or windows of this one.
    ResetUpdater();
    ResetMessages();
    SetPopupClock(nullptr);
    ui::ResetForTests();
    ResetShell();
    ResetConfiguration();
    ResetPageState();
    ResetPlugins();
    ResetNaviClick();
    ResetDevices();
    Shell().aboutShown = true;
    Shell().updateChecked = true;
    Shell().programFolder = ShellSourceFolder() + "resources/";
    Shell().workFolder = home_ + "/Documents/";
    InstanceChannelCreate();
    InstanceChannelWrite("");
}

void ShellWindowTest::TearDown() {
    ResetUpdater();
    ResetMessages();
    SetPopupClock(nullptr);
    ui::ResetForTests();
    InstanceChannelWrite("");
    InstanceChannelRelease();
    UnlinkInstanceBlocks();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
}

void ShellWindowTest::OpenMainWindow() {
    LoadFonts();
    RegisterPluginMenu(); // as the program does before it creates the window
    ASSERT_TRUE(CreateMainWindow());
    Settle();
}

void ShellWindowTest::Settle(int turns) {
    // Ends after two quiet turns in a row, so that a change made by one turn is drawn by the next.
    int quiet = 0;
    for (int i = 0; i < turns && quiet < 2; ++i) {
        quiet = ui::test::QueuedEvents().empty() ? quiet + 1 : 0;
        MainLoopTurn(10);
    }
}

void ShellWindowTest::RunFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        MainLoopTurn(20);
}

std::vector<std::string> ShellWindowTest::Opened(size_t count, int ms) {
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        lines.clear();
        std::ifstream in(openedLog_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return lines;
}

void ShellWindowTest::LogInAs(const std::string &user, const std::string &password) {
    ASSERT_TRUE(ui::test::TypeGadgetText(kLoginField, user));
    ASSERT_TRUE(ui::test::TypeGadgetText(kPasswordField, password));
    ASSERT_TRUE(ui::test::ClickGadget(kConnectButton));
    Settle();
}

ProgramRun::ProgramRun(const std::vector<std::string> &arguments) {
    const std::string program = std::string(NAVIKIT_BUILD_DIR) + "/navikit";
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

ProgramRun::~ProgramRun() {
    Stop();
}

int ProgramRun::Poll() {
    if (pid_ <= 0) return status_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

int ProgramRun::WaitEnd(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (Poll() >= 0) return status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void ProgramRun::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

void ProgramRun::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}
