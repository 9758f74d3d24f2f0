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
// A version file is a few lines: a download that grows past this is stopped and refused.
inline constexpr int64_t kVersionFileCap = 64 * 1024;
// Media type of a Debian package, whose handler must be a package installer.
inline constexpr const char *kPackageMediaType = "application/vnd.debian.binary-package";

// The version file's record.
struct VersionRecord {
    std::string date;       // [DAT] DD/MM/YYYY
    std::string version;    // [VER] fields separated by "."
    std::string importance; // [IMP] kept
    std::string comment;    // [COM] kept
    std::string download1;  // [DW1]
    std::string download2;  // [DW2]
    std::string sha256;     // [SHA] optional: the package's SHA-256, lower-case hexadecimal
};

// What the check of a downloaded package found.
enum class PackageCheck { Ok, NotOurs, NotTheAnnouncedVersion, NotNewer, OtherArchitecture, WrongChecksum };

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
    bool failed = false;      // the window now only waits to be closed
    bool handedOver = false;  // the package installer has the file
    bool packageKept = false; // checked but not handed over: kept for an installation by hand
    std::string notice;       // white lines under the status: where the package is, how to install it
};

UpdateState &Updater();
void ResetUpdater();

// Reads the version text (Windows-1252, CR LF or LF): each of the six tags exactly once, the
// version made only of [0-9A-Za-z._-], and at most one [SHA] of 64 hexadecimal digits. False leaves
// `record` unspecified.
bool ParseVersionText(const std::string &text, VersionRecord &record);
// Reads the version file into Updater().latest; false when missing, unreadable or invalid.
bool ReadVersionFile(const std::string &path);
// True when `a` is newer than `b`: fields compared from the first, a missing field counts 0,
// each field read as a decimal number (leading digits, saturating).
bool CompareVersions(const std::string &a, const std::string &b, char separator);
// A version newer than ours by dpkg's rules; the date alone never makes a release newer.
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
// Checks a downloaded package against the announced record: named navikit, of the announced version,
// newer than ours, of our architecture or "all", with the announced SHA-256 when there is one. Runs
// other programs (dpkg-deb, dpkg, sha256sum): call it from a worker, never from the main thread.
PackageCheck CheckPackage(const std::string &path, const VersionRecord &announced);
// True when the desktop entry is a package installer: its Categories name PackageManager, or it is
// one of the known Debian package installers.
bool IsPackageInstaller(const std::string &desktopId);
// Checks the downloaded file on a worker and gives it to the package installer; false (with the red
// text set) when that could not be done. A refused file is deleted; a good package without a package
// installer to take it is kept, and the window tells where it is and the command that installs it.
bool HandOverPackage(const std::string &path);
