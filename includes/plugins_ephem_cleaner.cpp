#include "includes/plugins_ephem_cleaner.h"

#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/plugins_ephem_updater.h"
#include "platform/os/os_io.h"
#include "platform/os/os_library.h"
#include "platform/ui/ui.h"

namespace {

int CleanerBox(const std::string &text, ui::Buttons buttons, ui::Icon icon) {
    return ui::MessageRequester(std::string(kApplicationTitle) + kCleanerTitleSuffix, text, buttons, icon);
}

} // namespace

std::string TomTomHomeEphemerisFolder() {
    return Shell().workFolder + "TomTom/HOME/Download/complete/ephemeris/";
}

bool EmptyFolder(const std::string &folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back(); // "dir/" would name a link's target
    // A link in place of the folder is not the folder: its target is never touched.
    if (!os::IsRealFolder(path)) return false;
    // Links inside are removed themselves, never followed.
    return os::RemoveTree(path) && os::MakeFolder(path);
}

bool CleanEphemeris() {
    if (CleanerBox("Voulez-vous purger les fichiers GPSQuickFix (Ephemerides) ?", ui::Buttons::YesNo,
                   ui::Icon::Question) != ui::AnswerYes)
        return false;
    const bool homeEmptied = EmptyFolder(TomTomHomeEphemerisFolder());
    bool deviceEmptied = false;
    if (Devices().deviceCount < 1) {
        CleanerBox("Aucun Tomtom localisé...", ui::Buttons::Ok, ui::Icon::Error);
    } else {
        const DeviceRecord &device = SelectedDeviceEntry();
        // Only drive navigators whose letter is a mounted volume have an ephem folder of ours to empty.
        if (device.kind >= kindDrive && device.kind <= kindMemoryCard)
            deviceEmptied = EmptyFolder(EphemerisFolder(device));
    }
    if (homeEmptied || deviceEmptied)
        CleanerBox("Effacement des fichiers Ok", ui::Buttons::Ok, ui::Icon::Info);
    // TomTom HOME reads the folder at start: it starts again only where the desktop can start it.
    if (deviceEmptied && !os::SchemeHandler("tomtomhome").empty()) os::ShellOpen("tomtomhome:", "", "");
    return homeEmptied || deviceEmptied;
}
