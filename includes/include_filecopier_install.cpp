// The installers: download, unpack or rebuild, deliver (copy, Pocket-PC copy or upload), record,
// report. One engine runs every member; the entry points differ by their checks and parameters.
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_decode.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_loading.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_zipfile.h"
#include "platform/os/os_io.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kNoDevice = "Installation du pack impossible, Aucun périphérique trouvé...";
constexpr const char *kNoMap = "Installation du pack impossible, carte introuvable...";
constexpr const char *kNoVoiceFolder = "Installation du pack impossible, répertoire introuvable...";
constexpr const char *kNoPackSelected = "Erreur de sélection du pack d'installation du POI...";
constexpr const char *kCopierFailure = "Erreur interne du copieur de la Navi-Kit.";
constexpr const char *kNothingExtracted = "Auncun fichier temporaire décompressé";
constexpr const char *kInterrupted = "Une erreur est survenue, Installation interrompue";
constexpr const char *kNotBackedUp = "Installation annulée sans sauvegarde, rien n'a été modifié sur le GPS";
constexpr const char *kUploadFailed = "Erreur d'envois vers le Tomtom...";
constexpr const char *kDownloadName = "navikit_telechargement.zip";
constexpr std::size_t kCopyBlock = 1024 * 1024;
// A unit that answers "system busy" to the record is asked again this often, after this pause.
constexpr int kRecordAttempts = 3;
constexpr int kBusyPauseMs = 2000;

bool lastSucceeded = false;

enum class Family { Drive, Ce, Network };
enum class Content { Archive, Zone, Poi, Voice };

struct InstallPlan {
    Family family = Family::Drive;
    Content content = Content::Archive;
    std::string url;
    std::string localFile;
    int kind = 6;
    int index = 0;
    std::string target; // drive: local folder ("/" at the end); CE: device folder ("\" at the end)
};

bool Headless() {
    return !ui::IsInitialised();
}

// Pauses between steps let the user read each face; without a window there is nobody to read them.
void Pause(double seconds) {
    if (!Headless()) WaitSeconds(seconds);
}

std::string Temps() {
    return DeviceTempFolder();
}

// File name of a URL's path (query left out); a fixed name when it has none usable.
std::string UrlFileName(const std::string &url) {
    const std::string name = AddressFileName(url);
    return name.empty() ? kDownloadName : name;
}

// One event wait of the installer loop; true when the user closed the window.
bool WaitInstallerEvent(int ms) {
    InstallerState &state = Installer();
    if (InstallerStopRequested()) state.closeRequested = true;
    return WaitProgressWindowEvent(state.window, ms, state.closeRequested);
}

bool OpenInstallerWindow() {
    InstallerState &state = Installer();
    state.closeRequested = false;
    state.face = {};
    if (Headless()) return true;
    state.window = OpenProgressWindow(kInstallerWidth, kInstallerHeight,
                                      std::string(kApplicationTitle) + " [Installeur]",
                                      ui::kWindowSystemMenu | ui::kWindowMinimiseBox | ui::kWindowStayOnTop);
    if (state.window < 0) return false;
    // Made 300 rows high; a picture gadget takes its picture's size, so each face fills the client area.
    state.gadget = ui::ImageGadget(ui::Any, 0, 0, kInstallerWidth, kInstallerGadgetHeight, -1);
    return true;
}

void CloseInstallerWindow() {
    InstallerState &state = Installer();
    CloseProgressWindow(state.window);
    if (state.image >= 0) ui::FreeImage(state.image);
    state.window = state.gadget = state.image = -1;
}

// What is left in temps/unzip/ (an interrupted copy), files and the folders they leave empty.
void ClearUnzipFolder(const std::string &folder) {
    for (const auto &name : os::FolderNames(folder)) {
        const std::string path = folder + name;
        if (os::IsFolder(path)) {
            ClearUnzipFolder(path + "/");
            os::RemoveEmptyFolder(path);
        } else {
            os::RemoveFile(path);
        }
    }
}

void RemoveExtractedFiles() {
    for (std::size_t i = 1; i < Zip().ExtractedFiles.size(); ++i)
        os::RemoveFile(Zip().ExtractedFiles[i]);
}

bool HasInstallableFile() {
    for (std::size_t i = 1; i < Zip().ExtractedFiles.size(); ++i)
        if (IsInstallableFile(Zip().ExtractedFiles[i])) return true;
    return false;
}

std::string SpaceMessage(int64_t needed, int64_t available) {
    return "Espace insuffisant sur le GPS : " + FormatSize(static_cast<double>(needed), 1) +
           " nécessaires, " + FormatSize(static_cast<double>(available), 1) + " disponibles.";
}

