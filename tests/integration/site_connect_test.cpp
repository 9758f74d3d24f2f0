// The community services against the navikit-site stand-in: start-up loads, login, polls, and a
// dead site.
#include "includes/include_connect.h"
#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "site_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

namespace {

namespace fs = std::filesystem;

// Sends a raw request to the stand-in and returns the whole answer (it closes the connection).
std::string RawExchange(int port, const std::string &request) {
    // RawExchange connects to the loopback port and sends the whole request in one send; a refused
    // connection or a partial send leaves the answer empty.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        ssize_t got;
        // Reading stops only when the peer closes or recv fails, so requests must carry
        // Connection: close or this waits on the open connection.
        while ((got = recv(fd, chunk, sizeof chunk, 0)) > 0)
            answer.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return answer;
}

// A private config home (registry stand-in) and the stand-in site for each test.
class SiteConnect : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/navikit-site-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // XDG_CONFIG_HOME is pointed at the temporary folder before the resets, so each test's
        // configuration lives in its own folder.
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        ResetSiteData();
        ResetConfiguration();
        ASSERT_TRUE(server_.running());
        server_.UseForServices();
    }
    void TearDown() override {
        // Both resets run again so site data and settings left by one test never reach the next;
        // the error_code overload keeps a failed removal from throwing.
        ResetSiteData();
        ResetConfiguration();
        std::error_code error;
        fs::remove_all(home_, error);
    }

    // Waits for the polling workers and applies what they brought back.
    static void FinishWorkers() {
        // Waits at most 200 times 50 ms, about ten seconds, then collects the results whether or
        // not both workers have ended.
        for (int i = 0; i < 200 && (ForumWorkerRunning() || ZoneWorkerRunning()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CollectSiteWorkers();
    }

    // Fetch downloads into the same file for every call, overwriting it. A failed download is
    // recorded by EXPECT_EQ and still returns whatever the file holds, possibly nothing.
    std::string Fetch(const std::string &url) {
        DownloadJob job;
        job.url = url;
        job.file = home_ + "/fetched";
        EXPECT_EQ(DownloadUrl(job), 0) << url;
        std::string bytes;
        if (FILE *file = std::fopen(job.file.c_str(), "rb")) {
            char chunk[8192];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
                bytes.append(chunk, got);
            std::fclose(file);
        }
        return bytes;
    }

    // home_ is declared before server_, and gtest builds the fixture before SetUp, so the server
    // is already started when SetUp checks running().
    std::string home_;
    SiteServer server_;
};

TEST_F(SiteConnect, StartUpFillsSiteData) {
    ASSERT_TRUE(LoadSiteInformation());
    const SiteData &site = Site();
    EXPECT_GE(site.poiPackCount(), 3);
    // Both pack lists are read at indexes 1 to the count, as every list of SiteData is in these
    // tests, so they must be the same size.
    ASSERT_EQ(site.poiPackInfos.size(), site.poiPacks.size());
    for (int n = 1; n <= site.poiPackCount(); ++n) {
        EXPECT_EQ(DateToDayNumber(site.poiPackInfos[n].date) > 0, true) << site.poiPacks[n].name;
        EXPECT_GT(NumberValue(site.poiPackInfos[n].count), 0) << site.poiPacks[n].name;
        EXPECT_EQ(site.poiPackInfos[n].Variant(1).archive.rfind(server_.Url("/"), 0), 0u);
    }
    for (int v = 1; v <= 3; ++v)
        EXPECT_EQ(site.zonePack.Variant(v).archive.rfind(server_.Url("/"), 0), 0u) << v;
    EXPECT_FALSE(site.zonePack.comment.empty());
    EXPECT_EQ(site.zonePack.vipArchive, server_.Url("/packs/zones/zones_vip.zip"));
    EXPECT_GT(DateToDayNumber(site.zonePack.vipDate), 20200101);
    EXPECT_GT(site.quickFixReferenceTime, 1600000000);
    bool chips[3] = {false, false, false};
    for (int n = 1; n <= site.serialModelCount(); ++n) {
        EXPECT_EQ(site.serialModels[n].serialPrefix.size(), 2u);
        // gpsChip is clamped into 0..2 before it is used as an index, so an out-of-range value
        // counts as 0 or 2 instead of writing past the array.
        chips[std::clamp(site.serialModels[n].gpsChip, 0, 2)] = true;
    }
    // The serial models must include at least one model with chip 1 and one with chip 2.
    EXPECT_TRUE(chips[1] && chips[2]);
    EXPECT_GE(site.voiceCount(), 2);
    EXPECT_GE(site.iconCount(), 2);
    EXPECT_GE(site.linkCount(), 2);
    // The program's own link check accepts the stand-in's addresses.
    bool trusted = false;
    for (int n = 1; n <= site.acceptedSiteCount(); ++n)
        trusted = trusted || site.acceptedSites[n] == server_.address();
    EXPECT_TRUE(trusted);
}

TEST_F(SiteConnect, ContentFilesAreRealFormats) {
    ASSERT_TRUE(LoadSiteConfiguration());
    LoadPoiPackDescriptions();
    const SiteData &site = Site();

    // The first POI pack's first variant is downloaded whole and opened from memory.
    const std::string zipBytes = Fetch(site.poiPackInfos[1].Variant(1).archive);
    zip_error_t error;
    zip_error_init(&error);
    // The last argument 0 leaves the buffer with zipBytes, which outlives the archive until
    // zip_close.
    zip_source_t *source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    ASSERT_NE(source, nullptr);
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    int ov2 = 0, bmp = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ov2") {
            ++ov2;
            zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            ASSERT_NE(file, nullptr);
            unsigned char head[5] = {};
            ASSERT_EQ(zip_fread(file, head, 5), 5);
            zip_fclose(file);
            EXPECT_EQ(head[0], 2); // simple POI record
            // Bytes 1 and 2, taken low byte first, form the number that must exceed 14.
            EXPECT_GT(head[1] | head[2] << 8, 14);
        }
        // A bool adds 0 or 1, so only the numbers of .ov2 and .bmp entries are compared, not their
        // names.
        bmp += name.size() > 4 && name.substr(name.size() - 4) == ".bmp";
    }
    zip_close(archive);
    EXPECT_GT(ov2, 0);
    EXPECT_EQ(ov2, bmp);

    // Each file is checked by its signature: OggS for Ogg; for PNG, bytes 1 to 3, because byte 0
    // of the signature is not a letter; MSCF for a cabinet.
    EXPECT_EQ(Fetch(site.voices[1].soundUrl).substr(0, 4), "OggS");
    EXPECT_EQ(Fetch(site.voices[1].previewUrl).substr(1, 3), "PNG");
    const std::string icon = Fetch(site.icons[1].previewUrl);
    // The icon's byte count must match the preview size the site announces.
    EXPECT_EQ(static_cast<int>(icon.size()), site.icons[1].previewSize);
    EXPECT_EQ(Fetch(SiteUrl(kPackPicturePath + site.poiPacks[1].imageFile)).substr(1, 3), "PNG");
    EXPECT_EQ(
        Fetch(ServiceUrl(Service::Ephemeris,
                         "/download/Ephemeris.cab?type=ephemeris&eeProvider=SiRFStarIII&devicecode=WK1"))
            .substr(0, 4),
        "MSCF");
}

