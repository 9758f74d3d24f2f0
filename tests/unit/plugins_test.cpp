// Plug-in loader: which files of the folder become entries, their texts, and the page's rows.
#include "includes/plugins_maincontrole.h"
#include "platform/os/os_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// The folder of prebuilt test libraries, given at build time. Tests copy these libraries under new
// names.
const fs::path kBuilt = NAVIKIT_TEST_PLUGINS;

class PluginLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetPlugins();
        // mkdtemp writes the created name into the array it is given, so the pattern must be a
        // writable array, not a literal.
        char pattern[] = "/tmp/navikit-plugins-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override {
        // ResetPlugins runs again here, so entries scanned from this folder do not outlive it.
        ResetPlugins();
        fs::remove_all(folder_);
    }
    void Put(const std::string &built, const std::string &name) {
        // copy_file fails if the target exists, so each name may be used only once per test.
        fs::copy_file(kBuilt / built, folder_ / name);
    }
    void Touch(const std::string &name, const std::string &bytes = "x") {
        // Writes arbitrary bytes. Used for files that are not libraries, for pictures, and for
        // cut-off copies.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const PluginEntry &entry : PluginTable())
            names.push_back(entry.name);
        return names;
    }
    fs::path folder_;
};

TEST_F(PluginLoader, EmptyOrMissingFolderKeepsTheThreeTools) {
    // The three built-in tools stay first whatever the folder holds. A folder that does not exist
    // is no error, and the table is left as it was.
    ScanPlugins(folder_.string());
    EXPECT_EQ(PluginTable().size(), 3u);
    EXPECT_EQ(PluginPageEntries(), (std::vector<int>{0, 1, 2}));
    ScanPlugins((folder_ / "absent").string());
    EXPECT_EQ(PluginTable().size(), 3u);
}

TEST_F(PluginLoader, OnlyLoadableSharedObjectsBecomeEntries) {
    Put("full_plugin.so", "meteo.so");
    Put("name_only_plugin.so", "NOM.SO"); // suffix compared in lower case
    Put("full_plugin.so", "meteo.so.bak");
    Touch("notes.so.txt");
    Touch("broken.so", "not a library at all"); // skipped without a crash
    Put("no_export_plugin.so", "autre.so");     // loads, but names no plug-in: skipped
    fs::create_directory(folder_ / "dir.so");
    // The trailing slash on the folder is accepted. Of the seven items, only meteo.so and NOM.SO
    // are expected to become entries, and NOM.SO's entry comes before meteo.so's, the same order
    // as the byte order of the two names.
    ScanPlugins(folder_.string() + "/");
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Navi-Kit GPSQuickFix", "Ephemeride Cleaner",
                                        "Navigate3 File Deleter", "Seulement un nom", "Plugin Météo"}));

    // A library that exports only a name still becomes a full entry, with empty version,
    // information and email texts.
    const PluginEntry &nameOnly = PluginTable()[3];
    EXPECT_EQ(nameOnly.fileName, "NOM.SO");
    EXPECT_EQ(nameOnly.version, "");
    EXPECT_EQ(nameOnly.information, "");
    EXPECT_EQ(nameOnly.email, "");
    EXPECT_TRUE(nameOnly.external);

    const PluginEntry &full = PluginTable()[4];
    EXPECT_EQ(full.version, "2.1.0");
    EXPECT_EQ(full.information, "Affiche la météo sur le GPS"); // Windows-1252 read as such
    EXPECT_EQ(full.email, "meteo@geo.fr") << "an unterminated text stops at its symbol's end";
    // A library entry has no executable; the built-in tools are described as internal instead, as
    // InformationText shows.
    EXPECT_EQ(full.executable, "");
    EXPECT_TRUE(full.listed && full.usable && full.external);
}

