/*
 * Tests the single-volume eject step below the command. EjectVolume returns 1 once the volume has
 * left the simulated drive list, and 0 when the letter is empty or unknown or the volume stays
 * busy. OpenVolume gives -1 for an empty or unknown letter. Two simulated volumes, E and F, let a
 * test check that only the named one goes. Pauses go through the replaceable Unplug().wait hook,
 * and the last tests cover the default hook and the UDisks and mount-source helpers.
 */
#include "async_fixtures.h"
#include "includes/include_unplug.h"
#include "platform/os/os.h"
#include "platform/os/os_eject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using asynctest::ScopedEnv;
using asynctest::TempFolder;
using asynctest::WriteFile;

namespace {

// Two simulated volumes; the waits are recorded instead of slept.
class UnplugEject : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(e / "ttgo.bif", "[TomTomGo]\r\n");
        WriteFile(f / "map.pna", "x");
        drives = std::make_unique<ScopedEnv>("NAVIKIT_DRIVES", ("E=" + e.path() + ";F=" + f.path()).c_str());
        os::ResetVolumes();
        ResetUnplug();
        Unplug().wait = [this](int ms) { waits.push_back(ms); };
        Unplug().rescan = [this] { ++rescans; };
    }
    void TearDown() override {
        ResetUnplug();
        os::ResetVolumes();
    }

    TempFolder e, f;
    std::unique_ptr<ScopedEnv> drives;
    std::vector<int> waits;
    int rescans = 0;
};

} // namespace

TEST_F(UnplugEject, SimulatedVolumeLeavesTheDriveList) {
    ASSERT_NE(os::DriveRoot('E'), "");
    EXPECT_EQ(EjectVolume("E"), 1);
    EXPECT_EQ(os::DriveRoot('E'), "");
    EXPECT_NE(os::DriveRoot('F'), "") << "the other volume stays";
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(EjectVolume("E"), 0) << "gone now";
}

TEST_F(UnplugEject, EmptyOrUnknownLetterFailsAtOnce) {
    EXPECT_EQ(OpenVolume(""), -1);
    EXPECT_EQ(OpenVolume("Q"), -1);
    EXPECT_EQ(EjectVolume(""), 0);
    EXPECT_EQ(EjectVolume("Q"), 0);
    EXPECT_TRUE(waits.empty());
}

// os::FolderInUse sees the open file on E only. The busy volume is tried kLockAttempts times with
// a pause between tries, and it stays listed. It can be ejected once the file is closed.
TEST_F(UnplugEject, BusyVolumeIsTriedTwentyTimesAndStays) {
    int fd = open((e / "ttgo.bif").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(os::FolderInUse(e.path()));
    EXPECT_FALSE(os::FolderInUse(f.path()));
    EXPECT_EQ(EjectVolume("E"), 0);
    EXPECT_EQ(waits, std::vector<int>(kLockAttempts - 1, kLockRetryMs));
    EXPECT_NE(os::DriveRoot('E'), "");
    close(fd);
    EXPECT_FALSE(os::FolderInUse(e.path()));
    EXPECT_EQ(EjectVolume("E"), 1);
}

// The file is closed during the third pause, so the fourth lock attempt succeeds and no further
// wait is recorded.
TEST_F(UnplugEject, VolumeFreedDuringTheLockAttemptsIsEjected) {
    int fd = open((e / "ttgo.bif").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Unplug().wait = [&](int ms) {
        waits.push_back(ms);
        if (waits.size() == 3 && fd >= 0) {
            close(fd);
            fd = -1;
        }
    };
    EXPECT_EQ(EjectVolume("E"), 1);
    EXPECT_EQ(waits.size(), 3u);
    EXPECT_EQ(os::DriveRoot('E'), "");
    if (fd >= 0) close(fd);
}

// After ResetUnplug the default wait hook really sleeps, measured here on a monotonic clock.
TEST(UnplugPause, ProgramsOwnPauseTakesItsTime) {
    ResetUnplug();
    auto start = std::chrono::steady_clock::now();
    Unplug().wait(120);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
}

TEST(UnplugUdisks, BlockObjectsAndMountSources) {
    EXPECT_EQ(os::UdisksBlockObject("sdb1"), "/org/freedesktop/UDisks2/block_devices/sdb1");
    EXPECT_EQ(os::UdisksBlockObject("dm-0"), "/org/freedesktop/UDisks2/block_devices/dm_2d0");
    EXPECT_EQ(os::MountSource("/proc"), "proc");
    TempFolder plain;
    // A folder that is not a mount point has no mount source, so empty text comes back.
    EXPECT_EQ(os::MountSource(plain.path()), "") << "a plain folder is no mount point";
}
