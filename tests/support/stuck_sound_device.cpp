#include "stuck_sound_device.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

StuckSoundDevice::StuckSoundDevice() {
    const std::string fifo = folder_.File("device.pipe");
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    // The reader comes first: the file output's open of the pipe would wait for one otherwise.
    reader_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0) return;
    // A small pipe fills with a fraction of a second of sound.
    ::fcntl(reader_, F_SETPIPE_SZ, 4096);
    folder_.Write("asound.conf", "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + fifo +
                                     "\"\n  format \"raw\"\n}\n");
    alsa_ = std::make_unique<ostest::ScopedEnv>("ALSA_CONFIG_PATH", folder_.File("asound.conf"));
}

StuckSoundDevice::~StuckSoundDevice() {
    if (reader_ < 0) return;
    DrainUntilClosed(10000);
    ::close(reader_);
}

bool StuckSoundDevice::WaitUntilFull(int ms) {
    // Full for a writer: bytes wait in the pipe and none come for a while (a write that does not fit
    // in what is left blocks whole, so the pipe may stop short of its capacity).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int last = -1;
    int still = 0;
    while (std::chrono::steady_clock::now() < end) {
        int queued = 0;
        if (::ioctl(reader_, FIONREAD, &queued) != 0) return false;
        still = queued > 0 && queued == last ? still + 1 : 0;
        if (still >= 15) return true;
        last = queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool StuckSoundDevice::DrainUntilClosed(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{reader_, POLLIN, 0};
        ::poll(&p, 1, 50);
        const ssize_t got = ::read(reader_, buffer, sizeof buffer);
        if (got == 0) return true; // no writer any more
    }
    return false;
}
