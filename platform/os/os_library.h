// Plug-in libraries: a few exported texts read from the library file itself. The library is never
// loaded: loading runs its constructors and IFUNC resolvers, which are not ours to run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Elf; // libelf's handle

namespace os {

class Library {
  public:
    // Reads the file; Loaded() is false when it is not a readable ELF shared object of the machine,
    // word size and byte order this program runs on.
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool Loaded() const { return elf_ != nullptr; }
    // Bytes of the exported data symbol up to its first zero, read no further than the symbol's size
    // (maxBytes when the library does not say) nor past the file bytes of the segment that holds it.
    // False when the library exports no such data, or its bytes are not in the file (a segment that
    // cannot be read, zero-filled memory, a truncated file), or it is code (a function, an IFUNC).
    bool ExportedText(const std::string &name, std::size_t maxBytes, std::string &text) const;

  private:
    std::vector<char> bytes_; // the whole file: every offset is checked against it
    ::Elf *elf_ = nullptr;
};

// Desktop entry that handles addresses of a scheme ("tomtomhome"), as `xdg-mime query default
// x-scheme-handler/<scheme>` names it; "" when none is registered or xdg-mime is missing.
std::string SchemeHandler(const std::string &scheme);
// Desktop entry that opens files of a media type, as `xdg-mime query default <type>` names it.
std::string MimeHandler(const std::string &mimeType);
// A value of the [Desktop Entry] group of the desktop file `desktopId` ("gdebi.desktop"), looked for
// in the XDG application folders; "" when the file or the key is missing.
std::string DesktopEntryValue(const std::string &desktopId, const std::string &key);

} // namespace os
