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

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh temporary root with an "in" folder of two source files; TearDown removes
// the root with its cabinets, extracted output, captured errors and the tool's home.
class ToolsCli : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/navikit-cab-cli-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "in");
        // Ten digits and a newline make the 11 bytes the list test expects for this member.
        std::ofstream(root_ / "in" / "ee_meta.txt", std::ios::binary) << "1702400000\n";
        // 70000 bytes exceed the 32768 one cabinet data block holds, so extraction must join
        // several blocks; the non-ASCII name must also come back byte for byte.
        std::ofstream(root_ / "in" / "café.txt", std::ios::binary) << std::string(70000, 'e');
    }
    void TearDown() override { fs::remove_all(root_); }

    // gcab runs inside "in" so members are stored by bare name in the given order, which numbers
    // them 1 and 2; options such as "-z" go in before the cabinet path.
    fs::path MakeCab(const std::string &name, const std::string &options) {
        const fs::path cab = root_ / name;
        const std::string command = "cd '" + (root_ / "in").string() + "' && gcab -c -n " + options + " '" +
                                    cab.string() + "' ee_meta.txt café.txt";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return cab;
    }
    // Runs navikit-cli with a home of our own; the exit status, output and errors apart.
    int Cli(const std::string &args, std::string &out, std::string &err) {
        // Standard error goes to a file that is read back afterwards, while RunShell returns
        // standard output; HOME points into the root so the plug-in test can put its plug-in under
        // root/Documents.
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
    // One tab-separated row per member: number, size in bytes, name.
    EXPECT_EQ(out, "1\t11\tee_meta.txt\n2\t70000\tcafé.txt\n");

    ASSERT_EQ(Cli("cab extract '" + cab.string() + "' '" + (root_ / "out").string() + "'", out, err), 0)
        << err;
    EXPECT_EQ(out, "");
    for (const char *name : {"ee_meta.txt", "café.txt"})
        EXPECT_EQ(ReadFile(root_ / "out" / name), ReadFile(root_ / "in" / name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "out"), fs::directory_iterator()), 2);
}

// Writes the low `count` bytes of value, least significant first; value 0x1503 with count 2 gives
// 0x03 then 0x15. at + count must stay within the string, since operator[] is not checked.
void PutLe(std::string &bytes, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Each broken cabinet gives exactly the box of its code on standard error, and nothing is written.
TEST_F(ToolsCli, BrokenCabinetsGiveTheTextOfTheirCode) {
    // Every broken case is made from this uncompressed cabinet; the checks below stop the test
    // before fixed offsets are patched into a layout other than the expected one.
    const std::string stored = ReadFile(MakeCab("stored.cab", ""));
    ASSERT_GT(stored.size(), 72u);
    // gcab's layout: header (36), one folder (8), then file 1 at 44 ("ee_meta.txt"), file 2 at 72.
    ASSERT_EQ(stored.substr(44 + 16, 12), std::string("ee_meta.txt\0", 12));
    // Each call copies the stored bytes, so patches never pile up from one case to the next.
    auto patched = [&stored](size_t at, uint32_t value, int count) {
        std::string cab = stored;
        PutLe(cab, at, value, count);
        return cab;
    };
    // Offsets: 28 is the header's file count; 42 is the folder's compression type, 6 bytes into
    // the folder at 36, where 2 and 3 pick Quantum and LZX and 0x1503 adds a non-zero upper byte
    // to type 3; 72 + 4 is the second file's offset in the folder, after its 4-byte size, so 0
    // makes it start where the first file does.
    const struct {
        const char *what;
        std::string bytes;
        const char *text;
    } cases[] = {
        {"one byte appended", stored + "x", "Erreur: Problème sur la taille du fichier CAB"},
        {"no file in the header", patched(28, 0, 2),
         "Erreur: Aucun fichier dans l'entête (Entête non valide)"},
        {"MSZIP by gcab -z", ReadFile(MakeCab("zip.cab", "-z")),
         "Erreur: Format non supporte par cette version (MSZIP)"},
        {"Quantum", patched(42, 2, 2), "Erreur: Format non supporte par cette version (Quantum)"},
        {"LZX", patched(42, 3, 2), "Erreur: Format non supporte par cette version (LZX)"},
        {"LZX with its window size", patched(42, 0x1503, 2), "Erreur: Fatale Erreur de compression du CAB"},
        {"second file over the first", patched(72 + 4, 0, 4),
         "Erreur: Fichiers du CAB qui se chevauchent (CAB non valide)"},
    };
    // The output folder is removed before each case so the check after the run sees only what that
    // run wrote.
    const fs::path out = root_ / "out";
    for (const auto &c : cases) {
        const fs::path cab = root_ / "broken.cab";
        std::ofstream(cab, std::ios::binary | std::ios::trunc) << c.bytes;
        fs::remove_all(out);
        std::string stdOut, err;
        EXPECT_EQ(Cli("cab extract '" + cab.string() + "' '" + out.string() + "'", stdOut, err), 1) << c.what;
        EXPECT_EQ(err, std::string("Geomundo Navi-Kit V3.4.2 [Error]: ") + c.text + "\n") << c.what;
        EXPECT_EQ(stdOut, "") << c.what;
        // The folder may or may not be created; either way it must hold no file.
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << c.what << ": nothing written";
    }
}

TEST_F(ToolsCli, MissingCabinetSaysSo) {
    std::string out, err;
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
    // The test plug-in library goes into the scratch home's plug-in folder, with a .png file of
    // the same stem beside it.
    fs::copy_file(fs::path(NAVIKIT_TEST_PLUGINS) / "full_plugin.so", plugins / "meteo.so");
    std::ofstream(plugins / "meteo.png", std::ios::binary) << "png";
    ASSERT_EQ(Cli("plugins", out, err), 0) << err;
    // The built-in rows stay first and unchanged, and the user's row comes after them.
    EXPECT_EQ(out.substr(0, builtIn.size()), builtIn);
    EXPECT_NE(
        out.find("\tPlugin Météo\t2.1.0\tAffiche la météo sur le GPS\tmeteo@geo.fr\tProgramme Externe\n"),
        std::string::npos)
        << out;
}

} // namespace
