// navikit-cli install under faults, over an earlier version of the same pack: a copy that reads back
// wrong, a Pocket-PC that refuses a write or a move once, a kill at a random moment, a full or
// read-only volume. The pack on the navigator is the old one or the new one, never a mix, and the
// command says when it failed. Real ext4 volumes on loop devices when the tests run as root.
#include "device_sandbox.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include "includes/include_connect.h"
#include "includes/include_filecopier.h"
#include "includes/include_tomtom.h"
#include "platform/ui/ui_test_driver.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>; // path below the folder -> bytes

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Snapshot Take(const fs::path &folder) {
    Snapshot files;
    for (const std::string &name : ziptest::FilesBelow(folder.string()))
        files[name] = ReadFile(folder / name);
    return files;
}

// Names the program makes for its own work; none may stay on the unit.
bool IsTemporary(const std::string &name) {
    for (const char *mark : {".part", ".navikit-", "navikit_install."})
        if (name.find(mark) != std::string::npos) return true;
    return false;
}

bool Run(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An ext4 volume on a loop device, mounted at `mountPoint`; a plain folder when the system does not
// let us mount one (not root, no mke2fs).
class LoopVolume {
  public:
    LoopVolume(const fs::path &image, const fs::path &mountPoint, int kilobytes)
        : image_(image), mount_(mountPoint) {
        fs::create_directories(mount_);
        real_ = ::geteuid() == 0 && Run("command -v mke2fs") &&
                Run("mke2fs -q -F -t ext4 -b 4096 -m 0 '" + image_.string() + "' " +
                    std::to_string(kilobytes) + "k") &&
                Run("mount -o loop '" + image_.string() + "' '" + mount_.string() + "'");
        if (real_) fs::remove_all(mount_ / "lost+found");
    }
    ~LoopVolume() {
        if (real_ && !Run("umount '" + mount_.string() + "'")) Run("umount -l '" + mount_.string() + "'");
        std::error_code ignored;
        fs::remove(image_, ignored);
    }
    bool real() const { return real_; }
    bool Remount(const char *mode) {
        return Run("mount -o remount," + std::string(mode) + " '" + mount_.string() + "'");
    }

  private:
    fs::path image_, mount_;
    bool real_ = false;
};

class InstallFaults : public DeviceSandbox {
  protected:
    void SetUp() override {
        DeviceSandbox::SetUp();
        ASSERT_TRUE(site.running());
        fs::create_directories(root_ / "home" / "Documents");
        fs::create_directories(root_ / "config" / "navikit");
    }
    std::string Environment() const {
        return "env HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
               (root_ / "config").string() + "' NAVIKIT_SERVICES=" + site.address() + " NAVIKIT_DRIVES='" +
               drives + "' NAVIKIT_RAPI_LIBRARY='" NAVIKIT_BUILD_DIR "/libnavikit_rapi.so' " +
               (activeSync.empty() ? "" : "NAVIKIT_ACTIVESYNC_ROOT='" + activeSync + "' ");
    }
    // navikit-cli with our home; the exit status, errors in `err`.
    int Cli(const std::string &args, std::string &err, const std::string &extraEnv = "") {
        const fs::path errors = root_ / "stderr.txt";
        const std::string command = Environment() + extraEnv + " '" NAVIKIT_BUILD_DIR "/navikit-cli' " +
                                    args + " >/dev/null 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        err = ReadFile(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path ClassicUnit(const fs::path &unit) {
        navidevice::UnitOptions options;
        options.serial = "VD4711A0815";
        options.maps = {{"Western_Europe", "855", "2345", false}};
        options.currentMap = "Western_Europe";
        EXPECT_TRUE(navidevice::BuildClassicUnit(unit, options));
        drives = "E=" + unit.string() + "|VD4711A0815";
        return unit / "Western_Europe";
    }
    fs::path PocketPcUnit(const fs::path &unit) {
        navidevice::UnitOptions options;
        options.maps = {{"Western_Europe", "855", "2345", false}};
        options.currentMap = "Western_Europe";
        EXPECT_TRUE(navidevice::BuildPocketPcUnit(unit, options));
        activeSync = unit.string();
        drives.clear();
        Write(root_ / "config" / "navikit" / "registry.ini",
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
              "{1A03CF74-A7B7-4075-94F2-F73B7B1D8CC3}]\nDhcpIPAddress=127.0.0.1\n");
        return unit / "Storage Card" / "Western_Europe";
    }
    // Two versions of one pack: the same files with other bytes, and one more file in the second.
    void MakeVersions(int files, std::size_t size) {
        std::vector<ziptest::Entry> v1, v2;
        for (int i = 0; i < files; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".ov2";
            v1.push_back({name, std::string(size, static_cast<char>('A' + i))});
            v2.push_back({name, std::string(size + 100, static_cast<char>('a' + i))});
        }
        v2.push_back({"z_extra.bmp", "extra"});
        fs::create_directories(root_ / "v1");
        fs::create_directories(root_ / "v2");
        ASSERT_TRUE(ziptest::MakeZip(oldZip(), v1));
        ASSERT_TRUE(ziptest::MakeZip(newZip(), v2));
    }
    std::string oldZip() const { return (root_ / "v1" / "pack.zip").string(); }
    std::string newZip() const { return (root_ / "v2" / "pack.zip").string(); }

    void KillAtRandomMoments(const fs::path &map, const std::string &where) {
        MakeVersions(12, 96 * 1024);
        std::string err;
        ASSERT_EQ(Cli("install '" + newZip() + "'", err), 0) << err;
        const Snapshot whollyNew = Take(map);
        ASSERT_EQ(Cli("install '" + oldZip() + "'", err), 0) << err;
        fs::remove(map / "z_extra.bmp"); // not part of the old version
        const Snapshot whollyOld = Take(map);
        ASSERT_NE(whollyOld.at("navipoi_a.db"), whollyNew.at("navipoi_a.db"));

        const std::string command = "exec " + Environment() +
                                    " '" NAVIKIT_BUILD_DIR "/navikit-cli' install '" + newZip() +
                                    "' >/dev/null 2>&1";
        auto start = [&command] {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
                ::_exit(127);
            }
            return pid;
        };
        // Until that file shows in the map folder, or the run is over (then reaped: true).
        auto waitFor = [&map](pid_t pid, const char *name) {
            int status = 0;
            while (!fs::exists(map / name)) {
                if (::waitpid(pid, &status, WNOHANG) == pid) return true;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            return false;
        };
        using Micro = std::chrono::microseconds;
        auto since = [](std::chrono::steady_clock::time_point from) {
            return std::chrono::duration_cast<Micro>(std::chrono::steady_clock::now() - from).count();
        };
        // How long a whole install takes here, and its copy to the unit.
        const auto begin = std::chrono::steady_clock::now();
        pid_t pid = start();
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(waitFor(pid, kPackJournalName));
        const int64_t beforeCopy = since(begin);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const int64_t whole = since(begin), copy = std::max<int64_t>(whole - beforeCopy, 1);
        ASSERT_EQ(Take(map), whollyNew);
        ASSERT_EQ(Cli("install '" + oldZip() + "'", err), 0) << err;
        fs::remove(map / "z_extra.bmp");
        ASSERT_EQ(Take(map), whollyOld);

        std::mt19937 random(20261213);
        int sawOld = 0, sawNew = 0;
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(run);
            pid = start();
            ASSERT_GT(pid, 0);
            // A third of the kills fall anywhere in the run, a third within the copy to the unit, a
            // third just after the commit mark (the swap itself).
            bool reaped = false;
            if (run % 3 == 0) {
                std::this_thread::sleep_for(Micro(random() % static_cast<uint64_t>(whole)));
            } else if (run % 3 == 1) {
                reaped = waitFor(pid, kPackJournalName);
                if (!reaped) std::this_thread::sleep_for(Micro(random() % static_cast<uint64_t>(copy)));
            } else {
                reaped = waitFor(pid, kPackCommitName);
                if (!reaped) std::this_thread::sleep_for(Micro(random() % 2000));
            }
            if (!reaped) {
                ::kill(pid, SIGKILL);
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            }

            ASSERT_EQ(Cli("devices", err), 0) << err; // the scan finishes or undoes the swap
            const Snapshot now = Take(map);
            for (const auto &[name, bytes] : now)
                EXPECT_FALSE(IsTemporary(name)) << name;
            const bool isOld = now == whollyOld, isNew = now == whollyNew;
            ASSERT_TRUE(isOld || isNew) << "a mix of both versions after a kill:" << [&] {
                std::string names;
                for (const auto &[name, bytes] : now) {
                    const bool old = whollyOld.count(name) && whollyOld.at(name) == bytes;
                    const bool fresh = whollyNew.count(name) && whollyNew.at(name) == bytes;
                    names += " " + name + (old && fresh ? "" : old ? "(old)" : fresh ? "(new)" : "(?)");
                }
                return names;
            }();
            sawOld += isOld;
            sawNew += isNew;
            // Back to the old version for the next kill.
            if (isNew) {
                ASSERT_EQ(Cli("install '" + oldZip() + "'", err), 0) << err;
                fs::remove(map / "z_extra.bmp");
            }
        }
        ASSERT_EQ(Cli("install '" + newZip() + "'", err), 0) << err;
        EXPECT_EQ(Take(map), whollyNew);
        std::printf("kills on %s: %d left the old version, %d the new one\n", where.c_str(), sawOld, sawNew);
    }

    SiteServer site;
    std::string drives;
    std::string activeSync;
};

