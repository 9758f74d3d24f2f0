// libFuzzer target for the cabinet reader: open, then extract every file into a private folder.
// Whatever the input, only plain files may appear, directly in that folder.
#include "fuzz/fuzz_files.h"
#include "includes/include_cabfile.h"
#include "platform/ui/ui_test_driver.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    namespace fs = std::filesystem;
    const std::string cabinet = fuzz::WriteInput("input.cab", data, size);
    const std::string out = fuzz::TempFolder() + "out";
    std::error_code error;
    fs::remove_all(out, error);
    fs::create_directories(out);
    ui::test::ClearShownBoxes();
    if (OpenCabinet(cabinet)) {
        if (Cabinet().fileCount < 1) std::abort();
        ExtractCabinet(out, 0);
        for (const auto &entry : fs::recursive_directory_iterator(out))
            if (entry.path().parent_path() != fs::path(out) || !entry.is_regular_file()) std::abort();
    }
    // Anything else in the private folder would be a file written past the destination.
    for (const auto &entry : fs::directory_iterator(fuzz::TempFolder()))
        if (entry.path().filename() != "input.cab" && entry.path().filename() != "out") std::abort();
    return 0;
}
