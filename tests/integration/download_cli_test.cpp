// navikit-cli fetch as a user runs it: configuration file with a proxy, French messages, exit status.
#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "net_script_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

class DownloadCli : public testing::Test {
  protected:
    void SetUp() override {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        home_ = fs::path(testing::TempDir()) /
                ("download_cli_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / "Documents" / "navikit");
        fs::create_directories(home_ / ".config");
    }
    void TearDown() override {
        fs::remove_all(home_);
        ResetConfiguration();
    }

    void WriteProxyConfiguration(uint16_t port) {
        ResetConfiguration();
        CurrentProxy().useProxy = 1;
        CurrentProxy().proxyServer = "127.0.0.1";
        CurrentProxy().proxyPort = port;
        CurrentProxy().proxyUser = "membre";
        CurrentProxy().proxyPassword = "secret";
        ASSERT_TRUE(WriteConfiguration((home_ / "Documents" / "navikit" / "geomundo_navikit.cnf").string()));
        ResetConfiguration();
    }

    // Runs navikit-cli with this test's home folder; returns its exit status.
    int Run(const std::string &arguments) {
        std::string command = "env -u XDG_DOCUMENTS_DIR HOME='" + home_.string() + "' XDG_CONFIG_HOME='" +
                              (home_ / ".config").string() + "' '" NAVIKIT_BUILD_DIR "/navikit-cli' " +
                              arguments + " >'" + (home_ / "out.txt").string() + "' 2>'" +
                              (home_ / "err.txt").string() + "'";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Read(const std::string &name) const {
        std::ifstream in(home_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path home_;
};

} // namespace

TEST_F(DownloadCli, FetchesToAFileThroughTheConfiguredProxy) {
    NetScriptServer proxy({{NetSend(NetResponse("contenu du pack"))}});
    WriteProxyConfiguration(proxy.port());
    ASSERT_EQ(
        Run("fetch http://site.geomundo.invalid/packs/pack.zip -o '" + (home_ / "pack.zip").string() + "'"),
        0)
        << Read("err.txt");
    EXPECT_EQ(Read("pack.zip"), "contenu du pack");
    EXPECT_NE(Read("out.txt").find("Fichier enregistré"), std::string::npos);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].rfind("GET /packs/pack.zip HTTP/1.0\r\n"
                                        "Proxy-Authorization: Basic bWVtYnJlOnNlY3JldA==\r\n"
                                        "Host: site.geomundo.invalid\r\n",
                                        0),
              0u);
}

TEST_F(DownloadCli, PrintsTheTextWithoutAFile) {
    NetScriptServer site({{NetSend(NetResponse("[VERS] 3.4.2\n"))}});
    ASSERT_EQ(Run("fetch " + site.Url("/version.txt")), 0) << Read("err.txt");
    EXPECT_EQ(Read("out.txt"), "[VERS] 3.4.2\n");
}

TEST_F(DownloadCli, FailurePrintsTheFrenchMessageAndExitsNonZero) {
    NetScriptServer site({{NetSend("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
                          {NetSend("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort")}});
    std::string file = (home_ / "pack.zip").string();
    EXPECT_EQ(Run("fetch " + site.Url("/missing.zip") + " -o '" + file + "'"), 1);
    EXPECT_NE(Read("err.txt").find("Erreur 404: Fichier introuvable..."), std::string::npos);
    EXPECT_EQ(Run("fetch " + site.Url("/short.zip") + " -o '" + file + "'"), 1);
    EXPECT_NE(Read("err.txt").find(DownloadErrorMessage(kDownloadIncomplete, 1)), std::string::npos);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(DownloadCli, WrongArgumentsShowTheUsage) {
    EXPECT_EQ(Run("fetch"), 2);
    EXPECT_NE(Read("err.txt").find("Utilisation : navikit-cli fetch URL [-o FICHIER]"), std::string::npos);
    EXPECT_EQ(Run("fetch http://a/ -o"), 2);
}
