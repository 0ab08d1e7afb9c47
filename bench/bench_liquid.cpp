// Liquid and sky benchmark: starts the engine in a 1280 x 720 window on a generated hall whose
// floor is 60% liquid under a sky ceiling, and renders frames along a fixed circle twice for
// each pair: the liquid with its wave and its effects running against the same liquid warped
// plain (paused: no wave, nothing spawned), and the sky box against the scrolling cloud layers.
// Prints each rate and the ratios. Needs a display: run it under xvfb-run -a for Mesa.
// Usage: bench_liquid [frames]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "host/host.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "models/model.h"
#include "particles/p_local.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "render/r_warp.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "bench_common.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr int kHalf = 1024;

// A sealed hall 2048 units square: the west 60% of its floor is a pool of liquid 32 units deep.
std::string HallDescription() {
    std::string d = "{\n\"classname\" \"worldspawn\"\n";
    const int pool_edge = -kHalf + 2 * kHalf * 6 / 10;
    Bench_AddBox(d, -kHalf - 16, -kHalf - 16, -48, kHalf + 16, kHalf + 16, -32, "floor1");
    Bench_AddBox(d, pool_edge, -kHalf, -32, kHalf, kHalf, 0, "floor1");
    Bench_AddBox(d, -kHalf, -kHalf, -32, pool_edge, kHalf, -4, "*water1");
    Bench_AddBox(d, -kHalf - 16, -kHalf - 16, 512, kHalf + 16, kHalf + 16, 528, "sky1");
    Bench_AddBox(d, -kHalf - 16, -kHalf - 16, -32, -kHalf, kHalf + 16, 512, "wall1");
    Bench_AddBox(d, kHalf, -kHalf - 16, -32, kHalf + 16, kHalf + 16, 512, "wall1");
    Bench_AddBox(d, -kHalf, -kHalf - 16, -32, kHalf, -kHalf, 512, "wall1");
    Bench_AddBox(d, -kHalf, kHalf, -32, kHalf, kHalf + 16, 512, "wall1");
    d += "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 64\"\n}\n";
    d += "{\n\"classname\" \"light\"\n\"origin\" \"0 0 300\"\n\"light\" \"600\"\n}\n";
    return d;
}

int LiveParticles() {
    int n = 0;
    for (const HazeParticle* p = R_ActiveParticles(); p; p = p->next) n++;
    return n;
}

