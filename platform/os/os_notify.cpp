// Desktop notifications over D-Bus, with libdbus on a private session-bus connection.
#include "platform/os/os_notify.h"

#include <dbus/dbus.h>

namespace os {
namespace {

constexpr const char *kService = "org.freedesktop.Notifications";
constexpr const char *kPath = "/org/freedesktop/Notifications";
constexpr const char *kInterface = "org.freedesktop.Notifications";
// Bound on the blocking Notify call; when it passes, no notification id is returned.
constexpr int kCallTimeoutMs = 3000;

// The one connection every function here shares; only Connect opens it and only Disconnect
// releases it, the others use it as it is.
DBusConnection *&Connection() {
    static DBusConnection *connection = nullptr;
    return connection;
}

void Disconnect() {
    DBusConnection *&connection = Connection();
    if (!connection) return;
    // A private connection is closed before its last reference is dropped, as libdbus asks of
    // private connections.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    connection = nullptr;
}

DBusConnection *Connect() {
    DBusConnection *&connection = Connection();
    // A connection the bus has dropped is released and a new one is opened within the same call.
    if (connection && !dbus_connection_get_is_connected(connection)) Disconnect();
    if (connection) return connection;
    DBusError error;
    dbus_error_init(&error);
    // A private connection: closing it never disturbs another user of the shared one.
    connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        dbus_error_free(&error);
        return nullptr;
    }
    // Without this, libdbus would end the whole process when the session bus goes away.
    dbus_connection_set_exit_on_disconnect(connection, false);
    // Lets ActionInvoked and NotificationClosed signals reach this connection for
    // TakeDesktopNotificationEvents; an error adding the match is only freed.
    dbus_bus_add_match(connection, "type='signal',interface='org.freedesktop.Notifications'", &error);
    dbus_error_free(&error);
    return connection;
}

// Servers that support body markup would read "<" and "&" as tags and entities.
std::string EscapeMarkup(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// libdbus aborts the process on invalid UTF-8 in a string argument.
std::string ValidUtf8(const std::string &text) {
    // The whole string, not just its bad bytes, becomes "?" when it is not valid UTF-8.
    return dbus_validate_utf8(text.c_str(), nullptr) ? text : std::string("?");
}

} // namespace

// The server's id for the notification, or 0 when the connection, the message or the reply fails;
// CloseDesktopNotification ignores 0.
uint32_t ShowDesktopNotification(const std::string &appName, const std::string &summary,
                                 const std::string &body, int timeoutMs) {
    DBusConnection *connection = Connect();
    if (!connection) return 0;
    DBusMessage *call = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (!call) return 0;
    // The body is escaped before the check; escaping only adds ASCII, so it does not change
    // whether the text is valid.
    const std::string app = ValidUtf8(appName), title = ValidUtf8(summary),
                      text = ValidUtf8(EscapeMarkup(body));
    const char *appText = app.c_str(), *icon = "navikit", *titleText = title.c_str(),
               *bodyText = text.c_str();
    // A key and its label; "default" is the key matched in TakeDesktopNotificationEvents.
    const char *actions[] = {"default", "Ouvrir"};
    const char **actionList = actions;
    dbus_uint32_t replaces = 0;
    dbus_int32_t timeout = timeoutMs;
    DBusMessageIter args, hints;
    dbus_message_iter_init_append(call, &args);
    // The order follows the Notify arguments: application, id to replace (0 for a new one), icon,
    // summary, body, actions, hints, time-out; && stops at the first failure.
    bool ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &appText) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &titleText) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyText);
    if (ok) {
        DBusMessageIter list;
        ok = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
        for (int i = 0; ok && i < 2; ++i)
            ok = dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &actionList[i]);
        ok = ok && dbus_message_iter_close_container(&args, &list);
    }
    // The hints dictionary stays empty but must still be sent for the call to match its signature.
    ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
         dbus_message_iter_close_container(&args, &hints) &&
         dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    uint32_t id = 0;
    if (ok) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage *reply =
            dbus_connection_send_with_reply_and_block(connection, call, kCallTimeoutMs, &error);
        if (reply) {
            dbus_uint32_t answer = 0;
            if (dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &answer, DBUS_TYPE_INVALID))
                id = answer;
            dbus_message_unref(reply);
        }
        dbus_error_free(&error);
    }
    dbus_message_unref(call);
    return id;
}

void CloseDesktopNotification(uint32_t id) {
    // Uses only an existing connection and never opens one.
    DBusConnection *connection = Connection();
    if (!connection || id == 0) return;
    DBusMessage *call = dbus_message_new_method_call(kService, kPath, kInterface, "CloseNotification");
    if (!call) return;
    dbus_uint32_t value = id;
    if (dbus_message_append_args(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
        // No reply is awaited, and the flush sends the message now rather than at the next read.
        dbus_message_set_no_reply(call, true);
        dbus_connection_send(connection, call, nullptr);
        dbus_connection_flush(connection);
    }
    dbus_message_unref(call);
}

std::vector<DesktopNotificationEvent> TakeDesktopNotificationEvents() {
    std::vector<DesktopNotificationEvent> events;
    DBusConnection *connection = Connection();
    if (!connection) return events;
    // A time-out of 0 reads what is already waiting without blocking.
    dbus_connection_read_write(connection, 0);
    // Every queued message is popped and released, other messages included, which are dropped
    // without an event.
    while (DBusMessage *message = dbus_connection_pop_message(connection)) {
        dbus_uint32_t id = 0;
        if (dbus_message_is_signal(message, kInterface, "ActionInvoked")) {
            const char *action = nullptr;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action,
                                      DBUS_TYPE_INVALID) &&
                action && std::string(action) == "default")
                events.push_back({id, true});
        } else if (dbus_message_is_signal(message, kInterface, "NotificationClosed")) {
            dbus_uint32_t reason = 0;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                      DBUS_TYPE_INVALID))
                events.push_back({id, false});
        }
        dbus_message_unref(message);
    }
    return events;
}

// Until ShowDesktopNotification opens a new connection, CloseDesktopNotification and
// TakeDesktopNotificationEvents return at once.
void ResetDesktopNotifications() {
    Disconnect();
}

} // namespace os
