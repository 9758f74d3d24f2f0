// Extracts a 50 MiB stored cabinet made by gcab with the program's reader and with cabextract in the
// same run, into the same kind of folder, and prints the time ratio. The reader makes every file
// durable (fsync) before it reports success, so cabextract's files are synced too.
// Target: ratio <= 1.0 of cabextract.
#include "includes/include_cabfile.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kDataSize = 50u * 1024 * 1024;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Run(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

} // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("navikit_bench_cab_" + std::to_string(::getpid()));
    fs::create_directories(folder / "in");
    {
        // Two files, as the ephemeris comes: metadata and one large data file of varied bytes.
        std::vector<char> data(kDataSize);
        uint32_t state = 12345;
        for (char &c : data) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 24);
        }
        std::ofstream(folder / "in" / "packedephemeris.ee", std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
        std::ofstream(folder / "in" / "ee_meta.txt") << "Version=1\r\nExpiry=1800000000\r\n";
    }
    const std::string cabinet = (folder / "big.cab").string();
    if (!Run("cd '" + (folder / "in").string() + "' && gcab -c -n '" + cabinet +
             "' ee_meta.txt packedephemeris.ee")) {
        std::fprintf(stderr, "gcab introuvable : ./dev deps\n");
        return 1;
    }
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path a = folder / ("navikit" + std::to_string(round));
        const fs::path b = folder / ("cabextract" + std::to_string(round));
        fs::create_directories(a);
        fs::create_directories(b);
        auto start = std::chrono::steady_clock::now();
        if (!OpenCabinet(cabinet) || !ExtractCabinet(a.string(), 0)) {
            std::fprintf(stderr, "extraction échouée\n");
            return 1;
        }
        ours = std::min(ours, Seconds(start));
        start = std::chrono::steady_clock::now();
        if (!Run("cabextract -q -d '" + b.string() + "' '" + cabinet + "' && sync '" + b.string() +
                 "/packedephemeris.ee' '" + b.string() + "/ee_meta.txt' '" + b.string() + "'")) {
            std::fprintf(stderr, "cabextract introuvable : ./dev deps\n");
            return 1;
        }
        theirs = std::min(theirs, Seconds(start));
        if (fs::file_size(a / "packedephemeris.ee") != kDataSize ||
            fs::file_size(b / "packedephemeris.ee") != kDataSize) {
            std::fprintf(stderr, "tailles différentes\n");
            return 1;
        }
        fs::remove_all(a);
        fs::remove_all(b);
    }
    fs::remove_all(folder);
    const double ratio = ours / theirs;
    std::printf("cabinet 50 MiB : navikit %.3f s, cabextract %.3f s, ratio %.2f (objectif <= 1.0) %s\n", ours,
                theirs, ratio, ratio <= 1.0 ? "OK" : "TROP LENT");
    return ratio <= 1.0 ? 0 : 1;
}
