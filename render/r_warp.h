// Liquids, surface passes and the sky: the turbulent warp and vertex wave of liquid surfaces with
// the effects they spawn, the detail, environment, sphere-map, caustic, wisp and grass passes laid
// over world surfaces, texture-script stages, the two scrolling cloud layers with their weather,
// the six-faced sky box and the sky-cycle script that swaps and tints its faces on a timer.
// Needs the GL table, the map records, the client state, the particle spawners and the flares.
#pragma once

#include <cstdint>

#include "render/services.h"

struct BrushSurface;
struct ClientEntity;
struct HazeParticle;
struct Model;

// The effect services the liquids, passes and sky call, through one table so that a test can
// count them; it starts out holding the particle, flare and client services themselves.
struct SurfaceEffectHooks {
    void (*tinted_fog)(const float p[3], int r, int g, int b, int top);
    void (*lava_smoke)(const float p[3]);
    void (*surface_fire)(const float p[3], float scale);
    void (*implosion)(const float p[3]);
    void (*focus_flares)(const float p[3]);
    void (*water_fog)(const float p[3]);
    void (*water_bubble)(const float p[3]);
    HazeParticle* (*sky_rain)(const float p[3]);
    void (*sky_snow)(const float p[3]);
    HazeParticle* (*meteor)(const float p[3]);
    void (*light_haze)(const float p[3]);
    void (*texture_haze)(const float p[3], int width);
    void (*blast_timed)(const float p[3], const float v[3], int count, const float colour[3], int scatter, int life);
    void (*white_wisp)(const float p[3]);
    void (*static_splash)(const float p[3]);
    ClientEntity* (*take_temp_entity)();
    void (*white_flare)(const float p[3], int size, int kind, int alpha);
    void (*lightning)(const float start[3], const float end[3]);
};
extern SurfaceEffectHooks r_surface_fx;
// Puts the real services back into the table.
void R_ResetSurfaceEffectHooks();

// ---------------------------------------------------------------- liquids and passes (r_warp.cpp)
// 8 x sin(i x 2 pi / 256); WARP_PHASE_SCALE turns a phase in radians into a table index.
extern const float* const warp_sine;
constexpr double WARP_PHASE_SCALE = 40.74365894697049;

// The table index of a phase: the integer part times the scale, wrapped to 0..255 (a phase that
// is not a finite number, or too large for an integer, gives 0).
int R_WarpIndex(double phase);
// The warped texture coordinates of a liquid vertex (s, t in texels) at a client time.
void R_WarpTexCoords(float s, float t, double time, float out[2]);
// The drawn height of a liquid vertex: the "r_wave" ripple, then the "mod_zwater" lift.
float R_WarpVertexHeight(const float v[3], double time);
// The caustic texture coordinates at phase p.
void R_CausticTexCoords(float s, float t, double p, float out[2]);
// One chance test: r x k / 32767 < 2 for a fresh 15-bit r, computed in 64 bits.
bool R_SurfaceChance(int64_t k);
// The integer part of a variable's value, 0 when it is not a number and clamped to the int range.
int R_CvarInt(float value);

void R_DrawWarpPolys(BrushSurface* surf);
void R_EmitSurfaceEffect(int kind, const float origin[3]);
void R_DrawDetailPass(BrushSurface* surf);
void R_DrawScriptDetailPass(BrushSurface* surf, int texture, int scale);
void R_DrawEnvMapPass(BrushSurface* surf);
void R_DrawSphereMapPass(BrushSurface* surf);
void R_DrawCausticsPass(BrushSurface* surf);
void R_DrawGeoCausticsPass(BrushSurface* surf);
void R_EmitSurfaceWisps(BrushSurface* surf);
void R_DrawGrassPass(BrushSurface* surf);
void R_DrawScriptGrassPass(BrushSurface* surf, Model* model, float density);
// The grass frame for a seed: never negative, 0 frames give -1 (no grass).
int R_GrassFrame(double speed_time, int seed, int framecount);
// Draws a surface through its texture's script stages (the stage passes included).
void R_DrawSurfaceScripted(BrushSurface* surf);
// The extra passes of a multitextured world surface, in their fixed order.
void R_DrawSurfaceExtraPasses(BrushSurface* surf);

// ---------------------------------------------------------------- sky (r_sky.cpp)
constexpr int kSkyCycleEntries = 100;
constexpr int kSkyNameSize = 256;

struct SkyCycleEntry {
    float xsize, ysize, alpha, red, green, blue, delay;
    char base[80];
};

extern int skybox_faces[6];  // rt, bk, lf, ft, up, dn
extern SkyCycleEntry sky_cycle_entries[kSkyCycleEntries];
extern int sky_cycle_faces[kSkyCycleEntries][6];
extern int sky_cycle_count;
extern int sky_cycle_loaded;
extern int sky_cycle_index;
extern double sky_cycle_next;

// The layer offset for a speed at a real time, reduced into 0..128.
float R_SkyScroll(float speed, double realtime);
void R_LoadSkyBoxFaces();
void R_DrawScrollingSky(BrushSurface* chain);
void R_DrawSkyChainFogged(BrushSurface* chain);
void R_DrawSkyBoxFaces();
void R_LoadSkyCycleScript();
// Reads a cycle script's text into the entries (faces loaded by name).
void R_ParseSkyCycleScript(const char* text);
void R_AdvanceSkyCycle();
void R_SkyCycleColour();
// The red, green and blue R_SkyCycleColour sets.
void R_SkyCycleColourValues(float out[3]);
void R_LoadSky_f();
