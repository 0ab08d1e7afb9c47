// Mixer throughput: 64 looping sounds at different places around the listener, mixed at
// 44.1 kHz 16-bit stereo into the output ring, timed over a stretch of output. Prints how many
// seconds of output one second of mixing makes (the real-time factor) and the channel-seconds
// painted per second. The device is a sink, so only the mixer is timed.
#include <chrono>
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
    fs::path dir = fs::temp_directory_path() / "dravenho_bench_mixer";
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
    const char* args[] = {"", "-sndspeed", "44100"};
    COM_SetArgs(3, args);
    Memory_Init(pool.data(), static_cast<int>(pool.size()));
    host_start_block.memsize = static_cast<int>(pool.size());
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    COM_AddGameDir(dir.string().c_str());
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

    const int frames = static_cast<int>(kSeconds * kRate);
    const int start = paintedtime;
    auto t0 = std::chrono::steady_clock::now();
    // In steps of a typical frame's mix-ahead, as the sound update does.
    for (int t = start; t < start + frames;) {
        t += kRate / 10;
        S_MixChannels(t);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    double rtf = kSeconds / wall;
    std::printf("mixer: %d audible channels, %d Hz 16-bit stereo\n", audible, kRate);
    std::printf("  %.1f s of output mixed in %.3f s\n", kSeconds, wall);
    std::printf("  real-time factor: %.1fx\n", rtf);
    std::printf("  channel-seconds painted per second: %.0f\n", rtf * audible);
    S_Close();
    SndOut_InstallSink(nullptr);
    fs::remove_all(dir);
    return 0;
}
