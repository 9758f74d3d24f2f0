// The program's windowing layer. Modules see only this API, never a toolkit type.
//
// The model: windows, gadgets (controls), menus, images, fonts and tray icons are known by numbers
// that the program chooses (any int >= 0), or by a fresh number handed out when `Any` is passed.
// Creating an object with a number in use replaces the old object. Every call runs on the main
// thread. Events are queued by the layer and read one at a time with `WaitWindowEvent`, then the
// accessors (`EventWindow`, `EventGadget`, `EventMenu`, `EventType`, `EventTimer`) describe the
// event last returned.
//
// Coordinates of gadgets and of the mouse are relative to the window's inner area: the part below
// the menu bar and above the status bar. `WindowWidth`/`WindowHeight` give that area.
//
// Colours are Windows colour values 0x00BBGGRR (`RGB(r, g, b)`), so the values written in the
// program's tables (0xC0730E, ...) can be used as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// ---------------------------------------------------------------------------------------------
// Message boxes (kept first: other modules already call this signature).

enum class Buttons { Ok, YesNo, YesNoCancel, OkCancel };
enum class Icon { None, Error, Info, Question, Warning };
enum Answer { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

// Modal message box; tests answer it through the scriptable answerer. Called off the main thread,
// it shows nothing and gives the default answer (Ok, No, Cancel).
int MessageRequester(const std::string &title, const std::string &text, Buttons buttons, Icon icon);

// File dialog for opening: returns the chosen path, or "" when cancelled. Pattern in the
// "Name|*.a;*.b|Other|*.*" form; patternPosition chooses the filter shown first.
std::string OpenFileRequester(const std::string &title, const std::string &defaultFile,
                              const std::string &pattern, int patternPosition = 0);
// File dialog for saving: returns the chosen path, or "" when cancelled.
std::string SaveFileRequester(const std::string &title, const std::string &defaultFile,
                              const std::string &pattern, int patternPosition = 0);
// Folder chooser: returns the chosen folder (ending in "/"), or "" when cancelled.
std::string PathRequester(const std::string &title, const std::string &initialPath);

// ---------------------------------------------------------------------------------------------
// Start and shared values.

constexpr int Any = -1;        // pass as a number to get a fresh one back
constexpr int Default = -1;    // "keep as it is" for sizes and positions, "default" for fonts
constexpr int Ignore = -65536; // leave this coordinate unchanged (ResizeGadget, ResizeWindow)

using Colour = std::uint32_t; // 0x00BBGGRR; drawing colours are opaque

constexpr Colour RGB(int r, int g, int b) {
    return static_cast<Colour>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}
// Colour with an alpha channel for images that carry one (255 = opaque).
constexpr Colour RGBA(int r, int g, int b, int a) {
    return RGB(r, g, b) | (static_cast<Colour>(a & 255) << 24);
}
constexpr int Red(Colour c) {
    return static_cast<int>(c & 255);
}
constexpr int Green(Colour c) {
    return static_cast<int>((c >> 8) & 255);
}
constexpr int Blue(Colour c) {
    return static_cast<int>((c >> 16) & 255);
}
constexpr int Alpha(Colour c) {
    return static_cast<int>((c >> 24) & 255);
}

// Creates the toolkit application once (later calls do nothing); false, with nothing created, when
// there is no display at all (no DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM).
bool Initialise(int argc, char **argv);
// Frees every window, gadget, menu, tray icon, image and font, then ends the toolkit application.
void Shutdown();
// True once Initialise has run.
bool IsInitialised();
// Application icon for every window and the task bar, from an image number.
void SetApplicationIcon(int image);
// Name of the windowing platform in use ("xcb", "wayland", "offscreen", ...).
std::string PlatformName();
// SIGTERM, SIGINT and SIGHUP call `handler` on the main thread from whichever event loop runs then (the
// program's, a modal window's, a message box's or a dialog's), so a stop asked by the system or by
// Ctrl+C is served at any point. Call after Initialise.
void OnTerminationSignal(void (*handler)());

// ---------------------------------------------------------------------------------------------
// Events.

enum Event : int {
    kEventNone = 0,
    kEventGadget,           // EventGadget() and EventType() say which and what
    kEventMenu,             // menu item, popup item or keyboard shortcut: EventMenu()
    kEventCloseWindow,      // the close box (the window stays open: the program decides)
    kEventSizeWindow,       // the window was resized
    kEventMoveWindow,       // the window was moved
    kEventActivateWindow,   // the window became the active one
    kEventDeactivateWindow, // the window lost the activation
    kEventTimer,            // EventTimer() says which
    kEventSysTray,          // tray icon: EventGadget() = tray number, EventType() = click kind
    kEventMouseMove,        // the mouse moved over the window (not over an image gadget)
};

enum EventKind : int {
    kTypeNone = 0,
    kTypeLeftClick,
    kTypeRightClick,
    kTypeLeftDoubleClick,
    kTypeRightDoubleClick,
    kTypeChange,
    kTypeMouseMove,
    kTypeFocus,
    kTypeLostFocus,
    kTypeMouseEnter,
    kTypeMouseLeave,
    kTypeLeftButtonDown,
    kTypeLeftButtonUp,
};

// Waits up to ms (-1: forever) for the next event while the toolkit keeps painting; 0 = none.
int WaitWindowEvent(int ms = -1);
// Next event without waiting; 0 = none.
int WindowEvent();
// Window of the last event.
int EventWindow();
// Gadget (or tray icon) of the last event, -1 when none.
int EventGadget();
// Menu item (or shortcut item) of the last event, -1 when none.
int EventMenu();
// Sub-type of the last event (EventKind).
int EventType();
// Timer number of the last timer event, -1 when none.
int EventTimer();
// Serves the toolkit for ms milliseconds (painting, input) and the windows set aside (below);
// program events stay queued.
void ServeEventsFor(int ms);
// Drops every queued program event.
void DiscardEvents();

// Windows served aside. The events of a window set aside (clicks on its gadgets, its timers) never
// come out of WaitWindowEvent: whichever loop waits (the main loop, a modal window's own, a pause in
// ServeEventsFor) hands them to the aside handler, so that small windows living beside the others (pop-ups)
// keep working while a modal window has the hand. The aside tick, while it runs, comes to the handler as a
// timer event of window -1.
using AsideHandler = void (*)(int event, int eventType, int window, int gadget);
void SetAsideHandler(AsideHandler handler);
void SetWindowAside(int win, bool aside);
// Starts (ms > 0) or stops (0) the aside tick.
void SetAsideTick(int ms);

// ---------------------------------------------------------------------------------------------
// Windows.

enum WindowFlag : int {
    kWindowCentered = 1 << 0,         // centred on the screen
    kWindowInvisible = 1 << 1,        // created hidden
    kWindowSizeable = 1 << 2,         // sizing border
    kWindowMinimiseBox = 1 << 3,      // minimise box
    kWindowMaximiseBox = 1 << 4,      // maximise box
    kWindowSystemMenu = 1 << 5,       // title bar with a close box
    kWindowTool = 1 << 6,             // tool window: not in the task bar
    kWindowStayOnTop = 1 << 7,        // kept above other windows
    kWindowBorderless = 1 << 8,       // no frame nor title bar
    kWindowCenteredOnParent = 1 << 9, // centred on the parent window
    kWindowMaximised = 1 << 10,       // opened maximised
};

enum WindowStateKind : int { kWindowNormal = 0, kWindowMinimised, kWindowMaximisedState };

// Opens a window (w x h outside the frame); returns its number, or -1 on failure.
int OpenWindow(int win, int x, int y, int w, int h, const std::string &title, int flags, int parent = -1);
// Closes the window, its gadgets, menus, timers and shortcuts.
void CloseWindow(int win);
// True when the window exists.
bool IsWindow(int win);
// Shows (false) or hides (true) the window.
void HideWindow(int win, bool hide);
// Makes the window the active one (shows it and gives it the focus).
void SetActiveWindow(int win);
// True when the window exists and is shown (minimised counts as shown).
bool IsWindowVisible(int win);
// Number of the active window, -1 when none of ours is active.
int GetActiveWindow();
// Brings the window in front of the others once.
void BringWindowToFront(int win);
// Keeps the window above others (true) or puts it back in the normal order (false).
void StickyWindow(int win, bool onTop);
// Minimises, maximises or restores the window (WindowStateKind).
void SetWindowState(int win, int state);
// Current state (WindowStateKind).
int GetWindowState(int win);
// Enables or disables the whole window (input blocked while disabled).
void DisableWindow(int win, bool disable);
// Minimum and maximum outer sizes; Default leaves a bound free.
void WindowBounds(int win, int minW, int minH, int maxW = Default, int maxH = Default);
// Sets the title bar text.
void SetWindowTitle(int win, const std::string &title);
// Title bar text.
std::string GetWindowTitle(int win);
// Background colour of the inner area.
void SetWindowColor(int win, Colour colour);
// Opacity 0 (invisible) to 255 (opaque), where the desktop supports it.
void SetWindowOpacity(int win, int alpha);
// True when the desktop can show translucent windows.
bool WindowOpacitySupported();
// Moves/resizes the window (outer size); Ignore keeps a value.
void ResizeWindow(int win, int x, int y, int w, int h);
// Screen position of the window.
int WindowX(int win);
int WindowY(int win);
// Inner area size (below the menu bar, above the status bar): where gadgets live.
int WindowWidth(int win);
int WindowHeight(int win);
// Outer size (menu bar and status bar included, frame excluded).
int WindowOuterWidth(int win);
int WindowOuterHeight(int win);
// Mouse position in the inner area, -1 when the mouse is outside the window.
int WindowMouseX(int win);
int WindowMouseY(int win);
// Gadgets created from now on go into this window.
void UseGadgetList(int win);
// Window that receives new gadgets, -1 when none.
int CurrentGadgetList();
// Size of the primary screen's available area (task bar excluded).
int DesktopWidth();
int DesktopHeight();
int DesktopX();
int DesktopY();
// Vertical dots per inch of the primary screen.
int DesktopDpiY();

// ---------------------------------------------------------------------------------------------
// Timers and keyboard shortcuts.

// Starts (or restarts) timer number `timer` of the window, firing every ms.
void AddWindowTimer(int win, int timer, int ms);
// Stops the timer.
void RemoveWindowTimer(int win, int timer);

enum ShortcutKey : int {
    kShortcutControl = 1 << 16, // add to a letter or key: kShortcutControl | 'D'
    kShortcutShift = 1 << 17,
    kShortcutAlt = 1 << 18,
    kShortcutReturn = 0x0D,
    kShortcutEscape = 0x1B,
    kShortcutTab = 0x09,
    kShortcutDelete = 0x7F,
    kShortcutF1 = 0x1001,
    kShortcutF2,
    kShortcutF3,
    kShortcutF4,
    kShortcutF5,
    kShortcutF6,
    kShortcutF7,
    kShortcutF8,
    kShortcutF9,
    kShortcutF10,
    kShortcutF11,
    kShortcutF12,
};

// Pressing the key combination in the window sends a menu event with menuItem.
void AddKeyboardShortcut(int win, int shortcut, int menuItem);
// Removes the shortcut.
void RemoveKeyboardShortcut(int win, int shortcut);

// ---------------------------------------------------------------------------------------------
// Menus: a menu bar per window, popup menus. Items are built into the menu made current by
// CreateMenu / CreatePopupMenu.

// Creates the menu bar of a window; returns its number or -1.
int CreateMenu(int menu, int win);
// Creates a popup (context) menu; returns its number or -1.
int CreatePopupMenu(int menu);
// Starts a new title in the current menu bar.
void MenuTitle(const std::string &title);
// Adds an item ("Text\tCtrl+D" shows the shortcut text at the right); image -1 = no icon.
void MenuItem(int item, const std::string &text, int image = -1);
// Adds a separator line.
void MenuBar();
// Opens a sub-menu inside the current title or menu.
void OpenSubMenu(const std::string &text);
// Closes the sub-menu.
void CloseSubMenu();
// Puts the title with this index (from 0) at the right end of the menu bar.
void SetMenuTitleRightJustified(int menu, int titleIndex);
// Enables (false) or disables (true) an item of the menu.
void DisableMenuItem(int menu, int item, bool disable);
// Changes an item's text.
void SetMenuItemText(int menu, int item, const std::string &text);
// Removes the menu and its items.
void FreeMenu(int menu);
// True when the menu exists.
bool IsMenu(int menu);
// Shows a popup menu at the mouse position (does not block: its item comes as a menu event).
void DisplayPopupMenu(int menu, int win);
// Height of the window's menu bar in pixels (0 without one).
int MenuHeight(int win);

// ---------------------------------------------------------------------------------------------
// Tray icon (notification area). When the desktop has none, the calls succeed and do nothing
// visible; the program keeps running.

// Adds a tray icon with the picture of an image; returns its number or -1.
int AddSysTrayIcon(int tray, int win, int image);
// Changes the tray picture.
void ChangeSysTrayIcon(int tray, int image);
// Tool tip of the tray icon.
void SysTrayIconToolTip(int tray, const std::string &text);
// Removes the tray icon.
void RemoveSysTrayIcon(int tray);
// True when the desktop has a notification area.
bool SysTrayAvailable();

// ---------------------------------------------------------------------------------------------
// Status bar: one field that fills the width.

// Creates the status bar of a window; returns its number or -1.
int CreateStatusBar(int statusBar, int win);
// Text of the field.
void StatusBarText(int statusBar, int field, const std::string &text);
// Height of the window's status bar (0 without one).
int StatusBarHeight(int win);

// ---------------------------------------------------------------------------------------------
// Gadgets. Each creator returns the gadget's number, or -1 on failure.

enum GadgetFlag : int {
    kStringPassword = 1 << 0,    // string: masked input
    kStringReadOnly = 1 << 1,    // string: not editable
    kStringNumeric = 1 << 2,     // string: digits only
    kButtonDefault = 1 << 3,     // button: default button of the window
    kButtonToggle = 1 << 4,      // button: stays pressed
    kTextCentre = 1 << 5,        // text: centred
    kTextRight = 1 << 6,         // text: right aligned
    kTextBorder = 1 << 7,        // text: sunken border
    kListCheckBoxes = 1 << 8,    // list: a tick box on each row
    kListFullRowSelect = 1 << 9, // list: the whole row is selected
    kListGridLines = 1 << 10,    // list: grid lines
    kListNoHeader = 1 << 11,     // list: no column header
    kComboEditable = 1 << 12,    // combo: text can be typed
    kEditorReadOnly = 1 << 13,   // editor: read only
    kEditorWordWrap = 1 << 14,   // editor: long lines wrap
    kImageBorder = 1 << 15,      // image: sunken border
    kFrameFlat = 1 << 16,        // frame: plain line without a title border
    kProgressVertical = 1 << 17, // progress: vertical
    kListMultiSelect = 1 << 18,  // list view: several rows can be selected
};

enum GadgetKind : int {
    kGadgetNone = 0,
    kGadgetText,
    kGadgetString,
    kGadgetButton,
    kGadgetButtonImage,
    kGadgetCheckBox,
    kGadgetComboBox,
    kGadgetListView,
    kGadgetListIcon,
    kGadgetEditor,
    kGadgetImage,
    kGadgetWeb,
    kGadgetProgressBar,
    kGadgetTrackBar,
    kGadgetFrame,
};

// Static text.
int TextGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags = 0);
// One-line text field (kStringPassword for a masked one).
int StringGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags = 0);
// Push button; click -> kEventGadget.
int ButtonGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags = 0);
// Push button showing a picture; click -> kEventGadget.
int ButtonImageGadget(int gadget, int x, int y, int w, int h, int image, int flags = 0);
// Check box; click flips the state, then kEventGadget.
int CheckBoxGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags = 0);
// Drop-down choice; choosing -> kEventGadget/kTypeChange.
int ComboBoxGadget(int gadget, int x, int y, int w, int h, int flags = 0);
// Simple one-column list.
int ListViewGadget(int gadget, int x, int y, int w, int h, int flags = 0);
// List with columns, optional icons and tick boxes.
int ListIconGadget(int gadget, int x, int y, int w, int h, const std::string &firstColumnTitle,
                   int firstColumnWidth, int flags = 0);
