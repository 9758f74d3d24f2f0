// Real message boxes and file dialogs as the user sees them: in French whatever the session's
// locale, with each file type shown once and the documents folder as the starting place.
#include "os_test_env.h"

#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace t = ui::test;

namespace {

// Puts a "|" between texts but not before the first, so {"Oui", "Non"} gives "Oui|Non" and an
// empty list gives "". The parent then searches this one line for button words.
std::string Joined(const std::vector<std::string> &texts) {
    std::string joined;
    for (const std::string &text : texts)
        joined += (joined.empty() ? "" : "|") + text;
    return joined;
}

// Every test runs with HOME pointed at a fresh temporary folder, so the documents folder the
// dialogs should start in is a known path under it.
class RealDialogs : public ::testing::Test {
  protected:
    // Scripted mode is off, so requesters open real dialogs, which are recorded in
    // RealDialogsSeen. The answerer replies to them with AnswerYes. The documents folder is
    // created before any dialog opens because the tests expect dialogs to start there.
    void SetUp() override {
        ASSERT_TRUE(ui::Initialise(0, nullptr));
        ui::ResetForTests();
        t::SetScriptedMode(false);
        t::AnswerRealDialogs(ui::AnswerYes);
        std::filesystem::create_directories(documents());
    }
    void TearDown() override { ui::ResetForTests(); }

    // Recomputed from home_ on each call, so it matches the HOME value that the dialogs read.
    std::string documents() const { return home_.path() + "/Documents"; }

