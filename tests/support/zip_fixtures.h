// Archives made on the spot for the archive, installer and upload tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct Entry {
    std::string name; // raw bytes as stored; a name ending in "/" is a directory entry
    std::string content;
};

// Writes a ZIP archive holding the entries in order (deflated). Names are stored as given, with no
// check, so hostile names can be made. False when libzip refuses.
bool MakeZip(const std::string &path, const std::vector<Entry> &entries);

// Names of the file entries of an archive (libzip's UTF-8 guess), in order.
// Rewrites the uncompressed size that both the local header and the central directory give for the
// entry `name`, leaving its data as it is: the entry then inflates to more (or less) than it says.
// False when the entry is not found in both places.
bool SetDeclaredSize(const std::string &path, const std::string &name, uint32_t size);

std::vector<std::string> ZipNames(const std::string &path);
std::string ZipEntryContent(const std::string &path, const std::string &name);

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string &folder);

} // namespace ziptest
