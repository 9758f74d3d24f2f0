#include "includes/include_carminat.h"

#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

CarminatState carminatState;

// Read size of the streamed search; memory use stays at about this much whatever the image size.
constexpr size_t kReadChunk = size_t{1} << 20;
// A value running on for megabytes is cut here so memory stays bounded; real values are short.
constexpr size_t kValueLimit = 64 * 1024;

const std::array<uint32_t, 256> &CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Earliest match of any registered pattern at an offset >= from whose window lies inside length.
// Ties go to the lowest table index.
int FindPatternFrom(const uint8_t *buffer, int64_t from, int64_t length, int64_t &where) {
    const auto &patterns = carminatState.patterns;
    int found = -1;
    int64_t best = length;
    if (length - from < kPatternLength) return -1;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const void *hit =
            memmem(buffer + from, static_cast<size_t>(length - from), patterns[i].bytes, kPatternLength);
        if (!hit) continue;
        int64_t at = static_cast<const uint8_t *>(hit) - buffer;
        if (at < best) {
            best = at;
            found = static_cast<int>(i);
        }
    }
    if (found >= 0) where = best;
    return found;
}

bool MarkerRegistered() {
    for (const auto &p : carminatState.patterns)
        if (std::memcmp(p.bytes, kCarminatMarker, kPatternLength) == 0) return true;
    return false;
}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// First "[TomTomGo]" in data, or nullptr. Map data is mostly unlike text: 16 positions at a time are
// tested on the marker's first and last bytes together, and only the rare position where both match
// is compared whole, which keeps the search at about the speed of reading memory.
const uint8_t *FindMarkerIn(const uint8_t *data, size_t length) {
    constexpr size_t last = kPatternLength - 1;
    if (length < kPatternLength) return nullptr;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(kCarminatMarker[0]);
    const __m128i final = _mm_set1_epi8(kCarminatMarker[last]);
    for (; i + 16 + last <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + last));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(data + i + bit, kCarminatMarker, kPatternLength) == 0) return data + i + bit;
            mask &= mask - 1;
        }
    }
#endif
    const void *hit = memmem(data + i, length - i, kCarminatMarker, kPatternLength);
    return static_cast<const uint8_t *>(hit);
}

// Offsets of the first two markers at or after offset 10; -1 when missing. False on a read error.
bool FindMarkers(FILE *f, int64_t &first, int64_t &second) {
    first = second = -1;
    std::vector<uint8_t> buffer(kReadChunk + kPatternLength);
    size_t kept = 0;  // bytes carried over from the previous read
    int64_t base = 0; // file offset of buffer[0]
    for (;;) {
        size_t got = std::fread(buffer.data() + kept, 1, kReadChunk, f);
        if (got == 0) return !std::ferror(f);
        size_t length = kept + got;
        int64_t from = std::max<int64_t>(0, kPatternLength - base);
        while (from + kPatternLength <= static_cast<int64_t>(length)) {
            const uint8_t *hit = FindMarkerIn(buffer.data() + from, length - static_cast<size_t>(from));
            if (!hit) break;
            int64_t at = hit - buffer.data();
            if (first < 0) {
                first = base + at;
            } else {
                second = base + at;
                return true;
            }
            from = at + kPatternLength;
        }
        // Keep the last 9 bytes: a marker straddling the two reads starts there and was not seen yet.
        kept = std::min<size_t>(length, kPatternLength - 1);
        std::memmove(buffer.data(), buffer.data() + length - kept, kept);
        base += static_cast<int64_t>(length - kept);
    }
}

// The value of one key: the text after the first "=" that follows the key's first occurrence,
// cut at the next "=", CR or end of section.
struct KeyReader {
    enum Stage { Searching, SeekingEquals, Collecting, Done };
    const char *key;
    size_t keyLength;
    Stage stage = Searching;
    std::string value;

    void Feed(uint8_t byte, const std::string &tail) {
        switch (stage) {
        case Searching:
            if (tail.size() >= keyLength && tail.compare(tail.size() - keyLength, keyLength, key) == 0)
                stage = key[keyLength - 1] == '=' ? Collecting : SeekingEquals;
            break;
        case SeekingEquals:
            if (byte == '\r')
                stage = Done;
            else if (byte == '=')
                stage = Collecting;
            break;
        case Collecting:
            if (byte == '\r' || byte == '=')
                stage = Done;
            else if (value.size() < kValueLimit)
                value.push_back(static_cast<char>(byte));
            break;
        case Done:
            break;
        }
    }
    bool Found() const { return stage != Searching; }
};

// Reads the section from its start up to the next zero byte (or the end of the image).
void ReadSection(FILE *f, int64_t start, std::vector<KeyReader> &readers) {
    if (fseeko(f, start, SEEK_SET) != 0) return;
    std::vector<uint8_t> buffer(64 * 1024);
    std::string tail; // the last bytes seen, as long as the longest key
    size_t longest = 0;
    for (const auto &r : readers)
        longest = std::max(longest, r.keyLength);
    for (;;) {
        size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
        if (got == 0) return;
        for (size_t i = 0; i < got; ++i) {
            uint8_t byte = buffer[i];
            if (byte == 0) return;
            tail.push_back(static_cast<char>(byte));
            if (tail.size() > longest) tail.erase(0, tail.size() - longest);
            bool allDone = true;
            for (auto &r : readers) {
                r.Feed(byte, tail);
                allDone = allDone && r.stage == KeyReader::Done;
            }
            if (allDone) return;
        }
    }
}

