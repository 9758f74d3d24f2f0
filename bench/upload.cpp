// Uploads 200 MiB to the stand-in unit's web service with UploadFile and with `curl -F file=@...`
// in the same run, and prints the throughput ratio and the peak memory the upload added.
// Targets: ratio >= 0.5 of curl; memory flat (the file is streamed, never loaded).
#include "includes/include_nav3upload.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the process's peak resident set size, which Linux reports in KiB; it is a high-water
// mark that never falls, so later readings can only grow.
long PeakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Starts navikit-site beside this program on a free port; returns its pid and address.
pid_t StartSite(std::string &address) {
    // /proc/self/exe is <build>/bench/<this program>, so two parent_path steps give <build>, where
    // navikit-site is expected.
    const std::string program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "navikit-site";
    int pipes[2];
    if (pipe(pipes) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipes[1], 1);
        close(pipes[0]);
        // The argument "0" goes with the site starting on a free port, whose address it then
        // writes to standard output.
        execl(program.c_str(), program.c_str(), "0", nullptr);
        _exit(127);
    }
    close(pipes[1]);
    char buffer[64] = {};
    // The address is whatever the first read returns, up to 63 bytes; the buffer starts zeroed and
    // the line ending is trimmed below.
    ssize_t n = read(pipes[0], buffer, sizeof buffer - 1);
    close(pipes[0]);
    address = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
        address.pop_back();
    return pid;
}

} // namespace

int main() {
    std::string address;
    const pid_t site = StartSite(address);
    // StartSite returns -1 when pipe or fork fails, and an empty address when the site wrote
    // nothing before closing its output.
    if (site <= 0 || address.empty()) {
        std::fprintf(stderr, "navikit-site n'a pas démarré\n");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("navikit-bench-upload-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path file = work / "gros.ogg";
    {
        std::ofstream out(file, std::ios::binary);
        // Writes 200 blocks of 1 MiB, 200 MiB in all, without holding more than one block in
        // memory; each block is refilled because its bytes depend on m, e.g. m = 0, i = 15 gives
        // 255 % 253 = 2.
        std::string block(1 << 20, '\0');
        for (int m = 0; m < 200; ++m) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>((i * 17 + m) % 253);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // Taken after the file is written, so the added peak below covers only the uploads.
    const long baseline = PeakKib();
    // Both start high so std::min keeps the faster of the two rounds for each uploader.
    double ours = 1e9, peer = 1e9;
    int result = 0;
    for (int round = 0; round < 2; ++round) {
        UploadJob job;
        job.host = address;
        job.path = "/personal/photos";
        job.field = "file";
        job.file = file.string();
        auto start = Clock::now();
        // Only the last round's result is kept and reported.
        result = UploadFile(job);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        // curl sends a multipart form with the same field name, "file", as job.field, to the same
        // path.
        const std::string command =
            "curl -s -o /dev/null -F 'file=@" + file.string() + "' http://" + address + "/personal/photos/";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "curl a échoué\n");
        peer = std::min(peer, std::chrono::duration<double>(Clock::now() - start).count());
    }
    const long added = PeakKib() - baseline;
    kill(site, SIGTERM);
    waitpid(site, nullptr, 0);
    fs::remove_all(work);
    // Throughput is size over time, so our throughput divided by curl's is curl's time over ours:
    // curl 2 s and ours 4 s give 0.50, just on target.
    const double ratio = peer / ours; // throughput ratio
    std::printf(
        "upload 200 MiB: UploadFile %.2f s (result %d), curl %.2f s, throughput ratio %.2f (target >= "
        "0.50) %s; peak memory +%ld KiB\n",
        ours, result, peer, ratio, ratio >= 0.5 && result == 0 ? "OK" : "SLOW", added);
    return 0;
}
