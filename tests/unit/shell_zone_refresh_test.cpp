// Timer 18: after the danger-zone refresh, a newer pack brings up the danger-zone page.
#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"

#include <gtest/gtest.h>

namespace {

struct ZoneCase {
    const char *latest;   // later of the dates held before the refresh
    const char *standard; // dates read by the refresh
    const char *vip;
    bool pageComesUp;
};

const ZoneCase kCases[] = {
    {"01/02/2014", "01/02/2014", "31/01/2014", false}, // nothing new
    {"01/02/2014", "02/02/2014", "31/01/2014", true},  // a newer standard pack
    {"01/02/2014", "01/02/2014", "15/02/2014", true},  // a newer VIP pack applies now
    {"01/02/2014", "31/01/2014", "31/01/2014", false}, // the site went back to older packs
    {"31/12/2013", "01/01/2014", "", true},            // across a year, no VIP pack
    {"", "01/02/2014", "01/02/2014", true},            // nothing was held before: a pack appeared
    {"01/02/2014", "1/3/2014", "", false},             // a date not written DD/MM/YYYY counts as none
    {"15/02/2014", "01/03/2014", "10/03/2014", true},  // the VIP date is the later one
};

TEST(ZoneRefresh, NewerPackTable) {
    for (const ZoneCase &c : kCases)
        EXPECT_EQ(NewerZonePackArrived(c.latest, c.standard, c.vip), c.pageComesUp)
            << c.latest << " / " << c.standard << " / " << c.vip;
}

TEST(ZoneRefresh, FinishedRefreshSelectsTheZonePageOnlyForANewerPack) {
    for (const ZoneCase &c : kCases) {
        SCOPED_TRACE(std::string(c.latest) + " / " + c.standard + " / " + c.vip);
        ResetPageState();
        Ui().loggedIn = true;
        Ui().page = 3;
        Ui().pageDrawn = true;
        Site() = SiteData{};
        Site().latestZoneDate = c.latest;
        Site().zonePack.date = c.standard;
        Site().zonePack.vipDate = c.vip;
        Ui().zoneRefreshPending = true; // the refresh's worker has ended
        CheckZoneRefresh();
        EXPECT_FALSE(Ui().zoneRefreshPending);
        EXPECT_EQ(Ui().page, c.pageComesUp ? 1 : 3);
        EXPECT_EQ(Ui().pageDrawn, !c.pageComesUp);
    }
    // Logged out in the meantime: nothing to show.
    ResetPageState();
    Ui().page = 3;
    Site().latestZoneDate = "01/01/2014";
    Site().zonePack.date = "01/06/2014";
    Ui().zoneRefreshPending = true;
    CheckZoneRefresh();
    EXPECT_EQ(Ui().page, 3);
    EXPECT_FALSE(Ui().zoneRefreshPending);
    Site() = SiteData{};
}

} // namespace
