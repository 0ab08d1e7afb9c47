// Wave loading: a table of kit-made files, good and damaged, loaded on demand through the
// search path into the cache at the output rate (11025 Hz unless a case says otherwise).
#include <algorithm>
#include <cstring>
#include <functional>

#include "sound_env.h"

using namespace sound_test;

namespace {

// Offset of the first occurrence of a four-letter chunk name.
size_t ChunkAt(const kit::Bytes& b, const char* name) {
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (!std::memcmp(b.data() + i, name, 4)) return i;
    ADD_FAILURE() << "no chunk " << name;
    return 0;
}

// A ramp that makes every sample distinct, so dropped or repeated samples show.
std::vector<int16_t> Ramp(int n) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) s[static_cast<size_t>(i)] = static_cast<int16_t>(i * 256 - 12800);
    return s;
}

kit::Bytes Wave(int n, kit::WaveOptions o = {}) { return kit::wave(Ramp(n), o); }

struct WaveCase {
    const char* label;
    std::function<kit::Bytes()> file;  // null: no file at all
    bool loads;
    int length;      // frames at the output rate
    int loop_start;  // after conversion
    int width;
    const char* message;                           // printed while loading, or null
    std::function<int16_t(int)> expect = nullptr;  // expected stored sample i (16-bit scale)
    const char* extra_arg = nullptr;               // a command run before loading
};

// Samples of Ramp(n) as stored: 16-bit as is, 8-bit input as its upper byte.
int16_t RampAt(int i) { return static_cast<int16_t>(i * 256 - 12800); }
int16_t Ramp8At(int i) { return static_cast<int16_t>((RampAt(i) >> 8) << 8); }

std::vector<WaveCase> Cases() {
    return {
        {"16-bit at the output rate", [] { return Wave(100); }, true, 100, -1, 2, nullptr, RampAt},
        {"8-bit at the output rate is copied less 128", [] { return Wave(100, {.bits = 8}); }, true, 100, -1, 1,
         nullptr, Ramp8At},
        {"16-bit at twice the rate keeps every second sample",
         [] { return Wave(101, {.rate = 22050, .loop_start = 41}); }, true, 50, 20, 2, nullptr,
         [](int i) { return RampAt(2 * i); }},
        {"8-bit at twice the rate", [] { return Wave(100, {.rate = 22050, .bits = 8}); }, true, 50, -1, 1, nullptr,
         [](int i) { return Ramp8At(2 * i); }},
        {"half the rate repeats each sample", [] { return Wave(50, {.rate = 5512}); }, true, 100, -1, 2, nullptr,
         [](int i) { return RampAt((i * 127) >> 8); }},
        {"cue point without region loops to the end", [] { return Wave(100, {.loop_start = 10}); }, true, 100, 10,
         2, nullptr, RampAt},
        {"marked region ends the sound at the loop end",
         [] { return Wave(100, {.loop_start = 10, .loop_length = 30}); }, true, 40, 10, 2, nullptr, RampAt},
        {"16-bit stored as 8-bit with loadas8bit", [] { return Wave(100); }, true, 100, -1, 1, nullptr, Ramp8At,
         "loadas8bit 1"},
        {"region past the data", [] { return Wave(100, {.loop_start = 90, .loop_length = 30}); }, false, 0, 0, 0,
         "has a bad loop length"},
        {"cue point past the data", [] { return Wave(100, {.loop_start = 100}); }, false, 0, 0, 0,
         "has a bad loop start"},
        {"cue point beyond 2^31",
         [] {
             kit::Bytes b = Wave(100, {.loop_start = 5});
             return kit::with_u32(b, ChunkAt(b, "cue ") + 32, 0x90000000u);
         },
         false, 0, 0, 0, "has a bad loop start"},
        {"stereo", [] { return Wave(100, {.channels = 2}); }, false, 0, 0, 0, "is a stereo sample"},
        {"format tag 3", [] { return Wave(100, {.format_tag = 3}); }, false, 0, 0, 0, "Microsoft PCM format only"},
        {"zero bits per sample", [] { return kit::with_u16(Wave(100), 34, 0); }, false, 0, 0, 0,
         "has a bad sample width"},
        {"24 bits per sample", [] { return kit::with_u16(Wave(100), 34, 24); }, false, 0, 0, 0,
         "has a bad sample width"},
        {"rate 0", [] { return kit::with_u32(Wave(100), 24, 0); }, false, 0, 0, 0, "has a bad sample rate"},
        {"data cut short", [] { return kit::cut_end(Wave(100), 20); }, false, 0, 0, 0, "has a damaged data chunk"},
        {"data length far past the end",
         [] {
             kit::Bytes b = Wave(100);
             return kit::with_u32(b, ChunkAt(b, "data") + 4, 0x7ffffff0u);
         },
         false, 0, 0, 0, "has a damaged data chunk"},
        {"fmt chunk too short for its fields", [] { return kit::with_u32(Wave(100), 16, 8); }, false, 0, 0, 0,
         "has a damaged fmt chunk"},
        {"file ends inside fmt", [] { return kit::truncated(Wave(100), 30); }, false, 0, 0, 0,
         "has a damaged fmt chunk"},
        {"negative chunk length stops the search", [] { return kit::with_u32(Wave(100), 16, 0x80000000u); }, false,
         0, 0, 0, "Missing fmt chunk"},
        {"cue chunk too short",
         [] {
             kit::Bytes b = Wave(100, {.loop_start = 5});
             return kit::with_u32(b, ChunkAt(b, "cue ") + 4, 4);
         },
         false, 0, 0, 0, "has a damaged cue chunk"},
        {"no data chunk",
         [] {
             kit::Bytes b = Wave(100);
             return kit::with_bytes(b, ChunkAt(b, "data"), std::vector<uint8_t>{'d', 'a', 't', 'x'});
         },
         false, 0, 0, 0, "Missing data chunk"},
        {"not RIFF", [] { return kit::with_magic(Wave(100), "RIFX"); }, false, 0, 0, 0, "Missing RIFF/WAVE chunks"},
        {"only the RIFF header", [] { return kit::truncated(Wave(100), 12); }, false, 0, 0, 0, "Missing fmt chunk"},
        {"empty file", [] { return kit::Bytes{}; }, false, 0, 0, 0, nullptr},
        {"missing file", nullptr, false, 0, 0, 0, "Couldn't load sound/case.wav"},
    };
}