// Version numbers are stored without their point: 7145 reads 7.145, 10123 reads 10.123.
std::string FormatVersion(const std::string &value) {
    std::vector<size_t> starts; // byte offset of each character (UTF-8)
    for (size_t i = 0; i < value.size(); ++i)
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() == 4) return value.substr(0, starts[1]) + "." + value.substr(starts[1]);
    if (starts.size() == 5) return value.substr(0, starts[2]) + "." + value.substr(starts[2]);
    return value;
}

void ShowCarminatError(const std::string &text) {
    ui::MessageRequester(std::string(kApplicationTitle) + " [Erreur]", text, ui::Buttons::Ok,
                         ui::Icon::Error);
}

} // namespace

CarminatState &Carminat() {
    return carminatState;
}

void ResetCarminat() {
    carminatState = CarminatState{};
}

uint32_t Crc32(const uint8_t *data, size_t length) {
    const auto &table = CrcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void RegisterPattern(const uint8_t *bytes) {
    PatternEntry entry;
    entry.hash = Crc32(bytes, kPatternLength);
    std::memcpy(entry.bytes, bytes, kPatternLength);
    auto &patterns = carminatState.patterns;
    auto at = std::upper_bound(patterns.begin(), patterns.end(), entry.hash,
                               [](uint32_t hash, const PatternEntry &e) { return hash < e.hash; });
    patterns.insert(at, entry);
}

int FindPattern(const uint8_t *buffer, int64_t length) {
    int64_t where = 0;
    int found = buffer ? FindPatternFrom(buffer, kPatternLength, length, where) : -1;
    carminatState.searchPosition = found >= 0 ? where : std::max<int64_t>(length - kPatternLength + 1, 0);
    return found;
}

CarminatResult ReadCarminatIdentity(const std::string &imagePath, CarminatIdentity &identity) {
    File f(os::OpenFileForReading(imagePath));
    if (!f) return CarminatResult::Inaccessible;
    if (!MarkerRegistered()) RegisterPattern(reinterpret_cast<const uint8_t *>(kCarminatMarker));

    int64_t first = -1, second = -1;
    if (!FindMarkers(f.get(), first, second)) return CarminatResult::Inaccessible; // a folder, a bad card
    if (first < 0) {
        std::fseek(f.get(), 0, SEEK_END);
        carminatState.searchPosition = ftello(f.get());
        return CarminatResult::NotFound;
    }
    int64_t start = second >= 0 ? second : first; // the later of two copies wins
    carminatState.searchPosition = start;

    struct Target {
        const char *key;
        std::string CarminatIdentity::*field;
    };
    // "ApplicationVersion=" keeps its "=" so it does not match inside the longer key.
    static const Target targets[] = {
        {"DeviceName", &CarminatIdentity::deviceName},
        {"DeviceVersionHW", &CarminatIdentity::hardwareVersion},
        {"DeviceSerialNumber", &CarminatIdentity::serialNumber},
        {"ApplicationVersion=", &CarminatIdentity::navBuild},
        {"ApplicationVersionVersionNumber", &CarminatIdentity::navVersion},
        {"BootLoaderVersion", &CarminatIdentity::bootLoaderVersion},
        {"DeviceUniqueID", &CarminatIdentity::uniqueId},
        {"CurrentMap", &CarminatIdentity::currentMap},
    };
    std::vector<KeyReader> readers;
    for (const auto &t : targets)
        readers.push_back(KeyReader{t.key, std::strlen(t.key)});
    ReadSection(f.get(), start, readers);

    for (size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i].Found()) continue;
        std::string value = os::AnsiToUtf8(readers[i].value); // the device writes Windows-1252
        // Only the image's own numbers are formatted: a boot-loader version kept from tthome.bif was
        // formatted when that file was read, and a second pass would turn 5.160 into 5..160.
        if (targets[i].field == &CarminatIdentity::navVersion ||
            targets[i].field == &CarminatIdentity::bootLoaderVersion)
            value = FormatVersion(value);
        if (targets[i].field == &CarminatIdentity::uniqueId) std::erase(value, ' ');
        identity.*targets[i].field = value;
    }
    return CarminatResult::Found;
}

int ReadCarminatImage(const std::string &imagePath, CarminatIdentity &identity) {
    switch (ReadCarminatIdentity(imagePath, identity)) {
    case CarminatResult::Found:
        return 1;
    case CarminatResult::Inaccessible:
        ShowCarminatError("Le fichier de configuration du Carminat est inaccessible!!!");
        return 0;
    case CarminatResult::NotFound:
        ShowCarminatError("Informations d'identification du Carminat non trouvées");
        return 0;
    }
    return 0;
}

int ReadCarminatImage(const std::string &imagePath, int tableIndex) {
    DeviceRecord &entry = DeviceEntry(tableIndex);
    CarminatIdentity identity{entry.deviceName, entry.hardwareVersion, entry.serialNumber,
                              entry.navBuild,   entry.navVersion,      entry.bootLoaderVersion,
                              entry.uniqueId,   entry.currentMap};
    int found = ReadCarminatImage(imagePath, identity);
    if (found && tableIndex >= 1 && tableIndex <= Devices().deviceCount) {
        entry.deviceName = identity.deviceName;
        entry.hardwareVersion = identity.hardwareVersion;
        entry.serialNumber = identity.serialNumber;
        entry.navBuild = identity.navBuild;
        entry.navVersion = identity.navVersion;
        entry.bootLoaderVersion = identity.bootLoaderVersion;
        entry.uniqueId = identity.uniqueId;
        entry.currentMap = identity.currentMap;
    }
    return found;
}
