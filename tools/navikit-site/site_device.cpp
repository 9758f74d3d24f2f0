#include "site_device.h"

#include "site_media.h"

#include <httplib.h>

namespace site {

DeviceStore::DeviceStore() {
    files_["/personal/pois/favorites.ov2"] = MakeOv2({{2.3522, 48.8566, "Maison"}});
    files_["/personal/pois/Geomundo_Radars_Fixes.ov2"] =
        MakeOv2({{2.30, 48.85, "Radar fixe 50"}, {4.83, 45.76, "Radar fixe 90"}});
    files_["/personal/pois/Geomundo_Radars_Fixes.bmp"] = MakeBmp(22, 0xD01010);

    // --- Navigate3 deleter: something in every folder it shows, and one file the unit refuses to
    // delete (see IsProtectedDeviceFile).
    files_["/personal/pois/Stations_Service.ov2"] = MakeOv2({{2.29, 48.86, "Station Total"}});
    files_["/personal/pois/Stations_Service.bmp"] = MakeBmp(22, 0x10A010);
    files_["/personal/pois/protege_Parkings.ov2"] = MakeOv2({{2.35, 48.85, "Parking Notre-Dame"}});
    files_["/personal/cars/Berline_rouge.bmp"] = MakeBmp(32, 0xC02020);
    files_["/personal/cars/Berline_rouge_s.bmp"] = MakeBmp(16, 0xC02020);
    files_["/personal/voices/data_julie.chk"] = std::string(512, '\x5A');
    files_["/personal/voices/data_julie.vif"] = "Voix Geomundo\r\n";
    files_["/personal/schemes/Nuit_bleue.cs"] = "[Scheme]\r\nName=Nuit bleue\r\n";
    files_["/personal/sounds/Alerte_radar.wav"] = std::string("RIFF\x24\0\0\0WAVE", 12);
    files_["/personal/photos/Vacances.jpg"] = std::string("\xFF\xD8\xFF\xE0", 4);
}

bool IsProtectedDeviceFile(const std::string &path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.rfind("protege_", 0) == 0;
}

std::string DeviceStore::IndexPage(const std::string &folder) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string page = "<html><head><title>Index of " + folder + "</title></head><body>\n<h1>Index of " +
                       folder + "</h1>\n<a href=\"../\">../</a>\n";
    for (const auto &[path, bytes] : files_) {
        if (path.rfind(folder, 0) != 0 || path.find('/', folder.size()) != std::string::npos) continue;
        const std::string name = path.substr(folder.size());
        page += "<a href=\"" + path + "\">" + name + "</a> " + std::to_string(bytes.size()) + "\n";
    }
    return page + "</body></html>\n";
}

bool DeviceStore::Read(const std::string &path, std::string &bytes) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = files_.find(path);
    if (found == files_.end()) return false;
    bytes = found->second;
    return true;
}

void DeviceStore::Write(const std::string &path, std::string bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    files_[path] = std::move(bytes);
}

bool DeviceStore::Remove(const std::string &path) {
    std::lock_guard<std::mutex> guard(lock_);
    return files_.erase(path) > 0;
}

void AddDeviceRoutes(httplib::Server &server, DeviceStore &store, const std::string &settingsPage) {
    server.Get("/mpnd/settings", [settingsPage](const httplib::Request &, httplib::Response &res) {
        res.set_content(settingsPage, "text/xml");
    });
    server.Get("/mpnd/progress", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<progress value=\"100\"/>\n", "text/xml");
    });
    server.Get("/pcmi/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body>Console du navigateur</body></html>\n", "text/html");
    });
    const std::string folders = "(pois|voices|schemes|sounds|cars|photos)";
    server.Get("/personal/" + folders + "/?", [&store](const httplib::Request &req, httplib::Response &res) {
        res.set_content(store.IndexPage("/personal/" + std::string(req.matches[1]) + "/"), "text/html");
    });
    server.Get("/personal/" + folders + "/([^/]+)",
               [&store](const httplib::Request &req, httplib::Response &res) {
                   std::string bytes;
                   if (store.Read(req.path, bytes))
                       res.set_content(bytes, "application/octet-stream");
                   else
                       res.status = 404;
               });
    server.Post("/personal/" + folders + "/?", [&store](const httplib::Request &req, httplib::Response &res) {
        if (req.files.empty()) {
            res.status = 400;
            return;
        }
        for (const auto &[field, file] : req.files) {
            const size_t slash = file.filename.find_last_of("/\\");
            const std::string name =
                slash == std::string::npos ? file.filename : file.filename.substr(slash + 1);
            if (name.empty() || name == "." || name == "..") {
                res.status = 400;
                return;
            }
            store.Write("/personal/" + std::string(req.matches[1]) + "/" + name, file.content);
        }
        res.status = 201;
        res.set_content("Created\n", "text/plain");
    });
    server.Delete("/personal/" + folders + "/([^/]+)",
                  [&store](const httplib::Request &req, httplib::Response &res) {
                      if (IsProtectedDeviceFile(req.path)) { // the deleter's failure case
                          res.status = 403;
                          res.set_content("Forbidden\n", "text/plain");
                          return;
                      }
                      res.status = store.Remove(req.path) ? 200 : 404;
                      res.set_content(res.status == 200 ? "OK\n" : "Not Found\n", "text/plain");
                  });
}

} // namespace site
