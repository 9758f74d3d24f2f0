// navikit-cli status and uninstall against the site stand-in and a simulated classic unit.
#include "device_sandbox.h"
#include "run_command.h"
#include "site_server.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Each test starts with a sandbox, a running site server and one classic unit under root/e; map_
// is that unit's map folder, where records and pack files are written.
class ContentCli : public DeviceSandbox {
  protected:
    void SetUp() override {
        DeviceSandbox::SetUp();
        ASSERT_TRUE(site_.running());
        navidevice::UnitOptions unit;
        unit.serial = "VD4711";
        unit.maps = {{"Western_Europe", "855", "2345"}};
        unit.currentMap = "Western_Europe";
        ASSERT_TRUE(navidevice::BuildClassicUnit(root_ / "e", unit));
        map_ = root_ / "e" / "Western_Europe";
    }
    // Runs navikit-cli as a user would; standard output in out, standard error in err.
    int Cli(const std::string &arguments, std::string &out, std::string &err) {
        const fs::path errFile = root_ / "stderr.txt";
        // env sets NAVIKIT_SERVICES to the site server, points HOME and the configuration into the
        // root, maps drive E to root/e, and passes activeSync_, which is empty unless a test sets
        // it.
        const std::string command =
            "env NAVIKIT_SERVICES=" + site_.address() + " HOME='" + (root_ / "home").string() +
            "' XDG_CONFIG_HOME='" + (root_ / "config").string() +
            "' NAVIKIT_DRIVES='E=" + (root_ / "e").string() + "' NAVIKIT_ACTIVESYNC_ROOT='" + activeSync_ +
            "' '" + NAVIKIT_BUILD_DIR + "/navikit-cli' " + arguments + " 2>'" + errFile.string() + "'";
        const int status = RunShell(command, out);
        std::ifstream in(errFile);
        err.assign(std::istreambuf_iterator<char>(in), {});
        return status;
    }
    void Record(const std::string &name, const std::string &nums, const std::vector<std::string> &files) {
        // A record in CRLF lines whose [NUMS] holds the recorded count; each listed file gets a
        // [FILE] line and is created with one byte, so uninstall has something to remove.
        std::string text =
            "# Geomundo\r\n\r\n[USED] 1\r\n\r\n[DATE] 01/12/2026\r\n[PACK] Premium\r\n[NUMS] " + nums +
            "\r\n[NAME] Pack\r\n\r\n";
        for (const std::string &file : files) {
            text += "[FILE] " + file + "\r\n";
            Write(map_ / file, "x");
        }
        Write(map_ / name, text);
    }
    SiteServer site_;
    fs::path map_;
    std::string activeSync_; // the Pocket-PC stand-in's folder, "" for none connected
};

