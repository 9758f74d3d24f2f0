// Links of the navikitv3: scheme and the trusted-site check.
#include "includes/include_naviclick.h"
#include "includes/include_openfiles.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct LinkCase {
    const char *link;
    bool accepted;
    const char *cid, *url, *nam;
};

class ParseLinkTest : public ::testing::TestWithParam<LinkCase> {
  protected:
    void SetUp() override { ResetNaviClick(); }
};

TEST_P(ParseLinkTest, AcceptsOnlyCompleteLinks) {
    const LinkCase &c = GetParam();
    EXPECT_EQ(ParseLink(c.link), c.accepted) << c.link;
    if (c.accepted) {
        EXPECT_EQ(PendingLink().cid, c.cid);
        EXPECT_EQ(PendingLink().url, c.url);
        EXPECT_EQ(PendingLink().nam, c.nam);
    } else {
        EXPECT_TRUE(PendingLink().cid.empty() && PendingLink().url.empty() && PendingLink().nam.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, ParseLinkTest,
    ::testing::Values(LinkCase{"navikitv3:?cid=12&url=http://site.example/p.zip&nam=Radars", true, "12",
                               "http://site.example/p.zip", "Radars"},
                      // The scheme prefix is compared in small letters; the piece names are not.
                      LinkCase{"NAVIKITV3:?cid=1&nam=A&url=u", true, "1", "u", "A"},
                      LinkCase{"NaviKitV3:?CID=1&nam=A&url=u", false, "", "", ""},
                      // Missing piece, empty piece before the third one, nothing at all.
                      LinkCase{"navikitv3:?cid=1&url=u", false, "", "", ""},
                      LinkCase{"navikitv3:?cid=1&url=u&&nam=A", false, "", "", ""},
                      LinkCase{"navikitv3:?&cid=1&url=u&nam=A", false, "", "", ""},
                      LinkCase{"navikitv3:?", false, "", "", ""}, LinkCase{"navikitv3:", false, "", "", ""},
                      LinkCase{"navikitv3?cid=1&url=u&nam=A", false, "", "", ""},
                      LinkCase{"", false, "", "", ""},
                      // A trailing empty piece after all three is harmless; unknown pieces are ignored; a
                      // later piece overwrites an earlier one; empty values are values.
                      LinkCase{"navikitv3:?cid=1&url=u&nam=A&", true, "1", "u", "A"},
                      LinkCase{"navikitv3:?x=9&cid=1&url=u&foo&nam=A", true, "1", "u", "A"},
                      LinkCase{"navikitv3:?cid=1&cid=2&url=u&nam=A", true, "2", "u", "A"},
                      LinkCase{"navikitv3:?cid=&url=&nam=", true, "", "", ""},
                      // Two pieces of one kind never stand in for a missing third.
                      LinkCase{"navikitv3:?cid=1&cid=2&url=u", false, "", "", ""},
                      LinkCase{"navikitv3:?cid=1&url=u&nam=A&nam=B", true, "1", "u", "B"}));

TEST(ParseLink, ScrambledAddressGoesThroughDecodeText) {
    ResetNaviClick();
    const std::string address = "http://packs.example/zones premium.zip";
    const std::string scrambled = EncodeText(address);
    ASSERT_NE(scrambled, address);
    ASSERT_TRUE(ParseLink("navikitv3:?cid=7&url=*" + scrambled + "&nam=Zones"));
    EXPECT_EQ(PendingLink().url, address);
    // Without the star the value is kept as it stands.
    ASSERT_TRUE(ParseLink("navikitv3:?cid=7&url=" + scrambled + "&nam=Zones"));
    EXPECT_EQ(PendingLink().url, scrambled);
}

TEST(ParseLink, RefusedLinkKeepsThePreviousOne) {
    ResetNaviClick();
    ASSERT_TRUE(ParseLink("navikitv3:?cid=1&url=first&nam=One"));
    EXPECT_FALSE(ParseLink("navikitv3:?cid=2&url=second"));
    EXPECT_EQ(PendingLink().cid, "1");
    EXPECT_EQ(PendingLink().url, "first");
}

TEST(IsNaviClickLink, ComparesThePrefixInSmallLetters) {
    EXPECT_TRUE(IsNaviClickLink("navikitv3:?cid=1"));
    EXPECT_TRUE(IsNaviClickLink("NAVIKITV3:?"));
    EXPECT_FALSE(IsNaviClickLink("navikitv3:"));
    EXPECT_FALSE(IsNaviClickLink("/hide"));
    EXPECT_FALSE(IsNaviClickLink(""));
}

struct UrlCase {
    const char *url;
    bool trusted;
};

class IsTrustedUrlTest : public ::testing::TestWithParam<UrlCase> {
  protected:
    void SetUp() override {
        ResetNaviClick();
        TrustedSites() = {"trusted.example", "Files.Example/packs/", "mirror.example/zones"};
    }
};

TEST_P(IsTrustedUrlTest, MatchesWholeSitesOnly) {
    EXPECT_EQ(IsTrustedUrl(GetParam().url), GetParam().trusted) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, IsTrustedUrlTest,
    ::testing::Values(UrlCase{"http://www.trusted.example/pack.zip", true},
                      UrlCase{"HTTP://WWW.TRUSTED.EXAMPLE/pack.zip", true},
                      UrlCase{"http://trusted.example", true}, UrlCase{"trusted.example:8080/p.zip", true},
                      UrlCase{"http://trusted.example?id=3", true},
                      // A longer host name that merely begins with the entry is another site.
                      UrlCase{"http://trusted.example.evil.com/pack.zip", false},
                      UrlCase{"http://trusted.examplex/pack.zip", false},
                      // The secure prefix is kept, so it matches no entry that starts with the host.
                      UrlCase{"https://trusted.example/pack.zip", false},
                      UrlCase{"https://www.trusted.example/pack.zip", false},
                      // Entries with a folder: the folder must match; an entry ending in "/" takes
                      // everything below it.
                      UrlCase{"http://files.example/packs/a.zip", true},
                      UrlCase{"http://files.example/other/a.zip", false},
                      UrlCase{"http://mirror.example/zones/a.zip", true},
                      UrlCase{"http://mirror.example/zonesevil/a.zip", false},
                      UrlCase{"ftp://trusted.example/pack.zip", false}, UrlCase{"", false},
                      // User information sends the download to the host after the "@".
                      UrlCase{"http://trusted.example:80@evil.example/pack.zip", false},
                      UrlCase{"http://trusted.example@evil.example/pack.zip", false},
                      UrlCase{"http://trusted.example/a@b.zip", true}));

TEST(IsTrustedUrl, EmptyListOrEmptyEntryTrustsNothing) {
    ResetNaviClick();
    EXPECT_FALSE(IsTrustedUrl("http://trusted.example/pack.zip"));
    TrustedSites() = {""};
    EXPECT_FALSE(IsTrustedUrl("http://trusted.example/pack.zip"));
}

} // namespace

namespace {

// The channel of a run of its own, so that a running program or another test never meets it.
class ChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("NAVIKIT_INSTANCE", ("shell-naviclick-" + std::to_string(getpid())).c_str(), 1);
        ResetNaviClick();
        ASSERT_TRUE(InstanceChannelCreate());
        InstanceChannelWrite("");
    }
    void TearDown() override {
        InstanceChannelWrite("");
        InstanceChannelRelease();
        UnlinkInstanceBlocks();
    }
};

