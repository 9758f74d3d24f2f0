// Plug-in table: the tools built into the program, then the plug-in libraries found in the
// user's plug-ins folder.
#pragma once

#include <string>
#include <vector>

struct PluginEntry {
    std::string name;
    std::string fileName;
    std::string information;
    std::string version;
    std::string email;
    std::string executable; // empty for every entry
    std::string picture;    // resource name of the 32 x 32 list icon
    bool listed = true;
    bool external = false; // false: a tool built into the program
    bool usable = true;
};

// Numbered from 0: the three built-in tools first, then the libraries.
struct PluginState {
    std::vector<PluginEntry> table;
};

PluginState &Plugins();
void ResetPlugins(); // back to the three built-in tools
inline std::vector<PluginEntry> &PluginTable() {
    return Plugins().table;
}

// Looks for plug-in libraries in the folder (WorkFolder + "navikit/plugins/" at start-up).
void ScanPlugins(const std::string &folder);
