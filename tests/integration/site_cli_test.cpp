// navikit-cli site and demo-config, run as a user would against the stand-in site.
#include "site_server.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// RunCommand runs the command through the shell and reads its standard output in 4096-byte chunks
// until fread gives 0. If popen fails, the output is empty and status keeps the caller's value,
// which is why the tests preset it to the opposite of what they expect.
std::string RunCommand(const std::string &command, int &status) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        size_t got;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            out.append(chunk.data(), got);
        // pclose gives the wait status, so 0 means a normal exit with code 0 and nothing else.
        status = pclose(pipe);
    }
    return out;
}

// Every test runs the navikit-cli built in the folder named by NAVIKIT_BUILD_DIR, as a user would
// from a shell.
const std::string kCli = std::string(NAVIKIT_BUILD_DIR) + "/navikit-cli";

TEST(SiteCli, PrintsWhatTheSiteOffers) {
    SiteServer server;
    ASSERT_TRUE(server.running());
    int status = -1;
    // Each fragment only has to appear somewhere in the output, in any order; a miss prints the
    // fragment and the whole output.
    const std::string out = RunCommand(kCli + " site " + server.address(), status);
    EXPECT_EQ(status, 0);
    for (const char *expected :
         {"Zones de danger :", "Pack VIP : Pack VIP Geomundo", "pack premium : http://",
          "Packs POI (4) :", "Restaurants & Fast-Food : ", "Julie (Française)", "[Motos] Moto routière",
          "puce GPS SiRFStarIII", "puce GPS globalLocate"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST(SiteCli, DeadSiteIsAnError) {
    SiteServer server;
    // The address is read before Stop, so the command aims at a port where nothing answers any
    // more.
    const std::string address = server.address();
    server.Stop();
    int status = 0;
    // Standard error is discarded: only the non-zero exit status is checked, not the wording.
    RunCommand(kCli + " site " + address + " 2>/dev/null", status);
    EXPECT_NE(status, 0);
}

TEST(SiteCli, DemoConfigCarriesTheDemoAccount) {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the folder it
    // created.
    char pattern[] = "/tmp/navikit-demo-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    std::filesystem::create_directories(home + "/Documents");
    int status = -1;
    // The variables are set for the child command only, and single quotes keep each path one shell
    // word, so the configuration is written inside the temporary folder.
    const std::string env = "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' ";
    const std::string path = RunCommand(env + kCli + " demo-config", status);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(path.empty());
    // The command prints the configuration's path; only its first line is kept, which drops the
    // trailing newline.
    std::ifstream file(path.substr(0, path.find('\n')), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    EXPECT_NE(text.find("\r\n[USER] "), std::string::npos); // CR LF lines of the configuration
    EXPECT_NE(text.find("[SAVE] 1\r\n"), std::string::npos);
    EXPECT_NE(text.find("[TOPC] 0\r\n"), std::string::npos) << "the site's default: not watched";

    // --forum (the demo's): topics and members online watched, for their pop-ups.
    RunCommand(env + kCli + " demo-config --forum", status);
    EXPECT_EQ(status, 0);
    // The same path is opened again, so the --forum run must have rewritten that same file.
    std::ifstream again(path.substr(0, path.find('\n')), std::ios::binary);
    const std::string forum{std::istreambuf_iterator<char>(again), {}};
    EXPECT_NE(forum.find("[TOPC] 1\r\n"), std::string::npos);
    EXPECT_NE(forum.find("[FUSR] 1\r\n"), std::string::npos);
    std::filesystem::remove_all(home);
}

} // namespace
