// A sound device that stops taking samples: ALSA's "default" becomes a file output into a pipe that
// nobody reads, so a player's write blocks once the pipe and the device's buffer are full, as on a
// sound server that hangs. Drained at the end of the scope, so that a writer left behind can finish.
#pragma once

#include "os_test_env.h"

#include <memory>
#include <string>

class StuckSoundDevice {
  public:
    StuckSoundDevice();
    ~StuckSoundDevice();
    StuckSoundDevice(const StuckSoundDevice &) = delete;
    StuckSoundDevice &operator=(const StuckSoundDevice &) = delete;

    bool ready() const { return reader_ >= 0; }
    // Waits up to ms for the pipe to be full: a writer then blocks. False when it never fills.
    bool WaitUntilFull(int ms);
    // Reads the pipe until every writer has closed it (up to ms); false when one still holds it.
    bool DrainUntilClosed(int ms);

  private:
    ostest::TempFolder folder_;
    std::unique_ptr<ostest::ScopedEnv> alsa_;
    int reader_ = -1;
};
