// Drawings of the main window: left menu, page header, logged-out screen, hover descriptions,
// and the loading page.
#include "includes/include_design_zlmenu.h"

#include "platform/ui/ui.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace {

// Image numbers of the three drawings. They stay apart from the page builders' images 20 and 21
// and from the program pictures, which ProgramPicture numbers from 40.
constexpr int kLeftMenuImage = 1;
constexpr int kLoggedOutImage = 2;
constexpr int kHeaderImage = 3;

constexpr ui::Colour kWhite = ui::RGB(255, 255, 255);
constexpr ui::Colour kBlack = ui::RGB(0, 0, 0);
constexpr ui::Colour kYellow = ui::RGB(255, 255, 0);
constexpr ui::Colour kTitleBlue = ui::RGB(14, 115, 192);
constexpr ui::Colour kLabelBlue = ui::RGB(13, 107, 179);
constexpr ui::Colour kBorderBlue = ui::RGB(15, 143, 240);
constexpr ui::Colour kLightBorderBlue = ui::RGB(128, 196, 250);

// Normal draws no frame or fill, only the label over the menu's background. Hover and Selected add
// a double outline and two gradient halves.
enum class ButtonLook { Normal, Hover, Selected };

// Returns base plus step/steps of span, rounded to the nearest integer; lround rounds halves away
// from zero. For example, (174, 1, 60, 120) gives 174 + round(0.5) = 175.
int RoundedPart(int base, int step, int span, int steps) {
    return base + static_cast<int>(std::lround(static_cast<double>(step) * span / steps));
}

// The static is created on the first call, so RegisterPageBuilder works from any module at any
// time before the first drawing. Each (page, subPage) pair holds at most one builder.
std::map<std::pair<int, int>, PageBuilder> &PageBuilders() {
    static std::map<std::pair<int, int>, PageBuilder> builders;
    return builders;
}

// Same scheme as the builder table: one handler per (page, subPage), and a later registration
// overwrites an earlier one.
std::map<std::pair<int, int>, PageEventHandler> &PageEventHandlers() {
    static std::map<std::pair<int, int>, PageEventHandler> handlers;
    return handlers;
}

// Shows a freshly drawn picture in an image control, creating the control when needed.
void ShowPicture(int gadget, int image, int x, int y, int width, int height) {
    // The first call creates the image control on the main window's gadget list. Later calls swap
    // in the new image and move the control, so one control number serves every redraw.
    if (!ui::IsGadget(gadget)) {
        ui::UseGadgetList(kMainWindow);
        ui::ImageGadget(gadget, x, y, width, height, image);
    } else {
        ui::SetGadgetImage(gadget, image);
        ui::ResizeGadget(gadget, x, y, width, height);
    }
}

// The frame columns shared by the left menu and the logged-out screen.
void DrawBorderColumns(ui::Canvas &canvas, int width, int height) {
    // Two columns on the left and three on the right. The left menu and the logged-out screen
    // therefore share the same frame edges at any width.
    canvas.Line(0, 0, 1, height, kBorderBlue);
    canvas.Line(1, 0, 1, height, kLightBorderBlue);
    canvas.Line(width - 1, 0, 1, height, ui::RGB(155, 209, 249));
    canvas.Line(width - 2, 0, 1, height, ui::RGB(68, 134, 187));
    canvas.Line(width - 3, 0, 1, height, kWhite);
}

