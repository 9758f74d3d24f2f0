// File copier: the installer window and its faces, the drawn progress bar and the bar gauges.
#pragma once

#include "platform/ui/ui.h"

#include <memory>
#include <vector>

// Draws the gradient progress bar at value / total into the canvas. A negative value draws the
// hatched, empty bar without a label; a total of 0 or less draws no fill.
void DrawProgressBar(ui::Canvas &canvas, int x, int y, int width, int height, double value, double total);

// Puts a bar of the gadget's own size, at value / total, into an image gadget.
void ShowBarGauge(int gadget, double value, double total);

// ---------------------------------------------------------------------------------------------
// The installer window and its faces.

inline constexpr int kInstallerWidth = 410;
inline constexpr int kInstallerHeight = 320;       // client area and face picture
inline constexpr int kInstallerGadgetHeight = 300; // the face's image gadget as it is made

// What the installer window shows now, kept for the terminal front end and the tests.
struct InstallerFaceText {
    bool message = false; // the short message face (no file line, bar or warning)
    std::string fileName;
    std::string firstLine;
    std::string secondLine;
    bool isError = false;
    double value = 0;
    double total = 0;
};

struct InstallerState {
    int window = -1; // the open installer window, -1 none
    int gadget = -1;
    int image = -1;
    InstallerFaceText face;
    bool closeRequested = false; // the user closed the window (or asked the run to stop)
};
InstallerState &Installer();

// Called after every redraw with the face just drawn (the terminal front end prints it).
using InstallerFaceListener = void (*)(const InstallerFaceText &face);
void SetInstallerFaceListener(InstallerFaceListener listener);
// Ends the running installer at its next event wait, as a click on the window's close box does.
void RequestInstallerClose();
// The same for a stop asked by a signal: safe in a signal handler, and it also ends an installer
// that starts after it (the command that runs it is stopping).
void RequestInstallerStop();
bool InstallerStopRequested();

void DrawInstallerFace(const std::string &fileName, const std::string &firstLine,
                       const std::string &secondLine, bool isError, double value, double total);
void DrawInstallerMessage(const std::string &message, bool isError);
// First entry of ExtractedFiles whose lower-cased extension is "ov2"; "" when none.
std::string FirstPoiFile();

// ---------------------------------------------------------------------------------------------
// Installers of the selected device. Each returns 0 when it refuses to start (an error box told
// why), else 1 once its window has closed; lastInstallSucceeded tells how it ended.

int InstallArchive(const std::string &url, const std::string &localFile);
int InstallZonePack(const std::string &url, int kind);
int InstallPoiPack(const std::string &url, int index);
int InstallVoice(const std::string &url, int index);
int UploadZonePack(const std::string &url, int kind);
int UploadPoiPack(const std::string &url, int index);
int UploadArchive(const std::string &url, const std::string &localFile);
int UploadVoice(const std::string &url, int index);

// File name a downloaded archive gets in the working folder: the URL's file name, percent-decoded
// (query and fragment left out); "navikit_telechargement.zip" when that is empty, "." or "..", or no
// bare name.
std::string InstallerDownloadName(const std::string &url);

// The installer for an archive on whatever family the selected device belongs to.
int InstallArchiveOnSelected(const std::string &url, const std::string &localFile);

// Copy and record of ExtractedFiles on a drive's map folder (a drive path "E:\Europe\" or a local
// folder) or a Pocket-PC map folder. recordName "" is the danger-zone record, "**" none. 1 on success.
int FinishOnDrive(const std::string &folder, int kind, const std::string &recordName, int index);
int FinishOnCe(const std::string &mapFolder, int kind, const std::string &recordName, int index);

bool LastInstallSucceeded();

// The installer window for another run of the copier (a restore): opened over the main window (no
// window without a display), an event wait that is true once the user closed it, and the close.
bool OpenInstallerRun();
void CloseInstallerRun();
bool WaitInstallerRunEvent(int ms);
// A Pocket-PC copy (the session open) read back and compared; a copy that differs is deleted.
bool CopyToDeviceVerified(const std::string &source, const std::string &devicePath);

// Copies one file to a drive under a temporary name, makes it durable, reads it back from the device
// (cached pages dropped) and compares size and CRC-32; only a copy that matches takes the
// destination's name. False leaves the destination as it was and no temporary file.
bool CopyFileVerified(const std::string &source, const std::string &destination);
// CRC-32 (zlib) and size of a local file; false when unreadable.
bool FileCrc32(const std::string &path, uint32_t &crc, int64_t &size);

// ---------------------------------------------------------------------------------------------
// Whole-pack delivery. Every file of a pack is staged beside its target as "<name>.navikit-new<pid>"
// and verified; then the files are swapped in, the record last, the earlier ones kept aside as
// "<name>.navikit-old<pid>" until all new ones are in place. The journal (kPackJournalName, written
// before the first file is staged) lists the targets; the commit mark (kPackCommitName) is written
// once everything is staged. A swap that a stopped process left behind is finished when the mark
// is there and undone otherwise, the next time the folder is scanned or installed into.
inline constexpr const char *kPackJournalName = "navikit_install.journal";
inline constexpr const char *kPackCommitName = "navikit_install.commit";

// One device folder: a drive folder, or a Pocket-PC folder reached through the open session.
class PackFolder {
  public:
    virtual ~PackFolder() = default;
    virtual bool Exists(const std::string &name) = 0;
    virtual bool Move(const std::string &from, const std::string &to) = 0;         // `to` must be free
    virtual bool Remove(const std::string &name) = 0;                              // true when gone
    virtual bool WriteFile(const std::string &name, const std::string &bytes) = 0; // whole or nothing
    virtual bool ReadFile(const std::string &name, std::string &bytes) = 0;
    virtual std::vector<std::string> FileNames() = 0;
    virtual void Sync() {} // makes the moves so far durable
};
// folder: a local folder ending in "/".
std::unique_ptr<PackFolder> DrivePackFolder(const std::string &folder);
// folder: a device folder ending in "\"; the session must be open.
std::unique_ptr<PackFolder> CePackFolder(const std::string &folder);

