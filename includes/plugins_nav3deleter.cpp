/*
 * Runs a window that lists the files of one Navigate3 folder through the device's web service,
 * lets the user tick them and deletes the ticked ones one request at a time. RunNav3Deleter opens
 * the window, which disables the main window, then calls Nav3DeleterTurn until the window closes;
 * CloseNav3Deleter then hands control back to the main window. currentFolder is the folder that is
 * listed and deleted from; OpenNav3Deleter resets it to the first folder, matching the combo box's
 * first item.
 */
#include "includes/plugins_nav3deleter.h"

#include "includes/include_design_zlmenu.h"
#include "includes/include_nav3upload.h"
#include "includes/include_system.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace {

constexpr ui::Colour kWindowColour = 0xF6B156;
constexpr ui::Colour kStatusRed = ui::RGB(200, 0, 0);
constexpr const char *kIdle = "Aucune action en cours....";

std::string currentFolder = kNav3Folders[0].path;

// ---- The device's web service --------------------------------------------------------------------

bool ListFolder(const std::string &folder, std::vector<std::string> &names);
int DeleteFromDevice(const std::string &folder, const std::string &name);

// ---- Window ----------------------------------------------------------------------------------------

void SetStatus(const std::string &text) {
    ui::SetGadgetText(kDeleterStatus, text);
}

// The status text and progress bar stay enabled, so they keep reporting while the other controls
// are locked during deletion.
void EnableControls(bool enable) {
    for (int gadget : {kDeleterFolderCombo, kDeleterRefreshButton, kDeleterFileList, kDeleterSelectAll,
                       kDeleterSelectNone, kDeleterDeleteButton})
        ui::DisableGadget(gadget, !enable);
}

void LoadFileList() {
    // The list is cleared first, so a failed listing leaves it empty; the error stays shown for
    // two seconds before the idle text returns.
    ui::ClearGadgetItems(kDeleterFileList);
    SetStatus("Téléchargement des Fichiers du Périphérique");
    std::vector<std::string> listing;
    if (ListFolder(currentFolder, listing)) {
        for (const std::string &name : DeleterListNames(listing))
            ui::AddGadgetItem(kDeleterFileList, -1, name);
    } else {
        SetStatus("Erreur de téléchargement du fichier...");
        WaitSeconds(2);
    }
    SetStatus(kIdle);
}

void TickAll(bool tick) {
    for (int row = 0, rows = ui::CountGadgetItems(kDeleterFileList); row < rows; ++row) {
        const int state = ui::GetGadgetItemState(kDeleterFileList, row);
        // Only the checked bit changes; the row's other state bits are kept.
        ui::SetGadgetItemState(kDeleterFileList, row,
                               tick ? state | ui::kItemChecked : state & ~ui::kItemChecked);
    }
}

bool OpenDeleterWindow() {
    // No parent: a child window would be disabled with the main window, which waits meanwhile.
    if (ui::OpenWindow(kDeleterWindow, 0, 0, 550, 510, "Navigate3 File Deleter",
                       ui::kWindowCentered | ui::kWindowSystemMenu) < 0)
        return false;
    ui::SetWindowColor(kDeleterWindow, kWindowColour);
    ui::UseGadgetList(kDeleterWindow);
    ui::ComboBoxGadget(kDeleterFolderCombo, 5, 8, 435, 24);
    for (const Nav3Folder &folder : kNav3Folders)
        ui::AddGadgetItem(kDeleterFolderCombo, -1, folder.label);
    // Item 0 is kNav3Folders[0], the folder OpenNav3Deleter sets, so the combo box and
    // currentFolder agree on opening.
    ui::SetGadgetState(kDeleterFolderCombo, 0);
    ui::ButtonGadget(kDeleterRefreshButton, 445, 8, 100, 24, "Actualisé");
    ui::ListIconGadget(kDeleterFileList, 5, 38, 540, 322, "Fichier", 510,
                       ui::kListCheckBoxes | ui::kListFullRowSelect | ui::kListNoHeader);
    ui::ButtonGadget(kDeleterSelectAll, 5, 366, 268, 24, "Tout sélectionner");
    ui::ButtonGadget(kDeleterSelectNone, 277, 366, 268, 24, "Tout désélectionner");
    ui::ButtonGadget(kDeleterDeleteButton, 5, 396, 540, 30, "Supprimer les fichiers sélectionnés");
    ui::TextGadget(kDeleterStatus, 5, 434, 540, 20, kIdle, ui::kTextCentre);
    ui::SetGadgetColor(kDeleterStatus, ui::kFrontColour, kStatusRed);
    ui::SetGadgetColor(kDeleterStatus, ui::kBackColour, kWindowColour);
    ui::ProgressBarGadget(kDeleterProgress, 5, 460, 540, 20, 0, 1);
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, true);
        // Switching back means gadgets created later go to the main window, not into the deleter.
        ui::UseGadgetList(kMainWindow);
    }
    return true;
}

} // namespace

std::vector<std::string> DeleterListNames(const std::vector<std::string> &listing) {
    std::vector<std::string> names;
    // The comparison is in lower case, so "Favorites.OV2" is hidden too.
    for (const std::string &name : listing)
        if (AsciiLower(name) != "favorites.ov2") names.push_back(name);
    return names;
}

