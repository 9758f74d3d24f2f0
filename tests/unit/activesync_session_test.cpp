#include "async_fixtures.h"
#include "includes/include_activesync.h"
#include "includes/include_system.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

using asynctest::Exists;
using asynctest::ReadFile;
using asynctest::ScopedEnv;
using asynctest::TempFolder;
using asynctest::WriteFile;

namespace {

// A Pocket-PC behind the stand-in: its folder, the library chosen through NAVIKIT_RAPI_LIBRARY.
class ActiveSyncSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetActiveSync();
        WriteFile(device / ".activesync", "Version=5.2.1235\nService=Windows Mobile 6.1\nScreenWidth=480\n"
                                          "ScreenHeight=272\nMemoryTotal=1000\nMemoryFree=250\n"
                                          "StoreSize=4000\nStoreFree=1000\n");
        WriteFile(device / "Program Files/Navigator/ttnavigator.bif", "[TomTomGo]\r\nDeviceName=PPC\r\n");
        // Left empty so a later copy back checks that an empty device file gives an empty local
        // file.
        WriteFile(device / "Program Files/Navigator/currentmap.dat", "");
        std::filesystem::create_directories(device / "Storage");
        std::filesystem::create_directories(device / "Storage Card/Maps");
        std::filesystem::create_directories(device / "Windows");
    }
    void TearDown() override { ResetActiveSync(); }

    TempFolder device;
    TempFolder local;
    ScopedEnv library{"NAVIKIT_RAPI_LIBRARY", asynctest::StandInLibraryPath().c_str()};
    // root reads device.path(), and device is declared before it so it is built first.
    ScopedEnv root{"NAVIKIT_ACTIVESYNC_ROOT", device.path().c_str()};
};

// Collects names from index 0 up to DeviceListLast, skipping any index for which DeviceListEntry
// gives nothing.
std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (int i = 0; i <= DeviceListLast(); ++i)
        if (auto e = DeviceListEntry(i)) names.push_back(e->name);
    return names;
}

} // namespace

TEST_F(ActiveSyncSession, OpensAnswersAndCloses) {
    ASSERT_EQ(OpenActiveSync(), 1);
    EXPECT_NE(ActiveSync().library, nullptr);
    EXPECT_EQ(ActiveSyncAlive(), 1);
    EXPECT_EQ(DeviceOsVersion(), "5.2.1235 Windows Mobile 6.1");
    EXPECT_EQ(DeviceCaps(kDeviceCapsHorizontal), 480);
    EXPECT_EQ(DeviceCaps(kDeviceCapsVertical), 272);
    CloseActiveSync();
    // Closing releases the library, and DeviceCaps then answers 0 instead of the cached screen
    // width.
    EXPECT_EQ(ActiveSync().library, nullptr);
    EXPECT_EQ(ActiveSyncAlive(), 0);
    EXPECT_EQ(DeviceCaps(kDeviceCapsHorizontal), 0);
}

TEST_F(ActiveSyncSession, NoDeviceWhenTheFolderIsUnsetOrMissing) {
    {
        // A null value leaves the variable unset for this block.
        ScopedEnv none{"NAVIKIT_ACTIVESYNC_ROOT", nullptr};
        EXPECT_EQ(OpenActiveSync(), 0);
    }
    {
        ScopedEnv gone{"NAVIKIT_ACTIVESYNC_ROOT", (device / "not-there").c_str()};
        EXPECT_EQ(OpenActiveSync(), 0);
    }
    EXPECT_EQ(ActiveSync().library, nullptr) << "the library is released after a failed start";
}

TEST_F(ActiveSyncSession, ConnectionMustBeReadyWithinOneSecond) {
    {
        ScopedEnv slow{"NAVIKIT_ACTIVESYNC_DELAY_MS", "1600"};
        EXPECT_EQ(OpenActiveSync(), 0);
        EXPECT_EQ(ActiveSync().library, nullptr);
    }
    ScopedEnv quick{"NAVIKIT_ACTIVESYNC_DELAY_MS", "150"};
    EXPECT_EQ(OpenActiveSync(), 1);
}

