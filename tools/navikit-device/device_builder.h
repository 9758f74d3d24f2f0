// Builds simulated navigators in a folder: the files each family shows the program, written the way
// the navigators write them. Shared by the navikit-device tool and the tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace navidevice {

struct MapSpec {
    std::string name;    // map folder, e.g. "Western_Europe"
    std::string version; // line 3 of the .pna, e.g. "855"
    std::string build;   // line 4 after "Build:", e.g. "2345"
    bool onSecondVolume = false;
};

struct UnitOptions {
    std::string serial = "MA1234G5678";
    std::string deviceName = "TomTom ONE";
    std::string hardwareVersion = "TomTom ONE XL";
    std::string bootLoader = "5150";
    std::string uniqueId = "4E2B 19AF 77C0";
    std::string appVersion = "9051"; // ApplicationVersionVersionNumber; empty: written the old way
    std::string appBuild = "425";
    std::string userName; // UserName of ttgo.bif (kept by the program only with "@")
    std::string homeUser; // UserName of tthome.bif, written when not empty
    std::vector<MapSpec> maps;
    std::string currentMap; // map name; empty: no currentmap.dat
    int64_t expiry = 0;     // ee_meta.txt Expiry=, 0: no file
    std::string secondRoot; // classic unit: folder of the second volume (empty: none)
};