TEST_F(SiteConnect, DeviceReferencingFormShowsTheUnknownDevice) {
    // %20 decodes to a space and %3C %3E to a b tag, so the form must echo the unknown type and
    // escape the serial.
    const std::string page =
        Fetch(SiteUrl("/software/navikit_v3/referencer_gps.php?type=GO%20999&serial=ZZ1%3Cb%3E"));
    EXPECT_NE(page.find("value=\"GO 999\""), std::string::npos);
    EXPECT_NE(page.find("ZZ1&lt;b&gt;"), std::string::npos) << "request values are escaped";
}

TEST_F(SiteConnect, DemoLoginFillsTheAccount) {
    ASSERT_TRUE(LoginUser("demo", "demo"));
    const Settings &settings = CurrentSettings();
    EXPECT_EQ(settings.user, "demo");
    EXPECT_EQ(settings.password, "demo");
    EXPECT_EQ(settings.userId, "1001");
    EXPECT_EQ(settings.memberTitle, "Membre d'honneur");
    EXPECT_EQ(RankName(settings.rankLevel), "Membre VIP");
    EXPECT_TRUE(Site().loginSucceeded);
}

TEST_F(SiteConnect, RefusedLoginKeepsTheAccountEmpty) {
    // A refused password completes the exchange (lastLoginCompleted true) without a login; an
    // empty user name fails before anything is sent, so the flag is false.
    EXPECT_FALSE(LoginUser("demo", "mauvais"));
    EXPECT_TRUE(Site().lastLoginCompleted);
    EXPECT_FALSE(Site().loginSucceeded);
    EXPECT_TRUE(CurrentSettings().userId.empty());
    EXPECT_FALSE(LoginUser("", "demo")); // nothing is sent
    EXPECT_FALSE(Site().lastLoginCompleted);
}

