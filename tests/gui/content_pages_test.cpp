// The content pages in the real main window, against the site stand-in and a simulated classic unit
// (or the stand-in's network unit): the status boxes and the installs they lead to, the POI page of the
// unit, the installer page's histories, the uninstaller (a network unit's through the list window), a
// voice preview through the WAV seam and a voice install, an icon installed into art/cars and the
// danger-report form.
#include "request_relay.h"
#include "shell_fixture.h"
#include "site_server.h"
#include "stuck_sound_device.h"

#include "includes/include_connect.h"
#include "includes/include_design_action.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_loadwait.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/sound/sound.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"
#include "tools/navikit-device/device_builder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;
namespace t = ui::test;

namespace {

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct ZoneInstallCase;

class ContentPages : public ShellWindowTest {
  protected:
    void InstallThroughTheZonePage(const ZoneInstallCase &c);
    void SetUp() override {
        ShellWindowTest::SetUp();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        e_ = home_ + "/vol-e";
        navidevice::UnitOptions unit;
        unit.serial = "VD4711";
        unit.maps = {{"Western_Europe", "855", "2345"}};
        unit.currentMap = "Western_Europe";
        ASSERT_TRUE(navidevice::BuildClassicUnit(e_, unit));
        map_ = fs::path(e_) / "Western_Europe";
        setenv("NAVIKIT_DRIVES", ("E=" + e_).c_str(), 1);
        os::ResetVolumes();
    }
    void TearDown() override {
        sound::Stop();
        sound::SetWavOutput("");
        for (auto page : {std::pair{1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {4, 0}, {6, 0}}) {
            RegisterPageBuilder(page.first, page.second, nullptr);
            RegisterPageEventHandler(page.first, page.second, nullptr);
        }
        ResetDevices();
        ResetSiteData();
        ResetWebDevice();
        ShellWindowTest::TearDown();
    }
    // Start-up as the program does it, then login and the page asked for; answers go to the boxes that
    // come after the login.
    void Open(int page, int subPage, const std::vector<int> &answers = {}) {
        ASSERT_TRUE(LoadSiteConfiguration());
        RefreshDangerZones();
        LoadPoiPackDescriptions();
        ScanDevices();
        RegisterContentPages();
        OpenMainWindow();
        LogInAs("demo", "demo");
        ASSERT_TRUE(Ui().loggedIn);
        t::ClearShownBoxes();
        for (int answer : answers)
            t::QueueAnswer(answer);
        SelectPage(page, subPage);
        Settle();
    }
    void WriteRecord(const std::string &name, const std::string &nums, const std::vector<std::string> &files,
                     const std::string &pack = "") {
        std::string text = "# Geomundo\r\n\r\n[USED] 1\r\n\r\n[DATE] 01/12/2026\r\n";
        if (!pack.empty()) text += "[PACK] " + pack + "\r\n";
        text += "[NUMS] " + nums + "\r\n[NAME] Pack de test\r\n\r\n";
        for (const std::string &file : files) {
            text += "[FILE] " + file + "\r\n";
            navidevice::WriteFile(map_ / file, "contenu de " + file);
        }
        navidevice::WriteFile(map_ / name, text);
    }
    // The stand-in's network unit as the only unit: no drive, its link address on this machine.
    void UseNetworkUnit() {
        setenv("NAVIKIT_DRIVES", "", 1);
        os::ResetVolumes();
        Shell().networkDeviceAddress = site_.address();
        Shell().networkLinkAddress = "127.0.0.1";
    }
    // The network unit's POI folder as its index page lists it.
    std::string UnitListing() {
        DownloadJob job;
        job.url = site_.Url("/personal/pois/");
        job.toMemory = 1;
        EXPECT_EQ(DownloadUrl(job), 0);
        return job.text;
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const t::ShownBox &box : t::ShownBoxes())
            texts.push_back(box.text);
        return texts;
    }
    SiteServer site_;
    std::string e_;
    fs::path map_;
};

TEST_F(ContentPages, ZonePageShowsTheStatusAndOffersTheVipPack) {
    // The demo member has rank 2; the site's VIP pack (4120) is ahead of the standard one (3412).
    WriteRecord("geomundo_zdg.db", "3412", {"Geomundo_Radars_Fixes.ov2"}, "Premium");
    t::QueueAnswer(ui::AnswerNo);
    Open(1, 0);
    EXPECT_EQ(
        t::GadgetItems(101),
        (std::vector<std::string>{"Vous utilisez le pack\t\t: Premium", "Date de mise à jour\t\t: 01/12/2026",
                                  "Nombre de Zones de Danger\t: 3412", "",
                                  "Il vous manque 708 Zones de Danger du pack VIP pour être à jour."}));
    EXPECT_EQ(
        BoxTexts(),
        std::vector<std::string>{
            "En tant que VIP, vous avez le droit à une mise à jour spéciale, voulez vous l'installer?"});
    for (int button : {102, 103, 104})
        EXPECT_TRUE(t::GadgetEnabled(button));
    EXPECT_EQ(t::GadgetToolTip(102), "Installation Pack Premium");
    // Moving over a button describes its pack; a resize lays the page out again without asking twice.
    ASSERT_TRUE(t::PostMouseMove(kMainWindow, ui::GadgetX(103) + 5, ui::GadgetY(103) + 5));
    Settle();
    EXPECT_EQ(t::GadgetItems(105).at(0), "Pack Medium :");
    ASSERT_TRUE(t::PostResize(kMainWindow, 900, 650));
    Settle();
    EXPECT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::GadgetItems(101).size(), 5u);
}

