// Files and sockets: the program's only door to POSIX I/O. Kept apart from os.h so that the modules
// that need raw I/O (transfers, copies, records, archives) do not make every module rebuild.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// ---------------------------------------------------------------- files and folders
bool PathExists(const std::string &path);
bool IsFolder(const std::string &path);
bool IsRegularFile(const std::string &path);
int64_t FileSize(const std::string &path); // -1 when missing or not a regular file
bool RemoveFile(const std::string &path);  // true when the file is gone afterwards
bool RemoveEmptyFolder(const std::string &path);
bool RenameFile(const std::string &from, const std::string &to); // replaces `to` atomically
// Creates the folder and its missing parents (mode 0755); true when it exists as a folder afterwards.
bool MakeFolders(const std::string &path);
// Names in a folder ("." and ".." left out), unsorted; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string &path);
bool ReadWholeFile(const std::string &path, std::string &bytes, int64_t cap = INT64_MAX);
// Drops the file's cached pages so that the next read comes from the device.
void DropCachedPages(const std::string &path);
// Makes the renames and removals done in a folder durable (fsync of the folder itself). False when
// the folder cannot be opened or the device reports an error.
bool SyncFolder(const std::string &path);
// Seconds since 1970 of the file's last change; 0 when missing.
int64_t FileModifiedTime(const std::string &path);
// Allocation unit of the volume holding `path` (a local path) in bytes; 0 when it cannot be queried.
uint64_t VolumeBlockSize(const std::string &path);
// True when the volume holding `path` is mounted read-only.
bool VolumeReadOnly(const std::string &path);
// True while a process of that number exists (another user's included); false for pid <= 0.
bool ProcessRunning(int pid);
// The number of this process.
int CurrentProcessId();

// A folder itself, never a link to one.
bool IsRealFolder(const std::string &path);
// A regular file itself, never a link to one.
bool IsRealFile(const std::string &path);
// Removes a file, or a folder with all it holds; links are removed, never followed. True when
// nothing is left at `path`.
bool RemoveTree(const std::string &path);
// Creates one folder in an existing parent (mode 0755); true only when this call created it.
bool MakeFolder(const std::string &path);
// The bytes of `from` written over `to` through AtomicFile: `to` is the old file or the whole copy.
bool CopyFile(const std::string &from, const std::string &to);
// Takes the execute permission away from owner, group and others; false when it cannot.
bool RemoveExecutePermission(const std::string &path);
// The first `size` bytes of a file, fewer when it is shorter; false when it cannot be opened or read.
bool ReadFileHead(const std::string &path, std::string &bytes, std::size_t size);
// A buffered stream for readers that seek (close with std::fclose); nullptr when it cannot be opened.
std::FILE *OpenFileForReading(const std::string &path);

// Tests: the next file opened with InputFile::OpenReadBack reads with its first byte changed, as a
// device that kept a bad copy would give it. NAVIKIT_CORRUPT_READBACK=N does the same for the N-th
// read-back of the process (1 the first).
void CorruptNextReadBack();

// A file being written under a temporary name beside its destination. Commit makes it durable
// (fsync) and renames it over the destination; anything else (Abort, destruction, a failed write)
// deletes the temporary file, so the destination is either the old file or the whole new one.
class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    ~AtomicFile() { Abort(); }

    bool Open(const std::string &path, int mode = 0644);
    bool Write(const void *data, std::size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // fsync (unless durable is false: scratch files), optional drop of the cached pages, rename.
    // False (and nothing renamed) on any failure.
    bool Commit(bool dropCache = false, bool durable = true);
    // fsync and drop of the cached pages, the file left open under its temporary name: what is read
    // from TemporaryPath() afterwards comes from the device. False when the data did not reach it.
    bool Flush();
    void Abort();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string &TemporaryPath() const { return temporary_; }

  private:
    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
    std::string temporary_;
};

// A scratch file written in place (no temporary name, no fsync): for working copies that are
// rebuilt from their source anyway. Discard deletes what was written.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile() { Discard(); }
    bool Open(const std::string &path);
    bool Write(const void *data, std::size_t size);
    bool Close(); // true when every write and the close succeeded; the file stays
    void Discard();

  private:
    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
};

// Whole-file replacement through AtomicFile.
bool WriteFileAtomic(const std::string &path, std::string_view bytes, int mode = 0644);

// A file read sequentially.
class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile() { Close(); }
    bool Open(const std::string &path);
    // Open for checking what a device holds: the file's cached pages are dropped first.
    bool OpenReadBack(const std::string &path);
    // Bytes read (0 at the end), -1 on an error.
    int64_t Read(void *buffer, std::size_t size);
    int64_t Size() const; // -1 when not open
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    bool corrupt_ = false; // the read-back seam: the next byte read is changed
};

// ---------------------------------------------------------------- sockets
inline constexpr int kSocketOk = 0;
inline constexpr int kSocketFailed = -1;
inline constexpr int kSocketStopped = -2;
inline constexpr int kSocketTimeout = -3;

// A TCP connection with time-outs measured as time without progress. Every wait runs in short
// slices so that a raised stop flag (when given) ends it within about 100 ms. Writes never raise
// SIGPIPE.
class TcpSocket {
  public:
    TcpSocket() = default;
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;
    ~TcpSocket() { Close(); }

    // Either flag (when given) ends every wait.
    void SetStopFlag(const std::atomic<int32_t> *stop, const std::atomic<int32_t> *alsoStop = nullptr) {
        stop_ = stop;
        alsoStop_ = alsoStop;
    }
    // Every later wait also ends, as a time-out, once this moment has passed: an overall bound for
    // a peer that keeps answering too slowly for the per-wait time-outs to fire.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) {
        deadline_ = deadline;
        hasDeadline_ = true;
    }
    // host may be a name or an address; kSocketOk, kSocketFailed, kSocketStopped or kSocketTimeout.
    int Connect(const std::string &host, int port, int timeoutMs);
    // kSocketOk once everything is sent.
    int SendAll(std::string_view bytes, int timeoutMs);
    // Bytes received (> 0), 0 when the peer closed, or kSocketFailed / kSocketStopped /
    // kSocketTimeout.
    int64_t Receive(void *buffer, std::size_t size, int timeoutMs);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int WaitReady(short events, int timeoutMs);
    bool StopAsked() const { return (stop_ && stop_->load()) || (alsoStop_ && alsoStop_->load()); }
    int fd_ = -1;
    const std::atomic<int32_t> *stop_ = nullptr;
    const std::atomic<int32_t> *alsoStop_ = nullptr;
    std::chrono::steady_clock::time_point deadline_{};
    bool hasDeadline_ = false;
};

// "host:port" or "host" (port 80), IPv6 in brackets; false when the port is not a number 1-65535.
bool SplitHostPort(const std::string &text, std::string &host, int &port, int defaultPort = 80);

} // namespace os
