#include "platform/os/os_eject.h"

#include "platform/os/os.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

constexpr const char *kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char *kDrive = "org.freedesktop.UDisks2.Drive";
constexpr const char *kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char *kLoop = "org.freedesktop.UDisks2.Loop";

struct EjectVolume {
    bool open = false;
    char letter = 0;
    std::string root; // mount point with a trailing "/"
    bool simulated = false;
    std::string node; // device node mounted at root, as mountinfo names it
    std::string disk; // kernel name of the whole disk that holds it ("sdb", "loop0")
    bool unmounted = false;
};

std::vector<EjectVolume> volumes; // handle = index + 1

EjectVolume *VolumeOf(int handle) {
    if (handle < 1 || handle > static_cast<int>(volumes.size())) return nullptr;
    EjectVolume &v = volumes[static_cast<size_t>(handle - 1)];
    return v.open ? &v : nullptr;
}

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// /proc/self/mountinfo writes blanks and a few other bytes as three octal digits ("\\040").
std::string Unescape(const std::string &field) {
    std::string out;
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::string MountInfoText() {
    std::ifstream info("/proc/self/mountinfo");
    std::ostringstream text;
    text << info.rdbuf();
    return text.str();
}

std::string MountSourceOf(const std::string &mountPoint) {
    return MountSourceIn(MountInfoText(), mountPoint);
}

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string KernelName(const std::string &node) {
    const std::string real = RealPath(node);
    return real.rfind("/dev/", 0) == 0 ? real.substr(real.rfind('/') + 1) : "";
}

bool Exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Whole disk of a block device in sysfs: "sdb1" -> "sdb", "loop0" -> "loop0".
std::string DiskOf(const std::string &kernelName) {
    const std::string node = RealPath("/sys/class/block/" + kernelName);
    if (node.empty()) return "";
    const std::string disk = Exists(node + "/partition") ? node.substr(0, node.rfind('/')) : node;
    return disk.substr(disk.rfind('/') + 1);
}

// The disk and its partitions: every block device of the drive.
std::vector<std::string> BlocksOfDisk(const std::string &disk) {
    std::vector<std::string> names{disk};
    const std::string folder = RealPath("/sys/class/block/" + disk);
    if (DIR *dir = folder.empty() ? nullptr : opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] != '.' && Exists(folder + "/" + name + "/partition")) names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

std::function<void(const std::string &)> failureObserver;
std::string lastFailure; // told once in a row, also across the retry of the command

void Report(const UdisksFailure &failure) {
    const std::string line = failure.name + ": " + failure.text;
    if (line == lastFailure) return;
    lastFailure = line;
    if (failureObserver) failureObserver(line);
}

// Unmounts one block device through udisks2; one that is not mounted (any more) counts as done.
bool UnmountBlock(const std::string &kernelName) {
    Udisks udisks(true);
    if (udisks.Call(UdisksBlockObject(kernelName), kFilesystem, "Unmount")) return true;
    if (udisks.failure().name == "org.freedesktop.UDisks2.Error.NotMounted") return true;
    Report(udisks.failure());
    return false;
}

// A simulated volume that is unmounted leaves the drive list, as a real one leaves the mounts.
bool Unmount(EjectVolume &v) {
    if (v.unmounted) return true;
    if (v.simulated) {
        v.unmounted = !FolderInUse(v.root);
        if (v.unmounted) DropVolume(v.letter);
        return v.unmounted;
    }
    // Someone else (the desktop, the user) may have unmounted it meanwhile.
    if (MountSourceOf(WithoutSlash(v.root)) != v.node) return v.unmounted = true;
    v.unmounted = UnmountBlock(KernelName(v.node));
    return v.unmounted;
}

// The other mounted volumes of the same drive (the other partitions of a card, say).
bool UnmountRestOfDrive(const EjectVolume &v) {
    if (v.simulated || v.disk.empty()) return true;
    const std::string own = KernelName(v.node);
    const auto mounts = ParseMountInfo(MountInfoText());
    for (const std::string &block : BlocksOfDisk(v.disk)) {
        if (block == own) continue;
        for (const auto &mount : mounts)
            if (KernelName(mount.source) == block && !UnmountBlock(block)) return false;
    }
    return true;
}

// Power-off where the drive offers it, else an eject of its medium; a loop device (no drive) is
// deleted, as a file manager does.
MediaEject EndDrive(const EjectVolume &v) {
    // A loop device set up to clear itself ("mount -o loop") is gone with its last unmount.
    if (v.disk.rfind("loop", 0) == 0 && !Exists("/sys/class/block/" + v.disk + "/loop/backing_file"))
        return MediaEject::Done;
    Udisks udisks(true);
    const std::string block = UdisksBlockObject(v.disk);
    const auto drive = udisks.ObjectProperty(block, kBlock, "Drive");
    if (!drive) {
        Report(udisks.failure());
        return MediaEject::Failed;
    }
    std::string object = *drive;
    const char *interface = kDrive;
    const char *method = nullptr;
    if (!drive->empty()) {
        const auto canPowerOff = udisks.BoolProperty(*drive, kDrive, "CanPowerOff");
        const auto ejectable = udisks.BoolProperty(*drive, kDrive, "Ejectable");
        if (!canPowerOff || !ejectable) {
            Report(udisks.failure());
            return MediaEject::Failed;
        }
        method = *canPowerOff ? "PowerOff" : *ejectable ? "Eject" : nullptr;
    } else if (udisks.HasInterface(block, kLoop)) {
        object = block;
        interface = kLoop;
        method = "Delete";
    }
    if (!method) return MediaEject::NotOffered;
    if (udisks.Call(object, interface, method)) return MediaEject::Done;
    Report(udisks.failure());
    return MediaEject::Failed;
}

// The simulated drive behaves as udisks2 does: it is not powered off while another volume of the
// same USB device is still mounted. "E=/path|SERIAL|nopoweroff" in the drive list makes it offer no
// power-off at all, as some card readers do.
MediaEject SimulatedPowerOff(const EjectVolume &v) {
    const char *drives = std::getenv("NAVIKIT_DRIVES");
    std::string serial;
    bool refuses = false;
    std::istringstream entries(drives ? drives : "");
    for (std::string entry; std::getline(entries, entry, ';');) {
        if (entry.size() < 3 || std::toupper(static_cast<unsigned char>(entry[0])) != v.letter) continue;
        std::istringstream fields(entry.substr(2));
        std::string root, flag;
        std::getline(fields, root, '|');
        std::getline(fields, serial, '|');
        std::getline(fields, flag, '|');
        refuses = flag == "nopoweroff";
    }
    if (refuses) return MediaEject::NotOffered;
    if (!serial.empty())
        for (const auto &volume : MountedVolumes())
            if (volume.letter != v.letter && volume.usbSerial == serial) return MediaEject::Failed;
    return MediaEject::Done;
}

bool LinkUnder(const std::string &link, const std::string &folder) {
    char target[PATH_MAX];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string path(target, static_cast<size_t>(n));
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

} // namespace

std::string MountSourceIn(const std::string &mountInfo, const std::string &mountPoint) {
    std::istringstream lines(mountInfo);
    std::string line;
    std::string source;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields...] - type source options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, field;
        if (!(fields >> id >> parent >> numbers >> root >> point) || Unescape(point) != mountPoint) continue;
        while (fields >> field && field != "-") {
        }
        std::string type, node;
        if (field != "-" || !(fields >> type >> node)) continue;
        source = Unescape(node); // the last mount on that point is the visible one
    }
    return source;
}

