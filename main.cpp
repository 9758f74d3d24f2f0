// Start-up, event loop and shutdown of the program.
#include "includes/include_about.h"
#include "includes/include_connect.h"
#include "includes/include_design_action.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_message.h"
#include "includes/include_naviclick.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_unplug.h"
#include "includes/include_update.h"
#include "includes/plugins_maincontrole.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char *const kNetworkLinkKey =
    "SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\{21D3B422-A039-4899-ADAE-24671D291929}";
const char *const kActiveSyncLinkKey =
    "SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\{1A03CF74-A7B7-4075-94F2-F73B7B1D8CC3}";

// Link-local ends of the two USB network links when the registry has nothing.
const char *const kDefaultNetworkDeviceAddress = "169.254.255.1";
const char *const kDefaultNetworkLinkAddress = "169.254.255.2";
const char *const kDefaultActiveSyncDeviceAddress = "169.254.2.1";
const char *const kDefaultActiveSyncLinkAddress = "169.254.2.2";

const char *const kWorkingFolders[] = {"navikit/",       "navikit/backup/", "navikit/icons/",  "navikit/poi/",
                                       "navikit/temps/", "navikit/voices/", "navikit/plugins/"};

int ErrorQuestion(const std::string &text) {
    return ui::MessageRequester(std::string(kApplicationTitle) + " [Erreur]", text, ui::Buttons::YesNo,
                                ui::Icon::Error);
}

bool AskYesNo(const std::string &text) {
    return ui::MessageRequester(kApplicationTitle, text, ui::Buttons::YesNo, ui::Icon::Question) ==
           ui::AnswerYes;
}

void ReadArguments(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "/hide") Shell().hidden = true;
        if (argument == "/noabout") Shell().aboutShown = true;
        if (argument == "/noupdate") Shell().updateChecked = true;
        if (IsNaviClickLink(argument)) InstanceChannelWrite(argument);
    }
}

std::string RegistryValueOr(const char *key, const char *value, const char *fallback) {
    const std::string text = ReadRegistryString(RegistryRoot::LocalMachine, key, value);
    return text.empty() ? fallback : text;
}

void ReadNetworkAddresses() {
    ShellState &shell = Shell();
    shell.networkDeviceAddress = RegistryValueOr(kNetworkLinkKey, "DhcpServer", kDefaultNetworkDeviceAddress);
    shell.networkLinkAddress = RegistryValueOr(kNetworkLinkKey, "DhcpIPAddress", kDefaultNetworkLinkAddress);
    shell.activeSyncDeviceAddress =
        RegistryValueOr(kActiveSyncLinkKey, "DhcpServer", kDefaultActiveSyncDeviceAddress);
    shell.activeSyncLinkAddress =
        RegistryValueOr(kActiveSyncLinkKey, "DhcpIPAddress", kDefaultActiveSyncLinkAddress);
}

void PrepareFolders() {
    ShellState &shell = Shell();
    shell.programFolder = ProgramFolderPath();
    shell.workFolder = SpecialFolderPath(os::kFolderPersonal);
    for (const char *folder : kWorkingFolders)
        os::MakeFolder(shell.workFolder + folder);
}

} // namespace

