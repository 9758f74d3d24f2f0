// Identification of memory-card navigators (Renault Carminat): the identity section is searched
// in the raw bytes of the card's ext3 image, read as a stream with bounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The section marker and the pattern table the search uses.
inline constexpr char kCarminatMarker[] = "[TomTomGo]";
inline constexpr int kPatternLength = 10;

struct PatternEntry {
    uint32_t hash = 0; // CRC-32 of the bytes
    uint8_t bytes[kPatternLength] = {};
};

struct CarminatState {
    std::vector<PatternEntry> patterns; // sorted by hash
    int64_t searchPosition = 0;         // where the last search stopped (the match offset when found)
};

CarminatState &Carminat();
void ResetCarminat();

uint32_t Crc32(const uint8_t *data, size_t length);

// Appends a 10-byte pattern with its CRC-32.
void RegisterPattern(const uint8_t *bytes);
// Index of the pattern found first in buffer (the first 10 bytes are never examined), or -1.
int FindPattern(const uint8_t *buffer, int64_t length);

// The identity fields an image may override. Discovery copies them from and back to its entry.
struct CarminatIdentity {
    std::string deviceName;
    std::string hardwareVersion;
    std::string serialNumber;
    std::string navBuild;
    std::string navVersion;
    std::string bootLoaderVersion;
    std::string uniqueId;
    std::string currentMap;
};

enum class CarminatResult { Found, Inaccessible, NotFound };

// The search alone, no message: fields whose key is found are overwritten (values UTF-8), the
// version numbers found formatted once; fields whose key is absent keep what they held.
CarminatResult ReadCarminatIdentity(const std::string &imagePath, CarminatIdentity &identity);

// The discovery step: as above, with the French error box when the image cannot be opened or
// holds no identity section. Returns 1 when the section was found.
int ReadCarminatImage(const std::string &imagePath, CarminatIdentity &identity);
// The same on entry `tableIndex` of the device table.
int ReadCarminatImage(const std::string &imagePath, int tableIndex);