// Multi-line text (kEditorReadOnly for a read-only one).
int EditorGadget(int gadget, int x, int y, int w, int h, int flags = 0);
// Picture; sizes itself to the image; emits mouse moves and clicks (kEventGadget).
int ImageGadget(int gadget, int x, int y, int w, int h, int image, int flags = 0);
// Embedded web browser (created lazily on first use) showing url ("" = blank).
int WebGadget(int gadget, int x, int y, int w, int h, const std::string &url);
// Progress bar from min to max.
int ProgressBarGadget(int gadget, int x, int y, int w, int h, int min, int max, int flags = 0);
// Slider from min to max (volume control); moving -> kEventGadget/kTypeChange.
int TrackBarGadget(int gadget, int x, int y, int w, int h, int min, int max, int flags = 0);
// Frame with a title drawn around an area (decoration only).
int FrameGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags = 0);

// Frees the gadget.
void FreeGadget(int gadget);
// True when the gadget exists.
bool IsGadget(int gadget);
// Kind of the gadget (GadgetKind), kGadgetNone when it does not exist.
int GadgetType(int gadget);
// Text: label, field content, current row text of lists, web view address.
void SetGadgetText(int gadget, const std::string &text);
std::string GetGadgetText(int gadget);
// State: check box 0/1, selected row (-1 none), progress/trackbar value, combo index.
void SetGadgetState(int gadget, int state);
int GetGadgetState(int gadget);
// Range of a progress bar or trackbar.
void SetGadgetRange(int gadget, int min, int max);
// Enables (false) or disables (true).
void DisableGadget(int gadget, bool disable);
// Hides (true) or shows (false).
void HideGadget(int gadget, bool hide);
// True when the gadget is not hidden (its window may be).
bool GadgetVisible(int gadget);
// True when the gadget is enabled.
bool GadgetEnabled(int gadget);
// Moves and resizes; Ignore keeps a value.
void ResizeGadget(int gadget, int x, int y, int w, int h);
// Position and size in the window's inner area.
int GadgetX(int gadget);
int GadgetY(int gadget);
int GadgetWidth(int gadget);
int GadgetHeight(int gadget);
// Font of the gadget (font number; Default = the default font).
void SetGadgetFont(int gadget, int font);
// Font given to the gadgets created from now on (Default = the toolkit's).
void SetDefaultGadgetFont(int font);
// Multi-line text: a tab stop every `pixels` (0: the toolkit's default); kept when the font changes.
void SetGadgetTabStop(int gadget, int pixels);
int GetGadgetTabStop(int gadget);
// Width in pixels of a text written in the gadget's font.
int GadgetTextWidth(int gadget, const std::string &text);