std::string ToolFolder(const char *key) {
    std::string folder = ReadRegistryString(RegistryRoot::LocalMachine, key, "path");
    // A value written the Windows way ("...\\") still names the same folder here.
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

void WarnIfNotAdministrator() {
    if (!IsAdministrator())
        ShowError(
            "Attention: Vous n'avez pas les droits Administrateur, cela peux provoquez des problèmes au "
            "programme Navi-Kit");
}

void WarnAboutRemoteControl() {
    if (FindProcess("TeamViewer.exe") == 0 || Shell().aboutShown) return;
    const std::string text =
        "Attention: TeamViewer est actuellement en cours d'exécution.\r\n\r\nCe logiciel peu "
        "provoqué le plantage du programme navi-kit au moment de la connexion.\r\n\r\n"
        "Voulez-vous, voir la résolution du problème?";
    if (ErrorQuestion(text) == ui::AnswerYes) OpenHelpTopic("ERREURProblmeavecTeamviewer.htm");
}

namespace {

// Set once the configuration file has been read (or written anew): from then on an end writes it.
bool configurationReady = false;

void Shutdown() {
    if (ui::IsGadget(kWebView)) ui::FreeGadget(kWebView);
    // A poll still out must not touch the settings while they are written.
    StopSiteWorkers();
    WriteConfiguration(ConfigurationPath());
    Launch(SiteUrl("/navikit.html"), "", "", "");
    ExitProgram();
}

// SIGTERM/SIGINT (the session ends, Ctrl+C) or "Quitter" of the start-up window: ends as a quit does,
// settings written, from any loop (about box, modal window, message box, start-up attempts). Nobody
// is there to read the site's page, so it is not opened.
void EndAsQuit() {
    StopSiteWorkers();
    if (configurationReady) WriteConfiguration(ConfigurationPath());
    ExitProgram();
}

// ---- Start-up window while the site is tried -----------------------------------------------------

std::string AttemptText(int attempt) {
    return "Connexion au site Geomundo... essai " + std::to_string(attempt) + "/" +
           std::to_string(kSiteConfigAttempts);
}

void OpenAttemptsWindow(int attempt) {
    if (ui::OpenWindow(kSiteAttemptsWindow, 0, 0, 380, 110, kApplicationTitle,
                       ui::kWindowCentered | ui::kWindowSystemMenu) < 0)
        return;
    ui::SetWindowColor(kSiteAttemptsWindow, ui::RGB(255, 255, 255));
    const int text = ui::TextGadget(kAttemptsText, 16, 18, 348, 20, AttemptText(attempt));
    ui::SetGadgetFont(text, kFontField);
    ui::ButtonGadget(kAttemptsSettingsButton, 16, 62, 200, 28, "Paramètres de la Navi");
    ui::ButtonGadget(kAttemptsQuitButton, 232, 62, 132, 28, "Quitter");
    for (int button : {kAttemptsSettingsButton, kAttemptsQuitButton})
        ui::SetGadgetFont(button, kFontButton);
    if (Shell().hidden) ui::HideWindow(kSiteAttemptsWindow, true); // started in the tray: stay quiet
}

// Serves the window for `ms` (at least one turn): the settings button opens the settings window
// (its proxy is used by the next attempt), the quit button and the close box end the program.
void ServeAttemptsWindow(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count());
        const int event = ui::WaitWindowEvent(std::clamp(left, 0, 50));
        // A second start while the site is tried (the window may have started hidden, "/hide").
        // Taken only once the window exists; until then it waits for the main window's timer.
        if (ui::IsWindow(kSiteAttemptsWindow) && os::TakeShowRequest()) {
            Shell().hidden = false; // the user asked for the program: the main window comes too
            ui::HideWindow(kSiteAttemptsWindow, false);
            ui::SetActiveWindow(kSiteAttemptsWindow);
        }
        if (event == ui::kEventNone || ui::EventWindow() != kSiteAttemptsWindow) continue;
        if (event == ui::kEventCloseWindow ||
            (event == ui::kEventGadget && ui::EventGadget() == kAttemptsQuitButton))
            EndAsQuit();
        if (event == ui::kEventGadget && ui::EventGadget() == kAttemptsSettingsButton) {
            ui::DisableWindow(kSiteAttemptsWindow, true);
            ShowSettings();
            ui::DisableWindow(kSiteAttemptsWindow, false);
            ui::UseGadgetList(kSiteAttemptsWindow);
        }
    } while (std::chrono::steady_clock::now() < end);
}

} // namespace

bool ReportSiteAttempt(int attempt, int pauseMs) {
    // A site that answers at once needs no window: it comes once the first attempt lingers or fails.
    static const auto firstAttempt = std::chrono::steady_clock::now();
    if (!ui::IsWindow(kSiteAttemptsWindow) &&
        (attempt > 1 || pauseMs > 0 ||
         std::chrono::steady_clock::now() - firstAttempt > std::chrono::milliseconds(400)))
        OpenAttemptsWindow(attempt);
    if (pauseMs == 0) {
        ui::SetGadgetText(kAttemptsText, AttemptText(attempt));
        ServeAttemptsWindow(0);
    } else {
        // While the attempt runs: short turns, so that its answer is taken soon after it comes.
        ServeAttemptsWindow(pauseMs == kSiteAttemptRunning ? 20 : pauseMs);
    }
    return true;
}

