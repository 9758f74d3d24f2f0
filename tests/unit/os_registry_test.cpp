/*
 * Tests the file-backed registry. os::ReadRegistryValue and os::WriteRegistryValue keep values in
 * an INI file under XDG_CONFIG_HOME, with one section per root and key, such as
 * [HKEY_LOCAL_MACHINE\key]. ReadRegistryString wraps the reader with a leading-backslash rule and
 * a length limit. The fixture points XDG_CONFIG_HOME at a temporary folder, so each test starts
 * without the file.
 */
#include "includes/include_system.h"
#include "os_test_env.h"

#include <gtest/gtest.h>

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    ostest::TempFolder folder;
    ostest::ScopedEnv config{"XDG_CONFIG_HOME", folder.path()};

    void WriteIni(const std::string &text) { folder.Write("navikit/registry.ini", text); }
};

constexpr auto kMachine = os::RegistryRoot::LocalMachine;
const std::string kHomeKey = "SOFTWARE\\TomTom\\TomTom HOME";

} // namespace

TEST_F(RegistryTest, FileLivesUnderTheConfigFolder) {
    EXPECT_EQ(os::RegistryFilePath(), folder.path() + "/navikit/registry.ini");
}

TEST_F(RegistryTest, MissingFileKeyOrValueReadsEmpty) {
    // With no file at all, the read is empty.
    EXPECT_EQ(os::ReadRegistryValue(kMachine, kHomeKey, "path"), "");
    WriteIni("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\npath=/x\n");
    EXPECT_EQ(os::ReadRegistryValue(kMachine, kHomeKey, "path"), "");
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\Other", "missing"), "");
    // Same key under another root is another key.
    EXPECT_EQ(os::ReadRegistryValue(os::RegistryRoot::CurrentUser, "SOFTWARE\\Other", "path"), "");
}

TEST_F(RegistryTest, ReadsValuesOfTheirOwnSectionOnly) {
    // Lines may end in CRLF and ';' starts a comment. Names and values are trimmed, so "path = … 2
    // " reads without its outer spaces. "@" holds the default value, which is read with an empty
    // name.
    WriteIni("; stand-in registry\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TomTom\\TomTom HOME]\r\n"
             "path = C:/Program Files/TomTom HOME 2 \r\n"
             "@=default text\r\n"
             "\r\n"
             "[hkey_local_machine\\software\\tomtom\\mytomtom3]\r\n"
             "Path=/opt/mytomtom\r\n"
             "# comment=not a value\r\n");
    EXPECT_EQ(os::ReadRegistryValue(kMachine, kHomeKey, "path"), "C:/Program Files/TomTom HOME 2");
    EXPECT_EQ(os::ReadRegistryValue(kMachine, kHomeKey, ""), "default text");
    // Keys and value names ignore case, as the Windows registry does.
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\TomTom\\MyTomTom3", "PATH"), "/opt/mytomtom");
    // A line starting with '#' inside a section is not a value.
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\TomTom\\MyTomTom3", "# comment"), "");
}

TEST_F(RegistryTest, WriterAddsAndReplacesValuesKeepingTheRest) {
    WriteIni("; keep me\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\nx=1\ny=2\n");
    // These calls replace an existing value, add a new one to the same section and create a new
    // section, keeping the other value and the leading comment.
    ASSERT_TRUE(os::WriteRegistryValue(kMachine, "SOFTWARE\\A", "x", "10"));
    ASSERT_TRUE(os::WriteRegistryValue(kMachine, "SOFTWARE\\A", "z", "3"));
    ASSERT_TRUE(os::WriteRegistryValue(kMachine, "SOFTWARE\\B", "w", "é ü"));
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\A", "x"), "10");
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\A", "y"), "2");
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\A", "z"), "3");
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\B", "w"), "é ü");
    const std::string text = ostest::ReadWholeFile(os::RegistryFilePath());
    // rfind at position 0 checks that the file still starts with the comment.
    EXPECT_EQ(text.rfind("; keep me\n", 0), 0u);
}

TEST_F(RegistryTest, WriterCreatesTheFileAndFolder) {
    // Both the navikit folder and the file are created when absent.
    ASSERT_TRUE(
        os::WriteRegistryValue(kMachine, "SOFTWARE\\Geomundo\\NaviKit", "SiteHost", "127.0.0.1:8080"));
    EXPECT_EQ(os::ReadRegistryValue(kMachine, "SOFTWARE\\Geomundo\\NaviKit", "SiteHost"), "127.0.0.1:8080");
}

TEST_F(RegistryTest, ReadRegistryStringDropsOneLeadingBackslash) {
    WriteIni("[HKEY_LOCAL_MACHINE\\SOFTWARE\\TomTom\\TomTom HOME]\npath=/opt/home\n");
    // Exactly one leading backslash is dropped; with two, the key no longer matches and the read
    // is empty.
    EXPECT_EQ(ReadRegistryString(kMachine, "\\" + kHomeKey, "path"), "/opt/home");
    EXPECT_EQ(ReadRegistryString(kMachine, kHomeKey, "path"), "/opt/home");
    EXPECT_EQ(ReadRegistryString(kMachine, "\\\\" + kHomeKey, "path"), "");
}

TEST_F(RegistryTest, ReadRegistryStringFailsOnValuesLongerThanItsBuffer) {
    // 254 characters are read back, while 255 give an empty result.
    const std::string fits(254, 'a');
    const std::string tooLong(255, 'b');
    WriteIni("[HKEY_LOCAL_MACHINE\\K]\nfits=" + fits + "\nlong=" + tooLong +
             "\naccents=" + std::string(127, 'a') + "éééé\n");
    EXPECT_EQ(ReadRegistryString(kMachine, "K", "fits"), fits);
    EXPECT_EQ(ReadRegistryString(kMachine, "K", "long"), "");
    // Characters count, not bytes.
    EXPECT_EQ(ReadRegistryString(kMachine, "K", "accents"), std::string(127, 'a') + "éééé");
}
