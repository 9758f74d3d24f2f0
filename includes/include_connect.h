// Community services: site information files, login, identity call and the forum polls.
#pragma once

#include <string>

// Start-up steps that need the community site: site configuration (with its retries and the fatal
// question), danger-zone and POI pack descriptions, identity call. False means the program must end.
bool LoadSiteInformation();

// Logs in with the forum account; fills the settings' userId, memberTitle and rankLevel on success.
bool LoginUser(const std::string &user, const std::string &password);

// Rank name shown after the welcome text for a rank level.
std::string RankName(const std::string &rankLevel);

// Timer turns: forum and private-message polling (every 10 s) and the danger-zone refresh (every 720 s).
void OnForumPollTimer();
void OnZoneRefreshTimer();