// The label is centred horizontally and its top sits 15 px plus its height above the button's
// bottom edge. For height 58, half is 29: the upper gradient fills rows y+2 to y+28, and the lower
// one fills 27 rows from y+29.
void DrawMenuButton(ui::Canvas &canvas, int x, int y, int width, int height, const std::string &label,
                    ButtonLook look) {
    const int half = height / 2;
    if (look == ButtonLook::Hover) {
        canvas.BoxOutline(x, y, width, height, kLightBorderBlue);
        canvas.BoxOutline(x + 1, y + 1, width - 2, height - 2, ui::RGB(215, 237, 254));
        canvas.GradientRows(x + 2, y + 2, width - 4, half - 2, ui::RGB(232, 245, 255),
                            ui::RGB(214, 236, 254));
        canvas.GradientRows(x + 2, y + half, width - 4, height - half - 2, ui::RGB(174, 218, 252),
                            ui::RGB(206, 233, 253));
    } else if (look == ButtonLook::Selected) {
        canvas.BoxOutline(x, y, width, height, kBorderBlue);
        canvas.BoxOutline(x + 1, y + 1, width - 2, height - 2, kLightBorderBlue);
        canvas.GradientRows(x + 2, y + 2, width - 4, half - 2, ui::RGB(162, 212, 252),
                            ui::RGB(118, 190, 248));
        canvas.GradientRows(x + 2, y + half, width - 4, height - half - 2, ui::RGB(30, 150, 242),
                            ui::RGB(84, 174, 246));
    }
    canvas.SetFont(kFontDefault);
    const int textX = x + (width - canvas.TextWidth(label)) / 2;
    const int textY = y + height - 15 - canvas.TextHeight(label);
    // Only a selected button gets a white label, which stands out on its darker blue gradient; the
    // others use the label blue.
    canvas.DrawText(textX, textY, label, look == ButtonLook::Selected ? kWhite : kLabelBlue);
}

// Text with a one-pixel black shadow.
void DrawShadowedText(ui::Canvas &canvas, int x, int y, const std::string &text, ui::Colour colour) {
    canvas.DrawText(x + 1, y + 1, text, kBlack);
    canvas.DrawText(x, y, text, colour);
}

// The five logos along the bottom band: donation and trade-mark logos above their labels, the
// program's, the community's and the studio's logos spread over the rest of the width.
void DrawLogos(ui::Canvas &canvas, int width, int height) {
    // Each labelled logo is centred over the middle of its label, with its bottom 56 px above the
    // image's bottom edge. The label is drawn even when the logo picture cannot be loaded.
    canvas.SetFont(kFontDefault);
    const struct {
        const char *logo;
        const char *label;
        int x;
    } labelled[] = {{"logo_donate", "Faire un Don", 12}, {"logo_registered", "Déposé", 104}};
    for (const auto &item : labelled) {
        const int picture = ProgramPicture(item.logo);
        if (picture >= 0) {
            const int centre = item.x + canvas.TextWidth(item.label) / 2;
            canvas.DrawImage(picture, centre - ui::ImageWidth(picture) / 2,
                             height - 56 - ui::ImageHeight(picture));
        }
        canvas.DrawText(item.x, height - 52, item.label, kTitleBlue);
    }
    const char *const wide[] = {"logo_navikit", "logo_geomundo", "logo_zephyrlabs"};
    // The three wide logos share the band from x 190 to 12 px before the right edge in equal
    // slots. For width 700, the band is 498 px and each slot is 166 px. A logo is at most 158 px
    // wide and is scaled with its height kept in proportion.
    const int left = 190, right = width - 12;
    const int slot = (right - left) / 3;
    for (int i = 0; i < 3; ++i) {
        const int picture = ProgramPicture(wide[i]);
        if (picture < 0) continue;
        const int w = std::min(ui::ImageWidth(picture), slot - 8);
        // The max guards the proportional height against a zero image width.
        const int h = ui::ImageHeight(picture) * w / std::max(1, ui::ImageWidth(picture));
        // Each logo is centred in its slot, with its vertical middle 46 px above the bottom.
        canvas.DrawImage(picture, left + slot * i + (slot - w) / 2, height - 46 - h / 2, w, h);
    }
}

// A page without a builder shows nothing below its header: the previous page's controls go.
void ClearPageArea() {
    // Frees controls 100 through 100 + pageControlCount inclusive, skipping numbers that no longer
    // exist.
    for (int control = kFirstPageControl; control <= kFirstPageControl + Ui().pageControlCount; ++control)
        if (ui::IsGadget(control)) ui::FreeGadget(control);
}

