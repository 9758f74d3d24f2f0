// Identification files, GPS QuickFix metadata and the network navigator's settings answer.
#include "device_sandbox.h"

#include "includes/include_decode.h"
#include "includes/include_tomtom.h"

namespace {

class Readers : public DeviceSandbox {
  protected:
    // Reads `bytes` as an identification file into a fresh entry and returns it.
    DeviceRecord Identify(const std::string &bytes) {
        // Each call rewrites the same file but reads it into a newly added entry, so one test can
        // identify several files in turn.
        auto path = root_ / "ttgo.bif";
        Write(path, bytes);
        int index = AddDevice();
        ReadIdentificationFile(path.string(), index);
        return DeviceEntry(index);
    }
};

// Only four- or five-character versions get a dot before their last three characters. Other
// lengths come back unchanged.
TEST(FormatVersion, FourAndFiveCharactersOnly) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"7145", "7.145"}, {"10123", "10.123"}, {"123", "123"}, {"123456", "123456"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatVersion(c.in), c.out) << c.in;
}

// A leading byte-order mark is skipped, and a lone CR ends a line. The first bracketed text of at
// least four characters, brackets included, names the section, even when it does not start the
// line, as in "x[Go]".
TEST(IdentificationSection, FirstBracketLineOfFourCharacters) {
    struct Case {
        std::string bytes, section;
    } cases[] = {
        {"[TomTomGo]\r\nDeviceName=x\r\n", "TomTomGo"},
        {"\xEF\xBB\xBF[TomTomGo]\nA=1\n", "TomTomGo"},
        {"; comment\r[ab]\r  [TomTomHOME]  \rB=2", "ab"}, // "[ab]" has 4 characters
        {"[a]\n[TomTomGo]\n", "TomTomGo"},                // 3 characters: skipped
        {"DeviceName=x\nno section here\n", ""},
        {"x[Go]\n", "Go"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IdentificationSection(c.bytes), c.section) << c.bytes;
}

// Key names match without regard to case. Blanks and tabs around names and values are trimmed, and
// the blanks in the unique ID are removed. ApplicationVersionVersionNumber supplies the version
// while ApplicationVersion supplies the build. A line starting with ";" is not taken as
// CurrentMap.
TEST_F(Readers, KeysVersionsAndUniqueId) {
    auto entry = Identify("[TomTomGo]\r\n"
                          "DeviceName = TomTom ONE \r\n"
                          "devicevERSIONhw=ONE XL\r\n"
                          "DeviceSerialNumber=\tMA1234G5678\r\n"
                          "BootLoaderVersion=5150\r\n"
                          "DeviceUniqueID=4E2B 19AF 77C0\r\n"
                          "ApplicationVersionVersionNumber=9051\r\n"
                          "ApplicationVersion=425\r\n"
                          "; CurrentMap=ignored\r\n"
                          "CurrentMap=Western_Europe\r\n"
                          "UserName=Someone@Example.org\r\n");
    EXPECT_EQ(entry.deviceName, "TomTom ONE");
    EXPECT_EQ(entry.hardwareVersion, "ONE XL");
    EXPECT_EQ(entry.serialNumber, "MA1234G5678");
    EXPECT_EQ(entry.bootLoaderVersion, "5.150");
    EXPECT_EQ(entry.uniqueId, "4E2B19AF77C0");
    EXPECT_EQ(entry.navVersion, "9.051");
    EXPECT_EQ(entry.navBuild, "425");
    EXPECT_EQ(entry.currentMap, "Western_Europe");
    EXPECT_EQ(entry.userName, "Someone@Example.org");
}

// Without ApplicationVersionVersionNumber, ApplicationVersion gives the version and
// ApplicationBuildNumber the build. A six-character boot loader version is left without a dot.
TEST_F(Readers, FallbackToApplicationVersionAndBuildNumber) {
    auto entry = Identify(
        "[TomTomGo]\nApplicationVersion=8030\nApplicationBuildNumber=123\nBootLoaderVersion=123456\n");
    EXPECT_EQ(entry.navVersion, "8.030");
    EXPECT_EQ(entry.navBuild, "123");
    EXPECT_EQ(entry.bootLoaderVersion, "123456");
}

// Keys are read only in the first section found. Later sections are ignored, including one named
// TomTomGo.
TEST_F(Readers, KeysOnlyInTheFirstSectionFound) {
    auto entry = Identify(
        "[Other]\nDeviceName=wrong\n[TomTomGo]\nDeviceName=right\n[TomTomGo]\nDeviceSerialNumber=x\n");
    EXPECT_EQ(entry.deviceName, "wrong"); // "[Other]" is the section of the file
    EXPECT_EQ(entry.serialNumber, "");
}

// The home copy lives under root_ at home/navikit/temps/tthome.bif. It is consulted only when the
// file's section is TomTomGo and its user name has no "@". The first two cases show it deleted
// both when it was used and when it was not.
TEST_F(Readers, UserNameWithoutAtComesFromTheHomeCopy) {
    auto homeCopy = root_ / "home" / "navikit" / "temps" / "tthome.bif";
    Write(homeCopy, "[TomTomHOME]\r\nUserName=home.user@example.org\r\n");
    auto entry = Identify("[TomTomGo]\nUserName=not-an-address\n");
    EXPECT_EQ(entry.userName, "home.user@example.org");
    EXPECT_FALSE(std::filesystem::exists(homeCopy)) << "the temporary copy is deleted after use";

    Write(homeCopy, "[TomTomHOME]\r\nUserName=home.user@example.org\r\n");
    entry = Identify("[TomTomNavigator]\nUserName=not-an-address\n");
    EXPECT_EQ(entry.userName, "") << "only a TomTomGo file falls back to the home copy";
    EXPECT_FALSE(std::filesystem::exists(homeCopy));

    Write(homeCopy, "[TomTomHOME]\r\nUserName=home.user@example.org\r\n");
    entry = Identify("[TomTomGo]\nDeviceName=x\n");
    EXPECT_EQ(entry.userName, "") << "an empty user name is not replaced";
}

// Each case must finish and give the name found: a 3 MiB line (3 << 20), thirteen bytes of binary
// with NULs, and an empty file. The byte 0xE9 is read as a one-byte code-page character and stored
// as UTF-8, C3 A9.
TEST_F(Readers, BadFilesGiveWhatTheyHoldAndNeverHang) {
    struct Case {
        const char *what;
        std::string bytes;
        std::string deviceName;
    } cases[] = {
        {"byte-order mark, CR only", "\xEF\xBB\xBF[TomTomGo]\rDeviceName=Bom\rX=1", "Bom"},
        {"no section line", "DeviceName=Loose\nDeviceSerialNumber=1\n", "Loose"},
        {"megabyte line", "[TomTomGo]\n" + std::string(3 << 20, 'x') + "\nDeviceName=Long\n", "Long"},
        {"binary garbage", std::string("\x00\xff\x13[\x01\x02\x03\n=\n\x00\x00", 13) + "\x80\x81", ""},
        {"empty file", "", ""},
        {"8-bit name", "[TomTomGo]\nDeviceName=Caf\xE9\n", "Caf\xC3\xA9"},
    };
    for (const auto &c : cases) {
        auto entry = Identify(c.bytes);
        EXPECT_EQ(entry.deviceName, c.deviceName) << c.what;
    }
}

// A file that cannot be opened leaves the entry exactly as it was.
TEST_F(Readers, MissingFileChangesNothing) {
    int index = AddDevice();
    DeviceEntry(index).deviceName = "kept";
    ReadIdentificationFile((root_ / "absent.bif").string(), index);
    EXPECT_EQ(DeviceEntry(index).deviceName, "kept");
}

// Only a line starting with "Expiry=" counts, matched with case, and the first such line wins.
// Leading blanks and a sign are taken before the digits, and reading stops at the first non-digit,
// so "  -42abc" gives -42. A value too large for 32 bits gives 0.
TEST_F(Readers, ExpiryLineAnywhereFirstOneWins) {
    struct Case {
        std::string bytes;
        int32_t expiry;
    } cases[] = {
        {"Version=2\r\nExpiry=1767225600\r\nExpiry=5\r\n", 1767225600},
        {"Version=2\rExpiry=1767225600\rExpiry=5\r", 1767225600}, // lone CR line ends
        {"Version=2\nExpiry=1700000000\n", 1700000000},
        {"Version=2\r\nExpiry=1700000001", 1700000001}, // last line without its end
        {"Version=2 Expiry=3\r", 0},                    // not at the start of a line
        {"Expiry=  -42abc\n", -42},
        {"Expiry=\n", 0},
        {"expiry=1000\n", 0},
        {"Expiry=99999999999999999999\n", 0},
        {std::string(2 << 20, 'z') + "\nExpiry=7\n", 7},
        {"", 0},
    };
    for (const auto &c : cases) {
        // One file is rewritten for each case, so every read sees only that case's bytes.
        Write(root_ / "ee_meta.txt", c.bytes);
        EXPECT_EQ(ReadExpiryFile((root_ / "ee_meta.txt").string()), c.expiry) << c.bytes.substr(0, 40);
    }
    EXPECT_EQ(ReadExpiryFile((root_ / "none.txt").string()), 0);
}

// The drive letter E is mapped to a sandbox volume, and the file is read as EPHEM/EE_META.TXT in
// capitals. A letter with no drive behind it resets the expiry to 0 rather than keeping the
// earlier value.
TEST_F(Readers, QuickFixExpiryThroughTheDriveLetter) {
    auto e = Volume("e");
    Write(e / "EPHEM" / "EE_META.TXT", "Expiry=1700000000\r\n"); // vfat: names in capitals
    SetDrives({{'E', e, ""}});
    int index = AddDevice();
    DeviceEntry(index).root = "E";
    DeviceEntry(index).quickFixExpiry = 5;
    ReadQuickFixExpiry(index);
    EXPECT_EQ(DeviceEntry(index).quickFixExpiry, 1700000000);
    DeviceEntry(index).root = "F"; // no such drive
    ReadQuickFixExpiry(index);
    EXPECT_EQ(DeviceEntry(index).quickFixExpiry, 0);
}

// Attribute names and the key being looked up are compared without case, while the value keeps its
// case. An unclosed quote, a missing value and an empty value all give "".
TEST(SettingsAnswer, ValueLookupIgnoresCaseOfNamesKeepsCaseOfValues) {
    const std::string text =
        R"(<item KEY="Device_Name" VALUE="GO 520 Live"/><item key="device_serial" value="AB12CD"/>)";
    EXPECT_EQ(ReadSettingsValue(text, "device_name", 1), "GO 520 Live");
    EXPECT_EQ(ReadSettingsValue(text, "DEVICE_SERIAL", 0), "AB12CD");
    EXPECT_EQ(ReadSettingsValue(text, "absent", 1), "");
    EXPECT_EQ(ReadSettingsValue(R"(key="a" value="unclosed)", "a", 1), "");
    EXPECT_EQ(ReadSettingsValue(R"(key="a" nothing here "x")", "a", 1), "");
    EXPECT_EQ(ReadSettingsValue(R"(key="a")", "a", 1), "");
    EXPECT_EQ(ReadSettingsValue(R"(key="a" value="")", "a", 1), "");
}

// On success, the position moves one past the closing quote of the value. A failed search or an
// unclosed value sets it to -1, and attribute names are matched with case.
TEST(SettingsAnswer, AttributeMovesThePositionOrGivesMinusOne) {
    const std::string text = R"(<storage total="1000" avail="250"/>)";
    int position = 0;
    EXPECT_EQ(ReadSettingsAttribute(text, "total", position), "1000");
    EXPECT_EQ(position, static_cast<int>(text.find("\" avail")) + 1);
    EXPECT_EQ(ReadSettingsAttribute(text, "avail", position), "250");
    EXPECT_EQ(ReadSettingsAttribute(text, "total", position), "") << "searched from the position onward";
    EXPECT_EQ(position, -1);
    position = 0;
    EXPECT_EQ(ReadSettingsAttribute(R"(total="12)", "total", position), "");
    EXPECT_EQ(position, -1);
    position = 0;
    EXPECT_EQ(ReadSettingsAttribute(R"(TOTAL="12")", "total", position), "") << "matched with case";
}

// The free share is avail * 100 / total: 2000000001 * 100 / 8000000000 gives 25, with figures
// beyond 32 bits. The ICCID fills the unique ID, the touchscreen firmware fills the build, and the
// user name is lowered.
TEST_F(Readers, NetworkAnswerFillsTheEntry) {
    const std::string answer =
        "<settings>\r\n<storage total=\"8000000000\"\r\n avail=\"2000000001\"/>\r\n"
        "<s key=\"device_name\" value=\"GO 520\"/>\n<s key=\"device_type\" value=\"GO\"/>\n"
        "<s key=\"device_serial\" value=\"HX1234\"/>\n<s key=\"modem_iccid\" value=\"8933\"/>\n"
        "<s key=\"version_navcore\" value=\"12.0\"/>\n"
        "<s key=\"version_touchscreen_firmware\" value=\"567\"/>\n"
        "<s key=\"version_bootloader\" value=\"7.1\"/>\n"
        "<s key=\"map_current\" value=\"/mnt/sdcard/Europe/\"/>\n"
        "<s key=\"Acct_UserName\" value=\"Jean.Dupont@Example.ORG\"/>\n</settings>\n";
    int index = AddDevice();
    ReadNetworkDeviceInfo(answer, index);
    const DeviceRecord &entry = DeviceEntry(index);
    EXPECT_EQ(entry.freePercent, 25);
    EXPECT_EQ(entry.deviceName, "GO 520");
    EXPECT_EQ(entry.hardwareVersion, "GO");
    EXPECT_EQ(entry.serialNumber, "HX1234");
    EXPECT_EQ(entry.uniqueId, "8933");
    EXPECT_EQ(entry.navVersion, "12.0");
    EXPECT_EQ(entry.navBuild, "567");
    EXPECT_EQ(entry.bootLoaderVersion, "7.1");
    EXPECT_EQ(entry.currentMap, "/mnt/sdcard/Europe/");
    EXPECT_EQ(entry.userName, "jean.dupont@example.org");
}

// A missing figure, a total of 0 or a non-number leaves the free share at -1. 100 * 100 / 300
// gives 33. The device name stays empty in every case, including the one whose quotes are broken.
TEST_F(Readers, NetworkAnswerWithoutFiguresOrWithBrokenQuotes) {
    struct Case {
        std::string answer;
        int32_t freePercent;
    } cases[] = {
        {R"(<storage total="100"/>)", -1},
        {R"(<storage avail="100"/>)", -1},
        {R"(<storage total="0" avail="5"/>)", -1},
        {R"(<storage total="abc" avail="5"/>)", -1},
        {R"(<storage total="300" avail="100"/>)", 33},
        {R"(<storage total="100 avail="5"/> key="device_name" value="x)", -1},
    };
    for (const auto &c : cases) {
        int index = AddDevice();
        ReadNetworkDeviceInfo(c.answer, index);
        EXPECT_EQ(DeviceEntry(index).freePercent, c.freePercent) << c.answer;
        EXPECT_EQ(DeviceEntry(index).deviceName, "") << c.answer;
    }
}

} // namespace
