// The embedded web view. The engine starts with the first web gadget, so a program that shows
// none never pays for it.
#include "platform/ui/ui_internal.h"

#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <malloc.h>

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
    QTimer::singleShot(1500, [] { malloc_trim(0); });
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
