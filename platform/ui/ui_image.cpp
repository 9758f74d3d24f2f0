// Images, drawing on them, and fonts.
#include "platform/ui/ui_internal.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <cstdlib>

namespace ui {

using namespace detail;

namespace {

// The faces the program asks for, and the closest ones a Linux desktop has.
struct Fallback {
    const char *face;
    const char *linuxFace;
};
// Each face the program asks for is paired with a close match from a Linux desktop. FamilyFor uses
// the table when it builds a font, and ApplyFontFallbacks uses it to register toolkit
// substitutions. Two faces share DejaVu Sans, so the Linux column has repeats.
constexpr Fallback kFallbacks[] = {
    {"Century Gothic", "URW Gothic"},
    {"Verdana", "DejaVu Sans"},
    {"Arial", "Liberation Sans"},
    {"Tahoma", "DejaVu Sans"},
};

// The requested family is returned if it is installed. Otherwise it returns the Linux face of the
// first case-insensitive match whose face is installed. If neither applies, the name comes back
// unchanged and the toolkit's own matching decides. For example, "verdana" with only DejaVu Sans
// installed gives "DejaVu Sans".
QString FamilyFor(const std::string &face) {
    QString wanted = Q(face);
    if (QFontDatabase::hasFamily(wanted)) return wanted;
    for (const auto &f : kFallbacks)
        if (wanted.compare(f.face, Qt::CaseInsensitive) == 0 && QFontDatabase::hasFamily(f.linuxFace))
            return f.linuxFace;
    return wanted;
}

// A null picture returns -1 before Resolve runs, so a failed load does not use up a fresh number.
// An existing image under the same number is replaced. Every stored image is ARGB32, so the pixel
// reads and writes below always see one format with alpha.
int Store(int image, const QImage &picture) {
    if (picture.isNull()) return -1;
    image = Resolve(image);
    S().images[image] = picture.convertToFormat(QImage::Format_ARGB32);
    return image;
}

int Clamp(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Colour of step k of n from `from` to `to`, each part rounded.
Colour Blend(Colour from, Colour to, int k, int n) {
    // n is 0 when a gradient is one row or column wide; the start colour is then used. Example:
    // red going from 0 to 255 at step 1 of 2 gives 127.5, which rounds to 128.
    if (n <= 0) return from;
    auto part = [&](int a, int b) {
        return Clamp(static_cast<int>(std::lround(a + (b - a) * static_cast<double>(k) / n)));
    };
    return RGB(part(Red(from), Red(to)), part(Green(from), Green(to)), part(Blue(from), Blue(to)));
}

} // namespace

namespace detail {

QString PlainFamily(const QString &family) {
    // fontconfig names a face found at several foundries "URW Gothic [UKWN]".
    const qsizetype bracket = family.indexOf(" [");
    // bracket must be above 0 and the name must end in ']'. "URW Gothic [UKWN]" finds " [" at
    // index 10 and keeps the first 10 characters, "URW Gothic".
    return bracket > 0 && family.endsWith(']') ? family.left(bracket) : family;
}

// The pointer points into the map. It stays valid until the entry is erased, so callers look it up
// again rather than keeping it.
QImage *FindImage(int image) {
    auto it = S().images.find(image);
    return it == S().images.end() ? nullptr : &it->second;
}

// An unknown number quietly yields the application font, so drawing never fails for lack of a
// font.
QFont FontOf(int font) {
    auto it = S().fonts.find(font);
    return it == S().fonts.end() ? QApplication::font() : it->second.font;
}

// A substitution is added only for faces that are missing, so fonts named elsewhere (not through
// FamilyFor) also land on the Linux face.
void ApplyFontFallbacks() {
    for (const auto &f : kFallbacks)
        if (!QFontDatabase::hasFamily(f.face)) QFont::insertSubstitution(f.face, f.linuxFace);
}

} // namespace detail

// Sizes are meant for 96 dpi and scaled to the real screen. At 120 dpi, size 12 becomes 12*96/120
// = 9.6, which rounds to 10. A dpi of zero or less leaves the size as it is.
int ScaledPointSize(int size) {
    const int dpi = DesktopDpiY();
    if (dpi <= 0) return size;
    return static_cast<int>(std::lround(size * 96.0 / dpi));
}

int LoadFont(int font, const std::string &face, int size, int style) {
    // Without an application or with a size of zero or less it returns -1, before Resolve, so no
    // number is used up.
    if (!qApp || size <= 0) return -1;
    font = Resolve(font);
    QFont f(FamilyFor(face));
    // Rounding can reach 0: size 1 at 200 dpi gives 0.48, which rounds to 0. The point size is
    // then forced to 1.
    f.setPointSize(ScaledPointSize(size) > 0 ? ScaledPointSize(size) : 1);
    f.setBold(style & kFontBold);
    f.setItalic(style & kFontItalic);
    f.setUnderline(style & kFontUnderline);
    S().fonts[font] = FontRecord{f};
    return font;
}

// A default font that named this number is reset to -1. Canvases keep their own copy of the QFont,
// so text they draw is unchanged.
void FreeFont(int font) {
    S().fonts.erase(font);
    if (S().defaultFont == font) S().defaultFont = -1;
}

bool IsFont(int font) {
    return S().fonts.count(font) > 0;
}

// The result is the family the toolkit actually resolved, not the one requested, with any foundry
// suffix removed.
std::string FontFamily(int font) {
    if (!qApp) return {};
    return U(PlainFamily(QFontInfo(FontOf(font)).family()));
}

int FontPointSize(int font) {
    return qApp ? QFontInfo(FontOf(font)).pointSize() : 0;
}

void SetApplicationIcon(int image) {
    if (QImage *picture = FindImage(image)) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(*picture)));
}

