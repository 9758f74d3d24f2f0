/*
 * Runs the device-connection calls against a temporary folder that the connection treats as the
 * device's root, so each result can be checked both through the calls and directly on disk. Before
 * each test the fixture writes a settings file and a navigator install on the storage card. It
 * also points the connection's two environment variables at the library and at that folder. Each
 * test opens the connection first, then works through it with copies, listings and error reports.
 * Message boxes are captured by the UI test driver, which SetUp and TearDown both clear.
 */
#include "async_fixtures.h"
#include "includes/include_activesync.h"
#include "includes/include_system.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/resource.h>

using asynctest::Exists;
using asynctest::ReadFile;
using asynctest::ScopedEnv;
using asynctest::TempFolder;
using asynctest::WriteFile;

namespace {

std::string CurrentMapFile(const std::string &path) {
    uint32_t count = static_cast<uint32_t>(path.size() + 1);
    std::string bytes(reinterpret_cast<const char *>(&count), 4);
    return bytes + path + std::string(1, '\0');
}

// A Pocket-PC whose navigator lives on its storage card.
class PocketPc : public ::testing::Test {
  protected:
    // State is reset before the files are written, so boxes or a connection left by another test
    // cannot affect this one. The settings file supplies the version and service that
    // DeviceOsVersion joins, the screen size DeviceCaps reads back, and the name of the storage
    // card.
    void SetUp() override {
        ui::ResetForTests();
        ResetActiveSync();
        WriteFile(device / ".activesync", "Version=4.21.1088\nService=Windows Mobile 5.0\nScreenWidth=240\n"
                                          "ScreenHeight=320\nStorageCard=Storage Card\n");
        // nav ends with a slash so the file names below can be appended to it directly.
        const std::string nav = device / "Storage Card/Program Files/Navigator/";
        WriteFile(nav + "ttnavigator.bif", "[TomTomGo]\r\nDeviceName=TomTom Navigator 6\r\n");
        WriteFile(nav + "tthome.bif", "[TomTomGo]\r\nUserName=a@b.fr\r\n");
        // Points the navigator at the card's map folder, written in device form with backslashes.
        WriteFile(nav + "currentmap.dat", CurrentMapFile("\\Storage Card\\Western_Europe\\"));
        // These bytes are compared again after the map file is copied out.
        WriteFile(device / "Storage Card/Western_Europe/Western_Europe.pna", "x\ny\n855\nBuild 2345\n");
        // An empty file, so the Windows folder exists and holds one known entry; the copy tests
        // expect exactly it beside pack.ov2.
        WriteFile(device / "Windows/readme.txt", "");
    }
    // Resets again so that no connection or captured box outlives the test.
    void TearDown() override {
        ResetActiveSync();
        ui::ResetForTests();
    }

    // Texts of the captured boxes, in the order they were shown.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto &box : ui::test::ShownBoxes())
            texts.push_back(box.text);
        return texts;
    }

    // Device root. It must be declared before root, because members are built in declaration order
    // and root reads device.path().
    TempFolder device;
    // Local side of every copy, kept apart from the device folder.
    TempFolder temps;
    ScopedEnv library{"NAVIKIT_RAPI_LIBRARY", asynctest::StandInLibraryPath().c_str()};
    ScopedEnv root{"NAVIKIT_ACTIVESYNC_ROOT", device.path().c_str()};
};

} // namespace

TEST_F(PocketPc, NavigatorFilesAreFoundOnTheCardAndCopiedOut) {
    ASSERT_EQ(OpenActiveSync(), 1);
    EXPECT_EQ(DeviceOsVersion(), "4.21.1088 Windows Mobile 5.0");
    std::string card = FindStorageCard();
    // The card is named with both a leading and a trailing backslash.
    ASSERT_EQ(card, "\\Storage Card\\");
    // The navigator is found only below the card, not at the same path from the device root.
    EXPECT_EQ(DeviceFileExists("\\Program Files\\Navigator\\ttnavigator.bif"), 0);
    std::string navigator = card + "Program Files\\Navigator\\";
    ASSERT_EQ(DeviceFileExists(navigator + "ttnavigator.bif"), 1);
    // Each of the three navigator files must copy out byte for byte; the name is streamed so a
    // failure tells which file it was.
    for (const char *name : {"ttnavigator.bif", "currentmap.dat", "tthome.bif"}) {
        ASSERT_EQ(CopyFromDevice(navigator + name, temps / name), 1) << name;
        EXPECT_EQ(ReadFile(temps / name),
                  ReadFile(device / ("Storage Card/Program Files/Navigator/" + std::string(name))));
    }
    EXPECT_EQ(DeviceCaps(kDeviceCapsHorizontal), 240);
    EXPECT_EQ(DeviceCaps(kDeviceCapsVertical), 320);

    // A listing with one match: DeviceListLast gives the index of the last entry, so 0 means
    // exactly one entry.
    ASSERT_EQ(ListDeviceFolder(card + "Western_Europe\\*.*", 1), 1);
    ASSERT_EQ(DeviceListLast(), 0);
    EXPECT_EQ(DeviceListEntry(0)->name, "Western_Europe.pna");
    ASSERT_EQ(CopyFromDevice(card + "Western_Europe\\Western_Europe.pna", temps / "tempmap.pna"), 1);
    EXPECT_EQ(ReadFile(temps / "tempmap.pna"), "x\ny\n855\nBuild 2345\n");
    CloseActiveSync();
    // The entry is read after CloseActiveSync, so the listing is kept apart from the connection.
    EXPECT_EQ(DeviceListEntry(0)->name, "Western_Europe.pna") << "the listing outlives the connection";
}

