// The drawn left menu after login: colours, hover, the click rules, and the hover descriptions.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_design_zlmenu.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <cmath>

namespace t = ui::test;

namespace {

// The builders are plain functions without captures, so they count through this global, which
// SetUp sets back to zero.
int builds = 0;
void CountingBuilder() {
    ++builds;
}

// The guard on gadget 105 stops a rebuild from creating the gadgets twice, but every call is
// counted.
void DescriptionPageBuilder() {
    ++builds;
    if (ui::IsGadget(105)) return;
    ui::UseGadgetList(kMainWindow);
    ui::ButtonGadget(102, 150, 80, 150, 60, "Premium");
    ui::ButtonGadget(103, 310, 80, 150, 60, "Medium");
    ui::ButtonGadget(104, 470, 80, 150, 60, "Mise à jour");
    ui::ListViewGadget(105, 150, 160, 470, 200);
    Ui().pageControlCount = 6;
}

class LeftMenuTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        ASSERT_TRUE(site_.running());
        site_.UseForServices();
        builds = 0;
        OpenMainWindow();
        LogInAs("demo", "demo");
        ASSERT_TRUE(Ui().loggedIn);
    }
    void TearDown() override {
        for (int page = 0; page <= 6; ++page)
            RegisterPageBuilder(page, 0, nullptr);
        ShellWindowTest::TearDown();
    }
    // Menu entries are 66 pixels apart from y 6; the click lands 20 pixels into the entry, so
    // entry 3 is clicked at y 6 + 198 + 20 = 224.
    void Click(int entry) {
        ASSERT_TRUE(t::PostLeftClick(kMainWindow, 60, 6 + 66 * entry + 20));
        Settle();
    }
    void MoveTo(int x, int y) {
        ASSERT_TRUE(t::PostMouseMove(kMainWindow, x, y));
        Settle();
    }
    SiteServer site_;
};

// Expected background colour of column x in the 120-pixel menu: each channel is its base plus
// round((x + 1) × span / 120); for x = 39 that is 174 + 20, 218 + round(9.33), 252 + 1, which
// gives 194, 227, 253.
ui::Colour Column(int x) {
    auto part = [x](int base, int span) {
        return base + static_cast<int>(std::lround((x + 1) * span / 120.0));
    };
    return ui::RGB(part(174, 60), part(218, 28), part(252, 3));
}

TEST_F(LeftMenuTest, BackgroundColumnsAndFrame) {
    // The row lies 4 pixels above the page area's bottom and must be below y 460, the end of the
    // last entry.
    const int y = Ui().pageAreaHeight - 4;
    ASSERT_GT(y, 6 + 66 * 6 + 58) << "the row must lie below the last entry";
    // Columns 2 to 116 carry the gradient; columns 0, 1, 117, 118 and 119 are frame colours
    // checked one by one below.
    for (int x = 2; x <= 116; ++x)
        ASSERT_EQ(t::GadgetImagePixel(kLeftMenuSurface, x, y), Column(x)) << "column " << x;
    EXPECT_EQ(LeftMenuColumnColour(39, 120), ui::RGB(194, 227, 253));
    EXPECT_EQ(LeftMenuColumnColour(115, 120), ui::RGB(232, 245, 255));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 39, y), ui::RGB(194, 227, 253));

    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 0, y), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 1, y), ui::RGB(128, 196, 250));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 117, y), ui::RGB(255, 255, 255));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 118, y), ui::RGB(68, 134, 187));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 119, y), ui::RGB(155, 209, 249));
    for (int i = 0; i < 6; ++i) {
        // Between two entries a separator line sits at 67 + 66 × i, with white one row below it.
        EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 60, 67 + 66 * i), ui::RGB(130, 198, 250)) << i;
        EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 60, 68 + 66 * i), ui::RGB(255, 255, 255)) << i;
    }
    // The current page's entry is drawn selected, the others plain.
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 5, 6), ui::RGB(15, 143, 240));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 6, 7), ui::RGB(128, 196, 250));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 5, 6 + 66), Column(5));
}

TEST_F(LeftMenuTest, HoverHighlightsAndLeavingClearsIt) {
    // Entry 2 starts at y 138; the mouse is put 20 pixels into it.
    const int top = 6 + 66 * 2;
    MoveTo(60, top + 20);
    EXPECT_EQ(Ui().hoverItem, 2);
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 5, top), ui::RGB(128, 196, 250));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 6, top + 1), ui::RGB(215, 237, 254));
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 5, 6), ui::RGB(15, 143, 240)) << "page 0 stays selected";

    MoveTo(60, top + 66 + 20);
    EXPECT_EQ(Ui().hoverItem, 3);
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 5, top), Column(5));

    // A point outside the menu clears the hover and sets menuLeft, and entry 3 goes back to the
    // plain gradient without a page change.
    MoveTo(400, 300);
    EXPECT_EQ(Ui().hoverItem, -1);
    EXPECT_TRUE(Ui().menuLeft);
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 5, top + 66), Column(5));
    EXPECT_EQ(Ui().page, 0);
}

// The counting builders show whether a click rebuilds a page: a click on the page already shown
// builds nothing, while a click on page 2 from POI sub-page 2 goes back to sub-page 0.
TEST_F(LeftMenuTest, ClickingTheCurrentPageDoesNothingExceptFromAPoiSubPage) {
    RegisterPageBuilder(0, 0, CountingBuilder);
    RegisterPageBuilder(3, 0, CountingBuilder);
    RegisterPageBuilder(2, 0, CountingBuilder);
    Click(3);
    EXPECT_EQ(Ui().page, 3);
    EXPECT_EQ(t::GadgetImagePixel(kLeftMenuSurface, 5, 6 + 66 * 3), ui::RGB(15, 143, 240));
    const int afterSwitch = builds;
    EXPECT_GT(afterSwitch, 0);

    Click(3);
    EXPECT_EQ(Ui().page, 3);
    EXPECT_EQ(builds, afterSwitch) << "the page shown is not rebuilt";

    ASSERT_TRUE(t::PostMenu(kMainWindow, kItemPoiInstaller));
    Settle();
    EXPECT_EQ(Ui().page, 2);
    EXPECT_EQ(Ui().subPage, 2);
    Click(2);
    EXPECT_EQ(Ui().page, 2);
    EXPECT_EQ(Ui().subPage, 0);
    const int onPoiMenu = builds;
    Click(2);
    EXPECT_EQ(Ui().subPage, 0);
    EXPECT_EQ(builds, onPoiMenu);
}

// Over the first button the list shows 8 description lines, over the second 9; (600, 450) is below
// every button, so the list empties.
TEST_F(LeftMenuTest, HoverDescriptionsFollowTheMouse) {
    RegisterPageBuilder(1, 0, DescriptionPageBuilder);
    Click(1);
    ASSERT_TRUE(ui::IsGadget(105));
    MoveTo(200, 100);
    std::vector<std::string> lines = t::GadgetItems(105);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Pack Premium :");
    EXPECT_EQ(lines[1], "");
    MoveTo(360, 100);
    lines = t::GadgetItems(105);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Pack Medium :");
    EXPECT_EQ(lines[8],
              "    Attention: Ce pack vous obligera à utiliser les bruitages sonores d'origine Tomtom.");
    MoveTo(600, 450);
    EXPECT_TRUE(t::GadgetItems(105).empty());
}

} // namespace
