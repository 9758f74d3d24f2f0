// Configuration file: the settings, proxy and installer-history records, the reader, the writer
// and the scrambler used for secret fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Settings {
    std::string user;
    std::string password;
    std::string memberTitle;
    std::string rankLevel;
    std::string userId; // empty: nobody is logged in
    uint8_t debug = 0;
    uint8_t noAutoStart = 0;
    uint8_t savePassword = 1;
    uint8_t useHome = 0;
    uint8_t autorunUsb = 1;
    uint8_t fullScreen = 0;
    uint8_t watchPrivateMessages = 1;
    uint8_t watchMembers = 0;
    uint8_t watchTopics = 0;
    uint8_t uset = 0;
    uint8_t chan = 0;
    int32_t backupKeep = 10;    // [BKUP] back-ups kept per unit
    int32_t backupMaxMiB = 500; // [BKSZ] room they may take per unit, in MiB
};

struct ProxySettings {
    std::string proxyServer;
    int32_t proxyPort = 8080;
    std::string proxyUser;
    std::string proxyPassword;
    uint8_t useProxy = 0;
};

// Installer history; entry 0 is never used, entries run from 1 to count.
struct InstallerHistory {
    std::vector<std::string> installedZips{""};
    std::vector<std::string> installedUrls{""};
    int zipCount() const { return static_cast<int>(installedZips.size()) - 1; }
    int urlCount() const { return static_cast<int>(installedUrls.size()) - 1; }
};

Settings &CurrentSettings();
ProxySettings &CurrentProxy();
InstallerHistory &CurrentInstallerHistory();
// Adds a path or address to a history list once (compared without regard to case); "" is not kept.
void AddHistoryEntry(std::vector<std::string> &history, const std::string &entry);
void ResetConfiguration(); // back to the defaults

// Full path of the configuration file under the work folder.
std::string ConfigurationPath();

bool ReadConfiguration(const std::string &path);
bool WriteConfiguration(const std::string &path);

// Scrambler over Windows-1252 bytes; both take and give UTF-8 text.
std::string EncodeText(const std::string &text);
std::string DecodeText(const std::string &text);

// ---------------------------------------------------------------------------------------------
// Pack records: the small text file left beside an installed pack (plain on drives and Pocket-PCs,
// hidden after a bitmap on network units).

// What the last record read holds; previousFiles is 1-based (entry 0 unused).
struct InstalledPackRecord {
    std::string date;
    std::string pack;
    std::string nums;
    std::string name;
    std::vector<std::string> previousFiles{""};
    std::vector<std::string> packFilePaths{""}; // ReadPackFileList: full device paths
    int previousFileCount() const { return static_cast<int>(previousFiles.size()) - 1; }
};
InstalledPackRecord &InstalledPack();
void ResetInstalledPack(); // empties date, pack, nums and name

inline constexpr const char *kZoneRecordName = "geomundo_zdg.db";
inline constexpr const char *kNoRecord = "**";
// Size of the picture that carries a network record.
inline constexpr int kRecordPictureSize = 3836;

// The record text (UTF-8, CR LF) of a pack kind: plain form, or the network form.
std::string PackRecordText(int kind, int index, bool networkForm);
// "navipoi_" + the derived name + ".db" of an archive whose first POI file is firstPoiFile.
std::string InstallerRecordName(const std::string &firstPoiFile);
// ".db" at the end becomes ".bmp".
std::string NetworkRecordName(const std::string &name);

struct DownloadJob;

// 1 when written (atomically). Nothing is written for an unsafe name.
int WritePackRecord(const std::string &path, int kind, int index);
// Builds the picture with the record in the working folder's temps/, uploads it to the unit's POI
// folder, deletes it. Returns the upload result (0 success), or -200 when the picture was not made.
int WriteNetworkPackRecord(const std::string &name, int kind, int index);
// The picture WriteNetworkPackRecord sends, made in the working folder's temps/; its path, or ""
// when it cannot be made. The caller sends it and deletes it.
std::string MakeNetworkRecordPicture(const std::string &name, int kind, int index);
// The picture bytes with the encoded text after the image (what WriteNetworkPackRecord sends).
bool BuildNetworkRecordPicture(const std::string &path, const std::string &recordText);
// Decoded record text behind the image of a picture's bytes; "" when none.
std::string RecordTextOfPicture(const std::string &bytes);
// Reads the record's lines into InstalledPack (after resetting it); [FILE] values must be bare.
void ParsePackRecordText(const std::string &text);

int ReadPackRecord(const std::string &name, const std::string &folder);
int ReadNetworkPackRecord(const std::string &name, int absentIsOk);
// ReadNetworkPackRecord in two steps, so that the transfer can run on a worker: the job for the
// record's picture (bounded in size and in time; on the main thread), then, once it has run, the
// record taken into InstalledPack and the picture deleted, with ReadNetworkPackRecord's result.
bool PrepareNetworkRecordRead(const std::string &name, DownloadJob &job);
int TakeNetworkPackRecord(DownloadJob &job, int absentIsOk);
void ReadPackFileList(const std::string &path);
