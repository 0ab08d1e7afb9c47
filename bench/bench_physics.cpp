// Physics benchmark: a generated hall with pillars and 50 lifts (brush pushers
// that reverse every second through their think function), filled with moving
// edicts of mixed movement kinds (walkers, bouncers, bounce missiles, tossed
// crates, fly missiles, stepping monsters). Prints microseconds per server
// frame for 100, 1,000 and about 2,000 moving edicts (the edict limit leaves
// room for 1,996 beside the world and the lifts).
// Usage: bench_physics [frames]
#include <chrono>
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

    std::printf("hall: %d leaves, %d clip nodes, %d lifts, %d timed frames of %.0f ms\n", r.stats.leaves,
                r.stats.clipnodes, kLifts, frames, host_tick_seconds * 1000);
    const int counts[] = {100, 1000, MAX_EDICTS - 1 - kLifts - 1};
    double base = 0;
    for (int movers : counts) {
        Random_Seed(1);
        sv.time = 1.0;
        Populate(movers, lift_think);
        for (int i = 0; i < 20; i++) SV_Physics();  // let the falling settle into steady motion
        SZ_Reset(&sv.datagram);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++) {
            SV_Physics();
            SZ_Reset(&sv.datagram);
        }
        auto t1 = std::chrono::steady_clock::now();
        double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
        if (base == 0) base = us;
        int moving = 0, stuck = 0;
        for (int i = 1 + kLifts; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            if (Vec_Length(E_VECTOR(e, FLD_speed_vector)) > 0) moving++;
            // Stuck walkers search for a free spot every frame, the dearest case of a tick.
            if (E_FLOAT(e, FLD_move_kind) == float(MOVETYPE_WALK) && SV_EdictIsStuck(e)) stuck++;
        }
        std::printf("%5d movers: %9.1f us/frame  (%.2f us per mover, x%.1f of 100 movers; %d moving, %d walkers stuck)\n",
                    movers, us, us / movers, us / base, moving, stuck);
    }
    fs::remove_all(dir);
    return 0;
}