std::string StagedPackName(const std::string &target, int pid);
std::string AsidePackName(const std::string &target, int pid);

// Journal of this process for the targets (in swap order, the record last) and for the files the
// swap removes (set aside with the earlier files, gone once it is done). False when it cannot be
// written: nothing may be staged then.
bool BeginPackSwap(PackFolder &folder, const std::vector<std::string> &targets,
                   const std::vector<std::string> &removals = {});
// Before the swap: removes what was staged and the journal; the folder is as it was.
void AbandonPackSwap(PackFolder &folder, const std::vector<std::string> &targets);
// Marks the commit and swaps every staged file in. False when it failed: the earlier files are then
// back in place, or, when even that could not be done, the journal stays for the next scan.
bool SwapPackIn(PackFolder &folder, const std::vector<std::string> &targets);
// Finishes or undoes the swap that a process no longer running left in the folder. True when no
// swap is pending afterwards.
bool RecoverPackSwap(PackFolder &folder);
// Removes the program's own temporary files whose process is gone: "<name>.part<pid>",
// "<name>.navikit-new<pid>", "<name>.navikit-old<pid>", and "<name>.navikit-part" (Pocket-PC copies).
void RemoveStaleInstallFiles(PackFolder &folder);
// Both of the above for the map folders of a drive navigator mounted at `root` (every top-level
// folder and its "voices" folder), and for a Pocket-PC map folder through the open session.
void RecoverDriveUnit(const std::string &root);
void RecoverCeMapFolder(const std::string &mapFolder);
// Start-up: archives left half-rebuilt ("*.new") in the working folder.
void RemoveRebuiltArchives(const std::string &tempsFolder);

// ---------------------------------------------------------------------------------------------
// Back-ups of the selected unit's content, in BackupFolder() + "<serial>/<date and time> <action>/":
// the saved files and a manifest (unit, map folder, action, pack, each file with its size and
// CRC-32). On a network unit the files are read and sent back through its web service.
enum class BackupAction { Install, Uninstall, QuickFix, Full };

struct BackupEntry {
    std::string folder; // full path, ending in "/"
    std::string name;   // the folder's name
    std::string date;   // "YYYY-MM-DD HH:MM:SS"
    std::string action; // "installation", "désinstallation", "quickfix", "complète"
    std::string pack;   // the pack record(s) concerned; "" for none
    int64_t size = 0;   // bytes saved
    int64_t stamp = 0;  // milliseconds since 1970
};

std::string BackupFolder(); // WorkFolder + "navikit/backup/"
// The selected unit's back-ups, newest first.
std::vector<BackupEntry> ListBackups();
// Keeps the newest back-ups of the selected unit within the configured count and room (the newest
// always stays); back-ups cut short go too.
void PruneBackups();
// Before an action replaces or removes `replaced` (and adds `added`) in a folder of the selected
// unit (a local folder ending in "/", or a Pocket-PC folder ending in "\"): saves them. True to go
// on: saved, nothing to save, or the user chose to go on without a back-up.
bool BackupBeforeChange(BackupAction action, const std::string &pack, const std::string &folder,
                        const std::vector<std::string> &replaced, const std::vector<std::string> &added);
// The same for an install's swap targets (files and record) into a drive or Pocket-PC folder.
bool BackupBeforeDriveInstall(const std::string &folder, const std::vector<std::string> &targets,
                              const std::string &pack);
bool BackupBeforeCeInstall(const std::string &folder, const std::vector<std::string> &targets,
                           const std::string &pack);
// True when the last of these asked and the user chose not to go on without a back-up.
bool BackupDeclined();
// Before a network unit's upload into folder ("/personal/pois/"): the files of the archive listed
// last (Zip().ExtractedFiles) and the record picture (its name, "" for none) that the unit holds.
bool BackupBeforeNetworkInstall(const std::string &folder, const std::string &record);
// Before the QuickFix update puts the cabinet's files (names) into a drive unit's ephem folder.
bool BackupBeforeQuickFix(const std::string &ephemFolder, const std::vector<std::string> &names);
// Before the uninstaller removes files of the map folder: the files and the records naming them.
bool BackupBeforeUninstall(const std::vector<std::string> &files);
// A back-up of everything the program manages on the selected unit (POI files and records, voices,
// art/cars, ephem). 1 when made (an info box names it), else 0 after an error box.
int MakeFullBackup();
// Puts a back-up of the selected unit back in the installer window, one journaled swap per folder:
// the saved files return, what the action added goes. A back-up that does not match its manifest
// is refused before anything changes. 1 on success.
int RestoreBackup(const std::string &backupFolder);

// The window of "Restaurer une sauvegarde..." (menu Appareil): the selected unit's back-ups (date,
// action, pack, size); the chosen one is restored in the installer window.
inline constexpr int kRestoreWindow = 41;
enum RestoreWindowGadget : int {
    kRestoreList = 420,
    kRestoreStatus = 421,
    kRestoreButton = 422,
    kRestoreCloseButton = 423,
};
// Opens the window (an error box instead when no drive or Pocket-PC unit is selected) and runs its
// own event loop until it is closed.
void RunRestoreWindow();
// Its parts: the opening (false after the error box), one turn of the loop (events of other
// windows are ignored; false once the window must close) and the close.
bool OpenBackupRestore();
bool RestoreWindowTurn(int waitMs);
void CloseBackupRestore();
