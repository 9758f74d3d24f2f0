/*
 * Listens on a loopback port and handles one connection at a time. It reads the request head and
 * shows it to the observer, then connects to the target port. Bytes are then copied both ways
 * until either side closes or both stay silent for kIdleLimitMs. The destructor sets stopping_ and
 * joins; the accept loop and the copy loop both check that flag.
 */
#include "request_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kIdleLimitMs = 15000; // a connection that stays silent this long is dropped

bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Loops over partial sends. It is false on an error or a zero-byte send, and MSG_NOSIGNAL keeps a
// closed peer from raising SIGPIPE.
bool SendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

} // namespace

RequestRelay::RequestRelay(uint16_t targetPort, Observer observer)
    : targetPort_(targetPort), observer_(std::move(observer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &len) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

RequestRelay::~RequestRelay() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void RequestRelay::Serve() {
    while (!stopping_) {
        if (!WaitReadable(listener_, 50)) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Relay(client);
        ::close(client);
    }
}

void RequestRelay::Relay(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(client, 5000)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<size_t>(n));
    }
    // A head that did not complete before 5 s of silence is dropped, and the target is never
    // contacted.
    if (head.find("\r\n\r\n") == std::string::npos) return;
    // The observer sees the head up to the last header's CRLF, without the blank line. If it
    // returns false, the client is closed with nothing sent.
    if (observer_ && !observer_(head.substr(0, head.find("\r\n\r\n") + 2))) return;
    const int server = ConnectTo(targetPort_);
    if (server < 0) return;
    // Both ways until either side closes.
    bool open = SendAll(server, head.data(), head.size());
    while (open && !stopping_) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, kIdleLimitMs) <= 0) break;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            // Data from one socket goes to the other (index 1 - i). A hangup or error makes recv
            // return 0 or less, which ends the copy for both sides.
            open = n > 0 && SendAll(p[1 - i].fd, buffer, static_cast<size_t>(n));
        }
    }
    ::close(server);
}