void LoadConfigurationAtStart() {
    if (!ReadConfiguration(ConfigurationPath())) WriteConfiguration(ConfigurationPath());
    configurationReady = true;
}

namespace {

// ---- Event loop ----------------------------------------------------------------------------------

struct LoopEvent {
    int event = ui::kEventNone;
    int window = -1;
    int menu = -1;
    int gadget = -1;
    int type = ui::kTypeNone;
    int timer = -1;

    void Drop() { *this = LoopEvent{}; }
    bool IsMenu(int item) const { return event == ui::kEventMenu && menu == item; }
    bool IsGadget(int control) const { return event == ui::kEventGadget && gadget == control; }
    bool IsMainClose() const { return event == ui::kEventCloseWindow && window == kMainWindow; }
};

void OnTimer(int timer) {
    switch (timer) {
    case kTimerForumPoll:
        OnForumPollTimer();
        break;
    case kTimerLinkHandOver:
        OnLinkHandOverTimer();
        break;
    case kTimerDeviceWatch:
        OnDeviceWatchTimer();
        break;
    case kTimerZoneRefresh:
        OnZoneRefreshTick();
        break;
    case kTimerShowRequest:
        if (os::TakeShowRequest()) ShowMainWindow();
        break;
    default:
        break;
    }
}

// Dispatch that does not depend on login: tray, the always-enabled menu items, timers.
void FirstDispatch(LoopEvent &e) {
    if (e.event == ui::kEventSysTray) {
        if (e.type == ui::kTypeRightClick)
            ui::DisplayPopupMenu(kTrayMenu, kMainWindow);
        else if (e.type == ui::kTypeLeftDoubleClick)
            ShowMainWindow();
        return;
    }
    if (e.event == ui::kEventTimer) {
        OnTimer(e.timer);
        return;
    }
    if (e.event != ui::kEventMenu) return;
    switch (e.menu) {
    case kItemClose:
        // Confirmed, it is a close of the window.
        if (AskYesNo("Voulez-vous quitter vraiment la Navi-Kit?"))
            e = LoopEvent{ui::kEventCloseWindow, kMainWindow};
        else
            e.Drop();
        break;
    case kItemHelp:
        OpenHelpTopic(HelpTopicForPage(Ui().page, Ui().subPage));
        break;
    case kItemSupport:
        Launch(SiteUrl("/forum/viewforum.php?f=165"), "", "", "");
        break;
    case kItemUpdate:
        CheckForUpdate(true);
        e.Drop();
        break;
    case kItemAbout:
        ShowAbout();
        e.Drop();
        break;
    case kItemSettings:
        // Logged in or not, from the menu bar or the tray: the proxy may be what keeps the site away.
        ShowSettings();
        e.Drop();
        break;
    case kItemShowWindow:
        ShowMainWindow();
        break;
    case kItemSiteGeomundo:
        Launch(SiteUrl("/"), "", "", "");
        break;
    case kItemSiteZephyrlabs:
        Launch(ServiceUrl(Service::Studio, "/"), "", "", "");
        break;
    case kItemDonateGeomundo:
        Launch(SiteUrl("/geomundo-don-paypal.html"), "", "", "");
        break;
    case kItemDonateZephyrlabs:
        Launch(ServiceUrl(Service::Studio, "/?url=paypal"), "", "", "");
        break;
    case kItemQuit:
        if (AskYesNo("Voulez-vous fermer le logiciel Navi-Kit?")) Shell().quitRequested = true;
        break;
    default:
        break;
    }
}

void RemoveHistoryRow(std::vector<std::string> &list) {
    // Row r of the list shows entry r + 1 of the history.
    const size_t entry = static_cast<size_t>(Ui().popupRow) + 1;
    if (entry < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(entry));
}

// Menu items and fixed controls that need a logged-in user.
void SecondDispatch(LoopEvent &e) {
    if (e.event == ui::kEventMenu) {
        const int item = e.menu;
        if (item >= kItemDeviceInfo && item <= kItemReportForm) {
            SelectPage(item - kItemDeviceInfo, 0);
        } else if (item == kItemLogout) {
            Logout();
        } else if (item == kItemEject) {
            EjectSelectedDevice();
        } else if (item == kItemRestoreBackup) {
            RunRestoreWindow();
        } else if (item == kItemPoiInstaller || item == kItemPoiUninstaller) {
            SelectPage(2, item == kItemPoiInstaller ? 2 : 3);
        } else if (item == kItemRemoveZip || item == kItemRemoveUrl) {
            if (Ui().popupRow != -1) {
                InstallerHistory &history = CurrentInstallerHistory();
                RemoveHistoryRow(item == kItemRemoveZip ? history.installedZips : history.installedUrls);
                Ui().popupRow = -1;
            }
        } else if (item == kItemActivateMap) {
            if (Ui().popupRow != -1) {
                SetCurrentMap(Ui().popupRow);
                Ui().popupRow = -1;
            }
        } else if (item == kItemZoneList) {
            SelectPage(1, 0);
        } else if (item > kItemZoneList && item < kItemLogin) {
            if (SelectedDeviceHasFolder(SelectedMapFolderName())) {
                Ui().selectedCategory = item - kItemZoneList;
                SelectPage(2, 1);
            }
        } else if (item >= kItemFirstPlugin && item < kItemShowWindow) {
            if (SelectedDeviceHasFolder(SelectedMapFolderName())) {
                Ui().selectedPlugin = item - kItemFirstPlugin;
                SelectPage(5, 0);
                StartPlugin(Ui().selectedPlugin);
            }
        }
        return;
    }
    if (e.IsMainClose()) {
        CloseMainWindow();
        e.Drop();
    } else if (e.IsGadget(kEjectButton)) {
        EjectSelectedDevice();
    } else if (e.event == ui::kEventSizeWindow && e.window == kMainWindow) {
        Ui().pageDrawn = false;
    }
}

void LoggedInTurn(LoopEvent &e) {
    PageState &state = Ui();
    if (!state.pageDrawn) {
        state.pageDrawn = true;
        // The eject button and the header follow the window's width now, so that a window made
        // narrower never cuts them off.
        const int width = ui::WindowWidth(kMainWindow);
        ui::ResizeGadget(kEjectButton, width - 130, 10, 120, 26);
        DrawLeftMenu(kLeftMenuWidth, state.pageAreaHeight);
        DrawPageHeader(kLeftMenuWidth, 0, width - kLeftMenuWidth, kHeaderHeight);
    }
    HandleLeftMenu(e.event, e.type);
    if (state.linkPending && OfferPendingLink()) {
        // An accepted link is the installer page's install-from-address click (control 110), made
        // at once whatever page is shown; the click it stands for is not dispatched again.
        InstallZipUrl(PendingLink().url);
        e.Drop();
    }
    SecondDispatch(e);
    if (state.loggedIn) DispatchPageEvent(e.event, e.gadget, e.type);
}

void LoggedOutTurn(LoopEvent &e) {
    PageState &state = Ui();
    bool redraw = e.event == ui::kEventSizeWindow && e.window == kMainWindow;
    if (!state.pageDrawn) {
        state.pageDrawn = true;
        redraw = true;
    }
    if (e.IsMainClose())
        PutMainWindowAway();
    else if (e.IsMenu(kItemLogin) || e.IsGadget(kConnectButton))
        LoginFromScreen(e.event == ui::kEventMenu);
    else if (e.IsGadget(kRegisterButton))
        Launch(SiteUrl("/forum/ucp.php?mode=register"), "", "", "");
    if (redraw && !state.loggedIn)
        DrawLoggedOutScreen(0, 0, ui::WindowWidth(kMainWindow), ui::WindowHeight(kMainWindow));
}

} // namespace