// Empties list 105, then adds the lines stored for the current page and the given control, one
// entry per line. Control 0, or a pair with no text, leaves the list empty.
void FillDescription(int control) {
    constexpr int kDescriptionList = 105;
    // Long lines of one text are split in two literals; every text line is its own entry.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    static const std::map<std::pair<int, int>, std::vector<const char *>> descriptions = {
        {{1, 102},
         {"Pack Premium :", "",
          "Ce pack tout en un contient l'intégralité des POI que vous avez séléctionné (coordonnées GPS + "
          "icônes + alertes vocales).",
          "", "Avec ce pack, vous pourrez :", "",
          "    - localiser et différencier les POI sur la carte de votre Tomtom.",
          "    - être averti visuellement et vocalement par des alertes sonores à l'approche des POI (sous "
          "réserve de les paramétrer)."}},
        {{1, 103},
         {"Pack Medium :", "",
          "Ce pack intègre l'intégralité des POI que vous avez séléctionné (coordonnées GPS + icônes).", "",
          "Avec ce pack, vous pourrez :", "",
          "    - localiser et différencier les POI sur la carte de votre Tomtom.",
          "    - être averti visuellement et de manière sonore par des alertes à l'approche des POI (sous "
          "réserve de les paramétrer).",
          "    Attention: Ce pack vous obligera à utiliser les bruitages sonores d'origine Tomtom."}},
        {{1, 104},
         {"Pack Mise à Jour :", "",
          "Ce pack est déstiné à mettre à jour votre GPS Tomtom, et si et seulement si vous avez déjà "
          "installé "
          "le pack Premium ou Medium.",
          "", "    Ce pack intègre l'intégralité des POI que vous avez sélectionné (coordonnées GPS).",
          "    Attention: Ce pack ne possède pas d'icône, ni d'alerte vocale et pas d'alerte sonore."}},
        {{2, 102},
         {"Points d'Intérêt Geomundo :", "",
          "Vous trouverez ici les collectes phares de POI Geomundo proposées par ces membres."}},
        {{2, 103},
         {"NaviKit POI Installeur :", "",
          "POI Installeur vous permet d'installer dans votre GPS n'importe quel pack de POI (quel que soit "
          "son "
          "origine).",
          "", "2 possibilités : A l'aide du bouton parcourir", "",
          "    1. Sélectionnez le fichier zip du pack de POI.", "    2. copiez l'url du pack de POI."}},
        {{2, 104},
         {"NaviKit POI Désinstalleur :", "",
          "POI désinstalleur vous permet en toute sécurité de supprimer les POI (pack complet Geomundo et/ou "
          "POI séléctionné) de votre GPS."}},
    };
    // NOLINTEND(bugprone-suspicious-missing-comma)
    ui::ClearGadgetItems(kDescriptionList);
    if (control == 0) return;
    const auto found = descriptions.find({Ui().page, control});
    if (found == descriptions.end()) return;
    for (const char *line : found->second)
        ui::AddGadgetItem(kDescriptionList, -1, line);
}

} // namespace

// Each new name takes the next free number in order of first request: the first name asked for
// gets 40, the second 41, and so on. A name keeps its number even when loading fails, so later
// calls retry the load under the same number.
int ProgramPicture(const std::string &name) {
    // Fixed numbers below the page pictures' range keep the pictures apart from the drawings.
    constexpr int kFirstPictureNumber = 40;
    static std::map<std::string, int> numbers;
    auto found = numbers.find(name);
    if (found == numbers.end())
        found = numbers.emplace(name, kFirstPictureNumber + static_cast<int>(numbers.size())).first;
    const int number = found->second;
    // The windowing layer may have freed every image since (tests reset it): load again then.
    if (ui::IsImage(number)) return number;
    // Pictures are read from images/<name>.png; -1 tells callers to draw nothing in that place.
    return ui::CatchImage(number, "images/" + name + ".png") >= 0 ? number : -1;
}

// Pages outside 0..6 are clamped to the nearest end. Only page 2 with subPage 1 to 3 has its own
// picture. (2, 3) gives "page_2_3", (2, 0) gives "page_2", and (9, 1) gives "page_6".
std::string PagePictureName(int page, int subPage) {
    const int clamped = std::clamp(page, 0, 6);
    if (clamped == 2 && subPage >= 1 && subPage <= 3) return "page_2_" + std::to_string(subPage);
    return "page_" + std::to_string(clamped);
}

// Blends from (174, 218, 252) towards lighter blue across the width. For width 120, column 0 gives
// (175, 218, 252) and column 119 gives (234, 246, 255).
unsigned LeftMenuColumnColour(int x, int width) {
    return ui::RGB(RoundedPart(174, x + 1, 60, width), RoundedPart(218, x + 1, 28, width),
                   RoundedPart(252, x + 1, 3, width));
}

