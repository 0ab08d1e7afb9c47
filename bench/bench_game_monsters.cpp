// The sample game's monsters at work: each level of the built game is spawned on a server,
// a stand-in for the player (it cannot be hurt) is put at the player start, and every
// monster of the level is woken against it, so it chases, routes round the walls and attacks.
// Prints microseconds per server frame with the monsters awake and, as the reference doing
// the same work without them, the same level with every monster removed, with their ratio;
// and each as a ratio to the fixed calibration loop timed in the same run.
// Usage: bench_game_monsters [FRAMES [GAME_DIR]]   (GAME_DIR: the built game's "zu1")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/zone.h"
#include "host/host.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"

namespace {

namespace fs = std::filesystem;

bool IsMonster(edict* e) {
    return !e->free && std::strncmp(PR_GetString(E_INT(e, FLD_classname)), "monster_", 8) == 0;
}

// The level spawned afresh, with the player's stand-in at its start; the number of monsters
// awake (or removed, when `awake` is false); -1 when the level cannot be spawned.
int Spawn(const char* level, bool awake) {
    try {
        SpawnServer(level);
    } catch (const HostAbort&) {
        return -1;
    }
    if (!sv.active) return -1;
    edict* start = nullptr;
    for (int i = 1; i < sv.num_edicts && !start; i++)
        if (!EDICT_NUM(i)->free && std::strcmp(PR_GetString(E_INT(EDICT_NUM(i), FLD_classname)), "info_player_start") == 0)
            start = EDICT_NUM(i);
    edict* p = ED_Alloc();
    E_INT(p, FLD_classname) = PR_SetEngineString("player");
    if (start) Vec_Copy(E_VECTOR(start, FLD_position), E_VECTOR(p, FLD_position));
    Vec_Set(E_VECTOR(p, FLD_box_min), -16, -16, -24);
    Vec_Set(E_VECTOR(p, FLD_box_max), 16, 16, 32);
    Vec_Set(E_VECTOR(p, FLD_box_size), 32, 32, 56);
    Vec_Set(E_VECTOR(p, FLD_eye_offset), 0, 0, 22);
    E_FLOAT(p, FLD_solid_kind) = SOLID_SLIDEBOX;
    E_FLOAT(p, FLD_move_kind) = MOVETYPE_WALK;
    E_FLOAT(p, FLD_hit_points) = 100;  // takes_damage stays 0: the monsters never win
    SV_RelinkEdict(p, 0);
    const ProgsFunction* run = ED_FunctionByName("monster_run");
    int count = 0;
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (!IsMonster(e)) continue;
        count++;
        if (!awake || !run) {
            ED_Release(e);
            continue;
        }
        E_INT(e, FLD_enemy_edict) = EDICT_TO_PROG(p);
        E_INT(e, FLD_goal_edict) = EDICT_TO_PROG(p);
        G_INT(PG_acting_edict) = EDICT_TO_PROG(e);
        PR_ExecuteProgram(static_cast<int>(run - pr_functions));
    }
    return count;
}

// Microseconds per server frame over `frames` frames.
double TimeFrames(int frames) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        SV_Physics();
        SZ_Reset(&sv.datagram);
        SZ_Reset(&sv.reliable_datagram);
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "is",
                    "usage: bench_game_monsters [FRAMES [GAME_DIR]]\n  FRAMES server frames per run (default 400)\n"
                    "  GAME_DIR the built game's zu1 directory (default: ../game/zu1 beside this program)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    fs::path game = argc > 2 ? fs::path(argv[2]) : fs::canonical("/proc/self/exe").parent_path() / ".." / "game" / "zu1";
    if (!fs::exists(game / "pak0.pak")) {
        std::fprintf(stderr, "bench_game_monsters: no %s; build the sample_game target first\n",
                     (game / "pak0.pak").string().c_str());
        return 1;
    }
    static std::vector<uint8_t> pool(128u << 20);
    Bench_StartEngine(pool, game, true);
    Host_InitVariables();
    Cvar_Set("deathmatch", "0");
    host_level_mark = Hunk_CurrentLowMark();
    host_tick_seconds = 0.05;

    const double calib = Bench_CalibrationMicros();
    std::printf("calibration loop: %.1f us; %d timed frames of %.0f ms per run\n", calib, frames,
                host_tick_seconds * 1000);
    for (const char* level : {"start", "hall", "field"}) {
        Random_Seed(1);
        const int monsters = Spawn(level, true);
        if (monsters < 0) {
            std::printf("%s: cannot be spawned\n", level);
            continue;
        }
        if (monsters == 0) {
            std::printf("%s: no monsters\n", level);
            continue;
        }
        const double awake = TimeFrames(frames);
        Random_Seed(1);
        Spawn(level, false);
        const double none = TimeFrames(frames);
        std::printf("%s: %d monsters awake %8.1f us/server frame, none %8.1f us/server frame, ratio %.2f\n", level,
                    monsters, awake, none, none > 0 ? awake / none : 0.0);
        std::printf("%s: ratio to the calibration loop: awake %.4f, none %.4f\n", level,
                    calib > 0 ? awake / calib : 0.0, calib > 0 ? none / calib : 0.0);
    }
    return 0;
}
