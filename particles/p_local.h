// The inside of the particle systems, shared by the pools (p_pool.cpp, p_system2.cpp), the
// think (p_think.cpp) and the spawners (particles.cpp, p_env.cpp). Nothing outside particles/
// includes this; the rest of the engine goes through particles/particles.h.
//
// System 1: HazeParticle records in one fixed pool on two doubly linked lists (free, active).
// A spawner takes records with R_TakeParticle until it returns null, and sets only the fields
// that differ from zero: every record it gets is zeroed apart from its links.
// System 2: GlowParticle records on six kind lists, reached only through the adders below.
#pragma once

#include <cstddef>
#include <cstdint>

struct HazeParticle {
    int32_t gl_texture;      // texture number bound for drawing
    int32_t contents;        // leaf contents at the origin, written by the think
    float dietime;           // absolute client time after which the particle starts dying
    float next_jitter_time;  // absolute client time of the next random drift change
    float alpha;             // 0..255
    float alphamax;          // cap on the drawn alpha, 0 = none
    float size;
    float scale[3];  // all 0 = uniform
    float bounce;    // 0 = no collision
    uint8_t color[3];
    uint8_t behaviour;  // HPB_*
    float origin[3];
    float velocity[3];
    float origin2[3];
    float velocity2[3];
    int32_t type;  // one HPT_* bit
    int32_t additive;
    HazeParticle* next;
    HazeParticle* prev;
    int32_t shape;  // HPS_*
    int32_t flaresize;
    int32_t spin;
    int32_t spinstep;
};

// Type codes: each selects the think's group and value rules.
enum : int32_t {
    HPT_PERSIST = 0x0,
    HPT_PUFFGROW = 0x1,
    HPT_BUBBLE = 0x2,
    HPT_HEAVY = 0x4,
    HPT_SLOWFALL2 = 0x8,
    HPT_FALL = 0x10,
    HPT_SNOW = 0x20,
    HPT_RAIN = 0x40,
    HPT_PUFF = 0x80,
    HPT_SPARK = 0x100,
    HPT_SLOWFALL = 0x200,
    HPT_QUICKFADE = 0x400,
    HPT_PLAIN = 0x800,
    HPT_PLAIN2 = 0x1000,
    HPT_PUFF2 = 0x2000,
    HPT_FLAME = 0x4000,
    HPT_FLAME2 = 0x8000,
    HPT_SMOKE = 0x10000,
    HPT_FADE = 0x20000,
    HPT_RING = 0x40000,
    HPT_TRAILSMOKE = 0x80000,
    HPT_SMOKEFADE = 0x100000,
    HPT_DYING = 0x200000,
    HPT_MIST = 0x400000,
    HPT_FADEIN = 0x800000,
    HPT_IMPLODE = 0x1000000,
};

// Behaviours: a per-frame step the think runs before the type rules.
enum : uint8_t {
    HPB_NONE = 0,
    HPB_DARKEN = 1,
    HPB_DIMSOMETIMES = 2,
    HPB_GLOWFADE = 3,
    HPB_BRIGHTEN = 4,
    HPB_EMBERS = 5,
    HPB_CHIPS = 6,
    HPB_GREENSPARKS = 7,
    HPB_BLUESPARKS = 8,
    HPB_DIM = 9,
    HPB_JITTER = 10,
    HPB_PALESPARKS = 11,
    HPB_NOOP12 = 12,
    HPB_TALL = 13,
    HPB_NOOP14 = 14,
    HPB_NOOP15 = 15,
    HPB_LAVASPARK = 16,
    HPB_ZING = 17,
    HPB_WANDER = 18,
    HPB_METEOR = 19,
};

// Shapes.
enum : int32_t {
    HPS_BILLBOARD = 0,
    HPS_STREAK = 1,
    HPS_STREAK_FLARE = 2,
    HPS_STREAK_FLARE2 = 3,
    HPS_LINE = 4,
};

// Texture slots, in creation order.
enum ParticleTexSlot : int {
    PTEX_PARTICLE,
    PTEX_BPARTICLE,
    PTEX_FLY0,
    PTEX_FLY1,
    PTEX_FLY2,
    PTEX_FGLOW,
    PTEX_SMOKE1,
    PTEX_B_SMOKE1,
    PTEX_SMOKE2,
    PTEX_B_SMOKE2,
    PTEX_SMOKE3,
    PTEX_B_SMOKE3,
    PTEX_SMOKE4,
    PTEX_B_SMOKE4,
    PTEX_BLOOD,
    PTEX_BUBBLE,
    PTEX_SNOW,
    PTEX_SNOW1,
    PTEX_SNOW2,
    PTEX_RAIN,
    PTEX_FIRE,
    PTEX_FCYCLE0,
    PTEX_FCYCLE1,
    PTEX_FCYCLE2,
    PTEX_FCYCLE3,
    PTEX_FCYCLE4,
    PTEX_FCYCLE5,
    PTEX_FLARE,
    PTEX_BOLT,
    PTEX_MONEY,
    PTEX_FLAMA,
    PTEX_CIRCLE,
    PTEX_FOCUS,
    PTEX_ZING1,
    PTEX_ZING2,
    PTEX_ZING3,
    PTEX_ZING4,
    PTEX_COUNT
};