TEST_F(ContentPages, ThroughTomTomHomeWhenTheSettingAsksForIt) {
    CurrentSettings().useHome = 1;
    Open(1, 0);
    t::ClearShownBoxes();
    ASSERT_TRUE(t::ClickGadget(102));
    Settle();
    EXPECT_EQ(BoxTexts().at(0), "Erreur: TomtomHome est non présent sur cet ordinateur...");
    Shell().tomTomHomeFolder = home_ + "/TomTom HOME/";
    ASSERT_TRUE(t::ClickGadget(103));
    Settle();
    EXPECT_EQ(Opened(1), std::vector<std::string>{"tomtomhome:content/install?pack=zones_medium"});
    EXPECT_FALSE(fs::exists(map_ / "geomundo_zdg.db")) << "nothing is installed by the program itself";
}

// An install through the danger-zone page with the program's own installer ([FILE] 0), then the
// status again.
struct ZoneInstallCase {
    bool network;
    std::vector<int> answers; // to the offer on entry, then after the install
    int button;               // 0: the offer's Yes installs
    std::vector<std::string> lines;
    size_t questions;
    std::string landed; // a file of the installed archive
};

void ContentPages::InstallThroughTheZonePage(const ZoneInstallCase &c) {
    if (c.network)
        UseNetworkUnit(); // its record holds 20 zones
    else
        WriteRecord("geomundo_zdg.db", "3412", {"Geomundo_Radars_Fixes.ov2"}, "Premium");
    Open(1, 0, c.answers);
    ASSERT_EQ(SelectedDeviceEntry().kind, c.network ? kindNetwork : kindDrive);
    if (c.button) {
        ASSERT_TRUE(t::GadgetEnabled(c.button));
        ASSERT_TRUE(t::ClickGadget(c.button));
        Settle();
    }
    std::vector<std::string> lines = t::GadgetItems(101);
    ASSERT_GT(lines.size(), 2u);
    lines.erase(lines.begin() + 1); // the date is the site's
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(BoxTexts().size(), c.questions) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(t::PendingAnswers(), 0);
    if (c.network)
        EXPECT_NE(UnitListing().find("/personal/pois/" + c.landed + "\""), std::string::npos);
    else
        EXPECT_TRUE(fs::exists(map_ / c.landed));
}

TEST_F(ContentPages, VipOfferAcceptedInstallsOnTheClassicUnitWhichIsThenUpToDate) {
    InstallThroughTheZonePage({false,
                               {ui::AnswerYes},
                               0,
                               {"Vous utilisez le pack\t\t: VIP", "Nombre de Zones de Danger\t: 4120", "",
                                "Il vous manque 0 Zones de Danger du pack VIP pour être à jour.",
                                "Vous avez 708 Zones de Danger de plus que la version standard."},
                               1,
                               "Geomundo_Radars_Mobiles.ov2"});
}

// Yes to the offer installs the VIP pack once with the program's own installer, even where the pack
// buttons go through TomTom HOME; the status then comes without a second question (the No stays
// unused).
TEST_F(ContentPages, OfferAcceptedInstallsTheVipPackOnceWithoutTomTomHome) {
    CurrentSettings().useHome = 1;
    Shell().tomTomHomeFolder = home_ + "/TomTom HOME/";
    WriteRecord("geomundo_zdg.db", "3412", {"Geomundo_Radars_Fixes.ov2"}, "Premium");
    Open(1, 0, {ui::AnswerYes, ui::AnswerNo});
    EXPECT_EQ(
        BoxTexts(),
        std::vector<std::string>{
            "En tant que VIP, vous avez le droit à une mise à jour spéciale, voulez vous l'installer?"});
    EXPECT_EQ(t::PendingAnswers(), 1);
    EXPECT_TRUE(Opened().empty()) << Opened().at(0);
    EXPECT_TRUE(fs::exists(map_ / "Geomundo_Radars_Mobiles.ov2"));
    EXPECT_EQ(t::GadgetItems(101).at(0), "Vous utilisez le pack\t\t: VIP");
}

// An offer whose install fails (the unit drops the upload) shows the status again without asking
// again: the record has not changed, and the question would come back for ever.
TEST_F(ContentPages, AFailedOfferInstallDoesNotAskAgain) {
    UseNetworkUnit(); // its record holds 20 zones
    std::atomic<int> uploads{0};
    RequestRelay relay(static_cast<uint16_t>(site_.port()), [&uploads](const std::string &head) {
        if (head.rfind("POST ", 0) != 0) return true;
        ++uploads;
        return false;
    });
    ASSERT_TRUE(relay.running());
    Shell().networkDeviceAddress = relay.address();
    Open(1, 0, {ui::AnswerYes, ui::AnswerYes});
    EXPECT_EQ(uploads.load(), 1);
    EXPECT_EQ(BoxTexts().size(), 1u) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(t::PendingAnswers(), 1);
    EXPECT_EQ(t::GadgetItems(101).at(2), "Nombre de Zones de Danger\t: 20");
}

