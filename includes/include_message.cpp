// Pop-up notifications and the hardware-scan notice.
#include "includes/include_message.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_system.h"
#include "includes/include_update.h"
#include "platform/os/os_notify.h"
#include "platform/ui/ui.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ui::Colour kFill = 0xC0730E; // a Windows colour value: a blue
constexpr ui::Colour kShadow = ui::RGB(7, 57, 96);
constexpr ui::Colour kWhite = ui::RGB(255, 255, 255);
constexpr ui::Colour kYellow = ui::RGB(255, 255, 0);
constexpr ui::Colour kBlack = ui::RGB(0, 0, 0);
constexpr int kTextX = 80;
constexpr int kMemberGap = 8;
constexpr const char *kEllipsis = "[...]";
// How often the pop-ups are looked at while some are shown, whichever loop waits: an unclicked one
// goes at most this late.
constexpr int kPopupTickMs = 250;

// Milliseconds on the steady clock, unaffected by changes to the wall clock.
int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The default source of PopupNow; SetPopupClock replaces it, and a null clock there falls back to
// steady time.
PopupClock &Clock() {
    static PopupClock clock = SteadyMilliseconds;
    return clock;
}

// Text with its one-pixel darker shadow.
int ShadowText(ui::Canvas &canvas, int x, int y, const std::string &text, ui::Colour colour) {
    canvas.DrawText(x + 1, y + 1, text, kShadow);
    return canvas.DrawText(x, y, text, colour);
}

// Frame, fill and icon shared by the pop-ups and the hardware-scan notice.
void DrawPopupFrame(ui::Canvas &canvas, int kind) {
    canvas.Clear(kFill);
    canvas.BoxOutline(0, 0, kPopupWidth, kPopupHeight, kBlack);
    // The icon is picked by kind, e.g. "notify_3"; a missing picture leaves the frame without an
    // icon.
    const int icon = ProgramPicture("notify_" + std::to_string(kind));
    if (icon >= 0) canvas.DrawImage(icon, 4, 23);
}

// Each name is drawn in its rank's colour at the positions from LayoutMemberRow; names past the
// limit are dropped, and "[...]" goes where the first of them would have started.
void DrawMembers(ui::Canvas &canvas, const NotificationRequest &request, int y) {
    std::vector<int> widths;
    for (const NotificationMember &member : request.members)
        widths.push_back(canvas.TextWidth(member.name));
    const MemberRow row = LayoutMemberRow(widths, kTextX, kMemberGap);
    for (size_t i = 0; i < row.x.size(); ++i)
        ShadowText(canvas, row.x[i], y, request.members[i].name, RankColour(request.members[i].rankLevel));
    if (row.truncated) ShadowText(canvas, row.ellipsisX, y, kEllipsis, kWhite);
}

