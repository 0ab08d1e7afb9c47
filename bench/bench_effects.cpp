// Effects benchmark: starts the engine in a 1280 x 720 window on a hall map and runs frames of a
// busy fight: 300 moving entities with rocket, grenade and torch effects, 240 beams of 600 units
// drawn as bolt pieces and arcs, 340 fire emitters and 20 explosion events a frame, each frame
// thought and drawn (particles of both systems and the bolt pieces) along a fixed camera path.
// Then, from the same cameras, the simplest GL loop draws as many quads as the particle pool
// holds, at the places and sizes of the engine's last records, with one texture in one
// Begin/End per drawing pass and the same finishes a frame as the engine's loop. Prints the frame rate, the effect code's time a frame
// (no GL: entity effects, events, beams and emitters) and the ratio to the plain loop.
// Needs a display: run it under xvfb-run -a.
// Usage: bench_effects [frames]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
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
#include "server/protocol.h"
#include "server/sv_msg.h"
#include "bench_common.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr int kHalf = 1024, kHeight = 512;
constexpr int kMovers = 300, kBeams = 240, kEmitters = 340, kExplosions = 20;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void SetCamera(int i, int n) { Bench_HallCamera(i, n, kHalf, kHeight, kW, kH); }

void NextClientTime() {
    client_state.previous_time = client_state.client_time;
    client_state.client_time += 1.0 / 60;
    client_state.effect_step = client_state.client_time - client_state.previous_time;
}

// The movers: a third each of rockets, grenades and torches, circling at their own radius.
Model rocket_model;
void PlaceMovers(double t) {
    for (int i = 1; i <= kMovers; i++) {
        ClientEntity& e = net_entities[i];
        std::memcpy(e.prev_origin2, e.prev_origin, sizeof e.prev_origin2);
        std::memcpy(e.prev_origin, e.origin, sizeof e.prev_origin);
        const float a = static_cast<float>(t * (0.5 + 0.002 * i) + i);
        const float r = 100.0f + 2.5f * static_cast<float>(i);
        e.origin[0] = r * std::cos(a);
        e.origin[1] = r * std::sin(a);
        e.origin[2] = 64.0f + static_cast<float>(i % 7) * 48.0f;
        e.angles[1] = a * 57.29578f + 90;
    }
}
void StartMovers() {
    rocket_model.effectkind = 1;
    for (int i = 1; i <= kMovers; i++) {
        ClientEntity& e = net_entities[i];
        std::memset(&e, 0, sizeof e);
        e.trail_strength = 9;
        e.model = &rocket_model;
        if (i % 3 == 2) e.effects = 0x80;  // torch flame
    }
    PlaceMovers(1);
    PlaceMovers(1);
}
void MoverEffects() {
    for (int i = 1; i <= kMovers; i++) {
        ClientEntity& e = net_entities[i];
        // The grenades' trail strength comes back as if each one were thrown anew.
        if (i % 3 == 1 && e.trail_strength <= 0) e.trail_strength = 9;
        const int flags = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 0;
        CL_EntityEffects(e.effects, 0, 0, flags, &e, i);
    }
}

void StartBeams(Model* bolt) {
    for (int i = 0; i < kBeams; i++) {
        Beam& b = cl_beams[i];
        std::memset(&b, 0, sizeof b);
        const float a = 6.2831853f * static_cast<float>(i) / kBeams;
        b.entity = 1000 + i;
        b.model = bolt;
        b.active = 1;
        b.expire_time = 1e9f;
        b.start[0] = 300 * std::cos(a), b.start[1] = 300 * std::sin(a), b.start[2] = 48;
        b.end[0] = b.start[0], b.end[1] = b.start[1], b.end[2] = 48 + 600;
        if (b.end[2] > kHeight - 16) {
            // Slanted so that 600 units fit under the ceiling.
            b.end[2] = kHeight - 16;
            const float rise = b.end[2] - b.start[2];
            const float run = std::sqrt(600.0f * 600.0f - rise * rise);
            b.end[0] = b.start[0] - run * std::cos(a);
            b.end[1] = b.start[1] - run * std::sin(a);
        }
    }
}

void StartEmitters() {
    CL_ClearStaticFX();
    for (int i = 0; i < kEmitters; i++) {
        const float a = 6.2831853f * static_cast<float>(i) / kEmitters;
        const float p[3] = {900 * std::cos(a), 900 * std::sin(a), 24};
        CL_AddStaticFX(p, p, 1, 0, 0, 1, 0);
    }
}

// One message of explosion events at random points, parsed as the client meets them.
std::vector<uint8_t> ExplosionMessage() {
    std::vector<uint8_t> data(kNetMessageSize);
    sizebuf b;
    SZ_Init(&b, data.data(), static_cast<int>(data.size()));
    for (int i = 0; i < kExplosions; i++) {
        float p[3] = {Bench_Rand(-kHalf + 64, kHalf - 64), Bench_Rand(-kHalf + 64, kHalf - 64), Bench_Rand(32, 200)};
        MsgArg args[1] = {p};
        SVC_TempEntity(&b, TE_EXPLOSION, args, 1);
    }
    data.resize(static_cast<size_t>(b.cursize));
    return data;
}
void ParseEvents(const std::vector<uint8_t>& message) {
    std::memcpy(NetMessage.data, message.data(), message.size());
    NetMessage.cursize = static_cast<int>(message.size());
    MSG_RewindRead();
    while (MSG_ReadPos < NetMessage.cursize && !MSG_BadRead) {
        MSG_GetByte();  // svc_temp_entity
        CL_ParseTEnt();
    }
}

