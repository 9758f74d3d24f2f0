// Readers of the site's tagged files: line syntax, records, danger zones, forum and messages.
#include "includes/include_connect.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"

#include <gtest/gtest.h>

namespace {

// Shared site data is cleared before and after each test; site is a local copy that the parser
// fills.
class SiteFiles : public ::testing::Test {
  protected:
    void SetUp() override { ResetSiteData(); }
    void TearDown() override { ResetSiteData(); }
    SiteData site;
};

// One line per tag. The last line also ends in LF, because a final line without one is ignored.
const char *const kConfig = "[DAT] 01/12/2026\n"
                            "[VER] V3.4.2\n"
                            "[MCC] Geomundo.eu/forum\n"
                            "[SRL] TomTom GO 720;WK;2 Go;480;272;1\n"
                            "[POI] Radars;radars.png;pack_radars.txt;x;geomundo_radars.db;radars\n"
                            "[ICO] Voitures;Berline;1234;http://h/i.png;http://h/i.zip\n"
                            "[VOX] Julie;99;http://h/j.png;http://h/j.ogg;http://h/j.zip\n"
                            "[URL] Radars;Carte;http://h/carte.html\n"
                            "[GPS] a;b;1;2;3\n";

TEST_F(SiteFiles, ConfigurationFillsEveryList) {
    ASSERT_TRUE(ParseSiteConfiguration(site, kConfig));
    EXPECT_EQ(site.siteDate, "01/12/2026");
    EXPECT_EQ(site.siteVersion, "v3.4.2"); // lower-cased
    ASSERT_EQ(site.acceptedSiteCount(), 1);
    EXPECT_EQ(site.acceptedSites[1], "Geomundo.eu/forum"); // kept as written
    ASSERT_EQ(site.serialModelCount(), 1);
    // Lists are numbered from 1 and slot 0 is never used.
    const SerialModel &model = site.serialModels[1];
    EXPECT_EQ(model.modelName, "TomTom GO 720");
    EXPECT_EQ(model.serialPrefix, "WK");
    EXPECT_EQ(model.memorySize, "2 Go");
    EXPECT_EQ(model.screenWidth, 480);
    EXPECT_EQ(model.screenHeight, 272);
    EXPECT_EQ(model.gpsChip, 1);
    ASSERT_EQ(site.poiPackCount(), 1);
    EXPECT_EQ(site.poiPacks[1].descriptionFile, "pack_radars.txt");
    EXPECT_EQ(site.poiPacks[1].recordFile, "geomundo_radars.db");
    EXPECT_EQ(site.poiPacks[1].itemWord, "radars");
    ASSERT_EQ(site.iconCount(), 1);
    EXPECT_EQ(site.icons[1].previewSize, 1234);
    EXPECT_EQ(site.icons[1].archiveUrl, "http://h/i.zip");
    ASSERT_EQ(site.voiceCount(), 1);
    EXPECT_EQ(site.voices[1].soundUrl, "http://h/j.ogg");
    ASSERT_EQ(site.linkCount(), 1);
    EXPECT_EQ(site.links[1].url, "http://h/carte.html");
    // The size is 2 for a single record: the unused slot 0 plus the record.
    ASSERT_EQ(site.gpsEntries.size(), 2u);
    EXPECT_EQ(site.gpsEntries[1].number5, 3);
}

TEST_F(SiteFiles, SecondLoadReplacesListsInsteadOfAppending) {
    ASSERT_TRUE(ParseSiteConfiguration(site, kConfig));
    // After parsing twice, every count is still 1.
    ASSERT_TRUE(ParseSiteConfiguration(site, kConfig));
    EXPECT_EQ(site.acceptedSiteCount(), 1);
    EXPECT_EQ(site.linkCount(), 1);
    EXPECT_EQ(site.poiPackCount(), 1);
}

TEST_F(SiteFiles, LineSyntaxEdgeCases) {
    struct Case {
        const char *name;
        std::string body;
        int packs; // POI records read
        std::string firstName;
    };
    // Parsing succeeds only when at least one POI record was read.
    const Case cases[] = {
        {"plain", "[POI] A;b\n", 1, "A"},
        {"CR LF and stray CR", "[POI] A\r;b\r\n", 1, "A"},
        {"last line without LF is ignored", "[POI] A;b\n[POI] B;c", 1, "A"},
        {"only line without LF", "[POI] A;b", 0, ""},
        {"sixth character is skipped whatever it is", "[POI];A;b\n", 1, "A"},
        {"non-ASCII separator is one character", "[POI]éA;b\n", 1, "A"},
        {"tag is case-sensitive", "[poi] A;b\n[Poi] B\n", 0, ""},
        {"tag needs its brackets", "POI]  A\n", 0, ""},
        {"bare tag gives an empty record", "[POI]\n", 1, ""},
        {"truncated lines", "[PO\n[\n\n", 0, ""},
        {"garbage", "\x01\xff\xfe[\x80POI] x\n", 0, ""},
    };
    for (const Case &c : cases) {
        // Each case gets its own SiteData, so no case's records carry into the next.
        SiteData fresh;
        EXPECT_EQ(ParseSiteConfiguration(fresh, c.body), c.packs > 0) << c.name;
        ASSERT_EQ(fresh.poiPackCount(), c.packs) << c.name;
        if (c.packs > 0) {
            EXPECT_EQ(fresh.poiPacks[1].name, c.firstName) << c.name;
        }
    }
}

TEST_F(SiteFiles, FieldsStopAfterTheFirstEmptyOne) {
    // The second field is empty, so it and every field after it stay empty.
    ASSERT_TRUE(ParseSiteConfiguration(site, "[POI] Pack;;desc.txt;x;rec.db;mots\n"));
    const PoiPack &pack = site.poiPacks[1];
    EXPECT_EQ(pack.name, "Pack");
    EXPECT_EQ(pack.imageFile, "");
    EXPECT_EQ(pack.descriptionFile, ""); // not read after the empty field
    EXPECT_EQ(pack.itemWord, "");

    // Returns count+1 slots, with slot 0 unused, and reads only count fields: fields[1] is "a" and
    // fields[2] is "b".
    const auto fields = SplitRecord("a;b;c;d", 2);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[2], "b"); // fields past the record's count are not read
    // Empty input still gives count+1 slots.
    EXPECT_EQ(SplitRecord("", 3).size(), 4u);
}