int CreateImage(int image, int w, int h, Colour background, bool transparent) {
    // Each side must be 1..16384. A transparent image ignores background and starts fully clear
    // (alpha 0).
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return -1;
    QImage picture(w, h, QImage::Format_ARGB32);
    if (picture.isNull()) return -1;
    picture.fill(transparent ? QColor(0, 0, 0, 0) : ToQColor(background));
    return Store(image, picture);
}

int LoadImage(int image, const std::string &path) {
    return Store(image, QImage(Q(path)));
}

int CatchImage(int image, const std::string &resourceName) {
    QString name = Q(resourceName);
    // Bare names are prefixed so that they address the toolkit's resource system.
    if (!name.startsWith(":/")) name = ":/" + name;
    return Store(image, QImage(name));
}

int CatchImageData(int image, const std::vector<unsigned char> &bytes) {
    QImage picture;
    // The format is detected from the bytes themselves. Undecodable data returns -1 and uses no
    // number.
    if (!picture.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return -1;
    return Store(image, picture);
}

int CopyImage(int image, int newImage) {
    QImage *picture = FindImage(image);
    if (!picture) return -1;
    // The deep copy is taken before Store, so copying an image onto its own number still works.
    QImage copy = picture->copy();
    return Store(newImage, copy);
}

int GrabImage(int image, int newImage, int x, int y, int w, int h) {
    QImage *picture = FindImage(image);
    if (!picture || w <= 0 || h <= 0) return -1;
    // Following QImage::copy, any part of the rectangle outside the source comes out as zero
    // pixels rather than shrinking the result.
    QImage part = picture->copy(x, y, w, h);
    return Store(newImage, part);
}

// Scaling happens in place under the same number, ignoring aspect ratio. The result is converted
// back to ARGB32 to keep the one-format rule of Store.
bool ResizeImage(int image, int w, int h) {
    QImage *picture = FindImage(image);
    if (!picture || w <= 0 || h <= 0) return false;
    *picture = picture->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32);
    return true;
}

bool SaveImagePng(int image, const std::string &path) {
    QImage *picture = FindImage(image);
    return picture && picture->save(Q(path), "PNG");
}

void FreeImage(int image) {
    S().images.erase(image);
}

bool IsImage(int image) {
    return FindImage(image) != nullptr;
}

int ImageWidth(int image) {
    QImage *picture = FindImage(image);
    return picture ? picture->width() : 0;
}

