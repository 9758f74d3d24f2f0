#include "platform/os/os_library.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/wait.h>

namespace os {

namespace {

struct SegmentSearch {
    uintptr_t base = 0;    // load address of the library
    uintptr_t address = 0; // the symbol's address
    uintptr_t end = 0;     // end of the loaded segment holding it, 0 when not found
};

// End of the PT_LOAD segment of the library (by load address) that holds the address.
int FindSegment(dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<SegmentSearch *>(data);
    if (info->dlpi_addr != search->base) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t end = start + segment.p_memsz;
        if (search->address >= start && search->address < end) {
            search->end = end;
            return 1;
        }
    }
    return 0;
}

} // namespace

Library::Library(const std::string &path) {
    // RTLD_LOCAL: the plug-in's names never mix with ours; nothing of it is called.
    handle_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
}

Library::~Library() {
    if (handle_) dlclose(handle_);
}

bool Library::ExportedText(const std::string &name, std::size_t maxBytes, std::string &text) const {
    text.clear();
    if (!handle_) return false;
    dlerror();
    void *symbol = dlsym(handle_, name.c_str());
    if (dlerror() != nullptr || symbol == nullptr) return false;
    Dl_info info{};
    void *entry = nullptr;
    std::size_t limit = maxBytes;
    if (dladdr1(symbol, &info, &entry, RTLD_DL_SYMENT) != 0 && entry) {
        const auto *elfSymbol = static_cast<const ElfW(Sym) *>(entry);
        if (elfSymbol->st_size > 0) limit = std::min<std::size_t>(limit, elfSymbol->st_size);
    }
    link_map *map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
    SegmentSearch search{static_cast<uintptr_t>(map->l_addr), reinterpret_cast<uintptr_t>(symbol), 0};
    dl_iterate_phdr(FindSegment, &search);
    if (search.end == 0) return false; // not in the library's own memory: not read
    limit = std::min<std::size_t>(limit, search.end - search.address);
    const char *bytes = static_cast<const char *>(symbol);
    text.assign(bytes, strnlen(bytes, limit));
    return true;
}

std::string SchemeHandler(const std::string &scheme) {
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    const std::string command = "xdg-mime query default 'x-scheme-handler/" + scheme + "' 2>/dev/null";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string answer;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        answer += buffer;
    const int status = pclose(pipe);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
        answer.pop_back();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return answer;
}

} // namespace os
