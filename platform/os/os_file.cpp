// Files and folders on POSIX calls.
#include "platform/os/os_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace os {

// stat follows links, so a link to an existing file or folder counts as existing; an empty path is
// always false.
bool PathExists(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Folders, devices and missing paths give -1, so 0 means an empty regular file.
int64_t FileSize(const std::string &path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// 0 stands for "unknown" when the path cannot be examined.
int64_t FileModifiedTime(const std::string &path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}

// A file that is already missing counts as removed, so repeated clean-ups succeed.
bool RemoveFile(const std::string &path) {
    if (path.empty()) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool RemoveEmptyFolder(const std::string &path) {
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

bool RenameFile(const std::string &from, const std::string &to) {
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

// Creates each prefix ending before a '/', then the whole path: "a/b/c" tries "a", "a/b", "a/b/c".
// Index 0 is skipped so "/x" never tries to make "". EEXIST is tolerated, but the final IsFolder
// check fails when a prefix exists as a plain file.
bool MakeFolders(const std::string &path) {
    if (path.empty()) return false;
    if (IsFolder(path)) return true;
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (!IsFolder(partial) && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return IsFolder(path);
}

std::vector<std::string> FolderNames(const std::string &path) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// The cap is checked before appending: a file of exactly cap bytes succeeds, one byte more fails.
// On failure, bytes keeps what was read so far. Opening through InputFile rejects anything but a
// regular file.
bool ReadWholeFile(const std::string &path, std::string &bytes, int64_t cap) {
    bytes.clear();
    InputFile file;
    if (!file.Open(path)) return false;
    char buffer[65536];
    while (true) {
        int64_t n = file.Read(buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        if (static_cast<int64_t>(bytes.size()) + n > cap) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Errors are ignored; the advice only lowers the page-cache footprint.
void DropCachedPages(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// An empty path means the current folder. The sync makes creations, renames and deletions inside
// the folder reach the disk.
bool SyncFolder(const std::string &path) {
    int dir = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // EINVAL: a file system that has no folder sync of its own; nothing more can be done there.
    const bool ok = ::fsync(dir) == 0 || errno == EINVAL;
    ::close(dir);
    return ok;
}

// The fragment size is preferred; f_bsize is the fallback when the fragment size is reported as 0.
// 0 means the volume could not be queried.
uint64_t VolumeBlockSize(const std::string &path) {
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return 0;
    return info.f_frsize ? info.f_frsize : info.f_bsize;
}

bool VolumeReadOnly(const std::string &path) {
    struct statvfs info {};
    return !path.empty() && ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

int CurrentProcessId() {
    return static_cast<int>(::getpid());
}

// EPERM means the process exists but belongs to someone we may not signal, so it still counts as
// running.
bool ProcessRunning(int pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

namespace {

// One-shot request set by CorruptNextReadBack and consumed by the next read-back.
std::atomic<bool> corruptNextReadBack{false};
std::atomic<int> readBacks{0};

// The read-back seam, asked once per read-back.
bool ReadBackCorrupted() {
    if (corruptNextReadBack.exchange(false)) return true;
    const char *nth = std::getenv("NAVIKIT_CORRUPT_READBACK");
    // With NAVIKIT_CORRUPT_READBACK=3, the counter reaches 3 on the third read-back and only that
    // one is corrupted. A non-numeric value gives 0, which the pre-incremented counter never
    // equals.
    return nth && *nth && ++readBacks == std::atoi(nth);
}

} // namespace

void CorruptNextReadBack() {
    corruptNextReadBack.store(true);
}

// ---------------------------------------------------------------- AtomicFile

namespace {

// write() until everything is out; a short write is retried, an interrupted one too.
bool WriteAll(int fd, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write is treated as failure so the loop cannot spin forever.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Abort first removes any unfinished temporary file from an earlier Open on this object. For
// "maps/x.img" and pid 1234, the temporary file is "maps/x.img.part1234".
bool AtomicFile::Open(const std::string &path, int mode) {
    Abort();
    if (path.empty()) return false;
    path_ = path;
    // Same folder as the destination, so the rename never crosses file systems. The process number
    // keeps two programs writing the same file (the window and the terminal tool) out of each
    // other's temporary file, and tells the start-up clean-up which names are ours.
    temporary_ = path + ".part" + std::to_string(::getpid());
    // A name near the 255-byte limit leaves no room for the suffix: the temporary file then gets a
    // short name of its own in the same folder.
    const std::size_t nameStart = path.find_last_of('/') + 1; // 0 when there is no folder part
    // For example, a 250-byte name plus ".part1234" is 259 bytes, over NAME_MAX, so the short
    // fallback name is used.
    if (temporary_.size() - nameStart > NAME_MAX)
        temporary_ = path.substr(0, nameStart) + ".navikit.part" + std::to_string(::getpid());
    ::unlink(temporary_.c_str()); // left by an earlier process of the same number
    // The leftover was unlinked just before, so O_EXCL only fails on a race. O_NOFOLLOW refuses a
    // link at the temporary name.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    failed_ = fd_ < 0;
    return fd_ >= 0;
}

bool AtomicFile::Write(const void *data, std::size_t size) {
    if (fd_ < 0 || failed_) return false;
    failed_ = !WriteAll(fd_, data, size);
    return !failed_;
}

bool AtomicFile::Commit(bool dropCache, bool durable) {
    if (fd_ < 0) return false;
    // fsync runs only for durable commits and only when every write succeeded.
    bool ok = !failed_ && (!durable || ::fsync(fd_) == 0);
    if (ok && dropCache) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    // close is evaluated first so the descriptor is released even when ok is already false.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok) ok = ::rename(temporary_.c_str(), path_.c_str()) == 0;
    // On any failure, the temporary file is removed and the destination keeps its old content.
    if (!ok) {
        ::unlink(temporary_.c_str());
    } else if (durable) {
        // The rename itself must reach the disk before the caller reports success.
        std::string folder = path_.substr(0, path_.find_last_of('/') + 1);
        int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    temporary_.clear();
    return ok;
}

// The file stays open for more writes. A failed fsync marks the file failed, so a later Commit
// fails too.
bool AtomicFile::Flush() {
    if (fd_ < 0 || failed_) return false;
    if (::fsync(fd_) != 0) {
        failed_ = true;
        return false;
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

// Can be called in any state; clearing failed_ lets the object be reused for a new Open.
void AtomicFile::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    failed_ = false;
}

bool WriteFileAtomic(const std::string &path, std::string_view bytes, int mode) {
    AtomicFile file;
    // The mode given to open is reduced by the umask; the chmod after Commit restores it.
    if (!file.Open(path, mode)) return false;
    if (!file.Write(bytes)) return false;
    if (!file.Commit()) return false;
    ::chmod(path.c_str(), static_cast<mode_t>(mode)); // umask-independent mode for secret files
    return true;
}

// ---------------------------------------------------------------- OutputFile

bool OutputFile::Open(const std::string &path) {
    // Discarding a previous open file deletes it. This file is written in place and truncated, not
    // written through a temporary name.
    Discard();
    if (path.empty()) return false;
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    failed_ = fd_ < 0;
    if (fd_ < 0) path_.clear();
    return fd_ >= 0;
}

bool OutputFile::Write(const void *data, std::size_t size) {
    if (fd_ < 0 || failed_) return false;
    failed_ = !WriteAll(fd_, data, size);
    return !failed_;
}

// A write or close failure deletes the partly written file. Closing an unopened object returns
// false.
bool OutputFile::Close() {
    if (fd_ < 0) return false;
    bool ok = ::close(fd_) == 0 && !failed_;
    fd_ = -1;
    if (!ok) {
        ::unlink(path_.c_str());
    }
    path_.clear();
    return ok;
}

// Deletes the file even when every write succeeded.
void OutputFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    failed_ = false;
}

// ---------------------------------------------------------------- InputFile

bool InputFile::Open(const std::string &path) {
    Close();
    if (path.empty()) return false;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    // fstat checks the descriptor actually opened, so folders, fifos and devices are rejected
    // after opening.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool InputFile::OpenReadBack(const std::string &path) {
    if (!Open(path)) return false;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    // Whether to corrupt is decided once per read-back open.
    corrupt_ = ReadBackCorrupted();
    return true;
}

// Returns the byte count, 0 at end of file, or -1 when closed or on error.
int64_t InputFile::Read(void *buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    while (true) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && corrupt_) {
            // Only the first byte of the first non-empty read is flipped, and only once.
            static_cast<unsigned char *>(buffer)[0] ^= 0x5A;
            corrupt_ = false;
        }
        return n;
    }
}

int64_t InputFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Can be called repeatedly; it also clears any pending corruption.
void InputFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    corrupt_ = false;
}

} // namespace os
