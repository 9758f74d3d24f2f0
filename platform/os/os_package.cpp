// Reads package control fields with dpkg-deb, the tool that knows every compression a package uses.
#include "platform/os/os_package.h"

#include <cerrno>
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
std::string RunForOutput(const std::vector<std::string> &args) {
    std::vector<char *> argv;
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
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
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

} // namespace os
