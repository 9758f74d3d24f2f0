/*
 * Reads plug-in shared objects as ELF files through libelf without loading them, and answers
 * desktop questions about which application handles a scheme or media type. The Library
 * constructor reads the whole file into bytes_, opens it in place with elf_memory and keeps the
 * handle only for a shared object whose class, byte order and machine match those ThisProgram
 * derives for this program. ExportedText then finds a dynamic data symbol with FindDataSymbol,
 * turns its address into a file offset with FileBytesAt and copies text from bytes_, so bytes_
 * must stay alive and unchanged while elf_ is in use. SchemeHandler and MimeHandler check their
 * input with SafeForQuery before XdgMimeDefault builds a shell command from it.
 */
#include "platform/os/os_library.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gelf.h>
#include <libelf.h>
#include <sys/wait.h>

namespace os {

namespace {

// A plug-in is a few texts: a file beyond this is no plug-in of ours, and is not read into memory.
constexpr std::uintmax_t kLibraryFileCap = 64u * 1024 * 1024;

// Machine, word size and byte order of this program, from its own ELF header.
struct OwnKind {
    int elfClass = ELFCLASSNONE;
    int data = ELFDATANONE;
    int machine = EM_NONE;
};

const OwnKind &ThisProgram() {
    // Computed once, on the first call, as a function-local static; class and byte order come from
    // how this program was compiled, and only the machine is read from its file.
    static const OwnKind kind = [] {
        OwnKind own;
        own.elfClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
        own.data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
        std::ifstream self("/proc/self/exe", std::ios::binary);
        // The EI_NIDENT identification bytes plus 4 more, which cover e_type and e_machine.
        unsigned char header[EI_NIDENT + 4] = {};
        if (self.read(reinterpret_cast<char *>(header), sizeof header)) {
            // e_type (2 bytes) then e_machine (2 bytes) follow e_ident, in the file's byte order.
            const unsigned char *machine = header + EI_NIDENT + 2;
            // Assembles the 16-bit field in the file's byte order, which is own.data because the
            // file is this program's own.
            own.machine =
                own.data == ELFDATA2LSB ? machine[0] | machine[1] << 8 : machine[0] << 8 | machine[1];
        }
        return own;
    }();
    return kind;
}

bool ReadWholeFile(const std::string &path, std::vector<char> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // An empty file, a failed tellg (-1) and a file over kLibraryFileCap are all refused before
    // anything is allocated.
    if (size <= 0 || static_cast<std::uintmax_t>(size) > kLibraryFileCap) return false;
    in.seekg(0);
    bytes.resize(static_cast<std::size_t>(size));
    return static_cast<bool>(in.read(bytes.data(), size));
}

// Data a dynamic symbol of this name defines: its address and size. Functions, IFUNCs, thread-local
// and absolute symbols are no text.
bool FindDataSymbol(Elf *elf, const std::string &name, GElf_Sym &found) {
    for (Elf_Scn *section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNSYM || header.sh_entsize == 0)
            continue;
        Elf_Data *data = elf_getdata(section, nullptr);
        if (!data) continue;
        const std::size_t count = data->d_size / header.sh_entsize;
        // Entry 0 of a symbol table is the reserved null symbol, so the scan starts at 1; a
        // failing gelf_getsym ends that table.
        for (std::size_t i = 1; i < count; ++i) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, static_cast<int>(i), &symbol)) break;
            // The symbol table's sh_link names the string table that holds its symbol names.
            const char *symbolName = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (!symbolName || name != symbolName) continue;
            const int type = GELF_ST_TYPE(symbol.st_info), bind = GELF_ST_BIND(symbol.st_info);
            const int visibility = GELF_ST_VISIBILITY(symbol.st_other);
            // Only a defined global or weak object (or untyped symbol) with default or protected
            // visibility is taken; indices from SHN_LORESERVE up, such as SHN_ABS and SHN_COMMON,
            // are refused. The first such match in section order wins.
            if ((type != STT_OBJECT && type != STT_NOTYPE) || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED) || symbol.st_shndx == SHN_UNDEF ||
                symbol.st_shndx >= SHN_LORESERVE)
                continue;
            found = symbol;
            return true;
        }
    }
    return false;
}

// File offset of an address and the file bytes that follow it in its loaded segment; false when no
// readable segment holds the address in the file's bytes.
bool FileBytesAt(Elf *elf, std::size_t fileSize, std::uint64_t address, std::uint64_t &offset,
                 std::uint64_t &available) {
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (!gelf_getphdr(elf, static_cast<int>(i), &segment) || segment.p_type != PT_LOAD) continue;
        std::uint64_t fileEnd = 0, memoryEnd = 0;
        if (__builtin_add_overflow(segment.p_vaddr, segment.p_filesz, &fileEnd) ||
            __builtin_add_overflow(segment.p_vaddr, segment.p_memsz, &memoryEnd))
            continue;
        // A segment covers its address up to the larger of its file and memory ends, so an address
        // in the zero-filled tail is matched here and refused on the next line.
        if (address < segment.p_vaddr || address >= std::max(fileEnd, memoryEnd)) continue;
        // The first segment that maps the address decides: unreadable or zero-filled means absent.
        if (!(segment.p_flags & PF_R) || address >= fileEnd) return false;
        if (__builtin_add_overflow(segment.p_offset, address - segment.p_vaddr, &offset) ||
            offset >= fileSize)
            return false;
        // Example: vaddr 0x1000, filesz 0x200, p_offset 0x800, file size 0x2000, address 0x1180:
        // offset 0x980, available min(0x80, 0x1680) = 0x80.
        available = std::min<std::uint64_t>(fileEnd - address, fileSize - offset);
        return true;
    }
    return false;
}

} // namespace

