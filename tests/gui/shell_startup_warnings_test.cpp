// The start-up warnings, as a user meets them: the administrator box, and the remote-control
// question that "/noabout" keeps away. Each row runs in a process of its own, as a user who is or is
// not an administrator, with or without a program named TeamViewer.exe running.
#include "includes/include_design_zlmenu.h"
#include "includes/include_system.h"
#include "os_test_env.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *kAdminText =
    "Attention: Vous n'avez pas les droits Administrateur, cela peux provoquez des problèmes au programme "
    "Navi-Kit";
constexpr const char *kRemoteText = "Attention: TeamViewer est actuellement en cours d'exécution.";

// A running program whose executable is named TeamViewer.exe (a copy of sleep).
class FakeRemoteControl {
  public:
    explicit FakeRemoteControl(const std::string &folder) {
        const std::string program = folder + "/TeamViewer.exe";
        std::filesystem::copy_file("/bin/sleep", program);
        std::filesystem::permissions(program, std::filesystem::perms::all);
        pid_ = fork();
        if (pid_ == 0) {
            execl(program.c_str(), program.c_str(), "60", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Running once the copy is what the process executes.
        for (int i = 0;
             i < 200 &&
             ostest::ReadWholeFile("/proc/" + std::to_string(pid_) + "/cmdline").find("TeamViewer.exe") ==
                 std::string::npos;
             ++i)
            usleep(10000);
    }
    ~FakeRemoteControl() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

} // namespace

// What one start shows: runs as the child of a row; prints each box as "BOX:<icon>:<text>".
TEST(StartUpWarningsChild, Run) {
    if (ostest::ChildRole() != "warnings") GTEST_SKIP() << "only run as a child";
    if (std::getenv("WARN_AS_USER") && geteuid() == 0) {
        // nobody: neither root nor a member of an administrators' group.
        ASSERT_EQ(setgroups(0, nullptr), 0);
        ASSERT_EQ(setgid(65534), 0);
        ASSERT_EQ(setuid(65534), 0);
    }
    static char arg0[] = "navikit-warnings-test";
    static char *argv[] = {arg0, nullptr};
    ASSERT_TRUE(ui::Initialise(1, argv));
    ui::test::SetScriptedMode(true);
    ResetShell();
    Shell().aboutShown = std::getenv("WARN_NOABOUT") != nullptr;
    WarnIfNotAdministrator();
    WarnAboutRemoteControl();
    for (const auto &box : ui::test::ShownBoxes())
        std::printf("BOX:%d:%s\n", static_cast<int>(box.icon),
                    box.text.substr(0, box.text.find('\r')).c_str());
}

TEST(StartUpWarnings, Table) {
    struct Row {
        bool administrator;
        bool remoteControl;
        bool noAbout;
        std::vector<std::string> boxes; // texts shown, in order
    };
    const std::vector<Row> rows = {
        {true, false, false, {}},
        {true, false, true, {}},
        {true, true, false, {kRemoteText}},
        {true, true, true, {}},
        {false, false, false, {kAdminText}},
        {false, false, true, {kAdminText}},
        {false, true, false, {kAdminText, kRemoteText}},
        {false, true, true, {kAdminText}},
    };
    const bool root = geteuid() == 0;
    ostest::TempFolder folder;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.administrator ? "admin" : "user") + (row.remoteControl ? " +TV" : "") +
                     (row.noAbout ? " /noabout" : ""));
        // Root can play both users; anyone else only plays what they are.
        if (!root && row.administrator) continue;
        std::optional<FakeRemoteControl> remote;
        if (row.remoteControl) {
            std::filesystem::remove(folder.File("TeamViewer.exe"));
            remote.emplace(folder.path());
        }
        std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "offscreen"}};
        if (!row.administrator) env["WARN_AS_USER"] = "1";
        if (row.noAbout) env["WARN_NOABOUT"] = "1";
        const auto result = ostest::RunChildRole("StartUpWarningsChild.Run", "warnings", env);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> shown;
        for (size_t at = result.output.find("BOX:"); at != std::string::npos;
             at = result.output.find("BOX:", at + 1)) {
            const size_t colon = result.output.find(':', at + 4);
            const size_t end = result.output.find('\n', at);
            EXPECT_EQ(result.output.substr(at + 4, colon - at - 4),
                      std::to_string(static_cast<int>(ui::Icon::Error)));
            shown.push_back(result.output.substr(colon + 1, end - colon - 1));
        }
        EXPECT_EQ(shown, row.boxes) << result.output;
    }
}
