/*
 * Builds the main window and moves it between the login screen and the logged-in screen.
 * `CreateMainWindow` opens the window, then adds the menu bar, status bar, tray icon, popup menus,
 * the fixed controls sized from the window measured at that moment, and the timers and shortcuts.
 * Because it sets gadget fonts by the ids `LoadFonts` fills, `LoadFonts` runs first. One
 * `PageState`, reached through `Ui()`, is shared by every function here. `SelectPage` runs the
 * registered leave handlers, then records the new page and marks it undrawn; page builders call
 * `BeginPage` to free the previous page's controls. Timer handlers rescan devices, hand over links
 * and re-show the zone page when a newer zone pack arrives.
 */
#include "includes/include_design_zlmenu.h"
#include "includes/include_message.h"

#include "includes/include_about.h"
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_error.h"
#include "includes/include_naviclick.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The only page state; `Ui()` returns it and `ResetPageState` replaces it with a
// default-constructed one.
PageState pageState;

// Image 4 keeps the tray picture apart from images 1 to 3, which back the fixed controls.
constexpr int kTrayImage = 4;
constexpr ui::Colour kFieldBackColour = ui::RGB(208, 234, 253);

// The menu holds at most the items below the login shortcut's number.
int PoiCategoryCount() {
    // Categories become items `kItemZoneList`+1 up to `kItemZoneList`+count. The cap keeps the
    // last of them below `kItemLogin`, which the Return key also raises.
    return std::min(Site().poiPackCount(), kItemLogin - kItemZoneList - 1);
}

void SetStatusText(const std::string &text) {
    ui::StatusBarText(kStatusBar, 0, text);
}

// Names from the site or a plug-in are shown as they are written: a "&" in them is a letter, not the
// mark of a keyboard mnemonic (only the program's own titles carry those).
std::string MenuTextFromData(const std::string &text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Each "&" is doubled, so "A&B" becomes "A&&B" and is drawn as "A&B".
    for (char c : text) {
        escaped += c;
        if (c == '&') escaped += '&';
    }
    return escaped;
}

// What BeginPage frees, whether or not a page builder has called it before.
void FreePageControls(int count) {
    // Each free is guarded, so ids with nothing behind them are skipped.
    for (int image : {kPageImageFirst, kPageImageSecond})
        if (ui::IsImage(image)) ui::FreeImage(image);
    // The web view goes with its page, and with it the engine's renderer process and the page's
    // memory; the next page that needs one starts a fresh view on the loading page.
    if (ui::IsGadget(kWebView)) ui::FreeGadget(kWebView);
    // The bound is inclusive, so `count` 3 frees `kFirstPageControl` through
    // `kFirstPageControl`+3, four ids in all.
    for (int control = kFirstPageControl; control <= kFirstPageControl + count; ++control)
        if (ui::IsGadget(control)) ui::FreeGadget(control);
}

// The tray picture compiled into the program; the program's initials on its blue when it is missing.
void LoadTrayImage() {
    // A negative result from `CatchImage` means the picture could not be loaded, so one is drawn
    // instead.
    if (ui::CatchImage(kTrayImage, "images/tray.png") >= 0) return;
    ui::CreateImage(kTrayImage, 32, 32, ui::RGB(255, 255, 255), true);
    ui::Canvas canvas(kTrayImage);
    if (!canvas.Ok()) return;
    canvas.Ellipse(16, 16, 15, 15, ui::RGB(15, 143, 240));
    canvas.Ellipse(16, 16, 12, 12, ui::RGB(30, 150, 242));
    canvas.SetFont(kFontEject);
    const std::string initials = "NK";
    // The text is centred on (16,16); for example, a width of 14 puts its left edge at 9.
    canvas.DrawText(16 - canvas.TextWidth(initials) / 2, 16 - canvas.TextHeight(initials) / 2, initials,
                    ui::RGB(255, 255, 255));
}

