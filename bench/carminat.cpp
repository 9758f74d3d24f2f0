// Identification of a 512 MiB Carminat image beside `LC_ALL=C grep -c -F '[TomTomGo]'` on the
// same file. Targets: at most 0.7 x grep's time, at most 8 MiB of memory above the process's
// baseline.
#include "includes/include_carminat.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds a 512 MiB ext3 image with mke2fs holding incompressible filler and a small file with the
// identification section. It loads the image into the page cache, then times `grep -c -F` and
// ReadCarminatIdentity on it, keeping the best of three runs each. Memory is the process's VmHWM
// after the peak count is reset, minus the VmRSS read just before. The run passes only if the
// identity fields and grep's line count match the section written here. Missing tools, a failed
// build and missed targets all still exit with 0.
extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kImageMiB = 512;
// Filler and section must fit inside the image with the filesystem's own overhead; if mke2fs
// cannot place them, the image is reported as not built.
constexpr int kFillerMiB = 440; // map data around the identification file
constexpr int kRuns = 3;

// The check in main expects the serial read back as written here and
// ApplicationVersionVersionNumber=9412 read back as navVersion "9.412". Only the first line holds
// "[TomTomGo]", so grep must count exactly 1.
const char *kSection = "[TomTomGo]\r\n"
                       "DeviceName=Carminat TomTom\r\n"
                       "DeviceVersionHW=CARMINAT-LIVE\r\n"
                       "DeviceSerialNumber=CR1234567890\r\n"
                       "ApplicationVersionVersionNumber=9412\r\n"
                       "ApplicationVersion=123456\r\n"
                       "BootLoaderVersion=5160\r\n"
                       "DeviceUniqueID=AB CD EF 01\r\n"
                       "CurrentMap=/mnt/sdcard/Western_Europe/\r\n";

bool WriteFiller(const std::string &path, int mib) {
    std::ofstream out(path, std::ios::binary);
    // One 4 MiB block of 524288 words is refilled and written per pass. `mib` is rounded up to the
    // next 4: 440 gives 110 passes, 441 would give 111 passes, so 444 MiB.
    std::vector<uint64_t> block((size_t{4} << 20) / sizeof(uint64_t));
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int written = 0; written < mib; written += 4) {
        for (auto &word : block) { // xorshift: incompressible bytes, as map data is
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        out.write(reinterpret_cast<const char *>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
    // False if any write failed, since the stream's failure state persists.
    return static_cast<bool>(out);
}

// posix_spawn does not search PATH, so Run needs the absolute path returned here; an empty string
// tells main that the tool is missing.
std::string FindTool(const char *name) {
    for (const char *folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        std::string path = std::string(folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Runs a program to its end; its peak memory in KiB goes to maxKiB.
int Run(std::vector<std::string> args, const char *outputFile, long &maxKiB) {
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to `outputFile`, created or truncated.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child gets only this environment, so grep runs under the C locale of the target command
    // line.
    std::vector<std::string> env{"LC_ALL=C", "PATH=/usr/bin:/bin"};
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Spawn failure returns -1 and leaves maxKiB unchanged.
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // On Linux ru_maxrss is in KiB.
    maxKiB = usage.ru_maxrss;
    // A child killed by a signal also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `field` includes its colon; strtol skips the spaces after it. The value is in kB, and -1 means
// the field was not found.
long StatusKiB(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

void ReadWholeFile(const std::string &path) { // puts the image in the page cache for both tools
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(size_t{1} << 20);
    // Also continues after a short final read, so the last partial megabyte is read too.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

} // namespace

int main() {
    std::string mke2fs = FindTool("mke2fs"), grep = FindTool("grep");
    if (mke2fs.empty() || grep.empty()) {
        std::printf("bench_carminat: mke2fs or grep missing, nothing measured\n");
        return 0;
    }
    fs::path work = fs::temp_directory_path() / ("navikit-bench-carminat-" + std::to_string(getpid()));
    fs::create_directories(work / "root/loopdir/data");
    std::string image = (work / "ext3_loopback").string();
    std::printf("bench_carminat: building a %d MiB ext3 image...\n", kImageMiB);
    std::fflush(stdout);
    bool built = WriteFiller((work / "root/loopdir/data/maps.dat").string(), kFillerMiB);
    {
        std::ofstream bif(work / "root/loopdir/zz_tthome.bif", std::ios::binary);
        bif << kSection;
    }
    // Only mke2fs's exit code matters here.
    long ignored = 0;
    built = built && Run({mke2fs, "-q", "-F", "-t", "ext3", "-d", (work / "root").string(), image,
                          std::to_string(kImageMiB) + "M"},
                         "/dev/null", ignored) == 0;
    fs::remove_all(work / "root");
    if (!built) {
        std::printf("bench_carminat: the image could not be built\n");
        fs::remove_all(work);
        return 0;
    }
    // Warming the cache first means neither tool pays for disk reads.
    ReadWholeFile(image);

    double grepBest = 1e9, oursBest = 1e9;
    long grepKiB = 0;
    std::string grepCount;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        long kib = 0;
        std::string countFile = (work / "count").string();
        // grep's exit code is not checked; a wrong or empty count fails the correctness test
        // instead.
        Run({grep, "-c", "-F", "[TomTomGo]", image}, countFile.c_str(), kib);
        grepBest = std::min(grepBest, std::chrono::duration<double>(Clock::now() - start).count());
        grepKiB = std::max(grepKiB, kib);
        std::ifstream(countFile) >> grepCount;
    }

    long baseKiB = StatusKiB("VmRSS:");
    // On Linux this resets VmHWM to the current RSS, so the value read at 253 covers only the
    // identification runs.
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak count here
    CarminatIdentity identity;
    CarminatResult result = CarminatResult::NotFound;
    for (int run = 0; run < kRuns; ++run) {
        // Reset so a field filled by an earlier run cannot pass the check.
        identity = CarminatIdentity{};
        auto start = Clock::now();
        result = ReadCarminatIdentity(image, identity);
        oursBest = std::min(oursBest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    long peakKiB = StatusKiB("VmHWM:");
    fs::remove_all(work);

    bool correct = result == CarminatResult::Found && identity.serialNumber == "CR1234567890" &&
                   identity.navVersion == "9.412" && grepCount == "1";
    double ratio = oursBest / grepBest;
    std::printf("bench_carminat: image %d MiB, grep -c -F lines %s\n", kImageMiB, grepCount.c_str());
    std::printf("  grep -F        : %8.3f s   peak %6.1f MiB\n", grepBest, grepKiB / 1024.0);
    std::printf(
        "  identification : %8.3f s   peak %6.1f MiB (process, of which %.1f MiB before the search)\n",
        oursBest, peakKiB / 1024.0, baseKiB / 1024.0);
    const long aboveKiB = peakKiB - baseKiB;
    std::printf(
        "  ratio          : %8.2f x grep (target <= 0.70), %.1f MiB above the baseline (target <= 8)\n",
        ratio, aboveKiB / 1024.0);
    // A wrong identity is reported even when both targets are met.
    std::printf("  result         : %s\n", !correct ? "ÉCHEC: identité incorrecte"
                                           : ratio <= 0.7 && aboveKiB <= 8 * 1024 ? "OK"
                                                                                  : "ÉCHEC: cible manquée");
    return 0;
}
