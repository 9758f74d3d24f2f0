// Main window: user-interface state, window creation, menus, tray and context menus, shortcuts,
// timers, page switch, login / logout / close, help topics, and the drawings of the left menu, the
// page header and the logged-out screen.
#pragma once

#include <string>
#include <vector>

// ---- Numbers of the main window's objects -----------------------------------------------------

inline constexpr int kMainWindow = 0;
inline constexpr int kSettingsWindow = 1;
inline constexpr int kAboutWindow = 2;
inline constexpr int kBannerWindow = 3;
inline constexpr int kSiteAttemptsWindow = 5; // start-up: "Connexion au site Geomundo... essai i/16"

// Fixed controls of the main window; page controls are numbered from 100.
inline constexpr int kHeaderPicture = 6;
inline constexpr int kLeftMenuSurface = 7;
inline constexpr int kLoggedOutPicture = 8;
inline constexpr int kLoginField = 10;
inline constexpr int kPasswordField = 11;
inline constexpr int kConnectButton = 12;
inline constexpr int kRegisterButton = 13;
inline constexpr int kEjectButton = 14;
inline constexpr int kWebView = 20;
inline constexpr int kFirstPageControl = 100;

inline constexpr int kMenuBar = 0;
inline constexpr int kTrayMenu = 1;
inline constexpr int kZipHistoryMenu = 2;
inline constexpr int kUrlHistoryMenu = 3;
inline constexpr int kMapMenu = 4;
inline constexpr int kTrayIcon = 0;
inline constexpr int kStatusBar = 0;

// Menu items (menu bar, tray, context menus and keyboard shortcuts).
enum MenuItemId : int {
    kItemDeviceInfo = 1,
    kItemZones = 2,
    kItemPoi = 3,
    kItemVoices = 4,
    kItemIcons = 5,
    kItemTools = 6,
    kItemReportForm = 7,
    kItemLogout = 8,
    kItemClose = 9,
    kItemEject = 10,
    kItemRestoreBackup = 11,
    kItemPluginInstaller = 13,
    kItemSettings = 14,
    kItemHelp = 16,
    kItemSupport = 17,
    kItemUpdate = 18,
    kItemAbout = 19,
    kItemPoiInstaller = 30,
    kItemPoiUninstaller = 31,
    kItemFirstPlugin = 32, // 32 + plug-in number
    kItemShowWindow = 50,
    kItemSiteGeomundo = 51,
    kItemSiteZephyrlabs = 52,
    kItemDonateGeomundo = 53,
    kItemDonateZephyrlabs = 54,
    kItemQuit = 55,
    kItemRemoveZip = 90,
    kItemRemoveUrl = 91,
    kItemActivateMap = 92,
    kItemZoneList = 100, // 100 + POI category number
    kItemLogin = 1000,
};

// Timers of the main window.
enum TimerId : int {
    kTimerForumPoll = 15,    // 10 s
    kTimerLinkHandOver = 16, // 5 s
    kTimerDeviceWatch = 17,  // 10 s
    kTimerZoneRefresh = 18,  // 720 s
    kTimerShowRequest = 19,  // 250 ms: a second instance asked to show the window
};

// Fonts loaded once at start.
enum FontId : int {
    kFontTitle = 1,
    kFontDefault = 2,
    kFontField = 3,
    kFontButton = 4,
    kFontSmall = 5,
    kFontPage = 6,
    kFontEject = 7,
};

inline constexpr int kLeftMenuWidth = 120;
inline constexpr int kHeaderHeight = 54;

// ---- User-interface state ---------------------------------------------------------------------

struct PageState {
    int page = 0;    // 0 device information ... 6 danger report form
    int subPage = 0; // page 2 only: 0 POI menu, 1 site list, 2 installer, 3 uninstaller
    int hoverItem = -1;
    bool pageDrawn = false;
    bool menuLeft = true;
    bool loggedIn = false;
    bool linkPending = false;
    int selectedCategory = 0;
    int selectedPlugin = 0;
    int popupRow = -1;
    int builtPage = 0;
    int pageControlCount = 0;
    bool pageShownBefore = false; // BeginPage has run once
    int hoverDescription = 0;     // control whose description fills list 105, 0 for none
    int innerWidth = 0;           // measured once after the window was created
    int pageAreaHeight = 0;
    bool zoneRefreshPending = false; // timer 18 started a refresh whose answer is not compared yet
    bool pageChosen = false;         // a page was chosen (SelectPage, login): the next drawing builds it anew
    bool relayingOut = false;        // the builder runs to lay the page already built out again (a resize)
    int drawnPage = 0;               // BuiltPageId of the page the header drew last
    int drawnBuiltPage = 0;          // builtPage just after that drawing: a change of it asks for a new build
};

PageState &Ui();
void ResetPageState(); // nobody logged in, no page drawn, no pending link

// Static tables.
extern const char *const kLeftMenuLabels[7];
extern const char *const kPageTitles[7];
extern const char *const kPageSubtitles[7];

// ---- Window, menus, tray ----------------------------------------------------------------------

// Loads the seven fonts (point sizes scaled for the screen).
void LoadFonts();
// Creates the main window with its menus, status bar, tray icon, context menus, fixed controls,
// timers, shortcuts and web view. False when the window cannot be opened.
bool CreateMainWindow();
// Builds the menu bar; "&Liste POI" lists the site's POI packs, "&Outils" the plug-in table.
void BuildMenuBar();
void SetMenusEnabled(bool enabled);
void SelectPage(int page, int subPage);
void BeginPage(int count);
// The builtPage number of the page (page, subPage): page + 1, and 30 + subPage for the POI sub-pages.
int BuiltPageId(int page, int subPage);
bool IsPointInControl(int x, int y, int control);
void ShowMainWindow(); // shows, restores and activates the main window
// Close of the main window: hidden in the tray, or minimised when the desktop has no tray.
void PutMainWindowAway();
// The embedded web view (hidden, on the loading page), created when a page first needs it; freed
// with the page that used it.
int EnsureWebView();

