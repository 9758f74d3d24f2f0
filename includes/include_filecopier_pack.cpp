// Whole-pack delivery: the journal that lets a swap of staged files be finished or undone after a
// kill or an unplug, and the sweep of the temporary files the program leaves in device folders.
#include "includes/include_activesync.h"
#include "includes/include_decode.h"
#include "includes/include_filecopier.h"
#include "includes/include_zipfile.h"
#include "platform/os/os_io.h"

namespace {

constexpr const char *kJournalHead = "navikit-install 1";
constexpr const char *kStagedMark = ".navikit-new";
constexpr const char *kAsideMark = ".navikit-old";
constexpr const char *kTransferMark = ".part";
constexpr int64_t kJournalCap = 1024 * 1024;

// This process is between BeginPackSwap and the end of its swap: a scan in the middle (the window's
// device watch runs during an install) must not take its journal for an abandoned one.
bool swapRunning = false;

struct JournalEntry {
    bool replaces = false; // a file of that name was there before
    bool removes = false;  // the file goes: set aside, and away once the swap is done
    std::string name;
};

struct Journal {
    int pid = 0;
    std::vector<JournalEntry> entries;
};

bool ParseJournal(const std::string &text, Journal &journal) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return false; // every line ends: anything else is cut short
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines[0] != kJournalHead || lines[1].rfind("pid ", 0) != 0) return false;
    journal.pid = std::atoi(lines[1].c_str() + 4);
    if (journal.pid <= 0) return false;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.size() < 3 || (line[0] != 'R' && line[0] != 'N' && line[0] != 'D') || line[1] != ' ')
            return false;
        journal.entries.push_back({line[0] == 'R', line[0] == 'D', line.substr(2)});
    }
    return true;
}

// Puts one staged file in place, the earlier one aside. Safe to run again from any point it stopped.
bool ForwardOne(PackFolder &folder, const JournalEntry &entry, int pid) {
    if (entry.removes) {
        const std::string aside = AsidePackName(entry.name, pid);
        return !folder.Exists(entry.name) || (!folder.Exists(aside) && folder.Move(entry.name, aside));
    }
    const std::string staged = StagedPackName(entry.name, pid), aside = AsidePackName(entry.name, pid);
    if (!folder.Exists(staged)) return folder.Exists(entry.name); // already in
    if (entry.replaces && folder.Exists(entry.name) &&
        (folder.Exists(aside) || !folder.Move(entry.name, aside)))
        return false;
    return folder.Move(staged, entry.name);
}

// Puts the earlier file back (the new one goes back to its staged name, then away). Safe to run
// again from any point it stopped.
bool BackOne(PackFolder &folder, const JournalEntry &entry, int pid) {
    if (entry.removes) {
        const std::string aside = AsidePackName(entry.name, pid);
        return !folder.Exists(aside) || (!folder.Exists(entry.name) && folder.Move(aside, entry.name));
    }
    const std::string staged = StagedPackName(entry.name, pid), aside = AsidePackName(entry.name, pid);
    if (entry.replaces) {
        if (folder.Exists(aside)) {
            if (folder.Exists(entry.name) &&
                !(folder.Exists(staged) ? folder.Remove(entry.name) : folder.Move(entry.name, staged)))
                return false;
            if (!folder.Move(aside, entry.name)) return false;
        }
    } else if (folder.Exists(entry.name) && !folder.Exists(staged) && !folder.Move(entry.name, staged)) {
        return false;
    }
    folder.Remove(staged + kTransferMark + std::to_string(pid)); // a copy cut short while staging
    return folder.Remove(staged);
}

bool RollForward(PackFolder &folder, const Journal &journal) {
    for (const auto &entry : journal.entries)
        if (!ForwardOne(folder, entry, journal.pid)) return false;
    folder.Sync();
    bool ok = true;
    for (const auto &entry : journal.entries)
        if (entry.replaces || entry.removes) ok = folder.Remove(AsidePackName(entry.name, journal.pid)) && ok;
    return ok;
}

bool RollBack(PackFolder &folder, const Journal &journal) {
    bool ok = true;
    for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry)
        ok = BackOne(folder, *entry, journal.pid) && ok;
    return ok;
}

// The swap is over (done or undone): the journal goes first. A stop in between leaves the mark
// alone, which means nothing; a journal without its mark would be undone, and undoing a finished
// swap would take away the files that had no earlier version.
void CloseJournal(PackFolder &folder) {
    folder.Sync();
    folder.Remove(kPackJournalName);
    folder.Sync();
    folder.Remove(kPackCommitName);
    folder.Sync();
}

