// Test driver of the windowing layer: GUI tests act as a user would (clicks, typing, menus, keys,
// mouse over pictures, tray clicks) and read back what the windows show. The actions go through
// the toolkit's own input path, so the program receives the events it would get from a person.
// Message boxes and file dialogs are answered from a script and recorded.
#pragma once

#include "platform/ui/ui.h"

#include <string>
#include <vector>

namespace ui::test {

// Same as ui::ResetForTests: every window, gadget, image and queued event goes; answerer reset.
inline void ResetForTests() {
    ui::ResetForTests();
}

// ---- Answerer of message boxes and file dialogs ----------------------------------------------

enum class BoxKind { Message, OpenFile, SaveFile, Path };

// One box or dialog the program showed.
struct ShownBox {
    BoxKind kind = BoxKind::Message;
    std::string title;
    std::string text; // message text (message boxes)
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    std::string pattern;     // file dialogs: the pattern as given
    std::string defaultFile; // file dialogs: the default file or folder as given
    int answer = 0;          // message boxes: the answer returned
    std::string fileAnswer;  // dialogs: the path returned
    bool scripted = false;   // true when a queued answer was used
};

// Next message box gets this answer (AnswerOk, AnswerYes, AnswerNo, AnswerCancel).
void QueueAnswer(int answer);
// Next file or folder dialog returns this path ("" = cancelled).
void QueueFileAnswer(const std::string &path);
// Scripted mode (on after ResetForTests): a box without a queued answer returns its default
// (Ok, No, Cancel, "") instead of waiting for a person; it is recorded as unscripted.
void SetScriptedMode(bool on);
// Every box shown since the last clear, oldest first.
const std::vector<ShownBox> &ShownBoxes();
// Forgets the record and any queued answers.
void ClearShownBoxes();
// Queued answers not used yet.
int PendingAnswers();

// What a real message box or file dialog (not answered from the script) showed on screen.
struct RealDialog {
    BoxKind kind = BoxKind::Message;
    std::string title;
    std::vector<std::string> buttons; // button texts without their mnemonic marks
    std::vector<std::string> labels;  // label texts (file dialogs: "Look in:", "File name:" ...)
    std::vector<std::string> filters; // file dialogs: the entries of the file type list
    std::string folder;               // file dialogs: the folder shown, without a trailing "/"
    std::string fileName;             // file dialogs: the text of the name field
};
// From now on every real box or dialog (scripted mode off, nothing queued) is read as it comes up
// and then answered as a person would: a message box with `answer`, a file dialog cancelled.
void AnswerRealDialogs(int answer);
// Real boxes and dialogs read so far, oldest first.
const std::vector<RealDialog> &RealDialogsSeen();

// ---- Acting as the user ------------------------------------------------------------------------

// Clicks a button, image button or check box (false when missing, hidden or disabled).
bool ClickGadget(int gadget);
// Replaces a text field's or editor's content as if typed (emits the change event).
bool TypeGadgetText(int gadget, const std::string &text);
// Chooses a row of a combo box or list as with the mouse (left click / change events).
bool SelectGadgetItem(int gadget, int item);
// Double-clicks a row of a list.
bool DoubleClickGadgetItem(int gadget, int item);
// Right-clicks a row of a list (selects it first), as to open a context menu.
bool RightClickGadgetItem(int gadget, int item);
// Flips the tick box of a list row.
bool ToggleGadgetItem(int gadget, int item);
// Moves a trackbar as with the mouse.
bool MoveTrackBar(int gadget, int value);
// Chooses an item of the window's menu bar (false when missing or disabled).
bool PostMenu(int win, int item);
// Chooses an item of the popup menu shown last (false when missing or disabled).
bool ChoosePopupItem(int item);
// Number of the popup menu shown last, -1 when none; cleared by ChoosePopupItem.
int LastPopupMenu();
// Presses the close box of the window.
bool PostClose(int win);
// Presses a key combination (kShortcutControl | 'D', kShortcutF1, kShortcutReturn ...) in the
// window, through the toolkit's shortcut handling.
bool PostKey(int win, int shortcut);
// Moves the mouse to (x, y) of the window's inner area (over whatever gadget lies there).
bool PostMouseMove(int win, int x, int y);
// Left click (press and release) at (x, y) of the window's inner area.
bool PostLeftClick(int win, int x, int y);
// Mouse leaves the window.
bool PostMouseLeave(int win);
// Double click on the tray icon.
bool PostTrayDoubleClick(int tray);
// Right click on the tray icon.
bool PostTrayRightClick(int tray);
// Resizes the window as the user would (inner events follow).
bool PostResize(int win, int w, int h);

// ---- Reading what is shown ---------------------------------------------------------------------

// Kind of each queued event not read yet, oldest first.
std::vector<int> QueuedEvents();
std::string GadgetText(int gadget);
int GadgetState(int gadget);
// Not hidden by the program (independent of the window being shown).
bool GadgetVisible(int gadget);
bool GadgetEnabled(int gadget);
// Tool tip text.
std::string GadgetToolTip(int gadget);
// Rows of a list or combo box (columns joined with '\n').
std::vector<std::string> GadgetItems(int gadget);
// Font family and point size of a gadget.
std::string GadgetFontFamily(int gadget);
// Multi-line text: number of the first line in view (0 when shown from its top); -1 for another gadget.
int EditorFirstVisibleLine(int gadget);
// Multi-line text: x (in its viewport, as laid out on screen) where character `column` of line `line`
// starts; -1 when there is no such line.
int EditorTextX(int gadget, int line, int column);
// Saves what the window shows (frame excluded, menu and status bars included) as a PNG picture.
bool SaveWindowPicture(int win, const std::string &path);
// Gadgets of the window, in number order.
std::vector<int> WindowGadgets(int win);
// Pixel of the picture shown by an image gadget (or image button), 0 outside.
Colour GadgetImagePixel(int gadget, int x, int y);
// Gadget whose area contains (x, y) of the window, topmost first; -1 when none.
int GadgetAt(int win, int x, int y);
// Titles of the window's menu bar in order, as written ("&Fichier", ...), right-justified last.
std::vector<std::string> MenuTitles(int win);
// Title shown at the right end of the menu bar, "" when none.
std::string RightJustifiedTitle(int win);
// True when the right-justified title really lies right of every other title on screen.
bool RightTitleAtRightEdge(int win);
// Item of a menu (menu bar or popup): exists / enabled / text / has an icon.
bool MenuItemExists(int menu, int item);
bool MenuItemEnabled(int menu, int item);
std::string MenuItemText(int menu, int item);
bool MenuItemHasIcon(int menu, int item);
// Item text as the menu shows it: "&&" read as "&", mnemonic marks and the shortcut part left out.
std::string MenuItemShownText(int menu, int item);
// Letter that the item's mnemonic underlines, "" when none.
std::string MenuItemMnemonic(int menu, int item);
// Item numbers of a menu, in order (separators as -1), title by title for a menu bar.
std::vector<int> MenuItems(int menu);
// Status bar text of the window.
std::string StatusBarText(int win);
bool WindowVisible(int win);
bool WindowEnabled(int win);
bool WindowMaximised(int win);
bool WindowMinimised(int win);
bool WindowStaysOnTop(int win);
// Opacity as set, 0..255.
int WindowOpacity(int win);
// Background colour of the inner area as set, -1 when none.
std::int64_t WindowColour(int win);
// Tray icon: exists / tool tip / picture pixel.
bool TrayExists(int tray);
std::string TrayToolTip(int tray);
// Timers running for the window, with their periods.
bool TimerRunning(int win, int timer, int *periodMs = nullptr);
// Shortcuts of the window: true when the combination is bound, with its menu item.
bool ShortcutBound(int win, int shortcut, int *menuItem = nullptr);

} // namespace ui::test
