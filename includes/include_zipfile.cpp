/*
 * Wraps libzip to list, extract and rebuild archives, with one shared ZipState that every public
 * operation first resets to its single empty entry and then fills with names or written paths.
 * Each operation opens the archive through OpenArchive, whose handle discards it when it leaves
 * scope. Extraction checks free space once, then walks the entries by index, skips unreadable,
 * unsafe and folder names, and writes each file through ExtractEntry with one reused 1 MiB buffer.
 * RepackZip extracts the wanted types flat under folded names, then packs those files into a new
 * archive that is built beside its final name and renamed into place. Folding and lower-casing go
 * through a small UTF-8 decoder and encoder that work on code points.
 */
#include "includes/include_zipfile.h"

#include "includes/include_decode.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <zip.h>

namespace {

// Shared by every operation and handed out by Zip(). ResetList keeps index 0 as the empty
// placeholder, so the list stays 1-based.
ZipState zipState;

// One buffer of this size is allocated per extraction or repack and reused for every entry.
constexpr std::size_t kExtractBuffer = 1024 * 1024;

// zip_discard closes the archive without writing anything back, which suits archives opened
// read-only.
struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// An empty path or anything but a regular file yields a null handle. libzip's error code is read
// but not kept, so callers only see null.
ZipHandle OpenArchive(const std::string &zipPath) {
    if (zipPath.empty() || !os::IsRegularFile(zipPath)) return nullptr;
    int error = 0;
    return ZipHandle(zip_open(zipPath.c_str(), ZIP_RDONLY, &error));
}

// Entry name as UTF-8: libzip honours the UTF-8 flag and otherwise guesses (CP437 or UTF-8), and
// hands the name as a C string, so nothing after an embedded NUL byte reaches the path checks.
bool EntryName(zip_t *archive, zip_uint64_t index, std::string &name, zip_uint64_t &size) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        return false;
    name = st.name;
    // A size libzip cannot report counts as 0, so ExtractEntry then accepts only an empty entry.
    size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    return true;
}

