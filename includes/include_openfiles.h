// Configuration file: the settings, proxy and installer-history records, the reader, the writer
// and the scrambler used for secret fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Settings {
    std::string user;
    std::string password;
    std::string memberTitle;
    std::string rankLevel;
    std::string userId; // empty: nobody is logged in
    uint8_t debug = 0;
    uint8_t noAutoStart = 0;
    uint8_t savePassword = 1;
    uint8_t useHome = 0;
    uint8_t autorunUsb = 1;
    uint8_t fullScreen = 0;
    uint8_t watchPrivateMessages = 1;
    uint8_t watchMembers = 0;
    uint8_t watchTopics = 0;
    uint8_t uset = 0;
    uint8_t chan = 0;
};

struct ProxySettings {
    std::string proxyServer;
    int32_t proxyPort = 8080;
    std::string proxyUser;
    std::string proxyPassword;
    uint8_t useProxy = 0;
};

// Installer history; entry 0 is never used, entries run from 1 to count.
struct InstallerHistory {
    std::vector<std::string> installedZips{""};
    std::vector<std::string> installedUrls{""};
    int zipCount() const { return static_cast<int>(installedZips.size()) - 1; }
    int urlCount() const { return static_cast<int>(installedUrls.size()) - 1; }
};

Settings &CurrentSettings();
ProxySettings &CurrentProxy();
InstallerHistory &CurrentInstallerHistory();
void ResetConfiguration(); // back to the defaults

// Full path of the configuration file under the work folder.
std::string ConfigurationPath();

bool ReadConfiguration(const std::string &path);
bool WriteConfiguration(const std::string &path);

// Scrambler over Windows-1252 bytes; both take and give UTF-8 text.
std::string EncodeText(const std::string &text);
std::string DecodeText(const std::string &text);
