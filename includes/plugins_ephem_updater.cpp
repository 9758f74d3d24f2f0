/*
 * Updates the GPSQuickFix ephemeris files of the selected navigator. UpdateEphemeris asks
 * DecideEphemerisUpdate whether to download, makes the ephem folder at most once when needed,
 * downloads the cabinet on a worker thread and installs it. Progress goes through
 * ShowEphemerisProgress, which draws a panel in a window without a parent while the main window is
 * disabled, and also passes each panel to an optional observer. Installation extracts into a
 * staging folder inside the ephem folder, checks every file against the cabinet's size and CRC,
 * makes a backup, then moves the data files into place with ee_meta.txt last, syncing between
 * steps.
 */
#include "includes/plugins_ephem_updater.h"

#include "includes/include_cabfile.h"
#include "includes/include_connect.h"
#include "includes/include_decode.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kPanelWidth = 410;
constexpr int kPanelHeight = 320;
constexpr ui::Colour kWindowColour = 0xF6B156;
constexpr ui::Colour kWhite = ui::RGB(255, 255, 255);
constexpr ui::Colour kYellow = ui::RGB(255, 255, 0);
constexpr ui::Colour kRed = ui::RGB(255, 40, 40);
constexpr ui::Colour kGrey = ui::RGB(90, 90, 90);
constexpr ui::Colour kBlack = ui::RGB(0, 0, 0);

// The updater's window while it is open.
struct UpdaterWindow {
    int window = -1;
    int picture = -1;
    int image = -1;
};
UpdaterWindow updater;
// Gets every panel shown, after it is drawn, whether or not a window exists.
std::function<void(const EphemerisPanel &)> observer;

void DrawPanel(const EphemerisPanel &panel) {
    // Without an image only the observer sees the panel. Each call redraws the whole picture.
    if (updater.image < 0 || !ui::IsImage(updater.image)) return;
    {
        ui::Canvas canvas(updater.image);
        if (!canvas.Ok()) return;
        canvas.GradientRows(0, 0, kPanelWidth, kPanelHeight, ui::RGB(40, 120, 200), ui::RGB(10, 50, 110));
        canvas.SetFont(kFontButton);
        const std::string title = "[Navi-Kit] Mise à Jour GPSQuickFix";
        // Centred: a title 300 pixels wide starts at (410 - 300) / 2 = 55.
        const int x = (kPanelWidth - canvas.TextWidth(title)) / 2;
        // Each text is first drawn one pixel right and down in a darker colour, which gives a
        // shadow under the white copy.
        canvas.DrawText(x + 1, 21, title, kBlack);
        canvas.DrawText(x, 20, title, kWhite);
        canvas.SetFont(kFontPage);
        canvas.DrawText(21, 81, "Fichier : " + panel.file, kGrey);
        canvas.DrawText(20, 80, "Fichier : " + panel.file, kWhite);
        // The status line turns red when the panel carries an error.
        canvas.DrawText(20, 120, panel.status, panel.error ? kRed : kYellow);
        canvas.DrawText(20, 145, panel.second, kYellow);
        DrawProgressBar(canvas, 20, 185, kPanelWidth - 40, 22, panel.current, panel.total);
        canvas.SetFont(kFontSmall);
        canvas.DrawText(20, 260, "Attention :  Bien que testé  par nos soins, l'utilisation", kWhite);
        canvas.DrawText(20, 278, "de tout ce programme ce fait à vos risques et périls.", kWhite);
    }
    // The canvas is scoped so that its drawing ends before the image is set on the gadget.
    ui::SetGadgetImage(updater.picture, updater.image);
}

// No parent: a child window would be disabled with the main window, which waits meanwhile.
bool OpenUpdaterWindow() {
    if (!ui::IsInitialised()) return false;
    updater.window = ui::OpenWindow(ui::Any, 0, 0, kPanelWidth, kPanelHeight,
                                    std::string(kApplicationTitle) + " [Installeur]",
                                    ui::kWindowCentered | ui::kWindowSystemMenu | ui::kWindowTool);
    if (updater.window < 0) return false;
    ui::SetWindowColor(updater.window, kWindowColour);
    updater.image = ui::CreateImage(ui::Any, kPanelWidth, kPanelHeight, kWindowColour);
    ui::UseGadgetList(updater.window);
    updater.picture = ui::ImageGadget(ui::Any, 0, 0, kPanelWidth, kPanelHeight, updater.image);
    // The main window stays disabled until CloseUpdaterWindow re-enables it. The gadget list goes
    // back to the main window.
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, true);
        ui::UseGadgetList(kMainWindow);
    }
    return true;
}

