// Readers of what a navigator says about itself: the identification files (ttgo.bif, tthome.bif,
// ttnavigator.bif), the GPS QuickFix metadata and the settings answer of a network navigator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An INI-style file as the navigators write it: sections "[name]", "key = value" lines, ";" comments,
// CR, LF or CR LF line ends, an optional UTF-8 byte-order mark. Names match without regard to case.
struct IniFile {
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries; // file order; keys before any section have an empty section name

    // False when the file cannot be opened or read as text (missing, a folder, too large).
    bool Load(const std::string &path);
    void Parse(const std::string &bytes);
    // First value of the key in the first section of that name; empty text when absent.
    std::string Read(const std::string &section, const std::string &key) const;
};

// Section rule of the identification files: after trimming, the first line of at least 4 characters
// that holds "[" names the section (text after the first "[", without the line's last character).
// Empty text when there is none.
std::string IdentificationSection(const std::string &bytes);

// 7145 -> 7.145, 10123 -> 10.123; other lengths unchanged.
std::string FormatVersion(const std::string &version);

// Fills entry `index` of the device table from an identification file (missing file: nothing).
void ReadIdentificationFile(const std::string &path, int index);

// Sets the entry's quickFixExpiry from <root>:\ephem\ee_meta.txt, or 0.
void ReadQuickFixExpiry(int index);
// The value of the first "Expiry=" line of a metadata file; 0 when absent or unreadable.
int32_t ReadExpiryFile(const std::string &path);

// Settings answer of a network navigator. Positions are 1-based as in the answer's text.
std::string ReadSettingsValue(const std::string &text, const std::string &key, int start);
std::string ReadSettingsAttribute(const std::string &text, const std::string &name, int &position);
void ReadNetworkDeviceInfo(const std::string &answer, int index);

// Text read from a navigator file: kept when it is UTF-8, else read as Windows-1252.
std::string DecodeDeviceText(const std::string &bytes);

// Where Pocket-PC copies and the secondary user file wait during a scan: <work>/navikit/temps/.
std::string DeviceTempFolder();
