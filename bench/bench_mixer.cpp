// Mixer throughput: 64 looping sounds at different places around the listener, mixed at
// 44.1 kHz 16-bit stereo into the output ring, timed over a stretch of output. Prints how many
// seconds of output one second of mixing makes (the real-time factor) and the channel-seconds
// painted per second. The device is a sink, so only the mixer is timed.
// The reference is the plainest mixing loop over the same samples at the same volumes: 32-bit
// sums of sample times volume, scaled and clipped into a ring of the same size, in the same
// steps. The best of three runs of each is taken, alternating, and the ratio printed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "kit/kit.h"
#include "platform/snd_output.h"
#include "sound/sound.h"
#include "bench_common.h"

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "", "usage: bench_mixer\n  takes no arguments\n");
    constexpr int kChannels = 64;
    constexpr int kRate = 44100;
    constexpr double kSeconds = 30.0;

    namespace fs = std::filesystem;
    fs::path dir = Bench_ScratchDir("bench_mixer");
    fs::remove_all(dir);
    for (int i = 0; i < kChannels; i++) {
        // Half the sounds 16-bit, half 8-bit, at rates that need converting, all looping.
        kit::WaveOptions o;
        o.rate = i % 2 ? 22050 : 11025;
        o.bits = i % 4 < 2 ? 16 : 8;
        auto samples = kit::noise_burst(1.0 + 0.01 * i, o.rate, 0.4, static_cast<uint32_t>(i + 1));
        o.loop_start = 0;
        kit::write_file(dir / "sound" / ("s" + std::to_string(i) + ".wav"), kit::wave(samples, o));
    }

    static std::vector<uint8_t> pool(64u << 20);
    Bench_StartConsole(pool, {"", "-sndspeed", "44100"}, dir);
    std::vector<uint8_t> sink;
    SndOut_InstallSink(&sink);
    S_Startup();
    if (!snd_started || !shm || shm->speed != kRate) {
        std::printf("sound did not start at %d Hz\n", kRate);
        return 1;
    }

    const float zero[3] = {0, 0, 0}, forward[3] = {0, 1, 0}, right[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    for (int i = 0; i < kChannels; i++) {
        float a = static_cast<float>(i) * 6.2831853f / kChannels;
        float origin[3] = {300 * std::cos(a), 300 * std::sin(a), 0};
        S_AddStaticSound(S_PrepareSound(("s" + std::to_string(i) + ".wav").c_str()), origin, 255, 64);
    }
    S_Frame(zero, forward, right, up);  // spatialise once and load every sound
    int audible = 0;
    for (int i = 0; i < total_channels; i++)
        if (channels[i].sfx && (channels[i].leftvol || channels[i].rightvol)) audible++;

    // What the reference mixes: each audible channel's samples, volumes and place in its sound.
    struct Voice {
        const uint8_t* data;
        int width, length, loop_start, pos;
        int32_t lv, rv;
    };
    std::vector<Voice> voices;
    for (int i = 0; i < total_channels; i++) {
        SoundChannel* ch = &channels[i];
        if (!ch->sfx || (!ch->leftvol && !ch->rightvol)) continue;
        const SoundCache* sc = S_ReadSoundData(ch->sfx);
        if (!sc || sc->loop_start < 0) continue;
        int lv = std::min(ch->leftvol, 255), rv = std::min(ch->rightvol, 255);
        if (sc->width == 1) lv = (lv >> 3) * 8, rv = (rv >> 3) * 8;  // 8-bit samples count 256 times less
        voices.push_back({S_CacheSamples(sc), sc->width, sc->length, sc->loop_start, ch->pos, lv, rv});
    }
    const int ring_frames = shm->samples >> 1;
    std::vector<int16_t> ring(static_cast<size_t>(ring_frames) * 2);
    std::vector<int32_t> sum(kPaintBufferFrames * 2);
    const int scale = static_cast<int>(volume.value * 256);
    const int frames = static_cast<int>(kSeconds * kRate);

    auto plain = [&] {
        std::vector<Voice> v = voices;
        for (int t = 0; t < frames;) {
            int n = std::min(kPaintBufferFrames, frames - t);
            std::fill(sum.begin(), sum.begin() + n * 2, 0);
            for (Voice& c : v) {
                for (int done = 0; done < n;) {
                    int run = std::min(n - done, c.length - c.pos);
                    int32_t* out = sum.data() + done * 2;
                    if (c.width == 1) {
                        const int8_t* src = reinterpret_cast<const int8_t*>(c.data) + c.pos;
                        for (int i = 0; i < run; i++) {
                            out[i * 2] += src[i] * c.lv;
                            out[i * 2 + 1] += src[i] * c.rv;
                        }
                    } else {
                        const int16_t* src = reinterpret_cast<const int16_t*>(c.data) + c.pos;
                        for (int i = 0; i < run; i++) {
                            out[i * 2] += (src[i] * c.lv) >> 8;
                            out[i * 2 + 1] += (src[i] * c.rv) >> 8;
                        }
                    }
                    done += run;
                    c.pos += run;
                    if (c.pos >= c.length) c.pos = c.loop_start;
                }
            }
            for (int i = 0; i < n * 2; i++) {
                int64_t x = (static_cast<int64_t>(sum[static_cast<size_t>(i)]) * scale) >> 8;
                ring[static_cast<size_t>(((t * 2) + i) & (ring_frames * 2 - 1))] = static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767));
            }
            t += n;
        }
    };
    auto engine = [&] {
        const int start = paintedtime;
        // In steps of a typical frame's mix-ahead, as the sound update does.
        for (int t = start; t < start + frames;) {
            t += kRate / 10;
            S_MixChannels(t);
        }
    };
    auto timed = [](auto&& run) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double wall = 1e9, wall_plain = 1e9;
    for (int round = 0; round < 3; round++) {
        wall_plain = std::min(wall_plain, timed(plain));
        wall = std::min(wall, timed(engine));
    }

    double rtf = kSeconds / wall, rtf_plain = kSeconds / wall_plain;
    std::printf("mixer: %d audible channels, %d Hz 16-bit stereo\n", audible, kRate);
    std::printf("  %.1f s of output mixed in %.3f s (best of 3)\n", kSeconds, wall);
    std::printf("  real-time factor: %.1fx\n", rtf);
    std::printf("  channel-seconds painted per second: %.0f\n", rtf * audible);
    std::printf("  plainest loop over the same %zu channels: %.1fx real time\n", voices.size(), rtf_plain);
    std::printf("  mixer / plainest loop: %.2f\n", rtf / rtf_plain);
    S_Close();
    SndOut_InstallSink(nullptr);
    fs::remove_all(dir);
    return 0;
}