// Several tray items reuse menu-bar ids (settings, quit, donations), so one handler serves both
// menus.
void BuildPopupMenus() {
    ui::CreatePopupMenu(kTrayMenu);
    ui::MenuItem(kItemShowWindow, "Lancement Navi-Kit 3", kTrayImage);
    ui::MenuBar();
    ui::MenuItem(kItemSiteGeomundo, "Le Site Geomundo", ProgramPicture("menu_site"));
    ui::MenuItem(kItemSiteZephyrlabs, "Le Site Zephyrlabs", ProgramPicture("menu_site"));
    ui::MenuItem(kItemDonateGeomundo, "Faire un Don à Geomundo", ProgramPicture("menu_donate"));
    ui::MenuItem(kItemDonateZephyrlabs, "Faire un Don à Zephyrlabs", ProgramPicture("menu_donate"));
    ui::MenuBar();
    // A user behind a proxy needs it before the site can be reached, so before any login.
    ui::MenuItem(kItemSettings, "Paramètres de la Navi", ProgramPicture("menu_settings"));
    ui::MenuBar();
    ui::MenuItem(kItemQuit, "Quitter la Navi-Kit", ProgramPicture("menu_quit"));

    ui::CreatePopupMenu(kZipHistoryMenu);
    ui::MenuItem(kItemRemoveZip, "Supprimer de la liste");
    ui::CreatePopupMenu(kUrlHistoryMenu);
    ui::MenuItem(kItemRemoveUrl, "Supprimer de la liste");
    ui::CreatePopupMenu(kMapMenu);
    ui::MenuItem(kItemActivateMap, "Activer cette carte");
}

void CreateFixedControls() {
    // Images 1, 2 and 3 back the left menu, the logged-out picture and the header; all are sized
    // from the size measured in `CreateMainWindow`. The left menu and header start hidden until
    // login.
    ui::UseGadgetList(kMainWindow);
    const int width = Ui().innerWidth;
    const int height = Ui().pageAreaHeight;

    ui::CreateImage(1, kLeftMenuWidth, height);
    ui::ImageGadget(kLeftMenuSurface, 0, 0, kLeftMenuWidth, height, 1);
    ui::DisableGadget(kLeftMenuSurface, true);
    ui::HideGadget(kLeftMenuSurface, true);
    ui::SetGadgetCursor(kLeftMenuSurface, ui::kCursorHand);

    ui::CreateImage(2, width, height);
    ui::ImageGadget(kLoggedOutPicture, 0, 0, width, height, 2);

    ui::CreateImage(3, width - kLeftMenuWidth, kHeaderHeight);
    ui::ImageGadget(kHeaderPicture, kLeftMenuWidth, 0, width - kLeftMenuWidth, kHeaderHeight, 3);
    ui::HideGadget(kHeaderPicture, true);

    // The login fields start filled from the saved settings.
    ui::StringGadget(kLoginField, 0, 0, 320, 20, CurrentSettings().user);
    ui::StringGadget(kPasswordField, 0, 0, 320, 20, CurrentSettings().password, ui::kStringPassword);
    for (int field : {kLoginField, kPasswordField}) {
        ui::SetGadgetFont(field, kFontField);
        ui::SetGadgetColor(field, ui::kBackColour, kFieldBackColour);
    }
    ui::ButtonGadget(kConnectButton, 0, 0, 320, 30, "Connexion à Geomundo", ui::kButtonDefault);
    ui::ButtonGadget(kRegisterButton, 0, 0, 320, 30, "Inscription à Geomundo");
    ui::SetGadgetFont(kConnectButton, kFontButton);
    ui::SetGadgetFont(kRegisterButton, kFontButton);

    ui::ButtonGadget(kEjectButton, width - 130, 10, 120, 26, "Déconnecter le GPS");
    ui::GadgetToolTip(kEjectButton, "Ejection du GPS");
    ui::SetGadgetFont(kEjectButton, kFontEject);
    ui::HideGadget(kEjectButton, true);

    ui::SetGadgetZOrder(kLeftMenuSurface, false);
    ui::SetGadgetZOrder(kLoggedOutPicture, false);
    ui::SetGadgetZOrder(kEjectButton, true);
}

