// Cabinet reader against cabinets made by gcab, and hostile variants patched from them.
#include "includes/include_cabfile.h"
#include "platform/os/os.h"
#include "platform/ui/ui_test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary. Tests use it on cabinets and on extracted files, so the bytes
// must come back exactly as written.
std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Replaces any existing file. Binary mode keeps CR LF and high bytes unchanged.
void WriteAll(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes the low count bytes of value in little-endian order, over the bytes already at at. The
// string must already reach at+count, because indexing does not grow it. Example: PutLe(s, 8,
// 0x0102, 2) sets s[8] to 0x02 and s[9] to 0x01.
void PutLe(std::string &bytes, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds the value from the highest byte down, shifting each one in. The uint8_t cast stops bytes
// of 0x80 and above from sign-extending. Example: bytes 0x34 0x12 with count 2 give 0x1234.
uint32_t GetLe(const std::string &bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// Each test gets a new temporary root. Its in folder holds the three source files and its out
// folder receives extractions. The fixture also builds the stored, uncompressed cabinet from those
// files. The cabinet state and the shown boxes are reset first, so nothing is left over from an
// earlier test.
class CabFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCabinet();
        ui::test::ClearShownBoxes();
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/navikit-cab-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ / "in");
        fs::create_directories(root_ / "out");
        // A short text with CR LF line ends, so extraction can be checked to return the bytes
        // unchanged.
        meta_ = "Version=1\r\nExpiry=1800000000\r\n";
        for (int i = 0; i < 70000; ++i) // spans three data blocks
            packed_ += static_cast<char>((i * 7919) % 251);
        WriteAll(root_ / "in" / "ee_meta.txt", meta_);
        WriteAll(root_ / "in" / "packedephemeris.ee", packed_);
        // A non-ASCII name, which gcab marks with the UTF-8 name attribute; later tests clear that
        // attribute or damage the name.
        WriteAll(root_ / "in" / "café.txt", "é\n");
        stored_ = MakeCab("stored.cab", "");
        // Same order as the files given to gcab, which is also the order of the cabinet's file
        // entries.
        names_ = {"ee_meta.txt", "packedephemeris.ee", "café.txt"};
    }
    void TearDown() override {
        // Drops the callback, because it captures locals of the test that has just finished.
        SetCabinetProgress(nullptr);
        fs::remove_all(root_);
    }

    // gcab run on the three input files; returns the cabinet's bytes.
    std::string MakeCab(const std::string &name, const std::string &options) {
        const fs::path cab = root_ / name;
        // The command runs inside the in folder, so the names are stored without a path. options
        // is inserted unquoted: an empty string gives the stored cabinet and "-z" gives MSZIP. If
        // gcab fails, the failure is reported but the file is still read, and the result may be
        // empty.
        const std::string command = "cd '" + (root_ / "in").string() + "' && gcab -c -n " + options + " '" +
                                    cab.string() + "' ee_meta.txt packedephemeris.ee café.txt";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadAll(cab);
    }

    fs::path Save(const std::string &bytes) {
        // Every call writes to the same test.cab, replacing the previous one.
        const fs::path path = root_ / "test.cab";
        WriteAll(path, bytes);
        return path;
    }

    // Offset of the name of file entry n (1-based) in gcab's layout (no reserve, no strings).
    size_t EntryOffset(const std::string &cab, int n) {
        // Header offset 16 holds the start of the file table. Each entry has 16 fixed bytes and
        // then its zero-terminated name, so searching for the zero from 16 bytes in finds the next
        // entry. Tests use +0 for the size, +4 for the offset in the folder, +8 for the folder
        // index, +14 for the attributes and +16 for the name.
        size_t at = GetLe(cab, 16, 4);
        for (int i = 1; i < n; ++i)
            at = cab.find('\0', at + 16) + 1;
        return at;
    }

    // The code counts only if a box was shown. A failure that shows no box reads as 0, the same as
    // success.
    int LastBox() {
        const auto &boxes = ui::test::ShownBoxes();
        return boxes.empty() ? 0 : Cabinet().lastError;
    }

    std::vector<std::string> Written() {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(root_ / "out"))
            names.push_back(entry.path().filename().string());
        // Sorted, so that comparisons do not depend on the order of the directory listing.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    std::string meta_, packed_, stored_;
    std::vector<std::string> names_;
};

