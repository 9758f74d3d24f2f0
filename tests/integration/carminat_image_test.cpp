/*
 * Tests that the card identity reader finds the identity section inside a raw ext3 image made by
 * mke2fs, and what it does with patched, cut and odd bytes. Each test writes files into a
 * temporary root, builds the image, may patch or truncate it, then checks the result code and the
 * fields filled in. Where shown, it also checks the reader's shared searchPosition against the
 * offset FindInFile gives for the section marker. Fields the section does not reach keep whatever
 * value they held before the call, and SetUp calls ResetCarminat before each test.
 */
#include "async_fixtures.h"
#include "includes/include_carminat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using asynctest::FindInFile;
using asynctest::ReadFile;
using asynctest::TempFolder;
using asynctest::WriteFile;

namespace {

// Read once at start-up; the first test asserts that it is not empty before building on it.
const std::string kSection = ReadFile(std::string(NAVIKIT_TEST_DATA) + "/carminat/section.bif");

// A card's ext3 image holding `files` (name, content), made by mke2fs.
class CarminatImage : public ::testing::Test {
  protected:
    void SetUp() override { ResetCarminat(); }

    // The root is created after the writes as well, so an empty list still gives mke2fs a folder
    // to copy.
    std::string Make(const std::vector<std::pair<std::string, std::string>> &files) {
        for (const auto &[name, content] : files)
            WriteFile(folder / ("root/" + name), content);
        std::filesystem::create_directories(folder / "root");
        std::string image = folder / "ext3_loopback";
        EXPECT_TRUE(asynctest::MakeExt3Image(folder / "root", image, 2048)) << "mke2fs -d";
        return image;
    }

    // Overwrites bytes in place without changing the image size.
    static void Patch(const std::string &image, long long offset, const std::string &bytes) {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    TempFolder folder;
};

} // namespace

TEST_F(CarminatImage, ReadsTheIdentityOfACard) {
    ASSERT_FALSE(kSection.empty());
    std::string image = Make({{"etc/tthome.bif", kSection}, {"maps/readme.txt", "no section here\n"}});
    CarminatIdentity id;
    ASSERT_EQ(ReadCarminatIdentity(image, id), CarminatResult::Found);
    EXPECT_EQ(id.deviceName, "Carminat TomTom Live");
    EXPECT_EQ(id.hardwareVersion, "CARMINAT-LIVE");
    EXPECT_EQ(id.serialNumber, "CB1234ABCD56");
    EXPECT_EQ(id.navVersion, "9.412");
    EXPECT_EQ(id.navBuild, "345678");
    EXPECT_EQ(id.bootLoaderVersion, "5.160");
    EXPECT_EQ(id.uniqueId, "4A1B22C0");
    EXPECT_EQ(id.currentMap, "/mnt/sdcard/Western_and_Central_Europe/");
    EXPECT_EQ(Carminat().searchPosition, FindInFile(image, "[TomTomGo]"));
}

TEST_F(CarminatImage, TheLaterOfTwoCopiesWins) {
    std::string second = kSection;
    second.replace(second.find("CB1234ABCD56"), 12, "CB9999999999");
    std::string image = Make({{"etc/tthome.bif", kSection + second}});
    CarminatIdentity id;
    ASSERT_EQ(ReadCarminatIdentity(image, id), CarminatResult::Found);
    EXPECT_EQ(id.serialNumber, "CB9999999999");
    // With two copies the later one's values win, and searchPosition is the second marker, found
    // by searching again from one past the first.
    EXPECT_EQ(Carminat().searchPosition,
              FindInFile(image, "[TomTomGo]", FindInFile(image, "[TomTomGo]") + 1));
}

TEST_F(CarminatImage, ImageWithoutTheSectionChangesNothing) {
    std::string image = Make({{"etc/other.txt", "DeviceName=Not a section\r\n"}});
    CarminatIdentity id;
    // The preset name shows that a NotFound result leaves the identity untouched.
    id.deviceName = "from tthome";
    EXPECT_EQ(ReadCarminatIdentity(image, id), CarminatResult::NotFound);
    EXPECT_EQ(id.deviceName, "from tthome");
}

TEST_F(CarminatImage, MarkerInTheFirstTenBytesIsNeverSeen) {
    std::string image = Make({{"etc/other.txt", "nothing\n"}});
    CarminatIdentity id;
    // Each patch writes the first 40 section bytes and a zero byte; starts at offsets 0 and 2 are
    // missed, a start at 10 is found, and the value ends at the zero byte.
    Patch(image, 0, kSection.substr(0, 40) + std::string(1, '\0'));
    EXPECT_EQ(ReadCarminatIdentity(image, id), CarminatResult::NotFound);
    Patch(image, 0, "xx" + kSection.substr(0, 40) + std::string(1, '\0'));
    EXPECT_EQ(ReadCarminatIdentity(image, id), CarminatResult::NotFound) << "starts at offset 2";
    Patch(image, 0, "0123456789" + kSection.substr(0, 40) + std::string(1, '\0'));
    EXPECT_EQ(ReadCarminatIdentity(image, id), CarminatResult::Found) << "starts at offset 10";
    EXPECT_EQ(id.deviceName, "Carminat TomTom L") << "cut by the zero byte written after 40 bytes";
}

TEST_F(CarminatImage, ImageCutInTheMiddleOfTheSection) {
    std::string image = Make({{"etc/tthome.bif", kSection}});
    long long at = FindInFile(image, "DeviceName=Carminat");
    ASSERT_GT(at, 0);
    // The image ends 4 bytes into the DeviceName value ("DeviceName=Carm" is 15 bytes), so the
    // name is "Carm" and the serial number, past the end, keeps its preset.
    std::filesystem::resize_file(image, static_cast<uintmax_t>(at + std::string("DeviceName=Carm").size()));
    CarminatIdentity id;
    id.serialNumber = "from tthome";
    ASSERT_EQ(ReadCarminatIdentity(image, id), CarminatResult::Found);
    EXPECT_EQ(id.deviceName, "Carm");
    EXPECT_EQ(id.serialNumber, "from tthome");
}

TEST_F(CarminatImage, ValuesAreCutAtCrEqualsAndZeroByte) {
    // A value ends at a lone \r ("Go"), at '=' ("HW") or at a zero byte ("SN12"); the zero byte
    // also ends the section, so CurrentMap after it is never read.
    std::string section = "[TomTomGo]\r\n"
                          "DeviceName=Go\r720\r\n"
                          "DeviceVersionHW=HW=2\r\n"
                          "DeviceSerialNumber=SN12" +
                          std::string(1, '\0') + "34\r\nCurrentMap=/mnt/sdcard/Europe/\r\n";
    std::string image = Make({{"etc/tthome.bif", section}});
    CarminatIdentity id;
    id.currentMap = "from tthome";
    ASSERT_EQ(ReadCarminatIdentity(image, id), CarminatResult::Found);
    EXPECT_EQ(id.deviceName, "Go");
    EXPECT_EQ(id.hardwareVersion, "HW");
    EXPECT_EQ(id.serialNumber, "SN12");
    EXPECT_EQ(id.currentMap, "from tthome") << "the section ends at the zero byte";
}
