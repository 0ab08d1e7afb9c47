// Monster-chase benchmark: 200 stepping monsters in a generated hall with
// pillars, each thinking every frame and calling the goal-seeking move
// (builtin #67) toward one goal that circles the hall. Prints microseconds per
// server frame (physics with the thinks), and the cost of the move builtin
// alone, with smart routing off and on. The reference, timed in the same run,
// is the same frames with the plain structures (every trace tests every solid
// edict, every push every edict, with the same results); each figure is
// printed with its reference and the ratio.
// Usage: bench_monsters [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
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

// The monsters take the 200 edicts after the world and the goal, so the loops below start at edict
// 2 and divide by this count.
constexpr int kMonsters = 200;
constexpr int kHalf = 1024;

// Builds the text of the hall's map: a 6 x 6 grid of obstacles spaced 320 units apart, alternating
// like a chessboard between pillars 256 high and steps 16 high. Grid index 0 starts at 96 and
// index -1 ends at -128 at the furthest, so the middle, where the goal is first placed, stays
// free.
std::string HallDescription() {
    std::string d = Bench_HallStart(kHalf, 512);
    auto box = [&](int x1, int y1, int z1, int x2, int y2, int z2, const char* tex) {
        Bench_AddBox(d, x1, y1, z1, x2, y2, z2, tex);
    };
    for (int gx = -3; gx <= 2; gx++)
        for (int gy = -3; gy <= 2; gy++) {
            int x = gx * 320 + 96, y = gy * 320 + 96;
            if ((gx + gy) & 1) box(x, y, 0, x + 64, y + 64, 256, "pillar1");
            else box(x, y, 0, x + 96, y + 96, 16, "step1");
        }
    // Closes the world entity, to which all the boxes had to be added first.
    d += "}\n";
    return d;
}

// The think asks for its next call 0.01 s ahead, less than the 0.05 s server frame, so each
// monster is due again every frame. chase_only makes the same move without rescheduling, for
// timing outside the physics.
const char* kProgram = R"(
float movetogoal(float dist) = #67;
void entry_frame_start() {}
void monster_think() {
    movetogoal(8);
    acting_edict.think_time = level_time + 0.01;  // due again next frame
}
void chase_only() { movetogoal(8); }
)";

// Points into the server's edict array and is set by Populate, which must run before MoveGoal or
// MeanDistance.
edict* goal;

// Rebuilds the whole edict array, so that each run starts from the same state when the random seed
// is the same. The parameter is the index of the think function in the program.
void Populate(int think) {
    memset(sv.edicts, 0, size_t(MAX_EDICTS) * size_t(pr_edict_size));
    sv.num_edicts = 1;
    edict* w = sv.edicts;
    E_FLOAT(w, FLD_model_slot) = 1;
    E_FLOAT(w, FLD_solid_kind) = SOLID_BSP;
    E_FLOAT(w, FLD_move_kind) = MOVETYPE_PUSH;
    // The wipe above also cleared the edicts' own links, so the world's structures are reset
    // before anything is linked again.
    SV_ResetWorld();
    goal = ED_Alloc();
    Vec_Set(E_VECTOR(goal, FLD_position), 0, 0, 24);
    SV_RelinkEdict(goal, 0);
    for (int i = 0; i < kMonsters; i++) {
        edict* e = ED_Alloc();
        float* org = E_VECTOR(e, FLD_position);
        // Draws places until one is free. Monsters placed earlier are already linked, and the box
        // is set before the test because the test needs it. At height 41 the feet are at 41 - 24 =
        // 17, one unit above the steps, so a place over a step is allowed but one inside a pillar
        // is drawn again.
        do {
            org[0] = Bench_Rand(-kHalf + 32, kHalf - 32);
            org[1] = Bench_Rand(-kHalf + 32, kHalf - 32);
            org[2] = 41;
            Vec_Set(E_VECTOR(e, FLD_box_min), -16, -16, -24);
            Vec_Set(E_VECTOR(e, FLD_box_max), 16, 16, 32);
        } while (SV_EdictIsStuck(e));
        Vec_Set(E_VECTOR(e, FLD_box_size), 32, 32, 56);
        E_FLOAT(e, FLD_solid_kind) = SOLID_SLIDEBOX;
        E_FLOAT(e, FLD_move_kind) = MOVETYPE_STEP;
        E_FLOAT(e, FLD_edict_flags) = 512 | 32;
        E_FLOAT(e, FLD_turn_speed) = 20;
        E_FLOAT(e, FLD_wanted_yaw) = Bench_Rand(0, 359);
        E_INT(e, FLD_goal_edict) = EDICT_TO_PROG(goal);
        E_INT(e, FLD_enemy_edict) = EDICT_TO_PROG(goal);
        E_INT(e, FLD_think) = think;
        // Equal to the server time each run starts from, so all monsters think in the first frame.
        E_FLOAT(e, FLD_think_time) = 1;
        SV_RelinkEdict(e, 0);
    }
}

