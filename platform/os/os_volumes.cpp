// Drive letters for mounted removable volumes, and volume space.
#include "platform/os/os.h"
#include "platform/os/os_udisks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace os {
namespace {

// Letters handed out so far (root -> letter), ejected volumes (letter -> root), and udisks2's word on
// each mount it was asked about (mount id, device and folder -> user media).
struct VolumeState {
    // Guards every field below; CurrentVolumes, DropVolume and ResetVolumes take it before
    // touching them.
    std::mutex lock;
    // Keys are mount points with a trailing slash; a root keeps its letter as long as it stays in
    // the scanned list.
    std::map<std::string, char> letters;
    // A letter here with the root it had when ejected is hidden from the list until that root is
    // no longer mounted.
    std::map<char, std::string> dropped;
    // Keyed by mount id, source and mount point joined with newlines; only definite udisks2
    // answers are stored.
    std::map<std::string, bool> userMedia;
    // The default, the clock's epoch, lies in the past, so udisks2 is asked until a failure moves
    // this forward.
    std::chrono::steady_clock::time_point udisksSilentUntil{};
};

// A function-local static, built once on first use even when several threads call at once.
VolumeState &Volumes() {
    static VolumeState state;
    return state;
}

// Atomic, so VolumeSpace reads the hook without taking the volume lock.
std::atomic<FreeSpaceOverride> &FreeSpaceHook() {
    static std::atomic<FreeSpaceOverride> hook{nullptr};
    return hook;
}

// An empty path becomes "/", and "/media/nav" becomes "/media/nav/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string RealPath(const std::string &path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Reads only the first line (the newline is dropped by getline) and trims trailing blanks and
// carriage returns; "" when the file is missing.
std::string ReadSmallFile(const std::string &path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool Exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// mountinfo writes blanks and backslashes in paths as octal escapes (\040).
std::string Unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
            // Three digits are read as octal: "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// sysfs folder of the whole disk that holds a block device ("/dev/sdb1" -> .../block/sdb).
std::string DiskSysFolder(const std::string &device) {
    // A partition's sysfs folder holds a "partition" file and sits inside its disk's folder, so
    // for "/dev/sdb1" the parent of the resolved .../sdb/sdb1 is returned. A whole disk's folder
    // is returned as it is, and "" when either path cannot be resolved.
    const std::string real = RealPath(device);
    if (real.rfind("/dev/", 0) != 0) return "";
    std::string node = RealPath("/sys/class/block/" + real.substr(5));
    if (node.empty()) return "";
    if (Exists(node + "/partition")) return node.substr(0, node.rfind('/'));
    return node;
}

// USB mass storage and memory cards count as removable, whatever the "removable" flag says (USB hard
// disks and some navigators clear it).
bool IsRemovableDevice(const std::string &device) {
    const std::string disk = DiskSysFolder(device);
    if (disk.empty()) return false;
    if (ReadSmallFile(disk + "/removable") == "1") return true;
    // Matched against the resolved sysfs path of the disk, which runs through the folders of the
    // bus the disk hangs on.
    return disk.find("/usb") != std::string::npos || disk.find("/mmc") != std::string::npos;
}

// When udisks2 does not answer, it is not asked again for a while: the list is read often.
constexpr auto kUdisksQuietTime = std::chrono::seconds(10);

// The desktop's rule for the user's media: udisks2 hints it is neither a system device nor one to
// hide. Its answer for a mount is kept as long as that mount lasts.
bool IsUserMedia(VolumeState &state, const MountEntry &entry, std::unique_ptr<Udisks> &udisks,
                 std::set<std::string> &asked) {
    // The mount id is part of the key, so a remount of the same device counts as a new mount and
    // is asked about again.
    const std::string key = entry.id + "\n" + entry.source + "\n" + entry.mountPoint;
    asked.insert(key);
    const auto known = state.userMedia.find(key);
    if (known != state.userMedia.end()) return known->second;
    // Within the quiet window, devices without a cached answer count as not user media.
    if (std::chrono::steady_clock::now() < state.udisksSilentUntil) return false;
    const std::string block = UdisksBlockObjectOfNode(entry.source);
    if (block.empty()) return false;
    // Opened on the first question of a scan and shared by the rest; false keeps the bus from
    // starting udisks2 for a listing.
    if (!udisks) udisks = std::make_unique<Udisks>(false);
    const auto system = udisks->BoolProperty(block, "org.freedesktop.UDisks2.Block", "HintSystem");
    const auto ignore =
        system ? udisks->BoolProperty(block, "org.freedesktop.UDisks2.Block", "HintIgnore") : std::nullopt;
    if (!system || !ignore) {
        // No bus or no udisks2: quiet for a while. A device it does not know (yet) is asked again.
        static const std::set<std::string> absent = {
            "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
            "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
            "org.freedesktop.DBus.Error.Disconnected"};
        // Other errors, such as an object udisks2 does not know, set no quiet window, so the next
        // scan asks again.
        if (!udisks->connected() || absent.count(udisks->failure().name))
            state.udisksSilentUntil = std::chrono::steady_clock::now() + kUdisksQuietTime;
        return false;
    }
    // User media only when both hints are false; the answer is cached under the mount's key.
    return state.userMedia[key] = !*system && !*ignore;
}

// Expects the caller to hold state.lock, since it reads and prunes state.userMedia.
std::vector<std::string> ScanRemovableRoots(VolumeState &state) {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> roots;
    std::unique_ptr<Udisks> udisks; // one connection for the whole list, only when needed
    std::set<std::string> asked;
    for (const auto &entry : ParseMountInfo(text.str())) {
        if (entry.mountPoint == "/") continue;
        // The removable test runs first, so udisks2 is only asked about devices that fail it.
        if (!IsRemovableDevice(entry.source) && !IsUserMedia(state, entry, udisks, asked)) continue;
        if (std::find(roots.begin(), roots.end(), entry.mountPoint) == roots.end())
            roots.push_back(entry.mountPoint);
    }
    // Drops cached answers for mounts not looked at in this scan, so entries of vanished mounts do
    // not pile up.
    std::erase_if(state.userMedia, [&](const auto &known) { return !asked.count(known.first); });
    return roots;
}

// Gives each mounted root a letter, keeping the letters of volumes still mounted.
std::vector<MountedVolume> AssignLetters(VolumeState &state, const std::vector<std::string> &roots) {
    // Letters of roots no longer listed are freed first, so the loop below may hand them out again
    // in the same call.
    for (auto it = state.letters.begin(); it != state.letters.end();) {
        if (std::find(roots.begin(), roots.end(), it->first) == roots.end())
            it = state.letters.erase(it);
        else
            ++it;
    }
    for (auto it = state.dropped.begin(); it != state.dropped.end();) {
        if (std::find(roots.begin(), roots.end(), it->second) == roots.end())
            it = state.dropped.erase(it); // unmounted: a later plug-in is a new volume
        else
            ++it;
    }
    for (const auto &root : roots) {
        if (state.letters.count(root)) continue;
        // The first letter from D to Z not held by another root; when all 23 are taken, the root
        // gets no letter and is left out of the list.
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
            const bool used = std::any_of(state.letters.begin(), state.letters.end(),
                                          [&](const auto &entry) { return entry.second == letter; });
            if (!used) {
                state.letters[root] = letter;
                break;
            }
        }
    }
    std::vector<MountedVolume> out;
    for (const auto &[root, letter] : state.letters) {
        const auto dropped = state.dropped.find(letter);
        // Hidden only while the same root holds the letter; the entry still blocks the letter from
        // reuse.
        if (dropped != state.dropped.end() && dropped->second == root) continue;
        out.push_back({letter, root, ""});
    }
    return out;
}

std::string SerialOfMountedRoot(const std::string &root);

std::vector<MountedVolume> CurrentVolumes() {
    VolumeState &state = Volumes();
    std::vector<MountedVolume> out;
    // NAVIKIT_DRIVES replaces the mount scan: the list is parsed anew on each call and only
    // dropped letters are filtered.
    if (const char *drives = std::getenv("NAVIKIT_DRIVES")) {
        std::lock_guard guard(state.lock);
        for (auto &volume : ParseDriveList(drives))
            if (!state.dropped.count(volume.letter)) out.push_back(volume);
    } else {
        {
            std::lock_guard guard(state.lock);
            out = AssignLetters(state, ScanRemovableRoots(state));
        }
        // Serials are looked up after the lock is released, as they read sysfs and /dev for each
        // volume.
        for (auto &volume : out)
            volume.usbSerial = SerialOfMountedRoot(volume.root);
    }
    // The map orders the volumes by root, so they are sorted by letter here.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.letter < b.letter; });
    return out;
}

// Serial of the USB device above a block device in sysfs (the folder with idVendor and serial).
std::string SysfsUsbSerial(const std::string &disk) {
    // Cuts one path component per step until a folder with idVendor is found; the length test
    // stops the climb at short paths such as "/sys".
    for (std::string dir = disk; dir.size() > 5; dir = dir.substr(0, dir.rfind('/'))) {
        if (Exists(dir + "/idVendor")) return ReadSmallFile(dir + "/serial");
    }
    return "";
}

// "usb-TomTom_ONE_XL_1234ABC-0:1-part1" -> "1234ABC".
std::string SerialFromById(const std::string &name) {
    // Callers only pass names starting with "usb-". Traced: the prefix goes, "-part1" goes, "-0:1"
    // goes because a colon follows its dash, leaving "TomTom_ONE_XL_1234ABC", and the text after
    // the last underscore is returned.
    std::string id = name.substr(4);
    const auto part = id.rfind("-part");
    if (part != std::string::npos) id.resize(part);
    const auto lun = id.rfind('-');
    if (lun != std::string::npos && id.find(':', lun) != std::string::npos) id.resize(lun);
    const auto underscore = id.rfind('_');
    return underscore == std::string::npos ? id : id.substr(underscore + 1);
}

std::string ByIdUsbSerial(const std::string &device, const std::string &disk) {
    // The whole disk's node, "/dev/" plus the last component of its sysfs folder, is also matched,
    // since by-id links name disks as well as partitions.
    const std::string diskDevice = disk.empty() ? "" : "/dev/" + disk.substr(disk.rfind('/') + 1);
    DIR *dir = opendir("/dev/disk/by-id");
    if (!dir) return "";
    std::string serial;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("usb-", 0) != 0) continue;
        const std::string target = RealPath("/dev/disk/by-id/" + name);
        // The first matching link in directory order wins.
        if (target == device || target == diskDevice) {
            serial = SerialFromById(name);
            break;
        }
    }
    closedir(dir);
    return serial;
}

