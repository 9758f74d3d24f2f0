/*
 * Draws the gradient progress bar and the installer window's face pictures. DrawProgressBar paints
 * a frame, the background gradient, the fill and a centred percentage. ShowBarGauge and ShowFace
 * each draw into a fresh image, give it to the gadget and only then free the image shown before.
 * installerState is shared: the window, the gadget, the current image and the last face, which
 * Publish records and passes to the optional listener. Fonts are loaded on first use and reloaded
 * whenever their handle is no longer valid.
 */
#include "includes/include_filecopier.h"

#include "includes/include_system.h"
#include "includes/include_zipfile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <string>

namespace {

// Channels stay doubles so per-row steps build up without rounding; they are rounded only when a
// row is drawn.
struct Shade {
    double r, g, b;
    ui::Colour Rounded() const {
        return ui::RGB(static_cast<int>(std::lround(r)), static_cast<int>(std::lround(g)),
                       static_cast<int>(std::lround(b)));
    }
};

// Change of each channel per row: the colour moves by k over half the bar's height.
Shade Step(int height, double kr, double kg, double kb) {
    // Each row moves by -4k/(2h) = -2k/h: for h = 24 and k = 38 that is about -3.17 per row, so
    // about k over h/2 rows.
    const double rows = 2.0 * height;
    return {-(kr / rows) * 4, -(kg / rows) * 4, -(kb / rows) * 4};
}

// Rows 2 to h-3 from x+2 over `length` pixels: the upper half darkens row by row from `top`, the
// lower half is one colour below `base`.
void GradientRows(ui::Canvas &canvas, int x, int y, int length, int height, Shade top, Shade upperStep,
                  Shade base, Shade lowerStep) {
    // The steps are negative, so subtracting two steps lightens base: with h = 24 and k = 28 the
    // step is about -2.33 and the red channel is 174 + 4.67, drawn as 179.
    const Shade lower{base.r - 2 * lowerStep.r, base.g - 2 * lowerStep.g, base.b - 2 * lowerStep.b};
    Shade colour = top;
    // Rows 0, 1, h-2 and h-1 stay free for the frame. For h = 24, rows 2-12 are the upper half,
    // each stepped before drawing, so even row 2 is one step past top; rows 13-21 get the single
    // lower colour.
    for (int r = 2; r <= height - 3; ++r) {
        if (r <= height / 2) {
            colour = {colour.r + upperStep.r, colour.g + upperStep.g, colour.b + upperStep.b};
            canvas.Line(x + 2, y + r, length, 1, colour.Rounded());
        } else {
            canvas.Line(x + 2, y + r, length, 1, lower.Rounded());
        }
    }
}

int BarFont() {
    static int font = -1;
    if (font < 0 || !ui::IsFont(font)) font = ui::LoadFont(ui::Any, "Verdana", 10);
    return font;
}

// Pictures shown in gauges, by gadget, freed when replaced.
std::map<int, int> &GaugeImages() {
    static std::map<int, int> images;
    return images;
}

} // namespace

void DrawProgressBar(ui::Canvas &canvas, int x, int y, int w, int h, double value, double total) {
    // Smaller bars would give negative inner sizes (w - 4, h - 2).
    if (w < 6 || h < 6) return;
    const ui::Colour light = ui::RGB(128, 196, 250), dark = ui::RGB(15, 143, 240);
    canvas.Box(x, y, w, h, light);
    canvas.Box(x + 1, y + 1, w - 2, h - 2, ui::RGB(215, 237, 254));
    GradientRows(canvas, x, y, w - 4, h, {232, 245, 255}, Step(h, 38, 17, 3), {174, 218, 252},
                 Step(h, 28, 12, 2));

    if (value < 0) {
        // A checkerboard over the background: every other pixel on each row, shifted by one on
        // alternate rows; no fill and no label follow.
        for (int r = 0; r < h; ++r)
            for (int c = r % 2; c < w; c += 2)
                canvas.Plot(x + c, y + r, light);
        return;
    }
    // Fill width in pixels of the inner width w - 4. For w = 290 at 50 of 100 the fill is 143 <
    // 285, so the partial branch draws the dark outline to end = 145 with a light inner line and
    // no right edge. A fill of w - 5 or more is clamped and gets the full frame.
    double length = total > 0 ? value / total * (w - 4) : 0;
    if (length > 0) {
        if (length < w - 5) {
            const int end = static_cast<int>(length) + 2;
            canvas.Line(x, y, end + 1, 1, dark);
            canvas.Line(x, y, 1, h, dark);
            canvas.Line(x, y + h - 1, end + 1, 1, dark);
            canvas.Line(x + 1, y + 1, end - 1, 1, light);
            canvas.Line(x + 1, y + 1, 1, h - 2, light);
            canvas.Line(x + 1, y + h - 2, end - 1, 1, light);
        } else {
            length = w - 5;
            canvas.Box(x, y, w, h, dark);
            canvas.Box(x + 1, y + 1, w - 2, h - 2, light);
        }
        GradientRows(canvas, x, y, static_cast<int>(length) + 1, h, {162, 212, 252}, Step(h, 82, 38, 4),
                     {30, 150, 242}, Step(h, 68, 30, 6));
    }
    const double percent = total > 0 ? value / total * 100 : 0;
    const std::string label = std::to_string(std::lround(percent)) + "%";
    canvas.SetFont(BarFont());
    // The label is centred, then drawn twice: black one pixel to the right, white one pixel
    // higher, which gives a shadow.
    const int tx = x + w / 2 - canvas.TextWidth(label) / 2, ty = y + h / 2 - canvas.TextHeight(label) / 2;
    canvas.DrawText(tx + 1, ty, label, ui::RGB(0, 0, 0));
    canvas.DrawText(tx, ty - 1, label, ui::RGB(255, 255, 255));
}

