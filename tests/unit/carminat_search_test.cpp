/*
 * Tests the search behind ReadCarminatIdentity and the way it reads the section. FindPattern scans
 * a buffer for the registered ten-byte patterns, starting at offset 10. On a match it stores where
 * the match starts in Carminat().searchPosition and returns the pattern's index in the hash-sorted
 * table, or -1 when nothing matches. Identify writes the given bytes to a new temporary image and
 * reads the identity from it. The parameterized cases show which copy of the section is used,
 * where each value ends, and markers that fall across the 1 MiB read boundary.
 */
#include "async_fixtures.h"
#include "includes/include_carminat.h"

#include <gtest/gtest.h>

#include <string>

using asynctest::TempFolder;
using asynctest::WriteFile;

namespace {

// A section holding every key the reader fills, with CR LF line ends; the version values come back
// with a dot.
const std::string kSection = "[TomTomGo]\r\n"
                             "DeviceName=Carminat TomTom\r\n"
                             "DeviceVersionHW=CARMINAT-LIVE\r\n"
                             "DeviceSerialNumber=CR1234567890\r\n"
                             "ApplicationVersionVersionNumber=9412\r\n"
                             "ApplicationVersion=123456\r\n"
                             "BootLoaderVersion=5160\r\n"
                             "DeviceUniqueID=AB CD EF 01\r\n"
                             "CurrentMap=/mnt/sdcard/Western_Europe/\r\n";

// Zero bytes used as padding; a zero byte also ends a section, so the padding never runs into one.
std::string Filler(size_t n) {
    return std::string(n, '\0');
}

// Each call makes its own temporary folder, so an image never carries over from one call to the
// next.
CarminatResult Identify(const std::string &bytes, CarminatIdentity &identity) {
    TempFolder folder;
    WriteFile(folder / "ext3_loopback", bytes);
    return ReadCarminatIdentity(folder / "ext3_loopback", identity);
}

class CarminatSearch : public ::testing::Test {
  protected:
    // The search state is shared and outlives each call, so every test clears it first.
    void SetUp() override { ResetCarminat(); }
};

} // namespace

TEST_F(CarminatSearch, Crc32IsTheStandardOne) {
    const std::string check = "123456789";
    // 0xCBF43926 is the usual CRC-32 check value for "123456789".
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t *>(check.data()), check.size()), 0xCBF43926u);
}

TEST_F(CarminatSearch, FindPatternSkipsTheFirstTenBytesAndLeavesThePosition) {
    RegisterPattern(reinterpret_cast<const uint8_t *>(kCarminatMarker));
    std::string early = std::string("x[TomTomGo]") + "....";
    // Here the marker starts at offset 1, inside the skipped first ten bytes, so nothing is found.
    EXPECT_EQ(FindPattern(reinterpret_cast<const uint8_t *>(early.data()), early.size()), -1);

    std::string later = std::string(10, 'z') + "[TomTomGo]" + "[TomTomGo]";
    // Index 0 is the only pattern registered; the position is 10, the earlier of the two copies.
    EXPECT_EQ(FindPattern(reinterpret_cast<const uint8_t *>(later.data()), later.size()), 0);
    EXPECT_EQ(Carminat().searchPosition, 10);

    std::string tooShort = std::string(12, 'z') + "[TomTomGo"; // window never fits
    EXPECT_EQ(FindPattern(reinterpret_cast<const uint8_t *>(tooShort.data()), tooShort.size()), -1);
}

TEST_F(CarminatSearch, PatternTableIsSortedByHashAndSearchedForTheEarliestMatch) {
    const std::string a = "AAAAAAAAAA", b = "[TomTomGo]";
    // The patterns are registered in the reverse of their hash order; the table is still sorted
    // afterwards, so the test looks up the matched index instead of assuming it.
    RegisterPattern(reinterpret_cast<const uint8_t *>(b.data()));
    RegisterPattern(reinterpret_cast<const uint8_t *>(a.data()));
    const auto &table = Carminat().patterns;
    ASSERT_EQ(table.size(), 2u);
    EXPECT_LT(table[0].hash, table[1].hash);
    // b starts at 20 and a at 30; the earliest match wins, whatever the order of the table.
    std::string buffer = std::string(20, '.') + b + a;
    int index = FindPattern(reinterpret_cast<const uint8_t *>(buffer.data()), buffer.size());
    ASSERT_GE(index, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(table[index].bytes), 10), b);
    EXPECT_EQ(Carminat().searchPosition, 20);
}

