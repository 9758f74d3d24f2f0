// libFuzzer target for pack records read from a unit, plain text and hidden after a picture: every
// [FILE] value kept must be a bare name, since the uninstaller deletes what the record lists.
#include "includes/include_openfiles.h"
#include "includes/include_system.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void CheckFiles() {
    const auto &files = InstalledPack().previousFiles;
    for (std::size_t i = 1; i < files.size(); ++i)
        if (!IsBareFileName(files[i])) {
            std::fprintf(stderr, "pack records: \"%s\" kept as a file name\n", files[i].c_str());
            std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    ParsePackRecordText(bytes);
    CheckFiles();
    ParsePackRecordText(RecordTextOfPicture(bytes));
    CheckFiles();
    return 0;
}