TEST_F(CabFile, StoredCabinetExtractsEveryFileExactlyAndAnnouncesEach) {
    std::vector<std::string> announced;
    // Called once for each file, with its 1-based number and the total count.
    SetCabinetProgress([&](const std::string &name, const std::string &status, int number, int count) {
        EXPECT_EQ(status, "Extraction des fichiers du CAB...");
        EXPECT_EQ(count, 3);
        announced.push_back(std::to_string(number) + ":" + name);
    });
    // An existing output file is overwritten by extraction.
    WriteAll(root_ / "out" / "ee_meta.txt", "old"); // replaced
    ASSERT_TRUE(OpenCabinet(Save(stored_)));
    EXPECT_EQ(Cabinet().fileCount, 3);
    // Entries are numbered from 1 and slot 0 is never used, which is why an empty table still has
    // size 1 further down.
    EXPECT_EQ(Cabinet().files[3].name, "café.txt"); // attribute 0x80: UTF-8 name
    ASSERT_TRUE(ExtractCabinet((root_ / "out").string(), 0));
    EXPECT_EQ(announced, (std::vector<std::string>{"1:ee_meta.txt", "2:packedephemeris.ee", "3:café.txt"}));
    EXPECT_EQ(ReadAll(root_ / "out" / "ee_meta.txt"), meta_);
    EXPECT_EQ(ReadAll(root_ / "out" / "packedephemeris.ee"), packed_);
    EXPECT_EQ(ReadAll(root_ / "out" / "café.txt"), "é\n");
    // Exactly three files: extraction left nothing else behind.
    EXPECT_EQ(Written().size(), 3u); // no temporary file left
    EXPECT_TRUE(ui::test::ShownBoxes().empty());
}

TEST_F(CabFile, OneFileByNumberStillAnnouncesAll) {
    int announced = 0;
    SetCabinetProgress([&](const std::string &, const std::string &, int, int) { ++announced; });
    ASSERT_TRUE(OpenCabinet(Save(stored_)));
    // Number 2 extracts only the second entry.
    ASSERT_TRUE(ExtractCabinet((root_ / "out").string(), 2));
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(Written(), std::vector<std::string>{"packedephemeris.ee"});
    // There are only three entries, so number 4 is refused.
    EXPECT_FALSE(ExtractCabinet((root_ / "out").string(), 4));
}

TEST_F(CabFile, NameWithoutUtf8AttributeIsWindows1252) {
    std::string cab = stored_;
    const size_t entry = EntryOffset(cab, 3);
    // Clears bit 0x80 of the third entry's attributes. The same name bytes are then read as
    // Windows-1252: the two bytes of the UTF-8 "é" become two separate characters, each written
    // back in UTF-8.
    PutLe(cab, entry + 14, GetLe(cab, entry + 14, 2) & ~0x80u, 2);
    ASSERT_TRUE(OpenCabinet(Save(cab)));
    EXPECT_EQ(Cabinet().files[3].name, "cafÃ©.txt");
}

TEST_F(CabFile, NamesNearTheFileNameLimit) {
    const std::string longName = std::string(250, 'a') + ".ee"; // 253 bytes: still a file name here
    const std::string letters(200, 'e');
    WriteAll(root_ / "in" / longName, "long");
    WriteAll(root_ / "in" / letters, "letters");
    // Built by hand because MakeCab always packs the three standard files.
    const std::string command = "cd '" + (root_ / "in").string() + "' && gcab -c -n '" +
                                (root_ / "long.cab").string() + "' '" + longName + "' '" + letters + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string cab = ReadAll(root_ / "long.cab");
    ASSERT_TRUE(OpenCabinet(Save(cab)));
    ASSERT_TRUE(ExtractCabinet((root_ / "out").string(), 0));
    EXPECT_EQ(ReadAll(root_ / "out" / longName), "long");
    EXPECT_EQ(Written().size(), 2u);

    // The same 200 letters as Windows-1252 "é" take 400 bytes once converted: no such file name.
    const size_t entry = EntryOffset(cab, 2);
    // The name is overwritten in place, so the entry keeps its length and no later offset moves.
    for (size_t i = 0; i < letters.size(); ++i)
        cab[entry + 16 + i] = '\xE9';
    PutLe(cab, entry + 14, GetLe(cab, entry + 14, 2) & ~0x80u, 2);
    EXPECT_FALSE(OpenCabinet(Save(cab)));
    // The name is refused while the tables are read, before any extraction starts.
    EXPECT_EQ(LastBox(), kCabBadHeader);
}

