// The device page: device list, report, map list, memory gauge and their commands.
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_decode.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <map>

namespace {

// Builds and refreshes the device page in the main window from the shared Devices() table.
// ShowDevicePage creates, colours and fonts the gadgets, lays them out and fills them through
// BuildDeviceReport; BuildDevicePage, registered as page 0's builder, only moves the gadgets when
// the window is being re-laid out. Gadget events reach HandleDevicePageEvent, which changes the
// selected device, rescans, saves the report or opens the map popup menu. BuildDeviceReport does
// nothing unless this page is up; it refills the device list, report text and map list, updates
// the gauge and eject controls, then asks about devices flagged as unknown models.
enum DevicePageGadget : int {
    kDeviceListTitle = 100,
    kReportTitle = 101,
    kMapTitle = 102,
    kDeviceList = 103,
    kSearchButton = 104,
    kSaveButton = 105,
    kReportText = 106,
    kMapList = 107,
    kMemoryGauge = 108,
    kGaugeLabel = 109,
};

constexpr ui::Colour kTitleBlue = ui::RGB(14, 115, 192);
constexpr ui::Colour kWhite = ui::RGB(255, 255, 255);
constexpr ui::Colour kListBack = ui::RGB(245, 250, 255);
constexpr ui::Colour kListFront = ui::RGB(0, 0, 255);

// Path of the site's form for referencing an unknown device, with its type and serial number.
constexpr const char *kDeviceFormPath = "/software/navikit_v3/referencer_gps.php";

// True only on page 0 with the report editor present, so report rebuilds requested while another
// page is showing are ignored.
bool PageShown() {
    return Ui().page == 0 && ui::IsGadget(kReportText);
}

// A small picture per device kind for the device list.
int KindIcon(int32_t kind) {
    // Icons are cached per kind for the life of the program; a cached one is reused only while its
    // image still exists, otherwise it is drawn again.
    static std::map<int32_t, int> icons;
    if (auto found = icons.find(kind); found != icons.end() && ui::IsImage(found->second))
        return found->second;
    // Kinds not named here, the network navigator among them, get the last colour.
    ui::Colour colour = kind == kindDrive          ? ui::RGB(14, 115, 192)
                        : kind == kindSecondVolume ? ui::RGB(60, 160, 90)
                        : kind == kindMemoryCard   ? ui::RGB(230, 140, 30)
                        : kind == kindPocketPc     ? ui::RGB(110, 110, 110)
                                                   : ui::RGB(140, 70, 170);
    // On failure nothing is cached, so the next call tries again.
    int image = ui::CreateImage(ui::Any, 16, 16, kWhite, true);
    if (image < 0) return -1;
    {
        // The canvas lives in its own block so drawing is finished before the image is stored and
        // returned.
        ui::Canvas canvas(image);
        // In the 16x16 image: a 14x12 coloured frame, a light 10x8 inside it and a 4x2 coloured
        // foot below.
        canvas.Box(1, 2, 14, 12, colour);
        canvas.Box(3, 4, 10, 8, ui::RGB(215, 237, 254));
        canvas.Box(6, 14, 4, 2, colour);
    }
    icons[kind] = image;
    return image;
}

void StyleTitle(int gadget) {
    ui::SetGadgetColor(gadget, ui::kBackColour, kWhite);
    ui::SetGadgetColor(gadget, ui::kFrontColour, kTitleBlue);
}

// The report editor keeps its default text colour; only the two lists get blue text.
void StyleList(int gadget, bool blueText) {
    ui::SetGadgetColor(gadget, ui::kBackColour, kListBack);
    if (blueText) ui::SetGadgetColor(gadget, ui::kFrontColour, kListFront);
}

// Keeps the eject button and the eject menu item in the same state.
void EnableEject(bool enable) {
    ui::DisableGadget(kEjectButton, !enable);
    ui::DisableMenuItem(kMenuBar, kItemEject, !enable);
}

// kGaugeKeep leaves the gauge as last drawn; kGaugeNoFigure is drawn against a maximum of 1, any
// other value as a percentage of 100.
void ShowGauge(const DeviceRecord &s) {
    const int value = DeviceGaugeValue(s);
    if (value == kGaugeKeep) return;
    ShowBarGauge(kMemoryGauge, value, value == kGaugeNoFigure ? 1 : 100);
}

void AskAboutUnknownModels() {
    // Device indices are 1-based. The flag is cleared before asking, so each device is asked about
    // once per scan that sets it.
    for (int i = 1; i <= Devices().deviceCount; ++i) {
        DeviceRecord &entry = DeviceEntry(i);
        if (!entry.unknownModel) continue;
        entry.unknownModel = 0;
        const std::string text =
            "Un périphérique GPS n'est pas connu par la Navi-Kit :\r\n\r\nType du Dispositif\t: " +
            entry.deviceName + "\r\nNuméro de serie\t: " + entry.serialNumber +
            "\r\n\r\nVoulez-vous remplir un formulaire pour référencer votre périphérique?";
        // Yes opens the site's form with the device name and serial URL-encoded in the query.
        if (ui::MessageRequester(kApplicationTitle, text, ui::Buttons::YesNo, ui::Icon::Info) ==
            ui::AnswerYes)
            Launch(SiteUrl(std::string(kDeviceFormPath) + "?type=" + UrlEncode(entry.deviceName) +
                           "&serial=" + UrlEncode(entry.serialNumber)),
                   "", "", "");
    }
}

void SaveReportFromPage() {
    if (Devices().deviceCount <= 0) return;
    // The proposed file name is "tomtom_" plus the lowercased hardware version with spaces made
    // underscores, e.g. "One XL" gives "tomtom_one_xl".
    std::string name = AsciiLower(SelectedDeviceEntry().hardwareVersion);
    for (char &c : name)
        if (c == ' ') c = '_';
    // Opens in the documents folder, where the program keeps the user's files.
    const std::string path = ui::SaveFileRequester(
        "Sauvegarde des Informations", Shell().workFolder + "tomtom_" + name, "Texte (*.txt)|*.txt");
    // An empty path means the requester was cancelled.
    if (path.empty()) return;
    // SaveDeviceReport adds ".txt" when the chosen name lacks it.
    if (!SaveDeviceReport(path, Devices().selectedDevice))
        ShowError("Impossible d'enregistrer les informations dans le fichier " + path);
}

void HandleDevicePageEvent(int event, int gadget, int eventType) {
    if (event != ui::kEventGadget) return;
    switch (gadget) {
    case kDeviceList: {
        if (eventType != ui::kTypeChange && eventType != ui::kTypeLeftClick) return;
        // The list state is a 0-based row, or -1 with no selection, which gives index 0 and is
        // rejected; clicking the row already selected does not rebuild the report.
        const int index = ui::GetGadgetState(kDeviceList) + 1;
        if (index >= 1 && index != Devices().selectedDevice) {
            Devices().selectedDevice = index;
            BuildDeviceReport();
        }
        return;
    }
    case kSearchButton:
        // A forced rescan, even when the hardware looks unchanged, then a full refresh of the
        // page.
        SearchDevices();
        BuildDeviceReport();
        return;
    case kSaveButton:
        SaveReportFromPage();
        return;
    case kMapList:
        // The right-clicked row is kept in popupRow for whoever handles the map popup menu's
        // items.
        if (eventType == ui::kTypeRightClick && ui::GetGadgetState(kMapList) >= 0) {
            Ui().popupRow = ui::GetGadgetState(kMapList);
            ui::DisplayPopupMenu(kMapMenu, kMainWindow);
        }
        return;
    default:
        return;
    }
}

// Controls keep a 128-pixel left margin and stretch with the window; with W = 900 the device list
// is 764 wide, the save button starts at 691 and the gauge at 692.
void LayoutDevicePage() {
    const int W = ui::WindowWidth(kMainWindow), H = ui::WindowHeight(kMainWindow);
    ui::ResizeGadget(kDeviceListTitle, 128, 60, W - 136, 20);
    // The report title and the gauge label keep their whole text, in the fonts we ship, down to the
    // window's minimum width; the label keeps its right edge beside the gauge.
    const int titleWidth =
        std::max(W - 636, ui::GadgetTextWidth(kReportTitle, ui::GetGadgetText(kReportTitle)) + 4);
    const int labelWidth =
        std::max(140, ui::GadgetTextWidth(kGaugeLabel, ui::GetGadgetText(kGaugeLabel)) + 4);
    ui::ResizeGadget(kReportTitle, 128, 180, titleWidth, 20);
    ui::ResizeGadget(kMapTitle, 128, H - 105, W - 136, 20);
    ui::ResizeGadget(kDeviceList, 128, 80, W - 136, 70);
    // The single column is 24 pixels narrower than the list.
    ui::SetGadgetColumnWidth(kDeviceList, 0, W - 160);
    ui::ResizeGadget(kSearchButton, 128, 154, 200, 20);
    ui::ResizeGadget(kSaveButton, W - 209, 154, 200, 20);
    ui::ResizeGadget(kReportText, 128, 200, W - 136, H - 310);
    ui::ResizeGadget(kMapList, 128, H - 85, W - 136, 80);
    // The gauge keeps the size of its picture.
    ui::ResizeGadget(kMemoryGauge, W - 208, 180, ui::Ignore, ui::Ignore);
    // The label ends at W - 212, 4 pixels left of the gauge at W - 208.
    ui::ResizeGadget(kGaugeLabel, W - 212 - labelWidth, 184, labelWidth, 16);
}

// A resize of the page shown only moves its controls: the report is not worked out again.
void BuildDevicePage() {
    // relayingOut chooses between moving the existing gadgets and creating the whole page anew.
    if (Ui().relayingOut)
        LayoutDevicePage();
    else
        ShowDevicePage();
}

} // namespace