    ostest::TempFolder home_;
    // Declared after home_, and members are built in declaration order, so home_.path() already
    // exists when these two are constructed.
    ostest::ScopedEnv homeEnv_{"HOME", home_.path()};
    ostest::ScopedEnv configEnv_{"XDG_CONFIG_HOME", home_.path() + "/config"};
};

// Played by a child started with a given LANG: shows a real question box and a real save dialog and
// prints what their buttons and labels say.
TEST(FrenchDialogsChild, Run) {
    // Only a child started with a role does the work. In an ordinary run this test skips.
    if (ostest::ChildRole().empty()) GTEST_SKIP() << "only run as a child";
    ASSERT_TRUE(ui::Initialise(0, nullptr));
    ui::ResetForTests();
    t::SetScriptedMode(false);
    t::AnswerRealDialogs(ui::AnswerYes);
    EXPECT_EQ(ui::MessageRequester("Geomundo Navi-Kit V3.4.2", "Voulez-vous fermer le logiciel Navi-Kit?",
                                   ui::Buttons::YesNo, ui::Icon::Question),
              ui::AnswerYes);
    EXPECT_EQ(ui::SaveFileRequester("Sauvegarde des Informations", "/tmp/rapport.txt", "Texte (*.txt)|*.txt"),
              "");
    const std::vector<t::RealDialog> &seen = t::RealDialogsSeen();
    // The first record is the question box and the second is the save dialog. The parent depends
    // on this order through the "question: " and "sauvegarde: " lines.
    ASSERT_EQ(seen.size(), 2u);
    std::cout << "question: " << Joined(seen[0].buttons) << "\n";
    std::cout << "sauvegarde: " << Joined(seen[1].buttons) << " / " << Joined(seen[1].labels) << "\n";
}

TEST(FrenchDialogs, QtOwnButtonsAreFrenchWhateverTheLocale) {
    for (const char *lang : {"C", "fr_FR.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(lang);
        // LC_ALL, LC_MESSAGES and LANGUAGE outrank LANG in locale lookup, which is why they are
        // named here beside LANG. Only LANG varies between the three runs.
        const ostest::ChildResult child = ostest::RunChildRole(
            "FrenchDialogsChild.Run", "dialogs", {{"LANG", lang}}, {"LC_ALL", "LC_MESSAGES", "LANGUAGE"});
        ASSERT_EQ(child.exitCode, 0) << child.output;
        // Searches for a newline followed by the prefix, so only a match at the start of a line
        // counts. It returns that line without its newline. If the line is missing it returns "",
        // and the EXPECTs below then fail and print the empty line.
        const auto line = [&](const std::string &start) {
            const size_t at = child.output.find("\n" + start);
            if (at == std::string::npos) return std::string();
            return child.output.substr(at + 1, child.output.find('\n', at + 1) - at - 1);
        };
        const std::string question = line("question: ");
        EXPECT_NE(question.find("Oui"), std::string::npos) << question;
        EXPECT_NE(question.find("Non"), std::string::npos) << question;
        // Only the English "Yes" is ruled out for the question box. The save dialog is checked
        // against a longer list of English labels below.
        EXPECT_EQ(question.find("Yes"), std::string::npos) << question;
        const std::string save = line("sauvegarde: ");
        EXPECT_NE(save.find("Annuler"), std::string::npos) << save;
        for (const char *english : {"Cancel", "Save", "Look in", "File name", "Files of type"})
            EXPECT_EQ(save.find(english), std::string::npos) << english << " in " << save;
    }
}

TEST_F(RealDialogs, SaveDialogShowsEachFileTypeOnceAndStartsInTheDocuments) {
    // The answerer picks no file here, so the requester returns an empty path.
    EXPECT_EQ(
        ui::SaveFileRequester("Sauvegarde des Informations", "tomtom_GO 720.txt", "Texte (*.txt)|*.txt"), "");
    ASSERT_EQ(t::RealDialogsSeen().size(), 1u);
    const t::RealDialog &dialog = t::RealDialogsSeen()[0];
    EXPECT_EQ(dialog.kind, t::BoxKind::SaveFile);
    EXPECT_EQ(dialog.title, "Sauvegarde des Informations");
    // The label already carries its pattern in brackets, so the filter shows "Texte (*.txt)" once
    // rather than appending "(*.txt)" a second time.
    EXPECT_EQ(dialog.filters, std::vector<std::string>{"Texte (*.txt)"});
    EXPECT_EQ(dialog.folder, documents());
    EXPECT_EQ(dialog.fileName, "tomtom_GO 720.txt");
    // The script's record keeps what the caller gave.
    ASSERT_EQ(t::ShownBoxes().size(), 1u);
    // ShownBoxes keeps the raw "label|pattern" string, while the real dialog shows the rewritten
    // filter.
    EXPECT_EQ(t::ShownBoxes()[0].pattern, "Texte (*.txt)|*.txt");
}

TEST_F(RealDialogs, FileTypesAndStartFolders) {
    ostest::TempFolder elsewhere;
    const struct {
        const char *defaultFile;
        const char *pattern;
        std::vector<std::string> filters;
        std::string folder;
        const char *fileName;
    } cases[] = {
        {"",
         "Archives ZIP|*.zip;*.7zip|Tous les fichiers|*.*",
         {"Archives ZIP (*.zip *.7zip)", "Tous les fichiers (*.*)"},
         documents(),
         ""},
        // Brackets that disagree with the patterns give way to the real ones.
        {"pack.zip", "Archives (*.zip)|*.7zip;*.zip", {"Archives (*.7zip *.zip)"}, documents(), "pack.zip"},
        {"", "*.ov2|*.ov2", {"*.ov2"}, documents(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        // The check below counts how much RealDialogsSeen grows, so these cases do not depend on
        // that list being cleared between them.
        t::ClearShownBoxes();
        const size_t before = t::RealDialogsSeen().size();
        EXPECT_EQ(ui::OpenFileRequester("POI Installeur", c.defaultFile, c.pattern), "");
        ASSERT_EQ(t::RealDialogsSeen().size(), before + 1);
        const t::RealDialog &dialog = t::RealDialogsSeen().back();
        EXPECT_EQ(dialog.kind, t::BoxKind::OpenFile);
        EXPECT_EQ(dialog.filters, c.filters);
        EXPECT_EQ(dialog.folder, c.folder);
        EXPECT_EQ(dialog.fileName, c.fileName);
    }
    // A full path keeps its own folder.
    EXPECT_EQ(ui::SaveFileRequester("Rapport", elsewhere.File("rapport.txt"), "Texte|*.txt"), "");
    // The directory part of the given path becomes the start folder in place of the documents
    // folder, and only the bare name is kept as the file name.
    EXPECT_EQ(t::RealDialogsSeen().back().folder, elsewhere.path());
    EXPECT_EQ(t::RealDialogsSeen().back().fileName, "rapport.txt");
}

} // namespace
