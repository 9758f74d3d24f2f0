// Fault signals: the handler records the raw facts with async-signal-safe calls only, then runs the
// program itself in its report mode, which symbolizes and shows them from a sound process.
#include "platform/os/os_crash.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace os {
namespace {

constexpr int kMaxFrames = 32;
constexpr size_t kAltStackSize = 128 * 1024;
constexpr uint64_t kStackSlack = 256 * 1024; // a fault this far below the stack pointer is an overflow
constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

// Everything the handler needs is prepared here beforehand: no allocation happens in the handler.
struct CrashSetup {
    char executable[4096] = {};
    char tempFolder[1024] = {};
    char reportSwitch[64] = {};
    uint64_t imageStart = 0, imageEnd = 0, imageBias = 0;
    char text[16384] = {};
    size_t length = 0;
    std::atomic<long> handlingThread{0};
};

CrashSetup setup;

// ---- async-signal-safe text building into setup.text
void Put(const char *s) {
    while (*s && setup.length + 1 < sizeof setup.text)
        setup.text[setup.length++] = *s++;
}

void PutUnsigned(uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
    Put(out);
}

void PutSigned(int64_t value) {
    if (value < 0) {
        Put("-");
        PutUnsigned(static_cast<uint64_t>(-(value + 1)) + 1);
    } else {
        PutUnsigned(static_cast<uint64_t>(value));
    }
}

void PutField(const char *name, uint64_t value) {
    Put(name);
    Put("=");
    PutUnsigned(value);
    Put("\n");
}

// True when `size` bytes at `address` can be read (the kernel checks, so a bad frame pointer cannot
// fault inside the handler).
bool Readable(uint64_t address, void *out, size_t size) {
    iovec local{out, size};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address of the frame walk, only the kernel reads it
    iovec remote{reinterpret_cast<void *>(address), size};
    return syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0) == static_cast<long>(size);
}

bool InImage(uint64_t address) {
    return address >= setup.imageStart && address < setup.imageEnd;
}

// True when `address` follows a call instruction of our program (direct E8 rel32, or an indirect FF /2).
bool IsReturnAddress(uint64_t address) {
    if (!InImage(address) || address < setup.imageStart + 8) return false;
    unsigned char code[8];
    if (!Readable(address - 8, code, sizeof code)) return false;
    return code[3] == 0xE8 || code[6] == 0xFF || code[5] == 0xFF || code[2] == 0xFF || code[1] == 0xFF;
}

int FramePointerWalk(uint64_t framePointer, uint64_t stackPointer, uint64_t *frames, int capacity) {
    int count = 0;
    while (count < capacity && framePointer && (framePointer & 7) == 0 && framePointer >= stackPointer &&
           framePointer - stackPointer < (64u << 20)) {
        uint64_t pair[2];
        if (!Readable(framePointer, pair, sizeof pair) || pair[1] == 0) break;
        frames[count++] = pair[1];
        if (pair[0] <= framePointer) break;
        framePointer = pair[0];
    }
    return count;
}

// Return addresses of the frames below the faulting one. The unwinder is not formally safe in a
// signal handler (it may wait on the loader's lock), so an alarm ends the process should it hang.
int UnwindFromFault(uint64_t rip, uint64_t *frames, int capacity) {
    void *trace[kMaxFrames * 2];
    alarm(5);
    const int depth = backtrace(trace, kMaxFrames * 2);
    alarm(0);
    int start = -1;
    for (int i = 0; i < depth && start < 0; ++i)
        if (reinterpret_cast<uint64_t>(trace[i]) == rip) start = i + 1;
    int count = 0;
    for (int i = start; start >= 0 && i < depth && count < capacity; ++i)
        frames[count++] = reinterpret_cast<uint64_t>(trace[i]);
    return count;
}

void WriteAll(int fd, const char *data, size_t size) {
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void DieWithSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void CrashHandler(int signal, siginfo_t *info, void *context) {
    const long self = syscall(SYS_gettid);
    long expected = 0;
    if (!setup.handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) DieWithSignal(signal); // a fault inside the handler is not handled again
        for (;;)
            pause(); // another thread is reporting; the process ends
    }
    uint64_t registers[8] = {};
    uint64_t rip = 0;
#if defined(__x86_64__)
    const auto *uc = static_cast<const ucontext_t *>(context);
    const greg_t *gregs = uc->uc_mcontext.gregs;
    const int order[8] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RBP, REG_RSI, REG_RDI, REG_RSP};
    for (int i = 0; i < 8; ++i)
        registers[i] = static_cast<uint64_t>(gregs[order[i]]);
    rip = static_cast<uint64_t>(gregs[REG_RIP]);
