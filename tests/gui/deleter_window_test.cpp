// The Navigate3 deleter's window against the stand-in's network unit: listing per folder without
// favorites.ov2, ticking, deleting with its questions and final count, a refused deletion.
#include "request_relay.h"
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_nav3upload.h"
#include "includes/include_system.h"
#include "includes/plugins_nav3deleter.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace t = ui::test;

namespace {

class DeleterWindow : public ShellWindowTest {
  protected:
    // Opening the deleter already lists the first folder, since the first test reads its rows
    // without any click, so the device address is set before OpenNav3Deleter; shown boxes are
    // cleared afterwards so each test counts only the boxes its own actions bring up.
    void SetUp() override {
        ShellWindowTest::SetUp();
        ResetWebDevice();
        ASSERT_TRUE(site_.running());
        Shell().networkDeviceAddress = site_.address();
        Shell().networkLinkAddress = "127.0.0.1";
        OpenMainWindow(); // waits, disabled, while the tool's window works
        ASSERT_TRUE(OpenNav3Deleter());
        t::ClearShownBoxes();
    }
    void TearDown() override {
        // The dead-unit test closes the window itself, so the close is skipped when the window is
        // already gone; either way the main window must be enabled again once the deleter is
        // closed.
        if (ui::IsWindow(kDeleterWindow)) CloseNav3Deleter();
        EXPECT_TRUE(t::WindowEnabled(kMainWindow));
        ResetWebDevice();
        ShellWindowTest::TearDown();
    }
    // Loop turns until the queued events are handled.
    void Turns() {
        // At most 20 turns, each passing 10 to Nav3DeleterTurn, so a handler that keeps queuing
        // events cannot hang the test; an ASSERT failure here returns only from Turns, not from
        // the calling test.
        for (int i = 0; i < 20 && !t::QueuedEvents().empty(); ++i)
            ASSERT_TRUE(Nav3DeleterTurn(10));
    }
    // The row is found by exact text and ticked by its position in the current list, so a name
    // missing from the listed folder fails with that name in the message.
    void Tick(const std::string &name) {
        const std::vector<std::string> rows = t::GadgetItems(kDeleterFileList);
        const auto found = std::find(rows.begin(), rows.end(), name);
        ASSERT_NE(found, rows.end()) << name;
        ASSERT_TRUE(t::ToggleGadgetItem(kDeleterFileList, static_cast<int>(found - rows.begin())));
        Turns();
    }
    // Reads the folder listing straight from the site server into memory, bypassing the window and
    // any relay; a failed download is not checked and simply yields whatever job.text holds.
    std::string DeviceIndex(const std::string &folder) {
        DownloadJob job;
        job.url = site_.Url(folder);
        job.toMemory = 1;
        DownloadUrl(job);
        return job.text;
    }
    // Checked as running in SetUp; the dead-unit test stops it.
    SiteServer site_;
};

TEST_F(DeleterWindow, ListsEachFolderWithoutFavorites) {
    EXPECT_EQ(ui::GetWindowTitle(kDeleterWindow), "Navigate3 File Deleter");
    EXPECT_FALSE(t::WindowEnabled(kMainWindow));
    EXPECT_TRUE(t::GadgetEnabled(kDeleterDeleteButton));
    EXPECT_EQ(t::GadgetText(kDeleterStatus), "Aucune action en cours....");
    // Six folders are offered in the combo.
    EXPECT_EQ(t::GadgetItems(kDeleterFolderCombo).size(), 6u);
    // The device also holds favorites.ov2 in this folder (see DeviceIndex below), yet it is absent
    // from the list.
    EXPECT_EQ(t::GadgetItems(kDeleterFileList),
              (std::vector<std::string>{"Geomundo_Radars_Fixes.bmp", "Geomundo_Radars_Fixes.ov2",
                                        "Parkings Paris.ov2", "Stations_Service.bmp", "Stations_Service.ov2",
                                        "geomundo_parkings.bmp", "geomundo_zdg.bmp", "navipoi_ancien.bmp",
                                        "protege_Parkings.ov2"}));
    // Changing the folder only takes effect after the turns that handle the selection event.
    ASSERT_TRUE(t::SelectGadgetItem(kDeleterFolderCombo, 1));
    Turns();
    EXPECT_EQ(t::GadgetItems(kDeleterFileList),
              (std::vector<std::string>{"Berline_rouge.bmp", "Berline_rouge_s.bmp"}));

    ASSERT_TRUE(t::ClickGadget(kDeleterSelectAll));
    Turns();
    // The state is masked because other flag bits may be set besides the check.
    EXPECT_EQ(ui::GetGadgetItemState(kDeleterFileList, 1) & ui::kItemChecked, ui::kItemChecked);
    ASSERT_TRUE(t::ClickGadget(kDeleterSelectNone));
    Turns();
    EXPECT_EQ(ui::GetGadgetItemState(kDeleterFileList, 1) & ui::kItemChecked, 0);
    // Ticking all or none asks nothing.
    EXPECT_TRUE(t::ShownBoxes().empty());
}

TEST_F(DeleterWindow, NothingTickedOnlySaysSo) {
    // With nothing ticked there is a single message and no confirmation question.
    ASSERT_TRUE(t::ClickGadget(kDeleterDeleteButton));
    Turns();
    ASSERT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::ShownBoxes()[0].text, "Aucun POI actuellement sélectionné...");
}

