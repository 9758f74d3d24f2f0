// The ephemeris updater and cleaner end to end: a simulated classic unit, the stand-in site's
// ephemeris download, and the command line.
#include "device_sandbox.h"
#include "run_command.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_decode.h"
#include "includes/include_download.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_ephem_cleaner.h"
#include "includes/plugins_ephem_updater.h"
#include "platform/os/os.h"
#include "platform/ui/ui_test_driver.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace t = ui::test;

namespace {

class QuickFix : public DeviceSandbox {
  protected:
    void SetUp() override {
        DeviceSandbox::SetUp();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        ResetSiteData();
    }
    void TearDown() override {
        ResetSiteData();
        DeviceSandbox::TearDown();
    }
    // A classic unit the site knows (TomTom GO 720: SiRFStarIII), scanned and selected.
    fs::path Unit(int64_t expiry) {
        navidevice::UnitOptions unit;
        unit.serial = "WK12 A&B"; // sent percent-encoded
        unit.expiry = expiry;
        const fs::path root = Volume("e");
        EXPECT_TRUE(navidevice::BuildClassicUnit(root, unit));
        SetDrives({{'E', root, ""}});
        EXPECT_TRUE(LoadSiteConfiguration());
        Site().quickFixReferenceTime = QuickFixReferenceTime();
        ScanDevices();
        EXPECT_EQ(Devices().deviceCount, 1);
        return root;
    }
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const t::ShownBox &box : t::ShownBoxes())
            texts.push_back(box.text);
        return texts;
    }
    SiteServer site_;
};

TEST_F(QuickFix, StaleUnitWithoutEphemFolderIsUpdated) {
    const fs::path root = Unit(0); // no ephem folder at all
    ASSERT_GT(Site().quickFixReferenceTime, 0);
    ASSERT_FALSE(fs::exists(root / "ephem"));
    std::vector<std::string> statuses;
    SetEphemerisObserver(
        [&](const EphemerisPanel &panel) { statuses.push_back(panel.file + ": " + panel.status); });
    EXPECT_TRUE(UpdateEphemeris());
    SetEphemerisObserver(nullptr);

    EXPECT_TRUE(BoxTexts().empty());
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ(statuses.front(), "ephemeris.cab: Veuillez patienter, Téléchargement en cours");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "ephemeris.cab: Téléchargement terminé..."),
              statuses.end());
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), "packedephemeris.ee: Extraction des fichiers du CAB..."),
        statuses.end());
    EXPECT_EQ(statuses.back(), "ephemeris.cab: Votre version de GPSquickFix est à jour.");
    EXPECT_EQ(fs::file_size(root / "ephem" / "packedephemeris.ee"), 48u * 1024);
    EXPECT_GT(DeviceEntry(1).quickFixExpiry, static_cast<int32_t>(std::time(nullptr)));
    EXPECT_FALSE(fs::exists(EphemerisCabinetPath())) << "the downloaded cabinet is removed";

    // Now fresh: the second run only says so.
    t::ClearShownBoxes();
    EXPECT_FALSE(UpdateEphemeris());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Votre version de GPSquickFix est actuellement à jour."});
}

TEST_F(QuickFix, FailedDownloadWritesNothing) {
    const fs::path root = Unit(1600000000);
    site_.Stop();
    std::string last;
    SetEphemerisObserver([&](const EphemerisPanel &panel) {
        if (panel.error) last = panel.status + " / " + panel.second;
    });
    EXPECT_FALSE(UpdateEphemeris());
    SetEphemerisObserver(nullptr);
    EXPECT_EQ(last.rfind("Erreur de Téléchargement... / ", 0), 0u) << last;
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(root / "ephem"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"ee_meta.txt"}) << "only the old metadata";
    EXPECT_EQ(DeviceEntry(1).quickFixExpiry, 1600000000);
}

// The two failures that must stop the updater: "ephem" cannot be made (here a link stands in its
// place, which is never followed), and nothing is written outside the unit.
TEST_F(QuickFix, AnEphemFolderThatCannotBeMadeStopsTheUpdate) {
    const fs::path root = Unit(0);
    const fs::path elsewhere = root.parent_path() / "ailleurs";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root / "ephem");
    EXPECT_FALSE(UpdateEphemeris());
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Erreur: Impossible de créer le dossier ephem du périphérique..."});
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing extracted through the link";
}

