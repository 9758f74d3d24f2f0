// The Debian package built by ./dev package: what it holds, and the program run from its extracted
// files. Skipped until the package has been built.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs command through popen and gathers all its standard output in 4096-byte reads; status, when
// given, receives pclose's wait status, so 0 means a normal exit with code 0. If popen fails, the
// result is empty and status is left as it was.
std::string Shell(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        out.append(buffer.data(), n);
    const int code = pclose(pipe);
    if (status) *status = code;
    return out;
}

// Returns the whole file as text, or an empty string when the file cannot be opened.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Takes any navikit_*.deb in the build folder; with several, the last one iterated wins,
        // and directory_iterator's order is unspecified.
        for (const auto &entry : fs::directory_iterator(NAVIKIT_BUILD_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("navikit_", 0) == 0 && entry.path().extension() == ".deb") package_ = entry.path();
        }
        // ./dev test builds the package first and asks for it: there a missing package is a failure.
        if (package_.empty() && std::getenv("NAVIKIT_REQUIRE_PACKAGE"))
            FAIL() << "no package in the build folder";
        // Skipping from SetUp leaves root_ empty, so TearDown removes nothing.
        if (package_.empty()) GTEST_SKIP() << "no package yet: ./dev package builds it";
        // The process id in the folder name keeps concurrent runs apart.
        root_ = fs::temp_directory_path() / ("navikit-package-" + std::to_string(getpid()));
        int status = -1;
        // dpkg-deb -x extracts the package's files under root_; 2>&1 keeps its errors out of the
        // test's output, and a non-zero status fails the test.
        Shell("dpkg-deb -x '" + package_.string() + "' '" + root_.string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    // Reads one control field with dpkg-deb -f and drops the trailing newlines so it can be
    // compared exactly.
    std::string Field(const std::string &name) {
        std::string value = Shell("dpkg-deb -f '" + package_.string() + "' " + name);
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    fs::path package_;
    fs::path root_;
};

TEST_F(PackageTest, ExtractedProgramRuns) {
    const fs::path program = root_ / "usr/bin/navikit";
    ASSERT_TRUE(fs::is_symlink(program));
    // A relative link still resolves inside the extracted tree; an absolute one would point at the
    // installed system.
    EXPECT_TRUE(fs::read_symlink(program).is_relative());
    // canonical follows the link, giving the folder that really holds the program, where the
    // library and help must lie.
    const fs::path lib = fs::canonical(program).parent_path();
    EXPECT_TRUE(fs::is_regular_file(lib / "libnavikit_rapi.so"))
        << "the Pocket-PC stand-in beside the program";
    EXPECT_FALSE(fs::is_empty(lib / "help"));
    int status = -1;
    const std::string out =
        Shell("env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() + "' --version", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Geomundo Navi-Kit V3.4.2\n");
}

TEST_F(PackageTest, HoldsWhatTheDesktopNeeds) {
    EXPECT_EQ(Field("Package"), "navikit");
    EXPECT_EQ(Field("Version"), "3.4.2");
    const std::string depends = Field("Depends");
    // Depends is checked by substring, so any version constraints written beside the names pass.
    EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libdbus-1-3"), std::string::npos) << depends;

    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/man/man1/navikit.1.gz"));
    const std::string desktop = ReadFile(root_ / "usr/share/applications/navikit.desktop");
    EXPECT_NE(desktop.find("MimeType=x-scheme-handler/navikitv3;"), std::string::npos);
    EXPECT_NE(desktop.find("Exec=navikit %u"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/icons/hicolor/32x32/apps/navikit.png"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/metainfo/eu.geomundo.navikit.metainfo.xml"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/navikit/copyright"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/navikit/changelog.gz"));
}

} // namespace
