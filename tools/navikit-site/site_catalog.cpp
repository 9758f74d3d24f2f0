// The stand-in site's demo content. Site files follow the community site's tagged-line layout;
// addresses in them are scrambled the way the program unscrambles them.
#include "site_catalog.h"

#include "includes/include_openfiles.h"
#include "platform/os/os.h"
#include "site_media.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace site {
namespace {

// One point-of-interest pack. key names its files and URLs, name and word go into its
// configuration line, colour paints its pictures, and variants is how many zips are built.
struct PoiPackRecipe {
    std::string key;
    std::string name;
    std::string word;
    uint32_t colour;
    std::vector<std::string> categories; // one .ov2 per category
    int variants;                        // 1 to 3
};

// Built once on first use and shared by BuildPoiPacks and ConfigurationFile, so the pack files and
// the configuration list are read from the same recipes.
const std::vector<PoiPackRecipe> &PoiPackRecipes() {
    static const std::vector<PoiPackRecipe> recipes = {
        {"restaurants", "Restaurants & Fast-Food", "restaurants", 0xE04020, {"Restaurants", "Fast-Food"}, 3},
        {"stations", "Stations-Service", "stations", 0x2080E0, {"Stations_Total", "Stations_Autoroute"}, 2},
        {"hotels", "Hôtels & Campings", "hébergements", 0x20A040, {"Hotels", "Campings"}, 1},
        {"parkings", "Parkings Centre-Ville", "parkings", 0x404040, {"Parkings"}, 3},
    };
    return recipes;
}

struct City {
    const char *name;
    double longitude;
    double latitude;
};

// Centres the scattered points are placed around; ScatterPois cycles through all eight.
const City kCities[] = {{"Paris", 2.3522, 48.8566},     {"Lyon", 4.8357, 45.7640},
                        {"Marseille", 5.3698, 43.2965}, {"Toulouse", 1.4442, 43.6047},
                        {"Nantes", -1.5536, 47.2184},   {"Lille", 3.0573, 50.6292},
                        {"Bordeaux", -0.5792, 44.8378}, {"Strasbourg", 7.7521, 48.5734}};

// Deterministic scatter of count points named label + city around the cities.
std::vector<Poi> ScatterPois(const std::string &label, int count, unsigned variant) {
    std::vector<Poi> pois;
    for (int i = 0; i < count; ++i) {
        // The city rotates with i and variant. With variant 1, point 0 goes to Lyon and point 7 to
        // Paris.
        const City &city = kCities[(i + variant) % std::size(kCities)];
        // The angle is in whole degrees before conversion to radians; for example i=1 and
        // variant=1 give 48°.
        const double angle = (i * 37 + variant * 11) % 360 * M_PI / 180;
        // The offset in degrees ranges from 0.01 up to 0.01 + 22 × 0.004 = 0.098.
        const double radius = 0.01 + (i * 7 + variant) % 23 * 0.004;
        pois.push_back({city.longitude + radius * std::cos(angle), city.latitude + radius * std::sin(angle),
                        label + " " + city.name + " n°" + std::to_string(i + 1)});
    }
    return pois;
}

std::string Scramble(const std::string &text) {
    return EncodeText(text);
}

std::string Ansi(const std::string &utf8) {
    return os::Utf8ToAnsi(utf8);
}

// Formats the date as day/month/year in local time. tm_mon counts from 0 and tm_year from 1900,
// hence the +1 and +1900.
std::string DateText(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

// Index 0 is empty so that variant numbers 1 to 3 index their names directly; recipes must
// therefore keep variants within 1 to 3.
const char *const kVariantNames[] = {"", "basique", "medium", "premium"};

} // namespace

// start_ uses the steady clock for elapsed-time features, so wall-clock changes do not affect
// them. startEpoch_ supplies the calendar dates.
Catalog::Catalog(std::string address)
    : address_(std::move(address)), start_(std::chrono::steady_clock::now()) {
    startEpoch_ = static_cast<long long>(std::time(nullptr));
    // today_ must be set before the Build steps, because the pack descriptions embed it.
    today_ = DateText(static_cast<std::time_t>(startEpoch_));
    BuildPoiPacks();
    BuildZonePacks();
    BuildVoices();
    BuildIcons();
    // ConfigurationFile later dereferences the icon and voice pictures made by these builders
    // without a null check, so those files must keep being produced here.
    BuildStudioFiles();
}

long Catalog::SecondsRunning() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count());
}