TEST_F(ActiveSyncSession, EverythingFailsWithoutTheLibrary) {
    // Names a file that does not exist in the empty local folder, so loading fails and every call
    // returns its failure value: 0, -1 or an empty string.
    ScopedEnv missing{"NAVIKIT_RAPI_LIBRARY", (local / "libnavikit_rapi.so").c_str()};
    EXPECT_EQ(OpenActiveSync(), 0);
    EXPECT_EQ(ActiveSyncAlive(), 0);
    EXPECT_EQ(DeviceOsVersion(), "");
    EXPECT_EQ(FindStorageCard(), "");
    EXPECT_EQ(ListDeviceFolder("\\*", 1), 0);
    EXPECT_EQ(DeviceListLast(), 0);
    EXPECT_EQ(OpenDeviceFile("\\Program Files\\Navigator\\ttnavigator.bif", 1, 0, 128), -1);
    EXPECT_EQ(DeviceFileExists("\\Program Files\\Navigator\\ttnavigator.bif"), 0);
    EXPECT_EQ(DeviceIsFolder("\\Windows"), 0);
    EXPECT_EQ(CopyFromDevice("\\Program Files\\Navigator\\ttnavigator.bif", local / "x"), 0);
    EXPECT_FALSE(Exists(local / "x"));
    EXPECT_EQ(DeviceMemory(0), -1);
    EXPECT_EQ(DeviceStore(0), -1);
    EXPECT_EQ(DeviceRamFreePercent(), 0);
    EXPECT_EQ(DeviceLastError(), 0);
}

TEST_F(ActiveSyncSession, LibraryIsFoundBesideTheProgram) {
    ScopedEnv byName{"NAVIKIT_RAPI_LIBRARY", nullptr};
    // With NAVIKIT_RAPI_LIBRARY unset, the library is looked for by kActiveSyncLibraryName beside
    // the program; ResetShell at the end restores the shell state.
    Shell().programFolder = local.path() + "/";
    // A copy still resident from an earlier test (a sanitizer keeps them) answers to its name.
    if (void *resident = dlopen(kActiveSyncLibraryName, RTLD_NOLOAD | RTLD_LAZY))
        dlclose(resident);
    else
        EXPECT_EQ(OpenActiveSync(), 0) << "not beside the program, not on the search path";
    // Once the copy sits in programFolder, the open must succeed.
    std::filesystem::copy_file(asynctest::StandInLibraryPath(), local / kActiveSyncLibraryName);
    EXPECT_EQ(OpenActiveSync(), 1);
    ResetShell();
}

TEST_F(ActiveSyncSession, ListsFoldersWithTheirAttributes) {
    ASSERT_EQ(OpenActiveSync(), 1);
    // These two files show the order: flag 0 keeps byte order, so "A.txt" comes first and "b.txt"
    // last, while flag 1 puts files before folders.
    WriteFile(device / "b.txt", "b");
    WriteFile(device / "A.txt", "a");
    ASSERT_EQ(ListDeviceFolder("\\", 0), 1) << "a pattern ending in a backslash gets \"*\"";
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"A.txt", "Program Files", "Storage", "Storage Card",
                                                       "Windows", "b.txt"}))
        << "the device's order; its own file stays hidden";
    ASSERT_EQ(ListDeviceFolder("\\*", 1), 1);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"A.txt", "b.txt", "Program Files", "Storage",
                                                       "Storage Card", "Windows"}));
    // Six entries give a last index of 5; in the files-first list index 1 is b.txt (1 byte), 2 is
    // Program Files and 4 is Storage Card, whose attributes carry bits beyond the 0x10 of Program
    // Files.
    EXPECT_EQ(DeviceListLast(), 5);
    EXPECT_EQ(DeviceListEntry(1)->sizeLow, 1u);
    EXPECT_EQ(DeviceListEntry(2)->attributes, 0x10u);
    EXPECT_EQ(DeviceListEntry(4)->attributes, 0x110u);
    EXPECT_NE(DeviceListEntry(4)->lastWriteTime, 0u);
    // Indexes outside 0..DeviceListLast give no entry.
    EXPECT_FALSE(DeviceListEntry(-1));
    EXPECT_FALSE(DeviceListEntry(6));

    ASSERT_EQ(ListDeviceFolder("\\Program Files\\Navigator\\*.*", 0), 1) << "\"*.*\" used unchanged";
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"currentmap.dat", "ttnavigator.bif"}));
    ASSERT_EQ(ListDeviceFolder("\\program files\\navigator\\*.BIF", 0), 1) << "no regard to case";
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"ttnavigator.bif"}));
}

