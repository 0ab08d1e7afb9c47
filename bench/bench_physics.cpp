// Physics benchmark: a generated hall with pillars and 50 lifts (brush pushers
// that reverse every second through their think function), filled with moving
// edicts of mixed movement kinds (walkers, bouncers, bounce missiles, tossed
// crates, fly missiles, stepping monsters) that are kept moving between ticks.
// Prints the median microseconds per server frame for 100, 1,000 and 1,996
// edicts (the edict limit beside the world and the lifts) with how many moved
// each frame and the ratio of the largest crowd to 1,000. The frames of each crowd are timed
// in five windows of a fifth of them, the crowds taking turns, so that a change in the shared
// machine's speed during the run falls on every crowd alike; a window is reached by running
// the frames before it from the same start, untimed. The reference, timed
// in the same run, is the same level and crowd moved by the same frames with
// the plain structures (every trace tests every solid edict with the general
// hull check, every push tests every edict, with the same results); its median
// frame and the ratio are printed beside each figure, with a digest of both
// runs' results after the reference's frames, which must be equal.
// Usage: bench_physics [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "mapc/mapc.h"
#include "models/model.h"
#include "render/r_mapsupport.h"
#include "render/terrain.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"
#include "yc/yc.h"

namespace {

constexpr int kLifts = 50;
constexpr int kHalf = 2048;  // the hall spans -2048..2048 on x and y

std::string HallDescription() {
    std::string d = Bench_HallStart(kHalf, 1024);
    auto box = [&](int x1, int y1, int z1, int x2, int y2, int z2, const char* tex) {
        Bench_AddBox(d, x1, y1, z1, x2, y2, z2, tex);
    };
    // Pillars and low steps on a coarse grid, so walkers meet walls and stairs.
    for (int gx = -3; gx <= 3; gx++)
        for (int gy = -3; gy <= 3; gy++) {
            int x = gx * 512 + 256, y = gy * 512 + 256;
            if ((gx + gy) & 1) box(x, y, 0, x + 64, y + 64, 256, "pillar1");
            else box(x, y, 0, x + 128, y + 128, 16, "step1");
        }
    d += "}\n";
    for (int i = 0; i < kLifts; i++) {
        int x = -1800 + (i % 10) * 360, y = -1700 + (i / 10) * 700;
        d += "{\n\"classname\" \"func_plat\"\n";
        box(x, y, 0, x + 96, y + 96, 8, "plat1");
        d += "}\n";
    }
    return d;
}

const char* kProgram = R"(
void entry_frame_start() {}
void entry_player_pre() {}
void entry_player_post() {}
void lift_turn() {
    acting_edict.speed_vector = acting_edict.speed_vector * -1;
    acting_edict.think_time = acting_edict.push_clock + 1;
}
)";

void Populate(int movers, int lift_think) {
    memset(sv.edicts, 0, size_t(MAX_EDICTS) * size_t(pr_edict_size));
    sv.num_edicts = 1;
    edict* w = sv.edicts;
    E_FLOAT(w, FLD_model_slot) = 1;
    E_FLOAT(w, FLD_solid_kind) = SOLID_BSP;
    E_FLOAT(w, FLD_move_kind) = MOVETYPE_PUSH;
    SV_ResetWorld();

    for (int i = 0; i < kLifts; i++) {
        edict* e = ED_Alloc();
        Model* m = sv.models[2 + i];
        Vec_Copy(m->mins, E_VECTOR(e, FLD_box_min));
        Vec_Copy(m->maxs, E_VECTOR(e, FLD_box_max));
        Vec_Subtract(m->maxs, m->mins, E_VECTOR(e, FLD_box_size));
        E_FLOAT(e, FLD_model_slot) = float(2 + i);
        E_FLOAT(e, FLD_solid_kind) = SOLID_BSP;
        E_FLOAT(e, FLD_move_kind) = MOVETYPE_PUSH;
        E_VECTOR(e, FLD_speed_vector)[2] = 64;
        E_FLOAT(e, FLD_think_time) = 1;
        E_INT(e, FLD_think) = lift_think;
        SV_RelinkEdict(e, 0);
    }

    static const int kinds[] = {MOVETYPE_WALK, MOVETYPE_WALK, MOVETYPE_WALK, MOVETYPE_BOUNCEMISSILE,
                                MOVETYPE_BOUNCEMISSILE, MOVETYPE_BOUNCE, MOVETYPE_TOSS, MOVETYPE_FLYMISSILE,
                                MOVETYPE_STEP, MOVETYPE_STEP};
    for (int i = 0; i < movers; i++) {
        edict* e = ED_Alloc();
        int kind = kinds[i % 10];
        float* org = E_VECTOR(e, FLD_position);
        org[0] = Bench_Rand(-kHalf + 64, kHalf - 64);
        org[1] = Bench_Rand(-kHalf + 64, kHalf - 64);
        org[2] = Bench_Rand(300, 900);
        float s = kind == MOVETYPE_WALK ? 16 : 8;
        for (int k = 0; k < 3; k++) {
            E_VECTOR(e, FLD_box_min)[k] = -s;
            E_VECTOR(e, FLD_box_max)[k] = s;
            E_VECTOR(e, FLD_box_size)[k] = 2 * s;
        }
        float* vel = E_VECTOR(e, FLD_speed_vector);
        vel[0] = Bench_Rand(-300, 300);
        vel[1] = Bench_Rand(-300, 300);
        vel[2] = kind == MOVETYPE_FLYMISSILE || kind == MOVETYPE_BOUNCEMISSILE ? Bench_Rand(-200, 200) : 0;
        E_FLOAT(e, FLD_solid_kind) = kind == MOVETYPE_WALK || kind == MOVETYPE_STEP ? SOLID_SLIDEBOX : SOLID_BBOX;
        E_FLOAT(e, FLD_move_kind) = float(kind);
        SV_RelinkEdict(e, 0);
    }
}

