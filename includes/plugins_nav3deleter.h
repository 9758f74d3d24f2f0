// Navigate3 file deleter: lists a user folder of a network navigator through its web service, lets
// the user tick files and deletes the ticked ones from the device.
#pragma once

#include <string>
#include <vector>

struct Nav3Folder {
    const char *label;
    const char *path;
};
inline constexpr Nav3Folder kNav3Folders[] = {
    {"Répertoire des Points d'intérêts", "/personal/pois/"},
    {"Répertoire des Icônes de voiture", "/personal/cars/"},
    {"Répertoire des Voix de navigation", "/personal/voices/"},
    {"Répertoire des Palettes de couleurs", "/personal/schemes/"},
    {"Répertoire des Sons d'avertissement", "/personal/sounds/"},
    {"Répertoire des Images", "/personal/photos/"},
};

// Names the list shows for a folder listing: every name but "favorites.ov2" (in any case).
std::vector<std::string> DeleterListNames(const std::vector<std::string> &listing);
// A name that may be put in a request path: not "." or "..", no "/", "\" nor control character.
bool SafeDeviceFileName(const std::string &name);

// Gadgets of the deleter's window, for its tests.
enum Nav3DeleterGadget : int {
    kDeleterFolderCombo = 400,
    kDeleterRefreshButton = 401,
    kDeleterFileList = 402,
    kDeleterSelectAll = 403,
    kDeleterSelectNone = 404,
    kDeleterDeleteButton = 405,
    kDeleterStatus = 406,
    kDeleterProgress = 407,
};
inline constexpr int kDeleterWindow = 40;

// Opens the window and runs its own event loop (turns of at most 50 ms) until it is closed.
void RunNav3Deleter();
// The same in steps: the window with the first folder listed; one turn of its loop (false once the
// window's close box was pressed; events of other windows are ignored); the window closed.
bool OpenNav3Deleter();
bool Nav3DeleterTurn(int waitMs);
void CloseNav3Deleter();
// The deletion of the ticked files as the button does it, questions included; the final count
// reported ("Action terminer" box), or -1 when nothing was sent.
int DeleteTickedFiles();
