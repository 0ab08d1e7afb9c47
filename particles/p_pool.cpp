// System 1 particle pool: a fixed array of HazeParticle records from the hunk on a free and an
// active list, taken and released in constant time; the texture slots the spawners pick from.
// Needs the hunk, the command line and the client clock.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/random.h"
#include "core/zone.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "render/services.h"
#include "server/server.h"

int particle_textures[PTEX_COUNT];

// Two pointers and 28 four-byte fields: 40,960 records fit the default hunk.
static_assert(sizeof(HazeParticle) == 136, "HazeParticle layout");

namespace {
HazeParticle* pool;
int pool_size;
HazeParticle* free_head;
HazeParticle* active_head;
// Records from here on were never handed out since the pool was last linked: they are still
// zero and linked in order (only the first one's back link may have changed).
int untouched_from;

// Every record zero, all on the free list in pool order. Only records handed out since the last
// time need the work: a level's load clears the pool while hardly any were used.
void LinkAllFree() {
    const int used = untouched_from;
    std::memset(static_cast<void*>(pool), 0, sizeof(HazeParticle) * static_cast<size_t>(used));
    for (int i = 0; i < used; i++) {
        pool[i].prev = i > 0 ? &pool[i - 1] : nullptr;
        pool[i].next = i + 1 < pool_size ? &pool[i + 1] : nullptr;
    }
    if (used < pool_size) pool[used].prev = used > 0 ? &pool[used - 1] : nullptr;
    free_head = pool_size > 0 ? &pool[0] : nullptr;
    active_head = nullptr;
    untouched_from = 0;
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
    untouched_from = n;  // fresh hunk memory: linked from scratch
    LinkAllFree();
    R_ParticleThinkReset();
    R_InitParticleTextures();
}

void R_ParticlePoolClear() {
    if (pool) LinkAllFree();
    R_ParticleThinkReset();
}

// Forgets the pool without touching its memory (tests that reset the hunk).
void R_ParticlePoolForget() {
    R_ParticleThinkReset();
    pool = nullptr;
    pool_size = 0;
    untouched_from = 0;
    free_head = active_head = nullptr;
}

int R_ParticlePoolSize() { return pool_size; }
HazeParticle* R_ActiveParticles() { return active_head; }

HazeParticle* R_TakeParticle() {
    HazeParticle* p = free_head;
    if (!p) return nullptr;
    const int index = static_cast<int>(p - pool);
    if (index >= untouched_from) untouched_from = index + 1;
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

int Vec_ManhattanDistance(const float a[3], const float b[3]) {
    return R_FloatToInt(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]));
}

// ---------------------------------------------------------------- point files

size_t R_NextPointFromText(const char* text, size_t pos, float out[3]) {
    // The text is NUL-terminated; each number converts like "%f": white space, then the
    // longest prefix that reads as a number.
    const char* at = text + pos;
    for (int i = 0; i < 3; i++) {
        char* end = nullptr;
        float v = std::strtof(at, &end);
        if (end == at) return 0;
        out[i] = v;
        at = end;
    }
    return static_cast<size_t>(at - text);
}

constexpr long kMaxPointFileBytes = 16L << 20;

void R_PointFile_f() {
    if (!sv.active) return;
    char path[96];
    std::snprintf(path, sizeof path, "maps/%s.pts", sv.name);
    FILE* stream = nullptr;
    int length = COM_OpenStream(path, &stream);
    if (length < 0 || !stream) {
        Con_Write("couldn't open %s\n", path);
        return;
    }
    Con_Write("Reading %s...\n", path);
    // The stream may sit inside a pack: read no further than the file's own length.
    size_t size = static_cast<size_t>(length < kMaxPointFileBytes ? length : kMaxPointFileBytes);
    std::vector<char> text(size + 1, '\0');
    size = std::fread(text.data(), 1, size, stream);
    std::fclose(stream);
    text[size] = '\0';
    // Stray NULs in the file end the text there.
    float now = static_cast<float>(R_ParticleTime());
    int n = 0;
    size_t pos = 0;
    float point[3];
    while (pos < size) {
        size_t next = R_NextPointFromText(text.data(), pos, point);
        if (!next) break;
        pos = next;
        HazeParticle* p = R_TakeParticle();
        if (!p) break;
        n++;
        p->gl_texture = particle_textures[PTEX_PARTICLE];
        // An absolute time well after now: the dots stay for the rest of the level.
        p->dietime = now + 99;
        p->alpha = 200;
        p->size = 2;
        uint32_t c = vid_palette_rgba[(-n) & 15];
        std::memcpy(p->color, &c, 3);
        std::memcpy(p->origin, point, sizeof point);
        p->type = HPT_PERSIST;
        p->additive = 1;
        p->shape = HPS_BILLBOARD;
    }
    Con_Write("%i points read\n", n);
}
