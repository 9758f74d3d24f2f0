// NaviClick: links of the navikitv3: scheme that the community site uses to start an installation,
// the list of sites allowed to send them, and the channel through which a second instance hands
// its link to the running one.
#pragma once

#include <string>
#include <vector>

// Fields of the last accepted link.
struct PendingLinkRecord {
    std::string cid; // content identifier
    std::string url; // address of the ZIP file to install
    std::string nam; // display name of the pack
};

struct NaviClickState {
    PendingLinkRecord pendingLink;
    std::vector<std::string> trustedSites; // host and optional path, without "http://" and "www."
};

NaviClickState &NaviClick();
void ResetNaviClick();
inline PendingLinkRecord &PendingLink() {
    return NaviClick().pendingLink;
}
inline std::vector<std::string> &TrustedSites() {
    return NaviClick().trustedSites;
}

// True when the argument starts (in any letter case) with "navikitv3:?".
bool IsNaviClickLink(const std::string &argument);

// Decodes a link into PendingLink; true when cid, url and nam were all found. A refused link leaves
// PendingLink as it was.
bool ParseLink(const std::string &link);

// True when the address belongs to one of TrustedSites.
bool IsTrustedUrl(const std::string &url);

// The shared block "ShareNaviKitV3" (2500 bytes, one zero-terminated Windows-1252 text).
bool InstanceChannelCreate(); // false: the block could not be created (the caller reports it)
void InstanceChannelWrite(const std::string &text);
std::string InstanceChannelRead();
void InstanceChannelRelease();

// The running instance's side of the hand-over: takes a waiting link from the channel and clears
// it. True when a link was waiting and ParseLink accepted it.
bool TakeChannelLink();
