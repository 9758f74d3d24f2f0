#include "includes/include_download.h"

#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

// A newly measured speed replaces the shown one only when the two differ by more than this; see
// Progress::Add.
constexpr int kSpeedHysteresis = 100; // KB/s

// Uses the monotonic clock, so changes to the wall clock do not disturb timings.
int64_t MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ASCII comparison that ignores case; the cast to unsigned char keeps tolower defined for bytes
// above 127.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Only spaces and tabs are stripped; header lines have already lost their CR bytes in
// ParseResponseHead.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Body text as the program's text: Windows-1252 bytes up to the first zero byte, as UTF-8.
std::string DecodeBodyText(std::string_view bytes) {
    // With no zero byte, find returns npos and substr keeps every byte.
    return os::AnsiToUtf8(std::string(bytes.substr(0, bytes.find('\0'))));
}

// Digits only, with no sign and no spaces; at most 18 digits, so value * 10 cannot overflow int64.
// Empty text fails, and on failure value may hold a partial number.
bool ParseDecimal(std::string_view text, int64_t &value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Pure pieces

std::string Base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes gives four characters; for example, 5 bytes reserve (7 /
    // 3) * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each full group is packed big-endian into 24 bits, which are then cut into four 6-bit
    // indices.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // Missing bytes count as zero. One leftover byte gives two characters and "==", two give three
    // and "=". For example, "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool SplitUrl(const std::string &url, UrlParts &parts) {
    std::string_view rest(url);
    if (!StartsWithNoCase(rest, "http://")) return false;
    rest.remove_prefix(7);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // With no path, query or fragment, nothing follows the authority.
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
    } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    parts.host = std::string(host);
    parts.port = 80;
    if (!port.empty()) {
        int64_t value = 0;
        if (!ParseDecimal(port, value) || value < 1 || value > 65535) return false;
        parts.port = static_cast<uint16_t>(value);
    }

    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string target = "/";
    std::string_view path = rest.substr(0, rest.find('?'));
    // The slash is removed here and restored by the "/" that starts target, so an empty path and
    // "/" both give "/".
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    target += path;
    // A bare trailing "?" adds nothing to the target.
    if (std::size_t query = rest.find('?'); query != std::string_view::npos && query + 1 < rest.size())
        target += "?" + std::string(rest.substr(query + 1));
    // A space would split the request line.
    parts.target.clear();
    for (char c : target)
        parts.target += c == ' ' ? std::string("%20") : std::string(1, c);
    return true;
}

std::string ResolveLocation(const std::string &currentUrl, const std::string &location) {
    std::string target(Trim(location));
    UrlParts probe;
    if (StartsWithNoCase(target, "http://")) return SplitUrl(target, probe) ? target : std::string();
    // A scheme-relative "//host/path" takes "http:" in front.
    if (target.rfind("//", 0) == 0)
        return SplitUrl("http:" + target, probe) ? "http:" + target : std::string();
    if (target.empty() || target.front() != '/') return {};
    // An absolute path keeps the scheme, host and port of the current address.
    std::string_view base(currentUrl);
    std::size_t authorityEnd = base.find_first_of("/?#", 7);
    return std::string(base.substr(0, authorityEnd)) + target;
}

// HTTP/1.0 with Connection: Close, so a body of unknown length ends when the server closes the
// socket, which RunAttempt treats as the end.
std::string BuildRequest(const UrlParts &parts, const std::string *proxyCredential) {
    std::string request = "GET " + parts.target + " HTTP/1.0\r\n";
    // Added whenever a credential pointer is passed; RunAttempt passes one every time the proxy is
    // enabled.
    if (proxyCredential) request += "Proxy-Authorization: Basic " + *proxyCredential + "\r\n";
    request += "Host: " + parts.host + "\r\n";
    request += "User-Agent: NaviKit/3.x.x\r\n";
    request += "Accept-Language: fr-FR\r\n";
    request += "Connection: Close\r\n\r\n";
    return request;
}

