// Stand-in for the Pocket-PC remote-file library: serves the folder named by
// NAVIKIT_ACTIVESYNC_ROOT as the device's file system (unset or missing: no device connected).
//
// The device's own figures come from the file ".activesync" in that folder (hidden from the
// device's file system), "key=value" lines:
//   Version=5.2.1235              major.minor.build
//   Service=Windows Mobile 6.1    service text
//   ScreenWidth=480  ScreenHeight=272
//   MemoryTotal=...  MemoryFree=...    program memory in bytes
//   StoreSize=...    StoreFree=...     object store in bytes (default: the host volume's figures)
//   StorageCard=Storage Card           top-level folders shown as storage cards (";" between)
//   CardSize=...     CardFree=...      each storage card in bytes (default: the host volume's figures)
//   FailMoveFile=*.ov2                 the next CeMoveFile to a matching new name fails once
//   FailWriteFile=Radars*              the next CeWriteFile into a matching file fails once
//                                      (the line is then taken out of the file)
// Other seams: NAVIKIT_ACTIVESYNC_DELAY_MS (the device answers the connection after that long),
// NAVIKIT_ACTIVESYNC_TRACE (a file that receives one line per file transfer call).
#include "platform/activesync/rapi.h"
#include "platform/activesync/rapi_config.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Gives each entry point C linkage, so its symbol carries the plain function name, and default
// visibility, so it stays exported whatever visibility the rest of the library is built with.
#define RAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Last-error codes a device gives.
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNoMoreFiles = 18;
constexpr uint32_t kWriteProtect = 19;
constexpr uint32_t kFileExists = 80;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kDiskFull = 112;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kGeneralFailure = 31;
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kNotConnected = 1167;

// Result values of CeRapiInitEx and CeRapiUninit; unlike the codes above, these are returned to
// the caller rather than stored for CeGetLastError.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// The figures file lives in the served root; FolderNames leaves it out of listings there, and
// Resolve flags it as hidden so that every entry point treats it as absent.
constexpr const char *kConfigName = ".activesync";

using rapistandin::Config;

// A find is a snapshot: CeFindFirstFile collects every matching record up front, so files added or
// removed later are not seen. `next` is the index CeFindNextFile hands out next, and it starts at
// 1 because record 0 goes back with the first call.
struct Find {
    std::vector<RapiFindRecord> records;
    size_t next = 0;
};

// The whole session state in one place. Open files and finds take their handles from the single
// rising counter `nextHandle`, so a value names at most one of them. CeCloseHandle relies on this
// when it tries the files first and then the finds.
struct Device {
    bool connected = false;
    std::string root; // host folder, no trailing "/"
    Config config;
    int eventFd = -1;
    std::thread signaller; // answers the connection late (NAVIKIT_ACTIVESYNC_DELAY_MS)
    // Only the late-answer thread and the code stopping it take this lock, to guard `stopping`;
    // every other field is used without it.
    std::mutex lock;
    std::condition_variable stop;
    bool stopping = false;
    uint32_t lastError = 0;
    // Handles are never reused, not even across sessions, because CloseEverything does not reset
    // this counter; a handle from an earlier session is therefore reported as invalid.
    intptr_t nextHandle = 0x1000;
    std::map<intptr_t, int> files;
    std::map<intptr_t, std::string> fileNames; // as opened, for the fault patterns
    std::map<intptr_t, Find> finds;

    // Runs at static destruction. `stopping` is set under the lock so that the waiting thread's
    // predicate sees it; the thread then wakes without writing to the event and can be joined.
    ~Device() { // a late answer still pending when the library goes away
        if (!signaller.joinable()) return;
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        stop.notify_all();
        signaller.join();
    }
};

// One global session; every entry point works on it, and CeRapiInitEx clears it before it starts
// again.
Device device;

