/*
 * Keeps the plug-in table, which holds the three built-in tools followed by libraries read from
 * the plug-ins folder. It also builds page 5 of the main window, which lists the table's entries
 * with icons, shows the selected one's details and starts it. ScanPlugins and LoadPlugin append
 * entries to the shared pluginState. PluginPageEntries picks which entries become rows, and
 * PageRows keeps the entry number behind each row, so SelectedEntry can turn a row back into a
 * table index. ShowPluginPage must run first, because the fill and event functions act on the
 * controls 100 to 104 that it creates.
 */
#include "includes/plugins_maincontrole.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_ephem_cleaner.h"
#include "includes/plugins_ephem_updater.h"
#include "includes/plugins_nav3deleter.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/os/os_library.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <map>

namespace {

// Each built-in entry gets version "0.0.1" and a picture name DrawnPicture recognises. Their order
// must match kPluginQuickFix, kPluginCleaner and kPluginDeleter, since StartPlugin switches on the
// table index.
std::vector<PluginEntry> BuiltInPlugins() {
    auto builtIn = [](const char *name, const char *information, const char *picture) {
        PluginEntry entry;
        entry.name = name;
        entry.information = information;
        entry.version = "0.0.1";
        entry.picture = picture;
        return entry;
    };
    return {
        builtIn("Navi-Kit GPSQuickFix", "Permet de mettre à jour les Fichiers Ephéméride des Tomtoms",
                "plugin_quickfix"),
        builtIn("Ephemeride Cleaner",
                "Permet d'effacer les dossiers Ephémérides de votre GPS et de l'ordinateur",
                "plugin_cleaner"),
        builtIn("Navigate3 File Deleter", "Permet de supprimer les fichiers des Tomtom nouvelle génération",
                "plugin_deleter"),
    };
}

// Starts as the three built-in tools with no plug-ins folder; ScanPlugins later sets the folder
// and appends libraries after them.
PluginState pluginState{BuiltInPlugins(), {}};

bool EndsWith(const std::string &text, const std::string &suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- Page 5 --------------------------------------------------------------------------------------

enum PluginPageGadget : int {
    // The page's controls must stay consecutive from kListTitle to kInstallButton: ShowPluginPage
    // loops over this range to set fonts and records its size as the controls the page leaves
    // behind.
    kListTitle = 100,
    kPluginList = 101,
    kInfoTitle = 102,
    kInfoText = 103,
    kInstallButton = 104,
};

constexpr ui::Colour kHeadingFill = 0xC0730E;
constexpr ui::Colour kWhite = ui::RGB(255, 255, 255);

// Row -> entry number of the list as last filled: hidden entries make the two differ.
std::vector<int> &PageRows() {
    static std::vector<int> rows;
    return rows;
}

// The list icons of the built-in tools and the default plug-in picture, drawn once.
int DrawnPicture(const std::string &name) {
    // Cached per picture name; a cached number that ui::IsImage no longer accepts is drawn again
    // instead of returned.
    static std::map<std::string, int> pictures;
    if (auto found = pictures.find(name); found != pictures.end() && ui::IsImage(found->second))
        return found->second;
    // Any other name, such as a library's "plugin_default", gets the green puzzle piece.
    const ui::Colour colour = name == "plugin_quickfix"  ? ui::RGB(14, 115, 192)
                              : name == "plugin_cleaner" ? ui::RGB(200, 60, 40)
                              : name == "plugin_deleter" ? ui::RGB(120, 60, 170)
                                                         : ui::RGB(60, 150, 80);
    const int image = ui::CreateImage(ui::Any, 32, 32, kWhite, true);
    // A failed image is not cached, so the next call tries again.
    if (image < 0) return -1;
    {
        ui::Canvas canvas(image);
        canvas.RoundBox(1, 1, 30, 30, 6, colour);
        if (name == "plugin_quickfix") { // a satellite
            canvas.Box(12, 12, 8, 8, kWhite);
            canvas.Box(3, 14, 8, 4, ui::RGB(215, 237, 254));
            canvas.Box(21, 14, 8, 4, ui::RGB(215, 237, 254));
        } else if (name == "plugin_cleaner") { // a bin
            canvas.Box(9, 7, 14, 3, kWhite);
            canvas.Box(11, 11, 10, 14, kWhite);
        } else if (name == "plugin_deleter") { // a cross
            canvas.ThickLine(9, 9, 23, 23, 4, kWhite);
            canvas.ThickLine(23, 9, 9, 23, 4, kWhite);
        } else { // a puzzle piece
            canvas.Box(8, 12, 16, 12, kWhite);
            canvas.Ellipse(16, 10, 4, 4, kWhite);
        }
    }
    pictures[name] = image;
    return image;
}

int PictureOf(int number) {
    const PluginEntry &entry = PluginTable()[static_cast<size_t>(number)];
    // A library's own PNG, named after its file (plug.so gives plug.png in the plug-ins folder),
    // is loaded once per path and scaled to 32 x 32. A missing or unreadable file falls back to
    // the drawn picture.
    if (entry.external) {
        static std::map<std::string, int> loaded;
        const std::string path = PluginPicturePath(entry);
        if (auto found = loaded.find(path); found != loaded.end() && ui::IsImage(found->second))
            return found->second;
        if (os::IsRegularFile(path)) {
            const int image = ui::LoadImage(ui::Any, path);
            if (image >= 0) {
                ui::ResizeImage(image, 32, 32);
                loaded[path] = image;
                return image;
            }
        }
    }
    return DrawnPicture(entry.picture);
}

bool PageShown() {
    return Ui().page == 5 && ui::IsGadget(kPluginList);
}

int SelectedEntry() {
    // The list state is a row number, -1 with nothing selected; a row with no PageRows entry also
    // gives -1.
    const int row = ui::GetGadgetState(kPluginList);
    if (row < 0 || static_cast<size_t>(row) >= PageRows().size()) return -1;
    return PageRows()[static_cast<size_t>(row)];
}

void FillInformation() {
    const int entry = SelectedEntry();
    ui::SetGadgetText(kInfoText, entry < 0
                                     ? std::string()
                                     : PluginInformationText(PluginTable()[static_cast<size_t>(entry)]));
}

void FillPluginList() {
    ui::ClearGadgetItems(kPluginList);
    PageRows().clear();
    const DeviceRecord &device = SelectedDeviceEntry();
    // Equivalent to a network-kind device whose gpsChip is neither 1 nor 2. In that case the list
    // stays empty and the button disabled, so SelectedEntry gives -1 and nothing can be started
    // from the page.
    if (!(device.gpsChip == 1 || device.gpsChip == 2 || device.kind != kindNetwork)) {
        ui::DisableGadget(kInstallButton, true);
        return;
    }
    ui::DisableGadget(kInstallButton, false);
    for (int number : PluginPageEntries()) {
        const int row = ui::AddGadgetItem(kPluginList, -1, PluginTable()[static_cast<size_t>(number)].name,
                                          PictureOf(number));
        ui::SetGadgetItemData(kPluginList, row, number);
        PageRows().push_back(number);
    }
    // Coming from the tools menu: that entry is the one shown.
    const auto chosen = std::find(PageRows().begin(), PageRows().end(), Ui().selectedPlugin);
    // When Ui().selectedPlugin is not among the rows, row 0, the updater, is selected.
    ui::SetGadgetState(kPluginList,
                       chosen == PageRows().end() ? 0 : static_cast<int>(chosen - PageRows().begin()));
    FillInformation();
}

void HandlePluginPageEvent(int event, int gadget, int eventType) {
    if (event != ui::kEventGadget || !PageShown()) return;
    if (gadget == kPluginList) {
        // A double click starts the entry; any other list event only refreshes the information
        // box. StartPlugin does nothing for -1 or a library.
        if (eventType == ui::kTypeLeftDoubleClick)
            StartPlugin(SelectedEntry());
        else
            FillInformation();
    } else if (gadget == kInstallButton) {
        StartPlugin(SelectedEntry());
    }
}

} // namespace

PluginState &Plugins() {
    return pluginState;
}

void ResetPlugins() {
    pluginState = PluginState{BuiltInPlugins(), {}};
}

void ScanPlugins(const std::string &folder) {
    pluginState.folder = folder;
    // The stored folder ends in '/' unless empty, so folder + name forms a path: "plugins" becomes
    // "plugins/".
    if (!folder.empty() && folder.back() != '/') pluginState.folder += '/';
    std::vector<std::string> names;
    for (const std::string &name : os::FolderNames(folder))
        if (EndsWith(os::AsciiLower(name), ".so") && os::IsRegularFile(pluginState.folder + name))
            names.push_back(name);
    // Sorting fixes each library's entry number, from 3 up, whatever order the folder is listed
    // in. Entries already in the table stay ahead of the new ones.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        LoadPlugin(pluginState.folder + name);
}

bool LoadPlugin(const std::string &path) {
    // Read, never loaded: loading would run the library's constructors and resolvers.
    os::Library library(path);
    if (!library.Loaded()) return false;
    PluginEntry entry;
    // With no '/' in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
    // is kept.
    entry.fileName = path.substr(path.find_last_of('/') + 1);
    std::string text;
    // A failed read leaves its field empty, so a library without DllVersion shows "" rather than
    // "0.0.1".
    const std::pair<const char *, std::string *> exports[] = {{"DllName", &entry.name},
                                                              {"DllVersion", &entry.version},
                                                              {"DllInformation", &entry.information},
                                                              {"DllEmail", &entry.email}};
    for (const auto &[symbol, field] : exports)
        if (library.ExportedText(symbol, kPluginTextCap, text)) *field = os::AnsiToUtf8(text);
    // A library without a name is not a plug-in: it would give a nameless row and menu item.
    if (entry.name.empty()) return false;
    // external selects the email line and the "Programme Externe" text in the information box.
    entry.picture = "plugin_default";
    entry.external = true;
    pluginState.table.push_back(std::move(entry));
    return true;
}

std::string PluginPicturePath(const PluginEntry &entry) {
    std::string name = entry.fileName;
    // Only the last extension is replaced: "gps.v2.so" gives "gps.v2.png", and a name with no dot
    // just gets ".png" added.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return pluginState.folder + name + ".png";
}

std::vector<int> PluginPageEntries() {
    std::vector<int> entries;
    const std::vector<PluginEntry> &table = PluginTable();
    for (size_t n = 0; n < table.size(); ++n) {
        // The comparison is strict, so entries 0 to 3 are always listed. Only later entries must
        // be listed, usable and have a picture file, which is checked on disk at each call.
        if (n > static_cast<size_t>(kFirstLibraryPlugin)) {
            if (!table[n].listed || !table[n].usable || !os::IsRegularFile(PluginPicturePath(table[n])))
                continue;
        }
        entries.push_back(static_cast<int>(n));
    }
    return entries;
}

std::string PluginInformationText(const PluginEntry &entry) {
    // Labels and values are separated by tabs and lines end in CRLF; ShowPluginPage aligns the
    // box's tab columns on these same labels.
    std::string text = "Nom\t\t\t: " + entry.name + "\r\nVersion\t\t\t: " + entry.version +
                       "\r\nCommentaire\t\t: " + entry.information + "\r\n";
    if (entry.external) text += "Email\t\t\t: " + entry.email + "\r\n";
    text += "\r\n";
    text += entry.external ? "Exécutable\t\t: Programme Externe" : "Exécutable\t\t: NaviKit Interne";
    return text;
}

void StartPlugin(int entry) {
    // -1 (no selection) and every library number fall to the default case.
    switch (entry) {
    case kPluginQuickFix:
        UpdateEphemeris();
        break;
    case kPluginCleaner:
        CleanEphemeris();
        break;
    case kPluginDeleter:
        RunNav3Deleter();
        break;
    default:
        break; // libraries have no start action
    }
}

void RegisterPluginMenu() {
    // The callback rebuilds the items from the table each time it runs, so libraries scanned later
    // appear. Each entry is enabled only when listed and usable.
    RegisterToolMenu([] {
        std::vector<ToolMenuEntry> entries;
        for (const PluginEntry &plugin : PluginTable())
            entries.push_back({plugin.listed && plugin.usable, plugin.name});
        return entries;
    });
}

void RegisterPluginPage() {
    RegisterPluginMenu();
    RegisterPageBuilder(5, 0, ShowPluginPage);
    RegisterPageEventHandler(5, 0, HandlePluginPageEvent);
}

namespace {

void LayoutPluginPage() {
    // Controls sit right of a 128-pixel column and grow with the window. At 800 x 600 the list
    // spans y 80 to 380 at 664 wide with a 620-wide column, the information box spans y 406 to
    // 556, and the button is at x 542, y 562.
    const int W = ui::WindowWidth(kMainWindow), H = ui::WindowHeight(kMainWindow);
    ui::ResizeGadget(kListTitle, 128, 60, W - 136, 20);
    ui::ResizeGadget(kPluginList, 128, 80, W - 136, H - 300);
    ui::SetGadgetColumnWidth(kPluginList, 0, W - 180);
    ui::ResizeGadget(kInfoTitle, 128, H - 214, W - 136, 20);
    ui::ResizeGadget(kInfoText, 128, H - 194, W - 136, 150);
    ui::ResizeGadget(kInstallButton, W - 258, H - 38, 250, 28);
}

} // namespace

void ShowPluginPage() {
    ui::UseGadgetList(kMainWindow);
    // A resize of the page shown only moves its controls: the chosen plug-in stays chosen.
    if (Ui().relayingOut) {
        LayoutPluginPage();
        return;
    }
    // The page shown before leaves its controls behind: they go before ours are made.
    for (int control = kFirstPageControl; control <= kFirstPageControl + Ui().pageControlCount; ++control)
        if (ui::IsGadget(control)) ui::FreeGadget(control);
    Ui().pageControlCount = kInstallButton - kFirstPageControl;
    ui::TextGadget(kListTitle, 0, 0, 0, 0, "Liste des Plugins de la Navi-Kit :");
    ui::ListIconGadget(kPluginList, 0, 0, 0, 0, "Plugin", 0, ui::kListNoHeader | ui::kListFullRowSelect);
    ui::SetGadgetIconSize(kPluginList, 32, 32);
    ui::TextGadget(kInfoTitle, 0, 0, 0, 0, "Information sur le Plugin :");
    ui::EditorGadget(kInfoText, 0, 0, 0, 0, ui::kEditorReadOnly);
    ui::ButtonGadget(kInstallButton, 0, 0, 0, 0, "Installation sur le périphérique");
    LayoutPluginPage();
    for (int heading : {kListTitle, kInfoTitle}) {
        ui::SetGadgetColor(heading, ui::kFrontColour, kWhite);
        ui::SetGadgetColor(heading, ui::kBackColour, kHeadingFill);
    }
    for (int gadget = kListTitle; gadget <= kInstallButton; ++gadget)
        ui::SetGadgetFont(gadget, kFontPage);
    // The values of every entry in one column: a library's box has every label there is.
    PluginEntry labels;
    labels.external = true;
    AlignTabColumns(kInfoText, PluginInformationText(labels));
    // Runs last because it selects a row and writes the information box, which need every control
    // to exist.
    FillPluginList();
}