TEST_F(SiteConnect, PollsFillForumAndMessages) {
    // All three watches are on, so each step of the forum timer has work to start.
    CurrentSettings().watchTopics = 1;
    CurrentSettings().watchMembers = 1;
    CurrentSettings().watchPrivateMessages = 1;
    ASSERT_TRUE(LoginUser("demo", "demo"));

    OnForumPollTimer(); // step 1: forum status
    FinishWorkers();
    EXPECT_GT(Site().topicCount(), 0);
    EXPECT_GT(Site().onlineUserCount(), 0);
    EXPECT_EQ(Site().newTopicCount, 0); // the first list is only stored
    // A topic's link must carry a #p anchor.
    EXPECT_NE(Site().topics[1].link.find("#p"), std::string::npos);

    OnForumPollTimer(); // step 2: private messages of user 1001
    FinishWorkers();
    EXPECT_GE(Site().messageCount, 2);
    // On the first poll every message counts as still to be announced.
    EXPECT_EQ(Site().messagesToAnnounce, Site().messageCount);

    OnForumPollTimer(); // step 3: back to 0, nothing started
    EXPECT_FALSE(ForumWorkerRunning());

    // The zone refresh runs after the login; without one it starts nothing (next test).
    OnZoneRefreshTimer();
    FinishWorkers();
    EXPECT_FALSE(Site().zonePack.date.empty());
    EXPECT_FALSE(Site().zonePack.vipArchive.empty());
}

TEST_F(SiteConnect, ZoneRefreshWaitsForALogin) {
    OnZoneRefreshTimer();
    EXPECT_FALSE(ZoneWorkerRunning());
    // FinishWorkers still runs, so the empty date shows that nothing was collected either.
    FinishWorkers();
    EXPECT_TRUE(Site().zonePack.date.empty());
}

TEST_F(SiteConnect, NetworkNavigatorSettings) {
    DownloadJob job;
    job.url = server_.Url("/mpnd/settings");
    // toMemory keeps the answer in job.text instead of a file.
    job.toMemory = 1;
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_NE(job.text.find("total=\""), std::string::npos);
    EXPECT_NE(job.text.find("avail=\""), std::string::npos);
    EXPECT_NE(job.text.find("key=\"device_serial\" value=\""), std::string::npos);
}

TEST_F(SiteConnect, NetworkNavigatorFolders) {
    // The multipart body is built by hand: each part opens with -- and the boundary, the closing
    // line adds a final --, and Content-Length must be the exact size of part.
    const std::string boundary = "---------------------------0123456789a";
    const std::string part = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Essai.ov2\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\nPOI!\r\n--" +
                             boundary + "--\r\n";
    const std::string upload = "POST /personal/pois HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: multipart/form-data; boundary=" +
                               boundary + "\r\nContent-Length: " + std::to_string(part.size()) +
                               "\r\nConnection: close\r\n\r\n" + part;
    EXPECT_EQ(RawExchange(server_.port(), upload).rfind("HTTP/1.1 201 Created", 0), 0u);

    DownloadJob job;
    job.url = server_.Url("/personal/pois/");
    job.toMemory = 1;
    ASSERT_EQ(DownloadUrl(job), 0);
    EXPECT_NE(job.text.find("href=\"/personal/pois/Essai.ov2\">"), std::string::npos);
    EXPECT_NE(job.text.find("href=\"/personal/pois/favorites.ov2\">"), std::string::npos);

    const std::string remove = "DELETE /personal/pois/Essai.ov2 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Length: 0\r\nConnection: close\r\n\r\n";
    // The same DELETE is sent twice: the first removes the file, the second finds nothing and gets
    // 404.
    EXPECT_EQ(RawExchange(server_.port(), remove).rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_EQ(RawExchange(server_.port(), remove).rfind("HTTP/1.1 404", 0), 0u);
}

} // namespace

