// Helpers for fuzz targets whose reader only takes a path: the input goes to a file in a private
// temporary folder, made once per fuzzing process.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fuzz {

inline const std::string &TempFolder() {
    static const std::string folder = [] {
        // Under TMPDIR when set (./dev fuzz points it at a folder it removes afterwards).
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/navikit-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern + "/";
    }();
    return folder;
}

// Writes the bytes to TempFolder() + name (replacing it) and returns the full path.
inline std::string WriteInput(const std::string &name, const uint8_t *data, size_t size) {
    const std::string path = TempFolder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) std::abort();
    return path;
}

} // namespace fuzz