TEST_F(InstallFaults, AFailedCopyLeavesTheEarlierPackAndRecordAsTheyWere) {
    MakeVersions(4, 3000);
    const struct {
        bool pocketPc;
        const char *env;     // drive: the read-back seam
        const char *figures; // Pocket-PC: a fault of the stand-in, once
    } cases[] = {
        // The back-up of the four earlier files and their record is read back first (five reads).
        {false, "NAVIKIT_CORRUPT_READBACK=6", ""},   // the first file staged
        {false, "NAVIKIT_CORRUPT_READBACK=11", ""},  // the record, after the five files
        {true, "", "FailWriteFile=c.ov2*\n"},        // a write while staging
        {true, "", "FailWriteFile=navipoi_*\n"},     // the record cannot be written
        {true, "", "FailMoveFile=*.navikit-old*\n"}, // moving the first earlier file aside
        {true, "", "FailMoveFile=c.ov2\n"},          // moving a new file in
        {true, "", "FailMoveFile=navipoi_a.db\n"},   // the record, the last of the swap
    };
    int unitNumber = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.env) + c.figures);
        const fs::path unit = Volume("unit" + std::to_string(++unitNumber));
        const fs::path map = c.pocketPc ? PocketPcUnit(unit) : ClassicUnit(unit);
        std::string err;
        ASSERT_EQ(Cli("install '" + oldZip() + "'", err), 0) << err;
        const Snapshot before = Take(map);
        ASSERT_EQ(before.count("navipoi_a.db"), 1u);
        if (c.pocketPc) Write(unit / ".activesync", ReadFile(unit / ".activesync") + c.figures);

        EXPECT_EQ(Cli("install '" + newZip() + "'", err, c.env), 1) << err;
        EXPECT_NE(err.find("Installation interrompue"), std::string::npos) << err;
        EXPECT_EQ(Take(map), before) << "the earlier files and record stay byte for byte";

        // The fault was once: the same install now goes through, whole.
        ASSERT_EQ(Cli("install '" + newZip() + "'", err), 0) << err;
        const Snapshot after = Take(map);
        EXPECT_EQ(after.at("c.ov2"), std::string(3100, 'c'));
        EXPECT_EQ(after.at("z_extra.bmp"), "extra");
        EXPECT_NE(after.at("navipoi_a.db").find("[FILE] z_extra.bmp"), std::string::npos);
        for (const auto &[name, bytes] : after)
            EXPECT_FALSE(IsTemporary(name)) << name;
    }
}

