// What the stand-in site offers: packs, zones, voices, icons, links, models, forum and accounts.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace site {

// Every file the site serves, built once at start for the address it listens on (host:port).
class Catalog {
  public:
    explicit Catalog(std::string address);

    // Binary content by path ("/packs/poi/restaurants_1.zip"); nullptr when unknown.
    const std::string *File(const std::string &path) const;

    // Site files in Windows-1252 with LF line ends.
    std::string ConfigurationFile() const;
    std::string ZoneFile() const;
    std::string VipZoneFile() const;
    std::string PackDescription(const std::string &name) const; // empty when unknown
    std::string ForumStatusFile() const;                        // changes as time passes
    std::string PrivateMessageFile(const std::string &userId) const;
    std::string LoginAnswer(const std::string &user, const std::string &password) const;
    std::string IdentityAnswer() const;
    std::string VersionFile(bool newer) const; // CR LF, Windows-1252
    std::string DeviceSettings() const;        // the network navigator's settings page

    // Controls for tests and demos, served under /control/. Each pack's date moves one day later
    // per call ("standard" or "vip"); returns the new date, or "" for an unknown pack.
    std::string MakeZonePackNewer(const std::string &pack);
    // Fixes the unread private-message count of an account (it no longer grows with time); false
    // for an unknown user id or a count outside 0..50.
    bool SetPrivateMessageCount(const std::string &userId, int count);

  private:
    std::string Url(const std::string &path) const { return "http://" + address_ + path; }
    void AddFile(const std::string &path, std::string bytes) { files_[path] = std::move(bytes); }
    void BuildPoiPacks();
    void BuildZonePacks();
    void BuildVoices();
    void BuildIcons();
    void BuildStudioFiles();
    long SecondsRunning() const;
    std::string ZoneDate(int laterDays) const;

    std::string address_;
    std::chrono::steady_clock::time_point start_;
    std::string today_; // DD/MM/YYYY at start
    long long startEpoch_ = 0;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> descriptions_;

    // Changed by the controls while requests are served on other threads.
    mutable std::mutex controlLock_;
    int zoneLaterDays_ = 0;
    int vipLaterDays_ = 0;
    std::map<std::string, int> fixedMessageCounts_;
};

} // namespace site
