// navikit-cli fetch as a user runs it: configuration file with a proxy, French messages, exit status.
#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "net_script_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // Starts navikit-cli with this test's home folder in the background; returns its PID.
    // Everything is prepared before fork: the child of a threaded process only calls exec's kin.
    pid_t Start(const std::vector<std::string> &arguments) {
        std::vector<std::string> all{NAVIKIT_BUILD_DIR "/navikit-cli"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment{"HOME=" + home_.string(),
                                             "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                                             "TMPDIR=" + (home_ / "tmp").string(), "PATH=/usr/bin:/bin"};
        std::vector<char *> argv, envp;
        for (std::string &arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(home_))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        return names;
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
    EXPECT_EQ(Read("err.txt"), "Erreur : Fichier introuvable... (code 404)\n"); // "Erreur" once
    EXPECT_EQ(Run("fetch " + site.Url("/short.zip") + " -o '" + file + "'"), 1);
    EXPECT_NE(Read("err.txt").find(DownloadErrorMessage(kDownloadIncomplete, 1)), std::string::npos);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(DownloadCli, WrongArgumentsShowTheUsage) {
    EXPECT_EQ(Run("fetch"), 2);
    EXPECT_NE(Read("err.txt").find("Utilisation : navikit-cli fetch URL [-o FICHIER]"), std::string::npos);
    EXPECT_EQ(Run("fetch http://a/ -o"), 2);
}

TEST_F(DownloadCli, BodyGoesToStandardOutputByteForByte) {
    std::string body("PK\x03\x04\0\0\xff\xfe\r\n\x80\0end", 15);
    body += std::string(100000, '\0');
    NetScriptServer site({{NetSend(NetResponse(body))}});
    ASSERT_EQ(Run("fetch " + site.Url("/pack.zip")), 0) << Read("err.txt");
    EXPECT_TRUE(Read("out.txt") == body) << "standard output differs from the body";
    EXPECT_EQ(Read("err.txt"), "");
}

TEST_F(DownloadCli, SignalStopsTheFetchAndRemovesItsTemporaryFile) {
    fs::create_directories(home_ / "tmp");
    for (int signal : {SIGINT, SIGTERM}) {
        for (bool toStdout : {false, true}) {
            // A server per run: waiting for its first connection waits for this run's fetch.
            NetScriptServer site(
                {{NetSend("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(50000, 'x')),
                  NetStall()}});
            std::vector<std::string> arguments{"fetch", site.Url("/pack.zip")};
            if (!toStdout) arguments.insert(arguments.end(), {"-o", (home_ / "pack.zip").string()});
            const pid_t pid = Start(arguments);
            ASSERT_GT(pid, 0);
            // Wait until the body is arriving: the temporary file exists.
            auto partFiles = [this, toStdout] {
                int found = 0;
                for (const std::string &name : Files())
                    found += name.find(".part") != std::string::npos;
                if (toStdout)
                    for ([[maybe_unused]] const auto &entry : fs::recursive_directory_iterator(home_ / "tmp"))
                        ++found;
                return found;
            };
            for (int i = 0; i < 200 && (toStdout ? site.connections() == 0 : partFiles() == 0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(pid, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of stopping cleanly";
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
            EXPECT_TRUE(Files().empty()) << "left " << Files().front();
            if (toStdout) {
                EXPECT_EQ(partFiles(), 0);
            }
        }
    }
}

TEST_F(DownloadCli, AFileThatCannotBeCreatedIsNamedWithTheReason) {
    NetScriptServer site({{NetSend(NetResponse("content"))}});
    const std::string file = (home_ / "missing" / "pack.zip").string();
    EXPECT_EQ(Run("fetch " + site.Url("/pack.zip") + " -o '" + file + "'"), 1);
    EXPECT_EQ(Read("err.txt"), "Erreur : le fichier " + file + " ne peut être créé (dossier inexistant).\n");
}