TEST_F(DeleterWindow, DeletesTheTickedFilesAndCountsTheRefusedOne) {
    Tick("Geomundo_Radars_Fixes.bmp");
    Tick("Stations_Service.ov2");
    Tick("protege_Parkings.ov2"); // the unit refuses this one
    // The unit is reached through a relay that notes, for each request, what the status line shows
    // while the window waits for the unit's answer.
    std::mutex lock;
    std::vector<std::string> seen;
    // Runs on the relay's thread for each request: the request line loses its HTTP version after
    // the last space and is paired with the status text read at that moment, under the mutex
    // because the test thread reads the same vector later.
    RequestRelay relay(static_cast<uint16_t>(site_.port()), [&](const std::string &head) {
        const std::string line = head.substr(0, head.find("\r\n"));
        const std::string shown = t::GadgetText(kDeleterStatus);
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(line.substr(0, line.rfind(' ')) + " | " + shown);
        return true;
    });
    ASSERT_TRUE(relay.running());
    // Redirected only after SetUp, so the opening listing went to the site server directly and
    // only requests made from here on are seen.
    Shell().networkDeviceAddress = relay.address();
    // Answers are used in order: Yes to the confirmation, then Ok to the final count.
    t::QueueAnswer(ui::AnswerYes);
    t::QueueAnswer(ui::AnswerOk);
    ASSERT_TRUE(t::ClickGadget(kDeleterDeleteButton));
    Turns();
    {
        std::lock_guard<std::mutex> guard(lock);
        // One DELETE per ticked file numbered i/3 in list order, then a single GET that relists
        // the folder.
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "DELETE /personal/pois/Geomundo_Radars_Fixes.bmp | Suppression des fichiers "
                            "sélectionnés [1/3]...",
                            "DELETE /personal/pois/Stations_Service.ov2 | Suppression des fichiers "
                            "sélectionnés [2/3]...",
                            "DELETE /personal/pois/protege_Parkings.ov2 | Suppression des fichiers "
                            "sélectionnés [3/3]...",
                            "GET /personal/pois/ | Téléchargement des Fichiers du Périphérique"}));
    }
    ASSERT_EQ(t::ShownBoxes().size(), 2u);
    EXPECT_EQ(t::ShownBoxes()[0].text, "Etes-vous sur de vraiment supprimer les POI sélectionné?");
    EXPECT_EQ(t::ShownBoxes()[0].buttons, ui::Buttons::YesNo);
    // Three files were asked for but the refused one is not counted, giving 2.
    EXPECT_EQ(t::ShownBoxes()[1].text, "Action terminer : \r\n\r\n2 Fichier(s) supprimé(s) du Périphérique");
    // The relisted folder drops the two deleted files and keeps the refused one.
    EXPECT_EQ(t::GadgetItems(kDeleterFileList),
              (std::vector<std::string>{"Geomundo_Radars_Fixes.ov2", "Parkings Paris.ov2",
                                        "Stations_Service.bmp", "geomundo_parkings.bmp", "geomundo_zdg.bmp",
                                        "navipoi_ancien.bmp", "protege_Parkings.ov2"}));
    EXPECT_TRUE(t::GadgetEnabled(kDeleterDeleteButton));
    EXPECT_EQ(t::GadgetText(kDeleterStatus), "Aucune action en cours....");
    // On the device itself favorites.ov2 survives, never having been listed or ticked, and the
    // deleted file is gone.
    const std::string index = DeviceIndex("/personal/pois/");
    EXPECT_NE(index.find("favorites.ov2"), std::string::npos);
    EXPECT_EQ(index.find("Stations_Service.ov2"), std::string::npos);
}

