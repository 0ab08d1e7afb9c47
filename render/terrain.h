// Heightmap terrain ("env"): a 514 x 514 grid of height bytes attached to a map's world model,
// drawn every scene as textured strips (base texture times a detail texture), and traced by the
// server's movement code and the client's contents probe. Commands "loadenv" and "env".
#pragma once

#include <cstdint>

#include "render/render.h"  // the flare adders, which effect code reaches through here
#include "render/services.h"

struct cvar;
struct edict;
struct Model;
struct TraceResult;

constexpr int kEnvCells = 514;
constexpr int kEnvFileSize = kEnvCells * kEnvCells;  // 264196 bytes, no header

// The one terrain record; a world model points at it once attached.
struct EnvTerrain {
    char name[256];  // the path given to the last load (empty until the first)
    int32_t width;   // cells along x
    int32_t height;  // cells along y
    uint8_t heights[kEnvFileSize];  // cell (x, y) is heights[x * height + y]
    float origin[3];
    float scale[3];  // world units per cell along x and y, per height step along z
    float texture_scale;
    float detail_scale;
    int32_t texture;
    int32_t detail_texture;
};
extern EnvTerrain env_terrain;

// data may be null (a missing file); size is the file's length in bytes.
void Env_Attach(Model* model, const uint8_t* data, int size);
void Env_AttachHeightmap(Model* model, const uint8_t* data, int size);
// Draws the client world model's terrain (called by the scene while "env_engine" is on).
void Env_DrawTerrain();
void Env_DrawStrips(const EnvTerrain* terrain, int step);
// The rows r0..r1 and columns c0..c1 (exclusive ends) the strips of a step start and stop at;
// false when nothing is drawn. A step below 1 counts as 1.
bool Env_StripBounds(int width, int height, int step, int* r0, int* r1, int* c0, int* c1);
void Env_LoadCommand_f();
void Env_ShowPlacement_f();
// Forgets the record and the compiled strips (unit tests).
void Env_ResetForTests();
