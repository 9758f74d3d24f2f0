// Back-ups of a unit's content: made before an action replaces or removes files on it, kept within
// bounds per unit, and put back through the journaled swap of the installs.
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_decode.h"
#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_zipfile.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char *kManifestName = "navikit_backup.txt";
constexpr const char *kManifestHead = "# Sauvegarde NaviKit";
// A 4 MiB read cap, used for the manifest and also for saved records and network files read into
// memory on restore.
constexpr int64_t kManifestCap = 4 * 1024 * 1024;
constexpr const char *kScopeAction = "action"; // the files an action touched
constexpr const char *kScopePoi = "poi";       // every POI file and record of the folder
constexpr const char *kScopeAll = "tout";      // every file of the folder

// Linear, case-insensitive membership test over the whole list.
bool Contains(const std::vector<std::string> &names, const std::string &name) {
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string &n) { return SameTextIgnoringCase(n, name); });
}

// Only the name side is lower-cased, so `end` must be given in lower case. The length test is
// strict: a name that is only the extension, such as ".db", does not match.
bool EndsWithNoCase(const std::string &name, const std::string &end) {
    return name.size() > end.size() && os::AsciiLower(name.substr(name.size() - end.size())) == end;
}

// The program's own working files in a unit folder: never saved, never restored, never removed here.
bool IsWorkingFile(const std::string &name) {
    // Names holding ".navikit-", and the swap journal and commit names, belong to the installs'
    // journaled swap.
    if (name.find(".navikit-") != std::string::npos || name == kPackJournalName || name == kPackCommitName)
        return true;
    // "<name>.part<pid>": a copy cut short.
    const std::size_t at = name.rfind(".part");
    return at != std::string::npos && at + 5 < name.size() &&
           name.find_first_not_of("0123456789", at + 5) == std::string::npos;
}

// The "action" scope matches no name here: such folders are driven by their explicit file and
// "gone" lists, not by a scan. "poi" matches by extension; "tout" matches every non-working file.
bool InScope(const std::string &scope, const std::string &name) {
    if (IsWorkingFile(name)) return false;
    if (scope == kScopePoi)
        return EndsWithNoCase(name, ".ov2") || EndsWithNoCase(name, ".bmp") || EndsWithNoCase(name, ".db");
    return scope == kScopeAll;
}

// This word is written into [ACTN] and becomes part of the back-up folder's name in WriteBackup.
// Full, and any value not listed, gives "complète".
std::string ActionWord(BackupAction action) {
    switch (action) {
    case BackupAction::Install:
        return "installation";
    case BackupAction::Uninstall:
        return "désinstallation";
    case BackupAction::QuickFix:
        return "quickfix";
    case BackupAction::Full:
        break;
    }
    return "complète";
}

// ---------------------------------------------------------------- the unit

constexpr const char *kNetPrefix = "net:";

// A network unit's folder through its web service: listing, read, upload (as installs send files)
// and deletion. Each on the main thread; the unit answers small files quickly.
bool NetNames(const std::string &folder, std::vector<std::string> &names) {
    // The listing lands in the shared WebDevice() state, so that state is reset first and read
    // right after.
    ResetWebDevice();
    ListWebFolder(DeviceUrl(folder));
    if (!WebDevice().listingOk) return false;
    // Entries are taken from index 1 on; the entry at index 0 is left out.
    names.assign(WebDevice().DeviceFileList.begin() + 1, WebDevice().DeviceFileList.end());
    return true;
}

bool NetFetch(const std::string &folder, const std::string &name, const std::string &local) {
    DownloadJob job;
    // Only the file name is percent-encoded; the folder is expected in URL form already.
    job.url = DeviceUrl(folder + PercentEncodePath(name));
    job.file = local;
    // Ten times the per-record deadline.
    job.deadlineMs = DeviceRecordDeadlineMs() * 10; // a voice may be a few MiB
    return DownloadUrl(job) == kDownloadOk;
}

bool NetUpload(const std::string &folder, const std::string &local) {
    UploadJob job;
    job.host = DeviceServiceAddress();
    // One trailing slash is dropped unless the folder is "/" alone. Example: "/personal/poi/" is
    // sent as "/personal/poi".
    job.path = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    job.field = "file";
    job.file = local;
    return UploadFile(job) == kUploadOk;
}

// The records of a network unit's POI folder among names: the danger-zone and installer records and
// those of the site's packs.
bool IsNetRecord(const std::string &name) {
    // Fixed names are compared in lower case; the site's packs are compared case-insensitively
    // through their network record names.
    const std::string lower = os::AsciiLower(name);
    if (lower == "geomundo_zdg.bmp" || (lower.rfind("navipoi_", 0) == 0 && EndsWithNoCase(lower, ".bmp")))
        return true;
    // The POI packs are indexed from 1 to poiPackCount() inclusive.
    for (int i = 1; i <= Site().poiPackCount(); ++i)
        if (SameTextIgnoringCase(NetworkRecordName(Site().poiPacks[static_cast<size_t>(i)].recordFile), name))
            return true;
    return false;
}

// The selected unit as back-ups see it: drive units by folders below their root (so that another
// letter next time does not matter), Pocket-PCs by device paths.
struct Unit {
    // Stays false when SelectedUnit finds no usable unit; the other fields are then not to be
    // relied on.
    bool ok = false;
    bool pocketPc = false;
    bool network = false;  // folders are "net:" + a folder of the unit's web service
    std::string serial;    // as the back-up folder names it
    std::string rootLocal; // drive units: the volume's folder, ending in "/"
    std::string map;       // the map folder: drive units relative to the root, Pocket-PCs a device path
};

// Keeps the serial usable as one folder name. Example: "AB 12/x" becomes "AB_12_x". An empty
// serial becomes "inconnu", so every unit gets a folder.
std::string SafeSerial(const std::string &serial) {
    std::string safe;
    for (char c : serial)
        safe +=
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                ? c
                : '_';
    return safe.empty() ? std::string("inconnu") : safe;
}

// An empty folder stays empty, so "no folder" is not turned into a root separator.
std::string WithSlash(std::string folder, char slash) {
    if (!folder.empty() && folder.back() != slash) folder += slash;
    return folder;
}

