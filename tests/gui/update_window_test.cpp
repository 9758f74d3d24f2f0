// The update check against the stand-in studio, and the updater window down to the hand-over of
// the package to the desktop's package installer.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_message.h"
#include "includes/include_naviclick.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_update.h"
#include "platform/os/os.h"
#include "platform/os/os_package.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
namespace t = ui::test;

namespace {

bool SetVersionCase(const SiteServer &site, const std::string &name) {
    DownloadJob job;
    job.url = site.Url("/software/version/case?set=" + name);
    job.toMemory = 1;
    return DownloadUrl(job) == kDownloadOk;
}

// Makes `id` (with these Categories) the desktop's handler of Debian packages, or leaves none when
// `id` is empty; only the given home's folders are searched.
void SetPackageHandler(const std::string &home, const std::string &id, const std::string &categories) {
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/no-system-data").c_str(), 1);
    std::error_code ignored;
    fs::remove_all(home + "/data/applications", ignored); // an entry naming the type is a handler too
    fs::remove(home + "/config/mimeapps.list", ignored);
    fs::create_directories(home + "/data/applications");
    fs::create_directories(home + "/config");
    if (id.empty()) return;
    std::ofstream(home + "/data/applications/" + id)
        << "[Desktop Entry]\nType=Application\nName=Essai\nExec=true %f\n"
           "MimeType=application/vnd.debian.binary-package;\nCategories="
        << categories << "\n";
    std::ofstream(home + "/config/mimeapps.list")
        << "[Default Applications]\napplication/vnd.debian.binary-package=" << id << "\n";
}

class UpdateTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        setenv("NAVIKIT_NOTIFICATIONS", "window", 1);
        fs::create_directories(home_ + "/Documents/navikit/temps");
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        SetPackageHandler(home_, "installateur-essai.desktop", "System;PackageManager;");
        OpenMainWindow();
    }
    void TearDown() override {
        unsetenv("NAVIKIT_NOTIFICATIONS");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DATA_DIRS");
        ShellWindowTest::TearDown();
    }
    static bool UpdateAnnounced() {
        for (const PopupSlot &slot : Messages().slots)
            if (slot.kind == kNotifyUpdate) return true;
        return false;
    }
    // Runs the updater's turns until it has failed or handed over (or ms passed).
    static bool RunUpdaterUntilDone(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!UpdateWindowTurn()) return false;
            if (Updater().failed || Updater().handedOver) return true;
        }
        return false;
    }
    std::string TempFolder() const { return home_ + "/Documents/navikit/temps/"; }
    // The error line is red on the window's picture.
    static bool RedErrorLineShown() {
        for (int x = 10; x < 300; ++x)
            for (int y = 140; y < 165; ++y)
                if (t::GadgetImagePixel(Updater().picture, x, y) == ui::RGB(255, 0, 0)) return true;
        return false;
    }

    SiteServer site_;
};

TEST_F(UpdateTest, CheckDecisionForEachVersionFile) {
    struct Case {
        const char *versionCase;
        bool announced;
        const char *interactiveBox; // text of the box an interactive check shows, "" for none
    };
    const Case cases[] = {
        {"newer", true, ""},
        {"same-later-date", false, "Votre version de la navi-kit est actuellement à jour."},
        {"second-address", true, ""},
        {"current", false, "Votre version de la navi-kit est actuellement à jour."},
        {"older", false, "Votre version de la navi-kit est actuellement à jour."},
        {"malformed", false, "Erreur de chargement du fichier de vérification de mise à jour."},
        {"repeated-tag", false, "Erreur de chargement du fichier de vérification de mise à jour."},
        {"bad-version", false, "Erreur de chargement du fichier de vérification de mise à jour."},
        {"oversized", false, "Erreur de chargement du fichier de vérification de mise à jour."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.versionCase);
        ASSERT_TRUE(SetVersionCase(site_, c.versionCase));
        for (bool interactive : {false, true}) {
            ResetMessages();
            t::ClearShownBoxes();
            EXPECT_EQ(CheckForUpdate(interactive), c.announced);
            EXPECT_EQ(UpdateAnnounced(), c.announced);
            const auto &boxes = t::ShownBoxes();
            if (!interactive || !*c.interactiveBox) {
                EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
            } else {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, c.interactiveBox);
            }
            EXPECT_FALSE(fs::exists(TempFolder() + kVersionFileName)) << "the version file is deleted";
        }
    }
    ASSERT_TRUE(SetVersionCase(site_, "second-address"));
    ASSERT_TRUE(CheckForUpdate(false));
    EXPECT_TRUE(Updater().latest.download1.empty());
    EXPECT_EQ(Updater().latest.download2, site_.Url("/software/version/geomundo-navikit_v3.5.0.deb"));
}

