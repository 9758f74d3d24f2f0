// libFuzzer target for the HTTP response-head parser: any bytes, any cap, no crash, and a consistent
// outcome (a complete head never claims more bytes than it was given); the same bytes as addresses.
#include "includes/include_download.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::size_t cap = size > 0 ? 1 + data[0] * 16 : kResponseHeadCap;
    for (std::size_t limit : {cap, kResponseHeadCap}) {
        ResponseHead head = ParseResponseHead(bytes, limit);
        if (head.headSize > bytes.size()) std::abort();
        if (head.kind == HeadParse::Bad && head.result != kDownloadBadProtocol) std::abort();
        if (head.kind == HeadParse::Complete && head.result == kDownloadOk && head.headSize == 0)
            std::abort();
        if (head.kind == HeadParse::Complete && head.result == kDownloadOk && head.location.empty() &&
            head.contentLength == 0)
            std::abort();
        if (head.kind == HeadParse::Incomplete && bytes.size() >= limit) std::abort();
    }
    // The same bytes as an address and as a redirect target.
    UrlParts parts;
    std::string text(bytes);
    if (SplitUrl(text, parts) && (parts.host.empty() || parts.target.empty() || parts.target[0] != '/'))
        std::abort();
    std::string target = ResolveLocation("http://site:8080/dir/page", text);
    if (!target.empty() && !SplitUrl(target, parts)) std::abort();
    return 0;
}
