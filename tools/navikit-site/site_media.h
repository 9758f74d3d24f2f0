// Generated demo media for the stand-in site: TomTom POI files, pictures, sounds and ZIP packs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace site {

struct Poi {
    double longitude;
    double latitude;
    std::string name; // UTF-8, stored in Windows-1252
};

// A TomTom .ov2 file of simple POI records (type 2).
std::string MakeOv2(const std::vector<Poi> &pois);
// A 24-bit Windows bitmap of size x size pixels: a coloured disc with a white border.
std::string MakeBmp(int size, uint32_t rgb);
// A PNG picture of width x height: a vertical gradient of the colour with a frame.
std::string MakePng(int width, int height, uint32_t rgb);
// An Ogg Vorbis file holding a short tone (mono, 22 050 Hz).
std::string MakeOggTone(double frequency, double seconds);
// A ZIP archive of (name, bytes) entries; empty text on failure.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>> &entries);
// A stored (uncompressed) Microsoft Cabinet holding the given files.
std::string MakeStoredCab(const std::vector<std::pair<std::string, std::string>> &files);

} // namespace site
