/*
 * Opens progress windows centred over a main window that stays disabled meanwhile, serves their
 * events, and paints the download face into an image shown through an image gadget. The download
 * window's whole state is one module-level DownloadWindowState: OpenDownloadWindow resets it,
 * DrawDownloadFace updates it, and CloseDownloadWindow releases it. Without a toolkit only that
 * state is kept. DownloadWithWindow runs DownloadUrl on a worker thread and polls the job's
 * atomics every 50 ms, redrawing only on a change, then stops and joins the worker before closing.
 */
#include "includes/include_loading.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "platform/ui/ui.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

DownloadWindowState downloadWindow;

constexpr const char *kDownloaderWarning = "Attention : Bien que testé  par nos soins, l'utilisation de tout "
                                           "ce programme ce fait à vos risques et périls.";

struct DownloadFonts {
    int title = -1, status = -1, small = -1;
};

// Fonts load on first use and all three reload together whenever the title font is no longer
// valid.
DownloadFonts &Fonts() {
    static DownloadFonts fonts;
    if (fonts.title < 0 || !ui::IsFont(fonts.title)) {
        fonts.title = ui::LoadFont(ui::Any, "Century Gothic", 12, ui::kFontBold);
        fonts.status = ui::LoadFont(ui::Any, "Century Gothic", 10);
        fonts.small = ui::LoadFont(ui::Any, "Century Gothic", 8);
    }
    return fonts;
}

void Shadowed(ui::Canvas &canvas, int x, int y, const std::string &text, ui::Colour front) {
    canvas.DrawText(x + 1, y + 1, text, ui::RGB(0, 0, 0));
    canvas.DrawText(x, y, text, front);
}

// Centres the text around x 274, near the middle of the 551-pixel face; a text 100 pixels wide
// starts at 224.
void Centred(ui::Canvas &canvas, int y, const std::string &text, ui::Colour front) {
    const int w = canvas.TextWidth(text);
    Shadowed(canvas, 274 - w / 2, y, text, front);
}

} // namespace

// Centres on the main window: with the main window at x 100 and width 800, a 561-wide window gets
// x 100 + 400 - 280 = 220. Without a main window the toolkit centres it on the screen.
int OpenProgressWindow(int width, int height, const std::string &title, int flags) {
    const bool main = ui::IsWindow(kMainWindow);
    const int x = main ? ui::WindowX(kMainWindow) + ui::WindowWidth(kMainWindow) / 2 - width / 2 : 0;
    const int y = main ? ui::WindowY(kMainWindow) + ui::WindowHeight(kMainWindow) / 2 - height / 2 : 0;
    // Not a child of the main window: disabling the main window would disable it (and its close box)
    // too. Kept above instead, centred on it.
    const int window =
        ui::OpenWindow(ui::Any, x, y, width, height, title, flags | (main ? 0 : ui::kWindowCentered));
    // On failure the main window has not been disabled yet, so nothing needs undoing.
    if (window < 0) return -1;
    ui::SetWindowColor(window, ui::RGB(86, 177, 246));
    ui::UseGadgetList(window);
    if (main) ui::DisableWindow(kMainWindow, true);
    SetTaskbarProgressState(window, 2);
    return window;
}

// A window of -1 (never opened) is ignored, so the main window is only re-enabled for a window
// that was opened.
void CloseProgressWindow(int window) {
    if (window < 0) return;
    SetTaskbarProgressState(window, 0);
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, false);
        ui::SetActiveWindow(kMainWindow);
        ui::UseGadgetList(kMainWindow);
    }
    ui::CloseWindow(window);
}

// Once `closed` is set, it returns at once without waiting. Without a toolkit it only sleeps, and
// `closed` cannot change.
bool WaitProgressWindowEvent(int window, int ms, bool &closed) {
    if (closed) return true;
    if (!ui::IsInitialised()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return closed;
    }
    // Everything queued is taken, so a close click is never left behind an earlier event.
    for (int event = ui::WaitWindowEvent(ms); event != ui::kEventNone; event = ui::WaitWindowEvent(0))
        if (event == ui::kEventCloseWindow && ui::EventWindow() == window) closed = true;
    return closed;
}

DownloadWindowState &DownloadWindow() {
    return downloadWindow;
}

// Resets every field, closeRequested included, before a new window. Without a toolkit it returns
// true with window left at -1, and later faces are only stored.
bool OpenDownloadWindow(const std::string &faceTitle, const std::string &warning) {
    DownloadWindowState &state = downloadWindow;
    state = DownloadWindowState{};
    state.title = faceTitle;
    state.warning = warning;
    if (!ui::IsInitialised()) return true;
    state.window = OpenProgressWindow(561, 250, std::string(kApplicationTitle) + " [Downloader]",
                                      ui::kWindowSystemMenu | ui::kWindowStayOnTop);
    if (state.window < 0) return false;
    // The gadget starts with no image; DrawDownloadFace supplies one.
    state.gadget = ui::ImageGadget(ui::Any, 5, 5, kDownloadFaceWidth, kDownloadFaceHeight, -1);
    return true;
}