TEST_F(CabFile, ReservedAreasAreSkipped) {
    // Flag 0x0004 with 4 header reserve bytes, 2 per folder entry and 3 per data block.
    std::string cab = stored_;
    // With no reserve, the first folder entry follows the 36-byte header, so folders is 36. The
    // folder's first field gives where the data starts and header offset 16 gives the file table.
    const uint32_t folders = 36, files = GetLe(cab, 16, 4), data = GetLe(cab, 36, 4);
    const uint16_t blocks = static_cast<uint16_t>(GetLe(cab, 40, 2));
    // The new layout is: the 36 header bytes; the reserve sizes, 4 as two bytes then 2 and 3; the
    // 4 header reserve bytes; the 8-byte folder entry followed by its 2 reserve bytes; then the
    // file table, unchanged.
    std::string out = cab.substr(0, 36) + std::string("\x04\x00\x02\x03", 4) + "RSVD" +
                      cab.substr(folders, 8) + "ff" + cab.substr(files, data - files);
    // Everything from the file table onward moves by 4 size bytes, 4 header reserve bytes and 2
    // folder reserve bytes, which makes 10.
    const uint32_t shift = 4 + 4 + 2;
    size_t in = data;
    // Each block keeps its 8-byte header, gains 3 reserve bytes, and is then followed by the
    // number of bytes given at block offset 4.
    for (uint16_t b = 0; b < blocks; ++b) {
        const uint32_t size = GetLe(cab, in + 4, 2);
        out += cab.substr(in, 8) + "ddd" + cab.substr(in + 8, size);
        in += 8 + size;
    }
    PutLe(out, 30, GetLe(out, 30, 2) | 0x0004, 2);
    // The size field must match the new length, or the cabinet is refused as having a bad size.
    PutLe(out, 8, static_cast<uint32_t>(out.size()), 4);
    PutLe(out, 16, files + shift, 4);
    // In the shifted layout the folder entry starts at 36 + 4 + 4 = 44.
    PutLe(out, 44, data + shift, 4);
    ASSERT_TRUE(OpenCabinet(Save(out)));
    ASSERT_TRUE(ExtractCabinet((root_ / "out").string(), 0));
    EXPECT_EQ(ReadAll(root_ / "out" / "packedephemeris.ee"), packed_);
    EXPECT_EQ(ReadAll(root_ / "out" / "ee_meta.txt"), meta_);
}

