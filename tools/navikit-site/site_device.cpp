/*
 * Serves an in-memory imitation of a network navigator's file service over cpp-httplib.
 * DeviceStore holds files by full path behind one mutex and is seeded in its constructor with
 * sample POI files and record pictures. Every public store method takes that lock, so route
 * handlers on different server threads can list, read, write and delete at the same time.
 * AddDeviceRoutes connects the store to GET, POST and DELETE routes under /personal/, plus control
 * routes that arm a one-shot failure or doubled listings, which the pre-routing handler and
 * IndexPage then consult. The store and server are captured by reference, so both must outlive the
 * running server.
 */
#include "site_device.h"

#include "site_media.h"

#include "includes/include_openfiles.h"
#include "platform/os/os.h"

#include <chrono>
#include <ctime>
#include <httplib.h>
#include <thread>
#include <zip.h>

// Opaque prefix bytes copied unchanged to the start of every record picture; RecordPicture copies
// exactly kRecordTemplate_size of them.
extern const unsigned char kRecordTemplate[];
extern const std::size_t kRecordTemplate_size;

namespace site {
namespace {

// Local date with a two-digit day, two-digit month and four-digit year, separated by slashes;
// tm_mon counts from zero and tm_year from 1900, hence the adjustments. localtime_r is the
// reentrant form, so concurrent calls do not share a buffer.
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

// A record picture as the program leaves it on a unit: the picture, then the scrambled text.
std::string RecordPicture(const std::string &date, const std::string &pack, const std::string &name,
                          const std::vector<std::string> &files) {
    // Every line ends in CR LF. [PACK] is left out when pack is empty, and [NUMS] is ten times the
    // file count, so two files give 20.
    std::string text = "[USED] 1\r\n[DATE] " + date + "\r\n";
    if (!pack.empty()) text += "[PACK] " + pack + "\r\n";
    text += "[NUMS] " + std::to_string(files.size() * 10) + "\r\n[NAME] " + name + "\r\n";
    for (const auto &file : files)
        text += "[FILE] " + file + "\r\n";
    // The encoded text begins at offset kRecordTemplate_size, right after the template bytes.
    return std::string(reinterpret_cast<const char *>(kRecordTemplate), kRecordTemplate_size) +
           EncodeText(text);
}

// Keeps letters, digits, - . _ ~ and / as they are and writes every other byte as %XX in
// upper-case hex, one escape per byte. A space becomes %20, a two-byte UTF-8 character becomes two
// escapes, and slashes stay so that a full path remains a usable href.
std::string PercentEncode(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

bool ValidUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes (0 to 3); 9 marks a lead byte that
        // fits no pattern, which includes a stray continuation byte.
        const size_t extra = c < 0x80             ? 0
                             : (c & 0xE0) == 0xC0 ? 1
                             : (c & 0xF0) == 0xE0 ? 2
                             : (c & 0xF8) == 0xF0 ? 3
                                                  : 9;
        // A multi-byte lead needs i + extra inside the string; the added 1 keeps single bytes from
        // failing. Example: size 2, with a two-byte lead at i=1, gives 2 >= 2, so the truncated
        // sequence is rejected.
        if (extra == 9 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Names arrive in the multipart head as Windows-1252 bytes; the store keeps UTF-8.
std::string StoredName(const std::string &raw) {
    // A name that is already valid UTF-8 is kept, so it is not converted a second time; anything
    // else is converted from the ANSI code page.
    return ValidUtf8(raw) ? raw : os::AnsiToUtf8(raw);
}

// Keeps only what follows the last / or \, so "a\b/c.ov2" gives "c.ov2" and a name ending in a
// separator gives "".
std::string Bare(const std::string &name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Refuses empty names, absolute paths and drive letters (a second character of ':'), then walks
// the segments between separators and refuses any that is exactly ".."; "a/../b" fails while
// "a..b" passes.
bool SafeEntry(const std::string &name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return false;
    size_t start = 0;
    // start exceeds size only after the last segment has been checked; a trailing separator yields
    // one empty segment, which passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// Store keys are folder + name, so a name holding a separator, "." or ".." would not sit directly
// in the folder that the index page lists.
bool IsBareDeviceName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

DeviceStore::DeviceStore() {
    // The date is taken once, so every current record carries the same day; MakeOv2 and MakeBmp
    // build the sample file contents.
    const std::string today = Today();
    files_["/personal/pois/favorites.ov2"] = MakeOv2({{2.3522, 48.8566, "Maison"}});
    files_["/personal/pois/Geomundo_Radars_Fixes.ov2"] =
        MakeOv2({{2.30, 48.85, "Radar fixe 50"}, {4.83, 45.76, "Radar fixe 90"}});
    files_["/personal/pois/Geomundo_Radars_Fixes.bmp"] = MakeBmp(22, 0xD01010);
    // A current danger-zone record, a current POI record, and a stale one whose files are gone.
    files_["/personal/pois/geomundo_zdg.bmp"] =
        RecordPicture(today, "Premium", "Zones de Danger Geomundo",
                      {"Geomundo_Radars_Fixes.ov2", "Geomundo_Radars_Fixes.bmp"});
    files_["/personal/pois/Parkings Paris.ov2"] = MakeOv2({{2.35, 48.86, "Parking Hôtel de Ville"}});
    files_["/personal/pois/geomundo_parkings.bmp"] =
        RecordPicture(today, "", "Parkings Centre-Ville", {"Parkings Paris.ov2"});
    files_["/personal/pois/navipoi_ancien.bmp"] =
        RecordPicture("01/01/2020", "NaviKit-Installeur", "Installation avec NaviKit Installeur V3",
                      {"ancien.ov2", "ancien.bmp"});
}

// The lock is held for the whole walk, so the listing matches one state of the store; std::map
// order keeps it sorted by path.
std::string DeviceStore::IndexPage(const std::string &folder) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string page = "<html><head><title>Index of " + folder + "</title></head><body>\n<h1>Index of " +
                       folder + "</h1>\n<a href=\"../\">../</a>\n";
    for (const auto &[path, bytes] : files_) {
        // Only files directly in folder are listed: the path must start with folder and contain no
        // '/' after it, so "/personal/pois/sub/x" is skipped. folder must end in '/'.
        if (path.rfind(folder, 0) != 0 || path.find('/', folder.size()) != std::string::npos) continue;
        const std::string name = path.substr(folder.size());
        // The href carries the full encoded path and the link text the raw name, so "Parkings
        // Paris.ov2" is shown as is and linked as /personal/pois/Parkings%20Paris.ov2.
        const std::string line =
            "<a href=\"" + PercentEncode(path) + "\">" + name + "</a> " + std::to_string(bytes.size()) + "\n";
        page += line;
        if (listTwice_) page += line;
    }
    return page + "</body></html>\n";
}

// The bytes are copied out under the lock, so the caller's copy stays valid after later writes or
// removals.
bool DeviceStore::Read(const std::string &path, std::string &bytes) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = files_.find(path);
    if (found == files_.end()) return false;
    bytes = found->second;
    return true;
}

// Creates or replaces the file at path; no folder or name check is made here.
void DeviceStore::Write(const std::string &path, std::string bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    files_[path] = std::move(bytes);
}

// True only when a file existed at that exact path.
bool DeviceStore::Remove(const std::string &path) {
    std::lock_guard<std::mutex> guard(lock_);
    return files_.erase(path) > 0;
}

bool DeviceStore::StoreUpload(const std::string &folder, const std::string &fileName,
                              const std::string &bytes) {
    // The name is converted to UTF-8 first and then cut to its last segment. After that only an
    // empty name, "." or ".." is refused, which is the one case that returns false.
    const std::string name = Bare(StoredName(fileName));
    if (!IsBareDeviceName(name)) return false;
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the source neither owns nor frees the buffer, so bytes must stay alive until
    // zip_discard. An upload that fails to open, including one that fails the ZIP_CHECKCONS
    // consistency check, is stored as plain bytes.
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        // A source that failed to open still belongs to the caller and is freed here; once an
        // archive opens it owns the source, and zip_discard releases it.
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        Write(folder + name, bytes); // not an archive: kept as it came
        return true;
    }
    bool stored = false;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const char *raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const std::string entry = raw ? raw : "";
        // Directory entries, unnamed entries and names with an absolute path, a drive letter or a
        // ".." segment are skipped, not refused.
        if (entry.empty() || entry.back() == '/' || !SafeEntry(entry)) continue;
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) continue;
        std::string content;
        char buffer[65536];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<size_t>(n));
        zip_fclose(file);
        // A negative n means a read error; that entry is dropped with its partial content.
        if (n < 0) continue;
        // Entries are stored flat under their last segment, so "data/x.ov2" and "x.ov2" land on
        // the same path and the later entry wins.
        Write(folder + Bare(entry), std::move(content));
        stored = true;
    }
    zip_discard(archive);
    zip_error_fini(&error);
    (void)stored; // an empty archive is accepted and stores nothing, as a unit does
    return true;
}