// Stops a failed finalisation before any copy: message face, pause, extracted files removed.
int RefuseFinish(const std::string &message) {
    DrawInstallerMessage(message, true);
    Pause(4);
    RemoveExtractedFiles();
    return 0;
}

std::string RecordFileName(const std::string &recordName) {
    return recordName.empty() ? std::string(kZoneRecordName) : recordName;
}

// Runs a transfer on a worker while the window shows its progress. Returns when the worker ended
// or the window was closed (the worker is then stopped and joined).
template <typename Job, typename Redraw>
bool RunWorker(Job &job, int waitMs, Clock::time_point start, Redraw redraw, void (*work)(Job &)) {
    std::thread worker([&job, work] { work(job); });
    int lastPercent = -1;
    std::string lastElapsed;
    bool closed = false;
    while (!job.done.load()) {
        if (WaitInstallerEvent(waitMs)) {
            closed = true;
            break;
        }
        const int percent = std::min(100, static_cast<int>(job.percent.load()));
        const std::string elapsed = ElapsedText(SecondsSince(start));
        if (percent != lastPercent || elapsed != lastElapsed) {
            redraw(percent, elapsed);
            lastPercent = percent;
            lastElapsed = elapsed;
        }
    }
    job.stop.store(1);
    worker.join();
    return !closed;
}

void DownloadWork(DownloadJob &job) {
    DownloadUrl(job);
}

void UploadWork(UploadJob &job) {
    UploadFile(job);
}

// ---------------------------------------------------------------- finalisation on the device

constexpr const char *kReadOnly = "Le GPS est protégé en écriture (lecture seule), Installation interrompue";
constexpr const char *kUnitRemoved = "Le GPS a été retiré pendant la copie, Installation interrompue";
constexpr const char *kSwapPending =
    "Une autre installation est en cours ou n'a pu être terminée sur le GPS, Installation interrompue";
constexpr const char *kBadPackName = "Installation du pack impossible, nom de fichier d'informations du pack "
                                     "vide ou invalide...";
constexpr int64_t kDefaultBlock = 4096; // a Pocket-PC does not tell its allocation unit

std::string CeFolder(const std::string &folder) {
    return folder.empty() || folder.back() == '\\' ? folder : folder + "\\";
}

int64_t RoundUp(int64_t bytes, int64_t block) {
    return block <= 0 ? bytes : (std::max<int64_t>(bytes, 0) + block - 1) / block * block;
}

// CRC-32 and size of an open file, read to its end.
bool Crc32Of(os::InputFile &file, uint32_t &crc, int64_t &size) {
    std::vector<unsigned char> buffer(kCopyBlock);
    uLong value = crc32(0L, Z_NULL, 0);
    size = 0;
    while (true) {
        int64_t n = file.Read(buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) break;
        value = crc32(value, buffer.data(), static_cast<uInt>(n));
        size += n;
    }
    crc = static_cast<uint32_t>(value);
    return true;
}

// CRC-32 and size of what the device holds of a file: its cached pages dropped first.
bool ReadBackCrc32(const std::string &path, uint32_t &crc, int64_t &size) {
    os::InputFile file;
    return file.OpenReadBack(path) && Crc32Of(file, crc, size);
}

// Copies a file to the device and reads it back; a copy that differs is deleted again. Used for
// staged names only, so no earlier file is at stake.
bool CopyToCeVerified(const std::string &source, const std::string &devicePath) {
    uint32_t crc = 0, backCrc = 0;
    int64_t size = 0, backSize = 0;
    if (!FileCrc32(source, crc, size)) return false;
    if (!CopyToDevice(source, devicePath)) return false;
    const std::string back = Temps() + "verify.tmp";
    bool ok = CopyFromDevice(devicePath, back) && ReadBackCrc32(back, backCrc, backSize) &&
              backSize == size && backCrc == crc;
    os::RemoveFile(back);
    if (!ok) DeleteDeviceFile(devicePath); // a copy that reads back wrong is no copy
    return ok;
}

// One file of the pack: the extracted copy and the name it takes in the device folder.
struct PackFile {
    std::string source;
    std::string name;
    int index = 0; // in ExtractedFiles: the progress bar counts every extracted file
};

// The installable files of ExtractedFiles; false when one of them has no usable bare name.
bool CollectPackFiles(std::vector<PackFile> &files) {
    const auto &extracted = Zip().ExtractedFiles;
    for (std::size_t i = 1; i < extracted.size(); ++i) {
        if (!IsInstallableFile(extracted[i])) continue;
        const std::string name = BareFileName(extracted[i]);
        if (!IsBareFileName(name)) return false;
        files.push_back({extracted[i], name, static_cast<int>(i)});
    }
    return true;
}

