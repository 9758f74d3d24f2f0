// Generated demo media: every file is built in memory with the real format's library or layout.
#include "site_media.h"

#include "platform/os/os.h"

#include <cmath>
#include <cstring>
#include <png.h>
#include <vorbis/vorbisenc.h>
#include <zip.h>

namespace site {
namespace {

// Appends the low `bytes` bytes of `value` in little-endian order, e.g. 0x1234 with 2 gives 0x34
// then 0x12; every binary field below is written through it.
void PutLe(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string MakeOv2(const std::vector<Poi> &pois) {
    std::string out;
    for (const Poi &poi : pois) {
        const std::string name = os::Utf8ToAnsi(poi.name);
        out += '\x02';
        // The record length counts the type byte, this length field and the two 4-byte coordinates
        // (13), then the name and its NUL: a 4-byte name gives 18.
        PutLe(out, static_cast<uint32_t>(13 + name.size() + 1), 4);
        // Coordinates are stored as integers in hundred-thousandths of a degree, e.g. 2.35222
        // becomes 235222; going through int32_t keeps negative values in two's complement.
        PutLe(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(poi.longitude * 100000))), 4);
        PutLe(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(poi.latitude * 100000))), 4);
        out += name;
        out += '\0';
    }
    return out;
}

std::string MakeBmp(int size, uint32_t rgb) {
    // Each pixel row is padded to a multiple of 4 bytes: size 5 gives 15 bytes of pixels, rounded
    // up to 16.
    const int rowBytes = (size * 3 + 3) / 4 * 4;
    const auto imageBytes = static_cast<uint32_t>(rowBytes * size);
    std::string out = "BM";
    // The file size counts a 14-byte file header and a 40-byte info header (54 in all) plus the
    // padded pixel rows.
    PutLe(out, 54 + imageBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);
    // Width and height are both positive, so rows run bottom-up; the disc is symmetric, so the
    // order does not change the picture.
    PutLe(out, static_cast<uint32_t>(size), 4);
    PutLe(out, static_cast<uint32_t>(size), 4);
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);
    PutLe(out, imageBytes, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    // Pixel centres are measured from the middle of the square, so an even size such as 32 has its
    // centre at 15.5.
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        std::string row;
        for (int x = 0; x < size; ++x) {
            const double distance = std::hypot(x - centre, y - centre);
            uint32_t colour = 0xFF00FF; // TomTom's transparent magenta outside the disc
            // Pixels within centre-2 take the colour, the next two pixels outward form a white
            // ring, and the corners outside keep the magenta.
            if (distance <= centre - 2)
                colour = rgb;
            else if (distance <= centre)
                colour = 0xFFFFFF;
            // Pixels are written blue, green, red, the byte order of 24-bit bitmaps.
            row += static_cast<char>(colour & 0xFF);
            row += static_cast<char>((colour >> 8) & 0xFF);
            row += static_cast<char>((colour >> 16) & 0xFF);
        }
        // Pads the row with zero bytes up to rowBytes.
        row.resize(static_cast<size_t>(rowBytes), '\0');
        out += row;
    }
    return out;
}

namespace {

// libpng write callback: the io pointer is the output string given to png_set_write_fn, so every
// compressed chunk is appended to it.
void AppendPngData(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), length);
}

// libpng reports errors by longjmp: nothing with a destructor lives in this frame.
bool WritePngRows(png_structp png, png_infop info, png_bytepp rows, int width, int height, std::string *out) {
    // On any libpng error control jumps back here and setjmp returns non-zero, so the function
    // reports false instead of continuing.
    if (setjmp(png_jmpbuf(png))) return false;
    // No flush callback is needed because the output is a string in memory.
    png_set_write_fn(png, out, AppendPngData, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

} // namespace

std::string MakePng(int width, int height, uint32_t rgb) {
    std::vector<png_byte> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            png_byte *p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            // Brightness falls linearly from 1.0 at the top row towards 0.55 at the bottom: with
            // height 100, y = 99 gives 0.5545.
            const double shade = 0.55 + 0.45 * (height - y) / height;
            for (int c = 0; c < 3; ++c) {
                // c = 0, 1, 2 takes the red, green and blue bytes of the 0xRRGGBB value.
                const auto channel = static_cast<double>((rgb >> (16 - 8 * c)) & 0xFF);
                // Border pixels are black; the others are the colour scaled by the row's shade.
                p[c] = frame ? 0 : static_cast<png_byte>(channel * shade);
            }
        }
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * width * 3];
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // written is false when either libpng structure cannot be created or the write jumps back with
    // an error.
    const bool written = png && info && WritePngRows(png, info, rows.data(), width, height, &out);
    png_destroy_write_struct(&png, &info);
    // A failed encoding gives an empty string rather than partial PNG bytes.
    return written ? out : std::string();
}

