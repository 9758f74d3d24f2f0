// The drawn progress bar and the bar gauge of the device page.
#include "includes/include_filecopier.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

namespace {

// Outline of the unfilled part of the bar.
constexpr ui::Colour kFrame = ui::RGB(128, 196, 250);
// Outline of the filled part.
constexpr ui::Colour kFilledFrame = ui::RGB(15, 143, 240);

// Gadget 2 is a 200 by 18 image in an invisible window; pixel coordinates are inside that image,
// so (199, 17) is its bottom-right corner.
class Gauge : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ui::Initialise(0, nullptr));
        ui::ResetForTests();
        ASSERT_GE(ui::OpenWindow(1, 0, 0, 400, 100, "jauge", ui::kWindowInvisible), 0);
        ui::UseGadgetList(1);
        ASSERT_GE(ui::ImageGadget(2, 10, 10, 200, 18, -1), 0);
    }
    void TearDown() override { ui::ResetForTests(); }
    static ui::Colour Pixel(int x, int y) { return ui::test::GadgetImagePixel(2, x, y); }
};

TEST_F(Gauge, EmptyBarShowsFrameAndBackgroundOnly) {
    ShowBarGauge(2, 0, 100);
    EXPECT_EQ(Pixel(0, 0), kFrame);
    EXPECT_EQ(Pixel(1, 1), ui::RGB(215, 237, 254));
    // First background row: one step below the starting colour (232, 245, 255), k = 38, 17, 3 over 2h rows.
    EXPECT_EQ(Pixel(5, 2), ui::RGB(228, 243, 255));
    EXPECT_EQ(Pixel(199, 17), kFrame);
}

TEST_F(Gauge, PartialFillHasItsOwnOutline) {
    ShowBarGauge(2, 50, 100);
    // Half the bar filled: the fill's left edge uses the dark outline from top row 0 to bottom row
    // 17.
    EXPECT_EQ(Pixel(0, 0), kFilledFrame);
    EXPECT_EQ(Pixel(0, 17), kFilledFrame);
    EXPECT_EQ(Pixel(199, 0), kFrame) << "the frame past the fill keeps its light colour";
    EXPECT_EQ(Pixel(3, 13), ui::RGB(45, 157, 243)) << "lower half of the fill";
    EXPECT_EQ(Pixel(190, 13), ui::RGB(180, 221, 252)) << "lower half of the background";
}

TEST_F(Gauge, FullBarIsFramedDark) {
    ShowBarGauge(2, 100, 100);
    EXPECT_EQ(Pixel(199, 0), kFilledFrame);
    EXPECT_EQ(Pixel(199, 17), kFilledFrame);
    EXPECT_EQ(Pixel(194, 13), ui::RGB(45, 157, 243));
}

TEST_F(Gauge, NegativeValueIsHatched) {
    // A negative value draws diagonal hatching: the frame-coloured pixels checked lie on x + y =
    // 26, while neighbours at 25 and 27 are not frame-coloured.
    ShowBarGauge(2, -1, 1);
    EXPECT_EQ(Pixel(21, 5), kFrame);
    EXPECT_NE(Pixel(20, 5), kFrame);
    EXPECT_EQ(Pixel(20, 6), kFrame);
    EXPECT_NE(Pixel(21, 6), kFrame);
}

TEST_F(Gauge, ZeroTotalDrawsNoFill) {
    // With a total of zero the bar keeps its light outline and shows no fill.
    ShowBarGauge(2, 5, 0);
    EXPECT_EQ(Pixel(0, 0), kFrame);
    ShowBarGauge(99, 5, 10); // no such gadget: nothing happens
}

} // namespace