#else
    (void)context;
#endif
    // A signal sent by a process (kill, abort) carries its sender, not an address.
    const uint64_t target = info->si_code > 0 ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    uint64_t frames[kMaxFrames];
    int frameCount = 0;
    if (!InImage(rip)) {
        // The fault lies in a library, built without frame pointers: unwind through it with its
        // unwind tables (loaded at install time), then try the word on top of the stack, which a
        // leaf routine such as strlen leaves pointing back into our code.
        frameCount = UnwindFromFault(rip, frames, kMaxFrames);
        uint64_t top = 0;
        if (frameCount < kMaxFrames && Readable(registers[7], &top, sizeof top) && IsReturnAddress(top))
            frames[frameCount++] = top;
    }
    frameCount += FramePointerWalk(registers[4], registers[7], frames + frameCount, kMaxFrames - frameCount);

    setup.length = 0;
    PutField("signal", static_cast<uint64_t>(signal));
    PutField("signalCode", static_cast<uint64_t>(static_cast<uint32_t>(info->si_code)));
    PutField("code", CrashCodeForSignal(signal, info->si_code, target, registers[7]));
    PutField("codeAddress", rip);
    PutField("targetAddress", target);
    Put("registers=");
    for (int i = 0; i < 8; ++i) {
        PutSigned(static_cast<int64_t>(registers[i]));
        Put(i < 7 ? " " : "\n");
    }
    Put("frames=");
    for (int i = 0; i < frameCount; ++i) {
        PutUnsigned(frames[i]);
        Put(i + 1 < frameCount ? " " : "");
    }
    Put("\n");
    PutField("imageStart", setup.imageStart);
    PutField("imageEnd", setup.imageEnd);
    PutField("imageBias", setup.imageBias);
    Put("executable=");
    Put(setup.executable);
    Put("\n");
    const size_t factsLength = setup.length;

    // File name after the facts in the same buffer.
    Put(setup.tempFolder);
    Put("/navikit-crash-");
    PutUnsigned(static_cast<uint64_t>(getpid()));
    Put(".txt");
    setup.text[setup.length] = 0;
    const char *path = setup.text + factsLength;

    unlink(path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        WriteAll(fd, setup.text, factsLength);
        close(fd);
        // A raw clone: glibc's fork runs handlers that are not safe here. The child only calls execve.
        const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
        if (child == 0) {
            char *const argv[] = {setup.executable, setup.reportSwitch, const_cast<char *>(path), nullptr};
            execve("/proc/self/exe", argv, environ);
            _exit(127);
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(static_cast<pid_t>(child), &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (child < 0 || access(path, F_OK) == 0) {
            unlink(path); // the report could not run: leave the facts at least on stderr
            WriteAll(2, setup.text, factsLength);
        }
    } else {
        WriteAll(2, setup.text, factsLength);
    }
    DieWithSignal(signal);
}

int FindImage(dl_phdr_info *info, size_t, void *) {
    // The first object is the program itself.
    uint64_t start = UINT64_MAX, end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        start = std::min<uint64_t>(start, info->dlpi_addr + ph.p_vaddr);
        end = std::max<uint64_t>(end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    setup.imageStart = start == UINT64_MAX ? 0 : start;
    setup.imageEnd = end;
    setup.imageBias = info->dlpi_addr;
    return 1;
}

void CopyText(char *out, size_t size, const std::string &text) {
    std::strncpy(out, text.c_str(), size - 1);
    out[size - 1] = 0;
}

void InstallAlternateStack() {
    void *memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) munmap(memory, kAltStackSize);
}

std::vector<uint64_t> ParseNumbers(const std::string &text) {
    std::vector<uint64_t> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(std::strtoull(word.c_str(), nullptr, 10));
    return out;
}

// Runs addr2line and returns its output; "" when it cannot run.
std::string RunAddr2line(const std::string &executable, const std::vector<uint64_t> &addresses) {
    std::vector<std::string> args = {"addr2line", "-a", "-i", "-e", executable};
    for (uint64_t a : addresses) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(a));
        args.emplace_back(hex);
    }
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return "";
    }
    if (child == 0) {
        dup2(fds[1], 1);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, 2);
        execvp("addr2line", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

// "/src/main.cpp:42 (discriminator 3)" -> file and line; false for "??:0" and system headers.
bool OwnLocation(const std::string &text, std::string &file, int &line) {
    std::string location = text.substr(0, text.find(" ("));
    const auto colon = location.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string path = location.substr(0, colon);
    line = std::atoi(location.c_str() + colon + 1);
    if (path.empty() || path[0] == '?' || line <= 0 || path.rfind("/usr/", 0) == 0) return false;
    file = path.substr(path.rfind('/') + 1);
    return true;
}

} // namespace

