// The danger-zone and POI status boxes, line for line, over the cases that matter.
#include "includes/include_design_action.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Builds a record in the Read state with a fixed date, so cases differ only in the count and the
// pack. The default pack "Premium" matches the first line of kRecordHead.
DeviceRecordInfo Record(const std::string &nums, const std::string &pack = "Premium") {
    DeviceRecordInfo record;
    record.state = RecordState::Read;
    record.pack = pack;
    record.date = "01/02/2026";
    record.nums = nums;
    return record;
}

// Every input built here has a device selected and a map folder present, so it reaches the count
// lines unless a case clears those flags afterward. The counts stay text so that cases can pass
// non-numbers or values beyond 32 bits.
ZoneStatusInput Zones(const std::string &standard, const std::string &vip, int rank,
                      DeviceRecordInfo record) {
    ZoneStatusInput input;
    input.deviceSelected = true;
    input.mapFolderPresent = true;
    input.mapFolderName = "Western_Europe";
    input.standardCount = standard;
    input.vipCount = vip;
    input.rankLevel = rank;
    input.record = std::move(record);
    return input;
}

// These are the header lines expected for a record made by Record with its defaults: the pack, the
// date and the count 1200. The empty last line separates the header from the lines that report the
// gap.
const std::vector<std::string> kRecordHead = {"Vous utilisez le pack\t\t: Premium",
                                              "Date de mise à jour\t\t: 01/02/2026",
                                              "Nombre de Zones de Danger\t: 1200", ""};

