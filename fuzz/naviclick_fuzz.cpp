// libFuzzer target for NaviClick links, which any web page can hand to the program: the link
// reader, and the trusted-site check held against the host our HTTP client would really contact.
#include "includes/include_download.h"
#include "includes/include_naviclick.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A trusted address must lead the download to a trusted host and nowhere else.
void CheckTrust(const std::string &url) {
    UrlParts parts;
    if (!IsTrustedUrl(url) || !SplitUrl(url, parts)) return;
    std::string host = Lowered(parts.host);
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    if (host != "geomundo.eu" && host != "site.test") {
        std::fprintf(stderr, "naviclick: \"%s\" is trusted but downloads from \"%s\"\n", url.c_str(),
                     parts.host.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    ResetNaviClick();
    TrustedSites() = {"geomundo.eu", "Site.Test/forum/"};

    IsNaviClickLink(input);
    CheckTrust(input);
    for (const std::string &link : {input, "navikitv3:?" + input}) {
        const PendingLinkRecord before = PendingLink();
        if (ParseLink(link)) {
            CheckTrust(PendingLink().url);
        } else if (PendingLink().cid != before.cid || PendingLink().url != before.url ||
                   PendingLink().nam != before.nam) {
            std::abort(); // a refused link leaves the pending one alone
        }
    }
    return 0;
}