TEST_F(QuickFix, SiteRefusesAQueryWithoutAKnownProvider) {
    for (const char *query :
         {"?type=ephemeris&eeProvider=SiRFStarIII&devicecode=", "?type=ephemeris&eeProvider=GPS&devicecode=X",
          "?type=other&eeProvider=globalLocate&devicecode=X", ""}) {
        DownloadJob job;
        job.url = ServiceUrl(Service::Ephemeris, std::string(kEphemerisPath) + query);
        job.toMemory = 1;
        EXPECT_EQ(DownloadUrl(job), 404) << query;
    }
}

TEST_F(QuickFix, CleanerEmptiesBothFoldersOrSaysThereIsNoUnit) {
    const fs::path home = TomTomHomeEphemerisFolder();
    Write(home / "old.ee", "x");
    const fs::path root = Unit(1600000000);
    ASSERT_TRUE(fs::exists(root / "ephem" / "ee_meta.txt"));
    t::QueueAnswer(ui::AnswerYes);
    EXPECT_TRUE(CleanEphemeris());
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_TRUE(fs::is_empty(root / "ephem"));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Voulez-vous purger les fichiers GPSQuickFix (Ephemerides) ?",
                                        "Effacement des fichiers Ok"}));
    EXPECT_EQ(t::ShownBoxes()[0].title, "Geomundo Navi-Kit V3.4.2 [Ephem Cleaner]");

    // No device: TomTom HOME's folder is still emptied.
    Write(home / "old.ee", "x");
    ClearDevices();
    t::ClearShownBoxes();
    t::QueueAnswer(ui::AnswerYes);
    EXPECT_TRUE(CleanEphemeris());
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Voulez-vous purger les fichiers GPSQuickFix (Ephemerides) ?",
                                        "Aucun Tomtom localisé...", "Effacement des fichiers Ok"}));

    // "No" touches nothing.
    Write(home / "old.ee", "x");
    t::QueueAnswer(ui::AnswerNo);
    EXPECT_FALSE(CleanEphemeris());
    EXPECT_TRUE(fs::exists(home / "old.ee"));
}

