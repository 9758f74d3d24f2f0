// navikit-site: a stand-in for the community site, the studio's server, the device maker's
// identity and ephemeris services and a network navigator's web service, on 127.0.0.1.
// Usage: navikit-site PORT [--new-version] [--version-case=NAME] [--package=FILE]   (PORT 0 = any free port)
// The first line on stdout is "127.0.0.1:PORT", for scripts and tests. The /control/ paths change
// what the site serves while it runs (see the README).
#include "site_catalog.h"
#include "site_device.h"
#include "site_ephemeris.h"
#include "site_studio.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/socket.h>

namespace {

// Content type of the site files the program parses, as opposed to kHtml for pages that are only
// viewed.
constexpr const char *kSiteText = "text/plain; charset=windows-1252";
constexpr const char *kHtml = "text/html; charset=utf-8";

// Wraps body in a minimal UTF-8 page. title is used both as the window title and as the heading
// and is inserted as given; every caller passes a fixed title.
std::string Page(const std::string &title, const std::string &body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body style=\"font-family:sans-serif;background:#f5faff\"><h2>" + title + "</h2>" +
           body + "</body></html>";
}

// Request values shown back in a page must not become markup.
std::string EscapeHtml(const std::string &text) {
    // Each other byte is copied unchanged, including single quotes and UTF-8 continuation bytes;
    // for example "a<b" becomes "a&lt;b".
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string MediaType(const std::string &path) {
    // True when path ends with suffix. The size test keeps compare from being asked for a position
    // before the start of a shorter path.
    auto ends = [&path](const char *suffix) {
        const size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (ends(".zip")) return "application/zip";
    if (ends(".png")) return "image/png";
    if (ends(".ogg")) return "audio/ogg";
    if (ends(".cab")) return "application/vnd.ms-cab-compressed";
    // Any other suffix, or none at all, is served as raw bytes.
    return "application/octet-stream";
}

// --- Controls: what tests and demos change while the site runs. ------------------------------------
void AddControlRoutes(httplib::Server &server, site::Catalog &catalog) {
    // /control/zones?newer=standard|vip: that danger-zone pack's date moves one day later.
    server.Get("/control/zones", [&](const httplib::Request &req, httplib::Response &res) {
        // The catalog returns the new date text, or an empty string for any value other than
        // standard or vip; the empty string is answered with 400.
        const std::string date = catalog.MakeZonePackNewer(req.get_param_value("newer"));
        if (date.empty()) {
            res.status = 400;
            res.set_content("newer=standard ou newer=vip\n", "text/plain; charset=utf-8");
        } else {
            res.set_content(date + "\n", "text/plain; charset=utf-8");
        }
    });
    // /control/messages?user_id=ID&count=N: the account's unread private messages, up or down.
    server.Get("/control/messages", [&](const httplib::Request &req, httplib::Response &res) {
        const std::string count = req.get_param_value("count");
        char *end = nullptr;
        const long value = std::strtol(count.c_str(), &end, 10);
        // The count must be a whole number with nothing after it. The catalog then refuses unknown
        // ids and counts outside 0..50, and every refusal gets the same 400 answer.
        if (count.empty() || *end != '\0' ||
            !catalog.SetPrivateMessageCount(req.get_param_value("user_id"), static_cast<int>(value))) {
            res.status = 400;
            res.set_content("user_id=ID connu et count=0..50\n", "text/plain; charset=utf-8");
        } else {
            // The accepted count is echoed back exactly as it was sent.
            res.set_content(count + "\n", "text/plain; charset=utf-8");
        }
    });
}
// --- end of controls --------------------------------------------------------------------------------

void AddRoutes(httplib::Server &server, const site::Catalog &catalog) {
    // Every answer in these routes goes through this helper. The type defaults to the windows-1252
    // text of the site files, and pages pass kHtml instead.
    auto text = [](httplib::Response &res, const std::string &body, const char *type = kSiteText) {
        res.set_content(body, type);
    };
    // These paths answer the same whatever the query, except the message and login scripts, which
    // read user_id, usr and pwd. A missing parameter reads as an empty string.
    server.Get(
        "/software/navikit_v3/geomundo_navi_config.php",
        [&](const httplib::Request &, httplib::Response &res) { text(res, catalog.ConfigurationFile()); });
    server.Get("/software/navikit_v3/geomundo_nk3_radars.php",
               [&](const httplib::Request &, httplib::Response &res) { text(res, catalog.ZoneFile()); });
    server.Get("/software/navikit_v3/geomundo_nk3_radars_vip.php",
               [&](const httplib::Request &, httplib::Response &res) { text(res, catalog.VipZoneFile()); });
    server.Get(
        "/software/navikit_v3/include_navikit_phpbb.php",
        [&](const httplib::Request &, httplib::Response &res) { text(res, catalog.ForumStatusFile()); });
    server.Get("/software/navikit_v3/include_navikit_phpbb_mp.php",
               [&](const httplib::Request &req, httplib::Response &res) {
                   text(res, catalog.PrivateMessageFile(req.get_param_value("user_id")));
               });
    server.Get("/software/navikit_v3/include_connect_v3.php",
               [&](const httplib::Request &req, httplib::Response &res) {
                   text(res, catalog.LoginAnswer(req.get_param_value("usr"), req.get_param_value("pwd")));
               });
    // The captured name is looked up among the pack descriptions, for example
    // /upload/geomundo_pack_restaurants.txt. An unknown name gets a 404 with no body.
    server.Get(R"(/upload/(.+))", [&](const httplib::Request &req, httplib::Response &res) {
        const std::string body = catalog.PackDescription(req.matches[1]);
        if (body.empty())
            res.status = 404;
        else
            text(res, body);
    });
    // The identity answer is served as XML on this fixed path.
    server.Get("/10001", [&](const httplib::Request &, httplib::Response &res) {
        text(res, catalog.IdentityAnswer(), "text/xml");
    });
    // Pages shown in web views or the browser, never read by the program.
    server.Get(R"(/software/(navikit_v3/pub-geomundo|pub_navikitv3)\.php)", [&](const httplib::Request &req,
                                                                                httplib::Response &res) {
        text(res,
             Page("Geomundo", "<p>Bannière de démonstration (rang " + req.get_param_value("type") + ")</p>"),
             kHtml);
    });
    // Where the device page sends the user to describe a navigator the site does not know yet.
    server.Get("/software/navikit_v3/referencer_gps.php", [&](const httplib::Request &req,
                                                              httplib::Response &res) {
        text(res,
             Page("Référencer votre GPS",
                  "<form><p>Modèle : <input name=\"type\" value=\"" +
                      EscapeHtml(req.get_param_value("type")) +
                      "\"></p><p>Numéro de série : <input name=\"serial\" value=\"" +
                      EscapeHtml(req.get_param_value("serial")) +
                      "\"></p><p>Nom commercial : <input name=\"nom\"></p><button>Envoyer</button></form>"),
             kHtml);
    });
    server.Get("/form/", [&](const httplib::Request &, httplib::Response &res) {
        // Several fields, so that Tab can be seen moving from one to the next.
        text(res,
             Page("Signaler un danger",
                  "<form method=\"get\" action=\"/form/\">"
                  "<p>Lieu du danger : <input name=\"lieu\" id=\"lieu\" autofocus></p>"
                  "<p>Type : <select name=\"type\" id=\"type\"><option>Radar fixe</option>"
                  "<option>Radar mobile</option><option>Zone dangereuse</option></select></p>"
                  "<p>Commentaire : <input name=\"commentaire\" id=\"commentaire\"></p>"
                  "<p>Votre e-mail : <input name=\"email\" id=\"email\"></p>"
                  "<button id=\"envoyer\">Envoyer</button></form>"),
             kHtml);
    });
    // One or more leading slashes are accepted, so "//forum/x" also gets the demonstration page.
    server.Get(R"(/+forum/.*)", [&](const httplib::Request &req, httplib::Response &res) {
        text(res, Page("Forum Geomundo", "<p>Page de démonstration : " + req.path + "</p>"), kHtml);
    });
    server.Get(
        R"(/(navikit|geomundo-don-paypal)\.html)", [&](const httplib::Request &req, httplib::Response &res) {
            text(res, Page("Geomundo Navi-Kit", "<p>Page de démonstration : " + req.path + "</p>"), kHtml);
        });
    server.Get(R"(/liens/(.+)\.html)", [&](const httplib::Request &req, httplib::Response &res) {
        text(res, Page("Lien Geomundo", "<p>Page " + std::string(req.matches[1]) + "</p>"), kHtml);
    });
    // Previews behind one script, told apart by their query only, as some sites serve them.
    server.Get("/voices/preview.php", [&](const httplib::Request &req, httplib::Response &res) {
        // Only ids 1, 2 and 3 name a preview. Anything else, including a missing id, gets 404, and
        // so does an id whose file the catalog lacks.
        const std::string id = req.get_param_value("id");
        const std::string *bytes = id == "1"   ? catalog.File("/voices/julie.ogg")
                                   : id == "2" ? catalog.File("/voices/thomas.ogg")
                                   : id == "3" ? catalog.File("/voices/sophie.ogg")
                                               : nullptr;
        if (bytes)
            res.set_content(*bytes, "audio/ogg");
        else
            res.status = 404;
    });
    // Everything else: generated files (packs, pictures, previews, installer, ephemeris).
    server.Get(R"(/.*)", [&](const httplib::Request &req, httplib::Response &res) {
        // This catch-all is registered last, so it only sees requests that no earlier handler
        // matched; the server tries handlers in the order they were added. It serves the catalog's
        // generated bytes with a type guessed from the suffix.
        if (const std::string *bytes = catalog.File(req.path))
            res.set_content(*bytes, MediaType(req.path));
        else
            res.status = 404;
    });
}

constexpr const char *kUsage =
    "Utilisation : navikit-site PORT [--new-version] [--version-case=CAS] [--package=FICHIER]\n"
    "  Site de démonstration sur 127.0.0.1:PORT (PORT 0 = un port libre) ; la première ligne écrite\n"
    "  est l'adresse 127.0.0.1:PORT.\n"
    "  --new-version : le serveur du studio annonce une nouvelle version du programme\n"
    "  --version-case=CAS : le fichier de version servi (current, newer, same-later-date, older,\n"
    "                 malformed, repeated-tag, bad-version, second-address, foreign-package,\n"
    "                 not-a-package, downgrade, foreign-architecture, wrong-checksum,\n"
    "                 oversized)\n"
    "  --package=FICHIER : le paquet servi comme mise à jour\n"
    "  --ephemeris=FICHIER : le cabinet d'éphémérides servi (relu à chaque demande)\n"
    "  --help        : affiche cette aide\n";

// Prints the problem, when there is one, then the usage text on stderr, and returns 2. problem and
// value are printed back to back, so problem must carry its own separator.
int Usage(const char *problem, const char *value) {
    if (problem) std::fprintf(stderr, "Erreur : %s%s\n", problem, value);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const char *portText = nullptr;
    // The version file defaults to current. Empty package and ephemeris names mean no such option
    // was given.
    std::string versionCase = "current", packageFile;
    std::string ephemerisFile;
    // Options are read left to right and later ones override earlier ones. For example,
    // --new-version followed by --version-case=older serves older.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Help is printed on stdout with status 0, before any later argument is looked at.
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // 15, 10 and 12 are the lengths of the three prefixes. A version case that IsVersionCase
        // refuses is not an error by itself; it falls through to the unknown-option branch below.
        if (argument == "--new-version")
            versionCase = "newer";
        else if (argument.rfind("--version-case=", 0) == 0 && site::IsVersionCase(argument.substr(15)))
            versionCase = argument.substr(15);
        else if (argument.rfind("--package=", 0) == 0)
            packageFile = argument.substr(10);
        else if (argument.rfind("--ephemeris=", 0) == 0)
            ephemerisFile = argument.substr(12);
        else if (!argument.empty() && argument[0] == '-' && argument != "0")
            return Usage("option inconnue : ", argv[i]);
        else if (!portText)
            portText = argv[i];
        else
            return Usage("argument en trop : ", argv[i]);
    }
    // Without a port only the usage text is shown, with no error line.
    if (!portText) return Usage(nullptr, "");
    char *end = nullptr;
    const long wanted = std::strtol(portText, &end, 10);
    // end == portText catches an empty or non-numeric text. Trailing characters, as in "80x", and
    // values above 65535 are refused too. A negative port never gets this far, because "-1" starts
    // with '-' and was refused as an unknown option.
    if (end == portText || *end != '\0' || wanted < 0 || wanted > 65535)
        return Usage("port invalide : ", portText);

    httplib::Server server;
    // Plain address reuse only: the library's default also sets SO_REUSEPORT, which would let a
    // second server share a port that is already taken.
    server.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Port 0 asks the library for any free port and gets its number back as the result. A negative
    // result, like a failed fixed bind, leads to the error below.
    int port = static_cast<int>(wanted);
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "Erreur : impossible d'écouter sur 127.0.0.1:%s (port déjà utilisé ?)\n",
                     portText);
        return 1;
    }
    // The address holds the port actually bound, so every URL the catalog writes points back at
    // this server.
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The catalog is built only after binding because its files embed the address. It lives in
    // main for the whole run, which the handlers rely on since they hold references to it.
    site::Catalog catalog(address);
    site::DeviceStore device;
    // Registration order decides which handler wins where patterns overlap. The device, studio,
    // control and ephemeris routes come before AddRoutes, whose last handler matches every path.
    site::AddDeviceRoutes(server, device, catalog.DeviceSettings());
    site::AddStudioRoutes(server, address, versionCase, packageFile);
    AddControlRoutes(server, catalog);
    // The built-in cabinets are made from the current time even when --ephemeris gives a file and
    // they go unused.
    const auto ephemeris = site::MakeEphemerisCabinets(static_cast<long long>(std::time(nullptr)));
    if (!ephemerisFile.empty())
        site::AddEphemerisFileRoutes(server, ephemerisFile);
    else
        site::AddEphemerisRoutes(server, ephemeris);
    AddRoutes(server, catalog);
    // The address is written and flushed before listening blocks, so a script reading through a
    // pipe gets the first line at once.
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    // listen_after_bind blocks until the server stops, and its result becomes exit status 0 or 1.
    return server.listen_after_bind() ? 0 : 1;
}