// The head vector is taken by value, so appending to it leaves shared vectors such as kRecordHead
// unchanged.
std::vector<std::string> Head(std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

// Leading blanks and a sign are skipped, and reading stops at the first non-digit, so "1 200"
// gives 1. Overflow clamps at the 64-bit limits instead of wrapping. A "$" prefix reads
// hexadecimal: "$1F" gives 31 and "-$10" gives -16. Text with no digits gives 0.
TEST(NumberValue, LeadingDigitsSixtyFourBits) {
    const struct {
        const char *text;
        int64_t value;
    } cases[] = {{"1200", 1200},
                 {" 42 ", 42},
                 {"\t+7", 7},
                 {"-15", -15},
                 {"", 0},
                 {"Inconnu", 0},
                 {"12abc", 12},
                 {"1 200", 1},
                 {"9223372036854775807", INT64_MAX},
                 {"9223372036854775808", INT64_MAX},
                 {"-9223372036854775808", INT64_MIN},
                 {"-99999999999999999999", INT64_MIN},
                 {"$1F", 31},
                 {"-$10", -16},
                 {"$", 0},
                 {"5000000000", 5000000000LL}};
    for (const auto &c : cases)
        EXPECT_EQ(NumberValue(c.text), c.value) << c.text;
}

TEST(ZoneStatus, LinesOfferAndButtons) {
    // This record is left at its defaults and stands for a device without a record. The one below
    // is marked Unreadable.
    DeviceRecordInfo missing;
    DeviceRecordInfo unreadable;
    unreadable.state = RecordState::Unreadable;
    // Without a record that has been read, the pack, the date and the count all show "Inconnu".
    const std::vector<std::string> unknownHead = {"Vous utilisez le pack\t\t: Inconnu",
                                                  "Date de mise à jour\t\t: Inconnu",
                                                  "Nombre de Zones de Danger\t: Inconnu", ""};
    // noDevice does not go through Zones, so deviceSelected keeps its default, and the only line
    // expected is kNoDeviceLine.
    ZoneStatusInput noDevice;
    ZoneStatusInput noMap = Zones("1200", "1500", 0, missing);
    noMap.mapFolderPresent = false;
    ZoneStatusInput network = Zones("1500", "1500", 0, Record("1200"));
    // With buttonsAllowed cleared, the buttons stay off even though the offer is still an update.
    // The offer and the buttons are decided separately.
    network.buttonsAllowed = false;

    // The gap is the target count minus the record's count. With rank 2 and VIP 1500 above
    // standard 1200, the target is VIP: 1500 - 1200 = 300 with the "du pack VIP" wording. With
    // rank 0 the target is standard, and 1300 - 1200 = 100 gives an update offer. A gap of 0 or a
    // negative gap such as 1000 - 1200 = -200 gives no offer. A record count that is not a number
    // counts as 0. Without a readable record, the larger count is shown with its wording whatever
    // the rank, and nothing is offered.
    const struct {
        const char *name;
        ZoneStatusInput input;
        std::vector<std::string> lines;
        ZoneOffer offer;
        bool buttons;
    } cases[] = {
        {"no device", noDevice, {kNoDeviceLine}, kOfferNone, false},
        {"no map",
         noMap,
         {"Carte par defaut (Western_Europe) non presente sur ce périphérique"},
         kOfferNone,
         false},
        {"VIP member behind the VIP pack", Zones("1200", "1500", 2, Record("1200")),
         Head(kRecordHead, {"Il vous manque 300 Zones de Danger du pack VIP pour être à jour."}), kOfferVip,
         true},
        {"same numbers, rank 0", Zones("1200", "1500", 0, Record("1200")),
         Head(kRecordHead, {"Il vous manque 0 Zones de Danger pour être à jour."}), kOfferNone, true},
        {"rank 0 behind the standard pack", Zones("1300", "1500", 0, Record("1200")),
         Head(kRecordHead, {"Il vous manque 100 Zones de Danger pour être à jour."}), kOfferUpdate, true},
        {"VIP member with the VIP pack",
         Zones("1200", "1500", 2, Record("1500", "VIP")),
         {"Vous utilisez le pack\t\t: VIP", "Date de mise à jour\t\t: 01/02/2026",
          "Nombre de Zones de Danger\t: 1500", "",
          "Il vous manque 0 Zones de Danger du pack VIP pour être à jour.",
          "Vous avez 300 Zones de Danger de plus que la version standard."},
         kOfferNone,
         true},
        {"standard not behind VIP: rank does not matter", Zones("1500", "1200", 4, Record("1200")),
         Head(kRecordHead, {"Il vous manque 300 Zones de Danger pour être à jour."}), kOfferUpdate, true},
        {"record above the site's count", Zones("1000", "900", 0, Record("1200")),
         Head(kRecordHead, {"Il vous manque -200 Zones de Danger pour être à jour."}), kOfferNone, true},
        {"record count not a number",
         Zones("1000", "900", 0, Record("n/a")),
         {"Vous utilisez le pack\t\t: Premium", "Date de mise à jour\t\t: 01/02/2026",
          "Nombre de Zones de Danger\t: n/a", "", "Il vous manque 1000 Zones de Danger pour être à jour."},
         kOfferUpdate,
         true},
        {"counts beyond 32 bits", Zones("5000000000", "0", 0, Record("1200")),
         Head(kRecordHead, {"Il vous manque 4999998800 Zones de Danger pour être à jour."}), kOfferUpdate,
         true},
        {"no record, standard ahead", Zones("1500", "1200", 2, missing),
         Head(unknownHead, {"Il vous manque 1500 Zones de Danger pour être à jour."}), kOfferNone, true},
        {"unreadable record, VIP ahead", Zones("1200", "1500", 0, unreadable),
         Head(unknownHead, {"Il vous manque 1500 Zones de Danger du pack VIP pour être à jour."}), kOfferNone,
         true},
        {"network unit without a known GPS chip", network,
         Head(kRecordHead, {"Il vous manque 300 Zones de Danger pour être à jour."}), kOfferUpdate, false},
    };
    // SCOPED_TRACE attaches the case name to each failed expectation inside the loop.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ZoneStatus status = ComputeZoneStatus(c.input);
        EXPECT_EQ(status.lines, c.lines);
        EXPECT_EQ(status.offer, c.offer);
        EXPECT_EQ(status.buttonsEnabled, c.buttons);
    }
    // Each offer maps to a fixed question, and kOfferNone maps to an empty string.
    EXPECT_EQ(ZoneOfferQuestion(kOfferVip),
              "En tant que VIP, vous avez le droit à une mise à jour spéciale, voulez vous l'installer?");
    EXPECT_EQ(ZoneOfferQuestion(kOfferUpdate),
              "Une nouvelle mise à jour est disponible. Voulez vous l'installer?");
    EXPECT_EQ(ZoneOfferQuestion(kOfferNone), "");
}