// The pointer stays valid as long as the catalog does; null means the path is not served.
const std::string *Catalog::File(const std::string &path) const {
    auto found = files_.find(path);
    return found == files_.end() ? nullptr : &found->second;
}

void Catalog::BuildPoiPacks() {
    // One counter is shared by every pack and category, so each .ov2 gets its own scatter.
    unsigned variant = 1;
    for (const PoiPackRecipe &pack : PoiPackRecipes()) {
        AddFile(std::string("/software/navikit_v3/listpois/") + pack.key + ".png",
                MakePng(48, 48, pack.colour));
        std::string description = "[DAT] " + today_ + "\n";
        int total = 0;
        std::string variantLines;
        for (int v = 1; v <= pack.variants; ++v) {
            std::vector<std::pair<std::string, std::string>> entries;
            for (const std::string &category : pack.categories) {
                // For example, "Restaurants" has 11 letters, which gives 6 × v + 1 points: 7, 13
                // and 19 across the three variants.
                const int count = 6 * v + static_cast<int>(category.size() % 5);
                // For the restaurants pack the total is 19 + 22 = 41, since Fast-Food has 9
                // letters and gets 18 + 4 points in variant 3.
                if (v == pack.variants) total += count; // the count shown is the fullest variant's
                entries.push_back({category + ".ov2", MakeOv2(ScatterPois(category, count, variant++))});
                entries.push_back({category + ".bmp", MakeBmp(22, pack.colour)});
            }
            // For example, variant 3 of the restaurants pack becomes
            // /packs/poi/restaurants_premium.zip.
            const std::string zipPath = "/packs/poi/" + pack.key + "_" + kVariantNames[v] + ".zip";
            AddFile(zipPath, MakeZip(entries));
            const std::string n = std::to_string(v);
            // Each variant gets an install link [URn] and a zip address [UZn], both scrambled like
            // every other address in the site files.
            variantLines += "[UR" + n + "] " +
                            Scramble("tomtomhome:content/install?pack=" + pack.key + "_" + kVariantNames[v]) +
                            "\n";
            variantLines += "[UZ" + n + "] " + Scramble(Url(zipPath)) + "\n";
        }
        description += "[NUM] " + std::to_string(total) + "\n";
        description += "[COM] " + pack.name + "\n" + variantLines;
        // The description is stored under its file name for the /upload/ route, already converted
        // to the site's one-byte text.
        descriptions_["geomundo_pack_" + pack.key + ".txt"] = Ansi(description);
    }
}

void Catalog::BuildZonePacks() {
    const char *const files[] = {"Geomundo_Radars_Fixes", "Geomundo_Radars_Feux", "Geomundo_Zones_Dangers",
                                 "Geomundo_Radars_Mobiles"};
    const uint32_t colours[] = {0xD01010, 0xE0A000, 0xF06000, 0x8000C0};
    // Update pack: fixed cameras; medium adds red lights; premium adds danger zones; VIP adds mobiles.
    for (int v = 1; v <= 4; ++v) {
        std::vector<std::pair<std::string, std::string>> entries;
        // Variant v holds the first v files, so each level adds one file to the one below.
        for (int f = 0; f < v; ++f) {
            // The scatter depends only on f, so a file is identical in every zip that holds it.
            // Only the fourth file's points are named "Zone mobile".
            entries.push_back({std::string(files[f]) + ".ov2",
                               MakeOv2(ScatterPois(f == 3 ? "Zone mobile" : "Radar", 20 + 5 * f, 100u + f))});
            entries.push_back({std::string(files[f]) + ".bmp", MakeBmp(22, colours[f])});
        }
        // Variant 4 is named vip because kVariantNames only goes up to 3.
        const std::string name = v == 4 ? "vip" : kVariantNames[v];
        AddFile("/packs/zones/zones_" + name + ".zip", MakeZip(entries));
    }
}

