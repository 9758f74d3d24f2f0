/*
 * Drives the network-attached navigator's web service over HTTP. Uploads go out as a hand-built
 * multipart POST on a raw TCP socket and report progress and result through the job's atomics, so
 * another thread can watch and stop them. Folder listings download an index page and pull file
 * names from its href values into the shared webDevice state. ReadDevicePackFiles then matches a
 * record's file names against that listing, so a folder must be listed before its records are
 * read. Deletions send a bare DELETE and accept only a "200 ok" answer.
 */
#include "includes/include_nav3upload.h"

#include "includes/include_decode.h"
#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>

namespace {

// Shared by the listings, the pack reader and WebDevice(); element 0 of each list is a
// placeholder, so entries count from 1.
WebDeviceState webDevice;

// Blocks of the local file sent at once: large enough that the upload runs at the link's speed.
constexpr std::size_t kUploadSendBlock = 64 * 1024;
// ReadAnswer checks this before each receive, so an answer can pass it by up to one receive buffer
// of kUploadBlockSize bytes.
constexpr std::size_t kAnswerCap = 64 * 1024;
constexpr const char *kUserAgent = "NaviKit/3.x.x (Windows; compatible; NK3 3.x.x)";

// The generator is seeded once, from the steady clock on the first call, and the mutex serialises
// access because a std::mt19937_64 may not be shared between threads unguarded; each digit is
// generator() % 16 taken from the lower-case hex alphabet.
std::string RandomHex(int digits) {
    static std::mt19937_64 generator(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::string text;
    for (int i = 0; i < digits; ++i)
        text += "0123456789abcdef"[generator() % 16];
    return text;
}

// Reads the answer until its head is complete, the device closes, or it stays silent too long.
// Returns the answer lower-cased; ok false when nothing came (reset, close, silence).
std::string ReadAnswer(os::TcpSocket &socket, bool &ok) {
    // Stops at the first blank line, so the body may be partly read or not read at all; a receive
    // of zero or less ends the loop, covering close, error and the kDeviceTimeoutMs silence alike.
    // The text is lower-cased so UploadAnswerCode and DeleteOnDevice can compare it against
    // lower-case literals.
    std::string answer;
    char buffer[kUploadBlockSize];
    while (answer.size() < kAnswerCap) {
        int64_t n = socket.Receive(buffer, sizeof buffer, kDeviceTimeoutMs);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.find("\r\n\r\n") != std::string::npos) break;
    }
    ok = !answer.empty();
    return AsciiLower(answer);
}

bool ConnectToDevice(os::TcpSocket &socket, const std::string &address) {
    std::string host;
    // Preset to 80 before SplitHostPort fills host and port; a failed split, or a connect not
    // reaching kSocketOk within kDeviceTimeoutMs, gives false.
    int port = 80;
    if (!os::SplitHostPort(address, host, port)) return false;
    return socket.Connect(host, port, kDeviceTimeoutMs) == os::kSocketOk;
}

std::string WithLeadingSlash(std::string path) {
    // An empty path becomes "/".
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    return path;
}

// A file name as it may stand in a quoted header value: no quote, CR or LF.
std::string QuotedSafe(std::string name) {
    // Replaces these characters with '_' one for one, so the length never changes.
    for (char &c : name)
        if (c == '"' || c == '\r' || c == '\n') c = '_';
    return name;
}

// Parsed once under call_once; when /etc/mime.types cannot be read the map stays empty and
// MediaTypeOf falls back to octet-stream. Each line holds a type and then its extensions, so
// "image/png png" maps "png" to "image/png"; emplace keeps the first type seen for a repeated
// extension.
const std::map<std::string, std::string> &MediaTypes() {
    static std::map<std::string, std::string> types;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        std::string text;
        if (!os::ReadWholeFile("/etc/mime.types", text, 4 * 1024 * 1024)) return;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> words;
            std::size_t p = 0;
            while (p < line.size()) {
                std::size_t q = line.find_first_of(" \t\r", p);
                if (q == std::string::npos) q = line.size();
                // Runs of spaces, tabs or CRs yield no empty words, because a word is kept only
                // when q > p.
                if (q > p) words.push_back(line.substr(p, q - p));
                p = q + 1;
            }
            for (std::size_t k = 1; k < words.size(); ++k)
                types.emplace(AsciiLower(words[k]), words[0]);
        }
    });
    return types;
}