// Opens the file in append mode and closes it again for each line, so earlier runs' lines stay and
// the file can be read at any moment. When the variable is unset or empty, nothing is written.
void Trace(const std::string &line) {
    const char *path = std::getenv("NAVIKIT_ACTIVESYNC_TRACE");
    if (!path || !*path) return;
    if (FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Returns the code so that callers can write `return Fail(x), 0;`: the comma operator discards the
// code and yields the function's own failure value.
uint32_t Fail(uint32_t code) {
    device.lastError = code;
    return code;
}

// Any errno not listed here becomes kGeneralFailure. For example, ENOTEMPTY from a folder is
// reported as access denied.
uint32_t ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
        return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
        return kAccessDenied;
    case EEXIST:
        return kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kDiskFull;
    case EROFS:
        return kWriteProtect;
    case ENAMETOOLONG:
    case EILSEQ:
        return kInvalidName;
    case EINVAL:
        return kInvalidParameter;
    default:
        return kGeneralFailure;
    }
}

// ---- text ----

std::string ToUtf8(const char16_t *text) {
    // Joins a surrogate pair into one code point before encoding it. For example, D83D DE00 gives
    // 0x1F600, which becomes F0 9F 98 80. A surrogate without its partner is encoded on its own as
    // three bytes. The input must be zero-terminated.
    std::string out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        // Reading text[i + 1] stays inside the string: text[i] is non-zero, so at worst the
        // terminator comes next.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// UTF-8 into a fixed UTF-16 field, cut to fit and always terminated.
void CopyUtf16(const std::string &text, char16_t *field, size_t capacity) {
    // `n + 1 < capacity` keeps one unit back for the terminator, so at most capacity - 1 units of
    // text are written; capacity must be at least 1.
    size_t n = 0;
    for (size_t i = 0; i < text.size() && n + 1 < capacity;) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        // The lead byte tells how many continuation bytes follow, and `0x3F >> extra` keeps its
        // payload bits. For example, "é" is C3 A9: extra is 1, c starts as 0x03, and (0x03 << 6) |
        // 0x29 gives 0xE9.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra) c = b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (text[i + k] & 0x3F);
        i += 1 + extra;
        if (c >= 0x10000) {
            // A supplementary character needs two units and the terminator still needs one, so the
            // copy stops rather than write half a pair. With capacity 4 and n = 2, it breaks.
            if (n + 2 >= capacity) break;
            c -= 0x10000;
            field[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            field[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            field[n++] = static_cast<char16_t>(c);
        }
    }
    field[n] = 0;
}

// Folds only ASCII letters; other bytes stay unchanged. Two names that differ only in the case of
// a non-ASCII letter therefore compare as different.
std::string Lower(std::string text) {
    for (auto &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool SameName(const std::string &a, const std::string &b) {
    return Lower(a) == Lower(b);
}

// Windows-style wildcard match without regard to case; "x.*" also matches "x".
bool Matches(const std::string &pattern, const std::string &name) {
    std::string p = Lower(pattern), n = Lower(name);
    // This shortcut matches every name, including names with no dot at all.
    if (p == "*.*") return true;
    // `star` records the last '*' seen and `mark` the name position it has covered. On a mismatch
    // the star takes one more character and matching resumes after it. Example: "rad*.ov2" against
    // "radars.ov2". The star starts at position 3, '.' fails at 'a', 'r' and 's', then matches at
    // 6, and "ov2" finishes both strings.
    size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            break;
        }
    }
    // The name is used up; only trailing stars may remain in the pattern for a match.
    if (ni == n.size()) {
        while (pi < p.size() && p[pi] == '*')
            ++pi;
        if (pi == p.size()) return true;
    }
    // This is the "x.*" rule: "readme.*" fails on "readme" because the pattern still holds ".*",
    // so it is retried as "readme". The size check leaves a pattern of just ".*" alone.
    if (p.size() > 2 && p.compare(p.size() - 2, 2, ".*") == 0) return Matches(p.substr(0, p.size() - 2), n);
    return false;
}

// ---- configuration ----

Config ReadConfig(const std::string &root) {
    FILE *f = std::fopen((root + "/" + kConfigName).c_str(), "rb");
    if (!f) return Config{};
    // A figures file is a few lines; more than this is not one.
    std::string text(64 * 1024, '\0');
    // Anything past the first 64 KiB is ignored. A missing file gives the default Config.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return rapistandin::ParseConfig(text);
}

// A fault of the figures file fires once: its line goes, so that a later session (or a reload of
// the library) does not meet it again.
bool FaultFires(std::string Config::*pattern, const char *key, const std::string &name);

// ---- the device's file system ----

bool IsFolder(const std::string &path) {
    // stat follows links, so a link to a folder counts as a folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The device still answers while its folder is there.
bool Present() {
    // Not connected: returns without touching lastError, so CeGetLastError still gives the reason
    // the connection failed.
    if (!device.connected) return false;
    if (!IsFolder(device.root)) {
        Fail(kNotConnected);
        return false;
    }
    // Each call that passes this check starts from 0, so lastError afterwards describes only that
    // call.
    device.lastError = 0;
    return true;
}

// Names come back sorted by byte value (upper case before lower case). Finds list them in this
// order, and StoredName picks the first case variant in this order.
std::vector<std::string> FolderNames(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (folder == device.root && name == kConfigName) continue;
            names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A name as stored in folder: the exact one when present, else the first that differs only by case.
std::string StoredName(const std::string &folder, const std::string &name) {
    struct stat st;
    // lstat makes a dangling link still count as the exact name. A name with no match at all comes
    // back as given, so a new file keeps the caller's spelling. Example: with "Maps" stored,
    // "maps" resolves to "Maps".
    if (lstat((folder + "/" + name).c_str(), &st) == 0) return name;
    for (const auto &candidate : FolderNames(folder))
        if (SameName(candidate, name)) return candidate;
    return name;
}

// Result of Resolve. An empty `name` means the path named the device's root.
struct Resolved {
    std::string parent; // host folder holding the last component
    std::string name;   // last component as stored (or as given when missing)
    std::string path() const { return parent + "/" + name; }
    bool atRoot = false;
    bool hidden = false; // the stand-in's own file: not part of the device
};

// Maps a device path onto the folder. Fails with 123 for bad names, 3 for a missing parent folder.
bool Resolve(const char16_t *devicePath, bool wildcards, Resolved &out) {
    // Resolve: runs of "\" or "/" count as one separator and leading or trailing ones are dropped,
    // so "\a\\b\" and "a/b" resolve alike. Each failure stores its own code and returns false.
    if (!devicePath) return Fail(kInvalidParameter), false;
    std::string text = ToUtf8(devicePath);
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &p = parts[i];
        // "." and ".." are refused, so resolution never steps to a parent folder through them.
        if (p == "." || p == "..") return Fail(kInvalidName), false;
        for (unsigned char c : p) {
            bool wild = c == '*' || c == '?';
            // Control characters and <>:"| are invalid anywhere, so a drive form such as "C:" is
            // refused. Wildcards are allowed only in the last component and only for finds.
            if (c < 0x20 || std::strchr("<>:\"|", c) || (wild && (!wildcards || i + 1 != parts.size())))
                return Fail(kInvalidName), false;
        }
    }
    std::string folder = device.root;
    // Every component except the last must be an existing folder, matched without regard to case,
    // one level at a time.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string stored = StoredName(folder, parts[i]);
        std::string next = folder + "/" + stored;
        if (!IsFolder(next)) return Fail(kPathNotFound), false;
        folder = next;
    }
    out.parent = folder;
    // An empty path and a single name both lie at the root. Only a root entry can be hidden.
    out.atRoot = parts.size() <= 1;
    if (parts.empty()) {
        out.name.clear();
        return true;
    }
    // A find pattern is kept as written, since it is matched against stored names later; a plain
    // name is mapped to its stored spelling.
    out.name = wildcards ? parts.back() : StoredName(folder, parts.back());
    out.hidden = out.atRoot && SameName(out.name, kConfigName);
    return true;
}

uint32_t AttributesOf(const std::string &path, const std::string &name, bool atRoot) {
    struct stat st;
    // kRapiNoAttributes here is what callers take to mean "not found".
    if (stat(path.c_str(), &st) != 0) return kRapiNoAttributes;
    if (S_ISDIR(st.st_mode)) {
        // Only top-level folders named in StorageCard count as storage cards, and they get the
        // temporary flag as well.
        if (atRoot)
            for (const auto &card : device.config.storageCards)
                if (SameName(card, name)) return kRapiAttributeFolder | kRapiAttributeTemporary;
        return kRapiAttributeFolder;
    }
    uint32_t attributes = kRapiAttributeArchive;
    // Read-only reflects whether this process may write the file, not its mode bits alone.
    if (access(path.c_str(), W_OK) != 0) attributes |= kRapiAttributeReadOnly;
    return attributes;
}

RapiFileTime FileTime(const timespec &t) {
    // 100 ns units since 1601-01-01.
    uint64_t v = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                 static_cast<uint64_t>(t.tv_nsec) / 100;
    // The 64-bit count is split into its low and high 32-bit halves. A nanosecond part below 100
    // is dropped.
    return RapiFileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

bool FillRecord(const std::string &folder, const std::string &name, bool atRoot, RapiFindRecord &r) {
    std::string path = folder + "/" + name;
    struct stat st;
    // A dangling link fails here, so CeFindFirstFile leaves it out of its listing.
    if (stat(path.c_str(), &st) != 0) return false;
    std::memset(&r, 0, sizeof r);
    r.attributes = AttributesOf(path, name, atRoot);
    // st_ctim is the status-change time on Linux; it fills the creation time.
    r.creationTime = FileTime(st.st_ctim);
    r.lastAccessTime = FileTime(st.st_atim);
    r.lastWriteTime = FileTime(st.st_mtim);
    // Folders report size 0; a file's size is split into two 32-bit halves.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    r.sizeHigh = static_cast<uint32_t>(size >> 32);
    r.sizeLow = static_cast<uint32_t>(size);
    // Only the low 32 bits of the inode number fit here.
    r.objectId = static_cast<uint32_t>(st.st_ino);
    // The name is cut to 259 units plus the terminator.
    CopyUtf16(name, r.name, 260);
    return true;
}

bool FaultFires(std::string Config::*pattern, const char *key, const std::string &name) {
    // FaultFires: fires only when a pattern is set and matches. The in-memory pattern is cleared
    // before the file is rewritten, so it fires once per session even if the rewrite fails. `key`
    // must be passed in lower case, because it is compared with the lowered key of each line.
    if ((device.config.*pattern).empty() || !Matches(device.config.*pattern, name)) return false;
    device.config.*pattern = "";
    const std::string path = device.root + "/" + kConfigName;
    std::string text, kept;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        start = end;
        const size_t eq = line.find('=');
        // Lines without "=" and lines of any other key are kept with their own newline. Every line
        // of this key goes, duplicates included.
        if (eq == std::string::npos ||
            rapistandin::ConfigLower(rapistandin::ConfigTrim(line.substr(0, eq))) != key)
            kept += line;
    }
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(kept.data(), 1, kept.size(), f);
        std::fclose(f);
    }
    Trace(std::string("fault ") + key + " " + name);
    return true;
}

void CloseEverything() {
    // CloseEverything: closes every open file and drops all find snapshots, so no handle from this
    // session stays valid.
    for (auto &[handle, fd] : device.files)
        close(fd);
    device.files.clear();
    device.fileNames.clear();
    device.finds.clear();
    // The thread is stopped and joined before the event descriptor is closed, so it never writes
    // to a closed descriptor. `stopping` is then reset so the next session's thread does not stop
    // at once.
    if (device.signaller.joinable()) {
        {
            std::lock_guard<std::mutex> guard(device.lock);
            device.stopping = true;
        }
        device.stop.notify_all();
        device.signaller.join();
        device.stopping = false;
    }
    if (device.eventFd >= 0) close(device.eventFd);
    device.eventFd = -1;
    device.connected = false;
}

} // namespace