void Catalog::BuildVoices() {
    struct VoiceRecipe {
        const char *key;
        double tone;
        uint32_t colour;
    };
    const VoiceRecipe voices[] = {
        {"julie", 660, 0xD04080}, {"thomas", 330, 0x3060C0}, {"sophie", 523, 0x40A0A0}};
    for (const VoiceRecipe &voice : voices) {
        const std::string base = std::string("/voices/") + voice.key;
        // The same tone is served on its own and also packed inside the voice's zip.
        const std::string ogg = MakeOggTone(voice.tone, 1.5);
        AddFile(base + ".ogg", ogg);
        AddFile(base + ".png", MakePng(64, 64, voice.colour));
        AddFile(base + ".zip", MakeZip({{std::string("data_") + voice.key + ".chk", std::string(512, '\x5A')},
                                        {std::string("data_") + voice.key + ".vif", "Voix Geomundo\r\n"},
                                        {std::string(voice.key) + "_demo.ogg", ogg}}));
    }
}

void Catalog::BuildIcons() {
    const char *const icons[] = {"berline", "cabriolet", "moto", "camion", "camping-car"};
    const uint32_t colours[] = {0xC02020, 0x2040C0, 0x202020, 0x208020, 0xE0E0E0};
    for (size_t i = 0; i < std::size(icons); ++i) {
        const std::string base = std::string("/icons/") + icons[i];
        AddFile(base + ".png", MakePng(48, 48, colours[i]));
        AddFile(base + ".zip", MakeZip({{std::string(icons[i]) + ".bmp", MakeBmp(32, colours[i])},
                                        {std::string(icons[i]) + "_s.bmp", MakeBmp(16, colours[i])}}));
    }
}

void Catalog::BuildStudioFiles() {
    AddFile("/software/version/navikit-setup.exe", "#!/bin/sh\necho \"Installation de la Navi-Kit\"\n");
    // Expiry is the start time plus seven days in seconds; for example, a start of 1000000 gives
    // 1604800.
    const std::string eeMeta = "Version=1\nExpiry=" + std::to_string(startEpoch_ + 7 * 86400) + "\n";
    AddFile("/download/Ephemeris.cab",
            MakeStoredCab({{"ee_meta.txt", eeMeta}, {"packedephemeris.ee", std::string(4096, '\x42')}}));
}

