// Archive listing, extraction and rebuilding, with hostile and awkward archives.
#include "includes/include_decode.h"
#include "includes/include_system.h"
#include "includes/include_zipfile.h"
#include "os_test_env.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "zip_fixtures.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using ziptest::Entry;
using ziptest::FilesBelow;
using ziptest::MakeZip;

// The tests compare the list from its second element on; the first is left out.
std::vector<std::string> Extracted() {
    return {Zip().ExtractedFiles.begin() + 1, Zip().ExtractedFiles.end()};
}

// Letters in the folding table lose their accents, characters such as space, &, %, @ and # become
// '_', and everything is lower-cased. Letters outside the table, such as Œ and Ý, are only
// lower-cased.
TEST(FoldFileName, FoldsByCharacter) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"Été Noël&co.OGG", "ete_noel_co.ogg"},
        {"Voix Française.ogg", "voix_francaise.ogg"},
        {"ÀÁÂÃÄÅ%ÒÓÔÕÖØ@ÙÚÛÜ#ÿÑ", "aaaaaa_oooooo_uuuu_yn"},
        {"Œuvre Ýves.OV2", "œuvre_ýves.ov2"}, // outside the table: lower-cased only
        {"plain.bmp", "plain.bmp"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FoldFileName(c.in), c.out) << c.in;
}

// Installable types match the extension in any case, repack types only in lower case. The type
// comes from the final file name, so a folder named .ov2 does not count.
TEST(FileTypeFilters, InstallableIgnoresCaseRepackDoesNot) {
    struct Case {
        const char *name;
        bool installable, repack;
    } cases[] = {
        {"POI.OV2", true, false},  {"x.Vif", true, false},  {"x.chk", true, false},
        {"a.ogg", true, true},     {"b.bmp", true, true},   {"c.ov2", true, true},
        {"x.txt", false, false},   {"noext", false, false}, {"dir.ov2/x", false, false},
        {"Dir/y.ov2", true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsInstallableFile(c.name), c.installable) << c.name;
        EXPECT_EQ(IsRepackFileType(c.name), c.repack) << c.name;
    }
}

// Empty names, absolute paths with either slash, drive letters and any '..' component are refused,
// with '\' also treated as a separator. '..' inside a name and a leading './' are allowed. An
// embedded NUL byte is refused.
TEST(IsSafeEntryName, RefusesEverythingThatLeavesTheFolder) {
    for (const char *bad : {"", "/etc/x.ov2", "\\x.ov2", "C:x.ov2", "c:\\x.ov2", "..", "../x.ov2",
                            "a/../../x.ov2", "a\\..\\x.ov2", "a/.."})
        EXPECT_FALSE(IsSafeEntryName(bad)) << bad;
    for (const char *good : {"x.ov2", "a/b/x.ov2", "a\\b.ov2", "..x.ov2", "x..ov2", "./x.ov2"})
        EXPECT_TRUE(IsSafeEntryName(good)) << good;
    EXPECT_FALSE(IsSafeEntryName(std::string("a\0b", 3)));
}

class ZipFolder : public ::testing::Test {
  protected:
    // Points the shared work folder at a fresh temporary folder and creates navikit/temps in it,
    // so every archive operation writes only below the test folder.
    void SetUp() override {
        ResetShell();
        Shell().workFolder = dir.path() + "/";
        os::MakeFolders(dir.File("navikit/temps"));
        ResetZip();
    }
    void TearDown() override {
        // Removes the free-space override so that one test's fake free space does not carry over.
        os::SetFreeSpaceOverride(nullptr);
        ResetShell();
    }
    std::string Temps() const { return dir.File("navikit/temps/"); }
    void EmptyTemps() const {
        std::filesystem::remove_all(Temps());
        os::MakeFolders(dir.File("navikit/temps"));
    }
    ostest::TempFolder dir;
};