RAPI_EXPORT int32_t CeRapiInitEx(RapiInitRecord *record) {
    // The record's size field must equal this build's structure size. Otherwise nothing changes,
    // not even lastError.
    if (!record || record->size != sizeof(RapiInitRecord)) return kInvalidArgument;
    // A second call restarts the session: earlier handles and any pending answer are dropped
    // first.
    CloseEverything();
    const char *root = std::getenv("NAVIKIT_ACTIVESYNC_ROOT");
    std::string folder = root ? root : "";
    // "/srv/dev//" becomes "/srv/dev", while "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || !IsFolder(folder)) {
        Fail(kNotConnected);
        return kFail;
    }
    device.root = folder;
    device.config = ReadConfig(folder);
    // The device's figures are read once here. Later edits to the file take effect only at the
    // next CeRapiInitEx, apart from the lines FaultFires removes.
    device.eventFd = eventfd(0, EFD_CLOEXEC);
    if (device.eventFd < 0) {
        Fail(kGeneralFailure);
        return kFail;
    }
    device.connected = true;
    device.lastError = 0;
    record->event = device.eventFd;
    record->result = kOk;
    const char *delay = std::getenv("NAVIKIT_ACTIVESYNC_DELAY_MS");
    // A value that is not a number gives 0, and 0 or a negative value answers at once.
    long ms = delay ? std::strtol(delay, nullptr, 10) : 0;
    int fd = device.eventFd;
    // Captures the descriptor by value. The delayed thread writes the counter increment of 1 to
    // this copy, and CloseEverything joins the thread before closing it.
    auto signal = [fd] {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    };
    if (ms <= 0) {
        signal();
    } else {
        // wait_for returns false only when the time runs out with `stopping` still false; only
        // then is the event signalled.
        device.signaller = std::thread([ms, signal] {
            std::unique_lock<std::mutex> guard(device.lock);
            // The session may end first: then nothing is signalled.
            if (!device.stop.wait_for(guard, std::chrono::milliseconds(ms), [] { return device.stopping; }))
                signal();
        });
    }
    return kOk;
}