TEST_F(CarminatSearch, ReadsEveryKeyOfTheSection) {
    CarminatIdentity id;
    // The section sits between two blocks of 4096 zero bytes, and the position recorded is the
    // offset where its marker starts.
    ASSERT_EQ(Identify(Filler(4096) + kSection + Filler(4096), id), CarminatResult::Found);
    EXPECT_EQ(id.deviceName, "Carminat TomTom");
    EXPECT_EQ(id.hardwareVersion, "CARMINAT-LIVE");
    EXPECT_EQ(id.serialNumber, "CR1234567890");
    // ApplicationVersionVersionNumber 9412 becomes "9.412" and BootLoaderVersion 5160 becomes
    // "5.160"; the spaces inside DeviceUniqueID are removed.
    EXPECT_EQ(id.navVersion, "9.412");
    EXPECT_EQ(id.navBuild, "123456");
    EXPECT_EQ(id.bootLoaderVersion, "5.160");
    EXPECT_EQ(id.uniqueId, "ABCDEF01");
    EXPECT_EQ(id.currentMap, "/mnt/sdcard/Western_Europe/");
    EXPECT_EQ(Carminat().searchPosition, 4096);
}

TEST_F(CarminatSearch, RegistersTheMarkerOnlyOnce) {
    CarminatIdentity id;
    ASSERT_EQ(Identify(Filler(100) + kSection, id), CarminatResult::Found);
    // The second call reuses the marker that is already registered.
    ASSERT_EQ(Identify(Filler(100) + kSection, id), CarminatResult::Found);
    EXPECT_EQ(Carminat().patterns.size(), 1u);
    EXPECT_EQ(id.deviceName, "Carminat TomTom");
}

// The section is the later of the first two copies; bytes are cut at the first zero byte.
struct SectionCase {
    const char *what;
    std::string image;
    CarminatResult result;
    std::string deviceName;
    std::string serialNumber;
};

// Runs each SectionCase through the CarminatSearch fixture, so its SetUp reset still applies.
class CarminatSections : public CarminatSearch, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(CarminatSections, GiveThePartsResult) {
    const SectionCase &c = GetParam();
    CarminatIdentity id;
    // These preset values show which keys the section left alone.
    id.deviceName = "from tthome";
    id.serialNumber = "from tthome";
    EXPECT_EQ(Identify(c.image, id), c.result) << c.what;
    EXPECT_EQ(id.deviceName, c.deviceName) << c.what;
    EXPECT_EQ(id.serialNumber, c.serialNumber) << c.what;
}

// The size of one read; several cases put a marker or a section across this boundary.
const size_t kMiB = size_t{1} << 20;

// Worked boundary numbers: in "second copy across the read boundary", 30 padding bytes plus the
// 10-byte marker plus the 14 bytes of "\rDeviceName=A\r" make 54; adding kMiB-61 bytes starts the
// second marker at kMiB-7, so it spans the boundary. "marker across the first read boundary" puts
// the marker at kMiB-4 to kMiB+5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarminatSections,
    ::testing::Values(
        SectionCase{"two copies: the second wins",
                    Filler(64) + "[TomTomGo]\rDeviceName=First\r" + Filler(8) +
                        "[TomTomGo]\rDeviceName=Second\r",
                    CarminatResult::Found, "Second", "from tthome"},
        SectionCase{"three copies: only the first two count",
                    Filler(64) + "[TomTomGo]\rDeviceName=One\r" + Filler(1) + "[TomTomGo]\rDeviceName=Two\r" +
                        Filler(1) + "[TomTomGo]\rDeviceName=Three\r",
                    CarminatResult::Found, "Two", "from tthome"},
        SectionCase{"a second copy is taken even when it is only the marker",
                    Filler(64) + "[TomTomGo]\rDeviceName=One\r" + Filler(1) + "[TomTomGo]",
                    CarminatResult::Found, "from tthome", "from tthome"},
        SectionCase{"marker in the first ten bytes is never seen", "ab[TomTomGo]\rDeviceName=Early\r",
                    CarminatResult::NotFound, "from tthome", "from tthome"},
        SectionCase{"marker at offset 10 is seen", "0123456789[TomTomGo]\rDeviceName=Ten\r",
                    CarminatResult::Found, "Ten", "from tthome"},
        SectionCase{"early marker hidden, a later one found",
                    "[TomTomGo]\rDeviceName=Early\r" + Filler(5) + "[TomTomGo]\rDeviceName=Late\r",
                    CarminatResult::Found, "Late", "from tthome"},
        SectionCase{"no marker", Filler(300) + "DeviceName=Nothing\r", CarminatResult::NotFound,
                    "from tthome", "from tthome"},
        SectionCase{"empty image", "", CarminatResult::NotFound, "from tthome", "from tthome"},
        SectionCase{"value cut at CR",
                    Filler(20) + "[TomTomGo]\r\nDeviceName=Go 720\rDeviceSerialNumber=XY1\r",
                    CarminatResult::Found, "Go 720", "XY1"},
        SectionCase{"value cut at the next =", Filler(20) + "[TomTomGo]\rDeviceName=Go=720\r",
                    CarminatResult::Found, "Go", "from tthome"},
        SectionCase{"value and section cut at a zero byte",
                    Filler(20) + "[TomTomGo]\rDeviceName=Go" + std::string(1, '\0') +
                        "720\rDeviceSerialNumber=Z\r",
                    CarminatResult::Found, "Go", "from tthome"},
        SectionCase{"LF-only lines run on to the next =",
                    Filler(20) + "[TomTomGo]\nDeviceName=Go 720\nDeviceSerialNumber=AB12\n",
                    CarminatResult::Found, "Go 720\nDeviceSerialNumber", "AB12\n"},
        SectionCase{"key without = before CR reads empty",
                    Filler(20) + "[TomTomGo]\rDeviceName\r=Ignored\rDeviceSerialNumber=S9\r",
                    CarminatResult::Found, "", "S9"},
        SectionCase{"image cut in the middle of a section",
                    Filler(20) + "[TomTomGo]\rDeviceSerialNumber=CUT1\rDeviceName=Car", CarminatResult::Found,
                    "Car", "CUT1"},
        SectionCase{"marker across the first read boundary",
                    Filler(kMiB - 4) + "[TomTomGo]\rDeviceName=Straddle\r", CarminatResult::Found, "Straddle",
                    "from tthome"},
        SectionCase{"second copy across the read boundary",
                    Filler(30) + "[TomTomGo]\rDeviceName=A\r" + Filler(kMiB - 61) +
                        "[TomTomGo]\rDeviceName=B\r",
                    CarminatResult::Found, "B", "from tthome"},
        SectionCase{"section across the read boundary",
                    Filler(kMiB - 40) + "[TomTomGo]\r" + std::string(60, 'x') + "\rDeviceName=Far\r",
                    CarminatResult::Found, "Far", "from tthome"},
        SectionCase{"first occurrence of a key wins",
                    Filler(20) + "[TomTomGo]\rMyDeviceName=Mine\rDeviceName=Theirs\r", CarminatResult::Found,
                    "Mine", "from tthome"}),
    [](const ::testing::TestParamInfo<SectionCase> &info) { return "case" + std::to_string(info.index); });

