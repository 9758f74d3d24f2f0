// Copies 200 MiB to a folder with CopyFileVerified (temporary name, fsync, cached pages dropped,
// read back and compared) and with `cp` + `sync`, and prints the time ratio of the two.
#include "includes/include_filecopier.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main() {
    // The process id keeps concurrent runs in separate folders.
    const fs::path work = fs::temp_directory_path() / ("navikit-bench-copy-" + std::to_string(::getpid()));
    fs::create_directories(work / "gps");
    const fs::path source = work / "source.ogg";
    {
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int m = 0; m < 200; ++m) {
            // The byte pattern shifts with each megabyte: at m=1, i=0 the byte is 1, and at m=0,
            // i=9 it is 279 % 251 = 28.
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>((i * 31 + m) % 251);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    double ours = 1e9, peer = 1e9;
    for (int round = 0; round < 3; ++round) {
        // The outputs are removed each round so both copies start from a missing target.
        // fs::remove simply returns false when the file is absent.
        fs::remove(work / "gps" / "ours.ogg");
        fs::remove(work / "gps" / "peer.ogg");
        auto start = Clock::now();
        if (!CopyFileVerified(source.string(), (work / "gps" / "ours.ogg").string())) {
            std::fprintf(stderr, "CopyFileVerified a échoué\n");
            return 1;
        }
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        const std::string command =
            "cp '" + source.string() + "' '" + (work / "gps" / "peer.ogg").string() + "' && sync";
        // A failed cp ends the run with 1 and no message.
        if (std::system(command.c_str()) != 0) return 1;
        peer = std::min(peer, std::chrono::duration<double>(Clock::now() - start).count());
    }
    fs::remove_all(work);
    std::printf("verified copy 200 MiB: CopyFileVerified %.2f s, cp+sync %.2f s, ratio %.2f (read-back check "
                "included)\n",
                ours, peer, ours / peer);
    return 0;
}
