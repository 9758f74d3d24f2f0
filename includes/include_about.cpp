/*
 * Builds and runs the settings and about windows, each in three steps: Open, then Turn repeatedly
 * until it returns false, then Close; ShowSettings and ShowAbout drive that loop, waiting up to 50
 * ms per turn. kOptionBoxes ties each settings check box to a byte of CurrentSettings() through a
 * pointer to member, so a single table both draws the ticks and stores each click the moment it
 * happens. The proxy text fields are read back only at close, while the proxy tick and field
 * enabling follow each click. The about window draws its banner into an image slot, fades in and
 * frees that slot when closed.
 */
#include "includes/include_about.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <cctype>
#include <cstdint>

namespace {

// Window background of the about window and back colour of every text block in it, so the blocks
// blend into the window.
constexpr ui::Colour kAboutColour = ui::RGB(86, 177, 246);
constexpr ui::Colour kFrameColour = ui::RGB(208, 234, 253);
// Image slot for the about banner; CloseAboutWindow frees it.
constexpr int kAboutImage = 6;
// Menu id raised by the Return shortcut of the about window; AboutWindowTurn ends the loop on it.
constexpr int kAboutReturnItem = 1000;

// One settings check box: its gadget id, its label and the Settings byte it shows and edits.
struct OptionBox {
    int control;
    const char *text;
    uint8_t Settings::*option;
};

// Table order is screen order: boxes start at y 32 and step 22, so the eighth sits at 186, inside
// the frame that ends at 218.
const OptionBox kOptionBoxes[] = {
    {kCheckAutorunUsb, "Activation mode Autorun USB", &Settings::autorunUsb},
    {kCheckUseHome, "Activation mode Tomtom Home", &Settings::useHome},
    {kCheckFullScreen, "Activation mode Plein Écran", &Settings::fullScreen},
    {kCheckSavePassword, "Enregistrement Mot de Passe", &Settings::savePassword},
    {kCheckPrivateMessages, "Recherche des Messages Privés Geomundo", &Settings::watchPrivateMessages},
    {kCheckTopics, "Recherche des Topic du Forum Geomundo", &Settings::watchTopics},
    {kCheckMembers, "Recherche des membres du Forum Geomundo", &Settings::watchMembers},
    {kCheckNoAutoStart, "Interdire le lancement au démarrage", &Settings::noAutoStart},
};

// A port typed by hand: leading blanks skipped, the digits up to the first other character; no
// digit at all reads as 0.
int32_t PortNumber(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    int64_t value = 0;
    // Examples: "  8080x" gives 8080, "abc" gives 0 and "-5" gives 0, since a sign is not a digit.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // The running value is 64-bit, so one more digit cannot wrap before this test; anything
        // above 2147483647 reads as 0, not as a cut number.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(value);
}

void CreateSettingsControls() {
    const Settings &settings = CurrentSettings();
    const ProxySettings &proxy = CurrentProxy();
    // Gadgets made from here on belong to the settings window.
    ui::UseGadgetList(kSettingsWindow);

    ui::FrameGadget(kSettingsFrame, 8, 6, 394, 212, "Paramètre Navi-Kit :");
    ui::SetGadgetFont(kSettingsFrame, kFontTitle);
    ui::SetGadgetColor(kSettingsFrame, ui::kBackColour, kFrameColour);
    int y = 32;
    for (const OptionBox &box : kOptionBoxes) {
        ui::CheckBoxGadget(box.control, 20, y, 370, 20, box.text);
        ui::SetGadgetFont(box.control, kFontField);
        // Any non-zero byte shows as ticked.
        ui::SetGadgetState(box.control, settings.*box.option ? 1 : 0);
        y += 22;
    }

    ui::FrameGadget(kProxyFrame, 8, 224, 394, 130, "Paramètre des Proxy :");
    ui::SetGadgetFont(kProxyFrame, kFontTitle);
    ui::CheckBoxGadget(kCheckUseProxy, 20, 248, 370, 20, "Utilisation du proxy");
    ui::SetGadgetFont(kCheckUseProxy, kFontField);
    ui::SetGadgetState(kCheckUseProxy, proxy.useProxy ? 1 : 0);

    const struct {
        int x, y;
        const char *label;
    } labels[] = {{20, 272, "Serveur :"},
                  {290, 272, "Port :"},
                  {20, 310, "Utilisateur :"},
                  {205, 310, "Mot de passe :"}};
    for (const auto &label : labels) {
        const int text = ui::TextGadget(ui::Any, label.x, label.y, 160, 14, label.label);
        ui::SetGadgetFont(text, kFontSmall);
    }
    ui::StringGadget(kProxyServerField, 20, 286, 260, 20, proxy.proxyServer);
    // The stored port is shown as its number, so an unset port shows "0".
    ui::StringGadget(kProxyPortField, 290, 286, 100, 20, std::to_string(proxy.proxyPort));
    ui::StringGadget(kProxyUserField, 20, 324, 175, 20, proxy.proxyUser);
    ui::StringGadget(kProxyPasswordField, 205, 324, 185, 20, proxy.proxyPassword, ui::kStringPassword);
    for (int field : {kProxyServerField, kProxyPortField, kProxyUserField, kProxyPasswordField})
        ui::SetGadgetFont(field, kFontField);

    ui::ButtonGadget(kValidateButton, 105, 362, 200, 26, "Validation des Paramètres");
    ui::SetGadgetFont(kValidateButton, kFontField);
    // Runs after all four fields exist, because it disables them by id.
    SetProxyFieldsEnabled(proxy.useProxy);

    // The box only means something when the program is started with the session.
    if (!os::PathExists(AutostartEntryPath())) {
        // Unticked as well as disabled, so a tick cannot show for an entry that is not there.
        ui::SetGadgetState(kCheckNoAutoStart, 0);
        ui::DisableGadget(kCheckNoAutoStart, true);
    }
}

// Called for every gadget event. The proxy tick also switches the four fields at once; a listed
// box stores 1 or 0 in its byte; any other id (frames, fields) changes nothing.
void FlipOption(int control) {
    if (control == kCheckUseProxy) {
        CurrentProxy().useProxy = ui::GetGadgetState(kCheckUseProxy) ? 1 : 0;
        SetProxyFieldsEnabled(CurrentProxy().useProxy);
        return;
    }
    for (const OptionBox &box : kOptionBoxes)
        if (box.control == control) CurrentSettings().*box.option = ui::GetGadgetState(control) ? 1 : 0;
}

// Back to the main window after a modal window.
void ReturnToMainWindow(int window) {
    // The main window is enabled again before the child closes.
    ui::DisableWindow(kMainWindow, false);
    // Started with "/hide", the main window stays in the tray until the user asks for it.
    if (ui::IsWindowVisible(kMainWindow)) ui::SetActiveWindow(kMainWindow);
    ui::CloseWindow(window);
    // Later gadget calls target the main window again.
    ui::UseGadgetList(kMainWindow);
}

// Heading in yellow and body in white on the window colour; returns the y below the block.
int AboutBlock(int y, const std::string &heading, const std::string &body, int bodyHeight) {
    // Each block takes 18 px of heading, the body height and 8 px of gap: from y 122 with a 110 px
    // body the next block starts at 258.
    const int title = ui::TextGadget(ui::Any, 16, y, 418, 16, heading);
    ui::SetGadgetFont(title, kFontSmall);
    ui::SetGadgetColor(title, ui::kFrontColour, ui::RGB(255, 255, 0));
    ui::SetGadgetColor(title, ui::kBackColour, kAboutColour);
    const int text = ui::TextGadget(ui::Any, 16, y + 18, 418, bodyHeight, body);
    ui::SetGadgetFont(text, kFontSmall);
    ui::SetGadgetColor(text, ui::kFrontColour, ui::RGB(255, 255, 255));
    ui::SetGadgetColor(text, ui::kBackColour, kAboutColour);
    return y + 18 + bodyHeight + 8;
}

// The program's emblem and name, drawn when its logo is missing.
void DrawDrawnTitle(ui::Canvas &canvas) {
    canvas.Ellipse(52, 48, 34, 34, ui::RGB(15, 143, 240));
    canvas.Ellipse(52, 48, 27, 27, ui::RGB(86, 177, 246));
    canvas.SetFont(kFontTitle);
    // Half the text width and height are subtracted so "NK" is centred on the point the ellipses
    // are drawn at.
    canvas.DrawText(52 - canvas.TextWidth("NK") / 2, 48 - canvas.TextHeight("NK") / 2, "NK",
                    ui::RGB(255, 255, 255));
    canvas.DrawText(100, 22, "Geomundo Navi-Kit", ui::RGB(14, 115, 192));
}

void DrawAboutPicture() {
    ui::CreateImage(kAboutImage, 450, 110, ui::RGB(255, 255, 255));
    ui::Canvas canvas(kAboutImage);
    // Without a canvas the image stays blank white, yet the gadget still shows it.
    if (!canvas.Ok()) return;
    const int logo = ProgramPicture("logo_navikit");
    int versionX = 100, versionY = 46;
    // With the logo the version text moves under it, 4 px below its bottom edge; without it the
    // version stays at 100,46 next to the drawn title.
    if (logo >= 0) {
        canvas.DrawImage(logo, 16, 12);
        versionX = 70;
        versionY = 12 + ui::ImageHeight(logo) + 4;
    } else {
        DrawDrawnTitle(canvas);
    }
    const int community = ProgramPicture("logo_geomundo");
    if (community >= 0) canvas.DrawImage(community, 204, 18);
    canvas.SetFont(kFontSmall);
    canvas.DrawText(versionX, versionY, std::string("Version ") + kProgramVersion, ui::RGB(96, 96, 96));
    const int registered = ProgramPicture("logo_registered");
    if (registered >= 0) canvas.DrawImage(registered, 392, 12);
    canvas.DrawText(390, 56, "Déposé", ui::RGB(14, 115, 192));
    canvas.DrawText(12, 90, "Navi-Kit © Zephyrlabs pour la communauté Geomundo - tous droits réservés.",
                    ui::RGB(96, 96, 96));
}

void CreateAboutControls() {
    ui::UseGadgetList(kAboutWindow);
    DrawAboutPicture();
    ui::ImageGadget(kAboutPicture, 0, 0, 450, 110, kAboutImage);
    // Blocks stack from 122, just under the 110 px banner; the three blocks end at 258, 318 and
    // 394.
    int y = 122;
    y = AboutBlock(
        y, "Avertissement :",
        "Les administrateurs du site Geomundo et les développeurs de Zephyrlabs ne sont pas "
        "responsables de l'utilisation des outils proposés par la Navi-Kit, ni de celle des sites "
        "Geomundo et Zephyrlabs.\n\nEn utilisant ce logiciel, vous acceptez le contrat de licence de "
        "l'utilisateur final (bouton « Contrat CLUF »).",
        110);
    y = AboutBlock(y, "Liste des Developpeurs :", "Zephyrlabs - développement de la Navi-Kit V3.", 34);
    AboutBlock(
        y, "Remerciement à :",
        "Aux membres de la communauté Geomundo pour leurs collectes de POI, leurs essais et leurs idées.",
        50);
    // Buttons sit 40 px above the window's bottom edge whatever its height.
    const int buttonY = ui::WindowHeight(kAboutWindow) - 40;
    ui::ButtonGadget(kLicenceButton, 60, buttonY, 150, 28, "Contrat CLUF");
    ui::ButtonGadget(kAcceptButton, 240, buttonY, 150, 28, "J'accepte", ui::kButtonDefault);
    ui::SetGadgetFont(kLicenceButton, kFontButton);
    ui::SetGadgetFont(kAcceptButton, kFontButton);
}

// Fades the window in where the desktop shows translucent windows.
void FadeIn(int window) {
    if (!ui::WindowOpacitySupported()) return;
    // 256 steps, each serving events for 5 ms, so the fade takes at least 1.28 s and the window
    // keeps answering meanwhile.
    for (int alpha = 0; alpha <= 255; ++alpha) {
        ui::SetWindowOpacity(window, alpha);
        ui::ServeEventsFor(5);
    }
}

} // namespace