// The body lines joined by newlines, for the desktop notification service.
std::string JoinedBody(const NotificationRequest &request) {
    std::string text;
    for (const std::string &line : PopupBody(request))
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Draws the picture first, then opens the window invisible and shows it only after its gadget and
// opacity are set. On failure the image is freed and the gadget list restored, so the slot owns
// nothing.
bool OpenPopupWindow(PopupSlot &slot, int n) {
    slot.image = ui::CreateImage(ui::Any, kPopupWidth, kPopupHeight, kFill);
    if (slot.image < 0) return false;
    DrawPopupPicture(slot.image, slot.request);
    // Opening a window makes it the one that receives new gadgets: the main window's pages must
    // not lose theirs to a pop-up.
    const int previous = ui::CurrentGadgetList();
    const int flags = ui::kWindowTool | ui::kWindowStayOnTop | ui::kWindowBorderless | ui::kWindowInvisible;
    slot.window =
        ui::OpenWindow(ui::Any, SlotX(n), SlotY(n), kPopupWidth, kPopupHeight, kApplicationTitle, flags);
    if (slot.window < 0) {
        ui::FreeImage(slot.image);
        slot.image = -1;
        if (previous >= 0) ui::UseGadgetList(previous);
        return false;
    }
    // Its clicks are served by whichever loop waits, a modal window's too.
    ui::SetWindowAside(slot.window, true);
    ui::UseGadgetList(slot.window);
    slot.picture = ui::ImageGadget(ui::Any, 0, 0, kPopupWidth, kPopupHeight, slot.image);
    ui::SetGadgetCursor(slot.picture, ui::kCursorHand);
    if (previous >= 0) ui::UseGadgetList(previous);
    ui::SetWindowOpacity(slot.window, kPopupOpacity);
    ui::HideWindow(slot.window, false);
    return true;
}

// The desktop service's lifetime matches the window pop-ups'; an id of 0 means it was not shown.
bool OpenDesktopNotification(PopupSlot &slot) {
    slot.desktopId =
        os::ShowDesktopNotification(kApplicationTitle, PopupHeading(slot.request.kind),
                                    JoinedBody(slot.request), static_cast<int>(kPopupLifetimeMs));
    return slot.desktopId != 0;
}

// What a click on a pop-up of this kind opens or starts.
void RunClick(const NotificationRequest &request) {
    switch (request.kind) {
    case kNotifyMessages:
        Launch(SiteUrl("//forum/ucp.php?i=pm&folder=inbox"), "", "", "");
        break;
    case kNotifyTopic:
        Launch(SiteUrl("//forum/" + request.link), "", "", "");
        break;
    case kNotifyUpdate:
        RunUpdate();
        break;
    default:
        break;
    }
}

void ClickSlot(int n) {
    // The slot goes first: the update window runs a loop of its own that serves pop-up events too.
    const NotificationRequest request = Messages().slots[n].request;
    ClosePopup(n);
    RunClick(request);
}

// Matches each service event by id against slots shown through the desktop (window -1). A click
// runs ClickSlot; a dismissal only releases the slot, since the notification is already gone. One
// event settles at most one slot.
void ServeDesktopEvents() {
    for (const os::DesktopNotificationEvent &event : os::TakeDesktopNotificationEvents()) {
        for (int n = 0; n < kPopupSlotCount; ++n) {
            PopupSlot &slot = Messages().slots[n];
            if (slot.kind == 0 || slot.window >= 0 || slot.desktopId != event.id) continue;
            if (event.clicked) {
                ClickSlot(n);
            } else {
                slot.desktopId = 0; // already gone from the screen
                ReleaseSlot(n);
            }
            break;
        }
    }
}

} // namespace

MessageState &Messages() {
    static MessageState state;
    return state;
}

// Closes every pop-up and the scan notice before the state is reset, so no window or image is left
// without an owner.
void ResetMessages() {
    for (int n = 0; n < kPopupSlotCount; ++n)
        ClosePopup(n);
    HideHardwareScanNotice();
    Messages() = MessageState{};
}

void SetPopupClock(PopupClock clock) {
    Clock() = clock ? clock : SteadyMilliseconds;
}

int64_t PopupNow() {
    return Clock()();
}

// Every slot shares one x, 552 pixels left of the desktop's right edge.
int SlotX(int n) {
    (void)n;
    return ui::DesktopX() + ui::DesktopWidth() - 552;
}

// Slots stack upward from the bottom 102 pixels apart: slot 0 starts 102 above the bottom, slot 1
// starts 204 above.
int SlotY(int n) {
    return ui::DesktopY() + ui::DesktopHeight() - 102 * (n + 1);
}

// NAVIKIT_NOTIFICATIONS set to "desktop" or "window" decides; any other value or none falls back
// to the platform name.
bool PopupsThroughDesktop() {
    const char *choice = std::getenv("NAVIKIT_NOTIFICATIONS");
    if (choice && std::strcmp(choice, "desktop") == 0) return true;
    if (choice && std::strcmp(choice, "window") == 0) return false;
    // "wayland", "wayland-egl", "wayland-brcm"...: every Wayland platform plug-in.
    return ui::PlatformName().rfind("wayland", 0) == 0;
}

