// Fuzz target of the terrain: a height file of any length attached to a world model, then box
// traces against it with any placement, box and segment. The input is one mode byte, thirteen
// floats (placement x y z, scale x y z, start, end, the edict's lower bound z) and the height
// file; mode 1 repeats the file's bytes to the full grid so that traces meet real heights.
// Every trace must give a fraction from 0 to 1, keep the segment's end x and y and give a
// plane normal of finite numbers.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cvar.h"
#include "fuzz_model_start.h"
#include "host/host.h"
#include "render/terrain.h"
#include "server/edict.h"
#include "server/hull.h"
#include "server/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mark = fuzz_model::Start();
    static bool registered = false;
    if (!registered) {
        Env_Init();
        Cvar_Set("env_engine", "1");
        registered = true;
    }
    constexpr size_t kHeader = 1 + 13 * 4;
    if (size < kHeader) return 0;
    float f[13];
    std::memcpy(f, data + 1, sizeof f);
    const uint8_t* file = data + kHeader;
    size_t file_size = size - kHeader;
    std::vector<uint8_t> tiled;
    if ((data[0] & 1) && file_size > 0) {
        tiled.resize(kEnvFileSize);
        for (size_t i = 0; i < tiled.size(); i++) tiled[i] = file[i % file_size];
        file = tiled.data();
        file_size = tiled.size();
    }
    static Model world;
    std::memset(&world, 0, sizeof world);
    std::strcpy(world.name, "maps/fuzz.bsp");
    Env_ResetForTests();
    try {
        Env_Attach(&world, file, static_cast<int>(file_size));
        sv.worldmodel = &world;
        cvar* placement[6] = {&env_x, &env_y, &env_z, &env_sx, &env_sy, &env_sz};
        for (int i = 0; i < 6; i++) placement[i]->value = f[i];
        alignas(edict) static uint8_t store[sizeof(edict) + 128 * sizeof(ProgsWord)];
        edict* ent = reinterpret_cast<edict*>(store);
        for (int with_edict = 0; with_edict < 2; with_edict++) {
            std::memset(store, 0, sizeof store);
            E_VECTOR(ent, FLD_box_min)[2] = f[12];
            TraceResult t;
            std::memset(&t, 0, sizeof t);
            Env_TraceTerrain(with_edict ? ent : nullptr, f + 6, nullptr, nullptr, f + 9, &t);
            if (!(t.fraction >= 0 && t.fraction <= 1)) std::abort();
            if (std::memcmp(&t.endpos[0], &f[9], 2 * sizeof(float)) != 0) std::abort();
            for (float n : t.plane_normal)
                if (!std::isfinite(n)) std::abort();
            float probe[3] = {f[6], f[7], f[8]};
            (void)CL_ContentsAtPoint(probe);
        }
    } catch (const HostAbort&) {
    }
    sv.worldmodel = nullptr;
    Hunk_FreeToLowMark(mark);
    return 0;
}
