// Debian packages: reading a field of a package file's control data, without installing it.
#pragma once

#include <string>

namespace os {

// The value of `field` ("Package", "Version") in the control data of the package file at `path`,
// through `dpkg-deb -f`; "" when the file is not a readable Debian package or lacks the field.
std::string DebianPackageField(const std::string &path, const std::string &field);

} // namespace os