int ImageHeight(int image) {
    QImage *picture = FindImage(image);
    return picture ? picture->height() : 0;
}

Colour ImagePixel(int image, int x, int y) {
    QImage *picture = FindImage(image);
    // A missing image or an out-of-range point gives 0, the same as an opaque black pixel.
    // ImagePixelAlpha tells them apart.
    if (!picture || !picture->valid(x, y)) return 0;
    return FromQColor(QColor::fromRgba(picture->pixel(x, y)));
}

int ImagePixelAlpha(int image, int x, int y) {
    QImage *picture = FindImage(image);
    if (!picture || !picture->valid(x, y)) return 0;
    return qAlpha(picture->pixel(x, y));
}

// ---- Canvas ------------------------------------------------------------------------------------

struct Canvas::Impl {
    // The canvas holds a number, not a pointer. Once the image is freed, every drawing call finds
    // nothing and does nothing.
    int image = -1;
    QFont font;
    QImage *picture() const { return FindImage(image); }
};

// The image need not exist yet; Ok reports whether it does at each call.
Canvas::Canvas(int image) : impl_(new Impl) {
    impl_->image = image;
    impl_->font = qApp ? QApplication::font() : QFont();
}

Canvas::~Canvas() {
    delete impl_;
}

bool Canvas::Ok() const {
    return impl_->picture() != nullptr;
}

int Canvas::Width() const {
    return Ok() ? impl_->picture()->width() : 0;
}

int Canvas::Height() const {
    return Ok() ? impl_->picture()->height() : 0;
}

void Canvas::Plot(int x, int y, Colour colour) {
    QImage *p = impl_->picture();
    // The raw rgba value is written, so alpha replaces the old pixel instead of blending with it.
    if (p && p->valid(x, y)) p->setPixel(x, y, ToQColor(colour).rgba());
}

Colour Canvas::Point(int x, int y) const {
    return ImagePixel(impl_->image, x, y);
}

void Canvas::Line(int x, int y, int w, int h, Colour colour) {
    // Example: w=5 from x=2 draws columns 2..6, and w=-3 draws columns x-2..x. A zero in either
    // size draws nothing.
    if (w == 0 || h == 0) return;
    // w x h spans |w| columns and |h| rows from (x, y), in the direction of their signs.
    LineXY(x, y, x + (w > 0 ? w - 1 : w + 1), y + (h > 0 ? h - 1 : h + 1), colour);
}

void Canvas::LineXY(int x1, int y1, int x2, int y2, Colour colour) {
    // Bresenham, both ends drawn: the pictures rely on exact pixels.
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        Plot(x1, y1, colour);
        // The test comes after Plot, so both ends are drawn and equal ends draw a single pixel.
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void Canvas::Box(int x, int y, int w, int h, Colour colour) {
    QImage *p = impl_->picture();
    if (!p || w <= 0 || h <= 0) return;
    QPainter painter(p);
    // Source mode replaces the pixels, alpha included, so a translucent colour leaves a
    // translucent area rather than blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(x, y, w, h), ToQColor(colour));
}

void Canvas::BoxOutline(int x, int y, int w, int h, Colour colour) {
    if (w <= 0 || h <= 0) return;
    // Four one-pixel strips form the outline; with w or h equal to 1 they overlap and draw a solid
    // bar.
    Box(x, y, w, 1, colour);
    Box(x, y + h - 1, w, 1, colour);
    Box(x, y, 1, h, colour);
    Box(x + w - 1, y, 1, h, colour);
}

void Canvas::Ellipse(int x, int y, int radiusX, int radiusY, Colour colour) {
    QImage *p = impl_->picture();
    if (!p || radiusX <= 0 || radiusY <= 0) return;
    QPainter painter(p);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(colour));
    // (x, y) is the centre. Edges are antialiased and blended over the existing pixels, unlike
    // Box.
    painter.drawEllipse(QPoint(x, y), radiusX, radiusY);
}

void Canvas::RoundBox(int x, int y, int w, int h, int radius, Colour colour) {
    QImage *p = impl_->picture();
    if (!p || w <= 0 || h <= 0) return;
    QPainter painter(p);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(colour));
    painter.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
}

