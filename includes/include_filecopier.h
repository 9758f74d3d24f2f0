// File copier: the installer window and its faces, the drawn progress bar and the bar gauges.
#pragma once

#include "platform/ui/ui.h"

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

// Copies one file to a drive through a temporary name (fsync, rename), then reads it back from the
// device and compares size and CRC-32. False leaves no partial file in place of an earlier one.
bool CopyFileVerified(const std::string &source, const std::string &destination);
// CRC-32 (zlib) and size of a local file; false when unreadable.
bool FileCrc32(const std::string &path, uint32_t &crc, int64_t &size);