namespace {

// Status line: "HTTP/" version, then the code; the reason phrase is not looked at.
bool ReadStatusLine(std::string_view line, int32_t &status) {
    // Only spaces before the words are skipped.
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    std::size_t space = line.find(' ');
    std::string_view first = line.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // The first word must be exactly HTTP/1.0 or HTTP/1.1.
    std::size_t slash = first.find('/');
    if (slash == std::string_view::npos || first.substr(0, slash) != "HTTP") return false;
    std::string_view version = first.substr(slash + 1);
    if (version != "1.0" && version != "1.1") return false;
    int64_t code = 0;
    std::size_t digits = 0;
    // At most four digits are read and anything after them is ignored. "200OK" reads 200, while
    // "2000" reads 2000 and fails the 999 limit.
    while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9')
        code = code * 10 + (rest[digits++] - '0');
    if (code <= 0 || code > 999) return false;
    status = static_cast<int32_t>(code);
    return true;
}

// Only 200 and 3xx go on to the headers. Any other status ends parsing with that status as the
// result; for example, 404 gets its own message in DownloadErrorMessage.
bool StatusGoesOn(int32_t status) {
    return status == 200 || (status >= 300 && status <= 399);
}

} // namespace

// Called again on all the bytes gathered so far after each read, so it starts from the first line
// every time. A head whose ending is not found before cap bytes is Bad.
ResponseHead ParseResponseHead(std::string_view bytes, std::size_t cap) {
    ResponseHead head;
    bool haveStatus = false;
    bool lengthBad = false;
    bool codingBad = false;
    std::size_t pos = 0;
    while (true) {
        std::size_t lf = bytes.find('\n', pos);
        // No line end within cap yet. If the bytes already fill cap, the head is too long;
        // otherwise the head returns unchanged so more bytes can be awaited.
        if (lf == std::string_view::npos || lf >= cap) {
            if (bytes.size() >= cap) {
                head.kind = HeadParse::Bad;
                head.result = kDownloadBadProtocol;
            }
            return head;
        }
        std::string line;
        // CR bytes are dropped anywhere in the line, so bare LF line endings are accepted.
        for (char c : bytes.substr(pos, lf - pos))
            if (c != '\r') line += c;
        pos = lf + 1;

        if (!haveStatus) {
            if (!ReadStatusLine(line, head.status)) {
                head.kind = HeadParse::Bad;
                head.result = kDownloadBadProtocol;
                return head;
            }
            haveStatus = true;
            if (!StatusGoesOn(head.status)) {
                head.kind = HeadParse::Complete;
                head.result = head.status;
                return head;
            }
            continue;
        }
        // An empty line ends the head, and pos then points at the first body byte.
        if (line.empty()) break;

        std::string_view view(line);
        if (StartsWithNoCase(view, "location:")) {
            // A later Location replaces an earlier one.
            head.location = std::string(Trim(view.substr(9)));
        } else if (StartsWithNoCase(view, "content-length:")) {
            int64_t value = 0;
            // Repeated Content-Length headers with the same value are accepted; differing or
            // unreadable values mark the length bad.
            if (!ParseDecimal(Trim(view.substr(15)), value) ||
                (head.contentLength >= 0 && head.contentLength != value))
                lengthBad = true;
            else
                head.contentLength = value;
        } else if (StartsWithNoCase(view, "transfer-encoding:")) {
            // A list such as "chunked, gzip" matches neither word and so marks the coding bad.
            const std::string coding = AsciiLower(std::string(Trim(view.substr(18))));
            if (coding == "chunked")
                head.chunked = true;
            else if (coding != "identity")
                codingBad = true; // compressed or stacked codings: never saved as if they were the data
        }
    }
    head.kind = HeadParse::Complete;
    head.headSize = pos;
    // A redirect is followed whatever length its own (unused) body announces.
    if (!head.location.empty()) {
        head.result = kDownloadOk;
    } else if (codingBad) {
        head.result = kDownloadBadEncoding;
    } else if (head.chunked) {
        head.contentLength = -1; // the chunks carry the length; a Content-Length beside them is void
    } else if (lengthBad)
        head.result = kDownloadBadLength;
    else if (head.contentLength == 0)
        head.result = kDownloadZeroLength;
    return head;
}