uint32_t CrashCodeForSignal(int signal, int signalCode, uint64_t faultAddress, uint64_t stackPointer) {
    switch (signal) {
    case SIGSEGV:
        // The guard page below the stack is hit just under the stack pointer.
        if (stackPointer && faultAddress + kStackSlack >= stackPointer && faultAddress <= stackPointer + 4096)
            return 0xC00000FD;
        return 0xC0000005;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? 0x80000002 : 0xC0000005;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV:
            return 0xC0000094;
        case FPE_INTOVF:
            return 0xC0000095;
        case FPE_FLTDIV:
            return 0xC000008E;
        case FPE_FLTOVF:
            return 0xC0000091;
        case FPE_FLTUND:
            return 0xC0000093;
        case FPE_FLTRES:
            return 0xC000008F;
        case FPE_FLTSUB:
            return 0xC000008C;
        default:
            return 0xC0000090;
        }
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
    default:
        return 0xC0000409; // abort(): the platform's fail-fast code, which has no message
    }
}

void InstallCrashSignals(const char *reportSwitch) {
    CopyText(setup.executable, sizeof setup.executable, ExecutablePath());
    CopyText(setup.tempFolder, sizeof setup.tempFolder, CrashRecordFolder());
    CopyText(setup.reportSwitch, sizeof setup.reportSwitch, reportSwitch ? reportSwitch : "");
    dl_iterate_phdr(FindImage, nullptr);
    void *warmUp[4];
    backtrace(warmUp, 4); // loads the unwinder now, not in the handler
    InstallAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = CrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kHandledSignals)
        sigaction(signal, &action, nullptr);
}

bool ParseCrashRecord(const std::string &text, CrashRecord &record) {
    record = CrashRecord{};
    std::istringstream in(text);
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const uint64_t number = std::strtoull(value.c_str(), nullptr, 10);
        any = true;
        if (key == "signal")
            record.signal = static_cast<int>(number);
        else if (key == "signalCode")
            record.signalCode = static_cast<int>(static_cast<uint32_t>(number));
        else if (key == "code")
            record.code = static_cast<uint32_t>(number);
        else if (key == "codeAddress")
            record.codeAddress = number;
        else if (key == "targetAddress")
            record.targetAddress = number;
        else if (key == "imageStart")
            record.imageStart = number;
        else if (key == "imageEnd")
            record.imageEnd = number;
        else if (key == "imageBias")
            record.imageBias = number;
        else if (key == "executable")
            record.executable = value;
        else if (key == "frames")
            record.frames = ParseNumbers(value);
        else if (key == "registers") {
            std::istringstream words(value);
            for (auto &r : record.registers)
                if (!(words >> r)) r = 0;
        }
    }
    // The handler writes at most kMaxFrames; a longer list is no record of ours.
    if (record.frames.size() > static_cast<size_t>(kMaxFrames)) record.frames.resize(kMaxFrames);
    return any;
}

bool ReadCrashRecord(const std::string &path, CrashRecord &record) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // A record is a few hundred bytes.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseCrashRecord(text, record);
}

std::string CrashRecordFolder() {
    const char *temp = std::getenv("TMPDIR");
    std::string folder = temp && *temp ? temp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool RemoveCrashRecord(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
    const std::string prefix = "navikit-crash-", suffix = ".txt";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string pid = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (pid.find_first_not_of("0123456789") != std::string::npos) return false;
    char wanted[PATH_MAX], given[PATH_MAX];
    if (!realpath(CrashRecordFolder().c_str(), wanted) || !realpath(folder.c_str(), given) ||
        std::strcmp(wanted, given) != 0)
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) return false;
    return unlink(path.c_str()) == 0;
}

bool SymbolizeCrashPosition(const CrashRecord &record, std::string &file, int &line) {
    if (record.executable.empty()) return false;
    // RIP is the faulting instruction; a return address points after its call, hence the - 1.
    std::vector<uint64_t> addresses;
    auto add = [&](uint64_t address) {
        if (address >= record.imageStart && address < record.imageEnd)
            addresses.push_back(address - record.imageBias);
    };
    add(record.codeAddress);
    for (uint64_t frame : record.frames)
        add(frame - 1);
    if (addresses.empty()) return false;
    std::istringstream out(RunAddr2line(record.executable, addresses));
    std::string row;
    while (std::getline(out, row)) {
        if (row.rfind("0x", 0) == 0) continue; // address header of the next group
        if (OwnLocation(row, file, line)) return true;
    }
    return false;
}

} // namespace os
