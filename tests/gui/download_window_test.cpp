// The Downloader window: a file fetched on a worker with its face; the window closes by itself after
// a success and keeps its error face until the user closes it.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_loading.h"
#include "includes/include_system.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace t = ui::test;
using Clock = std::chrono::steady_clock;

namespace {

class DownloadWindowTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        OpenMainWindow();
    }
};

TEST_F(DownloadWindowTest, FetchesTheFileAndCloses) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    const std::string file = home_ + "/preview.zip";
    ASSERT_EQ(
        DownloadWithWindow(site.Url("/slow/packs/poi/restaurants_basique.zip?delay=50&chunk=512"), file), 1);
    EXPECT_GT(os::FileSize(file), 0);
    EXPECT_EQ(DownloadWindow().firstLine, "Téléchargement terminé...");
    EXPECT_EQ(DownloadWindow().window, -1);
}

// The user, looking at the window now and then: once the error face has been up for longer than the
// pause after a success, notes that the window is still there and closes it.
constexpr auto kLookingFor = std::chrono::milliseconds(3000);
bool errorSeen = false;
bool stillOpenWithError = false;
bool closed = false;
Clock::time_point errorSince;

void Look() {
    const DownloadWindowState &state = DownloadWindow();
    if (closed || state.window < 0 || !state.isError) return;
    if (!errorSeen) {
        errorSeen = true;
        errorSince = Clock::now();
        return;
    }
    if (Clock::now() - errorSince < kLookingFor) return;
    stillOpenWithError =
        ui::IsWindow(state.window) && state.firstLine == "Erreur de Téléchargement du fichier...";
    closed = t::PostClose(state.window);
}

TEST_F(DownloadWindowTest, AFailureKeepsItsFaceUntilTheUserCloses) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    const std::string file = home_ + "/absent.deb";
    errorSeen = stillOpenWithError = closed = false;
    // The window's loop serves nothing but the toolkit; the user-interface thread is reached from a
    // helper thread through the layer's signal notifier (a signal raised on the helper thread itself).
    ui::OnTerminationSignal(Look);
    std::atomic<bool> looking{true};
    std::thread eyes([&looking] {
        for (int i = 0; looking.load() && i < 300; ++i) {
            std::raise(SIGHUP);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto start = Clock::now();
    const int result = DownloadWithWindow(site.Url("/software/version/absent.deb"), file);
    looking.store(false);
    eyes.join();
    ui::OnTerminationSignal(nullptr);

    EXPECT_EQ(result, 0);
    ASSERT_TRUE(errorSeen);
    EXPECT_TRUE(stillOpenWithError) << "the window went away by itself";
    EXPECT_TRUE(closed);
    EXPECT_GE(Clock::now() - start, kLookingFor);
    EXPECT_EQ(DownloadWindow().secondLine, DownloadErrorMessage(404, 1));
    EXPECT_EQ(DownloadWindow().window, -1) << "the close ends it";
    EXPECT_TRUE(t::WindowEnabled(kMainWindow));
    EXPECT_FALSE(os::PathExists(file));
}

} // namespace