void CloseDownloadWindow() {
    DownloadWindowState &state = downloadWindow;
    CloseProgressWindow(state.window);
    if (state.image >= 0) ui::FreeImage(state.image);
    state.window = state.gadget = state.image = -1;
}

bool WaitDownloadWindowEvent(int ms) {
    return WaitProgressWindowEvent(downloadWindow.window, ms, downloadWindow.closeRequested);
}

// The face is recorded first, so the state reflects it even when nothing can be drawn.
void DrawDownloadFace(const std::string &firstLine, const std::string &secondLine, bool isError, double value,
                      double total) {
    DownloadWindowState &state = downloadWindow;
    state.firstLine = firstLine;
    state.secondLine = secondLine;
    state.isError = isError;
    state.value = value;
    state.total = total;
    if (!ui::IsInitialised() || state.gadget < 0) return;
    const int image =
        ui::CreateImage(ui::Any, kDownloadFaceWidth, kDownloadFaceHeight, ui::RGB(86, 177, 246));
    if (image < 0) return;
    {
        // The canvas lives only in this block, so drawing ends before the image is handed to the
        // gadget.
        ui::Canvas canvas(image);
        if (!canvas.Ok()) {
            ui::FreeImage(image);
            return;
        }
        // Background: the window's blue, darker at the top band, and the black frame of the banner.
        canvas.GradientRows(0, 0, kDownloadFaceWidth, 143, ui::RGB(30, 110, 200), ui::RGB(86, 177, 246));
        canvas.BoxOutline(0, 0, 551, 143, ui::RGB(0, 0, 0));
        canvas.SetFont(Fonts().title);
        Shadowed(canvas, 6, 4, state.title, ui::RGB(255, 255, 255));
        canvas.SetFont(Fonts().status);
        const std::string version = std::string("Ver: ") + kProgramVersion;
        Shadowed(canvas, 514 - canvas.TextWidth(version), 124, version, ui::RGB(255, 255, 255));
        Centred(canvas, 152, firstLine, isError ? ui::RGB(255, 0, 0) : ui::RGB(255, 255, 0));
        DrawProgressBar(canvas, 0, 172, 551, 24, value, total);
        Centred(canvas, 198, secondLine, ui::RGB(255, 255, 0));
        canvas.SetFont(Fonts().small);
        Centred(canvas, 228, state.warning, ui::RGB(255, 255, 255));
    }
    // The new image is set on the gadget before the old one is freed, so the gadget never shows a
    // freed image.
    ui::SetGadgetImage(state.gadget, image);
    if (state.image >= 0) ui::FreeImage(state.image);
    state.image = image;
    // Negative values are clamped to 0 before the unsigned conversion.
    SetTaskbarProgressValue(state.window, static_cast<uint64_t>(value < 0 ? 0 : value),
                            static_cast<uint64_t>(total < 0 ? 0 : total));
}

int DownloadWithWindow(const std::string &url, const std::string &file) {
    const Clock::time_point start = Clock::now();
    if (!OpenDownloadWindow("Navi-Kit Downloader", kDownloaderWarning)) return 0;
    const std::string waiting = "Veuillez patienter, Téléchargement du fichier...";
    DrawDownloadFace(waiting, "", false, 0, 100);
    DownloadJob job;
    job.url = url;
    job.file = file;
    std::thread worker([&job] { DownloadUrl(job); });
    int lastPercent = -1;
    std::string lastElapsed;
    bool arrived = false, failed = false;
    // Loops until the user closes the window. Success breaks out after a two-second pause, and a
    // failure without a toolkit also breaks.
    while (!WaitDownloadWindowEvent(50)) {
        if (job.done.load()) {
            if (job.result.load() == kDownloadOk) {
                DrawDownloadFace("Téléchargement terminé...", "", false, 100, 100);
                arrived = true;
                if (ui::IsInitialised()) WaitSeconds(2);
                break;
            }
            // A failure is drawn only once; the error face then stays up until the user closes the
            // window.
            if (!failed) {
                failed = true;
                DrawDownloadFace("Erreur de Téléchargement du fichier...",
                                 DownloadErrorMessage(job.result.load(), 1), true, 0, 100);
                if (DownloadWindow().window >= 0) {
                    SetTaskbarProgressState(DownloadWindow().window, 4);
                    SetTaskbarProgressValue(DownloadWindow().window, 100, 100);
                }
                if (!ui::IsInitialised()) break; // nobody to close the window
            }
            // After a failure, nothing more is polled from the job; the loop only waits for the
            // close.
            continue;
        }
        // The worker's percent is capped at 100 for the bar.
        const int percent = std::min(100, static_cast<int>(job.percent.load()));
        const std::string elapsed = ElapsedText(SecondsSince(start));
        if (percent != lastPercent || elapsed != lastElapsed) {
            DrawDownloadFace(waiting, "Temps écouler: " + elapsed, false, percent, 100);
            lastPercent = percent;
            lastElapsed = elapsed;
        }
    }
    job.stop.store(1); // a close while running stops the transfer; its file is never left half-written
    // The worker captures the local job by reference, so it must be joined before this function
    // returns.
    worker.join();
    CloseDownloadWindow();
    return arrived ? 1 : 0;
}
