// The list download window: refreshes the local picture caches or reads the pack list of a network
// unit, showing the position in the list.
#pragma once

#include <string>
#include <vector>

enum ListJob : int {
    kListPoiPictures = 0,
    kListVoicePreviews = 1,
    kListIconPreviews = 2,
    kListDevicePacks = 3
};

// Entries for the page's list after job 3: "[AFFICHER TOUS LES POI...]", then one per current record.
std::vector<std::string> &DevicePackLines();

// Runs the job in its window; returns once the job has ended and the window has closed.
void RunListDownload(int job);
// The job itself, without a window (the window runs it on a worker). Stops early when stop is set.
void RunListJob(int job, const volatile bool *stop = nullptr);
