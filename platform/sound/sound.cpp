// Sound output on ALSA with libvorbisfile decoding; see sound.h.
#include "platform/sound/sound.h"

#include <alsa/asoundlib.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace sound {

namespace {

// ov_read writes at most this many bytes a call; 4 KiB is about 46 ms of 22 kHz stereo, short
// enough for Stop to be heard at once.
constexpr int kChunkBytes = 4096;
// Device buffer: small, so that dropping it on Stop loses little and the end comes quickly.
constexpr unsigned kDeviceLatencyUs = 100000;
// Longest wait of a device write or drain before the stop flag is looked at again.
constexpr int kWaitSliceMs = 20;
// Stop gives a worker this long to end; one still busy then is left behind, never waited for.
constexpr int kStopWaitMs = 200;
// Samples are decoded in the machine's own order.
constexpr int kBigEndian = std::endian::native == std::endian::big ? 1 : 0;

size_t ReadCallback(void *buffer, size_t size, size_t count, void *source) {
    return std::fread(buffer, size, count, static_cast<FILE *>(source));
}

int CloseCallback(void *source) {
    return std::fclose(static_cast<FILE *>(source));
}

class VorbisFile {
  public:
    ~VorbisFile() {
        if (open_) ov_clear(&file_);
    }
    Result Open(const std::string &path) {
        FILE *handle = std::fopen(path.c_str(), "rb");
        if (!handle) return Result::CannotOpen;
        // Read as a stream, front to back: a preview cut short (an interrupted download) still plays
        // up to its cut instead of being refused for want of an end. On success ov_clear closes the
        // handle.
        const ov_callbacks stream = {ReadCallback, nullptr, CloseCallback, nullptr};
        if (ov_open_callbacks(handle, &file_, nullptr, 0, stream) != 0) {
            std::fclose(handle);
            return Result::NotVorbis;
        }
        open_ = true;
        const vorbis_info *info = ov_info(&file_, -1);
        if (!info || info->channels < 1 || info->rate < 1) return Result::NotVorbis;
        format_.channels = info->channels;
        format_.rate = info->rate;
        return Result::Ok;
    }
    // Bytes read into buffer (0 at the end), or -1 when the stream breaks off. Holes (lost pages)
    // are skipped as every player does.
    long Read(char *buffer, int size) {
        for (;;) {
            int section = 0;
            const long got = ov_read(&file_, buffer, size, kBigEndian, 2, 1, &section);
            if (got == OV_HOLE) continue;
            if (got < 0) return -1;
            // A chained stream with another format would be played at the wrong speed: stop there.
            const vorbis_info *info = ov_info(&file_, -1);
            if (got > 0 && info && (info->channels != format_.channels || info->rate != format_.rate))
                return 0;
            return got;
        }
    }
    const PcmFormat &Format() const { return format_; }

  private:
    OggVorbis_File file_{};
    bool open_ = false;
    PcmFormat format_;
};

void PutLe(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// ALSA prints its own complaints on standard error; the program gives its own message instead.
void QuietAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

// Where the samples go. The stop flag is the playback's: a device write gives up as soon as it is
// raised, instead of waiting for room in the device's buffer.
class Output {
  public:
    virtual ~Output() = default;
    virtual bool Write(const int16_t *samples, std::size_t frames, const std::atomic<bool> &stop) = 0;
    // Ends the output: played to the end, or dropped at once when stopped. False when it failed.
    virtual bool Finish(const std::atomic<bool> &stop) = 0;
};

class DeviceOutput : public Output {
  public:
    ~DeviceOutput() override {
        if (pcm_) snd_pcm_close(pcm_);
    }
    // Non-blocking: a busy device refuses at once instead of holding the window until it is free,
    // and the writes wait for room in slices that watch the stop flag.
    bool Open(const PcmFormat &format) {
        snd_lib_error_set_handler(QuietAlsaErrors);
        channels_ = format.channels;
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return false;
        }
        return snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                  static_cast<unsigned>(format.channels), static_cast<unsigned>(format.rate),
                                  1, kDeviceLatencyUs) >= 0;
    }
    bool Write(const int16_t *samples, std::size_t frames, const std::atomic<bool> &stop) override {
        while (frames > 0 && !stop) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples, frames);
            if (written == -EAGAIN) {
                snd_pcm_wait(pcm_, kWaitSliceMs);
                continue;
            }
            if (written < 0) written = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
            if (written < 0) return false;
            samples += static_cast<std::size_t>(written) * static_cast<std::size_t>(channels_);
            frames -= static_cast<std::size_t>(written);
        }
        return true;
    }
    bool Finish(const std::atomic<bool> &stop) override {
        // A non-blocking drain only starts it; the end is watched in slices, for at most the
        // buffer's length and a second more (a device that never gets there is dropped).
        if (!stop && snd_pcm_drain(pcm_) == -EAGAIN) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kDeviceLatencyUs) +
                             std::chrono::seconds(1);
            while (!stop && std::chrono::steady_clock::now() < end) {
                snd_pcm_avail_update(pcm_);
                if (snd_pcm_state(pcm_) != SND_PCM_STATE_DRAINING) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
            }
        }
        snd_pcm_drop(pcm_);
        return true;
    }

  private:
    snd_pcm_t *pcm_ = nullptr;
    int channels_ = 1;
};

