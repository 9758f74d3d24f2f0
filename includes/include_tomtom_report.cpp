// The device report: its lines as the page shows them, its map lines and the saved file.
#include "includes/include_connect.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"

#include <cstdio>
#include <ctime>

namespace {

// Turns one device record into the text shown on the page and written to file.
// BuildDeviceReport(n) reads DeviceEntry(n) and produces tab-labelled report lines, numbered map
// lines for the page's map list and un-numbered map lines for the saved file. SavedText joins
// these with CRLF, and SaveDeviceReport writes that text, converted from UTF-8 to the ANSI code
// page, to a .txt file. Small helpers format device dates in UTC, compare the expiry day with
// today's local date, and choose the wording for kind, memory and GPS chip. LoadDeviceModelTable
// copies the site's serial-model records into the model table used by model lookup.
std::string LastComponent(const std::string &path) {
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Device dates are seconds since 1970 taken as they stand, without a time zone.
std::tm DateParts(int64_t seconds) {
    // gmtime_r reads the seconds as UTC.
    std::time_t value = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&value, &parts);
    return parts;
}

// Year Y, month M, day D becomes Y*10000 + M*100 + D, so days compare as plain integers.
int DayNumber(const std::tm &parts) {
    return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

std::string FormatDay(int64_t seconds) {
    std::tm parts = DateParts(seconds);
    char text[32];
    // Written as day/month/year with zero padding.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

// Today comes from local time, while device dates are read as UTC.
int TodayNumber() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return DayNumber(parts);
}

// The network navigator is worded like a drive; an unknown kind gives an empty string and the
// caller leaves the line out.
std::string KindLine(int32_t kind) {
    switch (kind) {
    case kindDrive:
    case kindNetwork:
        return "Type du Dispositif\t\t: GPS";
    case kindSecondVolume:
        return "Type du Dispositif\t\t: GPS Memoire";
    case kindMemoryCard:
        return "Type du Dispositif\t\t: Carte Memoire";
    case kindPocketPc:
        return "Type du Dispositif\t\t: Pocket-PC";
    default:
        return {};
    }
}

std::string DriveTotalOf(const DeviceRecord &entry) {
    if (entry.root.empty() || entry.kind == kindPocketPc) return {};
    std::string local = DriveFilePath(entry.root + ":\\");
    return local.empty() ? std::string() : DriveTotalText(local);
}

// Storage 1 is internal, sized from the model's memory or else the drive's total; 2 is external,
// naming internal memory when known; any other code is unknown.
std::string MemoryLine(const DeviceRecord &entry) {
    switch (entry.storage) {
    case 1:
        return "Type de memoire\t\t: Interne (" +
               (entry.internalMemory.empty() ? DriveTotalOf(entry) : entry.internalMemory) + ")";
    case 2:
        if (!entry.internalMemory.empty())
            return "Type de memoire\t\t: Externe (Interne: " + entry.internalMemory + ")";
        return "Type de memoire\t\t: Externe";
    default:
        return "Type de memoire\t\t: Inconnu";
    }
}

std::string ChipLine(int32_t chip) {
    if (chip == 1) return "Type de Puce GPS\t\t: siRFStarIII";
    if (chip == 2) return "Type de Puce GPS\t\t: GlobalLocate";
    return "Type de Puce GPS\t\t: Inconnu";
}

// Compared without regard to ASCII case; k is a 1-based map slot.
bool IsCurrentMap(const DeviceRecord &entry, int k) {
    return AsciiLower(entry.mapNames[static_cast<size_t>(k)]) == AsciiLower(entry.currentMap);
}

// Gives e.g. "Europe (v7) (Defaut)" for the current map and "Europe (v7)" otherwise.
std::string MapText(const DeviceRecord &entry, int k) {
    return entry.mapNames[static_cast<size_t>(k)] + " (" + entry.mapVersions[static_cast<size_t>(k)] +
           (IsCurrentMap(entry, k) ? ") (Defaut)" : ")");
}

} // namespace

// Record 0 is skipped, so models come from index 1 on; with no records the previous table is left
// as it is.
void LoadDeviceModelTable() {
    const auto &records = Site().serialModels;
    if (Site().serialModelCount() < 1) return;
    std::vector<DeviceModel> models;
    for (size_t i = 1; i < records.size(); ++i)
        models.push_back({records[i].modelName, records[i].serialPrefix, records[i].memorySize,
                          records[i].screenWidth, records[i].screenHeight, records[i].gpsChip});
    SetDeviceModels(models);
}

DeviceReport BuildDeviceReport(int n) {
    const DeviceRecord &s = DeviceEntry(n);
    DeviceReport report;
    auto &lines = report.lines;
    lines.push_back("Nom du Dispositif\t\t: " + s.deviceName);
    lines.push_back("Type de Système\t\t: " + s.hardwareVersion);
    if (std::string kind = KindLine(s.kind); !kind.empty()) lines.push_back(kind);
    lines.push_back("");
    lines.push_back("Version du GPS\t\t: " + s.navVersion +
                    (s.navBuild.empty() ? " (\?\?\?\?)" : " (" + s.navBuild + ")"));
    lines.push_back("Version du Boot Loader\t: " +
                    (s.bootLoaderVersion.empty() ? "Inconnu" : s.bootLoaderVersion));
    lines.push_back("Numéro de serie\t\t: " + s.serialNumber);
    lines.push_back("Numéro IDUnique\t\t: " + s.uniqueId);
    lines.push_back("");
    if (s.screenWidth >= 1 && s.screenHeight >= 1)
        lines.push_back("Résolution écran\t\t: " + std::to_string(s.screenWidth) + "x" +
                        std::to_string(s.screenHeight));
    else
        lines.push_back("Résolution écran\t\t: Inconnu");
    lines.push_back("");
    lines.push_back("Adresse Email\t\t: " + (s.userName.empty() ? "Inconnu" : AsciiLower(s.userName)));
    lines.push_back("");
    lines.push_back("Carte utilisée\t\t: " + LastComponent(s.currentMap));
    lines.push_back(MemoryLine(s));
    lines.push_back("");
    lines.push_back(ChipLine(s.gpsChip));
    lines.push_back("");
    if (s.quickFixExpiry != 0) {
        std::string expiry = "Expiration GPSquickFix\t: " + FormatDay(s.quickFixExpiry);
        // The alert is added from the expiry day onward, today included.
        if (TodayNumber() >= DayNumber(DateParts(s.quickFixExpiry))) expiry += " (Alerte)";
        lines.push_back(expiry);
        // Without an answer from the identity service there is no date to show, not 01/01/1970.
        const int64_t reference = Site().quickFixReferenceTime;
        lines.push_back("Nouveau GPSquickFix\t: " +
                        (reference ? FormatDay(reference) : std::string("Inconnu")));
    } else {
        lines.push_back("Expiration GPSquickFix\t: Inconnu");
        lines.push_back("Nouveau GPSquickFix\t: Inconnu");
    }
    // Map slots run from 1 and are capped at kMaxMaps; the page list is numbered, the saved list
    // is not.
    for (int k = 1; k <= s.mapCount && k <= kMaxMaps; ++k)
        report.mapLines.push_back(std::to_string(k) + ". " + MapText(s, k));
    for (int k = 1; k <= s.mapCount && k <= kMaxMaps; ++k)
        report.savedMaps.push_back(MapText(s, k));
    return report;
}

std::string DeviceReport::SavedText() const {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\r\n" : "") + lines[i];
    text += "\r\n\r\n";
    for (const auto &map : savedMaps)
        text += map + "\r\n";
    return text;
}

bool SaveDeviceReport(const std::string &path, int n) {
    if (path.empty()) return false;
    std::string target = path;
    // The check is case-sensitive: "infos.TXT" becomes "infos.TXT.txt".
    if (target.size() < 4 || target.compare(target.size() - 4, 4, ".txt") != 0) target += ".txt";
    const std::string bytes = os::Utf8ToAnsi(BuildDeviceReport(n).SavedText());
    // Written beside the target first, so an existing report is never left half replaced.
    return os::WriteFileAtomic(target, bytes);
}
