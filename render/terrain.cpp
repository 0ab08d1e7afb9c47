// Heightmap terrain. Minimal version: "env_engine" exists (the server tests it
// before any terrain trace), but no height map is ever loaded or attached.
#include "render/terrain.h"

#include "core/cvar.h"
#include "render/render.h"

cvar env_engine = {"env_engine", "0", 1, 0, 0, nullptr, 0, nullptr};

void Env_Init() {
    Cvar_RegisterVariable(&env_engine);
    // The renderer variables that loaders and the server read must exist on a
    // dedicated server too, where the renderer's own start-up never runs.
    R_RegisterSharedVariables();
}

void Env_LoadFile(const char* path) { (void)path; }
