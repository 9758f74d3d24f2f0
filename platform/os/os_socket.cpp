// TCP client sockets on POSIX calls: non-blocking, polled in short slices.
#include "platform/os/os_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os {
namespace {
constexpr int kSliceMs = 100; // how soon a stop request is seen

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}
} // namespace

// Polls in slices of at most kSliceMs so StopAsked is checked at least that often. The wait ends
// at whichever comes first, timeoutMs or the deadline. Example: timeoutMs 250 with no events polls
// 100, 100 and 50 ms, then returns kSocketTimeout. EINTR loops again with the time that is left.
int TcpSocket::WaitReady(short events, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (true) {
        if (StopAsked()) return kSocketStopped;
        int64_t left = timeoutMs - MillisSince(start);
        if (hasDeadline_)
            left = std::min<int64_t>(left, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               deadline_ - std::chrono::steady_clock::now())
                                               .count());
        if (left <= 0) return kSocketTimeout;
        pollfd p{fd_, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kSliceMs)));
        // Any event counts as ready, error and hang-up flags included; Connect then reads
        // SO_ERROR, and Receive and SendAll retry their call to learn the outcome.
        if (n > 0) return kSocketOk;
        if (n < 0 && errno != EINTR) return kSocketFailed;
    }
}

// Tries each address getaddrinfo returns, in its order, with a fresh non-blocking socket, and
// timeoutMs applies to each address separately. The first address that connects stays in fd_. A
// stop request ends the search at once; otherwise the outcome of the last attempt is returned with
// the socket closed.
int TcpSocket::Connect(const std::string &host, int port, int timeoutMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    if (host.empty() || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return kSocketFailed;
    // The unique_ptr frees the list on every return, the early kSocketOk ones included.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    int outcome = kSocketFailed;
    for (addrinfo *ai = found; ai; ai = ai->ai_next) {
        Close();
        fd_ = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd_ < 0) continue;
        if (::connect(fd_, ai->ai_addr, ai->ai_addrlen) == 0) return kSocketOk;
        // A non-blocking connect normally reports EINPROGRESS; any other error moves on to the
        // next address.
        if (errno != EINPROGRESS) continue;
        outcome = WaitReady(POLLOUT, timeoutMs);
        if (outcome == kSocketStopped) break;
        if (outcome != kSocketOk) continue;
        int error = 0;
        socklen_t len = sizeof error;
        // POLLOUT only says the attempt finished; SO_ERROR says whether it connected.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) return kSocketOk;
        outcome = kSocketFailed;
    }
    Close();
    return outcome;
}

// A partial send shortens the view and loops until every byte is out. timeoutMs bounds each wait
// for room, not the whole send. MSG_NOSIGNAL turns a closed peer into a failed send instead of
// SIGPIPE.
int TcpSocket::SendAll(std::string_view bytes, int timeoutMs) {
    if (fd_ < 0) return kSocketFailed;
    while (!bytes.empty()) {
        if (StopAsked()) return kSocketStopped;
        if (hasDeadline_ && std::chrono::steady_clock::now() >= deadline_) return kSocketTimeout;
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (int ready = WaitReady(POLLOUT, timeoutMs); ready != kSocketOk) return ready;
        } else {
            return kSocketFailed;
        }
    }
    return kSocketOk;
}

int64_t TcpSocket::Receive(void *buffer, std::size_t size, int timeoutMs) {
    if (fd_ < 0) return kSocketFailed;
    while (true) {
        if (StopAsked()) return kSocketStopped;
        if (hasDeadline_ && std::chrono::steady_clock::now() >= deadline_) return kSocketTimeout;
        // Read first and wait only when nothing is pending: one system call per chunk while data flows.
        ssize_t n = ::recv(fd_, buffer, size, 0);
        // 0 means the peer closed the connection; a positive count may be smaller than size.
        if (n >= 0) return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return kSocketFailed;
        if (errno == EINTR) continue;
        if (int ready = WaitReady(POLLIN, timeoutMs); ready != kSocketOk) return ready;
    }
}

void TcpSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Accepts "host", "host:port", "[v6]" and "[v6]:port"; port keeps defaultPort when none is given.
// Example: "[::1]:8080" gives host "::1" and port 8080.
bool SplitHostPort(const std::string &text, std::string &host, int &port, int defaultPort) {
    host = text;
    port = defaultPort;
    std::size_t colon = std::string::npos;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            colon = close + 1;
        }
    } else {
        colon = text.find(':');
        // Two or more colons without brackets are taken as an IPv6 address alone: the whole text
        // stays the host and no port is parsed.
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)
            return true; // bare IPv6
        if (colon != std::string::npos) host = text.substr(0, colon);
    }
    if (colon == std::string::npos) return !host.empty();
    std::string digits = text.substr(colon + 1);
    // At most five digits keeps value within int until the 1..65535 check, which refuses "0" and
    // "70000".
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return !host.empty();
}

} // namespace os
