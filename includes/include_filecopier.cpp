#include "includes/include_filecopier.h"

#include <cmath>
#include <map>
#include <string>

namespace {

struct Shade {
    double r, g, b;
    ui::Colour Rounded() const {
        return ui::RGB(static_cast<int>(std::lround(r)), static_cast<int>(std::lround(g)),
                       static_cast<int>(std::lround(b)));
    }
};

// Change of each channel per row: the colour moves by k over half the bar's height.
Shade Step(int height, double kr, double kg, double kb) {
    const double rows = 2.0 * height;
    return {-(kr / rows) * 4, -(kg / rows) * 4, -(kb / rows) * 4};
}

// Rows 2 to h-3 from x+2 over `length` pixels: the upper half darkens row by row from `top`, the
// lower half is one colour below `base`.
void GradientRows(ui::Canvas &canvas, int x, int y, int length, int height, Shade top, Shade upperStep,
                  Shade base, Shade lowerStep) {
    const Shade lower{base.r - 2 * lowerStep.r, base.g - 2 * lowerStep.g, base.b - 2 * lowerStep.b};
    Shade colour = top;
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
    if (w < 6 || h < 6) return;
    const ui::Colour light = ui::RGB(128, 196, 250), dark = ui::RGB(15, 143, 240);
    canvas.Box(x, y, w, h, light);
    canvas.Box(x + 1, y + 1, w - 2, h - 2, ui::RGB(215, 237, 254));
    GradientRows(canvas, x, y, w - 4, h, {232, 245, 255}, Step(h, 38, 17, 3), {174, 218, 252},
                 Step(h, 28, 12, 2));

    if (value < 0) {
        for (int r = 0; r < h; ++r)
            for (int c = r % 2; c < w; c += 2)
                canvas.Plot(x + c, y + r, light);
        return;
    }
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
    const int tx = x + w / 2 - canvas.TextWidth(label) / 2, ty = y + h / 2 - canvas.TextHeight(label) / 2;
    canvas.DrawText(tx + 1, ty, label, ui::RGB(0, 0, 0));
    canvas.DrawText(tx, ty - 1, label, ui::RGB(255, 255, 255));
}

void ShowBarGauge(int gadget, double value, double total) {
    const int w = ui::GadgetWidth(gadget), h = ui::GadgetHeight(gadget);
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
    if (auto previous = images.find(gadget); previous != images.end() && previous->second != image)
        ui::FreeImage(previous->second);
    images[gadget] = image;
}
