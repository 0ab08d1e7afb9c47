// Capture benchmark: starts the engine in a 1280 x 720 window on a kit-made base directory and
// draws the same 2D frames (status bar and notify text over a cleared screen) with and without
// an AVI capture running, uncompressed and through the MJPG codec, which adds the read-back, the
// blue-red swap, the encoding and the write of each frame. Prints the milliseconds per frame of
// each, the capture's own cost and the ratio, the bytes written and the MJPG file's size as a
// ratio to the uncompressed one.
// The file goes to the system's temporary directory and is removed afterwards. Needs a
// display: run it under xvfb-run -a for Mesa's software renderer.
// Usage: bench_capture [frames]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/common.h"
#include "core/console.h"
#include "host/host.h"
#include "kit/kit.h"
#include "models/model.h"
#include "platform/system.h"
#include "render/screen.h"
#include "render/vid.h"
#include "sound/capture.h"
#include "bench_common.h"

namespace {

double MsPerFrame(int frames) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) SCR_DrawFrame();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i",
                    "usage: bench_capture [FRAMES]\n  draws FRAMES 1280x720 frames with and without capture (default 60,\n"
                    "  about 2.8 MB of file per frame); needs a display (xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_capture: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = Bench_ScratchDir("bench_capture");
    fs::remove_all(dir);
    kit::write_basedir(dir);
    int exit_code = 0;
    if (!Bench_StartWindow("bench_capture", dir, 64u << 20, &exit_code)) return exit_code;
    // A signed-on client with a level named but no world to draw: the console goes up and
    // the frames are the 2D layer only, the same with and without capture.
    static Model stand_in{};
    client_state.model_precache[1] = &stand_in;
    client_static.signon = 4;
    key_dest = key_game;
    for (int i = 0; i < 8; i++) Con_Write("notify line %d of text over the frame\n", i);
    for (int i = 0; i < 20; i++) SCR_DrawFrame();  // warm-up; the console slides away

    const double plain = MsPerFrame(frames);
    // One capture per codec: the time per frame and the bytes per frame of its file.
    struct Run {
        const char* codec;
        double ms;
        uintmax_t size;
    } runs[] = {{nullptr, 0, 0}, {"MJPG", 0, 0}};
    for (Run& r : runs) {
        const std::string path = (dir / "bench.avi").string();
        if (!Capture_OpenWriter(path.c_str(), r.codec, 30.0f, 0)) {
            std::printf("bench_capture: cannot write %s\n", path.c_str());
            return 1;
        }
        if (!Capture_IsCapturing()) {
            std::printf("bench_capture: the console stayed up, nothing would be captured\n");
            return 1;
        }
        r.ms = MsPerFrame(frames);
        Capture_CloseWriter();
        std::error_code ec;
        r.size = fs::file_size(path, ec);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("bench_capture: %d frames at %ux%u: %.3f ms/frame plain\n", frames, vid_screen_width,
                vid_screen_height, plain);
    for (const Run& r : runs)
        std::printf("bench_capture: %-12s %.3f ms/frame capturing (capture %.3f ms/frame), ratio %.2f; "
                    "%.1f MB written, %.1f MB per second at 30 frames a second\n",
                    r.codec ? r.codec : "uncompressed", r.ms, r.ms - plain, plain > 0 ? r.ms / plain : 0.0,
                    r.size / 1e6, r.size / 1e6 * 30.0 / frames);
    std::printf("bench_capture: MJPG file size ratio to uncompressed %.3f\n",
                runs[0].size ? static_cast<double>(runs[1].size) / static_cast<double>(runs[0].size) : 0.0);
    std::fflush(stdout);
    _exit(0);
}
