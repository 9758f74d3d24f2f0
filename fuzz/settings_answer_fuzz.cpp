// libFuzzer target for the settings answer of a network navigator.
#include "includes/include_decode.h"
#include "includes/include_tomtom.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // First byte: where the reading starts (1-based, past the end included); the rest is the answer.
    const int start = size > 0 ? data[0] % 64 - 1 : 1;
    const std::string answer(reinterpret_cast<const char *>(data) + (size > 0), size - (size > 0));

    for (const char *key : {"DeviceName", "SerialNumber", "", "\""})
        ReadSettingsValue(answer, key, start);
    int position = start;
    for (int i = 0; i < 8; ++i) {
        const int before = position;
        ReadSettingsAttribute(answer, "name", position);
        if (position != -1 && position <= before) std::abort();
    }

    ResetDevices();
    const int index = AddDevice();
    ReadNetworkDeviceInfo(answer, index);
    BuildDeviceReport(index);
    return 0;
}