std::string Catalog::ConfigurationFile() const {
    std::string text = "[DAT] " + today_ + "\n[VER] 3.4.2\n";
    text += "[MCC] geomundo.eu\n[MCC] " + address_ + "\n";
    text += "[GPS] SiRF;SiRFStarIII;1;4;1\n[GPS] GL;globalLocate;2;1;0\n";
    text += "[SRL] TomTom GO 720;WK;2 Go;480;272;1\n";
    text += "[SRL] TomTom ONE XL;VD;1 Go;480;272;1\n";
    text += "[SRL] TomTom GO 510;RU;1 Go;320;240;1\n";
    text += "[SRL] TomTom Start 20;KX;2 Go;480;272;2\n";
    text += "[SRL] TomTom GO Live 1005;MH;4 Go;480;272;2\n";
    text += "[SRL] TomTom GO 5000;YD;8 Go;800;480;2\n";
    text += "[SRL] TomTom Via 135;LF;4 Go;480;272;2\n";
    // One [POI] line per recipe, naming the picture, description file and variant count that
    // BuildPoiPacks made.
    for (const PoiPackRecipe &pack : PoiPackRecipes())
        text += "[POI] " + pack.name + ";" + pack.key + ".png;geomundo_pack_" + pack.key + ".txt;" +
                std::to_string(pack.variants) + ";geomundo_" + pack.key + ".db;" + pack.word + "\n";
    const struct {
        const char *category;
        const char *name;
        const char *key;
    } icons[] = {{"Voitures", "Berline rouge", "berline"},
                 {"Voitures", "Cabriolet bleu", "cabriolet"},
                 {"Motos", "Moto routière", "moto"},
                 {"Poids lourds", "Camion", "camion"},
                 {"Poids lourds", "Camping-car", "camping-car"}};
    for (const auto &icon : icons) {
        const std::string base = std::string("/icons/") + icon.key;
        // The picture size is read from the built file, so the stated size matches what /icons/
        // serves.
        text += std::string("[ICO] ") + icon.category + ";" + icon.name + ";" +
                std::to_string(File(base + ".png")->size()) + ";" + Url(base + ".png") + ";" +
                Url(base + ".zip") + "\n";
    }
    const struct {
        const char *name;
        const char *key;
    } voices[] = {
        {"Julie (Française)", "julie"}, {"Thomas (Français)", "thomas"}, {"Sophie (Québécoise)", "sophie"}};
    for (const auto &voice : voices) {
        const std::string base = std::string("/voices/") + voice.key;
        text += std::string("[VOX] ") + voice.name + ";" + std::to_string(File(base + ".png")->size()) + ";" +
                Url(base + ".png") + ";" + Url(base + ".ogg") + ";" + Url(base + ".zip") + "\n";
    }
    text += "[URL] Radars;Carte des radars fixes;" + Url("/liens/radars.html") + "\n";
    text += "[URL] Radars;Radars mobiles du jour;" + Url("/liens/mobiles.html") + "\n";
    text += "[URL] Loisirs;Parcs d'attractions;" + Url("/liens/parcs.html") + "\n";
    text += "[URL] Loisirs;Musées de France;" + Url("/liens/musees.html") + "\n";
    text += "[URL] Pratique;Aires de covoiturage;" + Url("/liens/covoiturage.html") + "\n";
    // The text is written in UTF-8 and converted to the site's one-byte text only at the end.
    return Ansi(text);
}

// Returns the date laterDays days after the start, so each MakeZonePackNewer call moves the
// announced date by one day.
std::string Catalog::ZoneDate(int laterDays) const {
    return DateText(static_cast<std::time_t>(startEpoch_ + 86400LL * laterDays));
}

// The counters only ever grow. The lock keeps them consistent with ZoneFile and VipZoneFile, which
// read them from other server threads.
std::string Catalog::MakeZonePackNewer(const std::string &pack) {
    std::lock_guard<std::mutex> hold(controlLock_);
    if (pack == "standard") return ZoneDate(++zoneLaterDays_);
    if (pack == "vip") return ZoneDate(++vipLaterDays_);
    return "";
}

std::string Catalog::ZoneFile() const {
    // Only reading the date needs the lock, so the lock is released before the text is built.
    std::unique_lock<std::mutex> hold(controlLock_);
    const std::string date = ZoneDate(zoneLaterDays_);
    hold.unlock();
    std::string text = "[DAT] " + date + "\n[NUM] 3412\n[COM] Zones de Danger Geomundo\n";
    // Three levels, each with an install link, a zip address and an [USn] address.
    for (int v = 1; v <= 3; ++v) {
        const std::string n = std::to_string(v);
        const std::string name = kVariantNames[v];
        text += "[UR" + n + "] " + Scramble("tomtomhome:content/install?pack=zones_" + name) + "\n";
        text += "[UZ" + n + "] " + Scramble(Url("/packs/zones/zones_" + name + ".zip")) + "\n";
        text += "[US" + n + "] " + Scramble(Url("/packs/zones/zones_" + name + ".txt")) + "\n";
    }
    return Ansi(text);
}