TEST_F(SiteFiles, NumbersAndDates) {
    // Reads an optional sign and the leading digits, stops at the first other character, gives 0
    // when there are no digits, and stops at INT64_MAX on overflow.
    EXPECT_EQ(NumberValue("480"), 480);
    EXPECT_EQ(NumberValue("-3"), -3);
    EXPECT_EQ(NumberValue("12px"), 12);
    EXPECT_EQ(NumberValue("abc"), 0);
    EXPECT_EQ(NumberValue(""), 0);
    EXPECT_EQ(NumberValue("99999999999999999999"), INT64_MAX);
    // Day and month each need two digits: "01/02/2014" gives 20140201, while "1/2/2014" gives 0.
    EXPECT_EQ(DateToDayNumber("01/02/2014"), 20140201);
    EXPECT_EQ(DateToDayNumber("01-02-2014"), 20140201); // separators are not checked
    EXPECT_EQ(DateToDayNumber("1/2/2014"), 0);
    EXPECT_EQ(DateToDayNumber(""), 0);
}

TEST_F(SiteFiles, ConfigurationWithoutPoiFails) {
    // Other tags are read, but without a POI record parsing fails, and an empty body fails too.
    EXPECT_FALSE(ParseSiteConfiguration(site, "[DAT] 01/01/2026\n[URL] a;b;c\n"));
    EXPECT_FALSE(ParseSiteConfiguration(site, ""));
}

TEST_F(SiteFiles, HugeLineIsReadWithoutTrouble) {
    // A single 10 MiB line, followed by a second record that must still be read.
    std::string body = "[POI] " + std::string(10 * 1024 * 1024, 'x') + "\n[POI] B;c\n";
    ASSERT_TRUE(ParseSiteConfiguration(site, body));
    ASSERT_EQ(site.poiPackCount(), 2);
    EXPECT_EQ(site.poiPacks[1].name.size(), 10u * 1024 * 1024);
    EXPECT_EQ(site.poiPacks[2].name, "B");
}

TEST_F(SiteFiles, ZoneFilesUnscrambleAndKeepMissingSlots) {
    const std::string archive = "http://127.0.0.1:8080/packs/zones/zones_medium.zip";
    // The digit in the tag picks the variant slot; values are stored as EncodeText produces them
    // and come back decoded.
    ParseZoneFile(site, "[DAT] 01/02/2014\n[NUM] 3412\n[COM] Zones\n[UZ2] " + EncodeText(archive) +
                            "\n[US3] " + EncodeText("kept") + "\n");
    EXPECT_EQ(site.zonePack.date, "01/02/2014");
    EXPECT_EQ(site.zonePack.count, "3412");
    EXPECT_EQ(site.zonePack.Variant(2).archive, archive);
    EXPECT_EQ(site.zonePack.Variant(3).extra, "kept");
    // Slot 1 was not in the file, so it stays empty.
    EXPECT_TRUE(site.zonePack.Variant(1).archive.empty());

    // The second file has only [DAT], so the other fields keep their earlier values.
    ParseZoneFile(site, "[DAT] 02/02/2014\n");
    EXPECT_EQ(site.zonePack.comment, "Zones"); // a tag the new file lacks keeps its value
    EXPECT_EQ(site.zonePack.Variant(2).archive, archive);

    // The VIP file fills the VIP fields of the same pack.
    ParseVipZoneFile(site, "[DAT] 31/01/2014\n[NUM] 9\n[COM] VIP\n[ZIP] " + EncodeText(archive) + "\n");
    EXPECT_EQ(site.zonePack.vipDate, "31/01/2014");
    EXPECT_EQ(site.zonePack.vipArchive, archive);
}