TEST_F(InstallFaults, KilledAtRandomMomentsThePackIsWhollyOldOrWhollyNew) {
    LoopVolume volume(root_ / "kill.img", root_ / "kill", 64 * 1024);
    KillAtRandomMoments(ClassicUnit(root_ / "kill"), volume.real() ? "an ext4 volume" : "a folder");
}

TEST_F(InstallFaults, KilledAtRandomMomentsOnAPocketPcThePackIsWhollyOldOrWhollyNew) {
    LoopVolume volume(root_ / "ppc.img", root_ / "ppc", 64 * 1024);
    KillAtRandomMoments(PocketPcUnit(root_ / "ppc"), volume.real() ? "a Pocket-PC on ext4" : "a Pocket-PC");
}

TEST_F(InstallFaults, AFullOrReadOnlyVolumeSaysSoAndChangesNothing) {
    LoopVolume volume(root_ / "small.img", root_ / "small", 4096);
    if (!volume.real()) GTEST_SKIP() << "needs root to mount a small ext4 volume";
    const fs::path map = ClassicUnit(root_ / "small");
    MakeVersions(6, 10 * 1024);
    std::string err;
    ASSERT_EQ(Cli("install '" + oldZip() + "'", err), 0) << err;
    const Snapshot before = Take(map);

    // Room for the new pack's bytes (about 63 KB) but not for its blocks: six files of three blocks,
    // one for the extra file, one for the record, two for the journal.
    const fs::space_info space = fs::space(map);
    const std::uintmax_t keep = 20 * 4096;
    ASSERT_GT(space.available, keep);
    Write(root_ / "small" / "filler.bin", std::string(space.available - keep, 'f'));
    ASSERT_GT(fs::space(map).available, 64u * 1024);
    EXPECT_EQ(Cli("install '" + newZip() + "'", err), 1);
    EXPECT_NE(err.find("Espace insuffisant sur le GPS"), std::string::npos) << err;
    EXPECT_NE(err.find("disponibles."), std::string::npos) << err;
    EXPECT_EQ(Take(map), before);
    fs::remove(root_ / "small" / "filler.bin");

    ASSERT_TRUE(volume.Remount("ro"));
    EXPECT_EQ(Cli("install '" + newZip() + "'", err), 1);
    EXPECT_NE(err.find("lecture seule"), std::string::npos) << err;
    EXPECT_EQ(Take(map), before);
    ASSERT_TRUE(volume.Remount("rw"));
    EXPECT_EQ(Cli("install '" + newZip() + "'", err), 0) << err;
}

