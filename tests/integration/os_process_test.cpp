// Process lookup and termination through /proc, and the desktop opener.
#include "includes/include_system.h"
#include "os_test_env.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Starts a copy of sleep under `name` in `folder`; the caller ends it.
pid_t StartSleeper(const ostest::TempFolder &folder, const std::string &name) {
    // The copy carries the given name, so the process's /proc entry shows that name.
    const std::string path = folder.File(name);
    std::filesystem::copy_file("/bin/sleep", path);
    const pid_t pid = fork();
    if (pid == 0) {
        // argv[0] is the name; sleeping 30 s bounds the child's life if a test never kills it. If
        // exec fails, _exit(127) ends the child without running the parent's exit handlers.
        execl(path.c_str(), name.c_str(), "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until the child has become the sleeper.
    for (int i = 0; i < 200; ++i) {
        // Polls up to 200 times at 10 ms for /proc/<pid>/exe to point at the copy, which shows
        // exec has happened; the pid is returned even if that never showed.
        if (std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe") &&
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe") == path)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

// Calls done up to 500 times at 10 ms intervals (about 5 s); false means it never returned true.
bool WaitFor(const std::function<bool()> &done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(Processes, FindsByUpperCasedNameAndKills) {
    ostest::TempFolder folder;
    const pid_t pid = StartSleeper(folder, "teamviewer.exe");
    ASSERT_GT(pid, 0);
    // The lower-case copy is found through mixed-case and upper-case names alike.
    EXPECT_EQ(FindProcess("TeamViewer.exe"), pid);
    EXPECT_EQ(FindProcess("TEAMVIEWER.EXE"), pid);
    EXPECT_EQ(FindProcess("teamviewer"), 0); // the name as written, without guessing
    EXPECT_TRUE(KillProcess(pid));
    int status = 0;
    // Reaping the child lets WIFSIGNALED confirm it ended by a signal; after that the name is no
    // longer found.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FindProcess("TeamViewer.exe"), 0);
}

TEST(Processes, ExeSuffixAlsoMatchesLinuxProgramsAndTheLastMatchWins) {
    ostest::TempFolder folder;
    // Two copies of the same name in separate folders, so both run at once under one name.
    const pid_t first = StartSleeper(folder, "navisleeper");
    ostest::TempFolder other;
    const pid_t second = StartSleeper(other, "navisleeper");
    // The expected pid is the larger of the two, and the .exe suffix still matches the suffix-less
    // program name.
    EXPECT_EQ(FindProcess("NaviSleeper.exe"), std::max(first, second));
    // Both sleepers are killed and reaped so that neither outlives the test.
    for (pid_t pid : {first, second}) {
        KillProcess(pid);
        waitpid(pid, nullptr, 0);
    }
}

TEST(Processes, RefusesToKillGroupsAndMissingProcesses) {
    // kill() with 0 or -1 addresses a process group or every process; KillProcess must refuse
    // both, and also a pid for which no process is expected.
    EXPECT_FALSE(KillProcess(0));
    EXPECT_FALSE(KillProcess(-1));
    EXPECT_FALSE(KillProcess(0x3FFFFFFF));
    EXPECT_EQ(FindProcess(""), 0);
}

TEST(Opener, HandsFilesAndAddressesToTheOpenerCommand) {
    ostest::TempFolder folder;
    const std::string record = folder.File("opened.txt");
    // The script records its working folder and first two arguments, separated by |.
    folder.Write("opener.sh", "#!/bin/sh\necho \"$PWD|$1|$2\" >> '" + record + "'\n");
    std::filesystem::permissions(folder.File("opener.sh"), std::filesystem::perms::owner_all);
    // The variable holds a command plus an argument: the script then gets --mode as $1 and the
    // target as $2.
    ostest::ScopedEnv opener("NAVIKIT_OPENER", folder.File("opener.sh") + " --mode");
    EXPECT_EQ(os::OpenerCommand(), folder.File("opener.sh") + " --mode");
    folder.Write("page.htm", "<p>aide</p>");
    // The file is opened with folder as its working folder, which the recorded $PWD must show.
    ASSERT_TRUE(os::ShellOpen(folder.File("page.htm"), "", folder.path()));
    ASSERT_TRUE(os::ShellOpen("http://127.0.0.1/navikit.html", "", ""));
    ASSERT_TRUE(
        WaitFor([&] { return ostest::ReadWholeFile(record).find("navikit.html") != std::string::npos; }));
    const std::string text = ostest::ReadWholeFile(record);
    EXPECT_NE(text.find(folder.path() + "|--mode|" + folder.File("page.htm") + "\n"), std::string::npos);
    // The address was opened with no working folder, so only the part after $PWD is checked.
    EXPECT_NE(text.find("|--mode|http://127.0.0.1/navikit.html\n"), std::string::npos);
}

TEST(Opener, RunsExecutablesWithTheirArgumentsAndReportsAMissingOpener) {
    ostest::TempFolder folder;
    const std::string record = folder.File("ran.txt");
    // > overwrites, so the record holds only the latest run.
    folder.Write("tool.sh", "#!/bin/sh\necho \"$PWD|$1|$2\" > '" + record + "'\n");
    std::filesystem::permissions(folder.File("tool.sh"), std::filesystem::perms::owner_all);
    // An executable target is run directly: its argument string is split so that /S is $1 and the
    // quoted "deux mots" stays one argument, $2.
    ASSERT_TRUE(os::ShellOpen(folder.File("tool.sh"), "/S \"deux mots\"", folder.path()));
    ASSERT_TRUE(WaitFor([&] { return !ostest::ReadWholeFile(record).empty(); }));
    EXPECT_EQ(ostest::ReadWholeFile(record), folder.path() + "|/S|deux mots\n");
    ostest::ScopedEnv opener("NAVIKIT_OPENER", folder.File("no-such-opener"));
    // With no opener at that path, opening an address returns false.
    EXPECT_FALSE(os::ShellOpen("http://127.0.0.1/", "", ""));
}

TEST(LocalAddresses, LoopbackIsOneOfOurs) {
    const auto all = os::LocalIPv4Addresses();
    EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end());
    EXPECT_TRUE(HasLocalAddress("127.0.0.1"));
    // An address this machine does not hold, a trailing space and an empty string are each not
    // local.
    EXPECT_FALSE(HasLocalAddress("169.254.255.254"));
    EXPECT_FALSE(HasLocalAddress("127.0.0.1 "));
    EXPECT_FALSE(HasLocalAddress(""));
}
