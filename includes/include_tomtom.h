// Device table and discovery of every connected navigator, the device report and the device page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Device kinds; 5 is never produced.
enum DeviceKind : int32_t {
    kindDrive = 1,        // drive holding ttgo.bif
    kindSecondVolume = 2, // second volume of a kind-1 device
    kindMemoryCard = 3,   // navigator kept on a memory card (loopdir image)
    kindPocketPc = 4,     // Pocket-PC reached through the remote-file library
    kindNetwork = 6,      // network-attached navigator
};

// Map slots per device; slot 0 is never filled, so 19 maps fit. Further .pna files are ignored.
inline constexpr int kMapSlots = 20;
inline constexpr int kMaxMaps = kMapSlots - 1;

struct DeviceRecord {
    int32_t kind = 0;
    std::string deviceName;
    std::string hardwareVersion;
    std::string serialNumber;
    uint8_t unknownModel = 0;
    std::string navVersion;
    std::string navBuild;
    std::string bootLoaderVersion;
    std::string uniqueId;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    std::string root; // drive letter (kinds 1-3), navigator folder (kind 4), empty (kind 6)
    std::string currentMap;
    std::string mapFolder; // Pocket-PC only
    std::string userName;
    int32_t quickFixExpiry = 0; // seconds since 1970-01-01, 0 = unknown
    int32_t gpsChip = 0;        // 1 SiRFStarIII, 2 GlobalLocate
    int32_t mapCount = 0;
    int32_t storage = 0;      // 1 internal, 2 memory card, 0 unknown
    int32_t freePercent = -1; // kind 6 only; -1 = unknown
    std::string internalMemory;
    std::array<std::string, kMapSlots> mapNames;
    std::array<std::string, kMapSlots> mapVersions;
};

// One known model, from the site's [SRL] records.
struct DeviceModel {
    std::string modelName;
    std::string serialPrefix;
    std::string internalMemory;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t gpsChip = 0;
};

// What the device watch sees connected: the navigator volumes (letter, folder, family and the
// letter of a sibling volume), the network link and a Pocket-PC connection. The last scan's view
// is kept, so that a device the scan could not name is not taken for a new one at every tick.
struct HardwareView {
    std::vector<std::string> volumes;
    bool networkLink = false;
    bool pocketPc = false;
    bool operator==(const HardwareView &) const = default;
};

// The process-wide device state. Lists are 1-based: entry 0 exists and is never used.
struct DeviceState {
    std::vector<DeviceRecord> DeviceTable = std::vector<DeviceRecord>(2);
    int32_t deviceCount = 0;
    int32_t selectedDevice = 0;
    std::vector<DeviceModel> DeviceModelTable = std::vector<DeviceModel>(1);
    HardwareView lastScanView; // what the last scan saw (nothing before the first one)
};

DeviceState &Devices();
void ResetDevices();

// Entry i of the table (1 to deviceCount); any other index gives the empty entry 0.
DeviceRecord &DeviceEntry(int index);
// The selected entry, or the empty entry 0 when none is selected.
DeviceRecord &SelectedDeviceEntry();
// Adds an empty entry and returns its index (the new deviceCount).
int AddDevice();
// deviceCount = 0, entries 0 and 1 only, both empty.
void ClearDevices();

// Replaces the model table (entries from 1). Normally filled from the site configuration.
void SetDeviceModels(const std::vector<DeviceModel> &models);
// Fills DeviceModelTable from the site's [SRL] records when the model table is empty.
void LoadDeviceModelTable();

// Full scan of every family of navigator into the device table; nothing is done when nothing was
// plugged or unplugged since the last scan.
void ScanDevices();
// The search command of the device page: a full scan in every case, since the user may have mended
// a device in place (software installed, identification written).
void SearchDevices();

// Cheap check for the device watch, against what the last scan saw: 1 nothing was plugged or
// unplugged since, 0 something was plugged in, -1 something was only unplugged.
int CheckHardwareChange();
HardwareView ObserveHardware();

// Makes the map at 0-based position `listIndex` of the selected device's map list the current map.
void SetCurrentMap(int listIndex);

// Building blocks of the scan, also used by the report and the tools.
std::string ReadCurrentMapFile(const std::string &path);
std::string ReadPnaVersion(const std::string &path);
int StorageCode(const std::string &devicePath);
std::string MapFolderOf(const std::string &devicePath);
// Name of a map found in a device folder ("E:\Europe\maps\"): its top-level folder under the root.
std::string MapNameOf(const std::string &folder);
void CollectMaps(const std::string &folder, int index, int depth);
void LookupModel(const std::string &serialNumber);
// Another mounted volume of the same USB device as a drive root ("F:\"), or empty text.
std::string FindSiblingVolume(const std::string &serialNumber, const std::string &rootPath);

// Device-side path of a drive navigator ("E:\ephem\ee_meta.txt") to a local path,
// resolving each name without regard to case as a vfat volume would. Empty when the drive is unknown.
std::string DriveFilePath(const std::string &devicePath);
bool DriveFileExists(const std::string &devicePath);
// selectedDevice names an entry of the device table.
bool DeviceSelected();
// A device is selected and it is a network unit: its content goes by upload, never by file copy.
bool SelectedDeviceIsNetwork();
// The selected device's current map folder without trailing separators ("" when none).
std::string SelectedMapFolderName();
// The selected device holds `folder` (device-relative, "" the drive's root); a network unit is taken
// to hold every folder, a Pocket-PC is asked through its session; false when no device is selected.
bool SelectedDeviceHasFolder(const std::string &folder);
// The same inside a local folder: "ephem\ee_meta.txt" under "/media/x/".
// "\" and "/" both separate; a path that would climb out of the folder ("..") gives empty text.
std::string ResolveInFolder(const std::string &folder, const std::string &relative);
// Names in a folder, sorted without regard to case (then by bytes), so that every filesystem gives
// the same order. Empty when the folder cannot be read.
std::vector<std::string> SortedFolderEntries(const std::string &folder);

// The report of entry n (0 gives the empty report): its lines exactly as shown, the map lines, and
// the text of the saved file.
struct DeviceReport {
    std::vector<std::string> lines;
    std::vector<std::string> mapLines;  // "1. Europe (855.2345) (Defaut)"
    std::vector<std::string> savedMaps; // the same without the numbers, as the saved file lists them
    std::string SavedText() const;      // UTF-8, CR LF, as written by SaveDeviceReport before encoding
};
DeviceReport BuildDeviceReport(int n);
// Writes the report of entry n; ".txt" appended when the name does not end in it exactly.
// Windows-1252, CR LF. False when the file cannot be written.
bool SaveDeviceReport(const std::string &path, int n);

// Device page: puts it in the main window's page table (page 0), builds its gadgets, then refreshes
// them from the table.
void RegisterDevicePage();
// What the memory gauge shows for an entry: a percentage, kGaugeNoFigure (hatched, no figure: the
// figure is unknown) or kGaugeKeep (the previous picture stays: a Pocket-PC that does not answer).
inline constexpr int kGaugeNoFigure = -1;
inline constexpr int kGaugeKeep = -2;
int DeviceGaugeValue(const DeviceRecord &entry);
void ShowDevicePage();
void BuildDeviceReport();