std::string Catalog::VipZoneFile() const {
    std::unique_lock<std::mutex> hold(controlLock_);
    const std::string date = ZoneDate(vipLaterDays_);
    hold.unlock();
    std::string text = "[DAT] " + date + "\n[NUM] 4120\n[COM] Pack VIP Geomundo (radars mobiles)\n";
    text += "[URL] " + Scramble("tomtomhome:content/install?pack=zones_vip") + "\n";
    text += "[ZIP] " + Scramble(Url("/packs/zones/zones_vip.zip")) + "\n";
    return Ansi(text);
}

// An empty string means the name is unknown, and the route turns that into a 404.
std::string Catalog::PackDescription(const std::string &name) const {
    auto found = descriptions_.find(name);
    return found == descriptions_.end() ? std::string() : found->second;
}

std::string Catalog::ForumStatusFile() const {
    // A new topic every 45 seconds, the newest first; members come and go every 20 seconds.
    static const char *const titles[] = {
        "Nouveau pack radars disponible",    "Problème de mise à jour GO 720",
        "Carte Europe 2026 : vos avis",      "Voix de Julie : merci !",
        "Installation sur Carminat",         "Radars tronçons en Bretagne",
        "Icône camping-car introuvable",     "QuickFix qui ne se met pas à jour",
        "Les POI stations-service à jour ?", "Bienvenue aux nouveaux membres"};
    static const char *const authors[] = {"Admin", "Pierrot", "Nanou", "Géo", "Routard"};
    static const struct {
        const char *name;
        int rank;
    } members[] = {{"Admin", 8},   {"Pierrot", 0}, {"Nanou", 2},   {"Géo", 4},
                   {"Routard", 0}, {"Camille", 2}, {"Dev-Luc", 6}, {"Mireille", 0}};
    const long now = SecondsRunning();
    // Four topics exist at start, and one more appears every 45 seconds; after 450 s there are 14.
    const long topics = 4 + now / 45;
    std::string text;
    // At most the 8 newest topics are listed, newest first; with 14 topics that is 14 down to 7.
    for (long t = topics; t >= 1 && t > topics - 8; --t) {
        // Titles repeat after ten. From topic 11 on, the topic number is appended so that repeated
        // titles stay distinct.
        const std::string title = titles[(t - 1) % std::size(titles)];
        text += "[MSG] " + std::string(authors[t % std::size(authors)]) + ";" + title +
                (t > static_cast<long>(std::size(titles)) ? " (" + std::to_string(t) + ")" : "") +
                ";viewtopic.php?t=" + std::to_string(1000 + t) + "#" + std::to_string(5000 + t) + ";" +
                std::to_string(t) + ";" + today_ + "\n";
    }
    const long phase = now / 20;
    for (size_t m = 0; m < std::size(members); ++m) {
        // Each 20-second phase takes every third member offline, except Admin at index 0, who is
        // always listed. In phase 0, Géo and Dev-Luc are missing.
        if ((m + static_cast<size_t>(phase)) % 3 == 0 && m != 0) continue; // offline this round
        // A member's id is their position in the list plus one.
        text += "[USR] " + std::string(members[m].name) + ";" + std::to_string(m + 1) + ";" +
                std::to_string(members[m].rank) + "\n";
    }
    return Ansi(text);
}

namespace {

// The accounts, one per rank level of the forum; "plus" has a password that URL decoding would
// change, to show it survives a saved login.
const struct Account {
    const char *login;
    const char *password;
    // answer is what LoginAnswer returns. Its last field is the user id that KnownUserId and the
    // message routes go by.
    const char *answer;
} kAccounts[] = {
    {"demo", "demo", "true;demo;Membre%20d%27honneur;2;1001"},
    {"moderateur", "moderateur", "true;moderateur;Gardien%20du%20forum;4;1002"},
    {"membre", "membre", "true;membre;Nouveau%20venu;0;1003"},
    {"developpeur", "developpeur", "true;developpeur;Codeur%20de%20service;6;1004"},
    {"admin", "admin", "true;admin;Fondateur;8;1005"},
    {"plus", "a+b%41 c", "true;plus;Testeur;0;1006"},
};

bool KnownUserId(const std::string &userId) {
    for (const Account &account : kAccounts) {
        const std::string answer = account.answer;
        // The id is whatever follows the last ';'; for example, "true;demo;...;1001" yields
        // "1001".
        if (answer.substr(answer.rfind(';') + 1) == userId) return true;
    }
    return false;
}

} // namespace