// The targets of the swap, each name once (a later file of the same name replaces the earlier one
// when staged), the record last.
std::vector<std::string> SwapTargets(const std::vector<PackFile> &files, const std::string &record) {
    std::vector<std::string> targets;
    for (const auto &file : files)
        if (std::find(targets.begin(), targets.end(), file.name) == targets.end())
            targets.push_back(file.name);
    if (!record.empty()) {
        std::erase(targets, record);
        targets.push_back(record);
    }
    return targets;
}

// Bytes a pack takes on a volume with that allocation unit: each file rounded up, the record, the
// journal and its mark. Every new file is staged while the earlier one is still there, so this is
// also the room the staging needs.
int64_t PackSpaceNeeded(const std::vector<PackFile> &files, const std::string &recordLocal, int64_t block) {
    int64_t needed = 2 * RoundUp(1, block);
    for (const auto &file : files)
        needed += RoundUp(os::FileSize(file.source), block);
    if (!recordLocal.empty()) needed += RoundUp(os::FileSize(recordLocal), block);
    return needed;
}

// Reads the pack's record as it is on the device now, so that the new one keeps the earlier
// version's files, then writes the new record in the working folder. "" when there is no record
// (or it cannot be written: then `failed`).
std::string PrepareRecord(const std::string &recordName, const std::string &deviceFolder, int kind, int index,
                          bool &failed) {
    failed = false;
    if (recordName == kNoRecord) return {};
    const std::string name = RecordFileName(recordName);
    if (!IsBareFileName(name)) {
        failed = true;
        return {};
    }
    ReadPackRecord(name, deviceFolder);
    std::string local = Temps() + name;
    if (!WritePackRecord(local, kind, index)) {
        os::RemoveFile(local);
        failed = true;
        return {};
    }
    return local;
}

// Stages every file, then the record, then swaps them in. `stage` copies one local file to a staged
// name and verifies it; `why` names the cause of a failure, asked at once (before the clean-up
// changes what the device shows). Faces and event waits as the copy loop of the installer; a close
// of the window stops before the swap.
template <typename Stage, typename Why>
bool DeliverPack(PackFolder &folder, const std::vector<PackFile> &files, const std::string &recordLocal,
                 const std::string &recordName, const std::string &recordFace, Stage stage, Why why,
                 std::string &failure) {
    const std::vector<std::string> targets = SwapTargets(files, recordLocal.empty() ? "" : recordName);
    if (!BeginPackSwap(folder, targets)) {
        failure = why();
        return false;
    }
    const int pid = os::CurrentProcessId();
    const int n = Zip().extractedCount();
    bool ok = true;
    for (const PackFile &file : files) {
        if (WaitInstallerEvent(Headless() ? 0 : 100)) {
            ok = false;
            break;
        }
        ok = stage(file.source, StagedPackName(file.name, pid));
        if (ok) DrawInstallerFace(file.name, "Installation des Fichiers...", "", false, file.index, n);
        os::RemoveFile(file.source);
        if (!ok) break;
    }
    Pause(1);
    if (ok && !recordLocal.empty()) {
        DrawInstallerMessage(recordFace, false);
        ok = stage(recordLocal, StagedPackName(recordName, pid));
        Pause(1);
    }
    if (!ok) {
        failure = InstallerStopRequested() || Installer().closeRequested ? kInterrupted : why();
        AbandonPackSwap(folder, targets);
        return false;
    }
    if (SwapPackIn(folder, targets)) return true;
    failure = why();
    return false;
}

// The end of a finalisation: the result face, the working copies removed.
int EndFinish(bool ok, const std::string &failure, const std::string &recordLocal) {
    RemoveExtractedFiles();
    if (!recordLocal.empty()) os::RemoveFile(recordLocal);
    if (!ok) {
        DrawInstallerMessage(failure, true);
        Pause(4);
        return 0;
    }
    DrawInstallerMessage("Installation réalisée avec succès...", false);
    Pause(2);
    return 1;
}

// Why a copy into a drive folder failed, from what the volume shows now.
std::string DriveFailure(const std::string &folder, int64_t needed) {
    if (!os::IsFolder(folder)) return kUnitRemoved;
    if (os::VolumeReadOnly(folder)) return kReadOnly;
    uint64_t total = 0, free = 0;
    const int64_t block = std::max<int64_t>(static_cast<int64_t>(os::VolumeBlockSize(folder)), 1);
    if (!os::VolumeSpace(folder, total, free)) return kUnitRemoved;
    if (static_cast<int64_t>(free) < 4 * block) return SpaceMessage(needed, static_cast<int64_t>(free));
    return kInterrupted;
}

