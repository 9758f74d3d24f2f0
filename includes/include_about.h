// Settings and about windows: two modal child windows of the main window.
#pragma once

#include <string>

// Settings window controls.
enum SettingsControl : int {
    kSettingsFrame = 200,
    kCheckAutorunUsb = 201,
    kCheckUseHome = 202,
    kCheckFullScreen = 203,
    kCheckSavePassword = 204,
    kProxyFrame = 205,
    kCheckUseProxy = 206,
    kProxyServerField = 207,
    kProxyPortField = 208,
    kProxyUserField = 209,
    kProxyPasswordField = 210,
    kValidateButton = 211,
    kCheckPrivateMessages = 212,
    kCheckTopics = 213,
    kCheckMembers = 214,
    kCheckNoAutoStart = 215,
};

// About window controls.
enum AboutControl : int {
    kAboutPicture = 200,
    kLicenceButton = 201,
    kAcceptButton = 202,
};

// The start-with-the-session entry; box 215 is enabled only when it exists.
std::string AutostartEntryPath();

// Runs the settings window until it is closed; edits the settings and proxy records in place.
void ShowSettings();
// Enables the four proxy fields when useProxy is 1, disables them when it is 0.
void SetProxyFieldsEnabled(int useProxy);
// Runs the about window until it is closed.
void ShowAbout();

// The pieces of both windows' modal runs: open (main window disabled), one turn of the window's
// own loop (false once the window must close), close (main window enabled and active again).
bool OpenSettingsWindow();
bool SettingsWindowTurn(int waitMs);
void CloseSettingsWindow();
bool OpenAboutWindow();
bool AboutWindowTurn(int waitMs);
void CloseAboutWindow();
