// The command-line tools as a user meets them: --help, wrong and extra arguments, a taken port.
#include "site_server.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What RunTool gathers from one run: the exit status and both streams read in full.
struct Outcome {
    // Stays -1 when the tool did not exit normally, for example when a signal ended it.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a built tool with arguments (shell words) and a scratch home; stdout and stderr apart.
Outcome RunTool(const std::string &tool, const std::string &arguments) {
    // Each run gets its own scratch folder as working directory and home, removed afterwards.
    char pattern[] = "/tmp/navikit-cli-usage-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    // timeout bounds a tool that would wait, standard input from /dev/null gives end of file at
    // once, and the output files land in the scratch folder because of the cd.
    const std::string command = "cd '" + home + "' && HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                                "/config' timeout 20 '" NAVIKIT_BUILD_DIR "/" + tool + "' " + arguments +
                                " >out.txt 2>err.txt </dev/null";
    Outcome outcome;
    const int status = std::system(command.c_str());
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A missing file reads as empty.
    auto read = [&home](const char *name) {
        std::ifstream in(home + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    outcome.out = read("out.txt");
    outcome.err = read("err.txt");
    std::error_code error;
    // The error_code overload keeps a failed cleanup from throwing out of the helper.
    fs::remove_all(home, error);
    return outcome;
}

// arguments is pasted into the shell command unquoted, so spaces split it into words.
struct Call {
    const char *tool;
    const char *arguments;
};

class HelpOfEveryCommand : public testing::TestWithParam<Call> {};
class WrongArguments : public testing::TestWithParam<Call> {};

// Test names may hold only letters, digits and '_', so every other character becomes '_':
// navikit-cli with "fetch --help" gives "navikit_cli_fetch___help". Names must differ within a
// suite.
std::string Name(const Call &call) {
    std::string name = std::string(call.tool) + "_" + call.arguments;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

} // namespace

TEST_P(HelpOfEveryCommand, PrintsUsageOnStandardOutputAndSucceeds) {
    const Outcome outcome = RunTool(GetParam().tool, GetParam().arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // rfind from position 0 can only match at the start, so standard output must begin with the
    // usage text.
    ASSERT_EQ(outcome.out.rfind("Utilisation : ", 0), 0u) << outcome.out;
    // back() is reached only with non-empty output, since the assertion above stops an empty one.
    EXPECT_EQ(outcome.out.back(), '\n');
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HelpOfEveryCommand,
    testing::Values(Call{"navikit-cli", "--help"}, Call{"navikit-cli", "fetch --help"},
                    Call{"navikit-cli", "site --help"}, Call{"navikit-cli", "demo-config --help"},
                    Call{"navikit-cli", "devices --help"}, Call{"navikit-cli", "report --help"},
                    Call{"navikit-cli", "install --help"}, Call{"navikit-cli", "status --help"},
                    Call{"navikit-cli", "uninstall --help"}, Call{"navikit-cli", "quickfix --help"},
                    Call{"navikit-cli", "cab --help"}, Call{"navikit-cli", "plugins --help"},
                    Call{"navikit-cli", "backups --help"}, Call{"navikit-cli", "backup --help"},
                    Call{"navikit-cli", "restore --help"}, Call{"navikit-site", "--help"},
                    Call{"navikit-device", "--help"}, Call{"navikit", "--help"}),
    [](const auto &info) { return Name(info.param); });

TEST_P(WrongArguments, PrintUsageOnStandardErrorAndExitTwo) {
    const Outcome outcome = RunTool(GetParam().tool, GetParam().arguments);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Utilisation : "), std::string::npos) << outcome.err;
    // One style: "Erreur : " at most once per line.
    std::istringstream lines(outcome.err);
    // If a line has no "Erreur", npos + 1 wraps to 0 and the second search from the start still
    // finds nothing; otherwise it looks only past the first hit.
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("Erreur", line.find("Erreur") + 1), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, WrongArguments,
    testing::Values(
        Call{"navikit-cli", ""}, Call{"navikit-cli", "inconnue"}, Call{"navikit-cli", "--help en-trop"},
        Call{"navikit-cli", "fetch"}, Call{"navikit-cli", "fetch http://a/ -o"},
        Call{"navikit-cli", "fetch http://a/ http://b/"}, Call{"navikit-cli", "fetch --vite http://a/"},
        Call{"navikit-cli", "site 127.0.0.1:1 en-trop"}, Call{"navikit-cli", "site --hote"},
        Call{"navikit-cli", "demo-config seul"}, Call{"navikit-cli", "demo-config a b c"},
        Call{"navikit-site", ""}, Call{"navikit-site", "abc"}, Call{"navikit-site", "0 en-trop"},
        Call{"navikit-site", "0 --inconnue"}, Call{"navikit-cli", "install"},
        Call{"navikit-cli", "install --zones 9"}, Call{"navikit-cli", "install a.zip b.zip"},
        Call{"navikit-cli", "install --vite a.zip"}, Call{"navikit-cli", "status x"},
        Call{"navikit-cli", "status 1 2"}, Call{"navikit-cli", "uninstall"},
        Call{"navikit-cli", "uninstall --device x pack.db"}, Call{"navikit-cli", "uninstall a.db b.db"},
        Call{"navikit-cli", "plugins en-trop"}, Call{"navikit-cli", "quickfix --device 0"},
        Call{"navikit-cli", "quickfix --vite"}, Call{"navikit-cli", "cab"}, Call{"navikit", "--inconnue"},
        Call{"navikit-cli", "backups en-trop"}, Call{"navikit-cli", "backup --device 0"},
        Call{"navikit-cli", "restore"}, Call{"navikit-cli", "restore a b"},
        Call{"navikit", "/hide --inconnue"}, Call{"navikit", "--help en-trop"}),
    [](const auto &info) { return Name(info.param); });

TEST(SiteUsage, APortInUseIsRefusedClearly) {
    // The server holds its port first, so navikit-site given that same port must fail with status
    // 1 and name the address and the port being in use.
    SiteServer server;
    ASSERT_TRUE(server.running());
    const Outcome outcome = RunTool("navikit-site", std::to_string(server.port()));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("déjà utilisé"), std::string::npos) << outcome.err;
}