// Moves the goal 0.02 radians a frame on a circle of radius 600, about 12 units, against the
// monsters' 8 per move, so they keep chasing. The default 300 frames make 6 radians, just short of
// a full lap.
void MoveGoal(int frame) {
    float a = float(frame) * 0.02f;
    Vec_Set(E_VECTOR(goal, FLD_position), std::cos(a) * 600, std::sin(a) * 600, 24);
    SV_RelinkEdict(goal, 0);
}

double MeanDistance() {
    double sum = 0;
    for (int i = 2; i < sv.num_edicts; i++) {
        float d[3];
        Vec_Subtract(E_VECTOR(EDICT_NUM(i), FLD_position), E_VECTOR(goal, FLD_position), d);
        // Only the distance across the floor counts, not the height.
        d[2] = 0;
        sum += Vec_Length(d);
    }
    return sum / kMonsters;
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i", "usage: bench_monsters [FRAMES]\n  FRAMES server frames per run (default 300)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    static std::vector<uint8_t> pool(128u << 20);
    namespace fs = std::filesystem;
    mapc::Result r;
    fs::path dir;
    Model* world = Bench_StartLevel("bench_monsters", "hall.bsp", HallDescription(), kProgram, pool, &r, &dir);
    if (!world) return 1;
    const ProgsFunction* think_fn = ED_FunctionByName("monster_think");
    const ProgsFunction* chase_fn = ED_FunctionByName("chase_only");
    if (!think_fn || !chase_fn) return 1;
    // Programs refer to functions by index, so the pointers are turned into offsets in the
    // function table.
    const int think = int(think_fn - pr_functions);
    const int chase = int(chase_fn - pr_functions);

    Bench_MakeServer(world);
    sv.active = 1;
    host_tick_seconds = 0.05;

    std::printf("hall: %d leaves, %d clip nodes, %d monsters, %d timed frames of %.0f ms\n", r.stats.leaves,
                r.stats.clipnodes, kMonsters, frames, host_tick_seconds * 1000);
    // The frames and the builtin alone from the same start; the distances when asked.
    auto run = [&](double* frame_us, double* move_us, double* start_dist, double* end_dist) {
        // The same seed gives both the normal and the plain run identical starting places, which
        // makes their times comparable.
        Random_Seed(1);
        sv.time = 1.0;
        Populate(think);
        if (start_dist) *start_dist = MeanDistance();
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++) {
            MoveGoal(i);
            SV_Physics();
            // Nothing here sends the datagram, so it is emptied each frame instead of filling up.
            SZ_Reset(&sv.datagram);
        }
        auto t1 = std::chrono::steady_clock::now();
        *frame_us = std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;

        // The move builtin alone, called for every monster in turn.
        auto t2 = std::chrono::steady_clock::now();
        // Continues from where the physics frames left the monsters, while the goal restarts its
        // circle; the end distance therefore covers both phases.
        for (int i = 0; i < frames; i++) {
            MoveGoal(i);
            for (int n = 2; n < sv.num_edicts; n++) {
                // The program acts on whichever edict this global names, so it is set before each
                // call.
                G_INT(PG_acting_edict) = EDICT_TO_PROG(EDICT_NUM(n));
                PR_ExecuteProgram(chase);
            }
        }
        auto t3 = std::chrono::steady_clock::now();
        *move_us = std::chrono::duration<double, std::micro>(t3 - t2).count() / frames;
        if (end_dist) *end_dist = MeanDistance();
    };
    for (float smart : {0.0f, 1.0f}) {
        mod_smartroute.value = smart;
        double frame_us = 0, move_us = 0, start_dist = 0, end_dist = 0, plain_frame = 0, plain_move = 0;
        run(&frame_us, &move_us, &start_dist, &end_dist);
        // Switches to the reference structures for one run and back, so that the next routing
        // setting is measured normally first. Distances are not asked for again.
        sv_plain_world = true;
        run(&plain_frame, &plain_move, nullptr, nullptr);
        sv_plain_world = false;
        std::printf("mod_smartroute %.0f: %8.1f us/server frame, %8.1f us/frame for the chase builtin alone "
                    "(%.2f us per monster); mean distance to goal %.0f -> %.0f\n",
                    smart, frame_us, move_us, move_us / kMonsters, start_dist, end_dist);
        std::printf("mod_smartroute %.0f: plain structures %8.1f us/server frame, %8.1f us for the builtin; "
                    "ratio server frame %.3f, chase builtin %.3f\n",
                    smart, plain_frame, plain_move, plain_frame > 0 ? frame_us / plain_frame : 0.0,
                    plain_move > 0 ? move_us / plain_move : 0.0);
    }
    fs::remove_all(dir);
    return 0;
}
