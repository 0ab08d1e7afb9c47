// System 1 particle pool: a fixed array of HazeParticle records from the hunk on a free and an
// active list, taken and released in constant time; the texture slots the spawners pick from.
// Needs the hunk, the command line and the client clock.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/random.h"
#include "core/zone.h"
#include "particles/p_local.h"
#include "particles/particles.h"

int particle_textures[PTEX_COUNT];

namespace {
HazeParticle* pool;
int pool_size;
HazeParticle* free_head;
HazeParticle* active_head;

void LinkAllFree() {
    std::memset(static_cast<void*>(pool), 0, sizeof(HazeParticle) * static_cast<size_t>(pool_size));
    for (int i = 0; i < pool_size; i++) {
        pool[i].prev = i > 0 ? &pool[i - 1] : nullptr;
        pool[i].next = i + 1 < pool_size ? &pool[i + 1] : nullptr;
    }
    free_head = pool_size > 0 ? &pool[0] : nullptr;
    active_head = nullptr;
}
}  // namespace

constexpr int kDefaultHazeParticles = 40960;
constexpr int kMaxParticleCount = 1000000;

// The "-particles" count both systems read: 0 when the switch is absent, -1 when its word is
// not a whole number from 1 to 1,000,000 (the pool needs one record, and a huge count would
// only end the program in the hunk).
int R_ParticleCountArg() {
    int at = COM_FindArg("-particles");
    if (at <= 0) return 0;
    const char* word = COM_Arg(at + 1);
    char* end = nullptr;
    long n = std::strtol(word, &end, 10);
    if (end == word || *end != '\0' || n < 1 || n > kMaxParticleCount) return -1;
    return static_cast<int>(n);
}

void R_ParticlePoolInit() {
    int n = R_ParticleCountArg();
    if (n < 0) {
        Con_Write("-particles needs a count from 1 to %d; using %d.\n", kMaxParticleCount,
                  kDefaultHazeParticles);
        n = kDefaultHazeParticles;
    } else if (n == 0) {
        n = kDefaultHazeParticles;
    }
    pool = static_cast<HazeParticle*>(
        Hunk_AllocName(static_cast<int>(sizeof(HazeParticle)) * n, "particles"));
    pool_size = n;
    LinkAllFree();
}

void R_ParticlePoolClear() {
    if (pool) LinkAllFree();
}

// Forgets the pool without touching its memory (tests that reset the hunk).
void R_ParticlePoolForget() {
    pool = nullptr;
    pool_size = 0;
    free_head = active_head = nullptr;
}

int R_ParticlePoolSize() { return pool_size; }
HazeParticle* R_ActiveParticles() { return active_head; }

HazeParticle* R_TakeParticle() {
    HazeParticle* p = free_head;
    if (!p) return nullptr;
    free_head = p->next;
    if (free_head) free_head->prev = nullptr;
    p->prev = nullptr;
    p->next = active_head;
    if (active_head) active_head->prev = p;
    active_head = p;
    return p;
}

HazeParticle* R_ReleaseParticle(HazeParticle* p) {
    if (!p) return nullptr;
    HazeParticle* next = p->next;
    if (p->type == HPT_PERSIST) return next;
    if (p->type == HPT_SMOKEFADE) {
        p->type = HPT_FADE;
        return next;
    }
    if (p->prev)
        p->prev->next = next;
    else
        active_head = next;
    if (next) next->prev = p->prev;
    std::memset(static_cast<void*>(p), 0, sizeof(*p));
    p->next = free_head;
    if (free_head) free_head->prev = p;
    free_head = p;
    return next;
}

float R_Frac() { return static_cast<float>(Random_Int() & 0x7fff) / 32767.0f; }

int32_t R_FloatToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

double R_ParticleTime() { return client_state.client_time; }

int R_PickParticleTexture(int32_t kind) {
    switch (kind) {
        case PTK_FIREMIX: {
            int i = static_cast<int>(8.0f * R_Frac());
            if (i <= 4) return particle_textures[PTEX_FCYCLE0 + i];
            if (i == 6) return particle_textures[PTEX_SMOKE1 + (Random_Int() & 3)];
            if (i == 7) return particle_textures[PTEX_FLAMA];
            return particle_textures[PTEX_PARTICLE];
        }
        case PTK_LIGHTSMOKE:
            if (Random_Int() & 1) return particle_textures[PTEX_PARTICLE];
            return particle_textures[(Random_Int() & 1) ? PTEX_SMOKE1 : PTEX_SMOKE2];
        case PTK_SNOW: {
            int i = static_cast<int>(3.0f * R_Frac());
            return particle_textures[PTEX_SNOW + (i > 2 ? 2 : i)];
        }
        case PTK_ZING: {
            int i = static_cast<int>(3.0f * R_Frac());
            return particle_textures[PTEX_ZING1 + (i > 2 ? 2 : i)];
        }
        case PTK_SMOKE:
            return particle_textures[PTEX_SMOKE1 + (Random_Int() & 3)];
        case PTK_DARKSMOKE: {
            int j = 1 + static_cast<int>(3.0f * R_Frac());
            if (j == 1) return particle_textures[PTEX_B_SMOKE1];
            if (j == 2) return particle_textures[PTEX_B_SMOKE2];
            if (j == 3) return particle_textures[PTEX_B_SMOKE3];
            return particle_textures[PTEX_B_SMOKE4];
        }
        case PTK_FLIES: {
            int i = static_cast<int>(2.0f * R_Frac());
            return particle_textures[PTEX_FLY0 + i];
        }
        default:
            return particle_textures[PTEX_PARTICLE];
    }
}

void R_PickSmokeColour(int32_t kind, HazeParticle* p) {
    if (!p) return;
    if (kind == 1 && (Random_Int() & 1) == 0) {
        p->color[0] = 255;
        p->color[1] = 200;
        p->color[2] = 100;
        return;
    }
    p->color[0] = p->color[1] = p->color[2] = 99;
}
