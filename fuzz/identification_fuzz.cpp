// libFuzzer target for what a navigator says about itself in files: the identification files
// (.bif), the GPS QuickFix metadata (ee_meta.txt) and text decoding of device files.
#include "fuzz/fuzz_files.h"
#include "includes/include_decode.h"
#include "includes/include_tomtom.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    IniFile ini;
    ini.Parse(bytes);
    for (const IniFile::Entry &entry : ini.entries)
        ini.Read(entry.section, entry.key);
    IdentificationSection(bytes);
    FormatVersion(bytes);
    DecodeDeviceText(bytes);

    const std::string bif = fuzz::WriteInput("ttgo.bif", data, size);
    IniFile loaded;
    if (loaded.Load(bif) && loaded.entries.size() != ini.entries.size()) std::abort();
    ResetDevices();
    const int index = AddDevice();
    ReadIdentificationFile(bif, index);
    BuildDeviceReport(index);

    const std::string meta = fuzz::WriteInput("ee_meta.txt", data, size);
    ReadExpiryFile(meta);
    return 0;
}
