// The POI uninstaller, voices and navigation icons pages.
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_design_action.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_loading.h"
#include "includes/include_loadwait.h"
#include "includes/include_nav3upload.h"
#include "includes/include_oggplay.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_zipfile.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>

using namespace contentpage;

namespace {

// ---- POI uninstaller (page 33) ----------------------------------------------------------------------

enum UninstallerGadget : int {
    kUninstallTitle = 100,
    kRecordChoice,
    kFileList,
    kSelectedCounter,
    kSelectAll,
    kDeselectAll,
    kUninstall,
    kUninstallStatus,
    kUninstallProgress,
};

constexpr const char *kAllCategoriesText = "Toutes les Catégories...";
constexpr const char *kAllPoi = "[AFFICHER TOUS LES POI...]";
constexpr const char *kCounterText = "Fichier(s) sélectionné(s) : ";

// The records behind the choice box's entries 1...; on a network unit with the files read with them,
// so that choosing one asks the unit nothing more.
struct ShownRecord {
    std::string name;
    std::vector<std::string> files;
};
std::vector<ShownRecord> shownRecords;
// The network unit's POI folder as the list window read it.
std::vector<std::string> unitListing;

} // namespace

bool IsRecordName(const std::string &name, bool network) {
    if (!network) return name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0;
    // On a network unit the records are pictures with their text appended; their names are known.
    const std::string low = AsciiLower(name);
    if (low == "geomundo_zdg.bmp" || low.rfind("navipoi_", 0) == 0)
        return low.size() > 4 && low.ends_with(".bmp");
    for (int i = 1; i <= Site().poiPackCount(); ++i) {
        std::string record = AsciiLower(Site().poiPacks[static_cast<size_t>(i)].recordFile);
        if (record.ends_with(".db")) record.replace(record.size() - 3, 3, ".bmp");
        if (record == low) return true;
    }
    return false;
}

