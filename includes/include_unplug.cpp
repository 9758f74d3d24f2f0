#include "includes/include_unplug.h"

#include "includes/include_error.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os_eject.h"
#include "platform/ui/ui.h"

#include <algorithm>

namespace {

UnplugState DefaultUnplug() {
    UnplugState state;
    state.wait = [](int ms) { WaitSeconds(ms / 1000.0); };
    state.rescan = [] {
        ScanDevices();
        BuildDeviceReport(); // redraws the device page only when it is the one shown
    };
    return state;
}

UnplugState unplugState = DefaultUnplug();

void Wait(int ms) {
    if (unplugState.wait) unplugState.wait(ms);
}

} // namespace

UnplugState &Unplug() {
    return unplugState;
}

void ResetUnplug() {
    unplugState = DefaultUnplug();
}

int OpenVolume(const std::string &letter) {
    if (letter.empty()) return -1;
    return os::OpenEjectVolume(letter[0]);
}

int EjectVolume(const std::string &letter) {
    if (letter.empty()) return 0;
    int volume = OpenVolume(letter);
    if (volume == -1) return 0;
    bool locked = false;
    for (int attempt = 1; attempt <= kLockAttempts && !locked; ++attempt) {
        locked = os::LockEjectVolume(volume);
        if (!locked && attempt < kLockAttempts) Wait(kLockRetryMs);
    }
    bool dismounted = os::DismountEjectVolume(volume); // sent even when the lock failed
    bool ejected = false;
    if (locked && dismounted) {
        bool released = os::AllowMediaRemoval(volume);
        bool out = os::EjectMedia(volume);
        ejected = released && out;
    }
    os::CloseEjectVolume(volume);
    return ejected ? 1 : 0;
}

void EjectDevice(bool selected, int kind, const std::string &root) {
    if (!selected) {
        ShowError("Aucun périphérique sélectionner.");
        return;
    }
    if (kind != 1 && kind != 2 && kind != 3) {
        ShowError("Impossible de déconnecté ce périphérique.");
        return;
    }
    if (ui::MessageRequester(kApplicationTitle, "Voulez-vous déconnecter votre GPS?", ui::Buttons::YesNo,
                             ui::Icon::Info) != ui::AnswerYes)
        return;
    if (EjectVolume(root)) {
        Wait(kEjectSettleMs);
        if (unplugState.rescan) unplugState.rescan();
        return;
    }
    Wait(kEjectRetryMs);
    // A successful retry leaves the rescan to the device watch.
    if (!EjectVolume(root)) ShowError("Une erreur est survenue lors de l'éjection du périphérique");
}

void EjectSelectedDevice() {
    const DeviceState &devices = Devices();
    bool selected = devices.selectedDevice >= 1 && devices.selectedDevice <= devices.deviceCount;
    const DeviceRecord &entry = SelectedDeviceEntry();
    EjectDevice(selected, entry.kind, entry.root);
}
