// Device table, model lookup and the small readers of navigator files.
#include "device_sandbox.h"

#include "includes/include_tomtom.h"

namespace {

// Uses the sandbox unchanged.
class Table : public DeviceSandbox {};

// Encodes n as 4 bytes, least significant first. For example, Count(28) gives the bytes 28, 0, 0,
// 0.
std::string Count(uint32_t n) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    return bytes;
}

TEST_F(Table, EmptyTableAndOneBasedEntries) {
    // A fresh table has no devices and nothing selected, yet entry 0 still exists as a blank
    // entry.
    EXPECT_EQ(Devices().deviceCount, 0);
    EXPECT_EQ(Devices().selectedDevice, 0);
    EXPECT_EQ(DeviceEntry(0).deviceName, "");
    EXPECT_EQ(SelectedDeviceEntry().kind, 0);

    int first = AddDevice();
    DeviceEntry(first).deviceName = "one";
    int second = AddDevice();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // Three slots: the blank entry 0 plus the two devices.
    EXPECT_EQ(Devices().DeviceTable.size(), 3u);
    EXPECT_EQ(DeviceEntry(1).deviceName, "one");
    EXPECT_EQ(DeviceEntry(2).deviceName, "") << "a new entry starts empty";

    // Even after entry 0 has been written, the out-of-range reads below still see an empty name.
    DeviceEntry(0).deviceName = "scribble";
    EXPECT_EQ(DeviceEntry(3).deviceName, "") << "out of range gives the empty entry 0";
    EXPECT_EQ(DeviceEntry(-1).deviceName, "");

    ClearDevices();
    EXPECT_EQ(Devices().deviceCount, 0);
    // After clearing, the table is expected to hold two slots, not three.
    EXPECT_EQ(Devices().DeviceTable.size(), 2u);
    EXPECT_EQ(AddDevice(), 1);
    EXPECT_EQ(DeviceEntry(1).deviceName, "") << "entries are emptied when reused";
}

// Two model rows share the code "ma"/"MA". This checks that matching ignores case and that the
// first row wins.
TEST_F(Table, LookupModelFirstMatchOnTwoCharactersWithoutCase) {
    SetDeviceModels({{"TomTom ONE", "ma", "1GB", 320, 240, 1},
                     {"Second match", "MA", "2GB", 1, 1, 2},
                     {"GO 720", "Hx", "2GB", 480, 272, 2}});
    int index = AddDevice();
    DeviceEntry(index).deviceName = "from file";
    // The serial "MA1234" matches both rows. The first row's values overwrite the name read from
    // the unit's file.
    LookupModel("MA1234");
    EXPECT_EQ(DeviceEntry(index).deviceName, "TomTom ONE");
    EXPECT_EQ(DeviceEntry(index).internalMemory, "1GB");
    EXPECT_EQ(DeviceEntry(index).screenWidth, 320);
    EXPECT_EQ(DeviceEntry(index).screenHeight, 240);
    EXPECT_EQ(DeviceEntry(index).gpsChip, 1);

    index = AddDevice();
    DeviceEntry(index).deviceName = "kept";
    // With no match, or with a serial shorter than two characters, the entry is left as it was.
    LookupModel("ZZ99");
    EXPECT_EQ(DeviceEntry(index).deviceName, "kept");
    LookupModel("h");
    EXPECT_EQ(DeviceEntry(index).deviceName, "kept");
    LookupModel("hX77");
    EXPECT_EQ(DeviceEntry(index).deviceName, "GO 720");
}

// StorageCode is 1 for an sdcard mount (case and spaces ignored), 2 for movinand and 0 otherwise.
// MapFolderOf drops a "/mnt/name/" prefix and the trailing slash and joins deeper folders with a
// backslash. A doubled slash or a backslash path comes back unchanged.
TEST(DevicePaths, StorageCodeAndMapFolder) {
    struct Case {
        const char *path;
        int storage;
        const char *folder;
    } cases[] = {
        {"/mnt/sdcard/Western_Europe/", 1, "Western_Europe"},
        {"/mnt/movinand/Europe/", 2, "Europe"},
        {"/mnt/SDCARD/a/b/", 1, "a\\b"},
        {"/mnt/sdcard//x/", 1, "/mnt/sdcard//x/"},
        {"Europe", 0, "Europe"},
        {"", 0, ""},
        {"/mnt/other/Map/", 0, "Map"},
        {"\\Storage Card\\Map\\", 0, "\\Storage Card\\Map\\"},
        {"/mnt/ sdcard /M/", 1, "M"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StorageCode(c.path), c.storage) << c.path;
        EXPECT_EQ(MapFolderOf(c.path), c.folder) << c.path;
    }
}

