// Pack records: writers and readers of the plain record and of the record hidden after a picture.
#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_decode.h"
#include "includes/include_download.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_zipfile.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

// The picture template, given as bytes and a length, that BuildNetworkRecordPicture writes before
// it appends the encoded record.
extern const unsigned char kRecordTemplate[];
extern const std::size_t kRecordTemplate_size;

namespace {

// Shared by every reader below. Each reader resets it first, so after a failed read it holds empty
// fields rather than an older pack's.
InstalledPackRecord installedPack;

constexpr const char *kRecordComment =
    "# Fichier d'informations de la Navi-Kit Geomundo (www.geomundo.eu) : ne pas modifier ni supprimer.";
// The upper limit passed to every whole-file read in this file, so a huge or endless file is not
// loaded.
constexpr int64_t kRecordCap = 4 * 1024 * 1024; // far above any real record

// The format is day/month/year. If localtime fails, the zeroed fields give "00/01/1900".
std::string TodayText() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (std::tm *local = std::localtime(&now)) parts = *local;
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

// Both names go through both case conversions before they are compared, so names that differ only
// in letter case count as one file.
bool SameName(const std::string &a, const std::string &b) {
    return AsciiLower(os::UpperCase(a)) == AsciiLower(os::UpperCase(b));
}

struct RecordFacts {
    std::string date, pack, nums, name;
};

// Kinds 1 to 4 take the zone pack's facts and differ in the pack label. Kind 3 is labelled "Basic"
// below rank level 2 and "VIP" from rank 2. Kind 5 needs an index from 1 to poiPackInfos.size() -
// 1; any other index gives all-empty facts. Kinds 5 and default have an empty pack label, so no
// [PACK] line is written for them.
RecordFacts FactsOf(int kind, int index) {
    const SiteData &site = Site();
    const ZonePackInfo &zone = site.zonePack;
    switch (kind) {
    case 1:
        return {zone.date, "Premium", zone.count, zone.comment};
    case 2:
        return {zone.date, "Medium", zone.count, zone.comment};
    case 3:
        return {zone.date, NumberValue(CurrentSettings().rankLevel) < 2 ? "Basic" : "VIP", zone.count,
                zone.comment};
    case 4:
        return {zone.vipDate, "VIP", zone.vipCount, zone.vipComment};
    case 5:
        if (index >= 1 && index < static_cast<int>(site.poiPackInfos.size())) {
            const PackInfo &info = site.poiPackInfos[static_cast<std::size_t>(index)];
            return {info.date, "", info.count, info.comment};
        }
        return {};
    case 6:
        return {TodayText(), "Installeur", "0", "Installation avec NaviKit Installeur V3"};
    default:
        return {zone.date, "", zone.count, zone.comment};
    }
}

// Kind 6 lists the archive's installable files; the others keep the earlier record's files first
// and add the new ones once.
std::vector<std::string> RecordFiles(int kind) {
    // Example: earlier files {a.ov2} and extracted {"", "dir/A.OV2", "b.ov2"} give {a.ov2, b.ov2}.
    // Extracted entry 0 is skipped because the list is 1-based.
    std::vector<std::string> files;
    const auto &extracted = Zip().ExtractedFiles;
    if (kind != 6) {
        for (int i = 1; i <= installedPack.previousFileCount(); ++i) {
            const std::string &name = installedPack.previousFiles[static_cast<std::size_t>(i)];
            if (IsInstallableFile(name) && IsBareFileName(name)) files.push_back(name);
        }
    }
    // New names are compared only with the earlier record's kept files, not with one another.
    const std::size_t kept = files.size();
    for (std::size_t i = 1; i < extracted.size(); ++i) {
        const std::string name = BareFileName(extracted[i]);
        if (!IsInstallableFile(name) || !IsBareFileName(name)) continue;
        bool known = false;
        for (std::size_t k = 0; k < kept && !known; ++k)
            known = SameName(files[k], name);
        if (!known) files.push_back(name);
    }
    return files;
}

// A path with a drive letter, such as "E:...", is mapped through DriveFilePath. It falls back to
// os::LocalPath when DriveFilePath returns "". Any other path is used as it is.
std::string LocalRecordPath(const std::string &path) {
    if (path.size() >= 2 && path[1] == ':') {
        std::string resolved = DriveFilePath(path);
        return resolved.empty() ? os::LocalPath(path) : resolved;
    }
    return path;
}

// The trailing separator is kept, so the result can be joined directly with a bare name. A path
// with no separator gives "".
std::string DirectoryPart(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

InstalledPackRecord &InstalledPack() {
    return installedPack;
}

// The file lists are left as they are. Each reader clears previousFiles itself right after calling
// this.
void ResetInstalledPack() {
    installedPack.date.clear();
    installedPack.pack.clear();
    installedPack.nums.clear();
    installedPack.name.clear();
}

// The ".db" check ignores letter case: "Zone.DB" becomes "Zone.bmp". Any other name is returned
// unchanged.
std::string NetworkRecordName(const std::string &name) {
    if (name.size() >= 3 && AsciiLower(name.substr(name.size() - 3)) == ".db")
        return name.substr(0, name.size() - 3) + ".bmp";
    return name;
}

// Example: "Radars France.ov2" becomes "radars_france.ov2", then loses its last four characters
// ".ov2", and gives "navipoi_radars_france.db". Only one leading "_" is removed. Only an extension
// of exactly three letters is cut off.
std::string InstallerRecordName(const std::string &firstPoiFile) {
    // Lower-cased by characters (ASCII and the Latin-1 capitals C3 80..C3 9E, × excepted), spaces to "_".
    const std::string bare = BareFileName(firstPoiFile);
    std::string name;
    for (std::size_t i = 0; i < bare.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bare[i]);
        if (c == 0xC3 && i + 1 < bare.size()) {
            unsigned char next = static_cast<unsigned char>(bare[++i]);
            // Adding 0x20 maps C3 80..9E to C3 A0..BE. For example, "É" (C3 89) becomes "é" (C3
            // A9).
            if (next >= 0x80 && next <= 0x9E && next != 0x97) next = static_cast<unsigned char>(next + 0x20);
            name += static_cast<char>(c);
            name += static_cast<char>(next);
            continue;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        name += c == ' ' ? '_' : static_cast<char>(c);
    }
    if (!name.empty() && name[0] == '_') name.erase(0, 1);
    if (name.size() >= 4 && name[name.size() - 4] == '.') name.erase(name.size() - 4);
    return "navipoi_" + name + ".db";
}

// The plain form adds the comment line and blank lines between the groups. The network form is the
// compact one, and it renames the "Installeur" pack label. [FILE] lines come last, one for each
// name RecordFiles keeps.
std::string PackRecordText(int kind, int index, bool networkForm) {
    const RecordFacts facts = FactsOf(kind, index);
    const std::string end = "\r\n";
    std::string text;
    if (!networkForm) text += std::string(kRecordComment) + end + end;
    text += "[USED] 1" + end;
    if (!networkForm) text += end;
    text += "[DATE] " + facts.date + end;
    if (!facts.pack.empty())
        text +=
            "[PACK] " + (networkForm && facts.pack == "Installeur" ? "NaviKit-Installeur" : facts.pack) + end;
    text += "[NUMS] " + facts.nums + end;
    text += "[NAME] " + facts.name + end;
    if (!networkForm) text += end;
    for (const auto &file : RecordFiles(kind))
        text += "[FILE] " + file + end;
    return text;
}

int WritePackRecord(const std::string &path, int kind, int index) {
    // Returns 0 without writing when the final name component is not bare. The text is converted
    // to Windows-1252 before it is written.
    if (!IsBareFileName(BareFileName(path))) return 0;
    const std::string local = LocalRecordPath(path);
    return os::WriteFileAtomic(local, os::Utf8ToAnsi(PackRecordText(kind, index, false))) ? 1 : 0;
}

bool BuildNetworkRecordPicture(const std::string &path, const std::string &recordText) {
    // The template first, then the picture read back as the device will read it: "BM", the image
    // size from its header, exactly that many bytes; the encoded record goes right after them.
    const std::string templateBytes(reinterpret_cast<const char *>(kRecordTemplate), kRecordTemplate_size);
    if (!os::WriteFileAtomic(path, templateBytes)) return false;
    std::string bytes;
    if (!os::ReadWholeFile(path, bytes, kRecordCap) || bytes.size() < 6 || bytes.compare(0, 2, "BM") != 0)
        return false;
    uint32_t imageSize = 0;
    for (int k = 0; k < 4; ++k)
        imageSize |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 + k])) << (8 * k);
    // Anything smaller than the 54-byte BMP file and info headers, or larger than the bytes read,
    // is refused. On this failure the file is left in place, and MakeNetworkRecordPicture removes
    // it.
    if (imageSize < 54 || imageSize > bytes.size()) return false;
    return os::WriteFileAtomic(path, bytes.substr(0, imageSize) + EncodeText(recordText));
}

