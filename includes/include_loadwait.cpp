/*
 * Runs list jobs on a worker thread and shows their progress in the download window. The worker
 * publishes only through a ListJobProgress: Announce stores the position and the two lines.
 * RunListDownload polls on the main thread every 100 ms and redraws when the item or the lines
 * change. Picture jobs fill cache folders under the work folder and skip files already there. The
 * device job reads a network unit's pack records into devicePackLines. Every job ends by setting
 * done; RunListDownload then sets stop and joins, so closing the window also ends the worker.
 */
#include "includes/include_loadwait.h"

#include "includes/include_connect.h"
#include "includes/include_download.h"
#include "includes/include_loading.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_zipfile.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <thread>

namespace {

std::vector<std::string> devicePackLines;

constexpr const char *kListWarning =
    "Attention :  Bien que testé  par nos soins, l'utilisation de tout ce programme ce fait à vos risques et "
    "périls.";

// An empty work folder gives an empty string, which makes the job loops below do nothing.
// Otherwise, e.g. work folder "/w/" with name "poi" creates and returns "/w/navikit/poi/".
std::string CacheFolder(const char *name) {
    const std::string folder =
        Shell().workFolder.empty() ? std::string() : Shell().workFolder + "navikit/" + name;
    if (!folder.empty()) os::MakeFolders(folder);
    return folder.empty() ? folder : folder + "/";
}

void Announce(ListJobProgress &progress, int i, int n, const std::string &name) {
    progress.item.store(i);
    progress.count.store(n);
    progress.SetLines("Veuillez patienter, Téléchargement des fichiers [" + std::to_string(i) + "/" +
                          std::to_string(n) + "]...",
                      name);
}

// One fetch in file mode that a stop request ends at once.
void Fetch(const std::string &url, const std::string &file, ListJobProgress &progress) {
    // alsoStop points at the job's stop flag, so closing the window cuts the current transfer
    // short too.
    DownloadJob job{.url = url, .file = file, .proxy = progress.proxy, .alsoStop = &progress.stop};
    DownloadUrl(job);
}

void PoiPictures(ListJobProgress &progress) {
    const SiteData &site = Site();
    const std::string folder = CacheFolder("poi");
    const int n = site.poiPackCount();
    // poiPacks is read from index 1 up to poiPackCount; index 0 is not used.
    for (int i = 1; i <= n && !progress.stop.load() && !folder.empty(); ++i) {
        const std::string &picture = site.poiPacks[static_cast<std::size_t>(i)].imageFile;
        Announce(progress, i, n, picture);
        // The site's picture names are bare names; anything else could write outside the cache.
        if (!IsBareFileName(picture) || os::PathExists(folder + picture)) continue;
        Fetch(SiteUrl(std::string(kPackPicturePath) + PercentEncodePath(picture)), folder + picture,
              progress);
    }
}

template <typename Entry>
void Previews(const std::vector<Entry> &entries, const char *cache, ListJobProgress &progress) {
    const std::string folder = CacheFolder(cache);
    // Entry 0 is not used, so the count is size - 1; an empty vector gives -1 and no pass.
    const int n = static_cast<int>(entries.size()) - 1;
    for (int i = 1; i <= n && !progress.stop.load() && !folder.empty(); ++i) {
        const Entry &entry = entries[static_cast<std::size_t>(i)];
        const std::string name = AddressFileName(entry.previewUrl);
        Announce(progress, i, n, name);
        if (name.empty()) continue;
        const int64_t size = os::FileSize(folder + name);
        // Fetched again when the file is missing (size -1) or its size differs from the listed
        // previewSize.
        if (size >= 0 && size == entry.previewSize) continue;
        Fetch(entry.previewUrl, folder + name, progress);
    }
}

// Takes the file count from the last DevicePackList entry, so it is only called after a successful
// ReadDevicePackFiles. "navipoi_a.bmp" with 3 files gives "navipoi_a - [3 fichier(s)]"; a name
// without a dot is kept whole.
void AddPackLine(const std::string &bitmap) {
    const DevicePackEntry &entry = WebDevice().DevicePackList.back();
    const std::string base = bitmap.substr(0, bitmap.find_last_of('.'));
    devicePackLines.push_back(base + " - [" + std::to_string(entry.fileCount) + " fichier(s)]");
}

// Every device read of the job stops with it: a closed window never waits for a silent unit.
void DevicePacks(ListJobProgress &progress) {
    const DeviceReads reads{progress.proxy, &progress.stop, progress.deviceDeadlineMs};
    devicePackLines.clear();
    // The list restarts with one empty entry at index 0.
    WebDevice().DevicePackList.assign(1, {});
    progress.SetLines("Veuillez patienter, Téléchargement des fichiers...", "");
    ListWebFolder(DeviceUrl(kDevicePoiFolder), reads);
    devicePackLines.push_back("[AFFICHER TOUS LES POI...]");
    progress.SetLines("#FILE_SOFTWARE_SAVEDB", kZoneRecordName);
    if (ReadDevicePackFiles(kZoneRecordName, reads)) AddPackLine(NetworkRecordName(kZoneRecordName));
    const std::vector<std::string> files = WebDevice().DeviceFileList;
    std::vector<std::string> records;
    // From index 1, keeps names that, lowercased, end in ".bmp", start with "navipoi_" and are not
    // "geomundo_zdg.bmp"; the original spelling is kept.
    for (std::size_t i = 1; i < files.size(); ++i) {
        const std::string lower = AsciiLower(files[i]);
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".bmp") == 0 &&
            lower != "geomundo_zdg.bmp" && lower.rfind("navipoi_", 0) == 0)
            records.push_back(files[i]);
    }
    const int n = static_cast<int>(records.size());
    for (int i = 1; i <= n && !progress.stop.load(); ++i) {
        const std::string &record = records[static_cast<std::size_t>(i - 1)];
        Announce(progress, i, n, record);
        if (ReadDevicePackFiles(record, reads)) AddPackLine(record);
    }
}

} // namespace

