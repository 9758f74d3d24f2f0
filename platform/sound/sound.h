// Sound output: Ogg Vorbis files decoded with libvorbisfile on a worker thread and played on the
// default ALSA device (opened non-blocking), or written to a WAV file instead of the device
// (NAVIKIT_SOUND_WAV=path, or SetWavOutput) for tests and machines without sound. One sound plays at a time.
// Main thread only, except where a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sound {

enum class Result {
    Ok,
    CannotOpen, // the file is missing or unreadable
    NotVorbis,  // not an Ogg Vorbis stream, or its headers are broken
    Corrupt,    // the stream breaks off while decoding
    NoDevice,   // no sound device could be opened with the stream's format
    CannotWrite // the WAV output file could not be written
};

struct PcmFormat {
    int channels = 0;
    long rate = 0;
};

// Decodes a whole file into interleaved signed 16-bit samples (host order), as an independent
// decoder writes them. A stream that breaks off keeps the samples decoded before the fault and
// gives Corrupt.
Result DecodeOggFile(const std::string &path, std::vector<int16_t> &samples, PcmFormat &format);

// Scales the samples by volume / 100 (volume 0 to 100, outside values clamped); 100 leaves them
// unchanged.
void ScaleSamples(int16_t *samples, std::size_t count, int volume);

// The canonical 44-byte header of a 16-bit PCM WAV file holding dataBytes bytes of samples.
std::string WavHeader(const PcmFormat &format, uint32_t dataBytes);

// Stops whatever plays, opens the file and the output, and starts playing on a worker thread.
// Anything but Ok means nothing plays.
Result Play(const std::string &path, int volume);
// Ends the playback at once (pending device buffers are dropped). The worker is given a short while
// (a fraction of a second) to end, never more: one stuck in a device write is left to end by itself,
// so that Stop never hangs on the device. A WAV output is complete when Stop returns.
void Stop();
// True while the worker plays.
bool Playing();
// Volume of the sound playing and of the next ones, 0 to 100. Any thread.
void SetVolume(int volume);
int Volume();
// Result of the last playback once it has ended: Ok, or Corrupt when decoding broke off, or
// CannotWrite / NoDevice when the output failed on the way.
Result LastPlaybackResult();
// Waits up to ms for the playback to end; true when nothing plays any more.
bool WaitUntilDone(int ms);

// "" sends the sound to the device; a path makes each playback write that WAV file instead
// (replaced once complete, or when stopped, with what was played). Initially NAVIKIT_SOUND_WAV.
void SetWavOutput(const std::string &path);
std::string WavOutput();

} // namespace sound