TEST_F(ContentPages, PremiumButtonInstallsOnTheNetworkUnit) {
    InstallThroughTheZonePage({true,
                               {ui::AnswerNo, ui::AnswerNo},
                               102,
                               {"Vous utilisez le pack\t\t: Premium", "Nombre de Zones de Danger\t: 3412", "",
                                "Il vous manque 708 Zones de Danger du pack VIP pour être à jour."},
                               2,
                               "Geomundo_Zones_Dangers.ov2"});
}

// The POI page of the unit: its .ov2 files or the line saying why there are none, and the three
// buttons to the site's packs, the installer and the uninstaller, off without a unit or a map.
TEST_F(ContentPages, UnitPoiPageListsTheOv2FilesAndLeadsToTheThreePoiPages) {
    navidevice::WriteFile(map_ / "Parkings.ov2", "p");
    navidevice::WriteFile(map_ / "Parkings.bmp", "p");
    navidevice::WriteFile(map_ / "perso.OV2", "p");
    Open(2, 0);
    EXPECT_EQ(t::GadgetText(100), "Liste des POI dans le dispositif :");
    const struct {
        const char *name;
        std::function<void()> change;
        std::vector<std::string> list;
        bool enabled;
    } cases[] = {
        {"files", [] {}, {"Parkings.ov2", "perso.OV2"}, true},
        {"no ov2",
         [this] {
             fs::remove(map_ / "Parkings.ov2");
             fs::remove(map_ / "perso.OV2");
         },
         {"Aucun fichier OV2 localisé sur ce péripherique"},
         true},
        {"no map folder",
         [this] { fs::rename(map_, fs::path(e_) / "Ailleurs"); },
         {"Carte par defaut (Western_Europe) non presente sur ce périphérique"},
         false},
        {"no unit",
         [] { Devices().selectedDevice = 0; },
         {"Aucun Périphérique n'est actuellement sélectionné ..."},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        SelectPage(2, 0);
        Settle();
        EXPECT_EQ(t::GadgetItems(101), c.list);
        for (int button : {102, 103, 104})
            EXPECT_EQ(t::GadgetEnabled(button), c.enabled) << "button " << button;
        if (c.enabled) {
            // Each button opens its page.
            for (const auto &[button, page] :
                 {std::pair{102, kPagePoiSite}, {103, kPagePoiInstaller}, {104, kPagePoiUninstaller}}) {
                ASSERT_TRUE(t::ClickGadget(button));
                Settle();
                EXPECT_EQ(Ui().builtPage, page) << "button " << button;
                SelectPage(2, 0);
                Settle();
            }
        }
    }
}

// A voice from the voices page goes into the map folder's own voices folder, without a record.
TEST_F(ContentPages, VoiceInstalledIntoTheMapFolderVoices) {
    Open(3, 0);
    ASSERT_TRUE(t::GadgetEnabled(106));
    ASSERT_EQ(t::GadgetItems(101).at(1), "Thomas (Français)");
    ASSERT_TRUE(t::SelectGadgetItem(101, 1));
    ASSERT_TRUE(t::ClickGadget(106));
    Settle();
    std::vector<std::string> voices;
    for (const auto &entry : fs::directory_iterator(map_ / "voices"))
        voices.push_back(entry.path().filename().string());
    std::sort(voices.begin(), voices.end());
    EXPECT_EQ(voices, (std::vector<std::string>{"data_thomas.chk", "data_thomas.vif", "thomas_demo.ogg"}));
    EXPECT_EQ(ReadFile(map_ / "voices" / "data_thomas.vif"), "Voix Geomundo\r\n");
    EXPECT_TRUE(fs::is_empty(fs::path(e_) / "voices"));
    for (const auto &entry : fs::directory_iterator(map_))
        EXPECT_NE(entry.path().extension(), ".db") << entry.path();
}

TEST_F(ContentPages, SitePackStatusFollowsTheSelectedPack) {
    WriteRecord("geomundo_restaurants.db", "41", {"Restaurants.ov2", "Restaurants.bmp"});
    Ui().selectedCategory = 1;
    Open(2, 1);
    const std::vector<std::string> packs = t::GadgetItems(101);
    ASSERT_EQ(packs.size(), 4u);
    EXPECT_EQ(packs[0], "Restaurants & Fast-Food");
    EXPECT_EQ(t::GadgetItems(103).back(), "Votre GPS est à jour pour Restaurants & Fast-Food");
    EXPECT_TRUE(t::GadgetEnabled(104) && t::GadgetEnabled(105) && t::GadgetEnabled(106));
    // The hotels pack has only its basic variant.
    ASSERT_TRUE(t::SelectGadgetItem(101, 2));
    Settle();
    EXPECT_EQ(t::GadgetItems(103).at(4), "Il vous manque 16 hébergements");
    EXPECT_FALSE(t::GadgetEnabled(104));
    EXPECT_FALSE(t::GadgetEnabled(105));
    EXPECT_TRUE(t::GadgetEnabled(106));
    // The pack pictures are cached under their bare names.
    EXPECT_TRUE(fs::exists(home_ + "/Documents/navikit/poi/hotels.png"));
}

TEST_F(ContentPages, SitePackInstallRecordsOnlyItsOwnFiles) {
    // The zone page reads the zone record first; a pack not yet on the unit must not inherit its files.
    WriteRecord("geomundo_zdg.db", "3412", {"Geomundo_Radars_Fixes.ov2"}, "Premium");
    t::QueueAnswer(ui::AnswerNo);
    Open(1, 0);
    Ui().selectedCategory = 4;
    SelectPage(2, 1);
    Settle();
    EXPECT_EQ(t::GadgetItems(103).at(4), "Il vous manque 21 parkings");
    ASSERT_TRUE(t::ClickGadget(106));
    Settle();
    const std::string record = ReadFile(map_ / "geomundo_parkings.db");
    EXPECT_NE(record.find("[FILE] Parkings.ov2\r\n"), std::string::npos) << record;
    EXPECT_EQ(record.find("Geomundo_Radars_Fixes"), std::string::npos) << record;
    // The status runs again after the installation.
    EXPECT_EQ(t::GadgetItems(103).back(), "Votre GPS est à jour pour Parkings Centre-Ville");
}

TEST_F(ContentPages, InstallerRefusesWhatIsNotAZipAndKeepsEachHistoryEntryOnce) {
    Open(2, 2);
    ASSERT_TRUE(t::TypeGadgetText(101, "/home/demo/pack.7zip"));
    ASSERT_TRUE(t::ClickGadget(103));
    Settle();
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Erreur: Ce Fichier n'est pas reconnu par la Navi-Kit..."});
    ASSERT_TRUE(t::TypeGadgetText(108, "http://example.org/poi.rar"));
    ASSERT_TRUE(t::ClickGadget(110));
    Settle();
    EXPECT_EQ(BoxTexts().back(), "Cette adresse n'est pas reconnue par la Navi-Kit. Veuillez trouver une url "
                                 "compatible finissant par .zip");
    // A real pack from the site, chosen in the file dialog with its name in upper case and installed
    // twice: one history entry, saved, and the files on the unit with the installer's record.
    DownloadJob pack;
    pack.url = site_.Url("/packs/poi/parkings_basique.zip");
    pack.file = home_ + "/Pack.ZIP";
    ASSERT_EQ(DownloadUrl(pack), 0);
    t::QueueFileAnswer(home_ + "/Pack.ZIP");
    ASSERT_TRUE(t::ClickGadget(102));
    Settle();
    EXPECT_EQ(t::GadgetText(101), home_ + "/Pack.ZIP");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(t::ClickGadget(103));
        Settle();
    }
    EXPECT_EQ(t::GadgetItems(104), std::vector<std::string>{home_ + "/Pack.ZIP"});
    EXPECT_TRUE(fs::exists(map_ / "Parkings.ov2"));
    EXPECT_TRUE(fs::exists(map_ / "navipoi_parkings.db"));
    EXPECT_TRUE(fs::exists(home_ + "/Pack.ZIP")) << "the user's own archive stays";
    EXPECT_NE(ReadFile(ConfigurationPath()).find("[IZIP] " + home_ + "/Pack.ZIP"), std::string::npos);
    // The context menu removes it again.
    ASSERT_TRUE(t::RightClickGadgetItem(104, 0));
    Settle();
    ASSERT_EQ(t::LastPopupMenu(), kZipHistoryMenu);
    ASSERT_TRUE(t::ChoosePopupItem(kItemRemoveZip));
    Settle();
    EXPECT_TRUE(t::GadgetItems(104).empty());
    EXPECT_EQ(ReadFile(ConfigurationPath()).find("[IZIP]"), std::string::npos);
    // The site's links by category, and the clicked title in the web view.
    EXPECT_EQ(t::GadgetItems(111),
              (std::vector<std::string>{"Toutes les Catégories...", "Radars", "Loisirs", "Pratique"}));
    ASSERT_TRUE(t::SelectGadgetItem(111, 2));
    Settle();
    EXPECT_EQ(t::GadgetItems(112), (std::vector<std::string>{"Parcs d'attractions", "Musées de France"}));
    ASSERT_TRUE(t::SelectGadgetItem(112, 1));
    Settle();
    EXPECT_EQ(ui::WebGadgetUrl(kWebView), site_.Url("/liens/musees.html"));
}

