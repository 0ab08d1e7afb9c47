// Sample game view benchmark: starts the engine in a 1280 x 720 window on the built sample game
// (its package next to this build: <build>/game/zu1/pak0.pak), loads the first level and finds
// its busiest view among a few places and headings (the most world polygons drawn). It renders
// frames of that view with the switched light flickering, so every lit surface's lightmap is
// rebuilt as the style steps, the two sky layers scrolling and the pool's surface warping; then
// the same number of frames of a plain level, a textured hall under one steady light, from a
// camera going round it. Prints both frame times and their ratio.
// Needs a display: run it under xvfb-run -a, after building the sample_game target.
// Usage: bench_sampleview [frames]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "kit/kit.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "bench_common.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 1280, kH = 720;
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The built game's package: <build>/game/zu1/pak0.pak, this program being <build>/bench/NAME.
fs::path GamePackage() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().parent_path() / "game" / "zu1" / "pak0.pak";
}

struct View {
    float origin[3];
    float angles[3];
};

void SetStyle(int style, const char* pattern) {
    LightStyle& ls = light_styles[style];
    std::snprintf(ls.pattern, sizeof ls.pattern, "%s", pattern);
    ls.pattern_length = static_cast<int32_t>(std::strlen(ls.pattern));
}

// One frame of the world from `v` at client time `t`.
void Frame(const View& v, double t) {
    client_state.time = t;
    client_state.client_time = t;
    for (int k = 0; k < 3; k++) r_refdef.eyeOrigin[k] = v.origin[k], r_refdef.eyeAngles[k] = v.angles[k];
    visible_count = 0;
    R_ClearBuffers();
    R_RenderView();
    Bench_Present();
}

// Frames of `view(i)` with time stepping a fiftieth of a second; seconds a frame.
template <class ViewOf>
double TimeFrames(int frames, ViewOf view) {
    for (int i = 0; i < 10; i++) Frame(view(i), 1 + i * 0.02);  // textures and lightmaps settle
    auto t0 = Clock::now();
    for (int i = 0; i < frames; i++) Frame(view(i), 2 + i * 0.02);
    return Seconds(t0) / frames;
}

void EnterWorld(Model* world) {
    client_state.model_precache[1] = world;
    client_state.world_model = world;
    client_state.time = 1;
    R_ResetForMap();
    r_refdef.x = r_refdef.y = 0;
    r_refdef.width = static_cast<int>(vid_screen_width);
    r_refdef.height = static_cast<int>(vid_screen_height);
    r_refdef.hFov = 90;
    r_refdef.vFov = SCR_ComputeFov(90, r_refdef.width, r_refdef.height);
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i",
                    "usage: bench_sampleview [FRAMES]\n  FRAMES frames of each view (default 300); needs a display "
                    "(xvfb-run -a) and the built sample game\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_sampleview: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    const fs::path pak = GamePackage();
    if (pak.empty() || !fs::exists(pak)) {
        std::printf("bench_sampleview: no sample game at %s (build the sample_game target)\n", pak.c_str());
        return 1;
    }
    // The plain level's base directory, with the game's package beside the hall.
    fs::path dir = Bench_WriteHallBase("bench_sampleview", 512, 256);
    if (dir.empty()) return 1;
    std::error_code ec;
    fs::copy_file(pak, dir / "zu1" / "pak0.pak", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::printf("bench_sampleview: cannot copy %s\n", pak.c_str());
        return 1;
    }
    int exit_code = 0;
    if (!Bench_StartWindow("bench_sampleview", dir, 256u << 20, &exit_code)) return exit_code;
    if (!gl.PushMatrix) {
        std::printf("bench_sampleview: no GL context\n");
        return 0;
    }
    const double calibration = Bench_CalibrationMicros();

    // The sample's first level with the switched light's flicker on style 0.
    Model* start = Mod_FindAndLoad("maps/start.bsp", 0);
    if (!start) {
        std::printf("bench_sampleview: maps/start.bsp did not load\n");
        return 1;
    }
    EnterWorld(start);
    SetStyle(0, "mmlmnmkmmnmmlmjmmnmkmm");
    // Places in the three rooms and the hall's balcony, eight headings each, level and raised.
    const float places[][3] = {{0, -200, 48}, {0, 0, 48}, {0, 300, 48}, {0, 500, 48}, {-150, 720, 232}, {0, 1000, 48}};
    View busiest{};
    int most = -1;
    for (const auto& p : places)
        for (int h = 0; h < 8; h++)
            for (float pitch : {0.0f, -30.0f}) {
                View v{{p[0], p[1], p[2]}, {pitch, h * 45.0f, 0}};
                Frame(v, 1);
                if (r_scene.wpolyCount > most) most = r_scene.wpolyCount, busiest = v;
            }
    const double busy_s = TimeFrames(frames, [&](int) { return busiest; });
    const int busy_polys = most;

    Model* plain = Mod_FindAndLoad("maps/hall.bsp", 0);
    if (!plain) {
        std::printf("bench_sampleview: the plain hall did not load\n");
        return 1;
    }
    EnterWorld(plain);
    SetStyle(0, "m");
    int plain_polys = 0;
    const double plain_s = TimeFrames(frames, [&](int i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(frames);
        plain_polys = r_scene.wpolyCount;
        return View{{std::cos(a) * 400, std::sin(a) * 400, 128}, {5, a * 57.29578f + 180, 0}};
    });

    std::printf("bench_sampleview: %d frames of %d x %d\n", frames, kW, kH);
    std::printf("  busiest view of \"start\" (%.0f %.0f %.0f, heading %.0f, pitch %.0f), %d world polygons, "
                "its light flickering: %.3f ms a frame (%.1f fps)\n",
                busiest.origin[0], busiest.origin[1], busiest.origin[2], busiest.angles[1], busiest.angles[0], busy_polys,
                busy_s * 1e3, 1 / busy_s);
    std::printf("  plain level (one textured hall, steady light), %d world polygons: %.3f ms a frame (%.1f fps)\n",
                plain_polys, plain_s * 1e3, 1 / plain_s);
    std::printf("  ratio busiest / plain: %.2f\n", busy_s / plain_s);
    std::printf("  calibration: %.1f us\n", calibration);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir, ec);
    return 0;
}
