// The web service of a network-attached navigator, as navikit-site serves it: settings page,
// folder index pages under /personal/, file reads, multipart upload and DELETE.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace site {

// Files of the simulated navigator, by path ("/personal/pois/Radars.ov2"), kept in memory.
class DeviceStore {
  public:
    DeviceStore();
    // Index page of a folder ("/personal/pois/"): one link per line.
    std::string IndexPage(const std::string &folder) const;
    bool Read(const std::string &path, std::string &bytes) const;
    void Write(const std::string &path, std::string bytes);
    bool Remove(const std::string &path);

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> files_;
};

inline const std::vector<std::string> kDeviceFolders = {"pois",   "voices", "schemes",
                                                        "sounds", "cars",   "photos"};

// Files named "protege_..." are refused on DELETE (403), so that a deletion can fail on demand.
bool IsProtectedDeviceFile(const std::string &path);

void AddDeviceRoutes(httplib::Server &server, DeviceStore &store, const std::string &settingsPage);

} // namespace site
