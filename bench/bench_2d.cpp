// 2D frame benchmark: starts the engine in a 1280 x 720 window on a kit-made base directory,
// fills the console with coloured text, then draws whole frames of 2D only (the console over
// its background) and prints frames per second. Needs a display: run it under xvfb-run -a for
// Mesa's software renderer.
// Usage: bench_2d [frames]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/keys.h"
#include "core/common.h"
#include "core/console.h"
#include "host/host.h"
#include "kit/kit.h"
#include "platform/system.h"
#include "render/screen.h"
#include "render/vid.h"
#include "bench_common.h"

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i", "usage: bench_2d [FRAMES]\n  draws FRAMES frames of 2D (default 300); needs a display (xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_2d: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "dravenho_bench_2d";
    fs::remove_all(dir);
    kit::write_basedir(dir);
    kit::Picture back = kit::make_picture(320, 200, 3, "console");
    kit::write_file(dir / "zu1/gfx/conback.lmp", kit::lmp(back));
    int exit_code = 0;
    if (!Bench_StartWindow("bench_2d", dir, 64u << 20, &exit_code)) return exit_code;
    for (int i = 0; i < 200; i++)
        Con_Write("&f%d%d%d0line %d of console text, long enough to reach across most of the screen width\n",
                  i % 10, (i / 10) % 10, 9, i);
    key_dest = key_console;
    for (int i = 0; i < 10; i++) SCR_DrawFrame();  // warm-up: textures resident, pipeline primed

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) SCR_DrawFrame();
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    std::printf("bench_2d: %d frames of console-only 2D at %ux%u (2D area %ux%u) in %.3f s: %.1f frames/s\n",
                frames, 1280u, 720u, vid_screen_width, vid_screen_height, seconds,
                seconds > 0 ? frames / seconds : 0.0);
    std::fflush(stdout);
    _exit(0);
}