TEST_F(ContentCli, StatusPrintsThePagesLinesAndTheOfferOnStandardError) {
    // Without a saved account the member has no rank: the standard pack (3412) is what counts.
    Record("geomundo_zdg.db", "3000", {"Geomundo_Radars_Fixes.ov2"});
    Record("geomundo_hotels.db", "16", {"Hotels.ov2"});
    std::string out, err;
    ASSERT_EQ(Cli("status", out, err), 0) << err;
    // 3000 recorded against the 3412 that counts leaves 3412 - 3000 = 412 missing.
    EXPECT_NE(out.find("  Vous utilisez le pack\t\t: Premium\n  Date de mise à jour\t\t: 01/12/2026\n"
                       "  Nombre de Zones de Danger\t: 3000\n  \n"
                       "  Il vous manque 412 Zones de Danger pour être à jour.\n"),
              std::string::npos)
        << out;
    // The offer of an update goes to standard error, apart from the page lines on standard output.
    EXPECT_NE(err.find("Geomundo Navi-Kit V3.4.2: Une nouvelle mise à jour est disponible. Voulez vous "
                       "l'installer?\n"),
              std::string::npos)
        << err;
    EXPECT_NE(out.find(" Hôtels & Campings\n  Date du Pack\t\t: "), std::string::npos) << out;
    // 16 hotels are recorded and none is missing; the last test shows all 16 missing once the
    // record is gone.
    EXPECT_NE(out.find("  Il vous manque 0 hébergements\n  Votre GPS est à jour pour Hôtels & Campings\n"),
              std::string::npos)
        << out;
    // With no restaurant record, the whole count of 41 is missing.
    EXPECT_NE(out.find("  Il vous manque 41 restaurants\n  Cliquez sur un des Packs pour installer "
                       "Restaurants & Fast-Food\n"),
              std::string::npos)
        << out;
    // status 3 fails with 1, while a non-number is a usage error that ends with 2.
    EXPECT_EQ(Cli("status 3", out, err), 1);
    EXPECT_EQ(Cli("status x", out, err), 2);

    // No unit at all: the pages' own lines, in each box.
    fs::remove_all(root_ / "e");
    // Without the drive folder there is no unit, yet status still succeeds and prints the pages'
    // own lines.
    ASSERT_EQ(Cli("status", out, err), 0) << err;
    EXPECT_NE(out.find("Information des Zones de Danger Geomundo :\n  Aucun Périphérique n'est actuellement "
                       "sélectionné ...\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" Hôtels & Campings\n  Aucun Périphérique n'est actuellement sélectionné ...\n"),
              std::string::npos)
        << out;
}

TEST_F(ContentCli, UninstallRemovesARecordsFilesThenTheRecord) {
    Record("geomundo_hotels.db", "16", {"Hotels.ov2", "Hotels.bmp"});
    Write(map_ / "perso.ov2", "x");
    std::string out, err;
    ASSERT_EQ(Cli("uninstall geomundo_hotels.db", out, err), 0) << err;
    // Hotels.bmp is reported first, though the record lists Hotels.ov2 first.
    EXPECT_EQ(out, "Suppression des fichiers sélectionnés [1/2]... Hotels.bmp\n"
                   "Suppression des fichiers sélectionnés [2/2]... Hotels.ov2\n");
    EXPECT_FALSE(fs::exists(map_ / "Hotels.ov2"));
    EXPECT_FALSE(fs::exists(map_ / "geomundo_hotels.db"));
    // A file named in no record is left alone.
    EXPECT_TRUE(fs::exists(map_ / "perso.ov2"));

    // --files removes the named file directly, with no record involved.
    ASSERT_EQ(Cli("uninstall --files perso.ov2", out, err), 0) << err;
    EXPECT_FALSE(fs::exists(map_ / "perso.ov2"));
    // What cannot be removed is said, and the exit status says so too.
    for (const char *arguments : {"uninstall --files ../e/ttgo.bif", "uninstall --files absent.ov2",
                                  "uninstall geomundo_hotels.db", "uninstall --device 5 --files a.ov2"}) {
        // Each case fails with 1 and a message: a path leading out of the map folder, an absent
        // file, a record already removed, and device 5.
        EXPECT_EQ(Cli(arguments, out, err), 1) << arguments;
        EXPECT_FALSE(err.empty()) << arguments;
    }
    // The file that the escaping path named survives.
    EXPECT_TRUE(fs::exists(root_ / "e" / "ttgo.bif"));
    EXPECT_EQ(Cli("uninstall", out, err), 2);
}

// On a network unit and on a Pocket-PC the pack's files go, then its emptied record, as on a drive
// and as on the uninstaller page: the status no longer says that the pack is up to date.
TEST_F(ContentCli, UninstallOnNetworkAndPocketPcUnitsRemovesTheEmptiedRecordToo) {
    // Written in turn to the configuration's registry.ini: the first names the site server as
    // DhcpServer, the second gives only an address, and activeSync_ then points the tool at the
    // second unit's folder.
    const std::string networkLink =
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
        "{21D3B422-A039-4899-ADAE-24671D291929}]\nDhcpServer=" +
        site_.address() + "\nDhcpIPAddress=127.0.0.1\n";
    const std::string activeSyncLink =
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
        "{1A03CF74-A7B7-4075-94F2-F73B7B1D8CC3}]\nDhcpIPAddress=127.0.0.1\n";
    fs::remove_all(root_ / "e"); // one unit at a time
    const fs::path pocketPc = root_ / "pocketpc";
    navidevice::UnitOptions unit;
    unit.maps = {{"Western_Europe", "855", "2345", false}};
    unit.currentMap = "Western_Europe";
    ASSERT_TRUE(navidevice::BuildPocketPcUnit(pocketPc, unit));
    // Whether the pack's record is still on the unit.
    const auto recordLeft = [&](bool network) {
        // On the second unit the record is a file on the card; on the network unit it is read from
        // the site's /personal/pois/ listing through curl, where another pack's record must stay
        // listed.
        if (!network) return fs::exists(pocketPc / "Storage Card" / "Western_Europe" / "geomundo_hotels.db");
        std::string listing;
        EXPECT_EQ(RunShell("curl -s '" + site_.Url("/personal/pois/") + "'", listing), 0);
        EXPECT_NE(listing.find("geomundo_parkings.bmp"), std::string::npos) << "another pack's record stays";
        return listing.find("geomundo_hotels.bmp") != std::string::npos;
    };
    // Each round installs pack 3, sees the status say up to date and the record present,
    // uninstalls, then checks that the record is gone and all 16 hotels are missing again.
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "network unit" : "Pocket-PC");
        Write(root_ / "config" / "navikit" / "registry.ini", network ? networkLink : activeSyncLink);
        activeSync_ = network ? "" : pocketPc.string();
        std::string out, err;
        ASSERT_EQ(Cli("install --poi 3", out, err), 0) << out << err;
        ASSERT_EQ(Cli("status", out, err), 0) << err;
        EXPECT_NE(out.find("  Votre GPS est à jour pour Hôtels & Campings\n"), std::string::npos) << out;
        EXPECT_TRUE(recordLeft(network));

        ASSERT_EQ(Cli("uninstall geomundo_hotels.db", out, err), 0) << err;
        // Four files are reported for the pack.
        EXPECT_NE(out.find("Suppression des fichiers sélectionnés [4/4]... "), std::string::npos) << out;
        EXPECT_FALSE(recordLeft(network));
        ASSERT_EQ(Cli("status", out, err), 0) << err;
        EXPECT_EQ(out.find("à jour pour Hôtels"), std::string::npos) << out;
        EXPECT_NE(
            out.find("  Il vous manque 16 hébergements\n  Cliquez sur un des Packs pour installer Hôtels & "
                     "Campings\n"),
            std::string::npos)
            << out;
    }
}

} // namespace