void StartTimersAndShortcuts() {
    // The zone refresh interval is 72 times the forum poll interval; the show-request timer is the
    // most frequent.
    ui::AddWindowTimer(kMainWindow, kTimerForumPoll, 10000);
    ui::AddWindowTimer(kMainWindow, kTimerLinkHandOver, 5000);
    ui::AddWindowTimer(kMainWindow, kTimerDeviceWatch, 10000);
    ui::AddWindowTimer(kMainWindow, kTimerZoneRefresh, 720000);
    ui::AddWindowTimer(kMainWindow, kTimerShowRequest, 250);

    // Shortcuts raise the same ids as menu items, so they reach the same handlers; Return raises
    // `kItemLogin`.
    ui::AddKeyboardShortcut(kMainWindow, ui::kShortcutControl | 'D', kItemLogout);
    ui::AddKeyboardShortcut(kMainWindow, ui::kShortcutControl | 'Q', kItemClose);
    ui::AddKeyboardShortcut(kMainWindow, ui::kShortcutControl | 'U', kItemEject);
    ui::AddKeyboardShortcut(kMainWindow, ui::kShortcutF1, kItemHelp);
    ui::AddKeyboardShortcut(kMainWindow, ui::kShortcutReturn, kItemLogin);
}

// Back to the login screen (logout and close share it).
void ShowLoginScreen() {
    // Clearing `builtPage` makes the next page be built again rather than reused.
    Ui().builtPage = 0;
    SetMenusEnabled(false);
    // BeginPage without its first-call exception: a page whose builder never called BeginPage would
    // otherwise leave its controls over the login fields.
    FreePageControls(Ui().pageControlCount);
    // Set to true so that the next `BeginPage` frees controls instead of taking its first-call
    // exit; the count is zeroed because those controls are gone.
    Ui().pageShownBefore = true;
    Ui().pageControlCount = 0;
    Ui().hoverDescription = 0;
    Ui().loggedIn = false;
    Ui().pageDrawn = false;
    ui::HideGadget(kEjectButton, true);
    for (int control : {kConnectButton, kRegisterButton, kLoginField, kPasswordField})
        ui::HideGadget(control, false);
    ui::DisableGadget(kLeftMenuSurface, true);
    ui::HideGadget(kLeftMenuSurface, true);
    ui::HideGadget(kHeaderPicture, true);
    ui::HideGadget(kLoggedOutPicture, false);
    // The user id goes with the session; the login name and password fields keep their text.
    CurrentSettings().userId.clear();
}

void EnterLoggedInState() {
    // Mirrors `ShowLoginScreen`: marks a page chosen but undrawn, so a page gets built for the new
    // session.
    Ui().loggedIn = true;
    Ui().pageDrawn = false;
    Ui().pageChosen = true;
    SetMenusEnabled(true);
    ui::HideGadget(kEjectButton, false);
    for (int control : {kConnectButton, kRegisterButton, kLoginField, kPasswordField})
        ui::HideGadget(control, true);
    ui::HideGadget(kLoggedOutPicture, true);
    ui::HideGadget(kLeftMenuSurface, false);
    ui::HideGadget(kHeaderPicture, false);
    ui::DisableGadget(kLeftMenuSurface, false);
    const Settings &settings = CurrentSettings();
    SetStatusText("Bienvenue " + settings.user + " (" + settings.memberTitle + ") - " +
                  RankName(settings.rankLevel));
}

} // namespace

// These three tables are indexed by page number 0 to 6, the same numbering `HelpTopicForPage`
// uses.
const char *const kLeftMenuLabels[7] = {"Infos Système",      "Zones de Danger",     "Points d'Intérêt",
                                        "Voix de Navigation", "Icône de Navigation", "Plugins NaviKit V3",
                                        "Signaler un Danger"};