TEST_F(ChannelTest, TakesAWaitingLinkOnceAndClearsTheChannel) {
    const std::string link = "navikitv3:?cid=5&url=http://packs.example/été.zip&nam=Radars d'été";
    InstanceChannelWrite(link);
    EXPECT_EQ(InstanceChannelRead(), link);
    ASSERT_TRUE(TakeChannelLink());
    EXPECT_EQ(PendingLink().url, "http://packs.example/été.zip");
    EXPECT_EQ(PendingLink().nam, "Radars d'été");
    EXPECT_EQ(InstanceChannelRead(), "");
    EXPECT_FALSE(TakeChannelLink());
}

TEST_F(ChannelTest, RefusedTextIsClearedToo) {
    InstanceChannelWrite("navikitv3:?cid=5&url=u");
    EXPECT_FALSE(TakeChannelLink());
    EXPECT_EQ(InstanceChannelRead(), "");
}

TEST_F(ChannelTest, LaterLinkReplacesAnEarlierOne) {
    InstanceChannelWrite("navikitv3:?cid=1&url=a&nam=First");
    InstanceChannelWrite("navikitv3:?cid=2&url=b&nam=Second");
    ASSERT_TRUE(TakeChannelLink());
    EXPECT_EQ(PendingLink().nam, "Second");
}

TEST_F(ChannelTest, OverlongTextIsCutAndNeverOverruns) {
    const std::string text = "navikitv3:?cid=1&url=u&nam=" + std::string(5000, 'x');
    InstanceChannelWrite(text);
    const std::string read = InstanceChannelRead();
    EXPECT_LT(read.size(), 2500u);
    EXPECT_EQ(read, text.substr(0, read.size()));
    EXPECT_TRUE(TakeChannelLink());
    EXPECT_EQ(PendingLink().cid, "1");
}

} // namespace