// Cabinets refused when opened: the code of the box, nothing in the tables.
TEST_F(CabFile, HeaderChecksAndHostileTables) {
    // Each case copies the untouched cabinet and applies one change to it.
    auto patched = [this](auto change) {
        std::string cab = stored_;
        change(cab);
        return cab;
    };
    // Both offsets are taken from the untouched cabinet; every case that patches the first or
    // second entry relies on them.
    const size_t first = EntryOffset(stored_, 1), second = EntryOffset(stored_, 2);
    const struct {
        const char *what;
        std::string bytes;
        int code;
    } cases[] = {
        {"signature", patched([](std::string &c) { c[0] = 'X'; }), kCabBadSignature},
        {"shorter than a signature", "MS", kCabBadSignature},
        {"one byte appended", stored_ + "x", kCabBadSize},
        {"no file", patched([](std::string &c) { PutLe(c, 28, 0, 2); }), kCabBadHeader},
        {"no folder", patched([](std::string &c) { PutLe(c, 26, 0, 2); }), kCabBadHeader},
        {"name going up", patched([&](std::string &c) { c.replace(first + 16, 3, "../"); }), kCabBadHeader},
        {"name with a slash", patched([&](std::string &c) { c[first + 18] = '/'; }), kCabBadHeader},
        {"name with a backslash", patched([&](std::string &c) { c[first + 18] = '\\'; }), kCabBadHeader},
        {"name with a colon", patched([&](std::string &c) { c[first + 17] = ':'; }), kCabBadHeader},
        {"name \"..\"", patched([&](std::string &c) { c.replace(first + 16, 3, std::string("..\0", 3)); }),
         kCabBadHeader},
        {"bad UTF-8 name", patched([&](std::string &c) { c[EntryOffset(c, 3) + 16 + 3] = '\xFF'; }),
         kCabBadHeader},
        {"entry of another folder", patched([&](std::string &c) { PutLe(c, second + 8, 1, 2); }),
         kCabBadHeader},
        {"continued file", patched([&](std::string &c) { PutLe(c, second + 8, 0xFFFD, 2); }), kCabBadFlag},
        {"tables cut off", patched([&](std::string &c) {
             // Cuts the cabinet 5 bytes into the second entry.
             c.resize(second + 5);
             // The size field is updated to match, so the size check passes and the failure comes
             // from the cut table.
             PutLe(c, 8, static_cast<uint32_t>(c.size()), 4);
         }),
         kCabBadHeader},
        {"folder data past the end", patched([](std::string &c) { PutLe(c, 36, 0x7FFFFFFF, 4); }),
         kCabBadHeader},
        {"reserve past the end", patched([](std::string &c) {
             // Sets only the reserve flag.
             PutLe(c, 30, 0x0004, 2);
             // With the flag set, the two bytes at 36 are read as a header reserve of 0xFFFF
             // bytes, which runs past the end of the file.
             PutLe(c, 36, 0xFFFF, 2);
         }),
         kCabBadHeader},
    };
    // State is reset for every case, so the single box and its code belong to that case alone.
    for (const auto &c : cases) {
        ResetCabinet();
        ui::test::ClearShownBoxes();
        EXPECT_FALSE(OpenCabinet(Save(c.bytes))) << c.what;
        EXPECT_EQ(LastBox(), c.code) << c.what;
        ASSERT_EQ(ui::test::ShownBoxes().size(), 1u) << c.what;
        EXPECT_EQ(ui::test::ShownBoxes()[0].title, "Geomundo Navi-Kit V3.4.2 [Error]");
        EXPECT_EQ(ui::test::ShownBoxes()[0].icon, ui::Icon::Error);
        EXPECT_EQ(Cabinet().fileCount, 0) << c.what;
        // A refused cabinet leaves an empty table, with only the unused slot 0.
        EXPECT_EQ(Cabinet().files.size(), 1u) << c.what;
        // Extraction also fails after a failed open.
        EXPECT_FALSE(ExtractCabinet((root_ / "out").string(), 0)) << c.what;
    }
    EXPECT_TRUE(Written().empty());
}

// Cabinets that open but whose data cannot be given: the box, and nothing written.
TEST_F(CabFile, ExtractionRefusals) {
    auto patched = [this](auto change) {
        std::string cab = stored_;
        change(cab);
        return cab;
    };
    const size_t first = EntryOffset(stored_, 1), second = EntryOffset(stored_, 2);
    const struct {
        const char *what;
        std::string bytes;
        int code;
    } cases[] = {
        {"MSZIP by gcab -z", MakeCab("zip.cab", "-z"), kCabMszip},
        {"Quantum", patched([](std::string &c) { PutLe(c, 42, 2, 2); }), kCabQuantum},
        {"LZX", patched([](std::string &c) { PutLe(c, 42, 3, 2); }), kCabLzx},
        {"type 15", patched([](std::string &c) { PutLe(c, 42, 15, 2); }), kCabBadFlag},
        {"LZX with its window", patched([](std::string &c) { PutLe(c, 42, 0x1503, 2); }), kCabBadCompression},
        {"offset past the data", patched([&](std::string &c) { PutLe(c, second + 4, 0xFFFFFFF0, 4); }),
         kCabBadHeader},
        {"size past the data", patched([&](std::string &c) { PutLe(c, first, 0xFFFFFFFF, 4); }),
         kCabBadHeader},
        {"more blocks than bytes", patched([](std::string &c) { PutLe(c, 40, 200, 2); }), kCabBadHeader},
        {"block not stored", patched([](std::string &c) { PutLe(c, GetLe(c, 36, 4) + 6, 10, 2); }),
         kCabBadCompression},
        {"third file inside the second",
         patched([&](std::string &c) { PutLe(c, EntryOffset(c, 3) + 4, 100, 4); }), kCabOverlap},
        {"second file over the end of the first",
         patched([&](std::string &c) { PutLe(c, second + 4, static_cast<uint32_t>(meta_.size() - 1), 4); }),
         kCabOverlap},
    };
    // All these cabinets open; they are refused only when extraction starts.
    for (const auto &c : cases) {
        ResetCabinet();
        ui::test::ClearShownBoxes();
        ASSERT_TRUE(OpenCabinet(Save(c.bytes))) << c.what;
        EXPECT_FALSE(ExtractCabinet((root_ / "out").string(), 0)) << c.what;
        EXPECT_EQ(LastBox(), c.code) << c.what;
        EXPECT_EQ(ui::test::ShownBoxes().size(), 1u) << c.what;
        // Nothing is written, not even the files before the bad one. For example, when the third
        // file lies inside the second, the first file is not written either.
        EXPECT_TRUE(Written().empty()) << c.what;
    }
}