// Devices are numbered from 1 to deviceCount. Any other selection, or an unsupported kind, returns
// a unit with ok false.
Unit SelectedUnit() {
    Unit unit;
    const DeviceState &state = Devices();
    if (state.selectedDevice < 1 || state.selectedDevice > state.deviceCount) return unit;
    const DeviceRecord &device = SelectedDeviceEntry();
    unit.serial = SafeSerial(device.serialNumber);
    if (device.kind == kindNetwork) {
        unit.network = true;
        // A network unit is always handled through the fixed device POI folder, marked with the
        // "net:" prefix.
        unit.map = std::string(kNetPrefix) + kDevicePoiFolder;
        unit.ok = true;
        return unit;
    }
    if (device.kind == kindPocketPc) {
        unit.pocketPc = true;
        unit.map = WithSlash(device.mapFolder, '\\');
        unit.rootLocal = WithSlash(device.root, '\\'); // the navigator folder, for art\cars
        // Without a map folder the Pocket-PC has nothing to save or restore.
        unit.ok = !device.mapFolder.empty();
        return unit;
    }
    // Only the kinds from kindDrive to kindMemoryCard that have a root are drive units.
    if (device.kind < kindDrive || device.kind > kindMemoryCard || device.root.empty()) return unit;
    // Only the first character of the root is used, as a drive letter, so the root is rebuilt from
    // that letter rather than from any fuller stored path.
    unit.rootLocal = WithSlash(DriveFilePath(device.root.substr(0, 1) + ":\\"), '/');
    unit.map = device.currentMap.empty() ? std::string() : WithSlash(device.currentMap, '/');
    // Requires a resolved root longer than the "/" alone.
    unit.ok = unit.rootLocal.size() > 1;
    return unit;
}

// A folder key of the manifest to the folder of the unit; "" when it is not there.
std::string LocalFolderOf(const Unit &unit, const std::string &key) {
    // An empty key is the root itself. A key that ResolveInFolder cannot find gives "", which
    // callers take as "folder absent".
    if (key.empty()) return unit.rootLocal;
    const std::string local = ResolveInFolder(unit.rootLocal, key);
    return local.empty() ? local : WithSlash(local, '/');
}

// Pocket-PC keys are device paths and are passed through as they are; drive keys are first
// resolved below the root.
std::unique_ptr<PackFolder> FolderOf(const Unit &unit, const std::string &key) {
    if (unit.pocketPc) return CePackFolder(key);
    return DrivePackFolder(LocalFolderOf(unit, key));
}

// The Pocket-PC session for the time of a step: the one already open is used (an install holds
// it), else one is opened and closed again.
class Session {
  public:
    // Drive and network units need no session. For a Pocket-PC, a live session (for example one an
    // install holds) is borrowed, so only a session opened here is closed again by the destructor.
    explicit Session(bool pocketPc) {
        if (!pocketPc || ActiveSyncAlive()) {
            ok_ = true;
            return;
        }
        // `ok_` and `opened_` both take the result of the open.
        ok_ = opened_ = OpenActiveSync() != 0;
    }
    ~Session() {
        if (opened_) CloseActiveSync();
    }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
    bool opened_ = false;
};

// ---------------------------------------------------------------- the manifest

struct SavedFile {
    std::string name;
    // Size and CRC stay 0 until SaveOne measures the copy in the back-up.
    int64_t size = 0;
    uint32_t crc = 0;
};

struct SavedFolder {
    std::string key;
    std::string scope = kScopeAction;
    std::vector<SavedFile> files;
    std::vector<std::string> gone; // names the action added (not there before it)
};

struct Manifest {
    std::string unit, model, map, action, pack, date;
    // Kept next to the formatted date, so back-ups sort by time even if two dates print the same.
    int64_t stamp = 0; // milliseconds since 1970: the order of the back-ups
    std::vector<SavedFolder> folders;
};

// Every line ends in CRLF: the head line, a blank line and the header fields, then for each folder
// a blank line, its key, its scope, its files and its gone names. A file line reads "size CRC
// name", for example "[FILE] 1024 0000ABCD my file.ov2". The name comes last so that it may hold
// spaces.
std::string ManifestText(const Manifest &m) {
    std::string out;
    const auto line = [&out](const std::string &text) { out += text + "\r\n"; };
    line(kManifestHead);
    line("");
    line("[UNIT] " + m.unit);
    line("[MODL] " + m.model);
    line("[MAPS] " + m.map);
    line("[ACTN] " + m.action);
    line("[PACK] " + m.pack);
    line("[DATE] " + m.date);
    line("[STMP] " + std::to_string(m.stamp));
    for (const SavedFolder &folder : m.folders) {
        line("");
        line("[FOLD] " + folder.key);
        line("[SCOP] " + folder.scope);
        for (const SavedFile &file : folder.files) {
            char head[48];
            // The CRC is written as 8 upper-case hex digits; 48 bytes hold the widest long long as
            // well.
            std::snprintf(head, sizeof head, "%lld %08X ", static_cast<long long>(file.size), file.crc);
            line("[FILE] " + std::string(head) + file.name);
        }
        for (const std::string &name : folder.gone)
            line("[GONE] " + name);
    }
    return out;
}

