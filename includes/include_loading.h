// The Downloader window (one file fetched on a worker with a live progress face) and the face that
// it shares with the list download window.
#pragma once

#include <string>

inline constexpr int kDownloadFaceWidth = 551;
inline constexpr int kDownloadFaceHeight = 245;

// The open download window and the face it shows now (kept for the tests and the terminal).
struct DownloadWindowState {
    int window = -1;
    int gadget = -1;
    int image = -1;
    std::string title;   // "Navi-Kit Downloader" or "Mise à jour des Fichiers"
    std::string warning; // the fixed warning line of that window
    std::string firstLine;
    std::string secondLine;
    bool isError = false;
    double value = 0;
    double total = 0;
    bool closeRequested = false;
};
DownloadWindowState &DownloadWindow();

// A progress window of width x height centred on the main window and kept above it while the main
// window is disabled (centred on the screen without one); its gadget list is in use. -1 on failure.
int OpenProgressWindow(int width, int height, const std::string &title, int flags);
// Gives the main window back (enabled, active, its gadget list) and closes `window` when it is open.
void CloseProgressWindow(int window);
// Serves every event queued within ms (none without a toolkit: only the wait); true once `window`
// was asked to close, or when `closed` already was.
bool WaitProgressWindowEvent(int window, int ms, bool &closed);

// Opens the window titled title + " [Downloader]" over the main window (disabled meanwhile).
// True when open, or when there is no toolkit (the faces are then only kept).
bool OpenDownloadWindow(const std::string &faceTitle, const std::string &warning);
void CloseDownloadWindow();
// Waits up to ms for events; true once the user closed the window.
bool WaitDownloadWindowEvent(int ms);

// Draws the download face (title, version, two lines, bar, warning) into the open window.
void DrawDownloadFace(const std::string &firstLine, const std::string &secondLine, bool isError, double value,
                      double total);
// Opens the Downloader window and fetches url into file; 1 when the file arrived.
int DownloadWithWindow(const std::string &url, const std::string &file);