RAPI_EXPORT int32_t CeRapiUninit() {
    // Cleanup runs even without a session, such as after a failed init, but the result is then
    // kFail.
    bool was = device.connected;
    CloseEverything();
    return was ? kOk : kFail;
}

RAPI_EXPORT uint32_t CeGetLastError() {
    return device.lastError;
}

RAPI_EXPORT int32_t CeGetVersionEx(RapiVersionRecord *record) {
    // Returns 0 for failure and 1 for success. The record size is checked the same way as in
    // CeRapiInitEx.
    if (!Present()) return 0;
    if (!record || record->size != sizeof(RapiVersionRecord)) return Fail(kInvalidParameter), 0;
    record->major = device.config.major;
    record->minor = device.config.minor;
    record->build = device.config.build;
    record->platform = 3; // Windows CE
    CopyUtf16(device.config.service, record->service, 128);
    return 1;
}

RAPI_EXPORT int32_t CeGetDesktopDeviceCaps(int32_t index) {
    if (!Present()) return 0;
    // Indexes 8 and 10 return the configured screen size and 12 a fixed 16; any other index
    // returns 0.
    switch (index) {
    case 8:
        return device.config.screenWidth;
    case 10:
        return device.config.screenHeight;
    case 12:
        return 16; // bits per pixel
    default:
        return 0;
    }
}

