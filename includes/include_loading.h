// The Downloader window: one file fetched on a worker with a live progress face.
#pragma once

#include <string>

inline constexpr int kDownloadFaceWidth = 551;
inline constexpr int kDownloadFaceHeight = 245;

// Draws the download face (title, version, two lines, bar, warning) into the open download window.
void DrawDownloadFace(const std::string &firstLine, const std::string &secondLine, bool isError, double value,
                      double total);
// Opens the Downloader window and fetches url into file; 1 when the file arrived.
int DownloadWithWindow(const std::string &url, const std::string &file);
