// Test helpers for the OS layer: a temporary folder, environment overrides that undo themselves,
// and running this test program again as a child in a named role.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostest {

// A fresh folder under $TMPDIR (or /tmp), removed with its content at the end of the scope.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; } // no trailing "/"
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    void Write(const std::string &name, const std::string &content) const;

  private:
    std::string path_;
};

// Sets (or, with std::nullopt, unsets) environment variables for the scope, then restores them.
class ScopedEnv {
  public:
    ScopedEnv(const std::string &name, const std::optional<std::string> &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

std::string ReadWholeFile(const std::string &path);

// Result of a child process.
struct ChildResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int termSignal = 0; // signal that ended it, 0 when it exited
    std::string output; // stdout and stderr together
};

// Runs /proc/self/exe with `args`, `env` added to the current environment and the variables named in
// `unset` removed; waits for it and collects its output.
ChildResult RunSelf(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                    const std::vector<std::string> &unset = {});

// Runs this test program's test `testName` (e.g. "OsChildRole.Run") with NAVIKIT_OS_CHILD_ROLE=role,
// `env` added and the variables named in `unset` removed.
ChildResult RunChildRole(const std::string &testName, const std::string &role,
                         const std::map<std::string, std::string> &env = {},
                         const std::vector<std::string> &unset = {});

// The role this process was started for, "" in the parent.
std::string ChildRole();

// A label unique to this test run, for NAVIKIT_INSTANCE.
std::string UniqueLabel();

} // namespace ostest