bool Catalog::SetPrivateMessageCount(const std::string &userId, int count) {
    // A refusal changes nothing. An accepted count replaces the timed count for that id until it
    // is set again.
    if (!KnownUserId(userId) || count < 0 || count > 50) return false;
    std::lock_guard<std::mutex> hold(controlLock_);
    fixedMessageCounts_[userId] = count;
    return true;
}

std::string Catalog::PrivateMessageFile(const std::string &userId) const {
    long count = 0;
    {
        std::lock_guard<std::mutex> hold(controlLock_);
        // A count fixed through the control route always wins. Otherwise only id 1001 has
        // messages: 2 at start, 5 after three minutes, and 6 from four minutes on. Any other id
        // gets an empty file.
        auto fixed = fixedMessageCounts_.find(userId);
        if (fixed != fixedMessageCounts_.end())
            count = fixed->second;
        else if (userId == "1001") // the demo account's inbox fills up as time passes
            count = std::min(2L + SecondsRunning() / 60, 6L);
    }
    std::string text;
    for (long n = 1; n <= count; ++n)
        text += "[MPV] Admin;Message n°" + std::to_string(n) + ";" + today_ + "\n";
    return Ansi(text);
}

std::string Catalog::LoginAnswer(const std::string &user, const std::string &password) const {
    for (const Account &account : kAccounts)
        if (user == account.login && password == account.password) return account.answer;
    // This is checked only after the accounts, and "panne" matches no login, so it always gets
    // "error" whatever the password. Every other failure gets "false".
    if (user == "panne") return "error";
    return "false";
}

std::string Catalog::IdentityAnswer() const {
    // The version is the start time in seconds, so it changes with each run of the site.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ephemeris version=\"" + std::to_string(startEpoch_) +
           "\" provider=\"demo\"/>\n";
}

std::string Catalog::VersionFile(bool newer) const {
    // newer announces 3.5.0 dated today. Otherwise the file gives a fixed older date and 3.4.2,
    // the same version as the configuration file. These lines end in CRLF, unlike the other site
    // files.
    std::string text =
        newer ? "[DAT] " + today_ + "\r\n[VER] 3.5.0\r\n" : "[DAT] 01/07/2014\r\n[VER] 3.4.2\r\n";
    text += "[IMP] 1\r\n[COM] Version de démonstration\r\n";
    text += "[DW1] " + Url("/software/version/navikit-setup.exe") + "\r\n";
    text += "[DW2] " + Url("/software/version/navikit-setup.exe") + "\r\n";
    return Ansi(text);
}

// A fixed answer that depends neither on the address nor on any request.
std::string Catalog::DeviceSettings() const {
    std::string text = "<?xml version=\"1.0\"?>\n<settings>\n";
    text += "<storage total=\"7948206080\" avail=\"3120562176\"/>\n";
    const char *const pairs[][2] = {
        {"device_name", "TomTom GO 5000"},     {"device_type", "GO 5000"},
        {"device_serial", "YD4521C00387"},     {"modem_iccid", "8933150312345678901"},
        {"version_navcore", "15.300.1234567"}, {"version_touchscreen_firmware", "6.1.2"},
        {"version_bootloader", "5.5256"},      {"map_current", "Western_Central_Europe"},
        {"acct_username", "Demo@Geomundo.eu"}};
    for (const auto &pair : pairs)
        text += std::string("<setting key=\"") + pair[0] + "\" value=\"" + pair[1] + "\"/>\n";
    text += "</settings>\n";
    return text;
}

} // namespace site
