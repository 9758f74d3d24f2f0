// Process-wide shell values and the small system routines every module shares.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char *kApplicationTitle = "Geomundo Navi-Kit V3.4.2";
inline constexpr const char *kProgramVersion = "3.4.2";

// Values prepared at start-up and read everywhere afterwards. Folders always end in "/".
struct ShellState {
    std::string programFolder;
    std::string workFolder;
    std::string networkDeviceAddress;
    std::string networkLinkAddress;
    std::string activeSyncDeviceAddress;
    std::string activeSyncLinkAddress;
    std::string tomTomHomeFolder;
    std::string myTomTomFolder;
    bool hidden = false;
    bool aboutShown = false;
    bool updateChecked = false;
    bool quitRequested = false;
};

ShellState &Shell();
void ResetShell();