enum ColourKind : int { kFrontColour = 1, kBackColour = 2 };
// Text (kFrontColour) or background (kBackColour) colour.
void SetGadgetColor(int gadget, int kind, Colour colour);
// Colour set before, -1 when none.
std::int64_t GetGadgetColor(int gadget, int kind);
// Tool tip shown when the mouse rests on the gadget.
void GadgetToolTip(int gadget, const std::string &text);
// Puts the gadget above (true) or below (false) its siblings.
void SetGadgetZOrder(int gadget, bool top);
// Gives the keyboard focus to the gadget.
void SetActiveGadget(int gadget);
// Picture of an image gadget or an image button (-1 = none).
void SetGadgetImage(int gadget, int image);

enum CursorKind : int { kCursorDefault = 0, kCursorHand, kCursorWait, kCursorCross };
// Mouse cursor over the gadget.
void SetGadgetCursor(int gadget, int cursor);

// Items of lists, combo boxes and editors (rows are numbered from 0).
// Adds a row at position (-1 = end); columns separated by '\n'; image -1 = no icon.
int AddGadgetItem(int gadget, int position, const std::string &text, int image = -1);
// Removes a row.
void RemoveGadgetItem(int gadget, int item);
// Removes every row.
void ClearGadgetItems(int gadget);
// Number of rows.
int CountGadgetItems(int gadget);
// Text of a cell (column from 0).
std::string GetGadgetItemText(int gadget, int item, int column = 0);
void SetGadgetItemText(int gadget, int item, const std::string &text, int column = 0);