TEST_F(ActiveSyncSession, EmptyOrMissingFoldersListNothing) {
    ASSERT_EQ(OpenActiveSync(), 1);
    // A first successful listing fills the list, so the zero count that follows shows that a
    // failed listing empties it.
    ASSERT_EQ(ListDeviceFolder("\\*", 0), 1);
    EXPECT_EQ(ListDeviceFolder("\\Storage\\", 0), 0);
    EXPECT_EQ(DeviceListLast(), 0);
    // An empty folder leaves code 2 and a missing one code 3, the same codes the open cases below
    // give for a missing file and a missing folder.
    EXPECT_EQ(DeviceLastError(), 2);
    EXPECT_EQ(ListDeviceFolder("\\Nowhere\\", 0), 0);
    EXPECT_EQ(DeviceLastError(), 3);
}

TEST_F(ActiveSyncSession, FindsTheStorageCardButNotStorageOrBluetooth) {
    std::filesystem::create_directories(device / "Bluetooth");
    std::filesystem::create_directories(device / "SD-Karte");
    // StorageCard lists candidate folders separated by ";"; Bluetooth and Storage are passed over
    // though they exist, and the card is given with a backslash at both ends.
    WriteFile(device / ".activesync", "StorageCard=Bluetooth;Storage;SD-Karte\n");
    ASSERT_EQ(OpenActiveSync(), 1);
    EXPECT_EQ(FindStorageCard(), "\\SD-Karte\\");
    EXPECT_EQ(DeviceIsFolder("\\SD-Karte"), 0) << "a card folder is no plain folder";
    EXPECT_EQ(DeviceIsFolder("\\Windows"), 1);
    EXPECT_EQ(DeviceIsFolder("\\"), 1);
    EXPECT_EQ(DeviceIsFolder("\\Program Files\\Navigator\\ttnavigator.bif"), 0);
    EXPECT_EQ(DeviceIsFolder("\\Nothing"), 0);
}

TEST_F(ActiveSyncSession, NoStorageCardWithoutOne) {
    // An empty StorageCard value means no card, although a Storage Card folder exists.
    WriteFile(device / ".activesync", "StorageCard=\n");
    ASSERT_EQ(OpenActiveSync(), 1);
    EXPECT_EQ(FindStorageCard(), "");
}

TEST_F(ActiveSyncSession, TestsAndDeletesFiles) {
    ASSERT_EQ(OpenActiveSync(), 1);
    EXPECT_EQ(DeviceFileExists("\\Program Files\\Navigator\\ttnavigator.bif"), 1);
    EXPECT_EQ(DeviceFileExists("\\PROGRAM FILES\\navigator\\TTNAVIGATOR.BIF"), 1);
    EXPECT_EQ(DeviceFileExists("\\Program Files\\Navigator"), 0);
    // The settings file is never visible as a device file.
    EXPECT_EQ(DeviceFileExists("\\.activesync"), 0);
    EXPECT_EQ(DeleteDeviceFile("\\Program Files\\Navigator\\currentmap.dat"), 1);
    EXPECT_FALSE(Exists(device / "Program Files/Navigator/currentmap.dat"));
    // A second delete of the same file fails, and neither a folder nor the settings file can be
    // deleted.
    EXPECT_EQ(DeleteDeviceFile("\\Program Files\\Navigator\\currentmap.dat"), 0);
    EXPECT_EQ(DeleteDeviceFile("\\Windows"), 0);
    EXPECT_TRUE(Exists(device / "Windows"));
    EXPECT_EQ(DeleteDeviceFile("\\.activesync"), 0);
    EXPECT_TRUE(Exists(device / ".activesync"));
}

// Each refused request leaves the code a device gives.
struct ErrorCase {
    const char *what;
    const char *path;
    int access;
    int create;
    int code;
};

// Inherits the session fixture, so every case gets a fresh device folder and a reset session.
class ActiveSyncErrors : public ActiveSyncSession, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ActiveSyncErrors, OpenLeavesTheDevicesCode) {
    const ErrorCase &c = GetParam();
    ASSERT_EQ(OpenActiveSync(), 1);
    EXPECT_EQ(OpenDeviceFile(c.path, c.access, c.create, 128), -1) << c.what;
    EXPECT_EQ(DeviceLastError(), c.code) << c.what;
}