void ShowBarGauge(int gadget, double value, double total) {
    const int w = ui::GadgetWidth(gadget), h = ui::GadgetHeight(gadget);
    // A gadget that is not valid, or has no area, gets no image.
    if (!ui::IsGadget(gadget) || w < 1 || h < 1) return;
    const int image = ui::CreateImage(ui::Any, w, h);
    if (image < 0) return;
    {
        ui::Canvas canvas(image);
        if (!canvas.Ok()) {
            ui::FreeImage(image);
            return;
        }
        DrawProgressBar(canvas, 0, 0, w, h, value, total);
    }
    auto &images = GaugeImages();
    ui::SetGadgetImage(gadget, image);
    // The new image is set before the previous one is freed, so the gadget never shows a freed
    // image; the id check keeps the image just set from being freed.
    if (auto previous = images.find(gadget); previous != images.end() && previous->second != image)
        ui::FreeImage(previous->second);
    images[gadget] = image;
}

// ---------------------------------------------------------------------------------------------
// Installer faces.

namespace {

InstallerState installerState;
// Separate from closeRequested and atomic because RequestInstallerStop may store it from a signal
// handler; the static_assert requires that store to be lock-free.
std::atomic<bool> installerStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "stored from a signal handler");
InstallerFaceListener faceListener = nullptr;

struct InstallerFonts {
    int title = -1, file = -1, status = -1, warning = -1;
};

InstallerFonts &Fonts() {
    static InstallerFonts fonts;
    // Only the title font is checked; when it is invalid, all four fonts are loaded again
    // together.
    if (fonts.title < 0 || !ui::IsFont(fonts.title)) {
        fonts.title = ui::LoadFont(ui::Any, "Century Gothic", 12, ui::kFontBold);
        fonts.file = ui::LoadFont(ui::Any, "Verdana", 7);
        fonts.status = ui::LoadFont(ui::Any, "Century Gothic", 10);
        fonts.warning = ui::LoadFont(ui::Any, "Century Gothic", 8);
    }
    return fonts;
}

// The installer's background: the window's blue running darker towards the bottom, a darker band
// behind the file and status lines.
void DrawInstallerBackground(ui::Canvas &canvas) {
    canvas.GradientRows(0, 0, kInstallerWidth, kInstallerHeight, ui::RGB(86, 177, 246), ui::RGB(24, 92, 170));
    canvas.RoundBox(40, 86, kInstallerWidth - 80, 108, 10, ui::RGB(28, 96, 176));
    canvas.Line(20, 34, kInstallerWidth - 40, 1, ui::RGB(255, 255, 255));
}

void ShadowText(ui::Canvas &canvas, int x, int y, const std::string &text, ui::Colour shadow,
                ui::Colour front) {
    canvas.DrawText(x + 1, y + 1, text, shadow);
    canvas.DrawText(x, y, text, front);
}

// Centres on column 205 of the 410-pixel face, with the shadow one pixel right and one down.
void CentredText(ui::Canvas &canvas, int y, const std::string &text, ui::Colour shadow, ui::Colour front) {
    const int w = canvas.TextWidth(text);
    canvas.DrawText(206 - w / 2, y + 1, text, shadow);
    canvas.DrawText(205 - w / 2, y, text, front);
}