// Fields are added to `m`, so callers pass a fresh Manifest. Each line is a 7-character tag, space
// included, followed by its value. Unknown tags, the head line and short lines are ignored.
bool ParseManifest(const std::string &text, Manifest &m) {
    if (text.rfind(kManifestHead, 0) != 0) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Every line must end in '\n', the last one too. ManifestText ends every line that way, so
        // a file cut off mid-line is rejected.
        if (end == std::string::npos) return false; // cut short
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 7) continue;
        const std::string tag = line.substr(0, 7), value = line.substr(7);
        if (tag == "[UNIT] ") {
            m.unit = value;
        } else if (tag == "[MODL] ") {
            m.model = value;
        } else if (tag == "[MAPS] ") {
            m.map = value;
        } else if (tag == "[ACTN] ") {
            m.action = value;
        } else if (tag == "[PACK] ") {
            m.pack = value;
        } else if (tag == "[DATE] ") {
            m.date = value;
        } else if (tag == "[STMP] ") {
            m.stamp = std::atoll(value.c_str());
        } else if (tag == "[FOLD] ") {
            // [FOLD] opens a folder with the "action" scope by default. [SCOP], [FILE] and [GONE]
            // lines seen before any [FOLD] are ignored.
            m.folders.push_back({value, kScopeAction, {}, {}});
        } else if (tag == "[SCOP] " && !m.folders.empty()) {
            m.folders.back().scope = value;
        } else if (tag == "[FILE] " && !m.folders.empty()) {
            // `a` is the first space and `b` the second. Example "1024 0000ABCD my file.ov2": a =
            // 4, b = 13, size "1024", CRC "0000ABCD", name "my file.ov2".
            const std::size_t a = value.find(' '), b = a == std::string::npos ? a : value.find(' ', a + 1);
            // Fails when there is no second space or no name after it.
            if (b == std::string::npos || b + 1 >= value.size()) return false;
            SavedFile file{
                value.substr(b + 1), std::atoll(value.substr(0, a).c_str()),
                static_cast<uint32_t>(std::strtoul(value.substr(a + 1, b - a - 1).c_str(), nullptr, 16))};
            // A name that IsBareFileName rejects, or a negative size, fails the whole manifest, so
            // the back-up is not listed or restored at all.
            if (!IsBareFileName(file.name) || file.size < 0) return false;
            m.folders.back().files.push_back(file);
        } else if (tag == "[GONE] " && !m.folders.empty()) {
            if (!IsBareFileName(value)) return false;
            m.folders.back().gone.push_back(value);
        }
    }
    // A manifest without a unit or an action is rejected even when it is complete.
    return !m.unit.empty() && !m.action.empty();
}

bool ReadManifest(const std::string &folder, Manifest &m) {
    std::string text;
    return os::ReadWholeFile(folder + kManifestName, text, kManifestCap) && ParseManifest(text, m);
}

// Where a saved file is kept: one sub-folder per unit folder.
std::string SavedPath(const std::string &backup, std::size_t folderIndex, const std::string &name) {
    return backup + "fichiers/" + std::to_string(folderIndex + 1) + "/" + name;
}

// ---------------------------------------------------------------- the back-up folders

std::string UnitBackupFolder(const std::string &serial) {
    // BackupFolder() ends in "/" and the serial has been through SafeSerial, so this is one folder
    // per unit.
    return BackupFolder() + serial + "/";
}

// The sum of the recorded sizes; ListBackups reports it and PruneBackups measures its budget with
// it.
int64_t SavedSize(const Manifest &m) {
    int64_t size = 0;
    for (const auto &folder : m.folders)
        for (const auto &file : folder.files)
            size += file.size;
    return size;
}