std::string PopupHeading(int kind) {
    switch (kind) {
    case kNotifyMessages:
        return "Information des Messages privés :";
    case kNotifyTopic:
        return "Nouveau Message sur " + SiteDomainName() + " :";
    case kNotifyMembers:
        return "Nouveaux Utilisateurs en ligne :";
    case kNotifyUpdate:
        return "Information de mise à jour logiciel :";
    default:
        return "";
    }
}

std::vector<std::string> PopupBody(const NotificationRequest &request) {
    switch (request.kind) {
    case kNotifyMessages:
        return {"Vous avez actuellement " + std::to_string(request.number) + " message(s) privé non lu...",
                "Cliquez sur cette fenêtre pour consulter"};
    case kNotifyTopic:
        return {"Titre: " + request.title, "Auteur: " + request.author};
    case kNotifyMembers: {
        std::string names;
        for (const NotificationMember &member : request.members)
            names += (names.empty() ? "" : ", ") + member.name;
        return {names};
    }
    case kNotifyUpdate:
        return {"Une nouvelle mise à jour est disponible, Voulez-vous la télécharger?",
                "Cliquez sur cette fenêtre pour executer la mise à jour..."};
    default:
        return {};
    }
}

// Places names left to right, stopping at the first that would pass kMemberRowLimit. With startX
// 80, gap 8 and widths 100 and 200, the names go at 80 and 188, and a third starts at 396, or the
// ellipsis does when it does not fit.
MemberRow LayoutMemberRow(const std::vector<int> &nameWidths, int startX, int gap) {
    MemberRow row;
    int x = startX;
    for (int width : nameWidths) {
        if (x + width > kMemberRowLimit) {
            row.truncated = true;
            row.ellipsisX = x;
            break;
        }
        row.x.push_back(x);
        x += width + gap;
    }
    return row;
}

// A canvas that cannot open leaves the image as it was.
void DrawPopupPicture(int image, const NotificationRequest &request) {
    ui::Canvas canvas(image);
    if (!canvas.Ok()) return;
    DrawPopupFrame(canvas, request.kind);
    canvas.SetFont(kFontButton);
    ShadowText(canvas, kTextX, 8, PopupHeading(request.kind), kWhite);
    canvas.SetFont(kFontSmall);
    switch (request.kind) {
    case kNotifyMessages:
    case kNotifyUpdate: {
        const std::vector<std::string> body = PopupBody(request);
        // PopupBody gives exactly two lines for these two kinds.
        ShadowText(canvas, kTextX, 36, body[0], kWhite);
        ShadowText(canvas, kTextX, 54, body[1], kYellow);
        break;
    }
    case kNotifyTopic:
        ShadowText(canvas, ShadowText(canvas, kTextX, 36, "Titre: ", kWhite), 36, request.title, kYellow);
        ShadowText(canvas, ShadowText(canvas, kTextX, 54, "Auteur: ", kWhite), 54, request.author, kYellow);
        break;
    case kNotifyMembers:
        DrawMembers(canvas, request, 42);
        break;
    default:
        break;
    }
    ShadowText(canvas, kTextX, 78, kPopupFooter, kYellow);
}

