// The test driver: user actions through the toolkit's input path, and read-back of what is shown.
#include "platform/ui/ui_test_driver.h"
#include "platform/ui/ui_internal.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

// Exported by QtGui for its own test library: runs the toolkit's shortcut matching for a key.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString &text, bool autorep, ushort count);

namespace ui {

using namespace detail;

namespace detail {

// Numbers are copied out first because CloseWindow, FreeMenu and RemoveSysTrayIcon erase from the
// maps being walked. Windows close before their menus are freed. The clear calls then drop
// whatever the per-record calls left, and the shared references go back to -1.
void FreeEverything() {
    std::vector<int> numbers;
    for (auto &[number, r] : S().windows)
        numbers.push_back(number);
    for (int number : numbers)
        CloseWindow(number);
    numbers.clear();
    for (auto &[number, m] : S().menus)
        numbers.push_back(number);
    for (int number : numbers)
        FreeMenu(number);
    numbers.clear();
    for (auto &[number, t] : S().trays)
        numbers.push_back(number);
    for (int number : numbers)
        RemoveSysTrayIcon(number);
    S().windows.clear();
    S().gadgets.clear();
    S().menus.clear();
    S().images.clear();
    S().fonts.clear();
    S().queue.clear();
    S().current = EventRecord{};
    S().buildingMenu = -1;
    S().gadgetList = -1;
    S().defaultFont = -1;
    S().lastPopup = -1;
    S().lastPopupWindow = -1;
    if (S().asideTick) S().asideTick->stop();
    // Posted deferred deletions run now, so widgets scheduled for deletion during closing are gone
    // before the next test builds new ones.
    if (qApp) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace detail

namespace {

// Watches for real boxes and dialogs and answers them (AnswerRealDialogs).
struct RealDialogWatch {
    // The QPointer turns null if the timer is destroyed along with its parent, the application, so
    // a stale pointer is never deleted.
    QPointer<QTimer> timer;
    // Only message boxes use this answer; every file dialog is rejected.
    int answer = AnswerOk;
    // Each dialog read, in the order it was first seen.
    std::vector<test::RealDialog> seen;
};

RealDialogWatch &Watch() {
    static RealDialogWatch watch;
    return watch;
}

// For example, "&Open" gives "Open" and "Save && Quit" gives "Save & Quit"; an '&' at the very end
// is kept.
std::string WithoutMnemonics(const QString &text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i; // "&x" shows x, "&&" shows "&"
        shown += text[i];
    }
    return U(shown);
}

// Records the title and the shown button texts, then clicks the button that matches the watch's
// answer, with Ok for any other value. If the box has no such button (AnswerNo on an Ok-only box,
// for example), reject() dismisses it instead.
void ReadBox(QMessageBox *box) {
    test::RealDialog seen;
    seen.kind = test::BoxKind::Message;
    seen.title = U(box->windowTitle());
    for (QAbstractButton *button : box->buttons())
        seen.buttons.push_back(WithoutMnemonics(button->text()));
    Watch().seen.push_back(seen);
    QMessageBox::StandardButton wanted = QMessageBox::Ok;
    if (Watch().answer == AnswerYes) wanted = QMessageBox::Yes;
    if (Watch().answer == AnswerNo) wanted = QMessageBox::No;
    if (Watch().answer == AnswerCancel) wanted = QMessageBox::Cancel;
    if (QAbstractButton *button = box->button(wanted))
        button->click();
    else
        box->reject();
}

// The kind comes from save mode first, then directory mode, else open. Only visible buttons and
// non-empty visible labels are kept. Filters and the file name are filled only when child widgets
// with those object names exist. The dialog is always rejected, so the requester returns an empty
// answer.
void ReadFileDialog(QFileDialog *dialog) {
    test::RealDialog seen;
    seen.kind = dialog->acceptMode() == QFileDialog::AcceptSave ? test::BoxKind::SaveFile
                : dialog->fileMode() == QFileDialog::Directory  ? test::BoxKind::Path
                                                                : test::BoxKind::OpenFile;
    seen.title = U(dialog->windowTitle());
    for (QAbstractButton *button : dialog->findChildren<QPushButton *>())
        if (button->isVisible()) seen.buttons.push_back(WithoutMnemonics(button->text()));
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            seen.labels.push_back(WithoutMnemonics(label->text()));
    if (auto *types = dialog->findChild<QComboBox *>("fileTypeCombo"))
        for (int i = 0; i < types->count(); ++i)
            seen.filters.push_back(U(types->itemText(i)));
    seen.folder = U(dialog->directory().absolutePath());
    if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit")) seen.fileName = U(name->text());
    Watch().seen.push_back(seen);
    dialog->reject();
}

// Runs on each timer tick, including inside a box's own exec() loop. The property marks a dialog
// as read, so a dialog still open at the next tick is not read or answered twice.
void LookForRealDialogs() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->property("navikitRead").toBool()) continue;
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            box->setProperty("navikitRead", true);
            ReadBox(box);
        } else if (auto *dialog = qobject_cast<QFileDialog *>(widget)) {
            dialog->setProperty("navikitRead", true);
            ReadFileDialog(dialog);
        }
    }
}

