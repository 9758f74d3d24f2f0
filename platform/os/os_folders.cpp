// Folders of the user and of the program, and the platform checks made at start.
#include "platform/os/os.h"

#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

// True only for a non-empty path that stat resolves, following links, to a folder; an empty string
// is refused before any system call is made.
bool IsFolder(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends one '/' unless the path already ends in one, so "/home/u" and "/home/u/" both give
// "/home/u/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// An unset variable and one set to the empty string both give the fallback.
std::string EnvOr(const char *name, const std::string &fallback) {
    const char *value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// One entry of user-dirs.dirs: XDG_xxx_DIR="$HOME/Folder" or an absolute path; "" when absent.
std::string UserDir(const std::string &name) {
    // When the file cannot be opened, the first getline fails and the loop is skipped, so "" is
    // returned.
    std::ifstream in(ConfigHomeFolder() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = name + "=";
    std::string found;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        // Leading blanks are skipped, and the prefix includes '=', so the name must be followed
        // directly by '=' and a longer name sharing its start does not match.
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(start + prefix.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Example: "$HOME/Papers" with home "/home/u" becomes "/home/u/Papers"; a value that is
        // still not absolute afterwards is ignored below.
        if (value.rfind("$HOME", 0) == 0) value = HomeFolder() + value.substr(5);
        if (!value.empty() && value[0] == '/') found = value; // the last entry wins, as in xdg
    }
    return found;
}

// Tries the XDG entry, then ~/Documents, then the home folder itself, each returned with a
// trailing slash; "" only when no home folder is known.
std::string DocumentsFolder() {
    const std::string xdg = UserDir("XDG_DOCUMENTS_DIR");
    if (IsFolder(xdg)) return WithSlash(xdg);
    const std::string documents = HomeFolder() + "/Documents";
    if (IsFolder(documents)) return WithSlash(documents);
    return HomeFolder().empty() ? "" : WithSlash(HomeFolder());
}

bool InGroup(const char *groupName) {
    const struct group *entry = getgrnam(groupName);
    if (!entry) return false;
    const gid_t wanted = entry->gr_gid;
    // The real and effective group ids are checked first, before getgroups is asked.
    if (getegid() == wanted || getgid() == wanted) return true;
    // The first call only counts the supplementary groups and the second fills the vector; if the
    // second call fails it returns -1 and the loop does not run.
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == wanted) return true;
    return false;
}

} // namespace

std::string HomeFolder() {
    // HOME wins; the password entry of the real user is read only when HOME is unset or empty.
    std::string home = EnvOr("HOME", "");
    if (home.empty()) {
        const struct passwd *pw = getpwuid(getuid());
        if (pw && pw->pw_dir) home = pw->pw_dir;
    }
    // Trailing slashes are cut but a lone "/" is kept: "/home/u//" gives "/home/u" and "/" stays
    // "/".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

std::string ConfigHomeFolder() {
    std::string folder = EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config");
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "";
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string ProgramFolderPath() {
    const std::string exe = ExecutablePath();
    // Example: "/opt/app/bin/tool" gives "/opt/app/bin/", slash kept; "" when the executable path
    // could not be read.
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

std::string SpecialFolderPath(int id) {
    switch (id) {
    case kFolderPersonal:
        return DocumentsFolder();
    // Unlike kFolderPersonal, there is no fallback to the home folder: "" when neither the XDG
    // entry nor ~/Desktop is a folder.
    case kFolderDesktop: {
        const std::string desktop = UserDir("XDG_DESKTOP_DIR");
        if (IsFolder(desktop)) return WithSlash(desktop);
        return IsFolder(HomeFolder() + "/Desktop") ? HomeFolder() + "/Desktop/" : "";
    }
    case kFolderAppData:
        return WithSlash(ConfigHomeFolder());
    case kFolderLocalAppData:
        return WithSlash(EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share"));
    default:
        return "";
    }
}

// Every Linux kernel and distribution runs the program; there is nothing to refuse.
bool IsSupportedWindows() {
    return true;
}

// The administrator level of a Windows account is, on Linux, the root user or a member of one of the
// groups that distributions give the right to administer the machine.
bool IsAdministrator() {
    // An effective user id of 0 is enough; otherwise a primary or supplementary membership in any
    // of the three groups counts.
    if (geteuid() == 0) return true;
    return InGroup("sudo") || InGroup("wheel") || InGroup("admin");
}

} // namespace os