std::string AutostartEntryPath() {
    return os::ConfigHomeFolder() + "/autostart/navikit.desktop";
}

// Any non-zero value enables the fields, only 0 disables them.
void SetProxyFieldsEnabled(int useProxy) {
    for (int field : {kProxyServerField, kProxyPortField, kProxyUserField, kProxyPasswordField})
        ui::DisableGadget(field, useProxy == 0);
}

bool OpenSettingsWindow() {
    // Disabled before the window opens and enabled again if opening fails, so the main window is
    // never left locked.
    ui::DisableWindow(kMainWindow, true);
    if (ui::OpenWindow(kSettingsWindow, 0, 0, 410, 394, std::string(kApplicationTitle) + " [Propriété]",
                       ui::kWindowCentered | ui::kWindowSystemMenu | ui::kWindowMinimiseBox,
                       kMainWindow) < 0) {
        ui::DisableWindow(kMainWindow, false);
        return false;
    }
    CreateSettingsControls();
    return true;
}

bool SettingsWindowTurn(int waitMs) {
    const int event = ui::WaitWindowEvent(waitMs);
    // Events of other windows, and a wait that ended with no event, keep the loop going.
    if (event == ui::kEventNone || ui::EventWindow() != kSettingsWindow) return true;
    // Closing from the title bar ends the loop just like the Validate button: ticks were already
    // stored by FlipOption and the fields are read in CloseSettingsWindow, so either way keeps the
    // edits.
    if (event == ui::kEventCloseWindow) return false;
    if (event == ui::kEventGadget) {
        if (ui::EventGadget() == kValidateButton) return false;
        FlipOption(ui::EventGadget());
    }
    return true;
}

