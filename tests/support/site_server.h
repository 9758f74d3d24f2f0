// Starts the built navikit-site stand-in on 127.0.0.1 and a free port for a test; the server process
// is stopped by PID when the object goes (and dies with the test process in any case).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class SiteServer {
  public:
    // extraArgs go after the port, e.g. {"--new-version"}.
    explicit SiteServer(const std::vector<std::string> &extraArgs = {});
    ~SiteServer();
    SiteServer(const SiteServer &) = delete;
    SiteServer &operator=(const SiteServer &) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "127.0.0.1:port", the value for NAVIKIT_SERVICES.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string &path) const { return "http://" + address() + path; }

    // Points all four service hosts at this server (NAVIKIT_SERVICES) until the object goes.
    void UseForServices();
    // Stops the server now; afterwards its port refuses connections.
    void Stop();

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool servicesSet_ = false;
};
