// navikit-cli plugins with hostile files in the user's plug-ins folder: none of their code runs, the
// command lists what can be read and ends well.
#include "run_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(PluginsCli, HostileFilesAreListedWithoutRunningThem) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
    // literal.
    char pattern[] = "/tmp/navikit-plugins-cli-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path plugins = root / "Documents" / "navikit" / "plugins";
    fs::create_directories(plugins);
    const fs::path built = NAVIKIT_TEST_PLUGINS;
    fs::copy_file(built / "abort_plugin.so", plugins / "a_abort.so");
    fs::copy_file(built / "ifunc_plugin.so", plugins / "b_ifunc.so");
    fs::copy_file(built / "unreadable_plugin.so", plugins / "c_illisible.so");
    std::ifstream full(built / "full_plugin.so", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(full)), std::istreambuf_iterator<char>());
    // Half of a valid plugin, cut short.
    std::ofstream(plugins / "d_tronque.so", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // A .so file that holds plain text.
    std::ofstream(plugins / "x.so") << "pas une bibliothèque\n";
    // Pictures beside some plugins, so that each plugin file has a neighbour of the same stem.
    for (const char *picture : {"b_ifunc.png", "c_illisible.png", "d_tronque.png", "x.png"})
        std::ofstream(plugins / picture, std::ios::binary) << "png";

    std::string out;
    const int status =
        RunShell("HOME='" + root.string() + "' XDG_CONFIG_HOME='" + (root / "config").string() +
                     "' '" NAVIKIT_BUILD_DIR "/navikit-cli' plugins 2>/dev/null",
                 out);
    // The folder is removed before any ASSERT, so a failure does not leave it behind.
    fs::remove_all(root);
    ASSERT_EQ(status, 0) << out;
    // Whole tab-separated lines are matched, so the empty fields must stay empty.
    EXPECT_NE(out.find("3\tArret au chargement\t6.6.6\t\t\tProgramme Externe\n"), std::string::npos) << out;
    EXPECT_NE(out.find("4\tPlugin IFUNC\t\t\t\tProgramme Externe\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Jamais lu"), std::string::npos) << out;
    // Exactly five lines of output are expected in all.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
}

} // namespace