// Hostile entries are dropped silently and the extraction still succeeds. The remaining paths are
// rebuilt below temps/unzip, with backslashes turned into slashes and missing folders created.
TEST_F(ZipFolder, ExtractionSkipsHostileNamesAndCreatesMissingFolders) {
    const std::string zip = dir.File("pack.zip");
    ASSERT_TRUE(MakeZip(zip, {{"../evil.ov2", "E"},
                              {"/abs.ov2", "A"},
                              {"C:\\win.ov2", "W"},
                              {"a\\..\\..\\up.ov2", "U"},
                              {"Sub/Deeper/Radars.OV2", "R"},
                              {"Sub\\back.bmp", "B"},
                              {"top.ogg", "T"}}));
    // Mode 0 extracts into the unzip subfolder of the given folder; mode 1, in the next test,
    // writes straight into the given folder.
    ASSERT_EQ(ExtractZip(zip, Temps(), 0), 1);
    const std::string unzip = Temps() + "unzip/";
    EXPECT_EQ(Extracted(), (std::vector<std::string>{unzip + "Sub/Deeper/Radars.OV2", unzip + "Sub/back.bmp",
                                                     unzip + "top.ogg"}));
    // Nothing anywhere else in the test folder than the archive and the three files.
    EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"navikit/temps/unzip/Sub/Deeper/Radars.OV2",
                                                                "navikit/temps/unzip/Sub/back.bmp",
                                                                "navikit/temps/unzip/top.ogg", "pack.zip"}));
    EXPECT_EQ(ostest::ReadWholeFile(unzip + "Sub/Deeper/Radars.OV2"), "R");
}

// The non-ASCII byte in the first name is read as code page 437, giving the file name
// Française.ov2. The folder entry ok/ yields no file of its own.
TEST_F(ZipFolder, DirectExtractionAndCp437Names) {
    const std::string zip = dir.File("cp.zip");
    ASSERT_TRUE(MakeZip(zip, {{"Fran\x87"
                               "aise.ov2",
                               "F"},
                              {"ok/", ""},
                              {"ok/Élan.bmp", "E"}}));
    ASSERT_EQ(ExtractZip(zip, dir.File("out"), 1), 1);
    EXPECT_EQ(Extracted(),
              (std::vector<std::string>{dir.File("out/Française.ov2"), dir.File("out/ok/Élan.bmp")}));
}

// Listing records file entry names only, without folders, in archive order, and writes nothing to
// disk.
TEST_F(ZipFolder, ListZipNamesFileEntriesOnly) {
    const std::string zip = dir.File("list.zip");
    ASSERT_TRUE(MakeZip(zip, {{"A/", ""}, {"A/x.ov2", "1"}, {"B/", ""}, {"B/y.bmp", "2"}, {"z.txt", "3"}}));
    ASSERT_EQ(ListZip(zip), 1);
    EXPECT_EQ(Extracted(), (std::vector<std::string>{"A/x.ov2", "B/y.bmp", "z.txt"}));
    EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"list.zip"});
}

// A failed extraction clears stale list entries. A missing archive fails to list, and a
// non-archive repacks to empty text.
TEST_F(ZipFolder, NotAnArchiveFailsAndLeavesTheListEmpty) {
    dir.Write("fake.zip", "this is no archive");
    Zip().ExtractedFiles.push_back("stale");
    EXPECT_EQ(ExtractZip(dir.File("fake.zip"), Temps(), 0), 0);
    EXPECT_EQ(Zip().extractedCount(), 0);
    EXPECT_EQ(ListZip(dir.File("missing.zip")), 0);
    EXPECT_EQ(RepackZip(dir.File("fake.zip"), Temps(), 0), "");
}