// Row 1 would be the base (174, 218, 252) and row 50 pure white. The header uses rows 2 to 48,
// from (176, 219, 252) to (252, 253, 255).
unsigned HeaderRowColour(int k) {
    return ui::RGB(RoundedPart(174, k - 1, 81, 49), RoundedPart(218, k - 1, 37, 49),
                   RoundedPart(252, k - 1, 3, 49));
}

// The whole image is redrawn on every call. The inner block ends the canvas before the image is
// shown, and a canvas that fails to open leaves the old picture on screen.
void DrawLeftMenu(int width, int height) {
    ui::CreateImage(kLeftMenuImage, width, height);
    {
        ui::Canvas canvas(kLeftMenuImage);
        if (!canvas.Ok()) return;
        for (int x = 0; x < width; ++x)
            canvas.Line(x, 0, 1, height, LeftMenuColumnColour(x, width));
        // Button i covers rows 6 + 66i to 63 + 66i, so the seven buttons need 460 px. The selected
        // page's look wins over hover on the same entry.
        for (int i = 0; i < 7; ++i) {
            const ButtonLook look = i == Ui().page        ? ButtonLook::Selected
                                    : i == Ui().hoverItem ? ButtonLook::Hover
                                                          : ButtonLook::Normal;
            DrawMenuButton(canvas, 5, 6 + 66 * i, 108, 58, kLeftMenuLabels[i], look);
        }
        // Six blue-and-white separator lines sit in the 8 px gaps between the seven buttons.
        for (int i = 0; i < 6; ++i) {
            canvas.Line(5, 67 + 66 * i, 108, 1, ui::RGB(130, 198, 250));
            canvas.Line(5, 68 + 66 * i, 108, 1, kWhite);
        }
        DrawBorderColumns(canvas, width, height);
    }
    ShowPicture(kLeftMenuSurface, kLeftMenuImage, 0, 0, width, height);
}

void DrawPageHeader(int x, int y, int width, int height) {
    // The colour rows stop three rows above the bottom when the header is shorter than 51 px. At
    // the usual height of 54, rows 2 to 48 are coloured and the rest stay white.
    ui::CreateImage(kHeaderImage, width, height, kWhite);
    {
        ui::Canvas canvas(kHeaderImage);
        if (!canvas.Ok()) return;
        canvas.Line(0, 0, width, 1, kBorderBlue);
        canvas.Line(0, 1, width, 1, kLightBorderBlue);
        for (int k = 2; k <= std::min(48, height - 3); ++k)
            canvas.Line(0, k, width, 1, HeaderRowColour(k));
        const int page = std::clamp(Ui().page, 0, 6);
        canvas.SetFont(kFontTitle);
        // The title is drawn first in white, one pixel down and right, so that it shows as a light
        // edge under the blue text.
        canvas.DrawText(89, 11, kPageTitles[page], kWhite);
        canvas.DrawText(88, 10, kPageTitles[page], kTitleBlue);
        const int subtitleY = 10 + canvas.TextHeight(kPageTitles[page]) + 2;
        canvas.SetFont(kFontDefault);
        canvas.DrawText(88, subtitleY, kPageSubtitles[page], kLabelBlue);
        // The page picture stands in the free band left of the title.
        const int picture = ProgramPicture(PagePictureName(page, Ui().subPage));
        // The picture is drawn at 48×48 and centred vertically. At height 54, it starts at y 3.
        if (picture >= 0) canvas.DrawImage(picture, 24, std::max(0, (height - 48) / 2), 48, 48);
    }
    ShowPicture(kHeaderPicture, kHeaderImage, x, y, width, height);
    ui::HideGadget(kHeaderPicture, false);

    // Pages other than 2 are reset to sub-page 0 before the page id and the builder are looked up,
    // so a stale sub-page cannot select a POI builder.
    if (Ui().page != 2) Ui().subPage = 0;
    PageState &state = Ui();
    // Drawn again without a page chosen and with builtPage as the last drawing left it (a window
    // resize), the page keeps its controls and what the user entered in them: its builder only lays
    // them out from the new size. Otherwise the previous page's controls go first, whichever builder
    // made them (the device page's too), and the page is built anew.
    const int id = BuiltPageId(state.page, state.subPage);
    // A relayout also needs control 100 to still exist. If the controls were freed elsewhere, the
    // page is built again even at the same size.
    const bool relayout = !state.pageChosen && state.drawnPage == id &&
                          state.builtPage == state.drawnBuiltPage && ui::IsGadget(kFirstPageControl);
    state.pageChosen = false;
    // BeginPage is given the previous page's control count, so it can remove what that page
    // created.
    if (!relayout) BeginPage(state.pageControlCount);
    const auto found = PageBuilders().find({state.page, state.subPage});
    const bool built = found != PageBuilders().end() && found->second;
    // relayingOut is set only while the builder runs and only when it keeps its controls. It is
    // cleared right after the call.
    state.relayingOut = relayout && built;
    if (built)
        found->second();
    else
        ClearPageArea();
    state.relayingOut = false;
    // BuiltPageId is always at least 1, so storing 0 after an empty page guarantees that the next
    // drawing never counts as a relayout of it.
    state.drawnPage = built ? id : 0;
    // The builtPage value is recorded after the builder has run. Any later change to it by other
    // code forces a full build on the next drawing.
    state.drawnBuiltPage = state.builtPage;
}

