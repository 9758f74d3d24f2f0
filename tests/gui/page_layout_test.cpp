// Every page laid out at the window's minimum size keeps its controls above the status bar, and the
// report boxes built with tabs start every value of one box in one column.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_connect.h"
#include "includes/include_design_action.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_maincontrole.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"
#include "tools/navikit-device/device_builder.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace t = ui::test;

namespace {

class PageLayout : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        ResetDevices();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        const std::string e = home_ + "/vol-e";
        navidevice::UnitOptions unit;
        unit.serial = "VD4711";
        unit.hardwareVersion = "TomTom ONE XL";
        unit.maps = {{"Western_Europe", "855", "2345"}};
        unit.currentMap = "Western_Europe";
        ASSERT_TRUE(navidevice::BuildClassicUnit(e, unit));
        setenv("NAVIKIT_DRIVES", ("E=" + e).c_str(), 1);
        os::ResetVolumes();
        ASSERT_TRUE(LoadSiteConfiguration());
        RefreshDangerZones();
        LoadPoiPackDescriptions();
        ScanDevices();
        RegisterDevicePage();
        RegisterPluginPage();
        RegisterContentPages();
        OpenMainWindow();
        LogInAs("demo", "demo");
        ASSERT_TRUE(Ui().loggedIn);
        Settle();
    }
    void TearDown() override {
        for (auto page :
             {std::pair{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}) {
            RegisterPageBuilder(page.first, page.second, nullptr);
            RegisterPageEventHandler(page.first, page.second, nullptr);
        }
        ResetDevices();
        ResetSiteData();
        ShellWindowTest::TearDown();
    }
    // x where the value starts (the first character after the tabs) on each line of an editor that
    // holds tabs.
    static std::set<int> ValueColumns(int gadget) {
        std::set<int> columns;
        std::istringstream lines(ui::GetGadgetText(gadget));
        int number = 0;
        for (std::string line; std::getline(lines, line); ++number) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const size_t value = line.find_first_not_of('\t', tab);
            // Columns count characters, not bytes: the labels may hold accented letters.
            int column = 0;
            for (size_t i = 0; i < value; ++i)
                column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
            columns.insert(t::EditorTextX(gadget, number, column));
        }
        return columns;
    }
    SiteServer site_;
};

TEST_F(PageLayout, EveryPageFitsAboveTheStatusBarAtTheMinimumSize) {
    ASSERT_TRUE(t::PostResize(kMainWindow, 1, 1)); // held to the window's minimum size
    Settle();
    const int width = ui::WindowWidth(kMainWindow), height = ui::WindowHeight(kMainWindow);
    ASSERT_LE(ui::WindowOuterHeight(kMainWindow), 520) << "the window is at its minimum size";
    struct Page {
        int page, subPage;
    };
    const Page pages[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    for (const Page &page : pages) {
        SelectPage(page.page, page.subPage);
        Settle();
        ASSERT_EQ(Ui().drawnPage, BuiltPageId(page.page, page.subPage))
            << "page " << page.page << "/" << page.subPage;
        // NAVIKIT_PAGE_PICTURES=folder keeps a picture of each page, to be looked at.
        if (const char *folder = std::getenv("NAVIKIT_PAGE_PICTURES"))
            t::SaveWindowPicture(kMainWindow, std::string(folder) + "/page_" + std::to_string(page.page) +
                                                  "_" + std::to_string(page.subPage) + ".png");
        for (int gadget : t::WindowGadgets(kMainWindow)) {
            // The page's own controls, the web view and the eject button; the left menu and the
            // header picture keep the height measured when the window opened.
            if (!t::GadgetVisible(gadget) || (gadget < 100 && gadget != kWebView && gadget != kEjectButton))
                continue;
            EXPECT_LE(ui::GadgetY(gadget) + ui::GadgetHeight(gadget), height)
                << "page " << page.page << "/" << page.subPage << ", gadget " << gadget
                << " passes the status bar";
            if (ui::GadgetType(gadget) == ui::kGadgetText) {
                EXPECT_LE(ui::GadgetTextWidth(gadget, ui::GetGadgetText(gadget)), ui::GadgetWidth(gadget))
                    << "page " << page.page << "/" << page.subPage << ", text " << gadget << " is cut off";
            }
            EXPECT_GE(ui::GadgetHeight(gadget), 12) << "page " << page.page << "/" << page.subPage
                                                    << ", gadget " << gadget << " shows only an edge";
            EXPECT_LE(ui::GadgetX(gadget) + ui::GadgetWidth(gadget), width)
                << "page " << page.page << "/" << page.subPage << ", gadget " << gadget
                << " passes the right edge";
        }
    }
}

TEST_F(PageLayout, TabbedValuesStartInOneColumn) {
    // The device page's report ("Version du Boot Loader" has one tab where the others have two).
    ASSERT_TRUE(ui::IsGadget(106));
    if (const char *folder = std::getenv("NAVIKIT_PAGE_PICTURES"))
        t::SaveWindowPicture(kMainWindow, std::string(folder) + "/columns_device.png");
    const std::set<int> report = ValueColumns(106);
    ASSERT_FALSE(report.count(-1));
    EXPECT_EQ(report.size(), 1u) << "the report's values start at " << report.size() << " different x";

    // The plug-in page's box, for a built-in tool ("Exécutable" has two tabs where "Nom" has three).
    SelectPage(5, 0);
    Settle();
    ASSERT_TRUE(t::SelectGadgetItem(101, 0));
    Settle();
    ASSERT_NE(ui::GetGadgetText(103).find("Exécutable"), std::string::npos);
    if (const char *folder = std::getenv("NAVIKIT_PAGE_PICTURES"))
        t::SaveWindowPicture(kMainWindow, std::string(folder) + "/columns_plugins.png");
    const std::set<int> box = ValueColumns(103);
    ASSERT_FALSE(box.count(-1));
    EXPECT_EQ(box.size(), 1u) << "the plug-in box's values start at " << box.size() << " different x";
}

} // namespace