// Returns the slot used, or -1. It refuses kinds out of range and a second messages or update
// pop-up while one of that kind shows; topic pop-ups may repeat. Messages, topic and update
// pop-ups count toward the slot limit, and a free slot is needed in any case.
int ShowNotification(const NotificationRequest &request) {
    if (request.kind < kNotifyMessages || request.kind > kNotifyUpdate) return -1;
    MessageState &state = Messages();
    int busy = 0, free = -1;
    for (int n = 0; n < kPopupSlotCount; ++n) {
        const int kind = state.slots[n].kind;
        if (kind != 0 && kind == request.kind && (kind == kNotifyMessages || kind == kNotifyUpdate))
            return -1;
        if (kind == kNotifyMessages || kind == kNotifyTopic || kind == kNotifyUpdate) ++busy;
        if (kind == 0 && free < 0) free = n;
    }
    if (busy >= kPopupSlotCount || free < 0) return -1;
    PopupSlot &slot = state.slots[free];
    // The slot is cleared before use, so nothing from an earlier pop-up remains.
    slot = PopupSlot{};
    slot.kind = request.kind;
    slot.request = request;
    // Without a notification service the pop-up still shows, in a window of our own.
    const bool shown =
        (PopupsThroughDesktop() && OpenDesktopNotification(slot)) || OpenPopupWindow(slot, free);
    if (!shown) {
        slot = PopupSlot{};
        return -1;
    }
    slot.shownAt = PopupNow();
    // Expiry and the desktop service's answers are looked at from every loop while pop-ups show.
    ui::SetAsideHandler(HandlePopupEvent);
    // Starts the periodic call of HandlePopupEvent that lets pop-ups expire; HandlePopupEvent
    // stops it once no slot is in use.
    ui::SetAsideTick(kPopupTickMs);
    return free;
}

// Turns the site's pending counters into pop-ups, then zeroes each counter even when slots were
// full, so nothing is announced twice.
void ShowPendingNotifications() {
    SiteData &site = Site();
    if (site.newTopicCount > 0) {
        // The counts come from another module's worker: never trust them past the list's end.
        const int count = std::min<int>(site.newTopicCount, site.topicCount());
        // Topics are 1-based; one pop-up per new topic until the slots run out.
        for (int i = 1; i <= count; ++i) {
            const ForumTopic &topic = site.topics[static_cast<size_t>(i)];
            NotificationRequest request;
            request.kind = kNotifyTopic;
            request.title = topic.title;
            request.author = topic.author;
            request.link = topic.link;
            ShowNotification(request);
        }
        site.newTopicCount = 0;
    }
    if (site.newUserCount > 0) {
        NotificationRequest request;
        request.kind = kNotifyMembers;
        // newUserIndexes starts at index 1; an index outside the online list is skipped, and a
        // list with no valid index shows nothing.
        for (size_t i = 1; i < site.newUserIndexes.size(); ++i) {
            const int32_t index = site.newUserIndexes[i];
            if (index < 1 || index > site.onlineUserCount()) continue;
            const OnlineUser &user = site.onlineUsers[static_cast<size_t>(index)];
            request.members.push_back({user.name, user.rankLevel});
        }
        if (!request.members.empty()) ShowNotification(request);
        site.newUserCount = 0;
    }
    if (site.messagesToAnnounce > 0) {
        NotificationRequest request;
        request.kind = kNotifyMessages;
        request.number = site.messagesToAnnounce;
        ShowNotification(request);
        site.messagesToAnnounce = 0;
    }
}

// Clears the slot without closing anything; ClosePopup is the one that frees resources.
void ReleaseSlot(int n) {
    if (n < 0 || n >= kPopupSlotCount) return;
    Messages().slots[n] = PopupSlot{};
}

// Each resource is freed only if it still exists, so closing a slot twice is harmless.
void ClosePopup(int n) {
    if (n < 0 || n >= kPopupSlotCount) return;
    PopupSlot &slot = Messages().slots[n];
    if (slot.window >= 0 && ui::IsWindow(slot.window)) ui::CloseWindow(slot.window);
    if (slot.image >= 0 && ui::IsImage(slot.image)) ui::FreeImage(slot.image);
    if (slot.desktopId != 0) os::CloseDesktopNotification(slot.desktopId);
    ReleaseSlot(n);
}