void StopWatchingRealDialogs() {
    if (Watch().timer) delete Watch().timer.data();
    // Besides deleting the timer, this resets the answer to Ok and empties the list of dialogs
    // seen.
    Watch() = RealDialogWatch{};
}

} // namespace

// Frees every UI record, resets the answerer to scripted mode with empty queues, and stops the
// dialog watch.
void ResetForTests() {
    FreeEverything();
    ResetAnswerer();
    StopWatchingRealDialogs();
}

// Records are freed while the application still exists, so their widgets are destroyed before the
// toolkit is.
void Shutdown() {
    if (!qApp) return;
    FreeEverything();
    delete qApp;
}

namespace test {

namespace {

void PushGadgetEvent(int gadget, int type) {
    GadgetRecord *r = FindGadget(gadget);
    // An unknown gadget still pushes an event, with window -1.
    Push({kEventGadget, r ? r->window : -1, gadget, -1, type, -1});
}

bool Usable(QWidget *w) {
    // This checks the hidden flag rather than isVisible, so a gadget inside a window that is not
    // yet shown still counts as usable.
    return w && !w->isHidden() && w->isEnabled();
}

MenuRecord *MenuOf(int menu) {
    auto it = S().menus.find(menu);
    return it == S().menus.end() ? nullptr : &it->second;
}

QAction *ActionOf(int menu, int item) {
    MenuRecord *m = MenuOf(menu);
    if (!m) return nullptr;
    auto it = m->items.find(item);
    return it == m->items.end() ? nullptr : it->second;
}

// x and y are in the inner widget's coordinates. The event goes synchronously to the deepest child
// there, or to the inner widget itself, with its position mapped to target, window and screen
// coordinates. Only a press reports the button as held; for a move or release the held set is
// empty.
bool SendMouse(int win, int x, int y, QEvent::Type type, Qt::MouseButton button) {
    WindowRecord *r = FindWindow(win);
    if (!r || !r->inner) return false;
    QWidget *target = r->inner->childAt(x, y);
    if (!target) target = r->inner;
    const QPoint local = target->mapFrom(r->inner, QPoint(x, y));
    const QPoint inWindow = target->mapTo(r->window, local);
    const QPoint global = target->mapToGlobal(local);
    Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(local), QPointF(inWindow), QPointF(global), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return true;
}

} // namespace

// Buttons use click(), which emits the same signals as a real click. Image gadgets get a synthetic
// left press and release at their geometry's centre. Any other kind returns false.
bool ClickGadget(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r || !Usable(r->widget)) return false;
    if (auto *button = qobject_cast<QAbstractButton *>(r->widget.data())) {
        button->click();
        return true;
    }
    if (r->kind == kGadgetImage) {
        QWidget *w = r->widget;
        const QPoint centre = w->geometry().center();
        return PostLeftClick(r->window, centre.x(), centre.y());
    }
    return false;
}