// The file is a 4-byte count followed by the text. The count must cover the text plus its zero
// byte. For example, the 27-byte path needs a count of 28, and the same path with CR LF inside the
// count (30) is refused.
TEST_F(Table, CurrentMapFileCountMustMatch) {
    struct Case {
        const char *what;
        std::string bytes;
        std::string result;
    } cases[] = {
        {"count without the zero byte", Count(27) + "/mnt/sdcard/Western_Europe/" + std::string(1, '\0'), ""},
        {"count of text + 1", Count(28) + "/mnt/sdcard/Western_Europe/" + std::string(1, '\0'),
         "/mnt/sdcard/Western_Europe/"},
        {"ends in CR LF, counted", Count(30) + "/mnt/sdcard/Western_Europe/\r\n" + std::string(1, '\0'), ""},
        {"CR LF after the counted text", Count(28) + "/mnt/sdcard/Western_Europe/\r\n",
         "/mnt/sdcard/Western_Europe/"},
        {"wrong count", Count(5) + "/mnt/sdcard/Europe/" + std::string(1, '\0'), ""},
        {"count of 4 GB", Count(0xFFFFFFFFu) + "/mnt/sdcard/Europe/" + std::string(1, '\0'), ""},
        {"cut short", Count(20) + "/mnt/sd", ""},
        {"empty text", Count(1) + std::string(1, '\0'), ""},
        {"header only", Count(3).substr(0, 2), ""},
        {"accented, counted in bytes", Count(19) + "/mnt/sdcard/Ile\xC3\xA9/" + std::string(1, '\0'),
         "/mnt/sdcard/Ile\xC3\xA9/"},
        {"accented, counted in characters", Count(18) + "/mnt/sdcard/Ile\xC3\xA9/" + std::string(1, '\0'),
         "/mnt/sdcard/Ile\xC3\xA9/"},
    };
    for (const auto &c : cases) {
        Write(root_ / "currentmap.dat", c.bytes);
        EXPECT_EQ(ReadCurrentMapFile((root_ / "currentmap.dat").string()), c.result) << c.what;
    }
    EXPECT_EQ(ReadCurrentMapFile((root_ / "absent.dat").string()), "");
}

TEST_F(Table, PnaVersionFromLinesThreeAndFour) {
    struct Case {
        const char *what;
        std::string name;
        std::string bytes;
        std::string version;
    } cases[] = {
        {"LF", "a.pna", "TomTom map\nEurope\n855\nBuild:2345\n", "855.2345"},
        {"CR LF, no end", "b.PNA", "x\r\ny\r\n855\r\nBuild:2345", "855.2345"},
        {"zero bytes end lines", "c.pna",
         std::string("x\0y\0"
                     "7\0Build:9\0",
                     14),
         "7.9"},
        {"line 4 missing", "d.pna", "x\ny\n855\n", "???.????"},
        {"build too short", "e.pna", "x\ny\n855\nBuild:\n", "???.????"},
        {"empty", "f.pna", "", "???.????"},
        {"not a .pna", "g.txt", "x\ny\n855\nBuild:2345\n", "???.????"},
        {"one huge line", "h.pna", std::string(5 << 20, 'a'), "???.????"},
    };
    for (const auto &c : cases) {
        Write(root_ / c.name, c.bytes);
        EXPECT_EQ(ReadPnaVersion((root_ / c.name).string()), c.version) << c.what;
    }
    EXPECT_EQ(ReadPnaVersion((root_ / "absent.pna").string()), "???.????");
}

// The listing is sorted without regard to case. ResolveInFolder turns a backslash path in any case
// into the real path, "ephem\ee_meta.txt" to "EPHEM/Ee_Meta.txt". For a missing file it returns a
// path that does not exist.
TEST_F(Table, FolderListingIgnoresCaseAndPathsResolveWithoutCase) {
    for (const char *name : {"beta", "Alpha", "gamma", "ALPHA2", "Delta"})
        Write(root_ / "list" / name, "x");
    std::vector<std::string> expected = {"Alpha", "ALPHA2", "beta", "Delta", "gamma"};
    EXPECT_EQ(SortedFolderEntries((root_ / "list").string()), expected);
    EXPECT_TRUE(SortedFolderEntries((root_ / "absent").string()).empty());

    Write(root_ / "vol" / "EPHEM" / "Ee_Meta.txt", "x");
    EXPECT_EQ(ResolveInFolder((root_ / "vol").string() + "/", "ephem\\ee_meta.txt"),
              (root_ / "vol" / "EPHEM" / "Ee_Meta.txt").string());
    EXPECT_FALSE(std::filesystem::exists(ResolveInFolder((root_ / "vol").string(), "ephem\\absent.txt")));
}

} // namespace