namespace {

void UpdateCounter() {
    int ticked = 0;
    for (int row = 0; row < ui::CountGadgetItems(kFileList); ++row)
        if (ui::GetGadgetItemState(kFileList, row) & ui::kItemChecked) ++ticked;
    ui::SetGadgetText(kSelectedCounter, kCounterText + std::to_string(ticked));
}

bool EndsWithNoCase(const std::string &name, const std::string &ending) {
    return name.size() > ending.size() && AsciiLower(name.substr(name.size() - ending.size())) == ending;
}

void FillFileList() {
    ui::ClearGadgetItems(kFileList);
    const int choice = ui::GetGadgetState(kRecordChoice);
    const bool network = SelectedDeviceIsNetwork();
    std::vector<std::string> files;
    if (choice >= 1 && static_cast<size_t>(choice) <= shownRecords.size()) {
        const ShownRecord &record = shownRecords[static_cast<size_t>(choice - 1)];
        files = network ? record.files : ReadSelectedDeviceRecord(record.name).files;
    } else if (network) {
        for (const std::string &name : unitListing)
            if (EndsWithNoCase(name, ".ov2") || EndsWithNoCase(name, ".bmp")) files.push_back(name);
    } else if (SelectedDeviceEntry().kind != kindPocketPc) {
        files = SelectedMapFiles({".ov2", ".bmp"});
    }
    for (const std::string &name : files)
        if (!IsRecordName(name, network)) ui::AddGadgetItem(kFileList, -1, name);
    UpdateCounter();
}

// The records that the network unit's list job reads itself: the danger-zone record and the
// installer's "navipoi_" records.
bool ReadByListJob(const std::string &name) {
    const std::string lower = AsciiLower(name);
    return lower == AsciiLower(NetworkRecordName(kZoneRecordName)) ||
           (lower.rfind("navipoi_", 0) == 0 && EndsWithNoCase(lower, ".bmp"));
}

// A network unit: its folder and current records come from the list window (which also drops the
// records whose files are all gone); the site packs' records, which that job leaves aside, are read
// afterwards as on any unit.
void ReadNetworkRecords() {
    // A window that could not open runs no job: nothing of an earlier read may pass for this one.
    ResetWebDevice();
    RunListDownload(kListDevicePacks);
    const WebDeviceState &unit = WebDevice();
    unitListing.assign(unit.DeviceFileList.begin() + 1, unit.DeviceFileList.end());
    for (int i = 1; i <= unit.devicePackCount(); ++i) {
        const DevicePackEntry &entry = unit.DevicePackList[static_cast<size_t>(i)];
        shownRecords.push_back({entry.bitmapName, {entry.files.begin() + 1, entry.files.end()}});
    }
    for (const std::string &name : unitListing) {
        if (!IsRecordName(name, true) || ReadByListJob(name)) continue;
        const DeviceRecordInfo record = ReadSelectedDeviceRecord(name);
        if (record.state == RecordState::Read) shownRecords.push_back({name, record.files});
    }
}

// Fills the choice box from the unit (through the list window on a network unit), then the file list.
void FillRecordChoice() {
    // The chosen record stays chosen by its name; once gone, the list shows every POI again.
    const int before = ui::IsGadget(kRecordChoice) ? ui::GetGadgetState(kRecordChoice) : 0;
    const std::string chosen = before >= 1 && static_cast<size_t>(before) <= shownRecords.size()
                                   ? shownRecords[static_cast<size_t>(before - 1)].name
                                   : "";
    ui::ClearGadgetItems(kRecordChoice);
    ui::AddGadgetItem(kRecordChoice, -1, kAllPoi);
    shownRecords.clear();
    unitListing.clear();
    if (SelectedDeviceIsNetwork()) {
        ReadNetworkRecords();
    } else if (DeviceSelected() && SelectedDeviceEntry().kind != kindPocketPc) {
        for (const std::string &name : SelectedMapFiles({".db", ".bmp"})) {
            if (!IsRecordName(name, false)) continue;
            const DeviceRecordInfo record = ReadSelectedDeviceRecord(name);
            if (record.state == RecordState::Read) shownRecords.push_back({name, record.files});
        }
    }
    int row = 0;
    for (const ShownRecord &record : shownRecords) {
        ui::AddGadgetItem(kRecordChoice, -1,
                          record.name + " - [" + std::to_string(record.files.size()) + " fichier(s)]");
        if (record.name == chosen) row = ui::CountGadgetItems(kRecordChoice) - 1;
    }
    ui::SetGadgetState(kRecordChoice, row);
    FillFileList();
}

void LayoutUninstallerPage() {
    const int w = PageWidth();
    ui::ResizeGadget(kUninstallTitle, kLeft, kTop, w, kTitleHeight);
    ui::ResizeGadget(kRecordChoice, kLeft, kTop + 24, w, 24);
    const int listBottom = PageBottom() - 96; // room below for the buttons, the status and its bar
    ui::ResizeGadget(kFileList, kLeft, kTop + 52, w, listBottom - (kTop + 52));
    ui::SetGadgetColumnWidth(kFileList, 0, w - 30);
    ui::ResizeGadget(kSelectedCounter, kLeft, listBottom + 4, w / 2, 18);
    ui::ResizeGadget(kSelectAll, kLeft, listBottom + 24, 150, 24);
    ui::ResizeGadget(kDeselectAll, kLeft + 158, listBottom + 24, 150, 24);
    ui::ResizeGadget(kUninstall, kLeft + w - 150, listBottom + 24, 150, 24);
    ui::ResizeGadget(kUninstallStatus, kLeft, listBottom + 52, w, 18);
    ui::ResizeGadget(kUninstallProgress, kLeft, listBottom + 74, w, 18);
}

// A resize keeps the ticks and the chosen record: the unit's folder and records are not read again
// (no list window for a network unit). Entered or chosen again, the page reads the unit.
void BuildUninstallerPage() {
    if (StartPage(kPagePoiUninstaller, kUninstallProgress) == PageStart::Resized) {
        LayoutUninstallerPage();
        return;
    }
    Title(kUninstallTitle, "NaviKit POI Désinstalleur :");
    ui::ComboBoxGadget(kRecordChoice, 0, 0, 0, 0);
    ui::ListIconGadget(kFileList, 0, 0, 0, 0, "Fichier", 0,
                       ui::kListCheckBoxes | ui::kListNoHeader | ui::kListFullRowSelect);
    StyleBox(kFileList);
    ui::TextGadget(kSelectedCounter, 0, 0, 0, 0, std::string(kCounterText) + "0");
    ui::SetGadgetFont(kSelectedCounter, kFontPage);
    ui::ButtonGadget(kSelectAll, 0, 0, 0, 0, "Tout sélectionner");
    ui::ButtonGadget(kDeselectAll, 0, 0, 0, 0, "Tout désélectionner");
    ui::ButtonGadget(kUninstall, 0, 0, 0, 0, "Désinstaller");
    ui::TextGadget(kUninstallStatus, 0, 0, 0, 0, "Désinstallation des fichiers");
    ui::SetGadgetFont(kUninstallStatus, kFontPage);
    ui::ProgressBarGadget(kUninstallProgress, 0, 0, 0, 0, 0, 100);
    LayoutUninstallerPage();
    FillRecordChoice();
}

void Uninstall() {
    std::vector<int> ticked;
    for (int row = 0; row < ui::CountGadgetItems(kFileList); ++row)
        if (ui::GetGadgetItemState(kFileList, row) & ui::kItemChecked) ticked.push_back(row);
    if (ticked.empty()) {
        ShowError("Erreur: Aucun POI n'est actuellement sélectionné...");
        return;
    }
    if (ui::MessageRequester(kApplicationTitle, "Etes-vous sur de vraiment supprimer les POI sélectionné?",
                             ui::Buttons::YesNo, ui::Icon::Question) != ui::AnswerYes)
        return;
    std::vector<std::string> names;
    names.reserve(ticked.size());
    for (int row : ticked)
        names.push_back(ui::GetGadgetItemText(kFileList, row));
    if (!BackupBeforeUninstall(names)) return;
    const int total = static_cast<int>(ticked.size());
    int failures = 0;
    // In list order, so that "[1/N]" is the first ticked row; every row removed moves the later
    // ones up by one.
    int removed = 0;
    for (int n = 1; n <= total; ++n) {
        const int row = ticked[static_cast<size_t>(n - 1)] - removed;
        ui::SetGadgetText(kUninstallStatus, "Suppression des fichiers sélectionnés [" + std::to_string(n) +
                                                "/" + std::to_string(total) + "]...");
        ui::SetGadgetState(kUninstallProgress, n * 100 / total);
        if (DeletePoiFile(ui::GetGadgetItemText(kFileList, row))) {
            ui::RemoveGadgetItem(kFileList, row);
            ++removed;
        } else {
            ++failures;
        }
        ui::ServeEventsFor(10);
    }
    RemoveEmptiedRecords();
    if (failures > 0)
        ShowError("Erreur: " + std::to_string(failures) + " fichier(s) n'ont pas pu être supprimé(s)...");
    // The list is read again from the unit; a network unit's through the list window once more, whose
    // job drops the records that this deletion emptied and counts what is left.
    FillRecordChoice();
    ui::SetGadgetState(kUninstallProgress, 0);
    ui::SetGadgetText(kUninstallStatus, "Désinstallation des fichiers");
}

void HandleUninstallerPage(int event, int gadget, int) {
    if (event != ui::kEventGadget) return;
    switch (gadget) {
    case kRecordChoice:
        FillFileList();
        return;
    case kFileList:
        UpdateCounter();
        return;
    case kSelectAll:
    case kDeselectAll:
        for (int row = 0; row < ui::CountGadgetItems(kFileList); ++row)
            ui::SetGadgetItemState(kFileList, row, gadget == kSelectAll ? ui::kItemChecked : 0);
        UpdateCounter();
        return;
    case kUninstall:
        Uninstall();
        return;
    default:
        return;
    }
}

// ---- Voices (page 4) -------------------------------------------------------------------------------------

enum VoiceGadget : int {
    kVoiceTitle = 100,
    kVoiceList,
    kVoiceHint,
    kVoicePlay,
    kVoiceStop,
    kVoiceVolume,
    kVoiceInstall,
};

int volume = 100;

// The install buttons need the device's folder; a network unit instead needs a known GPS chip.
bool InstallFolderReady(const std::string &folder) {
    return SelectedDeviceIsNetwork() ? KnownGpsChip() : SelectedDeviceHasFolder(folder);
}

int SelectedVoice() {
    const int row = ui::GetGadgetState(kVoiceList);
    return row < 0 ? 0 : static_cast<int>(ui::GetGadgetItemData(kVoiceList, row));
}

void LayoutVoicesPage() {
    const int w = PageWidth();
    ui::ResizeGadget(kVoiceTitle, kLeft, kTop, w, kTitleHeight);
    const int listBottom = PageBottom() - 64;
    ui::ResizeGadget(kVoiceList, kLeft, kTop + 24, w, listBottom - (kTop + 24));
    ui::SetGadgetColumnWidth(kVoiceList, 0, w - 50);
    ui::ResizeGadget(kVoiceHint, kLeft, listBottom + 6, w, 18);
    ui::ResizeGadget(kVoicePlay, kLeft, listBottom + 30, 80, 26);
    ui::ResizeGadget(kVoiceStop, kLeft + 86, listBottom + 30, 80, 26);
    ui::ResizeGadget(kVoiceVolume, kLeft + 176, listBottom + 32, 160, 22);
    ui::ResizeGadget(kVoiceInstall, kLeft + w - 240, listBottom + 30, 240, 26);
}

void BuildVoicesPage() {
    const PageStart start = StartPage(kPageVoices, kVoiceInstall);
    if (start == PageStart::Resized) {
        LayoutVoicesPage();
        return;
    }
    Title(kVoiceTitle, "Liste des Voix de Navigation :");
    PictureList(kVoiceList, "Voix");
    ui::TextGadget(kVoiceHint, 0, 0, 0, 0, "Sélectionner une voix et cliquer sur play pour l'écouter");
    ui::SetGadgetFont(kVoiceHint, kFontPage);
    ui::ButtonGadget(kVoicePlay, 0, 0, 0, 0, "Play");
    ui::ButtonGadget(kVoiceStop, 0, 0, 0, 0, "Stop");
    ui::TrackBarGadget(kVoiceVolume, 0, 0, 0, 0, 0, 100);
    ui::SetGadgetState(kVoiceVolume, volume);
    ui::GadgetToolTip(kVoiceVolume, "Volume");
    ui::ButtonGadget(kVoiceInstall, 0, 0, 0, 0, "Installation sur le périphérique");
    LayoutVoicesPage();
    const SiteData &site = Site();
    if (start == PageStart::Entered && site.voiceCount() > 0) RunListDownload(kListVoicePreviews);
    for (int i = 1; i <= site.voiceCount(); ++i) {
        const VoiceEntry &voice = site.voices[static_cast<size_t>(i)];
        const int image = CachedPicture("navikit/voices/", voice.previewUrl, 32);
        if (image < 0) continue;
        const int row = ui::AddGadgetItem(kVoiceList, -1, voice.name, image);
        ui::SetGadgetItemData(kVoiceList, row, i);
    }
    ui::DisableGadget(kVoiceInstall, !InstallFolderReady(SelectedMapFolderName() + "\\voices"));
}

void PlaySelectedVoice() {
    StopOggPlay();
    const int index = SelectedVoice();
    if (index < 1) {
        ShowError("Erreur: Aucune voix n'est sélectionnée...");
        return;
    }
    const VoiceEntry &voice = Site().voices[static_cast<size_t>(index)];
    if (voice.soundUrl.empty()) {
        ShowError(OggPlayMessage(sound::Result::CannotOpen));
        return;
    }
    // Named after the whole address: voices whose addresses differ only in their query
    // ("preview.php?id=N") each keep their own sound.
    const std::string path = Shell().workFolder + "navikit/voices/" + VoicePreviewFileName(voice.soundUrl);
    if (!os::PathExists(path)) {
        os::MakeFolders(Shell().workFolder + "navikit/voices");
        // The Downloader window shows the transfer, and its failure.
        if (!DownloadWithWindow(voice.soundUrl, path)) return;
    }
    PlayOggFile(path, volume);
}

void InstallSelectedVoice() {
    const int index = SelectedVoice();
    const std::string url = index >= 1 ? Site().voices[static_cast<size_t>(index)].archiveUrl : "";
    if (SelectedDeviceIsNetwork())
        UploadVoice(url, index);
    else
        InstallVoice(url, index);
}

void HandleVoicesPage(int event, int gadget, int) {
    CheckOggPlayback();
    if (event != ui::kEventGadget) return;
    switch (gadget) {
    case kVoicePlay:
        PlaySelectedVoice();
        return;
    case kVoiceStop:
        StopOggPlay();
        return;
    case kVoiceVolume:
        volume = ui::GetGadgetState(kVoiceVolume);
        SetOggVolume(volume);
        return;
    case kVoiceInstall:
        InstallSelectedVoice();
        return;
    default:
        return;
    }
}

// ---- Navigation icons (page 5) ------------------------------------------------------------------------

enum IconGadget : int {
    kIconTitle = 100,
    kIconCategories,
    kIconList,
    kIconInstall,
};

std::string iconCategory; // the category chosen last, "" for all

void FillIconList() {
    ui::ClearGadgetItems(kIconList);
    const SiteData &site = Site();
    for (int i = 1; i <= site.iconCount(); ++i) {
        const IconEntry &icon = site.icons[static_cast<size_t>(i)];
        if (!iconCategory.empty() && !SameTextIgnoringCase(icon.category, iconCategory)) continue;
        const int image = CachedPicture("navikit/icons/", icon.previewUrl, 32);
        const int row = ui::AddGadgetItem(kIconList, -1, icon.name, image);
        ui::SetGadgetItemData(kIconList, row, i);
    }
}

std::string CarsFolder() {
    const DeviceRecord &device = SelectedDeviceEntry();
    if (device.kind == kindPocketPc) {
        std::string root = device.root;
        if (!root.empty() && root.back() != '\\') root += '\\';
        return root + "art\\cars";
    }
    return "art\\cars";
}

void LayoutIconsPage() {
    const int w = PageWidth();
    ui::ResizeGadget(kIconTitle, kLeft, kTop, w, kTitleHeight);
    ui::ResizeGadget(kIconCategories, kLeft, kTop + 24, 260, 24);
    const int listBottom = PageBottom() - 34;
    ui::ResizeGadget(kIconList, kLeft, kTop + 52, w, listBottom - (kTop + 52));
    ui::SetGadgetColumnWidth(kIconList, 0, w - 50);
    ui::ResizeGadget(kIconInstall, kLeft + w - 240, listBottom + 6, 240, 26);
}

void BuildIconsPage() {
    const PageStart start = StartPage(kPageIcons, kIconInstall);
    if (start == PageStart::Resized) {
        LayoutIconsPage();
        return;
    }
    if (start == PageStart::Entered && Site().iconCount() > 0) RunListDownload(kListIconPreviews);
    Title(kIconTitle, "Liste des Icônes de Navigation:");
    ui::ComboBoxGadget(kIconCategories, 0, 0, 0, 0);
    PictureList(kIconList, "Icône");
    ui::ButtonGadget(kIconInstall, 0, 0, 0, 0, "Installation sur le périphérique");
    LayoutIconsPage();
    ui::AddGadgetItem(kIconCategories, -1, kAllCategoriesText);
    std::vector<std::string> categories;
    for (int i = 1; i <= Site().iconCount(); ++i)
        categories.push_back(Site().icons[static_cast<size_t>(i)].category);
    int chosen = 0;
    for (const std::string &category : DistinctCategories(categories)) {
        const int row = ui::AddGadgetItem(kIconCategories, -1, category);
        if (!iconCategory.empty() && SameTextIgnoringCase(category, iconCategory)) chosen = row;
    }
    if (chosen == 0) iconCategory.clear();
    ui::SetGadgetState(kIconCategories, chosen);
    FillIconList();
    ui::DisableGadget(kIconInstall, !InstallFolderReady(CarsFolder()));
}

// The pictures to copy for a downloaded icon file: those of an archive, extracted into folder by the
// installers' own extraction, or the file itself when it is no archive (a network unit is sent the
// file as it is). Empty when the archive holds no picture or cannot be extracted.
std::vector<std::string> IconPictures(const std::string &download, const std::string &folder) {
    if (!ListZip(download)) return {download};
    std::vector<std::string> files;
    if (!ExtractZip(download, folder, 1)) return files;
    for (int i = 1; i <= Zip().extractedCount(); ++i) {
        const std::string &path = Zip().ExtractedFiles[static_cast<size_t>(i)];
        const std::string lower = AsciiLower(BareFileName(path));
        if (lower.ends_with(".bmp") || lower.ends_with(".png")) files.push_back(path);
    }
    return files;
}

bool CopyPicturesToDevice(const std::vector<std::string> &files, bool pocketPc) {
    bool ok = !files.empty();
    for (const std::string &file : files) {
        const std::string name = BareFileName(file);
        if (pocketPc) {
            ok = ok && CopyToDevice(file, CarsFolder() + "\\" + name) != 0;
        } else {
            const std::string folder = DriveFilePath(SelectedDeviceEntry().root + ":\\art\\cars");
            ok = ok && !folder.empty() && os::CopyFile(file, folder + "/" + name);
        }
    }
    return ok;
}

void InstallSelectedIcon() {
    const int row = ui::GetGadgetState(kIconList);
    const int index = row < 0 ? 0 : static_cast<int>(ui::GetGadgetItemData(kIconList, row));
    if (index < 1) {
        ShowError("Erreur: Aucun icône de navigation n'est sélectionné...");
        return;
    }
    if (!DeviceSelected()) {
        ShowError(kNoDeviceLine);
        return;
    }
    const DeviceRecord &device = SelectedDeviceEntry();
    const bool pocketPc = device.kind == kindPocketPc;
    if (!SelectedDeviceHasFolder(CarsFolder())) {
        ShowError("Erreur: Aucun répertoire présent pour les icônes de navigation");
        return;
    }
    const IconEntry &icon = Site().icons[static_cast<size_t>(index)];
    const std::string name = AddressFileName(icon.archiveUrl);
    if (!IsBareFileName(name)) {
        ShowError("Erreur: Problème d'installation de l'icône de navigation...");
        return;
    }
    os::MakeFolders(Temps());
    // Through the Downloader window, as every other download of the pages: progress, and a close stops it.
    const std::string archive = Temps() + name;
    if (!DownloadWithWindow(icon.archiveUrl, archive)) return;
    bool ok = false;
    if (device.kind == kindNetwork) {
        UploadJob upload;
        upload.host = DeviceServiceAddress();
        upload.path = "/personal/cars";
        upload.field = "file";
        upload.file = archive;
        ok = UploadFile(upload) == kUploadOk;
    } else {
        const std::string folder = Temps() + "icon/";
        os::MakeFolders(folder);
        if (pocketPc && !OpenActiveSync()) {
            ok = false;
        } else {
            const std::vector<std::string> pictures = IconPictures(archive, folder);
            ok = CopyPicturesToDevice(pictures, pocketPc);
            if (pocketPc) CloseActiveSync();
        }
        os::RemoveTree(folder);
    }
    os::RemoveFile(archive);
    if (!ok)
        ShowError("Erreur: Problème d'installation de l'icône de navigation...");
    else
        ShowInfo(pocketPc ? "Installation de l'icône de navigation terminer..."
                          : "Installation de l'icône de navigation terminée...");
}

void HandleIconsPage(int event, int gadget, int) {
    if (event != ui::kEventGadget) return;
    if (gadget == kIconCategories) {
        const int choice = ui::GetGadgetState(kIconCategories);
        iconCategory = choice > 0 ? ui::GetGadgetItemText(kIconCategories, choice) : "";
        FillIconList();
    } else if (gadget == kIconInstall) {
        InstallSelectedIcon();
    }
}

} // namespace