// Both separators count, so an entry named "maps\" is treated as a folder.
bool IsDirectoryName(const std::string &name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Turns "C:\work" into "C:/work/". An empty folder stays empty, so the destination is then
// relative.
std::string WithSlash(std::string folder) {
    for (char &c : folder)
        if (c == '\\') c = '/';
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// With direct 0, "/w" gives "/w/unzip/". Any other value gives "/w/".
std::string Destination(const std::string &folder, int direct) {
    std::string destination = WithSlash(folder);
    if (direct == 0) destination += "unzip/";
    return destination;
}

// assign(1, "") keeps the placeholder at index 0. The failure text is cleared too, so an old
// no-space message never outlives the next operation.
void ResetList() {
    zipState.ExtractedFiles.assign(1, "");
    zipState.failure.clear();
}

// Writes one entry to `path`, no more than its declared size; what a failed entry wrote (a short
// or overlong entry, a CRC that libzip finds wrong) is deleted.
bool ExtractEntry(zip_t *archive, zip_uint64_t index, zip_uint64_t declared, const std::string &path,
                  std::vector<char> &buffer) {
    zip_file_t *entry = zip_fopen_index(archive, index, 0);
    if (!entry) return false;
    os::OutputFile out;
    bool ok = out.Open(path);
    zip_uint64_t written = 0;
    while (ok) {
        // n < 0 is a read error, which includes the CRC check libzip makes at the entry's end. n
        // == 0 is the end of the data.
        zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (written + static_cast<zip_uint64_t>(n) > declared) {
            ok = false; // more than announced: never trust the data past the declared size
            break;
        }
        written += static_cast<zip_uint64_t>(n);
        ok = out.Write(buffer.data(), static_cast<std::size_t>(n));
    }
    zip_fclose(entry);
    // A short entry fails here: with 1000 bytes declared and 800 read, written != declared. Close
    // must also succeed for the file to count.
    ok = ok && written == declared && out.Close();
    if (!ok) out.Discard();
    return ok;
}

// Folders of a relative entry path that must exist before its file is written; the last folder
// made is remembered, since archives list a folder's files together.
bool MakeParents(const std::string &destination, const std::string &relative, std::string &lastFolder) {
    std::size_t slash = relative.find_last_of('/');
    if (slash == std::string::npos) return true;
    const std::string folder = destination + relative.substr(0, slash);
    // A folder that could not be made is not remembered, so the next file in it tries again.
    if (folder == lastFolder) return true;
    if (!os::MakeFolders(folder)) return false;
    lastFolder = folder;
    return true;
}

// Separators become "/" and trailing ones are dropped: "a\b\" becomes "a/b", so a folder entry's
// path has no end slash.
std::string Relative(const std::string &name) {
    std::string relative = name;
    for (char &c : relative)
        if (c == '\\') c = '/';
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    return relative;
}

// Adds the uncompressed sizes of all entries, including ones later skipped as unsafe or as
// folders, so the estimate is never below what is written.
bool FitsInFreeSpace(zip_t *archive, const std::string &destination) {
    zip_uint64_t needed = 0;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            needed += st.size;
    }
    uint64_t total = 0, free = 0;
    if (!os::VolumeSpace(destination, total, free)) return true; // unknown: let the writes tell
    return needed <= free;
}

// Taken from the bare name, so a dot in a folder name is ignored: "v1.2/map" has no extension, and
// "x.OV2" gives "OV2".
std::string Extension(const std::string &name) {
    std::string bare = BareFileName(name);
    std::size_t dot = bare.find_last_of('.');
    return dot == std::string::npos ? std::string() : bare.substr(dot + 1);
}

// UTF-8 to code points and back; a malformed byte stands for itself (as Latin-1).
std::u32string Decode(const std::string &text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes and its payload bits. For "é", bytes
        // C3 A9, extra is 1 and cp starts as 0x03, then becomes (0x03 << 6) | 0x29 = 0xE9.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        bool ok = c < 0x80 || extra > 0; // a stray continuation byte stands for itself
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // On a missing or bad continuation byte only the lead byte is taken, as the code point of
        // its value, and decoding resumes at the next byte.
        if (!ok) {
            out += static_cast<char32_t>(c);
            ++i;
        } else {
            out += cp;
            i += 1 + extra;
        }
    }
    return out;
}

