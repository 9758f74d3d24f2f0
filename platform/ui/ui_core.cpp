// Start of the toolkit, the program's event queue and the mouse tracking that feeds it.
#include "platform/ui/ui_internal.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

static void InitialiseResources() {
    Q_INIT_RESOURCE(navikit);
}

namespace ui {
namespace detail {

State &S() {
    static State state;
    return state;
}

int Resolve(int number) {
    if (number != Any) return number;
    return S().nextAny++;
}

static bool Mergeable(int event) {
    return event == kEventSizeWindow || event == kEventMoveWindow || event == kEventMouseMove ||
           event == kEventTimer;
}

void Push(const EventRecord &record) {
    auto &queue = S().queue;
    if (record.event == kEventTimer) {
        // A late timer tick is not repeated: one pending tick per timer is enough.
        for (const auto &queued : queue)
            if (queued.event == kEventTimer && queued.window == record.window && queued.timer == record.timer)
                return;
    } else if (!queue.empty() && (Mergeable(record.event) || record.type == kTypeMouseMove)) {
        const auto &last = queue.back();
        if (last.event == record.event && last.window == record.window && last.gadget == record.gadget &&
            last.type == record.type)
            return;
    }
    queue.push_back(record);
    if (S().waitLoop) S().waitLoop->quit();
}

QString Q(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string U(const QString &text) {
    return text.toUtf8().toStdString();
}

QColor ToQColor(Colour colour) {
    return QColor(Red(colour), Green(colour), Blue(colour));
}

Colour FromQColor(const QColor &colour) {
    return RGB(colour.red(), colour.green(), colour.blue());
}

WindowRecord *FindWindow(int win) {
    auto it = S().windows.find(win);
    if (it == S().windows.end() || !it->second.window) return nullptr;
    return &it->second;
}

GadgetRecord *FindGadget(int gadget) {
    auto it = S().gadgets.find(gadget);
    if (it == S().gadgets.end() || !it->second.widget) return nullptr;
    return &it->second;
}

QWidget *GadgetWidget(int gadget) {
    GadgetRecord *record = FindGadget(gadget);
    return record ? record->widget.data() : nullptr;
}

int WindowOfWidget(const QWidget *widget) {
    if (!widget) return -1;
    const auto *window = dynamic_cast<const UiWindow *>(widget->window());
    return window ? window->number() : -1;
}

int GadgetOfWidget(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        QVariant number = w->property("uiGadget");
        if (number.isValid()) return number.toInt();
        if (w->isWindow()) break;
    }
    return -1;
}

bool ShortcutToKey(int shortcut, int *key, Qt::KeyboardModifiers *mods) {
    Qt::KeyboardModifiers m;
    if (shortcut & kShortcutControl) m |= Qt::ControlModifier;
    if (shortcut & kShortcutShift) m |= Qt::ShiftModifier;
    if (shortcut & kShortcutAlt) m |= Qt::AltModifier;
    int base = shortcut & 0xFFFF;
    int k = 0;
    if (base >= 'a' && base <= 'z') base -= 'a' - 'A';
    if ((base >= 'A' && base <= 'Z') || (base >= '0' && base <= '9'))
        k = base; // Qt's letter and digit keys carry their ASCII codes
    else if (base >= kShortcutF1 && base <= kShortcutF12)
        k = Qt::Key_F1 + (base - kShortcutF1);
    else if (base == kShortcutReturn)
        k = Qt::Key_Return;
    else if (base == kShortcutEscape)
        k = Qt::Key_Escape;
    else if (base == kShortcutTab)
        k = Qt::Key_Tab;
    else if (base == kShortcutDelete)
        k = Qt::Key_Delete;
    if (k == 0) return false;
    *key = k;
    *mods = m;
    return true;
}

namespace {

// Follows the mouse over every window of ours: image gadgets get their own mouse events, the rest
// of the window reports plain mouse moves, and each window remembers where the mouse is.
class MouseWatcher : public QObject {
  public:
    using QObject::QObject;

  private:
    // Widgets that the toolkit makes later (inside the web view) do not report moves; entering
    // them still tells where the mouse went.
    static bool Entered(QWidget *widget) {
        if (!widget || widget->hasMouseTracking()) return false;
        int win = WindowOfWidget(widget);
        WindowRecord *record = FindWindow(win);
        if (!record || !record->inner) return false;
        const QPoint at = record->inner->mapFromGlobal(QCursor::pos());
        record->mouseX = at.x();
        record->mouseY = at.y();
        Push({kEventMouseMove, win, GadgetOfWidget(widget), -1, kTypeMouseMove, -1});
        return false;
    }

  protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Enter) return Entered(qobject_cast<QWidget *>(object));
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget) return false;
        int win = WindowOfWidget(widget);
        WindowRecord *record = FindWindow(win);
        if (!record || !record->inner) return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        QPoint inInner = widget->mapTo(record->window, mouse->position().toPoint());
        inInner = record->inner->mapFrom(record->window, inInner);
        record->mouseX = inInner.x();
        record->mouseY = inInner.y();
        int gadget = GadgetOfWidget(widget);
        GadgetRecord *g = FindGadget(gadget);
        // A disabled picture gets no clicks, as the toolkit would not deliver them to it.
        bool isImage = g && g->kind == kGadgetImage && g->widget->isEnabled();
        if (type == QEvent::MouseMove) {
            if (isImage)
                Push({kEventGadget, win, gadget, -1, kTypeMouseMove, -1});
            else
                Push({kEventMouseMove, win, gadget, -1, kTypeMouseMove, -1});
        } else if (isImage && type == QEvent::MouseButtonRelease) {
            if (mouse->button() == Qt::LeftButton)
                Push({kEventGadget, win, gadget, -1, kTypeLeftClick, -1});
            else if (mouse->button() == Qt::RightButton)
                Push({kEventGadget, win, gadget, -1, kTypeRightClick, -1});
        } else if (isImage && type == QEvent::MouseButtonDblClick) {
            Push({kEventGadget, win, gadget, -1, kTypeLeftDoubleClick, -1});
        }
        return false;
    }
};

int g_argc = 1;
char g_arg0[] = "navikit";
char *g_argvStore[] = {g_arg0, nullptr};
char **g_argv = g_argvStore;

} // namespace

UiWindow::UiWindow(int number, QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), number_(number) {
    setProperty("uiWindow", number);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void UiWindow::closeEvent(QCloseEvent *event) {
    // The close box only reports: the program decides to hide, keep or close.
    event->ignore();
    Push({kEventCloseWindow, number_, -1, -1, kTypeNone, -1});
}

void UiWindow::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    // Only a window manager holds a window to its bounds; without one (a bare X session) the window
    // takes its bounded size back, as the system refuses a resize past them elsewhere.
    const QSize bounded = event->size().expandedTo(minimumSize()).boundedTo(maximumSize());
    if (bounded != event->size()) {
        QTimer::singleShot(0, this, [this] { resize(size()); }); // resize() applies the bounds
        return;
    }
    if (isVisible()) Push({kEventSizeWindow, number_, -1, -1, kTypeNone, -1});
}

void UiWindow::moveEvent(QMoveEvent *event) {
    QMainWindow::moveEvent(event);
    if (isVisible()) Push({kEventMoveWindow, number_, -1, -1, kTypeNone, -1});
}

void UiWindow::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        Push({isActiveWindow() ? kEventActivateWindow : kEventDeactivateWindow, number_, -1, -1, kTypeNone,
              -1});
}

void UiWindow::leaveEvent(QEvent *event) {
    QMainWindow::leaveEvent(event);
    if (WindowRecord *record = FindWindow(number_)) {
        record->mouseX = -1;
        record->mouseY = -1;
        Push({kEventMouseMove, number_, -1, -1, kTypeMouseLeave, -1});
    }
}

} // namespace detail

using namespace detail;

