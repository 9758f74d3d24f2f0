// libFuzzer target for the studio's version file and the version comparison: any text reads
// without fault; an accepted version never leaves the temporary folder once made a file name; the
// comparison is a strict order.
#include "includes/include_system.h"
#include "includes/include_update.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    VersionRecord record;
    if (ParseVersionText(text, record)) {
        Shell().workFolder = "/w/";
        const std::string folder = "/w/navikit/temps/";
        const std::string path = InstallerPath(record.version);
        if (path.compare(0, folder.size(), folder) != 0 || path.find('/', folder.size()) != std::string::npos)
            std::abort();
        // The checksum, when given, is the one form the package check compares with.
        if (!record.sha256.empty() && record.sha256.size() != 64) std::abort();
    }
    const size_t cut = text.find('\n');
    const std::string a = text.substr(0, cut), b = cut == std::string::npos ? "" : text.substr(cut + 1);
    if (CompareVersions(a, a, '.')) std::abort();
    if (CompareVersions(a, b, '.') && CompareVersions(b, a, '.')) std::abort();
    return 0;
}
