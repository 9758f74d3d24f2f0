// Ephemeris cleaner: empties the ephem folders of the selected navigator and of TomTom HOME's
// download area, then has TomTom HOME start again where the desktop knows how.
#pragma once

#include <string>

inline constexpr const char *kCleanerTitleSuffix = " [Ephem Cleaner]";

// TomTom HOME's ephemeris download folder in the work folder.
std::string TomTomHomeEphemerisFolder();
// Deletes the folder with everything in it and makes it again, empty. Links inside are removed,
// never followed. False when it did not exist or could not be emptied.
bool EmptyFolder(const std::string &folder);
// The whole cleaner; true when a folder was emptied.
bool CleanEphemeris();