// Keeps its place in state_, left_ and sizeDigits_ between calls, so chunk boundaries may fall
// anywhere across reads. Flow: hex size, an optional extension up to LF, CRLF or LF, left_ data
// bytes, CRLF or LF, then the next size. A zero size leads to the trailer lines, which end at an
// empty line. Returns false on malformed input; bytes after Done are ignored.
bool ChunkDecoder::Feed(std::string_view bytes, std::string &out) {
    std::size_t i = 0;
    while (i < bytes.size() && state_ != State::Done) {
        // Data is copied in bulk, up to the bytes left in the chunk or in this input.
        if (state_ == State::Data) {
            std::size_t take =
                static_cast<std::size_t>(std::min<int64_t>(left_, static_cast<int64_t>(bytes.size() - i)));
            out.append(bytes.substr(i, take));
            i += take;
            left_ -= static_cast<int64_t>(take);
            if (left_ == 0) state_ = State::DataEnd;
            continue;
        }
        const char c = bytes[i++];
        switch (state_) {
        case State::Size: {
            const int digit =
                std::isxdigit(static_cast<unsigned char>(c))
                    ? (c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10))
                    : -1;
            if (digit >= 0) {
                // Fifteen hex digits keep left_ within 60 bits, so it cannot overflow.
                if (++sizeDigits_ > 15) return false; // beyond any real body
                left_ = left_ * 16 + digit;
                break;
            }
            // A size line must begin with at least one hex digit.
            if (sizeDigits_ == 0) return false;
            if (c == ';' || c == ' ' || c == '\t')
                state_ = State::Extension;
            else if (c == '\r')
                state_ = State::SizeEnd;
            else if (c == '\n')
                state_ = left_ == 0 ? State::Trailer : State::Data;
            else
                return false;
            break;
        }
        case State::Extension:
            // Extension text is skipped whatever it holds, up to its LF.
            if (c == '\n') state_ = left_ == 0 ? State::Trailer : State::Data;
            break;
        case State::SizeEnd:
            if (c != '\n') return false;
            state_ = left_ == 0 ? State::Trailer : State::Data;
            break;
        case State::DataEnd:
            if (c == '\r')
                state_ = State::DataEndLf;
            else if (c == '\n')
                state_ = State::Size;
            else
                return false;
            // left_ is already zero here, because DataEnd is reached only when it reaches zero, so
            // the next size is read from zero.
            sizeDigits_ = 0;
            break;
        case State::DataEndLf:
            if (c != '\n') return false;
            state_ = State::Size;
            break;
        // At the start of a trailer line: an LF, after an optional CR, ends the message, and any
        // other byte starts a trailer line to skip.
        case State::Trailer:
            if (c == '\n')
                state_ = State::Done;
            else if (c != '\r')
                state_ = State::TrailerLine;
            break;
        case State::TrailerLine:
            if (c == '\n') state_ = State::Trailer;
            break;
        case State::Data:
        case State::Done:
            break;
        }
    }
    return true;
}