// Cases are named by index because their descriptions contain spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActiveSyncErrors,
    ::testing::Values(ErrorCase{"missing file", "\\Windows\\none.txt", 1, 0, 2},
                      ErrorCase{"missing folder", "\\Nowhere\\none.txt", 1, 0, 3},
                      ErrorCase{"folder opened as a file", "\\Windows", 1, 0, 5},
                      ErrorCase{"new file over an existing one",
                                "\\Program Files\\Navigator\\ttnavigator.bif", 2, 1, 80},
                      ErrorCase{"character a device refuses", "\\Windows\\a|b.txt", 2, 1, 123},
                      ErrorCase{"wildcard in a file name", "\\Windows\\*.txt", 1, 0, 123},
                      ErrorCase{"climbing out of the device", "\\Windows\\..\\..\\x", 1, 0, 123}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return "case" + std::to_string(info.index); });

TEST_F(ActiveSyncSession, ErrorCodesHaveTheirFrenchTexts) {
    // Codes 18, 0 and 1167 must give an empty string: DeviceErrorMessage has text for the other
    // codes only.
    const std::pair<int, const char *> table[] = {
        {2, "Erreur: Ce fichier n'existe pas..."},
        {3, "Erreur: Ce répertoire n'existe pas..."},
        {5, "Erreur: Accès interdit..."},
        {6, "Erreur: Aucun handle valide..."},
        {19, "Erreur: La mémoire est protégée en écriture."},
        {80, "Erreur: Le fichier est présent sur le périphérique."},
        {87, "Erreur: Les paramètres sont invalides..."},
        {112, "Erreur: Le disque est plein..."},
        {123, "Erreur: Le nom est invalide..."},
        {18, ""},
        {0, ""},
        {1167, ""},
    };
    for (const auto &[code, text] : table)
        EXPECT_EQ(DeviceErrorMessage(code), text) << code;
}

TEST_F(ActiveSyncSession, CopiesFilesBothWays) {
    ASSERT_EQ(OpenActiveSync(), 1);
    std::string content;
    // i*7 cast to char runs through all 256 byte values, so zero and high bytes must copy
    // unchanged, and 5000 bytes span several 2048-byte writes.
    for (int i = 0; i < 5000; ++i)
        content.push_back(static_cast<char>(i * 7));
    WriteFile(local / "pack.ov2", content);
    ASSERT_EQ(CopyToDevice(local / "pack.ov2", "\\Storage Card\\Maps\\pack.ov2"), 1);
    EXPECT_EQ(ReadFile(device / "Storage Card/Maps/pack.ov2"), content);

    // A shorter second copy shows that the old file is replaced and no tail of the longer content
    // is left.
    WriteFile(local / "pack.ov2", "shorter");
    ASSERT_EQ(CopyToDevice(local / "pack.ov2", "\\Storage Card\\Maps\\pack.ov2"), 1) << "replaces the file";
    EXPECT_EQ(ReadFile(device / "Storage Card/Maps/pack.ov2"), "shorter");

    ASSERT_EQ(CopyFromDevice("\\Storage Card\\Maps\\pack.ov2", local / "back.ov2"), 1);
    EXPECT_EQ(ReadFile(local / "back.ov2"), "shorter");
    ASSERT_EQ(CopyFromDevice("\\Program Files\\Navigator\\currentmap.dat", local / "empty.dat"), 1);
    EXPECT_TRUE(Exists(local / "empty.dat"));
    EXPECT_EQ(ReadFile(local / "empty.dat"), "");

    // Failed copies in either direction return 0, and a failed copy from the device creates no
    // local file.
    EXPECT_EQ(CopyToDevice(local / "absent", "\\Windows\\x"), 0);
    EXPECT_EQ(CopyToDevice(local / "back.ov2", "\\Nowhere\\x"), 0);
    EXPECT_EQ(CopyFromDevice("\\Windows\\absent", local / "absent"), 0);
    EXPECT_FALSE(Exists(local / "absent"));
}

TEST_F(ActiveSyncSession, WritesInChunksOf2048Bytes) {
    TempFolder traceFolder;
    ScopedEnv trace{"NAVIKIT_ACTIVESYNC_TRACE", (traceFolder / "trace").c_str()};
    ASSERT_EQ(OpenActiveSync(), 1);
    auto writes = [&](size_t size) {
        std::remove((traceFolder / "trace").c_str());
        WriteFile(local / "f", std::string(size, 'x'));
        EXPECT_EQ(CopyToDevice(local / "f", "\\Windows\\f"), 1);
        std::string log = ReadFile(traceFolder / "trace"), result;
        for (size_t at = log.find("CeWriteFile "); at != std::string::npos;
             at = log.find("CeWriteFile ", at + 1))
            result += log.substr(at + 12, log.find('\n', at) - at - 12) + ";";
        return result;
    };
    // 2049 bytes take one full chunk and then 1 byte; an empty file makes no write call but still
    // leaves an empty file on the device.
    EXPECT_EQ(writes(2048), "2048;");
    EXPECT_EQ(writes(2049), "2048;1;");
    EXPECT_EQ(writes(0), "");
    EXPECT_EQ(ReadFile(device / "Windows/f"), "");
}

