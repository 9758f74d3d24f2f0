// Content pages of the main window: danger zones, POI on the device, the site's POI packs, the POI
// installer and uninstaller, voices, navigation icons and the danger-report form; the content status
// that compares the pack records on the device with what the site offers; and the actions of their
// buttons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Page identifiers (builtPage) ---------------------------------------------------------------

enum ContentPageId : int {
    kPageZones = 2,
    kPagePoiMenu = 3,
    kPageVoices = 4,
    kPageIcons = 5,
    kPageReportForm = 7,
    kPagePoiSite = 31,
    kPagePoiInstaller = 32,
    kPagePoiUninstaller = 33,
};

// ---- Content status -------------------------------------------------------------------------------

inline constexpr const char *kNoDeviceLine = "Aucun Périphérique n'est actuellement sélectionné ...";
// "Carte par defaut (" + map folder name + ") non presente sur ce périphérique"
std::string MissingMapLine(const std::string &mapFolderName);

// What a pack record on the device gave.
enum class RecordState { Read, Missing, Unreadable };
struct DeviceRecordInfo {
    RecordState state = RecordState::Missing;
    std::string date;
    std::string pack;
    std::string nums;
    std::string name;
    std::vector<std::string> files;
};

enum ZoneOffer : int { kOfferNone = 0, kOfferVip = 1, kOfferUpdate = 2 };

struct ZoneStatusInput {
    bool deviceSelected = false;
    bool mapFolderPresent = false; // also true for a network unit, which is not checked
    bool buttonsAllowed = true;    // a network unit needs GPS chip kind 1 or 2
    std::string mapFolderName;
    DeviceRecordInfo record;
    std::string standardCount;
    std::string vipCount;
    int64_t rankLevel = 0;
};

struct ZoneStatus {
    std::vector<std::string> lines; // the status box, line for line
    bool buttonsEnabled = false;
    ZoneOffer offer = kOfferNone;
};

ZoneStatus ComputeZoneStatus(const ZoneStatusInput &input);
// The question asked for an offer, empty for none.
std::string ZoneOfferQuestion(ZoneOffer offer);

struct PoiStatusInput {
    bool deviceSelected = false;
    bool mapFolderPresent = false;
    std::string mapFolderName;
    bool packSelected = false;
    std::string date;
    std::string count;
    std::string comment;
    std::string descriptionFile; // the pack's description file name on the site
    std::string itemWord;
    bool variantOffered[3] = {false, false, false}; // basic, medium, premium have an archive
    DeviceRecordInfo record;
};

struct PoiStatus {
    std::string mapLine;            // empty when the device and its map are there
    std::vector<std::string> lines; // the status box
    bool variantEnabled[3] = {false, false, false};
};

PoiStatus ComputePoiStatus(const PoiStatusInput &input);

// ---- The status of the selected device --------------------------------------------------------------

// Reads a pack record of the selected device's map folder (drive, Pocket-PC or network unit).
DeviceRecordInfo ReadSelectedDeviceRecord(const std::string &recordName);
// The inputs of the two status boxes for the selected device and the site's data; poiPack is the
// 1-based index of a site POI pack, 0 for none.
ZoneStatusInput SelectedZoneStatusInput();
PoiStatusInput SelectedPoiStatusInput(int poiPack);

// ---- Pages -----------------------------------------------------------------------------------------

// Puts the builders and event handlers of the content pages in the main window's page table.
void RegisterContentPages();
// Shows the status of the site POI pack selected on its page.
void ShowPoiStatus();
// Stops any voice preview: leaving the voices page, closing the window, logging out.
void StopVoicePreview();
// The installer page's install-from-address button for an address: refused unless it ends in
// ".zip", else installed on the selected unit and kept in the address history.
void InstallZipUrl(const std::string &url);

// ".zip" at the end, compared in lower case.
bool HasZipExtension(const std::string &path);
// Distinct categories in file order, compared without regard to case.
std::vector<std::string> DistinctCategories(const std::vector<std::string> &categories);
// The voices page's cache name of a preview sound: a short hash of the whole address and ".ogg".
std::string VoicePreviewFileName(const std::string &url);

// ---- Shared by the page files ------------------------------------------------------------------------

// For a drive unit the local folder of the selected device's map folder (ending in "/"; "" for other
// units or when unknown).
std::string SelectedMapFolderLocal();
// Names in the selected device's map folder (the network unit's "/personal/pois/") whose ending is
// one of extensions (compared without regard to case), sorted as the folder gives them.
std::vector<std::string> SelectedMapFiles(const std::vector<std::string> &extensions);

// Uninstaller: a pack record's name in the map folder (on a network unit, a known record picture).
bool IsRecordName(const std::string &name, bool network);
// Deletes a file of the selected device's map folder (a Pocket-PC's through ActiveSync, the network
// unit's "/personal/pois/").
bool DeletePoiFile(const std::string &name);
// Removes from the selected device's map folder, on every family, each record none of whose files
// remain.
void RemoveEmptiedRecords();

// Layout and helpers of the page builders.
namespace contentpage {
inline constexpr int kLeft = 128; // right of the left menu
inline constexpr int kTop = 60;   // below the page header
int PageWidth();
int PageBottom();

// How a builder runs: the page is entered from another page (or its builtPage was cleared), built
// again on the same page's choice, or only laid out again from the window's new size (its controls
// and their state kept).
enum class PageStart { Entered, Rebuilt, Resized };
// Records this page and its last control (unless resized, the page header has freed the previous
// page's controls), stopping a voice preview unless the voices page comes.
PageStart StartPage(int id, int lastControl);
bool PageIs(int id);
// Page title: white on the title colour; text boxes: blue on the light background. A page creates its
// controls anywhere and places them with its layout routine, run alone on a resize.
void Title(int gadget, const std::string &text);
inline constexpr int kTitleHeight = 20;
void StyleBox(int gadget);
// A styled list of 32-pixel pictures with their names: one column, no header, whole rows selected.
void PictureList(int gadget, const std::string &column);
void FillList(int gadget, const std::vector<std::string> &lines);
bool KnownGpsChip();
std::string Temps(); // the temporary folder, ending in "/"
// A picture of the site from its cache folder under the documents folder ("navikit/voices/"), scaled
// to size x size; -1 when its name is not a bare file name or it is not in the cache. The address
// gives the cached name; CachedPictureNamed takes the name itself. A picture is loaded once and the
// same image is given again while it exists, so rebuilding a list loads nothing new.
int CachedPicture(const std::string &folder, const std::string &url, int size);
int CachedPictureNamed(const std::string &folder, const std::string &name, int size);
// Uninstaller, voices and icons pages.
void RegisterMediaPages();
} // namespace contentpage
