// Plug-in loader: which files of the folder become entries, their texts, and the page's rows.
#include "includes/plugins_maincontrole.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path kBuilt = NAVIKIT_TEST_PLUGINS;

class PluginLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetPlugins();
        char pattern[] = "/tmp/navikit-plugins-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override {
        ResetPlugins();
        fs::remove_all(folder_);
    }
    void Put(const std::string &built, const std::string &name) {
        fs::copy_file(kBuilt / built, folder_ / name);
    }
    void Touch(const std::string &name, const std::string &bytes = "x") {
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
    ScanPlugins(folder_.string() + "/");
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Navi-Kit GPSQuickFix", "Ephemeride Cleaner",
                                        "Navigate3 File Deleter", "Seulement un nom", "Plugin Météo"}));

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
    EXPECT_EQ(full.executable, "");
    EXPECT_TRUE(full.listed && full.usable && full.external);
}

// Entry 3 is listed when it exists; later entries only with their picture, and the rows say which
// entry each one is.
TEST_F(PluginLoader, PageRowsFollowThePicturesPresent) {
    Put("name_only_plugin.so", "a_first.so");
    Put("full_plugin.so", "b_second.so");
    Put("full_plugin.so", "c_third.so");
    ScanPlugins(folder_.string());
    ASSERT_EQ(PluginTable().size(), 6u);
    EXPECT_EQ(PluginPicturePath(PluginTable()[5]), folder_.string() + "/c_third.png");
    EXPECT_EQ(PluginPageEntries(), (std::vector<int>{0, 1, 2, 3}));
    Touch("c_third.png");
    EXPECT_EQ(PluginPageEntries(), (std::vector<int>{0, 1, 2, 3, 5}));
    Touch("b_second.png");
    EXPECT_EQ(PluginPageEntries(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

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

} // namespace
