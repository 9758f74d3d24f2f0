// The client against the navikit-site stand-in, a cpp-httplib server written independently of it.
#include "includes/include_download.h"
#include "platform/os/os.h"
#include "site_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char *kConfigPath = "/software/navikit_v3/geomundo_navi_config.php";

// Reads the whole file in binary mode so its bytes reach the comparison unchanged.
std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(DownloadSite, SameBodyInMemoryAndFileMode) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    DownloadJob memory;
    memory.url = site.Url(kConfigPath);
    // toMemory set to 1 keeps the body in text; leaving it unset, as below, writes it to file
    // instead.
    memory.toMemory = 1;
    ASSERT_EQ(DownloadUrl(memory), 0);
    EXPECT_FALSE(memory.text.empty());
    EXPECT_EQ(memory.percent.load(), 100);

    // The process id in the folder name keeps runs of this test in parallel from sharing one
    // folder.
    fs::path folder = fs::path(testing::TempDir()) / ("download_site_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    DownloadJob file;
    file.url = site.Url(kConfigPath);
    file.file = (folder / "config.txt").string();
    ASSERT_EQ(DownloadUrl(file), 0);
    // The file holds the raw body while text is compared in UTF-8, so the file bytes go through
    // AnsiToUtf8 first.
    EXPECT_EQ(os::AnsiToUtf8(ReadAll(file.file)), memory.text);
    EXPECT_EQ(file.received.load(), file.total.load());
    fs::remove_all(folder);
}

TEST(DownloadSite, UnknownPathGives404AndStoppedServerTheConnectionError) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    DownloadJob missing;
    missing.url = site.Url("/packs/does-not-exist.zip");
    missing.toMemory = 1;
    // An HTTP error comes back as its status code, 0 meaning success, and no body is kept.
    EXPECT_EQ(DownloadUrl(missing), 404);
    EXPECT_TRUE(missing.text.empty());

    // Once the server is stopped nothing answers on its port, so the result is
    // kDownloadConnectFailed rather than an HTTP status.
    site.Stop();
    DownloadJob gone;
    gone.url = site.Url(kConfigPath);
    gone.toMemory = 1;
    EXPECT_EQ(DownloadUrl(gone), kDownloadConnectFailed);
}
