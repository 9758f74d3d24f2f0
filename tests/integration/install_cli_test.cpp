// navikit-cli install on the three device families, with the stand-in site's packs and with
// archives made here: accents, upper case, no folder entries, hostile names, a readme, no ZIP at all.
#include "device_sandbox.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include "includes/include_openfiles.h"
#include "platform/os/os.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Local date as day/month/year, the form the install record writes on its [DATE] line.
std::string Today() {
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y", std::localtime(&now));
    return text;
}

// Each test runs in the sandbox root_ from DeviceSandbox, with its own home and config folders for
// navikit-cli. The unit builders fill drives and activeSync, which Environment reads, so a unit
// must be built before Cli is called.
class InstallCli : public DeviceSandbox {
  protected:
    void SetUp() override {
        DeviceSandbox::SetUp();
        ASSERT_TRUE(site.running());
        fs::create_directories(root_ / "home" / "Documents");
        fs::create_directories(root_ / "config" / "navikit");
    }
    std::string Environment() {
        return "env HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
               (root_ / "config").string() + "' NAVIKIT_SERVICES=" + site.address() + " NAVIKIT_DRIVES='" +
               drives + "' NAVIKIT_RAPI_LIBRARY='" NAVIKIT_BUILD_DIR "/libnavikit_rapi.so' ";
    }
    // Runs navikit-cli with a home of our own; returns the exit status, output and errors apart.
    int Cli(const std::string &args, std::string &out, std::string &err) {
        // popen captures only standard output, so errors go to a file that is read after the
        // command has ended.
        const fs::path errors = root_ / "stderr.txt";
        // The ActiveSync root is passed only once a Pocket-PC unit has been built.
        std::string command =
            Environment() + (activeSync.empty() ? "" : "NAVIKIT_ACTIVESYNC_ROOT='" + activeSync + "' ") +
            "'" + NAVIKIT_BUILD_DIR + "/navikit-cli' install " + args + " 2>'" + errors.string() + "'";
        out.clear();
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            out.append(buffer.data(), n);
        // pclose gives the wait status; a run ended by a signal is reported as -1 rather than as
        // an exit code.
        int status = pclose(pipe);
        err = ReadFile(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Registry(const std::string &text) { Write(root_ / "config" / "navikit" / "registry.ini", text); }
    // Builds a classic unit on volume e holding one map. drives maps letter E to its folder and
    // serial, with | as the separator, and the returned path is that map's folder.
    fs::path ClassicUnit() {
        const fs::path unit = Volume("e");
        navidevice::UnitOptions options;
        options.serial = "VD4711A0815";
        options.maps = {{"Western_Europe", "855", "2345", false}};
        options.currentMap = "Western_Europe";
        EXPECT_TRUE(navidevice::BuildClassicUnit(unit, options));
        drives = "E=" + unit.string() + "|VD4711A0815";
        return unit / "Western_Europe";
    }
    // A Pocket-PC with its map on the storage card, reached through the stand-in library; extra
    // lines go to its figures file.
    fs::path PocketPcUnit(const std::string &figures = "", const std::string &volume = "pocketpc") {
        const fs::path unit = Volume(volume);
        navidevice::UnitOptions options;
        options.maps = {{"Western_Europe", "855", "2345", false}};
        options.currentMap = "Western_Europe";
        EXPECT_TRUE(navidevice::BuildPocketPcUnit(unit, options));
        // The figures are appended, so the lines the builder wrote to .activesync stay.
        if (!figures.empty()) Write(unit / ".activesync", ReadFile(unit / ".activesync") + figures);
        activeSync = unit.string();
        Registry("[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
                 "{1A03CF74-A7B7-4075-94F2-F73B7B1D8CC3}]\nDhcpIPAddress=127.0.0.1\n");
        // On a Pocket-PC the map sits on the storage card, not in the unit's root.
        return unit / "Storage Card" / "Western_Europe";
    }
    // The program's working folder; every test expects it to be empty once a run has ended,
    // whether it succeeded or not.
    std::vector<std::string> Temps() {
        return ziptest::FilesBelow((root_ / "home/Documents/navikit/temps").string());
    }

    SiteServer site;
    std::string drives;
    std::string activeSync;
};

// The archive name has accents and spaces. Its entries mix upper case, a folder given only through
// file paths, a readme, a path climbing out with .. and an absolute path.
TEST_F(InstallCli, AwkwardArchiveOnAClassicUnit) {
    const fs::path map = ClassicUnit();
    const std::string zip = (root_ / "Mes POI Été.zip").string();
    ASSERT_TRUE(ziptest::MakeZip(zip, {{"_Radars Été/Caméras FIXES.OV2", "ov2"},
                                       {"_Radars Été/Caméras FIXES.bmp", "bmp"},
                                       {"LISEZMOI.txt", "readme"},
                                       {"../../evil.ov2", "evil"},
                                       {"/tmp/abs.ov2", "abs"}}));
    std::string out, err;
    // The path is single-quoted because the archive name contains spaces.
    ASSERT_EQ(Cli("'" + zip + "'", out, err), 0) << out << err;
    EXPECT_NE(out.find("Installation réalisée avec succès..."), std::string::npos);
    // Only the .OV2 and .bmp land, without their folder, next to the existing map file and a new
    // record. The record is named navipoi_ plus the lower-cased base name, with the space as an
    // underscore.
    EXPECT_EQ(ziptest::FilesBelow(map.string()),
              (std::vector<std::string>{"Caméras FIXES.OV2", "Caméras FIXES.bmp", "Western_Europe.pna",
                                        "navipoi_caméras_fixes.db"}));
    // Neither root_ nor its parent may receive the ../../evil.ov2 entry.
    EXPECT_FALSE(fs::exists(root_ / "evil.ov2"));
    EXPECT_FALSE(fs::exists(root_.parent_path() / "evil.ov2"));
    EXPECT_EQ(ReadFile(map / "Caméras FIXES.OV2"), "ov2");
    // The record is stored in ANSI and converted before comparing. Its first line, starting with
    // "# ", is cut at the first CRLF, so the body starts with the blank line after it.
    const std::string record = os::AnsiToUtf8(ReadFile(map / "navipoi_caméras_fixes.db"));
    const std::string body = record.substr(record.find("\r\n") + 2);
    EXPECT_EQ(record.substr(0, 2), "# ");
    // [NUMS] 0 and the Installeur pack mark a local archive; the files are listed by name, each
    // line ending in CRLF.
    EXPECT_EQ(
        body,
        "\r\n[USED] 1\r\n\r\n[DATE] " + Today() +
            "\r\n[PACK] Installeur\r\n[NUMS] 0\r\n[NAME] Installation avec NaviKit Installeur V3\r\n\r\n"
            "[FILE] Caméras FIXES.OV2\r\n[FILE] Caméras FIXES.bmp\r\n");
    EXPECT_TRUE(Temps().empty());
    EXPECT_TRUE(fs::exists(zip)) << "the user's own archive stays";
}

// A file that is not a ZIP and a ZIP holding only a text file both end with exit status 1 and the
// same message. The map folder keeps only its map file, with no record written.
TEST_F(InstallCli, NoZipAndNoInstallableFileFailWithoutARecord) {
    const fs::path map = ClassicUnit();
    Write(root_ / "faux.zip", "pas une archive");
    ASSERT_TRUE(ziptest::MakeZip((root_ / "texte.zip").string(), {{"lisez-moi.txt", "x"}}));
    // Both cases run against the same unit, so each check also shows that the earlier case left
    // nothing behind.
    for (const char *name : {"faux.zip", "texte.zip"}) {
        std::string out, err;
        EXPECT_EQ(Cli("'" + (root_ / name).string() + "'", out, err), 1) << name;
        EXPECT_NE(err.find("Auncun fichier temporaire décompressé"), std::string::npos) << err;
        EXPECT_EQ(ziptest::FilesBelow(map.string()), std::vector<std::string>{"Western_Europe.pna"});
        EXPECT_TRUE(Temps().empty());
    }
}

TEST_F(InstallCli, SiteZonePackOnAClassicUnitAndNoDevice) {
    std::string out, err;
    // Before any unit is built drives is empty, so the zone install finds no device and fails.
    EXPECT_EQ(Cli("--zones 1", out, err), 1);
    EXPECT_NE(err.find("Aucun périphérique trouvé"), std::string::npos);

    const fs::path map = ClassicUnit();
    ASSERT_EQ(Cli("--zones 1", out, err), 0) << out << err;
    const std::string record = ReadFile(map / "geomundo_zdg.db");
    EXPECT_NE(record.find("\r\n[PACK] Premium\r\n"), std::string::npos);
    EXPECT_NE(record.find("[FILE] Geomundo_Radars_Fixes.ov2\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(map / "Geomundo_Radars_Fixes.ov2"));
    EXPECT_TRUE(Temps().empty());
}

TEST_F(InstallCli, SignalStopsTheInstallationAndCleansUp) {
    const fs::path map = ClassicUnit();
    // exec makes the shell become navikit-cli, so the forked pid is the program itself and the
    // signal reaches it directly. The /slow path with delay and chunk keeps the download running
    // long enough to be interrupted.
    const std::string command = "exec " + Environment() + "'" NAVIKIT_BUILD_DIR "/navikit-cli' install '" +
                                site.Url("/slow/packs/poi/restaurants_basique.zip?delay=300&chunk=256") +
                                "' >/dev/null 2>'" + (root_ / "stderr.txt").string() + "'";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // fork and execl are used instead of popen because the test needs the child's pid to
        // signal it.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // The download counts as under way once a .part file appears in the working folder.
        auto downloading = [this] {
            for (const std::string &file : Temps())
                if (file.find(".part") != std::string::npos) return true;
            return false;
        };
        // Polls at most 500 times 20 ms, about ten seconds.
        for (int i = 0; i < 500 && !downloading(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(downloading()) << "the download never started";
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The program has to catch the signal and exit normally with 128 plus its number, e.g. 143
        // for SIGTERM (15) and 130 for SIGINT (2).
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of stopping cleanly";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_NE(ReadFile(root_ / "stderr.txt").find("Erreur : installation interrompue."),
                  std::string::npos)
            << ReadFile(root_ / "stderr.txt");
        EXPECT_TRUE(Temps().empty()) << Temps().front();
        // An interrupted install leaves the map folder with only its map file.
        EXPECT_EQ(ziptest::FilesBelow(map.string()), std::vector<std::string>{"Western_Europe.pna"});
    }
}

TEST_F(InstallCli, PocketPcGetsFilesAndRecordThroughTheSession) {
    const fs::path map = PocketPcUnit();
    const std::string zip = (root_ / "poi.zip").string();
    ASSERT_TRUE(ziptest::MakeZip(zip, {{"Radars.ov2", "r"}, {"Radars.bmp", "b"}}));
    std::string out, err;
    ASSERT_EQ(Cli("'" + zip + "'", out, err), 0) << out << err;
    EXPECT_EQ(ReadFile(map / "Radars.ov2"), "r");
    // The record names every installed file, the bitmap included.
    EXPECT_NE(ReadFile(map / "navipoi_radars.db").find("[FILE] Radars.bmp\r\n"), std::string::npos);
    EXPECT_TRUE(Temps().empty());
}

// Each unit's map is on its storage card, so only the card's free space counts. A full object
// store with room on the card succeeds (0), while a full card fails (1) with the space message and
// installs nothing.
TEST_F(InstallCli, PocketPcSpaceIsThatOfTheCardHoldingTheMap) {
    const std::string zip = (root_ / "poi.zip").string();
    // 5000 bytes, well above the 100 free bytes each case reports.
    ASSERT_TRUE(ziptest::MakeZip(zip, {{"Radars.ov2", std::string(5000, 'r')}}));
    const struct {
        const char *figures;
        int status;
    } cases[] = {
        {"StoreSize=100000\nStoreFree=100\n", 0},                                   // a full object store
        {"StoreSize=100000\nStoreFree=100000\nCardSize=100000\nCardFree=100\n", 1}, // a full card
    };
    for (const auto &c : cases) {
        // &c - cases is the case's index, 0 or 1, so each case gets its own volume, pocketpc0 or
        // pocketpc1.
        const fs::path map = PocketPcUnit(c.figures, "pocketpc" + std::to_string(&c - cases));
        std::string out, err;
        EXPECT_EQ(Cli("'" + zip + "'", out, err), c.status) << c.figures << out << err;
        EXPECT_EQ(fs::exists(map / "Radars.ov2"), c.status == 0) << c.figures;
        EXPECT_EQ(err.find("Espace insuffisant sur le GPS") != std::string::npos, c.status == 1) << err;
    }
}

TEST_F(InstallCli, PocketPcTakesAVoiceIntoItsMapFolderWithoutARecord) {
    const fs::path map = PocketPcUnit();
    std::string out, err;
    ASSERT_EQ(Cli("--voice 1", out, err), 0) << out << err;
    // Voice pack 1 goes into a voices folder under the map folder, and no record file is added
    // beside it.
    EXPECT_EQ(ziptest::FilesBelow(map.string()),
              (std::vector<std::string>{"Western_Europe.pna", "voices/data_julie.chk",
                                        "voices/data_julie.vif", "voices/julie_demo.ogg"}));
    EXPECT_EQ(ReadFile(map / "voices" / "data_julie.vif"), "Voix Geomundo\r\n");
    EXPECT_TRUE(Temps().empty());
}

TEST_F(InstallCli, NetworkUnitGetsTheRebuiltArchiveAndItsRecord) {
    Registry("[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
             "{21D3B422-A039-4899-ADAE-24671D291929}]\nDhcpServer=" +
             site.address() + "\nDhcpIPAddress=127.0.0.1\n");
    const std::string zip = (root_ / "Perso.zip").string();
    // The .ov2 sits in a folder and has an accented name; the readme must not be sent.
    ASSERT_TRUE(ziptest::MakeZip(zip, {{"Dossier/Radars Été.ov2", "r"}, {"LISEZMOI.txt", "x"}}));
    std::string out, err;
    ASSERT_EQ(Cli("'" + zip + "'", out, err), 0) << out << err;
    std::string listing;
    {
        // The site's listing of personal POIs is fetched with curl. The names expected there are
        // lower-case and without the accent or folder, and the bitmap is named with the navipoi_
        // prefix.
        FILE *pipe = popen(("curl -s " + site.Url("/personal/pois/")).c_str(), "r");
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            listing.append(buffer.data(), n);
        pclose(pipe);
    }
    EXPECT_NE(listing.find("/personal/pois/radars_ete.ov2\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("/personal/pois/navipoi_radars_ete.bmp\""), std::string::npos);
    EXPECT_EQ(listing.find("LISEZMOI"), std::string::npos);

    // A site POI pack then installs to the same network unit and also leaves the working folder
    // empty.
    ASSERT_EQ(Cli("--poi 1", out, err), 0) << out << err;
    EXPECT_TRUE(Temps().empty());
}

} // namespace