void CloseUpdaterWindow() {
    if (updater.window >= 0) ui::CloseWindow(updater.window);
    if (updater.image >= 0) ui::FreeImage(updater.image);
    // Reset to all -1 even after a partial open, so later turns see no window.
    updater = UpdaterWindow{};
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, false);
        ui::SetActiveWindow(kMainWindow);
    }
}

// Waits up to 50 ms for an event of the updater's window; true when the user closed it. Without a
// window the turn is only the wait.
bool CloseRequested() {
    if (updater.window < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
    }
    // An event for any other window is taken here and dropped.
    const int event = ui::WaitWindowEvent(50);
    return event == ui::kEventCloseWindow && ui::EventWindow() == updater.window;
}

// Steps 8 to 10: the download on its worker, followed on the panel. True when it completed.
bool RunDownload(const std::string &url, const std::string &cabinet) {
    // The job lives on this stack, and the worker reads and writes it through atomics. The join at
    // the end must happen before job goes out of scope, including when the user closes the window
    // mid-download.
    DownloadJob job;
    job.url = url;
    job.file = cabinet;
    job.maxBody = kEphemerisMaxBytes;
    std::thread worker([&job] { DownloadUrl(job); });
    const auto start = std::chrono::steady_clock::now();
    EphemerisPanel panel{"ephemeris.cab", "Veuillez patienter, Téléchargement en cours", "", 0, 100, false};
    bool errorShown = false, completed = false;
    while (!CloseRequested()) {
        if (!job.done.load()) {
            const std::string elapsed = "Temps écouler: " + ElapsedText(SecondsSince(start));
            // Clamped to 0..100: a reported -1 draws as 0, and 130 as 100.
            const int percent = std::min(100, std::max(0, static_cast<int>(job.percent.load())));
            // Redrawn only when the percent or the elapsed text changes, not on every 50 ms turn.
            if (percent != panel.current || elapsed != panel.second) {
                panel.second = elapsed;
                panel.current = percent;
                ShowEphemerisProgress(panel);
            }
        } else if (job.result.load() == kDownloadOk) {
            ShowEphemerisProgress(
                {"ephemeris.cab", "Téléchargement terminé...", panel.second, 100, 100, false});
            WaitSeconds(2);
            completed = true;
            break;
        } else if (!errorShown) {
            errorShown = true;
            ShowEphemerisProgress({"ephemeris.cab", "Erreur de Téléchargement...",
                                   DownloadErrorMessage(job.result.load(), 1), 0, 100, true});
            if (updater.window < 0) break; // nobody to close a window that is not there
        }
    }
    // A close before the end asks the worker to stop. A finished job needs no stop.
    if (!job.done.load()) job.RequestStop();
    worker.join();
    return completed;
}

