// The device page in the real main window: list, report, maps, gauge, search, save, the map menu
// and the unknown-model question.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"
#include "tools/navikit-device/device_builder.h"

#include <fstream>
#include <iterator>

namespace t = ui::test;

namespace {

// Each test starts from one classic unit built under home_/vol-e and listed as drive E, with the
// test site server answering the program's service requests. OpenPage then runs the start-up steps
// in order.
class DevicePage : public ShellWindowTest {
  protected:
    // Devices are reset before the unit is built, so a later scan finds only the drives named in
    // NAVIKIT_DRIVES. The site must be running before UseForServices sends requests to it.
    void SetUp() override {
        ShellWindowTest::SetUp();
        ResetDevices();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        e_ = home_ + "/vol-e";
        navidevice::UnitOptions unit;
        unit.serial = "VD4711"; // a model the site knows: TomTom ONE XL
        unit.hardwareVersion = "TomTom ONE XL";
        // The page lists maps sorted by name, so France comes first although it is second here.
        // Because of currentMap, Western_Europe is the entry marked (Defaut).
        unit.maps = {{"Western_Europe", "855", "2345"}, {"France", "850", "1234"}};
        unit.currentMap = "Western_Europe";
        ASSERT_TRUE(navidevice::BuildClassicUnit(e_, unit));
        ShowDrives("E=" + e_);
    }
    // The builder and handler for page 0/0 are unregistered here, so the next test's window does
    // not build a device page it never asked for. Devices and site data are cleared before the
    // base teardown runs.
    void TearDown() override {
        RegisterPageBuilder(0, 0, nullptr);
        RegisterPageEventHandler(0, 0, nullptr);
        ResetDevices();
        ResetSiteData();
        ShellWindowTest::TearDown();
    }
    // os::ResetVolumes makes the volume list be read again. Without it, a changed NAVIKIT_DRIVES
    // would go unseen by the next scan.
    void ShowDrives(const std::string &drives) {
        setenv("NAVIKIT_DRIVES", drives.c_str(), 1);
        os::ResetVolumes();
    }
    void OpenPage() {
        // As the start-up does: the site's configuration (model table), then the device scan.
        ASSERT_TRUE(LoadSiteConfiguration());
        ScanDevices();
        RegisterDevicePage();
        OpenMainWindow();
        LogInAs("demo", "demo");
        ASSERT_TRUE(Ui().loggedIn);
        // Settle lets the first page build before gadget 106 is looked for.
        Settle();
        ASSERT_TRUE(ui::IsGadget(106)) << "the device page is the first page after login";
    }
    // Puts one newline between lines and none at the end, so {"a","b"} gives "a\nb" and an empty
    // vector gives "". This is the form the report editor's text is compared in.
    static std::string Joined(const std::vector<std::string> &lines) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += (i ? "\n" : "") + lines[i];
        return text;
    }
    SiteServer site_;
    std::string e_;
};

TEST_F(DevicePage, ShowsTheSelectedDevice) {
    OpenPage();
    ASSERT_EQ(Devices().deviceCount, 1);
    EXPECT_EQ(t::GadgetItems(103), std::vector<std::string>{"TomTom ONE XL"});
    // The editor must hold exactly the report built for device 1, so any change to
    // BuildDeviceReport shows here.
    EXPECT_EQ(t::GadgetText(106), Joined(BuildDeviceReport(1).lines));
    EXPECT_NE(t::GadgetText(106).find("Type du Dispositif\t\t: GPS\n"), std::string::npos);
    std::vector<std::string> maps = {"1. France (850.1234)", "2. Western_Europe (855.2345) (Defaut)"};
    EXPECT_EQ(t::GadgetItems(107), maps);
    EXPECT_EQ(t::GadgetText(109), "Espace mémoire  disponible");
    EXPECT_EQ(t::GadgetText(104), "Rechercher un dispositif GPS...");
    EXPECT_TRUE(t::GadgetEnabled(kEjectButton));
    EXPECT_TRUE(t::MenuItemEnabled(kMenuBar, kItemEject));
    // Only the corner pixel is read; any non-zero colour there counts as drawn.
    EXPECT_EQ(t::GadgetImagePixel(108, 0, 0) != 0, true) << "the gauge is drawn";
    // Every box shown since start-up is checked, so an unknown-model question raised at any step
    // fails the test.
    for (const auto &box : t::ShownBoxes())
        EXPECT_EQ(box.text.find("n'est pas connu"), std::string::npos) << "a known model is not asked about";
}