enum ItemState : int { kItemSelected = 1, kItemChecked = 2 };
// Row state: kItemSelected | kItemChecked.
int GetGadgetItemState(int gadget, int item);
void SetGadgetItemState(int gadget, int item, int state);
// A number kept with the row.
void SetGadgetItemData(int gadget, int item, std::int64_t data);
std::int64_t GetGadgetItemData(int gadget, int item);
// Adds a column to a list with columns (position from 0).
void AddGadgetColumn(int gadget, int position, const std::string &title, int width);
// Width of a column of a list with columns (a window resize lays it out again).
void SetGadgetColumnWidth(int gadget, int column, int width);
int GetGadgetColumnWidth(int gadget, int column);
// Size of the icons shown in a list.
void SetGadgetIconSize(int gadget, int w, int h);

// Web view: shows a document given as HTML (baseUrl resolves its relative links).
void SetWebHtml(int gadget, const std::string &html, const std::string &baseUrl = "");
// Web view: address of the page shown.
std::string WebGadgetUrl(int gadget);
// Web view: true while a page is loading.
bool WebGadgetLoading(int gadget);
// Web view: serves events until the page has loaded (true) or ms passed (false).
bool WaitWebGadgetLoaded(int gadget, int ms);
// Web view: runs a script in the page and waits up to ms for its value, given as text.
bool RunWebScript(int gadget, const std::string &script, std::string *result = nullptr, int ms = 10000);