// The stamp and the text come from the same instant, so they always agree.
std::string Now(const char *format, int64_t &stamp) {
    const auto now = std::chrono::system_clock::now();
    stamp = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// ---------------------------------------------------------------- making one

// Copies one file of the unit into the back-up through the verified copy; a Pocket-PC's file comes
// through the session into the working folder first.
bool SaveOne(const Unit &unit, const std::string &key, const std::string &name,
             const std::string &destination, SavedFile &saved) {
    // Creates the destination's parent folder. Destinations come from SavedPath, so they always
    // contain a '/'.
    if (!os::MakeFolders(destination.substr(0, destination.rfind('/')))) return false;
    std::string source;
    bool fetched = false;
    if (unit.network) {
        // One temporary name serves every file; each one is removed after its copy into the
        // back-up.
        source = DeviceTempFolder() + "sauvegarde.tmp";
        // DeviceTempFolder() ends in a separator, which is cut off before creating it. The "net:"
        // prefix is stripped from the key to get the unit's folder.
        if (!os::MakeFolders(DeviceTempFolder().substr(0, DeviceTempFolder().size() - 1)) ||
            !NetFetch(key.substr(std::string(kNetPrefix).size()), name, source)) {
            // Drops whatever part of the download arrived.
            os::RemoveFile(source);
            return false;
        }
        fetched = true;
    } else if (unit.pocketPc) {
        source = DeviceTempFolder() + "sauvegarde.tmp";
        if (!os::MakeFolders(DeviceTempFolder().substr(0, DeviceTempFolder().size() - 1)) ||
            !CopyFromDevice(key + name, source))
            return false;
        fetched = true;
    } else {
        // Drive files are read in place, from the folder the key resolves to.
        source = LocalFolderOf(unit, key) + name;
    }
    bool ok = CopyFileVerified(source, destination);
    if (fetched) os::RemoveFile(source);
    // Size and CRC are measured on the copy in the back-up, so the manifest describes exactly what
    // DamagedFile will check later.
    ok = ok && FileCrc32(destination, saved.crc, saved.size);
    saved.name = name;
    return ok;
}

int64_t SourceSize(const Unit &unit, const std::string &key, const std::string &name) {
    if (unit.pocketPc || unit.network) return 0; // the session gives sizes only by listing: checked as copied
    return std::max<int64_t>(os::FileSize(LocalFolderOf(unit, key) + name), 0);
}

// Why a back-up could not be made, for the question.
std::string BackupProblem(const std::string &folder, int64_t needed, const std::string &failedFile) {
    uint64_t total = 0, free = 0;
    if (os::VolumeSpace(folder, total, free) && static_cast<int64_t>(free) < needed + 1024 * 1024)
        return "espace insuffisant sur l'ordinateur : " + FormatSize(static_cast<double>(needed), 1) +
               " nécessaires, " + FormatSize(static_cast<double>(free), 1) + " disponibles";
    return failedFile.empty() ? "dossier de sauvegarde inaccessible"
                              : "copie impossible de « " + failedFile + " »";
}

// Makes the back-up; "" when done, else why not (the partial folder is gone again).
std::string WriteBackup(const Unit &unit, Manifest &m, std::string &made) {
    // The steps are: estimate the size, create the unit folder, check space, choose a unique name,
    // create the back-up folder, open the session, copy each file, and write the manifest last.
    // `m` receives the sizes and CRCs.
    const std::string unitFolder = UnitBackupFolder(unit.serial);
    int64_t needed = 0;
    for (const auto &folder : m.folders)
        for (const auto &file : folder.files)
            needed += SourceSize(unit, folder.key, file.name);
    if (!os::MakeFolders(unitFolder.substr(0, unitFolder.size() - 1)))
        return BackupProblem(BackupFolder().substr(0, BackupFolder().size() - 1), needed, "");
    uint64_t total = 0, free = 0;
    if (os::VolumeSpace(unitFolder, total, free) && static_cast<int64_t>(free) < needed + 1024 * 1024)
        return BackupProblem(unitFolder, needed, "");
    // Colons cannot appear in folder names on every volume; for example a time "12:30:05" becomes
    // "12-30-05".
    std::string base = m.date;
    for (char &c : base)
        if (c == ':') c = '-';
    std::string name = base + " " + m.action;
    // An existing name gets a counter starting at 2: "<date> installation", then "<date>
    // installation 2", "<date> installation 3".
    for (int n = 2; os::PathExists(unitFolder + name); ++n)
        name = base + " " + m.action + " " + std::to_string(n);
    const std::string backup = unitFolder + name + "/";
    if (!os::MakeFolders(backup.substr(0, backup.size() - 1))) return BackupProblem(unitFolder, needed, "");
    Session session(unit.pocketPc);
    if (!session.ok()) {
        os::RemoveTree(backup.substr(0, backup.size() - 1));
        return "le GPS ne répond plus";
    }
    std::string failed;
    // Stops at the first file that fails: `break` leaves the folder, and the outer test leaves the
    // loop.
    for (std::size_t i = 0; i < m.folders.size() && failed.empty(); ++i)
        for (SavedFile &file : m.folders[i].files)
            if (!SaveOne(unit, m.folders[i].key, file.name, SavedPath(backup, i, file.name), file)) {
                failed = file.name;
                break;
            }
    // The manifest last: a folder without it is a back-up cut short, never listed.
    if (!failed.empty() || !os::WriteFileAtomic(backup + kManifestName, ManifestText(m))) {
        os::RemoveTree(backup.substr(0, backup.size() - 1));
        return BackupProblem(unitFolder, needed, failed.empty() ? std::string(kManifestName) : failed);
    }
    // Flushes the unit folder, so the new back-up persists before the action goes on to change the
    // unit.
    os::SyncFolder(unitFolder);
    made = backup;
    return {};
}

Manifest NewManifest(const Unit &unit, BackupAction action, const std::string &pack) {
    Manifest m;
    m.unit = unit.serial;
    m.model = SelectedDeviceEntry().deviceName;
    // A Pocket-PC's map is its device path; other units record the map the device entry reports.
    m.map = unit.pocketPc ? unit.map : SelectedDeviceEntry().currentMap;
    m.action = ActionWord(action);
    m.pack = pack;
    m.date = Now("%Y-%m-%d %H:%M:%S", m.stamp);
    return m;
}

// Cleared at the start of each BackupBeforeChange and set only by GoOnWithout.
bool declined = false; // the last action that needed a back-up was given up without one

// Asks whether to go on without a back-up; true for yes.
bool GoOnWithout(BackupAction action, const std::string &problem) {
    // Any action other than Install and Uninstall gets the GPSQuickFix wording.
    const char *before = action == BackupAction::Install     ? "l'installation"
                         : action == BackupAction::Uninstall ? "la désinstallation"
                                                             : "la mise à jour GPSQuickFix";
    const std::string text = "La sauvegarde du GPS avant " + std::string(before) +
                             " n'a pas pu être faite (" + problem + ").\r\n\r\nContinuer sans sauvegarde ?";
    // Any answer other than yes counts as declining, and the action is given up.
    declined = ui::MessageRequester(kApplicationTitle, text, ui::Buttons::YesNo, ui::Icon::Question) !=
               ui::AnswerYes;
    return !declined;
}

// The folder key of a folder of the selected unit; false when the folder is not on it.
bool KeyOf(const Unit &unit, const std::string &folder, std::string &key) {
    // A network folder counts only below "/personal/". The key is still set when it does not.
    if (unit.network) {
        key = kNetPrefix + WithSlash(folder, '/');
        return folder.rfind("/personal/", 0) == 0;
    }
    // Any absolute device path, one starting with a backslash, belongs to the Pocket-PC.
    if (unit.pocketPc) {
        key = WithSlash(folder, '\\');
        return !key.empty() && key[0] == '\\';
    }
    const std::string local = WithSlash(folder, '/');
    // A drive folder must lie below the unit's root, compared case-sensitively. Example: root "R/"
    // and folder "R/maps/eu" give the key "maps/eu/".
    if (local.size() < unit.rootLocal.size() || local.compare(0, unit.rootLocal.size(), unit.rootLocal) != 0)
        return false;
    key = local.substr(unit.rootLocal.size());
    return true;
}

// ---------------------------------------------------------------- restoring one

// The [FILE] names of a plain record's text.
std::vector<std::string> RecordFiles(const std::string &text) {
    std::vector<std::string> names;
    for (const std::string &line : TextLines(text)) {
        // File names in records are ANSI and are converted to UTF-8 so they can be compared with
        // the unit's names.
        if (line.rfind("[FILE] ", 0) == 0) names.push_back(os::AnsiToUtf8(line.substr(7)));
    }
    return names;
}

std::vector<std::string> RecordFilesOf(PackFolder &folder, const std::string &name) {
    std::string text;
    // A missing or unreadable record names nothing.
    if (!folder.Exists(name) || !folder.ReadFile(name, text)) return {};
    return RecordFiles(text);
}

// The unit's file of that name, as the folder spells it; "" when none.
std::string PresentName(const std::vector<std::string> &present, const std::string &name) {
    // Case-insensitive. The unit's own spelling is returned, so removals and deletions name the
    // file exactly as it exists.
    for (const auto &p : present)
        if (SameTextIgnoringCase(p, name)) return p;
    return {};
}

// What the restore takes away in one folder: what the action added, the files the pack's record on
// the unit names beyond the saved record (a later install's), or for a whole back-up every file of
// its kind that it does not hold. `recordText` gives a record's text from its bytes (plain, or after
// a network unit's picture), `onUnit` the bytes of a file on the unit.
template <typename OnUnit>
std::vector<std::string> Removals(const std::vector<std::string> &present, const SavedFolder &saved,
                                  const std::string &backup, std::size_t index, bool network, OnUnit onUnit) {
    std::vector<std::string> kept;
    for (const auto &file : saved.files)
        kept.push_back(file.name);
    std::vector<std::string> removals;
    // A name is removed only when it is on the unit, is not a working file, is not among the saved
    // files (those are written back anyway), and is not listed already.
    const auto remove = [&](const std::string &name) {
        const std::string real = PresentName(present, name);
        if (!real.empty() && !IsWorkingFile(real) && !Contains(kept, real) && !Contains(removals, real))
            removals.push_back(real);
    };
    // Whole back-ups take the folder back to the saved set for their scope: every present file of
    // that kind that the back-up does not hold is removed.
    if (saved.scope != kScopeAction) {
        for (const auto &name : present)
            if (InScope(saved.scope, name)) remove(name);
        return removals;
    }
    for (const auto &name : saved.gone)
        remove(name);
    // A network unit keeps its records in pictures identified by IsNetRecord; other units use
    // ".db" files.
    const auto isRecord = [network](const std::string &name) {
        return network ? IsNetRecord(name) : EndsWithNoCase(name, ".db");
    };
    const auto filesOf = [network](const std::string &bytes) {
        return RecordFiles(network ? RecordTextOfPicture(bytes) : bytes);
    };
    // Records to compare are the saved ones and the ones the action added.
    std::vector<std::string> records;
    for (const auto &name : kept)
        if (isRecord(name)) records.push_back(name);
    for (const auto &name : saved.gone)
        if (isRecord(name)) records.push_back(name);
    // Example: the saved record names a and b, and the unit's record now names a, b and c, so c is
    // removed unless it was saved. For a record the action added, `before` is empty, so everything
    // it names is removed.
    for (const auto &record : records) {
        std::vector<std::string> before;
        if (Contains(kept, record)) {
            std::string bytes;
            // If the saved copy cannot be read, `before` stays empty and every file the unit's
            // record names becomes a removal candidate.
            os::ReadWholeFile(SavedPath(backup, index, record), bytes, kManifestCap);
            before = filesOf(bytes);
        }
        const std::string real = PresentName(present, record);
        // A record no longer on the unit has nothing left to compare against.
        if (real.empty()) continue;
        for (const auto &name : filesOf(onUnit(real)))
            if (!Contains(before, name)) remove(name);
    }
    return removals;
}

// The first saved file that no longer matches the manifest; "" when all do.
std::string DamagedFile(const std::string &backup, const Manifest &m) {
    // Runs before anything on the unit is touched. A file that is missing, unreadable, or differs
    // in size or CRC stops the restore.
    for (std::size_t i = 0; i < m.folders.size(); ++i)
        for (const SavedFile &file : m.folders[i].files) {
            uint32_t crc = 0;
            // Starting at -1 means a failed read can never pass as a matching empty file.
            int64_t size = -1;
            if (!FileCrc32(SavedPath(backup, i, file.name), crc, size) || size != file.size ||
                crc != file.crc)
                return file.name;
        }
    return {};
}

constexpr const char *kRestoreFailed = "Une erreur est survenue, Restauration interrompue";

// One folder through the journaled swap: stage the saved files, then swap them in with the
// removals. "" on success, else the failure.
std::string RestoreFolder(const Unit &unit, const std::string &backup, const Manifest &m, std::size_t index,
                          int &done, int total) {
    // Drive units need the target folder resolvable. It is created when it is missing, for example
    // when the action created the folder the back-up covers.
    const SavedFolder &saved = m.folders[index];
    if (!unit.pocketPc) {
        const std::string local = LocalFolderOf(unit, saved.key);
        if (local.empty() || (!os::IsFolder(local) && !os::MakeFolders(local.substr(0, local.size() - 1))))
            return "Répertoire de destination non présent";
    }
    auto folder = FolderOf(unit, saved.key);
    // Recovery of any earlier, unfinished swap in this folder comes first. When it fails, the
    // restore stops before any change.
    if (!RecoverPackSwap(*folder))
        return "Une autre installation est en cours ou n'a pu être terminée sur le GPS, Restauration "
               "interrompue";
    RemoveStaleInstallFiles(*folder);
    const std::vector<std::string> removals =
        Removals(folder->FileNames(), saved, backup, index, false, [&folder](const std::string &name) {
            std::string bytes;
            folder->ReadFile(name, bytes);
            return bytes;
        });
    // The records last, as an install puts them, and the ephemeris description after its data.
    const auto describes = [](const std::string &name) {
        return EndsWithNoCase(name, ".db") || os::AsciiLower(name) == "ee_meta.txt";
    };
    std::vector<std::string> targets;
    for (const auto &file : saved.files)
        if (!describes(file.name)) targets.push_back(file.name);
    for (const auto &file : saved.files)
        if (describes(file.name)) targets.push_back(file.name);
    // Nothing to write or remove succeeds without opening a journal.
    if (targets.empty() && removals.empty()) return {};
    // The journal covers both the files to swap in and the files to remove.
    if (!BeginPackSwap(*folder, targets, removals)) return kRestoreFailed;
    // The process id becomes part of the staged names, which IsWorkingFile recognizes as
    // ".part<pid>" style leftovers.
    const int pid = os::CurrentProcessId();
    const std::string local = unit.pocketPc ? saved.key : LocalFolderOf(unit, saved.key);
    for (const auto &file : saved.files) {
        // A signalled stop is treated like a failed copy. The wait is 50 ms with a user interface
        // and none without one.
        const bool stopped = WaitInstallerRunEvent(ui::IsInitialised() ? 50 : 0);
        const std::string staged = StagedPackName(file.name, pid);
        const bool ok =
            !stopped &&
            (unit.pocketPc ? CopyToDeviceVerified(SavedPath(backup, index, file.name), local + staged)
                           : CopyFileVerified(SavedPath(backup, index, file.name), local + staged));
        if (!ok) {
            // Drops the swap begun for the targets before reporting.
            AbandonPackSwap(*folder, targets);
            return kRestoreFailed;
        }
        // `done` runs across every folder, so progress counts the whole restore.
        DrawInstallerFace(file.name, "Restauration des Fichiers...", "", false, ++done, total);
    }
    return SwapPackIn(*folder, targets) ? std::string() : std::string(kRestoreFailed);
}

// The bytes of a file of a network unit's folder; "" when it cannot be read.
std::string NetBytes(const std::string &folder, const std::string &name) {
    // Uses its own temporary name, distinct from SaveOne's. The copy is always removed, and any
    // failure gives "".
    const std::string local = DeviceTempFolder() + "sauvegarde-lecture.tmp";
    std::string bytes;
    if (os::MakeFolders(DeviceTempFolder().substr(0, DeviceTempFolder().size() - 1)) &&
        NetFetch(folder, name, local))
        os::ReadWholeFile(local, bytes, kManifestCap);
    os::RemoveFile(local);
    return bytes;
}

// A network unit's folder: the saved files uploaded as installs send them (the records last), then
// what the action added deleted. The unit offers no rename, so this is no swap: a failure stops it
// where it is and says so.
std::string RestoreNetFolder(const Manifest &m, const std::string &backup, std::size_t index, int &done,
                             int total) {
    const SavedFolder &saved = m.folders[index];
    // Strips "net:" to get the unit's folder path.
    const std::string folder = saved.key.substr(std::string(kNetPrefix).size());
    constexpr const char *kNoAnswer = "Le GPS ne répond pas, Restauration interrompue";
    std::vector<std::string> present;
    // Failing to list stops before anything is uploaded or deleted.
    if (!NetNames(folder, present)) return kNoAnswer;
    const std::vector<std::string> removals =
        Removals(present, saved, backup, index, true,
                 [&folder](const std::string &name) { return NetBytes(folder, name); });
    // Pointers into `saved.files`, which does not change while they are used.
    std::vector<const SavedFile *> order;
    for (const auto &file : saved.files)
        if (!IsNetRecord(file.name)) order.push_back(&file);
    for (const auto &file : saved.files)
        if (IsNetRecord(file.name)) order.push_back(&file);
    for (const SavedFile *file : order) {
        // A stop request leaves the files uploaded so far in place.
        if (WaitInstallerRunEvent(ui::IsInitialised() ? 50 : 0)) return kRestoreFailed;
        if (!NetUpload(folder, SavedPath(backup, index, file->name))) return kNoAnswer;
        DrawInstallerFace(file->name, "Restauration des Fichiers...", "", false, ++done, total);
    }
    // Deletions come only after every upload succeeded; a non-zero result from DeleteOnDevice
    // counts as no answer.
    for (const auto &name : removals)
        if (DeleteOnDevice(DeviceServiceAddress(), folder, name) != 0) return kNoAnswer;
    return {};
}

} // namespace

