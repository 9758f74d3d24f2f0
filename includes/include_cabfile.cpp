#include "includes/include_cabfile.h"

#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <zlib.h>

namespace {

CabState cabState;
CabProgress cabProgress;

constexpr size_t kHeaderSize = 36;
constexpr size_t kFolderEntrySize = 8;
constexpr size_t kFileEntrySize = 16;
constexpr size_t kDataHeaderSize = 8;
constexpr size_t kCopyBufferSize = 1 << 20;
constexpr uint16_t kFirstContinuedIndex = 0xFFFD; // 0xFFFD..0xFFFF: continued from/to another cabinet

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t Le(const uint8_t *bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Sequential reads of a cabinet that never go past its end: every caller checks the result.
class CabReader {
  public:
    CabReader(std::FILE *file, uint64_t size) : file_(file), size_(size) {}
    uint64_t Position() const { return position_; }
    bool Seek(uint64_t position) {
        if (position > size_ || fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
        position_ = position;
        return true;
    }
    bool Skip(uint64_t count) { return Seek(position_ + count); }
    bool Read(void *out, size_t count) {
        if (count > size_ - position_ || std::fread(out, 1, count, file_) != count) return false;
        position_ += count;
        return true;
    }
    bool Number(uint32_t &value, int count) {
        uint8_t bytes[4];
        if (!Read(bytes, static_cast<size_t>(count))) return false;
        value = Le(bytes, count);
        return true;
    }
    // Zero-terminated string of at most maxBytes bytes before its terminator.
    bool String(std::string &text, size_t maxBytes) {
        text.clear();
        for (;;) {
            uint8_t c;
            if (!Read(&c, 1)) return false;
            if (c == 0) return true;
            if (text.size() == maxBytes) return false;
            text += static_cast<char>(c);
        }
    }

  private:
    std::FILE *file_;
    uint64_t size_;
    uint64_t position_ = 0;
};

bool ValidUtf8(const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0 || (extra == 1 && c < 0xC2) || (extra == 3 && c > 0xF4)) return false;
        if (extra > 0 && i + static_cast<size_t>(extra) >= text.size()) return false;
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// A plain file name: never a path, never a way out of the destination folder.
bool PlainName(const std::string &raw) {
    if (raw.empty() || raw.size() > kCabMaxNameBytes || raw == "." || raw == "..") return false;
    for (char c : raw)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

bool UncompressedFolder(uint16_t compression, int &code) {
    switch (compression) {
    case 0:
        return true;
    case 1:
        code = kCabMszip;
        break;
    case 2:
        code = kCabQuantum;
        break;
    case 3:
        code = kCabLzx;
        break;
    case 15:
        code = kCabBadFlag;
        break;
    default:
        code = kCabBadCompression;
    }
    return false;
}

uint64_t FileSize(std::FILE *file) {
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return 0;
    return static_cast<uint64_t>(size);
}

bool Fail(int code) {
    cabState.folders.resize(1);
    cabState.files.resize(1);
    cabState.fileCount = 0;
    ShowCabinetError(code);
    return false;
}

// Reads the tables after the checked header; 0 when they are sound, else the error code.
int ReadTables(CabReader &in, const uint8_t *header) {
    const uint32_t firstFileOffset = Le(header + 16, 4);
    const uint16_t folderCount = static_cast<uint16_t>(Le(header + 26, 2));
    const uint16_t fileCount = static_cast<uint16_t>(Le(header + 28, 2));
    const uint16_t flags = static_cast<uint16_t>(Le(header + 30, 2));
    uint32_t headerReserve = 0, folderReserve = 0, dataReserve = 0;
    if (flags & kCabFlagReserve) {
        if (!in.Number(headerReserve, 2) || !in.Number(folderReserve, 1) || !in.Number(dataReserve, 1) ||
            !in.Skip(headerReserve))
            return kCabBadHeader;
    }
    std::string ignored;
    for (uint16_t flag : {kCabFlagPrevious, kCabFlagNext})
        if (flags & flag)
            for (int i = 0; i < 2; ++i)
                if (!in.String(ignored, kCabMaxNameBytes)) return kCabBadHeader;
    for (uint16_t i = 0; i < folderCount; ++i) {
        uint8_t bytes[kFolderEntrySize];
        if (!in.Read(bytes, sizeof bytes) || !in.Skip(folderReserve)) return kCabBadHeader;
        CabFolder folder{Le(bytes, 4), static_cast<uint16_t>(Le(bytes + 4, 2)),
                         static_cast<uint16_t>(Le(bytes + 6, 2))};
        if (folder.dataOffset >= cabState.fileSize) return kCabBadHeader;
        cabState.folders.push_back(folder);
    }
    if ((flags & kCabFlagReserve) && !in.Seek(firstFileOffset)) return kCabBadHeader;
    for (uint16_t i = 0; i < fileCount; ++i) {
        uint8_t bytes[kFileEntrySize];
        CabFileEntry entry;
        std::string raw;
        if (!in.Read(bytes, sizeof bytes) || !in.String(raw, kCabMaxNameBytes)) return kCabBadHeader;
        entry.size = Le(bytes, 4);
        entry.offset = Le(bytes + 4, 4);
        entry.folder = static_cast<uint16_t>(Le(bytes + 8, 2));
        entry.date = static_cast<uint16_t>(Le(bytes + 10, 2));
        entry.time = static_cast<uint16_t>(Le(bytes + 12, 2));
        entry.attributes = static_cast<uint16_t>(Le(bytes + 14, 2));
        // Only whole files of the first folder are ours to give; anything else would be wrong bytes.
        if (entry.folder != 0)
            return entry.folder < folderCount || entry.folder >= kFirstContinuedIndex ? kCabBadFlag
                                                                                      : kCabBadHeader;
        if (!PlainName(raw)) return kCabBadHeader;
        if (entry.attributes & kCabAttributeUtf8Name) {
            if (!ValidUtf8(raw)) return kCabBadHeader;
            entry.name = raw;
        } else {
            entry.name = os::AnsiToUtf8(raw);
        }
        // Accented Windows-1252 letters take two bytes here: the name must still fit a file name.
        if (entry.name.size() > kCabMaxNameBytes) return kCabBadHeader;
        cabState.files.push_back(std::move(entry));
    }
    cabState.dataReserve = static_cast<uint8_t>(dataReserve);
    return 0;
}

// Where the stored bytes of folder 1 lie: one entry per data block, in folder order.
struct DataBlock {
    uint64_t fileOffset;   // first stored byte in the cabinet
    uint64_t folderOffset; // its place in the uncompressed folder
    uint32_t size;
};

// Walks the block headers of folder 1 (checking each against the file) without reading the data;
// 0 with the blocks and the folder's size, or an error code.
int MapFolderBlocks(std::FILE *file, std::vector<DataBlock> &blocks, uint64_t &folderSize) {
    const CabFolder &folder = cabState.folders[1];
    CabReader in(file, cabState.fileSize);
    folderSize = 0;
    if (!in.Seek(folder.dataOffset)) return kCabBadHeader;
    for (uint16_t block = 0; block < folder.blockCount; ++block) {
        uint8_t head[kDataHeaderSize];
        if (!in.Read(head, sizeof head) || !in.Skip(cabState.dataReserve)) return kCabBadHeader;
        const uint32_t stored = Le(head + 4, 2);
        if (stored != Le(head + 6, 2)) return kCabBadCompression;
        blocks.push_back({in.Position(), folderSize, stored});
        if (!in.Skip(stored)) return kCabBadHeader;
        folderSize += stored;
    }
    return 0;
}

// Copies [offset, offset + size) of the folder from the cabinet to out, through one buffer, and
// gives the CRC-32 of the bytes.
bool CopyFolderBytes(std::FILE *in, const std::vector<DataBlock> &blocks, uint64_t offset, uint64_t size,
                     os::AtomicFile &out, std::vector<uint8_t> &buffer, uint32_t &crc) {
    uLong sum = crc32(0L, Z_NULL, 0);
    auto flush = [&](size_t count) {
        sum = crc32(sum, buffer.data(), static_cast<uInt>(count));
        return out.Write(buffer.data(), count);
    };
    auto block = std::upper_bound(blocks.begin(), blocks.end(), offset,
                                  [](uint64_t value, const DataBlock &b) { return value < b.folderOffset; });
    if (block != blocks.begin()) --block;
    size_t filled = 0;
    for (const uint64_t end = offset + size; offset < end; ++block) {
        if (block == blocks.end()) return false;
        const uint64_t blockEnd = block->folderOffset + block->size;
        if (offset >= blockEnd) continue;
        uint64_t piece = std::min(end, blockEnd) - offset;
        while (piece > 0) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(piece, buffer.size() - filled));
            if (fseeko(in, static_cast<off_t>(block->fileOffset + (offset - block->folderOffset)),
                       SEEK_SET) != 0 ||
                std::fread(buffer.data() + filled, 1, part, in) != part)
                return false;
            filled += part;
            offset += part;
            piece -= part;
            if (filled == buffer.size()) {
                if (!flush(filled)) return false;
                filled = 0;
            }
        }
    }
    if (filled != 0 && !flush(filled)) return false;
    crc = static_cast<uint32_t>(sum);
    return true;
}

// The entry's bytes go to a temporary name beside the target, made durable and renamed only once
// complete: a navigator unplugged afterwards holds the whole file, or the one it had.
bool WriteEntry(const std::string &target, std::FILE *in, const std::vector<DataBlock> &blocks,
                CabFileEntry &entry, std::vector<uint8_t> &buffer) {
    os::AtomicFile out;
    if (!out.Open(target)) return false;
    uint32_t crc = 0;
    if (!CopyFolderBytes(in, blocks, entry.offset, entry.size, out, buffer, crc)) return false;
    // The cached pages go, so that a check reading the file back reads what the device holds.
    if (!out.Commit(true)) return false;
    entry.crc = crc;
    return true;
}

// 0 when no two entries share a byte of the folder, else kCabOverlap. Empty entries share nothing.
int CheckOverlaps() {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (int n = 1; n <= cabState.fileCount; ++n) {
        const CabFileEntry &entry = cabState.files[static_cast<size_t>(n)];
        if (entry.size > 0) ranges.emplace_back(entry.offset, uint64_t{entry.offset} + entry.size);
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return kCabOverlap;
    return 0;
}

// 0 when the requested entries fit the free space of the destination's volume, else kCabNoSpace.
// A volume that cannot be asked is not refused: the writes themselves still fail cleanly.
int CheckFreeSpace(const std::string &destination, int fileNumber) {
    uint64_t needed = 0;
    for (int n = 1; n <= cabState.fileCount; ++n)
        if (fileNumber == 0 || fileNumber == n) needed += cabState.files[static_cast<size_t>(n)].size;
    uint64_t total = 0, free = 0;
    if (!os::VolumeSpace(destination, total, free)) return 0;
    return needed > free ? kCabNoSpace : 0;
}

} // namespace

CabState &Cabinet() {
    return cabState;
}

void ResetCabinet() {
    cabState = CabState{};
}

void SetCabinetProgress(CabProgress progress) {
    cabProgress = std::move(progress);
}

std::string CabinetErrorMessage(int code) {
    switch (code) {
    case kCabBadSignature:
        return "Erreur: La signature du fichier CAB est non valide";
    case kCabBadSize:
        return "Erreur: Problème sur la taille du fichier CAB";
    case kCabBadHeader:
        return "Erreur: Aucun fichier dans l'entête (Entête non valide)";
    case kCabMszip:
        return "Erreur: Format non supporte par cette version (MSZIP)";
    case kCabQuantum:
        return "Erreur: Format non supporte par cette version (Quantum)";
    case kCabLzx:
        return "Erreur: Format non supporte par cette version (LZX)";
    case kCabBadFlag:
        return "Erreur: Flag Invalide, impossible de continue";
    case kCabBadCompression:
        return "Erreur: Fatale Erreur de compression du CAB";
    case kCabOverlap:
        return "Erreur: Fichiers du CAB qui se chevauchent (CAB non valide)";
    case kCabNoSpace:
        return "Erreur: Espace libre insuffisant pour extraire le CAB";
    default:
        return "Erreur inconnue de decompression du CAB (Erreur Fatale)";
    }
}

void ShowCabinetError(int code) {
    cabState.lastError = code;
    ui::MessageRequester(std::string(kApplicationTitle) + " [Error]", CabinetErrorMessage(code),
                         ui::Buttons::Ok, ui::Icon::Error);
}

bool OpenCabinet(const std::string &path) {
    cabState = CabState{};
    File file(os::OpenFileForReading(path));
    if (!file) return false;
    cabState.path = path;
    cabState.fileSize = FileSize(file.get());
    uint8_t header[kHeaderSize] = {};
    const size_t got = std::fread(header, 1, sizeof header, file.get());
    if (got < 4 || std::memcmp(header, "MSCF", 4) != 0) return Fail(kCabBadSignature);
    if (got < sizeof header || Le(header + 8, 4) != cabState.fileSize || cabState.fileSize > kCabMaxSize)
        return Fail(kCabBadSize);
    if (Le(header + 26, 2) == 0 || Le(header + 28, 2) == 0) return Fail(kCabBadHeader);
    CabReader in(file.get(), cabState.fileSize);
    if (!in.Seek(sizeof header)) return Fail(kCabBadHeader);
    if (const int code = ReadTables(in, header)) return Fail(code);
    cabState.fileCount = static_cast<int32_t>(cabState.files.size()) - 1;
    return true;
}

bool ExtractCabinet(const std::string &destination, int fileNumber) {
    if (cabState.fileCount < 1 || cabState.folders.size() < 2 || fileNumber < 0 ||
        fileNumber > cabState.fileCount)
        return false;
    int code = 0;
    if (!UncompressedFolder(cabState.folders[1].compression, code)) {
        ShowCabinetError(code);
        return false;
    }
    File file(os::OpenFileForReading(cabState.path));
    if (!file) return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0); // reads go straight into the copy buffer
    std::vector<DataBlock> blocks;
    uint64_t folderSize = 0;
    // The cabinet may have changed since it was opened: its tables would no longer describe it.
    if (FileSize(file.get()) != cabState.fileSize) code = kCabBadSize;
    if (!code) code = MapFolderBlocks(file.get(), blocks, folderSize);
    // Every entry must lie inside the folder's bytes before anything is written.
    for (int n = 1; !code && n <= cabState.fileCount; ++n) {
        const CabFileEntry &entry = cabState.files[static_cast<size_t>(n)];
        if (uint64_t{entry.offset} + entry.size > folderSize) code = kCabBadHeader;
    }
    if (!code) code = CheckOverlaps();
    if (!code) code = CheckFreeSpace(destination, fileNumber);
    if (code) {
        ShowCabinetError(code);
        return false;
    }
    bool complete = true;
    const std::string folder =
        destination.empty() || destination.back() == '/' ? destination : destination + "/";
    std::vector<uint8_t> buffer(kCopyBufferSize);
    for (int n = 1; n <= cabState.fileCount; ++n) {
        CabFileEntry &entry = cabState.files[static_cast<size_t>(n)];
        if (cabProgress) cabProgress(entry.name, "Extraction des fichiers du CAB...", n, cabState.fileCount);
        if (fileNumber != 0 && fileNumber != n) continue;
        if (!WriteEntry(folder + entry.name, file.get(), blocks, entry, buffer)) complete = false;
    }
    return complete;
}
