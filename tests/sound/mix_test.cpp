// Mixing: a known tone started at a known place is painted into the output with the level and
// left-right balance its place gives; loops restart inside and across blocks; volume scales and
// clips; many loud channels clip instead of wrapping around.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound_env.h"

using namespace sound_test;

namespace {

// 441 Hz is exactly 25 samples a period at 11025 Hz, so RMS over whole periods is exact.
const double kToneRms = 16383.0 / std::sqrt(2.0);

void Frame() { S_Frame(kZero, kForward, kRight, kUp); }

struct Place {
    const char* label;
    float origin[3];
    double left, right;  // expected channel volumes
};

class MixPlace : public SoundTest, public ::testing::WithParamInterface<Place> {};

TEST_P(MixPlace, LevelAndBalance) {
    const Place p = GetParam();
    FreshSound();
    WriteSound("tone.wav", kit::wave(kit::sine_tone(441, 0.5, 11025)));
    Frame();  // listener in place; one mixahead of silence is queued
    const size_t start = static_cast<size_t>(paintedtime);
    ASSERT_EQ(Sink().size(), start * 4);

    S_EmitSound(5, 1, S_PrepareSound("tone.wav"), p.origin, 1.0f, 1.0f);
    Frame();
    const size_t end = Sink().size() / 4;
    ASSERT_EQ(end - start, 1102u);  // trunc(0.1 s x 11025)

    const SoundChannel* ch = &channels[kFirstDynamicChannel];
    EXPECT_NEAR(ch->leftvol, p.left, 1.0);
    EXPECT_NEAR(ch->rightvol, p.right, 1.0);
    const double master = 179.0 / 256.0;  // "volume" 0.7
    // 1100 frames: 44 whole periods of the tone.
    EXPECT_NEAR(SinkRms(start, start + 1100, 0), kToneRms * p.left / 256.0 * master, 60.0);
    EXPECT_NEAR(SinkRms(start, start + 1100, 1), kToneRms * p.right / 256.0 * master, 60.0);
    // Nothing of it before it started.
    EXPECT_EQ(SinkRms(0, start, 0) + SinkRms(0, start, 1), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Places, MixPlace,
                         ::testing::Values(Place{"right", {100, 0, 0}, 0, 255 * (1 - 100 / 1500.0) * 2},
                                           Place{"left", {-100, 0, 0}, 255 * (1 - 100 / 1500.0) * 2, 0},
                                           Place{"ahead", {0, 100, 0}, 255 * (1 - 100 / 1500.0),
                                                 255 * (1 - 100 / 1500.0)},
                                           Place{"far_ahead", {0, 750, 0}, 127.5, 127.5}),
                         [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.label); });

// A sound beyond its attenuation distance is not started at all.
TEST_F(SoundTest, OutOfEarshotTakesNoChannel) {
    FreshSound();
    WriteSound("tone.wav", kit::wave(kit::sine_tone(441, 0.5, 11025)));
    Frame();
    const float far[3] = {0, 1600, 0};
    S_EmitSound(5, 1, S_PrepareSound("tone.wav"), far, 1.0f, 1.0f);
    for (int i = kFirstDynamicChannel; i < kFirstStaticChannel; i++) EXPECT_EQ(channels[i].sfx, nullptr);
}

// The mixer's blocks: 5000 frames go as 2048 + 2048 + 904, and a 100-frame loop restarts
// inside each block and across block edges without a gap or a repeat.
TEST_F(SoundTest, LoopContinuesAcrossBlocks) {
    FreshSound({"", "-simsound"});
    ASSERT_EQ(shm->speed, 22050);
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; i++) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 300 - 15000);
    WriteSound("loop.wav", kit::wave(ramp, {.rate = 22050, .loop_start = 0}));
    Cvar_Set("volume", "1");
    client_state.viewentity = 1;
    S_EmitSound(1, 1, S_PrepareSound("loop.wav"), kZero, 1.0f, 1.0f);
    ASSERT_EQ(channels[kFirstDynamicChannel].leftvol, 255);

    S_MixChannels(5000);
    EXPECT_EQ(paintedtime, 5000);
    const int16_t* ring = reinterpret_cast<const int16_t*>(shm->buffer);
    for (int k = 0; k < 5000; k++) {
        int expect = (255 * ramp[static_cast<size_t>(k % 100)]) >> 8;
        ASSERT_EQ(ring[k * 2], expect) << "frame " << k;
        ASSERT_EQ(ring[k * 2 + 1], expect) << "frame " << k;
    }
    EXPECT_NE(channels[kFirstDynamicChannel].sfx, nullptr);
}

