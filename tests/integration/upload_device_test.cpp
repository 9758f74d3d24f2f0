// The network unit's client: multipart bytes against a raw server, answers, deletion, listings and
// pack records against the stand-in unit.
#include "includes/include_download.h"
#include "includes/include_filecopier.h"
#include "includes/include_nav3upload.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "includes/include_zipfile.h"
#include "net_script_server.h"
#include "os_test_env.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "site_server.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Finds a header field by searching for CR LF, the name, a colon and a space, so it never matches
// on the first line. It skips those 4 extra bytes and takes the text up to the next CR LF, or to
// the end if there is none. An absent field gives an empty string. For example, "POST /
// HTTP/1.1\r\nHost: a:1\r\n" with name "Host" gives "a:1".
std::string HeadField(const std::string &head, const std::string &name) {
    std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
}

// Each test starts and ends with a reset shell, so settings such as the device addresses never
// carry over between tests. The work folder ends in a slash and has a navikit/temps folder under
// it, which several tests expect to be empty afterwards.
class UploadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetShell();
        Shell().workFolder = dir.path() + "/";
        os::MakeFolders(dir.File("navikit/temps"));
    }
    void TearDown() override { ResetShell(); }
    ostest::TempFolder dir;
};

// Byte i of the content is i*7, so every byte value occurs, including NUL, CR and LF, and any
// change to the body during sending shows up in the byte-for-byte compare.
TEST_F(UploadTest, MultipartBodyMatchesContentLengthByteForByte) {
    NetScriptServer server({{NetSend("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n")}});
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += static_cast<char>(i * 7);
    dir.Write("Été.ov2", content);
    UploadJob job;
    job.host = "127.0.0.1:" + std::to_string(server.port());
    job.path = "personal/pois"; // given without its leading slash
    job.field = "file";
    job.file = dir.File("Été.ov2");
    // 27 dashes plus 11 characters make a boundary of 38 bytes, the same one the next test sizes
    // against.
    job.boundary = std::string(27, '-') + "0123456789a";
    ASSERT_EQ(UploadFile(job), kUploadOk);
    EXPECT_EQ(job.result.load(), kUploadOk);
    EXPECT_EQ(job.percent.load(), 100);

    ASSERT_EQ(server.Requests().size(), 1u);
    // Keeps the CR LF that ends the last field and drops the blank line, so HeadField can find the
    // end of every field in the head.
    const std::string head = server.Requests()[0].substr(0, server.Requests()[0].find("\r\n\r\n") + 2);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /personal/pois HTTP/1.1");
    // The file on disk has its name in UTF-8, but the part header must carry the single bytes 0xC9
    // and 0xE9 for the accented letters.
    const std::string part = "Content-Disposition: form-data; name=\"file\"; filename=\"\xC9t\xE9.ov2\"\r\n"
                             "Content-Type: " +
                             MediaTypeOf("x.ov2") + "\r\n\r\n";
    // The body is laid out as opening boundary, part header, raw content, then CR LF and the
    // closing boundary with its two trailing dashes.
    const std::string expected =
        "--" + job.boundary + "\r\n" + part + content + "\r\n--" + job.boundary + "--\r\n";
    EXPECT_EQ(HeadField(head, "Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(server.Bodies()[0], expected);
    EXPECT_EQ(HeadField(head, "Content-Type"), "multipart/form-data; boundary=" + job.boundary);
    EXPECT_EQ(HeadField(head, "Host"), job.host);
}

// The expected length is 2 + 38 + 2 = 42 for the opening boundary line, plus 100 for the part
// header, plus 1000 for the content, plus 2 + 2 + 38 + 2 + 2 = 46 for the closing line, which
// gives 1188.
TEST_F(UploadTest, ContentLengthOfAThousandBytesWithA100BytePartHeader) {
    NetScriptServer server({{NetSend("HTTP/1.1 200 OK\r\n\r\n")}});
    std::string name = "a"; // no extension: application/octet-stream
    // Each extra letter adds one byte to the header, so growing the name stops at exactly 100
    // bytes, as the next line confirms.
    while (UploadPartHeader("f", name).size() < 100)
        name += "a";
    ASSERT_EQ(UploadPartHeader("f", name).size(), 100u);
    dir.Write(name, std::string(1000, 'z'));
    UploadJob job;
    job.host = "127.0.0.1:" + std::to_string(server.port());
    job.path = "/personal/pois";
    job.field = "f";
    job.file = dir.File(name);
    job.boundary = std::string(27, '-') + "0123456789a";
    ASSERT_EQ(job.boundary.size(), 38u);
    ASSERT_EQ(UploadFile(job), kUploadOk);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(HeadField(server.Requests()[0], "Content-Length"), "1188");
    EXPECT_EQ(server.Bodies()[0].size(), 1188u);
    const std::string closing = "\r\n--" + job.boundary + "--\r\n";
    EXPECT_EQ(server.Bodies()[0].substr(1188 - closing.size()), closing);
}

// The folder gets a leading slash when it has none and keeps a trailing slash when it has one.
// Space, CR, LF and colon are percent-encoded, so a path holding CR LF and header-like text stays
// inside the request line.
TEST_F(UploadTest, FolderTravelsPercentEncodedInTheRequestLine) {
    dir.Write("a.ov2", "a");
    struct Case {
        const char *path;
        const char *line;
    } cases[] = {
        {"personal/pois", "POST /personal/pois HTTP/1.1"},
        {"/personal/Mes POI/", "POST /personal/Mes%20POI/ HTTP/1.1"},
        {"/personal/x HTTP/1.1\r\nHost: y", "POST /personal/x%20HTTP/1.1%0D%0AHost%3A%20y HTTP/1.1"},
    };
    for (const auto &c : cases) {
        NetScriptServer server({{NetSend("HTTP/1.1 201 Created\r\n\r\n")}});
        UploadJob job;
        job.host = "127.0.0.1:" + std::to_string(server.port());
        job.path = c.path;
        job.field = "file";
        job.file = dir.File("a.ov2");
        EXPECT_EQ(UploadFile(job), kUploadOk) << c.path;
        ASSERT_EQ(server.Requests().size(), 1u) << c.path;
        EXPECT_EQ(server.Requests()[0].substr(0, server.Requests()[0].find("\r\n")), c.line);
    }
}

// The inputs are lowercase. A 200 is accepted only with the reason "ok", and a 201 only with
// "created". A 500 with "system busy" maps to kUploadBusy, and other status codes come back as
// their number. HTTP/1.0 is also accepted. Any other protocol, a status code that is not numeric,
// a missing status code, or an answer that is not HTTP gives kUploadBadReason.
TEST_F(UploadTest, AnswerCodes) {
    struct Case {
        const char *answer;
        int32_t code;
    } cases[] = {
        {"http/1.1 200 ok\r\n", kUploadOk},
        {"http/1.1 201 created\r\n", kUploadOk},
        {"http/1.1 200 fine\r\n", kUploadBadReason},
        {"http/1.1 201 made\r\n", kUploadBadReason},
        {"http/1.1 500 system busy\r\n", kUploadBusy},
        {"http/1.1 500 internal error\r\n", 500},
        {"http/1.1 404 not found\r\n", 404},
        {"http/1.0 200 ok\r\n", kUploadOk},
        {"http/1.0 201 created\r\n", kUploadOk},
        {"http/1.1 404\r\n", 404},              // no reason: an empty one
        {"http/1.1 200\r\n", kUploadBadReason}, // 200 without "ok"
        {"http/1.1 201\n\n", kUploadBadReason}, // bare line feeds
        {"<html>erreur interne</html>", kUploadBadReason},
        {"http/2 201 created\r\n", kUploadBadReason},
        {"http/1.1 20x ok\r\n", kUploadBadReason},
        {"http/1.1\r\n", kUploadBadReason},
        {"ok", kUploadBadReason},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UploadAnswerCode(c.answer), c.code) << c.answer;
}

// Each case gets a fresh server that runs one script. The mixed-case "System Busy" still maps to
// kUploadBusy, so the live path folds case before matching. A close with no answer and a reset
// both count as no connection.
TEST_F(UploadTest, CustomReasonsAndBrokenAnswersFromARawServer) {
    dir.Write("a.ov2", std::string(3000, 'a'));
    struct Case {
        NetScript script;
        int32_t code;
    } cases[] = {
        {{NetSend("HTTP/1.1 500 System Busy\r\n\r\n")}, kUploadBusy},
        {{NetSend("HTTP/1.1 200 Other\r\n\r\n")}, kUploadBadReason},
        {{NetSend("<html>Erreur interne</html>")}, kUploadBadReason},
        {{NetSend("HTTP/1.1 404\r\n\r\n")}, 404},
        {{}, kUploadNoConnection},           // closed without a word
        {{NetReset()}, kUploadNoConnection}, // reset
    };
    for (auto &c : cases) {
        NetScriptServer server({c.script});
        UploadJob job;
        job.host = "127.0.0.1:" + std::to_string(server.port());
        job.path = "/personal/pois";
        job.field = "file";
        job.file = dir.File("a.ov2");
        EXPECT_EQ(UploadFile(job), c.code);
    }
}

// Both files are refused with the same code, and the shared server must see no connection at all.
TEST_F(UploadTest, MissingOrEmptyFileIsRefusedBeforeConnecting) {
    NetScriptServer server({{NetSend("HTTP/1.1 200 OK\r\n\r\n")}});
    dir.Write("empty.ov2", "");
    for (const std::string &file : {dir.File("empty.ov2"), dir.File("missing.ov2")}) {
        UploadJob job;
        job.host = "127.0.0.1:" + std::to_string(server.port());
        job.path = "/personal/pois";
        job.field = "file";
        job.file = file;
        EXPECT_EQ(UploadFile(job), kUploadEmptyFile);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(UploadTest, FileThatShrinksWhileSentIsUnreadable) {
    // A unit that takes the connection but reads nothing yet: the upload stops once the socket's
    // buffers are full, part-way through the file.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address is all zeros apart from family and host, so the port is 0 and the kernel picks a
    // free one. getsockname then reads that port back for the job.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // With a backlog of 1, the kernel completes the client's connect with no accept, so the upload
    // can write until the socket buffers fill.
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string file = dir.File("big.ov2");
    dir.Write("big.ov2", "");
    // The file is sized with truncate rather than written, which gives 64 MiB of zeros without
    // using the disk space.
    ASSERT_EQ(::truncate(file.c_str(), 64 << 20), 0); // sparse: 64 MiB of zeros without the disk space

    UploadJob job;
    job.host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    job.path = "/personal/pois";
    job.field = "file";
    job.file = file;
    std::thread upload([&job] { UploadFile(job); });
    // Waits up to 200 × 10 ms = 2 s for the first progress, then a further 300 ms so that the
    // sender is blocked.
    for (int i = 0; i < 200 && job.percent.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // blocked on the full socket by now
    const int sentBefore = job.percent.load();
    EXPECT_GT(sentBefore, 0);
    EXPECT_LT(sentBefore, 100);
    // The file shrinks to zero while the sender is blocked, so its next read of the file comes up
    // short.
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    // The connection is accepted only now, and draining it until the client closes unblocks the
    // send so that the upload can notice the short file and finish.
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char buffer[65536];
    while (peer >= 0 && ::recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    upload.join();
    EXPECT_EQ(job.result.load(), kUploadFileUnreadable);
    if (peer >= 0) ::close(peer);
    ::close(listener);
}

// The file name is percent-encoded and joined to the folder with one slash. A 404 answer to a
// deletion gives kUploadBadReason, not 404. A name holding ".." is refused before connecting, so
// the first server sees only its one connection.
TEST_F(UploadTest, DeletionEncodesTheNameAndReadsTheAnswer) {
    NetScriptServer ok({{NetSend("HTTP/1.1 200 ok\r\n\r\n")}});
    const std::string host = "127.0.0.1:" + std::to_string(ok.port());
    EXPECT_EQ(DeleteOnDevice(host, "personal/pois", "Parkings Paris\r\n.ov2"), kUploadOk);
    const std::string line = ok.Requests()[0].substr(0, ok.Requests()[0].find("\r\n"));
    EXPECT_EQ(line, "DELETE /personal/pois/Parkings%20Paris%0D%0A.ov2 HTTP/1.1");

    NetScriptServer missing({{NetSend("HTTP/1.1 404 Not Found\r\n\r\n")}});
    EXPECT_EQ(DeleteOnDevice("127.0.0.1:" + std::to_string(missing.port()), "/personal/pois/", "x.ov2"),
              kUploadBadReason);
    EXPECT_EQ(DeleteOnDevice(host, "/personal/pois/", "../x.ov2"), kUploadBadReason);
    EXPECT_EQ(ok.connections(), 1);
}

// The three cases are a download that is not an archive, a zip holding only a text file, and a zip
// holding an .ov2 file. UploadZonePack returns 1 in each case, so only LastInstallSucceeded tells
// them apart.
TEST_F(UploadTest, ZonePackWithoutAFileTheUnitTakesIsNeitherSentNorRecorded) {
    ASSERT_TRUE(ziptest::MakeZip(dir.File("lisez-moi.zip"), {{"lisez-moi.txt", "x"}}));
    ASSERT_TRUE(ziptest::MakeZip(dir.File("zones.zip"), {{"Geomundo_Radars_Fixes.ov2", "r"}}));
    const struct {
        std::string archive;
        bool sent;
    } cases[] = {
        {"pas une archive", false},
        {ostest::ReadWholeFile(dir.File("lisez-moi.zip")), false},
        {ostest::ReadWholeFile(dir.File("zones.zip")), true},
    };
    // The device list starts empty, and one network device is added and selected as entry 1.
    ClearDevices();
    AddDevice();
    DeviceEntry(1).kind = kindNetwork;
    Devices().selectedDevice = 1;
    for (const auto &c : cases) {
        NetScriptServer site({{NetSend(NetResponse(c.archive))}});
        // An empty folder, no record yet; every upload taken.
        NetScriptServer unit({{NetSend("HTTP/1.1 201 Created\r\n\r\n")}});
        // GET of the folder returns an empty listing, any other GET (such as the record picture)
        // gets 404, and every upload gets 201. The int argument is not used.
        unit.ChooseScripts([](const std::string &request, int) {
            if (request.rfind("GET /personal/pois/ ", 0) == 0)
                return NetScript{NetSend("HTTP/1.1 200 OK\r\n\r\n<html><body></body></html>")};
            return NetScript{NetSend(request.rfind("GET ", 0) == 0 ? "HTTP/1.1 404 Not Found\r\n\r\n"
                                                                   : "HTTP/1.1 201 Created\r\n\r\n")};
        });
        Shell().networkLinkAddress = "127.0.0.1";
        Shell().networkDeviceAddress = "127.0.0.1:" + std::to_string(unit.port());
        ASSERT_EQ(UploadZonePack(site.Url("/zones.zip"), 1), 1);
        EXPECT_EQ(LastInstallSucceeded(), c.sent);
        if (c.sent) {
            // The record read, the folder read for the back-up, the archive, the record.
            ASSERT_EQ(unit.Requests().size(), 4u);
            // The record and folder reads use HTTP/1.0, while the upload after them uses HTTP/1.1.
            EXPECT_EQ(unit.Requests()[0].rfind("GET /personal/pois/geomundo_zdg.bmp HTTP/1.0\r\n", 0), 0u);
            EXPECT_EQ(unit.Requests()[1].rfind("GET /personal/pois/ HTTP/1.0\r\n", 0), 0u);
            EXPECT_EQ(unit.Requests()[2].rfind("POST /personal/pois HTTP/1.1\r\n", 0), 0u);
            // The fourth request uploads the record picture under the pack's name,
            // geomundo_zdg.bmp.
            EXPECT_NE(unit.Bodies()[3].find("filename=\"geomundo_zdg.bmp\""), std::string::npos);
        } else {
            EXPECT_EQ(unit.connections(), 0) << "no upload, no record";
            EXPECT_EQ(Installer().face.firstLine, "Auncun fichier temporaire décompressé");
            EXPECT_TRUE(Installer().face.isError);
        }
        // Every case, whether sent or refused, must leave no extracted files behind in the temps
        // folder.
        EXPECT_TRUE(ziptest::FilesBelow(dir.File("navikit/temps")).empty());
    }
    // Clears the device list again, so the added network device does not leak into later tests.
    ClearDevices();
}

// The list window's reads of the unit's records: bounded in size and in time, so that a unit that
// sends without end or trickles cannot hold the window.
TEST_F(UploadTest, DevicePackReadIsBoundedInSizeAndTime) {
    ASSERT_TRUE(BuildNetworkRecordPicture(dir.File("r.bmp"), "[USED] 1\r\n[FILE] a.ov2\r\n"));
    const std::string record = ostest::ReadWholeFile(dir.File("r.bmp"));
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(record.size()) + "\r\n\r\n";
    NetScript trickle{NetSend(head)};
    // Sends the record in chunks of size/20 + 1 bytes with a 100 ms pause before each, so about 20
    // pauses take around 2 s. For a 2000-byte record, that is 20 chunks of 101 bytes.
    for (std::size_t at = 0; at < record.size(); at += record.size() / 20 + 1) {
        trickle.push_back(NetPause(100));
        trickle.push_back(NetSend(record.substr(at, record.size() / 20 + 1)));
    }
    // The body is one byte beyond kNetworkRecordCap on top of the record itself, so even an answer
    // with a declared length must be refused.
    const std::string huge(kNetworkRecordCap + 1, 'x');
    const struct {
        const char *name;
        NetScript script;
        // A deadline of 0 means no deadline at all, as the "trickling, unbounded" case shows.
        int32_t deadlineMs;
        int read;
    } cases[] = {
        {"whole", {NetSend(head + record)}, 500, 1},
        {"trickling, unbounded", trickle, 0, 1},
        {"trickling past the deadline", trickle, 500, 0},
        {"beyond the cap", {NetSend(NetResponse(record + huge))}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NetScriptServer unit({c.script});
        Shell().networkDeviceAddress = "127.0.0.1:" + std::to_string(unit.port());
        ResetWebDevice();
        // As in the other lists here, entry 0 is an empty string, and the names start at index 1.
        WebDevice().DeviceFileList = {"", "a.ov2"};
        EXPECT_EQ(ReadDevicePackFiles("navipoi_a.db", DeviceReads{CurrentProxy(), nullptr, c.deadlineMs}),
                  c.read);
        // No folder is left under temps, whether the read succeeded, timed out or hit the cap.
        EXPECT_TRUE(os::FolderNames(dir.File("navikit/temps")).empty());
    }
}

// The attribute name matches without regard to case. The value runs to the quote just before the
// closing '>', so an inner quote is kept, and a missing attribute gives an empty string. In
// PercentDecode, an incomplete escape ("%2.") or a non-hex one ("%zz") stays as literal text.
TEST(HrefValue, TakesTheQuotedValue) {
    EXPECT_EQ(HrefValue("<a href=\"/personal/pois/a.ov2\">a.ov2</a>", "href"), "/personal/pois/a.ov2");
    EXPECT_EQ(HrefValue("<A HREF=\"x\"y.ov2\">", "href"), "x\"y.ov2");
    EXPECT_EQ(HrefValue("<a name=\"x\">", "href"), "");
    EXPECT_EQ(PercentDecode("Parkings%20Paris%2.ov2%zz"), "Parkings Paris%2.ov2%zz");
}

class StandInUnit : public UploadTest {
  protected:
    void SetUp() override {
        UploadTest::SetUp();
        ASSERT_TRUE(site.running());
        Shell().networkDeviceAddress = site.address();
        Shell().networkLinkAddress = "127.0.0.1";
        ResetWebDevice();
    }
    void Control(const std::string &path) {
        DownloadJob job;
        job.url = site.Url(path);
        job.toMemory = 1;
        ASSERT_EQ(DownloadUrl(job), kDownloadOk);
    }
    SiteServer site;
};

// Names are percent-decoded, favorites.ov2 is left out of the file list, and a name listed more
// than once is kept once.
TEST_F(StandInUnit, ListingDecodesNamesSkipsFavoritesAndRepeats) {
    Control("/_control/list-twice?on=1");
    ListWebFolder(DeviceUrl(kDevicePoiFolder));
    const auto &list = WebDevice().DeviceFileList;
    EXPECT_NE(std::find(list.begin(), list.end(), "Parkings Paris.ov2"), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), "favorites.ov2"), list.end());
    EXPECT_EQ(std::count(list.begin(), list.end(), "geomundo_zdg.bmp"), 1);
    // ListDeviceOv2 counts favorites.ov2 even though ListWebFolder skips it.
    ListDeviceOv2(DeviceUrl(kDevicePoiFolder));
    // Geomundo_Radars_Fixes, Parkings Paris, Stations_Service, protege_Parkings and favorites.ov2, which is
    // a POI file like the others here.
    EXPECT_EQ(WebDevice().deviceFileCount(), 5);
}

// The next request fails, so the first listing fails. After a failed listing, reading a stale pack
// record returns 0 but leaves its picture on the unit. Only after a good listing does the same
// read delete navipoi_ancien.bmp, while the valid pack stays the only one counted.
TEST_F(StandInUnit, StaleRecordIsDeletedOnlyAfterAGoodListing) {
    Control("/_control/fail?next=500");
    ListWebFolder(DeviceUrl(kDevicePoiFolder)); // fails
    EXPECT_EQ(ReadDevicePackFiles("navipoi_ancien.db"), 0);
    ListWebFolder(DeviceUrl(kDevicePoiFolder));
    EXPECT_NE(
        std::find(WebDevice().DeviceFileList.begin(), WebDevice().DeviceFileList.end(), "navipoi_ancien.bmp"),
        WebDevice().DeviceFileList.end());

    EXPECT_EQ(ReadDevicePackFiles("geomundo_zdg.db"), 1);
    ASSERT_EQ(WebDevice().devicePackCount(), 1);
    EXPECT_EQ(WebDevice().DevicePackList[1].files,
              (std::vector<std::string>{"", "Geomundo_Radars_Fixes.bmp", "Geomundo_Radars_Fixes.ov2"}));
    EXPECT_EQ(ReadDevicePackFiles("navipoi_ancien.db"), 0);
    EXPECT_EQ(WebDevice().devicePackCount(), 1);
    ListWebFolder(DeviceUrl(kDevicePoiFolder));
    EXPECT_EQ(
        std::find(WebDevice().DeviceFileList.begin(), WebDevice().DeviceFileList.end(), "navipoi_ancien.bmp"),
        WebDevice().DeviceFileList.end());
}

TEST_F(StandInUnit, NetworkRecordRoundTripAndRewrite) {
    ResetZip();
    Zip().ExtractedFiles = {"", "Radars.ov2", "Radars.bmp", "lisez-moi.txt"};
    // The previous file list starts with only its empty entry 0, so the read below must fill it.
    InstalledPack().previousFiles.assign(1, "");
    ASSERT_EQ(WriteNetworkPackRecord("navipoi_radars.db", 6, 0), kUploadOk);
    // A second write of the same record must replace the first, as the size check below shows.
    ASSERT_EQ(WriteNetworkPackRecord("navipoi_radars.db", 6, 0), kUploadOk);
    EXPECT_EQ(ReadNetworkPackRecord("navipoi_radars.db", 0), 1);
    EXPECT_EQ(InstalledPack().pack, "NaviKit-Installeur");
    EXPECT_EQ(InstalledPack().nums, "0");
    // lisez-moi.txt was extracted but is not recorded; only the .ov2 and .bmp files are.
    EXPECT_EQ(InstalledPack().previousFiles, (std::vector<std::string>{"", "Radars.ov2", "Radars.bmp"}));
    // One record after the picture, not two; the temporary picture is gone.
    DownloadJob job;
    job.url = site.Url("/personal/pois/navipoi_radars.bmp");
    job.toMemory = 0;
    job.file = dir.File("back.bmp");
    ASSERT_EQ(DownloadUrl(job), kDownloadOk);
    std::string bytes;
    ASSERT_TRUE(os::ReadWholeFile(job.file, bytes));
    // The downloaded picture is exactly the fixed picture size plus one encoded record text.
    EXPECT_EQ(bytes.size(), kRecordPictureSize + EncodeText(PackRecordText(6, 0, true)).size());
    EXPECT_EQ(os::FolderNames(dir.File("navikit/temps")).size(), 0u);

    // When no record exists, the result is the second argument: 1 gives 1 and 0 gives 0.
    EXPECT_EQ(ReadNetworkPackRecord("absent.db", 1), 1);
    EXPECT_EQ(ReadNetworkPackRecord("absent.db", 0), 0);
}

// The 4-byte little-endian size field at bytes 2 to 5 says where the image ends and the record
// begins. A size of 66, which is the whole 66-byte file, leaves no record. Setting the high byte
// puts the end far beyond the file, which is refused. A size of 10 gives the text that follows the
// first 10 bytes.
TEST(RecordPicture, SizeFieldIsBounded) {
    std::string picture = "BM" + std::string(4, '\0') + std::string(60, 'x');
    picture[2] = 66; // the image is the whole file: no record after it
    EXPECT_EQ(RecordTextOfPicture(picture), "");
    picture[2] = 0;
    picture[5] = '\xFF'; // far beyond the file
    EXPECT_EQ(RecordTextOfPicture(picture), "");
    picture[5] = 0;
    picture[2] = 10;
    EXPECT_EQ(RecordTextOfPicture(picture.substr(0, 10) + EncodeText("[USED] 1\r\n")), "[USED] 1\r\n");
}

} // namespace
