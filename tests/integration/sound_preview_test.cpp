// Voice previews: our decoder and player against stb_vorbis, a decoder of its own that does not use
// libvorbis, on the site's real previews and on a stereo file made by oggenc; broken files, a missing
// device, and a device that stops taking samples.
#include "includes/include_download.h"
#include "includes/include_oggplay.h"
#include "os_test_env.h"
#include "platform/sound/sound.h"
#include "site_server.h"
#include "stuck_sound_device.h"

// The decoder itself comes from Debian's libstb, not compiled in here.
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>

namespace {

std::string Shell(const std::string &command) {
    return command + " >/dev/null 2>&1";
}

// The samples of a canonical 16-bit WAV file (after its 44-byte header).
std::vector<int16_t> WavSamples(const std::string &bytes) {
    std::vector<int16_t> samples;
    if (bytes.size() < 44) return samples;
    samples.resize((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// The file decoded by stb_vorbis: interleaved 16-bit samples, and the format.
std::vector<int16_t> StbDecode(const std::string &ogg, sound::PcmFormat &format) {
    int channels = 0, rate = 0;
    short *output = nullptr;
    const int frames = stb_vorbis_decode_filename(ogg.c_str(), &channels, &rate, &output);
    std::vector<int16_t> samples;
    if (frames > 0 && output)
        samples.assign(output, output + static_cast<size_t>(frames) * static_cast<size_t>(channels));
    std::free(output);
    format = {channels, rate};
    return samples;
}

// A stereo tone at 44.1 kHz, encoded by oggenc.
std::string MakeStereoOgg(const ostest::TempFolder &folder) {
    const sound::PcmFormat format{2, 44100};
    std::vector<int16_t> samples;
    for (int i = 0; i < 44100; ++i) {
        samples.push_back(static_cast<int16_t>(9000 * std::sin(i * 2 * M_PI * 440 / 44100)));
        samples.push_back(static_cast<int16_t>(7000 * std::sin(i * 2 * M_PI * 587 / 44100)));
    }
    std::string wav = sound::WavHeader(format, static_cast<uint32_t>(samples.size() * 2));
    wav.append(reinterpret_cast<const char *>(samples.data()), samples.size() * 2);
    folder.Write("stereo.wav", wav);
    const std::string ogg = folder.File("stereo.ogg");
    if (std::system(Shell("oggenc -Q -o '" + ogg + "' '" + folder.File("stereo.wav") + "'").c_str()) != 0)
        return "";
    return ogg;
}

class SoundPreview : public ::testing::Test {
  protected:
    void TearDown() override {
        sound::Stop();
        sound::SetWavOutput("");
    }
    ostest::TempFolder folder_;
};

TEST_F(SoundPreview, DecodedPcmMatchesAnIndependentDecoderAndIsWhatThePlayerWrites) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    DownloadJob job;
    job.url = site.Url("/voices/julie.ogg");
    job.file = folder_.File("julie.ogg");
    ASSERT_EQ(DownloadUrl(job), 0);
    const std::string stereo = MakeStereoOgg(folder_);
    ASSERT_FALSE(stereo.empty()) << "oggenc (vorbis-tools) is needed";

    const struct {
        std::string ogg;
        int channels;
        long rate;
    } cases[] = {{job.file, 1, 22050}, {stereo, 2, 44100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ogg);
        sound::PcmFormat referenceFormat;
        const std::vector<int16_t> reference = StbDecode(c.ogg, referenceFormat);
        ASSERT_FALSE(reference.empty());

        std::vector<int16_t> decoded;
        sound::PcmFormat format;
        ASSERT_EQ(sound::DecodeOggFile(c.ogg, decoded, format), sound::Result::Ok);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.rate, c.rate);
        EXPECT_EQ(referenceFormat.channels, c.channels);
        EXPECT_EQ(referenceFormat.rate, c.rate);
        // Two decoders round the same floating-point synthesis each their own way: a sample may
        // differ by a unit or two, never more, and none may be missing or added.
        ASSERT_EQ(decoded.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            worst = std::max(worst, std::abs(decoded[i] - reference[i]));
        EXPECT_LE(worst, 2);

        // The player's worker, through the WAV seam, writes exactly the decoded samples.
        sound::SetWavOutput(folder_.File("played.wav"));
        ASSERT_EQ(sound::Play(c.ogg, 100), sound::Result::Ok);
        ASSERT_TRUE(sound::WaitUntilDone(20000));
        EXPECT_EQ(sound::LastPlaybackResult(), sound::Result::Ok);
        const std::string played = ostest::ReadWholeFile(folder_.File("played.wav"));
        EXPECT_EQ(played.substr(0, 44), sound::WavHeader(format, static_cast<uint32_t>(decoded.size() * 2)));
        EXPECT_EQ(WavSamples(played), decoded);
    }
}

TEST_F(SoundPreview, VolumeScalesTheSamples) {
    const std::string ogg = MakeStereoOgg(folder_);
    ASSERT_FALSE(ogg.empty());
    std::vector<int16_t> full;
    sound::PcmFormat format;
    ASSERT_EQ(sound::DecodeOggFile(ogg, full, format), sound::Result::Ok);
    for (int volume : {0, 37}) {
        sound::SetWavOutput(folder_.File("v.wav"));
        ASSERT_EQ(sound::Play(ogg, volume), sound::Result::Ok);
        ASSERT_TRUE(sound::WaitUntilDone(20000));
        const std::vector<int16_t> scaled = WavSamples(ostest::ReadWholeFile(folder_.File("v.wav")));
        ASSERT_EQ(scaled.size(), full.size());
        for (size_t i = 0; i < full.size(); i += 97)
            ASSERT_EQ(scaled[i], full[i] * volume / 100) << "sample " << i << " at volume " << volume;
    }
}

TEST_F(SoundPreview, BrokenFilesGiveAResultNeverACrashOrAHang) {
    const std::string ogg = MakeStereoOgg(folder_);
    ASSERT_FALSE(ogg.empty());
    // Eight chained copies: long enough for a cut to fall well after the headers.
    std::string good;
    for (int i = 0; i < 8; ++i)
        good += ostest::ReadWholeFile(ogg);
    std::string flipped = good;
    for (size_t i = good.size() / 3; i < good.size(); i += 13)
        flipped[i] = static_cast<char>(~flipped[i]);
    folder_.Write("empty.ogg", "");
    folder_.Write("text.ogg", "Ceci n'est pas un son.\n");
    folder_.Write("headers.ogg", good.substr(0, 200));
    folder_.Write("half.ogg", good.substr(0, good.size() / 2));
    folder_.Write("flipped.ogg", flipped);

    const struct {
        const char *name;
        int opens; // 1: headers whole, play starts and may break off later; 0: refused; -1: either
    } cases[] = {{"missing.ogg", 0}, {"empty.ogg", 0}, {"text.ogg", 0},
                 {"headers.ogg", 0}, {"half.ogg", 1},  {"flipped.ogg", -1}};
    sound::SetWavOutput(folder_.File("out.wav"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> samples;
        sound::PcmFormat format;
        const sound::Result decoded = sound::DecodeOggFile(folder_.File(c.name), samples, format);
        const bool opened = decoded != sound::Result::CannotOpen && decoded != sound::Result::NotVorbis;
        if (c.opens >= 0) {
            EXPECT_EQ(opened, c.opens == 1);
        }
        const sound::Result played = sound::Play(folder_.File(c.name), 100);
        EXPECT_EQ(played == sound::Result::Ok, opened);
        EXPECT_TRUE(sound::WaitUntilDone(20000));
        if (opened) {
            const sound::Result ended = sound::LastPlaybackResult();
            EXPECT_TRUE(ended == sound::Result::Ok || ended == sound::Result::Corrupt);
            EXPECT_EQ(ended, decoded);
        } else {
            EXPECT_FALSE(OggPlayMessage(played).empty());
        }
    }
    EXPECT_EQ(sound::Play(folder_.File("missing.ogg"), 100), sound::Result::CannotOpen);
}

TEST_F(SoundPreview, StopEndsAtOnceAndLeavesAWholeFile) {
    // Eight chained copies make a preview long enough to be stopped half-way.
    const std::string ogg = MakeStereoOgg(folder_);
    ASSERT_FALSE(ogg.empty());
    std::string chained;
    for (int i = 0; i < 8; ++i)
        chained += ostest::ReadWholeFile(ogg);
    folder_.Write("long.ogg", chained);
    sound::SetWavOutput(folder_.File("stopped.wav"));
    ASSERT_EQ(sound::Play(folder_.File("long.ogg"), 100), sound::Result::Ok);
    sound::Stop();
    EXPECT_FALSE(sound::Playing());
    const std::string wav = ostest::ReadWholeFile(folder_.File("stopped.wav"));
    ASSERT_GE(wav.size(), 44u);
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, wav.data() + 40, 4);
    EXPECT_EQ(dataBytes, wav.size() - 44);
    EXPECT_LT(dataBytes, 8u * 44100 * 4);
}

TEST_F(SoundPreview, WithoutASoundDeviceTheMessageSaysSo) {
    const std::string ogg = MakeStereoOgg(folder_);
    ASSERT_FALSE(ogg.empty());
    // An empty ALSA configuration knows no device at all, as on a machine without sound.
    folder_.Write("alsa.conf", "");
    ostest::ScopedEnv alsa("ALSA_CONFIG_PATH", folder_.File("alsa.conf"));
    sound::SetWavOutput("");
    const sound::Result result = sound::Play(ogg, 100);
    EXPECT_EQ(result, sound::Result::NoDevice);
    EXPECT_FALSE(sound::Playing());
    EXPECT_EQ(OggPlayMessage(result),
              "Erreur: Aucun périphérique audio n'est disponible pour écouter la voix...");
}

// A device that stops taking samples (a hung sound server): Stop returns at once all the same, the
// worker left in its write finishes by itself once the device moves again, and the next preview plays.
TEST_F(SoundPreview, StopNeverWaitsForADeviceThatStopsTakingSamples) {
    const std::string ogg = MakeStereoOgg(folder_);
    ASSERT_FALSE(ogg.empty());
    std::string chained;
    for (int i = 0; i < 8; ++i)
        chained += ostest::ReadWholeFile(ogg);
    folder_.Write("long.ogg", chained);
    {
        StuckSoundDevice device;
        ASSERT_TRUE(device.ready());
        sound::SetWavOutput("");
        ASSERT_EQ(sound::Play(folder_.File("long.ogg"), 100), sound::Result::Ok);
        ASSERT_TRUE(device.WaitUntilFull(10000));
        EXPECT_TRUE(sound::Playing());
        auto stopped = std::async(std::launch::async, [] { sound::Stop(); });
        const bool returned = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Free the device either way, so that a Stop that waits for the worker can end too.
        EXPECT_TRUE(device.DrainUntilClosed(10000));
        stopped.wait();
        EXPECT_TRUE(returned) << "Stop waited for the device";
        EXPECT_FALSE(sound::Playing());
    }
    sound::SetWavOutput(folder_.File("after.wav"));
    ASSERT_EQ(sound::Play(ogg, 100), sound::Result::Ok);
    ASSERT_TRUE(sound::WaitUntilDone(20000));
    EXPECT_EQ(sound::LastPlaybackResult(), sound::Result::Ok);
    EXPECT_GT(ostest::ReadWholeFile(folder_.File("after.wav")).size(), 44u + 44100 * 4 / 2);
}

} // namespace