constexpr int kMaxMovers = MAX_EDICTS - 1 - kLifts - 1;  // the edict limit beside the world and the lifts

void Positions(std::vector<float>* out) {
    out->assign(size_t(sv.num_edicts) * 3, 0.0f);
    for (int i = 1 + kLifts; i < sv.num_edicts; i++) Vec_Copy(E_VECTOR(EDICT_NUM(i), FLD_position), &(*out)[size_t(i) * 3]);
}

// A digest of where every mover ended and how it moves, flags and ground included: a faster
// build must print the same digest as the one it replaces.
uint32_t ResultDigest() {
    uint32_t h = 2166136261u;
    auto mix = [&](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
    };
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        mix(E_VECTOR(e, FLD_position), 3 * sizeof(float));
        mix(E_VECTOR(e, FLD_speed_vector), 3 * sizeof(float));
        mix(&E_FLOAT(e, FLD_edict_flags), sizeof(float));
        mix(&E_INT(e, FLD_ground_edict), sizeof(int));
    }
    return h;
}

int MovedSince(const std::vector<float>& before) {
    int moved = 0;
    for (int i = 1 + kLifts; i < sv.num_edicts && size_t(i) * 3 < before.size(); i++) {
        const float* p = E_VECTOR(EDICT_NUM(i), FLD_position);
        const float* q = &before[size_t(i) * 3];
        moved += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    }
    return moved;
}

