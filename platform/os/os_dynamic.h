// Libraries loaded by name at run time and looked into for functions (the Pocket-PC remote-file
// library), and the wait on the event a library signals through a file descriptor.
#pragma once

#include <string>

namespace os {

// Handle of the loaded library, or nullptr when it cannot be loaded (missing, not a library of this
// machine). Its names stay private to it.
void *OpenSharedLibrary(const std::string &path);
// Address of an exported function, nullptr when the library lacks it.
void *SharedLibraryFunction(void *library, const char *name);
void CloseSharedLibrary(void *library);

// Waits up to `ms` for the descriptor to become readable; true when it did.
bool WaitReadable(int descriptor, int ms);

} // namespace os