// Block device mounted at `root`, from the volume's device number.
std::string DeviceOfRoot(const std::string &root) {
    struct stat st {};
    if (stat(root.c_str(), &st) != 0) return "";
    // The mount root's device number names a link in /sys/dev/block whose resolved path ends in
    // the kernel name, which becomes "/dev/<name>".
    const std::string sys =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    const std::string node = RealPath(sys);
    if (node.empty()) return "";
    return "/dev/" + node.substr(node.rfind('/') + 1);
}

std::string SerialOfMountedRoot(const std::string &root) {
    const std::string device = DeviceOfRoot(root);
    if (device.empty()) return "";
    const std::string disk = DiskSysFolder(device);
    // The sysfs serial is tried first; the by-id links are the fallback when it is empty.
    std::string serial = disk.empty() ? "" : SysfsUsbSerial(disk);
    if (serial.empty()) serial = ByIdUsbSerial(device, disk);
    return serial;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string &text) {
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, word;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        // Skips the optional fields up to the "-" separator; a line without one ends with word not
        // "-" and is dropped below.
        while (fields >> word && word != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        // Keeps only mounts of a filesystem's own root (not a bind of a subfolder) whose source is
        // a /dev/ node.
        if (word != "-" || root != "/" || source.rfind("/dev/", 0) != 0) continue;
        out.push_back({WithSlash(Unescape(mountPoint)), Unescape(source), type, id});
    }
    return out;
}

