// navikit-cli install onto a network unit that misbehaves. A scripted front stands where the unit's
// address is: it passes each request on to the stand-in unit, or answers it itself with raw bytes.
// Whatever the answer, a failure must say so and leave what the unit held as it was.
#include "device_sandbox.h"
#include "net_script_server.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include "includes/include_openfiles.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char *kRecord = "geomundo_parkings.bmp"; // the stand-in's record of POI pack 4

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Output(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
    return text.rfind(prefix, 0) == 0;
}

class NetworkInstallFaults : public DeviceSandbox {
  protected:
    void SetUp() override {
        DeviceSandbox::SetUp();
        ASSERT_TRUE(site.running());
        fs::create_directories(root_ / "home" / "Documents");
    }
    // The unit's address is the front's; record reads and writes may last deadlineMs at most.
    void PointAt(uint16_t frontPort, int deadlineMs = 1500) {
        Write(root_ / "config" / "navikit" / "registry.ini",
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\services\\Tcpip\\Parameters\\Interfaces\\"
              "{21D3B422-A039-4899-ADAE-24671D291929}]\nDhcpServer=127.0.0.1:" +
                  std::to_string(frontPort) +
                  "\nDhcpIPAddress=127.0.0.1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Geomundo\\NaviKit]\n"
                  "DeviceDeadlineMs=" +
                  std::to_string(deadlineMs) + "\n");
    }
    std::string CliCommand(const std::string &args) {
        return "env HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
               (root_ / "config").string() + "' NAVIKIT_SERVICES=" + site.address() +
               " NAVIKIT_DRIVES= '" NAVIKIT_BUILD_DIR "/navikit-cli' install " + args + " >/dev/null 2>'" +
               (root_ / "stderr.txt").string() + "'";
    }
    int Cli(const std::string &args, std::string &err) {
        const fs::path errors = root_ / "stderr.txt";
        const std::string command = CliCommand(args);
        const int status = std::system(command.c_str());
        err = ReadFile(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Every file of the unit's POI folder with its bytes, read from the stand-in itself.
    std::map<std::string, std::string> UnitFiles() {
        std::map<std::string, std::string> files;
        const std::string page = Output("curl -s " + site.Url("/personal/pois/"));
        const std::string mark = "href=\"/personal/pois/";
        for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
            const std::size_t start = at + mark.size();
            const std::string name = page.substr(start, page.find('"', start) - start);
            files[name] = Output("curl -s " + site.Url("/personal/pois/" + name));
        }
        return files;
    }
    std::vector<std::string> Temps() {
        return ziptest::FilesBelow((root_ / "home/Documents/navikit/temps").string());
    }

    SiteServer site;
};

// What the front does with the three requests of a POI pack's install; everything else (the scan's
// reads) goes on to the stand-in.
struct Fault {
    const char *name;
    NetScript recordRead;
    NetScript archive;
    NetScript recordWrite;
    const char *message; // "" for the control case, which must succeed
};

TEST_F(NetworkInstallFaults, AFailureIsReportedAndTheUnitKeepsWhatItHeld) {
    const uint16_t unit = static_cast<uint16_t>(site.port());
    const NetScript pass{NetForward(unit)};
    NetScript trickle{NetSend("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nBM")};
    for (int i = 0; i < 50; ++i) {
        trickle.push_back(NetPause(200));
        trickle.push_back(NetSend("x"));
    }
    const std::string busy = "HTTP/1.1 500 System Busy\r\n\r\n";
    const Fault faults[] = {
        {"garbage answer to the archive",
         pass,
         {NetSend("<html>Erreur interne</html>")},
         pass,
         "Erreur d'envois vers le Tomtom (Erreur: -4)"},
        {"no answer to the archive", pass, {}, pass, "Erreur d'envois vers le Tomtom (Erreur: -1)"},
        {"404 without a reason",
         pass,
         {NetSend("HTTP/1.1 404\r\n\r\n")},
         pass,
         "Erreur d'envois vers le Tomtom (Erreur: 404)"},
        {"busy to the record only",
         pass,
         pass,
         {NetSend(busy)},
         "Erreur d'envois vers le Tomtom (Erreur: -11)"},
        {"silent to the record", pass, pass, {NetStall()}, "Erreur d'envois vers le Tomtom (Erreur: -1)"},
        {"record read never answered", {NetStall()}, pass, pass, "Delais d'attente dépasser (timeout)."},
        {"record read trickles", trickle, pass, pass, "Delais d'attente dépasser (timeout)."},
        {"record read beyond its cap",
         {NetSend("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\nBM" + std::string(1999998, 'x'))},
         pass,
         pass,
         "Fichier reçu trop volumineux"},
        {"record read answered with garbage",
         {NetSend("<html>Erreur interne</html>")},
         pass,
         pass,
         "Lecture du fichier d'informations du Tomtom impossible"},
        {"control: all passed on", pass, pass, pass, ""},
    };
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        std::atomic<int> recordWrites{0};
        NetScriptServer front({});
        front.ChooseScripts([&](const std::string &request, int) {
            if (StartsWith(request, std::string("GET /personal/pois/") + kRecord + " "))
                return fault.recordRead;
            if (!StartsWith(request, "POST ")) return pass;
            if (request.find(std::string("filename=\"") + kRecord + "\"") == std::string::npos)
                return fault.archive;
            ++recordWrites;
            return fault.recordWrite;
        });
        PointAt(front.port());
        const auto before = UnitFiles();
        ASSERT_TRUE(before.count(kRecord));
        std::string err;
        const int status = Cli("--poi 4", err);
        const auto after = UnitFiles();
        EXPECT_TRUE(Temps().empty());
        if (*fault.message == 0) {
            ASSERT_EQ(status, 0) << err;
            // The new record keeps the earlier version's file, read from the unit by the install itself.
            const std::string record = after.at(kRecord);
            EXPECT_TRUE(record != before.at(kRecord)) << "the record was not replaced";
            ParsePackRecordText(RecordTextOfPicture(record));
            ASSERT_GE(InstalledPack().previousFileCount(), 2) << RecordTextOfPicture(record);
            EXPECT_EQ(InstalledPack().previousFiles[1], "Parkings Paris.ov2");
            EXPECT_EQ(recordWrites, 1);
            continue;
        }
        EXPECT_NE(status, 0) << err;
        EXPECT_NE(err.find(fault.message), std::string::npos) << err;
        for (const auto &[name, bytes] : before)
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
        if (fault.recordWrite.size() == 1 && fault.recordWrite[0].bytes == busy) {
            EXPECT_EQ(recordWrites, 3) << "a busy unit is asked again";
        }
    }
}

// A unit that stays silent longer than anyone waits: a stop (the window's close, here SIGTERM) ends
// the record read at once, and the unit is left as it was.
TEST_F(NetworkInstallFaults, StopEndsASilentRecordRead) {
    const uint16_t unit = static_cast<uint16_t>(site.port());
    NetScriptServer front({});
    front.ChooseScripts([unit](const std::string &request, int) {
        return StartsWith(request, std::string("GET /personal/pois/") + kRecord + " ")
                   ? NetScript{NetStall()}
                   : NetScript{NetForward(unit)};
    });
    PointAt(front.port(), 60000);
    const auto before = UnitFiles();
    const std::string command = "exec " + CliCommand("--poi 4");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    auto reading = [&front] {
        for (const std::string &request : front.Requests())
            if (StartsWith(request, std::string("GET /personal/pois/") + kRecord + " ")) return true;
        return false;
    };
    for (int i = 0; i < 1000 && !reading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(reading()) << "the record was never asked for";
    ::kill(pid, SIGTERM);
    // The front stays silent, and a silent read gives up after 10 s: a stop that is honoured ends
    // the run long before.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 250 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the stop did not end the record read";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(UnitFiles(), before);
    EXPECT_TRUE(Temps().empty());
}

} // namespace