// The 340×203 box is centred horizontally and placed 20 px above the vertical centre, but never
// above the top. For 680×500, it starts at (170, 128).
void DrawLoggedOutScreen(int x, int y, int width, int height) {
    constexpr int kBoxWidth = 340, kBoxHeight = 203;
    const int boxX = (width - kBoxWidth) / 2;
    const int boxY = std::max(0, (height - kBoxHeight) / 2 - 20);
    ui::CreateImage(kLoggedOutImage, width, height, kWhite);
    {
        ui::Canvas canvas(kLoggedOutImage);
        if (!canvas.Ok()) return;
        // The bottom 90 rows fade from white to light blue between the frame columns, forming the
        // band that DrawLogos fills.
        canvas.GradientRows(2, height - 90, width - 4, 90, kWhite, ui::RGB(174, 218, 252));
        DrawBorderColumns(canvas, width, height);
        DrawLogos(canvas, width, height);

        canvas.BoxOutline(boxX, boxY, kBoxWidth, kBoxHeight, kBorderBlue);
        canvas.BoxOutline(boxX + 1, boxY + 1, kBoxWidth - 2, kBoxHeight - 2, kLightBorderBlue);
        canvas.GradientRows(boxX + 2, boxY + 2, kBoxWidth - 4, kBoxHeight - 4, ui::RGB(98, 180, 246),
                            ui::RGB(15, 120, 214));
        canvas.SetFont(kFontTitle);
        DrawShadowedText(canvas, boxX + 10, boxY + 8, "Geomundo Navi-Kit Connexion :", kWhite);
        canvas.SetFont(kFontEject);
        DrawShadowedText(canvas, boxX + 10, boxY + 38, "Indiquez Votre Login du forum Geomundo:", kYellow);
        DrawShadowedText(canvas, boxX + 10, boxY + 80,
                         "Indiquez Votre Mot de Passe du forum Geomundo:", kYellow);
    }
    ShowPicture(kLoggedOutPicture, kLoggedOutImage, x, y, width, height);
    ui::SetGadgetZOrder(kLoggedOutPicture, false);
    // The fields go under the two yellow prompts, drawn at +38 and +80, and the two buttons follow
    // below them. All four are 320 px wide, leaving a 10 px margin on each side inside the box.
    ui::ResizeGadget(kLoginField, boxX + 10, boxY + 54, 320, 20);
    ui::ResizeGadget(kPasswordField, boxX + 10, boxY + 96, 320, 20);
    ui::ResizeGadget(kConnectButton, boxX + 10, boxY + 126, 320, 30);
    ui::ResizeGadget(kRegisterButton, boxX + 10, boxY + 164, 320, 30);
}