// The WAV seam: written beside the target and renamed onto it at the end, so that a reader never
// sees half a file.
class WavFileOutput : public Output {
  public:
    ~WavFileOutput() override {
        if (file_) {
            std::fclose(file_);
            std::remove(partPath_.c_str());
        }
    }
    bool Open(const std::string &path, const PcmFormat &format) {
        path_ = path;
        partPath_ = path + ".part";
        format_ = format;
        file_ = std::fopen(partPath_.c_str(), "wb");
        if (!file_) return false;
        const std::string header = WavHeader(format, 0);
        return std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    }
    bool Write(const int16_t *samples, std::size_t frames, const std::atomic<bool> &) override {
        const std::size_t count = frames * static_cast<std::size_t>(format_.channels);
        std::string bytes;
        bytes.reserve(count * 2);
        for (std::size_t i = 0; i < count; ++i)
            PutLe(bytes, static_cast<uint16_t>(samples[i]), 2);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return false;
        dataBytes_ += bytes.size();
        return dataBytes_ <= 0xFFFFFFF0u;
    }
    bool Finish(const std::atomic<bool> &) override {
        const std::string header = WavHeader(format_, static_cast<uint32_t>(dataBytes_));
        const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                        std::fwrite(header.data(), 1, header.size(), file_) == header.size() &&
                        std::fflush(file_) == 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (ok && closed && std::rename(partPath_.c_str(), path_.c_str()) == 0) return true;
        std::remove(partPath_.c_str());
        return false;
    }

  private:
    std::string path_;
    std::string partPath_;
    PcmFormat format_;
    FILE *file_ = nullptr;
    std::size_t dataBytes_ = 0;
};

// One playback, shared by the player and its worker: a worker that Stop leaves behind (stuck in a
// device write) keeps its own flags alive until it returns, and never touches a later playback's.
struct Session {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<int> result{static_cast<int>(Result::Ok)};
};

// The volume, read by every worker: a plain atomic of static storage outlives any worker left behind.
std::atomic<int> playbackVolume{100};

void PlayLoop(Session &session, VorbisFile &file, Output &output) {
    std::vector<char> buffer(kChunkBytes);
    const int channels = file.Format().channels;
    Result result = Result::Ok;
    while (!session.stop) {
        const long got = file.Read(buffer.data(), kChunkBytes);
        if (got == 0) break;
        if (got < 0) {
            result = Result::Corrupt;
            break;
        }
        int16_t *samples = reinterpret_cast<int16_t *>(buffer.data());
        const std::size_t count = static_cast<std::size_t>(got) / 2;
        ScaleSamples(samples, count, playbackVolume);
        if (!output.Write(samples, count / static_cast<std::size_t>(channels), session.stop)) {
            result = Result::CannotWrite;
            break;
        }
    }
    if (!output.Finish(session.stop) && result == Result::Ok) result = Result::CannotWrite;
    session.result = static_cast<int>(result);
}

