// The client against an independent server: python's http.server over a temporary folder.
#include "includes/include_download.h"
#include "net_python_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class DownloadPython : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(testing::TempDir()) / ("download_python_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "site" / "packs");
        fs::create_directories(root_ / "out");
        server_ = std::make_unique<NetPythonServer>((root_ / "site").string());
        ASSERT_TRUE(server_->running());
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(root_);
    }
    void Put(const std::string &name, const std::string &bytes) {
        std::ofstream(root_ / "site" / name, std::ios::binary) << bytes;
    }
    static std::string ReadAll(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    std::unique_ptr<NetPythonServer> server_;
};

} // namespace

TEST_F(DownloadPython, MemoryModeDecodesWindows1252UpToTheFirstZeroByte) {
    Put("config.txt", std::string("[VERS] caf\xe9 \x80\n[END]\0tail", 23));
    DownloadJob job;
    job.url = server_->Url("/config.txt");
    job.toMemory = 1;
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_EQ(job.text, "[VERS] café €\n[END]");
    EXPECT_EQ(job.percent.load(), 100);
    EXPECT_EQ(job.done.load(), 1);
}

TEST_F(DownloadPython, FileModeWritesTheWholeBodyAndLeavesNoTemporaryFile) {
    std::string body;
    for (int i = 0; i < 300000; ++i)
        body += static_cast<char>(i * 7 % 251);
    Put("packs/pack.zip", body);
    DownloadJob job;
    job.url = server_->Url("/packs/pack.zip");
    job.file = (root_ / "out" / "pack.zip").string();
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_EQ(ReadAll(job.file), body);
    EXPECT_EQ(job.received.load(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(job.total.load(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "out"), {}), 1);
}

TEST_F(DownloadPython, MissingFileGives404AndNoFile) {
    DownloadJob job;
    job.url = server_->Url("/nothing.zip");
    job.file = (root_ / "out" / "nothing.zip").string();
    EXPECT_EQ(DownloadUrl(job), 404);
    EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

TEST_F(DownloadPython, FolderRedirectWithAPathOnlyLocationIsFollowed) {
    Put("packs/index.html", "liste des packs");
    DownloadJob job;
    job.url = server_->Url("/packs"); // answered with 301 and "Location: /packs/"
    job.toMemory = 1;
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_EQ(job.text, "liste des packs");
    EXPECT_EQ(job.url, server_->Url("/packs/"));
}