TEST_F(InstallFaults, AReinstallKeepsTheFilesTheEarlierRecordNamed) {
    const fs::path map = ClassicUnit(Volume("e"));
    std::string err;
    ASSERT_EQ(Cli("install --zones 1", err), 0) << err;
    // The record of an earlier version that had one more file.
    std::string record = ReadFile(map / "geomundo_zdg.db");
    ASSERT_NE(record.find("[FILE] Geomundo_Radars_Fixes.ov2\r\n"), std::string::npos);
    Write(map / "geomundo_zdg.db", record + "[FILE] ancien_radars.ov2\r\n");
    ASSERT_EQ(Cli("install --zones 1", err), 0) << err;
    record = ReadFile(map / "geomundo_zdg.db");
    EXPECT_NE(record.find("[FILE] ancien_radars.ov2\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("[FILE] Geomundo_Radars_Fixes.ov2\r\n"), std::string::npos) << record;
    EXPECT_EQ(record.find("Geomundo_Radars_Fixes.ov2"), record.rfind("Geomundo_Radars_Fixes.ov2")) << "once";
}

// A process number no process has now.
int DeadPid() {
    for (int pid = 999999; pid > 1000; --pid)
        if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
    return 0;
}

TEST_F(InstallFaults, OnlyTheProgramsOwnStaleTemporariesAreSwept) {
    const fs::path map = ClassicUnit(Volume("e"));
    const std::string dead = std::to_string(DeadPid()), alive = std::to_string(::getpid());
    const std::vector<std::string> stale = {"a.ov2.part" + dead, "b.ov2.navikit-new" + dead,
                                            "c.ov2.navikit-old" + dead,
                                            "d.ov2.navikit-new" + dead + ".part" + dead};
    const std::vector<std::string> kept = {"e.ov2.part" + alive, "notes.part", "notes.part12x",
                                           "mine.ov2.old1"};
    for (const auto &name : stale)
        Write(map / name, "x");
    for (const auto &name : kept)
        Write(map / name, "x");
    std::string err;
    ASSERT_EQ(Cli("devices", err), 0) << err;
    for (const auto &name : stale)
        EXPECT_FALSE(fs::exists(map / name)) << name;
    for (const auto &name : kept)
        EXPECT_TRUE(fs::exists(map / name)) << name;
}

TEST_F(InstallFaults, ASitePackWithoutABareRecordNameIsRefusedBeforeDownloading) {
    const fs::path unit = Volume("e");
    const fs::path map = ClassicUnit(unit);
    SetDrives({{'E', unit, "VD4711A0815"}});
    ScanDevices();
    ASSERT_GE(Devices().deviceCount, 1);
    Devices().selectedDevice = 1;
    Write(map / "geomundo_zdg.db", "zones");
    const Snapshot before = Take(map);
    for (const char *name : {"", "../geomundo_zdg.db", "sous/pack.db", "C:pack.db"}) {
        SCOPED_TRACE(name);
        Site().poiPacks.assign(2, PoiPack{});
        Site().poiPacks[1].recordFile = name;
        ui::test::ClearShownBoxes();
        EXPECT_EQ(InstallPoiPack(site.Url("/packs/poi/restaurants_basique.zip"), 1), 0);
        EXPECT_EQ(UploadPoiPack(site.Url("/packs/poi/restaurants_basique.zip"), 1), 0);
        ASSERT_EQ(ui::test::ShownBoxes().size(), 2u);
        EXPECT_NE(ui::test::ShownBoxes()[0].text.find("nom de fichier d'informations"), std::string::npos);
        EXPECT_EQ(Take(map), before);
        EXPECT_TRUE(ziptest::FilesBelow((root_ / "home" / "navikit" / "temps").string()).empty());
    }
}

} // namespace
