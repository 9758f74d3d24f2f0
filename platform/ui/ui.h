// The program's windowing layer. Modules see only this API, never a toolkit type.
#pragma once

#include <string>

namespace ui {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Error, Info, Question };
enum Answer { AnswerOk = 1, AnswerYes = 6, AnswerNo = 7 };

// Modal message box; tests answer it through the scriptable answerer.
int MessageRequester(const std::string &title, const std::string &text, Buttons buttons, Icon icon);

} // namespace ui
