/*
 * Builds and inspects ZIP archives with libzip for tests, and patches sizes in their raw bytes.
 * MakeZip writes the entries in order; SetDeclaredSize rereads the whole file, rewrites one
 * entry's uncompressed size in both its local header and its central directory record, and writes
 * the file back. ZipNames and ZipEntryContent open an archive read-only and discard it afterwards,
 * and FilesBelow lists the files under a folder for comparison with what an extraction produced.
 */
#include "zip_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <zip.h>

namespace ziptest {

bool MakeZip(const std::string &path, const std::vector<Entry> &entries) {
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto &entry : entries) {
        // A name ending in "/" becomes a directory entry with no data; the empty-name check keeps
        // back() from running on an empty string.
        if (!entry.name.empty() && entry.name.back() == '/') {
            if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS) < 0) {
                zip_discard(archive);
                return false;
            }
            continue;
        }
        // The +1 keeps the allocation non-zero for empty content; the final 1 passed to
        // zip_source_buffer hands the buffer to libzip, which frees it.
        auto *copy = static_cast<char *>(malloc(entry.content.size() + 1));
        std::copy(entry.content.begin(), entry.content.end(), copy);
        zip_source_t *source = zip_source_buffer(archive, copy, entry.content.size(), 1);
        if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS) < 0) {
            // A source that zip_file_add did not take is still owned here, so it is freed before
            // the archive is discarded.
            if (source) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // The archive is written out only at zip_close, so a failure there also makes the result
    // false.
    return zip_close(archive) == 0;
}

namespace {

// Reads `width` bytes at `at` as a little-endian number by starting from the highest byte: bytes
// 0x34 0x12 with width 2 give 0x1234.
uint32_t Little(const std::string &bytes, std::size_t at, int width) {
    uint32_t value = 0;
    for (int k = width - 1; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}

} // namespace

bool SetDeclaredSize(const std::string &path, const std::string &name, uint32_t size) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Local header: name length at 26, name at 30, size at 22. Central directory: 28, 46, 24.
    const struct {
        const char *signature;
        std::size_t nameLength, nameAt, sizeAt;
    } records[] = {{"PK\x03\x04", 26, 30, 22}, {"PK\x01\x02", 28, 46, 24}};
    int patched = 0;
    for (const auto &record : records) {
        for (std::size_t at = bytes.find(record.signature, 0, 4); at != std::string::npos;
             at = bytes.find(record.signature, at + 4, 4)) {
            // A record too short to reach its name stops the search for this signature.
            if (at + record.nameAt > bytes.size()) break;
            const std::size_t length = Little(bytes, at + record.nameLength, 2);
            // Both the bytes and the stored length must match, so a longer name that only starts
            // with `name` is skipped.
            if (bytes.compare(at + record.nameAt, length, name) != 0 || length != name.size()) continue;
            // Writes size low byte first: 0x00010203 becomes the bytes 03 02 01 00 at sizeAt.
            for (int k = 0; k < 4; ++k)
                bytes[at + record.sizeAt + static_cast<std::size_t>(k)] = static_cast<char>(size >> (8 * k));
            ++patched;
            // Only the first matching record of each kind is patched, so patched reaches 2 only
            // when the entry was found in both places.
            break;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The file is rewritten even when nothing matched; the result is true only for both patches
    // and a successful flush.
    return patched == 2 && static_cast<bool>(out.flush());
}

std::vector<std::string> ZipNames(const std::string &path) {
    std::vector<std::string> names;
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
    zip_discard(archive);
    return names;
}

std::string ZipEntryContent(const std::string &path, const std::string &name) {
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return {};
    std::string content;
    // A missing entry, like an archive that does not open, gives an empty string, so empty content
    // and absence look alike.
    if (zip_file_t *file = zip_fopen(archive, name.c_str(), 0)) {
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<size_t>(n));
        zip_fclose(file);
    }
    zip_discard(archive);
    return content;
}

std::vector<std::string> FilesBelow(const std::string &folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // An error stops the walk quietly; what was found until then is still sorted and returned.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace ziptest