void FillFileList(const std::string &folderUrl, bool ov2Only, const DeviceReads &reads) {
    // Reset before any check: a stop, a link that is down or a failed download leaves only the
    // placeholder and listingOk false, which ReadDevicePackFiles relies on before deleting.
    webDevice.DeviceFileList.assign(1, "");
    webDevice.listingOk = false;
    if (reads.Stopped() || !DeviceLinkUp(Shell().networkLinkAddress)) return;
    DownloadJob job{.url = folderUrl,
                    .toMemory = 1,
                    .proxy = reads.proxy,
                    .alsoStop = reads.stop,
                    .deadlineMs = reads.deadlineMs};
    if (DownloadUrl(job) != kDownloadOk) return;
    webDevice.listingOk = true;
    std::string previous;
    for (const auto &line : TextLines(job.text)) {
        const std::string value = HrefValue(line, "href");
        // Drops hrefs of three characters or fewer and a repeat of the immediately previous href.
        if (value.size() <= 3 || value == previous) continue;
        previous = value;
        std::string name = PercentDecode(value);
        std::size_t slash = name.find_last_of('/');
        // Only the last path segment is kept, so "/personal/pois/My%20Place.ov2" yields "My
        // Place.ov2".
        if (slash != std::string::npos) name = name.substr(slash + 1);
        if (!IsBareFileName(name)) continue;
        const std::string lower = AsciiLower(name);
        const bool ov2 = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".ov2") == 0;
        // With ov2Only only names ending in ".ov2" with something before it are kept; otherwise
        // every name but favorites.ov2 is kept.
        if (ov2Only ? !ov2 : lower == "favorites.ov2") continue;
        webDevice.DeviceFileList.push_back(name);
    }
}

bool StartsWithNoCase(const std::string &text, const std::string &prefix) {
    // Both sides go through upper- then lower-casing before comparing, so the prefix test ignores
    // case.
    return text.size() >= prefix.size() &&
           AsciiLower(os::UpperCase(text.substr(0, prefix.size()))) == AsciiLower(os::UpperCase(prefix));
}

} // namespace

WebDeviceState &WebDevice() {
    return webDevice;
}

void ResetWebDevice() {
    webDevice = WebDeviceState{};
}

int DeviceRecordDeadlineMs() {
    const std::string configured =
        ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\Geomundo\\NaviKit", "DeviceDeadlineMs");
    // An absent value, a non-numeric one (atoi gives 0) or one not above zero falls back to the
    // default: "5000" gives 5000, "abc" gives 20 000.
    const int value = configured.empty() ? 0 : std::atoi(configured.c_str());
    return value > 0 ? value : kDefaultDeviceDeadlineMs;
}

std::string DeviceServiceAddress() {
    return Shell().networkDeviceAddress;
}

std::string DeviceUrl(const std::string &path) {
    return "http://" + DeviceServiceAddress() + WithLeadingSlash(path);
}

int DeviceLinkUp(const std::string &address) {
    // An empty address gives 0 without asking HasLocalAddress.
    return !address.empty() && HasLocalAddress(address) ? 1 : 0;
}

std::string MediaTypeOf(const std::string &fileName) {
    // When the name has no '/' or '\\', find_last_of returns npos, and npos + 1 wraps to 0, so the
    // whole name is kept.
    const std::string bare = fileName.substr(fileName.find_last_of("/\\") + 1);
    std::size_t dot = bare.find_last_of('.');
    if (dot != std::string::npos) {
        // The extension is lower-cased, so "Map.OV2" is looked up as "ov2"; a name without a dot
        // is octet-stream.
        auto found = MediaTypes().find(AsciiLower(bare.substr(dot + 1)));
        if (found != MediaTypes().end()) return found->second;
    }
    return "application/octet-stream";
}

// Keeps only RFC 3986 unreserved characters; every other byte, '/' included, becomes %XX in
// upper-case hex: a space gives "%20", UTF-8 "é" gives "%C3%A9".
std::string PercentEncodePath(const std::string &name) {
    std::string out;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
    }
    return out;
}