RAPI_EXPORT uint32_t CeGetFileAttributes(const char16_t *path) {
    if (!Present()) return kRapiNoAttributes;
    Resolved r;
    if (!Resolve(path, false, r)) return kRapiNoAttributes;
    // The root itself is always a folder.
    if (r.name.empty()) return kRapiAttributeFolder; // the device's root
    // The figures file reads as missing, and so fails with kFileNotFound like any absent name.
    uint32_t attributes = r.hidden ? kRapiNoAttributes : AttributesOf(r.path(), r.name, r.atRoot);
    if (attributes == kRapiNoAttributes) Fail(kFileNotFound);
    return attributes;
}

RAPI_EXPORT intptr_t CeFindFirstFile(const char16_t *pattern, RapiFindRecord *record) {
    if (!Present()) return kRapiInvalidHandle;
    if (!record) return Fail(kInvalidParameter), kRapiInvalidHandle;
    Resolved r;
    if (!Resolve(pattern, true, r)) return kRapiInvalidHandle;
    // A bare root path has no pattern to match, so it finds nothing.
    if (r.name.empty()) return Fail(kFileNotFound), kRapiInvalidHandle;
    Find find;
    // Each stored name in the folder is tested against the pattern, in FolderNames' sorted order.
    for (const auto &name : FolderNames(r.parent)) {
        if (!Matches(r.name, name)) continue;
        RapiFindRecord entry;
        if (FillRecord(r.parent, name, r.atRoot, entry)) find.records.push_back(entry);
    }
    if (find.records.empty()) return Fail(kFileNotFound), kRapiInvalidHandle;
    *record = find.records[0];
    // Record 0 has already gone back to the caller.
    find.next = 1;
    intptr_t handle = device.nextHandle++;
    device.finds[handle] = std::move(find);
    return handle;
}