// Draws a face picture and shows it in the installer window; false when no picture could be made.
template <typename Paint> bool ShowFace(Paint paint) {
    // No picture without an initialised toolkit and an installer gadget. The callers still publish
    // the face, so the listener sees it either way.
    if (!ui::IsInitialised() || installerState.gadget < 0) return false;
    const int image = ui::CreateImage(ui::Any, kInstallerWidth, kInstallerHeight);
    if (image < 0) return false;
    {
        ui::Canvas canvas(image);
        if (!canvas.Ok()) {
            ui::FreeImage(image);
            return false;
        }
        DrawInstallerBackground(canvas);
        canvas.SetFont(Fonts().title);
        CentredText(canvas, 7, "Navi-Kit Files Installer 3", ui::RGB(0, 0, 0), ui::RGB(255, 255, 255));
        paint(canvas);
    }
    // Same order as ShowBarGauge: the new image is in place before the old one is freed.
    ui::SetGadgetImage(installerState.gadget, image);
    if (installerState.image >= 0) ui::FreeImage(installerState.image);
    installerState.image = image;
    return true;
}

// The face is stored first, so Installer().face matches what the listener receives.
void Publish(const InstallerFaceText &face) {
    installerState.face = face;
    if (faceListener) faceListener(face);
}

} // namespace

InstallerState &Installer() {
    return installerState;
}

void SetInstallerFaceListener(InstallerFaceListener listener) {
    faceListener = listener;
}

void RequestInstallerClose() {
    installerState.closeRequested = true;
}

void RequestInstallerStop() {
    installerStopRequested.store(true);
}

bool InstallerStopRequested() {
    return installerStopRequested.load();
}

void DrawInstallerFace(const std::string &fileName, const std::string &firstLine,
                       const std::string &secondLine, bool isError, double value, double total) {
    ShowFace([&](ui::Canvas &canvas) {
        canvas.SetFont(Fonts().file);
        ShadowText(canvas, 60, 96, "Fichier : " + fileName, ui::RGB(68, 68, 68), ui::RGB(255, 255, 255));
        canvas.SetFont(Fonts().status);
        CentredText(canvas, 120, firstLine, isError ? ui::RGB(102, 0, 0) : ui::RGB(102, 102, 0),
                    isError ? ui::RGB(255, 0, 0) : ui::RGB(255, 255, 0));
        // The bar sits inside the darker band that DrawInstallerBackground draws at x 40 to 370.
        DrawProgressBar(canvas, 60, 142, 290, 24, value, total);
        canvas.SetFont(Fonts().status);
        CentredText(canvas, 170, secondLine, ui::RGB(102, 102, 0), ui::RGB(255, 255, 0));
        canvas.SetFont(Fonts().warning);
        const std::string warning1 = "Attention : Bien que testé  par nos soins, l'utilisation";
        const std::string warning2 = "de tout ce programme ce fait à vos risques et périls.";
        canvas.DrawText(205 - canvas.TextWidth(warning1) / 2, 210, warning1, ui::RGB(255, 0, 0));
        canvas.DrawText(205 - canvas.TextWidth(warning2) / 2, 224, warning2, ui::RGB(255, 0, 0));
    });
    if (installerState.window >= 0) {
        // Both values are clamped at 0, so the hatched bar (negative value) shows as 0 on the
        // taskbar.
        SetTaskbarProgressValue(installerState.window, static_cast<uint64_t>(std::max(0.0, value)),
                                static_cast<uint64_t>(std::max(0.0, total)));
    }
    Publish({false, fileName, firstLine, secondLine, isError, value, total});
}

void DrawInstallerMessage(const std::string &message, bool isError) {
    ShowFace([&](ui::Canvas &canvas) {
        canvas.SetFont(Fonts().status);
        CentredText(canvas, 160, message, isError ? ui::RGB(102, 0, 0) : ui::RGB(102, 102, 0),
                    isError ? ui::RGB(255, 0, 0) : ui::RGB(255, 255, 0));
    });
    // The message face has no bar, so the taskbar progress is set to 0 of 0.
    if (installerState.window >= 0) SetTaskbarProgressValue(installerState.window, 0, 0);
    Publish({true, "", message, "", isError, 0, 0});
}

std::string FirstPoiFile() {
    const auto &files = Zip().ExtractedFiles;
    // The scan starts at index 1, so entry 0 is never returned. Only the last four characters are
    // compared, lower-cased: "MAP.OV2" matches, and names shorter than four characters are
    // skipped.
    for (std::size_t i = 1; i < files.size(); ++i) {
        const std::string &name = files[i];
        if (name.size() >= 4) {
            if (AsciiLower(name.substr(name.size() - 4)) == ".ov2") return name;
        }
    }
    return {};
}
