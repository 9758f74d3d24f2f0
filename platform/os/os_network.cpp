// The computer's own IPv4 addresses.
#include "platform/os/os.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace os {

// Every IPv4 address of every interface, loopback included, in getifaddrs order; entries without
// an address or of another family are skipped, and the list is empty when getifaddrs fails.
std::vector<std::string> LocalIPv4Addresses() {
    std::vector<std::string> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs *it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

bool HasLocalAddress(const std::string &address) {
    if (address.empty()) return false;
    const auto all = LocalIPv4Addresses();
    return std::find(all.begin(), all.end(), address) != all.end();
}

// Linux desktops have no common taskbar-progress interface.
void SetTaskbarProgressState(int window, int state) {
    (void)window;
    (void)state;
}

// Does nothing, like SetTaskbarProgressState: its arguments are only cast to void.
void SetTaskbarProgressValue(int window, uint64_t completed, uint64_t total) {
    (void)window;
    (void)completed;
    (void)total;
}

} // namespace os
