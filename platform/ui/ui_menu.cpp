// Menu bars, popup menus and tray icons.
#include "platform/ui/ui_internal.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace ui {

using namespace detail;

namespace {

// A record with neither the popup flag nor a bar counts as absent, so callers get null for it just
// as for an unknown number.
MenuRecord *FindMenu(int menu) {
    auto it = S().menus.find(menu);
    if (it == S().menus.end()) return nullptr;
    if (!it->second.popup && !it->second.bar) return nullptr;
    return &it->second;
}

// CreateMenu and CreatePopupMenu set the number being built, and FreeMenu resets it to -1; after
// that, MenuTitle, MenuItem, MenuBar and the sub-menu calls do nothing.
MenuRecord *Building() {
    return FindMenu(S().buildingMenu);
}

// The menu where the next item goes: the open sub-menu, the last title, or the popup itself.
QMenu *Target(MenuRecord &m) {
    // `building` is a stack whose back is the innermost open menu. A bar menu starts with an empty
    // stack, so items added before its first MenuTitle get null here and are dropped.
    if (!m.building.empty()) return m.building.back();
    return nullptr;
}

// Window that an item of this menu reports to.
int OwnerWindow(int menu) {
    MenuRecord *m = FindMenu(menu);
    if (!m) return -1;
    // Popup items report to the window given to the latest DisplayPopupMenu, read when the item
    // fires rather than when it was added, while bar items report to the bar's own window; an
    // unknown menu gives -1.
    return m->popup ? S().lastPopupWindow : m->window;
}

} // namespace

// Returns -1 for an unknown window. Otherwise it frees any menu already under this number and the
// window's previous menu, then gives the window's bar a fresh record that becomes the menu being
// built.
int CreateMenu(int menu, int win) {
    WindowRecord *r = FindWindow(win);
    if (!r) return -1;
    menu = Resolve(menu);
    if (IsMenu(menu)) FreeMenu(menu);
    // A window holds one bar, so a menu it had under another number is freed before its bar is
    // handed to the new record.
    if (r->menu >= 0 && r->menu != menu) FreeMenu(r->menu);
    QMenuBar *bar = r->window->menuBar();
    // Actions left over from an earlier menu would otherwise stay in the reused bar.
    bar->clear();
    bar->setNativeMenuBar(false); // the titles stay inside the window on every desktop
    MenuRecord &m = S().menus[menu];
    // The entry may have been created just now by operator[] or survived as a record that FindMenu
    // treats as absent; resetting it drops any stale fields.
    m = MenuRecord{};
    m.window = win;
    m.bar = bar;
    r->menu = menu;
    S().buildingMenu = menu;
    return menu;
}

// The popup's QMenu belongs to the record and is deleted in FreeMenu. The stack starts with it, so
// items can be added at once without a title. Returns -1 when there is no QApplication.
int CreatePopupMenu(int menu) {
    if (!qApp) return -1;
    menu = Resolve(menu);
    if (IsMenu(menu)) FreeMenu(menu);
    MenuRecord &m = S().menus[menu];
    m = MenuRecord{};
    m.popup = true;
    m.popupMenu = new QMenu;
    m.building = {m.popupMenu};
    S().buildingMenu = menu;
    return menu;
}

// Titles apply to bar menus only. Each title replaces the whole stack, which also closes any
// sub-menu left open under the previous title. `titles` and `titleTexts` grow together, so an
// index means the same title in both.
void MenuTitle(const std::string &title) {
    MenuRecord *m = Building();
    if (!m || m->popup) return;
    QMenu *menu = m->bar->addMenu(Q(title));
    m->titles.push_back(menu);
    m->titleTexts.push_back(title);
    m->building = {menu};
}

void MenuItem(int item, const std::string &text, int image) {
    MenuRecord *m = Building();
    if (!m) return;
    QMenu *target = Target(*m);
    if (!target) return;
    QAction *action = target->addAction(Q(text));
    if (QImage *picture = FindImage(image)) action->setIcon(QIcon(QPixmap::fromImage(*picture)));
    // The handler captures numbers, not the record, so the event's window is looked up when the
    // item fires.
    const int menu = S().buildingMenu;
    QObject::connect(action, &QAction::triggered, [menu, item] {
        Push({kEventMenu, OwnerWindow(menu), -1, item, kTypeNone, -1});
    });
    // A repeated item number replaces the map entry, so lookups reach only the newest action even
    // though both stay in the menu.
    m->items[item] = action;
    m->order.emplace_back(target, item);
}

void MenuBar() {
    MenuRecord *m = Building();
    if (!m) return;
    if (QMenu *target = Target(*m)) {
        target->addSeparator();
        // -1 marks a separator in the addition-order list that MenuItems returns.
        m->order.emplace_back(target, -1);
    }
}

void OpenSubMenu(const std::string &text) {
    MenuRecord *m = Building();
    if (!m) return;
    if (QMenu *target = Target(*m)) m->building.push_back(target->addMenu(Q(text)));
}

// The base entry (the title or the popup) is never popped, so surplus CloseSubMenu calls stay at
// the top level.
void CloseSubMenu() {
    MenuRecord *m = Building();
    if (m && m->building.size() > 1) m->building.pop_back();
}