std::string InFolder(const std::string &folder, const std::string &name) {
    // One slash between the two: ("a", "b") and ("a/", "b") give "a/b", and ("", "b") gives "b".
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsMetaName(const std::string &name) {
    return AsciiLower(name) == "ee_meta.txt";
}

// Every staged file holds the bytes the cabinet gave for its name (the last entry of a name wins),
// read back from the device.
bool StagedFilesVerified(const std::string &staging, std::vector<std::string> &names) {
    // Cabinet files are 1-based up to fileCount. The map keeps the last entry of each name and
    // walks names in sorted order, which is the order returned.
    std::map<std::string, const CabFileEntry *> expected;
    for (int n = 1; n <= Cabinet().fileCount; ++n)
        expected[Cabinet().files[static_cast<size_t>(n)].name] = &Cabinet().files[static_cast<size_t>(n)];
    names.clear();
    for (const auto &[name, entry] : expected) {
        uint32_t crc = 0;
        int64_t size = -1;
        // size starts at -1, so a read that sets nothing never matches. The first mismatch stops
        // the check and leaves names partly filled.
        if (!FileCrc32(InFolder(staging, name), crc, size) || size != int64_t{entry->size} ||
            crc != entry->crc)
            return false;
        names.push_back(name);
    }
    return true;
}

// The data files first, ee_meta.txt last, each step made durable before the next: the expiry
// never names data that is not in place. Nothing moves when a target cannot be replaced by a file.
bool MoveStagedIntoPlace(const std::string &staging, const std::string &folder,
                         std::vector<std::string> names) {
    // names is a copy, so only the local list is reordered. stable_partition keeps the data files
    // in their order and puts ee_meta.txt after them.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string &name) { return !IsMetaName(name); });
    for (const std::string &name : names)
        if (name == kEphemerisStagingName || os::IsRealFolder(InFolder(folder, name))) return false;
    for (const std::string &name : names) {
        // The sync before ee_meta.txt makes the data renames durable before the new expiry is.
        if (IsMetaName(name) && !os::SyncFolder(folder)) return false;
        if (!os::RenameFile(InFolder(staging, name), InFolder(folder, name))) return false;
    }
    return os::SyncFolder(folder);
}

} // namespace

bool InstallEphemerisCabinet(const std::string &folder) {
    // Staging sits inside the ephem folder, so the final moves are renames within one volume.
    const std::string staging = InFolder(folder, kEphemerisStagingName);
    // Left by a killed run; a link there goes, never its target.
    if (!os::RemoveTree(staging) || !os::MakeFolder(staging)) return false;
    std::vector<std::string> names;
    // Each step runs only if the one before succeeded. BackupBeforeQuickFix and the move get the
    // verified names.
    const bool installed = ExtractCabinet(staging, 0) && StagedFilesVerified(staging, names) &&
                           BackupBeforeQuickFix(folder, names) && MoveStagedIntoPlace(staging, folder, names);
    // The staging folder is removed and the folder synced whether or not the install succeeded.
    os::RemoveTree(staging);
    os::SyncFolder(folder);
    return installed;
}

EphemerisStep DecideEphemerisUpdate(const DeviceRecord *device, int64_t referenceTime, bool hasEphemFolder) {
    // The checks run in this order: a missing device outranks a bad kind, and a missing reference
    // time outranks a missing folder.
    if (device == nullptr) return EphemerisStep::NoDevice;
    if (device->kind < kindDrive || device->kind > kindMemoryCard) return EphemerisStep::WrongKind;
    if (referenceTime <= 0) return EphemerisStep::NoReference;
    if (!hasEphemFolder)
        return device->kind == kindSecondVolume ? EphemerisStep::WrongKind : EphemerisStep::CreateFolder;
    // Up to date while the expiry reaches the reference minus the margin. With a reference of 1000
    // and a margin of 100, an expiry of 900 is up to date and 899 downloads.
    if (int64_t{device->quickFixExpiry} >= referenceTime - kEphemerisMargin) return EphemerisStep::UpToDate;
    if (EphemerisUrl(device->gpsChip, device->serialNumber).empty()) return EphemerisStep::UnknownChip;
    return EphemerisStep::Download;
}

std::string EphemerisUrl(int32_t gpsChip, const std::string &serialNumber) {
    // Only chip values 1 and 2 have a provider. Any other value gives "", and
    // DecideEphemerisUpdate then answers UnknownChip.
    const char *provider = gpsChip == 1 ? "SiRFStarIII" : gpsChip == 2 ? "globalLocate" : nullptr;
    if (!provider) return {};
    return ServiceUrl(Service::Ephemeris, std::string(kEphemerisPath) + "?type=ephemeris&eeProvider=" +
                                              provider + "&devicecode=" + UrlEncode(serialNumber));
}

std::string EphemerisFolder(const DeviceRecord &device) {
    // A device without a root gets "", so no path is built from an empty drive letter.
    if (device.root.empty()) return {};
    return DriveFilePath(device.root + ":\\ephem");
}