TEST_F(UpdateTest, MenuItemRunsTheInteractiveCheckAndADeadServerIsReported) {
    ASSERT_TRUE(SetVersionCase(site_, "current"));
    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemUpdate));
    Settle();
    ASSERT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::ShownBoxes()[0].text, "Votre version de la navi-kit est actuellement à jour.");
    EXPECT_EQ(t::ShownBoxes()[0].icon, ui::Icon::Info);

    site_.Stop();
    t::ClearShownBoxes();
    EXPECT_FALSE(CheckForUpdate(false));
    EXPECT_TRUE(t::ShownBoxes().empty()) << "the silent check shows nothing";
    EXPECT_FALSE(CheckForUpdate(true));
    ASSERT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::ShownBoxes()[0].text, DownloadErrorMessage(kDownloadConnectFailed, 1));
}

TEST_F(UpdateTest, ForeignDownloadsAreRefusedAndDeleted) {
    const struct {
        const char *versionCase;
        const char *errorText;
    } cases[] = {
        {"foreign-package", "Le fichier reçu n'est pas un paquet de la Navi-Kit : il a été supprimé."},
        {"not-a-package", "Le fichier reçu n'est pas un paquet de la Navi-Kit : il a été supprimé."},
        {"downgrade", "Le paquet reçu n'est pas la version annoncée : il a été supprimé."},
        {"foreign-architecture", "Le paquet reçu n'est pas fait pour cet ordinateur : il a été supprimé."},
        {"wrong-checksum", "Le fichier reçu est abîmé (somme de contrôle fausse) : il a été supprimé."},
    };
    for (const auto &[versionCase, errorText] : cases) {
        SCOPED_TRACE(versionCase);
        ResetMessages();
        ASSERT_TRUE(SetVersionCase(site_, versionCase));
        ASSERT_TRUE(CheckForUpdate(false));
        ASSERT_TRUE(OpenUpdateWindow());
        const int window = Updater().window;
        EXPECT_FALSE(t::WindowEnabled(kMainWindow));
        EXPECT_TRUE(t::WindowEnabled(window)) << "the updater itself takes input";
        EXPECT_EQ(ui::GetWindowTitle(window), "Geomundo Navi-Kit V3.4.2 [Updater]");
        // A hand-over would end this process with status 0, read as a pass: tried in a child first.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EXIT(
            {
                RunUpdaterUntilDone(30000);
                std::_Exit(42);
            },
            ::testing::ExitedWithCode(42), "");
        ASSERT_TRUE(RunUpdaterUntilDone(30000));
        EXPECT_TRUE(Updater().failed);
        EXPECT_FALSE(Updater().handedOver);
        EXPECT_EQ(Updater().status, "Erreur d'installation de la mise à jour...");
        EXPECT_EQ(Updater().errorText, errorText);
        EXPECT_TRUE(RedErrorLineShown());
        EXPECT_TRUE(fs::is_empty(TempFolder())) << "the refused file is deleted";
        EXPECT_TRUE(ui::IsWindow(window)) << "the window stays with the failure";
        EXPECT_TRUE(Opened().empty()) << "nothing handed to the package installer";
        CloseUpdateWindow();
        EXPECT_FALSE(ui::IsWindow(window));
        EXPECT_TRUE(t::WindowEnabled(kMainWindow));
    }
}

TEST_F(UpdateTest, DownloadFailureStaysOnTheWindowInRed) {
    ASSERT_TRUE(SetVersionCase(site_, "newer"));
    ASSERT_TRUE(CheckForUpdate(false));
    Updater().latest.download1 = site_.Url("/software/version/absent.deb");
    ASSERT_TRUE(OpenUpdateWindow());
    ASSERT_TRUE(RunUpdaterUntilDone(30000));
    EXPECT_TRUE(Updater().failed);
    EXPECT_EQ(Updater().status, "Erreur de Téléchargement de la mise à jour...");
    EXPECT_EQ(Updater().errorText, DownloadErrorMessage(404, 1));
    EXPECT_TRUE(RedErrorLineShown());
    ASSERT_TRUE(t::PostClose(Updater().window));
    int turns = 0;
    while (UpdateWindowTurn() && ++turns < 50) {
    }
    EXPECT_EQ(Updater().window, -1) << "the close box ends the updater";
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
}

