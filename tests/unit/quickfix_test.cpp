// GPS QuickFix updater decisions and address, and the cleaner's folder emptying.
#include "includes/include_connect.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_ephem_cleaner.h"
#include "includes/plugins_ephem_updater.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A fixed reference time in seconds, kept constant so that the edge cases below are exact.
constexpr int64_t kReference = 1765497600;

DeviceRecord Device(int32_t kind, int64_t expiry, int32_t chip) {
    DeviceRecord device;
    device.kind = kind;
    // The expiry is narrowed to 32 bits, as the record stores it.
    device.quickFixExpiry = static_cast<int32_t>(expiry);
    device.gpsChip = chip;
    device.serialNumber = "WK1234";
    return device;
}

TEST(EphemerisUpdater, Decisions) {
    using S = EphemerisStep;
    // The first moment counted as up to date. The case labels call this distance 14400 seconds.
    const int64_t edge = kReference - kEphemerisMargin;
    const struct {
        const char *what;
        DeviceRecord device;
        bool none;
        int64_t reference;
        bool folder;
        S step;
    } cases[] = {
        {"no device", {}, true, kReference, true, S::NoDevice},
        {"Pocket-PC", Device(kindPocketPc, 0, 1), false, kReference, true, S::WrongKind},
        {"network unit", Device(kindNetwork, 0, 1), false, kReference, true, S::WrongKind},
        {"no reference time", Device(kindDrive, 0, 1), false, 0, true, S::NoReference},
        {"kind 1 without ephem", Device(kindDrive, 0, 1), false, kReference, false, S::CreateFolder},
        {"kind 3 without ephem", Device(kindMemoryCard, 0, 1), false, kReference, false, S::CreateFolder},
        {"kind 2 without ephem", Device(kindSecondVolume, 0, 1), false, kReference, false, S::WrongKind},
        {"14400 s before: up to date", Device(kindDrive, edge, 1), false, kReference, true, S::UpToDate},
        {"14401 s before: download", Device(kindDrive, edge - 1, 1), false, kReference, true, S::Download},
        {"later than the reference", Device(kindDrive, kReference + 5, 0), false, kReference, true,
         S::UpToDate},
        {"chip 0", Device(kindDrive, 0, 0), false, kReference, true, S::UnknownChip},
        {"chip 3", Device(kindDrive, 0, 3), false, kReference, true, S::UnknownChip},
        {"globalLocate on a card", Device(kindMemoryCard, 0, 2), false, kReference, true, S::Download},
    };
    // The table shows the order of the checks. A missing device comes first, then the device kind,
    // then a zero reference time, then a missing folder: drive and memory-card units get
    // CreateFolder, while a second volume is refused. The expiry comes next, and it is checked
    // before the chip, so chip 0 with a later expiry is UpToDate, while chips 0 and 3 with an old
    // expiry give UnknownChip.
    for (const auto &c : cases)
        EXPECT_EQ(DecideEphemerisUpdate(c.none ? nullptr : &c.device, c.reference, c.folder), c.step)
            << c.what;
}

TEST(EphemerisUpdater, AddressByChipWithTheSerialEncoded) {
    // NAVIKIT_SERVICES replaces the service host, so the expected addresses are fixed.
    setenv("NAVIKIT_SERVICES", "127.0.0.1:9", 1);
    EXPECT_EQ(EphemerisUrl(1, "WK1234"),
              "http://127.0.0.1:9/download/Ephemeris.cab?type=ephemeris&eeProvider="
              "SiRFStarIII&devicecode=WK1234");
    // Chip 2 selects globalLocate. The serial is percent-encoded, so a space, "&" and "=" cannot
    // break the query.
    EXPECT_EQ(EphemerisUrl(2, "A B&c=d"),
              "http://127.0.0.1:9/download/Ephemeris.cab?type=ephemeris&eeProvider="
              "globalLocate&devicecode=A%20B%26c%3Dd");
    // A chip with no provider gives an empty address.
    EXPECT_EQ(EphemerisUrl(0, "WK1234"), "");
    unsetenv("NAVIKIT_SERVICES");
}

class EphemerisCleaner : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/navikit-clean-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }
    static void Touch(const fs::path &path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    fs::path root_;
};

TEST_F(EphemerisCleaner, EmptiesTheFolderWithoutFollowingLinks) {
    const fs::path ephem = root_ / "ephem";
    const fs::path outside = root_ / "outside";
    Touch(ephem / "ee_meta.txt");
    Touch(ephem / "sub" / "packedephemeris.ee");
    Touch(outside / "keep.txt");
    // A folder link and a file link inside the folder both point outside it. Emptying must remove
    // the links themselves and leave their targets alone.
    fs::create_directory_symlink(outside, ephem / "link");
    fs::create_symlink(outside / "keep.txt", ephem / "file-link");
    // The folder is given with a trailing slash. It stays in place but empties, its subfolder
    // included.
    ASSERT_TRUE(EmptyFolder(ephem.string() + "/"));
    EXPECT_TRUE(fs::is_directory(ephem));
    EXPECT_TRUE(fs::is_empty(ephem));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(EphemerisCleaner, RefusesALinkInPlaceOfTheFolderAndAMissingOne) {
    const fs::path outside = root_ / "outside";
    Touch(outside / "keep.txt");
    fs::create_directory_symlink(outside, root_ / "ephem");
    // A link standing in for the folder makes the call return false, and the linked folder keeps
    // its file.
    EXPECT_FALSE(EmptyFolder((root_ / "ephem").string() + "/"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    // A missing folder also makes the call return false, and the folder is not created.
    EXPECT_FALSE(EmptyFolder((root_ / "absent").string()));
    EXPECT_FALSE(fs::exists(root_ / "absent"));
}

} // namespace