const char *const kPageTitles[7] = {"Informations Système",
                                    "Les Zones de Danger Geomundo",
                                    "Les Points d'Intérêt Geomundo",
                                    "Les Voix de Navigation GeoMundo",
                                    "Les Icônes de Navigation Geomundo",
                                    "Les Plugins de la Navi-Kit",
                                    "Signaler un Danger Routier"};
const char *const kPageSubtitles[7] = {"Configuration de vos GPS Tomtom",
                                       "Téléchargement des Zones de Danger Geomundo",
                                       "Gestion des Points d'Intérêt Geomundo",
                                       "Téléchargement et Installation des Voix de Navigation",
                                       "Téléchargement et Installation des Icônes de Navigation",
                                       "Les outils de Geomundo Navi-Kit",
                                       "Formulaire pour signaler un Danger Routier"};

PageState &Ui() {
    return pageState;
}

void ResetPageState() {
    pageState = PageState{};
}

void LoadFonts() {
    ui::LoadFont(kFontTitle, "Century Gothic", 12, ui::kFontBold);
    ui::LoadFont(kFontDefault, "Verdana", 7, ui::kFontBold);
    ui::LoadFont(kFontField, "Verdana", 10);
    ui::LoadFont(kFontButton, "Century Gothic", 10, ui::kFontBold);
    ui::LoadFont(kFontSmall, "Arial", 8, ui::kFontBold);
    ui::LoadFont(kFontPage, "Century Gothic", 10, ui::kFontBold);
    ui::LoadFont(kFontEject, "Century Gothic", 8, ui::kFontBold);
}

// Returns false only when the window cannot be opened; the other steps have no failure path here.
bool CreateMainWindow() {
    int flags = ui::kWindowCentered | ui::kWindowSystemMenu | ui::kWindowMinimiseBox |
                ui::kWindowMaximiseBox | ui::kWindowSizeable;
    // Started hidden, the window waits in the tray; without a tray nothing could bring it back, so
    // it waits minimised instead.
    const bool hiddenInTray = Shell().hidden && ui::SysTrayAvailable();
    if (hiddenInTray) flags |= ui::kWindowInvisible;
    if (ui::OpenWindow(kMainWindow, 0, 0, 800, 610, kApplicationTitle, flags) < 0) return false;
    ui::WindowBounds(kMainWindow, 736, 510);
    // On top and straight back: brings the new window to the front once.
    ui::StickyWindow(kMainWindow, true);
    ui::StickyWindow(kMainWindow, false);
    if (CurrentSettings().fullScreen) ui::SetWindowState(kMainWindow, ui::kWindowMaximisedState);
    // A hidden start with no tray falls back to minimised.
    if (Shell().hidden && !hiddenInTray) ui::SetWindowState(kMainWindow, ui::kWindowMinimised);
    ui::SetDefaultGadgetFont(kFontDefault);
    ui::SetWindowColor(kMainWindow, ui::RGB(255, 255, 255));

    // The menus are built, then disabled until a login; `SetMenusEnabled` leaves the settings item
    // on.
    BuildMenuBar();
    SetMenusEnabled(false);

    ui::CreateStatusBar(kStatusBar, kMainWindow);
    SetStatusText(kApplicationTitle);

    LoadTrayImage();
    ui::AddSysTrayIcon(kTrayIcon, kMainWindow, kTrayImage);
    ui::SysTrayIconToolTip(kTrayIcon, kApplicationTitle);
    ui::SetApplicationIcon(kTrayImage);
    BuildPopupMenus();

    // Measured once: the pages keep this size even when the window is resized later.
    Ui().innerWidth = ui::WindowWidth(kMainWindow);
    Ui().pageAreaHeight = ui::WindowHeight(kMainWindow);

    // This must follow the size measurement above, since the fixed controls are sized from it.
    CreateFixedControls();
    StartTimersAndShortcuts();
    return true;
}