// Writes 1 to 4 bytes by range: 0xE9 gives 0xC3 0xA9, the inverse of Decode for well-formed input.
std::string Encode(const std::u32string &text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The folding table, position by position (â appears twice; both go to a).
const char32_t kFoldFrom[] = U"ÀÁÂÃÄÅâàáâãäåÒÓÔÕÖØòóôõöøÈÉÊËèéêëÇçÌÍÎÏìíîïÙÚÛÜùúûüÿÑñ&%@# ";
// kFoldTo[k] replaces kFoldFrom[k]. No output character appears among the sources, so the order of
// the replacements does not matter.
const char kFoldTo[] = "aaaaaaaaaaaaaooooooooooooeeeeeeeecciiiiiiiiuuuuuuuuynn_____";
static_assert(sizeof kFoldFrom / sizeof kFoldFrom[0] == sizeof kFoldTo, "two rows of 59 characters");

// Lowers ASCII capitals and Latin-1 capitals except 0xD7, the multiplication sign. The three Latin
// Extended capitals sit one below their small letters.
char32_t LowerCodePoint(char32_t cp) {
    if (cp >= U'A' && cp <= U'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;   // Latin-1 capitals
    if (cp == 0x152 || cp == 0x160 || cp == 0x17D) return cp + 1; // Œ Š Ž
    if (cp == 0x178) return 0xFF;                                 // Ÿ
    return cp;
}

// The 22-byte archive with no entry; libzip deletes an archive left empty instead of writing it.
bool WriteEmptyZip(const std::string &path) {
    // The signature "PK" 5 6 followed by zeros declares no entries and an empty central directory,
    // which together make a complete ZIP file.
    const char record[kEmptyZipSize] = {'P', 'K', 5, 6};
    return os::WriteFileAtomic(path, std::string_view(record, sizeof record));
}

} // namespace

ZipState &Zip() {
    return zipState;
}

void ResetZip() {
    ResetList();
}

std::string BareFileName(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinEntryPath(const std::string &folder, const std::string &name) {
    std::string joined = folder + name;
    for (char &c : joined)
        if (c == '\\') c = '/';
    return joined;
}

// Each part between separators is compared whole: "a/../b" and "..\x" are refused, while "a..b"
// and "..." pass. A trailing separator leaves an empty last part, after which start passes the end
// and the loop stops.
bool IsSafeEntryName(const std::string &name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false; // "C:" drive paths
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Replacements run before lower-casing. "Été 1.OV2" becomes "ete_1.OV2" after the table and
// "ete_1.ov2" after LowerCodePoint.
std::string FoldFileName(const std::string &name) {
    std::u32string text = Decode(name);
    for (std::size_t k = 0; kFoldFrom[k] != 0; ++k)
        std::replace(text.begin(), text.end(), kFoldFrom[k], static_cast<char32_t>(kFoldTo[k]));
    for (char32_t &cp : text)
        cp = LowerCodePoint(cp);
    return Encode(text);
}

// The extension is lower-cased first, so "MAP.OV2" counts. IsRepackFileType compares without that
// step.
bool IsInstallableFile(const std::string &name) {
    static const std::set<std::string> kinds = {"ov2", "bmp", "ogg", "chk", "vif"};
    return kinds.count(os::AsciiLower(Extension(name))) > 0;
}

bool IsRepackFileType(const std::string &name) {
    const std::string extension = Extension(name);
    return extension == "bmp" || extension == "ogg" || extension == "ov2";
}

// Returns 1 as soon as the archive opens, even when no entry is listed. Entries whose name cannot
// be read are left out, and names are stored as libzip gives them, folders included.
int ListZip(const std::string &zipPath) {
    ResetList();
    ZipHandle archive = OpenArchive(zipPath);
    if (!archive) return 0;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        std::string name;
        zip_uint64_t size = 0;
        if (!EntryName(archive.get(), static_cast<zip_uint64_t>(i), name, size)) continue;
        if (!IsDirectoryName(name)) zipState.ExtractedFiles.push_back(name);
    }
    return 1;
}

// The free-space check runs before any entry is written, so a refusal leaves only the destination
// folder made. Entries that fail later are just missing from the list, and the result stays 1.
int ExtractZip(const std::string &zipPath, const std::string &folder, int direct) {
    ResetList();
    ZipHandle archive = OpenArchive(zipPath);
    if (!archive) return 0;
    const std::string destination = Destination(folder, direct);
    // The trailing slash of the destination is dropped for MakeFolders.
    if (!os::MakeFolders(destination.substr(0, destination.size() - 1))) return 0;
    if (!FitsInFreeSpace(archive.get(), destination)) {
        zipState.failure = kZipNoSpaceMessage;
        return 0;
    }
    std::vector<char> buffer(kExtractBuffer);
    std::string lastFolder;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        std::string name;
        zip_uint64_t size = 0;
        if (!EntryName(archive.get(), static_cast<zip_uint64_t>(i), name, size)) continue;
        if (!IsSafeEntryName(name)) continue; // never written outside the destination
        const std::string relative = Relative(name);
        if (relative.empty()) continue;
        // A folder entry only makes its folder, and a failure there is ignored; the files inside
        // still make their parents through MakeParents.
        if (IsDirectoryName(name)) {
            os::MakeFolders(destination + relative);
            continue;
        }
        const std::string path = destination + relative;
        // Parents are made per file, since an archive need not list folder entries at all.
        if (!MakeParents(destination, relative, lastFolder)) continue;
        if (ExtractEntry(archive.get(), static_cast<zip_uint64_t>(i), size, path, buffer))
            zipState.ExtractedFiles.push_back(path);
    }
    return 1;
}

// Only kept files reach the new archive. When none is kept, the result is still the rebuilt path,
// which then holds an empty archive.
std::string RepackZip(const std::string &zipPath, const std::string &folder, int direct) {
    ResetList();
    ZipHandle archive = OpenArchive(zipPath);
    if (!archive) return {};
    const std::string destination = Destination(folder, direct);
    // The last character of the temps folder is cut for MakeFolders, as for the destination, so
    // both are taken to end in "/".
    const std::string temps = DeviceTempFolder();
    if (temps.empty() || !os::MakeFolders(destination.substr(0, destination.size() - 1)) ||
        !os::MakeFolders(temps.substr(0, temps.size() - 1)))
        return {};
    if (!FitsInFreeSpace(archive.get(), destination)) {
        zipState.failure = kZipNoSpaceMessage;
        return {};
    }

    // Flat: every kept file lands as its folded bare name, so files inside folders work on a
    // case-sensitive file system too; of two entries that fold alike the first one stays.
    std::vector<std::string> extracted;
    std::set<std::string> taken;
    std::vector<char> buffer(kExtractBuffer);
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        std::string name;
        zip_uint64_t size = 0;
        if (!EntryName(archive.get(), static_cast<zip_uint64_t>(i), name, size)) continue;
        if (IsDirectoryName(name) || !IsSafeEntryName(name) || !IsRepackFileType(name)) continue;
        const std::string target = FoldFileName(BareFileName(name));
        // insert fails for a folded name already taken: of "maps/Été.bmp" and "old/ete.bmp", both
        // folding to "ete.bmp", only the first is extracted.
        if (target.empty() || !taken.insert(target).second) continue;
        const std::string path = destination + target;
        if (ExtractEntry(archive.get(), static_cast<zip_uint64_t>(i), size, path, buffer))
            extracted.push_back(path);
    }
    // The source is closed before the new archive is built and renamed, as the rebuilt name may be
    // the source's own.
    archive.reset();

    // Only lower-cased, not folded: "Cartes.ZIP" becomes "cartes.zip" in temps.
    std::u32string lowered = Decode(BareFileName(zipPath));
    for (char32_t &cp : lowered)
        cp = LowerCodePoint(cp);
    std::string rebuilt = temps + Encode(lowered);
    auto removeExtracted = [&extracted] {
        for (const auto &path : extracted)
            os::RemoveFile(path);
    };
    if (extracted.empty()) {
        removeExtracted();
        return WriteEmptyZip(rebuilt) ? rebuilt : std::string();
    }
    // Written beside the destination first: the source may be the very file being replaced.
    const std::string building = rebuilt + ".new";
    int error = 0;
    zip_t *out = zip_open(building.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    bool ok = out != nullptr;
    for (std::size_t k = 0; ok && k < extracted.size(); ++k) {
        // zip_source_file reads the whole file (start 0, length -1), and only at zip_close, which
        // is why the extracted files are removed after the close.
        zip_source_t *source = zip_source_file(out, extracted[k].c_str(), 0, -1);
        ok = source && zip_file_add(out, BareFileName(extracted[k]).c_str(), source, ZIP_FL_ENC_UTF_8) >= 0;
        // zip_file_add takes ownership of the source only on success, so a refused source is freed
        // here.
        if (source && !ok) zip_source_free(source);
    }
    if (out) {
        if (ok) {
            // When zip_close fails, the archive stays open and must still be discarded.
            ok = zip_close(out) == 0;
            if (!ok) zip_discard(out);
        } else {
            zip_discard(out);
        }
    }
    removeExtracted();
    // The rename puts the finished archive at its final name in one step. On any failure the
    // partial .new file is removed.
    if (!ok || !os::RenameFile(building, rebuilt)) {
        os::RemoveFile(building);
        return {};
    }
    return rebuilt;
}
