// libFuzzer target for what a Pocket-PC answers through the remote-file library (find records, the
// version record, the storage card entry) and for the stand-in's ".activesync" figures file.
#include "includes/include_activesync.h"
#include "platform/activesync/rapi.h"
#include "platform/activesync/rapi_config.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ValidUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t extra = c < 0x80           ? 0
                             : (c >> 5) == 0x6  ? 1
                             : (c >> 4) == 0xE  ? 2
                             : (c >> 3) == 0x1E ? 3
                                                : 9;
        if (extra > 3 || text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        if (extra == 2 && c == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0)
            return false; // surrogate
        i += extra + 1;
    }
    return true;
}

// The bytes fill the record whole (the device need not end its texts).
template <typename Record> Record Filled(const uint8_t *data, size_t size) {
    Record record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, data, std::min(size, sizeof record));
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto find = Filled<RapiFindRecord>(data, size);
    const DeviceFolderEntry entry = DeviceEntryOfRecord(find);
    if (!ValidUtf8(entry.name) || entry.name.size() > 256 * 3) std::abort();
    const std::string card = StorageCardOfRecord(find);
    if (!card.empty() && (card.front() != '\\' || card.back() != '\\' || !ValidUtf8(card))) std::abort();

    const auto version = Filled<RapiVersionRecord>(data, size);
    if (!ValidUtf8(DeviceVersionText(version))) std::abort();

    const auto config = rapistandin::ParseConfig(std::string(reinterpret_cast<const char *>(data), size));
    for (const auto &name : config.storageCards)
        if (!rapistandin::PlainFolderName(name)) std::abort(); // a card never leads out of the device
    if (config.screenWidth < 0 || config.screenHeight < 0) std::abort();
    return 0;
}