TEST_F(SiteFiles, LatestZoneDateUsesTheDatesHeldBefore) {
    struct Case {
        const char *standard;
        const char *vip;
        const char *latest;
    };
    // The latest date is the later of the two; when they are equal, it is the shared date.
    const Case cases[] = {{"01/02/2014", "31/01/2014", "01/02/2014"},
                          {"01/02/2014", "01/02/2014", "01/02/2014"},
                          {"01/02/2014", "02/02/2014", "02/02/2014"}};
    for (const Case &c : cases) {
        SiteData fresh;
        fresh.zonePack.date = c.standard;
        fresh.zonePack.vipDate = c.vip;
        RememberLatestZoneDate(fresh);
        EXPECT_EQ(fresh.latestZoneDate, c.latest) << c.standard << " / " << c.vip;
    }
}

TEST_F(SiteFiles, PackDescriptionNeverFillsTheThirdSlots) {
    PackInfo info;
    ParsePackDescription(info, "[DAT] 01/01/2026\n[NUM] 42\n[COM] Pack\n[UR1] " + EncodeText("tomtomhome:x") +
                                   "\n[UZ1] " + EncodeText("http://h/a.zip") + "\n[US1] " +
                                   EncodeText("http://h/s") + "\n");
    EXPECT_EQ(info.count, "42");
    EXPECT_EQ(info.Variant(1).link, "tomtomhome:x");
    EXPECT_EQ(info.Variant(1).archive, "http://h/a.zip");
    // [US1] is in the file, but its value is not stored in extra.
    EXPECT_TRUE(info.Variant(1).extra.empty());
}

TEST_F(SiteFiles, TopicLinks) {
    // A single "#n" becomes "#pn"; a link with no '#', or with two of them, is left unchanged.
    EXPECT_EQ(RewriteTopicLink("viewtopic.php?t=5#123"), "viewtopic.php?t=5#p123");
    EXPECT_EQ(RewriteTopicLink("viewtopic.php?t=5"), "viewtopic.php?t=5");
    EXPECT_EQ(RewriteTopicLink("a#1#2"), "a#1#2");
}

TEST_F(SiteFiles, ForumTopicsAndUsers) {
    const std::string first = "[MSG] Ann;Titre 1;t.php#1;x;y\n[USR] Ann;1;2\n[USR] Bob;2;0\n";
    // The first list only sets the baseline, so no topic or user counts as new.
    ParseForumStatus(site, first, true, true);
    EXPECT_EQ(site.newTopicCount, 0); // first list: nothing is new
    EXPECT_EQ(site.newUserCount, 0);
    ASSERT_EQ(site.topicCount(), 1);
    EXPECT_EQ(site.topics[1].link, "t.php#p1");

    const std::string second =
        "[MSG] Cid;Titre 3;a\n[MSG] Bob;Titre 2;b\n[MSG] Ann;Titre 1;t.php#1\n[USR] Cid;3;4\n[USR] Ann;1;2\n";
    ParseForumStatus(site, second, true, true);
    // Cid and Bob were not in the previous list, so there are two new topics.
    EXPECT_EQ(site.newTopicCount, 2);
    EXPECT_EQ(site.topics[1].title, "Titre 3"); // newest first
    EXPECT_EQ(site.newUserCount, 1);
    ASSERT_EQ(site.newUserIndexes.size(), 2u);
    // newUserIndexes is numbered from 1 and points into onlineUsers; Cid is the only new user.
    EXPECT_EQ(site.onlineUsers[site.newUserIndexes[1]].name, "Cid");
    // The rank level is the third field of the [USR] record: Cid;3;4 gives 4.
    EXPECT_EQ(site.onlineUsers[1].rankLevel, 4);

    // A longer list than the stored one is only stored.
    ParseForumStatus(site, second + "[USR] Dan;4;0\n", true, true);
    EXPECT_EQ(site.newUserCount, 0);
    EXPECT_EQ(site.onlineUserCount(), 3);
}

TEST_F(SiteFiles, ForumSwitchesOffStoreNothing) {
    ParseForumStatus(site, "[MSG] Ann;T;l\n[USR] Ann;1;2\n", false, false);
    // When both switches are off, the stored flags stay false and no topic is kept.
    EXPECT_FALSE(site.topicsStored);
    EXPECT_FALSE(site.usersStored);
    EXPECT_EQ(site.topicCount(), 0);
}

TEST_F(SiteFiles, PrivateMessageCounts) {
    site.messageCount = 2;
    // The count becomes the number of [MPV] records. Because it rose from 2 to 3, all three are to
    // be announced.
    ParsePrivateMessages(site, "[MPV] a;b;c\n[MPV] a;b;c\n[MPV] a;b;c\n");
    EXPECT_EQ(site.messageCount, 3);
    EXPECT_EQ(site.messagesToAnnounce, 3);

    site.messagesToAnnounce = 0;
    ParsePrivateMessages(site, "[MPV] a;b;c\n");
    // A falling count does not raise the number to announce.
    EXPECT_EQ(site.messageCount, 1);
    EXPECT_EQ(site.messagesToAnnounce, 0);

    // An empty body sets the count to 0.
    ParsePrivateMessages(site, "");
    EXPECT_EQ(site.messageCount, 0);
    EXPECT_EQ(site.messagesToAnnounce, 0);
}

} // namespace
