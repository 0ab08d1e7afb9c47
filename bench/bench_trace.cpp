// Trace benchmark: compiles a generated large map (a hall with a lattice of
// floating crates), makes it the server's world with a few hundred box edicts
// linked into the area nodes, and prints traces per second for point traces,
// player-sized box traces and missile traces between random points. The
// reference, timed in the same run, does the same queries without the area
// nodes: the same world hull trace, then the segment against every box edict
// (grown by the trace's box) by a plain slab test; prints its rate and the ratio.
// Its mean fraction is close but not equal: a move starting inside an edict box
// takes that box's result in the engine, the reference ignores the box.
// Usage: bench_trace [cubes] [traces]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_common.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/random.h"
#include "core/zone.h"
#include "host/sys.h"
#include "mapc/mapc.h"
#include "models/model.h"
#include "render/r_mapsupport.h"
#include "server/edict.h"
#include "server/server.h"
#include "server/world.h"

namespace {

// An edict's box as the reference sees it, and whether it is a monster (missiles grow those).
struct Box {
    float mins[3], maxs[3];
    bool monster;
};

// The part of the segment start->end completed before it enters the box grown by mins/maxs;
// 1 when it misses, and when it starts inside (the engine reports that as a start in solid).
float SlabFraction(const float* start, const float* end, const Box& b, const float* mins, const float* maxs) {
    float enter = 0, leave = 1;
    for (int k = 0; k < 3; k++) {
        const float lo = b.mins[k] - maxs[k], hi = b.maxs[k] - mins[k];
        const float d = end[k] - start[k];
        if (d == 0) {
            if (start[k] < lo || start[k] > hi) return 1;
            continue;
        }
        float t0 = (lo - start[k]) / d, t1 = (hi - start[k]) / d;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) enter = t0;
        if (t1 < leave) leave = t1;
        if (enter > leave) return 1;
    }
    return enter > 0 ? enter : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "ii", "usage: bench_trace [CUBES [TRACES]]\n  a large map of size CUBES (default 15), TRACES traces of each kind (default 200000)\n");
    const int cubes = argc > 1 ? std::atoi(argv[1]) : 15;
    const int traces = argc > 2 ? std::atoi(argv[2]) : 200000;
    mapc::Options opts;
    opts.all_visible = true;
    mapc::Result r = mapc::compile(mapc::large_map_description(cubes), opts);
    if (!r.ok) {
        std::fprintf(stderr, "bench_trace: %s\n", r.error.c_str());
        return 1;
    }
    namespace fs = std::filesystem;
    const fs::path dir = Bench_WriteMapDir("bench_trace", "large.bsp", r.bsp);
    if (dir.empty()) return 1;

    static std::vector<uint8_t> pool(512u << 20);
    Bench_StartEngine(pool, dir, false);
    Model* world = Mod_FindAndLoad("maps/large.bsp", 0);
    if (!world) return 1;

    // An edict layout with the engine's fixed fields only: no program is needed to trace.
    pr_edict_size = PR_EdictSizeFor(FLD_RESERVED);
    pr_edict_fields = (pr_edict_size - int(sizeof(edict))) / 4;
    memset(&sv, 0, sizeof sv);
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
    memset(sv.edicts, 0, size_t(MAX_EDICTS) * size_t(pr_edict_size));
    sv.num_edicts = 1;
    svs.maxclients = 0;
    sv.worldmodel = world;
    sv.models[1] = world;
    E_FLOAT(sv.edicts, FLD_model_slot) = 1;
    E_FLOAT(sv.edicts, FLD_solid_kind) = SOLID_BSP;
    E_FLOAT(sv.edicts, FLD_move_kind) = 7;
    SV_ResetWorld();

    Random_Seed(1);
    const float* lo = world->mins;
    const float* hi = world->maxs;
    const int boxes = 400;
    for (int i = 0; i < boxes; i++) {
        edict* e = ED_Alloc();
        float* org = E_VECTOR(e, FLD_position);
        for (int k = 0; k < 3; k++) org[k] = Bench_Rand(lo[k], hi[k]);
        for (int k = 0; k < 3; k++) {
            E_VECTOR(e, FLD_box_min)[k] = -16;
            E_VECTOR(e, FLD_box_max)[k] = 16;
            E_VECTOR(e, FLD_box_size)[k] = 32;
        }
        E_FLOAT(e, FLD_solid_kind) = (i % 4) ? SOLID_BBOX : SOLID_SLIDEBOX;
        if (i % 8 == 0) E_FLOAT(e, FLD_edict_flags) = 32;
        SV_RelinkEdict(e, 0);
    }

    std::vector<Box> box_list;
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        Box b;
        for (int k = 0; k < 3; k++) {
            b.mins[k] = E_VECTOR(e, FLD_position)[k] + E_VECTOR(e, FLD_box_min)[k];
            b.maxs[k] = E_VECTOR(e, FLD_position)[k] + E_VECTOR(e, FLD_box_max)[k];
        }
        b.monster = (int(E_FLOAT(e, FLD_edict_flags)) & 32) != 0;
        box_list.push_back(b);
    }

    std::vector<float> points(size_t(traces) * 6);
    for (int i = 0; i < traces; i++)
        for (int k = 0; k < 3; k++) {
            points[size_t(i) * 6 + size_t(k)] = Bench_Rand(lo[k], hi[k]);
            points[size_t(i) * 6 + 3 + size_t(k)] = Bench_Rand(lo[k], hi[k]);
        }

    std::printf("map: %d cubes per side, %d leaves, %d clip nodes, %d box edicts, %d traces per run\n", cubes,
                r.stats.leaves, r.stats.clipnodes, boxes, traces);
    struct Run {
        const char* name;
        float mins[3], maxs[3];
        int kind;
    } runs[] = {{"point", {0, 0, 0}, {0, 0, 0}, MOVE_NORMAL},
                {"player box", {-16, -16, -24}, {16, 16, 32}, MOVE_NORMAL},
                {"missile", {0, 0, 0}, {0, 0, 0}, MOVE_MISSILE},
                {"brush only", {0, 0, 0}, {0, 0, 0}, MOVE_NOMONSTERS}};
    for (const Run& run : runs) {
        double checksum = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < traces; i++) {
            const float* p = &points[size_t(i) * 6];
            TraceResult t = SV_TraceMove(p, run.mins, run.maxs, p + 3, run.kind, nullptr);
            checksum += t.fraction;
        }
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        std::printf("%-11s %10.0f traces/s  (%.3f us/trace, mean fraction %.3f)\n", run.name, traces / s,
                    s * 1e6 / traces, checksum / traces);

        float grown_mins[3], grown_maxs[3];
        for (int k = 0; k < 3; k++) {
            grown_mins[k] = run.mins[k] - 15;
            grown_maxs[k] = run.maxs[k] + 15;
        }
        double ref_checksum = 0;
        auto t2 = std::chrono::steady_clock::now();
        for (int i = 0; i < traces; i++) {
            const float* p = &points[size_t(i) * 6];
            TraceResult t = SV_TraceAgainstEdict(sv.edicts, p, run.mins, run.maxs, p + 3);
            float f = t.fraction;
            if (run.kind != MOVE_NOMONSTERS && !t.allsolid)  // a move wholly in the world's solid stops there
                for (const Box& b : box_list) {
                    const bool grow = run.kind == MOVE_MISSILE && b.monster;
                    f = std::min(f, SlabFraction(p, p + 3, b, grow ? grown_mins : run.mins, grow ? grown_maxs : run.maxs));
                }
            ref_checksum += f;
        }
        auto t3 = std::chrono::steady_clock::now();
        double rs = std::chrono::duration<double>(t3 - t2).count();
        std::printf("%-11s %10.0f traces/s  reference without area nodes (mean fraction %.3f); ratio area / reference %.2f\n",
                    "", traces / rs, ref_checksum / traces, s > 0 ? rs / s : 0.0);
    }
    fs::remove_all(dir);
    return 0;
}
