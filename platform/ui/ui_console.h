// Console mode of the windowing layer, for the terminal tools: the boxes the program would show
// are written on standard error instead, so that no message is lost without a screen.
#pragma once

namespace ui {

// On: every message box prints "title: text" on standard error (one line per line of the text)
// and takes its default answer (Ok, No, Cancel) unless a scripted one is queued; file dialogs
// answer "" (cancelled). Off by default.
void SetConsoleMode(bool on);

} // namespace ui