TEST_F(DevicePage, SearchFindsANewDeviceAndSelectionFollowsTheList) {
    OpenPage();
    const std::string f = home_ + "/vol-f";
    navidevice::UnitOptions other;
    other.serial = "ZZ0001"; // unknown to the site
    other.deviceName = "Prototype";
    ASSERT_TRUE(navidevice::BuildClassicUnit(f, other));
    // Both drives are now listed. The search click rescans and finds the second unit as device 2.
    ShowDrives("E=" + e_ + ";F=" + f);
    // The answer is queued before the click because the question is shown during the search. With
    // Yes, the site's form page is opened with type and serial as query parameters, as checked
    // below.
    t::QueueAnswer(ui::AnswerYes);
    ASSERT_TRUE(t::ClickGadget(104));
    Settle();
    ASSERT_EQ(Devices().deviceCount, 2);
    EXPECT_EQ(t::GadgetItems(103), (std::vector<std::string>{"TomTom ONE XL", "Prototype"}));

    ASSERT_FALSE(t::ShownBoxes().empty());
    const auto &question = t::ShownBoxes().back();
    EXPECT_EQ(question.text,
              "Un périphérique GPS n'est pas connu par la Navi-Kit :\r\n\r\nType du Dispositif\t: "
              "Prototype\r\nNuméro de serie\t: ZZ0001\r\n\r\nVoulez-vous remplir un formulaire "
              "pour référencer votre périphérique?");
    EXPECT_EQ(question.buttons, ui::Buttons::YesNo);
    auto opened = Opened(1);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(),
              site_.Url("/software/navikit_v3/referencer_gps.php?type=Prototype&serial=ZZ0001"));

    // The box count is taken before the selection, so a question asked again on selecting device 2
    // would raise it.
    const size_t boxes = t::ShownBoxes().size();
    // List indexes start at 0 and device numbers at 1, so item 1 is device 2.
    ASSERT_TRUE(t::SelectGadgetItem(103, 1));
    Settle();
    EXPECT_EQ(Devices().selectedDevice, 2);
    EXPECT_EQ(t::GadgetText(106), Joined(BuildDeviceReport(2).lines));
    EXPECT_EQ(t::ShownBoxes().size(), boxes) << "each unknown device is asked about once per scan";
}

TEST_F(DevicePage, SaveWritesThePageText) {
    OpenPage();
    const std::string target = home_ + "/rapport";
    // The file answer is queued before the click. The dialog's answer gets .txt appended, as the
    // read of target + ".txt" shows.
    t::QueueFileAnswer(target);
    ASSERT_TRUE(t::ClickGadget(105));
    Settle();
    const auto &dialog = t::ShownBoxes().back();
    EXPECT_EQ(dialog.kind, t::BoxKind::SaveFile);
    EXPECT_EQ(dialog.title, "Sauvegarde des Informations");
    EXPECT_EQ(dialog.defaultFile, Shell().workFolder + "tomtom_tomtom_one_xl") << "in the documents folder";
    EXPECT_EQ(dialog.pattern, "Texte (*.txt)|*.txt");
    std::ifstream in(target + ".txt", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::string expected = t::GadgetText(106);
    // The expected file is the page text with each \n turned into \r\n, then a blank line. After
    // that comes the map list without its numbers, each line ending in \r\n, and the whole is
    // converted by os::Utf8ToAnsi.
    std::string crlf;
    for (char c : expected)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf += "\r\n\r\nFrance (850.1234)\r\nWestern_Europe (855.2345) (Defaut)\r\n";
    EXPECT_EQ(bytes, os::Utf8ToAnsi(crlf));
}

TEST_F(DevicePage, ReportShowsFromItsFirstLine) {
    OpenPage();
    // At least 20 lines are required so the editor could scroll; with fewer, a first visible line
    // of 0 would prove nothing.
    ASSERT_GE(t::GadgetItems(106).size(), 20u);
    EXPECT_EQ(t::EditorFirstVisibleLine(106), 0) << "name, serial and versions in sight";
    // A search rebuilds the report, and the view must still start at the top afterwards.
    ASSERT_TRUE(t::ClickGadget(104));
    Settle();
    EXPECT_EQ(t::EditorFirstVisibleLine(106), 0);
}

TEST_F(DevicePage, MapMenuMakesAMapTheCurrentOne) {
    OpenPage();
    // Item 0 is France, so activating it from the popup menu changes the current map.
    ASSERT_TRUE(t::RightClickGadgetItem(107, 0));
    Settle();
    ASSERT_EQ(t::LastPopupMenu(), kMapMenu);
    ASSERT_TRUE(t::ChoosePopupItem(kItemActivateMap));
    Settle();
    // The change reaches device entry 1, and the (Defaut) mark moves to France in both the list
    // and the report.
    EXPECT_EQ(DeviceEntry(1).currentMap, "France");
    std::vector<std::string> maps = {"1. France (850.1234) (Defaut)", "2. Western_Europe (855.2345)"};
    EXPECT_EQ(t::GadgetItems(107), maps);
    EXPECT_NE(t::GadgetText(106).find("Carte utilisée\t\t: France"), std::string::npos);
}

TEST_F(DevicePage, NoDeviceDisablesEject) {
    // The drive list is emptied before OpenPage, so the start-up scan finds no device.
    ShowDrives("");
    OpenPage();
    EXPECT_TRUE(t::GadgetItems(103).empty());
    EXPECT_FALSE(t::GadgetEnabled(kEjectButton));
    EXPECT_FALSE(t::MenuItemEnabled(kMenuBar, kItemEject));
    EXPECT_NE(t::GadgetText(106).find("Adresse Email\t\t: Inconnu"), std::string::npos);
    // Boxes from start-up are cleared, so the check below sees only what the save click would
    // show.
    t::ClearShownBoxes();
    ASSERT_TRUE(t::ClickGadget(105));
    Settle();
    EXPECT_TRUE(t::ShownBoxes().empty()) << "nothing to save without a device";
}

} // namespace
