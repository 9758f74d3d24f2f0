// The list download jobs against the stand-in site and unit: picture caches and the unit's packs.
#include "includes/include_connect.h"
#include "includes/include_download.h"
#include "includes/include_loading.h"
#include "includes/include_loadwait.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "net_script_server.h"
#include "os_test_env.h"
#include "platform/os/os_io.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

std::string BareName(const std::string &url) {
    return url.substr(url.find_last_of('/') + 1);
}

class ListJobs : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(site.running());
        site.UseForServices();
        ResetShell();
        ResetSiteData();
        ResetWebDevice();
        Shell().workFolder = dir.path() + "/";
        Shell().networkDeviceAddress = site.address();
        Shell().networkLinkAddress = "127.0.0.1";
        ASSERT_TRUE(LoadSiteConfiguration());
    }
    void TearDown() override {
        CurrentProxy() = savedProxy;
        ResetSiteData();
        ResetShell();
    }
    const ProxySettings savedProxy = CurrentProxy();
    SiteServer site;
    ostest::TempFolder dir;
};

// Pack 2's picture name points outside the cache folder, and pack 1's picture is already cached;
// the job must still finish, skip both, and fetch every other pack's picture.
TEST_F(ListJobs, PoiPicturesAreFetchedOnceAndNeverOutsideTheCache) {
    ASSERT_GE(Site().poiPackCount(), 2);
    // Taken relative to navikit/poi, this name lands on navikit/evil.png, which is the path
    // checked below to stay absent.
    Site().poiPacks[2].imageFile = "../evil.png";
    // Its content "kept" must survive the run, so a picture already in the cache is not downloaded
    // again.
    dir.Write("navikit/poi/" + Site().poiPacks[1].imageFile, "kept"); // may exist in the cache already
    ListJobProgress progress;
    RunListJob(kListPoiPictures, progress);
    EXPECT_EQ(progress.done.load(), 1);
    EXPECT_EQ(progress.count.load(), Site().poiPackCount());
    EXPECT_EQ(ostest::ReadWholeFile(dir.File("navikit/poi/" + Site().poiPacks[1].imageFile)), "kept");
    EXPECT_FALSE(os::PathExists(dir.File("navikit/evil.png")));
    // Pack 1 was cached beforehand and pack 2 escapes the folder, so only packs 3 up to
    // poiPackCount, inclusive, must have a non-empty file.
    for (int i = 3; i <= Site().poiPackCount(); ++i)
        EXPECT_GT(os::FileSize(dir.File("navikit/poi/" + Site().poiPacks[i].imageFile)), 0) << i;
}

TEST_F(ListJobs, PreviewWithAnotherSizeIsFetchedAgain) {
    ASSERT_GE(Site().voiceCount(), 1);
    ListJobProgress first;
    RunListJob(kListVoicePreviews, first);
    const VoiceEntry &voice = Site().voices[1];
    const std::string cached = dir.File("navikit/voices/" + BareName(voice.previewUrl));
    ASSERT_EQ(os::FileSize(cached), voice.previewSize);
    // Overwriting the cached preview with five bytes makes its size differ from previewSize, and
    // the second run must notice this and download it again.
    dir.Write("navikit/voices/" + BareName(voice.previewUrl), "short");
    ListJobProgress second;
    RunListJob(kListVoicePreviews, second);
    EXPECT_EQ(os::FileSize(cached), voice.previewSize);
}

TEST_F(ListJobs, DevicePackListNamesCurrentRecords) {
    ListJobProgress progress;
    RunListJob(kListDevicePacks, progress);
    EXPECT_EQ(DevicePackLines(),
              (std::vector<std::string>{"[AFFICHER TOUS LES POI...]", "geomundo_zdg - [2 fichier(s)]"}));
}

TEST_F(ListJobs, EveryJobUsesTheProxySettingsOfItsStart) {
    // A new proxy is made on each pass so its connection count and requests belong to one job
    // only; it answers every request with an empty 404.
    for (int job : {kListPoiPictures, kListVoicePreviews, kListIconPreviews, kListDevicePacks}) {
        NetScriptServer proxy({{NetSend("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")}});
        CurrentProxy().useProxy = 1;
        CurrentProxy().proxyServer = "127.0.0.1";
        CurrentProxy().proxyPort = proxy.port();
        ListJobProgress progress;
        // The proxy is turned off after the progress object exists but before the job runs; the
        // job is still expected to connect through the proxy and send a Proxy-Authorization
        // header.
        CurrentProxy().useProxy = 0; // changed in the settings window while the job runs
        RunListJob(job, progress);
        ASSERT_GT(proxy.connections(), 0) << "job " << job;
        EXPECT_NE(proxy.Requests()[0].find("\r\nProxy-Authorization: "), std::string::npos)
            << proxy.Requests()[0];
    }
}

TEST_F(ListJobs, ClosingTheWindowStopsAReadOfASilentUnitAtOnce) {
    DownloadJob control;
    control.url = site.Url("/_control/fail?next=stall"); // the unit's next answer never comes
    control.toMemory = 1;
    ASSERT_EQ(DownloadUrl(control), kDownloadOk);
    // The progress object is shared with the worker thread: this thread raises stop, and done is
    // read only after join.
    ListJobProgress progress;
    std::thread worker([&progress] { RunListJob(kListDevicePacks, progress); });
    // The pause gives the job time to reach the stalled read; the one-second bound measured from
    // the stop shows that the stop ends the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    progress.stop.store(1);
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(progress.done.load(), 1);
    EXPECT_EQ(DevicePackLines(), std::vector<std::string>{"[AFFICHER TOUS LES POI...]"}) << "no record read";
}

} // namespace
