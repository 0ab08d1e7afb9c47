// Heightmap terrain ("env"): start-up, loading a map's height map and box traces
// against it. Minimal version: no terrain is ever attached.
#pragma once

#include "render/render.h"  // the flare adders, which effect code reaches through here

struct edict;
struct TraceResult;

extern struct cvar env_engine;  // "env_engine": terrain on when not 0

void Env_Init();
void Env_LoadFile(const char* path);
// Traces a box against the terrain of the server's world model. Without terrain
// nothing is hit: fraction 1, end position = end, end contents -1.
void Env_TraceTerrain(edict* ent, const float start[3], const float mins[3], const float maxs[3],
                      const float end[3], TraceResult* trace);