std::vector<MountedVolume> ParseDriveList(const std::string &text) {
    std::vector<MountedVolume> out;
    std::istringstream in(text);
    std::string entry;
    while (std::getline(in, entry, ';')) {
        // Entries look like "E=/media/nav|ABC|flags", separated by ';'. Under three characters
        // ("E=") or without '=' second, an entry is skipped.
        if (entry.size() < 3 || entry[1] != '=') continue;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
        if (letter < 'A' || letter > 'Z') continue;
        std::string root = entry.substr(2);
        std::string serial;
        const auto bar = root.find('|');
        if (bar != std::string::npos) {
            serial = root.substr(bar + 1);
            // With no second bar, find gives npos and min keeps the whole serial.
            serial.resize(std::min(serial.size(), serial.find('|'))); // "|flags" after it: eject only
            root.resize(bar);
        }
        if (root.empty()) continue;
        // A later entry for the same letter replaces an earlier one.
        out.erase(std::remove_if(out.begin(), out.end(), [&](const auto &v) { return v.letter == letter; }),
                  out.end());
        out.push_back({letter, WithSlash(root), serial});
    }
    return out;
}

std::vector<MountedVolume> MountedVolumes() {
    return CurrentVolumes();
}

std::string DriveRoot(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto &volume : CurrentVolumes())
        if (volume.letter == letter) return volume.root;
    return "";
}

