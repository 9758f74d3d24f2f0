/*
 * Builds and serves GPS ephemeris cabinets for two providers. MakeEphemerisCabinets gives each
 * provider a metadata text with an expiry and a block of repeatable pseudo-random data. It packs
 * them with the external gcab tool or, when that fails, with MakeStoredCab, and returns them by
 * provider name. AddEphemerisRoutes serves those cabinets from memory, while
 * AddEphemerisFileRoutes serves one file from disk for either provider, read anew on each request.
 */
#include "site_ephemeris.h"

#include "site_media.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace site {

namespace {

// Ephemeris data of a provider: the bytes differ so that a wrong choice shows.
std::string PackedEphemeris(const std::string &provider, size_t size) {
    std::string bytes;
    bytes.reserve(size);
    // A linear congruential generator with a seed per provider; each byte is the top 8 bits of the
    // new state, so the two providers get different bytes that are the same on every run.
    uint32_t state = provider == "SiRFStarIII" ? 0x5157u : 0x474Cu;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

// The files through gcab, as the maker's server would pack them; "" when gcab is not there.
std::string Gcab(const std::vector<std::pair<std::string, std::string>> &files) {
    // mkdtemp replaces the X's in place and creates a fresh folder, so concurrent calls do not
    // collide.
    char pattern[] = "/tmp/navikit-site-cab-XXXXXX";
    if (!mkdtemp(pattern)) return {};
    const fs::path folder(pattern);
    std::string command = "cd '" + folder.string() + "' && gcab -c -n ephemeris.cab";
    for (const auto &[name, bytes] : files) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        command += " '" + name + "'";
    }
    command += " >/dev/null 2>&1";
    std::string cabinet;
    // Any non-zero exit, including gcab being absent, leaves cabinet empty; the folder is removed
    // in either case.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(folder / "ephemeris.cab", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        cabinet = buffer.str();
    }
    std::error_code error;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(folder, error);
    return cabinet;
}

} // namespace

std::map<std::string, std::string> MakeEphemerisCabinets(long long now) {
    std::map<std::string, std::string> cabinets;
    // Expiry is now plus 7 × 86400 = 604800 seconds.
    const std::string meta = "Version=1\r\nExpiry=" + std::to_string(now + 7 * 86400) + "\r\n";
    const std::pair<const char *, const char *> providers[] = {{"SiRFStarIII", "packedephemeris.ee"},
                                                               {"globalLocate", "lto2.dat"}};
    for (const auto &[provider, dataName] : providers) {
        const std::vector<std::pair<std::string, std::string>> files = {
            {"ee_meta.txt", meta}, {dataName, PackedEphemeris(provider, 48 * 1024)}};
        std::string cabinet = Gcab(files);
        if (cabinet.empty()) {
            std::fprintf(stderr,
                         "navikit-site : gcab introuvable, cabinet d'éphémérides généré en interne.\n");
            cabinet = MakeStoredCab(files);
        }
        cabinets[provider] = std::move(cabinet);
    }
    return cabinets;
}

void AddEphemerisRoutes(httplib::Server &server, const std::map<std::string, std::string> &cabinets) {
    // cabinets is captured by reference, so the map must outlive the server.
    server.Get("/download/Ephemeris.cab", [&cabinets](const httplib::Request &req, httplib::Response &res) {
        const auto found = cabinets.find(req.get_param_value("eeProvider"));
        // All three must hold: type=ephemeris, a non-empty devicecode and a known eeProvider;
        // anything else gets 404.
        if (req.get_param_value("type") != "ephemeris" || req.get_param_value("devicecode").empty() ||
            found == cabinets.end()) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        res.set_content(found->second, "application/vnd.ms-cab-compressed");
    });
}

void AddEphemerisFileRoutes(httplib::Server &server, const std::string &file) {
    server.Get("/download/Ephemeris.cab", [file](const httplib::Request &req, httplib::Response &res) {
        const std::string provider = req.get_param_value("eeProvider");
        // The file is opened on every request, so changes on disk show up at once, and both
        // providers receive the same bytes.
        std::ifstream in(file, std::ios::binary);
        if (req.get_param_value("type") != "ephemeris" || req.get_param_value("devicecode").empty() ||
            (provider != "SiRFStarIII" && provider != "globalLocate") || !in) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        res.set_content(buffer.str(), "application/vnd.ms-cab-compressed");
    });
}

} // namespace site