bool TypeGadgetText(int gadget, const std::string &text) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r || !Usable(r->widget)) return false;
    QWidget *w = r->widget;
    {
        QSignalBlocker block(w);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (edit->isReadOnly()) return false;
            edit->setText(Q(text));
        } else if (auto *editor = qobject_cast<QPlainTextEdit *>(w)) {
            if (editor->isReadOnly()) return false;
            editor->setPlainText(Q(text));
        } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable()) {
            combo->setEditText(Q(text));
        } else {
            return false;
        }
    }
    PushGadgetEvent(gadget, kTypeChange);
    return true;
}

// The index is checked against CountGadgetItems. A combo box then queues a change event and a list
// queues a left click, matching what the user's action produces.
bool SelectGadgetItem(int gadget, int item) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r || !Usable(r->widget) || item < 0 || item >= CountGadgetItems(gadget)) return false;
    if (r->kind == kGadgetComboBox) {
        SetGadgetState(gadget, item);
        PushGadgetEvent(gadget, kTypeChange);
        return true;
    }
    if (r->kind == kGadgetListView || r->kind == kGadgetListIcon) {
        SetGadgetState(gadget, item);
        PushGadgetEvent(gadget, kTypeLeftClick);
        return true;
    }
    return false;
}

// For a list this queues a left click and then a double click; for a combo box, a change and then
// a double click.
bool DoubleClickGadgetItem(int gadget, int item) {
    if (!SelectGadgetItem(gadget, item)) return false;
    PushGadgetEvent(gadget, kTypeLeftDoubleClick);
    return true;
}

bool RightClickGadgetItem(int gadget, int item) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r || !Usable(r->widget) || item < 0 || item >= CountGadgetItems(gadget)) return false;
    if (r->kind != kGadgetListView && r->kind != kGadgetListIcon) return false;
    SetGadgetState(gadget, item);
    PushGadgetEvent(gadget, kTypeRightClick);
    return true;
}

// Flips the check mark in column 0 of a top-level row. Nothing is pushed here; any event comes
// from the tree's own signal handling.
bool ToggleGadgetItem(int gadget, int item) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r || !Usable(r->widget) || !(r->flags & kListCheckBoxes)) return false;
    auto *tree = qobject_cast<QTreeWidget *>(r->widget.data());
    if (!tree || item < 0 || item >= tree->topLevelItemCount()) return false;
    QTreeWidgetItem *row = tree->topLevelItem(item);
    row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return true;
}

bool MoveTrackBar(int gadget, int value) {
    GadgetRecord *r = FindGadget(gadget);
    auto *slider = r ? qobject_cast<QSlider *>(r->widget.data()) : nullptr;
    if (!slider || !Usable(slider)) return false;
    // Signals are not blocked, so the slider's connections run as for a drag; QSlider clamps the
    // value to its range.
    slider->setValue(value);
    return true;
}

// Reaches only the window's own bar menu, and refuses when the item or the window is disabled.
// trigger() runs the handler that MenuItem connected.
bool PostMenu(int win, int item) {
    WindowRecord *r = FindWindow(win);
    if (!r || r->menu < 0) return false;
    QAction *action = ActionOf(r->menu, item);
    if (!action || !action->isEnabled() || !r->window->isEnabled()) return false;
    action->trigger();
    return true;
}

// Works only for the popup last shown by DisplayPopupMenu. It hides the popup and clears
// `lastPopup` before triggering, so choosing again fails. `lastPopupWindow` is kept, so the event
// still carries the window.
bool ChoosePopupItem(int item) {
    MenuRecord *m = MenuOf(S().lastPopup);
    if (!m || !m->popup) return false;
    QAction *action = ActionOf(S().lastPopup, item);
    if (!action || !action->isEnabled()) return false;
    m->popupMenu->hide();
    S().lastPopup = -1;
    action->trigger();
    return true;
}

int LastPopupMenu() {
    return S().lastPopup;
}

bool PostClose(int win) {
    WindowRecord *r = FindWindow(win);
    if (!r) return false;
    QCloseEvent event;
    QApplication::sendEvent(r->window, &event);
    return true;
}