// The same for a Pocket-PC folder, from the device's last error and its free space now.
std::string CeFailure(const std::string &folder, int64_t needed, int64_t free) {
    const int error = DeviceLastError();
    if (!ActiveSyncAlive()) return kUnitRemoved;
    const int64_t freeNow = DeviceFolderFree(folder);
    if (error == 112 || (freeNow >= 0 && freeNow < 4 * kDefaultBlock))
        return SpaceMessage(needed, std::max<int64_t>(free, 0));
    if (error == 19) return kReadOnly;
    return kInterrupted;
}

} // namespace

std::string InstallerDownloadName(const std::string &url) {
    return UrlFileName(url);
}

bool LastInstallSucceeded() {
    return lastSucceeded;
}

bool FileCrc32(const std::string &path, uint32_t &crc, int64_t &size) {
    os::InputFile file;
    return file.Open(path) && Crc32Of(file, crc, size);
}

bool CopyFileVerified(const std::string &source, const std::string &destination) {
    os::InputFile in;
    if (!in.Open(source)) return false;
    os::AtomicFile out;
    if (!out.Open(destination)) return false;
    std::vector<unsigned char> buffer(kCopyBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t size = 0;
    while (true) {
        int64_t n = in.Read(buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) break;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        size += n;
        if (!out.Write(buffer.data(), static_cast<std::size_t>(n))) return false;
    }
    // The temporary file is checked as the device holds it; the destination is replaced only after.
    uint32_t backCrc = 0;
    int64_t backSize = 0;
    if (!out.Flush() || !ReadBackCrc32(out.TemporaryPath(), backCrc, backSize) || backSize != size ||
        backCrc != static_cast<uint32_t>(crc))
        return false; // the temporary file goes with `out`
    return out.Commit();
}

int FinishOnDrive(const std::string &mapFolder, int kind, const std::string &recordName, int index) {
    // A drive path ("E:\Europe\") is resolved on the mounted volume; a local folder is used as given.
    std::string folder = mapFolder.size() >= 2 && mapFolder[1] == ':' ? DriveFilePath(mapFolder) : mapFolder;
    for (char &c : folder)
        if (c == '\\') c = '/';
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!os::IsFolder(folder)) return RefuseFinish("Répertoire de destination non présent");
    if (Zip().extractedCount() == 0 || !HasInstallableFile()) return RefuseFinish(kNothingExtracted);
    std::vector<PackFile> files;
    if (!CollectPackFiles(files)) return RefuseFinish(kInterrupted);
    if (os::VolumeReadOnly(folder)) return RefuseFinish(kReadOnly);
    // What an earlier run left here is finished or undone first, and its temporary files go.
    auto device = DrivePackFolder(folder);
    if (!RecoverPackSwap(*device)) return RefuseFinish(kSwapPending);
    RemoveStaleInstallFiles(*device);

    bool recordFailed = false;
    const std::string recordLocal = PrepareRecord(recordName, folder, kind, index, recordFailed);
    if (recordFailed) return EndFinish(false, kInterrupted, recordLocal);
    const int64_t block = static_cast<int64_t>(os::VolumeBlockSize(folder));
    const int64_t needed = PackSpaceNeeded(files, recordLocal, block > 0 ? block : kDefaultBlock);
    uint64_t total = 0, free = 0;
    if (os::VolumeSpace(folder, total, free) && needed > static_cast<int64_t>(free))
        return EndFinish(false, SpaceMessage(needed, static_cast<int64_t>(free)), recordLocal);
    if (!BackupBeforeDriveInstall(folder,
                                  SwapTargets(files, recordLocal.empty() ? "" : RecordFileName(recordName)),
                                  recordLocal.empty() ? "" : RecordFileName(recordName)))
        return EndFinish(false, kNotBackedUp, recordLocal);

    std::string failure;
    const bool ok = DeliverPack(
        *device, files, recordLocal, RecordFileName(recordName), "Génération du fichier d'informations...",
        [&folder](const std::string &source, const std::string &staged) {
            return CopyFileVerified(source, folder + staged);
        },
        [&folder, needed] { return DriveFailure(folder, needed); }, failure);
    return EndFinish(ok, failure, recordLocal);
}

