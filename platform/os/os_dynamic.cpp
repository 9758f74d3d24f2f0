/*
 * Thin wrappers over dlopen, dlsym and dlclose that turn an empty path or null handle into nullptr
 * or a no-op, plus a poll-based wait on one descriptor.
 */
#include "platform/os/os_dynamic.h"

#include <cerrno>
#include <dlfcn.h>
#include <poll.h>

namespace os {

void *OpenSharedLibrary(const std::string &path) {
    if (path.empty()) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *SharedLibraryFunction(void *library, const char *name) {
    return library && name ? dlsym(library, name) : nullptr;
}

void CloseSharedLibrary(void *library) {
    if (library) dlclose(library);
}

bool WaitReadable(int descriptor, int ms) {
    if (descriptor < 0) return false;
    pollfd ready{descriptor, POLLIN, 0};
    int n;
    // A signal interrupting poll restarts the wait with the full timeout, so the total wait can
    // exceed ms.
    do {
        n = poll(&ready, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n == 1 && (ready.revents & POLLIN);
}

} // namespace os