// ---------------------------------------------------------------------------------------------
// Fonts.

enum FontStyle : int { kFontNormal = 0, kFontBold = 1, kFontItalic = 2, kFontUnderline = 4 };

// Loads a font by face, size in points (scaled for the screen's DPI) and style; number or -1.
int LoadFont(int font, const std::string &face, int size, int style = kFontNormal);
// Frees the font.
void FreeFont(int font);
// True when the font exists.
bool IsFont(int font);
// Family really used for the font (after the Linux fallbacks).
std::string FontFamily(int font);
// Point size really used (after the DPI scaling).
int FontPointSize(int font);
// Point size for the screen: size x 96 / vertical DPI, rounded.
int ScaledPointSize(int size);

// ---------------------------------------------------------------------------------------------
// Images and drawing.

// New image filled with a colour (transparent = fully transparent fill); number or -1.
int CreateImage(int image, int w, int h, Colour background = RGB(255, 255, 255), bool transparent = false);
// Loads a PNG (or other toolkit-supported picture) file; number or -1.
int LoadImage(int image, const std::string &path);
// Loads a picture compiled into the program ("images/logo.png"); number or -1.
int CatchImage(int image, const std::string &resourceName);
// Loads a picture from bytes in memory (PNG, BMP, ...); number or -1.
int CatchImageData(int image, const std::vector<unsigned char> &bytes);
// Copies an image into a new number; number or -1.
int CopyImage(int image, int newImage);
// Copies a rectangle of an image into a new number; number or -1.
int GrabImage(int image, int newImage, int x, int y, int w, int h);
// Scales the image to w x h (smooth).
bool ResizeImage(int image, int w, int h);
// Saves the image as PNG; false on failure.
bool SaveImagePng(int image, const std::string &path);
// Frees the image.
void FreeImage(int image);
// True when the image exists.
bool IsImage(int image);
int ImageWidth(int image);
int ImageHeight(int image);
// Colour of a pixel as RGB (alpha left out), 0 outside the image.
Colour ImagePixel(int image, int x, int y);
// Alpha of a pixel, 0 (transparent) to 255 (opaque); 0 outside the image.
int ImagePixelAlpha(int image, int x, int y);

