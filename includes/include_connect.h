// Community services: site information files, login, identity call and the forum polls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Records of the site's files. Lists are 1-based: entry 0 exists and is never filled.

// One download variant of a pack: TomTom HOME link, archive address and a kept third value.
struct PackVariant {
    std::string link;    // [URn], unscrambled
    std::string archive; // [UZn], unscrambled
    std::string extra;   // [USn], unscrambled, kept
};

// Description of a pack: date (DD/MM/YYYY), count as text, comment, then variants 1 (basic /
// update), 2 (medium) and 3 (premium).
struct PackInfo {
    std::string date;
    std::string count;
    std::string comment;
    PackVariant variants[3];
    // Variant by its number, 1 to 3.
    PackVariant &Variant(int n) { return variants[n - 1]; }
    const PackVariant &Variant(int n) const { return variants[n - 1]; }
};

// The danger-zone pack: the standard file's slots followed by the VIP file's.
struct ZonePackInfo : PackInfo {
    std::string vipDate;
    std::string vipCount;
    std::string vipComment;
    std::string vipLink;    // [URL], unscrambled, kept
    std::string vipArchive; // [ZIP], unscrambled
};

struct PoiPack {
    std::string name;            // shown in the lists
    std::string imageFile;       // cached under navikit/poi/
    std::string descriptionFile; // on the site under /upload/
    std::string unused;
    std::string recordFile; // pack record on the device, relative to the map folder
    std::string itemWord;   // word shown after the count of missing items
};

struct IconEntry {
    std::string category;
    std::string name;
    int32_t previewSize = 0;
    std::string previewUrl; // cached under navikit/icons/
    std::string archiveUrl;
};

struct VoiceEntry {
    std::string name;
    int32_t previewSize = 0;
    std::string previewUrl; // picture, cached under navikit/voices/
    std::string soundUrl;   // Ogg Vorbis preview
    std::string archiveUrl;
};

struct LinkEntry {
    std::string category;
    std::string title;
    std::string url;
};

struct SerialModel {
    std::string modelName;
    std::string serialPrefix; // first two characters of a serial number, compared without case
    std::string memorySize;   // display text
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t gpsChip = 0; // 1 SiRFStarIII, 2 globalLocate
};

struct GpsEntry {
    std::string text1;
    std::string text2;
    int32_t number3 = 0;
    int32_t number4 = 0;
    int32_t number5 = 0;
};

struct ForumTopic {
    std::string author;
    std::string title;
    std::string link; // below the forum's address, "#" already rewritten to "#p"
    std::string kept4;
    std::string kept5;
};

struct OnlineUser {
    std::string name;
    std::string kept2;
    int32_t rankLevel = 0;
};

struct PrivateMessage {
    std::string field1;
    std::string field2;
    std::string field3;
};

// Everything the program learnt from the site and the identity service. Written by the main
// thread only: the polling workers leave their answers aside and CollectSiteWorkers() applies them.
struct SiteData {
    std::string siteVersion; // [VER], lower-cased
    std::string siteDate;    // [DAT], lower-cased
    std::vector<std::string> acceptedSites{""};
    std::vector<GpsEntry> gpsEntries{{}};
    std::vector<SerialModel> serialModels{{}};
    std::vector<PoiPack> poiPacks{{}};
    std::vector<IconEntry> icons{{}};
    std::vector<VoiceEntry> voices{{}};
    std::vector<LinkEntry> links{{}};
    std::vector<PackInfo> poiPackInfos{{}}; // same index as poiPacks
    ZonePackInfo zonePack;
    std::string latestZoneDate; // later of the two zone dates held before the last refresh

    std::vector<ForumTopic> topics{{}};
    bool topicsStored = false;
    std::vector<OnlineUser> onlineUsers{{}};
    bool usersStored = false;
    int32_t newTopicCount = 0; // reset by the notifications once shown
    int32_t newUserCount = 0;
    std::vector<int32_t> newUserIndexes{0}; // indexes into onlineUsers

    std::vector<PrivateMessage> privateMessages{{}};
    int32_t messageCount = 0;
    int32_t messagesToAnnounce = 0; // reset by the notifications once shown

    bool loginSucceeded = false;     // a login succeeded in this session
    bool lastLoginCompleted = false; // the last login attempt got an answer from the site
    int64_t quickFixReferenceTime = 0;

    int poiPackCount() const { return static_cast<int>(poiPacks.size()) - 1; }
    int serialModelCount() const { return static_cast<int>(serialModels.size()) - 1; }
    int iconCount() const { return static_cast<int>(icons.size()) - 1; }
    int voiceCount() const { return static_cast<int>(voices.size()) - 1; }
    int linkCount() const { return static_cast<int>(links.size()) - 1; }
    int acceptedSiteCount() const { return static_cast<int>(acceptedSites.size()) - 1; }
    int topicCount() const { return static_cast<int>(topics.size()) - 1; }
    int onlineUserCount() const { return static_cast<int>(onlineUsers.size()) - 1; }
};

SiteData &Site();
// Stops running workers, then empties everything.
void ResetSiteData();

// ---------------------------------------------------------------------------------------------
// Service hosts: registry values SiteHost, StudioHost, IdentityHost, EphemerisHost under
// [HKEY_LOCAL_MACHINE\SOFTWARE\Geomundo\NaviKit] ("host" or "host:port"), built-in defaults when
// empty; NAVIKIT_SERVICES=host:port sends all four to one server.

enum class Service { Site, Studio, Identity, Ephemeris };

std::string ServiceAddress(Service service);                      // "host" or "host:port"
std::string ServiceUrl(Service service, const std::string &path); // "http://" + address + path
std::string SiteUrl(const std::string &path);                     // on the community site
std::string SiteDomainName();                                     // site host without port

