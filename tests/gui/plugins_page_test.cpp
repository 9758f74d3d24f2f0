// The plug-in page in the real main window: rows against the files of the plug-ins folder, the
// information box, and what a click starts.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_maincontrole.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
namespace t = ui::test;

namespace {

// Gadget numbers of the plug-in page's list, information box and start button; the test finds the
// page's gadgets only through them, so they must match the numbers the page builds.
constexpr int kPluginList = 101;
constexpr int kInfoText = 103;
constexpr int kInstallButton = 104;

// Each test starts from an empty plug-in table and device list, with the test site serving the
// services and an existing plugins folder under the shell's work folder; TearDown clears whatever
// page 5, sub-page 0 has registered so no callback from this page outlives the test.
class PluginPage : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        ResetPlugins();
        ResetDevices();
        // The site must be up before UseForServices points the program's services at it.
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        // The folder keeps its trailing slash because file names are joined to it by plain string
        // concatenation.
        folder_ = Shell().workFolder + "navikit/plugins/";
        // copy_file needs the target folder to exist; create_directories does nothing when it
        // already does.
        fs::create_directories(folder_);
    }
    void TearDown() override {
        RegisterPageBuilder(5, 0, nullptr);
        RegisterPageEventHandler(5, 0, nullptr);
        ResetPlugins();
        ResetDevices();
        ResetSiteData();
        ShellWindowTest::TearDown();
    }
    // Copies a library built for the tests under a new name; copy_file with default options throws
    // when the destination exists, so each name can be put only once per test.
    void Put(const std::string &built, const std::string &name) {
        fs::copy_file(fs::path(NAVIKIT_TEST_PLUGINS) / built, folder_ + name);
    }
    // The folder is scanned before the window opens, and the login comes before page 5 is
    // selected. An ASSERT here leaves only this helper, so the calling test goes on after a
    // failure.
    void OpenPage() {
        ScanPlugins(folder_);
        RegisterPluginPage();
        OpenMainWindow();
        LogInAs("demo", "demo");
        ASSERT_TRUE(Ui().loggedIn);
        SelectPage(5, 0);
        Settle();
        ASSERT_TRUE(ui::IsGadget(kPluginList));
    }
    std::string folder_;
    SiteServer site_;
};

// The three rows that always come first are listed before the folder's entries, which take table
// entries 3, 4 and 5 in the a_, b_, c_ name order.
TEST_F(PluginPage, RowsFollowTheLibrariesAndPicturesPresent) {
    Put("name_only_plugin.so", "a_nom.so");  // entry 3: listed without a picture of its own
    Put("full_plugin.so", "b_meteo.so");     // entry 4: no picture, hidden
    Put("full_plugin.so", "c_meteo_bis.so"); // entry 5: listed with its picture
    fs::copy_file(fs::path(ShellSourceFolder()) / "tools/navikit-plugin-sample/sample_plugin.png",
                  folder_ + "c_meteo_bis.png");
    // A file without the .so ending gives no row: the expected list below has exactly five
    // entries.
    std::ofstream(folder_ + "readme.txt") << "pas un plugin";
    OpenPage();
    // b_meteo.so is the same library as c_meteo_bis.so but has no picture beside it, so only the
    // copy with the picture is listed, while the name-only library is listed without one.
    EXPECT_EQ(t::GadgetItems(kPluginList),
              (std::vector<std::string>{"Navi-Kit GPSQuickFix", "Ephemeride Cleaner",
                                        "Navigate3 File Deleter", "Seulement un nom", "Plugin Météo"}));
    // With no click yet, the first row is already the selection: the button is enabled and the box
    // shows that row's name.
    EXPECT_TRUE(t::GadgetEnabled(kInstallButton));
    EXPECT_NE(t::GadgetText(kInfoText).find("Nom\t\t\t: Navi-Kit GPSQuickFix"), std::string::npos);

    // Row 4 is entry 5, not entry 4.
    ASSERT_TRUE(t::SelectGadgetItem(kPluginList, 4));
    Settle();
    // Row 4 maps to table entry 5 because entry 4 has no row; the whole box is compared with the
    // text the program builds for that entry.
    std::string expected = PluginInformationText(PluginTable()[5]);
    std::erase(expected, '\r'); // the box shows lines, whatever their ends
    EXPECT_EQ(t::GadgetText(kInfoText), expected);
    EXPECT_NE(t::GadgetText(kInfoText).find("Email\t\t\t: meteo@geo.fr"), std::string::npos);

    // A library has nothing to start.
    t::ClearShownBoxes();
    // Unlike a built-in row, a double-click on a library row shows no box at all.
    ASSERT_TRUE(t::DoubleClickGadgetItem(kPluginList, 4));
    Settle();
    EXPECT_TRUE(t::ShownBoxes().empty());
}

