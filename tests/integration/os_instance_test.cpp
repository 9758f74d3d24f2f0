// Instance channel, single-instance lock and the show request, between real processes.
#include "os_test_env.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kTitle = "Geomundo Navi-Kit V3.4.2";

// Each test gets its own names and its own temporary folder (the instance files land there), so
// that running programs and parallel tests do not meet and nothing is left behind.
class InstanceTest : public ::testing::Test {
  protected:
    ostest::TempFolder sandbox;
    std::string label = ostest::UniqueLabel();
    ostest::ScopedEnv instance{"NAVIKIT_INSTANCE", label};
    ostest::ScopedEnv temp{"TMPDIR", sandbox.path()};
    ostest::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    ostest::ScopedEnv cache{"XDG_CACHE_HOME", sandbox.File("cache")};

    void TearDown() override {
        os::InstanceChannelClose();
        if (!os::AcquireSingleInstance(kTitle)) return;
        os::ReleaseSingleInstance(); // removes the files of this test
    }

    ostest::ChildResult Child(const std::string &role, const std::string &text = "") {
        return ostest::RunChildRole("OsChildRole.Run", role,
                                    {{"NAVIKIT_INSTANCE", label}, {"NAVIKIT_OS_CHILD_TEXT", text}});
    }
};

} // namespace

// Roles played by a second process; skipped when run as the parent.
TEST(OsChildRole, Run) {
    const std::string role = ostest::ChildRole();
    if (role.empty()) GTEST_SKIP() << "only run as a child";
    const char *text = std::getenv("NAVIKIT_OS_CHILD_TEXT");
    if (role == "write-link") {
        ASSERT_TRUE(os::InstanceChannelOpen());
        os::InstanceChannelWrite(text ? text : "");
        os::InstanceChannelClose();
    } else if (role == "read-link") {
        ASSERT_TRUE(os::InstanceChannelOpen());
        EXPECT_EQ(os::InstanceChannelRead(), text ? text : "");
    } else if (role == "second-instance") {
        // What a second start does: it cannot take the lock, so it asks the first one to show itself.
        ASSERT_FALSE(os::AcquireSingleInstance(kTitle));
        ASSERT_TRUE(os::RequestShowFirstInstance());
    } else if (role == "first-instance") {
        ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
        os::ReleaseSingleInstance();
    } else {
        FAIL() << "unknown role " << role;
    }
}

TEST_F(InstanceTest, ChannelCarriesAnsiTextBetweenProcesses) {
    ASSERT_TRUE(os::InstanceChannelOpen());
    const std::string link = "navikitv3:?cid=12&url=http://site/été.zip&nam=Radars €";
    const auto writer = Child("write-link", link);
    ASSERT_EQ(writer.exitCode, 0) << writer.output;
    EXPECT_EQ(os::InstanceChannelRead(), link);

    os::InstanceChannelWrite("navikitv3:?cid=1");
    const auto reader = Child("read-link", "navikitv3:?cid=1");
    EXPECT_EQ(reader.exitCode, 0) << reader.output;
}

TEST_F(InstanceTest, WriteClearsTheWholeBlock) {
    ASSERT_TRUE(os::InstanceChannelOpen());
    os::InstanceChannelWrite(std::string(2000, 'x'));
    os::InstanceChannelWrite("short");
    EXPECT_EQ(os::InstanceChannelRead(), "short");
    os::InstanceChannelWrite("");
    EXPECT_EQ(os::InstanceChannelRead(), "");
    // A text longer than the block is cut so its terminator fits.
    os::InstanceChannelWrite(std::string(3000, 'y'));
    EXPECT_EQ(os::InstanceChannelRead(), std::string(os::kInstanceChannelSize - 1, 'y'));
}