int SlotOfWindow(int window) {
    if (window < 0) return -1;
    for (int n = 0; n < kPopupSlotCount; ++n)
        if (Messages().slots[n].kind != 0 && Messages().slots[n].window == window) return n;
    return -1;
}

// Runs from every waiting loop. A left click on a pop-up's picture runs its action and returns;
// otherwise it serves the desktop service's events, then closes slots shown longer than
// kPopupLifetimeMs.
void HandlePopupEvent(int event, int eventType, int window, int gadget) {
    const int n = SlotOfWindow(window);
    if (n >= 0 && event == ui::kEventGadget && gadget == Messages().slots[n].picture &&
        eventType == ui::kTypeLeftClick) {
        ClickSlot(n);
        return;
    }
    ServeDesktopEvents();
    const int64_t now = PopupNow();
    bool shown = false;
    for (int i = 0; i < kPopupSlotCount; ++i) {
        const PopupSlot &slot = Messages().slots[i];
        if (slot.kind != 0 && now - slot.shownAt > kPopupLifetimeMs) ClosePopup(i);
        // Read after ClosePopup, so a slot just expired counts as empty; the tick stops when none
        // is left.
        shown = shown || slot.kind != 0;
    }
    if (!shown) ui::SetAsideTick(0);
}

// Replaces any earlier notice. Through the desktop it has no time limit; otherwise it is a window
// centred on the main window.
void ShowHardwareScanNotice() {
    MessageState &state = Messages();
    HideHardwareScanNotice();
    const char *heading = "Recherche de modification matériel :";
    const char *text = "La navi-kit analyse les informations des périphériques...";
    if (PopupsThroughDesktop()) {
        state.scanDesktopId = os::ShowDesktopNotification(kApplicationTitle, heading, text, 0);
        return;
    }
    state.scanImage = ui::CreateImage(ui::Any, kPopupWidth, kPopupHeight, kFill);
    if (state.scanImage < 0) return;
    {
        ui::Canvas canvas(state.scanImage);
        // If drawing fails, the image stays recorded and HideHardwareScanNotice frees it later.
        if (!canvas.Ok()) return;
        DrawPopupFrame(canvas, kNotifyMessages);
        canvas.SetFont(kFontButton);
        ShadowText(canvas, kTextX, 20, heading, kWhite);
        canvas.SetFont(kFontSmall);
        ShadowText(canvas, kTextX, 52, text, kYellow);
    }
    const int flags = ui::kWindowTool | ui::kWindowStayOnTop | ui::kWindowBorderless |
                      ui::kWindowCenteredOnParent | ui::kWindowInvisible;
    const int previous = ui::CurrentGadgetList();
    state.scanWindow =
        ui::OpenWindow(ui::Any, 0, 0, kPopupWidth, kPopupHeight, kApplicationTitle, flags, kMainWindow);
    if (state.scanWindow < 0) {
        if (previous >= 0) ui::UseGadgetList(previous);
        return;
    }
    ui::UseGadgetList(state.scanWindow);
    ui::ImageGadget(ui::Any, 0, 0, kPopupWidth, kPopupHeight, state.scanImage);
    if (previous >= 0) ui::UseGadgetList(previous);
    ui::SetWindowOpacity(state.scanWindow, kPopupOpacity);
    ui::HideWindow(state.scanWindow, false);
}

// Resets the ids after freeing, so a second call does nothing.
void HideHardwareScanNotice() {
    MessageState &state = Messages();
    if (state.scanWindow >= 0 && ui::IsWindow(state.scanWindow)) ui::CloseWindow(state.scanWindow);
    if (state.scanImage >= 0 && ui::IsImage(state.scanImage)) ui::FreeImage(state.scanImage);
    if (state.scanDesktopId != 0) os::CloseDesktopNotification(state.scanDesktopId);
    state.scanWindow = -1;
    state.scanImage = -1;
    state.scanDesktopId = 0;
}
