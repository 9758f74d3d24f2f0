// The Downloader window: a file fetched on a worker with its face; the window closes by itself.
#include "shell_fixture.h"
#include "site_server.h"

#include "includes/include_loading.h"
#include "includes/include_system.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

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

} // namespace