class WaveTable : public SoundTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WaveTable, LoadsOrRefuses) {
    const WaveCase c = Cases()[GetParam()];
    SCOPED_TRACE(c.label);
    FreshSound();
    ASSERT_TRUE(snd_started);
    ASSERT_EQ(shm->speed, 11025);
    if (c.file) {
        kit::Bytes bytes = c.file();
        WriteSound("case.wav", bytes);
    }
    if (c.extra_arg) RunText(c.extra_arg);

    sfx_t* sfx = S_FindName("case.wav");
    ASSERT_NE(sfx, nullptr);
    int m = Mark();
    SoundCache* sc = S_ReadSoundData(sfx);
    if (c.message) {
        EXPECT_TRUE(Printed(m, c.message)) << Since(m);
    }
    if (!c.loads) {
        EXPECT_EQ(sc, nullptr);
        EXPECT_EQ(sfx->cache.data, nullptr);
        return;
    }
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, c.length);
    EXPECT_EQ(sc->loop_start, c.loop_start);
    EXPECT_EQ(sc->width, c.width);
    EXPECT_EQ(sc->speed, 11025);
    EXPECT_EQ(sc->stereo, 0);
    // The samples lie right after the header, inside the cache allocation.
    ASSERT_EQ(sizeof(SoundCache), static_cast<size_t>(kSoundCacheHeader));
    const uint8_t* samples = S_CacheSamples(sc);
    EXPECT_EQ(samples, reinterpret_cast<const uint8_t*>(sc) + kSoundCacheHeader);
    for (int i = 0; i < sc->length; i++) {
        int16_t got = sc->width == 2 ? static_cast<int16_t>(samples[i * 2] | (samples[i * 2 + 1] << 8))
                                     : static_cast<int16_t>(static_cast<int8_t>(samples[i]) * 256);
        ASSERT_EQ(got, c.expect(i)) << "sample " << i;
    }
    // A second use comes from the cache without reading the file again.
    std::filesystem::remove(GameDir() / "sound" / "case.wav");
    EXPECT_EQ(S_ReadSoundData(sfx), sc);
}

INSTANTIATE_TEST_SUITE_P(Files, WaveTable, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n = Cases()[info.param].label;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// An evicted sound is loaded again on its next use.
TEST_F(SoundTest, EvictedSoundLoadsAgain) {
    FreshSound();
    WriteSound("again.wav", Wave(100));
    sfx_t* sfx = S_FindName("again.wav");
    ASSERT_NE(S_ReadSoundData(sfx), nullptr);
    Cache_Free(&sfx->cache);
    SoundCache* sc = S_ReadSoundData(sfx);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 100);
}

// A file larger than the 1024-byte load buffer goes through temporary hunk memory.
TEST_F(SoundTest, LargeFileLoads) {
    FreshSound();
    WriteSound("big.wav", kit::wave(kit::sine_tone(440, 1.0, 11025)));
    SoundCache* sc = S_ReadSoundData(S_FindName("big.wav"));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 11025);
}

// A huge declared rate ratio must not ask the cache for more than it can ever hold.
TEST_F(SoundTest, SoundLargerThanTheCacheIsRefused) {
    FreshSound({"", "-sndspeed", "2000000000"});
    WriteSound("huge.wav", Wave(200, {.rate = 10}));
    int m = Mark();
    EXPECT_EQ(S_ReadSoundData(S_FindName("huge.wav")), nullptr);
    EXPECT_TRUE(Printed(m, "too large for the cache")) << Since(m);
}

}  // namespace
