// Plug-in libraries: opened only long enough to read a few exported texts, then closed again.
#pragma once

#include <cstddef>
#include <string>

namespace os {

class Library {
  public:
    // Loads the shared object; Loaded() is false when it is not a library this process can load.
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    // Bytes of the exported data symbol up to its first zero, read no further than the symbol's size
    // (maxBytes when the library does not say) nor past the end of the segment that holds it. False
    // when the library does not export the name.
    bool ExportedText(const std::string &name, std::size_t maxBytes, std::string &text) const;

  private:
    void *handle_ = nullptr;
};

// Desktop entry that handles addresses of a scheme ("tomtomhome"), as `xdg-mime query default
// x-scheme-handler/<scheme>` names it; "" when none is registered or xdg-mime is missing.
std::string SchemeHandler(const std::string &scheme);

} // namespace os