Library::Library(const std::string &path) {
    // elf_version must succeed before any other libelf call; on failure or an unreadable file elf_
    // stays null and Loaded() is false.
    if (elf_version(EV_CURRENT) == EV_NONE || !ReadWholeFile(path, bytes_)) return;
    Elf *elf = elf_memory(bytes_.data(), bytes_.size());
    if (!elf) return;
    GElf_Ehdr header;
    const char *ident = elf_kind(elf) == ELF_K_ELF ? elf_getident(elf, nullptr) : nullptr;
    const OwnKind &own = ThisProgram();
    if (!ident || !gelf_getehdr(elf, &header) || header.e_type != ET_DYN || ident[EI_CLASS] != own.elfClass ||
        ident[EI_DATA] != own.data || header.e_machine != own.machine) {
        // A rejected handle is released at once, so elf_ is either null or a handle that passed
        // every check.
        elf_end(elf);
        return;
    }
    elf_ = elf;
}

Library::~Library() {
    if (elf_) elf_end(elf_);
}

bool Library::ExportedText(const std::string &name, std::size_t maxBytes, std::string &text) const {
    text.clear();
    if (!elf_) return false;
    GElf_Sym symbol;
    std::uint64_t offset = 0, available = 0;
    if (!FindDataSymbol(elf_, name, symbol) ||
        !FileBytesAt(elf_, bytes_.size(), symbol.st_value, offset, available))
        return false;
    // Example: maxBytes 256, available 128, st_size 64 give a limit of 64, and strnlen then stops
    // at the first zero within those 64 bytes.
    std::uint64_t limit = std::min<std::uint64_t>(maxBytes, available);
    if (symbol.st_size > 0) limit = std::min<std::uint64_t>(limit, symbol.st_size);
    const char *start = bytes_.data() + offset;
    text.assign(start, strnlen(start, static_cast<std::size_t>(limit)));
    return true;
}

namespace {

std::string XdgMimeDefault(const std::string &type) {
    // The type sits inside single quotes and error output is discarded; both public callers accept
    // only text that passed SafeForQuery.
    const std::string command = "xdg-mime query default '" + type + "' 2>/dev/null";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string answer;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        if (answer.size() < 4096) answer += buffer;
    const int status = pclose(pipe);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
        answer.pop_back();
    // A failure to run, a death by signal or a non-zero exit gives "" even when something was
    // printed.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return answer;
}

// Characters of a scheme or media type that may go inside the single quotes of the command.
bool SafeForQuery(const std::string &text, const char *extra) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(extra, c)) return false;
    return true;
}

std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> folders;
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    // The user's folder comes first, so its desktop files are found before the system ones.
    if (dataHome && *dataHome)
        folders.push_back(std::string(dataHome) + "/applications/");
    else if (home && *home)
        folders.push_back(std::string(home) + "/.local/share/applications/");
    const char *dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Splits on ':'; empty pieces such as those of "a::b" or a trailing ':' are skipped, and `<=`
    // lets the piece after the last ':' be taken.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) folders.push_back(dirs.substr(start, end - start) + "/applications/");
        start = end + 1;
    }
    return folders;
}

} // namespace

std::string SchemeHandler(const std::string &scheme) {
    if (!SafeForQuery(scheme, "+-.")) return {};
    return XdgMimeDefault("x-scheme-handler/" + scheme);
}

std::string MimeHandler(const std::string &mimeType) {
    if (!SafeForQuery(mimeType, "+-./")) return {};
    return XdgMimeDefault(mimeType);
}

std::string DesktopEntryValue(const std::string &desktopId, const std::string &key) {
    // Refuses an empty ID, one containing '/', or one starting with '.', so the name stays a plain
    // file name inside each folder.
    if (desktopId.empty() || desktopId.find('/') != std::string::npos || desktopId[0] == '.') return {};
    for (const std::string &folder : ApplicationFolders()) {
        std::ifstream in(folder + desktopId);
        if (!in) continue;
        // The first file found is the one the desktop uses.
        bool inEntry = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') {
                inEntry = line == "[Desktop Entry]";
                continue;
            }
            // The key must be followed directly by '=', so a localised "Name[fr]=" does not match
            // "Name"; the value is returned as written.
            if (inEntry && line.compare(0, key.size() + 1, key + "=") == 0)
                return line.substr(key.size() + 1);
        }
        // The first folder holding a readable file decides: a key missing there gives "" without
        // looking in later folders.
        return {};
    }
    return {};
}

} // namespace os