std::string MakeOggTone(double frequency, double seconds) {
    constexpr long kRate = 22050;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Sets up one channel at 22 050 Hz with variable bitrate at quality 0.3; if the encoder
    // refuses, an empty string is returned.
    if (vorbis_encode_init_vbr(&vi, 1, kRate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "Geomundo demo");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The stream carries a fixed serial number.
    ogg_stream_init(&os, 0x4E4B);
    std::string out;
    auto writePage = [&out](const ogg_page &page) {
        out.append(reinterpret_cast<const char *>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char *>(page.body), static_cast<size_t>(page.body_len));
    };
    ogg_packet header, headerComment, headerCode;
    // Vorbis needs its three header packets before any audio; flushing right after puts them on
    // their own pages ahead of the first audio page.
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComment);
    ogg_stream_packetin(&os, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0)
        writePage(page);

    // Sample count: 2 seconds at 22 050 Hz gives 44 100 samples, fed 1024 at a time.
    const long total = static_cast<long>(seconds * kRate);
    constexpr long kChunk = 1024;
    for (long done = 0; done <= total; done += kChunk) {
        const long count = std::min(kChunk, total - done);
        if (count > 0) {
            float **buffer = vorbis_analysis_buffer(&vd, static_cast<int>(count));
            for (long i = 0; i < count; ++i) {
                const double t = static_cast<double>(done + i) / kRate;
                // A 50 ms linear fade in and out avoids clicks: at t = 0.01 s the envelope is 0.2,
                // and it reaches 1 from t = 0.05 s.
                const double envelope = std::min(1.0, std::min(t, seconds - t) * 20);
                buffer[0][i] = static_cast<float>(0.4 * envelope * std::sin(2 * M_PI * frequency * t));
            }
        }
        // count is clamped at zero so the encoder is never told a negative number of samples.
        vorbis_analysis_wrote(&vd, static_cast<int>(std::max(count, 0L)));
        // Every complete block is analysed and its packets are pushed into the stream; full pages
        // are written as soon as they form.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0)
                    writePage(page);
            }
        }
        if (count <= 0) break;
    }
    // The final flush writes the last, partly filled page.
    while (ogg_stream_flush(&os, &page) != 0)
        writePage(page);
    // Encoder state is released in the reverse order of its setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>> &entries) {
    zip_error_t error;
    zip_error_init(&error);
    // A growable in-memory buffer receives the archive instead of a file.
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return {};
    // ZIP_TRUNCATE starts from an empty archive in that buffer.
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        return {};
    }
    // Keeping an extra reference stops zip_close from freeing the buffer, so it can be read once
    // the archive is written.
    zip_source_keep(buffer);
    for (const auto &[name, bytes] : entries) {
        // libzip copies the data when the source is created with freep = 0 only at close time, so
        // the entries must outlive zip_close: they do, they belong to the caller.
        zip_source_t *data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        // When zip_file_add fails, the data source still belongs to the caller and is freed here.
        if (!data || zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
            zip_discard(archive);
            zip_source_free(buffer);
            return {};
        }
    }
    // zip_close writes the whole archive into the buffer; on failure the archive is still open and
    // must be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        return {};
    }
    std::string out;
    // The buffer is reopened to read the finished archive back in 8 KiB chunks.
    if (zip_source_open(buffer) == 0) {
        char chunk[8192];
        zip_int64_t got;
        while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<size_t>(got));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

std::string MakeStoredCab(const std::vector<std::pair<std::string, std::string>> &files) {
    constexpr size_t kBlock = 32768;
    std::string data;
    std::string fileTable;
    for (const auto &[name, bytes] : files) {
        // Each file entry holds size, offset within the single uncompressed folder, folder index,
        // date, time, attributes and the NUL-terminated name.
        PutLe(fileTable, static_cast<uint32_t>(bytes.size()), 4);
        PutLe(fileTable, static_cast<uint32_t>(data.size()), 4);
        PutLe(fileTable, 0, 2);      // folder 0
        PutLe(fileTable, 0x5B8C, 2); // 12/12/2025
        PutLe(fileTable, 0x6000, 2); // 12:00
        PutLe(fileTable, 0x20, 2);   // archive attribute
        fileTable += name;
        fileTable += '\0';
        data += bytes;
    }
    // Stored data blocks hold at most 32768 bytes and at least one block is written even for no
    // data: 70000 bytes give 3 blocks.
    const size_t blockCount = data.empty() ? 1 : (data.size() + kBlock - 1) / kBlock;
    // The cabinet header is 36 bytes without reserved areas, and the one folder entry is 8 bytes.
    const size_t headerSize = 36;
    const size_t folderSize = 8;
    const size_t dataStart = headerSize + folderSize + fileTable.size();
    // Each data block adds an 8-byte header in front of its bytes.
    const size_t total = dataStart + blockCount * 8 + data.size();

    std::string out = "MSCF";
    PutLe(out, 0, 4);
    PutLe(out, static_cast<uint32_t>(total), 4);
    PutLe(out, 0, 4);
    // The file entries start right after the header and the folder entry.
    PutLe(out, static_cast<uint32_t>(headerSize + folderSize), 4);
    PutLe(out, 0, 4);
    // Format version: minor byte 3, then major byte 1.
    out += '\x03';
    out += '\x01';
    PutLe(out, 1, 2);
    PutLe(out, static_cast<uint32_t>(files.size()), 2);
    PutLe(out, 0, 2);
    PutLe(out, 0x4E4B, 2);
    PutLe(out, 0, 2);
    // The folder entry: offset of its first data block, number of blocks, and compression type.
    PutLe(out, static_cast<uint32_t>(dataStart), 4);
    PutLe(out, static_cast<uint32_t>(blockCount), 2);
    PutLe(out, 0, 2); // stored
    out += fileTable;
    for (size_t b = 0; b < blockCount; ++b) {
        // substr returns the shorter remainder for the last block.
        const std::string block = data.substr(b * kBlock, kBlock);
        PutLe(out, 0, 4); // checksum 0: not computed
        // Compressed and uncompressed sizes are equal because the data is stored as is.
        PutLe(out, static_cast<uint32_t>(block.size()), 2);
        PutLe(out, static_cast<uint32_t>(block.size()), 2);
        out += block;
    }
    return out;
}

} // namespace site