// Locked because the worker writes the lines while the main thread reads them.
void ListJobProgress::SetLines(const std::string &first, const std::string &second) {
    std::lock_guard<std::mutex> guard(lineLock);
    firstLine = first;
    secondLine = second;
}

void ListJobProgress::Lines(std::string &first, std::string &second) {
    std::lock_guard<std::mutex> guard(lineLock);
    first = firstLine;
    second = secondLine;
}

std::vector<std::string> &DevicePackLines() {
    return devicePackLines;
}

// An unknown job does nothing but still sets done, so the window never waits on it forever.
void RunListJob(int job, ListJobProgress &progress) {
    switch (job) {
    case kListPoiPictures:
        PoiPictures(progress);
        break;
    case kListVoicePreviews:
        Previews(Site().voices, "voices", progress);
        break;
    case kListIconPreviews:
        Previews(Site().icons, "icons", progress);
        break;
    case kListDevicePacks:
        DevicePacks(progress);
        break;
    default:
        break;
    }
    progress.done.store(1);
}

void RunListDownload(int job) {
    // The total of 1 avoids a zero total for the bar before the first Announce.
    if (!OpenDownloadWindow("Mise à jour des Fichiers", kListWarning)) return;
    DrawDownloadFace("Veuillez patienter, Téléchargement des fichiers...", "", false, 0, 1);
    ListJobProgress progress;
    std::thread worker([job, &progress] { RunListJob(job, progress); });
    // The worker only publishes; the window is drawn here, on the main thread.
    std::string shownFirst, shownSecond;
    int shownItem = -1;
    while (true) {
        if (WaitDownloadWindowEvent(100)) break;
        std::string first, second;
        progress.Lines(first, second);
        const int item = progress.item.load();
        if (item != shownItem || first != shownFirst || second != shownSecond) {
            // The count is kept at least 1, so a job with no items still has a non-zero total.
            DrawDownloadFace(first, second, false, item,
                             std::max(1, static_cast<int>(progress.count.load())));
            shownItem = item;
            shownFirst = first;
            shownSecond = second;
        }
        // Done is checked after the redraw, so the last state stays on screen for a second before
        // closing.
        if (progress.done.load()) {
            if (ui::IsInitialised()) WaitSeconds(1);
            break;
        }
    }
    // Also reached after a close click: it asks the worker to stop, then waits for it.
    progress.stop.store(1);
    worker.join();
    CloseDownloadWindow();
}
