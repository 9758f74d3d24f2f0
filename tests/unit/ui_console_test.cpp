// Console mode of the windowing layer: the terminal tools write the boxes on standard error.
#include "platform/ui/ui.h"
#include "platform/ui/ui_console.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

namespace {

// Console mode is switched on before each test and off again in TearDown, so it does not leak into
// later tests.
class ConsoleMode : public testing::Test {
  protected:
    void SetUp() override { ui::SetConsoleMode(true); }
    void TearDown() override { ui::SetConsoleMode(false); }
};

} // namespace

// Standard error gets the title, a colon and the text, with CR LF and a lone CR turned into LF and
// exactly one final newline. The answer returned is the default of the box: Ok, No or Cancel.
TEST_F(ConsoleMode, BoxesPrintTitleAndTextOnStandardErrorWithTheirDefaultAnswer) {
    const struct {
        ui::Buttons buttons;
        const char *text;
        int answer;
        const char *printed;
    } cases[] = {
        {ui::Buttons::Ok, "Aucun dispositif GPS trouvé.", ui::AnswerOk,
         "Navi-Kit [Erreur]: Aucun dispositif GPS trouvé.\n"},
        {ui::Buttons::YesNo, "Erreur Fatale: fichier absent\r\n\r\nVoulez-vous, voir?", ui::AnswerNo,
         "Navi-Kit [Erreur]: Erreur Fatale: fichier absent\n\nVoulez-vous, voir?\n"},
        {ui::Buttons::OkCancel, "ligne 1\rligne 2\n", ui::AnswerCancel,
         "Navi-Kit [Erreur]: ligne 1\nligne 2\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        const int answer = ui::MessageRequester("Navi-Kit [Erreur]", c.text, c.buttons, ui::Icon::Error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(answer, c.answer);
    }
}

// In console mode a file dialog prints nothing and returns an empty path, which callers read as
// cancelled.
TEST_F(ConsoleMode, FileDialogsAreCancelled) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui::SaveFileRequester("Enregistrer", "/tmp/rapport.txt", "Texte|*.txt"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
