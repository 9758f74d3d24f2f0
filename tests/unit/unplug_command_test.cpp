/*
 * Tests the eject command for the selected device. The command asks for confirmation, unmounts the
 * volumes of the unit, pauses to settle and requests a device rescan, or else reports why it could
 * not. Volumes are simulated from the NAVIKIT_DRIVES variable, which os::ResetVolumes reads again.
 * The device list holds one drive entry for letter E, which the tests address as index 1. The wait
 * and rescan hooks of Unplug() record each pause and rescan, so the exact sequence of lock
 * retries, eject retry and settle pause can be compared.
 */
#include "async_fixtures.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_unplug.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using asynctest::ScopedEnv;
using asynctest::TempFolder;
using asynctest::WriteFile;

namespace {

const std::string kQuestion = "Voulez-vous déconnecter votre GPS?";
const std::string kFailed = "Une erreur est survenue lors de l'éjection du périphérique";

// A classic unit on simulated drive E, selected; the waits are recorded instead of slept.
class UnplugCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::ResetForTests();
        WriteFile(e / "ttgo.bif", "[TomTomGo]\r\n");
        // The variable must be set before os::ResetVolumes so that the volume list is rebuilt from
        // it. The ScopedEnv lives in a member so the variable lasts the whole test.
        drives = std::make_unique<ScopedEnv>("NAVIKIT_DRIVES", ("E=" + e.path()).c_str());
        os::ResetVolumes();
        ResetDevices();
        int n = AddDevice();
        DeviceEntry(n).kind = kindDrive;
        DeviceEntry(n).root = "E";
        Devices().selectedDevice = n;
        ResetUnplug();
        // Recording instead of sleeping keeps the tests fast and makes each pause part of what the
        // tests expect.
        Unplug().wait = [this](int ms) { waits.push_back(ms); };
        Unplug().rescan = [this] { ++rescans; };
    }
    void TearDown() override {
        ResetUnplug();
        ResetDevices();
        os::ResetVolumes();
        ui::ResetForTests();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto &box : ui::test::ShownBoxes())
            texts.push_back(box.text);
        return texts;
    }

    TempFolder e;
    std::unique_ptr<ScopedEnv> drives;
    std::vector<int> waits;
    int rescans = 0;
};

// A busy volume is tried kLockAttempts times, with a pause only between tries, so a failed round
// records one wait fewer than there are attempts.
std::vector<int> LockWaits() {
    return std::vector<int>(kLockAttempts - 1, kLockRetryMs);
}

} // namespace

TEST_F(UnplugCommand, YesEjectsWaitsAndRescans) {
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{kQuestion});
    const auto &question = ui::test::ShownBoxes()[0];
    EXPECT_EQ(question.title, kApplicationTitle);
    EXPECT_EQ(question.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(question.icon, ui::Icon::Info);
    EXPECT_EQ(os::DriveRoot('E'), "");
    EXPECT_EQ(waits, std::vector<int>{kEjectSettleMs});
    EXPECT_EQ(rescans, 1);
}

TEST_F(UnplugCommand, NoDoesNothing) {
    ui::test::QueueAnswer(ui::AnswerNo);
    EjectSelectedDevice();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kQuestion});
    EXPECT_NE(os::DriveRoot('E'), "");
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(rescans, 0);
}

TEST_F(UnplugCommand, BusyVolumeIsRetriedOnceThenReported) {
    int fd = open((e / "ttgo.bif").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    close(fd);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kFailed}));
    EXPECT_EQ(ui::test::ShownBoxes()[1].icon, ui::Icon::Error);
    EXPECT_EQ(ui::test::ShownBoxes()[1].title, kApplicationTitle);
    // The pauses expected are a full failed round of lock tries, the eject retry pause, and then a
    // second full failed round. After that second round the command gives up, so neither the
    // settle pause nor the rescan happens.
    std::vector<int> expected = LockWaits();
    expected.push_back(kEjectRetryMs);
    for (int w : LockWaits())
        expected.push_back(w);
    EXPECT_EQ(waits, expected);
    EXPECT_NE(os::DriveRoot('E'), "") << "the volume stays";
    EXPECT_EQ(rescans, 0);
}