TEST_F(CarminatSearch, KeysAreTreatedAsTheDeviceWritesThem) {
    CarminatIdentity id;
    id.bootLoaderVersion = "5.160"; // read and formatted earlier from tthome.bif: formatted once only
    std::string section = "[TomTomGo]\r"
                          "ApplicationVersionVersionNumber=10123\r"
                          "DeviceUniqueID= 12 34  56 \r"
                          "DeviceName=Carte M\xE9moire\r"; // Windows-1252
    ASSERT_EQ(Identify(Filler(50) + section, id), CarminatResult::Found);
    // A five-digit number gets its dot before the last three digits: 10123 becomes "10.123".
    EXPECT_EQ(id.navVersion, "10.123");
    EXPECT_EQ(id.navBuild, "") << "ApplicationVersion= must not match inside the longer key";
    // Every space is dropped, leading, inner and trailing alike.
    EXPECT_EQ(id.uniqueId, "123456");
    EXPECT_EQ(id.bootLoaderVersion, "5.160");
    EXPECT_EQ(id.deviceName, "Carte Mémoire");
}

TEST_F(CarminatSearch, OtherVersionLengthsStayAsRead) {
    CarminatIdentity id;
    ASSERT_EQ(
        Identify(Filler(50) + "[TomTomGo]\rApplicationVersionVersionNumber=812\rBootLoaderVersion=123456\r",
                 id),
        CarminatResult::Found);
    // Lengths other than those dotted above are kept as read: 812 and 123456 stay unchanged.
    EXPECT_EQ(id.navVersion, "812");
    EXPECT_EQ(id.bootLoaderVersion, "123456");
}

TEST_F(CarminatSearch, NothingChangesWhenTheImageIsMissingOrHasNoSection) {
    TempFolder folder;
    CarminatIdentity id;
    id.bootLoaderVersion = "5160";
    EXPECT_EQ(ReadCarminatIdentity(folder / "missing", id), CarminatResult::Inaccessible);
    // A folder cannot be read as an image, so it gives Inaccessible rather than NotFound.
    EXPECT_EQ(ReadCarminatIdentity(folder.path(), id), CarminatResult::Inaccessible)
        << "a folder is no image";
    WriteFile(folder / "blank", Filler(2048));
    EXPECT_EQ(ReadCarminatIdentity(folder / "blank", id), CarminatResult::NotFound);
    // The value given beforehand is left untouched, still unformatted.
    EXPECT_EQ(id.bootLoaderVersion, "5160");
}
