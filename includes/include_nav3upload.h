// Client of the network-attached navigator's web service: multipart upload, deletion, folder
// listings from its index pages, and the pack lists read from the records on the device.
#pragma once

#include "includes/include_download.h"
#include "includes/include_system.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Result codes of UploadFile.
enum UploadResult : int32_t {
    kUploadOk = 0,
    kUploadNoConnection = -1, // also a reset connection or an empty answer
    kUploadBadReason = -4,
    kUploadEmptyFile = -6,
    kUploadBusy = -11,
    kUploadStopped = -15,
    kUploadFileUnreadable = -200,
};

inline constexpr int kUploadBlockSize = 2048;
inline constexpr int kDeviceTimeoutMs = 10000; // a silent device gives up after this long
inline constexpr const char *kDeviceConsolePage = "/pcmi/?locale=fr_fr";
inline constexpr const char *kDevicePoiFolder = "/personal/pois/";
inline constexpr const char *kDeviceVoiceFolder = "/personal/voices/";

// One upload. The caller fills host, path, field and file, runs UploadFile (usually on a worker) and
// may read result and percent, and raise stop, from any thread meanwhile.
struct UploadJob {
    std::string host;  // device address, "host" or "host:port"
    std::string path;  // target folder, "/personal/pois"
    std::string field; // form field name, "file"
    std::string file;  // local file to send
    std::atomic<int32_t> result{0};
    std::atomic<int32_t> percent{0};
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> stop{0};
    std::string boundary;   // set by UploadFile; empty: a random one is chosen
    int32_t deadlineMs = 0; // > 0: the whole upload, answer included, ends by then (kUploadNoConnection)
};

int32_t UploadFile(UploadJob &job);
// 0 when the device confirmed the deletion, else -4. A raised *stop ends the wait for the device.
int32_t DeleteOnDevice(const std::string &host, const std::string &folder, const std::string &fileName,
                       const std::atomic<int32_t> *stop = nullptr);
// 1 when one of this computer's IPv4 addresses equals address.
int DeviceLinkUp(const std::string &address);

// Device file list (1-based) filled by the listings; Device pack list filled by ReadDevicePackFiles.
struct DevicePackEntry {
    std::string bitmapName;
    int32_t fileCount = 0;
    std::vector<std::string> files{""}; // 1-based
};
struct WebDeviceState {
    std::vector<std::string> DeviceFileList{""};
    bool listingOk = false; // the last listing got the folder's page
    std::vector<DevicePackEntry> DevicePackList{{}};
    int deviceFileCount() const { return static_cast<int>(DeviceFileList.size()) - 1; }
    int devicePackCount() const { return static_cast<int>(DevicePackList.size()) - 1; }
};
WebDeviceState &WebDevice();
void ResetWebDevice();

// Address of the selected unit's web service ("host" or "host:port"), and URL of a path on it.
std::string DeviceServiceAddress();
std::string DeviceUrl(const std::string &path);

// Longest a pack record's read or write on the unit may last: registry value DeviceDeadlineMs of
// the program's key, else 20 000 ms. Read it on the main thread.
int DeviceRecordDeadlineMs();
inline constexpr int kDefaultDeviceDeadlineMs = 20000;
// Largest record picture taken from a unit; a real one is a few KiB.
inline constexpr int64_t kNetworkRecordCap = 1024 * 1024;

// How a worker makes its device reads: with the proxy settings copied on the main thread when its
// work started (the settings window may change the program's own meanwhile), and with the work's
// stop flag: once it is raised no further request starts, and the one under way ends within about
// 100 ms instead of waiting for a silent device.
struct DeviceReads {
    ProxySettings proxy;
    const std::atomic<int32_t> *stop = nullptr;
    int32_t deadlineMs = 0; // per read; 0: none
    bool Stopped() const { return stop && stop->load(); }
};

// Without DeviceReads: the current settings and no stop flag (for the main thread).
void ListWebFolder(const std::string &folderUrl);
void ListWebFolder(const std::string &folderUrl, const DeviceReads &reads);
void ListDeviceOv2(const std::string &folderUrl);
std::string HrefValue(const std::string &line, const std::string &attribute);
int ReadDevicePackFiles(const std::string &recordName);
int ReadDevicePackFiles(const std::string &recordName, const DeviceReads &reads);

// Pieces of the requests, public for the tests.
std::string MediaTypeOf(const std::string &fileName); // from /etc/mime.types, else octet-stream
std::string PercentEncodePath(const std::string &name);
// The multipart part header (UTF-8 in, Windows-1252 bytes out) and the request head.
std::string UploadPartHeader(const std::string &field, const std::string &fileName);
std::string UploadRequestHead(const std::string &host, const std::string &path, const std::string &boundary,
                              int64_t contentLength);
// The result code of an answer's text (already lower-cased), as the upload reads it: a status line
// of HTTP/1.0 or 1.1 gives its code (0 for "200 ok" and "201 created", -4 for 200 or 201 with
// another reason, -11 for "500 system busy"); anything else is -4.
int32_t UploadAnswerCode(const std::string &answer);
