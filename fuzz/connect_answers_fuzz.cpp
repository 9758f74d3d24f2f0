// libFuzzer target for the short answers of the outside services: the login answer (with its
// URL-encoded fields) and the identity service's answer.
#include "includes/include_connect.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Strict UTF-8: no stray or missing continuation byte, no over-long form, no surrogate.
bool ValidUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80                ? 1
                        : c >= 0xC2 && c < 0xE0 ? 2
                        : c >= 0xE0 && c < 0xF0 ? 3
                        : c >= 0xF0 && c < 0xF5 ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) return false;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

void CheckUtf8(const char *what, const std::string &from, const std::string &text) {
    if (ValidUtf8(text)) return;
    std::fprintf(stderr, "connect: %s of \"%s\" is not valid UTF-8\n", what, from.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string raw(reinterpret_cast<const char *>(data), size);
    ParseLoginAnswer(raw);
    UrlDecode(raw);

    // The answers reach the parsers decoded from Windows-1252, so as valid UTF-8: the decoded fields
    // must stay valid UTF-8, whatever their escapes hold.
    const std::string text = os::AnsiToUtf8(raw);
    const LoginAnswer answer = ParseLoginAnswer(text);
    CheckUtf8("memberName", text, answer.memberName);
    CheckUtf8("memberTitle", text, answer.memberTitle);
    CheckUtf8("UrlDecode", text, UrlDecode(text));
    // Plain ASCII text decodes back to itself once encoded.
    bool ascii = true;
    for (unsigned char c : raw)
        ascii = ascii && c < 0x80;
    if (ascii && UrlDecode(UrlEncode(raw)) != raw) std::abort();
    RankName(text);
    RankColour(text);

    ReferenceTimeFromAnswer(raw);
    ReferenceTimeFromAnswer(text);
    return 0;
}