std::string RecordTextOfPicture(const std::string &bytes) {
    if (bytes.size() < 6 || bytes.compare(0, 2, "BM") != 0) return {};
    uint32_t imageSize = 0;
    for (int k = 0; k < 4; ++k)
        imageSize |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 + k])) << (8 * k);
    // Bounded before use: a size field beyond the file means there is no record.
    if (imageSize < 2 || imageSize >= bytes.size()) return {};
    // The hexadecimal digits are ASCII, so the conversion to UTF-8 leaves them as they are before
    // DecodeText reads them.
    return DecodeText(os::AnsiToUtf8(bytes.substr(imageSize)));
}

// Unknown tags are ignored, and a repeated tag keeps its last value. Files start again from the
// unused slot 0.
void ParsePackRecordText(const std::string &text) {
    ResetInstalledPack();
    installedPack.previousFiles.assign(1, "");
    for (const std::string &line : TextLines(text)) {
        if (line.size() < 7) continue;
        const std::string tag = line.substr(0, 7);
        const std::string value = line.substr(7);
        if (tag == "[DATE] ")
            installedPack.date = value;
        else if (tag == "[PACK] ")
            installedPack.pack = value;
        else if (tag == "[NUMS] ")
            installedPack.nums = value;
        else if (tag == "[NAME] ")
            installedPack.name = value;
        else if (tag == "[FILE] " && IsBareFileName(value)) // never a path the uninstaller could follow
            installedPack.previousFiles.push_back(value);
    }
}