// Entry 3 is listed when it exists; later entries only with their picture, and the rows say which
// entry each one is.
TEST_F(PluginLoader, PageRowsFollowThePicturesPresent) {
    // Three copies added to the three tools give six entries, with entries 3 to 5 in the order
    // a_first, b_second, c_third.
    Put("name_only_plugin.so", "a_first.so");
    Put("full_plugin.so", "b_second.so");
    Put("full_plugin.so", "c_third.so");
    ScanPlugins(folder_.string());
    ASSERT_EQ(PluginTable().size(), 6u);
    // The picture path is the library's path with ".png" in place of ".so".
    EXPECT_EQ(PluginPicturePath(PluginTable()[5]), folder_.string() + "/c_third.png");
    EXPECT_EQ(PluginPageEntries(), (std::vector<int>{0, 1, 2, 3}));
    // The pictures are added after the scan, and the rows change anyway, so PluginPageEntries
    // looks for the pictures at each call.
    Touch("c_third.png");
    EXPECT_EQ(PluginPageEntries(), (std::vector<int>{0, 1, 2, 3, 5}));
    Touch("b_second.png");
    EXPECT_EQ(PluginPageEntries(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The built-in tool's text has no Email line and says "NaviKit Interne". An external entry adds an
// Email line and says "Programme Externe". Lines are joined by "\r\n", and a blank line comes
// before the executable line.
TEST_F(PluginLoader, InformationText) {
    EXPECT_EQ(
        PluginInformationText(PluginTable()[0]),
        "Nom\t\t\t: Navi-Kit GPSQuickFix\r\nVersion\t\t\t: 0.0.1\r\nCommentaire\t\t: Permet de mettre à jour "
        "les Fichiers Ephéméride des Tomtoms\r\n\r\nExécutable\t\t: NaviKit Interne");
    PluginEntry library;
    library.name = "N";
    library.version = "V";
    library.information = "C";
    library.email = "E";
    library.external = true;
    EXPECT_EQ(PluginInformationText(library),
              "Nom\t\t\t: N\r\nVersion\t\t\t: V\r\nCommentaire\t\t: C\r\nEmail\t\t\t: "
              "E\r\n\r\nExécutable\t\t: Programme Externe");
}

// Reads the whole file as raw bytes, so a copy can be cut at any byte count.
std::string Bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files that end a loader: a constructor that aborts, an IFUNC DllVersion whose resolver aborts, a
// DllName in a segment without read permission, a cut-off library and text named like a library.
// Nothing of them runs; what can be read is listed.
TEST_F(PluginLoader, HostileFilesAreReadWithoutRunningThem) {
    Put("abort_plugin.so", "a_abort.so");
    Put("ifunc_plugin.so", "b_ifunc.so");
    Put("unreadable_plugin.so", "c_unreadable.so");
    const std::string full = Bytes(kBuilt / "full_plugin.so");
    Touch("d_truncated.so", full.substr(0, full.size() / 2));
    Touch("x.so", "Ceci n'est pas une bibliothèque.\n");
    Put("full_plugin.so", "e_meteo.so");
    ScanPlugins(folder_.string());
    // Only the aborting library, the IFUNC library and the full library add entries. The
    // unreadable, truncated and text files add none. Reaching these checks at all shows that the
    // aborting constructor never ran.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Navi-Kit GPSQuickFix", "Ephemeride Cleaner",
                                                 "Navigate3 File Deleter", "Arret au chargement",
                                                 "Plugin IFUNC", "Plugin Météo"}));
    ASSERT_EQ(PluginTable().size(), 6u);
    EXPECT_EQ(PluginTable()[3].version, "6.6.6");
    EXPECT_EQ(PluginTable()[4].version, "") << "an IFUNC is code, not a text";
}

TEST(PluginFile, TextsOutsideTheReadableFileBytesAreAbsent) {
    // This library loads, even though the bytes holding its DllName are not readable.
    os::Library unreadable((kBuilt / "unreadable_plugin.so").string());
    ASSERT_TRUE(unreadable.Loaded());
    // The string is filled beforehand, so the next checks show that a failed read empties it.
    std::string text = "avant";
    EXPECT_FALSE(unreadable.ExportedText("DllName", kPluginTextCap, text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(unreadable.ExportedText("DllVersion", kPluginTextCap, text));
    EXPECT_EQ(text, "1.0");
    EXPECT_FALSE(unreadable.ExportedText("DllEmail", kPluginTextCap, text));

    os::Library ifunc((kBuilt / "ifunc_plugin.so").string());
    // DllVersion here is an IFUNC, so it yields no text. The cap passed as 6 limits the name to
    // its first six bytes.
    EXPECT_FALSE(ifunc.ExportedText("DllVersion", kPluginTextCap, text));
    ASSERT_TRUE(ifunc.ExportedText("DllName", 6, text));
    EXPECT_EQ(text, "Plugin") << "no further than asked";
}

// A cut-off library gives its true name or nothing, wherever it is cut.
TEST(PluginFile, TruncatedLibrariesNeverGiveOtherBytes) {
    const std::string full = Bytes(kBuilt / "full_plugin.so");
    // Sizes 52 and 64 are the ELF header sizes for 32-bit and 64-bit files, so the cuts fall
    // inside the header, at its end, and deep in the body.
    ASSERT_GT(full.size(), 1000u);
    char pattern[] = "/tmp/navikit-plugin-cut-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    for (size_t size : {size_t{1}, size_t{4}, size_t{52}, size_t{64}, size_t{300}, full.size() / 2,
                        full.size() - 64, full.size() - 1}) {
        SCOPED_TRACE(size);
        const fs::path cut = folder / "cut.so";
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << full.substr(0, size);
        os::Library library(cut.string());
        std::string text;
        // Loading may fail or succeed at any size; whenever a text is returned, it must be the
        // exact name. ExportedText gives the raw bytes, with "\xE9" where the table entry shows
        // the converted "é".
        if (library.ExportedText("DllName", kPluginTextCap, text)) {
            EXPECT_EQ(text, "Plugin M\xE9t\xE9o");
        }
    }
    fs::remove_all(folder);
}

// Only a shared object of this machine: the same library marked for another machine, or as a
// program, is no plug-in.
TEST(PluginFile, OnlySharedObjectsOfThisMachine) {
    const std::string full = Bytes(kBuilt / "full_plugin.so");
    char pattern[] = "/tmp/navikit-plugin-kind-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path same = folder / "same.so";
    std::ofstream(same, std::ios::binary) << full;
    EXPECT_TRUE(os::Library(same.string()).Loaded());
    std::string other = full;
    // Byte 18 starts the ELF e_machine field. Flipping one bit of it names another machine.
    other[18] = static_cast<char>(other[18] ^ 0x40); // e_machine
    const fs::path foreign = folder / "foreign.so";
    std::ofstream(foreign, std::ios::binary) << other;
    EXPECT_FALSE(os::Library(foreign.string()).Loaded());
    std::string program = full;
    // Byte 16 is e_type. The value 2 marks a program instead of a shared object, and that file
    // must not load either.
    program[16] = 2; // e_type ET_EXEC
    const fs::path executable = folder / "program.so";
    std::ofstream(executable, std::ios::binary) << program;
    EXPECT_FALSE(os::Library(executable.string()).Loaded());
    fs::remove_all(folder);
}

} // namespace
