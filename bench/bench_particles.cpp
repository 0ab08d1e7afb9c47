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

// Camera i of n: a slow circle inside the hall, looking towards its middle.
void Camera(int i, int n, float origin[3], float angles[3]) {
    float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    origin[0] = std::cos(a) * kHalf * 0.9f;
    origin[1] = std::sin(a) * kHalf * 0.9f;
    origin[2] = kHeight / 2.0f;
    angles[0] = 5;
    angles[1] = a * 57.29578f + 180;
    angles[2] = 0;
}

// The projection and view of camera i, and the scene vectors the particle drawing reads.
void SetCamera(int i, int n) {
    float origin[3], angles[3];
    Camera(i, n, origin, angles);
    gl.Viewport(0, 0, kW, kH);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    float top = 4 * std::tan(r_refdef.vFov * 3.14159265f / 360);
    float aspect = static_cast<float>(kW) / kH;
    gl.Frustum(-top * aspect, top * aspect, -top, top, 4, 4096);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Rotatef(-90, 1, 0, 0);
    gl.Rotatef(90, 0, 0, 1);
    gl.Rotatef(-angles[2], 1, 0, 0);
    gl.Rotatef(-angles[0], 0, 1, 0);
    gl.Rotatef(-angles[1], 0, 0, 1);
    gl.Translatef(-origin[0], -origin[1], -origin[2]);
    Vec_AnglesToAxes(angles, r_scene.forward, r_scene.right, r_scene.up);
    for (int k = 0; k < 3; k++) r_scene.sceneOrigin[k] = origin[k];
    gl.Enable(GL_TEXTURE_2D);
    gl.Enable(GL_BLEND);
    gl.Enable(GL_DEPTH_TEST);
}

void Present() {
    gl.Finish();
    GL_SwapFrame();
}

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
    float r[3], u[3];
    for (int k = 0; k < 3; k++) r[k] = 0.75f * r_scene.right[k], u[k] = 0.75f * r_scene.up[k];
    GL_BindTexture(particle_textures[PTEX_PARTICLE]);
    gl.DepthMask(0);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Begin(GL_QUADS);
    for (const HazeParticle* p = R_ActiveParticles(); p; p = p->next) {
        const float s = p->size;
        gl.Color4f(p->color[0] / 255.0f, p->color[1] / 255.0f, p->color[2] / 255.0f, p->alpha / 255.0f);
        gl.TexCoord2f(0, 1);
        gl.Vertex3f(p->origin[0] + s * (u[0] + r[0]), p->origin[1] + s * (u[1] + r[1]), p->origin[2] + s * (u[2] + r[2]));
        gl.TexCoord2f(0, 0);
        gl.Vertex3f(p->origin[0] + s * (r[0] - u[0]), p->origin[1] + s * (r[1] - u[1]), p->origin[2] + s * (r[2] - u[2]));
        gl.TexCoord2f(1, 0);
        gl.Vertex3f(p->origin[0] - s * (u[0] + r[0]), p->origin[1] - s * (u[1] + r[1]), p->origin[2] - s * (u[2] + r[2]));
        gl.TexCoord2f(1, 1);
        gl.Vertex3f(p->origin[0] + s * (u[0] - r[0]), p->origin[1] + s * (u[1] - r[1]), p->origin[2] + s * (u[2] - r[2]));
    }
    gl.End();
    gl.DepthMask(1);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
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
    fs::path dir = fs::temp_directory_path() / "dravenho_bench_particles";
    fs::remove_all(dir);
    kit::write_basedir(dir);
    mapc::Options opts;
    opts.all_visible = true;
    mapc::Result map = mapc::compile(Bench_HallStart(kHalf, kHeight) + "}\n", opts);
    if (!map.ok) {
        std::printf("bench_particles: map: %s\n", map.error.c_str());
        return 1;
    }
    kit::write_file(dir / "zu1/maps/hall.bsp", map.bsp);
    int exit_code = 0;
    if (!Bench_StartWindow("bench_particles", dir, 256u << 20, &exit_code)) return exit_code;
    Model* world = Mod_FindAndLoad("maps/hall.bsp", 0);
    if (!world) {
        std::printf("bench_particles: loading failed\n");
        return 1;
    }
    client_state.model_precache[1] = world;
    client_state.world_model = world;
    client_state.client_time = 1;
    client_state.previous_time = 1;
    R_ResetForMap();
    key_dest = key_game;
    r_refdef.vFov = SCR_ComputeFov(90, kW, kH);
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
        Present();
    }
    const double engine_s = Seconds(t0);
    t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        ReferenceBillboards();
        Present();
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
        Present();
    }
    const double fans_s = Seconds(t0) - update_s;
    t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        ReferenceFans(cosv, sinv);
        Present();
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