// Returns a percentage for the gauge, kGaugeNoFigure when a network navigator reports a negative
// figure, 0 for a drive whose root is empty or does not resolve, and kGaugeKeep for a Pocket-PC
// when ActiveSync cannot be opened or is not alive.
int DeviceGaugeValue(const DeviceRecord &s) {
    // Figures as the devices give them: used space of drives and of the Pocket-PC object store, free
    // space of network navigators and of Pocket-PC program memory.
    if (s.kind == kindNetwork) return s.freePercent < 0 ? kGaugeNoFigure : s.freePercent;
    if (s.kind != kindPocketPc) {
        std::string local = s.root.empty() ? std::string() : DriveFilePath(s.root + ":\\");
        return local.empty() ? 0 : DriveUsedPercent(local);
    }
    int value = kGaugeKeep;
    if (OpenActiveSync()) {
        // Storage code 1 reads free program memory; any other code reads the used object store.
        if (ActiveSyncAlive()) value = s.storage == 1 ? DeviceRamFreePercent() : DeviceStoreUsedPercent();
        CloseActiveSync();
    }
    return value;
}

// Page 0 gets both its builder and its event handler here.
void RegisterDevicePage() {
    RegisterPageBuilder(0, 0, BuildDevicePage);
    RegisterPageEventHandler(0, 0, HandleDevicePageEvent);
}

