// Registry stand-in: an INI file with one section per key, named with its root.
#include "platform/os/os.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// Strips blanks, tabs and carriage returns at both ends; a line made only of these becomes empty.
std::string Trim(const std::string &s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Registry names compare without regard to case; ASCII is enough for key and value names.
bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // Bytes at or above 0x80 must match exactly, so names differ by case only in their ASCII
        // letters.
        if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y))) return false;
    }
    return true;
}

// Example: CurrentUser with key "Software\App" gives the section "HKEY_CURRENT_USER\Software\App".
std::string SectionName(RegistryRoot root, const std::string &key) {
    return std::string(RegistryRootName(root)) + "\\" + key;
}

// Expects a trimmed line; the name between the brackets is trimmed as well, so "[ A ]" names
// section "A".
bool IsSectionLine(const std::string &line, std::string &name) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    name = Trim(line.substr(1, line.size() - 2));
    return true;
}

bool IsComment(const std::string &line) {
    return line.empty() || line[0] == ';' || line[0] == '#';
}

// Splits "name=value"; "@" stands for the key's default value (empty name).
bool SplitValueLine(const std::string &line, std::string &name, std::string &data) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    name = Trim(line.substr(0, eq));
    // A value asked for by the empty name meets the "@" line through this, and WriteRegistryValue
    // writes "@" for the empty name.
    if (name == "@") name.clear();
    data = Trim(line.substr(eq + 1));
    return true;
}

std::vector<std::string> ReadLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of CRLF files. A missing or unreadable file gives no lines, so
        // readers see it as empty.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool MakeFolders(const std::string &path) {
    // Creates each prefix up to a slash, and EEXIST is accepted. Example:
    // "/home/u/.config/navikit/" tries "/", "/home", "/home/u", "/home/u/.config" and
    // "/home/u/.config/navikit". The trailing slash is what makes the last folder one of the
    // prefixes.
    for (size_t pos = 1; pos != std::string::npos; pos = path.find('/', pos + 1)) {
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool ReplaceFile(const std::string &path, const std::string &content) {
    // Writes beside the target and renames it over the target, so rename replaces the old file in
    // one step. The temporary name carries the process id.
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // fsync runs before the rename so the data is on disk before the name points at it. On any
    // failure the temporary file is unlinked and the old file is left as it was.
    const bool ok = done == content.size() && fsync(fd) == 0;
    if (close(fd) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

const char *RegistryRootName(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::Users:
        return "HKEY_USERS";
    case RegistryRoot::CurrentConfig:
        return "HKEY_CURRENT_CONFIG";
    }
    return "";
}

std::string RegistryFilePath() {
    return ConfigHomeFolder() + "/navikit/registry.ini";
}

std::string ReadRegistryValue(RegistryRoot root, const std::string &key, const std::string &value) {
    const std::string wanted = SectionName(root, key);
    bool inKey = false;
    std::string section, name, data;
    // Every section with the wanted name is searched, so a key split over repeated sections is
    // found in any of them. The first matching line wins; a missing file, key or value gives "".
    for (const std::string &raw : ReadLines(RegistryFilePath())) {
        const std::string line = Trim(raw);
        if (IsComment(line)) continue;
        if (IsSectionLine(line, section)) {
            inKey = SameName(section, wanted);
        } else if (inKey && SplitValueLine(line, name, data) && SameName(name, value)) {
            return data;
        }
    }
    return "";
}

bool WriteRegistryValue(RegistryRoot root, const std::string &key, const std::string &value,
                        const std::string &data) {
    const std::string path = RegistryFilePath();
    // rfind keeps the trailing slash, so MakeFolders also creates the file's own folder.
    if (!MakeFolders(path.substr(0, path.rfind('/') + 1))) return false;
    std::vector<std::string> lines = ReadLines(path);
    const std::string wanted = SectionName(root, key);
    const std::string newLine = (value.empty() ? std::string("@") : value) + "=" + data;
    std::string section, name, old;
    bool inKey = false;
    bool done = false;
    size_t sectionEnd = std::string::npos; // index after the last line of the wanted section
    // After the header, sectionEnd moves past each non-blank line of the section, comments
    // included. A new value therefore lands after the section's last content and before the blank
    // lines that separate it from the next header.
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string line = Trim(lines[i]);
        if (IsSectionLine(line, section)) {
            inKey = SameName(section, wanted);
            if (inKey) sectionEnd = i + 1;
        } else if (inKey) {
            if (!IsComment(line) && SplitValueLine(line, name, old) && SameName(name, value)) {
                // An existing value is replaced where it stands; every other line is kept as read.
                lines[i] = newLine;
                done = true;
            } else if (!line.empty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!done && sectionEnd != std::string::npos) {
        lines.insert(lines.begin() + static_cast<long>(sectionEnd), newLine);
    } else if (!done) {
        // A blank line separates the new section from the previous last line; on an empty or
        // missing file the section starts the file.
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + wanted + "]");
        lines.push_back(newLine);
    }
    std::ostringstream out;
    for (const auto &line : lines)
        out << line << '\n';
    // Every line, the last included, ends with a newline.
    return ReplaceFile(path, out.str());
}

} // namespace os
