// "Restaurer une sauvegarde...": the selected unit's back-ups in a list; the chosen one is put back in
// the installer window.
#include "includes/include_design_zlmenu.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/ui/ui.h"

namespace {

// The same colour fills the window and the status text's background, so the label blends into it.
constexpr ui::Colour kWindowColour = 0xF6B156;
// Row i of kRestoreList is entry i here; RestoreChosen maps a selected row back to its entry by
// that position, so the list is only ever refilled through FillBackupList.
std::vector<BackupEntry> shown;

// Rebuilds the list and this vector from ListBackups together, one row per entry with tab-free
// columns split by "\n". An empty pack shows as "-" and the size goes through FormatSize with one
// decimal.
void FillBackupList() {
    ui::ClearGadgetItems(kRestoreList);
    shown = ListBackups();
    for (const BackupEntry &entry : shown)
        ui::AddGadgetItem(kRestoreList, -1,
                          entry.date + "\n" + entry.action + "\n" + (entry.pack.empty() ? "-" : entry.pack) +
                              "\n" + FormatSize(static_cast<double>(entry.size), 1));
    // With no back-ups the status says so and the restore button is disabled; otherwise it counts
    // them, e.g. 3 entries give "3 sauvegarde(s) de ce GPS.".
    ui::SetGadgetText(kRestoreStatus, shown.empty()
                                          ? "Aucune sauvegarde pour ce GPS."
                                          : std::to_string(shown.size()) + " sauvegarde(s) de ce GPS.");
    ui::DisableGadget(kRestoreButton, shown.empty());
}

// Builds the window and its gadgets, then locks the main window for as long as this one stays
// open; false only when the window could not be opened.
bool OpenRestoreWindow() {
    // No parent: a child window would be disabled with the main window, which waits meanwhile.
    if (ui::OpenWindow(kRestoreWindow, 0, 0, 550, 400, "Restaurer une sauvegarde",
                       ui::kWindowCentered | ui::kWindowSystemMenu) < 0)
        return false;
    ui::SetWindowColor(kRestoreWindow, kWindowColour);
    ui::UseGadgetList(kRestoreWindow);
    ui::ListIconGadget(kRestoreList, 5, 8, 540, 300, "Date", 150, ui::kListFullRowSelect);
    ui::AddGadgetColumn(kRestoreList, 1, "Action", 110);
    ui::AddGadgetColumn(kRestoreList, 2, "Pack", 180);
    ui::AddGadgetColumn(kRestoreList, 3, "Taille", 80);
    ui::TextGadget(kRestoreStatus, 5, 316, 540, 20, "", ui::kTextCentre);
    ui::SetGadgetColor(kRestoreStatus, ui::kBackColour, kWindowColour);
    ui::ButtonGadget(kRestoreButton, 5, 344, 268, 30, "Restaurer la sauvegarde");
    ui::ButtonGadget(kRestoreCloseButton, 277, 344, 268, 30, "Fermer");
    // The gadget list is switched back to the main window so gadgets made later land on it, not on
    // this window.
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, true);
        ui::UseGadgetList(kMainWindow);
    }
    return true;
}

// Takes the first selected row. A row past the end of `shown` is treated like no selection, so a
// list and vector out of step never index out of range.
void RestoreChosen() {
    int row = -1;
    for (int i = 0; i < ui::CountGadgetItems(kRestoreList) && row < 0; ++i)
        if (ui::GetGadgetItemState(kRestoreList, i) & ui::kItemSelected) row = i;
    if (row < 0 || row >= static_cast<int>(shown.size())) {
        ui::MessageRequester(kApplicationTitle, "Aucune sauvegarde n'est sélectionnée...", ui::Buttons::Ok,
                             ui::Icon::Info);
        return;
    }
    // A copy, since FillBackupList below replaces `shown` while the entry is still in use.
    const BackupEntry entry = shown[static_cast<size_t>(row)];
    if (ui::MessageRequester(kApplicationTitle,
                             "Remettre le GPS dans l'état d'avant la " + entry.action + " du " + entry.date +
                                 " ?",
                             ui::Buttons::YesNo, ui::Icon::Question) != ui::AnswerYes)
        return;
    ui::HideWindow(kRestoreWindow, true); // the installer window takes its place
    RestoreBackup(entry.folder);
    ui::HideWindow(kRestoreWindow, false);
    // The main window is disabled again after the restore, so it stays locked while this window is
    // back on screen.
    if (ui::IsWindow(kMainWindow)) ui::DisableWindow(kMainWindow, true);
    FillBackupList();
}

} // namespace

// One pass of the restore window's event loop. It returns false only when this window is closed or
// its close button is pressed; events for other windows, timeouts and non-gadget events keep the
// loop running.
bool RestoreWindowTurn(int waitMs) {
    const int event = ui::WaitWindowEvent(waitMs);
    if (event == ui::kEventNone || ui::EventWindow() != kRestoreWindow) return true;
    if (event == ui::kEventCloseWindow) return false;
    if (event != ui::kEventGadget) return true;
    if (ui::EventGadget() == kRestoreCloseButton) return false;
    if (ui::EventGadget() == kRestoreButton) RestoreChosen();
    return true;
}

bool OpenBackupRestore() {
    const DeviceState &state = Devices();
    // selectedDevice is 1-based, valid from 1 to deviceCount; 0 means nothing is selected.
    if (state.selectedDevice < 1 || state.selectedDevice > state.deviceCount) {
        ShowError("Erreur: Aucun Périphérique n'est actuellement sélectionné ...");
        return false;
    }
    if (!OpenRestoreWindow()) return false;
    FillBackupList();
    return true;
}

void CloseBackupRestore() {
    ui::CloseWindow(kRestoreWindow);
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, false);
        ui::SetActiveWindow(kMainWindow);
    }
}

// Polls in 50 ms steps until RestoreWindowTurn reports a close, then gives the main window back.
void RunRestoreWindow() {
    if (!OpenBackupRestore()) return;
    while (RestoreWindowTurn(50)) {
    }
    CloseBackupRestore();
}
