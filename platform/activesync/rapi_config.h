// The figures of a simulated Pocket-PC, from the ".activesync" file of its folder: "key=value" lines
// (Version, Service, ScreenWidth, ScreenHeight, MemoryTotal, MemoryFree, StoreSize, StoreFree,
// StorageCard with names separated by ";", CardSize, CardFree, FailMoveFile, FailWriteFile). Unknown
// keys and malformed lines are skipped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace rapistandin {

struct Config {
    uint32_t major = 5, minor = 2, build = 1235;
    std::string service;
    int32_t screenWidth = 320, screenHeight = 240;
    uint32_t memoryTotal = 64u << 20, memoryFree = 32u << 20;
    bool storeGiven = false;
    uint32_t storeSize = 0, storeFree = 0;
    bool cardGiven = false; // the storage cards' figures; otherwise those of the host volume
    uint32_t cardSize = 0, cardFree = 0;
    std::vector<std::string> storageCards{"Storage Card"};
    // Faults for tests: the next CeMoveFile whose new name, or CeWriteFile whose file name, matches
    // the pattern (wildcards, any letter case) fails once; "" none.
    std::string failMove, failWrite;
};

inline std::string ConfigLower(std::string text) {
    for (auto &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline std::string ConfigTrim(const std::string &text) {
    size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

// A decimal figure; a negative or missing one keeps the fallback, a huge one is capped.
inline uint32_t ConfigNumber(const std::string &text, uint32_t fallback) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return fallback;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str()) return fallback;
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// A card is a folder directly under the device's root: a name that climbs out of it is refused.
inline bool PlainFolderName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

inline Config ParseConfig(const std::string &text) {
    Config config;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = ConfigLower(ConfigTrim(line.substr(0, eq))),
                          value = ConfigTrim(line.substr(eq + 1));
        if (key == "version") {
            unsigned a = 0, b = 0, c = 0;
            if (std::sscanf(value.c_str(), "%u.%u.%u", &a, &b, &c) >= 1) {
                config.major = a;
                config.minor = b;
                config.build = c;
            }
        } else if (key == "service") {
            config.service = value;
        } else if (key == "screenwidth") {
            config.screenWidth = static_cast<int32_t>(std::min<uint32_t>(ConfigNumber(value, 0), 0x7FFFFFFF));
        } else if (key == "screenheight") {
            config.screenHeight =
                static_cast<int32_t>(std::min<uint32_t>(ConfigNumber(value, 0), 0x7FFFFFFF));
        } else if (key == "memorytotal") {
            config.memoryTotal = ConfigNumber(value, config.memoryTotal);
        } else if (key == "memoryfree") {
            config.memoryFree = ConfigNumber(value, config.memoryFree);
        } else if (key == "storesize") {
            config.storeSize = ConfigNumber(value, 0);
            config.storeGiven = true;
        } else if (key == "storefree") {
            config.storeFree = ConfigNumber(value, 0);
            config.storeGiven = true;
        } else if (key == "cardsize") {
            config.cardSize = ConfigNumber(value, 0);
            config.cardGiven = true;
        } else if (key == "cardfree") {
            config.cardFree = ConfigNumber(value, 0);
            config.cardGiven = true;
        } else if (key == "failmovefile") {
            config.failMove = value;
        } else if (key == "failwritefile") {
            config.failWrite = value;
        } else if (key == "storagecard") {
            config.storageCards.clear();
            size_t from = 0;
            while (from <= value.size()) {
                size_t stop = value.find(';', from);
                if (stop == std::string::npos) stop = value.size();
                std::string name = ConfigTrim(value.substr(from, stop - from));
                if (PlainFolderName(name)) config.storageCards.push_back(name);
                from = stop + 1;
            }
        }
    }
    return config;
}

} // namespace rapistandin