// Runs on every event and reads the mouse position itself. The menu is redrawn only when the
// hovered entry changes, or once when the pointer leaves the menu; menuLeft stops that redraw from
// repeating.
void HandleLeftMenu(int event, int eventType) {
    PageState &state = Ui();
    const int x = ui::WindowMouseX(kMainWindow);
    const int y = ui::WindowMouseY(kMainWindow);
    const bool leftClick =
        event == ui::kEventGadget && ui::EventGadget() == kLeftMenuSurface && eventType == ui::kTypeLeftClick;
    if (x > 5 && x < 114 && y > 1 && y < state.pageAreaHeight - 1) {
        for (int i = 0; i < 7; ++i) {
            // Hit areas use strict bounds, rows 6 + 66i to 63 + 66i, so the gaps between buttons
            // match no entry.
            if (!(y > 5 + 66 * i && y < 64 + 66 * i)) continue;
            if (i != state.hoverItem && x > 4 && x < 113) {
                state.hoverItem = i;
                state.menuLeft = false;
                DrawLeftMenu(kLeftMenuWidth, state.pageAreaHeight);
            }
            // The current page's entry only leads back from a POI sub-page to the POI menu.
            if (i == state.hoverItem && x < 114 && leftClick && (i != state.page || state.subPage > 0)) {
                // The page is chosen with sub-page 0. Then both the menu and the header are
                // redrawn, and the header drawing builds the new page.
                SelectPage(i, 0);
                state.menuLeft = true;
                DrawLeftMenu(kLeftMenuWidth, state.pageAreaHeight);
                DrawPageHeader(kLeftMenuWidth, 0, ui::WindowWidth(kMainWindow) - kLeftMenuWidth,
                               kHeaderHeight);
            }
        }
    } else if (!state.menuLeft) {
        state.menuLeft = true;
        state.hoverItem = -1;
        DrawLeftMenu(kLeftMenuWidth, state.pageAreaHeight);
    }
}

// Only the POI menu and page 1 (sub-page 0) show descriptions, and only while list 105 exists.
// Controls 102 to 104 are checked in order. Moving straight from 102 to 103 first clears the list
// for 102, then fills it for 103.
void HandleHoverDescriptions() {
    PageState &state = Ui();
    if (!((state.page == 1 || state.page == 2) && state.subPage == 0) || !ui::IsGadget(105)) return;
    const int x = ui::WindowMouseX(kMainWindow);
    const int y = ui::WindowMouseY(kMainWindow);
    for (int control : {102, 103, 104}) {
        const bool inside = IsPointInControl(x, y, control);
        if (inside && state.hoverDescription != control) {
            state.hoverDescription = control;
            FillDescription(control);
        } else if (!inside && state.hoverDescription == control) {
            state.hoverDescription = 0;
            FillDescription(0);
        }
    }
}

// Registering the same pair again replaces the earlier builder. A null builder is treated as no
// builder, so the page area is cleared.
void RegisterPageBuilder(int page, int subPage, PageBuilder builder) {
    PageBuilders()[{page, subPage}] = builder;
}

void RegisterPageEventHandler(int page, int subPage, PageEventHandler handler) {
    PageEventHandlers()[{page, subPage}] = handler;
}

// Events go to the handler of the current (page, subPage). Hover descriptions are updated after
// every event, whether or not a handler was found.
void DispatchPageEvent(int event, int gadget, int eventType) {
    const auto found = PageEventHandlers().find({Ui().page, Ui().subPage});
    if (found != PageEventHandlers().end() && found->second) found->second(event, gadget, eventType);
    HandleHoverDescriptions();
}

// Returns a fixed XHTML page that shows "Please Wait Loading..." in a centred, bordered light-blue
// box. It needs no files or network.
std::string LoadingPageHtml() {
    return R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
<title>Please Wait Loading...</title>
<style type="text/css">
html, body { height: 100%; }
body { margin: 0; background-color: #ffffff; font-family: Helvetica,Tahoma,sans-serif; font-size: 10px; color: #808080; }
.table { width: 510px; height: 75px; margin: auto; background-color: #9dd2f8; padding: 8px 8px 8px 8px; border: 1px solid #0e80d8; font-family: Century Gothic,Helvetica,Tahoma,sans-serif; font-size: 18px; font-weight: bold; text-align: center; color: #606060; }
</style>
</head>
<body>
<div class="table"><br />Please Wait Loading...</div>
</body>
</html>
)";
}
