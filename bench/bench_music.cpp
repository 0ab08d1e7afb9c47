// Module music throughput: the sample game's theme module played by the engine's music code
// into a memory sink until 60 s of 44.1 kHz 16-bit stereo are mixed (the module repeats as it
// does in the game, through the reload of `smodname`). Prints the real-time factor and, for a
// reference measured in the same run, a plain loop that does the same mixing work by hand: four
// voices of the module's own looped samples, linearly interpolated at note rates in fixed point
// as a module mixer does, and summed into the same number of output samples. The ratio says how much the module player costs over that.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
#include "sound/music.h"
#include "sound/sound.h"
#include "bench_common.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 60.0;

// Four voices over the theme's samples, stepped at note rates, into `frames` stereo frames, the
// way a module mixer steps them: positions in 32.32 fixed point, the loop wrapped by one
// subtraction, the interpolation and the volume and pan scaling in integers.
double ReferenceMix(const kit::Module& m, int frames, std::vector<int16_t>& out) {
    out.assign(static_cast<size_t>(frames) * 2, 0);
    struct Voice {
        const int8_t* data;
        uint64_t pos, step, length;  // 32.32 fixed point
        int left, right;             // volume times pan, 0-64 x 0-255
    };
    Voice v[4];
    const double periods[4] = {214, 508, 285, 214};
    for (int i = 0; i < 4; i++) {
        const kit::ModSample& sample = m.samples[static_cast<size_t>(i)];
        v[i].data = sample.data.data();
        v[i].length = static_cast<uint64_t>(sample.data.size()) << 32;
        v[i].pos = 0;
        v[i].step = static_cast<uint64_t>(7093789.2 / (periods[i] * 2) / kRate * 4294967296.0);
        const int pan = i == 0 || i == 3 ? 64 : 192;
        v[i].left = sample.volume * (255 - pan);
        v[i].right = sample.volume * pan;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) {
        int l = 0, r = 0;
        for (Voice& x : v) {
            const uint32_t i = static_cast<uint32_t>(x.pos >> 32);
            const uint32_t next = (static_cast<uint64_t>(i + 1) << 32) >= x.length ? 0 : i + 1;
            const int frac = static_cast<int>((x.pos >> 16) & 0xFFFF);
            const int s = x.data[i] * 65536 + (x.data[next] - x.data[i]) * frac;  // 8.16
            l += (s >> 8) * x.left >> 14;
            r += (s >> 8) * x.right >> 14;
            x.pos += x.step;
            if (x.pos >= x.length) x.pos -= x.length;
        }
        out[static_cast<size_t>(f) * 2] = static_cast<int16_t>(l > 32767 ? 32767 : l < -32768 ? -32768 : l);
        out[static_cast<size_t>(f) * 2 + 1] = static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "", "usage: bench_music\n  takes no arguments\n");
    namespace fs = std::filesystem;
    fs::path dir = Bench_ScratchDir("bench_music");
    fs::remove_all(dir);
    const kit::Module theme = kit::theme_module();
    kit::write_file(dir / "soundtrack" / "theme.mod", kit::mod_file(theme));

    static std::vector<uint8_t> pool(32u << 20);
    Bench_StartConsole(pool, {""}, dir);
    std::vector<uint8_t> sink;
    SndOut_InstallSink(&sink);
    SndStreamSink music;
    SndStream_InstallSink("music", &music);
    S_Startup();
    Cvar_Set("smodname", "theme.mod");
    Cbuf_AddText("playmod theme.mod\n");
    Cbuf_RunLines();
    if (!snd_started || !S_MusicActive()) {
        std::printf("music did not start\n");
        return 1;
    }

    const size_t want = static_cast<size_t>(kSeconds * kRate) * 4;
    music.bytes.reserve(want + 65536);
    auto t0 = std::chrono::steady_clock::now();
    while (music.bytes.size() < want) S_MusicPoll();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double seconds = static_cast<double>(music.bytes.size()) / (kRate * 4.0);

    std::vector<int16_t> ref;
    double ref_wall = ReferenceMix(theme, static_cast<int>(seconds * kRate), ref);
    long check = 0;
    for (size_t i = 0; i < ref.size(); i += 997) check += ref[i];

    std::printf("module music: %s, %d Hz 16-bit stereo, %d-byte fragments\n", "theme.mod", kRate,
                S_MusicFragmentBytes());
    std::printf("  %.1f s of music mixed in %.3f s\n", seconds, wall);
    std::printf("  real-time factor: %.1fx\n", seconds / wall);
    std::printf("  reference (four interpolated voices by hand, same output): %.3f s, %.1fx real time (check %ld)\n",
                ref_wall, seconds / ref_wall, check);
    std::printf("  module player / reference time: %.2f\n", wall / ref_wall);
    S_Close();
    SndStream_InstallSink("music", nullptr);
    SndOut_InstallSink(nullptr);
    fs::remove_all(dir);
    return 0;
}
