// Windows, their timers, keyboard shortcuts and status bars.
#include "platform/ui/ui_internal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

namespace ui {

using namespace detail;

// Keeps each window as a record in S().windows, keyed by its number; its UiWindow holds an inner
// central widget where gadgets go, and the inner widget's size is what WindowWidth and
// WindowHeight report. OpenWindow replaces any window already using the number and makes the new
// one the current gadget list. CloseWindow first closes child windows, then drops the window's
// gadgets, its menu-bar menus and its queued events before deleting the widget. Timers and
// shortcuts do not call the program: they push kEventTimer and kEventMenu events onto the shared
// queue. A status bar is a single label per window, found by its status bar number.
static Qt::WindowFlags FlagsFor(int flags) {
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint;
    if (flags & kWindowTool) f |= Qt::Tool;
    if (flags & kWindowBorderless)
        f |= Qt::FramelessWindowHint;
    else
        f |= Qt::WindowTitleHint;
    if (flags & kWindowStayOnTop) f |= Qt::WindowStaysOnTopHint;
    if (flags & (kWindowSystemMenu | kWindowMinimiseBox | kWindowMaximiseBox))
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (flags & kWindowMinimiseBox) f |= Qt::WindowMinimizeButtonHint;
    if (flags & kWindowMaximiseBox) f |= Qt::WindowMaximizeButtonHint;
    return f;
}

// Lays out a window that is not shown yet, so that its inner size is right from the start.
static void Settle(WindowRecord &record) {
    // Activating the layout computes the inner widget's size without showing the window, so size
    // reads are correct even while the window is hidden.
    if (record.window && record.window->layout()) record.window->layout()->activate();
}

int OpenWindow(int win, int x, int y, int w, int h, const std::string &title, int flags, int parent) {
    // Returns -1 when there is no QApplication or the size is negative; otherwise it returns the
    // number that Resolve gives back.
    if (!qApp || w < 0 || h < 0) return -1;
    win = Resolve(win);
    // Reopening a number closes the old window completely, including its children, gadgets and
    // pending events.
    if (IsWindow(win)) CloseWindow(win);
    WindowRecord *parentRecord = FindWindow(parent);
    auto *window = new UiWindow(win, parentRecord ? parentRecord->window.data() : nullptr, FlagsFor(flags));
    window->setWindowTitle(Q(title));
    // Tool windows (pop-ups, about) do not take the focus by merely appearing; the program
    // activates them itself when it wants to.
    if (flags & kWindowTool) window->setAttribute(Qt::WA_ShowWithoutActivating);
    auto *inner = new QWidget(window);
    inner->setMouseTracking(true);
    window->setCentralWidget(inner);
    window->setMouseTracking(true);
    // Without kWindowSizeable, min and max size are equal, so the user cannot resize the window;
    // ResizeWindow relies on that equality.
    if (flags & kWindowSizeable)
        window->resize(w, h);
    else
        window->setFixedSize(w, h);
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Example: parent frame at x=100 with width 800 and w=400 gives x = 100 + (800-400)/2 = 300.
    // Asking to centre on the parent when there is none falls through to centring on the screen's
    // available area.
    if ((flags & kWindowCenteredOnParent) && parentRecord) {
        QRect p = parentRecord->window->frameGeometry();
        x = p.x() + (p.width() - w) / 2;
        y = p.y() + (p.height() - h) / 2;
    } else if (flags & (kWindowCentered | kWindowCenteredOnParent)) {
        x = area.x() + (area.width() - w) / 2;
        y = area.y() + (area.height() - h) / 2;
    }
    window->move(x, y);
    // operator[] creates the entry if needed, and the reset clears anything left from an earlier
    // window with this number.
    WindowRecord &record = S().windows[win];
    record = WindowRecord{};
    record.window = window;
    record.inner = inner;
    // The new window becomes the current gadget list, so gadgets created next go into it.
    S().gadgetList = win;
    Settle(record);
    if (!(flags & kWindowInvisible)) {
        if (flags & kWindowMaximised)
            window->showMaximized();
        else
            window->show();
    } else if (flags & kWindowMaximised) {
        // A hidden window that asks to be maximised only has its state set, so it takes that state
        // once it is shown.
        window->setWindowState(Qt::WindowMaximized);
    }
    return win;
}

void CloseWindow(int win) {
    auto it = S().windows.find(win);
    if (it == S().windows.end()) return;
    // Child windows go with their parent: forget their records first.
    std::vector<int> children;
    // Children are collected first because the recursive CloseWindow erases entries from the map
    // being walked.
    for (auto &[number, other] : S().windows)
        if (number != win && other.window && it->second.window &&
            other.window->parentWidget() == it->second.window.data())
            children.push_back(number);
    for (int child : children)
        CloseWindow(child);
    ForgetGadgetsOfWindow(win);
    for (auto m = S().menus.begin(); m != S().menus.end();)
        m = (!m->second.popup && m->second.window == win) ? S().menus.erase(m) : std::next(m);
    // The window is looked up again because the recursive closes changed the map.
    it = S().windows.find(win);
    // If the widget is already gone, the QPointer is null and the delete is skipped.
    QPointer<UiWindow> window = it->second.window;
    S().windows.erase(it);
    if (window) delete window.data();
    if (S().gadgetList == win) S().gadgetList = -1;
    auto &queue = S().queue;
    // Events still queued from this window are dropped, so a reopened number never receives events
    // from the old window.
    for (auto e = queue.begin(); e != queue.end();)
        e = (e->window == win) ? queue.erase(e) : std::next(e);
}

bool IsWindow(int win) {
    return FindWindow(win) != nullptr;
}

void HideWindow(int win, bool hide) {
    if (WindowRecord *r = FindWindow(win)) r->window->setVisible(!hide);
}

void SetActiveWindow(int win) {
    if (WindowRecord *r = FindWindow(win)) {
        // Unlike BringWindowToFront, this shows a hidden window; it does not restore a minimised
        // one.
        if (!r->window->isVisible()) r->window->show();
        r->window->raise();
        r->window->activateWindow();
    }
}

bool IsWindowVisible(int win) {
    WindowRecord *r = FindWindow(win);
    return r && r->window->isVisible();
}

int GetActiveWindow() {
    if (!qApp) return -1;
    return WindowOfWidget(QApplication::activeWindow());
}

void BringWindowToFront(int win) {
    if (WindowRecord *r = FindWindow(win)) {
        // Restores a minimised window but leaves a hidden window hidden.
        if (r->window->isMinimized()) r->window->showNormal();
        r->window->raise();
        r->window->activateWindow();
    }
}

void StickyWindow(int win, bool onTop) {
    if (WindowRecord *r = FindWindow(win)) {
        bool visible = r->window->isVisible();
        r->window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible) r->window->show(); // changing the flags hides the window
    }
}