// With an empty plugins folder only the three first rows remain. Row 0's button, with no device
// found, shows a notice; a double-click on row 1 asks first, and the queued No answers that
// question.
TEST_F(PluginPage, TheButtonStartsTheChosenTool) {
    OpenPage();
    EXPECT_EQ(t::GadgetItems(kPluginList).size(), 3u);
    ASSERT_TRUE(t::SelectGadgetItem(kPluginList, 0));
    Settle();
    t::ClearShownBoxes();
    ASSERT_TRUE(t::ClickGadget(kInstallButton));
    Settle();
    ASSERT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::ShownBoxes()[0].text, "Aucun peripherique localisé sur cette ordinateur...");

    ASSERT_TRUE(t::SelectGadgetItem(kPluginList, 1));
    Settle();
    t::ClearShownBoxes();
    t::QueueAnswer(ui::AnswerNo);
    ASSERT_TRUE(t::DoubleClickGadgetItem(kPluginList, 1));
    Settle();
    ASSERT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::ShownBoxes()[0].text, "Voulez-vous purger les fichiers GPSQuickFix (Ephemerides) ?");
}

// A selected network unit whose GPS chip is left unset empties the list and disables the button.
TEST_F(PluginPage, NetworkUnitWithoutAKnownChipGetsNoList) {
    const int index = AddDevice();
    DeviceEntry(index).kind = kindNetwork;
    Devices().selectedDevice = index;
    OpenPage();
    EXPECT_TRUE(t::GadgetItems(kPluginList).empty());
    EXPECT_FALSE(t::GadgetEnabled(kInstallButton));
}

// Hostile files in the folder: the page opens and lists the libraries whose texts can be read;
// nothing of them runs (one would end the process from its constructor, one from its resolver).
TEST_F(PluginPage, HostileFilesLeaveThePageWorking) {
    // abort_plugin.so and ifunc_plugin.so are listed from their texts; the unreadable library, the
    // library cut to half its bytes and the text file named x.so give no row.
    Put("abort_plugin.so", "a_abort.so");
    Put("ifunc_plugin.so", "b_ifunc.so");
    Put("unreadable_plugin.so", "c_illisible.so");
    std::ifstream full(fs::path(NAVIKIT_TEST_PLUGINS) / "full_plugin.so", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(full)), std::istreambuf_iterator<char>());
    // The first half of a working library's bytes, written as a library file.
    std::ofstream(folder_ + "d_tronque.so", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(folder_ + "x.so") << "pas une bibliothèque";
    // Pictures are put beside the broken files too, so their absence from the list does not come
    // from a missing picture.
    for (const char *picture : {"b_ifunc.png", "c_illisible.png", "d_tronque.png", "x.png"})
        fs::copy_file(fs::path(ShellSourceFolder()) / "tools/navikit-plugin-sample/sample_plugin.png",
                      folder_ + picture);
    OpenPage();
    EXPECT_EQ(t::GadgetItems(kPluginList),
              (std::vector<std::string>{"Navi-Kit GPSQuickFix", "Ephemeride Cleaner",
                                        "Navigate3 File Deleter", "Arret au chargement", "Plugin IFUNC"}));
    ASSERT_TRUE(t::SelectGadgetItem(kPluginList, 4));
    Settle();
    // The library loaded for its name alone gives an empty version line in the box.
    EXPECT_NE(t::GadgetText(kInfoText).find("Nom\t\t\t: Plugin IFUNC\nVersion\t\t\t: \n"), std::string::npos)
        << t::GadgetText(kInfoText);
}

} // namespace