namespace {

// "<name>.part" + a process number (the atomic writer's temporary files) or "<name>.part-" + six
// characters (those of earlier versions).
bool IsTransferFileName(const std::string &name) {
    // The last ".part" counts, and a name cannot begin with it. The tail is either "-" plus six
    // characters or 1 to 10 digits; for example, "map.part12345" matches and "map.part" does not.
    const std::size_t mark = name.rfind(".part");
    if (mark == std::string::npos || mark == 0) return false;
    const std::string tail = name.substr(mark + 5);
    if (tail.size() == 7 && tail[0] == '-') return true;
    return !tail.empty() && tail.size() <= 10 && tail.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

void RemoveStaleTransferFiles(const std::string &folder) {
    // A '/' is added unless the folder is empty or already ends with one.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string &name : os::FolderNames(folder)) {
        if (!IsTransferFileName(name)) continue;
        // Only plain files: a link planted there is not followed to delete its target.
        if (os::IsRealFile(prefix + name)) os::RemoveFile(prefix + name);
    }
}

// ---------------------------------------------------------------------------------------------------
// Messages

std::string DownloadErrorMessage(int32_t code, int quiet) {
    // Returns empty for success. When quiet is nonzero it returns the text; otherwise it shows the
    // text in an error box and returns empty. Codes without a case, such as HTTP statuses other
    // than 404, get the generic text with the number.
    std::string message;
    switch (code) {
    case kDownloadOk:
        return {};
    case kDownloadConnectFailed:
        message = "Connexion impossible avec le serveur et/ou le Port.";
        break;
    case kDownloadNoMemory:
        message = "Allocation de mémoire impossible pour le buffer de réponse.";
        break;
    case kDownloadTimeout:
        message = "Delais d'attente dépasser (timeout).";
        break;
    case kDownloadProxyTimeout:
        message = "Aucune réponse du Proxy. Delais d'attente dépasser (timeout).";
        break;
    case kDownloadFileError:
        message = "Le fichier en local ne peut être créé.";
        break;
    case kDownloadBadProtocol:
        message = "Protocole HTTP inconnu (1.0 ou 1.1 reconnu).";
        break;
    case kDownloadProxyError:
        message = "Erreur Proxy. Serveur et/ou port invalide.";
        break;
    case kDownloadBusy:
        message = "Téléchargement en cours, réesseyez plus tard...";
        break;
    case 404:
        message = "Erreur 404: Fichier introuvable...";
        break;
    case kDownloadNoInternet:
        message = "Auncune connexion à internet détecté...";
        break;
    case kDownloadZeroLength:
        message = "Erreur dans l'entête, taille du fichier à 0...";
        break;
    case kDownloadBadLength:
        message = "Erreur dans l'entête, taille du fichier invalide...";
        break;
    case kDownloadTooManyRedirects:
        message = "Trop de redirections, téléchargement abandonné...";
        break;
    case kDownloadIncomplete:
        message = "Réponse du serveur incomplète, téléchargement interrompu...";
        break;
    case kDownloadBadAddress:
        message = "Adresse invalide ou non prise en charge (http:// seulement)...";
        break;
    case kDownloadStopped:
        message = "Téléchargement annulé.";
        break;
    case kDownloadBadChunks:
        message = "Réponse du serveur mal découpée (transfert par blocs illisible)...";
        break;
    case kDownloadBadEncoding:
        message = "Codage de transfert du serveur non pris en charge...";
        break;
    case kDownloadTooLarge:
        message = "Fichier reçu trop volumineux, téléchargement abandonné...";
        break;
    default:
        message = "Erreur inconnue du protocol HTTP (Erreur: " + std::to_string(code) + ").";
        break;
    }
    if (quiet) return message;
    ui::MessageRequester(std::string(kApplicationTitle) + " [Erreur]", message, ui::Buttons::Ok,
                         ui::Icon::Error);
    return {};
}

// ---------------------------------------------------------------------------------------------------
// Transfer

namespace {

// The proxy settings as read once for a whole download, including redirects.
struct ProxyUse {
    bool enabled = false;
    std::string host;
    int32_t port = 0;
    std::string credential;
};

ProxyUse ReadProxy(const ProxySettings &proxy) {
    ProxyUse use;
    use.enabled = proxy.useProxy != 0;
    use.host = proxy.proxyServer;
    use.port = proxy.proxyPort;
    // A credential is made only when both user and password are set. The pair goes to single-byte
    // text before Base64.
    if (!proxy.proxyUser.empty() && !proxy.proxyPassword.empty())
        use.credential = Base64Encode(os::Utf8ToAnsi(proxy.proxyUser + ":" + proxy.proxyPassword));
    return use;
}

// The socket layer's outcome as the client's result code.
int32_t SocketResult(int64_t outcome, bool proxyEnabled) {
    // A stop stays a stop; a time-out and any other failure are reported as proxy errors when a
    // proxy is in use.
    switch (outcome) {
    case os::kSocketStopped:
        return kDownloadStopped;
    case os::kSocketTimeout:
        return proxyEnabled ? kDownloadProxyTimeout : kDownloadTimeout;
    default:
        return proxyEnabled ? kDownloadProxyError : kDownloadConnectFailed;
    }
}

// Where the body goes: a growing block in memory mode, a temporary file beside the destination in
// file mode that replaces the destination only once the body is complete.
class BodySink {
  public:
    explicit BodySink(DownloadJob &job) : job_(job) {}
    BodySink(const BodySink &) = delete;
    BodySink &operator=(const BodySink &) = delete;