int FinishOnCe(const std::string &mapFolder, int kind, const std::string &recordName, int index) {
    const std::string folder = CeFolder(mapFolder);
    if (!OpenActiveSync()) return RefuseFinish("Répertoire de destination non présent");
    int result = 0;
    std::vector<PackFile> files;
    auto device = CePackFolder(folder);
    if (Zip().extractedCount() == 0 || !HasInstallableFile()) {
        RefuseFinish(kNothingExtracted);
    } else if (!CollectPackFiles(files)) {
        RefuseFinish(kInterrupted);
    } else if (!RecoverPackSwap(*device)) {
        RefuseFinish(kSwapPending);
    } else {
        RemoveStaleInstallFiles(*device);
        bool recordFailed = false;
        const std::string recordLocal = PrepareRecord(recordName, folder, kind, index, recordFailed);
        // The store that holds the map folder: the storage card when the folder is on it.
        const int64_t free = DeviceFolderFree(folder);
        const int64_t needed = PackSpaceNeeded(files, recordLocal, kDefaultBlock);
        if (recordFailed) {
            EndFinish(false, kInterrupted, recordLocal);
        } else if (free >= 0 && needed > free) {
            EndFinish(false, SpaceMessage(needed, free), recordLocal);
        } else if (!BackupBeforeCeInstall(
                       folder, SwapTargets(files, recordLocal.empty() ? "" : RecordFileName(recordName)),
                       recordLocal.empty() ? "" : RecordFileName(recordName))) {
            EndFinish(false, kNotBackedUp, recordLocal);
        } else {
            std::string failure;
            const bool ok = DeliverPack(
                *device, files, recordLocal, RecordFileName(recordName),
                recordName.empty() ? "Génération du fichier d'informations..."
                                   : "Génération du fichier d'installation...",
                [&folder](const std::string &source, const std::string &staged) {
                    return CopyToCeVerified(source, folder + staged);
                },
                [&folder, needed, free] { return CeFailure(folder, needed, free); }, failure);
            result = EndFinish(ok, failure, recordLocal);
        }
    }
    CloseActiveSync();
    return result;
}

