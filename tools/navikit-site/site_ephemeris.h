// The device maker's ephemeris download, as navikit-site serves it: one stored cabinet per GPS chip
// provider, made with gcab when the site starts.
#pragma once

#include <map>
#include <string>

namespace httplib {
class Server;
}

namespace site {

// Cabinet bytes by provider ("SiRFStarIII", "globalLocate"). The ephemeris expires a week after
// `now` (seconds since 1970).
std::map<std::string, std::string> MakeEphemerisCabinets(long long now);

// GET /download/Ephemeris.cab?type=ephemeris&eeProvider=<provider>&devicecode=<serial>: the
// provider's cabinet; 404 for any other query.
void AddEphemerisRoutes(httplib::Server &server, const std::map<std::string, std::string> &cabinets);

// The same address answered with the bytes of `file` for every provider, read at each request: the
// file may be replaced while the site runs (hostile cabinets by hand and in tests).
void AddEphemerisFileRoutes(httplib::Server &server, const std::string &file);

} // namespace site