int ReadPackRecord(const std::string &name, const std::string &folder) {
    ResetInstalledPack();
    installedPack.previousFiles.assign(1, "");
    if (!IsBareFileName(name)) return 0;
    std::string bytes;
    const DeviceRecord &device = SelectedDeviceEntry();
    // A Pocket-PC's file is first copied into the device temp folder and read from there. The copy
    // is deleted whether or not the read worked. The temp folder path ends with a separator, which
    // is removed before the folders are made.
    if (device.kind == kindPocketPc) {
        const std::string temps = DeviceTempFolder();
        if (temps.empty()) return 0;
        os::MakeFolders(temps.substr(0, temps.size() - 1));
        const std::string copy = temps + name;
        bool ok = CopyFromDevice(folder + name, copy) != 0 && os::ReadWholeFile(copy, bytes, kRecordCap);
        os::RemoveFile(copy);
        if (!ok) return 0;
    } else if (!os::ReadWholeFile(LocalRecordPath(folder + name), bytes, kRecordCap)) {
        return 0;
    }
    ParsePackRecordText(os::AnsiToUtf8(bytes));
    auto &files = installedPack.previousFiles;
    // Sorting starts after the unused slot 0 and ignores letter case. Being stable, it keeps names
    // that differ only in case in the order the record gave them.
    std::stable_sort(files.begin() + 1, files.end(), [](const std::string &a, const std::string &b) {
        return AsciiLower(a) < AsciiLower(b);
    });
    return 1;
}