// The key is searched in a lower-cased copy but the value is cut from the original line, so its
// case is preserved; <a HREF="X.ov2"> gives "X.ov2". The value ends at the first "\">" after the
// key; without one the result is empty.
std::string HrefValue(const std::string &line, const std::string &attribute) {
    const std::string lowerLine = AsciiLower(line);
    const std::string key = AsciiLower(attribute) + "=\"";
    std::size_t start = lowerLine.find(key);
    if (start == std::string::npos) return {};
    start += key.size();
    std::size_t end = line.find("\">", start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

// Only the bare file name goes into the header, with quotes, CR and LF replaced, and its media
// type comes from that name's extension.
std::string UploadPartHeader(const std::string &field, const std::string &fileName) {
    const std::string bare = fileName.substr(fileName.find_last_of("/\\") + 1);
    return os::Utf8ToAnsi("Content-Disposition: form-data; name=\"" + QuotedSafe(field) + "\"; filename=\"" +
                          QuotedSafe(bare) + "\"\r\nContent-Type: " + MediaTypeOf(bare) + "\r\n\r\n");
}

std::string UploadRequestHead(const std::string &host, const std::string &path, const std::string &boundary,
                              int64_t contentLength) {
    // Content-Length is taken as given; UploadFile computes it to match the body it then sends.
    return "POST " + path + " HTTP/1.1\r\n" + "Accept: text/html, application/xhtml+xml, */*\r\n" +
           "Referer: http://" + host + kDeviceConsolePage + "\r\n" + "Accept-Language: fr-FR\r\n" +
           "User-Agent: " + kUserAgent + "\r\n" + "Content-Type: multipart/form-data; boundary=" + boundary +
           "\r\n" + "Accept-Encoding: gzip, deflate\r\n" + "Host: " + host + "\r\n" +
           "Content-Length: " + std::to_string(contentLength) + "\r\n" + "Connection: Keep-Alive\r\n" +
           "Cache-Control: no-cache\r\n\r\n";
}

int32_t UploadAnswerCode(const std::string &answer) {
    // Anything but a status line is no confirmation: an error page, a login page, noise.
    if (answer.compare(0, 9, "http/1.1 ") != 0 && answer.compare(0, 9, "http/1.0 ") != 0)
        return kUploadBadReason;
    // "http/1.1 200 ok" gives first = 8 and second = 12, so the code text is "200" and the reason
    // is "ok", which yields kUploadOk.
    const std::string status = answer.substr(0, answer.find_first_of("\r\n"));
    const std::size_t first = status.find(' ');
    const std::size_t second = status.find(' ', first + 1);
    const std::string codeText =
        status.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    const std::string reason = second == std::string::npos ? std::string() : status.substr(second + 1);
    if (codeText.size() != 3 || codeText.find_first_not_of("0123456789") != std::string::npos)
        return kUploadBadReason;
    const int code = std::stoi(codeText);
    // A three-digit code below 100, such as "099", is refused as well.
    if (code < 100) return kUploadBadReason;
    if ((code == 200 && reason == "ok") || (code == 201 && reason == "created")) return kUploadOk;
    if (code == 200 || code == 201) return kUploadBadReason;
    if (code == 500 && reason == "system busy") return kUploadBusy;
    // Other codes are returned as they stand, e.g. 404; being positive, they never collide with
    // the negative result codes.
    return code;
}

int32_t UploadFile(UploadJob &job) {
    // Stores result before done, so a watcher that sees done == 1 also reads the final result;
    // every return below goes through here.
    auto finish = [&job](int32_t result) {
        job.result.store(result);
        job.done.store(1);
        return result;
    };
    job.path = WithLeadingSlash(job.path);
    // Folder names travel percent-encoded: no space, CR or LF ever reaches the request line.
    std::string requestPath;
    // Encodes each segment and keeps the slashes between them: "/a b/" gives "/a%20b/", the empty
    // first segment yielding the leading slash.
    for (std::size_t start = 0; start < job.path.size();) {
        std::size_t slash = job.path.find('/', start);
        if (slash == std::string::npos) slash = job.path.size();
        requestPath += PercentEncodePath(job.path.substr(start, slash - start));
        if (slash < job.path.size()) requestPath += '/';
        start = slash + 1;
    }
    const int64_t size = os::FileSize(job.file);
    // Checked before connecting, so an empty or unsized file never opens a connection.
    if (size <= 0) return finish(kUploadEmptyFile);
    os::TcpSocket socket;
    socket.SetStopFlag(&job.stop);
    // One deadline covers connect, sending and the answer together.
    if (job.deadlineMs > 0)
        socket.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(job.deadlineMs));
    if (!ConnectToDevice(socket, job.host))
        return finish(job.stop.load() ? kUploadStopped : kUploadNoConnection);
    os::InputFile file;
    if (!file.Open(job.file)) return finish(kUploadFileUnreadable);

    // Twenty-seven dashes plus 11 hex digits give a 38-character boundary.
    if (job.boundary.empty()) job.boundary = std::string(27, '-') + RandomHex(11);
    const std::string part = UploadPartHeader(job.field, job.file);
    // The body is "--boundary\r\n" (boundary + 4 bytes), the part header, the file, and
    // "\r\n--boundary--\r\n" (boundary + 8 bytes); e.g. a 38-character boundary, a 100-byte part
    // header and a 1000-byte file give 1000 + 76 + 100 + 12 = 1188.
    const int64_t length =
        size + 2 * static_cast<int64_t>(job.boundary.size()) + static_cast<int64_t>(part.size()) + 12;
    const std::string head =
        UploadRequestHead(job.host, requestPath, job.boundary, length) + "--" + job.boundary + "\r\n" + part;
    // A failed send is reported as stopped when the stop flag caused it, otherwise as no
    // connection.
    auto sendFailure = [&job]() { return job.stop.load() ? kUploadStopped : kUploadNoConnection; };
    if (socket.SendAll(head, kDeviceTimeoutMs) != os::kSocketOk) return finish(sendFailure());

    std::vector<char> buffer(kUploadSendBlock);
    int64_t sent = 0;
    while (sent < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - sent, kUploadSendBlock));
        int64_t n = file.Read(buffer.data(), want);
        // The file shrank or failed under us: never send a short body as if it were whole.
        if (n <= 0) return finish(kUploadFileUnreadable);
        if (socket.SendAll(std::string_view(buffer.data(), static_cast<std::size_t>(n)), kDeviceTimeoutMs) !=
            os::kSocketOk)
            return finish(sendFailure());
        sent += n;
        // Percent rounds down: 65 536 of 200 000 bytes gives 32.
        job.percent.store(static_cast<int32_t>(sent * 100 / size));
    }
    if (socket.SendAll("\r\n--" + job.boundary + "--\r\n", kDeviceTimeoutMs) != os::kSocketOk)
        return finish(sendFailure());

    bool answered = false;
    const std::string answer = ReadAnswer(socket, answered);
    if (!answered) return finish(job.stop.load() ? kUploadStopped : kUploadNoConnection);
    return finish(UploadAnswerCode(answer));
}

