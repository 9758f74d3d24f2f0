// The loading page as the browser renders it, and BeginPage putting it into the web view.
#include "shell_fixture.h"

#include "includes/include_design_zlmenu.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

namespace t = ui::test;

namespace {

// Runs a JavaScript expression in the web view and gives back its result as text. A script that
// cannot run is recorded as a non-fatal failure naming the expression, and the function still
// returns the value, so the caller's comparison fails too.
std::string Script(const std::string &expression) {
    std::string value;
    EXPECT_TRUE(ui::RunWebScript(kWebView, expression, &value)) << expression;
    return value;
}

// Reads one computed style property of the first div.table element. The property is a camelCase
// name such as "paddingTop", and the result is the text the browser computes, e.g. "8px".
std::string TableStyle(const std::string &property) {
    return Script("getComputedStyle(document.querySelector('div.table'))." + property);
}

TEST_F(ShellWindowTest, LoadingPageIsTheCentredPleaseWaitBlock) {
    OpenMainWindow();
    EnsureWebView();
    // The view is made wider than the 510px block, so that the margin check at the end of the test
    // can see a centred block with margins that are not zero.
    ui::ResizeGadget(kWebView, 0, 0, 700, 400);
    ui::SetWebHtml(kWebView, LoadingPageHtml());
    // The DOM and the computed styles are read only after the view reports the page loaded, within
    // the same 20000 limit used in the next test.
    ASSERT_TRUE(ui::WaitWebGadgetLoaded(kWebView, 20000));
    EXPECT_EQ(Script("document.title"), "Please Wait Loading...");
    EXPECT_EQ(Script("document.querySelector('div.table').textContent"), "Please Wait Loading...");
    // textContent drops the <br>, so the text check above cannot see it. This selector checks that
    // the break is there.
    EXPECT_EQ(Script("document.querySelector('div.table br') !== null"), "true");
    EXPECT_EQ(Script("getComputedStyle(document.body).marginTop"), "0px");
    EXPECT_EQ(Script("getComputedStyle(document.body).backgroundColor"), "rgb(255, 255, 255)");
    EXPECT_EQ(Script("getComputedStyle(document.body).color"), "rgb(128, 128, 128)");
    EXPECT_EQ(Script("getComputedStyle(document.body).fontSize"), "10px");
    EXPECT_EQ(TableStyle("width"), "510px");
    EXPECT_EQ(TableStyle("height"), "75px");
    EXPECT_EQ(TableStyle("paddingTop"), "8px");
    EXPECT_EQ(TableStyle("paddingLeft"), "8px");
    EXPECT_EQ(TableStyle("backgroundColor"), "rgb(157, 210, 248)");
    EXPECT_EQ(TableStyle("borderTopWidth") + " " + TableStyle("borderTopStyle") + " " +
                  TableStyle("borderTopColor"),
              "1px solid rgb(14, 128, 216)");
    EXPECT_EQ(TableStyle("fontSize"), "18px");
    // Computed styles report bold as the number 700, not the keyword.
    EXPECT_EQ(TableStyle("fontWeight"), "700");
    EXPECT_EQ(TableStyle("textAlign"), "center");
    EXPECT_EQ(TableStyle("color"), "rgb(96, 96, 96)");
    // Equal side margins are what centring gives. The next check rules out both margins being
    // zero, which would also be equal.
    EXPECT_EQ(TableStyle("marginLeft"), TableStyle("marginRight"));
    EXPECT_NE(TableStyle("marginLeft"), "0px") << "centred in a wider view";
}

TEST_F(ShellWindowTest, BeginPageFreesThePageControlsAndTheWebView) {
    OpenMainWindow();
    BeginPage(3); // the first call only records that a page exists
    EnsureWebView();
    ui::UseGadgetList(kMainWindow);
    // Makes the four controls 100 to 103, stacked 30 apart at y 100, 130, 160 and 190. Number 104
    // is made below as a control outside the page's range.
    for (int control = 100; control <= 103; ++control)
        ui::ButtonGadget(control, 200, 100 + 30 * (control - 100), 100, 24, "page");
    ui::ButtonGadget(104, 200, 300, 100, 24, "beyond");
    // The old view is shown on purpose, so that the later check that the fresh view starts hidden
    // means something.
    ui::HideGadget(kWebView, false);
    // With a count of 3 the range is inclusive: 100, 101, 102 and 103 are freed and 104 stays, as
    // the checks below show.
    BeginPage(3);
    for (int control = 100; control <= 103; ++control)
        EXPECT_FALSE(ui::IsGadget(control)) << control;
    EXPECT_TRUE(ui::IsGadget(104)) << "only the counted controls go";
    EXPECT_FALSE(ui::IsGadget(kWebView)) << "the web view goes with its page";
    // The next page that needs one gets a fresh view, hidden, on the loading page.
    EnsureWebView();
    EXPECT_FALSE(t::GadgetVisible(kWebView));
    // The fresh view has to finish loading before its title can be read.
    ASSERT_TRUE(ui::WaitWebGadgetLoaded(kWebView, 20000));
    EXPECT_EQ(Script("document.title"), "Please Wait Loading...");
}

} // namespace