TEST_F(QuickFix, CommandLineUpdatesTheUnit) {
    const fs::path root = Unit(1600000000);
    const std::string command = "env HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
                                (root_ / "config").string() + "' NAVIKIT_DRIVES='E=" + root.string() + "' '" +
                                NAVIKIT_BUILD_DIR + "/navikit-cli' quickfix --device 1 2>&1";
    std::string output;
    EXPECT_EQ(RunShell(command, output), 0) << output;
    EXPECT_NE(output.find("[ephemeris.cab] Votre version de GPSquickFix est à jour. (1/1)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("WK12 A&B\t"), std::string::npos) << output;
    EXPECT_EQ(fs::file_size(root / "ephem" / "packedephemeris.ee"), 48u * 1024);
}

// --- Hostile cabinets served by the stand-in in place of the maker's ------------------------------

void PutLe(std::string &bytes, uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct CabEntry {
    std::string name;
    uint32_t offset;
    uint32_t size;
};

// A stored cabinet of one folder holding `data`, whose file table is `entries` as given (ranges
// may overlap).
std::string StoredCabinet(const std::vector<CabEntry> &entries, const std::string &data) {
    std::string table;
    for (const CabEntry &entry : entries) {
        PutLe(table, entry.size, 4);
        PutLe(table, entry.offset, 4);
        PutLe(table, 0, 4); // folder 0, date
        PutLe(table, 0, 4); // time, attributes
        table += entry.name + '\0';
    }
    constexpr size_t kBlock = 32768;
    const size_t blocks = (data.size() + kBlock - 1) / kBlock;
    const size_t dataStart = 36 + 8 + table.size();
    std::string cab = "MSCF";
    PutLe(cab, 0, 4);
    PutLe(cab, static_cast<uint32_t>(dataStart + blocks * 8 + data.size()), 4);
    PutLe(cab, 0, 4);
    PutLe(cab, 36 + 8, 4);
    PutLe(cab, 0, 4);
    PutLe(cab, 0x0103, 2);
    PutLe(cab, 1, 2);
    PutLe(cab, static_cast<uint32_t>(entries.size()), 2);
    PutLe(cab, 0, 6); // flags, set id, index
    PutLe(cab, static_cast<uint32_t>(dataStart), 4);
    PutLe(cab, static_cast<uint32_t>(blocks), 2);
    PutLe(cab, 0, 2); // stored
    cab += table;
    for (size_t b = 0; b < blocks; ++b) {
        const std::string block = data.substr(b * kBlock, kBlock);
        PutLe(cab, 0, 4);
        PutLe(cab, static_cast<uint32_t>(block.size()), 2);
        PutLe(cab, static_cast<uint32_t>(block.size()), 2);
        cab += block;
    }
    return cab;
}

// Files one after the other, as the maker packs them.
std::string Cabinet(const std::vector<std::pair<std::string, std::string>> &files) {
    std::vector<CabEntry> entries;
    std::string data;
    for (const auto &[name, bytes] : files) {
        entries.push_back({name, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(bytes.size())});
        data += bytes;
    }
    return StoredCabinet(entries, data);
}

std::string Meta(int64_t expiry) {
    return "Version=1\r\nExpiry=" + std::to_string(expiry) + "\r\n";
}

uint64_t plentyOfSpace(const std::string &, uint64_t) {
    return uint64_t{1} << 40;
}

// The unit's ephem folder as name -> bytes ("/" for a folder), everything below it.
std::map<std::string, std::string> Snapshot(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            files[name] = "/";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            files[name] = bytes.str();
        }
    }
    return files;
}

// The stand-in serves the cabinet file of the test, read at each request.
class HostileQuickFix : public QuickFix {
  protected:
    HostileQuickFix()
        : cabinet_(fs::temp_directory_path() / ("navikit-ephem-" + std::to_string(::getpid()) + ".cab")),
          hostile_({"--ephemeris=" + cabinet_.string()}) {}
    void SetUp() override {
        QuickFix::SetUp();
        ASSERT_TRUE(hostile_.running());
        hostile_.UseForServices();
    }
    void TearDown() override {
        os::SetFreeSpaceOverride(nullptr);
        // Best effort: a failed clean-up must not hide the test's own result.
        if (!immutable_.empty()) (void)!std::system(("chattr -i '" + immutable_.string() + "'").c_str());
        if (!mountPoint_.empty()) (void)!std::system(("umount '" + mountPoint_.string() + "'").c_str());
        fs::remove(cabinet_);
        QuickFix::TearDown();
    }
    void Serve(const std::string &bytes) {
        std::ofstream(cabinet_, std::ios::binary | std::ios::trunc) << bytes;
    }
    // A stale unit with earlier ephemeris data beside its ee_meta.txt.
    fs::path StaleUnit() {
        const fs::path root = Unit(1600000000);
        Write(root / "ephem" / "packedephemeris.ee", "earlier ephemeris");
        return root;
    }
    // The volume "e" as a real ext4 file system of sizeKiB, mounted through a loop device; false
    // (the test is skipped) where this machine cannot mount one.
    bool MountSmallVolume(int sizeKiB) {
        if (::geteuid() != 0) return false;
        const fs::path image = root_ / "e.img";
        const fs::path mount = Volume("e");
        const std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mke2fs -q -F -t ext4 '" + image.string() +
                                 "' " + std::to_string(sizeKiB) + "k >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return false;
        if (std::system(
                ("mount -o loop '" + image.string() + "' '" + mount.string() + "' 2>/dev/null").c_str()) != 0)
            return false;
        mountPoint_ = mount;
        return true;
    }
    // The update must have failed with the earlier files, expiry and record untouched and no
    // staging folder left.
    void ExpectUntouched(const fs::path &root, const std::map<std::string, std::string> &before) {
        EXPECT_EQ(Snapshot(root / "ephem"), before);
        EXPECT_FALSE(fs::exists(root / "ephem" / kEphemerisStagingName));
        EXPECT_EQ(DeviceEntry(1).quickFixExpiry, 1600000000);
        ReadQuickFixExpiry(1);
        EXPECT_EQ(DeviceEntry(1).quickFixExpiry, 1600000000) << "the device's own expiry";
    }

    fs::path cabinet_;
    SiteServer hostile_;
    fs::path mountPoint_;
    fs::path immutable_;
};

const int64_t kNewExpiry = std::time(nullptr) + 7 * 86400;

// The second file cannot take its place (a folder stands there): the new ee_meta.txt, first in the
// cabinet, must not announce data that did not come.
TEST_F(HostileQuickFix, DataFileThatCannotBeReplacedLeavesTheEarlierEphemeris) {
    const fs::path root = StaleUnit();
    fs::create_directories(root / "ephem" / "lto2.dat");
    Serve(Cabinet({{"ee_meta.txt", Meta(kNewExpiry)},
                   {"packedephemeris.ee", std::string(48 * 1024, 'n')},
                   {"lto2.dat", "new"}}));
    const auto before = Snapshot(root / "ephem");
    std::string last;
    SetEphemerisObserver([&](const EphemerisPanel &panel) { last = panel.status; });
    EXPECT_FALSE(UpdateEphemeris());
    SetEphemerisObserver(nullptr);
    EXPECT_EQ(last, "Erreur: Extraction des fichiers GPSquickFix incomplète...");
    ExpectUntouched(root, before);
    EXPECT_FALSE(fs::exists(EphemerisCabinetPath()));
}

// A real file system that fills up half-way through the cabinet (the free space it reports is
// made to look large): the first file was staged, the second cannot be.
TEST_F(HostileQuickFix, VolumeFullHalfWayLeavesTheEarlierEphemeris) {
    if (!MountSmallVolume(1024)) GTEST_SKIP() << "no loop-mounted ext4 volume on this machine";
    const fs::path root = StaleUnit();
    Serve(Cabinet({{"ee_meta.txt", Meta(kNewExpiry)}, {"packedephemeris.ee", std::string(3 << 20, 'n')}}));
    const auto before = Snapshot(root / "ephem");
    os::SetFreeSpaceOverride(plentyOfSpace);
    EXPECT_FALSE(UpdateEphemeris());
    ExpectUntouched(root, before);

    // With the true free space the cabinet is refused before anything is written.
    os::SetFreeSpaceOverride(nullptr);
    t::ClearShownBoxes();
    EXPECT_FALSE(UpdateEphemeris());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Erreur: Espace libre insuffisant pour extraire le CAB"});
    ExpectUntouched(root, before);
}

// Every file staged and read back, but the data file then refuses to be replaced (immutable on the
// real file system): the expiry, moved last, still names the earlier data.
TEST_F(HostileQuickFix, DataFileThatRefusesItsReplacementKeepsTheEarlierExpiry) {
    if (!MountSmallVolume(1024)) GTEST_SKIP() << "no loop-mounted ext4 volume on this machine";
    const fs::path root = StaleUnit();
    immutable_ = root / "ephem" / "packedephemeris.ee";
    ASSERT_EQ(std::system(("chattr +i '" + immutable_.string() + "'").c_str()), 0);
    Serve(Cabinet({{"ee_meta.txt", Meta(kNewExpiry)}, {"packedephemeris.ee", std::string(48 * 1024, 'n')}}));
    const auto before = Snapshot(root / "ephem");
    EXPECT_FALSE(UpdateEphemeris());
    ExpectUntouched(root, before);
}

// A download far larger than any ephemeris is stopped at the cap; nothing reaches the unit.
TEST_F(HostileQuickFix, OversizedDownloadIsRefused) {
    const fs::path root = StaleUnit();
    Serve(Cabinet({{"ee_meta.txt", Meta(kNewExpiry)},
                   {"packedephemeris.ee", std::string(static_cast<size_t>(kEphemerisMaxBytes), 'n')}}));
    const auto before = Snapshot(root / "ephem");
    std::string last;
    SetEphemerisObserver([&](const EphemerisPanel &panel) {
        if (panel.error) last = panel.status + " / " + panel.second;
    });
    EXPECT_FALSE(UpdateEphemeris());
    SetEphemerisObserver(nullptr);
    EXPECT_EQ(last, "Erreur de Téléchargement... / Fichier reçu trop volumineux, téléchargement abandonné...");
    ExpectUntouched(root, before);
    EXPECT_FALSE(fs::exists(EphemerisCabinetPath()));
}

// SIGKILL at moments spread over the extraction and the moves of the command line: whatever the
// moment, an expiry on the unit names data that is all there; the next run finishes the work and
// leaves no staging folder.
TEST_F(HostileQuickFix, KilledAtAnyMomentTheExpiryNeverOutrunsItsData) {
    const fs::path root = Unit(1600000000);
    std::vector<std::pair<std::string, std::string>> files{{"ee_meta.txt", Meta(kNewExpiry)}};
    for (int i = 0; i < 6; ++i)
        files.emplace_back("part" + std::to_string(i) + ".ee",
                           std::string(1 << 20, static_cast<char>('A' + i)));
    Serve(Cabinet(files));
    const fs::path ephem = root / "ephem";
    const fs::path staging = ephem / kEphemerisStagingName;
    auto runCli = [&]() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            setenv("HOME", (root_ / "home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
            setenv("NAVIKIT_DRIVES", ("E=" + root.string()).c_str(), 1);
            if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
            execl(NAVIKIT_BUILD_DIR "/navikit-cli", "navikit-cli", "quickfix", "--device", "1", nullptr);
            _exit(127);
        }
        return pid;
    };
    std::random_device seed;
    std::mt19937 random(seed());
    for (int round = 0; round < 4; ++round) {
        fs::remove_all(staging); // the last round's, so that the next one shows the moment of its start
        Write(ephem / "ee_meta.txt", Meta(1600000000));
        for (size_t i = 1; i < files.size(); ++i)
            Write(ephem / files[i].first, "old");
        const pid_t pid = runCli();
        ASSERT_GT(pid, 0);
        // The first trace of the extraction on the unit: the staging folder, or a changed expiry.
        auto started = [&] {
            std::ifstream meta(ephem / "ee_meta.txt", std::ios::binary);
            std::stringstream bytes;
            bytes << meta.rdbuf();
            return fs::exists(staging) || bytes.str() != Meta(1600000000);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ended = false;
        while (!started() && std::chrono::steady_clock::now() < deadline) {
            if ((ended = ::waitpid(pid, nullptr, WNOHANG) == pid)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const int delayMs = std::uniform_int_distribution<int>(0, 40)(random);
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }

        const auto now = Snapshot(ephem);
        const bool newExpiry = now.at("ee_meta.txt") == Meta(kNewExpiry);
        for (size_t i = 1; i < files.size(); ++i) {
            const std::string &data = now.at(files[i].first);
            EXPECT_TRUE(data == files[i].second || (!newExpiry && data == "old"))
                << "killed " << delayMs << " ms after the extraction began: " << files[i].first;
        }
    }
    std::string output;
    EXPECT_EQ(RunShell("env HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
                           (root_ / "config").string() + "' NAVIKIT_DRIVES='E=" + root.string() + "' '" +
                           NAVIKIT_BUILD_DIR + "/navikit-cli' quickfix --device 1 2>&1",
                       output),
              0)
        << output;
    EXPECT_FALSE(fs::exists(staging));
    for (const auto &[name, bytes] : files)
        EXPECT_EQ(Snapshot(ephem).at(name), bytes) << name;
}

// 500 entries over the same 60 KB would write 30 MB from a 60 KB cabinet.
TEST_F(HostileQuickFix, OverlappingEntriesAreRefusedBeforeAnyWrite) {
    const fs::path root = StaleUnit();
    std::vector<CabEntry> entries{{"ee_meta.txt", 0, 40}};
    for (int i = 0; i < 500; ++i)
        entries.push_back({"copy" + std::to_string(i) + ".ee", 0, 60 * 1024});
    Serve(StoredCabinet(entries, Meta(kNewExpiry) + std::string(60 * 1024, 'o')));
    const auto before = Snapshot(root / "ephem");
    EXPECT_FALSE(UpdateEphemeris());
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Erreur: Fichiers du CAB qui se chevauchent (CAB non valide)"});
    ExpectUntouched(root, before);
}

// A staging folder left by a killed run (with a link to elsewhere in it) goes at the next update,
// which then succeeds; the link's target is not touched.
TEST_F(HostileQuickFix, StagingLeftByAKilledRunIsRemovedByTheNextUpdate) {
    const fs::path root = StaleUnit();
    const fs::path staging = root / "ephem" / kEphemerisStagingName;
    Write(staging / "packedephemeris.ee", "half");
    Write(root_ / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(root_ / "outside", staging / "link");
    const std::string data(48 * 1024, 'n');
    Serve(Cabinet({{"ee_meta.txt", Meta(kNewExpiry)}, {"packedephemeris.ee", data}}));
    EXPECT_TRUE(UpdateEphemeris());
    EXPECT_EQ(Snapshot(root / "ephem"), (std::map<std::string, std::string>{{"ee_meta.txt", Meta(kNewExpiry)},
                                                                            {"packedephemeris.ee", data}}));
    EXPECT_EQ(DeviceEntry(1).quickFixExpiry, kNewExpiry);
    EXPECT_TRUE(fs::exists(root_ / "outside" / "keep.txt"));
}

} // namespace
