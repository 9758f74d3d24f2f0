// Archive operations on libzip: listing, extraction into the working folder, rebuilding an archive
// with only navigator file types under folded names, and the file-type filters of the installers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Files produced by the last archive operation: bare entry names after ListZip, full paths after an
// extraction. 1-based; entry 0 exists and stays empty. Every operation empties it first.
struct ZipState {
    std::vector<std::string> ExtractedFiles{""};
    std::string failure; // French reason when the last operation refused to start, else ""
    int extractedCount() const { return static_cast<int>(ExtractedFiles.size()) - 1; }
};
inline constexpr const char *kZipNoSpaceMessage = "Espace disque insuffisant pour décompresser l'archive.";

ZipState &Zip();
void ResetZip();

// 1 when the archive opens as a ZIP archive; ExtractedFiles gets the name of every file entry.
int ListZip(const std::string &zipPath);
// 1 when the archive opens. direct == 0: into folder + "unzip/" (created when missing); otherwise
// into folder itself. Unsafe entry names (absolute, "..", NUL) are skipped; missing parent folders
// are created; an entry stops at its declared size and a failed entry leaves nothing behind. Returns
// 0 without writing anything when the archive would not fit in the destination's free space.
int ExtractZip(const std::string &zipPath, const std::string &folder, int direct);
// Rebuilds the archive flat with the entries IsRepackFileType accepts, under FoldFileName(bare
// name), at the working folder's temps/ + the source's lower-cased file name. Returns the rebuilt
// archive's path, or "" when the source does not open or the archive cannot be written.
std::string RepackZip(const std::string &zipPath, const std::string &folder, int direct);

// Folded, lower-case ASCII file name: accents dropped, "&%@#" and spaces become "_".
std::string FoldFileName(const std::string &name);
// Extension, lower-cased, is ov2, bmp, ogg, chk or vif.
bool IsInstallableFile(const std::string &name);
// Extension is exactly bmp, ogg or ov2 (an upper-case extension is refused).
bool IsRepackFileType(const std::string &name);

// An entry name that may be joined to a destination: not empty, not absolute ("/", "\", "C:"), no
// ".." part, no NUL byte. "\" counts as a separator.
bool IsSafeEntryName(const std::string &name);
// Folder + name with every "\" turned into "/".
std::string JoinEntryPath(const std::string &folder, const std::string &name);
// Last part of a path, "/" and "\" both separators.
std::string BareFileName(const std::string &path);

// The archive that an empty ZIP file is: the end-of-central-directory record alone (22 bytes).
inline constexpr int kEmptyZipSize = 22;
