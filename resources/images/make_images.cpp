// Draws the pictures compiled into the program (menu icons, page pictures, logos, tray icon,
// notification icons, pack buttons) with the program's own Canvas, and writes them as PNG here.
// Not part of the build; run it again after changing a picture:
//   g++ -std=c++20 -fPIC -I. resources/images/make_images.cpp build/libnavikit_ui.a \
//       build/libnavikit_os.a $(pkg-config --cflags --libs Qt6Widgets Qt6WebEngineWidgets) \
//       -o /tmp/make_images && QT_QPA_PLATFORM=offscreen /tmp/make_images resources/images
#include "platform/ui/ui.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

using ui::Canvas;
using ui::Colour;
using ui::RGB;

namespace {

// Output folder for every picture; main replaces it with argv[1] when one is given, and Save joins
// it with "/", the name and ".png".
std::string g_folder = "resources/images";

// Palette shared by the badges, logos and pack buttons; each symbol draws in white except for
// accents that reuse one of these colours.
constexpr Colour kBlue = RGB(14, 115, 192);
constexpr Colour kLightBlue = RGB(128, 196, 250);
constexpr Colour kDarkBlue = RGB(15, 80, 150);
constexpr Colour kWhite = RGB(255, 255, 255);
constexpr Colour kRed = RGB(214, 40, 40);
constexpr Colour kOrange = RGB(240, 150, 20);
constexpr Colour kGreen = RGB(40, 160, 60);
constexpr Colour kYellow = RGB(250, 210, 40);
constexpr Colour kGrey = RGB(110, 110, 110);
constexpr Colour kPurple = RGB(120, 70, 170);

// A symbol drawn inside a square of side s.
using Symbol = std::function<void(Canvas &, double s)>;

// Rounds half away from zero. Every symbol coordinate is a fraction of the side s passed through
// here, so one drawing serves 16, 32, 40 and 48: for example .62 of 16 is 9.92, which becomes 10.
int P(double v) {
    return static_cast<int>(std::lround(v));
}

// Frees the image whether or not the write succeeded, so the caller must not use it afterwards. A
// failed write only prints to stderr; the run goes on and main still returns 0.
void Save(int image, const std::string &name) {
    const std::string path = g_folder + "/" + name + ".png";
    if (!ui::SaveImagePng(image, path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    ui::FreeImage(image);
}

// Loads and frees a bold font on each call, then offsets the text by half the spare width and
// height. A text larger than the box gets a negative offset and starts left of or above it.
void CentredText(Canvas &c, double x, double y, double w, double h, const std::string &text, int size,
                 Colour colour) {
    int font = ui::LoadFont(ui::Any, "DejaVu Sans", size, ui::kFontBold);
    c.SetFont(font);
    const int tw = c.TextWidth(text), th = c.TextHeight(text);
    c.DrawText(P(x + (w - tw) / 2.0), P(y + (h - th) / 2.0), text, colour);
    ui::FreeFont(font);
}

// Round badge of a colour with a white symbol on it.
void Badge(const std::string &name, int size, Colour colour, const Symbol &symbol) {
    // One square image per badge; Save frees it at the end.
    int image = ui::CreateImage(ui::Any, size, size, 0, true);
    Canvas c(image);
    const double s = size;
    // For size 16 the centre is 8 and the radius is lround(7.5) = 8; for 48 they are 24 and
    // lround(23.5) = 24.
    c.Ellipse(P(s / 2), P(s / 2), P(s / 2 - 0.5), P(s / 2 - 0.5), colour);
    // Drawn after the disc so the symbol lies on top of it.
    symbol(c, s);
    Save(image, name);
}

// ---- Symbols (white on the badge) ----

Symbol Letter(const std::string &text, double scale = 0.62) {
    // Captures text and scale by value, so the returned Symbol can outlive its arguments in the
    // entries table. The font size is s·scale·0.75, at least 4: a menu "i" gets lround(7.44) = 7
    // and a page "i" lround(22.32) = 22.
    return [text, scale](Canvas &c, double s) {
        CentredText(c, 0, 0, s, s, text, std::max(4, P(s * scale * 0.75)), kWhite);
    };
}

// The std::max(1, …) guards keep stroke widths and radii from rounding to 0. For .05·s that only
// happens below s = 10, so at the sizes drawn here they do not change anything.
void Warning(Canvas &c, double s) {
    c.Polygon({P(s * .5), P(s * .16), P(s * .86), P(s * .80), P(s * .14), P(s * .80)}, kWhite);
    c.ThickLine(P(s * .5), P(s * .38), P(s * .5), P(s * .58), std::max(1, P(s * .09)), kRed);
    c.Ellipse(P(s * .5), P(s * .69), std::max(1, P(s * .05)), std::max(1, P(s * .05)), kRed);
}

// The orange dot is drawn last so it shows as the hole in the pin's head.
void Pin(Canvas &c, double s) {
    c.Ellipse(P(s * .5), P(s * .40), P(s * .22), P(s * .22), kWhite);
    c.Polygon({P(s * .30), P(s * .46), P(s * .70), P(s * .46), P(s * .5), P(s * .86)}, kWhite);
    c.Ellipse(P(s * .5), P(s * .40), std::max(1, P(s * .08)), std::max(1, P(s * .08)), kOrange);
}

// A box and a trapezoid form the speaker; each sound wave is a chevron of two thick lines meeting
// at x = .66 s and .80 s.
void Speaker(Canvas &c, double s) {
    c.Box(P(s * .20), P(s * .40), P(s * .14), P(s * .20), kWhite);
    c.Polygon(
        {P(s * .30), P(s * .40), P(s * .52), P(s * .22), P(s * .52), P(s * .78), P(s * .30), P(s * .60)},
        kWhite);
    c.ThickLine(P(s * .62), P(s * .38), P(s * .66), P(s * .50), std::max(1, P(s * .06)), kWhite);
    c.ThickLine(P(s * .66), P(s * .50), P(s * .62), P(s * .62), std::max(1, P(s * .06)), kWhite);
    c.ThickLine(P(s * .72), P(s * .28), P(s * .80), P(s * .50), std::max(1, P(s * .06)), kWhite);
    c.ThickLine(P(s * .80), P(s * .50), P(s * .72), P(s * .72), std::max(1, P(s * .06)), kWhite);
}

// The wheels are drawn white, then overdrawn with dark-blue hubs; reversing the order would hide
// the hubs.
void Car(Canvas &c, double s) {
    c.RoundBox(P(s * .14), P(s * .42), P(s * .72), P(s * .20), P(s * .06), kWhite);
    c.Polygon(
        {P(s * .28), P(s * .43), P(s * .36), P(s * .26), P(s * .62), P(s * .26), P(s * .72), P(s * .43)},
        kWhite);
    c.Ellipse(P(s * .32), P(s * .64), P(s * .09), P(s * .09), kWhite);
    c.Ellipse(P(s * .68), P(s * .64), P(s * .09), P(s * .09), kWhite);
    c.Ellipse(P(s * .32), P(s * .64), std::max(1, P(s * .04)), std::max(1, P(s * .04)), kDarkBlue);
    c.Ellipse(P(s * .68), P(s * .64), std::max(1, P(s * .04)), std::max(1, P(s * .04)), kDarkBlue);
}

// Eight spokes at 45° steps (π/4) of length .32 s. The hub disc of radius .24 s then covers their
// inner parts, so only the teeth stick out. At s = 16 the spoke width is max(2, lround(2.24)) = 2.
void Gear(Canvas &c, double s) {
    const double cx = s / 2, cy = s / 2;
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265 / 4;
        c.ThickLine(P(cx), P(cy), P(cx + std::cos(a) * s * .32), P(cy + std::sin(a) * s * .32),
                    std::max(2, P(s * .14)), kWhite);
    }
    c.Ellipse(P(cx), P(cy), P(s * .24), P(s * .24), kWhite);
    c.Ellipse(P(cx), P(cy), std::max(1, P(s * .09)), std::max(1, P(s * .09)), kGrey);
}

// Four purple text lines at .30, .42, .54 and .66 of s.
void Document(Canvas &c, double s) {
    c.Box(P(s * .28), P(s * .20), P(s * .44), P(s * .60), kWhite);
    for (int i = 0; i < 4; ++i)
        c.Box(P(s * .34), P(s * (.30 + i * .12)), P(s * .32), std::max(1, P(s * .04)), kPurple);
}

void ArrowOut(Canvas &c, double s) {
    c.Box(P(s * .22), P(s * .24), std::max(1, P(s * .08)), P(s * .52), kWhite);
    c.ThickLine(P(s * .38), P(s * .5), P(s * .70), P(s * .5), std::max(2, P(s * .10)), kWhite);
    c.Polygon({P(s * .62), P(s * .32), P(s * .84), P(s * .5), P(s * .62), P(s * .68)}, kWhite);
}

// At s = 16 the stroke is max(2, lround(1.92)) = 2.
void Cross(Canvas &c, double s) {
    const int t = std::max(2, P(s * .12));
    c.ThickLine(P(s * .32), P(s * .32), P(s * .68), P(s * .68), t, kWhite);
    c.ThickLine(P(s * .68), P(s * .32), P(s * .32), P(s * .68), t, kWhite);
}

void Eject(Canvas &c, double s) {
    c.Polygon({P(s * .5), P(s * .22), P(s * .78), P(s * .54), P(s * .22), P(s * .54)}, kWhite);
    c.Box(P(s * .22), P(s * .62), P(s * .56), std::max(1, P(s * .12)), kWhite);
}

// Three rows at .30, .50 and .70 of s. Each bar starts half its thickness above the dot's centre
// so that it sits level with the dot.
void List(Canvas &c, double s) {
    for (int i = 0; i < 3; ++i) {
        const int y = P(s * (.30 + i * .20));
        c.Ellipse(P(s * .28), y, std::max(1, P(s * .05)), std::max(1, P(s * .05)), kWhite);
        c.Box(P(s * .38), y - std::max(1, P(s * .04)), P(s * .36), std::max(1, P(s * .08)), kWhite);
    }
}

void ArrowDown(Canvas &c, double s) {
    c.ThickLine(P(s * .5), P(s * .20), P(s * .5), P(s * .56), std::max(2, P(s * .14)), kWhite);
    c.Polygon({P(s * .26), P(s * .48), P(s * .74), P(s * .48), P(s * .5), P(s * .80)}, kWhite);
}

void Minus(Canvas &c, double s) {
    c.Box(P(s * .24), P(s * .44), P(s * .52), P(s * .12), kWhite);
}

void Puzzle(Canvas &c, double s) {
    c.Box(P(s * .24), P(s * .36), P(s * .42), P(s * .40), kWhite);
    c.Ellipse(P(s * .45), P(s * .27), P(s * .10), P(s * .10), kWhite);
    c.Ellipse(P(s * .75), P(s * .56), P(s * .10), P(s * .10), kWhite);
}

void Refresh(Canvas &c, double s) {
    const double cx = s / 2, cy = s / 2, r = s * .27;
    const int t = std::max(2, P(s * .10));
    for (int i = 0; i < 16; ++i) {
        const double a1 = 0.5 + i * 0.32, a2 = a1 + 0.32;
        c.ThickLine(P(cx + std::cos(a1) * r), P(cy + std::sin(a1) * r), P(cx + std::cos(a2) * r),
                    P(cy + std::sin(a2) * r), t, kWhite);
    }
    c.Polygon({P(cx + r - s * .14), P(cy - s * .08), P(cx + r + s * .14), P(cy - s * .08), P(cx + r),
               P(cy + s * .12)},
              kWhite);
}

void Heart(Canvas &c, double s) {
    c.Ellipse(P(s * .38), P(s * .40), P(s * .14), P(s * .14), kWhite);
    c.Ellipse(P(s * .62), P(s * .40), P(s * .14), P(s * .14), kWhite);
    c.Polygon({P(s * .25), P(s * .46), P(s * .75), P(s * .46), P(s * .5), P(s * .78)}, kWhite);
}

// The flap lines use the notify_1 badge colour, so they read as folds cut into the white envelope.
void Envelope(Canvas &c, double s) {
    c.Box(P(s * .20), P(s * .30), P(s * .60), P(s * .40), kWhite);
    c.ThickLine(P(s * .21), P(s * .31), P(s * .5), P(s * .52), std::max(1, P(s * .05)), kBlue);
    c.ThickLine(P(s * .79), P(s * .31), P(s * .5), P(s * .52), std::max(1, P(s * .05)), kBlue);
}

// The green dots match the notify_2 badge they are drawn on.
void Bubble(Canvas &c, double s) {
    c.RoundBox(P(s * .18), P(s * .22), P(s * .64), P(s * .40), P(s * .10), kWhite);
    c.Polygon({P(s * .30), P(s * .60), P(s * .46), P(s * .60), P(s * .28), P(s * .78)}, kWhite);
    for (int i = 0; i < 3; ++i)
        c.Ellipse(P(s * (.36 + i * .14)), P(s * .42), std::max(1, P(s * .04)), std::max(1, P(s * .04)),
                  kGreen);
}

void People(Canvas &c, double s) {
    c.Ellipse(P(s * .38), P(s * .34), P(s * .10), P(s * .10), kWhite);
    c.RoundBox(P(s * .22), P(s * .48), P(s * .32), P(s * .26), P(s * .10), kWhite);
    c.Ellipse(P(s * .64), P(s * .38), P(s * .09), P(s * .09), kWhite);
    c.RoundBox(P(s * .50), P(s * .52), P(s * .30), P(s * .22), P(s * .09), kWhite);
}

// The whole diamond is drawn white first, then its upper half is repainted red as the needle's
// north end.
void Compass(Canvas &c, double s) {
    c.Polygon({P(s * .5), P(s * .14), P(s * .62), P(s * .5), P(s * .5), P(s * .86), P(s * .38), P(s * .5)},
              kWhite);
    c.Polygon({P(s * .5), P(s * .14), P(s * .62), P(s * .5), P(s * .38), P(s * .5)}, kRed);
}

// ---- Pictures made of several parts ----

void Logo(const std::string &name, int h, const std::string &first, const std::string &second, Colour colour,
          const Symbol &symbol) {
    // The font is 40 % of the height, at least 6: 19 for h = 48 and 14 for h = 36.
    int font = ui::LoadFont(ui::Any, "DejaVu Sans", std::max(6, h * 4 / 10), ui::kFontBold);
    // Width is the badge (h) plus 8 plus the text width. The text is measured on a throwaway 4 by
    // 4 image because measuring goes through a Canvas. Text starts at h + 5, which leaves 3 pixels
    // after it.
    int width = h + 8;
    {
        int probe = ui::CreateImage(ui::Any, 4, 4);
        Canvas m(probe);
        m.SetFont(font);
        width += m.TextWidth(first + second);
        ui::FreeImage(probe);
    }
    int image = ui::CreateImage(ui::Any, width, h, 0, true);
    Canvas c(image);
    // Integer radius h/2 − 1, which is 23 for h = 48.
    c.Ellipse(h / 2, h / 2, h / 2 - 1, h / 2 - 1, colour);
    {
        // The symbol is drawn on its own h by h image and copied onto the logo at 0,0, over the
        // disc.
        int badge = ui::CreateImage(ui::Any, h, h, 0, true);
        Canvas b(badge);
        symbol(b, h);
        c.DrawImage(badge, 0, 0);
        ui::FreeImage(badge);
    }
    c.SetFont(font);
    // Both parts share the vertical position computed from the first part.
    const int y = (h - c.TextHeight(first)) / 2;
    // DrawText's return value is where the second, grey part begins, so the two words join without
    // a gap.
    int x = c.DrawText(h + 5, y, first, colour);
    c.DrawText(x, y, second, kGrey);
    ui::FreeFont(font);
    Save(image, name);
}

void PackButton(const std::string &name, const std::string &title, int stars, Colour colour) {
    // Fixed 190 by 60 button: a gradient, an outer outline and an inner light outline, then a disc
    // centred at (30,30) with radius 22.
    const int w = 190, h = 60;
    int image = ui::CreateImage(ui::Any, w, h, RGB(255, 255, 255));
    Canvas c(image);
    c.GradientRows(0, 0, w, h, RGB(232, 245, 255), RGB(174, 218, 252));
    c.BoxOutline(0, 0, w, h, RGB(15, 143, 240));
    c.BoxOutline(1, 1, w - 2, h - 2, RGB(215, 237, 254));
    c.Ellipse(30, 30, 22, 22, colour);
    {
        // The 44-pixel warning layer placed at 8,8 has its centre at 8 + 22 = 30, on the disc's
        // centre.
        int badge = ui::CreateImage(ui::Any, 44, 44, 0, true);
        Canvas b(badge);
        Warning(b, 44);
        c.DrawImage(badge, 8, 8);
        ui::FreeImage(badge);
    }
    int font = ui::LoadFont(ui::Any, "DejaVu Sans", 9, ui::kFontBold);
    c.SetFont(font);
    c.DrawText(60, 12, title, kBlue);
    // Three stars centred at x 68, 86 and 104, y 42. The first `stars` of them are yellow and the
    // rest pale grey-blue.
    for (int i = 0; i < 3; ++i) {
        const int cx = 68 + i * 18, cy = 42;
        std::vector<int> star;
        for (int k = 0; k < 10; ++k) {
            // Ten points at 36° (π/5) steps, starting at the top (−π/2). Even k is an outer point
            // at radius 7.5 and odd k an inner one at 3.2, which gives a five-pointed star
            // pointing up.
            const double a = -3.14159265 / 2 + k * 3.14159265 / 5;
            const double r = (k % 2) ? 3.2 : 7.5;
            star.push_back(P(cx + std::cos(a) * r));
            star.push_back(P(cy + std::sin(a) * r));
        }
        c.Polygon(star, i < stars ? kYellow : RGB(200, 215, 230));
    }
    ui::FreeFont(font);
    Save(image, name);
}

} // namespace

int main(int argc, char **argv) {
    // The folder is set before any picture is saved. Initialise runs before any image or font is
    // created.
    if (argc > 1) g_folder = argv[1];
    ui::Initialise(argc, argv);

    // Tray and program icons.
    Badge("tray", 32, kBlue, Compass);
    // Only the size differs between the tray icon and the program icon.
    Badge("navikit", 64, kBlue, Compass);

    // Menu icons, 16 x 16, and the page pictures of the header, 48 x 48.
    struct Entry {
        const char *menu;
        const char *page;
        Colour colour;
        Symbol symbol;
    };
    // Each entry is drawn twice with the same colour and symbol: a 16-pixel menu icon and a
    // 48-pixel page picture.
    const Entry entries[] = {
        {"menu_info", "page_0", kBlue, Letter("i")},
        {"menu_zones", "page_1", kRed, Warning},
        {"menu_poi", "page_2", kOrange, Pin},
        {"menu_voices", "page_3", kGreen, Speaker},
        {"menu_icons", "page_4", kDarkBlue, Car},
        {"menu_tools", "page_5", kGrey, Gear},
        {"menu_form", "page_6", kPurple, Document},
        {"menu_poi_list", "page_2_1", kOrange, List},
        {"menu_poi_install", "page_2_2", kGreen, ArrowDown},
        {"menu_poi_uninstall", "page_2_3", kRed, Minus},
    };
    for (const auto &e : entries) {
        Badge(e.menu, 16, e.colour, e.symbol);
        Badge(e.page, 48, e.colour, e.symbol);
    }
    // Menu-only icons at 16 pixels; the settings icon reuses the gear, and the site entry the
    // compass.
    Badge("menu_logout", 16, kOrange, ArrowOut);
    Badge("menu_quit", 16, kRed, Cross);
    Badge("menu_eject", 16, kBlue, Eject);
    Badge("menu_plugin", 16, kPurple, Puzzle);
    Badge("menu_settings", 16, kGrey, Gear);
    Badge("menu_help", 16, kBlue, Letter("?"));
    Badge("menu_update", 16, kGreen, Refresh);
    Badge("menu_donate", 16, kRed, Heart);
    Badge("menu_about", 16, kBlue, Letter("i"));
    Badge("menu_site", 16, kBlue, Compass);

    // Notification icons by kind: 1 private messages, 2 new topic, 3 members online, 4 new version.
    Badge("notify_1", 48, kBlue, Envelope);
    // The notify names end in the kind number listed above.
    Badge("notify_2", 48, kGreen, Bubble);
    Badge("notify_3", 48, kOrange, People);
    Badge("notify_4", 48, kPurple, Refresh);

    // Logos: the program, the community site, the studio, the donation and the registration mark.
    Logo("logo_navikit", 48, "Navi-", "Kit", kBlue, Compass);
    // Shorter logos than the program's, at 36 pixels high.
    Logo("logo_geomundo", 36, "Geo", "mundo", kGreen, Pin);
    Logo("logo_zephyrlabs", 36, "Zephyr", "labs", kPurple, Gear);
    Badge("logo_donate", 40, kRed, Heart);
    // A larger letter scale (0.7) than the default 0.62: 40·0.7·0.75 = 21 points.
    Badge("logo_registered", 40, kBlue, Letter("R", 0.7));

    // Picture buttons of the danger-zone page.
    PackButton("pack_premium", "Pack Premium", 3, kRed);
    // The star count falls from 3 to 1 across the three pack buttons.
    PackButton("pack_medium", "Pack Medium", 2, kOrange);
    PackButton("pack_update", "Pack Mise à Jour", 1, kGreen);
    // Returns 0 even when a picture could not be written; Save only reports such failures on
    // stderr.
    return 0;
}
