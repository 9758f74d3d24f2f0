// Instance channel (shared memory), single-instance lock and the "show the first instance" request.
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
};

ChannelState &Channel() {
    static ChannelState state;
    return state;
}

// Names are private to the user (Windows' unprefixed names belong to one session) and to the
// NAVIKIT_INSTANCE label when one is set.
std::string NameSuffix() {
    std::string suffix = "." + std::to_string(getuid());
    if (const char *label = std::getenv("NAVIKIT_INSTANCE"); label && *label) {
        suffix += '.';
        for (const char *p = label; *p; ++p)
            suffix += std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' ? *p : '_';
    }
    return suffix;
}

std::string ShowBlockName() {
    return "/ShareNaviKitV3Show" + NameSuffix();
}

void *MapShared(const std::string &name, size_t size) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < size && ftruncate(fd, size) != 0)) {
        close(fd);
        return nullptr;
    }
    void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return view == MAP_FAILED ? nullptr : view;
}

ShowBlock *Show() {
    ChannelState &state = Channel();
    if (!state.show) state.show = static_cast<ShowBlock *>(MapShared(ShowBlockName(), sizeof(ShowBlock)));
    return state.show;
}

std::string LockFilePath(const std::string &title) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : "/tmp";
    std::string name;
    for (char c : title)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_';
    return folder + "/" + name + NameSuffix() + ".lock";
}

} // namespace

std::string InstanceChannelName() {
    return "/ShareNaviKitV3" + NameSuffix();
}

bool InstanceChannelOpen() {
    ChannelState &state = Channel();
    if (!state.channel)
        state.channel = static_cast<unsigned char *>(MapShared(InstanceChannelName(), kInstanceChannelSize));
    return state.channel != nullptr;
}

bool InstanceChannelIsOpen() {
    return Channel().channel != nullptr;
}

void InstanceChannelWrite(const std::string &text) {
    unsigned char *block = Channel().channel;
    if (!block) return;
    std::memset(block, 0, kInstanceChannelSize);
    if (text.empty()) return;
    const std::string ansi = Utf8ToAnsi(text);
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
    const int fd = open(LockFilePath(title).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return !(errno == EACCES || errno == EPERM || errno == ELOOP); // denied: taken
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    state.lockFd = fd;
    if (ShowBlock *show = Show()) show->requests.store(0); // a request left by an earlier run
    return true;
}

void ReleaseSingleInstance() {
    ChannelState &state = Channel();
    if (state.lockFd < 0) return;
    // The blocks outlive every process on Linux; the owner removes them so no stale link remains.
    shm_unlink(InstanceChannelName().c_str());
    shm_unlink(ShowBlockName().c_str());
    if (state.show) munmap(state.show, sizeof(ShowBlock));
    state.show = nullptr;
    close(state.lockFd);
    state.lockFd = -1;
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
