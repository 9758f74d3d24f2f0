// Self-update: the version file on the studio's server, the comparison with our own version and
// build date, the notice of a newer version and the updater window that downloads the new Debian
// package and hands it to the desktop's package installer.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char *kBuildDate = "01/07/2014";
inline constexpr const char *kVersionFilePath = "/software/version/geommundo-navikit.ver";
inline constexpr const char *kVersionFileName = "geommundo-navikit.ver";
// Name of our Debian package: a downloaded update must carry it.
inline constexpr const char *kPackageName = "navikit";

// The version file's record.
struct VersionRecord {
    std::string date;       // [DAT] DD/MM/YYYY
    std::string version;    // [VER] fields separated by "."
    std::string importance; // [IMP] kept
    std::string comment;    // [COM] kept
    std::string download1;  // [DW1]
    std::string download2;  // [DW2]
};

// The updater window's state, for its drawing and for tests.
struct UpdateState {
    VersionRecord latest;
    int window = -1;
    int picture = -1;
    int image = -1;
    std::string installerPath;
    std::string status;    // yellow status line
    std::string errorText; // red line under it, "" when none
    int percent = 0;
    bool failed = false;     // the window now only waits to be closed
    bool handedOver = false; // the package installer has the file
};

UpdateState &Updater();
void ResetUpdater();

// Reads the version text (Windows-1252, CR LF or LF): each of the six tags exactly once, the
// version made only of [0-9A-Za-z._-]. False leaves `record` unspecified.
bool ParseVersionText(const std::string &text, VersionRecord &record);
// Reads the version file into Updater().latest; false when missing, unreadable or invalid.
bool ReadVersionFile(const std::string &path);
// True when `a` is newer than `b`: fields compared from the first, a missing field counts 0,
// each field read as a decimal number (leading digits, saturating).
bool CompareVersions(const std::string &a, const std::string &b, char separator);
// A newer version, or the same one published after our build date.
bool IsNewerRelease(const VersionRecord &record);

// One check: silent (nothing shown on failure or when up to date) or interactive. True when a
// newer version was announced by a kind-4 pop-up.
bool CheckForUpdate(bool interactive);

// Where the package of `version` is downloaded: WorkFolder + "navikit/temps/geomundo-navikit_v" +
// version in lower case + ".deb".
std::string InstallerPath(const std::string &version);

// The updater window, run from a click on the kind-4 pop-up: a modal loop until the window is
// closed; after a successful hand-over the configuration is written and the program ends.
void RunUpdate();
// Its pieces: open the window and start the download (false when there is nothing to download),
// one 50 ms turn (false once the window is closed), and the close.
bool OpenUpdateWindow();
bool UpdateWindowTurn();
void CloseUpdateWindow();
// Checks the downloaded file and gives it to the package installer; false (with the red text set
// and, for a file that is not our package, the file deleted) when that could not be done.
bool HandOverPackage(const std::string &path);
