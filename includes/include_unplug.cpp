#include "includes/include_unplug.h"

#include "includes/include_error.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/os/os_eject.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cctype>
#include <vector>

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

namespace {

// Lock (with its retries) and dismount of an opened volume; the dismount is sent even when the lock
// failed.
bool LockAndDismount(int volume) {
    bool locked = false;
    for (int attempt = 1; attempt <= kLockAttempts && !locked; ++attempt) {
        locked = os::LockEjectVolume(volume);
        if (!locked && attempt < kLockAttempts) Wait(kLockRetryMs);
    }
    bool dismounted = os::DismountEjectVolume(volume);
    return locked && dismounted;
}

// The other mounted volumes of the same USB device (internal memory and card of one unit).
std::vector<char> SiblingLetters(char letter) {
    std::string serial;
    const auto volumes = os::MountedVolumes();
    for (const auto &volume : volumes)
        if (volume.letter == letter) serial = volume.usbSerial;
    std::vector<char> letters;
    if (serial.empty()) return letters;
    for (const auto &volume : volumes)
        if (volume.letter != letter && volume.usbSerial == serial) letters.push_back(volume.letter);
    return letters;
}

} // namespace

EjectOutcome EjectUnit(const std::string &letter) {
    if (letter.empty()) return EjectOutcome::Failed;
    const char own = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    // A drive is not powered off while another volume of the same USB device is still mounted:
    // those go first.
    for (char sibling : SiblingLetters(own)) {
        int volume = OpenVolume(std::string(1, sibling));
        if (volume == -1) return EjectOutcome::Failed;
        bool unmounted = LockAndDismount(volume);
        os::CloseEjectVolume(volume);
        if (!unmounted) return EjectOutcome::Failed;
    }
    int volume = OpenVolume(letter);
    if (volume == -1) return EjectOutcome::Failed;
    EjectOutcome outcome = EjectOutcome::Failed;
    if (LockAndDismount(volume)) {
        bool released = os::AllowMediaRemoval(volume);
        const os::MediaEject out = os::EjectMedia(volume);
        // Every volume is unmounted by now: a drive that offers no power-off is still safe to pull.
        if (out == os::MediaEject::NotOffered)
            outcome = EjectOutcome::Unmounted;
        else if (released && out == os::MediaEject::Done)
            outcome = EjectOutcome::Ejected;
    }
    os::CloseEjectVolume(volume);
    return outcome;
}

int EjectVolume(const std::string &letter) {
    return EjectUnit(letter) == EjectOutcome::Ejected ? 1 : 0;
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
    EjectOutcome outcome = EjectUnit(root);
    if (outcome == EjectOutcome::Failed) {
        Wait(kEjectRetryMs);
        outcome = EjectUnit(root);
        // A successful retry leaves the rescan to the device watch.
        if (outcome == EjectOutcome::Ejected) return;
        if (outcome == EjectOutcome::Failed) {
            ShowError("Une erreur est survenue lors de l'éjection du périphérique");
            return;
        }
    }
    if (outcome == EjectOutcome::Unmounted) ShowInfo(kSafeToRemoveText);
    Wait(kEjectSettleMs);
    if (unplugState.rescan) unplugState.rescan();
}

void EjectSelectedDevice() {
    const bool selected = DeviceSelected();
    const DeviceRecord &entry = SelectedDeviceEntry();
    EjectDevice(selected, entry.kind, entry.root);
}