// A sound that ends inside a block frees its channel; the rest of the block is silent.
TEST_F(SoundTest, SoundEndingInsideBlockFreesChannel) {
    FreshSound({"", "-simsound"});
    WriteSound("short.wav", kit::wave(std::vector<int16_t>(300, 10000), {.rate = 22050}));
    client_state.viewentity = 1;
    S_EmitSound(1, 1, S_PrepareSound("short.wav"), kZero, 1.0f, 1.0f);
    S_MixChannels(1000);
    const int16_t* ring = reinterpret_cast<const int16_t*>(shm->buffer);
    EXPECT_NE(ring[299 * 2], 0);
    for (int k = 300; k < 1000; k++) ASSERT_EQ(ring[k * 2], 0) << k;
    EXPECT_EQ(channels[kFirstDynamicChannel].sfx, nullptr);
}

// "volume" scales the whole output: 0 is silence, large values clip at the 16-bit limits.
TEST_F(SoundTest, VolumeScalesAndClips) {
    FreshSound({"", "-simsound"});
    std::vector<int16_t> square(2000);
    for (size_t i = 0; i < square.size(); i++) square[i] = (i / 10) % 2 ? -20000 : 20000;
    WriteSound("sq.wav", kit::wave(square, {.rate = 22050}));
    client_state.viewentity = 1;
    const int16_t* ring = reinterpret_cast<const int16_t*>(shm->buffer);

    Cvar_Set("volume", "0");
    S_EmitSound(1, 1, S_PrepareSound("sq.wav"), kZero, 1.0f, 1.0f);
    S_MixChannels(500);
    for (int k = 0; k < 500; k++) ASSERT_EQ(ring[k * 2], 0);

    Cvar_Set("volume", "4");
    S_MixChannels(1000);
    int lo = 0, hi = 0;
    for (int k = 500; k < 1000; k++) {
        lo = std::min<int>(lo, ring[k * 2]);
        hi = std::max<int>(hi, ring[k * 2]);
    }
    EXPECT_EQ(hi, 32767);
    EXPECT_EQ(lo, -32768);

    // A volume no number can hold still clips rather than overflowing.
    Cvar_Set("volume", "1000000000000000000000000000000000000");
    S_MixChannels(1500);
    for (int k = 1000; k < 1500; k++) ASSERT_TRUE(ring[k * 2] == 32767 || ring[k * 2] == -32768) << k;
}

// Hundreds of static copies of one loud sound at the listener merge into one channel whose
// volume is far above full scale: the painter's sum clips instead of wrapping to the other sign.
TEST_F(SoundTest, ManyMergedStaticSoundsClip) {
    FreshSound({"", "-simsound"});
    WriteSound("hum.wav", kit::wave(std::vector<int16_t>(500, 32767), {.rate = 22050, .loop_start = 0}));
    sfx_t* hum = S_PrepareSound("hum.wav");
    for (int i = 0; i < 380; i++) S_AddStaticSound(hum, kZero, 255, 0);
    S_Frame(kZero, kForward, kRight, kUp);  // spatialises and merges
    EXPECT_GT(channels[kFirstStaticChannel].leftvol, 255 * 300);
    EXPECT_EQ(channels[kFirstStaticChannel + 1].leftvol, 0);
    Cvar_Set("volume", "1");
    S_MixChannels(paintedtime + 400);
    const int16_t* ring = reinterpret_cast<const int16_t*>(shm->buffer);
    for (int k = paintedtime - 400; k < paintedtime; k++) ASSERT_EQ(ring[(k & 16383) * 2], 32767) << k;
}

// Two merged static channels of volume 200: the 8-bit painter caps them at 255, the 16-bit
// painter plays them at 400.
TEST_F(SoundTest, MergedStaticVolumesByWidth) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        FreshSound({"", "-simsound"});
        WriteSound("m.wav", kit::wave(std::vector<int16_t>(500, 16384), {.rate = 22050, .bits = bits, .loop_start = 0}));
        sfx_t* s = S_PrepareSound("m.wav");
        S_AddStaticSound(s, kZero, 200, 0);
        S_AddStaticSound(s, kZero, 200, 0);
        S_Frame(kZero, kForward, kRight, kUp);
        Cvar_Set("volume", "1");
        int from = paintedtime;
        S_MixChannels(from + 100);
        const int16_t* ring = reinterpret_cast<const int16_t*>(shm->buffer);
        int v = ring[((from + 50) & 16383) * 2];
        if (bits == 8)
            EXPECT_EQ(v, 64 * 31 * 8);  // sample 64, table row 255 >> 3
        else
            EXPECT_EQ(v, (400 * 16384) >> 8);
        CloseSound();
    }
}