// The package is ours but the desktop's package installer cannot be started: the program must not
// end, and the window says why, in red.
TEST_F(UpdateTest, InstallerThatCannotStartKeepsTheWindowAndTheProgram) {
    setenv("NAVIKIT_OPENER", (home_ + "/no-such-opener").c_str(), 1);
    ASSERT_TRUE(SetVersionCase(site_, "newer"));
    ASSERT_TRUE(CheckForUpdate(false));
    ASSERT_TRUE(OpenUpdateWindow());
    // An end of the program would end this test's process with status 0, which reads as a pass: the
    // updater's run is tried in a child first, which must come back from it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EXIT(
        {
            RunUpdaterUntilDone(30000);
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(42), "");
    const int window = Updater().window;
    ASSERT_TRUE(RunUpdaterUntilDone(30000));
    EXPECT_TRUE(Updater().failed);
    EXPECT_FALSE(Updater().handedOver);
    EXPECT_EQ(Updater().status, "Erreur d'installation de la mise à jour...");
    EXPECT_EQ(Updater().errorText, "L'installateur de paquets n'a pas pu être lancé.");
    EXPECT_TRUE(RedErrorLineShown());
    EXPECT_NE(Updater().notice.find("sudo apt install " + Updater().installerPath), std::string::npos);
    EXPECT_TRUE(UpdateWindowTurn()) << "the window stays open";
    EXPECT_EQ(Updater().window, window);
    EXPECT_FALSE(Shell().quitRequested);
    CloseUpdateWindow();
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
    EXPECT_TRUE(fs::exists(Updater().installerPath)) << "kept for an installation by hand";
}

// No handler for Debian packages, or only an archive viewer: the package is kept, the window tells
// where it is and the command that installs it, and the program goes on.
TEST_F(UpdateTest, WithoutAPackageInstallerTheWindowGivesTheCommand) {
    for (const char *handler : {"", "visionneuse-archives.desktop"}) {
        SCOPED_TRACE(handler);
        SetPackageHandler(home_, handler, "GTK;Utility;Archiving;Compression;");
        ResetMessages();
        ASSERT_TRUE(SetVersionCase(site_, "newer"));
        ASSERT_TRUE(CheckForUpdate(false));
        ASSERT_FALSE(Updater().latest.sha256.empty()) << "the stand-in gives the package's SHA-256";
        ASSERT_TRUE(OpenUpdateWindow());
        const int window = Updater().window;
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EXIT(
            {
                RunUpdaterUntilDone(30000);
                std::_Exit(42);
            },
            ::testing::ExitedWithCode(42), "");
        ASSERT_TRUE(RunUpdaterUntilDone(30000));
        EXPECT_FALSE(Updater().handedOver);
        EXPECT_TRUE(Opened().empty()) << "nothing handed to an archive viewer";
        const std::string package = TempFolder() + "geomundo-navikit_v3.5.0.deb";
        EXPECT_EQ(Updater().status,
                  "Pas d'installateur de paquets : installez la mise à jour dans un terminal.");
        EXPECT_EQ(Updater().notice, "Paquet : " + package + "\nCommande : sudo apt install " + package);
        EXPECT_TRUE(UpdateWindowTurn()) << "the window stays open";
        EXPECT_EQ(Updater().window, window);
        EXPECT_FALSE(Shell().quitRequested);
        CloseUpdateWindow();
        EXPECT_EQ(os::DebianPackageField(package, "Package"), "navikit") << "the package stays";
        fs::remove(package);
    }
}

TEST_F(UpdateTest, ClosingTheWindowMidDownloadStopsItAndLeavesNoFile) {
    ASSERT_TRUE(SetVersionCase(site_, "newer"));
    ASSERT_TRUE(CheckForUpdate(false));
    // The package in chunks of 64 bytes, one every 300 ms: the close comes with part of it written.
    Updater().latest.download1 =
        site_.Url("/slow/software/version/geomundo-navikit_v3.5.0.deb?delay=300&chunk=64");
    ASSERT_TRUE(OpenUpdateWindow());
    EXPECT_EQ(Updater().status, "Veuillez patienter, Téléchargement de la mise à jour en cours");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Updater().percent == 0 && std::chrono::steady_clock::now() < end)
        ASSERT_TRUE(UpdateWindowTurn());
    ASSERT_GT(Updater().percent, 0);
    ASSERT_LT(Updater().percent, 100) << "the transfer is mid-body";
    ASSERT_FALSE(fs::is_empty(TempFolder())) << "part of the package is on disk";
    CloseUpdateWindow();
    EXPECT_TRUE(fs::is_empty(TempFolder())) << "neither the package nor a part of it";
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
}

