// Pop-up notifications: unread private messages, new forum topics, members who came online and a
// new version of the program, stacked in the lower right corner; and the hardware-scan notice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum NotificationKind : int {
    kNotifyMessages = 1, // unread private messages
    kNotifyTopic = 2,    // a new forum topic
    kNotifyMembers = 3,  // members who came online
    kNotifyUpdate = 4,   // a new version of the program
};

inline constexpr int kPopupSlotCount = 11;
inline constexpr int64_t kPopupLifetimeMs = 10000;
inline constexpr int kPopupWidth = 550;
inline constexpr int kPopupHeight = 100;
inline constexpr int kPopupOpacity = 220;
// Members' names stop here; "[...]" replaces the name that would pass it.
inline constexpr int kMemberRowLimit = 472;

struct NotificationMember {
    std::string name;
    int32_t rankLevel = 0;
};

// Built by the caller, copied into a slot.
struct NotificationRequest {
    int kind = 0;
    int32_t number = 0;                      // kind 1: the unread count
    std::string title;                       // kind 2: topic title
    std::string author;                      // kind 2: topic author
    std::string link;                        // kind 2: topic link below the forum's address
    std::vector<NotificationMember> members; // kind 3
};

struct PopupSlot {
    int kind = 0; // 0: free
    int64_t shownAt = 0;
    int window = -1;        // pop-up window, -1 when shown by the desktop's notification service
    int picture = -1;       // its picture gadget
    int image = -1;         // the drawn picture
    uint32_t desktopId = 0; // id given by the desktop's notification service
    NotificationRequest request;
};

struct MessageState {
    PopupSlot slots[kPopupSlotCount];
    int scanWindow = -1; // the hardware-scan notice
    int scanImage = -1;
    uint32_t scanDesktopId = 0;
};

MessageState &Messages();
// Closes every pop-up and the notice, empties the slots.
void ResetMessages();

// Milliseconds of a monotonic clock; tests replace it (nullptr restores the real one).
using PopupClock = int64_t (*)();
void SetPopupClock(PopupClock clock);
int64_t PopupNow();

// Opens a pop-up for the request in the lowest free slot, or ignores it (kind outside 1 to 4, a
// second kind 1 or 4, no free slot). Returns the slot used, -1 when ignored.
int ShowNotification(const NotificationRequest &request);
// Turns what the polling workers left (new topics, new members, unread messages) into pop-ups
// and resets their counts.
void ShowPendingNotifications();
// After each event of the main loop: a click on a pop-up runs its action and closes it; any other
// event closes the pop-ups shown for longer than the lifetime.
void HandlePopupEvent(int event, int eventType, int window, int gadget);
// Empties slot n without closing anything.
void ReleaseSlot(int n);
// Closes the pop-up of slot n (when still open) and releases it.
void ClosePopup(int n);
// Slot of a pop-up window, -1 when the window is none of them.
int SlotOfWindow(int window);

// Screen position of slot n: 552 pixels left of the primary screen's right edge, 102 x (n + 1)
// above the bottom of its available area.
int SlotX(int n);
int SlotY(int n);

// Where the pop-ups go: own windows, or the desktop's notification service when the session
// cannot place windows (Wayland), or when NAVIKIT_NOTIFICATIONS=desktop asks for it.
bool PopupsThroughDesktop();

// The texts of a pop-up, as drawn: heading, body lines and footer.
std::string PopupHeading(int kind);
std::vector<std::string> PopupBody(const NotificationRequest &request);
inline constexpr const char *kPopupFooter = "Information de Geomundo NaviKit V3.4.2";

// Draws the pop-up picture of a request into an image of 550 x 100.
void DrawPopupPicture(int image, const NotificationRequest &request);
// The members' names placed on the row: x of each name kept, and whether "[...]" ends it.
struct MemberRow {
    std::vector<int> x; // one per name drawn
    bool truncated = false;
    int ellipsisX = 0;
};
MemberRow LayoutMemberRow(const std::vector<int> &nameWidths, int startX, int gap);

// "Recherche de modification matériel :" notice centred on the main window while devices are
// rescanned.
void ShowHardwareScanNotice();
void HideHardwareScanNotice();