bool DeletePoiFile(const std::string &name) {
    if (!DeviceSelected()) return false;
    if (SelectedDeviceIsNetwork()) {
        return DeleteOnDevice(DeviceServiceAddress(), kDevicePoiFolder, name) == kUploadOk;
    }
    if (!IsBareFileName(name)) return false;
    if (SelectedDeviceEntry().kind == kindPocketPc) {
        const std::string folder = SelectedMapFolderName();
        if (folder.empty() || !OpenActiveSync()) return false;
        const bool deleted = DeleteDeviceFile(folder + "\\" + name) != 0;
        CloseActiveSync();
        return deleted;
    }
    const std::string folder = SelectedMapFolderLocal();
    if (folder.empty()) return false;
    const std::string path = ResolveInFolder(folder, name);
    return os::PathExists(path) && os::RemoveFile(path);
}

// A record whose files are all gone describes a pack that is no longer there: it goes too, so that
// the status pages stop showing it. The map folder is read once (a network unit's through its
// listing, which must have come back: a failed listing would make every record look empty).
void RemoveEmptiedRecords() {
    if (!DeviceSelected()) return;
    const bool network = SelectedDeviceIsNetwork();
    const std::vector<std::string> present = SelectedMapFiles({""}); // every name ends in ""
    if (network && !WebDevice().listingOk) return;
    const auto isPresent = [&present](const std::string &file) {
        return std::any_of(present.begin(), present.end(),
                           [&file](const std::string &name) { return SameTextIgnoringCase(name, file); });
    };
    for (const std::string &name : present) {
        if (!IsRecordName(name, network)) continue;
        const DeviceRecordInfo record = ReadSelectedDeviceRecord(name);
        if (record.state != RecordState::Read || record.files.empty()) continue;
        if (std::none_of(record.files.begin(), record.files.end(), isPresent)) DeletePoiFile(name);
    }
}

std::string VoicePreviewFileName(const std::string &url) {
    // FNV-1a over the whole address, query included: previews served as "preview.php?id=N" differ.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : url) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        name[static_cast<size_t>(i)] = kDigits[hash & 0xF];
    return name + ".ogg";
}

void StopVoicePreview() {
    StopOggPlay();
}

namespace contentpage {

void RegisterMediaPages() {
    // Leaving the voices page (or the session) ends its preview.
    RegisterPageLeaveHandler([](int nextPage) {
        if (nextPage != 3) StopVoicePreview();
    });
    RegisterPageBuilder(2, 3, BuildUninstallerPage);
    RegisterPageEventHandler(2, 3, HandleUninstallerPage);
    RegisterPageBuilder(3, 0, BuildVoicesPage);
    RegisterPageEventHandler(3, 0, HandleVoicesPage);
    RegisterPageBuilder(4, 0, BuildIconsPage);
    RegisterPageEventHandler(4, 0, HandleIconsPage);
}

} // namespace contentpage
