/*
 * Maps block devices to udisks2 object paths and talks to udisks2 over a private system-bus
 * connection that a Udisks object opens in its constructor and closes in its destructor. Call,
 * BoolProperty, ObjectProperty and HasInterface each build one method call and hand it to Send,
 * which blocks for the answer, consumes the message and records any error, and then they unpack
 * the reply. The startService_ flag becomes every message's auto-start setting. failure_ holds the
 * last recorded error: the constructor and the first three methods write it, while HasInterface
 * discards its own.
 */
#include "platform/os/os_udisks.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dbus/dbus.h>

namespace os {

namespace {

constexpr const char *kService = "org.freedesktop.UDisks2";
constexpr const char *kProperties = "org.freedesktop.DBus.Properties";
// An unmount waits for the data to reach the medium: a slow stick may take a while.
constexpr int kCallTimeoutMs = 60000;
// Property reads give up after five seconds, against a minute for a method call.
constexpr int kQuestionTimeoutMs = 5000;

} // namespace

// Bytes are read as unsigned char, so isalnum gets a valid argument and bytes above 127 print as
// exactly two hex digits.
std::string UdisksBlockObject(const std::string &kernelName) {
    // udisks2 keeps letters and digits of the kernel name and writes other bytes as _xx.
    std::string object = "/org/freedesktop/UDisks2/block_devices/";
    for (unsigned char c : kernelName) {
        if (std::isalnum(c)) {
            object.push_back(static_cast<char>(c));
        } else {
            // Four bytes fit the underscore, two hex digits and the terminating NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", c);
            object += hex;
        }
    }
    return object;
}

// realpath follows links such as /dev/disk/by-uuid/... to the real node, and the part after the
// last slash is taken as the kernel name, so "/dev/sdb1" gives "sdb1". The result is "" when the
// path cannot be resolved or does not lie under /dev/.
std::string UdisksBlockObjectOfNode(const std::string &node) {
    char resolved[PATH_MAX];
    if (!realpath(node.c_str(), resolved)) return "";
    const std::string name = resolved;
    if (name.rfind("/dev/", 0) != 0 || name.size() <= 5) return "";
    return UdisksBlockObject(name.substr(name.rfind('/') + 1));
}

// On failure connection_ stays null and failure_ gets the bus error, or a fallback name and text
// when the error carries none; every later method then returns false or an empty optional.
Udisks::Udisks(bool startService) : startService_(startService) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection: these calls are rare and must not disturb a shared one of the process.
    connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!connection_) {
        failure_ = {error.name ? error.name : "org.freedesktop.DBus.Error.NoServer",
                    error.message ? error.message : "system bus unreachable"};
    } else {
        // Turned off so that losing the bus does not end the whole process.
        dbus_connection_set_exit_on_disconnect(connection_, false);
    }
    dbus_error_free(&error);
}

// A private connection has to be closed before its last reference is dropped, hence close and then
// unref.
Udisks::~Udisks() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

namespace {

// Sends a call and waits for its answer; nullptr with `failure` filled when there is none.
DBusMessage *Send(DBusConnection *connection, DBusMessage *call, bool startService, int timeoutMs,
                  UdisksFailure &failure) {
    dbus_message_set_auto_start(call, startService);
    DBusError error;
    dbus_error_init(&error);
    // Blocks up to timeoutMs; on a timeout or an error reply it returns null and the error holds
    // the D-Bus error name.
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(connection, call, timeoutMs, &error);
    dbus_message_unref(call);
    // failure is written only when no reply came, so an earlier error stays in place across later
    // successes.
    if (!reply) failure = {error.name ? error.name : "", error.message ? error.message : ""};
    dbus_error_free(&error);
    return reply;
}

} // namespace

// The single argument is an a{sv} array opened and closed at once, an empty options dictionary.
// Only the arrival of a reply counts as success; its body is not read. With no connection, or when
// the message cannot be built, it returns false without touching failure_.
bool Udisks::Call(const std::string &object, const char *interface, const char *method) {
    if (!connection_) return false;
    DBusMessage *call = dbus_message_new_method_call(kService, object.c_str(), interface, method);
    if (!call) return false;
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    dbus_message_iter_close_container(&args, &options);
    DBusMessage *reply = Send(connection_, call, startService_, kCallTimeoutMs, failure_);
    if (!reply) return false;
    dbus_message_unref(reply);
    return true;
}

namespace {

// Reads one property of an object; `read` gets the iterator of its value, or is not called.
template <typename Read>
void GetProperty(DBusConnection *connection, bool startService, UdisksFailure &failure,
                 const std::string &object, const char *interface, const char *name, Read read) {
    if (!connection) return;
    DBusMessage *call = dbus_message_new_method_call(kService, object.c_str(), kProperties, "Get");
    if (!call) return;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage *reply = Send(connection, call, startService, kQuestionTimeoutMs, failure);
    if (!reply) return;
    DBusMessageIter it, value;
    // Properties.Get answers one variant; read gets its contents only when the first argument
    // really is a variant, otherwise the caller's result stays empty.
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &value);
        read(value);
    }
    dbus_message_unref(reply);
}

} // namespace

// Empty when the read failed or the value is no boolean; the wire boolean is a dbus_bool_t, so it
// is compared with zero.
std::optional<bool> Udisks::BoolProperty(const std::string &object, const char *interface, const char *name) {
    std::optional<bool> answer;
    GetProperty(connection_, startService_, failure_, object, interface, name, [&](DBusMessageIter &value) {
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) return;
        dbus_bool_t flag = false;
        dbus_message_iter_get_basic(&value, &flag);
        answer = flag != 0;
    });
    return answer;
}

std::optional<std::string> Udisks::ObjectProperty(const std::string &object, const char *interface,
                                                  const char *name) {
    std::optional<std::string> path;
    GetProperty(connection_, startService_, failure_, object, interface, name, [&](DBusMessageIter &value) {
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_OBJECT_PATH) return;
        const char *text = nullptr;
        dbus_message_iter_get_basic(&value, &text);
        path = text ? text : "";
    });
    // An empty optional never equals "/", so a value that could not be read stays empty rather
    // than turning into "".
    if (path == "/") path = "";
    return path;
}

// Asks GetAll for the interface: any reply counts as yes, any error as no. The error goes to a
// local and is dropped, so failure_ keeps what an earlier call left.
bool Udisks::HasInterface(const std::string &object, const char *interface) {
    if (!connection_) return false;
    DBusMessage *call = dbus_message_new_method_call(kService, object.c_str(), kProperties, "GetAll");
    if (!call) return false;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    UdisksFailure ignored; // "no such interface" is the answer, not a failure
    DBusMessage *reply = Send(connection_, call, startService_, kQuestionTimeoutMs, ignored);
    if (!reply) return false;
    dbus_message_unref(reply);
    return true;
}

} // namespace os
