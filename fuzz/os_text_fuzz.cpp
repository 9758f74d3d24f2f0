// libFuzzer target for the OS layer's readers of outside text: Windows-1252 conversion, the registry
// stand-in file, NAVIKIT_DRIVES and the mount table.
#include "fuzz/fuzz_files.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The registry file lives under a private XDG_CONFIG_HOME made once per fuzzing process.
std::string PrepareRegistryFolder() {
    const std::string folder = fuzz::TempFolder();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    const std::string navikit = folder + "navikit";
    mkdir(navikit.c_str(), 0700);
    return navikit + "/registry.ini";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string registryFile = PrepareRegistryFolder();
    const std::string input(reinterpret_cast<const char *>(data), size);

    // Every byte string survives ANSI -> UTF-8 -> ANSI.
    if (os::Utf8ToAnsi(os::AnsiToUtf8(input)) != input) std::abort();
    const std::string ansi = os::Utf8ToAnsi(input);
    if (ansi.size() > input.size()) std::abort();
    os::UpperCase(input);

    os::ParseDriveList(input);
    os::ParseMountInfo(input);

    std::ofstream(registryFile, std::ios::binary | std::ios::trunc) << input;
    const std::string value = os::ReadRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\A", "x");
    if (os::WriteRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\A", "x", "v=1") &&
        os::ReadRegistryValue(os::RegistryRoot::LocalMachine, "SOFTWARE\\A", "x") != "v=1")
        std::abort();
    return 0;
}
