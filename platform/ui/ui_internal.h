// Private state of the windowing layer, shared by its sources. Never included by the modules.
#pragma once

#include "platform/ui/ui.h"

#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QShortcut;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace ui::detail {

struct EventRecord {
    int event = kEventNone;
    int window = -1;
    int gadget = -1;
    int menu = -1;
    int type = kTypeNone;
    int timer = -1;
    bool asideTick = false; // the aside tick: for the aside handler only
};

// Top-level window of the program: its close box, size, move and activation become events.
class UiWindow : public QMainWindow {
  public:
    UiWindow(int number, QWidget *parent, Qt::WindowFlags flags);
    int number() const { return number_; }

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    int number_;
};

struct WindowRecord {
    QPointer<UiWindow> window;
    QPointer<QWidget> inner; // central widget: the gadgets' parent
    std::map<int, QTimer *> timers;
    std::map<int, std::pair<int, std::vector<QShortcut *>>> shortcuts; // key -> (item, shortcuts)
    int mouseX = -1;
    int mouseY = -1;
    std::optional<Colour> colour;
    int opacity = 255;
    QPointer<QLabel> statusLabel;
    int statusBar = -1;
    int menu = -1;
    bool disabledByProgram = false; // DisableWindow(win, true) on this very window
    bool aside = false;             // its events go to the aside handler
};

struct GadgetRecord {
    int kind = kGadgetNone;
    int window = -1;
    QPointer<QWidget> widget;
    std::optional<Colour> front;
    std::optional<Colour> back;
    int iconW = 0;
    int iconH = 0;
    int image = -1;
    QImage picture; // what an image gadget or image button shows
    int flags = 0;
};

struct MenuRecord {
    bool popup = false;
    int window = -1;
    QPointer<QMenuBar> bar;
    QMenu *popupMenu = nullptr; // owned for popups
    std::vector<QMenu *> titles;
    std::vector<std::string> titleTexts;
    int rightTitle = -1;
    QPointer<QToolButton> corner;
    std::map<int, QAction *> items;
    std::vector<std::pair<QMenu *, int>> order; // item numbers in order, -1 for separators
    std::vector<QMenu *> building;              // current title or sub-menu stack
};

struct TrayRecord {
    QSystemTrayIcon *icon = nullptr;
    int window = -1;
    std::string toolTip;
};

struct FontRecord {
    QFont font;
};

struct State {
    std::map<int, WindowRecord> windows;
    std::map<int, GadgetRecord> gadgets;
    std::map<int, MenuRecord> menus;
    std::map<int, TrayRecord> trays;
    std::map<int, QImage> images;
    std::map<int, FontRecord> fonts;
    std::deque<EventRecord> queue;
    EventRecord current;
    int buildingMenu = -1;
    int gadgetList = -1;
    int defaultFont = -1;
    int nextAny = 100000;
    int lastPopup = -1;
    int lastPopupWindow = -1;
    QEventLoop *waitLoop = nullptr;
    AsideHandler asideHandler = nullptr;
    QTimer *asideTick = nullptr;
};

State &S();

// A fresh number when Any is given, else the number itself.
int Resolve(int number);
// Queues a program event (merging repeated moves, sizes and timer ticks) and wakes the waiter.
void Push(const EventRecord &record);
WindowRecord *FindWindow(int win);
GadgetRecord *FindGadget(int gadget);
QWidget *GadgetWidget(int gadget);
QString Q(const std::string &text);
std::string U(const QString &text);
QColor ToQColor(Colour colour);
Colour FromQColor(const QColor &colour);
QImage *FindImage(int image);
QFont FontOf(int font);
// Family name without the foundry that fontconfig may append ("URW Gothic [UKWN]").
QString PlainFamily(const QString &family);
// Window number of a widget of ours, -1 when none.
int WindowOfWidget(const QWidget *widget);
// Gadget number of a widget (or of its nearest gadget parent), -1 when none.
int GadgetOfWidget(const QWidget *widget);
// Frees the web views of a window before it goes (the engine wants them gone first).
void ForgetGadgetsOfWindow(int win);
void ResetAnswerer();
// Frees every window, gadget, menu, tray icon, image and font, and the queued events.
void FreeEverything();
void ApplyFontFallbacks();
// Converts a combination of ShortcutKey values to a toolkit key and modifiers.
bool ShortcutToKey(int shortcut, int *key, Qt::KeyboardModifiers *mods);

// Web view pieces (kept in their own source so the engine is linked and started only there).
QWidget *CreateWebView(QWidget *parent, const std::string &url);
void WebSetUrl(QWidget *view, const std::string &url);
std::string WebUrl(QWidget *view);
// Called once a web view has been deleted.
void WebViewFreed();

} // namespace ui::detail
