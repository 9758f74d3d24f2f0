/*
 * Tests the configuration file reader and writer, and the text scrambler used for stored
 * credentials. Each fixture test starts from ResetConfiguration defaults and a fresh temporary
 * folder. It then fills the global state reached through CurrentSettings, CurrentProxy and
 * CurrentInstallerHistory and saves it with WriteConfiguration. Some tests compare the exact bytes
 * on disk; others reset again and read the file back with ReadConfiguration, so that only the file
 * can supply the values. Hand-made files written with WriteAll probe how the reader copes with
 * partial, malformed and oversized input.
 */
#include "includes/include_openfiles.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ConfigurationFile : public ::testing::Test {
  protected:
    // The settings are global, so they are reset before every test; otherwise values set by an
    // earlier test would leak into this one.
    void SetUp() override {
        ResetConfiguration();
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/navikit-config-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/geomundo_navikit.cnf";
    }
    // remove_all deletes the folder together with every file a test wrote into it.
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode keeps the CRLF line endings as they are, so comparisons are byte for byte.
    static std::string ReadAll(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next call reads it.
    static void WriteAll(const std::string &file, const std::string &bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    std::string folder;
    std::string path;
};

// Every line, the last one included, ends with CRLF, which is the line ending the writer uses.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto &line : lines)
        out += line + "\r\n";
    return out;
}

TEST_F(ConfigurationFile, WritesTheExactLayout) {
    CurrentSettings().user = "demo";
    CurrentSettings().password = "secret";
    CurrentProxy().proxyServer = "proxy.créteil.fr";
    CurrentInstallerHistory().installedZips.push_back("/home/a/pack.zip");
    // The empty entry is not written: the expected text below has only one [IZIP] line.
    CurrentInstallerHistory().installedZips.push_back("");
    ASSERT_TRUE(WriteConfiguration(path));

    const std::string banner = "#####################################";
    // Every value not set above appears with its default, for example [PORT] 8080 and [BKUP] 10.
    // The UTF-8 é of the proxy name is stored as the single code page byte 0xE9.
    std::string expected = Lines({banner,
                                  "##                                 ##",
                                  "## GEOMUNDO NAVI-KIT CONFIGARATION ##",
                                  "## VER : 3.4.2                     ##",
                                  "##                                 ##",
                                  banner,
                                  "",
                                  banner,
                                  "##       NAVIKIT INFORMATION       ##",
                                  banner,
                                  "",
                                  "[USER] " + EncodeText("demo"),
                                  "[PASS] " + EncodeText("secret"),
                                  "[USET] 0",
                                  "[FILE] 0",
                                  "[ARUN] 1",
                                  "[FULL] 0",
                                  "[SAVE] 1",
                                  "[CHAN] 0",
                                  "[MPRV] 1",
                                  "[FUSR] 0",
                                  "[TOPC] 0",
                                  "[DBUG] 0",
                                  "[QUIT] 0",
                                  "[BKUP] 10",
                                  "[BKSZ] 500",
                                  "",
                                  banner,
                                  "##        PROXY INFORMATION        ##",
                                  banner,
                                  "",
                                  "[PUSE] 0",
                                  "[SERV] proxy.cr\xE9teil.fr",
                                  "[PORT] 8080",
                                  "[PSER] ",
                                  "[PPAS] ",
                                  "",
                                  banner,
                                  "##   INSTALLEUR / DESINSTALLEUR.   ##",
                                  banner,
                                  "",
                                  "[IZIP] /home/a/pack.zip"});
    EXPECT_EQ(ReadAll(path), expected);
    // The version line must be exactly as wide as the banner, 37 characters.
    EXPECT_EQ(std::string("## VER : 3.4.2                     ##").size(), banner.size());

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds scrambled passwords";
}

TEST_F(ConfigurationFile, ReadsBackWhatItWrote) {
    CurrentSettings().user = "Zoé";
    CurrentSettings().password = "p@ss word";
    CurrentSettings().watchTopics = 1;
    CurrentProxy().proxyPort = 3128;
    CurrentProxy().proxyUser = "bob";
    CurrentInstallerHistory().installedUrls.push_back("http://site/a.zip");
    ASSERT_TRUE(WriteConfiguration(path));
    // Resetting between the write and the read ensures that every value checked below came from
    // the file.
    ResetConfiguration();
    ASSERT_TRUE(ReadConfiguration(path));
    EXPECT_EQ(CurrentSettings().user, "Zoé");
    EXPECT_EQ(CurrentSettings().password, "p@ss word");
    EXPECT_EQ(CurrentSettings().watchTopics, 1);
    EXPECT_EQ(CurrentProxy().proxyPort, 3128);
    EXPECT_EQ(CurrentProxy().proxyUser, "bob");
    ASSERT_EQ(CurrentInstallerHistory().urlCount(), 1);
    EXPECT_EQ(CurrentInstallerHistory().installedUrls[1], "http://site/a.zip");
    EXPECT_EQ(CurrentInstallerHistory().zipCount(), 0);
}

