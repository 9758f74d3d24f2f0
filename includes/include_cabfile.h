// Cabinet reader for the GPS QuickFix download: a single cabinet whose first folder is stored
// without compression. Reads the header and the folder and file tables, and writes the files of the
// first folder into a destination folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Codes of the cabinet error box.
enum CabError : int {
    kCabBadSignature = 1,
    kCabBadSize = 2,        // size field differs from the file, or the file is over kCabMaxSize
    kCabBadHeader = 3,      // no folder or file, or tables that do not fit the file
    kCabMszip = 4,          // compression type 1
    kCabQuantum = 5,        // 2
    kCabLzx = 6,            // 3
    kCabBadFlag = 7,        // type 15, spanned cabinets, files of other folders or continued
    kCabBadCompression = 8, // any other type, or data blocks that are not stored bytes
    kCabOverlap = 9,        // entries sharing bytes of the folder: a small cabinet written many times over
    kCabNoSpace = 10,       // the files need more than the destination's free space
};

inline constexpr uint16_t kCabFlagPrevious = 0x0001;
inline constexpr uint16_t kCabFlagNext = 0x0002;
inline constexpr uint16_t kCabFlagReserve = 0x0004;
inline constexpr uint16_t kCabAttributeUtf8Name = 0x0080;
// The ephemeris comes in a few hundred kilobytes: anything this large is not one of ours.
inline constexpr uint64_t kCabMaxSize = 64ull * 1024 * 1024;
inline constexpr size_t kCabMaxNameBytes = 255;

struct CabFolder {
    uint32_t dataOffset = 0;
    uint16_t blockCount = 0;
    uint16_t compression = 0;
};

struct CabFileEntry {
    uint32_t size = 0;
    uint32_t offset = 0; // within the uncompressed folder
    uint16_t folder = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint16_t attributes = 0;
    std::string name; // UTF-8
    uint32_t crc = 0; // CRC-32 (zlib) of the bytes the last extraction wrote for it
};

// Tables of the last cabinet opened, 1-based (entry 0 unused).
struct CabState {
    std::string path;
    std::vector<CabFolder> folders = std::vector<CabFolder>(1);
    std::vector<CabFileEntry> files = std::vector<CabFileEntry>(1);
    int32_t fileCount = 0;
    uint64_t fileSize = 0;   // size of the cabinet when it was opened
    uint8_t dataReserve = 0; // reserved bytes after each data block header
    int32_t lastError = 0;   // code of the last error box, 0 when none
};

CabState &Cabinet();
void ResetCabinet();

// Called for every entry of the table as extraction passes it: name, "Extraction des fichiers du
// CAB...", the entry's number and the file count. The updater points it at its progress panel.
using CabProgress =
    std::function<void(const std::string &name, const std::string &status, int number, int count)>;
void SetCabinetProgress(CabProgress progress);

// Reads header, folder table and file table. A format error shows its box and gives false with both
// tables empty; a file that cannot be opened gives false silently.
bool OpenCabinet(const std::string &path);
// Writes file `fileNumber` of the table into `destination` (a folder), or every file when 0. Must
// follow a successful OpenCabinet. Entries that share bytes, or that need more than the
// destination's free space, are refused with their box before anything is written. Each file is
// written durably under a temporary name and renamed once complete; true only when every requested
// file was written whole.
bool ExtractCabinet(const std::string &destination, int fileNumber);
// The box of a code: application title + " [Error]", error icon.
void ShowCabinetError(int code);
std::string CabinetErrorMessage(int code);
