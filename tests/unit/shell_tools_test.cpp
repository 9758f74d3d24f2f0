// Start-up rules of the tools: the device makers' tool folders read from the registry, and the POI
// folder that the tools menu's zone and plug-in items need on the selected unit.
#include "includes/include_design_zlmenu.h"
#include "includes/include_tomtom.h"
#include "os_test_env.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char *kToolKey = "SOFTWARE\\TomTom\\TomTom HOME";

TEST(ToolFolderTest, EndsInASlashWhateverTheWayTheValueWasWritten) {
    struct Case {
        std::optional<std::string> value; // nullopt: no value at all
        std::string folder;
    };
    const Case cases[] = {
        {"C:\\x\\", "C:\\x/"},
        {"C:\\x\\\\", "C:\\x/"},
        {"/a/b", "/a/b/"},
        {"/a/b/", "/a/b/"},
        {"/opt/TomTom HOME\\", "/opt/TomTom HOME/"},
        {"", ""},
        {std::nullopt, ""},
    };
    ostest::TempFolder home;
    ostest::ScopedEnv config("XDG_CONFIG_HOME", home.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.value_or("<none>"));
        fs::remove(os::RegistryFilePath());
        if (c.value) {
            ASSERT_TRUE(os::WriteRegistryValue(os::RegistryRoot::LocalMachine, kToolKey, "path", *c.value));
        }
        EXPECT_EQ(ToolFolder(kToolKey), c.folder);
    }
    // Each tool has its own key.
    ASSERT_TRUE(os::WriteRegistryValue(os::RegistryRoot::LocalMachine, kToolKey, "path", "/home/tt"));
    EXPECT_EQ(ToolFolder("SOFTWARE\\TomTom\\MyTomTom3"), "");
}

// The zone and plug-in items of the tools menu act only when the selected unit has a folder for
// POI files: the current map folder of a drive unit (its root when no map is current), always on a
// network unit, never without a unit.
TEST(PoiFolderRuleTest, Table) {
    struct Case {
        const char *name;
        bool unit; // false: nothing selected
        int32_t kind;
        const char *root;
        const char *currentMap;
        bool expected;
    };
    const Case cases[] = {
        {"drive unit, no current map: its root", true, kindDrive, "E", "", true},
        {"drive unit, current map present", true, kindDrive, "E", "Western_Europe", true},
        {"drive unit, current map with a trailing separator", true, kindDrive, "E", "Western_Europe\\", true},
        {"drive unit, current map folder missing", true, kindDrive, "E", "France", false},
        {"second volume, no current map", true, kindSecondVolume, "E", "", true},
        {"memory card, current map present", true, kindMemoryCard, "E", "Western_Europe", true},
        {"drive unit on a letter that is not mounted", true, kindDrive, "K", "", false},
        {"drive unit without a letter", true, kindDrive, "", "", false},
        {"network unit", true, kindNetwork, "", "", true},
        {"network unit with a map name", true, kindNetwork, "", "Western_Europe", true},
        {"Pocket PC without a map folder", true, kindPocketPc, "", "", false},
        {"no unit", false, kindDrive, "E", "", false},
    };
    ostest::TempFolder volume;
    fs::create_directories(volume.path() + "/Western_Europe");
    ostest::ScopedEnv drives("NAVIKIT_DRIVES", "E=" + volume.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetDevices();
        if (c.unit) {
            const int index = AddDevice();
            DeviceRecord &device = DeviceEntry(index);
            device.kind = c.kind;
            device.root = c.root;
            device.currentMap = c.currentMap;
            Devices().selectedDevice = index;
        }
        EXPECT_EQ(SelectedDeviceHasFolder(SelectedMapFolderName()), c.expected);
    }
    ResetDevices();
}

} // namespace
