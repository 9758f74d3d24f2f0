// Pop-ups through the desktop's notification service, as on a Wayland session: a private session bus
// and a small notification service of the test's own stand in for the desktop.
#include "includes/include_connect.h"
#include "includes/include_message.h"
#include "platform/os/os_notify.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the fields the service keeps from one Notify call; id is the number the service gave back
// in its reply.
struct Notified {
    uint32_t id = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    int32_t timeout = 0;
};

// org.freedesktop.Notifications on the bus: records Notify and CloseNotification calls and emits
// ActionInvoked when the test "clicks".
class NotificationService {
  public:
    // Registers on the private bus and takes the notification name with DO_NOT_QUEUE, so the call
    // fails if another owner already holds the name. The serving thread starts only after both
    // steps succeed; on failure the open connection is left for the destructor to close.
    bool Start(const std::string &address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (!connection_ || !dbus_bus_register(connection_, &error)) {
            dbus_error_free(&error);
            return false;
        }
        const int owned = dbus_bus_request_name(connection_, "org.freedesktop.Notifications",
                                                DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
        if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    // The thread is joined before the connection is closed, because Serve keeps using the
    // connection until it sees stop_.
    ~NotificationService() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    // Returns a copy taken under the lock, because the serving thread appends to these lists at
    // the same time.
    std::vector<Notified> Shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    std::vector<uint32_t> Closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    // Only queues the id; the signals are sent later from the serving thread, so the bus
    // connection is used by that thread alone once Start returns.
    void Click(uint32_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        clicks_.push_back(id);
    }

  private:
    // The 20 ms timeout on read_write bounds how long it takes to notice stop_ and any queued
    // clicks. Clicks are swapped out under the lock and signalled outside it. For each click,
    // ActionInvoked with the "default" key comes first and NotificationClosed follows.
    void Serve() {
        while (!stop_) {
            dbus_connection_read_write(connection_, 20);
            while (DBusMessage *message = dbus_connection_pop_message(connection_)) {
                Handle(message);
                dbus_message_unref(message);
            }
            std::vector<uint32_t> clicks;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                clicks.swap(clicks_);
            }
            for (uint32_t id : clicks) {
                Signal("ActionInvoked", id, "default");
                Signal("NotificationClosed", id, nullptr);
            }
        }
    }
    // When action is given, the signal carries the id and that action string; with nullptr it
    // carries the id and the fixed reason value. The flush sends the signal at once instead of
    // waiting for the next read_write.
    void Signal(const char *name, dbus_uint32_t id, const char *action) {
        DBusMessage *signal =
            dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
        dbus_uint32_t reason = 2;
        if (action)
            dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action,
                                     DBUS_TYPE_INVALID);
        else
            dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                     DBUS_TYPE_INVALID);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_connection_flush(connection_);
        dbus_message_unref(signal);
    }
    // Notify is read by position, following the standard argument order. Field 3 is the summary,
    // field 4 the body, field 5 the action array and field 7 the timeout; the other fields are
    // stepped over. Notify is answered with a new id. CloseNotification only records the id it
    // names. Any other message gets no reply.
    void Handle(DBusMessage *message) {
        const char *interface = "org.freedesktop.Notifications";
        if (dbus_message_is_method_call(message, interface, "Notify")) {
            Notified n;
            DBusMessageIter args;
            dbus_message_iter_init(message, &args);
            const char *text = nullptr;
            // The iterator moves on after every field, including the ones that are skipped, so
            // each index keeps matching its argument position.
            for (int field = 0; field < 8; ++field, dbus_message_iter_next(&args)) {
                if (field == 3 || field == 4) {
                    dbus_message_iter_get_basic(&args, &text);
                    (field == 3 ? n.summary : n.body) = text;
                } else if (field == 5) {
                    DBusMessageIter list;
                    dbus_message_iter_recurse(&args, &list);
                    // The action array holds alternating keys and labels, and all of them are
                    // stored in one flat list, so actions[0] is the first key.
                    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
                        dbus_message_iter_get_basic(&list, &text);
                        n.actions.push_back(text);
                        dbus_message_iter_next(&list);
                    }
                } else if (field == 7) {
                    dbus_message_iter_get_basic(&args, &n.timeout);
                }
            }
            dbus_uint32_t id = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Ids start at 1 and increase by one on each call, so the first notification gets
                // 1 and no id is 0.
                n.id = id = ++lastId_;
                shown_.push_back(n);
            }
            DBusMessage *reply = dbus_message_new_method_return(message);
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            dbus_connection_send(connection_, reply, nullptr);
            dbus_message_unref(reply);
        } else if (dbus_message_is_method_call(message, interface, "CloseNotification")) {
            dbus_uint32_t id = 0;
            // No error object is passed; if the arguments cannot be read, id stays 0 and 0 is what
            // gets recorded.
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            std::lock_guard<std::mutex> lock(mutex_);
            closed_.push_back(id);
        }
    }

    DBusConnection *connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    uint32_t lastId_ = 0;
    std::vector<Notified> shown_;
    std::vector<uint32_t> closed_;
    std::vector<uint32_t> clicks_;
};

// FakeClock is installed as the pop-up clock, so pop-up expiry only moves when a test changes
// fakeNow.
int64_t fakeNow = 0;
int64_t FakeClock() {
    return fakeNow;
}

