// Reads package control fields with dpkg-deb, the tool that knows every compression a package uses.
#include "platform/os/os_package.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

constexpr int kTimeoutMs = 10000;
constexpr size_t kOutputCap = 4096; // a field value, never a file's content

// Runs argv with stdin and stderr on /dev/null; its standard output, "" when it did not end well.
// `exitCode` receives the exit status, -1 when it did not exit by itself.
std::string RunForOutput(const std::vector<std::string> &args, int *exitCode = nullptr) {
    if (exitCode) *exitCode = -1;
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    const pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return "";
    }
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 2);
        }
        dup2(out[1], 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    bool timedOut = false;
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, kTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        char buffer[1024];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < kOutputCap) text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status)) return "";
    if (exitCode) *exitCode = WEXITSTATUS(status);
    if (WEXITSTATUS(status) != 0) return "";
    return text;
}

} // namespace

std::string DebianPackageField(const std::string &path, const std::string &field) {
    if (path.empty() || field.empty()) return "";
    // "--" keeps a path that starts with "-" from being read as an option.
    std::string value = RunForOutput({"dpkg-deb", "-f", "--", path, field});
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value;
}

namespace {

// dpkg compares, with a mere warning, versions it calls bad: those are refused here.
bool IsDebianVersion(const std::string &version) {
    if (version.empty() || version[0] < '0' || version[0] > '9') return false;
    for (char c : version)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(".+~:-", c)) return false;
    return true;
}

} // namespace

bool DebianVersionNewer(const std::string &a, const std::string &b) {
    if (!IsDebianVersion(a) || !IsDebianVersion(b)) return false;
    int exitCode = -1;
    RunForOutput({"dpkg", "--compare-versions", a, "gt", b}, &exitCode);
    return exitCode == 0; // 1: not newer; other: a version dpkg cannot read
}

std::string DebianArchitecture() {
#if defined(__x86_64__) && defined(__ILP32__)
    return "x32";
#elif defined(__x86_64__)
    return "amd64";
#elif defined(__i386__)
    return "i386";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    return "armhf";
#elif defined(__arm__)
    return "armel";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return "ppc64el";
#elif defined(__s390x__)
    return "s390x";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__mips64) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return "mips64el";
#else
    // Another machine: dpkg names the system's own architecture.
    std::string value = RunForOutput({"dpkg", "--print-architecture"});
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
#endif
}

std::string FileSha256(const std::string &path) {
    if (path.empty()) return "";
    std::string line = RunForOutput({"sha256sum", "--binary", "--", path});
    // A name with a backslash or a line end is escaped, and the line then starts with a backslash.
    if (!line.empty() && line[0] == '\\') line.erase(0, 1);
    if (line.size() < 64) return "";
    std::string digest = line.substr(0, 64);
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
    return digest;
}

} // namespace os
