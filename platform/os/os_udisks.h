// A small client of udisks2 on the system bus: the questions the volume list asks (is this block
// device the user's media?) and the calls of the eject (unmount, power off, eject, delete a loop).
#pragma once

#include <optional>
#include <string>

struct DBusConnection;

namespace os {

// udisks2 object path of a block device's kernel name: "sdb1", "dm-0" -> ".../block_devices/dm_2d0".
std::string UdisksBlockObject(const std::string &kernelName);
// The same from a device node ("/dev/sdb1", "/dev/disk/by-uuid/..."); "" when it is no device node.
std::string UdisksBlockObjectOfNode(const std::string &node);

// The error udisks2 (or the bus) answered: its D-Bus name and text.
struct UdisksFailure {
    std::string name;
    std::string text;
};

// One private connection to the system bus for a few calls in a row, closed when the object goes.
class Udisks {
  public:
    // startService: the bus may start udisks2 for these calls (a user's command); without it only a
    // running udisks2 answers, so that listing the volumes never starts a system service.
    explicit Udisks(bool startService);
    ~Udisks();
    Udisks(const Udisks &) = delete;
    Udisks &operator=(const Udisks &) = delete;

    bool connected() const { return connection_ != nullptr; }
    // Calls a method whose one argument is an empty options dictionary. On failure, failure() tells
    // why.
    bool Call(const std::string &object, const char *interface, const char *method);
    std::optional<bool> BoolProperty(const std::string &object, const char *interface, const char *name);
    // An object path property, "" for "/" (no such object); nothing when it cannot be read.
    std::optional<std::string> ObjectProperty(const std::string &object, const char *interface,
                                              const char *name);
    // True when the object offers the interface (its properties can be read).
    bool HasInterface(const std::string &object, const char *interface);
    const UdisksFailure &failure() const { return failure_; }

  private:
    DBusConnection *connection_ = nullptr;
    bool startService_;
    UdisksFailure failure_;
};

} // namespace os