TEST_F(DeleterWindow, AnsweringNoDeletesNothing) {
    ASSERT_TRUE(t::ClickGadget(kDeleterSelectAll));
    Turns();
    // Answering No leaves the question as the only box, all nine rows listed and the device
    // unchanged.
    t::QueueAnswer(ui::AnswerNo);
    ASSERT_TRUE(t::ClickGadget(kDeleterDeleteButton));
    Turns();
    EXPECT_EQ(t::ShownBoxes().size(), 1u);
    EXPECT_EQ(t::GadgetItems(kDeleterFileList).size(), 9u);
    EXPECT_NE(DeviceIndex("/personal/pois/").find("Stations_Service.ov2"), std::string::npos);
}

TEST_F(DeleterWindow, ADeadUnitShowsTheDownloadError) {
    // The error stays on the status line for two seconds: a look half-way through sees it.
    site_.Stop();
    std::string shown;
    // Reads the status after 1000 ms, half-way through the two-second error display, while the
    // test thread is busy running turns.
    std::thread look([&shown] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        shown = t::GadgetText(kDeleterStatus);
    });
    ASSERT_TRUE(t::ClickGadget(kDeleterRefreshButton));
    Turns();
    look.join();
    EXPECT_EQ(shown, "Erreur de téléchargement du fichier...");
    EXPECT_TRUE(t::GadgetItems(kDeleterFileList).empty());
    // Once the turns end the list stays empty and the status is back to idle.
    EXPECT_EQ(t::GadgetText(kDeleterStatus), "Aucune action en cours....");
    // After the posted close a turn returns false because the window is gone, and TearDown then
    // skips its own close.
    ASSERT_TRUE(t::PostClose(kDeleterWindow));
    EXPECT_FALSE(Nav3DeleterTurn(100));
}

TEST(DeleterNames, OnlyPlainNamesAreSentAndFavoritesAreNeverListed) {
    // Spaces and non-ASCII letters are accepted.
    for (const char *name : {"Radars.ov2", "Voix Julie.chk", "é.bmp"})
        EXPECT_TRUE(SafeDeviceFileName(name)) << name;
    // Empty and dot names, either path separator, control characters and DEL are refused.
    for (const char *name : {"", ".", "..", "a/b.ov2", "a\\b.ov2", "a\tb", "a\nb", "\x7f"})
        EXPECT_FALSE(SafeDeviceFileName(name)) << name;
    // favorites.ov2 is dropped in any letter case while other names keep their order.
    EXPECT_EQ(DeleterListNames({"FAVORITES.OV2", "a.ov2", "favorites.ov2", "Favorites.Ov2"}),
              std::vector<std::string>{"a.ov2"});
}

} // namespace