// The free space that FakeFree reports; each case sets it before extracting.
uint64_t fakeFree = 0;
// Ignores both arguments and reports the current value of fakeFree.
uint64_t FakeFree(const std::string &, uint64_t) {
    return fakeFree;
}

// The files requested must fit the destination's free space; the check comes before any write.
TEST_F(CabFile, FilesLargerThanTheFreeSpaceAreRefused) {
    os::SetFreeSpaceOverride(FakeFree);
    // The sum of the three file sizes; the third file holds "é\n", which is 3 bytes in UTF-8.
    const uint64_t all = meta_.size() + packed_.size() + 3;
    const struct {
        uint64_t free;
        int number;
        bool fits;
    } cases[] = {
        {all - 1, 0, false}, {all, 0, true}, {packed_.size() - 1, 2, false}, {packed_.size(), 2, true}};
    // Cases come in pairs: one byte too few is refused and the exact size passes. With number 2,
    // only the second file's size counts.
    for (const auto &c : cases) {
        // The out folder is recreated so that Written counts only this case.
        fs::remove_all(root_ / "out");
        fs::create_directories(root_ / "out");
        ui::test::ClearShownBoxes();
        fakeFree = c.free;
        ASSERT_TRUE(OpenCabinet(Save(stored_)));
        EXPECT_EQ(ExtractCabinet((root_ / "out").string(), c.number), c.fits) << c.free;
        EXPECT_EQ(LastBox(), c.fits ? 0 : kCabNoSpace) << c.free;
        EXPECT_EQ(Written().size(), c.fits ? (c.number ? 1u : 3u) : 0u) << c.free;
    }
    os::SetFreeSpaceOverride(nullptr);
}

TEST_F(CabFile, MissingFileIsSilentAndHugeCabinetIsRefused) {
    EXPECT_FALSE(OpenCabinet((root_ / "absent.cab").string()));
    EXPECT_TRUE(ui::test::ShownBoxes().empty());

    const fs::path huge = Save(stored_);
    // kCabMaxSize+1 is one byte over the limit.
    fs::resize_file(huge, kCabMaxSize + 1); // sparse: cheap
    std::fstream patch(huge, std::ios::in | std::ios::out | std::ios::binary);
    std::string size(4, '\0');
    // The header's size field is given the same length, so the refusal comes from the size limit
    // and not from a mismatch.
    PutLe(size, 0, static_cast<uint32_t>(kCabMaxSize + 1), 4);
    patch.seekp(8);
    patch.write(size.data(), 4);
    patch.close();
    EXPECT_FALSE(OpenCabinet(huge.string()));
    EXPECT_EQ(LastBox(), kCabBadSize);
}

TEST_F(CabFile, CabinetChangedAfterOpeningIsRefused) {
    const fs::path path = Save(stored_);
    ASSERT_TRUE(OpenCabinet(path.string()));
    // After opening, the file is cut to its first 100 bytes, so extraction has to check the size
    // again.
    WriteAll(path, stored_.substr(0, 100));
    EXPECT_FALSE(ExtractCabinet((root_ / "out").string(), 0));
    EXPECT_EQ(LastBox(), kCabBadSize);
    EXPECT_TRUE(Written().empty());
}

TEST_F(CabFile, ErrorMessagesByCode) {
    // The text is chosen by the numeric error code; 11 gives the text for an unknown error.
    EXPECT_EQ(CabinetErrorMessage(1), "Erreur: La signature du fichier CAB est non valide");
    EXPECT_EQ(CabinetErrorMessage(7), "Erreur: Flag Invalide, impossible de continue");
    EXPECT_EQ(CabinetErrorMessage(10), "Erreur: Espace libre insuffisant pour extraire le CAB");
    EXPECT_EQ(CabinetErrorMessage(11), "Erreur inconnue de decompression du CAB (Erreur Fatale)");
}

} // namespace