TEST_F(ConfigurationFile, NoInstallerBlockWhenBothListsAreEmpty) {
    ASSERT_TRUE(WriteConfiguration(path));
    // With both lists empty, the whole installer section, heading included, is left out.
    EXPECT_EQ(ReadAll(path).find("INSTALLEUR"), std::string::npos);
}

TEST_F(ConfigurationFile, PasswordIsNotKeptWhenSavingIsOff) {
    CurrentSettings().password = "secret";
    CurrentSettings().savePassword = 0;
    ASSERT_TRUE(WriteConfiguration(path));
    // The [PASS] line is still written, but with nothing after the tag.
    EXPECT_NE(ReadAll(path).find("\r\n[PASS] \r\n"), std::string::npos);

    // [PASS] comes before [SAVE] here, yet the password still reads back empty once [SAVE] is 0.
    WriteAll(path, Lines({"[USER] ", "[PASS] " + EncodeText("old"), "[SAVE] 0", "[ARUN] 1", "[FULL] 1",
                          "[CHAN] 0", "[MPRV] 1", "[FUSR] 0"}));
    ResetConfiguration();
    // These eight recognized lines are enough for the read to report success.
    EXPECT_TRUE(ReadConfiguration(path));
    EXPECT_EQ(CurrentSettings().password, "");
}

// The back-up limits: an older file without their lines keeps the defaults; values below 1 read as 1.
TEST_F(ConfigurationFile, BackupLimitsAreReadWithTheirDefaults) {
    const std::string older = Lines({"[USER] ", "[PASS] ", "[USET] 0", "[FILE] 0", "[ARUN] 1", "[FULL] 0",
                                     "[SAVE] 1", "[CHAN] 0", "[MPRV] 1"});
    struct Case {
        std::string extra;
        int keep;
        int maxMiB;
    };
    // The three cases are: no extra lines, so the defaults stay; explicit values; and 0 and -5,
    // which are both raised to 1.
    for (const Case &c : {Case{"", 10, 500}, Case{Lines({"[BKUP] 3", "[BKSZ] 42"}), 3, 42},
                          Case{Lines({"[BKUP] 0", "[BKSZ] -5"}), 1, 1}}) {
        // Labels any failure with the extra lines of that case.
        SCOPED_TRACE(c.extra);
        ResetConfiguration();
        WriteAll(path, older + c.extra);
        ASSERT_TRUE(ReadConfiguration(path));
        EXPECT_EQ(CurrentSettings().backupKeep, c.keep);
        EXPECT_EQ(CurrentSettings().backupMaxMiB, c.maxMiB);
    }
}

TEST_F(ConfigurationFile, SevenSettingLinesAreNotEnoughButKeepTheirValues) {
    // Only FULL, ARUN, MPRV, FUSR, TOPC, DBUG and PORT count. The comment line and the
    // small-letter [full] are skipped, so the read fails but the seven values it did find are
    // kept.
    WriteAll(path, Lines({"# comment", "[FULL] 1", "[ARUN] 0", "[MPRV] 0", "[FUSR] 1", "[TOPC] 1", "[DBUG] 1",
                          "[PORT] 3128", "[full] 0"}));
    EXPECT_FALSE(ReadConfiguration(path));
    EXPECT_EQ(CurrentSettings().fullScreen, 1) << "a tag in small letters is ignored";
    EXPECT_EQ(CurrentProxy().proxyPort, 3128);
    EXPECT_EQ(CurrentSettings().savePassword, 1) << "defaults stay for missing lines";

    // The caller then writes the file anew: defaults merged with the seven values.
    ASSERT_TRUE(WriteConfiguration(path));
    ResetConfiguration();
    // The rewritten file has every line, so this read succeeds.
    EXPECT_TRUE(ReadConfiguration(path));
    EXPECT_EQ(CurrentSettings().fullScreen, 1);
    EXPECT_EQ(CurrentSettings().watchMembers, 1);
    EXPECT_EQ(CurrentProxy().proxyPort, 3128);
}