// Texture kinds for R_PickParticleTexture.
enum : int32_t {
    PTK_PLAIN = 0,
    PTK_FIREMIX = 1,
    PTK_LIGHTSMOKE = 2,
    PTK_SNOW = 3,
    PTK_ZING = 4,
    PTK_SMOKE = 5,
    PTK_DARKSMOKE = 6,
    PTK_FLIES = 7,
};

// Texture number of each slot, filled at start-up (0 before, or without a renderer).
extern int particle_textures[PTEX_COUNT];
inline int R_ParticleTexture(int slot) {
    return slot >= 0 && slot < PTEX_COUNT ? particle_textures[slot] : 0;
}

// System 1 pool. Both are null-safe: without a pool R_TakeParticle returns null.
HazeParticle* R_TakeParticle();
HazeParticle* R_ReleaseParticle(HazeParticle* p);  // returns the next particle of the walk
HazeParticle* R_ActiveParticles();                 // head of the active list (newest first)
int R_ParticlePoolSize();                          // 0 when there is no pool
int R_PickParticleTexture(int32_t kind);
void R_PickSmokeColour(int32_t kind, HazeParticle* p);

// The random fraction u: 0..1, both ends included, one draw.
float R_Frac();
// A float to int conversion defined for every input (NaN gives 0, out of range saturates),
// for colours and counts computed from outside values.
int32_t R_FloatToInt(float v);
// The low 8 bits of trunc(v), as the drawing sends alphas (300 gives 44).
inline uint8_t R_LowByte(float v) { return static_cast<uint8_t>(R_FloatToInt(v) & 255); }

// The client clock the spawners stamp dietimes with (seconds); 0 without a client.
double R_ParticleTime();

// ---- System 2 ----

struct GlowParticle {
    float origin[3];
    float origin2[3];
    float color[3];
    GlowParticle* next;
    float velocity[3];
    float alpha;
    float dietime;
    float birthtime;
    int32_t resting;
    float size;
    int32_t mode;  // 0 normal, 1 streak falling at ten times gravity, 2 trail spark without gravity
};

// Kinds of R_Particles2Emit: 0 and 1 sparks, 2 smoke, 3 embers, 4 debris, 5 fountain.
int R_Particles2Emit(const float point[3], int32_t count, float speed, float life, int32_t kind,
                     const float colour[3]);
void R_Particles2EmitPreset(const float point[3], int32_t count, float speed, float life,
                            int32_t kind);
void R_Particles2Explosion(const float point[3]);
void R_Particles2TrailStyle(const float p1[3], const float p2[3], int32_t style);
void R_Particles2TrailKind(const float p1[3], const float p2[3], int32_t kind, float life,
                           float size);
void R_Particles2Trail(const float p1[3], const float p2[3], int32_t type, float life, float size,
                       const float colour[3]);
void R_Particles2Streak(const float p1[3], const float p2[3], float life, float size,
                        const float colour[3]);
void R_Particles2StreakLong(const float p1[3], const float p2[3], float life, float size,
                            const float colour[3]);

// ---- inside the systems (start-up, tests and benchmarks)
int R_ParticleCountArg();   // "-particles": 0 absent, -1 not 1..1,000,000, else the count
void R_InitParticleTextures();
int R_LoadParticleImage(const char* name);
const uint8_t* R_ParticleMask(int number);  // 32 x 32 alpha bytes of mask 1..15, else null
void R_ParticleThinkReset();                // the next think runs whatever the last time was
void R_ParticlePoolForget();                // drops the pool (after a test resets the hunk)
int R_ParticleTrace(int node, float start[3], const float end[3], float impact[3], float normal[3]);
void R_DrawParticleStreak(HazeParticle* p);
uint8_t R_ParticleDrawnAlpha(const HazeParticle* p);
bool R_ParticleLimited(const HazeParticle* p);  // the distance limiter skips it
// Reads one "x y z" point from NUL-terminated text at pos: the position after it, 0 when
// three numbers do not convert.
size_t R_NextPointFromText(const char* text, size_t pos, float out[3]);

enum Particles2List : int { P2_SPARKS, P2_SMOKE, P2_EMBERS, P2_DEBRIS, P2_FOUNTAIN, P2_STREAKS };
void R_Particles2Forget();
void R_Particles2Update();
void R_Particles2Draw();
void R_Particles2BuildTextures();
int R_Particles2PoolSize();
int R_Particles2Count(int list);
const GlowParticle* R_Particles2List(int list);
