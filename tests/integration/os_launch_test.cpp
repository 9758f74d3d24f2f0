// Launch and the message boxes, answered by the windowing layer's scripted answerer.
#include "includes/include_error.h"
#include "includes/include_system.h"
#include "os_test_env.h"
#include "platform/ui/ui_test_driver.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Each test gets a temporary folder, an opener script named in NAVIKIT_OPENER that appends its
// first argument as one line to opened.txt, and an emptied list of recorded message boxes.
class LaunchTest : public ::testing::Test {
  protected:
    ostest::TempFolder folder;
    // record is initialised from folder, so folder must stay declared above it: members are
    // initialised in declaration order.
    std::string record = folder.File("opened.txt");
    std::unique_ptr<ostest::ScopedEnv> opener;

    void SetUp() override {
        folder.Write("opener.sh", "#!/bin/sh\necho \"$1\" >> '" + record + "'\n");
        // owner_all gives the owner the execute bit; without it the script could not be run as the
        // opener.
        std::filesystem::permissions(folder.File("opener.sh"), std::filesystem::perms::owner_all);
        // Set only after the script exists, and held for the fixture's lifetime, so every Launch
        // in a test reaches this script.
        opener = std::make_unique<ostest::ScopedEnv>("NAVIKIT_OPENER", folder.File("opener.sh"));
        ui::test::SetScriptedMode(true);
        ui::test::ClearShownBoxes();
    }

    // Polls up to 300 times at 10 ms (about 3 s) for the record to appear, because the opener may
    // write after Launch has returned.
    std::string Opened() {
        for (int i = 0; i < 300 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ostest::ReadWholeFile(record);
    }

    // An ASSERT failing here returns only from this helper; the calling test goes on to its next
    // step.
    void ExpectOneErrorBox(const std::string &text) {
        const auto &boxes = ui::test::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, kApplicationTitle);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].icon, ui::Icon::Error);
        EXPECT_EQ(boxes[0].buttons, ui::Buttons::Ok);
    }
};

} // namespace

TEST_F(LaunchTest, OpensExistingFilesAndPlainHttpAddresses) {
    folder.Write("aide.htm", "<p>aide</p>");
    Launch(folder.File("aide.htm"), "", folder.path(), "");
    Launch("http://127.0.0.1/navikit.html", "", "", "");
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
    std::string opened;
    // The record may already hold the file's line before the address's line arrives, so reading
    // repeats until navikit.html is in it.
    for (int i = 0; i < 300 && opened.find("navikit.html") == std::string::npos; ++i) {
        opened = Opened();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(opened.find(folder.File("aide.htm") + "\n"), std::string::npos);
    EXPECT_NE(opened.find("http://127.0.0.1/navikit.html\n"), std::string::npos);
}

TEST_F(LaunchTest, RefusesSecureAddressesAndMissingFiles) {
    struct Case {
        std::string target, errorText, shown;
    };
    // With an empty errorText the generic launch error is shown; with a given one, as for the
    // upper-case HTTP scheme, that text replaces it.
    const Case cases[] = {
        {"https://127.0.0.1/", "", "Erreur: Lancement impossible de l'executable..."},
        {folder.File("absent.htm"), "", "Erreur: Lancement impossible de l'executable..."},
        {"HTTP://127.0.0.1/", "Page introuvable", "Page introuvable"},
        {"", "", "Erreur: Lancement impossible de l'executable..."},
    };
    for (const auto &c : cases) {
        // Cleared on each pass so that each case must produce exactly one box of its own.
        ui::test::ClearShownBoxes();
        Launch(c.target, "", "", c.errorText);
        ExpectOneErrorBox(c.shown);
    }
    // Waiting 100 ms gives a late opener time to write; no case may have reached it, so the record
    // must not exist.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(LaunchTest, AMissingOpenerIsReported) {
    // Replaces the fixture's opener, for this test only, with a path where nothing exists.
    ostest::ScopedEnv broken("NAVIKIT_OPENER", folder.File("no-such-opener"));
    Launch("http://127.0.0.1/", "", "", "");
    ExpectOneErrorBox("Erreur: Lancement impossible de l'executable...");
}

TEST(MessageBoxes, CaptionIconsAndEmptyTexts) {
    ui::test::SetScriptedMode(true);
    ui::test::ClearShownBoxes();
    // Empty texts show no box at all.
    ShowError("");
    ShowInfo("");
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
    ShowError("Erreur: test");
    ShowInfo("Information: test");
    const auto &boxes = ui::test::ShownBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, kApplicationTitle);
    EXPECT_EQ(boxes[0].icon, ui::Icon::Error);
    EXPECT_EQ(boxes[1].text, "Information: test");
    EXPECT_EQ(boxes[1].icon, ui::Icon::Info);
}