int32_t DeleteOnDevice(const std::string &host, const std::string &folder, const std::string &fileName,
                       const std::atomic<int32_t> *stop) {
    // Refused before any connection; the folder is given a leading and a trailing slash, so folder
    // "/personal/pois" and "a b.ov2" send "DELETE /personal/pois/a%20b.ov2".
    if (!IsBareFileName(fileName)) return kUploadBadReason;
    std::string path = WithLeadingSlash(folder);
    if (path.back() != '/') path += '/';
    os::TcpSocket socket;
    socket.SetStopFlag(stop);
    if (!ConnectToDevice(socket, host)) return kUploadBadReason;
    const std::string request =
        "DELETE " + path + PercentEncodePath(fileName) + " HTTP/1.1\r\n" + "Accept: */*\r\n" +
        "Referer: http://" + host + kDeviceConsolePage + "\r\n" + "Accept-Language: fr\r\n" +
        "Accept-Encoding: gzip, deflate\r\n" + "User-Agent: " + kUserAgent + "\r\n" + "Host: " + host +
        "\r\n" + "Content-Length: 0\r\n" + "Connection: Keep-Alive\r\n" + "Cache-Control: no-cache\r\n\r\n";
    if (socket.SendAll(request, kDeviceTimeoutMs) != os::kSocketOk) return kUploadBadReason;
    bool answered = false;
    const std::string answer = ReadAnswer(socket, answered);
    // Success needs "200 ok" anywhere in the lower-cased answer; no deadline is set, only the stop
    // flag can cut the wait short.
    return answered && answer.find("200 ok") != std::string::npos ? kUploadOk : kUploadBadReason;
}

