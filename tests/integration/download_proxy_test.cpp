// The client through a proxy: configuration checks, the request it sends, and proxy failures.
#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "net_script_server.h"

#include <gtest/gtest.h>

namespace {

class DownloadProxy : public testing::Test {
  protected:
    void SetUp() override { ResetConfiguration(); }
    void TearDown() override { ResetConfiguration(); }

    static void UseProxy(const std::string &host, int port, const std::string &user = "",
                         const std::string &password = "") {
        ProxySettings &proxy = CurrentProxy();
        proxy.useProxy = 1;
        proxy.proxyServer = host;
        proxy.proxyPort = port;
        proxy.proxyUser = user;
        proxy.proxyPassword = password;
    }
    static int32_t Fetch(const std::string &url, DownloadJob &job) {
        job.url = url;
        job.toMemory = 1;
        return DownloadUrl(job);
    }
};

} // namespace

TEST_F(DownloadProxy, RequestKeepsThePathFormAndCarriesTheCredential) {
    NetScriptServer proxy({{NetSend(NetResponse("via proxy"))}});
    UseProxy("127.0.0.1", proxy.port(), "membre", "secret");
    DownloadJob job;
    // The site's host is never resolved: the connection goes to the proxy.
    ASSERT_EQ(Fetch("http://site.geomundo.invalid:8080/files/list.php?cat=2&p=1", job), 0);
    EXPECT_EQ(job.text, "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0], "GET /files/list.php?cat=2&p=1 HTTP/1.0\r\n"
                                   "Proxy-Authorization: Basic bWVtYnJlOnNlY3JldA==\r\n"
                                   "Host: site.geomundo.invalid\r\n"
                                   "User-Agent: NaviKit/3.x.x\r\n"
                                   "Accept-Language: fr-FR\r\n"
                                   "Connection: Close\r\n\r\n");
}

TEST_F(DownloadProxy, CredentialIsTheWindows1252BytesOfUserAndPassword) {
    NetScriptServer proxy({{NetSend(NetResponse("ok"))}});
    UseProxy("127.0.0.1", proxy.port(), "élève", "mot€");
    DownloadJob job;
    ASSERT_EQ(Fetch("http://site.invalid/x", job), 0);
    std::string expected = Base64Encode("\xe9l\xe8ve:mot\x80");
    EXPECT_NE(proxy.Requests()[0].find("Proxy-Authorization: Basic " + expected + "\r\n"), std::string::npos);
}

TEST_F(DownloadProxy, WithoutBothNameAndPasswordTheCredentialIsEmpty) {
    NetScriptServer proxy({{NetSend(NetResponse("ok"))}});
    UseProxy("127.0.0.1", proxy.port(), "membre", "");
    DownloadJob job;
    ASSERT_EQ(Fetch("http://site.invalid/x", job), 0);
    EXPECT_NE(proxy.Requests()[0].find("\r\nProxy-Authorization: Basic \r\n"), std::string::npos);
}

TEST_F(DownloadProxy, DisabledProxyIsNotUsed) {
    NetScriptServer proxy({{NetSend(NetResponse("from the proxy"))}});
    NetScriptServer site({{NetSend(NetResponse("from the site"))}});
    UseProxy("127.0.0.1", proxy.port());
    CurrentProxy().useProxy = 0;
    DownloadJob job;
    ASSERT_EQ(Fetch(site.Url("/x"), job), 0);
    EXPECT_EQ(job.text, "from the site");
    EXPECT_EQ(proxy.connections(), 0);
    EXPECT_EQ(site.Requests()[0].find("Proxy-Authorization"), std::string::npos);
}

TEST_F(DownloadProxy, MisconfiguredProxyFailsWithoutConnecting) {
    NetScriptServer site({{NetSend(NetResponse("never"))}});
    for (auto [host, port] : {std::pair<std::string, int>{"", 8080}, {"127.0.0.1", 0}, {"127.0.0.1", -3}}) {
        UseProxy(host, port);
        DownloadJob job;
        EXPECT_EQ(Fetch(site.Url("/x"), job), kDownloadProxyError) << host << ":" << port;
        EXPECT_EQ(DownloadErrorMessage(job.result, 1), "Erreur Proxy. Serveur et/ou port invalide.");
    }
    EXPECT_EQ(site.connections(), 0);
}

TEST_F(DownloadProxy, UnreachableProxyGivesTheProxyError) {
    uint16_t port = 0;
    {
        NetScriptServer closed({});
        port = closed.port();
    }
    UseProxy("127.0.0.1", port);
    DownloadJob job;
    EXPECT_EQ(Fetch("http://site.invalid/x", job), kDownloadProxyError);
}

TEST_F(DownloadProxy, SilentProxyGivesTheProxyTimeOut) {
    NetScriptServer proxy({{NetStall()}});
    UseProxy("127.0.0.1", proxy.port());
    DownloadJob job;
    EXPECT_EQ(Fetch("http://site.invalid/x", job), kDownloadProxyTimeout);
    EXPECT_EQ(DownloadErrorMessage(job.result, 1),
              "Aucune réponse du Proxy. Delais d'attente dépasser (timeout).");
}

TEST_F(DownloadProxy, AJobKeepsTheSettingsItWasMadeWith) {
    // The settings window may change the proxy while a worker runs the job.
    NetScriptServer proxy({{NetSend(NetResponse("via proxy"))}});
    UseProxy("127.0.0.1", proxy.port(), "membre", "secret");
    DownloadJob job;
    UseProxy("", 0); // changed after the job was made: the job is not affected
    CurrentProxy().useProxy = 0;
    ASSERT_EQ(Fetch("http://site.geomundo.invalid/x", job), 0);
    EXPECT_EQ(job.text, "via proxy");
    EXPECT_EQ(proxy.Requests().size(), 1u);

    DownloadJob later; // a job made now takes the new settings: no proxy
    EXPECT_EQ(Fetch("http://127.0.0.1:1/x", later), kDownloadConnectFailed);
}
