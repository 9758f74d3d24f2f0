// The response-head parser: outcome, status, length and redirect of each kind of head.
#include "includes/include_download.h"

#include <gtest/gtest.h>

namespace {

// result holds the outcome code; 0 means the body can be read or the redirect followed.
struct HeadCase {
    const char *name;
    std::string bytes;
    HeadParse kind;
    int32_t result;
};

// Adds the empty line that ends a response head.
std::string Head(const std::string &lines) {
    return lines + "\r\n";
}

class ResponseHeadCases : public testing::TestWithParam<HeadCase> {};

} // namespace

TEST_P(ResponseHeadCases, GivesTheExpectedOutcome) {
    const HeadCase &c = GetParam();
    ResponseHead head = ParseResponseHead(c.bytes);
    EXPECT_EQ(head.kind, c.kind);
    // An incomplete head has no outcome yet, so only its kind is checked.
    if (c.kind != HeadParse::Incomplete) {
        EXPECT_EQ(head.result, c.result);
    }
}

// The cases show a 2xx or 3xx status line alone as Incomplete, while a 404 or 500 line is Complete
// at once. They also show that a 3xx without Location counts as a body, and that a Location beats
// a zero Content-Length. Only HTTP/1.0 and 1.1 in upper case are accepted. Text before the status
// line, status 000, and a head that reaches kResponseHeadCap without ending are Bad.
INSTANTIATE_TEST_SUITE_P(
    Heads, ResponseHeadCases,
    testing::Values(
        HeadCase{"Ok10", Head("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n"), HeadParse::Complete, 0},
        HeadCase{"Ok11BareLf", "HTTP/1.1 200 OK\nServer: x\n\n", HeadParse::Complete, 0},
        HeadCase{"NoReason", Head("HTTP/1.1 200\r\n"), HeadParse::Complete, 0},
        HeadCase{"Redirect3xxWithoutLocationIsBody", Head("HTTP/1.1 302 Found\r\n"), HeadParse::Complete, 0},
        HeadCase{"NotFoundAtOnce", "HTTP/1.1 404 Not Found\r\n", HeadParse::Complete, 404},
        HeadCase{"ServerError", "HTTP/1.0 500 Internal\r\nContent-Length: 3\r\n", HeadParse::Complete, 500},
        HeadCase{"Http2", Head("HTTP/2.0 200 OK\r\n"), HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"Http09Word", "HTTP/0.9 200 OK\r\n", HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"OtherProtocol", "ICY/1.0 200 OK\r\n", HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"LowerCaseProtocol", "http/1.1 200 OK\r\n", HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"NoStatusCode", "HTTP/1.1 OK\r\n", HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"StatusZero", "HTTP/1.1 000 Zero\r\n", HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"Garbage", "\x01\x02garbage\n", HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"BlankBeforeStatus", "\r\nHTTP/1.1 200 OK\r\n\r\n", HeadParse::Bad, kDownloadBadProtocol},
        HeadCase{"ZeroLength", Head("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"), HeadParse::Complete,
                 kDownloadZeroLength},
        HeadCase{"NegativeLength", Head("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n"), HeadParse::Complete,
                 kDownloadBadLength},
        HeadCase{"HugeLength", Head("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n"),
                 HeadParse::Complete, kDownloadBadLength},
        HeadCase{"WordLength", Head("HTTP/1.1 200 OK\r\nContent-Length: lots\r\n"), HeadParse::Complete,
                 kDownloadBadLength},
        HeadCase{"ConflictingLengths", Head("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n"),
                 HeadParse::Complete, kDownloadBadLength},
        HeadCase{"RedirectWinsOverZeroLength",
                 Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: http://h/x\r\n"),
                 HeadParse::Complete, 0},
        HeadCase{"StatusLineOnly", "HTTP/1.1 200 OK\r\n", HeadParse::Incomplete, 0},
        HeadCase{"Nothing", "", HeadParse::Incomplete, 0},
        HeadCase{"HalfStatusLine", "HTTP/1.1 20", HeadParse::Incomplete, 0},
        HeadCase{"EndlessHeader", "HTTP/1.1 200 OK\r\nX: " + std::string(kResponseHeadCap, 'a'),
                 HeadParse::Bad, kDownloadBadProtocol}),
    [](const testing::TestParamInfo<HeadCase> &info) { return std::string(info.param.name); });

TEST(ResponseHead, ReadsLengthLocationAndHeadSize) {
    // Header names are matched in any case, and spaces around the Location value are trimmed.
    std::string head =
        "HTTP/1.1 301 Moved\r\nlocation:   http://h:81/new?q=1  \r\nCONTENT-LENGTH: 12\r\n\r\n";
    ResponseHead parsed = ParseResponseHead(head + "body");
    EXPECT_EQ(parsed.kind, HeadParse::Complete);
    EXPECT_EQ(parsed.status, 301);
    EXPECT_EQ(parsed.location, "http://h:81/new?q=1");
    EXPECT_EQ(parsed.contentLength, 12);
    // headSize ends after the blank line, so the body starts at that offset.
    EXPECT_EQ(parsed.headSize, head.size());
}

TEST(ResponseHead, WithoutContentLengthTheLengthIsUnknown) {
    ResponseHead parsed = ParseResponseHead("HTTP/1.0 200 OK\nContent-Type: text/plain\n\n");
    EXPECT_EQ(parsed.result, 0);
    // Without a Content-Length the length is -1, meaning unknown, and this is not an error.
    EXPECT_EQ(parsed.contentLength, -1);
}

TEST(ResponseHead, EveryPrefixOfAGoodHeadIsIncomplete) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nServer: test\r\n\r\n";
    // Each prefix, from empty to one byte short, must wait for more data, never report Bad.
    for (std::size_t n = 0; n < head.size(); ++n)
        EXPECT_EQ(ParseResponseHead(head.substr(0, n)).kind, HeadParse::Incomplete) << n;
    EXPECT_EQ(ParseResponseHead(head).kind, HeadParse::Complete);
}
