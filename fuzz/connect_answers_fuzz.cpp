// libFuzzer target for the short answers of the outside services: the login answer (with its
// URL-encoded fields) and the identity service's answer.
#include "includes/include_connect.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);

    ParseLoginAnswer(text);
    // Text the code page can hold decodes back to itself once encoded.
    if (os::AnsiToUtf8(os::Utf8ToAnsi(text)) == text && UrlDecode(UrlEncode(text)) != text) std::abort();
    UrlDecode(text);
    RankName(text);
    RankColour(text);

    ReferenceTimeFromAnswer(text);
    return 0;
}
