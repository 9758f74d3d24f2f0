#include "includes/include_naviclick.h"

#include "includes/include_openfiles.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

NaviClickState naviClickState;

constexpr std::string_view kLinkPrefix = "navikitv3:?";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A trusted entry names a site or a folder of it; a longer host name that merely begins with the
// entry ("trusted.example.evil.com") is another site.
bool EndsAtBoundary(std::string_view url, std::string_view entry) {
    if (entry.back() == '/' || url.size() == entry.size()) return true;
    const char next = url[entry.size()];
    return next == '/' || next == ':' || next == '?';
}

} // namespace

NaviClickState &NaviClick() {
    return naviClickState;
}

void ResetNaviClick() {
    naviClickState = NaviClickState{};
}

bool IsNaviClickLink(const std::string &argument) {
    return os::AsciiLower(argument.substr(0, kLinkPrefix.size())) == kLinkPrefix;
}

bool ParseLink(const std::string &link) {
    if (!IsNaviClickLink(link)) return false;
    PendingLinkRecord found = PendingLink();
    bool hasCid = false, hasUrl = false, hasNam = false;
    std::string_view rest = std::string_view(link).substr(kLinkPrefix.size());
    while (true) {
        const size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        if (piece.empty()) break; // an empty piece ends the walk, even when more pieces follow
        const std::string_view value = piece.substr(std::min<size_t>(4, piece.size()));
        if (StartsWith(piece, "cid=")) {
            found.cid = value;
            hasCid = true;
        } else if (StartsWith(piece, "nam=")) {
            found.nam = value;
            hasNam = true;
        } else if (StartsWith(piece, "url=")) {
            // A leading "*" marks an address scrambled by the site.
            found.url =
                StartsWith(value, "*") ? DecodeText(std::string(value.substr(1))) : std::string(value);
            hasUrl = true;
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    if (!(hasCid && hasUrl && hasNam)) return false;
    PendingLink() = found;
    return true;
}

bool IsTrustedUrl(const std::string &url) {
    std::string address = os::AsciiLower(url);
    if (StartsWith(address, "http://")) address.erase(0, 7);
    if (StartsWith(address, "www.")) address.erase(0, 4);
    // "trusted.example:80@evil.example" would pass the prefix test but the download goes to the host
    // after the "@": an address carrying user information is never trusted.
    if (address.substr(0, address.find_first_of("/?#")).find('@') != std::string::npos) return false;
    for (const std::string &site : TrustedSites()) {
        if (site.empty()) continue; // an empty entry would trust every address
        const std::string entry = os::AsciiLower(site);
        if (StartsWith(address, entry) && EndsAtBoundary(address, entry)) return true;
    }
    return false;
}

bool InstanceChannelCreate() {
    return os::InstanceChannelOpen();
}

void InstanceChannelWrite(const std::string &text) {
    os::InstanceChannelWrite(text);
}

std::string InstanceChannelRead() {
    return os::InstanceChannelRead();
}

void InstanceChannelRelease() {
    os::InstanceChannelClose();
}

bool TakeChannelLink() {
    const std::string text = InstanceChannelRead();
    if (text.empty()) return false;
    InstanceChannelWrite("");
    return ParseLink(text);
}