void ShowDevicePage() {
    ui::UseGadgetList(kMainWindow);
    // The count runs from kFirstPageControl up to the gauge label, the last gadget this page
    // creates.
    Ui().pageControlCount = kGaugeLabel - kFirstPageControl;
    ui::TextGadget(kDeviceListTitle, 0, 0, 0, 0, "Liste des Dispositifs :");
    ui::TextGadget(kReportTitle, 0, 0, 0, 0, "Information du Dispositif :");
    ui::TextGadget(kMapTitle, 0, 0, 0, 0, "Information sur les cartes :");
    ui::ListIconGadget(kDeviceList, 0, 0, 0, 0, "Dispositif", 0, ui::kListNoHeader);
    ui::ButtonGadget(kSearchButton, 0, 0, 0, 0, "Rechercher un dispositif GPS...");
    ui::ButtonGadget(kSaveButton, 0, 0, 0, 0, "Sauvegarde des informations...");
    ui::EditorGadget(kReportText, 0, 0, 0, 0, ui::kEditorReadOnly);
    ui::ListViewGadget(kMapList, 0, 0, 0, 0);
    // The gauge gadget starts 200x18 with no image; the layout later keeps that size.
    ui::ImageGadget(kMemoryGauge, 0, 0, 200, 18, -1);
    ui::TextGadget(kGaugeLabel, 0, 0, 0, 0, "Espace mémoire  disponible");
    for (int title : {kDeviceListTitle, kReportTitle, kMapTitle})
        StyleTitle(title);
    StyleList(kDeviceList, true);
    StyleList(kMapList, true);
    StyleList(kReportText, false);
    ui::SetGadgetColor(kGaugeLabel, ui::kFrontColour, kListFront);
    ui::SetGadgetColor(kGaugeLabel, ui::kBackColour, kWhite);
    // Covers all ten gadgets, kDeviceListTitle to kGaugeLabel.
    for (int gadget = kDeviceListTitle; gadget <= kGaugeLabel; ++gadget)
        ui::SetGadgetFont(gadget, kFontPage);
    LayoutDevicePage(); // once the fonts are set: the label's width follows its text
    BuildDeviceReport();
}

void BuildDeviceReport() {
    if (!PageShown()) return;
    ui::ClearGadgetItems(kDeviceList);
    ui::SetGadgetText(kReportText, "");
    ui::ClearGadgetItems(kMapList);
    const DeviceState &state = Devices();
    // With no devices, eject is disabled and the gauge drawn empty; the rest still runs to clear
    // the lists.
    if (state.deviceCount < 1) {
        EnableEject(false);
        ShowBarGauge(kMemoryGauge, -1, 1);
    }
    // Only kinds numbered below kindPocketPc count here; their quick-fix expiry is read again
    // before the report is built.
    const bool driveKind = SelectedDeviceEntry().kind < kindPocketPc && state.deviceCount >= 1;
    if (driveKind) ReadQuickFixExpiry(state.selectedDevice);
    EnableEject(driveKind);

    for (int i = 1; i <= state.deviceCount; ++i)
        ui::AddGadgetItem(kDeviceList, -1, DeviceEntry(i).deviceName, KindIcon(DeviceEntry(i).kind));
    // The list row is the 1-based device index minus one.
    if (state.selectedDevice >= 1) ui::SetGadgetState(kDeviceList, state.selectedDevice - 1);

    const DeviceReport report = BuildDeviceReport(state.selectedDevice);
    // Set in one piece, so the report shows from its first line (the name and versions).
    std::string text;
    // Lines are joined with "\n" only between them, so the text has no trailing newline.
    for (size_t i = 0; i < report.lines.size(); ++i)
        text += (i ? "\n" : "") + report.lines[i];
    ui::SetGadgetText(kReportText, text);
    // Tab columns are aligned after the text is in the editor.
    AlignTabColumns(kReportText, text);
    for (const auto &line : report.mapLines)
        ui::AddGadgetItem(kMapList, -1, line);
    if (state.deviceCount >= 1) ShowGauge(SelectedDeviceEntry());
    // Asked last, so the page is already filled when any message box appears.
    AskAboutUnknownModels();
}
