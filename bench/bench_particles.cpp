// Particle benchmark: starts the engine in a 1280 x 720 window on a hall map, fills the first
// system's pool with 40,960 long-lived billboards (five textures, half of them additive) and
// runs frames of think + draw along a fixed camera path; then, from the same cameras, the
// simplest GL loop draws the same quads with one texture in one Begin/End. Likewise the second
// system's 8,192 fans against one plain batch of the same triangles. Prints each rate, the
// ratios and the think's nanoseconds per particle. Needs a display: run it under xvfb-run -a.
// Usage: bench_particles [frames]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "models/model.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "bench_common.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr int kHalf = 1024, kHeight = 512;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void SetCamera(int i, int n) { Bench_HallCamera(i, n, kHalf, kHeight, kW, kH); }

void NextClientTime() {
    client_state.previous_time = client_state.client_time;
    client_state.client_time += 1.0 / 60;
}

void FillBillboards() {
    static const int kSlots[5] = {PTEX_PARTICLE, PTEX_SMOKE1, PTEX_SNOW, PTEX_FLARE, PTEX_BUBBLE};
    int i = 0;
    while (HazeParticle* p = R_TakeParticle()) {
        p->origin[0] = Bench_Rand(-kHalf + 32, kHalf - 32);
        p->origin[1] = Bench_Rand(-kHalf + 32, kHalf - 32);
        p->origin[2] = Bench_Rand(32, kHeight - 32);
        p->velocity[0] = Bench_Rand(-4, 4);
        p->velocity[1] = Bench_Rand(-4, 4);
        p->size = Bench_Rand(2, 6);
        p->alpha = 200;
        p->color[0] = 255, p->color[1] = 220, p->color[2] = 160;
        p->type = HPT_PLAIN;
        p->dietime = 1e9f;
        // Runs of equal texture and blend, as spawners make them: one effect, one texture.
        p->gl_texture = particle_textures[kSlots[(i / 64) % 5]];
        p->additive = (i / 32) & 1;
        i++;
    }
}

// The plain loop: the same corners, one texture, one blend, one Begin/End.
void ReferenceBillboards() {
    Bench_BeginPlainQuads();
    for (const HazeParticle* p = R_ActiveParticles(); p; p = p->next) {
        gl.Color4f(p->color[0] / 255.0f, p->color[1] / 255.0f, p->color[2] / 255.0f, p->alpha / 255.0f);
        Bench_PlainQuad(p->origin, p->size);
    }
    Bench_EndPlainQuads();
}

// The plain loop for the fans: the same triangles, flat colour, one Begin/End.
void ReferenceFans(const float cosv[7], const float sinv[7]) {
    gl.Disable(GL_TEXTURE_2D);
    gl.DepthMask(0);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl.Begin(GL_TRIANGLES);
    for (int list = P2_SPARKS; list <= P2_FOUNTAIN; list++)
        for (const GlowParticle* p = R_Particles2List(list); p; p = p->next) {
            gl.Color4f(p->color[0], p->color[1], p->color[2], 1);
            static const int kRim[8] = {0, 6, 5, 4, 3, 2, 1, 0};
            for (int i = 0; i < 7; i++) {
                gl.Vertex3f(p->origin[0], p->origin[1], p->origin[2]);
                for (int j : {kRim[i], kRim[i + 1]})
                    gl.Vertex3f(p->origin[0] + p->size * (cosv[j] * r_scene.right[0] + sinv[j] * r_scene.up[0]),
                                p->origin[1] + p->size * (cosv[j] * r_scene.right[1] + sinv[j] * r_scene.up[1]),
                                p->origin[2] + p->size * (cosv[j] * r_scene.right[2] + sinv[j] * r_scene.up[2]));
            }
        }
    gl.End();
    gl.DepthMask(1);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Enable(GL_TEXTURE_2D);
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i",
                    "usage: bench_particles [FRAMES]\n  FRAMES frames of each loop (default 300); needs a display "
                    "(xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_particles: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = Bench_WriteHallBase("bench_particles", kHalf, kHeight);
    if (dir.empty()) return 1;
    int exit_code = 0;
    if (!Bench_StartWindow("bench_particles", dir, 256u << 20, &exit_code)) return exit_code;
    Model* world = Mod_FindAndLoad("maps/hall.bsp", 0);
    if (!world) {
        std::printf("bench_particles: loading failed\n");
        return 1;
    }
    Bench_EnterHall(world, kW, kH);
    Cvar_Set("gl_particle_limiter", "0");  // both loops draw every quad
    const double calibration = Bench_CalibrationMicros();

    FillBillboards();
    const int haze = R_ParticlePoolSize();
    double think_s = 0;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        NextClientTime();
        Clock::time_point t1 = Clock::now();
        R_ThinkParticles();
        think_s += Seconds(t1);
        R_DrawHazeParticles();
        Bench_Present();
    }
    const double engine_s = Seconds(t0);
    t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        ReferenceBillboards();
        Bench_Present();
    }
    const double reference_s = Seconds(t0);
    R_ParticlePoolClear();

    // Second system: long-lived debris resting on the floor and falling from the middle.
    const float white[3] = {1, 0.8f, 0.5f};
    int glow = 0;
    while (glow < R_Particles2PoolSize()) {
        float at[3] = {Bench_Rand(-kHalf + 64, kHalf - 64), Bench_Rand(-kHalf + 64, kHalf - 64),
                       Bench_Rand(64, kHeight - 64)};
        int n = R_Particles2Emit(at, 64, 8, 1e6f, 4, white);
        if (n == 0) break;
        glow += n;
    }
    float cosv[7], sinv[7];
    for (int i = 0; i < 7; i++) {
        cosv[i] = static_cast<float>(std::cos(i * 2 * 3.14159265358979 / 7));
        sinv[i] = static_cast<float>(std::sin(i * 2 * 3.14159265358979 / 7));
    }
    double update_s = 0;
    t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        NextClientTime();
        Clock::time_point t1 = Clock::now();
        R_Particles2Update();
        update_s += Seconds(t1);
        gl.DepthMask(0);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
        R_Particles2Draw();
        gl.DepthMask(1);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        Bench_Present();
    }
    const double fans_s = Seconds(t0) - update_s;
    t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        ReferenceFans(cosv, sinv);
        Bench_Present();
    }
    const double fans_ref_s = Seconds(t0);

    std::printf("bench_particles: %d frames at %d x %d, calibration %.1f us\n", frames, kW, kH, calibration);
    std::printf("  billboards: %d, engine think + draw %.1f frames/s, reference %.1f frames/s, ratio %.2f (aim >= 0.5)\n",
                haze, frames / engine_s, frames / reference_s, reference_s / engine_s);
    std::printf("  think: %.1f ns per particle (aim <= 100)\n", think_s * 1e9 / (static_cast<double>(frames) * haze));
    std::printf("  fans: %d, engine draw %.1f frames/s, reference %.1f frames/s, ratio %.2f (aim >= 0.7); update %.1f ns per particle\n",
                glow, frames / fans_s, frames / fans_ref_s, fans_ref_s / fans_s,
                update_s * 1e9 / (static_cast<double>(frames) * (glow > 0 ? glow : 1)));
    return 0;
}