void MainLoopTurn(int waitMs) {
    LoopEvent e;
    e.event = ui::WaitWindowEvent(waitMs);
    if (e.event != ui::kEventNone) {
        e.window = ui::EventWindow();
        e.menu = ui::EventMenu();
        e.gadget = ui::EventGadget();
        e.type = ui::EventType();
        e.timer = ui::EventTimer();
    }
    // Finished polls are applied at once rather than at the next tick of their timer.
    CollectSiteWorkers();
    CheckZoneRefresh();
    FirstDispatch(e);
    if (Ui().loggedIn)
        LoggedInTurn(e);
    else
        LoggedOutTurn(e);
    ShowPendingNotifications();
    HandlePopupEvent(e.event, e.type, e.window, e.gadget);
    if (!Shell().aboutShown) {
        Shell().aboutShown = true;
        ShowAbout();
    }
    if (!Shell().updateChecked) {
        Shell().updateChecked = true;
        CheckForUpdate(false);
    }
}

void RunEventLoop() {
    while (!Shell().quitRequested)
        MainLoopTurn(100);
}

void ExitProgram(int status) {
    InstanceChannelRelease();
    os::ReleaseSingleInstance();
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace {

const char kUsage[] = "Utilisation : navikit [/hide] [/noabout] [/noupdate] [navikitv3:LIEN]\n"
                      "  /hide     : démarre caché, dans la zone de notification\n"
                      "  /noabout  : sans la fenêtre « À propos » au démarrage\n"
                      "  /noupdate : sans recherche de mise à jour au démarrage\n"
                      "  --help    : affiche cette aide\n"
                      "  --version : affiche le nom et la version\n";

// The window's own switches start with '/', and words it does not know are left alone, as
// launchers may add some. A dashed option is a terminal user's: an unknown one is a mistake
// that must not start the program silently.
std::string UnknownOption(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.size() > 1 && argument[0] == '-' && !IsNaviClickLink(argument)) return argument;
    }
    return {};
}

} // namespace

