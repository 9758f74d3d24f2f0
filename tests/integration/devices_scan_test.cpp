// Discovery over simulated navigators shown through the drive list.
#include "device_sandbox.h"

#include "includes/include_decode.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "net_python_server.h"
#include "platform/ui/ui_test_driver.h"

#include <functional>

namespace {

using navidevice::MapSpec;
using navidevice::UnitOptions;

class Scan : public DeviceSandbox {
  protected:
    UnitOptions Classic() {
        UnitOptions unit;
        unit.maps = {{"Western_Europe", "855", "2345"}, {"france", "850", "1234"}};
        unit.currentMap = "Western_Europe";
        unit.expiry = 1700000000;
        unit.userName = "Jean@Example.org";
        return unit;
    }
    std::filesystem::path BuildClassic(const std::string &name, const UnitOptions &unit) {
        auto root = Volume(name);
        EXPECT_TRUE(navidevice::BuildClassicUnit(root, unit));
        return root;
    }
};

TEST_F(Scan, NothingConnected) {
    SetDrives({{'E', Volume("empty"), ""}});
    EXPECT_EQ(CheckHardwareChange(), 1);
    ScanDevices();
    EXPECT_EQ(Devices().deviceCount, 0);
    EXPECT_EQ(Devices().selectedDevice, 0);
    EXPECT_EQ(DeviceEntry(0).deviceName, "");
}

TEST_F(Scan, ClassicUnitIsReadWhole) {
    SetDeviceModels({{"TomTom ONE 3rd", "MA", "1GB", 480, 272, 1}});
    SetDrives({{'E', BuildClassic("e", Classic()), ""}});
    EXPECT_EQ(CheckHardwareChange(), 0);
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    EXPECT_EQ(Devices().selectedDevice, 1);
    const DeviceRecord &entry = DeviceEntry(1);
    EXPECT_EQ(entry.kind, kindDrive);
    EXPECT_EQ(entry.root, "E");
    EXPECT_EQ(entry.deviceName, "TomTom ONE 3rd");
    EXPECT_EQ(entry.serialNumber, "MA1234G5678");
    EXPECT_EQ(entry.navVersion, "9.051");
    EXPECT_EQ(entry.currentMap, "Western_Europe");
    EXPECT_EQ(entry.storage, 1);
    EXPECT_EQ(entry.quickFixExpiry, 1700000000);
    EXPECT_EQ(entry.gpsChip, 1);
    EXPECT_EQ(entry.unknownModel, 0);
    ASSERT_EQ(entry.mapCount, 2);
    EXPECT_EQ(entry.mapNames[1], "france") << "maps come in name order without regard to case";
    EXPECT_EQ(entry.mapVersions[1], "850.1234");
    EXPECT_EQ(entry.mapNames[2], "Western_Europe");
    EXPECT_EQ(entry.mapNames[0], "");
    EXPECT_EQ(CheckHardwareChange(), 1);
}

TEST_F(Scan, UnknownModelAndCapitalisedNames) {
    auto root = Volume("e");
    Write(root / "TTGO.BIF", "[TomTomGo]\r\nDeviceName=Mystery\r\nDeviceSerialNumber=ZZ77\r\n");
    Write(root / "MAP" / "MAP.PNA", "a\nb\n1\nBuild:2\n");
    SetDrives({{'E', root, ""}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    EXPECT_EQ(DeviceEntry(1).deviceName, "Mystery");
    EXPECT_EQ(DeviceEntry(1).unknownModel, 1);
    EXPECT_EQ(DeviceEntry(1).mapCount, 1);
    EXPECT_EQ(DeviceEntry(1).mapNames[1], "MAP");
}

TEST_F(Scan, TwentiethMapIsLeftOut) {
    UnitOptions unit = Classic();
    unit.maps.clear();
    for (int i = 1; i <= 22; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "M%02d", i);
        unit.maps.push_back({name, "1", std::to_string(i)});
    }
    SetDrives({{'E', BuildClassic("e", unit), ""}});
    ScanDevices();
    const DeviceRecord &entry = DeviceEntry(1);
    EXPECT_EQ(entry.mapCount, kMaxMaps);
    EXPECT_EQ(entry.mapNames[kMaxMaps], "M19");
    EXPECT_EQ(entry.mapVersions[kMaxMaps], "1.19");
}

TEST_F(Scan, DriveWithLoopImageIsNotAClassicUnit) {
    auto root = BuildClassic("e", Classic());
    Write(root / "loopdir" / "loopback.ex3", "not an image");
    SetDrives({{'E', root, ""}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    EXPECT_EQ(DeviceEntry(1).kind, kindMemoryCard);
    EXPECT_EQ(DeviceEntry(1).storage, 1);
    ASSERT_EQ(ui::test::ShownBoxes().size(), 1u) << "an image without identity is reported";
    EXPECT_EQ(ui::test::ShownBoxes()[0].text, "Informations d'identification du Carminat non trouvées");
}

TEST_F(Scan, SiblingVolumeThroughTheUsbSerial) {
    UnitOptions unit = Classic();
    unit.maps.push_back({"Benelux", "840", "1111", true});
    unit.secondRoot = (root_ / "f").string();
    SetDrives({{'E', BuildClassic("e", unit), "0123MA1234G5678"},
               {'F', root_ / "f", "0123MA1234G5678"},
               {'G', Volume("other"), "ZZZ"}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 2);
    const DeviceRecord &second = DeviceEntry(2);
    EXPECT_EQ(second.kind, kindSecondVolume);
    EXPECT_EQ(second.root, "F");
    EXPECT_EQ(second.serialNumber, "MA1234G5678") << "identity copied from the first volume";
    EXPECT_EQ(second.currentMap, "Western_Europe");
    EXPECT_EQ(second.storage, 1);
    EXPECT_EQ(second.unknownModel, 0);
    ASSERT_EQ(second.mapCount, 1);
    EXPECT_EQ(second.mapNames[1], "Benelux");
    EXPECT_EQ(CheckHardwareChange(), 1);
}

TEST_F(Scan, ExternalMapVolumeFoundByItsMapFolder) {
    UnitOptions unit = Classic();
    unit.maps.push_back({"Benelux", "840", "1111", true});
    unit.currentMap = "Benelux";
    unit.secondRoot = (root_ / "g").string();
    auto e = BuildClassic("e", unit);
    SetDrives({{'E', e, ""}, {'F', Volume("f"), ""}, {'G', root_ / "g", ""}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 2);
    EXPECT_EQ(DeviceEntry(1).storage, 2);
    EXPECT_EQ(DeviceEntry(1).currentMap, "Benelux");
    EXPECT_EQ(DeviceEntry(2).kind, kindSecondVolume);
    EXPECT_EQ(DeviceEntry(2).root, "G");
    EXPECT_EQ(DeviceEntry(2).mapNames[1], "Benelux");
    EXPECT_EQ(CheckHardwareChange(), 1);
}

// A device path is the device's word: one that climbs out of a volume finds no map volume there.
TEST_F(Scan, ExternalMapFolderNeverLeadsOutOfAVolume) {
    auto e = BuildClassic("e", Classic());
    Write(e / "currentmap.dat", navidevice::CurrentMapBytes("/mnt/movinand/../../outside/"));
    std::filesystem::create_directories(root_ / "outside");
    std::filesystem::create_directories(root_ / "vols" / "f");
    SetDrives({{'E', e, ""}, {'F', root_ / "vols" / "f", ""}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 2);
    EXPECT_EQ(DeviceEntry(1).storage, 2);
    EXPECT_EQ(DeviceEntry(1).currentMap, "..\\..\\outside");
    EXPECT_EQ(DeviceEntry(2).root, "") << "F holds no such folder inside it";
    EXPECT_EQ(ResolveInFolder((root_ / "vols" / "f").string() + "/", "..\\..\\outside"), "");
    EXPECT_EQ(ResolveInFolder((root_ / "vols" / "f").string() + "/", "a/../../x"), "");
}

TEST_F(Scan, WatchSeesArrivalAndRemoval) {
    auto e = BuildClassic("e", Classic());
    UnitOptions other = Classic();
    other.serial = "HX999";
    auto f = BuildClassic("f", other);
    SetDrives({{'E', e, ""}, {'F', f, ""}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 2);
    EXPECT_EQ(CheckHardwareChange(), 1);
    Devices().selectedDevice = 2;

    SetDrives({{'E', e, ""}});
    EXPECT_EQ(CheckHardwareChange(), -1);
    ScanDevices();
    EXPECT_EQ(Devices().deviceCount, 1);
    EXPECT_EQ(Devices().selectedDevice, 1) << "a selection past the end goes back to the first device";

    SetDrives({{'E', e, ""}, {'F', f, ""}});
    EXPECT_EQ(CheckHardwareChange(), 0);

    SetDrives({});
    ScanDevices();
    EXPECT_EQ(Devices().deviceCount, 0);
    EXPECT_EQ(Devices().selectedDevice, 0);
}

// Devices the scan finds but cannot name: the watch must stay quiet on the next ticks (no rescan,
// no second error box) and still see them go.
TEST_F(Scan, WatchIsQuietAboutDevicesTheScanCouldNotName) {
    struct Case {
        const char *what;
        std::function<void()> plug;
        size_t boxes; // shown by the first scan
    };
    const Case cases[] = {
        {"card image without identification",
         [this] {
             auto card = Volume("card");
             Write(card / "loopdir" / "ext3_loopback", std::string(4096, 'x'));
             SetDrives({{'H', card, ""}});
         },
         1},
        {"card entry without device name",
         [this] {
             auto card = Volume("card2");
             Write(card / "loopdir" / "loopback.ex3",
                   std::string(64, '\0') + "[TomTomGo]\rDeviceSerialNumber=ZZ1\r");
             SetDrives({{'H', card, ""}});
         },
         0},
        {"Pocket-PC link without the navigator software",
         [this] {
             auto device = Volume("pocketpc");
             Write(device / "My Documents" / "note.txt", "x");
             setenv("NAVIKIT_RAPI_LIBRARY", NAVIKIT_BUILD_DIR "/libnavikit_rapi.so", 1);
             setenv("NAVIKIT_ACTIVESYNC_ROOT", device.c_str(), 1);
             Shell().activeSyncLinkAddress = "127.0.0.1";
             SetDrives({});
         },
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetDevices();
        ui::test::ClearShownBoxes();
        c.plug();
        EXPECT_EQ(CheckHardwareChange(), 0) << "new before the first scan";
        ScanDevices();
        EXPECT_EQ(ui::test::ShownBoxes().size(), c.boxes);
        EXPECT_EQ(CheckHardwareChange(), 1);
        EXPECT_EQ(CheckHardwareChange(), 1);
        ScanDevices(); // a scan asked by the program: nothing to do
        EXPECT_EQ(ui::test::ShownBoxes().size(), c.boxes) << "no second box";
        SearchDevices(); // the user's search: scanned again, in case the device was mended
        EXPECT_EQ(ui::test::ShownBoxes().size(), 2 * c.boxes);
        EXPECT_EQ(CheckHardwareChange(), 1);

        unsetenv("NAVIKIT_ACTIVESYNC_ROOT");
        SetDrives({});
        EXPECT_EQ(CheckHardwareChange(), -1) << "unplugged";
        ScanDevices();
        EXPECT_EQ(CheckHardwareChange(), 1);
        Shell().activeSyncLinkAddress.clear();
    }
    unsetenv("NAVIKIT_RAPI_LIBRARY");
}

TEST_F(Scan, WatchSeesASecondVolumeArriving) {
    auto e = BuildClassic("e", Classic());
    SetDrives({{'E', e, "USB1"}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    SetDrives({{'E', e, "USB1"}, {'F', Volume("card"), "USB1"}});
    EXPECT_EQ(CheckHardwareChange(), 0) << "a card put into the unit";
    ScanDevices();
    EXPECT_EQ(Devices().deviceCount, 2);
    EXPECT_EQ(CheckHardwareChange(), 1);
}

// What the memory gauge shows for each kind: used space of drives and of the Pocket-PC store, free
// space of network units and of Pocket-PC program memory; no figure when it is unknown.
TEST_F(Scan, GaugePerDeviceKind) {
    auto e = Volume("e");
    SetDrives({{'E', e, ""}});
    auto device = Volume("pocketpc");
    Write(device / ".activesync", "MemoryTotal=1000\nMemoryFree=250\nStoreSize=1000\nStoreFree=400\n");
    setenv("NAVIKIT_RAPI_LIBRARY", NAVIKIT_BUILD_DIR "/libnavikit_rapi.so", 1);
    const int driveUsed = DriveUsedPercent(e.string() + "/");
    struct Case {
        int32_t kind;
        std::string root;
        int32_t storage;
        int32_t freePercent;
        bool pocketPcConnected;
        int shown;
    } cases[] = {
        {kindNetwork, "", 1, 40, false, 40},
        {kindNetwork, "", 1, 0, false, 0},
        {kindNetwork, "", 1, -1, false, kGaugeNoFigure}, // the unit did not answer
        {kindDrive, "E", 1, -1, false, driveUsed},
        {kindSecondVolume, "E", 2, -1, false, driveUsed},
        {kindMemoryCard, "E", 1, -1, false, driveUsed},
        {kindSecondVolume, "", 1, -1, false, 0}, // volume not found: a query that fails
        {kindPocketPc, "\\Program Files\\Navigator\\", 1, -1, true, 25}, // 750 of 1000 in use
        {kindPocketPc, "\\Program Files\\Navigator\\", 2, -1, true, 60}, // 400 of 1000 free
        {kindPocketPc, "\\Program Files\\Navigator\\", 1, -1, false, kGaugeKeep},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " storage " + std::to_string(c.storage));
        if (c.pocketPcConnected)
            setenv("NAVIKIT_ACTIVESYNC_ROOT", device.c_str(), 1);
        else
            unsetenv("NAVIKIT_ACTIVESYNC_ROOT");
        DeviceRecord entry;
        entry.kind = c.kind;
        entry.root = c.root;
        entry.storage = c.storage;
        entry.freePercent = c.freePercent;
        EXPECT_EQ(DeviceGaugeValue(entry), c.shown);
    }
    unsetenv("NAVIKIT_ACTIVESYNC_ROOT");
    unsetenv("NAVIKIT_RAPI_LIBRARY");
}

TEST_F(Scan, VanishedVolumeNeverBreaksTheScan) {
    auto e = BuildClassic("e", Classic());
    SetDrives({{'E', e, ""}});
    ScanDevices();
    std::filesystem::remove_all(e);
    CollectMaps("E:\\", 1, 0);
    ReadQuickFixExpiry(1);
    EXPECT_EQ(DeviceEntry(1).quickFixExpiry, 0);
    EXPECT_EQ(CheckHardwareChange(), -1);
    ScanDevices();
    EXPECT_EQ(Devices().deviceCount, 0);
}

TEST_F(Scan, SetCurrentMapOnBothVolumes) {
    UnitOptions unit = Classic();
    unit.maps.push_back({"Benelux", "840", "1111", true});
    unit.secondRoot = (root_ / "f").string();
    SetDrives({{'E', BuildClassic("e", unit), "SER"}, {'F', root_ / "f", "SER"}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 2);

    Devices().selectedDevice = 1;
    SetCurrentMap(0); // "france"
    EXPECT_EQ(DeviceEntry(1).currentMap, "france");
    EXPECT_EQ(DeviceEntry(1).storage, 1);
    EXPECT_EQ(DeviceEntry(2).currentMap, "france");
    EXPECT_EQ(DeviceEntry(2).storage, 1);

    Devices().selectedDevice = 2;
    SetCurrentMap(0); // "Benelux"
    EXPECT_EQ(DeviceEntry(1).currentMap, "Benelux");
    EXPECT_EQ(DeviceEntry(1).storage, 2);
    EXPECT_EQ(DeviceEntry(2).currentMap, "Benelux");
    EXPECT_EQ(DeviceEntry(2).storage, 2);

    SetCurrentMap(5); // no such line
    EXPECT_EQ(DeviceEntry(2).currentMap, "Benelux");
}

TEST_F(Scan, NetworkNavigatorFromItsSettingsPage) {
    auto site = root_ / "site";
    Write(site / "mpnd" / "settings",
          "<settings><storage total=\"1000\" avail=\"400\"/>\n"
          "<s key=\"device_name\" value=\"GO 520\"/><s key=\"device_serial\" value=\"HX1234\"/>\n"
          "<s key=\"acct_username\" value=\"A@B.C\"/></settings>\n");
    NetPythonServer server(site.string());
    ASSERT_TRUE(server.running());
    std::string url = server.Url("");
    Shell().networkDeviceAddress = url.substr(std::string("http://").size());
    Shell().networkLinkAddress = "127.0.0.1";
    SetDrives({});
    EXPECT_EQ(CheckHardwareChange(), 0);
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    const DeviceRecord &entry = DeviceEntry(1);
    EXPECT_EQ(entry.kind, kindNetwork);
    EXPECT_EQ(entry.root, "");
    EXPECT_EQ(entry.deviceName, "GO 520");
    EXPECT_EQ(entry.serialNumber, "HX1234");
    EXPECT_EQ(entry.userName, "a@b.c");
    EXPECT_EQ(entry.freePercent, 40);
    EXPECT_EQ(entry.storage, 1);
    EXPECT_EQ(CheckHardwareChange(), 1);
}

TEST_F(Scan, NetworkNavigatorThatDoesNotAnswerStillGetsAnEntry) {
    Shell().networkDeviceAddress = "127.0.0.1:1"; // nothing listens there
    Shell().networkLinkAddress = "127.0.0.1";
    SetDrives({});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    EXPECT_EQ(DeviceEntry(1).kind, kindNetwork);
    EXPECT_EQ(DeviceEntry(1).deviceName, "");
    EXPECT_EQ(DeviceEntry(1).freePercent, -1) << "unknown, not 0 %";
}

TEST_F(Scan, MemoryCardFromARealExt3Image) {
    SetDeviceModels({{"Carminat TomTom", "CM", "", 800, 480, 2}});
    UnitOptions unit = Classic();
    unit.serial = "CM5512X";
    unit.deviceName = "Carminat";
    unit.homeUser = "driver@example.org";
    unit.maps = {{"Europe", "900", "4000"}};
    unit.currentMap = "Europe";
    auto card = Volume("card");
    ASSERT_TRUE(navidevice::BuildMemoryCardUnit(card, unit, "loopback.ex3"));
    SetDrives({{'H', card, ""}});
    EXPECT_EQ(CheckHardwareChange(), 0);
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    const DeviceRecord &entry = DeviceEntry(1);
    EXPECT_EQ(entry.kind, kindMemoryCard);
    EXPECT_EQ(entry.root, "H");
    EXPECT_EQ(entry.storage, 1);
    EXPECT_EQ(entry.serialNumber, "CM5512X");
    EXPECT_EQ(entry.deviceName, "Carminat TomTom");
    EXPECT_EQ(entry.userName, "driver@example.org") << "from the card's tthome.bif";
    EXPECT_EQ(entry.currentMap, "Europe");
    EXPECT_EQ(entry.quickFixExpiry, 1700000000);
    ASSERT_EQ(entry.mapCount, 1);
    EXPECT_EQ(entry.mapVersions[1], "900.4000");
    EXPECT_EQ(entry.bootLoaderVersion, "5.150");
    EXPECT_EQ(CheckHardwareChange(), 1);
}

TEST_F(Scan, CardBootLoaderFromTthomeIsFormattedOnce) {
    auto card = Volume("card");
    Write(card / "tthome.bif", "[TomTomGo]\r\nDeviceName=Carte\r\nBootLoaderVersion=5160\r\n");
    Write(card / "loopdir" / "ext3_loopback", std::string(64, '\0') + "[TomTomGo]\rDeviceName=Carminat\r");
    SetDrives({{'H', card, ""}});
    ScanDevices();
    ASSERT_EQ(Devices().deviceCount, 1);
    EXPECT_EQ(DeviceEntry(1).deviceName, "Carminat");
    EXPECT_EQ(DeviceEntry(1).bootLoaderVersion, "5.160");
}

TEST_F(Scan, PocketPcThroughTheRemoteFileLibrary) {
    UnitOptions unit = Classic();
    unit.serial = "PP0001";
    unit.homeUser = "pocket@example.org";
    unit.userName = "no-address";
    auto device = Volume("pocketpc");
    ASSERT_TRUE(navidevice::BuildPocketPcUnit(device, unit));
    SetDeviceModels({{"TomTom Pocket", "pp", "64 Mo", 320, 240, 1}});
    setenv("NAVIKIT_RAPI_LIBRARY", NAVIKIT_BUILD_DIR "/libnavikit_rapi.so", 1);
    setenv("NAVIKIT_ACTIVESYNC_ROOT", device.c_str(), 1);
    Shell().activeSyncLinkAddress = "127.0.0.1";
    SetDrives({});
    EXPECT_EQ(CheckHardwareChange(), 0);
    ScanDevices();
    unsetenv("NAVIKIT_ACTIVESYNC_ROOT");
    ASSERT_EQ(Devices().deviceCount, 1);
    const DeviceRecord &entry = DeviceEntry(1);
    EXPECT_EQ(entry.kind, kindPocketPc);
    EXPECT_EQ(entry.root, "\\Program Files\\Navigator\\");
    EXPECT_EQ(entry.serialNumber, "PP0001");
    EXPECT_EQ(entry.userName, "pocket@example.org") << "from the copied tthome.bif";
    EXPECT_EQ(entry.currentMap, "\\Storage Card\\Western_Europe\\");
    EXPECT_EQ(entry.mapFolder, "\\Storage Card\\Western_Europe");
    EXPECT_EQ(entry.storage, 2);
    EXPECT_EQ(entry.screenWidth, 480);
    EXPECT_EQ(entry.screenHeight, 272);
    EXPECT_EQ(entry.deviceName, "TomTom Pocket") << "looked up in the model table";
    EXPECT_EQ(entry.gpsChip, 1);
    EXPECT_EQ(entry.internalMemory, "64 Mo");
    EXPECT_EQ(entry.unknownModel, 0);
    ASSERT_EQ(entry.mapCount, 1);
    EXPECT_EQ(entry.mapNames[1], "Western_Europe");
    EXPECT_EQ(entry.mapVersions[1], "855.2345");
    EXPECT_TRUE(std::filesystem::is_empty(root_ / "home" / "navikit" / "temps"))
        << "temporary copies deleted";

    EXPECT_EQ(CheckHardwareChange(), -1) << "the device went away";
    ScanDevices();
    EXPECT_EQ(Devices().deviceCount, 0);
}

TEST_F(Scan, PocketPcWithoutTheRemoteFileLibrary) {
    auto device = Volume("pocketpc");
    ASSERT_TRUE(navidevice::BuildPocketPcUnit(device, Classic()));
    setenv("NAVIKIT_RAPI_LIBRARY", (root_ / "absent" / "libnavikit_rapi.so").c_str(), 1);
    setenv("NAVIKIT_ACTIVESYNC_ROOT", device.c_str(), 1);
    Shell().activeSyncLinkAddress = "127.0.0.1";
    SetDrives({});
    EXPECT_EQ(CheckHardwareChange(), 1);
    ScanDevices();
    unsetenv("NAVIKIT_ACTIVESYNC_ROOT");
    unsetenv("NAVIKIT_RAPI_LIBRARY");
    EXPECT_EQ(Devices().deviceCount, 0);
}

TEST_F(Scan, PocketPcWithoutNavigatorGetsNoEntry) {
    auto device = Volume("pocketpc");
    Write(device / "My Documents" / "note.txt", "x");
    setenv("NAVIKIT_RAPI_LIBRARY", NAVIKIT_BUILD_DIR "/libnavikit_rapi.so", 1);
    setenv("NAVIKIT_ACTIVESYNC_ROOT", device.c_str(), 1);
    Shell().activeSyncLinkAddress = "127.0.0.1";
    SetDrives({});
    ScanDevices();
    unsetenv("NAVIKIT_ACTIVESYNC_ROOT");
    EXPECT_EQ(Devices().deviceCount, 0);
    EXPECT_TRUE(std::filesystem::is_empty(root_ / "home" / "navikit" / "temps"));
}

} // namespace
