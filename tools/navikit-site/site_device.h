// The web service of a network-attached navigator, as navikit-site serves it: settings page,
// folder index pages under /personal/, file reads, multipart upload (ZIPs unpacked as a unit does)
// and DELETE. Test controls under /_control/: a one-shot failure of the next device request and a
// listing that names every file twice. A slow route, /slow/<pack path>, serves the site's files in
// small chunks with a pause after each.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace site {

class Catalog;

// Failure the device gives its next request, once.
enum class DeviceFailure { None, Error500, Stall, Close, NotFound };

// Files of the simulated navigator, by path ("/personal/pois/Radars.ov2"), kept in memory.
class DeviceStore {
  public:
    DeviceStore();
    // Index page of a folder ("/personal/pois/"): one link per line, hrefs percent-encoded.
    std::string IndexPage(const std::string &folder) const;
    bool Read(const std::string &path, std::string &bytes) const;
    void Write(const std::string &path, std::string bytes);
    bool Remove(const std::string &path);
    // Stores an upload into a folder: a ZIP is unpacked by bare entry name (unsafe names refused),
    // anything else kept under its bare name. False when nothing could be stored.
    bool StoreUpload(const std::string &folder, const std::string &fileName, const std::string &bytes);

    void SetNextFailure(DeviceFailure failure);
    DeviceFailure TakeFailure();
    void SetListTwice(bool twice);

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> files_;
    DeviceFailure failure_ = DeviceFailure::None;
    bool listTwice_ = false;
};

inline const std::vector<std::string> kDeviceFolders = {"pois",   "voices", "schemes",
                                                        "sounds", "cars",   "photos"};

// A name that stays in its folder: not empty, no "/" or "\", not "." or "..".
bool IsBareDeviceName(const std::string &name);

void AddDeviceRoutes(httplib::Server &server, DeviceStore &store, const std::string &settingsPage);

} // namespace site
