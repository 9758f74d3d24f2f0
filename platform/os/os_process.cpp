// Processes through /proc, and starting programs and addresses with the desktop's opener.
#include "platform/os/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os {
namespace {

std::string FileNamePart(const std::string &path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ReadLink(const std::string &path) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string target(buffer, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

std::string FirstLine(const std::string &path, char end) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text, end);
    return text;
}

// Executable file name of a process: its exe link (own processes), else argv[0] when it is a path
// (other users' processes, Windows programs under a loader), else the kernel's short name.
std::string ProcessExeName(const std::string &pid) {
    const std::string dir = "/proc/" + pid;
    std::string exe = ReadLink(dir + "/exe");
    if (!exe.empty()) return FileNamePart(exe);
    const std::string argv0 = FirstLine(dir + "/cmdline", '\0');
    if (argv0.find_first_of("/\\") != std::string::npos) return FileNamePart(argv0);
    return FirstLine(dir + "/comm", '\n');
}

bool NameMatches(const std::string &processName, const std::string &wanted) {
    const std::string name = UpperCase(processName);
    if (name.empty()) return false;
    if (name == wanted) return true;
    return wanted.size() > 4 && wanted.compare(wanted.size() - 4, 4, ".EXE") == 0 &&
           name == wanted.substr(0, wanted.size() - 4);
}

bool IsExecutableFile(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Splits a command line at blanks; double quotes group blanks into one argument.
std::vector<std::string> SplitArguments(const std::string &text) {
    std::vector<std::string> out;
    std::string current;
    bool inQuotes = false, any = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) out.push_back(current);
    return out;
}

// Runs argv detached (double fork, so no zombie remains) and reports whether exec succeeded.
bool SpawnDetached(const std::vector<std::string> &args, const std::string &folder) {
    if (args.empty()) return false;
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here: the parent may have threads.
        if (fork() != 0) _exit(0);
        setsid();
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            // A missing working folder is not fatal: the program starts where we are.
        }
        execvp(argv[0], argv.data());
        const int error = errno;
        if (write(pipeFds[1], &error, sizeof error) < 0) {
        }
        _exit(127);
    }
    close(pipeFds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(pipeFds[0]);
    return n == 0; // the pipe closed on a successful exec
}

} // namespace

int FindProcess(const std::string &exeName) {
    const std::string wanted = UpperCase(exeName);
    if (wanted.empty()) return 0;
    DIR *proc = opendir("/proc");
    if (!proc) return 0;
    int foundPid = 0;
    while (const dirent *entry = readdir(proc)) {
        const char *name = entry->d_name;
        if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        if (NameMatches(ProcessExeName(name), wanted)) {
            const int pid = std::atoi(name);
            // /proc is not listed in pid order; the highest pid is the most recent match.
            if (pid > foundPid) foundPid = pid;
        }
    }
    closedir(proc);
    return foundPid;
}

bool KillProcess(int processId) {
    if (processId <= 0) return false; // 0 and negatives would address process groups
    return kill(processId, SIGKILL) == 0;
}

std::string OpenerCommand() {
    const char *opener = std::getenv("NAVIKIT_OPENER");
    return opener && *opener ? std::string(opener) : std::string("xdg-open");
}

bool ShellOpen(const std::string &target, const std::string &arguments, const std::string &folder) {
    if (target.empty()) return false;
    std::vector<std::string> args;
    if (IsExecutableFile(target)) {
        args.push_back(target);
        for (auto &a : SplitArguments(arguments))
            args.push_back(a);
    } else {
        for (auto &a : SplitArguments(OpenerCommand()))
            args.push_back(a);
        args.push_back(target);
    }
    return SpawnDetached(args, folder);
}

} // namespace os
