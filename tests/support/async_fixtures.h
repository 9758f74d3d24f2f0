// Test helpers of the device-access tests: temporary folders, files, environment, ext3 images.
#pragma once

#include <string>

namespace asynctest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Writes bytes, creating the parent folders. False on failure.
bool WriteFile(const std::string &path, const std::string &bytes);
// Whole file; "" when missing.
std::string ReadFile(const std::string &path);
bool Exists(const std::string &path);

// An ext3 image of sizeKiB holding the files of `sourceFolder`, made by mke2fs -d. False when
// mke2fs fails or cannot be found.
bool MakeExt3Image(const std::string &sourceFolder, const std::string &image, int sizeKiB);
// Offset of the first `text` at or after `from` in the file; -1 when absent.
long long FindInFile(const std::string &path, const std::string &text, long long from = 0);

// The remote-file stand-in built with the program.
std::string StandInLibraryPath();

} // namespace asynctest