std::string EphemerisCabinetPath() {
    return Shell().workFolder + "navikit/temps/ephemeris.cab";
}

void ShowEphemerisProgress(const EphemerisPanel &panel) {
    DrawPanel(panel);
    if (observer) observer(panel);
}

void SetEphemerisObserver(std::function<void(const EphemerisPanel &)> follow) {
    observer = std::move(follow);
}

bool UpdateEphemeris() {
    DeviceRecord *device = nullptr;
    std::string folder;
    // Each turn re-reads the selected device and its folder, so the decision after a folder is
    // created sees the new folder.
    for (bool created = false;;) {
        device = DeviceSelected() ? &SelectedDeviceEntry() : nullptr;
        folder = device ? EphemerisFolder(*device) : std::string();
        // A link in place of the folder would send the extraction elsewhere: it is no folder here.
        const bool hasFolder = os::IsRealFolder(folder);
        switch (DecideEphemerisUpdate(device, Site().quickFixReferenceTime, hasFolder)) {
        case EphemerisStep::NoDevice:
            ShowError("Aucun peripherique localisé sur cette ordinateur...");
            return false;
        case EphemerisStep::WrongKind:
            ShowError("Impossible de mettre a jour ce type de peripherique...");
            return false;
        case EphemerisStep::NoReference:
            return false;
        case EphemerisStep::CreateFolder:
            // Once only: a folder that cannot be made is reported, never retried without end.
            if (created || folder.empty() || !os::MakeFolders(folder)) {
                ShowError("Erreur: Impossible de créer le dossier ephem du périphérique...");
                return false;
            }
            created = true;
            continue;
        case EphemerisStep::UpToDate:
            ShowInfo("Votre version de GPSquickFix est actuellement à jour.");
            return false;
        case EphemerisStep::UnknownChip:
            ShowError("Votre version de puce GPS n'est pas reconnue par la navi-kit...");
            return false;
        case EphemerisStep::Download:
            break;
        }
        // Only Download reaches this break out of the loop; every other step has returned.
        break;
    }
    if (!device) return false; // Download is decided for a device only
    const std::string cabinet = EphemerisCabinetPath();
    // A cabinet left from an earlier run is removed so the download starts from nothing, and the
    // cabinet's folder is made.
    os::RemoveFile(cabinet);
    os::MakeFolders(cabinet.substr(0, cabinet.find_last_of('/')));
    const std::string url = EphemerisUrl(device->gpsChip, device->serialNumber);

    // The result is not needed: without a window the panels go only to the observer, and each turn
    // of RunDownload is a 50 ms sleep.
    OpenUpdaterWindow();
    ShowEphemerisProgress(
        {"ephemeris.cab", "Veuillez patienter, Téléchargement en cours", "", 0, 100, false});
    bool updated = false;
    if (RunDownload(url, cabinet) && OpenCabinet(cabinet)) {
        // Extraction progress is forwarded to the panel as a file number out of the count.
        SetCabinetProgress([](const std::string &name, const std::string &status, int number, int count) {
            ShowEphemerisProgress({name, status, "", number, count, false});
        });
        updated = InstallEphemerisCabinet(folder);
        // Cleared after the install so later cabinet work does not draw on this panel.
        SetCabinetProgress(nullptr);
        // A failure left the old expiry on the device, and so in the record.
        if (updated) ReadQuickFixExpiry(Devices().selectedDevice);
        if (updated)
            ShowEphemerisProgress(
                {"ephemeris.cab", "Votre version de GPSquickFix est à jour.", "", 1, 1, false});
        else
            ShowEphemerisProgress({"ephemeris.cab",
                                   BackupDeclined()
                                       ? "Mise à jour annulée sans sauvegarde, rien n'a été modifié"
                                       : "Erreur: Extraction des fichiers GPSquickFix incomplète...",
                                   "", 0, 1, true});
        // Keeps the final message on screen for two seconds before the window closes.
        WaitSeconds(2);
    }
    // The cabinet is deleted on every path, whether the update succeeded or not.
    os::RemoveFile(cabinet);
    CloseUpdaterWindow();
    return updated;
}