void DrawPieces() {
    for (int i = 0; i < visible_count; i++)
        if (visible_list[i]->model && visible_list[i]->model->type == kModAlias) R_DrawAliasEntity(visible_list[i], 1);
}

// A record as the plain loop draws it: where and how large the engine's own records were.
struct PlainRecord {
    float origin[3];
    float size;
};

// The plain loop: the same number of quads as the pool holds, one texture, one Begin/End, at
// the places and sizes of the records the engine drew last, in three parts with a finish after
// each, as the engine's frame finishes after each of its three drawing passes.
void ReferenceQuads(int count, const std::vector<PlainRecord>& records) {
    for (int part = 0; part < 3; part++) {
        Bench_BeginPlainQuads();
        for (int i = part * count / 3; i < (part + 1) * count / 3; i++) {
            const PlainRecord& r = records[static_cast<size_t>(i) % records.size()];
            gl.Color4f(1, 0.85f, 0.6f, 0.8f);
            Bench_PlainQuad(r.origin, r.size);
        }
        Bench_EndPlainQuads();
        gl.Finish();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i",
                    "usage: bench_effects [FRAMES]\n  FRAMES frames of each loop (default 300); needs a display "
                    "(xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_effects: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = Bench_WriteHallBase("bench_effects", kHalf, kHeight);
    if (dir.empty()) return 1;
    // A 30-unit strip for the beams' pieces.
    kit::Y1Model strip = kit::y1_box_model({0, -2, -2}, {30, 2, 2}, 0xD0);
    kit::write_file(dir / "zu1/progs/bench_bolt.mdl", kit::y1_model(strip));
    int exit_code = 0;
    if (!Bench_StartWindow("bench_effects", dir, 256u << 20, &exit_code)) return exit_code;
    Model* world = Mod_FindAndLoad("maps/hall.bsp", 0);
    Model* bolt = Mod_FindAndLoad("progs/bench_bolt.mdl", 0);
    if (!world || !bolt) {
        std::printf("bench_effects: loading failed\n");
        return 1;
    }
    client_state.num_models = 2;
    client_state.view_entity_number = 1;
    Bench_EnterHall(world, kW, kH);
    Cvar_Set("gl_particle_limiter", "0");  // every quad is drawn
    const double calibration = Bench_CalibrationMicros();

    StartMovers();
    StartBeams(bolt);
    StartEmitters();
    const std::vector<uint8_t> explosions = ExplosionMessage();

    double effects_s = 0, think_s = 0, pieces_s = 0, haze_s = 0, glow_s = 0;
    int pieces = 0;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        NextClientTime();
        PlaceMovers(client_state.client_time);
        Clock::time_point t1 = Clock::now();
        visible_count = 0;
        MoverEffects();
        ParseEvents(explosions);
        CL_UpdateTempEntities();
        effects_s += Seconds(t1);
        t1 = Clock::now();
        R_ThinkParticles();
        think_s += Seconds(t1);
        t1 = Clock::now();
        DrawPieces();
        gl.Finish();
        pieces_s += Seconds(t1);
        pieces += temp_entity_count;
        t1 = Clock::now();
        R_DrawHazeParticles();
        gl.Finish();
        haze_s += Seconds(t1);
        t1 = Clock::now();
        R_Particles2Frame();
        gl.Finish();
        glow_s += Seconds(t1);
        Bench_Present();
    }
    const double engine_s = Seconds(t0);
    int live = 0;
    std::vector<PlainRecord> records;
    for (const HazeParticle* p = R_ActiveParticles(); p; p = p->next, live++)
        records.push_back({{p->origin[0], p->origin[1], p->origin[2]}, p->size});
    if (records.empty()) records.push_back({{0, 0, 64}, 4});
    const int pool = R_ParticlePoolSize();

    t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
        SetCamera(i, frames);
        ReferenceQuads(pool, records);
        Bench_Present();
    }
    const double reference_s = Seconds(t0);

    std::printf("bench_effects: %d frames at %d x %d, calibration %.1f us\n", frames, kW, kH, calibration);
    std::printf("  %d movers, %d beams of 600 units, %d fire emitters, %d explosions a frame; %d of %d records live at the end\n",
                kMovers, kBeams, kEmitters, kExplosions, live, pool);
    std::printf("  engine %.1f frames/s, plain loop of %d quads %.1f frames/s, ratio %.2f (aim >= 0.35)\n",
                frames / engine_s, pool, frames / reference_s, reference_s / engine_s);
    std::printf("  effect code %.3f ms a frame (aim <= 2), particle think %.3f ms a frame\n",
                effects_s * 1e3 / frames, think_s * 1e3 / frames);
    std::printf("  drawing a frame: %.1f bolt pieces %.3f ms, first system %.3f ms, second system %.3f ms\n",
                static_cast<double>(pieces) / frames, pieces_s * 1e3 / frames, haze_s * 1e3 / frames,
                glow_s * 1e3 / frames);
    fs::remove_all(dir);
    return 0;
}
