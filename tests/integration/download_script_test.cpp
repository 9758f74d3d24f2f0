// The client against a raw scripted server: malformed answers, early closes, stalls, redirects, stops.
#include "includes/include_download.h"
#include "net_script_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kOld = "previous complete file";

class DownloadScript : public testing::Test {
  protected:
    void SetUp() override {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        out_ = fs::path(testing::TempDir()) /
               ("download_script_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(out_);
        fs::create_directories(out_);
    }
    void TearDown() override { fs::remove_all(out_); }

    std::string Destination() const { return (out_ / "pack.zip").string(); }
    void PutOldDestination() const { std::ofstream(Destination(), std::ios::binary) << kOld; }
    static std::string ReadAll(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(out_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path out_;
};

struct BadAnswer {
    const char *name;
    NetScript script;
    int32_t result;
};

class DownloadBadAnswers : public DownloadScript, public testing::WithParamInterface<BadAnswer> {};

std::string Head(const std::string &lines) {
    return lines + "\r\n\r\n";
}

} // namespace

TEST_P(DownloadBadAnswers, FailWithTheirCodeAndKeepTheOldFile) {
    NetScriptServer server({GetParam().script});
    PutOldDestination();
    DownloadJob job;
    job.url = server.Url("/packs/pack.zip");
    job.file = Destination();
    EXPECT_EQ(DownloadUrl(job), GetParam().result);
    EXPECT_EQ(job.result.load(), GetParam().result);
    EXPECT_EQ(job.done.load(), 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"pack.zip"});
    EXPECT_EQ(ReadAll(Destination()), kOld);
    EXPECT_FALSE(DownloadErrorMessage(job.result, 1).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadBadAnswers,
    testing::Values(
        BadAnswer{"BrokenStatusLine", {NetSend("HTTP/1.1 deux-cents OK\r\n\r\nbody")}, kDownloadBadProtocol},
        BadAnswer{"Garbage", {NetSend("\x7f\x45LF garbage\n\n\x01\x02")}, kDownloadBadProtocol},
        BadAnswer{
            "Http2", {NetSend(Head("HTTP/2.0 200 OK\r\nContent-Length: 4") + "body")}, kDownloadBadProtocol},
        BadAnswer{"ZeroLength", {NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 0"))}, kDownloadZeroLength},
        BadAnswer{"NegativeLength",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: -4") + "body")},
                  kDownloadBadLength},
        BadAnswer{"UnreadableHugeLength",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 184467440737095516160") + "body")},
                  kDownloadBadLength},
        BadAnswer{"HugeLengthShortBody",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000") + "body")},
                  kDownloadIncomplete},
        BadAnswer{"ShortBody",
                  {NetSend(Head("HTTP/1.0 200 OK\r\nContent-Length: 100") + "only ten b")},
                  kDownloadIncomplete},
        BadAnswer{"NothingAtAll", {}, kDownloadIncomplete},
        BadAnswer{"ClosedInsideTheHead", {NetSend("HTTP/1.1 200 OK\r\nContent-Le")}, kDownloadIncomplete},
        BadAnswer{"HeadThenClose", {NetSend(Head("HTTP/1.1 200 OK\r\nServer: x"))}, kDownloadEmptyBody},
        BadAnswer{"LengthButNoBody",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 100"))},
                  kDownloadIncomplete},
        BadAnswer{
            "ChunkSizeNotHex",
            {NetSend(Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked") + "zz\r\ndata\r\n0\r\n\r\n")},
            kDownloadBadChunks},
        BadAnswer{"ChunkLongerThanAnnounced",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked") + "2\r\ndata\r\n0\r\n\r\n")},
                  kDownloadBadChunks},
        BadAnswer{"ChunksCutShort",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked") + "10\r\nonly part")},
                  kDownloadIncomplete},
        BadAnswer{"LastChunkMissing",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked") + "4\r\ndata\r\n")},
                  kDownloadIncomplete},
        BadAnswer{
            "CompressedCoding",
            {NetSend(Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked") + "4\r\ndata\r\n0\r\n\r\n")},
            kDownloadBadEncoding},
        BadAnswer{"NotFound", {NetSend(Head("HTTP/1.1 404 Not Found\r\nContent-Length: 3") + "404")}, 404},
        BadAnswer{"ServerError", {NetSend(Head("HTTP/1.0 500 Oops"))}, 500},
        BadAnswer{"ResetInsideTheBody",
                  {NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 100") + "ten bytes."), NetPause(100),
                   NetReset()},
                  kDownloadConnectFailed},
        BadAnswer{"LocationWithoutScheme",
                  {NetSend(Head("HTTP/1.1 302 Found\r\nLocation: www.example.com/x.zip"))},
                  kDownloadBadAddress},
        BadAnswer{"LocationToHttps",
                  {NetSend(Head("HTTP/1.1 301 Moved\r\nLocation: https://127.0.0.1/x.zip"))},
                  kDownloadBadAddress},
        BadAnswer{"RedirectLoop",
                  {NetSend(Head("HTTP/1.1 302 Found\r\nLocation: /packs/pack.zip"))},
                  kDownloadTooManyRedirects}),
    [](const testing::TestParamInfo<BadAnswer> &info) { return std::string(info.param.name); });

TEST_F(DownloadScript, RedirectLoopStopsAfterTenRedirects) {
    NetScriptServer server({{NetSend(Head("HTTP/1.1 302 Found\r\nlocation: /again"))}});
    DownloadJob job;
    job.url = server.Url("/start");
    job.toMemory = 1;
    EXPECT_EQ(DownloadUrl(job), kDownloadTooManyRedirects);
    EXPECT_EQ(server.connections(), 1 + kDownloadMaxRedirects);
}

TEST_F(DownloadScript, RequestLineHasThePathFormAndTheBareHost) {
    NetScriptServer server({{NetSend(NetResponse("ok"))}});
    DownloadJob job;
    job.url = server.Url("/dir/file.php?id=1&x=2");
    job.toMemory = 1;
    ASSERT_EQ(DownloadUrl(job), 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET /dir/file.php?id=1&x=2 HTTP/1.0\r\n"
                                    "Host: 127.0.0.1\r\n"
                                    "User-Agent: NaviKit/3.x.x\r\n"
                                    "Accept-Language: fr-FR\r\n"
                                    "Connection: Close\r\n\r\n");
}

TEST_F(DownloadScript, RedirectIsFollowedWithAnyLetterCaseAndAZeroLengthBody) {
    NetScriptServer server(
        {{NetSend(Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLOCATION: /new/pack.zip"))},
         {NetSend(NetResponse("the pack"))}});
    DownloadJob job;
    job.url = server.Url("/old/pack.zip");
    job.file = Destination();
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_EQ(job.url, server.Url("/new/pack.zip"));
    EXPECT_EQ(ReadAll(Destination()), "the pack");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].rfind("GET /new/pack.zip HTTP/1.0\r\n", 0), 0u);
}

TEST_F(DownloadScript, HeadEndingExactlyAtAReadBoundaryIsFollowedByItsBody) {
    // The head ends exactly where a read ends (4 KiB sent alone); the body comes in a later read.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nX-Pad: ";
    head += std::string(4096 - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(head.size(), 4096u);
    NetScriptServer server({{NetSend(head), NetPause(300), NetSend("late body")}});
    DownloadJob job;
    job.url = server.Url("/x");
    job.toMemory = 1;
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_EQ(job.text, "late body");
}

TEST_F(DownloadScript, HeadAndBodyInManySmallPiecesComeTogether) {
    std::string answer = NetResponse(std::string(10000, 'z'));
    NetScript script;
    for (std::size_t at = 0; at < answer.size(); at += 7) {
        script.push_back(NetSend(answer.substr(at, 7)));
        if (at < 200) script.push_back(NetPause(2));
    }
    NetScriptServer server({script});
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_EQ(ReadAll(Destination()), std::string(10000, 'z'));
}

TEST_F(DownloadScript, BytesBeyondTheAnnouncedLengthAreNotKept) {
    NetScriptServer server(
        {{NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 6") + "abcdefEXTRA"), NetStall()}});
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    ASSERT_EQ(DownloadUrl(job), 0); // ends at the announced length, without waiting for the close
    EXPECT_EQ(ReadAll(Destination()), "abcdef");
}

TEST_F(DownloadScript, MemoryModeRefusesABodyAnnouncedBeyondItsCap) {
    NetScriptServer server(
        {{NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMemoryBodyCap + 1)) + "x")}});
    DownloadJob job;
    job.url = server.Url("/x");
    job.toMemory = 1;
    EXPECT_EQ(DownloadUrl(job), kDownloadNoMemory);
    EXPECT_TRUE(job.text.empty());
}

// A caller's size cap: a body announced larger, or running past it without a length, is refused and
// the earlier file stays; a body of exactly the cap is kept.
TEST_F(DownloadScript, BodyLargerThanTheCallersCapIsRefused) {
    const struct {
        const char *what;
        NetScript script;
        int32_t result;
    } cases[] = {
        {"announced",
         {NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 11") + "0123456789A")},
         kDownloadTooLarge},
        {"no length", {NetSend(Head("HTTP/1.0 200 OK") + "01234"), NetSend("56789A")}, kDownloadTooLarge},
        {"chunked",
         {NetSend(Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked") + "6\r\n012345\r\n"),
          NetSend("5\r\n6789A\r\n0\r\n\r\n")},
         kDownloadTooLarge},
        {"exactly the cap", {NetSend(Head("HTTP/1.0 200 OK") + "0123456789")}, kDownloadOk},
    };
    for (const auto &c : cases) {
        for (const bool memory : {false, true}) {
            PutOldDestination();
            NetScriptServer server({c.script});
            DownloadJob job;
            job.url = server.Url("/x");
            job.file = Destination();
            job.toMemory = memory ? 1 : 0;
            job.maxBody = 10;
            EXPECT_EQ(DownloadUrl(job), c.result) << c.what << (memory ? " in memory" : "");
            const std::string kept = memory ? job.text : ReadAll(Destination());
            EXPECT_EQ(kept, c.result == kDownloadOk ? "0123456789" : memory ? "" : kOld) << c.what;
            EXPECT_EQ(Files().size(), 1u) << c.what << ": no temporary file left";
        }
    }
    EXPECT_EQ(DownloadErrorMessage(kDownloadTooLarge, 1),
              "Fichier reçu trop volumineux, téléchargement abandonné...");
}

TEST_F(DownloadScript, WithoutContentLengthThePercentageStaysZeroAndNoTimeIsEstimated) {
    NetScript script{NetSend(Head("HTTP/1.0 200 OK\r\nContent-Type: application/zip"))};
    for (int i = 0; i < 14; ++i) {
        script.push_back(NetSend(std::string(50000, 'b')));
        script.push_back(NetPause(100));
    }
    NetScriptServer server({script});
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    std::thread worker([&] { DownloadUrl(job); });
    bool sawData = false;
    while (!job.done.load()) {
        if (job.received.load() > 0) sawData = true;
        EXPECT_EQ(job.percent.load(), 0);
        EXPECT_EQ(job.remaining.load(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    EXPECT_TRUE(sawData);
    ASSERT_EQ(job.result.load(), 0);
    EXPECT_EQ(job.percent.load(), 0);
    EXPECT_EQ(job.total.load(), 0);
    EXPECT_GE(job.speed.load(), 1);
    EXPECT_EQ(fs::file_size(Destination()), 14u * 50000u);
}

TEST_F(DownloadScript, ProgressIsVisibleFromAnotherThread) {
    NetScript script{NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 400000"))};
    for (int i = 0; i < 8; ++i) {
        script.push_back(NetSend(std::string(50000, 'c')));
        script.push_back(NetPause(80));
    }
    NetScriptServer server({script});
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    std::thread worker([&] { DownloadUrl(job); });
    int lastPercent = 0;
    bool sawMiddle = false;
    while (!job.done.load()) {
        int percent = job.percent.load();
        EXPECT_GE(percent, lastPercent);
        EXPECT_LE(percent, 100);
        if (percent > 0 && percent < 100) sawMiddle = true;
        lastPercent = percent;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    EXPECT_EQ(job.result.load(), 0);
    EXPECT_TRUE(sawMiddle);
    EXPECT_EQ(job.percent.load(), 100);
    EXPECT_EQ(job.total.load(), 400000);
}

TEST_F(DownloadScript, StopClosesTheConnectionAndRemovesTheTemporaryFile) {
    NetScriptServer server(
        {{NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 1000000") + std::string(100000, 's')),
          NetStall()}});
    PutOldDestination();
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    std::thread worker([&] { DownloadUrl(job); });
    while (job.received.load() < 100000 && !job.done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Files().size(), 2u); // the destination and the temporary file beside it
    job.RequestStop();
    worker.join();
    EXPECT_EQ(job.result.load(), kDownloadStopped);
    EXPECT_EQ(Files(), std::vector<std::string>{"pack.zip"});
    EXPECT_EQ(ReadAll(Destination()), kOld);
}

TEST_F(DownloadScript, SilentServerTimesOut) {
    NetScriptServer server({{NetStall()}});
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    EXPECT_EQ(DownloadUrl(job), kDownloadTimeout);
    EXPECT_TRUE(Files().empty());
}

TEST_F(DownloadScript, ServerFallingSilentInsideTheBodyTimesOut) {
    NetScriptServer server({{NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 50") + "half"), NetStall()}});
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    EXPECT_EQ(DownloadUrl(job), kDownloadTimeout);
    EXPECT_TRUE(Files().empty());
}

TEST_F(DownloadScript, DestinationFolderMissingGivesTheFileError) {
    NetScriptServer server({{NetSend(NetResponse("content"))}});
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = (out_ / "missing-folder" / "pack.zip").string();
    EXPECT_EQ(DownloadUrl(job), kDownloadFileError);
    EXPECT_EQ(DownloadErrorMessage(kDownloadFileError, 1), "Le fichier en local ne peut être créé.");
}

TEST_F(DownloadScript, ClosedPortGivesTheConnectionError) {
    uint16_t port = 0;
    {
        NetScriptServer server({});
        port = server.port();
    }
    DownloadJob job;
    job.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    job.toMemory = 1;
    EXPECT_EQ(DownloadUrl(job), kDownloadConnectFailed);
}

TEST_F(DownloadScript, AddressThatIsNotHttpFailsAtOnce) {
    DownloadJob job;
    job.url = "https://127.0.0.1/x";
    job.toMemory = 1;
    EXPECT_EQ(DownloadUrl(job), kDownloadBadAddress);
}

TEST_F(DownloadScript, ChunkedBodyIsSavedWithoutItsFraming) {
    // Sizes in either case, an extension, a trailer, a Content-Length to ignore, binary data.
    const std::string data = std::string("PK\x03\x04", 4) + std::string(3000, '\0') + "end";
    std::string framed;
    framed += "4;name=value\r\n" + data.substr(0, 4) + "\r\n";
    framed += "bB8\r\n" + data.substr(4, 3000) + "\r\n";
    framed += "3\r\n" + data.substr(3004) + "\r\n0\r\nX-Trailer: 1\r\n\r\n";
    const std::string answer =
        Head("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: Chunked") + framed;
    // Whole, and cut into pieces that split sizes, line ends and data.
    for (std::size_t piece : {answer.size(), std::size_t{1}, std::size_t{3}, std::size_t{700}}) {
        NetScript script;
        for (std::size_t at = 0; at < answer.size(); at += piece) {
            script.push_back(NetSend(answer.substr(at, piece)));
            if (piece < 10 && at < 120) script.push_back(NetPause(1));
        }
        script.push_back(NetStall()); // the last chunk ends the transfer, not the close
        NetScriptServer server({script});
        DownloadJob job;
        job.url = server.Url("/pack.zip");
        job.file = Destination();
        ASSERT_EQ(DownloadUrl(job), 0) << piece;
        EXPECT_EQ(ReadAll(Destination()), data) << piece;
        EXPECT_EQ(job.received.load(), static_cast<int64_t>(data.size()));
    }
}

TEST_F(DownloadScript, DownloadedFileHasTheUsersUsualPermissions) {
    NetScriptServer server({{NetSend(NetResponse("content"))}});
    const mode_t previous = ::umask(022);
    DownloadJob job;
    job.url = server.Url("/x");
    job.file = Destination();
    const int32_t result = DownloadUrl(job);
    ::umask(previous);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(fs::status(Destination()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(DownloadScript, StaleTransferFilesAreRemovedAndNothingElse) {
    const fs::path elsewhere = out_ / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "target.part-AAAAAA") << "not ours to delete";
    const fs::path temps = out_ / "temps";
    fs::create_directories(temps);
    for (const char *name : {"pack.zip.part-Ab12Cd", "voix.ogg.part-zzzzzz", "carte.zip.part48213"})
        std::ofstream(temps / name) << "left by a killed transfer";
    for (const char *name :
         {"pack.zip", "notes.part-1", "tthome.bif", ".part-abcdef", "plan.part", "a.partie"})
        std::ofstream(temps / name) << "kept";
    fs::create_symlink(elsewhere / "target.part-AAAAAA", temps / "link.part-BBBBBB");

    RemoveStaleTransferFiles(temps.string() + "/");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(temps))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".part-abcdef", "a.partie", "link.part-BBBBBB", "notes.part-1",
                                              "pack.zip", "plan.part", "tthome.bif"}));
    EXPECT_TRUE(fs::exists(elsewhere / "target.part-AAAAAA"));
    RemoveStaleTransferFiles((out_ / "missing").string()); // no folder: nothing happens
}

TEST_F(DownloadScript, BodyBeyondTheJobsCapFailsAndWritesNothing) {
    const std::string body(5000, 'z');
    const struct {
        const char *name;
        std::string answer;
        uint8_t toMemory;
    } cases[] = {
        {"announced, file", NetResponse(body), 0},
        {"announced, memory", NetResponse(body), 1},
        {"until the close", Head("HTTP/1.0 200 OK") + body, 0},
        {"chunked",
         Head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked") + "1388\r\n" + body + "\r\n0\r\n\r\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutOldDestination();
        NetScriptServer server({{NetSend(c.answer)}});
        DownloadJob job;
        job.url = server.Url("/record.bmp");
        job.file = Destination();
        job.toMemory = c.toMemory;
        job.maxBody = 4999;
        EXPECT_EQ(DownloadUrl(job), kDownloadTooLarge);
        EXPECT_TRUE(job.text.empty());
        EXPECT_EQ(Files(), std::vector<std::string>{"pack.zip"});
        EXPECT_EQ(ReadAll(Destination()), kOld);
        // At the cap exactly, the same answer is taken whole.
        NetScriptServer again({{NetSend(c.answer)}});
        job.url = again.Url("/record.bmp");
        job.maxBody = 5000;
        ASSERT_EQ(DownloadUrl(job), kDownloadOk);
        EXPECT_EQ(c.toMemory ? job.text : ReadAll(Destination()), body);
    }
    EXPECT_FALSE(DownloadErrorMessage(kDownloadTooLarge, 1).empty());
    EXPECT_EQ(DownloadErrorMessage(kDownloadTooLarge, 1).find("Erreur inconnue"), std::string::npos);
}

TEST_F(DownloadScript, DeadlineEndsAServerThatTricklesForever) {
    // One byte every 100 ms: each read sees data well within the no-data time-out, so only the
    // overall deadline can end it.
    NetScript trickle{NetSend(Head("HTTP/1.1 200 OK\r\nContent-Length: 60"))};
    for (int i = 0; i < 60; ++i) {
        trickle.push_back(NetPause(100));
        trickle.push_back(NetSend("t"));
    }
    for (const bool bounded : {true, false}) {
        SCOPED_TRACE(bounded);
        NetScriptServer server({trickle});
        DownloadJob job;
        job.url = server.Url("/record.bmp");
        job.file = Destination();
        job.deadlineMs = bounded ? 1000 : 0;
        EXPECT_EQ(DownloadUrl(job), bounded ? kDownloadTimeout : kDownloadOk);
        EXPECT_EQ(fs::exists(Destination()), !bounded);
    }
}
