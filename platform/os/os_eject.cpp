#include "platform/os/os_eject.h"

#include "platform/os/os.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

constexpr const char *kUdisks = "org.freedesktop.UDisks2";
constexpr int kBusTimeoutMs = 30000;

struct EjectVolume {
    bool open = false;
    char letter = 0;
    std::string root; // mount point with a trailing "/"
    bool simulated = false;
    std::string block; // udisks2 object of the filesystem's block device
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

std::string MountSourceOf(const std::string &mountPoint) {
    std::ifstream info("/proc/self/mountinfo");
    std::ostringstream text;
    text << info.rdbuf();
    return MountSourceIn(text.str(), mountPoint);
}

std::string BlockObjectOf(const std::string &node) {
    char resolved[PATH_MAX];
    if (!realpath(node.c_str(), resolved)) return "";
    std::string name = resolved;
    if (name.rfind("/dev/", 0) != 0) return "";
    return UdisksBlockObject(name.substr(name.rfind('/') + 1));
}

// One private connection per call: the eject is rare and must not disturb anyone else's.
struct Bus {
    DBusConnection *connection = nullptr;
    Bus() {
        DBusError error;
        dbus_error_init(&error);
        connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
        dbus_error_free(&error);
        if (connection) dbus_connection_set_exit_on_disconnect(connection, false);
    }
    ~Bus() {
        if (!connection) return;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;
};

// Calls a udisks2 method that takes only an empty options dictionary. errorName receives the
// D-Bus error name on failure.
bool CallWithOptions(const std::string &object, const char *interface, const char *method,
                     std::string &errorName) {
    Bus bus;
    if (!bus.connection) return errorName = "no-bus", false;
    DBusMessage *call = dbus_message_new_method_call(kUdisks, object.c_str(), interface, method);
    if (!call) return false;
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    dbus_message_iter_close_container(&args, &options);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply =
        dbus_connection_send_with_reply_and_block(bus.connection, call, kBusTimeoutMs, &error);
    dbus_message_unref(call);
    if (!reply) {
        errorName = error.name ? error.name : "";
        dbus_error_free(&error);
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

// Reads one property; the variant's iterator is handed to `read`.
template <typename Read>
bool GetProperty(const std::string &object, const char *interface, const char *name, Read read) {
    Bus bus;
    if (!bus.connection) return false;
    DBusMessage *call =
        dbus_message_new_method_call(kUdisks, object.c_str(), "org.freedesktop.DBus.Properties", "Get");
    if (!call) return false;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply =
        dbus_connection_send_with_reply_and_block(bus.connection, call, kBusTimeoutMs, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    if (!reply) return false;
    bool ok = false;
    DBusMessageIter it, variant;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &variant);
        ok = read(variant);
    }
    dbus_message_unref(reply);
    return ok;
}

bool BoolProperty(const std::string &object, const char *interface, const char *name) {
    dbus_bool_t value = false;
    GetProperty(object, interface, name, [&](DBusMessageIter &v) {
        if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_BOOLEAN) return false;
        dbus_message_iter_get_basic(&v, &value);
        return true;
    });
    return value;
}

std::string DriveOf(const std::string &block) {
    std::string drive;
    GetProperty(block, "org.freedesktop.UDisks2.Block", "Drive", [&](DBusMessageIter &v) {
        if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_OBJECT_PATH) return false;
        const char *path = nullptr;
        dbus_message_iter_get_basic(&v, &path);
        drive = path ? path : "";
        return true;
    });
    return drive == "/" ? "" : drive;
}

// A simulated volume that is unmounted leaves the drive list, as a real one leaves the mounts.
bool Unmount(EjectVolume &v) {
    if (v.unmounted) return true;
    if (v.simulated) {
        v.unmounted = !FolderInUse(v.root);
        if (v.unmounted) DropVolume(v.letter);
        return v.unmounted;
    }
    std::string errorName;
    if (CallWithOptions(v.block, "org.freedesktop.UDisks2.Filesystem", "Unmount", errorName) ||
        errorName == "org.freedesktop.UDisks2.Error.NotMounted")
        v.unmounted = true;
    return v.unmounted;
}

// The simulated drive behaves as udisks2 does: it is not powered off while another volume of the
// same USB device is still mounted. "E=/path|SERIAL|nopoweroff" in the drive list makes it refuse
// in any case, as some card readers do.
bool SimulatedPowerOff(const EjectVolume &v) {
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
    if (refuses) return false;
    if (!serial.empty())
        for (const auto &volume : MountedVolumes())
            if (volume.letter != v.letter && volume.usbSerial == serial) return false;
    return true;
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

// udisks2 names block devices after their kernel name, other bytes written as _xx.
std::string UdisksBlockObject(const std::string &kernelName) {
    std::string object = "/org/freedesktop/UDisks2/block_devices/";
    for (unsigned char c : kernelName) {
        if (std::isalnum(c)) {
            object.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", c);
            object += hex;
        }
    }
    return object;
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
        std::string source = MountSourceOf(WithoutSlash(root));
        v.block = source.empty() ? "" : BlockObjectOf(source);
        if (v.block.empty()) return -1; // not a mounted block device: nothing to eject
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
    return v && Unmount(*v);
}

bool AllowMediaRemoval(int handle) {
    return VolumeOf(handle) != nullptr;
}

bool EjectMedia(int handle) {
    EjectVolume *v = VolumeOf(handle);
    if (!v || !Unmount(*v)) return false;
    if (v->simulated) return SimulatedPowerOff(*v);
    std::string drive = DriveOf(v->block);
    if (drive.empty()) return false;
    std::string errorName;
    bool done = false;
    const char *driveInterface = "org.freedesktop.UDisks2.Drive";
    if (BoolProperty(drive, driveInterface, "CanPowerOff"))
        done = CallWithOptions(drive, driveInterface, "PowerOff", errorName);
    if (!done && BoolProperty(drive, driveInterface, "Ejectable"))
        done = CallWithOptions(drive, driveInterface, "Eject", errorName);
    if (done) DropVolume(v->letter);
    return done;
}

void CloseEjectVolume(int handle) {
    if (EjectVolume *v = VolumeOf(handle)) v->open = false;
    while (!volumes.empty() && !volumes.back().open)
        volumes.pop_back();
}

} // namespace os