TEST_F(ContentPages, UninstallerRemovesTheTickedFilesAndTheEmptiedRecord) {
    WriteRecord("geomundo_parkings.db", "21", {"Parkings.ov2", "Parkings.bmp"});
    WriteRecord("geomundo_zdg.db", "3412", {"Geomundo_Radars_Fixes.ov2"}, "Premium");
    navidevice::WriteFile(map_ / "perso.ov2", "mes POI");
    Open(2, 3);
    EXPECT_EQ(t::GadgetItems(101),
              (std::vector<std::string>{"[AFFICHER TOUS LES POI...]", "geomundo_parkings.db - [2 fichier(s)]",
                                        "geomundo_zdg.db - [1 fichier(s)]"}));
    EXPECT_EQ(t::GadgetItems(102), (std::vector<std::string>{"Geomundo_Radars_Fixes.ov2", "Parkings.bmp",
                                                             "Parkings.ov2", "perso.ov2"}));
    ASSERT_TRUE(t::ClickGadget(106));
    Settle();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Erreur: Aucun POI n'est actuellement sélectionné..."});

    ASSERT_TRUE(t::SelectGadgetItem(101, 1));
    Settle();
    // The record's files, sorted as the record reader leaves them.
    EXPECT_EQ(t::GadgetItems(102), (std::vector<std::string>{"Parkings.bmp", "Parkings.ov2"}));
    ASSERT_TRUE(t::ClickGadget(104));
    Settle();
    EXPECT_EQ(t::GadgetText(103), "Fichier(s) sélectionné(s) : 2");
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::ClickGadget(106));
    Settle();
    EXPECT_EQ(BoxTexts().back(), "Etes-vous sur de vraiment supprimer les POI sélectionné?");
    EXPECT_FALSE(fs::exists(map_ / "Parkings.ov2"));
    EXPECT_FALSE(fs::exists(map_ / "Parkings.bmp"));
    EXPECT_FALSE(fs::exists(map_ / "geomundo_parkings.db")) << "a record of nothing is removed too";
    EXPECT_TRUE(fs::exists(map_ / "perso.ov2"));
    // The removed record's entry goes; the choice falls back on every POI, not on another pack.
    EXPECT_EQ(t::GadgetItems(101),
              (std::vector<std::string>{"[AFFICHER TOUS LES POI...]", "geomundo_zdg.db - [1 fichier(s)]"}));
    EXPECT_EQ(t::GadgetState(101), 0);
    EXPECT_EQ(t::GadgetItems(102), (std::vector<std::string>{"Geomundo_Radars_Fixes.ov2", "perso.ov2"}));
    EXPECT_EQ(t::GadgetText(103), "Fichier(s) sélectionné(s) : 0");
    EXPECT_EQ(t::GadgetState(108), 0);
}

