// Instance channel (a small shared file mapped in memory), single-instance lock and the "show the
// first instance" request, all in a folder that only the user can write in.
#include "platform/os/os.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

struct ShowBlock {
    std::atomic<uint32_t> requests;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the flag is shared between processes");

struct ChannelState {
    unsigned char *channel = nullptr;
    ShowBlock *show = nullptr;
    int lockFd = -1;
    bool wroteLink = false; // this process put a link in the channel (its own command line)
    std::string lockName;   // file of the lock held
};

ChannelState &Channel() {
    static ChannelState state;
    return state;
}

// The label of NAVIKIT_INSTANCE, when set, keeps independent runs (tests, a second demo) apart.
std::string NameSuffix() {
    std::string suffix;
    if (const char *label = std::getenv("NAVIKIT_INSTANCE"); label && *label) {
        suffix += '.';
        for (const char *p = label; *p; ++p)
            suffix += std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' ? *p : '_';
    }
    return suffix;
}

// A folder only this user can write in: a real folder (not a link), owned by the user, with no
// right for the group or others. Opened without following a link, so what is checked is what is used.
int OpenPrivateFolder(const std::string &path, bool create) {
    if (path.empty() || path[0] != '/') return -1;
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string EnvFolder(const char *name) {
    const char *value = std::getenv(name);
    return value && *value == '/' ? value : "";
}

// Where the lock, the channel and the show request live, first that qualifies:
// $XDG_RUNTIME_DIR/navikit, then $TMPDIR (or /tmp)/navikit-<uid>, then ~/.cache/navikit-run.
// Anything planted by someone else (a link, a folder of another owner or open to others) is passed
// over, never used or changed.
std::string FindInstanceFolder() {
    const std::string runtime = EnvFolder("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        const int base = OpenPrivateFolder(runtime, false);
        if (base >= 0) {
            close(base);
            const int fd = OpenPrivateFolder(runtime + "/navikit", true);
            if (fd >= 0) {
                close(fd);
                return runtime + "/navikit";
            }
        }
    }
    std::string temp = EnvFolder("TMPDIR");
    if (temp.empty()) temp = "/tmp";
    std::string shared = temp + "/navikit-" + std::to_string(geteuid());
    if (const int fd = OpenPrivateFolder(shared, true); fd >= 0) {
        close(fd);
        return shared;
    }
    std::string cache = EnvFolder("XDG_CACHE_HOME");
    if (cache.empty() && !HomeFolder().empty()) cache = HomeFolder() + "/.cache";
    if (cache.empty()) return "";
    mkdir(cache.c_str(), 0700);
    if (const int fd = OpenPrivateFolder(cache + "/navikit-run", true); fd >= 0) {
        close(fd);
        return cache + "/navikit-run";
    }
    return "";
}

// Opens (creating it when missing) a file of the instance folder, never through a link, and only
// when it is a plain file of the user's own.
int OpenInstanceFile(const std::string &name) {
    const std::string folder = InstanceFolder();
    if (folder.empty()) return -1;
    const int dir = OpenPrivateFolder(folder, false);
    if (dir < 0) return -1;
    const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string ChannelFileName() {
    return "ShareNaviKitV3" + NameSuffix();
}

std::string ShowFileName() {
    return "ShareNaviKitV3Show" + NameSuffix();
}

std::string LockFileName(const std::string &title) {
    std::string name;
    for (char c : title)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_';
    return name + NameSuffix() + ".lock";
}

void *MapInstanceFile(const std::string &name, size_t size) {
    const int fd = OpenInstanceFile(name);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 ||
        (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        close(fd);
        return nullptr;
    }
    void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return view == MAP_FAILED ? nullptr : view;
}

void RemoveInstanceFile(const std::string &name) {
    const std::string folder = InstanceFolder();
    if (folder.empty()) return;
    const int dir = OpenPrivateFolder(folder, false);
    if (dir < 0) return;
    unlinkat(dir, name.c_str(), 0);
    close(dir);
}

ShowBlock *Show() {
    ChannelState &state = Channel();
    if (!state.show)
        state.show = static_cast<ShowBlock *>(MapInstanceFile(ShowFileName(), sizeof(ShowBlock)));
    return state.show;
}

// True when the lock file still is the one locked (the owner removes it when it ends).
bool SameFile(int fd, const std::string &name) {
    const std::string folder = InstanceFolder();
    struct stat held {
    }, now{};
    return fstat(fd, &held) == 0 && lstat((folder + "/" + name).c_str(), &now) == 0 &&
           held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

} // namespace

std::string InstanceFolder() {
    return FindInstanceFolder();
}

std::string InstanceChannelPath() {
    const std::string folder = InstanceFolder();
    return folder.empty() ? "" : folder + "/" + ChannelFileName();
}

bool InstanceChannelOpen() {
    ChannelState &state = Channel();
    if (!state.channel)
        state.channel =
            static_cast<unsigned char *>(MapInstanceFile(ChannelFileName(), kInstanceChannelSize));
    return state.channel != nullptr;
}

bool InstanceChannelIsOpen() {
    return Channel().channel != nullptr;
}

void InstanceChannelWrite(const std::string &text) {
    unsigned char *block = Channel().channel;
    if (!block) return;
    std::memset(block, 0, kInstanceChannelSize);
    Channel().wroteLink = !text.empty();
    if (text.empty()) return;
    const std::string ansi = Utf8ToAnsi(text);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the block is zeroed above and keeps its last 0
    std::memcpy(block, ansi.data(), std::min<size_t>(ansi.size(), kInstanceChannelSize - 1));
}

std::string InstanceChannelRead() {
    const unsigned char *block = Channel().channel;
    if (!block) return "";
    const void *zero = std::memchr(block, 0, kInstanceChannelSize);
    const size_t length = zero ? static_cast<size_t>(static_cast<const unsigned char *>(zero) - block)
                               : static_cast<size_t>(kInstanceChannelSize);
    return AnsiToUtf8(std::string(reinterpret_cast<const char *>(block), length));
}

void InstanceChannelClose() {
    ChannelState &state = Channel();
    if (state.channel) munmap(state.channel, kInstanceChannelSize);
    state.channel = nullptr;
}

bool AcquireSingleInstance(const std::string &title) {
    ChannelState &state = Channel();
    if (state.lockFd >= 0) return true;
    const std::string name = LockFileName(title);
    for (int tries = 0; tries < 3; ++tries) {
        const int fd = OpenInstanceFile(name);
        // No private place for the lock: run as the only instance rather than not at all.
        if (fd < 0) return true;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false;
        }
        // The previous owner may have removed the file between our open and our lock: lock anew.
        if (!SameFile(fd, name)) {
            close(fd);
            continue;
        }
        state.lockFd = fd;
        state.lockName = name;
        break;
    }
    if (state.lockFd < 0) return true;
    if (ShowBlock *show = Show()) show->requests.store(0); // a request left by a killed run
    // A link left by a killed run is not offered again; only this start's own link stays.
    if (!state.wroteLink) {
        if (state.channel)
            std::memset(state.channel, 0, kInstanceChannelSize);
        else
            RemoveInstanceFile(ChannelFileName());
    }
    return true;
}

void ReleaseSingleInstance() {
    ChannelState &state = Channel();
    if (state.lockFd < 0) return;
    // The owner removes the files so that no stale link and no lock file outlive the run.
    RemoveInstanceFile(ChannelFileName());
    RemoveInstanceFile(ShowFileName());
    RemoveInstanceFile(state.lockName);
    if (state.show) munmap(state.show, sizeof(ShowBlock));
    state.show = nullptr;
    close(state.lockFd);
    state.lockFd = -1;
    state.wroteLink = false;
}

bool RequestShowFirstInstance() {
    ShowBlock *show = Show();
    if (!show) return false;
    show->requests.fetch_add(1);
    return true;
}

bool TakeShowRequest() {
    ShowBlock *show = Show();
    return show && show->requests.exchange(0) != 0;
}

} // namespace os
