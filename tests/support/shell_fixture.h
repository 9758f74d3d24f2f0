// The main window in a test: a home folder of its own (documents, configuration, registry stand-in),
// an instance channel of its own, no drives, and an opener that records what the program opens in
// the browser instead of starting one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

class ShellWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Creates the main window as the start-up does (before the first loop turn).
    void OpenMainWindow();
    // Runs loop turns until the layer has no queued event left (at most `turns`).
    void Settle(int turns = 20);
    // Runs loop turns for about ms milliseconds.
    void RunFor(int ms);
    // Targets handed to the browser so far, oldest first; waits up to ms for at least `count`.
    std::vector<std::string> Opened(size_t count = 0, int ms = 3000);
    // Logs in through the login screen against the site stand-in (which must be running).
    void LogInAs(const std::string &user, const std::string &password);

    std::string home_;
    std::string openedLog_;
};

// Removes this run's instance files (channel, show request, lock) and their folder when it is left
// empty: a test run that ends without the single-instance release would leave them behind.
void UnlinkInstanceBlocks();

// Source folder (resources/help lives below it).
std::string ShellSourceFolder();

// The built program run as a process of its own, with this process's environment; stopped by SIGTERM
// (and waited for) when the object goes.
class ProgramRun {
  public:
    explicit ProgramRun(const std::vector<std::string> &arguments);
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;
    bool Started() const { return pid_ > 0 || status_ >= 0; }
    // Exit status once ended (128 + signal when killed), -1 while it runs.
    int Poll();
    // Waits up to ms for the end: its status, or -1 when it still runs.
    int WaitEnd(int ms);
    void Signal(int signal);
    void Stop();

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};
