// libFuzzer target for the community site's files: the same body read as the site configuration,
// the danger-zone files, a pack description, the forum status and the private messages.
#include "includes/include_connect.h"
#include "includes/include_system.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Characters of UTF-8 text (the site's bytes are decoded from Windows-1252 first).
size_t Characters(const std::string &text) {
    size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Every list keeps its unused entry 0.
void CheckLists(const SiteData &site) {
    if (site.acceptedSites.empty() || site.gpsEntries.empty() || site.serialModels.empty() ||
        site.poiPacks.empty() || site.poiPackInfos.empty() || site.icons.empty() || site.voices.empty() ||
        site.links.empty() || site.topics.empty() || site.onlineUsers.empty() ||
        site.newUserIndexes.empty() || site.privateMessages.empty())
        std::abort();
    for (size_t i = 1; i < site.newUserIndexes.size(); ++i)
        if (site.newUserIndexes[i] < 1 || site.newUserIndexes[i] > site.onlineUserCount()) std::abort();
}

// Every reader over one body; the tags are checked on text that is valid UTF-8, as the download
// layer hands it over, while raw bytes must merely be read safely.
void ReadBody(const std::string &body, bool checkTags) {
    for (const SiteLine &line : ReadSiteLines(body))
        if ((checkTags && Characters(line.tag) > 5) || line.value.find('\r') != std::string::npos)
            std::abort();
    const int fieldCount = body.empty() ? 3 : static_cast<unsigned char>(body[0]) % 12;
    if (SplitRecord(body, fieldCount).size() != static_cast<size_t>(fieldCount) + 1) std::abort();
    NumberValue(body);
    DateToDayNumber(body);
    Unscramble(body);
    RewriteTopicLink(body);

    SiteData site;
    ParseSiteConfiguration(site, body);
    RememberLatestZoneDate(site);
    ParseZoneFile(site, body);
    ParseVipZoneFile(site, body);
    CurrentZoneDate(site);
    ParsePackDescription(site.zonePack, body);
    // Twice: the second reading compares with the lists stored by the first.
    ParseForumStatus(site, body, true, true);
    ParseForumStatus(site, body, true, true);
    ParsePrivateMessages(site, body);
    CheckLists(site);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    ReadBody(bytes, false);
    ReadBody(os::AnsiToUtf8(bytes), true);
    return 0;
}
