// libFuzzer target for archives from the network: the input is extracted as a ZIP archive into a
// private folder; nothing may land outside it. Entry names also go through the name checks and the
// folding directly.
#include "fuzz_files.h"
#include "includes/include_zipfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A safe name joined to a folder never climbs out of it.
void CheckName(const std::string &name) {
    FoldFileName(name);
    if (!IsSafeEntryName(name)) return;
    const std::string joined = JoinEntryPath("/dest/", name);
    const std::string normal = std::filesystem::path(joined).lexically_normal().string();
    if (normal.rfind("/dest/", 0) != 0 && normal != "/dest") {
        std::fprintf(stderr, "zip names: \"%s\" leaves the folder as \"%s\"\n", name.c_str(), normal.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    CheckName(bytes);
    const std::string archive = fuzz::WriteInput("input.zip", data, size);
    const std::string folder = fuzz::TempFolder() + "out/";
    ExtractZip(archive, folder, 1);
    for (int i = 1; i <= Zip().extractedCount(); ++i) {
        const std::string &path = Zip().ExtractedFiles[static_cast<std::size_t>(i)];
        const std::string normal = std::filesystem::path(path).lexically_normal().string();
        if (normal.rfind(folder, 0) != 0) {
            std::fprintf(stderr, "zip names: extracted outside the folder: \"%s\"\n", path.c_str());
            std::abort();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