inline bool WriteFile(const std::filesystem::path &path, const std::string &bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string IdentificationText(const UnitOptions &unit, const std::string &section) {
    std::string text = "[" + section + "]\r\n";
    auto line = [&](const std::string &key, const std::string &value) { text += key + "=" + value + "\r\n"; };
    line("DeviceName", unit.deviceName);
    line("DeviceVersionHW", unit.hardwareVersion);
    line("DeviceSerialNumber", unit.serial);
    line("BootLoaderVersion", unit.bootLoader);
    line("DeviceUniqueID", unit.uniqueId);
    if (!unit.appVersion.empty()) {
        line("ApplicationVersionVersionNumber", unit.appVersion);
        line("ApplicationVersion", unit.appBuild);
    } else {
        line("ApplicationVersion", "8030");
        line("ApplicationBuildNumber", unit.appBuild);
    }
    if (!unit.currentMap.empty()) line("CurrentMap", unit.currentMap);
    if (!unit.userName.empty()) line("UserName", unit.userName);
    return text;
}

inline std::string HomeText(const std::string &user) {
    return "[TomTomHOME]\r\nUserName=" + user + "\r\n";
}

inline std::string PnaText(const MapSpec &map) {
    return "TomTom map\n" + map.name + "\n" + map.version + "\nBuild:" + map.build + "\n";
}

// currentmap.dat: a 32-bit little-endian count (text length + 1), the device path, a zero byte.
inline std::string CurrentMapBytes(const std::string &devicePath) {
    uint32_t count = static_cast<uint32_t>(devicePath.size() + 1);
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((count >> (8 * i)) & 0xFF);
    return bytes + devicePath + std::string(1, '\0');
}

inline bool WriteMaps(const std::filesystem::path &root, const UnitOptions &unit, bool second) {
    bool ok = true;
    for (const auto &map : unit.maps)
        if (map.onSecondVolume == second)
            ok = WriteFile(root / map.name / (map.name + ".pna"), PnaText(map)) && ok;
    return ok;
}

inline bool CurrentMapOnSecond(const UnitOptions &unit) {
    for (const auto &map : unit.maps)
        if (map.name == unit.currentMap) return map.onSecondVolume;
    return false;
}

inline bool WriteCommon(const std::filesystem::path &root, const UnitOptions &unit) {
    bool ok = true;
    if (unit.expiry != 0)
        ok = WriteFile(root / "ephem" / "ee_meta.txt",
                       "Version=2\r\nExpiry=" + std::to_string(unit.expiry) + "\r\n") &&
             ok;
    return ok;
}

// Classic unit: ttgo.bif, currentmap.dat, maps, ephemeris metadata, art/cars and voices folders.
// The navigator calls its internal memory "sdcard" and its card "movinand".
inline bool BuildClassicUnit(const std::filesystem::path &root, const UnitOptions &unit) {
    bool ok = WriteFile(root / "ttgo.bif", IdentificationText(unit, "TomTomGo"));
    if (!unit.homeUser.empty()) ok = WriteFile(root / "tthome.bif", HomeText(unit.homeUser)) && ok;
    if (!unit.currentMap.empty()) {
        std::string volume = CurrentMapOnSecond(unit) ? "movinand" : "sdcard";
        ok = WriteFile(root / "currentmap.dat",
                       CurrentMapBytes("/mnt/" + volume + "/" + unit.currentMap + "/")) &&
             ok;
    }
    ok = WriteMaps(root, unit, false) && ok;
    ok = WriteCommon(root, unit) && ok;
    std::error_code error;
    std::filesystem::create_directories(root / "art" / "cars", error);
    std::filesystem::create_directories(root / "voices", error);
    // Voices are installed into the map folder's own "voices" folder.
    if (!unit.currentMap.empty() && !CurrentMapOnSecond(unit))
        std::filesystem::create_directories(root / unit.currentMap / "voices", error);
    if (!unit.secondRoot.empty()) {
        std::filesystem::create_directories(unit.secondRoot, error);
        ok = WriteMaps(unit.secondRoot, unit, true) && ok;
    }
    return ok;
}

inline std::string FindMke2fs() {
    for (const char *path : {"/usr/sbin/mke2fs", "/sbin/mke2fs", "/usr/bin/mke2fs"})
        if (access(path, X_OK) == 0) return path;
    return "mke2fs";
}

// Runs mke2fs -d: a real ext3 file system holding `staging`, in a file of `megabytes` MiB.
inline bool MakeExt3Image(const std::filesystem::path &image, const std::filesystem::path &staging,
                          int megabytes) {
    std::error_code error;
    std::filesystem::create_directories(image.parent_path(), error);
    std::filesystem::remove(image, error);
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::string mke2fs = FindMke2fs(), size = std::to_string(megabytes) + "M";
        dup2(STDERR_FILENO, STDOUT_FILENO); // its chatter is no output of ours
        execl(mke2fs.c_str(), mke2fs.c_str(), "-F", "-q", "-t", "ext3", "-d", staging.c_str(), image.c_str(),
              size.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Memory-card unit: loopdir/<imageName> holding the identification section, tthome.bif with the
// user name, maps and ephemeris metadata beside it.
inline bool BuildMemoryCardUnit(const std::filesystem::path &root, const UnitOptions &unit,
                                const std::string &imageName = "ext3_loopback", int megabytes = 8) {
    std::error_code error;
    std::filesystem::path staging = root / ".staging";
    std::filesystem::remove_all(staging, error);
    bool ok = WriteFile(staging / "etc" / "ttgo.bif", IdentificationText(unit, "TomTomGo"));
    ok = ok && MakeExt3Image(root / "loopdir" / imageName, staging, megabytes);
    std::filesystem::remove_all(staging, error);
    if (!unit.homeUser.empty()) ok = WriteFile(root / "tthome.bif", HomeText(unit.homeUser)) && ok;
    ok = WriteMaps(root, unit, false) && ok;
    return WriteCommon(root, unit) && ok;
}

// Pocket-PC: the folder the remote-file stand-in serves as the device's file system. The navigator
// lives in "\Program Files\Navigator\", its maps on the storage card "\Storage Card\".
inline bool BuildPocketPcUnit(const std::filesystem::path &root, const UnitOptions &unit) {
    const std::filesystem::path navigator = root / "Program Files" / "Navigator";
    bool ok = WriteFile(navigator / "ttnavigator.bif", IdentificationText(unit, "TomTomGo"));
    if (!unit.homeUser.empty()) ok = WriteFile(navigator / "tthome.bif", HomeText(unit.homeUser)) && ok;
    if (!unit.currentMap.empty())
        ok = WriteFile(navigator / "currentmap.dat",
                       CurrentMapBytes("\\Storage Card\\" + unit.currentMap + "\\")) &&
             ok;
    ok = WriteMaps(root / "Storage Card", unit, false) && ok;
    // The device's own figures, read by the remote-file stand-in.
    ok = WriteFile(root / ".activesync", "Version=5.2.1235\nService=Windows Mobile 6.1\nScreenWidth=480\n"
                                         "ScreenHeight=272\nStorageCard=Storage Card\n") &&
         ok;
    std::error_code error;
    std::filesystem::create_directories(root / "Storage Card", error);
    // Voices are installed into the map folder's own "voices" folder.
    if (!unit.currentMap.empty())
        std::filesystem::create_directories(root / "Storage Card" / unit.currentMap / "voices", error);
    return ok;
}

// True when a folder holds a unit of one of the families built here, so it may be rebuilt.
inline bool LooksLikeUnit(const std::filesystem::path &root) {
    std::error_code error;
    for (const char *mark : {"ttgo.bif", "loopdir", ".activesync", "Program Files/Navigator/ttnavigator.bif"})
        if (std::filesystem::exists(root / mark, error)) return true;
    // A second volume holds only map folders, each with its .pna.
    bool any = false;
    for (const auto &entry : std::filesystem::directory_iterator(root, error)) {
        const auto &folder = entry.path();
        if (!entry.is_directory(error) ||
            !std::filesystem::exists(folder / (folder.filename().string() + ".pna"), error))
            return false;
        any = true;
    }
    return any;
}

} // namespace navidevice