void SetWindowState(int win, int state) {
    WindowRecord *r = FindWindow(win);
    if (!r) return;
    UiWindow *w = r->window;
    // Only the minimised and maximised bits are replaced, and other state bits are kept; any state
    // other than the two constants gives normal.
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == kWindowMinimised) s |= Qt::WindowMinimized;
    if (state == kWindowMaximisedState) s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

int GetWindowState(int win) {
    WindowRecord *r = FindWindow(win);
    if (!r) return kWindowNormal;
    if (r->window->windowState() & Qt::WindowMinimized) return kWindowMinimised;
    if (r->window->windowState() & Qt::WindowMaximized) return kWindowMaximisedState;
    return kWindowNormal;
}

void DisableWindow(int win, bool disable) {
    if (WindowRecord *r = FindWindow(win)) r->window->setEnabled(!disable);
}

void WindowBounds(int win, int minW, int minH, int maxW, int maxH) {
    WindowRecord *r = FindWindow(win);
    if (!r) return;
    // A negative bound means no bound: 0 for the minimum, QWIDGETSIZE_MAX for the maximum.
    r->window->setMinimumSize(minW < 0 ? 0 : minW, minH < 0 ? 0 : minH);
    r->window->setMaximumSize(maxW < 0 ? QWIDGETSIZE_MAX : maxW, maxH < 0 ? QWIDGETSIZE_MAX : maxH);
}