namespace {

// ---------------------------------------------------------------- the engine

std::string RecordNameFor(const InstallPlan &plan) {
    switch (plan.content) {
    case Content::Zone:
        return "";
    case Content::Poi:
        return plan.index >= 1 && plan.index <= Site().poiPackCount()
                   ? Site().poiPacks[static_cast<std::size_t>(plan.index)].recordFile
                   : std::string(kNoRecord);
    case Content::Voice:
        return kNoRecord;
    case Content::Archive:
        break;
    }
    return InstallerRecordName(FirstPoiFile());
}

// Drive and Pocket-PC: unpack into temps/unzip/, copy, record. True on success.
bool DeliverByCopy(const InstallPlan &plan, const std::string &archive) {
    if (plan.content == Content::Zone && !os::IsRegularFile(archive)) {
        DrawInstallerFace(BareFileName(archive), "Fichier Zip non présent dans le répertoire", "", true, 0,
                          100);
        return false;
    }
    DrawInstallerFace(BareFileName(archive), "Décompression du Fichier Zip...", "", false, 100, 100);
    const int extracted = ExtractZip(archive, Temps(), 0);
    if (!Zip().failure.empty()) {
        DrawInstallerFace(BareFileName(archive), Zip().failure, "", true, 0, 100);
        return false;
    }
    if (plan.content == Content::Zone && !extracted) {
        DrawInstallerFace(BareFileName(archive), "Erreur de décompression du ZIP", "", true, 0, 100);
        return false;
    }
    Pause(2);
    DrawInstallerFace(BareFileName(archive), "Installation des Fichiers...", "", false, 100, 100);
    const int kind = plan.content == Content::Archive ? 6 : plan.content == Content::Poi ? 5 : plan.kind;
    const std::string record = RecordNameFor(plan);
    const int ok = plan.family == Family::Drive ? FinishOnDrive(plan.target, kind, record, plan.index)
                                                : FinishOnCe(plan.target, kind, record, plan.index);
    Pause(2);
    return ok == 1;
}

// The upload failure face: with the code for a site POI pack, the plain text otherwise.
bool ShowUploadFailure(const InstallPlan &plan, int32_t result) {
    const bool withCode = plan.content == Content::Poi;
    DrawInstallerMessage(withCode ? "Erreur d'envois vers le Tomtom (Erreur: " + std::to_string(result) + ")"
                                  : std::string(kUploadFailed),
                         true);
    Pause(withCode ? 6 : 4);
    return false;
}

// The unit's record of the pack, read afresh before anything is sent: the new record then keeps
// the earlier files whatever page was shown before. A unit without the record reads as an empty
// one; a unit that cannot be read stops the install while it is still untouched.
bool ReadRecordOnUnit(const std::string &record, const std::string &shown, Clock::time_point start) {
    constexpr const char *kReading = "Lecture du fichier d'informations du Tomtom...";
    InstalledPack() = InstalledPackRecord{};
    DownloadJob job;
    if (!PrepareNetworkRecordRead(record, job)) {
        DrawInstallerFace(shown, "Nom du fichier d'informations invalide, installation annulée", record, true,
                          0, 100);
        return false;
    }
    DrawInstallerFace(shown, kReading, "", false, 0, 100);
    const bool finished = RunWorker(
        job, 50, start,
        [&shown](int, const std::string &elapsed) {
            DrawInstallerFace(shown, kReading, "Temps écouler: " + elapsed, false, 0, 100);
        },
        DownloadWork);
    const int32_t result = job.result.load();
    if (finished) TakeNetworkPackRecord(job, 1);
    os::RemoveFile(job.file);
    if (!finished) return false;
    if (result != kDownloadOk && result != 404) {
        DrawInstallerFace(shown, "Lecture du fichier d'informations du Tomtom impossible...",
                          DownloadErrorMessage(result, 1), true, 0, 100);
        Pause(4);
        return false;
    }
    return true;
}

// Waits before asking a busy unit again; true when the user closed the window meanwhile.
bool WaitForBusyUnit() {
    for (int waited = 0; waited < kBusyPauseMs; waited += 100)
        if (WaitInstallerEvent(100)) return true;
    return false;
}

// Sends the pack's record to the unit on a worker; a busy unit is asked again after a pause. The
// upload result (kUploadStopped when the window was closed).
int32_t SendRecordToUnit(const std::string &record, int kind, int index, Clock::time_point start) {
    const std::string picture = MakeNetworkRecordPicture(record, kind, index);
    if (picture.empty()) return kUploadFileUnreadable;
    const int32_t deadlineMs = DeviceRecordDeadlineMs();
    int32_t result = kUploadBusy;
    for (int attempt = 1; attempt <= kRecordAttempts && result == kUploadBusy; ++attempt) {
        if (attempt > 1 && WaitForBusyUnit()) {
            result = kUploadStopped;
            break;
        }
        UploadJob job;
        job.host = DeviceServiceAddress();
        job.path = "/personal/pois";
        job.field = "file";
        job.file = picture;
        job.deadlineMs = deadlineMs;
        // The message face stays: the record is a few KiB.
        if (!RunWorker(
                job, 50, start, [](int, const std::string &) {}, UploadWork)) {
            result = kUploadStopped;
            break;
        }
        result = job.result.load();
    }
    os::RemoveFile(picture);
    return result;
}

// Network: rebuild when asked, upload, record. True on success.
bool DeliverByUpload(const InstallPlan &plan, const std::string &archive, std::string &rebuilt,
                     Clock::time_point start) {
    std::string upload = archive;
    const bool repack = plan.content == Content::Archive || plan.content == Content::Poi;
    if (repack) {
        DrawInstallerFace(BareFileName(archive), "Vérification du Fichier Zip...", "", false, 100, 100);
        upload = rebuilt = RepackZip(archive, Temps(), 0);
        Pause(2);
        if (upload.empty()) {
            DrawInstallerFace(BareFileName(archive),
                              Zip().failure.empty() ? "Fichier Zip illisible ou endommagé" : Zip().failure,
                              "", true, 0, 100);
            return false;
        }
        if (ListZip(upload) && Zip().extractedCount() == 0) {
            DrawInstallerMessage(kNothingExtracted, true);
            Pause(4);
            return false;
        }
    } else if (!ListZip(upload) || !HasInstallableFile()) {
        // Sent as it came: it must at least be an archive holding a file the unit takes, as the
        // drive family requires before copying.
        DrawInstallerMessage(kNothingExtracted, true);
        Pause(4);
        return false;
    }
    const std::string shown = BareFileName(upload);
    // An installer archive's record lists its own files only; the site's packs keep the earlier ones.
    const bool merges = plan.content == Content::Zone || plan.content == Content::Poi;
    const std::string mergedRecord =
        plan.content == Content::Zone ? std::string(kZoneRecordName) : RecordNameFor(plan);
    if (merges && mergedRecord != kNoRecord && !ReadRecordOnUnit(mergedRecord, shown, start)) return false;
    const std::string sentRecord = merges ? mergedRecord : RecordNameFor(plan);
    if (!BackupBeforeNetworkInstall(plan.content == Content::Voice ? kDeviceVoiceFolder : kDevicePoiFolder,
                                    sentRecord == kNoRecord ? "" : NetworkRecordName(sentRecord))) {
        DrawInstallerMessage(kNotBackedUp, true);
        Pause(4);
        return false;
    }

    UploadJob job;
    job.host = DeviceServiceAddress();
    job.path = plan.content == Content::Voice ? "/personal/voices" : "/personal/pois";
    job.field = "file";
    job.file = upload;
    DrawInstallerFace(shown, "Veuillez patienter, Envoi vers le Tomtom", "", false, 0, 100);
    const bool finished = RunWorker(
        job, 50, start,
        [&shown](int percent, const std::string &elapsed) {
            DrawInstallerFace(shown, "Veuillez patienter, Envoi vers le Tomtom", "Temps écouler: " + elapsed,
                              false, percent, 100);
        },
        UploadWork);
    if (!finished) return false;
    const int32_t result = job.result.load();
    if (result != kUploadOk) return ShowUploadFailure(plan, result);
    DrawInstallerFace(shown, "Envoi vers le Tomtom terminé...", "", false, 100, 100);
    Pause(2);
    if (plan.content == Content::Voice) return true;
    DrawInstallerMessage("Génération du fichier d'informations...", false);
    Pause(2);
    ListZip(upload);
    const std::string record = merges ? mergedRecord : RecordNameFor(plan);
    const int kind = plan.content == Content::Archive ? 6 : plan.content == Content::Poi ? 5 : plan.kind;
    if (record != kNoRecord) {
        // Without its record the pack shows as missing and cannot be removed: that is a failure.
        const int32_t sent = SendRecordToUnit(record, kind, plan.index, start);
        if (sent == kUploadStopped) return false;
        if (sent != kUploadOk) return ShowUploadFailure(plan, sent);
    }
    Pause(4);
    return true;
}

int RunInstaller(const InstallPlan &plan) {
    lastSucceeded = false;
    // A site pack without a usable record name would take another pack's record (the danger zones'
    // for an empty one): refused before anything is downloaded, on every family.
    if (plan.content == Content::Poi && !IsBareFileName(RecordNameFor(plan))) {
        ShowError(kBadPackName);
        return 0;
    }
    const std::string temps = Temps();
    if (temps.empty() || !os::MakeFolders(temps.substr(0, temps.size() - 1))) {
        ShowError(kCopierFailure);
        return 0;
    }
    if (!OpenInstallerWindow()) {
        ShowError(kCopierFailure);
        return 0;
    }
    const Clock::time_point start = Clock::now();
    const bool download = !plan.url.empty();
    const std::string shownName = download ? UrlFileName(plan.url) : BareFileName(plan.localFile);
    DrawInstallerFace(shownName, "Veuillez patienter, Téléchargement en cours", "", false, 0, 100);

    DownloadJob job;
    job.url = plan.url;
    job.file = download ? temps + UrlFileName(plan.url) : plan.localFile;
    std::string rebuilt;
    bool transferred = true;
    if (download) {
        transferred = RunWorker(
            job, 100, start,
            [&job, &shownName](int percent, const std::string &elapsed) {
                const int speed = job.speed.load();
                DrawInstallerFace(shownName, "Veuillez patienter, Téléchargement en cours",
                                  "Temps écouler: " + elapsed + " (" +
                                      (speed == 0 ? std::string("???") : std::to_string(speed)) + " Kb/s)",
                                  false, percent, 100);
            },
            DownloadWork);
    }
    if (transferred) {
        const int32_t result = download ? job.result.load() : kDownloadOk;
        if (result != kDownloadOk) {
            DrawInstallerFace(shownName, "Erreur de Téléchargement...", DownloadErrorMessage(result, 1), true,
                              0, 100);
            if (Installer().window >= 0) {
                SetTaskbarProgressState(Installer().window, 4);
                SetTaskbarProgressValue(Installer().window, 100, 100);
            }
            // The error stays until the user closes the window.
            while (!Headless() && !WaitInstallerEvent(100)) {
            }
        } else {
            if (download) {
                DrawInstallerFace(shownName, "Téléchargement terminé...", "", false, 100, 100);
                Pause(2);
            }
            lastSucceeded = plan.family == Family::Network ? DeliverByUpload(plan, job.file, rebuilt, start)
                                                           : DeliverByCopy(plan, job.file);
            // A failure face other than the copy's own stays until the user closes the window.
            if (!lastSucceeded && !Headless() && Installer().face.isError && !Installer().face.message)
                while (!WaitInstallerEvent(100)) {
                }
        }
    }
    // Clean-up: the downloaded and rebuilt archives always go, the user's own file never does.
    if (download) os::RemoveFile(job.file);
    if (!rebuilt.empty() && rebuilt != plan.localFile) os::RemoveFile(rebuilt);
    ClearUnzipFolder(temps + "unzip/");
    os::RemoveEmptyFolder(temps + "unzip");
    CloseInstallerWindow();
    return 1;
}

// Device checks shared by the drive family; fills the plan's family and target. 0 refuses.
int PrepareDriveFamily(InstallPlan &plan, bool voices) {
    if (Devices().selectedDevice < 1 || Devices().selectedDevice > Devices().deviceCount) {
        ShowError(kNoDevice);
        return 0;
    }
    const DeviceRecord &device = SelectedDeviceEntry();
    if (device.kind == kindPocketPc) {
        plan.family = Family::Ce;
        if (!ActiveSyncAlive() && !OpenActiveSync()) return 0;
        std::string folder = CeFolder(device.mapFolder);
        const bool present = !device.mapFolder.empty() && DeviceIsFolder(device.mapFolder);
        const bool voicePresent = !voices || DeviceIsFolder(folder + "voices");
        CloseActiveSync();
        if (!present) {
            ShowError(kNoMap);
            return 0;
        }
        if (!voicePresent) {
            ShowError(kNoVoiceFolder);
            return 0;
        }
        plan.target = voices ? folder + "voices\\" : folder;
        return 1;
    }
    if (device.kind == kindNetwork) {
        plan.family = Family::Network;
        return 1;
    }
    plan.family = Family::Drive;
    std::string folder = device.root.empty()
                             ? std::string()
                             : DriveFilePath(device.root.substr(0, 1) + ":\\" + device.currentMap + "\\");
    if (device.currentMap.empty() || folder.empty() || !os::IsFolder(folder)) {
        ShowError(kNoMap);
        return 0;
    }
    if (folder.back() != '/') folder += '/';
    if (voices) {
        std::string voiceFolder = ResolveInFolder(folder, "voices");
        if (voiceFolder.empty() || !os::IsFolder(voiceFolder)) {
            ShowError(kNoVoiceFolder);
            return 0;
        }
        if (voiceFolder.back() != '/') voiceFolder += '/';
        folder = voiceFolder;
    }
    plan.target = folder;
    return 1;
}

bool HasSelectedDevice() {
    if (DeviceSelected()) return true;
    ShowError(kNoDevice);
    return false;
}

} // namespace

