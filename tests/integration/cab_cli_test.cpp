// navikit-cli cab and plugins as a user runs them: a cabinet made by gcab listed and extracted
// byte for byte, a compressed one refused with its box on standard error, the plug-in page's rows.
#include "run_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ToolsCli : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/navikit-cab-cli-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "in");
        std::ofstream(root_ / "in" / "ee_meta.txt", std::ios::binary) << "1702400000\n";
        std::ofstream(root_ / "in" / "café.txt", std::ios::binary) << std::string(70000, 'e');
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path MakeCab(const std::string &name, const std::string &options) {
        const fs::path cab = root_ / name;
        const std::string command = "cd '" + (root_ / "in").string() + "' && gcab -c -n " + options + " '" +
                                    cab.string() + "' ee_meta.txt café.txt";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return cab;
    }
    // Runs navikit-cli with a home of our own; the exit status, output and errors apart.
    int Cli(const std::string &args, std::string &out, std::string &err) {
        const fs::path errors = root_ / "stderr.txt";
        const std::string command = "cd '" + root_.string() + "' && HOME='" + root_.string() +
                                    "' XDG_CONFIG_HOME='" + (root_ / "config").string() +
                                    "' '" NAVIKIT_BUILD_DIR "/navikit-cli' " + args + " 2>'" +
                                    errors.string() + "'";
        const int status = RunShell(command, out);
        err = ReadFile(errors);
        return status;
    }
    fs::path root_;
};

TEST_F(ToolsCli, CabinetListedAndExtractedByteForByte) {
    const fs::path cab = MakeCab("stored.cab", "");
    std::string out, err;
    ASSERT_EQ(Cli("cab list '" + cab.string() + "'", out, err), 0) << err;
    EXPECT_EQ(out, "1\t11\tee_meta.txt\n2\t70000\tcafé.txt\n");

    ASSERT_EQ(Cli("cab extract '" + cab.string() + "' '" + (root_ / "out").string() + "'", out, err), 0)
        << err;
    EXPECT_EQ(out, "");
    for (const char *name : {"ee_meta.txt", "café.txt"})
        EXPECT_EQ(ReadFile(root_ / "out" / name), ReadFile(root_ / "in" / name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "out"), fs::directory_iterator()), 2);
}

TEST_F(ToolsCli, CompressedCabinetIsRefusedWithItsBox) {
    const fs::path cab = MakeCab("zip.cab", "-z");
    std::string out, err;
    EXPECT_EQ(Cli("cab extract '" + cab.string() + "' '" + (root_ / "out").string() + "'", out, err), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(": "), std::string::npos) << "the box as title: text";
    EXPECT_FALSE(fs::exists(root_ / "out" / "café.txt"));
    EXPECT_EQ(Cli("cab list '" + (root_ / "absent.cab").string() + "'", out, err), 1);
    EXPECT_NE(err.find("Erreur : impossible d'ouvrir"), std::string::npos) << err;
}

TEST_F(ToolsCli, PluginsListsThePageRowsWithAPluginOfTheUser) {
    std::string out, err;
    ASSERT_EQ(Cli("plugins", out, err), 0) << err;
    const std::string builtIn = out;
    EXPECT_NE(builtIn.find("Navi-Kit GPSQuickFix"), std::string::npos) << builtIn;
    EXPECT_EQ(std::count(builtIn.begin(), builtIn.end(), '\n'), 3);

    const fs::path plugins = root_ / "Documents" / "navikit" / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(fs::path(NAVIKIT_TEST_PLUGINS) / "full_plugin.so", plugins / "meteo.so");
    std::ofstream(plugins / "meteo.png", std::ios::binary) << "png";
    ASSERT_EQ(Cli("plugins", out, err), 0) << err;
    EXPECT_EQ(out.substr(0, builtIn.size()), builtIn);
    EXPECT_NE(
        out.find("\tPlugin Météo\t2.1.0\tAffiche la météo sur le GPS\tmeteo@geo.fr\tProgramme Externe\n"),
        std::string::npos)
        << out;
}

} // namespace