void SetMenuTitleRightJustified(int menu, int titleIndex) {
    MenuRecord *m = FindMenu(menu);
    if (!m || m->popup || titleIndex < 0 || titleIndex >= static_cast<int>(m->titles.size())) return;
    // Popups, out-of-range indexes and any second request once a title has been moved are all
    // ignored.
    if (m->corner) return; // one title only sits at the right end
    // Qt has no right-justified title: the title's menu moves into a flat button in the menu
    // bar's right corner, which opens it the same way.
    QMenu *title = m->titles[static_cast<size_t>(titleIndex)];
    // The title leaves the bar so that it appears only once, as the corner button.
    m->bar->removeAction(title->menuAction());
    auto *button = new QToolButton(m->bar);
    button->setText(Q(m->titleTexts[static_cast<size_t>(titleIndex)]));
    button->setMenu(title);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The menu indicator is hidden so the button reads like a plain bar title.
    button->setStyleSheet("QToolButton { border: none; padding: 0px 8px 3px 8px; }"
                          "QToolButton::menu-indicator { image: none; width: 0px; }");
    m->bar->setCornerWidget(button, Qt::TopRightCorner);
    button->show();
    m->corner = button;
    // MenuTitles reads `rightTitle` to list this title last.
    m->rightTitle = titleIndex;
}

void DisableMenuItem(int menu, int item, bool disable) {
    MenuRecord *m = FindMenu(menu);
    if (!m) return;
    auto it = m->items.find(item);
    if (it != m->items.end()) it->second->setEnabled(!disable);
}

void SetMenuItemText(int menu, int item, const std::string &text) {
    MenuRecord *m = FindMenu(menu);
    if (!m) return;
    auto it = m->items.find(item);
    if (it != m->items.end()) it->second->setText(Q(text));
}

// The lookup is direct instead of through FindMenu, so even a record that FindMenu treats as
// absent is erased.
void FreeMenu(int menu) {
    auto it = S().menus.find(menu);
    if (it == S().menus.end()) return;
    MenuRecord &m = it->second;
    if (m.popup) {
        // Deleting the popup also deletes its sub-menus and actions, which are its Qt children.
        delete m.popupMenu;
    } else if (m.bar) {
        if (m.corner) {
            // The corner widget is detached from the bar before it is deleted. `corner` is a
            // guarded pointer, so it is null if the button is already gone, and deleting null does
            // nothing.
            m.bar->setCornerWidget(nullptr, Qt::TopRightCorner);
            delete m.corner.data();
        }
        m.bar->clear();
        // The bar stays with its window and is reused by CreateMenu, so the title menus are
        // deleted now rather than when the bar goes.
        for (QMenu *title : m.titles)
            delete title;
        if (WindowRecord *r = FindWindow(m.window)) r->menu = -1;
    }
    // These resets stop Building() and ChoosePopupItem from reaching a number that is gone.
    if (S().buildingMenu == menu) S().buildingMenu = -1;
    if (S().lastPopup == menu) S().lastPopup = -1;
    S().menus.erase(it);
}

bool IsMenu(int menu) {
    return FindMenu(menu) != nullptr;
}

void DisplayPopupMenu(int menu, int win) {
    MenuRecord *m = FindMenu(menu);
    if (!m || !m->popup) return;
    S().lastPopup = menu;
    S().lastPopupWindow = win;
    // The menu is recorded as the last popup, with its window, before it opens. That way, its
    // items' events carry that window.
    m->popupMenu->popup(QCursor::pos()); // not modal: the chosen item arrives as a menu event
}

// Any icon already under this number is replaced; returns -1 when there is no QApplication.
int AddSysTrayIcon(int tray, int win, int image) {
    if (!qApp) return -1;
    tray = Resolve(tray);
    RemoveSysTrayIcon(tray);
    TrayRecord &t = S().trays[tray];
    t = TrayRecord{};
    t.window = win;
    QImage *picture = FindImage(image);
    t.icon = new QSystemTrayIcon(picture ? QIcon(QPixmap::fromImage(*picture)) : QIcon());
    // Each activation looks the tray up by number again. Reasons other than the three handled here
    // push no event.
    QObject::connect(t.icon, &QSystemTrayIcon::activated, [tray](QSystemTrayIcon::ActivationReason reason) {
        auto it = S().trays.find(tray);
        if (it == S().trays.end()) return;
        int type = kTypeNone;
        if (reason == QSystemTrayIcon::DoubleClick)
            type = kTypeLeftDoubleClick;
        else if (reason == QSystemTrayIcon::Context)
            type = kTypeRightClick;
        else if (reason == QSystemTrayIcon::Trigger)
            type = kTypeLeftClick;
        else
            return;
        Push({kEventSysTray, it->second.window, tray, -1, type, -1});
    });
    // The icon is shown only when both checks agree. With the override forced to 1 on a desktop
    // that has no tray, the record exists but the icon stays hidden, which is enough for simulated
    // clicks.
    if (SysTrayAvailable() && QSystemTrayIcon::isSystemTrayAvailable()) t.icon->show();
    return tray;
}

void ChangeSysTrayIcon(int tray, int image) {
    auto it = S().trays.find(tray);
    if (it == S().trays.end()) return;
    // An unknown image leaves the current icon in place.
    if (QImage *picture = FindImage(image)) it->second.icon->setIcon(QIcon(QPixmap::fromImage(*picture)));
}

void SysTrayIconToolTip(int tray, const std::string &text) {
    auto it = S().trays.find(tray);
    if (it == S().trays.end()) return;
    // The text is kept in the record so that TrayToolTip can read it back.
    it->second.toolTip = text;
    it->second.icon->setToolTip(Q(text));
}

void RemoveSysTrayIcon(int tray) {
    auto it = S().trays.find(tray);
    if (it == S().trays.end()) return;
    it->second.icon->hide();
    delete it->second.icon;
    S().trays.erase(it);
}

bool SysTrayAvailable() {
    if (!qApp) return false;
    // NAVIKIT_TRAY=0 or 1 overrides what the desktop says: a session without a tray can be tried on
    // any desktop, and the tray's behaviour on a platform that has none (offscreen tests).
    const QByteArray forced = qgetenv("NAVIKIT_TRAY");
    if (forced == "0") return false;
    if (forced == "1") return true;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace ui
