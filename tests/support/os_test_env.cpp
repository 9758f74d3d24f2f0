/*
 * Helpers for the OS-layer tests. TempFolder is a temporary folder removed at the end of its
 * scope, and ScopedEnv undoes its environment change on destruction. RunSelf runs this test
 * program again with a merged environment, capturing the combined output and how the child ended.
 * RunChildRole builds on it by choosing one test and setting NAVIKIT_OS_CHILD_ROLE, which
 * ChildRole reads back in the child.
 */
#include "os_test_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace ostest {

TempFolder::TempFolder() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/navikit-ostest-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer. On
    // failure path_ stays empty and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string &name, const std::string &content) const {
    const std::filesystem::path file = File(name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

ScopedEnv::ScopedEnv(const std::string &name, const std::optional<std::string> &value) : name_(name) {
    // The old value is copied now, because the string getenv returns may be overwritten by the
    // setenv below.
    if (const char *old = std::getenv(name.c_str())) old_ = old;
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ChildResult RunSelf(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                    const std::vector<std::string> &unset) {
    std::map<std::string, std::string> merged;
    // The current environment comes first, then env overrides it, then unset removes names. A name
    // given in both env and unset therefore ends up unset.
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &[name, value] : env)
        merged[name] = value;
    for (const auto &name : unset)
        merged.erase(name);
    std::vector<std::string> envText;
    for (const auto &[name, value] : merged)
        envText.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (auto &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {"/proc/self/exe"};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ChildResult result;
    int fds[2];
    // O_CLOEXEC closes both pipe ends on exec. The dup2 copies onto fds 1 and 2 do not carry that
    // flag, so the child still writes to the pipe.
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    // End of file comes only once every write end is closed, which is why the parent closed its
    // own write end first. EINTR retries the read.
    while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed execve makes the child exit with 127.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

ChildResult RunChildRole(const std::string &testName, const std::string &role,
                         const std::map<std::string, std::string> &env,
                         const std::vector<std::string> &unset) {
    std::map<std::string, std::string> all = env;
    all["NAVIKIT_OS_CHILD_ROLE"] = role;
    return RunSelf({"--gtest_filter=" + testName}, all, unset);
}

std::string ChildRole() {
    const char *role = std::getenv("NAVIKIT_OS_CHILD_ROLE");
    return role ? role : "";
}

std::string UniqueLabel() {
    static int counter = 0;
    // Example: process 4242 gives "t4242-1", then "t4242-2".
    return "t" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

} // namespace ostest