// "<name><mark><digits>": the number of the process that made it; 0 when the name is not such.
int OwnerOf(const std::string &name, const char *mark) {
    const std::size_t at = name.rfind(mark);
    if (at == std::string::npos || at == 0) return 0;
    const std::string digits = name.substr(at + std::string(mark).size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(digits.c_str());
}

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A copy cut short: "<name>.part<pid>" where name is one the program writes into device folders (a
// pack file, a record, a staged file, the journal), so that a user's "chapitre.part2" is left alone.
int CopyOwnerOf(const std::string &name) {
    const int owner = OwnerOf(name, kTransferMark);
    if (!owner) return 0;
    const std::string copied = name.substr(0, name.rfind(kTransferMark));
    const bool ours = IsInstallableFile(copied) || EndsWith(copied, ".db") ||
                      copied.find(".navikit-") != std::string::npos || copied == kPackJournalName ||
                      copied == kPackCommitName;
    return ours ? owner : 0;
}

class DriveFolder : public PackFolder {
  public:
    explicit DriveFolder(std::string folder) : folder_(std::move(folder)) {}
    bool Exists(const std::string &name) override { return os::PathExists(folder_ + name); }
    bool Move(const std::string &from, const std::string &to) override {
        return !os::PathExists(folder_ + to) && os::RenameFile(folder_ + from, folder_ + to);
    }
    bool Remove(const std::string &name) override { return os::RemoveFile(folder_ + name); }
    bool WriteFile(const std::string &name, const std::string &bytes) override {
        return os::WriteFileAtomic(folder_ + name, bytes);
    }
    bool ReadFile(const std::string &name, std::string &bytes) override {
        return os::ReadWholeFile(folder_ + name, bytes, kJournalCap);
    }
    std::vector<std::string> FileNames() override {
        std::vector<std::string> names;
        for (auto &name : os::FolderNames(folder_))
            if (os::IsRegularFile(folder_ + name)) names.push_back(std::move(name));
        return names;
    }
    void Sync() override { os::SyncFolder(folder_); }

  private:
    std::string folder_;
};

class CeFolder : public PackFolder {
  public:
    explicit CeFolder(std::string folder) : folder_(std::move(folder)) {}
    bool Exists(const std::string &name) override { return DeviceFileExists(folder_ + name) != 0; }
    bool Move(const std::string &from, const std::string &to) override {
        return MoveDeviceFile(folder_ + from, folder_ + to) != 0;
    }
    bool Remove(const std::string &name) override {
        return DeleteDeviceFile(folder_ + name) || (ActiveSyncAlive() && !DeviceFileExists(folder_ + name));
    }
    bool WriteFile(const std::string &name, const std::string &bytes) override {
        const std::string local = LocalCopy(name);
        const bool ok =
            !local.empty() && os::WriteFileAtomic(local, bytes) && CopyToDevice(local, folder_ + name);
        os::RemoveFile(local);
        return ok;
    }
    bool ReadFile(const std::string &name, std::string &bytes) override {
        const std::string local = LocalCopy(name);
        const bool ok = !local.empty() && CopyFromDevice(folder_ + name, local) &&
                        os::ReadWholeFile(local, bytes, kJournalCap);
        os::RemoveFile(local);
        return ok;
    }
    std::vector<std::string> FileNames() override {
        std::vector<std::string> names;
        if (!ListDeviceFolder(folder_ + "*", 0)) return names;
        for (int i = 0; i <= DeviceListLast(); ++i)
            if (auto entry = DeviceListEntry(i); entry && !(entry->attributes & 0x10))
                names.push_back(entry->name);
        return names;
    }

  private:
    static std::string LocalCopy(const std::string &name) {
        const std::string temps = DeviceTempFolder();
        if (temps.empty() || !os::MakeFolders(temps.substr(0, temps.size() - 1))) return {};
        return temps + "device-" + name;
    }
    std::string folder_;
};

void RecoverFolder(PackFolder &folder) {
    if (RecoverPackSwap(folder)) RemoveStaleInstallFiles(folder);
}

} // namespace

std::unique_ptr<PackFolder> DrivePackFolder(const std::string &folder) {
    return std::make_unique<DriveFolder>(folder);
}

std::unique_ptr<PackFolder> CePackFolder(const std::string &folder) {
    return std::make_unique<CeFolder>(folder);
}

std::string StagedPackName(const std::string &target, int pid) {
    return target + kStagedMark + std::to_string(pid);
}

std::string AsidePackName(const std::string &target, int pid) {
    return target + kAsideMark + std::to_string(pid);
}

bool BeginPackSwap(PackFolder &folder, const std::vector<std::string> &targets,
                   const std::vector<std::string> &removals) {
    std::string text = std::string(kJournalHead) + "\npid " + std::to_string(os::CurrentProcessId()) + "\n";
    for (const auto &name : targets) {
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos) return false;
        text += (folder.Exists(name) ? "R " : "N ") + name + "\n";
    }
    for (const auto &name : removals) {
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos) return false;
        text += "D " + name + "\n";
    }
    if (!folder.WriteFile(kPackJournalName, text)) return false;
    folder.Sync();
    swapRunning = true;
    return true;
}