// The view starts hidden and holds the loading page. `FreePageControls` removes it with each page,
// so the next caller gets a new one.
int EnsureWebView() {
    // The browser engine is heavy: it starts with the first page that shows site content.
    if (!ui::IsGadget(kWebView)) {
        ui::UseGadgetList(kMainWindow);
        ui::WebGadget(kWebView, kLeftMenuWidth, kHeaderHeight, Ui().innerWidth - kLeftMenuWidth,
                      Ui().pageAreaHeight - kHeaderHeight, "");
        ui::HideGadget(kWebView, true);
        ui::SetWebHtml(kWebView, LoadingPageHtml()); // shown until the page's own address has loaded
    }
    return kWebView;
}

namespace {
std::vector<PageLeaveHandler> &PageLeaveHandlers() {
    // A function-local static is created on first use, whatever the order in which files register
    // handlers.
    static std::vector<PageLeaveHandler> handlers;
    return handlers;
}
// With no lister registered, the tool menu lists no plug-ins.
ToolMenuLister toolMenuLister = nullptr;

// Handlers receive the page about to be shown, or -1 on logout and close.
void LeavePage(int nextPage) {
    for (PageLeaveHandler handler : PageLeaveHandlers())
        handler(nextPage);
}

std::vector<ToolMenuEntry> ToolMenuEntries() {
    return toolMenuLister ? toolMenuLister() : std::vector<ToolMenuEntry>{};
}
} // namespace

