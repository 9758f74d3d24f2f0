// The studio's update server: version files and packages.
#include "site_studio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace site {
namespace {

namespace fs = std::filesystem;

// The case names accepted by IsVersionCase and by the /software/version/case route.
constexpr const char *kCases[] = {"current",        "newer",          "same-later-date",
                                  "older",          "malformed",      "repeated-tag",
                                  "bad-version",    "second-address", "foreign-package",
                                  "not-a-package",  "downgrade",      "foreign-architecture",
                                  "wrong-checksum", "oversized"};
constexpr const char *kOurPackage = "/software/version/geomundo-navikit_v3.5.0.deb";
constexpr const char *kForeignPackage = "/software/version/autre-programme_1.0_all.deb";
constexpr const char *kScript = "/software/version/navikit-setup.sh";
constexpr const char *kOldPackage = "/software/version/navikit_3.4.1_all.deb";
constexpr const char *kOtherArchitecturePackage = "/software/version/navikit_3.5.0_autre.deb";

// An architecture that is not the one of this machine.
std::string OtherArchitecture() {
#if defined(__aarch64__)
    return "amd64";
#else
    return "arm64";
#endif
}

// SHA-256 of bytes in lower-case hexadecimal, through sha256sum; "" when it cannot be computed.
std::string Sha256Of(const std::string &bytes) {
    // mkstemp creates the file with a unique name; the descriptor is closed and the bytes are
    // written by name.
    char pattern[] = "/tmp/navikit-site-sum-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return "";
    close(fd);
    std::ofstream(pattern, std::ios::binary) << bytes;
    std::string digest;
    // sha256sum prints the digest followed by the file name, so only the first 64 characters are
    // kept.
    if (std::FILE *pipe = popen(("sha256sum '" + std::string(pattern) + "'").c_str(), "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, pipe)) digest.assign(line, strnlen(line, 64));
        pclose(pipe);
    }
    std::remove(pattern);
    // Anything but a full 64-character digest, e.g. when the command fails, gives "".
    return digest.size() == 64 ? digest : "";
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // Day/month/year, the date form written in the [DAT] tag.
    std::strftime(text, sizeof text, "%d/%m/%Y", &local);
    return text;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small but real package, built with dpkg-deb from a folder of its own.
std::string BuildPackage(const std::string &name, const std::string &version,
                         const std::string &architecture = "all") {
    char pattern[] = "/tmp/navikit-site-deb-XXXXXX";
    if (!mkdtemp(pattern)) return "";
    const fs::path root = pattern;
    std::error_code error;
    // Directory errors are not checked here; a failed build leaves dpkg-deb failing and the
    // function returning "".
    fs::create_directories(root / "pkg/DEBIAN", error);
    fs::create_directories(root / ("pkg/usr/share/doc/" + name), error);
    std::ofstream(root / "pkg/DEBIAN/control")
        << "Package: " << name << "\nVersion: " << version << "\nArchitecture: " << architecture
        << "\nMaintainer: Geomundo <contact@geomundo.eu>\n"
           "Description: paquet de démonstration\n Servi par le site de démonstration.\n";
    std::ofstream(root / ("pkg/usr/share/doc/" + name + "/README")) << "Paquet de démonstration.\n";
    const std::string out = (root / "out.deb").string();
    // --root-owner-group makes every file in the package owned by root; all output is discarded
    // and only the exit status counts.
    const std::string command = "dpkg-deb --root-owner-group -Zgzip --build '" + (root / "pkg").string() +
                                "' '" + out + "' >/dev/null 2>&1";
    std::string bytes;
    if (std::system(command.c_str()) == 0) bytes = ReadAll(out);
    // The temporary folder is removed whether or not the build succeeded.
    fs::remove_all(root, error);
    return bytes;
}

// One instance is shared by all route handlers; mutex guards versionCase and the cached packages,
// which are reached from several server threads.
struct Studio {
    std::string address;
    std::string packageFile;
    std::mutex mutex;
    std::string versionCase;
    std::string ourPackage, foreignPackage;           // built on first request
    std::map<std::string, std::string> otherPackages; // by path, built on first request

    std::string Url(const std::string &path) const { return "http://" + address + path; }

    // The case name is copied under the lock, which is then released: Package and Other take the
    // same non-recursive mutex.
    std::string VersionFile() {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(mutex);
            name = versionCase;
        }
        const std::string today = Today();
        // Defaults publish version 3.5.0 with today's date and both addresses on our package; the
        // cases below change only what differs.
        std::string date = today, version = "3.5.0", dw1 = Url(kOurPackage), dw2 = Url(kOurPackage);
        std::string extra, sha256;
        if (name == "newer" || name == "second-address" || name == "wrong-checksum")
            sha256 = Sha256Of(Package(true));
        if (name == "wrong-checksum") sha256 = Sha256Of(sha256); // a digest, of other bytes
        // "current" publishes 3.4.2 with a fixed date; "same-later-date" keeps 3.4.2 but today's
        // date.
        if (name == "current") {
            date = "01/07/2014";
            version = "3.4.2";
        } else if (name == "same-later-date") {
            version = "3.4.2";
        } else if (name == "older") {
            date = "01/03/2014";
            version = "3.4.1";
        } else if (name == "bad-version") {
            version = "3.5.0/../../x";
        } else if (name == "second-address") {
            dw1.clear();
        } else if (name == "foreign-package") {
            dw1 = dw2 = Url(kForeignPackage);
        } else if (name == "not-a-package") {
            dw1 = dw2 = Url(kScript);
        } else if (name == "downgrade") {
            dw1 = dw2 = Url(kOldPackage);
            sha256 = Sha256Of(Other(kOldPackage));
        } else if (name == "foreign-architecture") {
            dw1 = dw2 = Url(kOtherArchitecturePackage);
            sha256 = Sha256Of(Other(kOtherArchitecturePackage));
        }
        // Lines end in CRLF; the text is sent as Windows-1252.
        std::string text = "[DAT] " + date + "\r\n";
        // "repeated-tag" writes [DAT] twice and drops [IMP], so the file still has six tags.
        if (name == "repeated-tag") text += "[DAT] " + date + "\r\n";
        text += "[VER] " + version + "\r\n";
        if (name != "repeated-tag") text += "[IMP] 1\r\n";
        text += "[COM] Version de d\xE9monstration\r\n";
        text += "[DW1] " + dw1 + "\r\n";
        if (name == "malformed")
            text += "DW2 sans crochets\r\n";
        else
            text += "[DW2] " + dw2 + "\r\n";
        // [SHA] is written only for cases that set a digest; an empty digest from a failed
        // sha256sum also leaves the tag out.
        if (!sha256.empty()) text += "[SHA] " + sha256 + "\r\n";
        return text;
    }

    // Built or read once under the lock, so concurrent first requests do not build twice; an empty
    // result is retried on the next call.
    const std::string &Package(bool ours) {
        std::lock_guard<std::mutex> lock(mutex);
        std::string &bytes = ours ? ourPackage : foreignPackage;
        if (bytes.empty()) {
            if (ours && !packageFile.empty())
                bytes = ReadAll(packageFile);
            else
                bytes = ours ? BuildPackage("navikit", "3.5.0") : BuildPackage("autre-programme", "1.0");
        }
        // The reference stays valid because the cached strings live in the Studio for the rest of
        // the process.
        return bytes;
    }

    // Packages named navikit that must be refused: an older version, another architecture.
    const std::string &Other(const std::string &path) {
        std::lock_guard<std::mutex> lock(mutex);
        // operator[] inserts an empty entry the first time a path is asked for.
        std::string &bytes = otherPackages[path];
        if (bytes.empty())
            bytes = path == kOldPackage ? BuildPackage("navikit", "3.4.1")
                                        : BuildPackage("navikit", "3.5.0", OtherArchitecture());
        return bytes;
    }
};

} // namespace

bool IsVersionCase(const std::string &name) {
    for (const char *known : kCases)
        if (name == known) return true;
    return false;
}

void AddStudioRoutes(httplib::Server &server, const std::string &address, const std::string &initialCase,
                     const std::string &packageFile) {
    // Lives as long as the server, which runs until the process ends.
    auto *studio = new Studio;
    studio->address = address;
    studio->packageFile = packageFile;
    studio->versionCase = initialCase;
    // Serves the version file for whichever case is current at each request.
    server.Get("/software/version/geommundo-navikit.ver", [studio](const httplib::Request &,
                                                                   httplib::Response &res) {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(studio->mutex);
            name = studio->versionCase;
        }
        if (name == "oversized") { // a valid file, then comment lines without end
            // The head is shared so the copy of the provider kept by httplib owns it; the first
            // call sends it, and each later call sends a 4098-byte line of 'x' with CRLF, for as
            // long as sink.write succeeds.
            auto head = std::make_shared<std::string>(studio->VersionFile());
            res.set_chunked_content_provider(
                "text/plain; charset=windows-1252", [head](size_t offset, httplib::DataSink &sink) {
                    const std::string filler = std::string(4096, 'x') + "\r\n";
                    return offset == 0 ? sink.write(head->data(), head->size())
                                       : sink.write(filler.data(), filler.size());
                });
            return;
        }
        res.set_content(studio->VersionFile(), "text/plain; charset=windows-1252");
    });
    // Changes the case for later requests; an unknown or missing name leaves it unchanged and
    // answers 400.
    server.Get("/software/version/case", [studio](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.get_param_value("set");
        if (!IsVersionCase(name)) {
            res.status = 400;
            res.set_content("cas inconnu\n", "text/plain");
            return;
        }
        std::lock_guard<std::mutex> lock(studio->mutex);
        studio->versionCase = name;
        res.set_content(name + "\n", "text/plain");
    });
    // Builds one handler per package kind; an empty package, meaning the build or read failed,
    // answers 500.
    auto package = [studio](bool ours) {
        return [studio, ours](const httplib::Request &, httplib::Response &res) {
            const std::string &bytes = studio->Package(ours);
            if (bytes.empty()) {
                res.status = 500;
                return;
            }
            res.set_content(bytes, "application/vnd.debian.binary-package");
        };
    };
    server.Get(kOurPackage, package(true));
    server.Get(kForeignPackage, package(false));
    // Both refused navikit packages get the same handler, built lazily by Other.
    for (const char *path : {kOldPackage, kOtherArchitecturePackage})
        server.Get(path, [studio, path](const httplib::Request &, httplib::Response &res) {
            const std::string &bytes = studio->Other(path);
            if (bytes.empty())
                res.status = 500;
            else
                res.set_content(bytes, "application/vnd.debian.binary-package");
        });
    // A shell script served where a package is expected, for the "not-a-package" case.
    server.Get(kScript, [](const httplib::Request &, httplib::Response &res) {
        res.set_content("#!/bin/sh\necho \"Installation de la Navi-Kit\"\n", "application/x-sh");
    });
}

} // namespace site