void AbandonPackSwap(PackFolder &folder, const std::vector<std::string> &targets) {
    const int pid = os::CurrentProcessId();
    for (const auto &name : targets) {
        folder.Remove(StagedPackName(name, pid) + kTransferMark + std::to_string(pid));
        folder.Remove(StagedPackName(name, pid));
    }
    CloseJournal(folder);
    swapRunning = false;
}

bool SwapPackIn(PackFolder &folder, const std::vector<std::string> &targets) {
    std::string text;
    Journal journal;
    if (!folder.ReadFile(kPackJournalName, text) || !ParseJournal(text, journal) ||
        journal.pid != os::CurrentProcessId() || !folder.WriteFile(kPackCommitName, "commit\n")) {
        AbandonPackSwap(folder, targets);
        return false;
    }
    folder.Sync();
    bool done = RollForward(folder, journal);
    if (done || RollBack(folder, journal)) {
        CloseJournal(folder);
    } // else the journal and its mark stay: the next scan finishes the swap
    swapRunning = false;
    return done;
}

bool RecoverPackSwap(PackFolder &folder) {
    if (!folder.Exists(kPackJournalName)) {
        if (folder.Exists(kPackCommitName)) folder.Remove(kPackCommitName);
        return true;
    }
    std::string text;
    Journal journal;
    if (!folder.ReadFile(kPackJournalName, text) || !ParseJournal(text, journal)) return false;
    const bool ours = journal.pid == os::CurrentProcessId();
    if ((ours && swapRunning) || (!ours && os::ProcessRunning(journal.pid))) return false; // still at work
    const bool done =
        folder.Exists(kPackCommitName) ? RollForward(folder, journal) : RollBack(folder, journal);
    if (done) CloseJournal(folder);
    return done;
}

void RemoveStaleInstallFiles(PackFolder &folder) {
    // The files a pending swap still needs stay while its journal is there.
    const bool pending = folder.Exists(kPackJournalName);
    const int self = os::CurrentProcessId();
    for (const auto &name : folder.FileNames()) {
        int owner = CopyOwnerOf(name);
        if (!pending && !owner) owner = OwnerOf(name, kStagedMark);
        if (!pending && !owner) owner = OwnerOf(name, kAsideMark);
        const bool stale =
            owner ? owner != self && !os::ProcessRunning(owner) : EndsWith(name, kDeviceCopySuffix);
        if (stale) folder.Remove(name);
        // An earlier file a Pocket-PC copy left aside: back to its name, or away once replaced.
        if (EndsWith(name, kDeviceAsideSuffix)) {
            const std::string original = name.substr(0, name.size() - std::string(kDeviceAsideSuffix).size());
            if (!folder.Exists(original))
                folder.Move(name, original);
            else
                folder.Remove(name);
        }
    }
}

void RecoverDriveUnit(const std::string &root) {
    std::string base = root;
    if (base.empty()) return;
    if (base.back() != '/') base += '/';
    for (const auto &name : os::FolderNames(base)) {
        const std::string folder = base + name + "/";
        if (!os::IsFolder(folder)) continue;
        RecoverFolder(*DrivePackFolder(folder));
        if (os::IsFolder(folder + "voices")) RecoverFolder(*DrivePackFolder(folder + "voices/"));
        if (os::IsFolder(folder + "cars")) RecoverFolder(*DrivePackFolder(folder + "cars/")); // art/cars
    }
}

void RecoverCeMapFolder(const std::string &mapFolder) {
    if (mapFolder.empty()) return;
    const std::string folder = mapFolder.back() == '\\' ? mapFolder : mapFolder + "\\";
    RecoverFolder(*CePackFolder(folder));
    if (DeviceIsFolder(folder + "voices")) RecoverFolder(*CePackFolder(folder + "voices\\"));
}

void RemoveRebuiltArchives(const std::string &tempsFolder) {
    for (const auto &name : os::FolderNames(tempsFolder))
        if (EndsWith(name, ".new") && os::IsRegularFile(tempsFolder + name))
            os::RemoveFile(tempsFolder + name);
}