TEST_F(PocketPc, PackFilesAreInstalledIntoTheMapFolder) {
    ASSERT_EQ(OpenActiveSync(), 1);
    // Given without a trailing backslash; the file paths below add one.
    const std::string mapFolder = "\\Storage Card\\Western_Europe";
    ASSERT_EQ(DeviceIsFolder(mapFolder), 1);
    // 70000 bytes of one value, checked back byte for byte on the device side.
    std::string ov2(70000, '\x02');
    WriteFile(temps / "radars.ov2", ov2);
    WriteFile(temps / "radars.bmp", "BM");
    ASSERT_EQ(CopyToDevice(temps / "radars.ov2", mapFolder + "\\radars.ov2"), 1);
    ASSERT_EQ(CopyToDevice(temps / "radars.bmp", mapFolder + "\\radars.bmp"), 1);
    EXPECT_EQ(ReadFile(device / "Storage Card/Western_Europe/radars.ov2"), ov2);
    // Asked for in upper case, the file is still found, so name lookups ignore case.
    EXPECT_EQ(DeviceFileExists(mapFolder + "\\RADARS.OV2"), 1);
    EXPECT_EQ(DeleteDeviceFile(mapFolder + "\\radars.bmp"), 1);
    EXPECT_FALSE(Exists(device / "Storage Card/Western_Europe/radars.bmp"));
    // Successful calls show no box.
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
}

TEST_F(PocketPc, FullDeviceIsReportedAndKeepsNoCutFile) {
    ASSERT_EQ(OpenActiveSync(), 1);
    WriteFile(temps / "big.ov2", std::string(10000, 'z'));
    // Lowering the soft file-size limit to 4096 bytes makes writes past 4 KiB fail, which the copy
    // sees as a full disk. SIGXFSZ is ignored first because its default action ends the process.
    // The limit and the handler are restored right after the copy, before any check.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int copied = CopyToDevice(temps / "big.ov2", "\\Windows\\big.ov2");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // The 10000-byte copy fails and leaves no part of the file. It shows one box with the
    // disk-full text, the application title plus " [Erreur]", and the error icon.
    EXPECT_EQ(copied, 0);
    EXPECT_FALSE(Exists(device / "Windows/big.ov2"));
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Erreur: Le disque est plein..."});
    EXPECT_EQ(ui::test::ShownBoxes()[0].title, std::string(kApplicationTitle) + " [Erreur]");
    EXPECT_EQ(ui::test::ShownBoxes()[0].icon, ui::Icon::Error);
}

