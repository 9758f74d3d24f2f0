// libFuzzer target for device paths as navigators and the system write them: the storage code, map
// folder and map name of a device path, the mount table reader of the eject, and the resolution of a
// device path inside a volume, which must never lead out of it.
#include "fuzz/fuzz_files.h"
#include "includes/include_tomtom.h"
#include "platform/os/os_eject.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const int code = StorageCode(text);
    if (code < 0 || code > 2) std::abort();
    const std::string folder = MapFolderOf(text);
    if (folder.size() > text.size()) std::abort();
    if (MapNameOf(text).size() > text.size()) std::abort();
    if (os::MountSourceIn(text, "/media/gps").size() > text.size()) std::abort();

    static const std::string volume = [] {
        const std::string root = fuzz::TempFolder() + "volume";
        std::filesystem::create_directories(root + "/Europe/maps");
        return root + "/";
    }();
    for (const std::string &relative : {text, folder}) {
        const std::string local = ResolveInFolder(volume, relative);
        if (local.empty()) continue;
        if (local.compare(0, volume.size(), volume) != 0) std::abort();
        const std::string rest = "/" + local.substr(volume.size()) + "/";
        if (rest.find("/../") != std::string::npos) std::abort();
    }
    return 0;
}
