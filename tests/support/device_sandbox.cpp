/*
 * Gives each test its own folder tree under /tmp and points the program's shell and drive list at
 * it. SetUp makes the tree, clears device and shell state, sets the work folder, sets an empty
 * drive list and puts the UI into scripted mode. TearDown clears the same state before deleting
 * the tree.
 */
#include "device_sandbox.h"

#include "includes/include_connect.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/ui/ui_test_driver.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

void DeviceSandbox::SetUp() {
    char pattern[] = "/tmp/navikit-devices-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "home" / "navikit" / "temps");
    ResetDevices();
    ResetShell();
    Shell().workFolder = (root_ / "home").string() + "/";
    setenv("NAVIKIT_DRIVES", "", 1);
    // Volumes are read again, so the empty NAVIKIT_DRIVES takes effect.
    os::ResetVolumes();
    ui::test::SetScriptedMode(true);
    ui::test::ClearShownBoxes();
}

void DeviceSandbox::TearDown() {
    ResetDevices();
    ResetShell();
    unsetenv("NAVIKIT_DRIVES");
    os::ResetVolumes();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path DeviceSandbox::Volume(const std::string &name) {
    auto path = root_ / name;
    std::filesystem::create_directories(path);
    return path;
}

void DeviceSandbox::SetDrives(const std::vector<Drive> &drives) {
    std::string value;
    for (const auto &drive : drives) {
        if (!value.empty()) value += ";";
        // Example: {{'E', "/tmp/x/e", ""}, {'F', "/tmp/x/f", "42"}} gives
        // "E=/tmp/x/e;F=/tmp/x/f|42".
        value += std::string(1, drive.letter) + "=" + drive.root.string();
        if (!drive.usbSerial.empty()) value += "|" + drive.usbSerial;
    }
    setenv("NAVIKIT_DRIVES", value.c_str(), 1);
    os::ResetVolumes();
}

void DeviceSandbox::Write(const std::filesystem::path &path, const std::string &bytes) {
    ASSERT_TRUE(navidevice::WriteFile(path, bytes)) << path;
}