// Drawing on an image: open a Canvas on it, draw, let it go out of scope.
class Canvas {
  public:
    explicit Canvas(int image);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // True when the image exists and drawing can proceed.
    bool Ok() const;
    // Image size.
    int Width() const;
    int Height() const;
    // One pixel.
    void Plot(int x, int y, Colour colour);
    // Colour of a pixel as RGB (alpha left out), 0 outside.
    Colour Point(int x, int y) const;
    // Line from (x, y) over w x h pixels (w = 1: vertical line of h pixels).
    void Line(int x, int y, int w, int h, Colour colour);
    // Line between two points, both included.
    void LineXY(int x1, int y1, int x2, int y2, Colour colour);
    // Filled rectangle.
    void Box(int x, int y, int w, int h, Colour colour);
    // Rectangle outline, one pixel wide, inside x, y, w, h.
    void BoxOutline(int x, int y, int w, int h, Colour colour);
    // Filled ellipse / circle centred on (x, y), smooth edges.
    void Ellipse(int x, int y, int radiusX, int radiusY, Colour colour);
    // Filled rectangle with rounded corners, smooth edges.
    void RoundBox(int x, int y, int w, int h, int radius, Colour colour);
    // Filled polygon through the points x1, y1, x2, y2, ... with smooth edges.
    void Polygon(const std::vector<int> &points, Colour colour);
    // Line of a given thickness between two points, smooth edges and round ends.
    void ThickLine(int x1, int y1, int x2, int y2, int thickness, Colour colour);
    // Colour run from top to bottom, one colour per row (rounded).
    void GradientRows(int x, int y, int w, int h, Colour top, Colour bottom);
    // Colour run from left to right, one colour per column (rounded).
    void GradientColumns(int x, int y, int w, int h, Colour left, Colour right);
    // Font for the following texts (font number; Default = the toolkit's).
    void SetFont(int font);
    // Text with transparent background, top-left at (x, y); returns x after the text.
    int DrawText(int x, int y, const std::string &text, Colour front);
    // Text on an opaque background.
    int DrawText(int x, int y, const std::string &text, Colour front, Colour back);
    // Size of a text in the current font.
    int TextWidth(const std::string &text) const;
    int TextHeight(const std::string &text) const;
    // Draws an image (its alpha kept) at (x, y), scaled to w x h when given.
    void DrawImage(int image, int x, int y, int w = Default, int h = Default);
    // Draws an image with an overall opacity 0..255 (its own alpha kept).
    void DrawAlphaImage(int image, int x, int y, int alpha = 255);
    // Fills the whole image.
    void Clear(Colour colour);

  private:
    struct Impl;
    Impl *impl_;
};

// ---------------------------------------------------------------------------------------------
// Clipboard.

// Text on the clipboard ("" when none).
std::string GetClipboardText();
// Puts text on the clipboard.
void SetClipboardText(const std::string &text);

// ---------------------------------------------------------------------------------------------
// Layer state for tests.

// Frees every window, gadget, menu, tray icon, image, font and queued event; the answerer is
// reset too. The toolkit application stays.
void ResetForTests();

} // namespace ui
