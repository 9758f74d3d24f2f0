// The program's HTTP/1.0 GET client on plain sockets, driven by a job record that a progress window can
// poll from another thread, and the French messages of its result codes.
#pragma once

#include "includes/include_openfiles.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Result codes: 0 success, small negative numbers for the client's own failures, positive numbers for
// HTTP status codes other than 200 and 3xx.
enum DownloadResult : int32_t {
    kDownloadOk = 0,
    kDownloadConnectFailed = -1, // also a failed socket read or send
    kDownloadNoMemory = -2,
    kDownloadTimeout = -3,
    kDownloadFileError = -4,
    kDownloadBadProtocol = -5,
    kDownloadZeroLength = -6,
    kDownloadBadLength = -7, // negative, unreadable, conflicting or oversized Content-Length
    kDownloadProxyError = -8,
    kDownloadProxyTimeout = -9,
    kDownloadBusy = -10,
    kDownloadTooManyRedirects = -12,
    kDownloadIncomplete = -13,  // closed before the status line, inside the header or before the body's end
    kDownloadBadAddress = -14,  // not an http:// address, or a redirect to one
    kDownloadStopped = -15,     // the caller raised the stop flag
    kDownloadBadChunks = -16,   // a chunked body whose framing cannot be read
    kDownloadBadEncoding = -17, // a transfer coding other than chunked
    kDownloadTooLarge = -18,    // the body is larger than the job's maxBytes
    kDownloadNoInternet = -100,
    kDownloadEmptyBody = -201, // the response ended right after its header block
};

// 128 KiB per read: on fast links each system call carries what the socket holds, and the file
// writes of that size go straight to the kernel without a copy through the stdio buffer.
inline constexpr int kDownloadBufferSize = 131072;
inline constexpr int kDownloadTimeoutMs = 10000;
inline constexpr int kDownloadMaxRedirects = 10;
inline constexpr std::size_t kResponseHeadCap = 64 * 1024;
inline constexpr int64_t kMemoryBodyCap = 64 * 1024 * 1024; // memory mode is for texts and lists

// One transfer (with its redirects). The caller sets url, file and toMemory, runs DownloadUrl (often on
// a std::thread of its own) and reads the results after it returns. The atomic fields may be read, and
// stop written, from any thread while the transfer runs; url and text only once it has ended.
struct DownloadJob {
    std::string url;      // absolute http:// address; replaced by the target of a followed redirect
    std::string file;     // destination in file mode
    uint8_t toMemory = 0; // 0: body to file; else body to text
    std::string text;     // memory mode: the body decoded from Windows-1252, up to its first zero byte
    int64_t maxBytes = 0; // largest body accepted (0: no limit of the caller's own); more is refused

    std::atomic<int32_t> done{0};        // 1 once the transfer has ended
    std::atomic<int32_t> remaining{0};   // estimated seconds left; 0 when the length is unknown
    std::atomic<int32_t> speed{0};       // KB/s shown to the user, >= 1 once data flows
    std::atomic<int32_t> result{0};      // DownloadResult or HTTP status code
    std::atomic<int32_t> percent{0};     // 0-100; stays 0 when the server announces no length
    std::atomic<int64_t> received{0};    // body bytes received
    std::atomic<int64_t> total{0};       // announced length; 0 when unknown
    std::atomic<int32_t> stop{0};        // set by the caller: the transfer closes its socket and ends
    std::atomic<int32_t> systemError{0}; // errno of the failed file call behind kDownloadFileError

    // The proxy settings as they were when the job was made. Make jobs on the main thread: the
    // settings window may change the settings while a worker runs the transfer.
    ProxySettings proxy = CurrentProxy();
    // A flag of the caller's own (a list window's) that ends the transfer as stop does; optional.
    const std::atomic<int32_t> *alsoStop = nullptr;

    void RequestStop() { stop.store(1); }
    bool StopAsked() const { return stop.load() || (alsoStop && alsoStop->load()); }
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "progress fields must be lock-free");

// Runs the transfer on the calling thread. Returns the result code, also left in job.result. In file
// mode the body goes to a temporary file beside job.file that replaces it only once complete; a
// failed, stopped or timed-out transfer leaves job.file untouched.
int32_t DownloadUrl(DownloadJob &job);

// French message of a result code (empty for 0). With quiet == 0 the message is shown in an error box
// and the empty text returned (main thread only); otherwise nothing is shown and the message returned.
std::string DownloadErrorMessage(int32_t code, int quiet);

// --- Pieces of the client, public so that tests and the fuzzer reach them directly.

enum class HeadParse { Incomplete, Complete, Bad };

struct ResponseHead {
    HeadParse kind = HeadParse::Incomplete;
    int32_t result = 0;         // when not Incomplete: 0 to go on, else the code the transfer ends with
    int32_t status = 0;         // status code of the status line, once read
    int64_t contentLength = -1; // -1: none announced
    std::string location;       // Location header, as sent
    bool chunked = false;       // Transfer-Encoding: chunked (any Content-Length is then ignored)
    std::size_t headSize = 0;   // bytes of the head, blank line included (Complete with a head end)
};

// Reads the response head at the start of bytes. Incomplete: more bytes are needed; Bad: the head is
// malformed or longer than cap (result -5); Complete: the outcome is known (result 0 with headSize set,
// or a status code, -6, -7 or -17). A status other than 200 and 3xx completes as soon as its line is
// read.
ResponseHead ParseResponseHead(std::string_view bytes, std::size_t cap = kResponseHeadCap);

struct UrlParts {
    std::string host; // without port or brackets
    uint16_t port = 80;
    std::string target; // "/" + path, then "?" + query when present
};

// Splits an absolute http:// address; false when it is not one.
bool SplitUrl(const std::string &url, UrlParts &parts);

// The address a Location value leads to from currentUrl: absolute http:// addresses as they stand,
// "//host/path" and "/path" resolved against currentUrl; empty when it cannot be followed.
std::string ResolveLocation(const std::string &currentUrl, const std::string &location);

// The request text sent for parts, through a proxy when proxyCredential is given (it may be empty).
std::string BuildRequest(const UrlParts &parts, const std::string *proxyCredential);

std::string Base64Encode(std::string_view bytes);

// Undoes the chunked transfer coding as bytes arrive: Feed() appends the data of the chunks to out
// and returns false on broken framing; Finished() once the last chunk and its trailer have come.
class ChunkDecoder {
  public:
    bool Feed(std::string_view bytes, std::string &out);
    bool Finished() const { return state_ == State::Done; }

  private:
    enum class State { Size, Extension, SizeEnd, Data, DataEnd, DataEndLf, Trailer, TrailerLine, Done };
    State state_ = State::Size;
    int64_t left_ = 0;
    int sizeDigits_ = 0;
    bool sawLineText_ = false;
};

// Removes the temporary files that interrupted transfers of this program left in folder (names
// ending in ".part" and a process number, or ".part-" and six characters); the folder's other
// files stay, and links are not followed.
void RemoveStaleTransferFiles(const std::string &folder);
