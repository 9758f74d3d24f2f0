// The embedded web view loads documents and runs scripts under the offscreen platform.
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class UiWeb : public ::testing::Test {
  protected:
    void SetUp() override {
        // The engine refuses to start as root with its sandbox on; the test environment turns it
        // off (never the program). Said here too, for runs outside CTest.
        if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        ASSERT_TRUE(ui::Initialise(0, nullptr));
        ui::ResetForTests();
        ASSERT_EQ(ui::OpenWindow(0, 0, 0, 640, 480, "Web", ui::kWindowSystemMenu), 0);
        ASSERT_EQ(ui::WebGadget(150, 0, 0, 640, 480, ""), 150);
    }
    void TearDown() override { ui::ResetForTests(); }
};

TEST_F(UiWeb, HtmlDocumentLoadsAndAnswersScripts) {
    ui::SetWebHtml(150, "<html><head><title>Please Wait Loading...</title></head>"
                        "<body><div id='t'>Géo</div><script>var answer = 6 * 7;</script></body></html>");
    ASSERT_TRUE(ui::WaitWebGadgetLoaded(150, 60000));
    std::string value;
    ASSERT_TRUE(ui::RunWebScript(150, "answer", &value));
    EXPECT_EQ(value, "42");
    ASSERT_TRUE(ui::RunWebScript(150, "document.title", &value));
    EXPECT_EQ(value, "Please Wait Loading...");
    ASSERT_TRUE(ui::RunWebScript(150, "document.getElementById('t').textContent", &value));
    EXPECT_EQ(value, "Géo");
}

TEST_F(UiWeb, AddressSetAsTextIsTheAddressShown) {
    const std::string url = "data:text/html,<p id='p'>page</p>";
    ui::SetGadgetText(150, url);
    ASSERT_TRUE(ui::WaitWebGadgetLoaded(150, 60000));
    EXPECT_EQ(ui::GetGadgetText(150).rfind("data:text/html", 0), 0u);
    std::string value;
    ASSERT_TRUE(ui::RunWebScript(150, "document.getElementById('p').textContent", &value));
    EXPECT_EQ(value, "page");
    // A script that fails gives an empty value, not a hang; a page alert shows no box.
    ASSERT_TRUE(ui::RunWebScript(150, "alert('x'); undefinedThing.field", &value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
    // The view can be hidden and shown like any gadget.
    ui::HideGadget(150, true);
    EXPECT_FALSE(ui::test::GadgetVisible(150));
}

} // namespace