void RegisterPageLeaveHandler(PageLeaveHandler handler) {
    auto &handlers = PageLeaveHandlers();
    // Null and already-registered handlers are ignored, so registering twice still calls the
    // handler only once per change.
    if (handler && std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
        handlers.push_back(handler);
}

void RegisterToolMenu(ToolMenuLister lister) {
    // Only one lister is kept; a later call replaces the earlier one.
    toolMenuLister = lister;
}

void BuildMenuBar() {
    // Freeing any existing bar first lets this be called again to rebuild the menus.
    if (ui::IsMenu(kMenuBar)) ui::FreeMenu(kMenuBar);
    ui::CreateMenu(kMenuBar, kMainWindow);
    ui::MenuTitle("&Fichier");
    ui::MenuItem(kItemDeviceInfo, "Informations Système", ProgramPicture("menu_info"));
    ui::MenuItem(kItemZones, "Les Zones de Danger Geomundo", ProgramPicture("menu_zones"));
    ui::MenuItem(kItemPoi, "Les Points d'Intérêts", ProgramPicture("menu_poi"));
    ui::MenuItem(kItemVoices, "Les Voix de Navigation", ProgramPicture("menu_voices"));
    ui::MenuItem(kItemIcons, "Les Icônes de Navigation", ProgramPicture("menu_icons"));
    ui::MenuItem(kItemTools, "Les Outils de la NaviKit", ProgramPicture("menu_tools"));
    ui::MenuBar();
    ui::MenuItem(kItemReportForm, "Formulaire des Zones de Danger", ProgramPicture("menu_form"));
    ui::MenuBar();
    ui::MenuItem(kItemLogout, "Déconnexion de la Navi-Kit\tCtrl+D", ProgramPicture("menu_logout"));
    ui::MenuBar();
    ui::MenuItem(kItemClose, "Fermer la NaviKit\tCtrl+Q", ProgramPicture("menu_quit"));
    // Without a tray its menu is out of reach: its way out comes here.
    if (!ui::SysTrayAvailable()) ui::MenuItem(kItemQuit, "Quitter la Navi-Kit", ProgramPicture("menu_quit"));

    ui::MenuTitle("Appa&reil");
    ui::MenuItem(kItemEject, "Déconnecter l'appareil\tCtrl+U", ProgramPicture("menu_eject"));
    ui::MenuItem(kItemRestoreBackup, "Restaurer une sauvegarde...", ProgramPicture("menu_update"));

    ui::MenuTitle("&Liste POI");
    ui::MenuItem(kItemZoneList, "Zone de Danger Geomundo", ProgramPicture("menu_zones"));
    // Entries 1 to `PoiCategoryCount()` of `poiPacks` become items; entry 0 is not listed by this
    // loop.
    for (int i = 1; i <= PoiCategoryCount(); ++i)
        ui::MenuItem(kItemZoneList + i, MenuTextFromData(Site().poiPacks[static_cast<size_t>(i)].name),
                     ProgramPicture("menu_poi_list"));

    ui::MenuTitle("&Outils");
    ui::MenuItem(kItemPoiInstaller, "POI Installateur", ProgramPicture("menu_poi_install"));
    ui::MenuItem(kItemPoiUninstaller, "POI Désinstalleur", ProgramPicture("menu_poi_uninstall"));
    const std::vector<ToolMenuEntry> tools = ToolMenuEntries();
    // Each entry's id comes from its index, and unlisted entries still use up their slot. This
    // keeps the index-to-id mapping fixed, and the ids stay below `kItemShowWindow`.
    for (size_t i = 0; i < tools.size() && kItemFirstPlugin + static_cast<int>(i) < kItemShowWindow; ++i)
        if (tools[i].listed)
            ui::MenuItem(kItemFirstPlugin + static_cast<int>(i), MenuTextFromData(tools[i].text),
                         ProgramPicture("menu_plugin"));
    ui::MenuBar();
    ui::MenuItem(kItemPluginInstaller, "Navi Plugin Installer", ProgramPicture("menu_plugin"));
    ui::MenuItem(kItemSettings, "Paramètres de la Navi", ProgramPicture("menu_settings"));

    ui::MenuTitle("&Aide");
    ui::MenuItem(kItemHelp, "Mode d'emploi logiciel\tF1", ProgramPicture("menu_help"));
    ui::MenuItem(kItemSupport, "Support Technique");
    ui::MenuItem(kItemUpdate, "Mise a Jour du logiciel", ProgramPicture("menu_update"));
    ui::MenuBar();
    ui::MenuItem(kItemDonateGeomundo, "Faire un Don à Geomundo", ProgramPicture("menu_donate"));
    ui::MenuItem(kItemDonateZephyrlabs, "Faire un Don à Zephyrlabs", ProgramPicture("menu_donate"));
    ui::MenuBar();
    ui::MenuItem(kItemAbout, "A propos de...", ProgramPicture("menu_about"));
    // Title 4, counted from 0, is the help menu, placed at the right.
    ui::SetMenuTitleRightJustified(kMenuBar, 4);

    // Category items are born disabled; login enables them.
    for (int i = 0; i <= PoiCategoryCount(); ++i)
        ui::DisableMenuItem(kMenuBar, kItemZoneList + i, !Ui().loggedIn);
}

void SetMenusEnabled(bool enabled) {
    // Item 14, the settings, stays enabled: the proxy must be reachable before a login.
    std::vector<int> items = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 15, 30, 31, 32, 33, kItemZoneList};
    for (int i = 1; i <= PoiCategoryCount(); ++i)
        items.push_back(kItemZoneList + i);
    const size_t toolCount = ToolMenuEntries().size();
    // Tool items are added as ids 34 upward, one for each tool entry after the first, capped below
    // `kItemShowWindow`.
    for (size_t i = 1; i < toolCount && 33 + static_cast<int>(i) < kItemShowWindow; ++i)
        items.push_back(33 + static_cast<int>(i));
    for (int item : items)
        ui::DisableMenuItem(kMenuBar, item, !enabled);
}

void SelectPage(int page, int subPage) {
    // Handlers run before `page` changes, so they can still read the page being left.
    LeavePage(page);
    Ui().page = page;
    Ui().subPage = subPage;
    Ui().pageDrawn = false;
    Ui().pageChosen = true;
}

