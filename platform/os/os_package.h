// Debian packages: reading a field of a package file's control data, without installing it; dpkg's
// version order; a file's SHA-256.
#pragma once

#include <string>

namespace os {

// The value of `field` ("Package", "Version") in the control data of the package file at `path`,
// through `dpkg-deb -f`; "" when the file is not a readable Debian package or lacks the field.
std::string DebianPackageField(const std::string &path, const std::string &field);
// True when version `a` is newer than `b` by dpkg's rules (`dpkg --compare-versions a gt b`); false
// too when either is not a version dpkg reads.
bool DebianVersionNewer(const std::string &a, const std::string &b);
// The Debian architecture this program is built for ("amd64", "arm64").
std::string DebianArchitecture();
// SHA-256 of a file's bytes in lower-case hexadecimal, through `sha256sum`; "" when unreadable.
std::string FileSha256(const std::string &path);

} // namespace os
