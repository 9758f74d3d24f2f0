#include "async_fixtures.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so mke2fs runs with the current environment, including any ScopedEnv
// changes.
extern char **environ;

namespace asynctest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "navikit-async-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // If mkdtemp fails, path_ stays empty and the destructor does nothing.
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
        // Read-only folders made by a test must not keep their files alive.
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    // Records whether the variable existed and its old value, so the destructor can restore it, or
    // unset it if it did not exist.
    if (const char *old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    // A null value means the variable is unset for the scope.
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool WriteFile(const std::string &path, const std::string &bytes) {
    std::error_code ignored;
    // Creates any missing parent folders first. The file is truncated, and the result reports
    // whether the stream is still good after the write.
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

namespace {
std::string FindMke2fs() {
    std::vector<std::string> folders{"/usr/sbin", "/sbin"};
    if (const char *path = std::getenv("PATH")) {
        std::string p = path;
        // Splits PATH on colons. The loop runs while start ≤ size, so an empty last entry is also
        // taken. Every PATH folder ends up ahead of /usr/sbin and /sbin.
        for (size_t start = 0; start <= p.size();) {
            size_t end = p.find(':', start);
            if (end == std::string::npos) end = p.size();
            folders.insert(folders.begin(), p.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const auto &folder : folders)
        if (access((folder + "/mke2fs").c_str(), X_OK) == 0) return folder + "/mke2fs";
    // An empty result means no executable mke2fs was found, which makes MakeExt3Image return
    // false.
    return "";
}
} // namespace

bool MakeExt3Image(const std::string &sourceFolder, const std::string &image, int sizeKiB) {
    std::string tool = FindMke2fs();
    if (tool.empty()) return false;
    // Appending "k" makes mke2fs read the size in KiB, so 4096 becomes "4096k".
    std::string size = std::to_string(sizeKiB) + "k";
    // Makes a quiet, forced ext3 image with 1024-byte blocks, filled from sourceFolder with -d.
    std::vector<std::string> args{tool,   "-q", "-F",         "-t",  "ext3", "-b",
                                  "1024", "-d", sourceFolder, image, size};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends mke2fs's standard output to /dev/null, while its error output stays on the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // Succeeds only if the tool exited normally with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long long FindInFile(const std::string &path, const std::string &text, long long from) {
    std::string bytes = ReadFile(path);
    // A negative start, or one past the end, gives -1. A start equal to the size is allowed.
    if (from < 0 || static_cast<size_t>(from) > bytes.size()) return -1;
    size_t at = bytes.find(text, static_cast<size_t>(from));
    return at == std::string::npos ? -1 : static_cast<long long>(at);
}

std::string StandInLibraryPath() {
    return std::string(NAVIKIT_BUILD_DIR) + "/libnavikit_rapi.so";
}

} // namespace asynctest