void SetWindowTitle(int win, const std::string &title) {
    if (WindowRecord *r = FindWindow(win)) r->window->setWindowTitle(Q(title));
}

std::string GetWindowTitle(int win) {
    WindowRecord *r = FindWindow(win);
    return r ? U(r->window->windowTitle()) : std::string();
}

void SetWindowColor(int win, Colour colour) {
    WindowRecord *r = FindWindow(win);
    if (!r) return;
    // The colour is kept in the record so that it can be read back; the inner widget paints it
    // only because auto-fill is turned on.
    r->colour = colour;
    QPalette palette = r->inner->palette();
    palette.setColor(QPalette::Window, ToQColor(colour));
    r->inner->setPalette(palette);
    r->inner->setAutoFillBackground(true);
    QPalette outer = r->window->palette();
    outer.setColor(QPalette::Window, ToQColor(colour));
    r->window->setPalette(outer);
}

void SetWindowOpacity(int win, int alpha) {
    WindowRecord *r = FindWindow(win);
    if (!r) return;
    // Example: 300 becomes 255, -5 becomes 0, and 128 gives an opacity of about 0.50.
    alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    r->opacity = alpha;
    r->window->setWindowOpacity(alpha / 255.0);
}

bool WindowOpacitySupported() {
    if (!qApp) return false;
    // The X11 and Wayland desktops of today composite windows; the offscreen and minimal
    // platforms have no desktop to blend with.
    const QString name = QGuiApplication::platformName();
    // Only these platform names count as supported; offscreen and minimal return false.
    return name == "xcb" || name.startsWith("wayland") || name == "windows" || name == "cocoa";
}

void ResizeWindow(int win, int x, int y, int w, int h) {
    WindowRecord *r = FindWindow(win);
    if (!r) return;
    UiWindow *window = r->window;
    QPoint pos = window->pos();
    QSize size = window->size();
    // Each coordinate equal to Ignore keeps its current value.
    if (x != Ignore) pos.setX(x);
    if (y != Ignore) pos.setY(y);
    if (w != Ignore) size.setWidth(w);
    if (h != Ignore) size.setHeight(h);
    // A fixed-size window would not grow past its maximum, so its fixed size is set again.
    // Example: a fixed 400x300 window given w=500 becomes fixed 500x300.
    if (window->minimumSize() == window->maximumSize() && size != window->size())
        window->setFixedSize(size);
    else
        window->resize(size);
    window->move(pos);
    Settle(*r);
}

int WindowX(int win) {
    WindowRecord *r = FindWindow(win);
    return r ? r->window->x() : 0;
}

int WindowY(int win) {
    WindowRecord *r = FindWindow(win);
    return r ? r->window->y() : 0;
}

int WindowWidth(int win) {
    WindowRecord *r = FindWindow(win);
    if (!r) return 0;
    Settle(*r);
    // This is the inner area, so menu and status bars are not counted; WindowOuterWidth gives the
    // whole window.
    return r->inner->width();
}

int WindowHeight(int win) {
    WindowRecord *r = FindWindow(win);
    if (!r) return 0;
    Settle(*r);
    return r->inner->height();
}

int WindowOuterWidth(int win) {
    WindowRecord *r = FindWindow(win);
    return r ? r->window->width() : 0;
}

int WindowOuterHeight(int win) {
    WindowRecord *r = FindWindow(win);
    return r ? r->window->height() : 0;
}

int WindowMouseX(int win) {
    WindowRecord *r = FindWindow(win);
    // Returns -1 when there is no such window; otherwise the value stored in the record.
    return r ? r->mouseX : -1;
}

int WindowMouseY(int win) {
    WindowRecord *r = FindWindow(win);
    return r ? r->mouseY : -1;
}

void UseGadgetList(int win) {
    if (IsWindow(win)) S().gadgetList = win;
}

int CurrentGadgetList() {
    // Returns -1 when the current list's window has been closed or no list was ever set.
    return IsWindow(S().gadgetList) ? S().gadgetList : -1;
}

