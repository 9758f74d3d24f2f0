/*
 * Tests SpecialFolderPath, which resolves the documents and configuration folders from HOME,
 * XDG_CONFIG_HOME and user-dirs.dirs, and also ProgramFolderPath and the platform checks. The
 * fixture points both variables at a temporary home, so results depend only on the files each test
 * writes there. Returned folders end with '/'.
 */
#include "includes/include_system.h"
#include "os_test_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class DocumentsFolderTest : public ::testing::Test {
  protected:
    // home is declared first because members are initialized in declaration order, and the
    // ScopedEnv initializers below read its path.
    ostest::TempFolder home;
    ostest::ScopedEnv homeEnv{"HOME", home.path()};
    ostest::ScopedEnv configEnv{"XDG_CONFIG_HOME", home.path() + "/config"};
};

} // namespace

TEST_F(DocumentsFolderTest, UsesTheXdgDocumentsEntry) {
    std::filesystem::create_directories(home.File("Mes Documents"));
    // $HOME in the entry is expanded and the quotes are dropped, the space in the folder name is
    // kept, and a '/' is appended.
    home.Write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                        "XDG_DOCUMENTS_DIR=\"$HOME/Mes Documents\"\n");
    EXPECT_EQ(SpecialFolderPath(os::kFolderPersonal), home.path() + "/Mes Documents/");
}

TEST_F(DocumentsFolderTest, AcceptsAnAbsoluteEntry) {
    ostest::TempFolder elsewhere;
    home.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + elsewhere.path() + "\"\n");
    EXPECT_EQ(SpecialFolderPath(os::kFolderPersonal), elsewhere.path() + "/");
}

TEST_F(DocumentsFolderTest, FallsBackToDocumentsThenHome) {
    // The entry names a missing folder, so the result is home until a Documents folder exists.
    home.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(SpecialFolderPath(os::kFolderPersonal), home.path() + "/");
    std::filesystem::create_directories(home.File("Documents"));
    EXPECT_EQ(SpecialFolderPath(os::kFolderPersonal), home.path() + "/Documents/");
}

TEST_F(DocumentsFolderTest, ConfigFoldersAndUnknownIds) {
    EXPECT_EQ(SpecialFolderPath(os::kFolderAppData), home.path() + "/config/");
    EXPECT_EQ(SpecialFolderPath(12345), "");
    // nullopt unsets the variable, and the fallback is HOME plus "/.config", with no trailing
    // slash.
    ostest::ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(os::ConfigHomeFolder(), home.path() + "/.config");
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
    const std::string folder = ProgramFolderPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(std::filesystem::path(os::ExecutablePath()).parent_path().string() + "/", folder);
    // unit_os_folders_test is the name of this test binary.
    EXPECT_TRUE(std::filesystem::exists(folder + "unit_os_folders_test"));
}

TEST(PlatformChecks, EveryLinuxIsSupportedAndRootIsAdministrator) {
    EXPECT_TRUE(IsSupportedWindows());
    // Only root's result is asserted; for other users nothing is checked.
    if (geteuid() == 0) {
        EXPECT_TRUE(IsAdministrator());
    }
}