TEST_F(SiteConnect, SavedPasswordSurvivesLogoutAndLogin) {
    // "+" and "%41" mean something to URL decoding; the password must come back as typed.
    const std::string password = "a+b%41 c";
    ASSERT_TRUE(LoginUser("plus", password));
    EXPECT_EQ(CurrentSettings().password, password);
    // With savePassword set, the written file must hold the password, since it is read back after
    // the resets.
    CurrentSettings().savePassword = 1;
    const std::string path = home_ + "/geomundo_navikit.cnf";
    ASSERT_TRUE(WriteConfiguration(path));

    // Both resets leave the values read next coming from the file alone.
    ResetSiteData();
    ResetConfiguration();
    ASSERT_TRUE(ReadConfiguration(path));
    EXPECT_EQ(CurrentSettings().user, "plus");
    EXPECT_EQ(CurrentSettings().password, password);
    EXPECT_TRUE(LoginUser(CurrentSettings().user, CurrentSettings().password));
}

TEST_F(SiteConnect, AnAccountForEveryRank) {
    const struct {
        const char *login;
        const char *rank;
    } accounts[] = {{"membre", "Membre"},
                    {"demo", "Membre VIP"},
                    {"moderateur", "Modérateur"},
                    {"developpeur", "Développeur"},
                    {"admin", "Administrateur"}};
    for (const auto &account : accounts) {
        // The configuration is reset per account so one account's id and rank cannot pass for the
        // next one's.
        ResetConfiguration();
        ASSERT_TRUE(LoginUser(account.login, account.login)) << account.login;
        EXPECT_EQ(RankName(CurrentSettings().rankLevel), account.rank) << account.login;
        EXPECT_FALSE(CurrentSettings().userId.empty()) << account.login;
    }
}

TEST_F(SiteConnect, PrivateMessageCountGoesDownToNothingAndUpAgain) {
    CurrentSettings().watchTopics = 0;
    CurrentSettings().watchMembers = 0;
    CurrentSettings().watchPrivateMessages = 1;
    ASSERT_TRUE(LoginUser("demo", "demo"));
    // The timer's second step is the private-message poll; the site's answer is set for each round.
    auto pollWith = [this](int count) {
        EXPECT_EQ(Fetch(server_.Url("/control/messages?user_id=1001&count=" + std::to_string(count))),
                  std::to_string(count) + "\n");
        OnForumPollTimer(); // forum status: switched off
        OnForumPollTimer(); // private messages
        FinishWorkers();
        OnForumPollTimer(); // back to the start
    };
    pollWith(3);
    EXPECT_EQ(Site().messageCount, 3);
    EXPECT_EQ(Site().messagesToAnnounce, 3);
    // Clearing it here makes each later value depend only on what the next poll sets.
    Site().messagesToAnnounce = 0; // shown
    pollWith(0);                   // the user read them all: the site answers with an empty body
    EXPECT_EQ(Site().messageCount, 0);
    EXPECT_EQ(Site().messagesToAnnounce, 0);
    pollWith(1); // one new message is announced
    EXPECT_EQ(Site().messageCount, 1);
    EXPECT_EQ(Site().messagesToAnnounce, 1);
}

TEST_F(SiteConnect, ZonePackMadeNewerWhileTheSiteRuns) {
    RefreshDangerZones();
    const int32_t standard = DateToDayNumber(Site().zonePack.date);
    const int32_t vip = DateToDayNumber(Site().zonePack.vipDate);
    ASSERT_GT(standard, 0);
    Fetch(server_.Url("/control/zones?newer=vip"));
    RefreshDangerZones();
    EXPECT_GT(DateToDayNumber(Site().zonePack.vipDate), vip);
    EXPECT_EQ(CurrentZoneDate(Site()), Site().zonePack.vipDate);
    // latestZoneDate must be the newer of the two dates read before the VIP pack was made newer.
    EXPECT_EQ(DateToDayNumber(Site().latestZoneDate), std::max(standard, vip));
    // Two calls must be enough to make the standard pack newer than the VIP one, which was made
    // newer once.
    Fetch(server_.Url("/control/zones?newer=standard"));
    Fetch(server_.Url("/control/zones?newer=standard"));
    RefreshDangerZones();
    EXPECT_GT(DateToDayNumber(Site().zonePack.date), DateToDayNumber(Site().zonePack.vipDate));
}
