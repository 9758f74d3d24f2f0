// Addresses, the request text, proxy credentials and the French messages of the result codes.
#include "includes/include_download.h"

#include <gtest/gtest.h>

// The scheme is matched in any case. A missing port is 80 and a missing path is "/". IPv6 brackets
// are removed, the fragment is dropped, and a space is sent as %20.
TEST(DownloadRequest, SplitsHostPortPathAndQuery) {
    UrlParts parts;
    ASSERT_TRUE(SplitUrl("http://www.geomundo.example:8080/dir/page.php?a=1&b=2", parts));
    EXPECT_EQ(parts.host, "www.geomundo.example");
    EXPECT_EQ(parts.port, 8080);
    EXPECT_EQ(parts.target, "/dir/page.php?a=1&b=2");

    ASSERT_TRUE(SplitUrl("HTTP://host", parts));
    EXPECT_EQ(parts.port, 80);
    EXPECT_EQ(parts.target, "/");

    ASSERT_TRUE(SplitUrl("http://[::1]:81/a b.zip#part", parts));
    EXPECT_EQ(parts.host, "::1");
    EXPECT_EQ(parts.port, 81);
    EXPECT_EQ(parts.target, "/a%20b.zip");
}

TEST(DownloadRequest, RefusesWhatIsNotAnHttpAddress) {
    UrlParts parts;
    // Refused: other schemes, no scheme, an empty host, port 0, ports above 65535, and ports with
    // non-digits.
    for (const char *url : {"https://host/x", "ftp://host/x", "host/x", "", "http://", "http://:80/x",
                            "http://host:0/x", "http://host:70000/x", "http://host:8a/x"})
        EXPECT_FALSE(SplitUrl(url, parts)) << url;
}

// A full http address is kept. A path starting with "/" keeps the old scheme, host and port, while
// "//" takes a new host. Relative names, https and empty values give "".
TEST(DownloadRequest, ResolvesRedirectTargets) {
    const std::string from = "http://site:8080/dir/page?x=1";
    EXPECT_EQ(ResolveLocation(from, "http://other/new"), "http://other/new");
    EXPECT_EQ(ResolveLocation(from, "/new/path?y=2"), "http://site:8080/new/path?y=2");
    EXPECT_EQ(ResolveLocation(from, "//mirror:81/file"), "http://mirror:81/file");
    EXPECT_EQ(ResolveLocation("http://site", "/root"), "http://site/root");
    for (const char *bad : {"www.example.com/file.zip", "file.zip", "https://site/x", "", "ftp://site/x"})
        EXPECT_EQ(ResolveLocation(from, bad), "") << bad;
}

TEST(DownloadRequest, DirectRequestHasThePathFormAndNoProxyLine) {
    UrlParts parts{"host.example", 8080, "/a/b?c=d"};
    // HTTP/1.0 with Connection: Close, so the server is expected to end the body by closing the
    // connection.
    EXPECT_EQ(BuildRequest(parts, nullptr), "GET /a/b?c=d HTTP/1.0\r\n"
                                            "Host: host.example\r\n"
                                            "User-Agent: NaviKit/3.x.x\r\n"
                                            "Accept-Language: fr-FR\r\n"
                                            "Connection: Close\r\n\r\n");
}

TEST(DownloadRequest, ProxyRequestCarriesTheCredentialEvenWhenEmpty) {
    UrlParts parts{"host.example", 80, "/x"};
    std::string credential = Base64Encode("user:pass");
    std::string request = BuildRequest(parts, &credential);
    // rfind at position 0 tests for a prefix. The proxy line comes right after the request line,
    // before Host.
    EXPECT_EQ(request.rfind(
                  "GET /x HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\nHost: host.example\r\n", 0),
              0u);
    std::string none;
    // A pointer to an empty credential still sends the header with an empty value.
    EXPECT_NE(BuildRequest(parts, &none).find("\r\nProxy-Authorization: Basic \r\n"), std::string::npos);
}

TEST(DownloadRequest, Base64WithPadding) {
    // One and two leftover bytes are padded with "==" and "=". Zero bytes and bytes above 0x7F are
    // encoded like any other.
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(Base64Encode(std::string("\xe9\xff\x00", 3)), "6f8A");
}

// Codes without their own message, such as 500 and -201, get the generic HTTP text with the code
// in it.
TEST(DownloadRequest, MessagesOfTheResultCodes) {
    struct {
        int32_t code;
        const char *text;
    } table[] = {
        {0, ""},
        {-1, "Connexion impossible avec le serveur et/ou le Port."},
        {-2, "Allocation de mémoire impossible pour le buffer de réponse."},
        {-3, "Delais d'attente dépasser (timeout)."},
        {-9, "Aucune réponse du Proxy. Delais d'attente dépasser (timeout)."},
        {-4, "Le fichier en local ne peut être créé."},
        {-5, "Protocole HTTP inconnu (1.0 ou 1.1 reconnu)."},
        {-8, "Erreur Proxy. Serveur et/ou port invalide."},
        {-10, "Téléchargement en cours, réesseyez plus tard..."},
        {404, "Erreur 404: Fichier introuvable..."},
        {-100, "Auncune connexion à internet détecté..."},
        {-6, "Erreur dans l'entête, taille du fichier à 0..."},
        {500, "Erreur inconnue du protocol HTTP (Erreur: 500)."},
        {-201, "Erreur inconnue du protocol HTTP (Erreur: -201)."},
    };
    for (const auto &row : table)
        EXPECT_EQ(DownloadErrorMessage(row.code, 1), row.text) << row.code;
}

TEST(DownloadRequest, TheClientsOwnNewCodesHaveFrenchMessages) {
    // Each of these codes must have its own text, not the generic "Erreur inconnue" one.
    for (int32_t code : {kDownloadBadLength, kDownloadTooManyRedirects, kDownloadIncomplete,
                         kDownloadBadAddress, kDownloadStopped}) {
        std::string message = DownloadErrorMessage(code, 1);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find("Erreur inconnue"), std::string::npos) << code;
    }
}
