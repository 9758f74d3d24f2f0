// Stands between the program and a server on 127.0.0.1: each request goes on unchanged, but a callback
// sees its head first, while the program waits for the answer. A window test reads there what the
// window shows at the moment of each request (the status line of a deletion, say); a callback that
// returns false drops the request unanswered, as a unit that goes away. One connection at a time; it
// stops with this object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class RequestRelay {
  public:
    using Observer = std::function<bool(const std::string &head)>;
    RequestRelay(uint16_t targetPort, Observer observer);
    ~RequestRelay();
    RequestRelay(const RequestRelay &) = delete;
    RequestRelay &operator=(const RequestRelay &) = delete;

    bool running() const { return port_ > 0; }
    // "127.0.0.1:port"
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    void Serve();
    void Relay(int client);

    uint16_t targetPort_;
    Observer observer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
