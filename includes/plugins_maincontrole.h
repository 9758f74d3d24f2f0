// Plug-in table: the tools built into the program, then the plug-in libraries found in the
// user's plug-ins folder, and the plug-in page that lists them and starts the tools.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PluginEntry {
    std::string name;
    std::string fileName; // libraries: the library's own file name, for the picture lookup
    std::string information;
    std::string version;
    std::string email;
    std::string executable; // empty for every entry
    std::string picture;    // name of the 32 x 32 list icon drawn by the program
    bool listed = true;
    bool external = false; // false: a tool built into the program
    bool usable = true;
};

// Numbered from 0: the three built-in tools first, then the libraries.
struct PluginState {
    std::vector<PluginEntry> table;
    std::string folder; // the plug-ins folder scanned, with a trailing "/"
};

inline constexpr int kPluginQuickFix = 0;
inline constexpr int kPluginCleaner = 1;
inline constexpr int kPluginDeleter = 2;
inline constexpr int kFirstLibraryPlugin = 3;
// An exported text is read no further than this when the library does not give the symbol's size.
inline constexpr std::size_t kPluginTextCap = 1024;

PluginState &Plugins();
void ResetPlugins(); // back to the three built-in tools
inline std::vector<PluginEntry> &PluginTable() {
    return Plugins().table;
}

// Loads every "*.so" (suffix compared in lower case) plain file of the folder, in name order
// (WorkFolder + "navikit/plugins/" at start-up).
void ScanPlugins(const std::string &folder);
// Adds one library entry from DllName, DllVersion, DllInformation and DllEmail (Windows-1252 texts),
// read from the file without loading it: no code of the library runs. False, with nothing added,
// when the file is not a readable shared object of this machine or exports no readable DllName (the
// other three may be missing or unreadable: their texts stay empty).
bool LoadPlugin(const std::string &path);

// The picture file of a library entry: its file name with ".png" for the library's extension, in the
// plug-ins folder.
std::string PluginPicturePath(const PluginEntry &entry);
// Entries the page lists, in row order: 0 to 2, 3 when it exists, later entries listed and usable
// whose picture file exists.
std::vector<int> PluginPageEntries();
// Text of the information box for an entry.
std::string PluginInformationText(const PluginEntry &entry);
// Starts entry 0, 1 or 2 (updater, cleaner, deleter); libraries have no start action.
void StartPlugin(int entry);

// The tools of the main window's "&Outils" menu: the plug-in table.
void RegisterPluginMenu();
// Plug-in page (page 5) and the tools menu: registered with the main window.
void RegisterPluginPage();
void ShowPluginPage();