// Help topic of the current page, and opening a topic in the browser.
std::string HelpTopicForPage(int page, int subPage);
void OpenHelpTopic(const std::string &topic);

// Login screen: Return (item 1000) or button 12.
void LoginFromScreen(bool fromReturnKey);
// Item 8.
void Logout();
// Window close while logged in, item 9 after its question.
void CloseMainWindow();
// The device watch (timer 17).
void OnDeviceWatchTimer();
// The link hand-over (timer 16).
void OnLinkHandOverTimer();
// The danger-zone refresh (timer 18): starts the fetch; CheckZoneRefresh, called every loop turn,
// compares the dates once the answer is in and brings up the danger-zone page for a newer pack.
void OnZoneRefreshTick();
void CheckZoneRefresh();
// True when the pack that applies now (the standard one unless the VIP one is newer) is dated after
// `latestZoneDate`, the later date held before the refresh. Dates are DD/MM/YYYY.
bool NewerZonePackArrived(const std::string &latestZoneDate, const std::string &standardDate,
                          const std::string &vipDate);
// A waiting link, once logged in: the question, or the refusal of an untrusted site. True when the
// user accepted: the address is in the installer's field (108) and the turn goes on as a click on
// the installer's install-from-URL button (110).
bool OfferPendingLink();
inline constexpr int kInstallerUrlField = 108;
inline constexpr int kInstallerUrlButton = 110;

// ---- Drawings -----------------------------------------------------------------------------------

void DrawLeftMenu(int width, int height);
void DrawPageHeader(int x, int y, int width, int height);
void DrawLoggedOutScreen(int x, int y, int width, int height);
void HandleLeftMenu(int event, int eventType);
void HandleHoverDescriptions();
std::string LoadingPageHtml();

// A picture compiled into the program by its name ("menu_info", "page_2_1", "logo_geomundo", ...),
// loaded on first use; -1 when the program lacks it.
int ProgramPicture(const std::string &name);
// Name of the page picture of (page, subPage), drawn at the left of the page header.
std::string PagePictureName(int page, int subPage);

// Colour of column x of the left menu's background, and of row k of the page header's colour run.
unsigned LeftMenuColumnColour(int x, int width);
unsigned HeaderRowColour(int k);

// Page builders by (page, subPage), called by DrawPageHeader after the header picture, and the
// handlers of their controls' events, called by the event loop. When the page drawn again is the one
// already built (a window resize) and no page was chosen since, its controls are kept: the builder
// runs with relayingOut set and only moves and resizes them. The page modules register theirs;
// a page without a builder leaves the page area empty.
using PageBuilder = void (*)();
using PageEventHandler = void (*)(int event, int gadget, int eventType);
void RegisterPageBuilder(int page, int subPage, PageBuilder builder);
void RegisterPageEventHandler(int page, int subPage, PageEventHandler handler);
void DispatchPageEvent(int event, int gadget, int eventType);
// Told the page chosen on every page change, and -1 on log-out and window close: a page ends there
// what must not outlive it. A handler registered twice is called once.
using PageLeaveHandler = void (*)(int nextPage);
void RegisterPageLeaveHandler(PageLeaveHandler handler);
// The tools of the "&Outils" menu: entry i is item kItemFirstPlugin + i, shown when listed. The tool
// module registers its table; without one the menu holds no tool item.
struct ToolMenuEntry {
    bool listed = false;
    std::string text;
};
using ToolMenuLister = std::vector<ToolMenuEntry> (*)();
void RegisterToolMenu(ToolMenuLister lister);
// Images that the page builders use for their two page pictures (freed by BeginPage).
inline constexpr int kPageImageFirst = 20;
inline constexpr int kPageImageSecond = 21;

// ---- Main event loop (main.cpp) ---------------------------------------------------------------

// One turn of the loop: waits up to waitMs for an event and dispatches it.
void MainLoopTurn(int waitMs);
// Runs turns until quitRequested is set.
void RunEventLoop();
// Start-up warnings: the administrator box, then (after the device scan) the remote-control
// question, which "/noabout" (aboutShown already set) keeps away.
void WarnIfNotAdministrator();
void WarnAboutRemoteControl();
// Releases the instance channel and ends the process: every orderly stop goes through it.
[[noreturn]] void ExitProgram(int status = 0);
// Folder named by the value "path" of a device maker's tool key, ending in "/" ("" when unset); a
// value written the Windows way ("...\\") names the same folder.
std::string ToolFolder(const char *key);
// Reads the configuration file, or writes it anew when missing or short; from then on every end
// (a quit, a signal, the start-up window's "Quitter") writes it.
void LoadConfigurationAtStart();
// Start-up window while the site is tried: the reporter that LoadSiteInformation calls. It opens the
// window once an attempt lingers or fails (hidden after "/hide" until a second start asks for it),
// shows "Connexion au site Geomundo... essai i/16" and serves the window's two buttons.
bool ReportSiteAttempt(int attempt, int pauseMs);
inline constexpr int kAttemptsText = 300;
inline constexpr int kAttemptsSettingsButton = 301;
inline constexpr int kAttemptsQuitButton = 302;