    // maxBody of 0 or less means no limit. An unknown length (-1) passes both size checks and
    // reserves nothing.
    int32_t Open(int64_t announced) {
        if (job_.maxBody > 0 && announced > job_.maxBody) return kDownloadTooLarge;
        if (job_.toMemory) {
            if (announced > kMemoryBodyCap) return kDownloadNoMemory;
            try {
                // Grows geometrically past this; a lying length costs at most the first megabyte.
                block_.reserve(static_cast<std::size_t>(std::clamp<int64_t>(announced, 0, 1 << 20)));
            } catch (const std::bad_alloc &) {
                return kDownloadNoMemory;
            }
            return kDownloadOk;
        }
        // Mode 0666 before the umask: a downloaded file gets the user's usual permissions.
        return file_.Open(job_.file, 0666) ? kDownloadOk : Failed();
    }

    // The count is taken before the check, so maxBody also bounds bodies whose length was never
    // announced or was announced too small.
    int32_t Write(std::string_view bytes) {
        taken_ += static_cast<int64_t>(bytes.size());
        if (job_.maxBody > 0 && taken_ > job_.maxBody) return kDownloadTooLarge;
        if (job_.toMemory) {
            if (static_cast<int64_t>(block_.size() + bytes.size()) > kMemoryBodyCap) return kDownloadNoMemory;
            try {
                block_.append(bytes);
            } catch (const std::bad_alloc &) {
                return kDownloadNoMemory;
            }
            return kDownloadOk;
        }
        return file_.Write(bytes) ? kDownloadOk : Failed();
    }

    // In memory mode the text is decoded once, and the swap then frees the block's storage.
    int32_t Finish() {
        if (job_.toMemory) {
            job_.text = DecodeBodyText(block_);
            std::string().swap(block_);
            return kDownloadOk;
        }
        // Downloads can be fetched again: no fsync, which would halve the throughput of large packs.
        return file_.Commit(false, false) ? kDownloadOk : Failed();
    }

  private:
    // errno is read at once after the failing call, before anything else can change it.
    int32_t Failed() {
        job_.systemError.store(errno);
        return kDownloadFileError;
    }

    DownloadJob &job_;
    int64_t taken_ = 0;
    std::string block_;
    os::AtomicFile file_; // removes its temporary file unless committed
};

// Percentage, speed with its hysteresis, and remaining time, from the body bytes so far.
class Progress {
  public:
    explicit Progress(DownloadJob &job) : job_(job) {}

    // A missing or non-positive length is shown as total 0, and no percentage is computed.
    void Start(int64_t announced) {
        announced_ = announced > 0 ? announced : 0;
        job_.total.store(announced_);
        started_ = Clock::now();
    }