// ---------------------------------------------------------------- public face

bool BackupDeclined() {
    // Meaningful only after one of the BackupBefore calls.
    return declined;
}

std::string BackupFolder() {
    // Always ends in "/".
    return Shell().workFolder + "navikit/backup/";
}

// Lists only the selected unit's back-ups, skipping folders whose manifest is missing or
// unparsable. Sorted newest stamp first, with ties broken by folder name, descending.
std::vector<BackupEntry> ListBackups() {
    std::vector<BackupEntry> list;
    const Unit unit = SelectedUnit();
    if (!unit.ok) return list;
    const std::string unitFolder = UnitBackupFolder(unit.serial);
    for (const auto &name : os::FolderNames(unitFolder)) {
        Manifest m;
        if (!os::IsFolder(unitFolder + name) || !ReadManifest(unitFolder + name + "/", m)) continue;
        list.push_back({unitFolder + name + "/", name, m.date, m.action, m.pack, SavedSize(m), m.stamp});
    }
    std::sort(list.begin(), list.end(), [](const BackupEntry &a, const BackupEntry &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.name > b.name;
    });
    return list;
}

// First deletes folders that have no manifest. Then, walking from newest to oldest, it removes
// every back-up beyond the kept count, and every one once the running size passes the limit.
void PruneBackups() {
    const Unit unit = SelectedUnit();
    if (!unit.ok) return;
    const std::string unitFolder = UnitBackupFolder(unit.serial);
    // Folders without a manifest are back-ups cut short.
    for (const auto &name : os::FolderNames(unitFolder))
        if (os::IsFolder(unitFolder + name) && !os::PathExists(unitFolder + name + "/" + kManifestName))
            os::RemoveTree(unitFolder + name);
    const std::vector<BackupEntry> list = ListBackups(); // newest first
    const Settings &settings = CurrentSettings();
    // Both settings are raised to at least 1. Example: keep 3, limit 100 MiB, sizes 60, 30 and 20
    // MiB. Indexes 0 and 1 stay (90 MiB), and index 2 goes because 110 exceeds 100. The running
    // total includes removed back-ups, so every older one goes too.
    const int64_t room = int64_t{std::max(settings.backupMaxMiB, 1)} * 1024 * 1024;
    int64_t used = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        used += list[i].size;
        // The newest always stays: it is the one the action just relied on.
        if (i > 0 && (static_cast<int>(i) >= std::max(settings.backupKeep, 1) || used > room))
            os::RemoveTree(list[i].folder.substr(0, list[i].folder.size() - 1));
    }
    os::SyncFolder(unitFolder);
}