// Paths on the community site.
inline constexpr const char *kSiteConfigPath = "/software/navikit_v3/geomundo_navi_config.php";
inline constexpr const char *kZoneFilePath = "/software/navikit_v3/geomundo_nk3_radars.php";
inline constexpr const char *kVipZoneFilePath = "/software/navikit_v3/geomundo_nk3_radars_vip.php";
inline constexpr const char *kForumStatusPath = "/software/navikit_v3/include_navikit_phpbb.php";
inline constexpr const char *kPrivateMessagePath =
    "/software/navikit_v3/include_navikit_phpbb_mp.php?user_id=";
inline constexpr const char *kLoginPath = "/software/navikit_v3/include_connect_v3.php";
inline constexpr const char *kPackPicturePath = "/software/navikit_v3/listpois/";
inline constexpr const char *kIdentityPath = "/10001";

// ---------------------------------------------------------------------------------------------
// Line syntax of the site's files.

struct SiteLine {
    std::string tag;   // first 5 characters, exact case
    std::string value; // from the 7th character on
};

// Lines followed by an LF, every CR removed.
std::vector<SiteLine> ReadSiteLines(const std::string &body);
// Fields 1..fieldCount (entry 0 unused, always fieldCount + 1 entries); reading stops after the
// first empty field, the later ones stay empty.
std::vector<std::string> SplitRecord(const std::string &value, int fieldCount);
// Hexadecimal scrambled value back to text.
std::string Unscramble(const std::string &value);

// Parsers over bodies already fetched; each works on the given SiteData.
bool ParseSiteConfiguration(SiteData &site, const std::string &body); // true with a [POI] record
void ParseZoneFile(SiteData &site, const std::string &body);
void ParseVipZoneFile(SiteData &site, const std::string &body);
void ParsePackDescription(PackInfo &info, const std::string &body);
// Forum status: fresh lists compared with the stored ones as the notification switches ask.
void ParseForumStatus(SiteData &site, const std::string &body, bool watchTopics, bool watchMembers);
void ParsePrivateMessages(SiteData &site, const std::string &body);
// Sets latestZoneDate from the zone dates held now (before a refresh reads new ones).
void RememberLatestZoneDate(SiteData &site);
// The date of the zone pack that applies: standard unless the VIP one is newer.
std::string CurrentZoneDate(const SiteData &site);
// Topic link with a single "#" rewritten to "#p".
std::string RewriteTopicLink(const std::string &link);

// ---------------------------------------------------------------------------------------------
// Loads from the site (blocking, on the calling thread).

bool LoadSiteConfiguration(); // false on a failed fetch (nothing changed) or without [POI]
void RefreshDangerZones();
void LoadPoiPackDescriptions();
bool LoadForumStatus();
void LoadPrivateMessages(int64_t userId);

// Start-up steps that need the community site: site configuration (with its retries and the fatal
// question), danger-zone and POI pack descriptions, identity call. False means the program must end.
// `report`, when given, is called with (attempt, 0) before each attempt (1 to kSiteConfigAttempts),
// over and over with (attempt, kSiteAttemptRunning) while the attempt's fetch runs on a worker (each
// call serves the caller's windows for a short while), and with (attempt, pause) to wait after a
// failed attempt that is not the last; when it answers false the attempts stop at once and false is
// returned without the fatal question. Without it the fetch runs on the calling thread and the pause
// is a plain sleep.
inline constexpr int kSiteAttemptRunning = -1;
using SiteAttemptReport = std::function<bool(int attempt, int pauseMs)>;
bool LoadSiteInformation(const SiteAttemptReport &report = nullptr);

// Pause between two attempts at the site configuration (registry value SiteRetryPauseMs, else
// 15 000 ms) and the number of attempts.
int SiteRetryPauseMs();
inline constexpr int kSiteConfigAttempts = 16;

// ---------------------------------------------------------------------------------------------
// Account login.

struct LoginAnswer {
    std::string status; // "true" on success, "error" on a fault of the site's login system
    std::string memberName;
    std::string memberTitle;
    std::string rankLevel;
    std::string userId;
};

LoginAnswer ParseLoginAnswer(const std::string &text);
std::string UrlEncode(const std::string &text);
std::string UrlDecode(const std::string &text);
std::string LoginRequestUrl(const std::string &user, const std::string &password);

// Logs in with the forum account; fills the settings' user, password, userId, memberTitle and
// rankLevel on success. Empty fields send nothing. Site().lastLoginCompleted tells whether the
// site answered, so the caller can choose its status-bar text.
bool LoginUser(const std::string &user, const std::string &password);

// Rank name shown after the welcome text for a rank level, and its colour (0x00BBGGRR).
std::string RankName(const std::string &rankLevel);
uint32_t RankColour(const std::string &rankLevel);
uint32_t RankColour(int32_t rankLevel);

// ---------------------------------------------------------------------------------------------
// Identity service: reference time of the GPS QuickFix data, 0 without a usable answer.

int64_t ReferenceTimeFromAnswer(const std::string &body);
int64_t QuickFixReferenceTime();

// ---------------------------------------------------------------------------------------------
// Timer turns: forum and private-message polling (every 10 s) and the danger-zone refresh (every
// 720 s). Each starts at most one worker of its kind; finished workers' answers are applied by
// CollectSiteWorkers(), which both timers call first and the main loop may call on any turn.
void OnForumPollTimer();
void OnZoneRefreshTimer();
void CollectSiteWorkers();
// Stops running workers (their answers are dropped); for shutdown.
void StopSiteWorkers();
// True while a worker of that kind is still running.
bool ForumWorkerRunning();
bool ZoneWorkerRunning();