void Canvas::Polygon(const std::vector<int> &points, Colour colour) {
    QImage *p = impl_->picture();
    // points holds flat x, y pairs and needs at least three of them; an odd trailing value is
    // ignored.
    if (!p || points.size() < 6) return;
    QPolygonF polygon;
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        polygon << QPointF(points[i], points[i + 1]);
    QPainter painter(p);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(colour));
    painter.drawPolygon(polygon);
}

void Canvas::ThickLine(int x1, int y1, int x2, int y2, int thickness, Colour colour) {
    QImage *p = impl_->picture();
    if (!p || thickness <= 0) return;
    QPainter painter(p);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Round caps extend the line by half the thickness past each end.
    painter.setPen(QPen(ToQColor(colour), thickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void Canvas::GradientRows(int x, int y, int w, int h, Colour top, Colour bottom) {
    // Row k uses step k of h-1, so the first row is exactly top and the last exactly bottom. With
    // h=3 from 0 to 255 the rows are 0, 128 and 255.
    for (int k = 0; k < h; ++k)
        Box(x, y + k, w, 1, Blend(top, bottom, k, h - 1));
}

void Canvas::GradientColumns(int x, int y, int w, int h, Colour left, Colour right) {
    for (int k = 0; k < w; ++k)
        Box(x + k, y, 1, h, Blend(left, right, k, w - 1));
}

void Canvas::SetFont(int font) {
    // The font is copied, so later changes under that number do not reach this canvas.
    impl_->font = FontOf(font);
}

int Canvas::DrawText(int x, int y, const std::string &text, Colour front) {
    QImage *p = impl_->picture();
    if (!p) return x;
    QPainter painter(p);
    painter.setFont(impl_->font);
    painter.setPen(ToQColor(front));
    QFontMetrics metrics(impl_->font, p);
    const QString t = Q(text);
    const int width = metrics.horizontalAdvance(t);
    // y is the top of the line, not the baseline. The rectangle is 2 pixels wider than the
    // advance. The return value is the x just past the text, for chaining calls.
    painter.drawText(QRect(x, y, width + 2, metrics.height()), Qt::AlignLeft | Qt::AlignTop, t);
    return x + width;
}

int Canvas::DrawText(int x, int y, const std::string &text, Colour front, Colour back) {
    QImage *p = impl_->picture();
    if (!p) return x;
    // The background is sized with the same font and overwrites the pixels; the text is then
    // blended on top.
    Box(x, y, TextWidth(text), TextHeight(text), back);
    return DrawText(x, y, text, front);
}

int Canvas::TextWidth(const std::string &text) const {
    QImage *p = impl_->picture();
    return p ? QFontMetrics(impl_->font, p).horizontalAdvance(Q(text)) : 0;
}

int Canvas::TextHeight(const std::string &text) const {
    (void)text;
    QImage *p = impl_->picture();
    return p ? QFontMetrics(impl_->font, p).height() : 0;
}

void Canvas::DrawImage(int image, int x, int y, int w, int h) {
    QImage *p = impl_->picture();
    QImage *source = FindImage(image);
    // Drawing an image onto itself is refused. A positive w and h scale the source into that
    // rectangle; otherwise it is drawn at natural size.
    if (!p || !source || source == p) return;
    QPainter painter(p);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (w > 0 && h > 0)
        painter.drawImage(QRect(x, y, w, h), *source);
    else
        painter.drawImage(QPoint(x, y), *source);
}

void Canvas::DrawAlphaImage(int image, int x, int y, int alpha) {
    QImage *p = impl_->picture();
    QImage *source = FindImage(image);
    if (!p || !source || source == p) return;
    QPainter painter(p);
    // alpha is clamped to 0..255 and mapped to opacity, so 128 becomes about 0.502.
    painter.setOpacity(Clamp(alpha) / 255.0);
    painter.drawImage(QPoint(x, y), *source);
}

void Canvas::Clear(Colour colour) {
    // The whole image is filled, alpha included, with no blending.
    if (QImage *p = impl_->picture()) p->fill(ToQColor(colour));
}

} // namespace ui
