// The studio's update server: the version file in each of the cases the program must handle, and
// the Debian packages it points to.
#pragma once

#include <httplib.h>

#include <string>

namespace site {

// Cases of the version file. "current" (the default) publishes our own version and build date;
// "newer" a later version; "same-later-date" our version with a later date; "older" an earlier
// version; "malformed" a file without [DW2]; "repeated-tag" six tags with one of them twice;
// "bad-version" a version that is no file name; "second-address" a newer version with only
// [DW2]; "foreign-package" and "not-a-package" a newer version whose download is another
// program's package or a shell script; "downgrade" and "foreign-architecture" a newer version whose
// download is our package in version 3.4.1 or for another architecture; "wrong-checksum" a newer
// version whose [SHA] is not the package's. "newer", "second-address" and the last three carry the
// [SHA] tag; "oversized" a valid file followed by lines without end.
bool IsVersionCase(const std::string &name);

// Registers the studio's routes: the version file, /software/version/case?set=NAME to switch the
// case while running, and the packages. `packageFile`, when not empty, is served as our package
// instead of the small one built with dpkg-deb on first request.
void AddStudioRoutes(httplib::Server &server, const std::string &address, const std::string &initialCase,
                     const std::string &packageFile);

} // namespace site
