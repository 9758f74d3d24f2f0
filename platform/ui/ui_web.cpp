// The embedded web view. The engine starts with the first web gadget, so a program that shows
// none never pays for it.
#include "platform/ui/ui_internal.h"

#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <malloc.h>
#include <sys/mman.h>

namespace ui {

using namespace detail;

namespace {

QWebEngineView *View(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r || r->kind != kGadgetWeb) return nullptr;
    return qobject_cast<QWebEngineView *>(r->widget.data());
}

QUrl UrlOf(const std::string &url) {
    if (url.empty()) return QUrl("about:blank");
    return QUrl::fromUserInput(Q(url));
}

// Serves events until `done` holds or ms passed; true when it holds.
template <typename Done> bool ServeUntil(Done done, int ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QEventLoop *outer = S().waitLoop;
    S().waitLoop = nullptr;
    loop.exec();
    S().waitLoop = outer;
    return done();
}

// The program's browser is silent: no alert, confirm or prompt box from a page, no console noise.
class SilentPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override {}
};

// Pages of the engine's library and resource files that only this process maps go back to the
// system; clean file pages, so nothing is lost.
void ReleaseEnginePages() {
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) return;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.contains("WebEngineCore") && !line.contains("qtwebengine_")) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1].contains('w')) continue; // written pages are not the file's
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2) continue;
        bool ok1 = false, ok2 = false;
        const quintptr start = range[0].toULongLong(&ok1, 16), end = range[1].toULongLong(&ok2, 16);
        if (ok1 && ok2 && end > start)
            // NOLINTNEXTLINE(performance-no-int-to-ptr): an address read from the kernel's own map
            madvise(reinterpret_cast<void *>(start), static_cast<size_t>(end - start), MADV_PAGEOUT);
    }
}

// Every view shares one profile: one network context, one cache and one cookie store in the engine.
// The pages are small and local, so the cache stays small and in memory.
QWebEngineProfile *SharedProfile() {
    static QWebEngineProfile *profile = [] {
        QWebEngineProfile *shared = QWebEngineProfile::defaultProfile();
        shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        shared->setHttpCacheMaximumSize(4 * 1024 * 1024);
        return shared;
    }();
    return profile;
}

} // namespace

namespace detail {

QWidget *CreateWebView(QWidget *parent, const std::string &url) {
    auto *view = new QWebEngineView(parent);
    view->setPage(new SilentPage(SharedProfile(), view));
    view->setProperty("uiLoading", false);
    QObject::connect(view, &QWebEngineView::loadStarted, view,
                     [view] { view->setProperty("uiLoading", true); });
    QObject::connect(view, &QWebEngineView::loadFinished, view,
                     [view](bool) { view->setProperty("uiLoading", false); });
    view->setUrl(UrlOf(url));
    return view;
}

void WebSetUrl(QWidget *view, const std::string &url) {
    if (auto *web = qobject_cast<QWebEngineView *>(view)) {
        web->setProperty("uiLoading", true);
        web->setUrl(UrlOf(url));
    }
}

void WebViewFreed() {
    // The engine frees a page's memory on its own threads a moment later; give it back to the
    // system then, or the heap keeps it for the rest of the run.
    QTimer::singleShot(1500, [] {
        malloc_trim(0);
        for (const auto &[number, gadget] : S().gadgets)
            if (gadget.kind == kGadgetWeb && gadget.widget) return;
        // No view left: the engine's code and resources stay mapped for the whole run, but nothing
        // runs them now; let the system take those pages back (they are read again when needed).
        ReleaseEnginePages();
    });
}

std::string WebUrl(QWidget *view) {
    auto *web = qobject_cast<QWebEngineView *>(view);
    return web ? U(web->url().toString()) : std::string();
}

} // namespace detail

void SetWebHtml(int gadget, const std::string &html, const std::string &baseUrl) {
    if (QWebEngineView *view = View(gadget)) {
        view->setProperty("uiLoading", true);
        view->setHtml(Q(html), baseUrl.empty() ? QUrl() : QUrl(Q(baseUrl)));
    }
}

std::string WebGadgetUrl(int gadget) {
    QWebEngineView *view = View(gadget);
    return view ? WebUrl(view) : std::string();
}

bool WebGadgetLoading(int gadget) {
    QWebEngineView *view = View(gadget);
    return view && view->property("uiLoading").toBool();
}

bool WaitWebGadgetLoaded(int gadget, int ms) {
    QPointer<QWebEngineView> view = View(gadget);
    if (!view) return false;
    return ServeUntil([&] { return !view || !view->property("uiLoading").toBool(); }, ms) && view;
}

bool RunWebScript(int gadget, const std::string &script, std::string *result, int ms) {
    QPointer<QWebEngineView> view = View(gadget);
    if (!view) return false;
    auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
    view->page()->runJavaScript(Q(script), [answer](const QVariant &value) {
        answer->first = true;
        answer->second = value.toString();
    });
    if (!ServeUntil([&] { return answer->first || !view; }, ms) || !answer->first) return false;
    if (result) *result = U(answer->second);
    return true;
}

} // namespace ui