TEST_F(ActiveSyncSession, MemoryAndStoreFigures) {
    ASSERT_EQ(OpenActiveSync(), 1);
    EXPECT_EQ(DeviceMemory(0), 1000);
    EXPECT_EQ(DeviceMemory(1), 750);
    // Selectors other than 0 and 1 give -1, as for DeviceStore(-1).
    EXPECT_EQ(DeviceMemory(2), -1);
    EXPECT_EQ(DeviceStore(0), 4000);
    EXPECT_EQ(DeviceStore(1), 1000);
    EXPECT_EQ(DeviceStore(-1), -1);
    EXPECT_EQ(DeviceRamFreePercent(), 25);
    EXPECT_EQ(DeviceStoreUsedPercent(), 75);
}

TEST_F(ActiveSyncSession, FolderSpaceIsThatOfTheStoreHoldingIt) {
    // Replacing .activesync drops the other figures; the card gets its own size and free space.
    WriteFile(device / ".activesync", "StoreSize=4000\nStoreFree=1000\nCardSize=9000\nCardFree=7000\n");
    ASSERT_EQ(OpenActiveSync(), 1);
    // Folders below Storage Card, in any case and with a trailing backslash, report the card's
    // 7000; the root, Windows and Storage report the store's 1000; a missing folder or a file
    // gives -1.
    const struct {
        const char *folder;
        int64_t free;
    } cases[] = {
        {"\\", 1000},
        {"\\Windows", 1000},
        {"\\Storage", 1000},
        {"\\Storage Card", 7000},
        {"\\storage card\\Maps\\", 7000},
        {"\\Nowhere", -1},
        {"\\Program Files\\Navigator\\ttnavigator.bif", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeviceFolderFree(c.folder), c.free) << c.folder;
    // Once closed, no folder's free space is known.
    CloseActiveSync();
    EXPECT_EQ(DeviceFolderFree("\\Storage Card"), -1);
}

TEST_F(ActiveSyncSession, MovesAFileOnlyToAFreeName) {
    WriteFile(device / "Windows/a.ov2", "a");
    WriteFile(device / "Windows/b.ov2", "b");
    ASSERT_EQ(OpenActiveSync(), 1);
    // B.OV2 matches b.ov2 when case is ignored, so the move is refused and a.ov2 stays for the
    // successful move further down.
    EXPECT_EQ(MoveDeviceFile("\\Windows\\a.ov2", "\\Windows\\B.OV2"), 0) << "taken, in another case";
    EXPECT_EQ(MoveDeviceFile("\\Windows\\absent.ov2", "\\Windows\\c.ov2"), 0);
    EXPECT_EQ(MoveDeviceFile("\\Windows\\a.ov2", "\\Nowhere\\c.ov2"), 0);
    // Moving onto the settings file's name is refused too.
    EXPECT_EQ(MoveDeviceFile("\\Windows\\a.ov2", "\\.activesync"), 0);
    // A move may cross into the card folder, and the content goes with the file.
    EXPECT_EQ(MoveDeviceFile("\\Windows\\a.ov2", "\\Storage Card\\Maps\\c.ov2"), 1);
    EXPECT_FALSE(Exists(device / "Windows/a.ov2"));
    EXPECT_EQ(ReadFile(device / "Storage Card/Maps/c.ov2"), "a");
    EXPECT_EQ(ReadFile(device / "Windows/b.ov2"), "b");
}

TEST_F(ActiveSyncSession, DeviceThatGoesAwayClosesTheSession) {
    ASSERT_EQ(OpenActiveSync(), 1);
    // Renaming the folder makes the device vanish mid-session; the next call fails and releases
    // the library.
    std::filesystem::rename(device.path(), device.path() + "-away");
    EXPECT_EQ(DeviceFileExists("\\Program Files\\Navigator\\ttnavigator.bif"), 0);
    EXPECT_EQ(ActiveSync().library, nullptr);
    // The folder is back, yet the listing still fails because the session was already closed.
    std::filesystem::rename(device.path() + "-away", device.path());
    EXPECT_EQ(ListDeviceFolder("\\*", 0), 0) << "a later call in the same bracket fails at once";
}