// What a game does between ticks so the crowd keeps moving: walkers are steered at a steady
// speed (turned a quarter when they did not get anywhere last frame), and whatever came to
// rest is thrown again.
void KeepMoving(const std::vector<float>* before) {
    for (int i = 1 + kLifts; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        float* vel = E_VECTOR(e, FLD_speed_vector);
        float* move_dir = E_VECTOR(e, FLD_move_dir);
        if (E_FLOAT(e, FLD_move_kind) == float(MOVETYPE_WALK)) {
            if (move_dir[0] == 0 && move_dir[1] == 0) {
                move_dir[0] = Bench_Rand(-1, 1);
                move_dir[1] = Bench_Rand(-1, 1);
            }
            if (before && size_t(i) * 3 < before->size()) {
                const float* p = E_VECTOR(e, FLD_position);
                const float* q = &(*before)[size_t(i) * 3];
                if (std::fabs(p[0] - q[0]) < 0.5f && std::fabs(p[1] - q[1]) < 0.5f) {
                    float x = move_dir[0];
                    move_dir[0] = -move_dir[1];
                    move_dir[1] = x;
                }
            }
            float len = std::sqrt(move_dir[0] * move_dir[0] + move_dir[1] * move_dir[1]);
            if (len > 0) {
                vel[0] = move_dir[0] / len * 250;
                vel[1] = move_dir[1] / len * 250;
            }
            continue;
        }
        int flags = int(E_FLOAT(e, FLD_edict_flags));
        if ((flags & FL_ONGROUND) || Vec_Length(vel) < 1) {
            E_FLOAT(e, FLD_edict_flags) = float(flags & ~FL_ONGROUND);
            vel[0] = Bench_Rand(-300, 300);
            vel[1] = Bench_Rand(-300, 300);
            vel[2] = Bench_Rand(150, 300);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i", "usage: bench_physics [FRAMES]\n  FRAMES server frames per run (default 200)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    static std::vector<uint8_t> pool(256u << 20);
    namespace fs = std::filesystem;
    mapc::Result r;
    fs::path dir;
    Model* world = Bench_StartLevel("bench_physics", "hall.bsp", HallDescription(), kProgram, pool, &r, &dir);
    if (!world || world->numsubmodels < kLifts + 1) return 1;
    const ProgsFunction* turn = ED_FunctionByName("lift_turn");
    if (!turn) return 1;
    const int lift_think = int(turn - pr_functions);

    Bench_MakeServer(world);
    for (int i = 1; i < world->numsubmodels; i++) sv.models[1 + i] = Mod_FindAndLoad(svs.localmodels[i], 0);
    sv.sound_precache[1] = "demon/dland2.wav";
    sv.sound_precache[2] = "misc/h2ohit1.wav";
    host_tick_seconds = 0.05;

    constexpr int kRounds = 5;
    const int window = std::max(1, frames / kRounds);
    std::printf("hall: %d leaves, %d clip nodes, %d lifts, %d timed frames of %.0f ms\n", r.stats.leaves,
                r.stats.clipnodes, kLifts, window * kRounds, host_tick_seconds * 1000);
    const int counts[] = {100, 1000, 2000 < kMaxMovers ? 2000 : kMaxMovers};
    double per_count[3] = {0, 0, 0};
    std::vector<float> last;
    // `n` frames after the same start and `skip` frames more, their times added to `times`; the
    // moved counts when asked, and the results digest after `digest_at` frames.
    auto run = [&](int movers, int skip, int n, std::vector<double>* times, long* moved, int* min_moved,
                   int digest_at, uint32_t* digest) {
        Random_Seed(1);
        sv.time = 1.0;
        Populate(movers, lift_think);
        for (int i = 0; i < 20; i++) {  // let the falling settle into steady motion
            KeepMoving(nullptr);
            SV_Physics();
        }
        SZ_Reset(&sv.datagram);
        for (int i = 0; i < skip + n; i++) {
            Positions(&last);
            KeepMoving(&last);  // the game's part: steer and relaunch, outside the timed tick
            auto t0 = std::chrono::steady_clock::now();
            SV_Physics();
            auto t1 = std::chrono::steady_clock::now();
            SZ_Reset(&sv.datagram);
            if (i + 1 == digest_at) *digest = ResultDigest();
            if (i < skip) continue;
            if (times) times->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            if (moved) {
                const int m = MovedSince(last);
                *moved += m;
                if (m < *min_moved) *min_moved = m;
            }
        }
    };
    // The median frame: a busy machine stretches some frames, not the typical one.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // The reference's frames are fewer: both digests are taken where it stops.
    const int plain_frames = std::max(5, frames / 10);
    std::vector<double> times[3];
    long moved[3] = {0, 0, 0};
    int min_moved[3] = {counts[0], counts[1], counts[2]}, stuck[3] = {0, 0, 0};
    uint32_t digest[3] = {0, 0, 0};
    for (int round = 0; round < kRounds; round++)
        for (int turn = 0; turn < 3; turn++) {
            const int c = round % 2 ? 2 - turn : turn;
            run(counts[c], round * window, window, &times[c], &moved[c], &min_moved[c], plain_frames, &digest[c]);
            if (round + 1 < kRounds) continue;
            for (int i = 1 + kLifts; i < sv.num_edicts; i++) {
                edict* e = EDICT_NUM(i);
                if (E_FLOAT(e, FLD_move_kind) == float(MOVETYPE_WALK) && SV_EdictIsStuck(e)) stuck[c]++;
            }
        }
    const int timed = window * kRounds;
    for (int c = 0; c < 3; c++) {
        const int movers = counts[c];
        const double us = median(times[c]);
        per_count[c] = us;
        // The plain structures cost far more a frame: fewer frames give a steady median.
        std::vector<double> plain_times;
        uint32_t plain_digest = 1;
        sv_plain_world = true;
        run(movers, 0, plain_frames, &plain_times, nullptr, nullptr, plain_frames, &plain_digest);
        sv_plain_world = false;
        const double plain_us = median(plain_times);
        std::printf("%5d movers: %9.1f us/frame (median)  (%.2f us per mover; moved per frame: %.0f on average, "
                    "%d at least; %d walkers stuck at the end)\n",
                    movers, us, us / movers, double(moved[c]) / timed, min_moved[c], stuck[c]);
        std::printf("%5d movers: %9.1f us/frame with the plain structures; ratio %.3f; results after %d frames "
                    "%08x, the plain structures' %08x (%s)\n",
                    movers, plain_us, plain_us > 0 ? us / plain_us : 0.0, plain_frames, digest[c], plain_digest,
                    digest[c] == plain_digest ? "the same" : "DIFFERENT");
    }
    std::printf("%d / %d movers: x%.2f (x%.2f would be linear)\n", counts[2], counts[1], per_count[2] / per_count[1],
                double(counts[2]) / counts[1]);
    fs::remove_all(dir);
    return 0;
}