bool BackupBeforeChange(BackupAction action, const std::string &pack, const std::string &folder,
                        const std::vector<std::string> &replaced, const std::vector<std::string> &added) {
    // Cleared first, so BackupDeclined reflects only this call.
    declined = false;
    const Unit unit = SelectedUnit();
    std::string key;
    // True lets the action proceed: a folder outside the unit needs no back-up.
    if (!unit.ok || !KeyOf(unit, folder, key)) return true; // not a unit's folder: nothing to keep
    SavedFolder saved{key, kScopeAction, {}, {}};
    // Working files and names that are not bare are skipped, and duplicates are dropped
    // case-insensitively.
    for (const auto &name : replaced)
        if (!IsWorkingFile(name) && IsBareFileName(name) &&
            std::none_of(saved.files.begin(), saved.files.end(),
                         [&name](const SavedFile &f) { return SameTextIgnoringCase(f.name, name); }))
            saved.files.push_back({name, 0, 0});
    // An action that only adds files saves nothing, and its added names are not recorded either.
    if (saved.files.empty()) return true; // nothing replaced or removed
    for (const auto &name : added)
        if (IsBareFileName(name) && !Contains(saved.gone, name)) saved.gone.push_back(name);
    Manifest m = NewManifest(unit, action, pack);
    m.folders.push_back(saved);
    std::string made;
    const std::string problem = WriteBackup(unit, m, made);
    // The user's answer decides whether the action goes on.
    if (!problem.empty()) return GoOnWithout(action, problem);
    // Pruning never removes the back-up just made, since it is the newest.
    PruneBackups();
    return true;
}