void ListWebFolder(const std::string &folderUrl) {
    // These wrappers take the current proxy, no stop flag and the registry deadline.
    FillFileList(folderUrl, false, DeviceReads{CurrentProxy(), nullptr, DeviceRecordDeadlineMs()});
}

void ListWebFolder(const std::string &folderUrl, const DeviceReads &reads) {
    FillFileList(folderUrl, false, reads);
}

void ListDeviceOv2(const std::string &folderUrl) {
    FillFileList(folderUrl, true, DeviceReads{CurrentProxy(), nullptr, DeviceRecordDeadlineMs()});
}

int ReadDevicePackFiles(const std::string &recordName) {
    return ReadDevicePackFiles(recordName, DeviceReads{CurrentProxy(), nullptr, DeviceRecordDeadlineMs()});
}

int ReadDevicePackFiles(const std::string &recordName, const DeviceReads &reads) {
    const std::string bitmap = NetworkRecordName(recordName);
    const std::string temps = DeviceTempFolder();
    // A stop, an unusable record name, no temp folder or a failure to create it (the path without
    // its final character) returns 0 before any request.
    if (reads.Stopped() || !IsBareFileName(bitmap) || temps.empty() ||
        !os::MakeFolders(temps.substr(0, temps.size() - 1)))
        return 0;
    DownloadJob job{.url = DeviceUrl(std::string(kDevicePoiFolder) + PercentEncodePath(bitmap)),
                    .file = temps + bitmap,
                    .proxy = reads.proxy,
                    .alsoStop = reads.stop,
                    .maxBody = kNetworkRecordCap,
                    .deadlineMs = reads.deadlineMs};
    const int32_t result = DownloadUrl(job);
    std::string bytes;
    if (result == kDownloadOk) os::ReadWholeFile(job.file, bytes, 4 * 1024 * 1024);
    // The temp copy is removed whether or not the download succeeded; the bytes read (at most 4
    // MiB) stay in memory.
    os::RemoveFile(job.file);
    if (result != kDownloadOk) return 0;

    bool present = false;
    std::vector<std::string> collected;
    // Lines before the first "[USED] " are ignored; after it each "[FILE] name" is kept when some
    // listed device file starts with that name, case ignored, so "[FILE] Radars" matches
    // "radars_fr.ov2".
    for (const auto &line : TextLines(RecordTextOfPicture(bytes))) {
        if (line.compare(0, 7, "[USED] ") == 0) present = true;
        if (!present || line.compare(0, 7, "[FILE] ") != 0) continue;
        const std::string name = line.substr(7);
        if (!IsBareFileName(name)) continue;
        for (int i = 1; i <= webDevice.deviceFileCount(); ++i)
            if (StartsWithNoCase(webDevice.DeviceFileList[static_cast<std::size_t>(i)], name)) {
                collected.push_back(name);
                break;
            }
    }
    // A record without "[USED] " is neither counted nor deleted.
    if (!present) return 0;
    if (collected.empty()) {
        // Stale only when a listing actually came back without its files: a failed listing says
        // nothing, and deleting then would wipe every record on the unit.
        if (webDevice.listingOk && !reads.Stopped())
            DeleteOnDevice(DeviceServiceAddress(), kDevicePoiFolder, bitmap, reads.stop);
        return 0;
    }
    // Sorted ignoring case; entry.files keeps its placeholder at index 0, so the names count from
    // 1 and fileCount equals their number.
    std::sort(collected.begin(), collected.end(),
              [](const std::string &a, const std::string &b) { return AsciiLower(a) < AsciiLower(b); });
    DevicePackEntry entry;
    entry.bitmapName = bitmap;
    entry.fileCount = static_cast<int32_t>(collected.size());
    entry.files.insert(entry.files.end(), collected.begin(), collected.end());
    webDevice.DevicePackList.push_back(std::move(entry));
    return 1;
}