struct Player {
    std::thread worker;
    std::shared_ptr<Session> session; // the playback under way or ended last; none after Stop
    Result stoppedResult = Result::Ok;
    std::string wavPath = [] {
        const char *path = std::getenv("NAVIKIT_SOUND_WAV");
        return std::string(path ? path : "");
    }();

    ~Player() { Abandon(); }
    // Ends the playback: the worker is told to stop and given a short while, never more; one still
    // busy then (a device that does not take its samples) is left to finish on its own.
    void Abandon() {
        if (session) session->stop = true;
        if (worker.joinable()) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
            while (!session->done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (session->done)
                worker.join();
            else
                worker.detach();
        }
        stoppedResult = session && session->done ? static_cast<Result>(session->result.load()) : Result::Ok;
        session.reset();
    }
};

Player &ThePlayer() {
    static Player player;
    return player;
}

} // namespace

Result DecodeOggFile(const std::string &path, std::vector<int16_t> &samples, PcmFormat &format) {
    samples.clear();
    VorbisFile file;
    const Result opened = file.Open(path);
    if (opened != Result::Ok) return opened;
    format = file.Format();
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
        const long got = file.Read(buffer.data(), kChunkBytes);
        if (got == 0) return Result::Ok;
        if (got < 0) return Result::Corrupt;
        const auto *chunk = reinterpret_cast<const int16_t *>(buffer.data());
        samples.insert(samples.end(), chunk, chunk + got / 2);
    }
}

void ScaleSamples(int16_t *samples, std::size_t count, int volume) {
    volume = std::clamp(volume, 0, 100);
    if (volume == 100) return;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(samples[i] * volume / 100);
}

std::string WavHeader(const PcmFormat &format, uint32_t dataBytes) {
    const uint32_t channels = static_cast<uint32_t>(format.channels);
    const uint32_t rate = static_cast<uint32_t>(format.rate);
    std::string header = "RIFF";
    PutLe(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    PutLe(header, 16, 4);
    PutLe(header, 1, 2); // PCM
    PutLe(header, channels, 2);
    PutLe(header, rate, 4);
    PutLe(header, rate * channels * 2, 4);
    PutLe(header, channels * 2, 2);
    PutLe(header, 16, 2);
    header += "data";
    PutLe(header, dataBytes, 4);
    return header;
}

Result Play(const std::string &path, int volume) {
    Player &player = ThePlayer();
    player.Abandon();
    SetVolume(volume);
    auto file = std::make_unique<VorbisFile>();
    const Result opened = file->Open(path);
    if (opened != Result::Ok) return opened;
    std::unique_ptr<Output> output;
    if (player.wavPath.empty()) {
        auto device = std::make_unique<DeviceOutput>();
        if (!device->Open(file->Format())) return Result::NoDevice;
        output = std::move(device);
    } else {
        auto wav = std::make_unique<WavFileOutput>();
        if (!wav->Open(player.wavPath, file->Format())) return Result::CannotWrite;
        output = std::move(wav);
    }
    // The worker owns the file, the output and its share of the session: nothing it uses goes away
    // under it, even once the player has left it behind.
    auto session = std::make_shared<Session>();
    player.session = session;
    player.worker = std::thread([session, file = std::move(file), output = std::move(output)]() mutable {
        PlayLoop(*session, *file, *output);
        output.reset();
        file.reset();
        session->done = true;
    });
    return Result::Ok;
}

void Stop() {
    ThePlayer().Abandon();
}

bool Playing() {
    const Player &player = ThePlayer();
    return player.session && !player.session->done;
}

void SetVolume(int volume) {
    playbackVolume = std::clamp(volume, 0, 100);
}

int Volume() {
    return playbackVolume;
}

Result LastPlaybackResult() {
    const Player &player = ThePlayer();
    if (!player.session) return player.stoppedResult;
    return player.session->done ? static_cast<Result>(player.session->result.load()) : Result::Ok;
}

bool WaitUntilDone(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Playing()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Player &player = ThePlayer();
    if (player.worker.joinable()) player.worker.join();
    return true;
}

void SetWavOutput(const std::string &path) {
    Stop();
    ThePlayer().wavPath = path;
}

std::string WavOutput() {
    return ThePlayer().wavPath;
}

} // namespace sound
