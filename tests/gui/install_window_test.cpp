// The installer window as a user sees it: its faces during an installation, closing by itself after
// a success, the failure face in red staying until closed, a close during the copy loop, and the
// main window's timers held back while it is open.
#include "shell_fixture.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"
#include "tools/navikit-device/device_builder.h"

#include <chrono>
#include <filesystem>

namespace t = ui::test;
namespace fs = std::filesystem;

namespace {

// Every face the installer draws, in order, as passed to Record. SetUp clears it because it
// outlives each test.
std::vector<InstallerFaceText> faces;
// Each close flag makes Record post a close at one point of the install. The progress and
// first-copy flags clear themselves, so their close is posted once.
bool closeOnError = false;
bool closeOnFirstCopy = false;
bool closeOnProgress = false;
// Asks for the main window when the first face is drawn; a second later notes whether it came
// (minimised still) and closes the installer.
bool askShowWhileOpen = false;
bool showAsked = false;
bool minimisedWhileOpen = false;
std::chrono::steady_clock::time_point askedAt;
// Set only when an error face with closeOnError had red on its status line.
ui::Colour statusColour = 0;
// Sizes measured at the last face drawn.
int clientWidth = 0, clientHeight = 0, faceWidth = 0, faceHeight = 0;

// Red pixels on the status line of the face just drawn.
bool StatusLineIsRed() {
    // Looks for a pixel exactly RGB(255,0,0) in the rectangle x 60 to 349, y 118 to 135 of the
    // installer image. It returns at the first one found, and a near-red pixel does not count.
    ui::Canvas canvas(Installer().image);
    for (int y = 118; y < 136; ++y)
        for (int x = 60; x < 350; ++x)
            if (canvas.Point(x, y) == ui::RGB(255, 0, 0)) return true;
    return false;
}

// Runs as the face listener for each face drawn. It records the face and the window and face
// sizes, then posts a close to the installer window as the flags ask. The close is posted, so the
// installer meets it in its own loop after this returns.
void Record(const InstallerFaceText &face) {
    faces.push_back(face);
    clientWidth = ui::WindowWidth(Installer().window);
    clientHeight = ui::WindowHeight(Installer().window);
    faceWidth = ui::GadgetWidth(Installer().gadget);
    faceHeight = ui::GadgetHeight(Installer().gadget);
    if (face.isError && closeOnError) {
        if (StatusLineIsRed()) statusColour = ui::RGB(255, 0, 0);
        t::PostClose(Installer().window);
    }
    // A value strictly between 0 and 100 with a second line means the download is under way, not
    // at its first or last face.
    if (closeOnProgress && face.value > 0 && face.value < 100 && !face.secondLine.empty()) {
        closeOnProgress = false;
        t::PostClose(Installer().window);
    }
    if (askShowWhileOpen && !showAsked) {
        // On the first face the request is made and its time kept. A later face more than 1200 ms
        // after that reads the result below.
        showAsked = os::RequestShowFirstInstance(); // what a second start of the program does
        askedAt = std::chrono::steady_clock::now();
    } else if (askShowWhileOpen &&
               std::chrono::steady_clock::now() - askedAt > std::chrono::milliseconds(1200)) {
        // Four ticks or more of the 250 ms show-request timer since the request.
        askShowWhileOpen = false;
        // Had the main window's show timer run while the installer was open, the request would
        // have restored the window and this would be false.
        minimisedWhileOpen = t::WindowMinimised(kMainWindow);
        t::PostClose(Installer().window);
    }
    if (closeOnFirstCopy && !face.message && face.firstLine == "Installation des Fichiers..." &&
        face.total == 3) {
        closeOnFirstCopy = false;
        t::PostClose(Installer().window);
    }
}

// The device list is filled by hand rather than by a scan. Device 1 is drive E holding map Europe
// and is selected, so pack files land in home_/gps/Europe.
class InstallWindow : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        // workFolder sits under home_, so Temps() looks at home_/Documents/navikit/temps.
        Shell().workFolder = home_ + "/Documents/";
        OpenMainWindow();
        faces.clear();
        // These flags are globals read by Record, so each test starts them from false.
        closeOnError = closeOnFirstCopy = closeOnProgress = false;
        askShowWhileOpen = showAsked = minimisedWhileOpen = false;
        statusColour = 0;
        SetInstallerFaceListener(Record);
        navidevice::UnitOptions unit;
        unit.maps = {{"Europe", "855", "1", false}};
        unit.currentMap = "Europe";
        ASSERT_TRUE(navidevice::BuildClassicUnit(home_ + "/gps", unit));
        setenv("NAVIKIT_DRIVES", ("E=" + home_ + "/gps").c_str(), 1);
        os::ResetVolumes();
        ClearDevices();
        AddDevice();
        DeviceEntry(1).kind = kindDrive;
        DeviceEntry(1).root = "E";
        DeviceEntry(1).currentMap = "Europe";
        Devices().selectedDevice = 1;
        archive_ = home_ + "/pack.zip";
        ASSERT_TRUE(
            ziptest::MakeZip(archive_, {{"Radars.ov2", "r"}, {"Radars.bmp", "b"}, {"lisez-moi.txt", "l"}}));
    }
    void TearDown() override {
        SetInstallerFaceListener(nullptr);
        ClearDevices();
        ShellWindowTest::TearDown();
    }
    // True when any recorded face had exactly this first line.
    bool Saw(const std::string &line) const {
        for (const auto &face : faces)
            if (face.firstLine == line) return true;
        return false;
    }
    // Files left in the staging folder; each test expects none once the installer is gone.
    std::vector<std::string> Temps() const { return ziptest::FilesBelow(home_ + "/Documents/navikit/temps"); }
    std::string archive_;
};