// The whole road a user takes: the silent check announces the version, a click on the pop-up
// downloads the package, hands it over and ends the program after writing the configuration.
// The end of the program is the end of a child process here.
class UpdateFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The child of the death test is started with this environment: both use one folder.
        if (const char *given = std::getenv("NAVIKIT_UPDATE_FLOW_DIR")) {
            dir_ = given;
        } else {
            dir_ = (fs::temp_directory_path() / ("navikit-update-flow-" + std::to_string(getpid()))).string();
            setenv("NAVIKIT_UPDATE_FLOW_DIR", dir_.c_str(), 1);
            owner_ = true;
        }
        fs::create_directories(dir_ + "/Documents/navikit/temps");
        fs::create_directories(dir_ + "/config");
        SetPackageHandler(dir_, "installateur-essai.desktop", "System;PackageManager;");
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("NAVIKIT_INSTANCE", ("update-flow-" + fs::path(dir_).filename().string()).c_str(), 1);
        setenv("NAVIKIT_DRIVES", "", 1);
        setenv("NAVIKIT_NOTIFICATIONS", "window", 1);
        const std::string opener = dir_ + "/opener.sh";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << dir_ << "/opened.log'\n";
        fs::permissions(opener, fs::perms::owner_all);
        setenv("NAVIKIT_OPENER", opener.c_str(), 1);
    }
    void TearDown() override {
        if (!owner_) return;
        unsetenv("NAVIKIT_UPDATE_FLOW_DIR");
        unsetenv("NAVIKIT_NOTIFICATIONS");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DATA_DIRS");
        UnlinkInstanceBlocks();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string dir_;
    bool owner_ = false;
};

void ClickTheUpdateNoticeThenRunTheLoop(const std::string &dir) {
    static char arg0[] = "navikit-update-flow";
    static char *argv[] = {arg0, nullptr};
    ui::Initialise(1, argv);
    SiteServer site({"--version-case=newer"});
    if (!site.running()) std::_Exit(3);
    site.UseForServices();
    ResetShell();
    ResetConfiguration();
    ResetPageState();
    Shell().workFolder = dir + "/Documents/";
    Shell().programFolder = ShellSourceFolder() + "resources/";
    Shell().aboutShown = true; // the about window is another story
    InstanceChannelCreate();
    LoadFonts();
    if (!CreateMainWindow()) std::_Exit(4);
    // Something of this session that only the configuration file keeps.
    CurrentInstallerHistory().installedUrls.push_back("http://127.0.0.1/session.zip");
    // First turn: the silent check announces the new version.
    MainLoopTurn(10);
    int picture = -1;
    for (const PopupSlot &slot : Messages().slots)
        if (slot.kind == kNotifyUpdate) picture = slot.picture;
    if (picture < 0) std::_Exit(5);
    if (!ui::test::ClickGadget(picture)) std::_Exit(6);
    for (int turn = 0; turn < 2000; ++turn)
        MainLoopTurn(20); // the click's turn runs the updater, which ends the program
    std::_Exit(7);
}

TEST_F(UpdateFlowTest, ClickOnTheNoticeEndsInTheHandOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ClickTheUpdateNoticeThenRunTheLoop(dir_), ::testing::ExitedWithCode(0), "");

    const std::string package = dir_ + "/Documents/navikit/temps/geomundo-navikit_v3.5.0.deb";
    // The opener runs detached: give it time to write its log.
    std::string opened;
    for (int i = 0; i < 250 && opened.empty(); ++i) {
        std::ifstream log(dir_ + "/opened.log");
        std::getline(log, opened);
        if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(opened, package) << "the package installer got the downloaded package";
    EXPECT_EQ(os::DebianPackageField(package, "Package"), "navikit");
    EXPECT_EQ(os::DebianPackageField(package, "Version"), "3.5.0");
    // The configuration was written before the end, with the session's installer history.
    ResetConfiguration();
    ASSERT_TRUE(ReadConfiguration(dir_ + "/Documents/navikit/geomundo_navikit.cnf"));
    const auto &urls = CurrentInstallerHistory().installedUrls;
    EXPECT_NE(std::find(urls.begin(), urls.end(), "http://127.0.0.1/session.zip"), urls.end());
}

} // namespace