int InstallArchive(const std::string &url, const std::string &localFile) {
    InstallPlan plan;
    plan.content = Content::Archive;
    plan.url = url;
    plan.localFile = localFile;
    if (!PrepareDriveFamily(plan, false)) return 0;
    if (plan.family == Family::Network) return UploadArchive(url, localFile); // the unit takes uploads only
    return RunInstaller(plan);
}

int InstallZonePack(const std::string &url, int kind) {
    InstallPlan plan;
    plan.content = Content::Zone;
    plan.url = url;
    plan.kind = kind;
    if (!PrepareDriveFamily(plan, false)) return 0;
    return RunInstaller(plan);
}

int InstallPoiPack(const std::string &url, int index) {
    if (index < 1 || index > Site().poiPackCount()) {
        ShowError(kNoPackSelected);
        return 0;
    }
    InstallPlan plan;
    plan.content = Content::Poi;
    plan.url = url;
    plan.index = index;
    if (!PrepareDriveFamily(plan, false)) return 0;
    return RunInstaller(plan);
}

int InstallVoice(const std::string &url, int index) {
    if (index < 1 || index > Site().voiceCount()) {
        ShowError(kNoPackSelected);
        return 0;
    }
    InstallPlan plan;
    plan.content = Content::Voice;
    plan.url = url;
    plan.index = index;
    if (!PrepareDriveFamily(plan, true)) return 0;
    return RunInstaller(plan);
}