int NaviKitMain(int argc, char **argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (RunCrashReportModeIfAsked(argc, argv)) return 0;
    // Answered before any window: package checks and scripts ask it without a display.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("%s\n", kApplicationTitle);
        return 0;
    }
    if (const std::string option = UnknownOption(argc, argv); !option.empty()) {
        const bool known = option == "--help" || option == "-h" || option == "--version";
        std::fprintf(stderr, "Erreur : %s %s\n%s", option.c_str(),
                     known ? "s'emploie seul" : "est une option inconnue", kUsage);
        return 2;
    }
    InstallCrashHandler();

    // Process-wide defaults; the tables and pictures of the windows are built with them.
    ResetShell();
    ResetPlugins();
    ResetConfiguration();
    ResetNaviClick();
    if (!ui::Initialise(argc, argv)) {
        std::fprintf(stderr, "%s: aucun affichage disponible (DISPLAY).\n", kApplicationTitle);
        return 1;
    }
    ui::OnTerminationSignal(EndAsQuit);

    if (!InstanceChannelCreate()) ShowError("Error creating memory mapped file");
    ReadArguments(argc, argv);

    if (!os::AcquireSingleInstance(kApplicationTitle)) {
        // The running instance keeps its own mapping, so the link written above stays for it.
        InstanceChannelRelease();
        os::RequestShowFirstInstance();
        return 0;
    }

    // Sockets, the ZIP library and the sound output need no set-up on this system.
    ReadNetworkAddresses();
    Shell().tomTomHomeFolder = ToolFolder("SOFTWARE\\TomTom\\TomTom HOME");
    Shell().myTomTomFolder = ToolFolder("SOFTWARE\\TomTom\\MyTomTom3");
    LoadFonts();
    PrepareFolders();
    RemoveStaleTransferFiles(Shell().workFolder + "navikit/temps/");
    RemoveRebuiltArchives(Shell().workFolder + "navikit/temps/");
    // The device web-service addresses are built by its client from Shell().networkDeviceAddress.

    LoadConfigurationAtStart();
    if (CurrentSettings().noAutoStart && Shell().hidden) ExitProgram();
    if (!IsSupportedWindows()) {
        ShowError(std::string("Attention: Votre version de Windows n'est pas supporter par cette version du "
                              "programme Navi-Kit (") +
                  kProgramVersion + ").");
        ExitProgram();
    }
    WarnIfNotAdministrator();

    const bool loaded = LoadSiteInformation(ReportSiteAttempt);
    if (ui::IsWindow(kSiteAttemptsWindow)) ui::CloseWindow(kSiteAttemptsWindow);
    if (!loaded) ExitProgram(1);
    TrustedSites().assign(Site().acceptedSites.begin() + 1, Site().acceptedSites.end());

    ScanPlugins(Shell().workFolder + "navikit/plugins/");
    ScanDevices();
    RegisterDevicePage();
    RegisterPluginPage();
    RegisterContentPages();
    WarnAboutRemoteControl();

    ResetPageState();
    if (!CreateMainWindow()) {
        ShowError("Erreur: Initialisation de la NaviKit (OpenWindow)...");
        ExitProgram();
    }
    RunEventLoop();
    Shutdown();
    return 0;
}