void CloseSettingsWindow() {
    ProxySettings &proxy = CurrentProxy();
    // The fields are read before ReturnToMainWindow closes the window and its gadgets with it.
    proxy.proxyServer = ui::GetGadgetText(kProxyServerField);
    proxy.proxyPort = PortNumber(ui::GetGadgetText(kProxyPortField));
    proxy.proxyUser = ui::GetGadgetText(kProxyUserField);
    proxy.proxyPassword = ui::GetGadgetText(kProxyPasswordField);
    ReturnToMainWindow(kSettingsWindow);
    // Only the value 1 maximises the main window; turning the option off does not restore it.
    if (CurrentSettings().fullScreen == 1) ui::SetWindowState(kMainWindow, ui::kWindowMaximisedState);
}

void ShowSettings() {
    if (!OpenSettingsWindow()) return;
    while (SettingsWindowTurn(50)) {
    }
    CloseSettingsWindow();
}

bool OpenAboutWindow() {
    // The main window is disabled first: disabling it later would disable its child windows too.
    ui::DisableWindow(kMainWindow, true);
    // Opened invisible so the controls and the zero opacity are in place before the first frame
    // shows.
    if (ui::OpenWindow(kAboutWindow, 0, 0, 450, 550, std::string(kApplicationTitle) + " [About]",
                       ui::kWindowInvisible | ui::kWindowCenteredOnParent | ui::kWindowSystemMenu |
                           ui::kWindowTool,
                       kMainWindow) < 0) {
        ui::DisableWindow(kMainWindow, false);
        return false;
    }
    ui::StickyWindow(kAboutWindow, true);
    ui::SetWindowColor(kAboutWindow, kAboutColour);
    ui::AddKeyboardShortcut(kAboutWindow, ui::kShortcutReturn, kAboutReturnItem);
    CreateAboutControls();
    // Opacity 0 is set before the window is shown, so the fade starts from fully clear.
    if (ui::WindowOpacitySupported()) ui::SetWindowOpacity(kAboutWindow, 0);
    ui::HideWindow(kAboutWindow, false);
    ui::SetActiveWindow(kAboutWindow);
    FadeIn(kAboutWindow);
    return true;
}

bool AboutWindowTurn(int waitMs) {
    const int event = ui::WaitWindowEvent(waitMs);
    if (event == ui::kEventNone || ui::EventWindow() != kAboutWindow) return true;
    if (event == ui::kEventCloseWindow) return false;
    if (event == ui::kEventMenu && ui::EventMenu() == kAboutReturnItem) return false;
    if (event == ui::kEventGadget && ui::EventGadget() == kAcceptButton) return false;
    // The licence button opens the help topic and also closes the about window.
    if (event == ui::kEventGadget && ui::EventGadget() == kLicenceButton) {
        OpenHelpTopic("ContratdeLicencedelUtilisateurFi.htm");
        return false;
    }
    return true;
}

void CloseAboutWindow() {
    // The banner image is freed on every close; OpenAboutWindow draws it again next time.
    ui::FreeImage(kAboutImage);
    ReturnToMainWindow(kAboutWindow);
}

void ShowAbout() {
    if (!OpenAboutWindow()) return;
    while (AboutWindowTurn(50)) {
    }
    CloseAboutWindow();
}