int BuiltPageId(int page, int subPage) {
    // For example, page 2 with subpage 3 gives 33; page 2 with subpage 0 gives 3; page 4 gives 5.
    return page == 2 && subPage > 0 ? 30 + subPage : page + 1;
}

void BeginPage(int count) {
    // The first page has no earlier page controls, so its call only records that a page has now
    // been shown.
    if (!Ui().pageShownBefore) {
        Ui().pageShownBefore = true;
        return;
    }
    // A count of 0 is a page of one control (the form's title under its web view): freed as well.
    FreePageControls(count);
}

bool IsPointInControl(int x, int y, int control) {
    if (!ui::IsGadget(control)) return false;
    const int left = ui::GadgetX(control), top = ui::GadgetY(control);
    // The rectangle is half-open: a point at `left` + width or `top` + height lies outside.
    return x >= left && x < left + ui::GadgetWidth(control) && y >= top &&
           y < top + ui::GadgetHeight(control);
}

void ShowMainWindow() {
    ui::HideWindow(kMainWindow, false);
    // A minimised window is also restored, since unhiding alone would leave it minimised.
    if (ui::GetWindowState(kMainWindow) == ui::kWindowMinimised)
        ui::SetWindowState(kMainWindow, ui::kWindowNormal);
    ui::SetActiveWindow(kMainWindow);
    ui::BringWindowToFront(kMainWindow);
}

std::string HelpTopicForPage(int page, int subPage) {
    switch (page) {
    case 0:
        return "InformationsSystme.htm";
    case 1:
        return "ZonesdeDanger.htm";
    case 2:
        switch (subPage) {
        case 1:
            return "PointsdIntrtGeomundo.htm";
        case 2:
            return "POIInstalleur.htm";
        case 3:
            return "POIDsinstalleur.htm";
        default:
            return "MenuPointsdIntrt.htm";
        }
    case 3:
        return "VoixdeNavigation.htm";
    case 4:
        return "IcnedeNavigation.htm";
    case 5:
        return "PluginsNaviKitv3.htm";
    case 6:
        return "SignalerunDanger.htm";
    default:
        return "index.htm";
    }
}

void OpenHelpTopic(const std::string &topic) {
    // The help folder is both the target's folder and the working folder passed to `Launch`.
    Launch(Shell().programFolder + "help/" + topic, "", Shell().programFolder + "help/", "");
}

void LoginFromScreen(bool fromReturnKey) {
    // `fromReturnKey` only changes the wording of the wrong-password message.
    const std::string login = ui::GetGadgetText(kLoginField);
    const std::string password = ui::GetGadgetText(kPasswordField);
    if (login.empty() || password.empty()) {
        SetStatusText("Veuillez renseigner les champs LOGIN et MOT DE PASSE...");
        return;
    }
    // When the login fails without a site answer, the status returns to the application title.
    if (LoginUser(login, password))
        EnterLoggedInState();
    else if (Site().lastLoginCompleted) // only the site's answer can say the password is wrong
        SetStatusText(fromReturnKey ? "Login ou Mot de Passe incorect..."
                                    : "Login et/ou Mot de Passe incorrect...");
    else
        SetStatusText(kApplicationTitle);
}

void Logout() {
    // Leave handlers run first, while the page's controls still exist; `ShowLoginScreen` frees
    // them.
    LeavePage(-1);
    ShowLoginScreen();
    SetStatusText(kApplicationTitle);
}

void PutMainWindowAway() {
    // A hidden window could only come back through the tray; without one it stays in the task bar.
    if (ui::SysTrayAvailable())
        ui::HideWindow(kMainWindow, true);
    else
        ui::SetWindowState(kMainWindow, ui::kWindowMinimised);
}

