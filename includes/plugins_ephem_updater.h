// GPS QuickFix updater: decides whether the selected navigator's ephemeris has run out, downloads
// the cabinet for its GPS chip from the device maker's server and unpacks it into its ephem folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct DeviceRecord;

// Ephemeris older than this before the reference time is renewed.
inline constexpr int64_t kEphemerisMargin = 14400;
inline constexpr const char *kEphemerisPath = "/download/Ephemeris.cab";
// Ephemeris cabinets come in a few hundred kilobytes: a download larger than this is refused.
inline constexpr int64_t kEphemerisMaxBytes = 8 * 1024 * 1024;
// Folder of the ephem folder where a cabinet is unpacked before anything of the device is replaced.
inline constexpr const char *kEphemerisStagingName = ".navikit-staging";

// What the updater does for a device, in the order the checks are made.
enum class EphemerisStep {
    NoDevice,     // "Aucun peripherique localisé sur cette ordinateur..."
    WrongKind,    // "Impossible de mettre a jour ce type de peripherique..."
    NoReference,  // the identity service gave no time: nothing, silently
    CreateFolder, // kinds 1 and 3 without an ephem folder: create it, then decide again
    UpToDate,     // "Votre version de GPSquickFix est actuellement à jour."
    UnknownChip,  // "Votre version de puce GPS n'est pas reconnue par la navi-kit..."
    Download,
};

// `device` is null when no device is selected.
EphemerisStep DecideEphemerisUpdate(const DeviceRecord *device, int64_t referenceTime, bool hasEphemFolder);
// Download address for a chip kind (1 SiRFStarIII, 2 globalLocate) and a serial number; "" for any
// other chip.
std::string EphemerisUrl(int32_t gpsChip, const std::string &serialNumber);
// Local folder of a device's ephem folder ("" when its drive maps to no mounted volume), and the
// downloaded cabinet's path in the temporary folder.
std::string EphemerisFolder(const DeviceRecord &device);
std::string EphemerisCabinetPath();

// What the progress panel shows.
struct EphemerisPanel {
    std::string file;
    std::string status;
    std::string second;
    int current = 0;
    int total = 0;
    bool error = false;
};
// Redraws the panel (when the updater's window is open) and tells the observer, if any.
void ShowEphemerisProgress(const EphemerisPanel &panel);
// The command line follows the panel through this; null to stop.
void SetEphemerisObserver(std::function<void(const EphemerisPanel &)> observer);

// Unpacks the cabinet that OpenCabinet read into the ephem folder `folder`: every file goes to the
// staging folder and is read back against its CRC; only then do the data files replace the old
// ones, and ee_meta.txt (the expiry) last. On any failure the old files stay as they were. The
// staging folder (also one left by a killed run) is gone afterwards. True on complete success.
bool InstallEphemerisCabinet(const std::string &folder);

// The whole updater for the selected device, on the main thread. Without a display it runs the
// same steps with the panel given only to the observer. True when new ephemeris was installed.
bool UpdateEphemeris();
