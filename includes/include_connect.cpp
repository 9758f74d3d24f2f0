#include "includes/include_connect.h"

// Until the community services are connected the program runs offline: no site, no login.
bool LoadSiteInformation() { return true; }
bool LoginUser(const std::string &, const std::string &) { return false; }
std::string RankName(const std::string &) { return {}; }
void OnForumPollTimer() {}
void OnZoneRefreshTimer() {}
