// The list download window: refreshes the local picture caches or reads the pack list of a network
// unit, showing the position in the list.
#pragma once

#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum ListJob : int {
    kListPoiPictures = 0,
    kListVoicePreviews = 1,
    kListIconPreviews = 2,
    kListDevicePacks = 3
};

// What a list job tells the window; the worker writes, the main thread reads and draws.
struct ListJobProgress {
    std::atomic<int32_t> item{0};
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> stop{0};
    std::mutex lineLock; // guards the two lines below
    std::string firstLine;
    std::string secondLine;
    // The proxy settings as they were when the job was made, for every request of its worker. Make
    // jobs on the main thread: the settings window may change the settings while the worker runs.
    const ProxySettings proxy = CurrentProxy();
    // Bound of each read from a network unit, read with the settings: a trickling unit ends too.
    const int32_t deviceDeadlineMs = DeviceRecordDeadlineMs();
    void SetLines(const std::string &first, const std::string &second);
    void Lines(std::string &first, std::string &second);
};

// Entries for the page's list after job 3: "[AFFICHER TOUS LES POI...]", then one per current record.
std::vector<std::string> &DevicePackLines();

// Runs the job in its window; returns once the job has ended and the window has closed.
void RunListDownload(int job);
// The job itself, on the calling thread (the window runs it on a worker). Stops early on progress.stop.
void RunListJob(int job, ListJobProgress &progress);