TEST_F(PocketPc, FailedCopyLeavesTheEarlierFileAndNoTemporaryOne) {
    WriteFile(device / "Windows/pack.ov2", "earlier");
    // A local file whose reads fail (the memory of a process reads as an I/O error).
    std::filesystem::create_symlink("/proc/self/mem", temps / "unreadable.ov2");
    WriteFile(temps / "big.ov2", std::string(10000, 'z'));
    ASSERT_EQ(OpenActiveSync(), 1);
    // Sorted names in the device's Windows folder, used to show that nothing but pack.ov2 and
    // readme.txt is left after each copy.
    auto folder = [this] {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(device / "Windows"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // A read failure on the local side returns 0 and keeps the earlier file's name and bytes.
    EXPECT_EQ(CopyToDevice(temps / "unreadable.ov2", "\\Windows\\pack.ov2"), 0);
    EXPECT_EQ(ReadFile(device / "Windows/pack.ov2"), "earlier");
    EXPECT_EQ(folder(), (std::vector<std::string>{"pack.ov2", "readme.txt"}));

    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096; // the device is full after 4 KiB
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The same with a full device: 0 is returned, the earlier bytes are kept and no extra file
    // appears.
    const int copied = CopyToDevice(temps / "big.ov2", "\\Windows\\pack.ov2");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(ReadFile(device / "Windows/pack.ov2"), "earlier");
    EXPECT_EQ(folder(), (std::vector<std::string>{"pack.ov2", "readme.txt"}));

    // A temporary file left by a copy that was cut short is replaced, and goes with the copy.
    WriteFile(device / ("Windows/pack.ov2" + std::string(kDeviceCopySuffix)), "cut");
    // The successful copy writes all 10000 bytes and also removes the leftover temporary file.
    EXPECT_EQ(CopyToDevice(temps / "big.ov2", "\\Windows\\pack.ov2"), 1);
    EXPECT_EQ(ReadFile(device / "Windows/pack.ov2"), std::string(10000, 'z'));
    EXPECT_EQ(folder(), (std::vector<std::string>{"pack.ov2", "readme.txt"}));
}

// The earlier file is moved aside, never deleted, before the new one takes its name: a move that
// fails puts it back, and one left aside by a copy cut short is settled by the next copy.
TEST_F(PocketPc, ReplacingAFileNeverLeavesTheDeviceWithoutOne) {
    WriteFile(device / "Windows/pack.ov2", "earlier");
    WriteFile(temps / "new.ov2", "new");
    ASSERT_EQ(OpenActiveSync(), 1);
    // Opened and closed once; then the setting that makes moves of pack.ov2 fail is appended, and
    // the connection is opened again.
    CloseActiveSync();
    WriteFile(device / ".activesync", ReadFile(device / ".activesync") + "FailMoveFile=pack.ov2\n");
    ASSERT_EQ(OpenActiveSync(), 1);
    // The move aside fails, so the copy returns 0. The earlier file keeps its name and bytes, and
    // neither the aside file nor the part file remains.
    EXPECT_EQ(CopyToDevice(temps / "new.ov2", "\\Windows\\pack.ov2"), 0);
    EXPECT_EQ(ReadFile(device / "Windows/pack.ov2"), "earlier");
    EXPECT_FALSE(Exists(device / "Windows/pack.ov2.navikit-prev"));
    EXPECT_FALSE(Exists(device / "Windows/pack.ov2.navikit-part"));

    // Recreates a copy cut short after its move aside: only pack.ov2.navikit-prev exists, and
    // SettleDeviceAside moves it back under its own name.
    std::filesystem::rename(device / "Windows/pack.ov2", device / "Windows/pack.ov2.navikit-prev");
    EXPECT_EQ(SettleDeviceAside("\\Windows\\pack.ov2"), 1);
    EXPECT_EQ(ReadFile(device / "Windows/pack.ov2"), "earlier");
    // With both the file and an older aside copy present, a full copy writes the new bytes and
    // removes the aside file.
    WriteFile(device / "Windows/pack.ov2.navikit-prev", "older");
    EXPECT_EQ(CopyToDevice(temps / "new.ov2", "\\Windows\\pack.ov2"), 1);
    EXPECT_EQ(ReadFile(device / "Windows/pack.ov2"), "new");
    EXPECT_FALSE(Exists(device / "Windows/pack.ov2.navikit-prev"));
}

TEST_F(PocketPc, LastErrorIsShownOnlyWhenItHasAText) {
    ASSERT_EQ(OpenActiveSync(), 1);
    // Opening a missing file returns -1. ReportDeviceError then returns an empty string and shows
    // the "file does not exist" box.
    EXPECT_EQ(OpenDeviceFile("\\Windows\\none.txt", 1, 0, 128), -1);
    EXPECT_EQ(ReportDeviceError(), "");
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Erreur: Ce fichier n'existe pas..."});
    // Cleared so the next check sees only boxes shown after this point.
    ui::test::ClearShownBoxes();
    // The listing succeeds but leaves error 18. ReportDeviceError shows nothing for it, because
    // that code has no text.
    ASSERT_EQ(ListDeviceFolder("\\Windows\\*", 0), 1);
    EXPECT_EQ(DeviceLastError(), 18) << "no more files";
    ReportDeviceError();
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
}

TEST_F(PocketPc, ProgramRunsOnWithoutTheLibrary) {
    // Overrides the fixture's library path with one inside a folder that does not exist, so the
    // library cannot load.
    ScopedEnv removed{"NAVIKIT_RAPI_LIBRARY", (temps / "removed/libnavikit_rapi.so").c_str()};
    // Every call then fails quietly: open returns 0, the card name is empty, and both the copy and
    // the store use return 0.
    EXPECT_EQ(OpenActiveSync(), 0);
    EXPECT_EQ(FindStorageCard(), "");
    EXPECT_EQ(CopyToDevice(temps / "x", "\\Windows\\x"), 0);
    EXPECT_EQ(DeviceStoreUsedPercent(), 0);
    EXPECT_TRUE(ui::test::ShownBoxes().empty()) << "a missing library is silent";
}

TEST_F(PocketPc, FailedReadKeepsTheLocalFileAsItWas) {
    // A device file whose reads fail part-way (the memory of a process reads as an I/O error).
    std::filesystem::create_symlink("/proc/self/mem", device / "Windows/broken.dat");
    WriteFile(temps / "broken.dat", "earlier copy");
    ASSERT_EQ(OpenActiveSync(), 1);
    // The failed copy returns 0, and the earlier local bytes stay as they were.
    EXPECT_EQ(CopyFromDevice("\\Windows\\broken.dat", temps / "broken.dat"), 0);
    EXPECT_EQ(ReadFile(temps / "broken.dat"), "earlier copy");
    // Any other name here would be a partial or temporary copy.
    for (const auto &entry : std::filesystem::directory_iterator(temps.path()))
        EXPECT_EQ(entry.path().filename(), "broken.dat") << "no partial copy left beside it";
}
