// navikit-device builds units, navikit-cli lists them and prints and saves their report.
#include "device_sandbox.h"
#include "run_command.h"

#include "platform/os/os.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

class DeviceTools : public DeviceSandbox {
  protected:
    // Runs a command line; returns its exit status and standard output.
    static int Run(const std::string &command, std::string &output) { return RunShell(command, output); }
    // The environment of a user's run: an unreachable site, our drive list, a home of our own.
    std::string Env() const {
        return "env NAVIKIT_SERVICES=127.0.0.1:1 HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
               (root_ / "config").string() + "' NAVIKIT_DRIVES='" + drives_ + "' ";
    }
    static std::string Tool(const char *name) {
        return std::string("'") + NAVIKIT_BUILD_DIR + "/" + name + "' ";
    }
    std::string drives_;
};

TEST_F(DeviceTools, ClassicUnitWithSecondVolumeEndToEnd) {
    std::string out;
    const auto e = root_ / "e", f = root_ / "f";
    ASSERT_EQ(Run(Tool("navikit-device") + "classic '" + e.string() +
                      "' --serial MA77X --name 'TomTom ONE' --map Europe=855.2345 --map2 Benelux=840.1111" +
                      " --current Europe --expiry 1700000000 --user Jean@Example.org --second '" +
                      f.string() + "'",
                  out),
              0);
    EXPECT_EQ(out, e.string() + "|MA77X\n" + f.string() + "|MA77X\n");
    drives_ = "E=" + e.string() + "|MA77X;F=" + f.string() + "|MA77X";

    ASSERT_EQ(Run(Env() + Tool("navikit-cli") + "devices 2>/dev/null", out), 0);
    EXPECT_EQ(out, "1\tGPS\tTomTom ONE\tMA77X\tE: (" + e.string() +
                       "/)\n2\tGPS Mémoire\tTomTom ONE\tMA77X\tF: (" + f.string() + "/)\n");

    const auto saved = root_ / "rapport";
    ASSERT_EQ(Run(Env() + Tool("navikit-cli") + "report 1 --save '" + saved.string() + "' 2>/dev/null", out),
              0);
    std::ifstream in(saved.string() + ".txt", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The saved file is the page's text in Windows-1252 with CR LF, maps without their numbers.
    std::string expected = os::Utf8ToAnsi(out);
    std::string crlf;
    for (char c : expected)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf.replace(crlf.find("1. Europe"), 3, "");
    EXPECT_EQ(bytes, crlf);
    EXPECT_NE(out.find("Nom du Dispositif\t\t: TomTom ONE\n"), std::string::npos);
    EXPECT_NE(out.find("Adresse Email\t\t: jean@example.org\n"), std::string::npos);
    EXPECT_NE(out.find("Expiration GPSquickFix\t: 14/11/2023 (Alerte)\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\n\n1. Europe (855.2345) (Defaut)\n"));

    ASSERT_EQ(Run(Env() + Tool("navikit-cli") + "report 2 2>/dev/null", out), 0);
    EXPECT_NE(out.find("Type du Dispositif\t\t: GPS Memoire\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\n\n1. Benelux (840.1111)\n"));

    EXPECT_EQ(Run(Env() + Tool("navikit-cli") + "report 3 2>/dev/null", out), 1);
    EXPECT_EQ(Run(Env() + Tool("navikit-cli") + "report x 2>/dev/null", out), 2);
}

TEST_F(DeviceTools, NothingConnected) {
    std::string out;
    drives_ = "";
    ASSERT_EQ(Run(Env() + Tool("navikit-cli") + "devices 2>&1", out), 0);
    EXPECT_NE(out.find("Aucun dispositif GPS trouvé."), std::string::npos);
    EXPECT_EQ(Run(Env() + Tool("navikit-cli") + "report 2>/dev/null", out), 1);
}

TEST_F(DeviceTools, MemoryCardAndPocketPcFolders) {
    std::string out;
    const auto card = root_ / "card", pocket = root_ / "pocket";
    ASSERT_EQ(Run(Tool("navikit-device") + "card '" + card.string() +
                      "' --serial CM1 --name Carminat --current Europe",
                  out),
              0);
    EXPECT_TRUE(std::filesystem::file_size(card / "loopdir" / "ext3_loopback") > 0);
    ASSERT_EQ(
        Run(Tool("navikit-device") + "pocketpc '" + pocket.string() + "' --current Europe --map Europe=1.2",
            out),
        0);
    EXPECT_TRUE(std::filesystem::exists(pocket / "Program Files" / "Navigator" / "ttnavigator.bif"));
    EXPECT_TRUE(std::filesystem::exists(pocket / "Storage Card" / "Europe" / "Europe.pna"));
    drives_ = "H=" + card.string();
    ASSERT_EQ(Run(Env() + Tool("navikit-cli") + "devices 2>/dev/null", out), 0);
    EXPECT_EQ(out, "1\tCarte Mémoire\tCarminat\tCM1\tH: (" + card.string() + "/)\n");
    EXPECT_EQ(Run(Tool("navikit-device") + "classic", out), 2);
    EXPECT_EQ(Run(Tool("navikit-device") + "classic '" + card.string() + "' --bogus 1 2>/dev/null", out), 2);
}

// The boxes the scan shows reach the terminal user as "title: text" on standard error, once.
TEST_F(DeviceTools, ReportOfACardWithoutIdentificationSaysSo) {
    const auto card = Volume("card");
    Write(card / "loopdir" / "ext3_loopback", std::string(8192, 'x'));
    drives_ = "H=" + card.string();
    const std::string errors = (root_ / "stderr").string();
    std::string out;
    ASSERT_EQ(Run(Env() + Tool("navikit-cli") + "report 2>'" + errors + "'", out), 0);
    std::ifstream in(errors);
    const std::string err{std::istreambuf_iterator<char>(in), {}};
    const std::string box =
        "Geomundo Navi-Kit V3.4.2 [Erreur]: Informations d'identification du Carminat non trouvées\n";
    ASSERT_NE(err.find(box), std::string::npos) << err;
    EXPECT_EQ(err.find(box, err.find(box) + 1), std::string::npos) << "once";
    EXPECT_EQ(out.rfind("Nom du Dispositif\t\t: \n", 0), 0u) << "standard output: the report only";
    EXPECT_NE(out.find("Type du Dispositif\t\t: Carte Memoire\n"), std::string::npos);

    const std::string target = (root_ / "absent" / "rapport").string();
    EXPECT_EQ(
        Run(Env() + Tool("navikit-cli") + "report --save '" + target + "' 2>'" + errors + "' >/dev/null",
            out),
        1);
    std::ifstream again(errors);
    const std::string saveError{std::istreambuf_iterator<char>(again), {}};
    EXPECT_NE(saveError.find("Erreur : impossible d'écrire le rapport dans " + target + ".txt : "),
              std::string::npos)
        << saveError;
}

TEST_F(DeviceTools, DeviceToolArguments) {
    const std::string unit = (root_ / "unit").string();
    const std::string errors = (root_ / "stderr").string();
    struct Case {
        std::string arguments;
        int status;
        std::string onStdout; // "" = nothing at all
        std::string onStderr;
    } cases[] = {
        {"--help", 0, "Utilisation : navikit-device", ""},
        {"card '" + unit + "' --help", 0, "Utilisation : navikit-device", ""},
        {"", 2, "", "Utilisation : navikit-device"},
        {"classic", 2, "", "Utilisation : navikit-device"},
        {"floppy '" + unit + "'", 2, "", "Erreur : famille inconnue : floppy"},
        {"classic '" + unit + "' --expiry abc", 2, "", "--expiry : abc"},
        {"classic '" + unit + "' --expiry 12x", 2, "", "--expiry : 12x"},
        {"classic '" + unit + "' --bogus 1", 2, "", "Erreur : option inconnue : --bogus"},
        {"--bogus '" + unit + "'", 2, "", "Erreur : option inconnue : --bogus"},
        {"classic --bogus", 2, "", "Erreur : option inconnue : --bogus"},
        {"classic '" + unit + "' --serial", 2, "", "valeur manquante pour --serial"},
        {"classic '" + unit + "' surplus", 2, "", "argument en trop : surplus"},
        {"classic '" + unit + "' --map Europe", 2, "", "NOM=VERSION.BUILD"},
        {"classic '" + (root_ / "absent" / "unit").string() + "'", 1, "", "n'existe pas"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string out;
        EXPECT_EQ(Run(Tool("navikit-device") + c.arguments + " 2>'" + errors + "'", out), c.status);
        std::ifstream in(errors);
        const std::string err{std::istreambuf_iterator<char>(in), {}};
        if (c.onStdout.empty())
            EXPECT_EQ(out, "");
        else
            EXPECT_NE(out.find(c.onStdout), std::string::npos) << out;
        if (c.onStderr.empty())
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(c.onStderr), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(unit)) << "nothing built from wrong arguments";
}

TEST_F(DeviceTools, RebuildStartsFromEmptyAndOutputIsOnlyTheDriveEntry) {
    std::string out;
    const auto card = root_ / "card";
    ASSERT_EQ(Run(Tool("navikit-device") + "card '" + card.string() + "' --map Old=1.2 --serial CM1", out),
              0);
    EXPECT_EQ(out, card.string() + "|CM1\n") << "no mke2fs chatter on standard output";
    ASSERT_TRUE(std::filesystem::exists(card / "Old" / "Old.pna"));
    ASSERT_EQ(Run(Tool("navikit-device") + "card '" + card.string() + "' --map New=1.2 --serial CM1", out),
              0);
    EXPECT_FALSE(std::filesystem::exists(card / "Old")) << "the earlier unit is gone";
    EXPECT_TRUE(std::filesystem::exists(card / "New" / "New.pna"));

    // A folder of someone's own files is never emptied.
    const auto mine = Volume("mine");
    Write(mine / "letter.txt", "x");
    EXPECT_EQ(Run(Tool("navikit-device") + "classic '" + mine.string() + "' 2>/dev/null", out), 1);
    EXPECT_TRUE(std::filesystem::exists(mine / "letter.txt"));
    EXPECT_FALSE(std::filesystem::exists(mine / "ttgo.bif"));
}

} // namespace