// Fails for an unknown window or shortcut, or a hidden or disabled window. After activating the
// window and letting that settle, the toolkit's shortcut matching gets the key first. Only if no
// shortcut takes it are a press and a release sent to the focus widget. The result is true whether
// or not anything handled the key.
bool PostKey(int win, int shortcut) {
    WindowRecord *r = FindWindow(win);
    int key = 0;
    Qt::KeyboardModifiers mods;
    if (!r || !ShortcutToKey(shortcut, &key, &mods)) return false;
    if (!r->window->isVisible() || !r->window->isEnabled()) return false;
    r->window->activateWindow();
    QApplication::setActiveWindow(r->window);
    QCoreApplication::processEvents();
    QWidget *focus = r->window->focusWidget() ? r->window->focusWidget() : r->window.data();
    if (qt_sendShortcutOverrideEvent(focus, 0, key, mods, QString(), false, 1)) return true;
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(focus, &release);
    return true;
}

bool PostMouseMove(int win, int x, int y) {
    return SendMouse(win, x, y, QEvent::MouseMove, Qt::NoButton);
}

// The release is sent only when the press was delivered.
bool PostLeftClick(int win, int x, int y) {
    return SendMouse(win, x, y, QEvent::MouseButtonPress, Qt::LeftButton) &&
           SendMouse(win, x, y, QEvent::MouseButtonRelease, Qt::LeftButton);
}

bool PostMouseLeave(int win) {
    WindowRecord *r = FindWindow(win);
    if (!r) return false;
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(r->window, &event);
    return true;
}

static bool PostTray(int tray, QSystemTrayIcon::ActivationReason reason) {
    auto it = S().trays.find(tray);
    // Nobody can click an icon that the desktop does not show.
    if (it == S().trays.end() || !SysTrayAvailable()) return false;
    // The signal is emitted directly, so the desktop is bypassed. With the override set to 1, this
    // works even where no icon is shown.
    emit it->second.icon->activated(reason);
    return true;
}

bool PostTrayDoubleClick(int tray) {
    return PostTray(tray, QSystemTrayIcon::DoubleClick);
}

bool PostTrayRightClick(int tray) {
    return PostTray(tray, QSystemTrayIcon::Context);
}

bool PostResize(int win, int w, int h) {
    WindowRecord *r = FindWindow(win);
    if (!r) return false;
    // Through the platform window, as a drag of the frame arrives: nothing bounds it on the way.
    if (QWindow *handle = r->window->windowHandle())
        handle->resize(w, h);
    else
        r->window->resize(w, h);
    // Events are processed on both sides of the layout activation, so the resize event and the
    // layout's new geometry have both landed before the call returns.
    QCoreApplication::processEvents();
    if (r->window->layout()) r->window->layout()->activate();
    QCoreApplication::processEvents();
    return true;
}

// Only the event kinds, in queue order.
std::vector<int> QueuedEvents() {
    std::vector<int> kinds;
    for (const auto &e : S().queue)
        kinds.push_back(e.event);
    return kinds;
}

std::string GadgetText(int gadget) {
    return GetGadgetText(gadget);
}

int GadgetState(int gadget) {
    return GetGadgetState(gadget);
}

bool GadgetVisible(int gadget) {
    return ui::GadgetVisible(gadget);
}

bool GadgetEnabled(int gadget) {
    return ui::GadgetEnabled(gadget);
}

std::string GadgetToolTip(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    return w ? U(w->toolTip()) : std::string();
}

// Each row joins its columns with line ends; gadgets other than trees count as one column. For
// example, a two-column row "a", "b" gives "a\nb".
std::vector<std::string> GadgetItems(int gadget) {
    std::vector<std::string> rows;
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return rows;
    const int count = CountGadgetItems(gadget);
    int columns = 1;
    if (auto *tree = qobject_cast<QTreeWidget *>(r->widget.data())) columns = tree->columnCount();
    for (int i = 0; i < count; ++i) {
        std::string row;
        for (int c = 0; c < columns; ++c)
            row += (c ? "\n" : "") + GetGadgetItemText(gadget, i, c);
        rows.push_back(row);
    }
    return rows;
}