std::string MountSource(const std::string &mountPoint) {
    return MountSourceOf(mountPoint);
}

bool FolderInUse(const std::string &folder) {
    char resolved[PATH_MAX];
    std::string wanted = realpath(folder.c_str(), resolved) ? resolved : WithoutSlash(folder);
    DIR *proc = opendir("/proc");
    if (!proc) return false;
    bool used = false;
    while (dirent *p = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(p->d_name[0]))) continue;
        std::string base = std::string("/proc/") + p->d_name;
        if (LinkUnder(base + "/cwd", wanted)) used = true;
        if (DIR *fds = opendir((base + "/fd").c_str())) {
            while (dirent *f = readdir(fds))
                if (f->d_name[0] != '.' && LinkUnder(base + "/fd/" + f->d_name, wanted)) used = true;
            closedir(fds);
        }
        if (used) break;
    }
    closedir(proc);
    return used;
}

int OpenEjectVolume(char letter) {
    std::string root = DriveRoot(letter);
    if (root.empty()) return -1;
    EjectVolume v;
    v.open = true;
    v.letter = letter;
    v.root = root;
    v.simulated = std::getenv("NAVIKIT_DRIVES") != nullptr;
    if (!v.simulated) {
        v.node = MountSourceOf(WithoutSlash(root));
        const std::string name = KernelName(v.node);
        v.disk = name.empty() ? "" : DiskOf(name);
        if (v.disk.empty()) return -1; // not a mounted block device: nothing to eject
    }
    volumes.push_back(v);
    return static_cast<int>(volumes.size());
}

bool LockEjectVolume(int handle) {
    EjectVolume *v = VolumeOf(handle);
    return v && Unmount(*v);
}

bool DismountEjectVolume(int handle) {
    EjectVolume *v = VolumeOf(handle);
    return v && Unmount(*v) && UnmountRestOfDrive(*v);
}

bool AllowMediaRemoval(int handle) {
    return VolumeOf(handle) != nullptr;
}

MediaEject EjectMedia(int handle) {
    EjectVolume *v = VolumeOf(handle);
    if (!v || !Unmount(*v)) return MediaEject::Failed;
    MediaEject result = v->simulated ? SimulatedPowerOff(*v) : EndDrive(*v);
    if (result == MediaEject::Done) DropVolume(v->letter);
    return result;
}

void SetEjectFailureObserver(std::function<void(const std::string &failure)> observer) {
    failureObserver = std::move(observer);
    lastFailure.clear();
}

void CloseEjectVolume(int handle) {
    if (EjectVolume *v = VolumeOf(handle)) v->open = false;
    while (!volumes.empty() && !volumes.back().open)
        volumes.pop_back();
}

} // namespace os
