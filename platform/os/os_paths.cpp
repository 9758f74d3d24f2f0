// Folder trees, copies, links and modes: the path operations beyond single files.
#include "platform/os/os_io.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

// lstat does not follow links, so a symbolic link to a folder gives false here, and so does an
// empty path, which is refused before any system call.
bool IsRealFolder(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRealFile(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes depth first: every entry of a folder goes before the rmdir of the folder itself. lstat
// reports a link as a link, so a link is unlinked, never followed into. A path that is already
// gone counts as success. A failed child does not stop its siblings, because the recursive call
// comes before the `&& ok`, but it makes the result false.
bool RemoveTree(const std::string &path) {
    if (path.empty()) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    bool ok = true;
    for (const std::string &name : FolderNames(path))
        ok = RemoveTree(path + "/" + name) && ok;
    return (::rmdir(path.c_str()) == 0 || errno == ENOENT) && ok;
}

bool MakeFolder(const std::string &path) {
    return !path.empty() && ::mkdir(path.c_str(), 0755) == 0;
}

// Commit is reached only when every read and write succeeded; any early return leaves it uncalled.
bool CopyFile(const std::string &from, const std::string &to) {
    InputFile in;
    AtomicFile out;
    if (!in.Open(from) || !out.Open(to)) return false;
    char buffer[65536];
    while (true) {
        const int64_t n = in.Read(buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) break;
        if (!out.Write(buffer, static_cast<std::size_t>(n))) return false;
    }
    return out.Commit();
}

bool RemoveExecutePermission(const std::string &path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    // The mask 07666 keeps the setuid, setgid, sticky and read/write bits and clears the three
    // execute bits, so 0755 becomes 0644. stat follows links, so a link's target is changed.
    return ::chmod(path.c_str(), st.st_mode & 07666) == 0;
}

// End of file (a read of 0) is success and only a negative read gives false, so a short file
// yields all it has: size 16 on a 10-byte file leaves 10 bytes and true.
bool ReadFileHead(const std::string &path, std::string &bytes, std::size_t size) {
    bytes.clear();
    InputFile in;
    if (!in.Open(path)) return false;
    bytes.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const int64_t n = in.Read(bytes.data() + got, size - got);
        if (n <= 0) {
            bytes.resize(got);
            return n == 0;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::FILE *OpenFileForReading(const std::string &path) {
    // The "e" in the mode is the glibc flag that opens the stream with O_CLOEXEC.
    return path.empty() ? nullptr : std::fopen(path.c_str(), "rbe");
}

} // namespace os