void DeviceStore::SetNextFailure(DeviceFailure failure) {
    std::lock_guard<std::mutex> guard(lock_);
    failure_ = failure;
}

// Reads and clears in one locked step, so of two concurrent requests only one receives the armed
// failure.
DeviceFailure DeviceStore::TakeFailure() {
    std::lock_guard<std::mutex> guard(lock_);
    DeviceFailure failure = failure_;
    failure_ = DeviceFailure::None;
    return failure;
}

void DeviceStore::SetListTwice(bool twice) {
    std::lock_guard<std::mutex> guard(lock_);
    listTwice_ = twice;
}

void AddDeviceRoutes(httplib::Server &server, DeviceStore &store, const std::string &settingsPage) {
    // The one-shot failure applies to the next request for a device path.
    server.set_pre_routing_handler([&store](const httplib::Request &req, httplib::Response &res) {
        if (req.path.rfind("/personal/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
        switch (store.TakeFailure()) {
        case DeviceFailure::None:
            return httplib::Server::HandlerResponse::Unhandled;
        case DeviceFailure::Error500:
            res.status = 500;
            res.set_content("Internal Server Error\n", "text/plain");
            break;
        case DeviceFailure::NotFound:
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            break;
        case DeviceFailure::Stall:
            std::this_thread::sleep_for(std::chrono::seconds(15)); // longer than any client waits
            res.status = 500;
            break;
        case DeviceFailure::Close:
            // Headers promise a body that never comes: the connection ends early.
            res.set_content_provider(1000, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink &) { return false; });
            break;
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/_control/fail", [&store](const httplib::Request &req, httplib::Response &res) {
        const std::string next = req.get_param_value("next");
        // Any other value, including a missing parameter, arms None and so cancels a pending
        // failure.
        DeviceFailure failure = next == "500"     ? DeviceFailure::Error500
                                : next == "404"   ? DeviceFailure::NotFound
                                : next == "stall" ? DeviceFailure::Stall
                                : next == "close" ? DeviceFailure::Close
                                                  : DeviceFailure::None;
        store.SetNextFailure(failure);
        res.set_content("ok\n", "text/plain");
    });
    server.Get("/_control/list-twice", [&store](const httplib::Request &req, httplib::Response &res) {
        // Only "1" turns doubling on; any other value turns it off.
        store.SetListTwice(req.get_param_value("on") == "1");
        res.set_content("ok\n", "text/plain");
    });
    server.Get("/mpnd/settings", [settingsPage](const httplib::Request &, httplib::Response &res) {
        res.set_content(settingsPage, "text/xml");
    });
    server.Get("/mpnd/progress", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<progress value=\"100\"/>\n", "text/xml");
    });
    server.Get("/pcmi/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body>Console du navigateur</body></html>\n", "text/html");
    });
    // The same six names as kDeviceFolders; matches[1] is the folder that matched.
    const std::string folders = "(pois|voices|schemes|sounds|cars|photos)";
    // With /?, the folder matches with or without its trailing slash, and the index is always
    // built for the form that has the slash.
    server.Get("/personal/" + folders + "/?", [&store](const httplib::Request &req, httplib::Response &res) {
        res.set_content(store.IndexPage("/personal/" + std::string(req.matches[1]) + "/"), "text/html");
    });
    // [^/]+ limits a read to a single name inside the folder; a missing file gets 404 with no
    // body.
    server.Get("/personal/" + folders + "/([^/]+)",
               [&store](const httplib::Request &req, httplib::Response &res) {
                   std::string bytes;
                   if (store.Read(req.path, bytes))
                       res.set_content(bytes, "application/octet-stream");
                   else
                       res.status = 404;
               });
    server.Post("/personal/" + folders + "/?", [&store](const httplib::Request &req, httplib::Response &res) {
        // Only the form field "file" is taken, as on a unit.
        if (req.files.size() != 1 || req.files.begin()->first != "file") {
            res.status = 400;
            return;
        }
        const auto &file = req.files.begin()->second;
        // A ZIP is unpacked into the folder and anything else is stored under its bare name; 400
        // only when the name is refused.
        if (!store.StoreUpload("/personal/" + std::string(req.matches[1]) + "/", file.filename,
                               file.content)) {
            res.status = 400;
            return;
        }
        res.status = 201;
        res.set_content("Created\n", "text/plain");
    });
    server.Delete("/personal/" + folders + "/([^/]+)",
                  [&store](const httplib::Request &req, httplib::Response &res) {
                      // req.path is the lookup key, the same one the read route uses.
                      res.status = store.Remove(req.path) ? 200 : 404;
                      res.set_content(res.status == 200 ? "OK\n" : "Not Found\n", "text/plain");
                  });
    // The site's files in 4 KiB chunks with a pause after each (delay ms, default 200), announced
    // with their Content-Length: for the progress faces and for closing a window mid-download.
    server.Get("/slow/(.+)", [&server](const httplib::Request &req, httplib::Response &res) {
        (void)server;
        // The captured group drops the /slow prefix, so /slow/packs/a.zip fetches /packs/a.zip.
        const std::string target = "/" + std::string(req.matches[1]);
        // atoi gives 0 for text that is not a number, which removes the pause.
        const int delay = req.has_param("delay") ? std::atoi(req.get_param_value("delay").c_str()) : 200;
        // Fetches the file from this same server through the request's Host header; a failed fetch
        // or a non-200 answer becomes 404.
        httplib::Client client(req.get_header_value("Host"));
        auto inner = client.Get(target);
        if (!inner || inner->status != 200) {
            res.status = 404;
            return;
        }
        // Held in a shared_ptr so that the provider, which runs after this handler returns, still
        // has the bytes.
        auto body = std::make_shared<std::string>(inner->body);
        res.set_content_provider(body->size(), "application/zip",
                                 [body, delay](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // httplib passes the length remaining from offset, and at
                                     // most 4096 bytes go out per call, so a 10000-byte file takes
                                     // three calls and three pauses. The type is application/zip
                                     // whatever the file is.
                                     const size_t chunk = std::min<size_t>(length, 4096);
                                     if (!sink.write(body->data() + offset, chunk)) return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                     return true;
                                 });
    });
}

} // namespace site
