// The list download jobs against the stand-in site and unit: picture caches and the unit's packs.
#include "includes/include_connect.h"
#include "includes/include_loading.h"
#include "includes/include_loadwait.h"
#include "includes/include_nav3upload.h"
#include "includes/include_system.h"
#include "os_test_env.h"
#include "platform/os/os_io.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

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
        ResetSiteData();
        ResetShell();
    }
    SiteServer site;
    ostest::TempFolder dir;
};

TEST_F(ListJobs, PoiPicturesAreFetchedOnceAndNeverOutsideTheCache) {
    ASSERT_GE(Site().poiPackCount(), 2);
    Site().poiPacks[2].imageFile = "../evil.png";
    dir.Write("navikit/poi/" + Site().poiPacks[1].imageFile, "kept"); // may exist in the cache already
    ListJobProgress progress;
    RunListJob(kListPoiPictures, progress);
    EXPECT_EQ(progress.done.load(), 1);
    EXPECT_EQ(progress.count.load(), Site().poiPackCount());
    EXPECT_EQ(ostest::ReadWholeFile(dir.File("navikit/poi/" + Site().poiPacks[1].imageFile)), "kept");
    EXPECT_FALSE(os::PathExists(dir.File("navikit/evil.png")));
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

} // namespace
