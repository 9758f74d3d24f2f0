// A temporary folder for simulated navigators, with the drive list pointed at its volumes and every
// device-related state reset before and after each test.
#pragma once

#include "tools/navikit-device/device_builder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class DeviceSandbox : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Folder for a volume (created), e.g. Volume("e").
    std::filesystem::path Volume(const std::string &name);
    // Shows volumes to the program: {"E", folder, usbSerial}.
    struct Drive {
        char letter;
        std::filesystem::path root;
        std::string usbSerial;
    };
    void SetDrives(const std::vector<Drive> &drives);
    // Writes a file (folders created), bytes as given.
    static void Write(const std::filesystem::path &path, const std::string &bytes);

    std::filesystem::path root_;
};