// The mixer against the plainest mix written out here: every frame is the sum over the channels
// of sample times volume (8-bit samples at the volume's 32 steps), scaled by "volume" and
// clipped once. 8- and 16-bit looping sounds at several volumes, over blocks and loop restarts,
// must come out bit for bit the same; loud mixes clamp at the 16-bit limits.
TEST_F(SoundTest, MixMatchesPlainReference) {
    struct Voice {
        int bits;
        int leftvol, rightvol;
        int frames, period, peak;
    };
    struct Case {
        const char* label;
        const char* volume;
        std::vector<Voice> voices;
        bool clips;
    };
    const Case cases[] = {
        {"quiet mix", "0.7",
         {{16, 255, 100, 700, 37, 6000}, {8, 37, 200, 333, 11, 8000}, {16, 0, 255, 1999, 113, 7000},
          {8, 255, 255, 64, 5, 9000}, {16, 400, 12, 250, 50, 3000}, {8, 7, 129, 901, 19, 5000}},
         false},
        {"loud mix", "1",
         {{16, 255, 255, 500, 40, 32767}, {16, 255, 255, 310, 31, 32767}, {8, 255, 255, 210, 21, 32767},
          {8, 255, 200, 190, 19, 32767}, {16, 300, 255, 128, 16, 32767}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshSound({"", "-simsound"});
        Cvar_Set("volume", c.volume);
        client_state.viewentity = 1;
        std::vector<SoundChannel*> chans;
        for (size_t v = 0; v < c.voices.size(); v++) {
            const Voice& vo = c.voices[v];
            std::vector<int16_t> wave(static_cast<size_t>(vo.frames));
            for (int i = 0; i < vo.frames; i++)  // a sawtooth from -peak to +peak
                wave[static_cast<size_t>(i)] = static_cast<int16_t>(-vo.peak + 2 * vo.peak * (i % vo.period) / (vo.period - 1));
            std::string name = "ref" + std::to_string(v) + ".wav";
            WriteSound(name, kit::wave(wave, {.rate = 22050, .bits = vo.bits, .loop_start = vo.frames / 3}));
            S_EmitSound(1, static_cast<int>(v) + 1, S_PrepareSound(name.c_str()), kZero, 1.0f, 1.0f);
            SoundChannel* ch = &channels[kFirstDynamicChannel + v];
            ASSERT_NE(ch->sfx, nullptr);
            ch->leftvol = vo.leftvol;
            ch->rightvol = vo.rightvol;
            chans.push_back(ch);
        }
        // The reference, from the channels as they stand before mixing.
        const int from = paintedtime, frames = 5000;
        const int64_t scale = static_cast<int64_t>(std::strtod(c.volume, nullptr) * 256.0);
        std::vector<int64_t> left(frames), right(frames);
        for (SoundChannel* ch : chans) {
            const SoundCache* sc = S_ReadSoundData(ch->sfx);
            ASSERT_NE(sc, nullptr);
            ASSERT_EQ(ch->pos, 0);
            ASSERT_EQ(ch->end, from + sc->length);
            const uint8_t* data = S_CacheSamples(sc);
            for (int k = 0; k < frames; k++) {
                int at = k < sc->length ? k : sc->loop_start + (k - sc->length) % (sc->length - sc->loop_start);
                if (sc->width == 1) {
                    int s = static_cast<int8_t>(data[at]);
                    left[static_cast<size_t>(k)] += s * (std::min(ch->leftvol, 255) >> 3) * 8;
                    right[static_cast<size_t>(k)] += s * (std::min(ch->rightvol, 255) >> 3) * 8;
                } else {
                    int64_t s = static_cast<int16_t>(data[at * 2] | (data[at * 2 + 1] << 8));
                    left[static_cast<size_t>(k)] += (ch->leftvol * s) >> 8;
                    right[static_cast<size_t>(k)] += (ch->rightvol * s) >> 8;
                }
            }
        }
        S_MixChannels(from + frames);
        const int16_t* ring = reinterpret_cast<const int16_t*>(shm->buffer);
        const int mask = (shm->samples >> 1) - 1;
        int clipped = 0;
        for (int k = 0; k < frames; k++) {
            int64_t l = (left[static_cast<size_t>(k)] * scale) >> 8, r = (right[static_cast<size_t>(k)] * scale) >> 8;
            clipped += l > 32767 || l < -32768 || r > 32767 || r < -32768;
            int16_t el = static_cast<int16_t>(std::clamp<int64_t>(l, -32768, 32767));
            int16_t er = static_cast<int16_t>(std::clamp<int64_t>(r, -32768, 32767));
            const int16_t* got = ring + ((from + k) & mask) * 2;
            ASSERT_EQ(got[0], el) << "frame " << k;
            ASSERT_EQ(got[1], er) << "frame " << k;
        }
        EXPECT_EQ(clipped > 0, c.clips) << clipped << " frames clipped";
        CloseSound();
    }
}

}  // namespace