// Frame i of a lap: a circle around the hall's centre at a fixed pitch.
double Lap(int frames, float pitch) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(frames);
        r_refdef.eyeOrigin[0] = std::cos(a) * 300;
        r_refdef.eyeOrigin[1] = std::sin(a) * 300;
        r_refdef.eyeOrigin[2] = 96;
        r_refdef.eyeAngles[0] = pitch;
        r_refdef.eyeAngles[1] = a * 57.29578f + 90;
        r_refdef.eyeAngles[2] = 0;
        // Every frame is 0.02 s long, also for the particles, whose think steps by the
        // difference from the previous frame's time.
        client_state.time = 1 + i * 0.02;
        client_state.previous_time = client_state.time - 0.02;
        visible_count = 0;
        R_ClearBuffers();
        R_RenderView();
        Bench_Present();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i", "usage: bench_liquid [FRAMES]\n  FRAMES frames a lap (default 200); needs a display (xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_liquid: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = Bench_WriteMapBase("bench_liquid", HallDescription(), "pool.bsp");
    if (dir.empty()) return 1;
    const char* const faces[] = {"rt", "bk", "lf", "ft", "up", "dn"};
    const std::uint8_t top[3] = {40, 30, 90}, low[3] = {230, 120, 60};
    for (const char* f : faces)
        kit::write_file(dir / (std::string("zu1/gfx/env/dusk") + f + ".tga"), kit::tga(kit::sky_face(256, top, low)));
    int exit_code = 0;
    if (!Bench_StartWindow("bench_liquid", dir, 256u << 20, &exit_code)) return exit_code;
    if (!gl.PushMatrix) {
        std::printf("bench_liquid: no GL context\n");
        return 0;
    }
    Model* world = Mod_FindAndLoad("maps/pool.bsp", 0);
    if (!world) {
        std::printf("bench_liquid: loading failed\n");
        return 1;
    }
    client_state.model_precache[1] = world;
    client_state.world_model = world;
    client_state.num_models = 2;
    R_ResetForMap();
    r_refdef.x = r_refdef.y = 0;
    r_refdef.width = static_cast<int>(vid_screen_width);
    r_refdef.height = static_cast<int>(vid_screen_height);
    r_refdef.hFov = 90;
    r_refdef.vFov = SCR_ComputeFov(90, r_refdef.width, r_refdef.height);
    key_dest = key_game;

    // The liquid: the plain warp (paused, no wave) and the full liquid. The warm-up runs in the
    // plain state for half a lap, so that the first-use costs of the driver do not land in the
    // reference lap.
    client_state.paused = 1;
    Cvar_Set("r_wave", "0");
    Lap(frames / 2 + 10, 25);
    double plain_s = Lap(frames, 25);
    Cvar_Set("r_wave", "8");
    double wave_s = Lap(frames, 25);
    client_state.paused = 0;
    Cvar_Set("r_autofogwater", "1");
    Cvar_Set("r_autobubbleglobal", "1");
    double effects_s = Lap(frames, 25);
    const int live = LiveParticles();
    // The same with the particles the effects made left undrawn: what the liquid itself costs.
    Cvar_Set("gl_particles", "0");
    double spawn_s = Lap(frames, 25);
    Cvar_Set("gl_particles", "1");

    // The sky: the two scrolling layers, then the box over the same views.
    R_ChangeSkyBox("");
    Lap(10, -30);
    double scroll_s = Lap(frames, -30);
    R_ChangeSkyBox("dusk");
    Lap(10, -30);
    double box_s = Lap(frames, -30);

    auto fps = [&](double s) { return s > 0 ? frames / s : 0.0; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    int liquid = 0;
    for (int i = 0; i < world->numsurfaces; i++)
        if (world->mapsurfaces[world->firstsurface + i].flags & kSurfDrawTurb) liquid++;
    std::printf("bench_liquid: hall of %d faces (%d liquid), %dx%d, %d frames a lap\n", world->numsurfaces, liquid, kW, kH,
                frames);
    std::printf("bench_liquid: liquid warped plain (paused, no wave) %.1f frames/s\n", fps(plain_s));
    std::printf("bench_liquid: liquid with its wave, paused %.1f frames/s\n", fps(wave_s));
    std::printf("bench_liquid: liquid with wave and effects %.1f frames/s\n", fps(effects_s));
    std::printf("bench_liquid: liquid with wave and effects, their particles not drawn %.1f frames/s\n", fps(spawn_s));
    std::printf("bench_liquid: ratio effects / plain %.2f (goal 0.80 or more)\n", ratio(fps(effects_s), fps(plain_s)));
    std::printf("bench_liquid: ratio effects without particle drawing / plain %.2f\n", ratio(fps(spawn_s), fps(plain_s)));
    const double draw_ms = frames > 0 ? (effects_s - spawn_s) * 1000 / frames : 0;
    std::printf("bench_liquid: drawing the effects' particles: %.2f ms a frame, %d alive after the lap (pool %d), %.2f us each\n",
                draw_ms, live, R_ParticlePoolSize(), live > 0 ? draw_ms * 1000 / live : 0.0);
    std::printf("bench_liquid: scrolling sky %.1f frames/s, sky box %.1f frames/s\n", fps(scroll_s), fps(box_s));
    std::printf("bench_liquid: ratio sky box / scrolling sky %.2f\n", ratio(fps(box_s), fps(scroll_s)));
    std::fflush(stdout);
    _exit(0);
}