// On the network unit the uninstaller reads the unit through the list window: the records its job
// finds current, then the site packs' records, which it leaves aside; a stale record is neither shown
// nor kept on the unit. A resize does not read the unit again. An uninstall deletes the ticked files
// in list order, then a record it emptied, and reads the unit again through the window.
TEST_F(ContentPages, NetworkUninstallerGoesThroughTheListWindow) {
    UseNetworkUnit();
    Open(2, 3);
    ASSERT_EQ(SelectedDeviceEntry().kind, kindNetwork);
    EXPECT_EQ(DevicePackLines(),
              (std::vector<std::string>{"[AFFICHER TOUS LES POI...]", "geomundo_zdg - [2 fichier(s)]"}));
    EXPECT_EQ(t::GadgetItems(101),
              (std::vector<std::string>{"[AFFICHER TOUS LES POI...]", "geomundo_zdg.bmp - [2 fichier(s)]",
                                        "geomundo_parkings.bmp - [1 fichier(s)]"}));
    EXPECT_EQ(UnitListing().find("navipoi_ancien.bmp"), std::string::npos);
    const std::vector<std::string> all{"Geomundo_Radars_Fixes.bmp", "Geomundo_Radars_Fixes.ov2",
                                       "Parkings Paris.ov2",        "Stations_Service.bmp",
                                       "Stations_Service.ov2",      "protege_Parkings.ov2"};
    EXPECT_EQ(t::GadgetItems(102), all);
    for (const auto &[choice, files] :
         {std::pair{1, std::vector<std::string>{"Geomundo_Radars_Fixes.bmp", "Geomundo_Radars_Fixes.ov2"}},
          {2, std::vector<std::string>{"Parkings Paris.ov2"}}}) {
        ASSERT_TRUE(t::SelectGadgetItem(101, choice));
        Settle();
        EXPECT_EQ(t::GadgetItems(102), files) << "choice " << choice;
    }

    DevicePackLines().clear();
    ASSERT_TRUE(t::PostResize(kMainWindow, ui::WindowOuterWidth(kMainWindow) + 80,
                              ui::WindowOuterHeight(kMainWindow) + 20));
    Settle();
    EXPECT_TRUE(DevicePackLines().empty()) << "no list window on a resize";
    EXPECT_EQ(t::GadgetState(101), 2);

    ASSERT_TRUE(t::SelectGadgetItem(101, 0));
    Settle();
    ASSERT_TRUE(t::ToggleGadgetItem(102, 4));
    ASSERT_TRUE(t::ToggleGadgetItem(102, 2));
    Settle();
    EXPECT_EQ(t::GadgetText(103), "Fichier(s) sélectionné(s) : 2");
    // Through a relay that notes the status line shown while each deletion waits for the unit.
    std::mutex lock;
    std::vector<std::string> deletions;
    RequestRelay relay(static_cast<uint16_t>(site_.port()), [&](const std::string &head) {
        if (head.rfind("DELETE ", 0) != 0) return true;
        const std::string line = head.substr(0, head.find(" HTTP/"));
        const std::string shown = t::GadgetText(107);
        std::lock_guard<std::mutex> guard(lock);
        deletions.push_back(line + " | " + shown);
        return true;
    });
    ASSERT_TRUE(relay.running());
    Shell().networkDeviceAddress = relay.address();
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::ClickGadget(106));
    Settle();
    {
        // In list order; then the record that this emptied.
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(
            deletions,
            (std::vector<std::string>{
                "DELETE /personal/pois/Parkings%20Paris.ov2 | Suppression des fichiers sélectionnés [1/2]...",
                "DELETE /personal/pois/Stations_Service.ov2 | Suppression des fichiers sélectionnés [2/2]...",
                "DELETE /personal/pois/geomundo_parkings.bmp | Suppression des fichiers sélectionnés "
                "[2/2]..."}));
    }
    const std::string listing = UnitListing();
    EXPECT_EQ(listing.find("Stations_Service.ov2"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("geomundo_parkings.bmp"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Stations_Service.bmp"), std::string::npos) << listing;
    EXPECT_EQ(DevicePackLines().size(), 2u) << "the unit read again through the window";
    EXPECT_EQ(t::GadgetItems(102),
              (std::vector<std::string>{"Geomundo_Radars_Fixes.bmp", "Geomundo_Radars_Fixes.ov2",
                                        "Stations_Service.bmp", "protege_Parkings.ov2"}));
    EXPECT_EQ(t::GadgetItems(101),
              (std::vector<std::string>{"[AFFICHER TOUS LES POI...]", "geomundo_zdg.bmp - [2 fichier(s)]"}));
    EXPECT_EQ(t::GadgetText(103), "Fichier(s) sélectionné(s) : 0");
    EXPECT_EQ(t::GadgetText(107), "Désinstallation des fichiers");
}

// Previews through the WAV seam: each Play fetches the voice's sound once into the cache and plays it;
// a cached preview that does not decode is deleted and fetched again; addresses that differ only in
// their query keep their own sounds; and leaving the page ends a preview that the device holds up.
TEST_F(ContentPages, VoicePreviewPlaysAndStopsWhenThePageIsLeft) {
    const std::string wav = home_ + "/preview.wav";
    sound::SetWavOutput(wav);
    Open(3, 0);
    ASSERT_EQ(t::GadgetItems(101).size(), 3u);
    ASSERT_TRUE(t::ClickGadget(103));
    Settle();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Erreur: Aucune voix n'est sélectionnée..."});
    ASSERT_TRUE(t::MoveTrackBar(105, 100));
    const auto cached = [this](int voice) {
        return home_ + "/Documents/navikit/voices/" +
               VoicePreviewFileName(Site().voices[static_cast<size_t>(voice)].soundUrl);
    };
    // Rows are the site's voices in order: Julie, Thomas, Sophie. Returns what was played.
    const auto play = [&](int row) {
        fs::remove(wav);
        EXPECT_TRUE(t::SelectGadgetItem(101, row));
        EXPECT_TRUE(t::ClickGadget(103));
        Settle();
        EXPECT_TRUE(sound::WaitUntilDone(20000));
        return fs::exists(wav) ? ReadFile(wav) : std::string();
    };
    // 1.5 s of 22 050 Hz mono 16-bit after the 44-byte header.
    const double previewBytes = 44 + 1.5 * 22050 * 2;
    EXPECT_NEAR(static_cast<double>(play(1).size()), previewBytes, 22050 * 2 * 0.1);
    EXPECT_TRUE(fs::exists(cached(2)));
    EXPECT_EQ(BoxTexts().size(), 1u);

    // A preview that cannot be decoded gives a message and goes; the next Play fetches it again.
    fs::create_directories(fs::path(cached(1)).parent_path());
    std::ofstream(cached(1), std::ios::trunc) << "pas un son";
    EXPECT_TRUE(play(0).empty());
    EXPECT_EQ(BoxTexts().back(),
              "Erreur: L'aperçu de la voix est illisible (fichier Ogg Vorbis endommagé)...");
    EXPECT_FALSE(fs::exists(cached(1)));
    const std::string julie = play(0);
    EXPECT_NEAR(static_cast<double>(julie.size()), previewBytes, 22050 * 2 * 0.1);
    EXPECT_EQ(BoxTexts().size(), 2u);

    // Two previews behind one script, told apart by the query: each voice plays its own.
    const std::string thomas = play(1);
    Site().voices[1].soundUrl = site_.Url("/voices/preview.php?id=2");
    Site().voices[2].soundUrl = site_.Url("/voices/preview.php?id=1");
    EXPECT_NE(cached(1), cached(2));
    EXPECT_EQ(play(0), thomas);
    EXPECT_EQ(play(1), julie);
    EXPECT_NE(julie, thomas);
    EXPECT_EQ(BoxTexts().size(), 2u);

    // A device that stops taking samples holds the preview up; leaving the page ends it, and the
    // window goes on.
    sound::SetWavOutput("");
    StuckSoundDevice device;
    ASSERT_TRUE(device.ready());
    ASSERT_TRUE(t::SelectGadgetItem(101, 2));
    ASSERT_TRUE(t::ClickGadget(103));
    Settle();
    ASSERT_TRUE(device.WaitUntilFull(10000));
    EXPECT_TRUE(sound::Playing());
    SelectPage(0, 0);
    Settle();
    EXPECT_FALSE(sound::Playing());
    EXPECT_EQ(BoxTexts().size(), 2u);
}

TEST_F(ContentPages, IconGoesIntoArtCarsAndTheCategoryIsRemembered) {
    Open(4, 0);
    EXPECT_EQ(t::GadgetItems(101),
              (std::vector<std::string>{"Toutes les Catégories...", "Voitures", "Motos", "Poids lourds"}));
    ASSERT_TRUE(t::ClickGadget(103));
    Settle();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Erreur: Aucun icône de navigation n'est sélectionné..."});
    ASSERT_TRUE(t::SelectGadgetItem(101, 2));
    Settle();
    ASSERT_EQ(t::GadgetItems(102), std::vector<std::string>{"Moto routière"});
    ASSERT_TRUE(t::SelectGadgetItem(102, 0));
    ASSERT_TRUE(t::ClickGadget(103));
    Settle();
    EXPECT_EQ(BoxTexts().back(), "Installation de l'icône de navigation terminée...");
    EXPECT_TRUE(fs::exists(fs::path(e_) / "art/cars/moto.bmp"));
    EXPECT_TRUE(fs::exists(fs::path(e_) / "art/cars/moto_s.bmp"));
    EXPECT_TRUE(fs::is_empty(home_ + "/Documents/navikit/temps")) << "nothing left behind";
    // An icon file that is no archive is copied as it is (as a network unit is sent it).
    IconEntry &icon = Site().icons[static_cast<size_t>(ui::GetGadgetItemData(102, 0))];
    icon.archiveUrl = icon.previewUrl;
    const std::string picture = AddressFileName(icon.previewUrl);
    ASSERT_TRUE(t::ClickGadget(103));
    Settle();
    EXPECT_EQ(BoxTexts().back(), "Installation de l'icône de navigation terminée...");
    EXPECT_EQ(ReadFile(fs::path(e_) / "art/cars" / picture),
              ReadFile(home_ + "/Documents/navikit/icons/" + picture));
    EXPECT_GT(fs::file_size(fs::path(e_) / "art/cars" / picture), 0u);
    EXPECT_TRUE(fs::is_empty(home_ + "/Documents/navikit/temps"));

    SelectPage(0, 0);
    Settle();
    SelectPage(4, 0);
    Settle();
    EXPECT_EQ(t::GadgetState(101), 2);
    // Without an art/cars folder the button is off.
    fs::remove_all(fs::path(e_) / "art");
    SelectPage(0, 0);
    Settle();
    SelectPage(4, 0);
    Settle();
    EXPECT_FALSE(t::GadgetEnabled(103));
}

// The 12-minute refresh end to end: the fetch on its worker, then the comparison on the main loop.
TEST_F(ContentPages, ANewerZonePackOnTheRunningSiteBringsUpTheZonePage) {
    Open(4, 0);
    ASSERT_EQ(Ui().page, 4);
    OnZoneRefreshTick(); // nothing new on the site
    RunFor(1500);
    EXPECT_EQ(Ui().page, 4);
    EXPECT_FALSE(Ui().zoneRefreshPending);

    FILE *control = popen(("curl -sf '" + site_.Url("/control/zones?newer=vip") + "'").c_str(), "r");
    ASSERT_NE(control, nullptr);
    char date[32] = {};
    ASSERT_NE(std::fgets(date, sizeof date, control), nullptr);
    pclose(control);
    OnZoneRefreshTick();
    for (int turn = 0; turn < 500 && Ui().page != 1; ++turn)
        MainLoopTurn(20);
    EXPECT_EQ(Ui().page, 1) << "the VIP pack of " << date;
}

TEST_F(ContentPages, CachedPicturesAreLoadedOnceAndFoundUnderTheSiteName) {
    Open(2, 1); // the site's packs: the list window has fetched their pictures
    const std::string name = Site().poiPacks[1].imageFile;
    const int image = contentpage::CachedPictureNamed("navikit/poi/", name, 32);
    ASSERT_GE(image, 0) << name;
    EXPECT_EQ(contentpage::CachedPictureNamed("navikit/poi/", name, 32), image) << "loaded once";
    EXPECT_NE(contentpage::CachedPictureNamed("navikit/poi/", name, 16), image) << "another size";
    // A site name holding "%41" is cached as written, and found so.
    const std::string cache = Shell().workFolder + "navikit/poi/";
    fs::copy_file(cache + name, cache + "pack%41.png");
    EXPECT_GE(contentpage::CachedPictureNamed("navikit/poi/", "pack%41.png", 32), 0);
    EXPECT_EQ(contentpage::CachedPictureNamed("navikit/poi/", "../pack%41.png", 32), -1);
}

TEST_F(ContentPages, ReportFormOpensTheSiteForm) {
    Open(6, 0);
    EXPECT_EQ(t::GadgetText(100), "Le Formulaire des Danger Routier Geomundo :");
    ASSERT_TRUE(ui::WaitWebGadgetLoaded(kWebView, 20000));
    EXPECT_EQ(ui::WebGadgetUrl(kWebView), site_.Url("/form/"));
    EXPECT_TRUE(t::GadgetVisible(kWebView));
    std::string fields;
    ASSERT_TRUE(ui::RunWebScript(kWebView, "document.querySelectorAll('input').length", &fields));
    EXPECT_EQ(fields, "3");

    // Leaving the form for a page without a web view takes it off the screen.
    SelectPage(4, 0);
    Settle();
    EXPECT_FALSE(t::GadgetVisible(kWebView));
    EXPECT_NE(t::GadgetText(100), "Le Formulaire des Danger Routier Geomundo :");
}

// A resize of the main window lays the page out again from the new size and keeps what the user
// entered; choosing the page again builds it anew.
TEST_F(ContentPages, AResizeKeepsWhatWasEnteredAndLaysThePageOutAgain) {
    WriteRecord("geomundo_parkings.db", "21", {"Parkings.ov2", "Parkings.bmp"});
    const auto fileTicks = [] {
        std::string ticks;
        for (int row = 0; row < ui::CountGadgetItems(102); ++row)
            ticks += (ui::GetGadgetItemState(102, row) & ui::kItemChecked) ? '1' : '0';
        return ticks;
    };
    const auto formField = [] {
        std::string value;
        EXPECT_TRUE(ui::WaitWebGadgetLoaded(kWebView, 20000));
        EXPECT_TRUE(ui::RunWebScript(kWebView, "document.querySelector('input').value", &value));
        return value;
    };
    const struct {
        const char *name;
        int page, subPage;
        std::function<void()> enter;
        std::function<std::string()> state; // what the user entered, as one text
        std::vector<int> followers;         // controls whose width follows the page's
    } cases[] = {
        {"installer",
         2,
         2,
         [this] {
             ASSERT_TRUE(t::TypeGadgetText(108, "http://example.org/mes_poi.zip"));
             ASSERT_TRUE(t::SelectGadgetItem(111, 2));
             Settle();
             ASSERT_TRUE(t::SelectGadgetItem(112, 1));
             Settle();
             ASSERT_TRUE(ui::WaitWebGadgetLoaded(kWebView, 20000));
         },
         [] {
             return t::GadgetText(108) + "|" + std::to_string(t::GadgetState(111)) + "|" +
                    ui::WebGadgetUrl(kWebView) + "|" + std::to_string(t::GadgetVisible(kWebView));
         },
         {109, kWebView}},
        {"uninstaller",
         2,
         3,
         [this] {
             ASSERT_TRUE(t::SelectGadgetItem(101, 1));
             Settle();
             ASSERT_TRUE(t::ToggleGadgetItem(102, 1));
             Settle();
         },
         [&] { return std::to_string(t::GadgetState(101)) + "|" + fileTicks() + "|" + t::GadgetText(103); },
         {100, 102}},
        {"form",
         6,
         0,
         [&] {
             ASSERT_TRUE(ui::WaitWebGadgetLoaded(kWebView, 20000));
             ASSERT_TRUE(
                 ui::RunWebScript(kWebView, "document.querySelector('input').value = 'Radar mobile'"));
         },
         formField,
         {100, kWebView}},
    };
    Open(cases[0].page, cases[0].subPage);
    const int outerWidth = ui::WindowOuterWidth(kMainWindow),
              outerHeight = ui::WindowOuterHeight(kMainWindow);
    int grow = 120;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SelectPage(c.page, c.subPage);
        Settle();
        c.enter();
        const std::string entered = c.state();
        std::vector<int> widths;
        for (int control : c.followers)
            widths.push_back(ui::GadgetWidth(control));
        const int innerWidth = ui::WindowWidth(kMainWindow);
        ASSERT_TRUE(t::PostResize(kMainWindow, outerWidth + grow, outerHeight + grow / 4));
        Settle();
        const int delta = ui::WindowWidth(kMainWindow) - innerWidth;
        ASSERT_NE(delta, 0);
        EXPECT_EQ(c.state(), entered);
        for (size_t i = 0; i < c.followers.size(); ++i)
            EXPECT_EQ(ui::GadgetWidth(c.followers[i]), widths[i] + delta) << "control " << c.followers[i];
        // Chosen again, the page starts afresh.
        SelectPage(c.page, c.subPage);
        Settle();
        EXPECT_NE(c.state(), entered);
        grow = grow == 0 ? 120 : 0;
    }
}

} // namespace
