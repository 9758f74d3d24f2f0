// libFuzzer target for the map files of a navigator: currentmap.dat and the head of a .pna file.
#include "fuzz/fuzz_files.h"
#include "includes/include_tomtom.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string current = fuzz::WriteInput("currentmap.dat", data, size);
    const std::string name = ReadCurrentMapFile(current);
    if (name.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) std::abort();

    const std::string pna = fuzz::WriteInput("Europe.pna", data, size);
    if (ReadPnaVersion(pna).empty()) std::abort();
    return 0;
}