    // Speed is in KB/s over whole seconds. For example, 3 MB after 2 s measures 1536; if 1500 is
    // shown, the difference of 36 keeps 1500. Remaining seconds are computed as (announced -
    // received) / 1024 / shown. Once data arrives, the stored speed is never below 1.
    void Add(int64_t count) {
        received_ += count;
        job_.received.store(received_);
        if (announced_ > 0)
            job_.percent.store(static_cast<int32_t>(std::min<int64_t>(100, received_ * 100 / announced_)));
        int64_t seconds = MillisSince(started_) / 1000;
        if (seconds >= 1) {
            auto measured = static_cast<int32_t>(std::min<int64_t>(received_ / seconds / 1024, INT32_MAX));
            int32_t shown = job_.speed.load();
            if (measured < shown - kSpeedHysteresis || measured > shown + kSpeedHysteresis) shown = measured;
            if (shown >= 1 && announced_ > 0)
                job_.remaining.store(
                    static_cast<int32_t>(std::max<int64_t>(0, announced_ - received_) / 1024 / shown));
            job_.speed.store(std::max(shown, 1));
        } else if (job_.speed.load() < 1) {
            job_.speed.store(1);
        }
    }

    int64_t received() const { return received_; }

  private:
    DownloadJob &job_;
    int64_t announced_ = 0;
    int64_t received_ = 0;
    Clock::time_point started_;
};

// A non-empty redirect means the job should go on at that address; otherwise result is final.
struct Attempt {
    int32_t result = kDownloadOk;
    std::string redirect; // set when the response sends the job elsewhere
};

// One request and its response, on one connection.
Attempt RunAttempt(DownloadJob &job, const ProxyUse &proxy, const Clock::time_point *deadline) {
    Attempt attempt;
    UrlParts parts;
    if (!SplitUrl(job.url, parts)) return {kDownloadBadAddress, {}};
    if (proxy.enabled && (proxy.host.empty() || proxy.port < 1 || proxy.port > 65535))
        return {kDownloadProxyError, {}};

    os::TcpSocket socket;
    // Lets blocking socket calls end early with kSocketStopped when a stop is asked.
    socket.SetStopFlag(&job.stop, job.alsoStop);
    if (deadline) socket.SetDeadline(*deadline);
    const int connected = proxy.enabled ? socket.Connect(proxy.host, proxy.port, kDownloadTimeoutMs)
                                        : socket.Connect(parts.host, parts.port, kDownloadTimeoutMs);
    // A connection that cannot be made is a connection failure, also when it timed out.
    if (connected != os::kSocketOk)
        return {connected == os::kSocketStopped ? kDownloadStopped
                                                : SocketResult(os::kSocketFailed, proxy.enabled),
                {}};
    const std::string request = BuildRequest(parts, proxy.enabled ? &proxy.credential : nullptr);
    if (const int sent = socket.SendAll(request, kDownloadTimeoutMs); sent != os::kSocketOk)
        return {sent == os::kSocketStopped ? kDownloadStopped
                                           : SocketResult(os::kSocketFailed, proxy.enabled),
                {}};

    // nothrow new gives null on failure instead of throwing.
    auto buffer = std::unique_ptr<char[]>(new (std::nothrow) char[kDownloadBufferSize]);
    if (!buffer) return {kDownloadNoMemory, {}};

    std::string headBytes;
    bool inBody = false;
    int64_t announced = -1;
    bool chunked = false;
    ChunkDecoder chunks;
    std::string decoded;
    BodySink sink(job);
    Progress progress(job);

    // Chunked bytes are decoded first. With a known length, extra bytes are cut: announced 100,
    // received 90 and a 30-byte read keep 10. With no length, everything is taken until the server
    // closes.
    auto takeBody = [&](std::string_view bytes) -> int32_t {
        if (chunked) {
            decoded.clear();
            if (!chunks.Feed(bytes, decoded)) return kDownloadBadChunks;
            bytes = decoded;
        } else if (announced >= 0)
            bytes = bytes.substr(
                0, static_cast<std::size_t>(std::max<int64_t>(0, announced - progress.received())));
        if (bytes.empty()) return kDownloadOk;
        progress.Add(static_cast<int64_t>(bytes.size()));
        return sink.Write(bytes);
    };

    while (true) {
        // With neither chunks nor a length, only the server closing the connection ends the loop.
        if (inBody && (chunked ? chunks.Finished() : announced >= 0 && progress.received() >= announced))
            break; // complete
        if (job.StopAsked()) return {kDownloadStopped, {}};
        // The no-data time-out runs afresh for each read: it counts from the last data.
        const int64_t n = socket.Receive(buffer.get(), kDownloadBufferSize, kDownloadTimeoutMs);
        // Negative values are socket outcome codes.
        if (n < 0) {
            // A failed read while data flows is a broken connection, also through a proxy.
            if (n == os::kSocketFailed) return {kDownloadConnectFailed, {}};
            return {SocketResult(n, proxy.enabled), {}};
        }
        if (n == 0) break; // the server closed the connection
        std::string_view chunk(buffer.get(), static_cast<std::size_t>(n));

        if (inBody) {
            if (int32_t written = takeBody(chunk); written != kDownloadOk) return {written, {}};
            continue;
        }
        headBytes.append(chunk);
        ResponseHead head = ParseResponseHead(headBytes);
        if (head.kind == HeadParse::Incomplete) continue;
        // Covers malformed heads, statuses other than 200 and 3xx, and header errors such as a bad
        // length or coding.
        if (head.kind == HeadParse::Bad || head.result != kDownloadOk) return {head.result, {}};
        // The sink is not opened for a redirect, so no file is created for it.
        if (!head.location.empty()) {
            attempt.redirect = ResolveLocation(job.url, head.location);
            if (attempt.redirect.empty()) attempt.result = kDownloadBadAddress;
            return attempt;
        }
        announced = head.contentLength;
        chunked = head.chunked;
        if (int32_t opened = sink.Open(announced); opened != kDownloadOk) return {opened, {}};
        progress.Start(announced);
        inBody = true;
        // Bytes after the head in the same read are the start of the body.
        std::string_view first = std::string_view(headBytes).substr(head.headSize);
        if (int32_t written = takeBody(first); written != kDownloadOk) return {written, {}};
        // The head buffer is freed because later reads go straight to takeBody.
        std::string().swap(headBytes);
    }
    socket.Close();

    // A body cut short is incomplete, also when not one byte of it came.
    if (!inBody || (chunked && !chunks.Finished())) return {kDownloadIncomplete, {}};
    if (announced > 0 && progress.received() < announced) return {kDownloadIncomplete, {}};
    // A zero announced length never reaches here, since the head already ended with
    // kDownloadZeroLength.
    if (progress.received() == 0) return {kDownloadEmptyBody, {}};
    // Finish runs only after every check, so a temporary file replaces the destination only when
    // the body is complete.
    return {sink.Finish(), {}};
}

} // namespace

// Every counter is reset first, so a reused job shows no values from an earlier run.
int32_t DownloadUrl(DownloadJob &job) {
    job.speed.store(0);
    job.done.store(0);
    job.result.store(0);
    job.percent.store(0);
    job.remaining.store(0);
    job.received.store(0);
    job.total.store(0);
    job.systemError.store(0);
    job.text.clear();
    ProxyUse proxy = ReadProxy(job.proxy);
    // One deadline for the whole download, redirects included; deadlineMs of 0 or less means none.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, job.deadlineMs));

    int32_t result = kDownloadOk;
    // redirects counts the redirects already followed. With kDownloadMaxRedirects at N, N are
    // followed and a redirect in the next response fails the download.
    for (int redirects = 0;; ++redirects) {
        if (job.StopAsked()) {
            result = kDownloadStopped;
            break;
        }
        Attempt attempt = RunAttempt(job, proxy, job.deadlineMs > 0 ? &deadline : nullptr);
        if (attempt.redirect.empty()) {
            result = attempt.result;
            break;
        }
        if (redirects == kDownloadMaxRedirects) {
            result = kDownloadTooManyRedirects;
            break;
        }
        // job.url keeps the last address, so after the loop it holds the address that was finally
        // fetched.
        job.url = attempt.redirect;
        job.percent.store(0);
        job.received.store(0);
        job.total.store(0);
    }
    // The result is stored before done is set.
    job.result.store(result);
    job.done.store(1);
    return result;
}