bool BackupBeforeDriveInstall(const std::string &folder, const std::vector<std::string> &targets,
                              const std::string &pack) {
    std::vector<std::string> replaced, added;
    // `folder` must end in a separator; targets that exist are saved, and the others are recorded
    // as added.
    for (const auto &name : targets)
        (os::PathExists(folder + name) ? replaced : added).push_back(name);
    return BackupBeforeChange(BackupAction::Install, pack, folder, replaced, added);
}

bool BackupBeforeCeInstall(const std::string &folder, const std::vector<std::string> &targets,
                           const std::string &pack) {
    std::vector<std::string> replaced, added;
    for (const auto &name : targets)
        (DeviceFileExists(folder + name) ? replaced : added).push_back(name);
    return BackupBeforeChange(BackupAction::Install, pack, folder, replaced, added);
}

// A record that an uninstall of `removed` takes away: it names one of them, or none of its files
// remains afterwards (the uninstaller then drops it as emptied).
static bool GoesWith(const std::vector<std::string> &named, const std::vector<std::string> &removed,
                     const std::vector<std::string> &present) {
    // Example: a record naming {a, b} with {a} removed goes with the uninstall. A record naming
    // {x} when x is absent goes too, since nothing it names remains. A record naming nothing never
    // goes.
    if (std::any_of(removed.begin(), removed.end(),
                    [&named](const std::string &f) { return Contains(named, f); }))
        return true;
    return !named.empty() && std::none_of(named.begin(), named.end(), [&](const std::string &f) {
        return Contains(present, f) && !Contains(removed, f);
    });
}

bool BackupBeforeNetworkInstall(const std::string &folder, const std::string &record) {
    if (!SelectedUnit().network) return true;
    std::vector<std::string> names;
    // Extracted files are read from index 1, and only installable ones are counted.
    for (std::size_t i = 1; i < Zip().ExtractedFiles.size(); ++i)
        if (IsInstallableFile(Zip().ExtractedFiles[i]))
            names.push_back(BareFileName(Zip().ExtractedFiles[i]));
    // The record is itself written by the install, so it is saved or marked added like the rest,
    // and it names the pack.
    if (!record.empty()) names.push_back(record);
    std::vector<std::string> present, replaced, added;
    if (!NetNames(folder, present)) return GoOnWithout(BackupAction::Install, "le GPS ne répond pas");
    for (const auto &name : names) {
        const std::string real = PresentName(present, name);
        // Replaced files use the unit's spelling so the download finds them.
        if (!real.empty())
            replaced.push_back(real);
        else
            added.push_back(name);
    }
    return BackupBeforeChange(BackupAction::Install, record, folder, replaced, added);
}

bool BackupBeforeQuickFix(const std::string &ephemFolder, const std::vector<std::string> &names) {
    const std::string folder = WithSlash(ephemFolder, '/');
    std::vector<std::string> replaced, added;
    for (const auto &name : names)
        (os::IsRegularFile(folder + name) ? replaced : added).push_back(name);
    return BackupBeforeChange(BackupAction::QuickFix, "", folder, replaced, added);
}

// Saves the present files to be removed, plus the records that go with them, before an uninstall.
bool BackupBeforeUninstall(const std::vector<std::string> &files) {
    const Unit unit = SelectedUnit();
    // Without a map folder there is nothing to save.
    if (!unit.ok || unit.map.empty()) return true;
    if (unit.network) {
        std::vector<std::string> present, saved;
        if (!NetNames(kDevicePoiFolder, present))
            return GoOnWithout(BackupAction::Uninstall, "le GPS ne répond pas");
        for (const auto &name : files)
            if (const std::string real = PresentName(present, name); !real.empty()) saved.push_back(real);
        std::string pack;
        for (const auto &name : present)
            if (IsNetRecord(name) && !Contains(saved, name)) {
                const std::vector<std::string> named =
                    RecordFiles(RecordTextOfPicture(NetBytes(kDevicePoiFolder, name)));
                if (GoesWith(named, saved, present)) {
                    saved.push_back(name);
                    pack += (pack.empty() ? "" : ", ") + name;
                }
            }
        return BackupBeforeChange(BackupAction::Uninstall, pack, kDevicePoiFolder, saved, {});
    }
    // A drive map folder that no longer resolves means there is nothing on the unit to save.
    const std::string folder = unit.pocketPc ? unit.map : LocalFolderOf(unit, unit.map);
    if (folder.empty()) return true;
    Session session(unit.pocketPc);
    if (!session.ok()) return GoOnWithout(BackupAction::Uninstall, "le GPS ne répond plus");
    auto device = FolderOf(unit, unit.map);
    const std::vector<std::string> present = device->FileNames();
    std::vector<std::string> saved, records;
    for (const auto &name : files)
        if (const std::string real = PresentName(present, name); !real.empty()) saved.push_back(real);
    // The records naming a removed file go with it (the uninstaller drops a record left empty).
    for (const auto &name : present)
        if (EndsWithNoCase(name, ".db") && !Contains(saved, name)) {
            const std::vector<std::string> named = RecordFilesOf(*device, name);
            if (GoesWith(named, saved, present)) records.push_back(name);
        }
    std::string pack;
    for (const auto &record : records)
        pack += (pack.empty() ? "" : ", ") + record;
    // Records going with the uninstall are saved as replaced files, and they are restored with the
    // rest.
    saved.insert(saved.end(), records.begin(), records.end());
    return BackupBeforeChange(BackupAction::Uninstall, pack, folder, saved, {});
}