std::string GadgetFontFamily(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    return w ? U(PlainFamily(QFontInfo(w->font()).family())) : std::string();
}

int EditorFirstVisibleLine(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    // Returns -1 for anything that is not an editor.
    if (!r || r->kind != kGadgetEditor) return -1;
    auto *editor = static_cast<QPlainTextEdit *>(r->widget.data());
    return editor->verticalScrollBar()->value(); // a plain text editor scrolls line by line
}

int EditorTextX(int gadget, int line, int column) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r || r->kind != kGadgetEditor) return -1;
    auto *editor = static_cast<QPlainTextEdit *>(r->widget.data());
    const QTextBlock block = editor->document()->findBlockByNumber(line);
    // A block's length counts its separator, so a column equal to the text length (the end of the
    // line) is accepted. For "abc" (length 4), columns 0 to 3 are valid.
    if (!block.isValid() || column > block.length() - 1) return -1;
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + column);
    return editor->cursorRect(cursor).x();
}

bool SaveWindowPicture(int win, const std::string &path) {
    WindowRecord *r = FindWindow(win);
    // grab() renders the window, and the file is written as PNG whatever the path's extension.
    return r && r->window->grab().save(Q(path), "PNG");
}

std::vector<int> WindowGadgets(int win) {
    std::vector<int> numbers;
    for (const auto &[number, record] : S().gadgets)
        if (record.window == win && record.widget) numbers.push_back(number);
    return numbers;
}

Colour GadgetImagePixel(int gadget, int x, int y) {
    GadgetRecord *r = FindGadget(gadget);
    // A point outside the picture gives colour 0.
    if (!r || !r->picture.valid(x, y)) return 0;
    return FromQColor(QColor::fromRgba(r->picture.pixel(x, y)));
}

int GadgetAt(int win, int x, int y) {
    WindowRecord *r = FindWindow(win);
    if (!r || !r->inner) return -1;
    return GadgetOfWidget(r->inner->childAt(x, y));
}

std::vector<std::string> MenuTitles(int win) {
    std::vector<std::string> titles;
    WindowRecord *r = FindWindow(win);
    MenuRecord *m = r ? MenuOf(r->menu) : nullptr;
    if (!m) return titles;
    // The right-justified title is moved to the end, where it appears on screen: titles A, B, C
    // with B moved give A, C, B.
    for (size_t i = 0; i < m->titleTexts.size(); ++i)
        if (static_cast<int>(i) != m->rightTitle) titles.push_back(m->titleTexts[i]);
    if (m->rightTitle >= 0) titles.push_back(m->titleTexts[static_cast<size_t>(m->rightTitle)]);
    return titles;
}

std::string RightJustifiedTitle(int win) {
    WindowRecord *r = FindWindow(win);
    MenuRecord *m = r ? MenuOf(r->menu) : nullptr;
    if (!m || !m->corner) return {};
    return U(m->corner->text());
}

// Once the layout has settled, this requires a visible corner button with width, no bar action
// reaching its left edge, and a right edge within 12 pixels of the bar's width.
bool RightTitleAtRightEdge(int win) {
    WindowRecord *r = FindWindow(win);
    MenuRecord *m = r ? MenuOf(r->menu) : nullptr;
    if (!m || !m->corner || !m->bar) return false;
    if (r->window->layout()) r->window->layout()->activate();
    QCoreApplication::processEvents();
    const QRect corner = m->corner->geometry();
    if (!m->corner->isVisible() || corner.width() <= 0) return false;
    for (QAction *action : m->bar->actions())
        if (m->bar->actionGeometry(action).right() >= corner.left()) return false;
    // It sits against the right end of the bar (within the bar's own margin).
    return corner.right() >= m->bar->width() - 12;
}

bool MenuItemExists(int menu, int item) {
    return ActionOf(menu, item) != nullptr;
}

bool MenuItemEnabled(int menu, int item) {
    QAction *action = ActionOf(menu, item);
    return action && action->isEnabled();
}

