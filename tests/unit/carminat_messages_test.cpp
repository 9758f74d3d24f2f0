/*
 * Checks what ReadCarminatImage returns, which error box it shows and what it writes into a device
 * entry. A readable image with the section returns 1, shows no box, copies the device name and
 * dots the boot loader version. An image that cannot be opened, or one with no section, returns 0,
 * shows exactly one error box and leaves the entry as it was. SetUp adds a single memory-card
 * device with a preset name and version, so any change the reader makes can be seen.
 */
#include "async_fixtures.h"
#include "includes/include_carminat.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

using asynctest::TempFolder;
using asynctest::WriteFile;

namespace {

class CarminatMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::ResetForTests();
        ResetCarminat();
        ResetDevices();
        // AddDevice gives the index that the tests pass to ReadCarminatImage and DeviceEntry.
        index = AddDevice();
        DeviceEntry(index).kind = kindMemoryCard;
        DeviceEntry(index).deviceName = "from tthome";
        DeviceEntry(index).bootLoaderVersion = "5160";
    }
    void TearDown() override {
        ResetDevices();
        ui::ResetForTests();
    }

    void ExpectOneError(const std::string &text) {
        ASSERT_EQ(ui::test::ShownBoxes().size(), 1u);
        const auto &box = ui::test::ShownBoxes()[0];
        EXPECT_EQ(box.text, text);
        // The error title is the application title followed by " [Erreur]".
        EXPECT_EQ(box.title, std::string(kApplicationTitle) + " [Erreur]");
        EXPECT_EQ(box.icon, ui::Icon::Error);
    }

    TempFolder folder;
    int index = 0;
};

} // namespace

TEST_F(CarminatMessages, FillsTheTableEntry) {
    // The 64 leading zero bytes put the marker past the first ten bytes, which the search never
    // looks at.
    WriteFile(folder / "img",
              std::string(64, '\0') + "[TomTomGo]\r\nDeviceName=Carminat\r\nBootLoaderVersion=4321\r\n");
    EXPECT_EQ(ReadCarminatImage(folder / "img", index), 1);
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
    EXPECT_EQ(DeviceEntry(index).deviceName, "Carminat");
    // Four digits come back with a dot after the first one: 4321 becomes "4.321".
    EXPECT_EQ(DeviceEntry(index).bootLoaderVersion, "4.321");
}

TEST_F(CarminatMessages, ImageThatCannotBeOpened) {
    EXPECT_EQ(ReadCarminatImage(folder / "missing", index), 0);
    ExpectOneError("Le fichier de configuration du Carminat est inaccessible!!!");
    // The preset name and version survive the failure.
    EXPECT_EQ(DeviceEntry(index).deviceName, "from tthome");
    EXPECT_EQ(DeviceEntry(index).bootLoaderVersion, "5160");
}

TEST_F(CarminatMessages, ImageWithoutSection) {
    // 4096 bytes with no marker in them, so the search finds nothing.
    WriteFile(folder / "img", std::string(4096, 'x'));
    EXPECT_EQ(ReadCarminatImage(folder / "img", index), 0);
    ExpectOneError("Informations d'identification du Carminat non trouvées");
    EXPECT_EQ(DeviceEntry(index).deviceName, "from tthome");
}