class DesktopPopupTest : public ::testing::Test {
  protected:
    // Starts a session bus of its own in a folder named after this process id. The forked child
    // asks to receive SIGTERM if the test process dies, and exits with 127 if dbus-daemon cannot
    // be started. The parent waits up to 200 × 10 ms = 2 s for the bus socket to appear. The
    // environment variables, the opener script and the fake clock are all set before the
    // notification service connects to that bus.
    void SetUp() override {
        dir_ = (fs::temp_directory_path() / ("navikit-dbus-" + std::to_string(getpid()))).string();
        fs::create_directories(dir_);
        const std::string address = "unix:path=" + dir_ + "/bus";
        daemon_ = fork();
        ASSERT_GE(daemon_, 0);
        if (daemon_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   ("--address=" + address).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !fs::exists(dir_ + "/bus"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(dir_ + "/bus")) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        setenv("NAVIKIT_NOTIFICATIONS", "desktop", 1);
        setenv("NAVIKIT_SERVICES", "127.0.0.1:9", 1);
        openedLog_ = dir_ + "/opened.log";
        const std::string opener = dir_ + "/opener.sh";
        // The script appends its first argument as one line of opened.log, so anything the program
        // opens through NAVIKIT_OPENER can be read back by Opened.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << openedLog_ << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        setenv("NAVIKIT_OPENER", opener.c_str(), 1);
        os::ResetDesktopNotifications();
        ResetMessages();
        fakeNow = 5000;
        SetPopupClock(FakeClock);
        ASSERT_TRUE(service_.Start(address));
    }
    // The bus daemon is stopped and reaped before its folder is removed; the notification service
    // itself is destroyed after this, together with the fixture.
    void TearDown() override {
        ResetMessages();
        SetPopupClock(nullptr);
        os::ResetDesktopNotifications();
        unsetenv("NAVIKIT_NOTIFICATIONS");
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Serves pop-up events until the condition holds (or two seconds passed).
    template <typename Condition> bool ServeUntil(Condition condition) {
        for (int i = 0; i < 200; ++i) {
            // Each pass runs the program's pop-up handling once, which is where click signals from
            // the service are received and handled.
            HandlePopupEvent(0, 0, -1, -1);
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Polls the log up to 100 times at 20 ms intervals, because the line appears only after the
    // opener script has run. It returns an empty list if nothing arrives in that time.
    std::vector<std::string> Opened() {
        std::vector<std::string> lines;
        for (int i = 0; i < 100 && lines.empty(); ++i) {
            std::ifstream in(openedLog_);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }

    std::string dir_;
    std::string openedLog_;
    pid_t daemon_ = -1;
    NotificationService service_;
};

// The title holds <, > and &, which must reach the body as &lt;, &gt; and &amp;. The pop-up takes
// slot 0 without a window of its own, and clicking it must free the slot and open the topic's
// address on the site.
TEST_F(DesktopPopupTest, ClickOnTheNotificationOpensTheTopic) {
    NotificationRequest request;
    request.kind = kNotifyTopic;
    request.title = "Radars <tronçons> & co";
    request.author = "Nanou";
    request.link = "viewtopic.php?t=7#p9";
    const int n = ShowNotification(request);
    ASSERT_EQ(n, 0);
    EXPECT_EQ(Messages().slots[n].window, -1) << "no window of our own";
    const auto shown = service_.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Nouveau Message sur 127.0.0.1 :");
    EXPECT_EQ(shown[0].body, "Titre: Radars &lt;tronçons&gt; &amp; co\nAuteur: Nanou");
    EXPECT_EQ(shown[0].timeout, 10000);
    ASSERT_GE(shown[0].actions.size(), 2u);
    EXPECT_EQ(shown[0].actions[0], "default");

    service_.Click(shown[0].id);
    // A slot kind of 0 means slot 0 was freed by the click's handling; this is checked before
    // reading the log.
    ASSERT_TRUE(ServeUntil([] { return Messages().slots[0].kind == 0; }));
    const auto opened = Opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], SiteUrl("//forum/viewtopic.php?t=7#p9"));
}

// A second private-message notice is refused while the first is shown. Once the clock passes the
// lifetime, a single event pass frees the slot and asks the service to close the same id.
TEST_F(DesktopPopupTest, RulesAndExpiryHoldAsForWindows) {
    NotificationRequest request;
    request.kind = kNotifyMessages;
    request.number = 4;
    ASSERT_EQ(ShowNotification(request), 0);
    EXPECT_EQ(ShowNotification(request), -1) << "one private-message notice at a time";
    // Starting at 5000, this puts the clock one millisecond past the end of the pop-up's lifetime,
    // so the next event pass must expire it.
    fakeNow += kPopupLifetimeMs + 1;
    HandlePopupEvent(0, 0, -1, -1);
    EXPECT_EQ(Messages().slots[0].kind, 0);
    const auto shown = service_.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(
        shown[0].body,
        "Vous avez actuellement 4 message(s) privé non lu...\nCliquez sur cette fenêtre pour consulter");
    // The service is asked to take it down, as it may keep notices longer than asked.
    for (int i = 0; i < 100 && service_.Closed().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(service_.Closed().size(), 1u);
    EXPECT_EQ(service_.Closed()[0], shown[0].id);
}

// The hardware-scan notice gets no window of its own (scanWindow stays -1); showing it must reach
// the service as one notification, and hiding it must close that notification.
TEST_F(DesktopPopupTest, HardwareScanNoticeGoesThroughTheServiceToo) {
    ShowHardwareScanNotice();
    EXPECT_EQ(Messages().scanWindow, -1);
    const auto shown = service_.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Recherche de modification matériel :");
    HideHardwareScanNotice();
    // CloseNotification is recorded on the service's thread, so the list is polled for up to a
    // second before it is checked.
    for (int i = 0; i < 100 && service_.Closed().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(service_.Closed().size(), 1u);
}

} // namespace
