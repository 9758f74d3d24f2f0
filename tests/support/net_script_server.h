// A raw-socket HTTP server for the client's tests: on 127.0.0.1 and a free port, it reads each request
// head and plays a script of canned bytes, pauses, stalls and closes. It stops with this object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct NetStep {
    enum Kind { Send, Pause, Stall, Reset, Forward } kind = Send;
    std::string bytes; // Send
    int ms = 0;        // Pause; Forward: the port
};

inline NetStep NetSend(std::string bytes) {
    return {NetStep::Send, std::move(bytes), 0};
}
inline NetStep NetPause(int ms) {
    return {NetStep::Pause, {}, ms};
}
// Keeps the connection open and silent until the client leaves (or the server stops).
inline NetStep NetStall() {
    return {NetStep::Stall, {}, 0};
}
// Aborts the connection with a reset, so that the client's next read fails.
inline NetStep NetReset() {
    return {NetStep::Reset, {}, 0};
}

// Passes the request on to a real server on 127.0.0.1:port, as a connection of its own that closes
// after the answer, and sends its answer back byte for byte.
inline NetStep NetForward(uint16_t port) {
    return {NetStep::Forward, {}, port};
}

using NetScript = std::vector<NetStep>;
// Picks the script of a request from its bytes (head, then body) and its number (0 for the first).
using NetScriptChooser = std::function<NetScript(const std::string &request, int index)>;

class NetScriptServer {
  public:
    // Connection n plays scripts[n]; later connections replay the last script. The connection is
    // closed after its script.
    explicit NetScriptServer(std::vector<NetScript> scripts);
    // From now on each request plays the script the chooser gives for it (called on the server's
    // thread) instead of the list's.
    void ChooseScripts(NetScriptChooser chooser);
    ~NetScriptServer();
    NetScriptServer(const NetScriptServer &) = delete;
    NetScriptServer &operator=(const NetScriptServer &) = delete;

    uint16_t port() const { return port_; }
    std::string Url(const std::string &path) const;
    std::vector<std::string> Requests() const; // request heads received, in order
    // Bodies after each head, read up to their Content-Length (all of it, whatever was read first).
    std::vector<std::string> Bodies() const;
    int connections() const { return connections_.load(); }

  private:
    void Serve();
    void Play(int fd, int index);

    std::vector<NetScript> scripts_;
    NetScriptChooser chooser_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> bodies_;
    std::thread thread_;
};

// A complete response with a Content-Length header.
std::string NetResponse(const std::string &body, const std::string &status = "HTTP/1.1 200 OK");