TEST_F(InstallWindow, SuccessShowsEachStepAndClosesByItself) {
    // InstallArchive returns 1 once the window has run, whether or not the install worked.
    // LastInstallSucceeded tells which, as the failure tests show.
    ASSERT_EQ(InstallArchive("", archive_), 1);
    EXPECT_TRUE(LastInstallSucceeded());
    for (const char *line : {"Veuillez patienter, Téléchargement en cours", "Décompression du Fichier Zip...",
                             "Installation des Fichiers...", "Installation réalisée avec succès...",
                             "Génération du fichier d'informations..."})
        EXPECT_TRUE(Saw(line)) << line;
    EXPECT_EQ(clientWidth, 410);
    EXPECT_EQ(clientHeight, 320);
    EXPECT_EQ(faceWidth, 410) << "the face fills the client area";
    EXPECT_EQ(faceHeight, 320);
    EXPECT_EQ(Installer().window, -1) << "closed by itself";
    EXPECT_TRUE(ui::IsWindow(kMainWindow));
    EXPECT_TRUE(fs::exists(home_ + "/gps/Europe/Radars.ov2"));
    EXPECT_TRUE(fs::exists(home_ + "/gps/Europe/navipoi_radars.db"));
    EXPECT_TRUE(Temps().empty());
}

TEST_F(InstallWindow, DownloadFailureStaysInRedUntilClosed) {
    closeOnError = true;
    ASSERT_EQ(InstallArchive("http://127.0.0.1:9/pack.zip", ""), 1);
    EXPECT_FALSE(LastInstallSucceeded());
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces.back().firstLine, "Erreur de Téléchargement...");
    EXPECT_FALSE(faces.back().secondLine.empty());
    EXPECT_EQ(statusColour, ui::RGB(255, 0, 0));
    EXPECT_EQ(Installer().window, -1);
    EXPECT_TRUE(Temps().empty());
}

TEST_F(InstallWindow, ClosingDuringTheCopyStopsWithoutARecord) {
    closeOnFirstCopy = true;
    ASSERT_EQ(InstallArchive("", archive_), 1);
    EXPECT_FALSE(LastInstallSucceeded());
    EXPECT_TRUE(Saw("Une erreur est survenue, Installation interrompue"));
    EXPECT_FALSE(fs::exists(home_ + "/gps/Europe/navipoi_radars.db"));
    // Only the unit's own Europe.pna may remain in the map folder.
    EXPECT_EQ(ziptest::FilesBelow(home_ + "/gps/Europe"), std::vector<std::string>{"Europe.pna"})
        << "no file of the pack, nothing staged";
    EXPECT_TRUE(Temps().empty()) << "what the loop left in unzip/ is removed";
    EXPECT_TRUE(fs::exists(archive_));
}

TEST_F(InstallWindow, ClosingDuringASlowDownloadStopsItAtOnce) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    closeOnProgress = true;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(InstallArchive(site.Url("/slow/packs/poi/restaurants_basique.zip?delay=400&chunk=128"), ""), 1);
    // Under five seconds shows the close cut the download short rather than waiting for it to
    // finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "not the whole download";
    EXPECT_FALSE(LastInstallSucceeded());
    EXPECT_FALSE(Saw("Téléchargement terminé..."));
    EXPECT_FALSE(Saw("Erreur de Téléchargement..."));
    EXPECT_TRUE(Saw("Veuillez patienter, Téléchargement en cours"));
    EXPECT_TRUE(Temps().empty()) << "no partial archive left";
}

TEST_F(InstallWindow, MainWindowTimersWaitUntilTheInstallerCloses) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    // The main window is minimised first, so a served show request would be seen as it being
    // restored.
    ui::SetWindowState(kMainWindow, ui::kWindowMinimised);
    Settle();
    ASSERT_TRUE(t::WindowMinimised(kMainWindow));
    askShowWhileOpen = true;
    ASSERT_EQ(InstallArchive(site.Url("/slow/packs/poi/restaurants_basique.zip?delay=400&chunk=128"), ""), 1);
    ASSERT_TRUE(showAsked);
    EXPECT_FALSE(askShowWhileOpen) << "the download ended before the timer had time to tick";
    EXPECT_TRUE(minimisedWhileOpen) << "the main window's timer was served while the installer was open";
    EXPECT_TRUE(t::WindowMinimised(kMainWindow)) << "closing the installer does not show it by itself";
    // 800 ms covers several ticks of the 250 ms show-request timer, now that no installer holds
    // the loop.
    RunFor(800);
    EXPECT_FALSE(t::WindowMinimised(kMainWindow)) << "the request is served once the installer closed";
}

TEST_F(InstallWindow, NoDeviceRefusesBeforeAnyWindow) {
    Devices().selectedDevice = 0;
    t::SetScriptedMode(true);
    EXPECT_EQ(InstallArchive("", archive_), 0);
    ASSERT_FALSE(t::ShownBoxes().empty());
    EXPECT_EQ(t::ShownBoxes().back().text, "Installation du pack impossible, Aucun périphérique trouvé...");
    // No face at all means the refusal came before any installer window drew.
    EXPECT_TRUE(faces.empty());
}

} // namespace
