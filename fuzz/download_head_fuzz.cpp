// libFuzzer target for the HTTP response-head parser: any bytes, any cap, no crash, and a consistent
// outcome (a complete head never claims more bytes than it was given); the same bytes as addresses
// and as a chunked body, which must decode the same whether it comes whole or in two reads.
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

    ChunkDecoder whole, split;
    std::string wholeOut, splitOut;
    const bool wholeOk = whole.Feed(bytes, wholeOut);
    const std::size_t at = size > 0 ? data[0] % (size + 1) : 0;
    const bool splitOk = split.Feed(bytes.substr(0, at), splitOut) && split.Feed(bytes.substr(at), splitOut);
    if (wholeOk != splitOk) std::abort();
    if (wholeOk && (wholeOut != splitOut || whole.Finished() != split.Finished())) std::abort();
    if (wholeOut.size() > size) std::abort();
    return 0;
}