void AddWindowTimer(int win, int timer, int ms) {
    WindowRecord *r = FindWindow(win);
    // A period of zero or less is ignored; an existing timer with the same number is replaced.
    if (!r || ms <= 0) return;
    RemoveWindowTimer(win, timer);
    // Parenting the timer to the window deletes it with the window.
    auto *t = new QTimer(r->window);
    QObject::connect(t, &QTimer::timeout, [win, timer] {
        // The timer number travels in the event's last field, and the gadget fields are -1.
        Push({kEventTimer, win, -1, -1, kTypeNone, timer});
    });
    t->start(ms);
    r->timers[timer] = t;
}

void RemoveWindowTimer(int win, int timer) {
    WindowRecord *r = FindWindow(win);
    if (!r) return;
    auto it = r->timers.find(timer);
    if (it == r->timers.end()) return;
    delete it->second;
    r->timers.erase(it);
}

void AddKeyboardShortcut(int win, int shortcut, int menuItem) {
    WindowRecord *r = FindWindow(win);
    int key = 0;
    Qt::KeyboardModifiers mods;
    // A shortcut that ShortcutToKey cannot convert is ignored; rebinding a combination replaces
    // its old binding.
    if (!r || !ShortcutToKey(shortcut, &key, &mods)) return;
    RemoveKeyboardShortcut(win, shortcut);
    std::vector<QKeySequence> sequences{QKeySequence(QKeyCombination(mods, Qt::Key(key)))};
    if (key == Qt::Key_Return) // the keypad's Enter means the same
        sequences.emplace_back(QKeyCombination(mods | Qt::KeypadModifier, Qt::Key_Enter));
    std::vector<QShortcut *> made;
    for (const auto &sequence : sequences) {
        auto *s = new QShortcut(sequence, r->window);
        // With this context the shortcut fires only while this window is the active one.
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, [win, menuItem] {
            Push({kEventMenu, win, -1, menuItem, kTypeNone, -1});
        });
        made.push_back(s);
    }
    // Every QShortcut made is stored with the menu item, so removing the binding deletes the
    // keypad Enter twin too.
    r->shortcuts[shortcut] = {menuItem, made};
}

void RemoveKeyboardShortcut(int win, int shortcut) {
    WindowRecord *r = FindWindow(win);
    if (!r) return;
    auto it = r->shortcuts.find(shortcut);
    if (it == r->shortcuts.end()) return;
    for (QShortcut *s : it->second.second)
        delete s;
    r->shortcuts.erase(it);
}

int CreateStatusBar(int statusBar, int win) {
    WindowRecord *r = FindWindow(win);
    if (!r) return -1;
    statusBar = Resolve(statusBar);
    // A status bar number belongs to one window at a time; the previous owner keeps its label, but
    // that label stops receiving text.
    for (auto &[number, other] : S().windows)
        if (other.statusBar == statusBar && number != win) other.statusBar = -1;
    QStatusBar *bar = r->window->statusBar();
    // The label is made only once, so calling CreateStatusBar again reuses it.
    if (!r->statusLabel) {
        auto *label = new QLabel(bar);
        label->setTextFormat(Qt::PlainText);
        bar->addWidget(label, 1); // one field over the whole width
        r->statusLabel = label;
    }
    r->statusBar = statusBar;
    Settle(*r);
    return statusBar;
}

void StatusBarText(int statusBar, int field, const std::string &text) {
    (void)field;
    for (auto &[number, r] : S().windows)
        if (r.statusBar == statusBar && r.statusLabel) r.statusLabel->setText(Q(text));
}

int StatusBarHeight(int win) {
    WindowRecord *r = FindWindow(win);
    // Returns 0 until a status bar has been created for the window.
    if (!r || !r->statusLabel) return 0;
    return r->window->statusBar()->sizeHint().height();
}

int MenuHeight(int win) {
    WindowRecord *r = FindWindow(win);
    // Returns 0 when the window has no menu bar, or when its menu number no longer names a menu.
    if (!r || r->menu < 0 || !IsMenu(r->menu)) return 0;
    return r->window->menuBar()->sizeHint().height();
}

} // namespace ui
