// Heightmap terrain. Minimal version: "env_engine" exists (the server tests it
// before any terrain trace), but no height map is ever loaded or attached.
#include "render/terrain.h"

#include "core/cvar.h"
#include "render/render.h"
#include "server/hull.h"

cvar env_engine = {"env_engine", "0", 1, 0, 0, nullptr, 0, nullptr};

void Env_Init() {
    Cvar_RegisterVariable(&env_engine);
    // The renderer variables that loaders and the server read must exist on a
    // dedicated server too, where the renderer's own start-up never runs.
    R_RegisterSharedVariables();
}

void Env_LoadFile(const char* path) { (void)path; }

void Env_TraceTerrain(edict* ent, const float start[3], const float mins[3], const float maxs[3],
                      const float end[3], TraceResult* trace) {
    (void)start;
    (void)mins;
    (void)maxs;
    // No height map is ever attached, so nothing is hit.
    *trace = TraceResult{};
    trace->fraction = 1;
    for (int i = 0; i < 3; i++) trace->endpos[i] = end[i];
    trace->ent = ent;
    trace->endcontents = -1;
}
