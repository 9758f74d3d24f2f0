// Back-ups and restores through navikit-cli on simulated units: every action undone byte for byte,
// a restore killed at any moment, the bounds of the back-up folder and damaged back-ups.
#include "device_sandbox.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include "includes/include_openfiles.h"
#include "includes/include_system.h"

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

// Returns the whole file as bytes. A missing file reads as an empty string, because the stream
// never opens.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file below a folder with its bytes.
using Snapshot = std::map<std::string, std::string>;
// Keys are paths relative to root, so two snapshots of the same unit compare equal as maps. Only
// regular files are kept, so an empty folder added or removed does not count as a change.
Snapshot Take(const fs::path &root) {
    Snapshot files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    return files;
}

// Names whose bytes differ between two snapshots (or that only one has): short failure messages.
std::vector<std::string> Differences(const Snapshot &a, const Snapshot &b) {
    // Returns first the names that changed or are missing in b, in a's sorted order, then the
    // names only b has. For a={x:1,y:2} and b={x:1,y:3,z:0} it returns {y,z}.
    std::vector<std::string> names;
    for (const auto &[name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
    for (const auto &[name, bytes] : b)
        if (!a.count(name)) names.push_back(name);
    return names;
}

// Kinds of unit built by Unit. Card and Classic units are reached as a drive; a PocketPc unit is
// reached through the device-connection root.
enum class Family { Classic, Card, PocketPc };
// The actions whose back-ups are restored. QuickFix is only run on the Classic and Card families.
enum class Action { InstallOver, Uninstall, QuickFix };

// Runs navikit-cli on units built under the sandbox's root_, with HOME and the configuration
// folder also under root_, and with a site server held by the fixture.
class BackupRestore : public DeviceSandbox {
  protected:
    // Base setup runs first. The home Documents and configuration folders are made so that the
    // CLI's settings and back-ups land under root_.
    void SetUp() override {
        DeviceSandbox::SetUp();
        ASSERT_TRUE(site.running());
        fs::create_directories(root_ / "home" / "Documents");
        fs::create_directories(root_ / "config" / "navikit");
    }
    // A unit of the family with a stale QuickFix (the site knows its model); returns the folder
    // that holds all of it.
    fs::path Unit(Family family) {
        // Back-ups for this serial go to the folder WK12_A_B used by BackupNames and BackupFolder,
        // with the space and the ampersand turned to underscores.
        navidevice::UnitOptions options;
        options.serial = "WK12 A&B";
        options.maps = {{"Western_Europe", "855", "2345", false}};
        options.currentMap = "Western_Europe";
        options.expiry = 1600000000;
        const fs::path unit = Volume("unit");
        // This branch sets only activeSync and the other sets only drives. Callers that build
        // several units in a row clear both beforehand.
        if (family == Family::PocketPc) {
            EXPECT_TRUE(navidevice::BuildPocketPcUnit(unit, options));
            activeSync = unit.string();
            // An interface with a loopback address, written to the CLI's registry file.
            Write(root_ / "config" / "navikit" / "registry.ini",
                  "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
                  "{1A03CF74-A7B7-4075-94F2-F73B7B1D8CC3}]\nDhcpIPAddress=127.0.0.1\n");
            // map is the folder where the tests write pack and record files for this unit.
            map = unit / "Storage Card" / "Western_Europe";
            return unit;
        }
        EXPECT_TRUE(family == Family::Card ? navidevice::BuildMemoryCardUnit(unit, options)
                                           : navidevice::BuildClassicUnit(unit, options));
        // Drive letter E maps to the unit folder, with WK12 after the bar.
        drives = "E=" + unit.string() + "|WK12";
        map = unit / "Western_Europe";
        return unit;
    }
    std::string Command(const std::string &args) {
        // Paths are wrapped in single quotes. NAVIKIT_BUILD_DIR is a string literal joined at
        // compile time. The device-root variable is added only for a PocketPc unit.
        return "env HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
               (root_ / "config").string() + "' NAVIKIT_SERVICES=" + site.address() + " NAVIKIT_DRIVES='" +
               drives + "' NAVIKIT_RAPI_LIBRARY='" NAVIKIT_BUILD_DIR "/libnavikit_rapi.so' " +
               (activeSync.empty() ? "" : "NAVIKIT_ACTIVESYNC_ROOT='" + activeSync + "' ") +
               "'" NAVIKIT_BUILD_DIR "/navikit-cli' " + args;
    }
    // Reads stdout through the pipe and sends stderr to a file that is read afterwards. Returns
    // the exit code, or -1 if the pipe cannot open or the shell did not exit normally.
    int Cli(const std::string &args, std::string &out, std::string &err) {
        const fs::path errors = root_ / "stderr.txt";
        const std::string command = Command(args) + " 2>'" + errors.string() + "'";
        out.clear();
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            out.append(buffer.data(), n);
        const int status = pclose(pipe);
        // Read after pclose, so all of stderr has been written by then.
        err = ReadFile(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Cli(const std::string &args) {
        std::string out, err;
        return Cli(args, out, err);
    }
    // Builds the zip under root_ and returns its path quoted for the command line.
    std::string Zip(const std::string &name, const std::vector<ziptest::Entry> &entries) {
        const std::string path = (root_ / name).string();
        EXPECT_TRUE(ziptest::MakeZip(path, entries));
        return "'" + path + "'";
    }
    // The earlier pack, and the later one that replaces two of its files and adds one.
    std::string Earlier() { return Zip("v1.zip", {{"Radars.ov2", "radars 1"}, {"Radars.bmp", "bmp 1"}}); }
    // Replaces both files of the earlier pack, giving the .ov2 more bytes, and adds Nouveaux.ov2.
    std::string Later() {
        return Zip("v2.zip",
                   {{"Radars.ov2", "radars 2, plus long"}, {"Radars.bmp", "bmp 2"}, {"Nouveaux.ov2", "n"}});
    }
    // keep bounds how many back-ups are kept and maxMiB their total size. Settings are reset
    // before and after, so these values reach only the file the CLI reads and not the test
    // process's later settings.
    void Configure(int keep, int maxMiB) {
        ResetConfiguration();
        CurrentSettings().backupKeep = keep;
        CurrentSettings().backupMaxMiB = maxMiB;
        fs::create_directories(root_ / "home" / "Documents" / "navikit");
        ASSERT_TRUE(
            WriteConfiguration((root_ / "home" / "Documents" / "navikit" / "geomundo_navikit.cnf").string()));
        ResetConfiguration();
    }
    // Sorted names in the unit's back-up folder; empty when that folder does not exist yet.
    std::vector<std::string> BackupNames() {
        std::vector<std::string> names;
        const fs::path folder = root_ / "home" / "Documents" / "navikit" / "backup" / "WK12_A_B";
        if (fs::exists(folder))
            for (const auto &entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path BackupFolder(const std::string &name) {
        return root_ / "home" / "Documents" / "navikit" / "backup" / "WK12_A_B" / name;
    }

    SiteServer site;
    std::string drives;
    std::string activeSync;
    fs::path map;
};

TEST_F(BackupRestore, EveryActionIsUndoneByItsRestore) {
    struct Case {
        Family family;
        Action action;
        const char *word;
    };
    // Eight cases: every action on every family, except QuickFix on PocketPc.
    const Case cases[] = {
        {Family::Classic, Action::InstallOver, "installation"},
        {Family::Classic, Action::Uninstall, "désinstallation"},
        {Family::Classic, Action::QuickFix, "quickfix"},
        {Family::Card, Action::InstallOver, "installation"},
        {Family::Card, Action::Uninstall, "désinstallation"},
        {Family::Card, Action::QuickFix, "quickfix"},
        {Family::PocketPc, Action::InstallOver, "installation"},
        {Family::PocketPc, Action::Uninstall, "désinstallation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.word) + " on family " + std::to_string(static_cast<int>(c.family)));
        // Each round starts with no unit and no back-ups, so the action's back-up is the one
        // numbered 1.
        fs::remove_all(root_ / "unit");
        fs::remove_all(root_ / "home" / "Documents" / "navikit");
        // Unit sets only one of these, so both are cleared to keep an earlier family's setting out
        // of the command.
        drives.clear();
        activeSync.clear();
        const fs::path unit = Unit(c.family);
        std::string out, err;
        ASSERT_EQ(Cli("install " + Earlier(), out, err), 0) << out << err;
        // Gives the QuickFix an earlier ephemeris to replace, and so something to back up.
        if (c.action == Action::QuickFix) Write(unit / "ephem" / "packedephemeris.ee", "earlier ephemeris");
        // A record whose files are gone already: the uninstaller drops it as emptied.
        if (c.action == Action::Uninstall) Write(map / "navipoi_vieux.db", "# x\r\n\r\n[FILE] Parti.ov2\r\n");
        // Taken after the earlier install and any extra file, so the restore must bring back
        // exactly this state.
        const Snapshot before = Take(unit);

        const std::string command = c.action == Action::InstallOver ? "install " + Later()
                                    : c.action == Action::Uninstall
                                        ? std::string("uninstall navipoi_radars.db")
                                        : std::string("quickfix");
        ASSERT_EQ(Cli(command, out, err), 0) << out << err;
        // Without a change, the restore check below would pass trivially.
        ASSERT_NE(Take(unit), before) << "the action changed nothing";

        ASSERT_EQ(Cli("backups", out, err), 0) << err;
        // The back-up listing is tab-separated; back-up 1 must carry the action's word.
        EXPECT_NE(out.find("1\t"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\t") + c.word + "\t"), std::string::npos) << out;
        ASSERT_EQ(Cli("restore 1", out, err), 0) << out << err;
        EXPECT_NE(out.find("Restauration réalisée avec succès..."), std::string::npos) << out;
        // Compared by name, so a failure lists only the files that differ.
        EXPECT_EQ(Differences(Take(unit), before), std::vector<std::string>{});
    }
}

TEST_F(BackupRestore, KilledRestoreLeavesEitherStateAfterARescan) {
    Configure(100, 500); // every round's install makes a back-up: the one restored must stay
    const fs::path unit = Unit(Family::Classic);
    // Files large enough for the restore to take a while, so that the kill lands inside it.
    std::vector<ziptest::Entry> earlier, later;
    // Six 1 MiB files whose bytes differ between the versions (a to f, then A to F), plus one file
    // only in the later pack: 7 MiB to write back.
    for (int i = 0; i < 6; ++i) {
        earlier.push_back(
            {"poi" + std::to_string(i) + ".ov2", std::string(1 << 20, static_cast<char>('a' + i))});
        later.push_back(
            {"poi" + std::to_string(i) + ".ov2", std::string(1 << 20, static_cast<char>('A' + i))});
    }
    later.push_back({"ajout.ov2", std::string(1 << 20, 'z')});
    const std::string v1 = Zip("big1.zip", earlier), v2 = Zip("big2.zip", later);
    ASSERT_EQ(Cli("install " + v1), 0);
    // restored is the state a finished restore gives; installed is the state before it.
    const Snapshot restored = Take(unit);
    ASSERT_EQ(Cli("install " + v2), 0);
    const Snapshot installed = Take(unit);
    // Exactly one back-up exists here, made by v2's install, of the earlier pack's files.
    ASSERT_EQ(BackupNames().size(), 1u);
    const std::string backup = "restore '" + BackupNames()[0] + "'"; // the earlier pack's files

    // A first run to the end shows the restore reaches the restored state.
    ASSERT_EQ(Cli(backup), 0);
    ASSERT_EQ(Take(unit), restored);

    // Odd rounds kill at a random moment once the journal is there (staging or swapping), even
    // rounds as soon as the commit mark appears: from then on only the restored state may come back.
    std::mt19937 random(std::random_device{}());
    int sawRestored = 0, sawInstalled = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Reinstalls v2 when the last round ended restored. With keep at 100, the extra back-ups
        // made here never remove the one being restored.
        if (Take(unit) != installed) {
            ASSERT_EQ(Cli("install " + v2), 0);
        }
        ASSERT_EQ(Take(unit), installed);
        // exec makes the shell become the CLI process, so the pid killed below is the CLI itself
        // rather than a shell waiting on it.
        const std::string command = "exec " + Command(backup) + " >/dev/null 2>&1";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child calls _exit if exec fails, so it never returns into the test code.
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        const bool atCommit = round % 2 == 0;
        // Even rounds watch for the commit mark, odd rounds for the journal.
        const fs::path mark = map / (atCommit ? "navikit_install.commit" : "navikit_install.journal");
        bool seen = false, ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Busy-polls until the mark shows up, the child ends on its own, or 30 seconds pass.
        // waitpid with WNOHANG is only tried while the mark is absent, and it reaps the child once
        // it has ended.
        while (!seen && !ended && std::chrono::steady_clock::now() < deadline) {
            seen = fs::exists(mark);
            ended = !seen && ::waitpid(pid, nullptr, WNOHANG) == pid;
        }
        // A busy machine may let the short commit window pass unseen: the restore then ran whole.
        if (!ended) {
            // Odd rounds wait up to 0.4 s longer, so the kill lands at a random step after the
            // journal appears. SIGKILL is also sent when the deadline passed with nothing seen.
            if (!atCommit) std::this_thread::sleep_for(std::chrono::microseconds(random() % 400000));
            ::kill(pid, SIGKILL);
            ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        }
        ASSERT_EQ(Cli("devices"), 0); // the rescan finishes or undoes the swap
        const Snapshot now = Take(unit);
        // Either state is accepted, except that a round watching for the commit mark must come
        // back restored.
        if (now == restored) {
            ++sawRestored;
        } else {
            EXPECT_FALSE(atCommit) << "a restore killed after its commit was undone";
            EXPECT_EQ(now, installed) << "neither state";
            ++sawInstalled;
        }
    }
    // Each even round ends restored, whether killed after its commit or run to the end, so at
    // least four rounds must.
    EXPECT_GE(sawRestored, 4);
}

TEST_F(BackupRestore, OldestBackupGoesFirst) {
    struct Case {
        int keep;
        int maxMiB;
        std::size_t fileBytes;
    };
    // Bounded by count, then by room: three back-ups of 400 KiB do not fit in 1 MiB.
    for (const Case &c : {Case{2, 500, 10}, Case{10, 1, 400 * 1024}}) {
        SCOPED_TRACE(c.keep);
        fs::remove_all(root_ / "unit");
        fs::remove_all(root_ / "home" / "Documents" / "navikit");
        Configure(c.keep, c.maxMiB);
        const fs::path unit = Unit(Family::Classic);
        // Gives each back-up a file of the case's size.
        Write(map / "mes.ov2", std::string(c.fileBytes, 'p'));
        std::vector<std::string> made;
        for (int i = 0; i < 3; ++i) {
            std::string out, err;
            ASSERT_EQ(Cli("backup", out, err), 0) << err;
            const std::vector<std::string> names = BackupNames();
            // made keeps names in the order they first appear, so made[0] is the first back-up
            // even after it has been pruned.
            for (const auto &name : names)
                if (std::find(made.begin(), made.end(), name) == made.end()) made.push_back(name);
        }
        ASSERT_EQ(made.size(), 3u);
        // The first back-up made is the one removed; this check relies on sorted names following
        // the order of making.
        EXPECT_EQ(BackupNames(), (std::vector<std::string>{made[1], made[2]}));
        // The configuration file keeps its two limits.
        const std::string config =
            ReadFile(root_ / "home" / "Documents" / "navikit" / "geomundo_navikit.cnf");
        // Only the count limit is checked in the file, as a [BKUP] line ending in CRLF.
        EXPECT_NE(config.find("[BKUP] " + std::to_string(c.keep) + "\r\n"), std::string::npos);
    }
}

TEST_F(BackupRestore, DamagedBackupIsRefusedAndNothingChanges) {
    // The first round changes the saved file's bytes, the second removes it.
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        fs::remove_all(root_ / "unit");
        fs::remove_all(root_ / "home" / "Documents" / "navikit");
        const fs::path unit = Unit(Family::Classic);
        ASSERT_EQ(Cli("install " + Earlier()), 0);
        std::string out, err;
        ASSERT_EQ(Cli("backup", out, err), 0) << err;
        ASSERT_EQ(Cli("install " + Later()), 0);
        const std::vector<std::string> names = BackupNames();
        // The full back-up made by the backup command carries complète in its name.
        const auto full = std::find_if(names.begin(), names.end(), [](const std::string &n) {
            return n.find("complète") != std::string::npos;
        });
        ASSERT_NE(full, names.end());
        // Saved files sit under fichiers/1 inside the back-up folder.
        const fs::path saved = BackupFolder(*full) / "fichiers" / "1" / "Radars.ov2";
        ASSERT_TRUE(fs::exists(saved));
        if (missing)
            fs::remove(saved);
        else
            Write(saved, "radars 9"); // same size, other bytes
        const Snapshot before = Take(unit);
        // The restore exits 1 and names the damaged file. The unit is left exactly as it was, so
        // the check happens before anything is written.
        EXPECT_EQ(Cli("restore '" + *full + "'", out, err), 1);
        EXPECT_NE(err.find("Sauvegarde endommagée : le fichier « Radars.ov2 »"), std::string::npos) << err;
        EXPECT_EQ(Take(unit), before);
    }
}

// Every file of the stand-in network unit's folders with its bytes, read from the stand-in itself.
Snapshot NetworkUnitFiles(const SiteServer &site) {
    // Runs a shell command and returns its stdout, or an empty string if the pipe cannot open.
    const auto output = [](const std::string &command) {
        std::string out;
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            out.append(buffer.data(), n);
        pclose(pipe);
        return out;
    };
    Snapshot files;
    // Each folder's page is scanned for links that start with that folder, and the name runs to
    // the closing quote. For example, href="/personal/pois/a.ov2" gives the key
    // /personal/pois/a.ov2, holding a.ov2's fetched bytes.
    for (const std::string folder : {"/personal/pois/", "/personal/voices/", "/personal/cars/"}) {
        const std::string page = output("curl -s " + site.Url(folder));
        const std::string mark = "href=\"" + folder;
        // Searching again from at + 1 moves past the link just read.
        for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
            const std::size_t start = at + mark.size();
            const std::string name = page.substr(start, page.find('"', start) - start);
            files[folder + name] = output("curl -s '" + site.Url(folder + name) + "'");
        }
    }
    return files;
}

TEST_F(BackupRestore, NetworkUnitActionsAreUndoneThroughItsWebService) {
    // Writes to the CLI's registry file an interface whose DHCP server is the site's address.
    Write(root_ / "config" / "navikit" / "registry.ini",
          "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
          "{21D3B422-A039-4899-ADAE-24671D291929}]\nDhcpServer=" +
              site.address() + "\nDhcpIPAddress=127.0.0.1\n");
    const Snapshot before = NetworkUnitFiles(site);
    // More than five files, so the actions have content to change.
    ASSERT_GT(before.size(), 5u);
    for (const std::string action : {"install --zones 1", "uninstall geomundo_parkings.db"}) {
        SCOPED_TRACE(action);
        std::string out, err;
        ASSERT_EQ(Cli(action, out, err), 0) << out << err;
        // Each action must change some file on the site, read back file by file, before its
        // restore.
        ASSERT_FALSE(Differences(NetworkUnitFiles(site), before).empty()) << "the action changed nothing";
        ASSERT_EQ(Cli("restore 1", out, err), 0) << out << err;
        EXPECT_EQ(Differences(NetworkUnitFiles(site), before), std::vector<std::string>{});
    }
}

// The back-up folder on a real, nearly full volume: the install asks before going on without a
// back-up, and the terminal's answer (No) leaves the unit as it was.
TEST_F(BackupRestore, NoRoomForTheBackupAsksAndNoLeavesTheUnitAlone) {
    const fs::path image = root_ / "sauvegardes.img";
    const fs::path mount = root_ / "home" / "Documents" / "navikit" / "backup";
    // A 2 MiB ext4 image, loop-mounted over the back-up folder, gives a small real volume. The
    // test is skipped when making or mounting it fails.
    fs::create_directories(mount);
    const std::string make = "mke2fs -F -q -t ext4 '" + image.string() +
                             "' 2M >/dev/null 2>&1 && mount -o loop '" + image.string() + "' '" +
                             mount.string() + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop mount here";
    // Unmounts when the test leaves this scope, including after a failed ASSERT; the result of
    // umount is ignored.
    struct Unmount {
        std::string path;
        ~Unmount() { (void)!std::system(("umount '" + path + "'").c_str()); } // best effort
    } unmount{mount.string()};

    const fs::path unit = Unit(Family::Classic);
    // 3 << 20 is 3 MiB, more than the 2 MiB volume can hold, so no back-up of this pack fits.
    ASSERT_EQ(Cli("install " + Zip("gros1.zip", {{"Gros.ov2", std::string(3 << 20, 'a')}})), 0);
    const Snapshot before = Take(unit);
    std::string out, err;
    // The install exits 1 after asking and being answered no, and the unit keeps the earlier pack.
    EXPECT_EQ(Cli("install " + Zip("gros2.zip", {{"Gros.ov2", std::string(3 << 20, 'b')}}), out, err), 1);
    EXPECT_NE(
        err.find("La sauvegarde du GPS avant l'installation n'a pas pu être faite (espace insuffisant sur "
                 "l'ordinateur"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("Continuer sans sauvegarde ?"), std::string::npos) << err;
    EXPECT_NE(err.find("Installation annulée sans sauvegarde"), std::string::npos) << err;
    EXPECT_EQ(Take(unit), before);

    // The same for a GPS QuickFix update over a large earlier ephemeris.
    Write(unit / "ephem" / "packedephemeris.ee", std::string(3 << 20, 'e'));
    // The 3 MiB ephemeris does not fit either, so the QuickFix must ask and stop just as the
    // install did.
    const Snapshot stale = Take(unit);
    EXPECT_EQ(Cli("quickfix", out, err), 1);
    EXPECT_NE(err.find("La sauvegarde du GPS avant la mise à jour GPSQuickFix n'a pas pu être faite"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Mise à jour annulée sans sauvegarde"), std::string::npos) << err;
    EXPECT_EQ(Take(unit), stale);
    // Either no back-up names exist, or the unit's back-up folder is empty. The first test
    // short-circuits, so is_empty is never asked about a missing path.
    EXPECT_TRUE(BackupNames().empty() || fs::is_empty(mount / "WK12_A_B"));
}

} // namespace