TEST_F(InstanceTest, ReadIsBoundedWhenNoTerminatorIsPresent) {
    ASSERT_TRUE(os::InstanceChannelOpen());
    // Another program fills the whole block with non-zero bytes.
    const int fd = open(os::InstanceChannelPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void *view = mmap(nullptr, os::kInstanceChannelSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(view, MAP_FAILED);
    std::memset(view, 'A', os::kInstanceChannelSize);
    munmap(view, os::kInstanceChannelSize);
    EXPECT_EQ(os::InstanceChannelRead(), std::string(os::kInstanceChannelSize, 'A'));
}

TEST_F(InstanceTest, ClosedChannelReadsEmptyAndIgnoresWrites) {
    os::InstanceChannelClose();
    EXPECT_FALSE(os::InstanceChannelIsOpen());
    os::InstanceChannelWrite("lost");
    EXPECT_EQ(os::InstanceChannelRead(), "");
}

TEST_F(InstanceTest, SecondInstanceAsksTheFirstToShowItself) {
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    EXPECT_FALSE(os::TakeShowRequest());
    const auto second = Child("second-instance");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(os::TakeShowRequest());
    EXPECT_FALSE(os::TakeShowRequest()); // taken once
    os::ReleaseSingleInstance();
    // Once the first has ended, the next start is a first instance again.
    const auto next = Child("first-instance");
    EXPECT_EQ(next.exitCode, 0) << next.output;
}

TEST_F(InstanceTest, ReleaseRemovesTheChannelSoNoStaleLinkRemains) {
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    ASSERT_TRUE(os::InstanceChannelOpen());
    os::InstanceChannelWrite("navikitv3:?old");
    os::InstanceChannelClose();
    os::ReleaseSingleInstance();
    ASSERT_TRUE(os::InstanceChannelOpen());
    EXPECT_EQ(os::InstanceChannelRead(), "");
}

TEST_F(InstanceTest, ReleaseLeavesNoFileBehind) {
    ASSERT_TRUE(os::InstanceChannelOpen());
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    ASSERT_TRUE(os::RequestShowFirstInstance());
    const std::string folder = os::InstanceFolder();
    ASSERT_EQ(folder, sandbox.path() + "/navikit-" + std::to_string(geteuid()));
    EXPECT_FALSE(std::filesystem::is_empty(folder));
    os::InstanceChannelClose();
    os::ReleaseSingleInstance();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(InstanceTest, StaleLinkOfAKilledRunIsNotOfferedAgain) {
    // A run killed with a link still waiting leaves it in the channel file.
    const auto killed = Child("write-link", "navikitv3:?cid=1&url=http://old&nam=Vieux");
    ASSERT_EQ(killed.exitCode, 0) << killed.output;

    ASSERT_TRUE(os::InstanceChannelOpen());
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    EXPECT_EQ(os::InstanceChannelRead(), "");
    os::InstanceChannelClose();
    os::ReleaseSingleInstance();

    // The link on a new first instance's own command line stays for it.
    ASSERT_EQ(Child("write-link", "navikitv3:?cid=1&url=http://old&nam=Vieux").exitCode, 0);
    ASSERT_TRUE(os::InstanceChannelOpen());
    os::InstanceChannelWrite("navikitv3:?cid=2&url=http://new&nam=Neuf");
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    EXPECT_EQ(os::InstanceChannelRead(), "navikitv3:?cid=2&url=http://new&nam=Neuf");
}

// What another local user could plant where the files would go: the program passes it over, never
// writes through it, and still runs as a single instance.
TEST_F(InstanceTest, PlantedFoldersAndLinksArePassedOver) {
    const std::string uid = std::to_string(geteuid());
    const std::string shared = sandbox.path() + "/navikit-" + uid;
    const std::string cacheFolder = sandbox.File("cache") + "/navikit-run";
    const std::string target = sandbox.File("target");
    namespace fs = std::filesystem;

    struct Case {
        const char *what;
        std::function<void()> plant;
        std::string runtimeDir; // XDG_RUNTIME_DIR, "" for unset
        std::string expectedFolder;
    };
    const std::string runtimeLink = sandbox.File("runtime-link");
    const std::vector<Case> cases = {
        {"a link where the shared folder goes", [&] { fs::create_symlink(target, shared); }, "", cacheFolder},
        {"a folder open to everybody",
         [&] {
             fs::create_directory(shared);
             fs::permissions(shared, fs::perms::all);
         },
         "", cacheFolder},
        {"a link given as the runtime folder", [&] { fs::create_directory_symlink(target, runtimeLink); },
         runtimeLink, shared},
        {"nothing planted, a runtime folder of the user's own",
         [&] {
             fs::create_directory(sandbox.File("run"));
             fs::permissions(sandbox.File("run"), fs::perms::owner_all);
         },
         sandbox.File("run"), sandbox.File("run") + "/navikit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(target);
        fs::permissions(target, fs::perms::owner_all);
        c.plant();
        ostest::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR",
                                     c.runtimeDir.empty() ? std::nullopt : std::optional(c.runtimeDir)};
        EXPECT_EQ(os::InstanceFolder(), c.expectedFolder);
        ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
        const auto second = Child("second-instance", "");
        EXPECT_EQ(second.exitCode, 0) << second.output;
        EXPECT_TRUE(fs::is_empty(target)) << "nothing written through the planted link";
        os::ReleaseSingleInstance();
        std::error_code ignored;
        for (const std::string &path : {shared, target, runtimeLink, sandbox.File("run"), cacheFolder})
            fs::remove_all(path, ignored);
    }
}

TEST_F(InstanceTest, FolderOfAnotherOwnerIsPassedOver) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const std::string shared = sandbox.path() + "/navikit-0";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::owner_all);
    ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
    EXPECT_EQ(os::InstanceFolder(), sandbox.File("cache") + "/navikit-run");
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    EXPECT_FALSE(os::InstanceChannelPath().starts_with(shared));
    os::ReleaseSingleInstance();
}