bool PrepareNetworkRecordRead(const std::string &name, DownloadJob &job) {
    const std::string bitmap = NetworkRecordName(name);
    const std::string temps = DeviceTempFolder();
    // On refusal the job is left untouched, so the caller must not run it.
    if (!IsBareFileName(bitmap) || temps.empty() || !os::MakeFolders(temps.substr(0, temps.size() - 1)))
        return false;
    job.url = DeviceUrl(std::string(kDevicePoiFolder) + PercentEncodePath(bitmap));
    job.file = temps + bitmap;
    job.toMemory = 0;
    // A unit that sends without end, or a byte now and then, must not fill the disk or hold the
    // install for hours.
    job.maxBody = kNetworkRecordCap;
    job.deadlineMs = DeviceRecordDeadlineMs();
    return true;
}

int TakeNetworkPackRecord(DownloadJob &job, int absentIsOk) {
    ResetInstalledPack();
    installedPack.previousFiles.assign(1, "");
    const int32_t result = job.result.load();
    // A missing picture means no record exists yet. With absentIsOk this counts as success with an
    // empty InstalledPack.
    if (result == 404) return absentIsOk ? 1 : 0;
    if (result != kDownloadOk) return 0;
    std::string bytes;
    const bool read = os::ReadWholeFile(job.file, bytes, kRecordCap);
    // The downloaded picture is deleted before its bytes are checked, even when the read failed.
    os::RemoveFile(job.file);
    if (!read) return 0;
    const std::string text = RecordTextOfPicture(bytes);
    ParsePackRecordText(text);
    // 1 only when text was found behind the image. A picture with no record returns 0.
    return text.empty() ? 0 : 1;
}

int ReadNetworkPackRecord(const std::string &name, int absentIsOk) {
    ResetInstalledPack();
    installedPack.previousFiles.assign(1, "");
    DownloadJob job;
    if (!PrepareNetworkRecordRead(name, job)) return 0;
    // Runs the job in place; this is the single-thread path that the two-step functions split up.
    DownloadUrl(job);
    return TakeNetworkPackRecord(job, absentIsOk);
}

void ReadPackFileList(const std::string &path) {
    // Rebuilt on every call. If the file cannot be read, the list holds only the unused slot 0.
    installedPack.packFilePaths.assign(1, "");
    std::string bytes;
    if (!os::ReadWholeFile(LocalRecordPath(path), bytes, kRecordCap)) return;
    const std::string folder = DirectoryPart(path);
    const std::string text = os::AnsiToUtf8(bytes);
    for (const std::string &line : TextLines(text)) {
        // Each kept name is prefixed with the record's own folder. Lines whose value is not a bare
        // name are skipped.
        if (line.compare(0, 7, "[FILE] ") == 0 && line.size() > 7 && IsBareFileName(line.substr(7)))
            installedPack.packFilePaths.push_back(folder + line.substr(7));
    }
}

std::string MakeNetworkRecordPicture(const std::string &name, int kind, int index) {
    const std::string bitmap = NetworkRecordName(name);
    const std::string temps = DeviceTempFolder();
    if (!IsBareFileName(bitmap) || temps.empty() || !os::MakeFolders(temps.substr(0, temps.size() - 1)))
        return {};
    std::string picture = temps + bitmap;
    // The network form of the text is used. On failure, the partly written picture is removed and
    // "" is returned.
    if (!BuildNetworkRecordPicture(picture, PackRecordText(kind, index, true))) {
        os::RemoveFile(picture);
        return {};
    }
    return picture;
}

int WriteNetworkPackRecord(const std::string &name, int kind, int index) {
    const std::string picture = MakeNetworkRecordPicture(name, kind, index);
    // No picture means nothing is uploaded and a fixed error code is returned.
    if (picture.empty()) return kUploadFileUnreadable;
    UploadJob job;
    job.host = DeviceServiceAddress();
    job.path = "/personal/pois";
    job.field = "file";
    job.file = picture;
    job.deadlineMs = DeviceRecordDeadlineMs();
    int32_t result = UploadFile(job);
    // The local picture is deleted after the upload, whatever its result.
    os::RemoveFile(picture);
    return result;
}