// Both sides end in a slash, so "/media/nav2/x" does not match root "/media/nav/"; the longest
// matching root wins, and 0 means none.
char DriveLetterOfPath(const std::string &path) {
    const std::string full = WithSlash(path);
    char best = 0;
    size_t bestLength = 0;
    for (const auto &volume : CurrentVolumes()) {
        if (full.rfind(volume.root, 0) == 0 && volume.root.size() > bestLength) {
            best = volume.letter;
            bestLength = volume.root.size();
        }
    }
    return best;
}

std::string LocalPath(const std::string &path) {
    // Only "X:", "X:\..." or "X:/..." are translated; "E:\maps\a.bin" becomes E's root plus
    // "maps/a.bin", and an unknown letter leaves the path unchanged.
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return path;
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return path;
    const std::string root = DriveRoot(path[0]);
    if (root.empty()) return path;
    std::string rest = path.size() > 3 ? path.substr(3) : "";
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return root + rest;
}

// Records the root the letter shows now; AssignLetters then hides it until that root is unmounted.
void DropVolume(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const std::string root = DriveRoot(letter);
    if (root.empty()) return;
    VolumeState &state = Volumes();
    std::lock_guard guard(state.lock);
    state.dropped[letter] = root;
}

// The next scan hands out letters from D again and asks udisks2 afresh.
void ResetVolumes() {
    VolumeState &state = Volumes();
    std::lock_guard guard(state.lock);
    state.letters.clear();
    state.dropped.clear();
    state.userMedia.clear();
    state.udisksSilentUntil = {};
}

void SetFreeSpaceOverride(FreeSpaceOverride override) {
    FreeSpaceHook().store(override);
}

bool VolumeSpace(const std::string &path, uint64_t &total, uint64_t &free) {
    struct statvfs info {};
    const std::string local = LocalPath(path);
    if (local.empty() || statvfs(local.c_str(), &info) != 0) return false;
    // Both sizes are in fragments of f_frsize; free counts only blocks available to unprivileged
    // users.
    total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    // The hook gets the translated path and the measured free space, and its answer replaces the
    // latter.
    if (const FreeSpaceOverride override = FreeSpaceHook().load()) free = override(local, free);
    return true;
}

std::string VolumeUsbSerial(const std::string &root) {
    // With NAVIKIT_DRIVES the serial comes only from the list, matched on the root with a slash;
    // otherwise it is read from sysfs and /dev.
    const std::string wanted = WithSlash(root);
    if (const char *drives = std::getenv("NAVIKIT_DRIVES")) {
        for (const auto &volume : ParseDriveList(drives))
            if (volume.root == wanted) return volume.usbSerial;
        return "";
    }
    return SerialOfMountedRoot(wanted);
}

} // namespace os