int UploadZonePack(const std::string &url, int kind) {
    if (!HasSelectedDevice()) return 0;
    InstallPlan plan;
    plan.family = Family::Network;
    plan.content = Content::Zone;
    plan.url = url;
    plan.kind = kind;
    return RunInstaller(plan);
}

int UploadPoiPack(const std::string &url, int index) {
    if (index < 1 || index > Site().poiPackCount()) {
        ShowError(kNoPackSelected);
        return 0;
    }
    if (!HasSelectedDevice()) return 0;
    InstallPlan plan;
    plan.family = Family::Network;
    plan.content = Content::Poi;
    plan.url = url;
    plan.index = index;
    return RunInstaller(plan);
}

int UploadArchive(const std::string &url, const std::string &localFile) {
    if (!HasSelectedDevice()) return 0;
    InstallPlan plan;
    plan.family = Family::Network;
    plan.content = Content::Archive;
    plan.url = url;
    plan.localFile = localFile;
    return RunInstaller(plan);
}

int UploadVoice(const std::string &url, int index) {
    if (index < 1 || index > Site().voiceCount()) {
        ShowError(kNoPackSelected);
        return 0;
    }
    if (!HasSelectedDevice()) return 0;
    InstallPlan plan;
    plan.family = Family::Network;
    plan.content = Content::Voice;
    plan.url = url;
    plan.index = index;
    return RunInstaller(plan);
}

bool OpenInstallerRun() {
    return OpenInstallerWindow();
}

void CloseInstallerRun() {
    CloseInstallerWindow();
}

bool WaitInstallerRunEvent(int ms) {
    return WaitInstallerEvent(ms);
}

bool CopyToDeviceVerified(const std::string &source, const std::string &devicePath) {
    return CopyToCeVerified(source, devicePath);
}

int InstallArchiveOnSelected(const std::string &url, const std::string &localFile) {
    if (SelectedDeviceIsNetwork()) return UploadArchive(url, localFile);
    return InstallArchive(url, localFile);
}
