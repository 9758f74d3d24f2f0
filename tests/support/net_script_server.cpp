/*
 * A loopback HTTP server whose single thread accepts connections one after another. For each
 * connection it reads the request head and the body announced by Content-Length, records both
 * under the mutex, picks a script and plays its steps, then closes the connection. The script
 * comes from the chooser when one is set, otherwise from the list by connection number. The
 * destructor sets stopping_, which the accept loop, Play and stalls all check, then joins the
 * thread.
 */
#include "net_script_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStallLimitMs = 30000; // a forgotten stall must not hang the test run

// True when fd has data or a hangup within ms; false on a timeout or a poll error.
bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

} // namespace

NetScriptServer::NetScriptServer(std::vector<NetScript> scripts) : scripts_(std::move(scripts)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname reads it back. If any step fails,
    // port_ stays 0 and no thread starts.
    address.sin_port = 0;
    socklen_t len = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &len) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

NetScriptServer::~NetScriptServer() {
    stopping_ = true;
    // The accept loop and a stall check stopping_ at least every 50 ms. Other waits, such as a
    // Pause or a 5 s head read, run out in full before the join returns.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::string NetScriptServer::Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void NetScriptServer::ChooseScripts(NetScriptChooser chooser) {
    std::lock_guard<std::mutex> lock(mutex_);
    chooser_ = std::move(chooser);
}

std::vector<std::string> NetScriptServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> NetScriptServer::Bodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
}

void NetScriptServer::Serve() {
    while (!stopping_) {
        if (!WaitReadable(listener_, 50)) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The index is the count of earlier connections, so it is 0 for the first. Connections are
        // played one at a time, so a long script delays the next one.
        Play(fd, connections_++);
        ::close(fd);
    }
}

namespace {

// The request once more, to a server of our own, and its whole answer (up to its close).
std::string Relay(uint16_t port, const std::string &head, const std::string &body) {
    // One request per connection: the server must close once it has answered.
    const std::size_t end = head.find("\r\n\r\n");
    // A head without its blank line gives an empty answer.
    if (end == std::string::npos) return {};
    // Each header line is kept with its CRLF, but the final blank line is dropped; it is added
    // back after "Connection: close".
    std::string lines = head.substr(0, end + 2), kept;
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t stop = lines.find("\r\n", start) + 2;
        std::string line = lines.substr(start, stop - start);
        std::string lower = line;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Every Connection header is dropped, whatever its case, so the forced "close" is the only
        // one and the read loop below ends when the target closes.
        if (lower.rfind("connection:", 0) != 0) kept += line;
        start = stop;
    }
    const std::string request = kept + "Connection: close\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // Collects the answer until the target closes or stays silent for 10 s.
        while (WaitReadable(fd, 10000)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) ::close(fd);
    return answer;
}

} // namespace

void NetScriptServer::Play(int fd, int index) {
    std::string head;
    char buffer[4096];
    // Reading stops at the blank line, after 5 s of silence, or when the client closes; the last
    // recv may already hold body bytes.
    while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(fd, 5000)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // The body announced by Content-Length, byte for byte (uploads are checked against it).
    std::string body;
    if (std::size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
        // Whatever arrived after the blank line is the start of the body.
        body = head.substr(end + 4);
        std::string lower = head.substr(0, end);
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t field = lower.find("\r\ncontent-length:");
        // 17 is the length of "\r\ncontent-length:". atoll skips leading spaces, so
        // "Content-Length: 12" gives 12. Without the header no more body is awaited.
        long long length = field == std::string::npos ? 0 : std::atoll(lower.c_str() + field + 17);
        while (static_cast<long long>(body.size()) < length && WaitReadable(fd, 5000)) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            body.append(buffer, static_cast<std::size_t>(n));
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
        bodies_.push_back(body);
    }
    NetScriptChooser chooser;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The chooser is copied under the lock and called outside it, so Requests, Bodies and
        // ChooseScripts are not held up while it runs.
        chooser = chooser_;
    }
    const std::string request = head.substr(0, head.find("\r\n\r\n") + 4) + body;
    // Example with two scripts and no chooser: connection 0 plays script 0, connection 1 plays
    // script 1, and connection 5 also plays script 1. An empty list gives an empty script, so the
    // connection just closes.
    const NetScript script =
        chooser ? chooser(request, index)
        : scripts_.empty()
            ? NetScript{}
            : scripts_[std::min<std::size_t>(static_cast<std::size_t>(index), scripts_.size() - 1)];
    for (const NetStep &step : script) {
        if (stopping_) return;
        switch (step.kind) {
        case NetStep::Send:
            for (std::size_t sent = 0; sent < step.bytes.size();) {
                // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE. A failed send ends the
                // script.
                ssize_t n = ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
            break;
        case NetStep::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
            break;
        case NetStep::Stall: {
            auto start = Clock::now();
            while (!stopping_ && Clock::now() - start < std::chrono::milliseconds(kStallLimitMs)) {
                // Ends when the client closes or errors (recv returns 0 or less), after 30 s, or
                // at stop. Anything the client sends meanwhile is discarded.
                if (WaitReadable(fd, 50) && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
            }
            return;
        }
        case NetStep::Forward: {
            // For Forward steps the ms field carries the target port.
            const std::string answer = Relay(static_cast<uint16_t>(step.ms), head, body);
            for (std::size_t sent = 0; sent < answer.size();) {
                ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
            break;
        }
        case NetStep::Reset: {
            // Lingering with a zero timeout makes the close in Serve send a reset instead of an
            // orderly close.
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            return;
        }
        }
    }
}

// Example: NetResponse("abc") gives "HTTP/1.1 200 OK\r\nContent-Type:
// application/octet-stream\r\nContent-Length: 3\r\n\r\nabc".
std::string NetResponse(const std::string &body, const std::string &status) {
    return status +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}