std::string MenuItemText(int menu, int item) {
    QAction *action = ActionOf(menu, item);
    return action ? U(action->text()) : std::string();
}

bool MenuItemHasIcon(int menu, int item) {
    QAction *action = ActionOf(menu, item);
    return action && !action->icon().isNull();
}

std::string MenuItemShownText(int menu, int item) {
    QAction *action = ActionOf(menu, item);
    if (!action) return {};
    // Shortcut text after a tab is dropped before the mnemonics are removed: "&Save\tCtrl+S" gives
    // "Save".
    return WithoutMnemonics(action->text().section('\t', 0, 0));
}

std::string MenuItemMnemonic(int menu, int item) {
    QAction *action = ActionOf(menu, item);
    if (!action) return {};
    // The first key of the mnemonic sequence is turned back into a character; Qt's letter key
    // codes are capitals, so "&save" gives "S".
    const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
    return mnemonic.isEmpty() ? std::string() : U(QString(QChar(mnemonic[0].key())));
}

// The answer is updated on every call. Only one timer is ever created; it is owned by the
// application and polls every 20 ms.
void AnswerRealDialogs(int answer) {
    Watch().answer = answer;
    if (Watch().timer || !qApp) return;
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, LookForRealDialogs);
    timer->start(20);
    Watch().timer = timer;
}

const std::vector<RealDialog> &RealDialogsSeen() {
    return Watch().seen;
}

// Items come in the order they were added, including those in sub-menus, with -1 for each
// separator.
std::vector<int> MenuItems(int menu) {
    std::vector<int> items;
    if (MenuRecord *m = MenuOf(menu))
        for (const auto &[target, item] : m->order)
            items.push_back(item);
    return items;
}

std::string StatusBarText(int win) {
    WindowRecord *r = FindWindow(win);
    return r && r->statusLabel ? U(r->statusLabel->text()) : std::string();
}

bool WindowVisible(int win) {
    WindowRecord *r = FindWindow(win);
    return r && r->window->isVisible();
}

bool WindowEnabled(int win) {
    WindowRecord *r = FindWindow(win);
    return r && r->window->isEnabled();
}

bool WindowMaximised(int win) {
    WindowRecord *r = FindWindow(win);
    return r && (r->window->windowState() & Qt::WindowMaximized);
}

bool WindowMinimised(int win) {
    WindowRecord *r = FindWindow(win);
    return r && (r->window->windowState() & Qt::WindowMinimized);
}

bool WindowStaysOnTop(int win) {
    WindowRecord *r = FindWindow(win);
    return r && (r->window->windowFlags() & Qt::WindowStaysOnTopHint);
}

int WindowOpacity(int win) {
    WindowRecord *r = FindWindow(win);
    // An unknown window gives 0.
    return r ? r->opacity : 0;
}

std::int64_t WindowColour(int win) {
    WindowRecord *r = FindWindow(win);
    // Gives -1 for an unknown window or when no colour is set.
    return r && r->colour ? static_cast<std::int64_t>(*r->colour) : -1;
}

bool TrayExists(int tray) {
    return S().trays.count(tray) > 0;
}

std::string TrayToolTip(int tray) {
    auto it = S().trays.find(tray);
    return it == S().trays.end() ? std::string() : it->second.toolTip;
}

// Only an active timer counts; `periodMs` may be null.
bool TimerRunning(int win, int timer, int *periodMs) {
    WindowRecord *r = FindWindow(win);
    if (!r) return false;
    auto it = r->timers.find(timer);
    if (it == r->timers.end() || !it->second->isActive()) return false;
    if (periodMs) *periodMs = it->second->interval();
    return true;
}

bool ShortcutBound(int win, int shortcut, int *menuItem) {
    WindowRecord *r = FindWindow(win);
    if (!r) return false;
    auto it = r->shortcuts.find(shortcut);
    if (it == r->shortcuts.end()) return false;
    // `menuItem` may be null; when given, it receives the first member of the stored binding.
    if (menuItem) *menuItem = it->second.first;
    return true;
}

} // namespace test

} // namespace ui