// Saves whole folders of the selected unit, one manifest folder per place, with a scope each.
// Returns 1 on success and 0 after showing an error.
int MakeFullBackup() {
    const Unit unit = SelectedUnit();
    if (!unit.ok) {
        ShowError("Erreur: Aucun Périphérique n'est actuellement sélectionné ...");
        return 0;
    }
    Session session(unit.pocketPc);
    if (!session.ok()) {
        ShowError("Sauvegarde impossible : le GPS ne répond plus.");
        return 0;
    }
    Manifest m = NewManifest(unit, BackupAction::Full, "");
    std::vector<std::pair<std::string, std::string>> places; // key, scope
    if (unit.network) {
        places = {{unit.map, kScopePoi},
                  {std::string(kNetPrefix) + kDeviceVoiceFolder, kScopeAll},
                  {std::string(kNetPrefix) + "/personal/cars/", kScopeAll}};
    } else if (unit.pocketPc) {
        places = {{unit.map, kScopePoi},
                  {unit.map + "voices\\", kScopeAll},
                  {unit.rootLocal + "art\\cars\\", kScopeAll}};
    } else {
        // Drive units add the map folders only when a map is known; "art/cars/" and "ephem/" are
        // relative to the root and always tried.
        if (!unit.map.empty()) places = {{unit.map, kScopePoi}, {unit.map + "voices/", kScopeAll}};
        places.push_back({"art/cars/", kScopeAll});
        places.push_back({"ephem/", kScopeAll});
    }
    for (const auto &[key, scope] : places) {
        std::vector<std::string> names;
        if (unit.network) {
            if (!NetNames(key.substr(std::string(kNetPrefix).size()), names)) {
                ShowError("Sauvegarde impossible : le GPS ne répond pas.");
                return 0;
            }
        } else if (unit.pocketPc ? DeviceIsFolder(key.substr(0, key.size() - 1)) != 0
                                 : os::IsFolder(LocalFolderOf(unit, key))) {
            names = FolderOf(unit, key)->FileNames();
        } else {
            continue;
        }
        SavedFolder saved{key, scope, {}, {}};
        for (const auto &name : names)
            if (InScope(scope, name) && IsBareFileName(name)) saved.files.push_back({name, 0, 0});
        m.folders.push_back(saved);
    }
    std::string made;
    const std::string problem = WriteBackup(unit, m, made);
    if (!problem.empty()) {
        ShowError("Sauvegarde impossible : " + problem + ".");
        return 0;
    }
    PruneBackups();
    ShowInfo("Sauvegarde réalisée : " +
             made.substr(BackupFolder().size(), made.size() - BackupFolder().size() - 1));
    return 1;
}

// Checks the manifest, the unit's serial and every saved file before touching the unit. It then
// restores the folders in manifest order and stops at the first failure.
int RestoreBackup(const std::string &backupFolder) {
    const std::string backup = WithSlash(backupFolder, '/');
    const Unit unit = SelectedUnit();
    if (!unit.ok) {
        ShowError("Erreur: Aucun Périphérique n'est actuellement sélectionné ...");
        return 0;
    }
    Manifest m;
    if (!ReadManifest(backup, m)) {
        ShowError(
            "Sauvegarde illisible ou incomplète : restauration refusée, rien n'a été modifié sur le GPS.");
        return 0;
    }
    // The manifest's serial has been through SafeSerial, just like the unit's.
    if (m.unit != unit.serial) {
        ShowError("Cette sauvegarde a été faite sur un autre GPS (" + m.unit +
                  ") : restauration refusée, rien n'a été modifié sur le GPS.");
        return 0;
    }
    if (const std::string damaged = DamagedFile(backup, m); !damaged.empty()) {
        ShowError("Sauvegarde endommagée : le fichier « " + damaged +
                  " » ne correspond plus à celui qui a été sauvegardé. Restauration refusée, rien n'a été "
                  "modifié sur le GPS.");
        return 0;
    }
    Session session(unit.pocketPc);
    if (!session.ok()) {
        ShowError("Restauration impossible : le GPS ne répond plus.");
        return 0;
    }
    if (!OpenInstallerRun()) {
        ShowError("Erreur interne du copieur de la Navi-Kit.");
        return 0;
    }
    int total = 0, done = 0;
    // The progress total is kept at least 1 below, so an empty back-up still draws.
    for (const auto &folder : m.folders)
        total += static_cast<int>(folder.files.size());
    // The last path component of the back-up folder; for example "a/b/c/" gives "c".
    const std::string shown =
        backup.substr(0, backup.size() - 1).substr(backup.rfind('/', backup.size() - 2) + 1);
    DrawInstallerFace(shown, "Restauration de la sauvegarde...", m.date, false, 0, std::max(total, 1));
    std::string failure;
    for (std::size_t i = 0; i < m.folders.size() && failure.empty(); ++i)
        failure = unit.network ? RestoreNetFolder(m, backup, i, done, std::max(total, 1))
                               : RestoreFolder(unit, backup, m, i, done, std::max(total, 1));
    const int index = Devices().selectedDevice;
    // Read again even after a failure, since some ephemeris files may already be back.
    if (!unit.pocketPc && !unit.network) ReadQuickFixExpiry(index); // the ephemeris may be the restored one
    if (failure.empty()) {
        DrawInstallerMessage("Restauration réalisée avec succès...", false);
    } else {
        DrawInstallerMessage(failure, true);
    }
    // Leaves the message visible: 2 s after success, 4 s after failure.
    if (ui::IsInitialised()) WaitSeconds(failure.empty() ? 2 : 4);
    CloseInstallerRun();
    return failure.empty() ? 1 : 0;
}