// Closing puts the window away and logs out, then saves the configuration, points any web view at
// the site's navikit page and rescans devices.
void CloseMainWindow() {
    LeavePage(-1);
    PutMainWindowAway();
    ShowLoginScreen();
    WriteConfiguration(ConfigurationPath());
    SetStatusText(kApplicationTitle);
    if (ui::IsGadget(kWebView)) ui::SetGadgetText(kWebView, SiteUrl("/navikit.html"));
    ScanDevices();
}

void OnDeviceWatchTimer() {
    const int change = CheckHardwareChange();
    // A result of 1 means no action. Any other result rescans devices and shows page 0; only a
    // result of 0 also opens the window, and only when USB autorun is set.
    if (change == 1) return;
    ShowHardwareScanNotice();
    WaitSeconds(4);
    ScanDevices();
    Ui().hoverItem = 0;
    // `SelectPage` alone keeps a page-0 build, so clearing `builtPage` forces the rescanned status
    // to be shown.
    if (Ui().page == 0) Ui().builtPage = 0;
    SelectPage(0, 0);
    if (CurrentSettings().autorunUsb && change == 0) ShowMainWindow();
    WaitSeconds(2);
    HideHardwareScanNotice();
}

void OnLinkHandOverTimer() {
    // Subpage 2 of page 2 is the POI installer, per `HelpTopicForPage`. `linkPending` is cleared
    // by `OfferPendingLink`.
    if (TakeChannelLink()) {
        SelectPage(2, 2);
        Ui().linkPending = true;
    }
}

void OnZoneRefreshTick() {
    OnZoneRefreshTimer();
    // Always pending: a fetch that ended before this line is compared like one still running
    // (a failed fetch leaves the dates as they were, which changes nothing).
    Ui().zoneRefreshPending = true;
}

// The newer of the standard and VIP dates is compared to the latest zone date, as day numbers. For
// example, standard 100, VIP 105 and latest 103 gives true; with latest 105 it gives false.
bool NewerZonePackArrived(const std::string &latestZoneDate, const std::string &standardDate,
                          const std::string &vipDate) {
    const int standard = DateToDayNumber(standardDate);
    const int vip = DateToDayNumber(vipDate);
    const int applying = standard >= vip ? standard : vip;
    // A newer pack is what the user must see; an older or equal one changes nothing for them.
    return applying > DateToDayNumber(latestZoneDate);
}

void CheckZoneRefresh() {
    PageState &state = Ui();
    // The pending flag is cleared only once the zone worker has finished, so a running fetch is
    // checked again on a later call.
    if (!state.zoneRefreshPending) return;
    CollectSiteWorkers();
    if (ZoneWorkerRunning()) return;
    state.zoneRefreshPending = false;
    const SiteData &site = Site();
    if (!state.loggedIn ||
        !NewerZonePackArrived(site.latestZoneDate, site.zonePack.date, site.zonePack.vipDate))
        return;
    // If page 1 is already shown, clearing `builtPage` makes `SelectPage` rebuild it with the new
    // pack.
    if (state.page == 1) state.builtPage = 0; // the status is worked out again
    SelectPage(1, 0);
}

bool OfferPendingLink() {
    // Cleared first, so a link that is rejected or declined is not offered again.
    Ui().linkPending = false;
    const PendingLinkRecord &link = PendingLink();
    if (link.url.empty() || !IsTrustedUrl(link.url)) {
        ShowError("Fichier provenant d'un site non autorisé...");
        return false;
    }
    const std::string question =
        "Une installation de \"" + link.nam + "\" via le NaviClick, voulez-vous l'installer?";
    if (ui::MessageRequester(kApplicationTitle, question, ui::Buttons::YesNo, ui::Icon::Question) !=
        ui::AnswerYes)
        return false;
    // Returns true only on a Yes. The URL is copied into the installer field only when that field
    // exists.
    if (ui::IsGadget(kInstallerUrlField)) ui::SetGadgetText(kInstallerUrlField, link.url);
    return true;
}
