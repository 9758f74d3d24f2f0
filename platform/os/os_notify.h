// The desktop's notification service (org.freedesktop.Notifications on the session bus), for
// sessions where the program cannot place its own pop-up windows (Wayland).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Shows a notification with a default action (a click on it) that expires after timeoutMs (0: the
// service decides). Returns the service's id, 0 when no service answered.
uint32_t ShowDesktopNotification(const std::string &appName, const std::string &summary,
                                 const std::string &body, int timeoutMs);
// Asks the service to close a notification it still shows.
void CloseDesktopNotification(uint32_t id);

struct DesktopNotificationEvent {
    uint32_t id = 0;
    bool clicked = false; // the default action was invoked; otherwise the notification closed
};
// What happened to our notifications since the last call. Never blocks.
std::vector<DesktopNotificationEvent> TakeDesktopNotificationEvents();
// Drops the session-bus connection (the next call connects again, to DBUS_SESSION_BUS_ADDRESS).
void ResetDesktopNotifications();

} // namespace os
