// The name a downloaded archive gets in the working folder.
#include "includes/include_filecopier.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallerDownloadName, UsableNameOrTheFixedOne) {
    const struct {
        const char *url;
        const char *name;
    } cases[] = {
        {"http://site/packs/zones.zip", "zones.zip"},
        {"http://site/packs/Mes%20POI.zip?v=2#top", "Mes POI.zip"},
        {"http://site", "navikit_telechargement.zip"},
        {"http://site/", "navikit_telechargement.zip"},
        {"http://site/packs/", "navikit_telechargement.zip"},
        {"http://site/packs/.", "navikit_telechargement.zip"},
        {"http://site/packs/..", "navikit_telechargement.zip"},
        {"http://site/packs/%2E%2E", "navikit_telechargement.zip"},
        {"http://site/packs/..%2F..%2Fevil.zip", "navikit_telechargement.zip"},
        {"http://site/?file=a.zip", "navikit_telechargement.zip"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstallerDownloadName(c.url), c.name) << c.url;
}

} // namespace