// The file is closed during the eject retry pause, so the second round succeeds. The command then
// shows no box and does not call rescan.
TEST_F(UnplugCommand, SuccessfulRetryShowsNothingAndLeavesTheRescanToTheWatch) {
    int fd = open((e / "ttgo.bif").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Unplug().wait = [&](int ms) {
        waits.push_back(ms);
        if (ms == kEjectRetryMs && fd >= 0) {
            close(fd);
            fd = -1;
        }
    };
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    if (fd >= 0) close(fd);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kQuestion});
    EXPECT_EQ(os::DriveRoot('E'), "");
    EXPECT_EQ(rescans, 0);
}

// With no root letter the eject fails without any lock waits, so only the retry pause is recorded.
// The second half shows that a letter naming no simulated volume fails the same way.
TEST_F(UnplugCommand, MissingVolumeFailsAtOnceAndIsReported) {
    DeviceEntry(1).kind = kindSecondVolume;
    DeviceEntry(1).root = ""; // a second volume not resolved yet
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kFailed}));
    EXPECT_EQ(waits, std::vector<int>{kEjectRetryMs});

    ui::test::ClearShownBoxes();
    waits.clear();
    DeviceEntry(1).root = "Q";
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kFailed}));
}

// Pocket PC and network entries are refused at once with an error box and no question. A memory
// card goes through the same question and eject as a drive.
TEST_F(UnplugCommand, OnlyDriveKindsCanBeEjected) {
    for (int kind : {kindPocketPc, kindNetwork}) {
        ui::test::ClearShownBoxes();
        DeviceEntry(1).kind = kind;
        EjectSelectedDevice();
        ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Impossible de déconnecté ce périphérique."}) << kind;
        EXPECT_EQ(ui::test::ShownBoxes()[0].icon, ui::Icon::Error);
    }
    DeviceEntry(1).kind = kindMemoryCard;
    ui::test::ClearShownBoxes();
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kQuestion});
    EXPECT_EQ(os::DriveRoot('E'), "");
}

TEST_F(UnplugCommand, NothingSelected) {
    Devices().selectedDevice = 0;
    EjectSelectedDevice();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Aucun périphérique sélectionner."});
    EXPECT_NE(os::DriveRoot('E'), "");
}

// A unit with two volumes (internal memory and card share the USB serial).
class UnplugTwoVolumes : public UnplugCommand {
  protected:
    // Rebuilds the simulated volumes so that E and F carry the same USB1 serial and count as one
    // unit. The flags, such as nopoweroff, are appended to E only.
    void ShowUnit(const std::string &flags) {
        WriteFile(f / "map.pna", "x");
        drives.reset();
        drives = std::make_unique<ScopedEnv>(
            "NAVIKIT_DRIVES", ("E=" + e.path() + "|USB1" + flags + ";F=" + f.path() + "|USB1").c_str());
        os::ResetVolumes();
    }
    TempFolder f;
};

TEST_F(UnplugTwoVolumes, EveryVolumeIsUnmountedThenTheUnitEjected) {
    ShowUnit("");
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion}));
    EXPECT_EQ(os::DriveRoot('E'), "");
    EXPECT_EQ(os::DriveRoot('F'), "") << "the card of the same unit went first";
    EXPECT_EQ(waits, std::vector<int>{kEjectSettleMs});
    EXPECT_EQ(rescans, 1);
}

// An open file on the card makes the whole eject fail before either volume is unmounted.
TEST_F(UnplugTwoVolumes, BusySiblingStopsTheEject) {
    ShowUnit("");
    int fd = open((f / "map.pna").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    close(fd);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kFailed}));
    EXPECT_NE(os::DriveRoot('E'), "") << "nothing unmounted while the card is in use";
    EXPECT_NE(os::DriveRoot('F'), "");
    EXPECT_EQ(rescans, 0);
}

// When the unit will not power off after its volumes are unmounted, the user gets
// kSafeToRemoveText with an info icon instead of the failure message.
TEST_F(UnplugTwoVolumes, UnitThatRefusesToPowerOffIsSafeToRemove) {
    ShowUnit("|nopoweroff");
    ui::test::QueueAnswer(ui::AnswerYes);
    EjectSelectedDevice();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kSafeToRemoveText}));
    EXPECT_EQ(ui::test::ShownBoxes()[1].icon, ui::Icon::Info);
    EXPECT_EQ(os::DriveRoot('E'), "");
    EXPECT_EQ(os::DriveRoot('F'), "");
    EXPECT_EQ(waits, std::vector<int>{kEjectSettleMs}) << "no retry: every volume is unmounted";
    EXPECT_EQ(rescans, 1);
}