bool SafeDeviceFileName(const std::string &name) {
    // Refuses "", "." and "..", and any name holding '/', '\\', a byte below 0x20 or DEL. Bytes
    // 0x80 and above, as in UTF-8 accented names, pass.
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

int DeleteTickedFiles() {
    std::vector<std::string> ticked;
    for (int row = 0, rows = ui::CountGadgetItems(kDeleterFileList); row < rows; ++row)
        if (ui::GetGadgetItemState(kDeleterFileList, row) & ui::kItemChecked)
            ticked.push_back(ui::GetGadgetItemText(kDeleterFileList, row));
    if (ticked.empty()) {
        ui::MessageRequester(kApplicationTitle, "Aucun POI actuellement sélectionné...", ui::Buttons::Ok,
                             ui::Icon::Info);
        // -1 means nothing was attempted: either no row was ticked or the user did not confirm.
        return -1;
    }
    if (ui::MessageRequester(kApplicationTitle, "Etes-vous sur de vraiment supprimer les POI sélectionné?",
                             ui::Buttons::YesNo, ui::Icon::Question) != ui::AnswerYes)
        return -1;
    EnableControls(false);
    WaitSeconds(1);
    const int count = static_cast<int>(ticked.size());
    // Counts down from the number ticked: with 5 ticked, one unsafe name and one device error, 3
    // is reported and returned.
    int deleted = count;
    ui::SetGadgetRange(kDeleterProgress, 0, count);
    for (int i = 0; i < count; ++i) {
        // The range is 0 to count, so step i + 1 fills the bar at the last file.
        ui::SetGadgetState(kDeleterProgress, i + 1);
        SetStatus("Suppression des fichiers sélectionnés [" + std::to_string(i + 1) + "/" +
                  std::to_string(count) + "]...");
        // A name that could reach outside the folder is never sent: it counts as not deleted.
        const std::string &name = ticked[static_cast<size_t>(i)];
        if (!SafeDeviceFileName(name) || DeleteFromDevice(currentFolder, name) != 0) --deleted;
        WaitSeconds(1);
    }
    // Reloading shows what the device now holds rather than removing rows locally.
    LoadFileList();
    ui::SetGadgetState(kDeleterProgress, 0);
    EnableControls(true);
    ui::MessageRequester(kApplicationTitle,
                         "Action terminer : \r\n\r\n" + std::to_string(deleted) +
                             " Fichier(s) supprimé(s) du Périphérique",
                         ui::Buttons::Ok, ui::Icon::Info);
    return deleted;
}

bool OpenNav3Deleter() {
    currentFolder = kNav3Folders[0].path;
    if (!OpenDeleterWindow()) return false;
    LoadFileList();
    return true;
}

bool Nav3DeleterTurn(int waitMs) {
    const int event = ui::WaitWindowEvent(waitMs);
    // A wait that ends after waitMs with no event also keeps the loop running.
    if (event == ui::kEventNone || ui::EventWindow() != kDeleterWindow)
        return true; // the rest of the program waits: its events are ignored
    if (event == ui::kEventCloseWindow) return false;
    if (event != ui::kEventGadget) return true;
    switch (ui::EventGadget()) {
    case kDeleterSelectAll:
        TickAll(true);
        break;
    case kDeleterSelectNone:
        TickAll(false);
        break;
    case kDeleterRefreshButton:
        LoadFileList();
        break;
    case kDeleterFolderCombo: {
        const int choice = ui::GetGadgetState(kDeleterFolderCombo);
        // Reloads only for a valid choice that differs from the folder shown, so picking the
        // current folder again does nothing.
        if (choice >= 0 && choice < static_cast<int>(std::size(kNav3Folders)) &&
            kNav3Folders[choice].path != currentFolder) {
            currentFolder = kNav3Folders[choice].path;
            LoadFileList();
        }
        break;
    }
    case kDeleterDeleteButton:
        DeleteTickedFiles();
        break;
    default:
        break;
    }
    return true;
}

void CloseNav3Deleter() {
    ui::CloseWindow(kDeleterWindow);
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, false);
        ui::SetActiveWindow(kMainWindow);
    }
}

void RunNav3Deleter() {
    if (!OpenNav3Deleter()) return;
    while (Nav3DeleterTurn(50)) {
    }
    CloseNav3Deleter();
}

namespace {

bool ListFolder(const std::string &folder, std::vector<std::string> &names) {
    ListWebFolder(DeviceUrl(folder));
    const WebDeviceState &device = WebDevice();
    // The first element of DeviceFileList is left out. names is replaced even when the listing
    // failed; listingOk decides whether LoadFileList shows it.
    names.assign(device.DeviceFileList.begin() + 1, device.DeviceFileList.end());
    return device.listingOk;
}

// At the unit's own address, as the listing.
int DeleteFromDevice(const std::string &folder, const std::string &name) {
    // 0 means success; DeleteTickedFiles counts any other value as a file not deleted.
    return DeleteOnDevice(DeviceServiceAddress(), folder, name);
}

} // namespace