bool Initialise(int argc, char **argv) {
    if (qApp) return true;
    // Without any display the toolkit would abort the process; say so to the caller instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    if (argc > 0 && argv) {
        g_argc = argc;
        g_argv = argv;
    }
    // The web engine shares contexts with the widgets; this must be said before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto *app = new QApplication(g_argc, g_argv);
    app->setQuitOnLastWindowClosed(false);
    InitialiseResources();
    // French texts for the toolkit's own buttons (Oui/Non, Annuler) where the translation exists.
    auto *translator = new QTranslator(app);
    if (translator->load(QLocale(QLocale::French), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app->installTranslator(translator);
    app->installEventFilter(new MouseWatcher(app));
    ApplyFontFallbacks();
    return true;
}

bool IsInitialised() {
    return qApp != nullptr;
}

namespace {

// Self-pipe: the signal handler only writes a byte; the notifier reads it inside the event loop.
int terminationPipe[2] = {-1, -1};
void (*terminationHandler)() = nullptr;

void WriteTerminationByte(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(terminationPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void OnTerminationSignal(void (*handler)()) {
    if (!qApp) return;
    terminationHandler = handler;
    if (terminationPipe[0] < 0) {
        if (pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char bytes[16];
            while (read(terminationPipe[0], bytes, sizeof bytes) > 0) {
            }
            if (terminationHandler) terminationHandler();
        });
    }
    struct sigaction action {};
    action.sa_handler = WriteTerminationByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The end of the session or of the terminal that started the program: a quit as well.
    sigaction(SIGHUP, &action, nullptr);
}

std::string PlatformName() {
    return qApp ? U(QGuiApplication::platformName()) : std::string();
}

namespace {

bool IsAside(const EventRecord &record) {
    if (record.asideTick) return true;
    const WindowRecord *window = FindWindow(record.window);
    return window && window->aside;
}

// Hands the queued events of the aside windows to their handler; the others keep their order.
void ServeAsideEvents() {
    auto &queue = S().queue;
    for (size_t i = 0; i < queue.size();) {
        if (!IsAside(queue[i])) {
            ++i;
            continue;
        }
        const EventRecord record = queue[i];
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        if (S().asideHandler) S().asideHandler(record.event, record.type, record.window, record.gadget);
        i = 0; // the handler may have waited for events itself: look again from the start
    }
}

} // namespace

int WaitWindowEvent(int ms) {
    if (!qApp) return kEventNone;
    auto &state = S();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (state.queue.empty()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    ServeAsideEvents();
    // Events served aside do not end the wait: the caller waits for one of its own.
    while (state.queue.empty() && ms != 0) {
        int left = -1;
        if (ms > 0) {
            left = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0) break;
        }
        QEventLoop loop;
        QEventLoop *outer = state.waitLoop;
        state.waitLoop = &loop;
        QTimer timer;
        if (left > 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(left);
        }
        loop.exec();
        state.waitLoop = outer;
        ServeAsideEvents();
    }
    if (state.queue.empty()) {
        state.current = EventRecord{};
        return kEventNone;
    }
    state.current = state.queue.front();
    state.queue.pop_front();
    return state.current.event;
}

void SetAsideHandler(AsideHandler handler) {
    S().asideHandler = handler;
}

void SetWindowAside(int win, bool aside) {
    if (WindowRecord *record = FindWindow(win)) record->aside = aside;
}

void SetAsideTick(int ms) {
    if (!qApp) return;
    auto &state = S();
    if (ms <= 0) {
        if (state.asideTick) state.asideTick->stop();
        return;
    }
    if (!state.asideTick) {
        state.asideTick = new QTimer(qApp);
        QObject::connect(state.asideTick, &QTimer::timeout, [] {
            Push({kEventTimer, -1, -1, -1, kTypeNone, -1, true});
        });
    }
    if (!state.asideTick->isActive() || state.asideTick->interval() != ms) state.asideTick->start(ms);
}

int WindowEvent() {
    return WaitWindowEvent(0);
}

int EventWindow() {
    return S().current.window;
}

int EventGadget() {
    return S().current.gadget;
}

int EventMenu() {
    return S().current.menu;
}

int EventType() {
    return S().current.type;
}

int EventTimer() {
    return S().current.timer;
}

void ServeEventsFor(int ms) {
    if (!qApp) return;
    QEventLoop loop;
    QEventLoop *outer = S().waitLoop;
    S().waitLoop = nullptr; // program events stay queued and do not end this pause
    QTimer::singleShot(ms < 0 ? 0 : ms, &loop, &QEventLoop::quit);
    loop.exec();
    S().waitLoop = outer;
    ServeAsideEvents(); // a pause is a wait too: the windows set aside keep working
}

void DiscardEvents() {
    S().queue.clear();
}

std::string GetClipboardText() {
    if (!qApp) return {};
    return U(QGuiApplication::clipboard()->text());
}

void SetClipboardText(const std::string &text) {
    if (qApp) QGuiApplication::clipboard()->setText(Q(text));
}

int DesktopWidth() {
    QScreen *screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->availableGeometry().width() : 0;
}

int DesktopHeight() {
    QScreen *screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->availableGeometry().height() : 0;
}

int DesktopX() {
    QScreen *screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->availableGeometry().x() : 0;
}

int DesktopY() {
    QScreen *screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->availableGeometry().y() : 0;
}

int DesktopDpiY() {
    QScreen *screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

} // namespace ui