TEST(PoiStatus, LinesMapLineAndVariants) {
    PoiStatusInput base;
    base.deviceSelected = true;
    base.mapFolderPresent = true;
    base.mapFolderName = "Europe";
    base.packSelected = true;
    base.date = "03/03/2026";
    base.count = "48";
    base.comment = "Restaurants & Fast-Food";
    base.descriptionFile = "geomundo_pack_restaurants.txt";
    base.itemWord = "restaurants";
    // Only variants 1 and 3 are offered. The expected enabled flags follow these offers in every
    // case except "no pack selected", where all three are off.
    base.variantOffered[0] = base.variantOffered[2] = true;
    // The comment line adds " par " and the part of the description file name before its
    // underscore, "geomundo" here. The noAuthor case below, with no underscore, leaves that part
    // empty.
    const std::vector<std::string> head = {"Date du Pack\t\t: 03/03/2026", "Nombre de POI\t\t: 48",
                                           "Commentaire\t\t: Restaurants & Fast-Food par geomundo", ""};

    PoiStatusInput noDevice = base;
    noDevice.deviceSelected = false;
    PoiStatusInput noPack = base;
    noPack.packSelected = false;
    PoiStatusInput noMap = base;
    noMap.mapFolderPresent = false;
    // The record is left at its defaults, so the full pack count of 48 is reported as missing.
    PoiStatusInput missing = base;
    PoiStatusInput unreadable = base;
    unreadable.record.state = RecordState::Unreadable;
    PoiStatusInput upToDate = base;
    upToDate.record = Record("48");
    PoiStatusInput behind = base;
    // With 40 on the device and 48 in the pack, the gap is 48 - 40 = 8, and the pack line points
    // to the basic pack.
    behind.record = Record("40");
    PoiStatusInput noAuthor = upToDate;
    noAuthor.descriptionFile = "restaurants.txt";

    const std::string noMapLine = "Carte par defaut (Europe) non presente sur ce périphérique";
    const struct {
        const char *name;
        PoiStatusInput input;
        std::string mapLine;
        std::vector<std::string> lines;
        bool variants[3];
    } cases[] = {
        {"no device", noDevice, kNoDeviceLine, {kNoDeviceLine}, {true, false, true}},
        {"no pack selected", noPack, "", {}, {false, false, false}},
        {"no map", noMap, noMapLine, Head(head, {noMapLine}), {true, false, true}},
        {"no record",
         missing,
         "",
         Head(head, {"Il vous manque 48 restaurants",
                     "Cliquez sur un des Packs pour installer Restaurants & Fast-Food"}),
         {true, false, true}},
        {"unreadable record",
         unreadable,
         "",
         Head(head, {"Erreur de Chargement des informations sur le GPS."}),
         {true, false, true}},
        {"up to date",
         upToDate,
         "",
         Head(head, {"Il vous manque 0 restaurants", "Votre GPS est à jour pour Restaurants & Fast-Food"}),
         {true, false, true}},
        {"behind",
         behind,
         "",
         Head(head, {"Il vous manque 8 restaurants",
                     "Cliquez sur le Pack basic pour mettre à jour Restaurants & Fast-Food"}),
         {true, false, true}},
        {"description file without an underscore",
         noAuthor,
         "",
         {"Date du Pack\t\t: 03/03/2026", "Nombre de POI\t\t: 48",
          "Commentaire\t\t: Restaurants & Fast-Food par ", "", "Il vous manque 0 restaurants",
          "Votre GPS est à jour pour Restaurants & Fast-Food"},
         {true, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PoiStatus status = ComputePoiStatus(c.input);
        EXPECT_EQ(status.mapLine, c.mapLine);
        EXPECT_EQ(status.lines, c.lines);
        // Variants are indexed from 0 but printed from 1 in failure messages.
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(status.variantEnabled[v], c.variants[v]) << "variant " << v + 1;
    }
}

// The extension check ignores case but needs ".zip" at the very end: "zip" without a dot,
// "pack.7zip" and a trailing blank all fail.
TEST(ContentHelpers, ZipTestHistoriesCategoriesAndNames) {
    for (const char *path : {"/a/pack.zip", "/a/PACK.ZIP", "x.Zip"})
        EXPECT_TRUE(HasZipExtension(path)) << path;
    for (const char *path : {"/a/pack.7zip.gz", "/a/pack.7zip", "zip", "/a/pack.zip "})
        EXPECT_FALSE(HasZipExtension(path)) << path;

    // The history starts with an empty entry, which is kept. Paths that differ only in case count
    // as the same, so "pack.ZIP" is skipped and the first spelling stays. An empty path is never
    // added.
    std::vector<std::string> history{""};
    AddHistoryEntry(history, "/home/a/Pack.zip");
    AddHistoryEntry(history, "/home/a/pack.ZIP");
    AddHistoryEntry(history, "/home/a/other.zip");
    AddHistoryEntry(history, "");
    EXPECT_EQ(history, (std::vector<std::string>{"", "/home/a/Pack.zip", "/home/a/other.zip"}));

    // Categories are compared without case, and the first spelling of each is kept in its original
    // order.
    EXPECT_EQ(DistinctCategories({"Radars", "Loisirs", "radars", "Pratique", "LOISIRS"}),
              (std::vector<std::string>{"Radars", "Loisirs", "Pratique"}));

    // A bare name may hold blanks and non-ASCII letters. Empty names, "." and "..", either slash
    // and a drive colon are all rejected.
    for (const char *name : {"julie.ogg", "a b.png", "é.png"})
        EXPECT_TRUE(IsBareFileName(name)) << name;
    for (const char *name : {"", ".", "..", "../x.ogg", "a/b.ogg", "a\\b.ogg", "..\\x", "x/..", "C:x.ogg"})
        EXPECT_FALSE(IsBareFileName(name)) << name;
    // The length is given explicitly so that the embedded NUL stays in the string. A name holding
    // a NUL is rejected.
    EXPECT_FALSE(IsBareFileName(std::string("a\0b.ogg", 7)));
    // The name is the last path segment with the query and fragment removed, then percent-decoded.
    // It is dropped if it is not bare after decoding, as with "%2F" or "%3A". An address with no
    // path after the host gives an empty name.
    EXPECT_EQ(AddressFileName("http://h/voices/julie.ogg"), "julie.ogg");
    EXPECT_EQ(AddressFileName("http://h/voices/julie.ogg?x=1"), "julie.ogg");
    EXPECT_EQ(AddressFileName("http://h/voices/ma%20voix.ogg#a"), "ma voix.ogg");
    EXPECT_EQ(AddressFileName("http://h/voices/"), "");
    EXPECT_EQ(AddressFileName("http://h"), "");
    EXPECT_EQ(AddressFileName("http://h/x/..%2F..%2Fetc"), "");
    EXPECT_EQ(AddressFileName("http://h/x/c%3Aboot.ini"), "");

    // Preview sounds are cached under a hash of the whole address: the query counts, the name stays
    // a bare one whatever the address holds.
    const std::vector<std::string> addresses = {"http://h/preview.php?id=1", "http://h/preview.php?id=2",
                                                "http://h/voices/julie.ogg", "http://h/x/../../etc/passwd",
                                                "http://h/voices/"};
    // The set size must equal the number of addresses, so no two addresses may share a name, even
    // ones differing only in the query. Calling twice with one address must give the same name.
    std::set<std::string> names;
    for (const std::string &address : addresses) {
        const std::string name = VoicePreviewFileName(address);
        EXPECT_TRUE(IsBareFileName(name)) << name;
        EXPECT_TRUE(name.ends_with(".ogg")) << name;
        EXPECT_EQ(VoicePreviewFileName(address), name);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), addresses.size());
}