RAPI_EXPORT int32_t CeFindNextFile(intptr_t handle, RapiFindRecord *record) {
    if (!Present()) return 0;
    auto it = device.finds.find(handle);
    if (it == device.finds.end()) return Fail(kInvalidHandle), 0;
    if (!record) return Fail(kInvalidParameter), 0;
    // Once exhausted, every further call fails with kNoMoreFiles, and the handle stays until it is
    // closed.
    if (it->second.next >= it->second.records.size()) return Fail(kNoMoreFiles), 0;
    *record = it->second.records[it->second.next++];
    return 1;
}

RAPI_EXPORT int32_t CeFindClose(intptr_t handle) {
    // No Present check here, so finds can be closed after the device has gone.
    if (device.finds.erase(handle) == 0) return Fail(kInvalidHandle), 0;
    return 1;
}

RAPI_EXPORT intptr_t CeCreateFile(const char16_t *path, uint32_t access, uint32_t /*share*/,
                                  void * /*security*/, uint32_t creation, uint32_t /*flags*/,
                                  intptr_t /*templateFile*/) {
    if (!Present()) return kRapiInvalidHandle;
    // A creation value outside the range from kRapiCreateNew to kRapiTruncateExisting is refused
    // before the path is looked at.
    if (creation < kRapiCreateNew || creation > kRapiTruncateExisting)
        return Fail(kInvalidParameter), kRapiInvalidHandle;
    Resolved r;
    if (!Resolve(path, false, r)) return kRapiInvalidHandle;
    // Neither the root nor a folder can be opened as a file.
    if (r.name.empty() || IsFolder(r.path())) return Fail(kAccessDenied), kRapiInvalidHandle;
    // The figures file behaves as absent: opening it finds nothing, and creating it is refused.
    if (r.hidden)
        return Fail(creation == kRapiOpenExisting || creation == kRapiTruncateExisting ? kFileNotFound
                                                                                       : kAccessDenied),
               kRapiInvalidHandle;
    bool read = access & kRapiGenericRead, write = access & kRapiGenericWrite;
    // Without read or write access the file is opened read-only.
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (creation) {
    case kRapiCreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case kRapiCreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case kRapiOpenAlways:
        flags |= O_CREAT;
        break;
    case kRapiTruncateExisting:
        flags |= O_TRUNC;
        break;
    default:
        break;
    }
    // Truncating modes need write access. Example: kRapiCreateAlways with read access alone fails
    // with kInvalidParameter.
    if ((flags & O_TRUNC) && !write) return Fail(kInvalidParameter), kRapiInvalidHandle;
    // New files get mode 0644, less the process umask.
    int fd = open(r.path().c_str(), flags, 0644);
    // Traced before the result is checked, so failed opens appear in the trace too.
    Trace("CeCreateFile " + r.name + " " + std::to_string(creation));
    if (fd < 0) return Fail(ErrorFromErrno(errno)), kRapiInvalidHandle;
    intptr_t handle = device.nextHandle++;
    device.files[handle] = fd;
    // The name as opened (stored spelling) is what FailWriteFile is matched against.
    device.fileNames[handle] = r.name;
    return handle;
}