// A letter every seventh byte keeps the 200000-byte text from compressing to almost nothing, so
// bytes 40 to 400 past the name fall inside the second entry's compressed data. The damaged entry
// is skipped without leaving a partial file. The first entry is kept, and the extraction still
// returns 1.
TEST_F(ZipFolder, CorruptEntryLeavesNoPartialFile) {
    const std::string zip = dir.File("bad.zip");
    std::string big(200000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(MakeZip(zip, {{"good.ov2", "fine"}, {"broken.ov2", big}}));
    std::string bytes = ostest::ReadWholeFile(zip);
    // Damage the deflated data of the second entry, past its local header.
    std::size_t second = bytes.find("broken.ov2");
    ASSERT_NE(second, std::string::npos);
    for (std::size_t i = second + 40; i < second + 400; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    dir.Write("bad.zip", bytes);
    ASSERT_EQ(ExtractZip(zip, Temps(), 0), 1);
    EXPECT_EQ(Extracted(), std::vector<std::string>{Temps() + "unzip/good.ov2"});
    EXPECT_EQ(FilesBelow(Temps()), std::vector<std::string>{"unzip/good.ov2"});
}

// Repack keeps only repack types and drops hostile names. Each file is stored flat under its
// folded name, and the rebuilt archive takes the lower-cased source name in the working folder.
// Two entries fold to radars_fixes.ov2, and the first in archive order wins. The .OGG voice is
// dropped because repack types match only in lower case.
TEST_F(ZipFolder, RepackKeepsNavigatorTypesFlatUnderFoldedNames) {
    const std::string zip = dir.File("Mon Pack.ZIP");
    ASSERT_TRUE(MakeZip(zip, {{"Voix Française.OGG", "upper"},
                              {"readme.txt", "r"},
                              {"Dossier/Radars Fixes.ov2", "ov2"},
                              {"Autre/RADARS fixes.ov2", "second"},
                              {"Dossier/Icône.bmp", "bmp"},
                              {"../evil.ov2", "e"}}));
    const std::string rebuilt = RepackZip(zip, Temps(), 0);
    ASSERT_EQ(rebuilt, Temps() + "mon pack.zip");
    EXPECT_EQ(ziptest::ZipNames(rebuilt), (std::vector<std::string>{"radars_fixes.ov2", "icone.bmp"}));
    EXPECT_EQ(ziptest::ZipEntryContent(rebuilt, "radars_fixes.ov2"), "ov2"); // the first of the two
    // The working files are gone again.
    EXPECT_EQ(FilesBelow(Temps()), std::vector<std::string>{"mon pack.zip"});
}

// When no entry remains, the output is still an archive of kEmptyZipSize bytes that lists with
// success and no names.
TEST_F(ZipFolder, RepackWithNothingLeftWritesTheEmptyArchive) {
    const std::string zip = dir.File("voice.zip");
    ASSERT_TRUE(MakeZip(zip, {{"Voix Française.OGG", "x"}, {"readme.txt", "r"}}));
    const std::string rebuilt = RepackZip(zip, Temps(), 0);
    ASSERT_EQ(rebuilt, Temps() + "voice.zip");
    EXPECT_EQ(os::FileSize(rebuilt), kEmptyZipSize);
    EXPECT_EQ(ListZip(rebuilt), 1);
    EXPECT_EQ(Zip().extractedCount(), 0);
}

// When the source already lies at the rebuilt path, the repacked archive replaces it.
TEST_F(ZipFolder, RepackReplacesASourceLyingInTheWorkingFolder) {
    const std::string zip = Temps() + "pack.zip";
    ASSERT_TRUE(MakeZip(zip, {{"A.ov2", "a"}, {"b.txt", "b"}}));
    ASSERT_EQ(RepackZip(zip, Temps(), 0), zip);
    EXPECT_EQ(ziptest::ZipNames(zip), std::vector<std::string>{"a.ov2"});
}

// The free space every volume reports in the next test, whatever the disk holds.
uint64_t fakeFree = 0;
// Matches the signature of the override hook; both arguments are ignored.
uint64_t FakeFree(const std::string &, uint64_t) {
    return fakeFree;
}

// The uncompressed sizes of all entries, the text file included, are summed and compared with the
// free space. 1000 free bytes fit the 1000 bytes, and 999 do not. On refusal Zip().failure holds
// kZipNoSpaceMessage and nothing is written.
TEST_F(ZipFolder, AnArchiveThatWouldNotFitIsRefusedBeforeAnyWrite) {
    const std::string zip = dir.File("pack.zip");
    // 1000 bytes once inflated, the text file included.
    ASSERT_TRUE(MakeZip(zip, {{"a.ov2", std::string(600, 'a')},
                              {"b.bmp", std::string(300, 'b')},
                              {"lisez-moi.txt", std::string(100, 't')}}));
    os::SetFreeSpaceOverride(FakeFree);
    const struct {
        uint64_t free;
        bool fits;
    } cases[] = {{999, false}, {1000, true}, {0, false}};
    for (const auto &c : cases) {
        fakeFree = c.free;
        EmptyTemps();
        EXPECT_EQ(ExtractZip(zip, Temps(), 0), c.fits ? 1 : 0) << c.free;
        EXPECT_EQ(Zip().failure, c.fits ? "" : kZipNoSpaceMessage) << c.free;
        EXPECT_EQ(FilesBelow(Temps()).size(), c.fits ? 3u : 0u) << c.free;

        EmptyTemps();
        EXPECT_EQ(RepackZip(zip, Temps(), 0), c.fits ? Temps() + "pack.zip" : "") << c.free;
        EXPECT_EQ(Zip().failure, c.fits ? "" : kZipNoSpaceMessage) << c.free;
        EXPECT_EQ(FilesBelow(Temps()),
                  c.fits ? std::vector<std::string>{"pack.zip"} : std::vector<std::string>{})
            << c.free;
    }
}

// Writes past the file-size limit set for the process: SIGXFSZ, counted here instead of ending it.
volatile std::sig_atomic_t oversizeWrites = 0;
// Only increments a volatile sig_atomic_t, the kind of object a signal handler may write.
void CountOversizeWrite(int) {
    oversizeWrites = oversizeWrites + 1;
}

// The archive declares 1000 bytes for an entry that inflates to 300000. With the file-size limit
// at 1000 and the handler installed, a write beyond the limit fails and raises a counted SIGXFSZ
// instead of ending the process. A count of zero shows the code stopped at the declared size, and
// the lying entry is dropped whole.
TEST_F(ZipFolder, AnEntryNeverGrowsPastItsDeclaredSize) {
    const std::string zip = dir.File("liar.zip");
    constexpr uint32_t kDeclared = 1000;
    std::string big(300000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 11)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(MakeZip(zip, {{"good.ov2", "fine"}, {"liar.ov2", big}}));
    ASSERT_TRUE(ziptest::SetDeclaredSize(zip, "liar.ov2", kDeclared));

    struct sigaction counting {
    }, previous{};
    counting.sa_handler = CountOversizeWrite;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGXFSZ, &counting, &previous), 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Keeps the original limits so they can be restored after each case.
    const rlimit unlimited = limit;
    // Any write that would take a file of this process past the declared size is refused and counted.
    limit.rlim_cur = kDeclared;
    const struct {
        const char *operation;
        std::vector<std::string> left; // below the working folder afterwards
    } cases[] = {{"extract", {"unzip/good.ov2"}}, {"repack", {"liar.zip"}}};
    for (const auto &c : cases) {
        EmptyTemps();
        oversizeWrites = 0;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool extract = std::string(c.operation) == "extract";
        const int extracted = extract ? ExtractZip(zip, Temps(), 0) : 0;
        const std::string rebuilt = extract ? "" : RepackZip(zip, Temps(), 0);
        // Restored right after the operation, so that gtest's own output and the file checks are
        // not limited.
        setrlimit(RLIMIT_FSIZE, &unlimited);
        EXPECT_EQ(oversizeWrites, 0) << c.operation << ": wrote past the declared size";
        if (extract) {
            EXPECT_EQ(extracted, 1);
            EXPECT_EQ(Extracted(), std::vector<std::string>{Temps() + "unzip/good.ov2"});
        } else {
            EXPECT_EQ(rebuilt, Temps() + "liar.zip");
            EXPECT_EQ(ziptest::ZipNames(rebuilt), std::vector<std::string>{"good.ov2"});
        }
        EXPECT_EQ(FilesBelow(Temps()), c.left) << c.operation << ": no partial file";
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}

// A folder sitting at the final name, or at the .new name where the archive is built first, makes
// the write fail. The repack then returns empty text and removes its own working files, leaving
// only the blocker.
TEST_F(ZipFolder, RepackRemovesItsFilesWhenTheArchiveCannotBeWritten) {
    const std::string zip = dir.File("Pack.zip");
    ASSERT_TRUE(MakeZip(zip, {{"Radars.ov2", "r"}, {"Radars.bmp", "b"}}));
    // A folder where the rebuilt archive goes, or where it is built first.
    for (const char *blocker : {"pack.zip", "pack.zip.new"}) {
        EmptyTemps();
        dir.Write(std::string("navikit/temps/") + blocker + "/keep.txt", "k");
        EXPECT_EQ(RepackZip(zip, Temps(), 0), "") << blocker;
        EXPECT_EQ(FilesBelow(Temps()), std::vector<std::string>{std::string(blocker) + "/keep.txt"})
            << blocker;
    }
}

} // namespace
