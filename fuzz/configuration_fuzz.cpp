// libFuzzer target for the configuration file: any file reads without fault, and what was read
// survives a write and a second read unchanged.
#include "fuzz/fuzz_files.h"
#include "includes/include_openfiles.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Snapshot {
    Settings settings;
    ProxySettings proxy;
    InstallerHistory history;
};

// The writer leaves out empty history entries, so they are not compared.
std::vector<std::string> Filled(const std::vector<std::string> &list) {
    std::vector<std::string> filled;
    for (const std::string &entry : list)
        if (!entry.empty()) filled.push_back(entry);
    return filled;
}

Snapshot Take() {
    InstallerHistory history;
    history.installedZips = Filled(CurrentInstallerHistory().installedZips);
    history.installedUrls = Filled(CurrentInstallerHistory().installedUrls);
    return {CurrentSettings(), CurrentProxy(), history};
}

// Name of the first field that differs, or nullptr.
const char *Difference(const Snapshot &a, const Snapshot &b) {
    const Settings &s = a.settings, &t = b.settings;
    const std::pair<const char *, bool> checks[] = {
        {"user", s.user == t.user},
        {"password", s.password == t.password},
        {"memberTitle", s.memberTitle == t.memberTitle},
        {"rankLevel", s.rankLevel == t.rankLevel},
        {"userId", s.userId == t.userId},
        {"switches",
         s.debug == t.debug && s.noAutoStart == t.noAutoStart && s.savePassword == t.savePassword &&
             s.useHome == t.useHome && s.autorunUsb == t.autorunUsb && s.fullScreen == t.fullScreen &&
             s.watchPrivateMessages == t.watchPrivateMessages && s.watchMembers == t.watchMembers &&
             s.watchTopics == t.watchTopics && s.uset == t.uset && s.chan == t.chan},
        {"proxyServer", a.proxy.proxyServer == b.proxy.proxyServer},
        {"proxyPort", a.proxy.proxyPort == b.proxy.proxyPort},
        {"proxyUser", a.proxy.proxyUser == b.proxy.proxyUser},
        {"proxyPassword", a.proxy.proxyPassword == b.proxy.proxyPassword},
        {"useProxy", a.proxy.useProxy == b.proxy.useProxy},
        {"installedZips", a.history.installedZips == b.history.installedZips},
        {"installedUrls", a.history.installedUrls == b.history.installedUrls},
    };
    for (const auto &[name, same] : checks)
        if (!same) return name;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    // The scrambler gives back any text the code page can hold (a NUL ends a stored text anyway).
    if (text.find('\0') == std::string::npos && os::AnsiToUtf8(os::Utf8ToAnsi(text)) == text &&
        DecodeText(EncodeText(text)) != text)
        std::abort();
    DecodeText(text);

    ResetConfiguration();
    const std::string path = fuzz::WriteInput("navikit.cfg", data, size);
    if (!ReadConfiguration(path)) return 0;
    const Snapshot first = Take();

    const std::string again = fuzz::TempFolder() + "again.cfg";
    if (!WriteConfiguration(again)) std::abort();
    ResetConfiguration();
    if (!ReadConfiguration(again)) std::abort();
    if (const char *field = Difference(first, Take())) {
        std::fprintf(stderr, "configuration: %s changed after a write and a second read\n", field);
        std::abort();
    }
    return 0;
}