RAPI_EXPORT int32_t CeReadFile(intptr_t handle, void *buffer, uint32_t size, uint32_t *read, void *) {
    // Zeroed first, so *read is 0 on every failure path.
    if (read) *read = 0;
    if (!Present()) return 0;
    auto it = device.files.find(handle);
    if (it == device.files.end()) return Fail(kInvalidHandle), 0;
    if (!buffer && size > 0) return Fail(kInvalidParameter), 0;
    size_t done = 0;
    // Reads until `size` bytes are in or end of file is reached; a short count at end of file
    // still succeeds, and at end of file the result is 1 with *read 0.
    while (done < size) {
        ssize_t n = ::read(it->second, static_cast<char *>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ErrorFromErrno(errno)), 0;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (read) *read = static_cast<uint32_t>(done);
    Trace("CeReadFile " + std::to_string(done));
    return 1;
}

RAPI_EXPORT int32_t CeWriteFile(intptr_t handle, const void *buffer, uint32_t size, uint32_t *written,
                                void *) {
    if (written) *written = 0;
    if (!Present()) return 0;
    auto it = device.files.find(handle);
    if (it == device.files.end()) return Fail(kInvalidHandle), 0;
    if (!buffer && size > 0) return Fail(kInvalidParameter), 0;
    // Traced before the fault check, so an injected failure still leaves its line in the trace.
    Trace("CeWriteFile " + std::to_string(size));
    // When the fault fires, nothing is written and *written stays 0.
    if (FaultFires(&Config::failWrite, "failwritefile", device.fileNames[handle]))
        return Fail(kGeneralFailure), 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(it->second, static_cast<const char *>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // On a partial write, *written reports the bytes that did go out. A write of zero bytes is
        // taken as a full disk.
        if (n <= 0) {
            if (written) *written = static_cast<uint32_t>(done);
            return Fail(n < 0 ? ErrorFromErrno(errno) : kDiskFull), 0;
        }
        done += static_cast<size_t>(n);
    }
    if (written) *written = static_cast<uint32_t>(done);
    return 1;
}

RAPI_EXPORT int32_t CeCloseHandle(intptr_t handle) {
    // No Present check, so handles can be closed after the device has gone.
    auto it = device.files.find(handle);
    if (it != device.files.end()) {
        int rc = close(it->second);
        // The entry is dropped even when close fails, so the handle becomes invalid either way.
        device.files.erase(it);
        device.fileNames.erase(handle);
        if (rc != 0) return Fail(ErrorFromErrno(errno)), 0;
        return 1;
    }
    if (device.finds.erase(handle)) return 1;
    return Fail(kInvalidHandle), 0;
}

RAPI_EXPORT int32_t CeDeleteFile(const char16_t *path) {
    if (!Present()) return 0;
    Resolved r;
    if (!Resolve(path, false, r)) return 0;
    // The figures file behaves as absent.
    if (r.hidden) return Fail(kFileNotFound), 0;
    if (r.name.empty() || IsFolder(r.path())) return Fail(kAccessDenied), 0;
    // unlink removes a link itself, not its target. The trace line appears only on success.
    if (unlink(r.path().c_str()) != 0) return Fail(ErrorFromErrno(errno)), 0;
    Trace("CeDeleteFile " + r.name);
    return 1;
}

RAPI_EXPORT int32_t CeMoveFile(const char16_t *existing, const char16_t *newName) {
    if (!Present()) return 0;
    Resolved from, to;
    // Both paths must resolve before anything else is checked; a failing Resolve has already set
    // lastError.
    if (!Resolve(existing, false, from) || !Resolve(newName, false, to)) return 0;
    if (from.hidden || from.name.empty()) return Fail(kFileNotFound), 0;
    if (to.hidden || to.name.empty()) return Fail(kAccessDenied), 0;
    struct stat st;
    // lstat lets a link itself be moved.
    if (lstat(from.path().c_str(), &st) != 0) return Fail(ErrorFromErrno(errno)), 0;
    // The new name is free when no file answers to it in any letter case.
    if (lstat(to.path().c_str(), &st) == 0) return Fail(kAlreadyExists), 0;
    // Checked after the existence tests, so a move onto a taken name fails with kAlreadyExists
    // without using up the fault.
    if (FaultFires(&Config::failMove, "failmovefile", to.name)) return Fail(kGeneralFailure), 0;
    // The target may lie in another folder under the root; the stored file keeps its own spelling
    // only when `from` was found by case.
    if (rename(from.path().c_str(), to.path().c_str()) != 0) return Fail(ErrorFromErrno(errno)), 0;
    Trace("CeMoveFile " + from.name + " " + to.name);
    return 1;
}

RAPI_EXPORT void CeGlobalMemoryStatus(RapiMemoryStatus *status) {
    // A null pointer is ignored. Otherwise the structure is zeroed and its length set even when no
    // device is connected.
    if (!status) return;
    std::memset(status, 0, sizeof *status);
    status->length = sizeof *status;
    if (!Present()) return;
    const Config &c = device.config;
    // Free memory is capped at the total. Example: total 64 MiB and free 16 MiB give a load of (48
    // MiB × 100) / 64 MiB = 75. A total of 0 gives load 0.
    uint32_t avail = std::min(c.memoryFree, c.memoryTotal);
    status->totalPhys = c.memoryTotal;
    status->availPhys = avail;
    status->memoryLoad =
        c.memoryTotal ? static_cast<uint32_t>(100ull * (c.memoryTotal - avail) / c.memoryTotal) : 0;
    // Virtual memory is fixed at 32 MiB in total and 16 MiB available.
    status->totalVirtual = 32u << 20;
    status->availVirtual = 16u << 20;
}

namespace {

// Size and free space of the host volume holding path, in bytes.
bool VolumeFigures(const std::string &path, uint64_t &size, uint64_t &free) {
    struct statvfs vfs;
    // On failure, lastError takes the errno mapping.
    if (statvfs(path.c_str(), &vfs) != 0) return Fail(ErrorFromErrno(errno)), false;
    size = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    // f_bavail is the space an unprivileged user may still use, not all the free blocks.
    free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

// The object store's figures: the figures file's, else the host volume's.
bool StoreFigures(uint64_t &size, uint64_t &free) {
    if (!device.config.storeGiven) return VolumeFigures(device.root, size, free);
    size = device.config.storeSize;
    // Free space is capped at the size, as for memory.
    free = std::min(device.config.storeFree, device.config.storeSize);
    return true;
}

} // namespace

RAPI_EXPORT int32_t CeGetStoreInformation(RapiStoreInformation *info) {
    if (!Present()) return 0;
    if (!info) return Fail(kInvalidParameter), 0;
    uint64_t size = 0, free = 0;
    if (!StoreFigures(size, free)) return 0;
    // Sizes above 32 bits are reported as 0xFFFFFFFF. For example, an 8 GiB volume reports
    // 4294967295.
    auto clamp = [](uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); };
    info->storeSize = clamp(size);
    info->freeSize = clamp(free);
    return 1;
}

// A folder on a storage card gets the card's figures, any other folder the object store's.
RAPI_EXPORT int32_t CeGetDiskFreeSpaceEx(const char16_t *folder, uint64_t *freeToCaller, uint64_t *total,
                                         uint64_t *totalFree) {
    if (!Present()) return 0;
    Resolved r;
    if (!Resolve(folder, false, r)) return 0;
    // Only an existing folder qualifies, and the figures file does not.
    if (r.hidden || !IsFolder(r.path())) return Fail(kPathNotFound), 0;
    // The card test uses the first component as the caller wrote it, compared without regard to
    // case, not its stored spelling.
    std::string first = ToUtf8(folder);
    // "\Storage Card\Maps" becomes "Storage Card\Maps" and then "Storage Card". A path with no
    // further separator keeps its whole text.
    first.erase(0, first.find_first_not_of("\\/"));
    first = first.substr(0, first.find_first_of("\\/"));
    bool onCard = false;
    for (const auto &card : device.config.storageCards)
        onCard = onCard || (!first.empty() && SameName(card, first));
    uint64_t size = 0, free = 0;
    // CardSize and CardFree apply to every card alike. Without them a card folder gets the host
    // volume of its own path, and any other folder gets the object store's figures.
    if (onCard && device.config.cardGiven) {
        size = device.config.cardSize;
        free = std::min(device.config.cardFree, device.config.cardSize);
    } else if (!(onCard ? VolumeFigures(r.path(), size, free) : StoreFigures(size, free))) {
        return 0;
    }
    // Every output is optional; the same free figure goes to both free outputs.
    if (freeToCaller) *freeToCaller = free;
    if (total) *total = size;
    if (totalFree) *totalFree = free;
    return 1;
}