TEST_F(ConfigurationFile, NumbersReadAsTheFormatAlwaysDid) {
    struct Case {
        std::string value;
        int32_t port;
    } cases[] = {
        {"3128", 3128}, {"abc", 0}, {"  \t42x", 42}, {"-7", -7}, {"$1F", 31}, {"", 0},
    };
    for (const auto &c : cases) {
        WriteAll(path, "[PORT] " + c.value + "\r\n");
        // The result is ignored: a one-line file fails the count, but the port is still set.
        ReadConfiguration(path);
        EXPECT_EQ(CurrentProxy().proxyPort, c.port) << c.value;
    }
    // A huge value neither crashes nor fails the read of the other lines.
    WriteAll(path, "[PORT] " + std::string(5000, '9') + "\r\n[FULL] 257\r\n");
    ReadConfiguration(path);
    // 257 is 0x101, and its low eight bits give 1.
    EXPECT_EQ(CurrentSettings().fullScreen, 1) << "byte options keep the low eight bits";
}

TEST_F(ConfigurationFile, GarbageNeverStopsTheReader) {
    // The explicit length keeps the embedded NUL bytes that the plain string constructor would
    // stop at.
    std::string garbage("\0\0\0[USER]\xff\xfe", 12);
    // TOPC follows a bare \n and FUSR ends at a lone \r. Both are read, so each ending form closes
    // a line, and the 3 MiB line between them does not stop the reader.
    garbage += "\n[TOPC] 1\n" + std::string(3 * 1024 * 1024, 'x') + "\r\n[FUSR] 1\r";
    garbage += std::string("[QUIT] \0 1\r\n", 12);
    WriteAll(path, garbage);
    // The read still fails because too few recognized lines were found.
    EXPECT_FALSE(ReadConfiguration(path));
    EXPECT_EQ(CurrentSettings().watchTopics, 1);
    EXPECT_EQ(CurrentSettings().watchMembers, 1);
    // The [QUIT] value starts with a NUL byte, and noAutoStart is expected to stay 0.
    EXPECT_EQ(CurrentSettings().noAutoStart, 0);
}

TEST_F(ConfigurationFile, MissingFileOrFolderIsReported) {
    EXPECT_FALSE(ReadConfiguration(folder + "/absent.cnf"));
    // The writer does not create missing folders.
    EXPECT_FALSE(WriteConfiguration(folder + "/no/such/folder/file.cnf"));
}

TEST_F(ConfigurationFile, FailedWriteKeepsThePreviousFile) {
    CurrentSettings().user = "first";
    ASSERT_TRUE(WriteConfiguration(path));
    std::string before = ReadAll(path);
    // The temporary file beside it (the atomic writer's name) cannot be created.
    fs::create_directory(path + ".part" + std::to_string(::getpid()));
    CurrentSettings().user = "second";
    EXPECT_FALSE(WriteConfiguration(path));
    EXPECT_EQ(ReadAll(path), before);
}

TEST(Scrambler, EveryPrintableWindows1252TextRoundTrips) {
    std::string printable;
    // Skips 0x7F and the five bytes that Windows-1252 leaves undefined, so every remaining byte
    // maps to a character.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            continue;
        printable += static_cast<char>(byte);
    }
    // Every character at every position of a long text, so each meets many offsets.
    std::string text;
    for (size_t shift = 0; shift < 64; ++shift)
        text += printable.substr(shift) + printable.substr(0, shift);
    std::string utf8 = os::AnsiToUtf8(text);
    // The scrambler takes UTF-8 text but emits two uppercase hex digits per code page byte, so the
    // encoded length is twice the length of text, not of utf8.
    std::string encoded = EncodeText(utf8);
    EXPECT_EQ(encoded.size(), text.size() * 2);
    EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DecodeText(encoded), utf8);
}

TEST(Scrambler, EmptyAndBrokenInput) {
    // Empty input gives empty output in both directions.
    EXPECT_EQ(EncodeText(""), "");
    EXPECT_EQ(DecodeText(""), "");
    EXPECT_EQ(DecodeText(EncodeText("abc") + "Z"), "abc") << "a trailing odd digit is ignored";
    EXPECT_EQ(DecodeText(EncodeText("ab") + "zz" + EncodeText("cd")), "ab")
        << "reading stops at non-hex text";
}

} // namespace

// The nine input characters are one code page byte each, é and € included, so the pinned form has
// 18 hex digits.
TEST(Scrambler, PinnedValueKeepsSavedPasswordsReadable) {
    // Every configuration file written so far holds this form; changed constants would break them
    // all while round trips still pass.
    EXPECT_EQ(EncodeText("a+b%41 é€"), "5D2053182E301DE072");
    EXPECT_EQ(DecodeText("5D2053182E301DE072"), "a+b%41 é€");
}
