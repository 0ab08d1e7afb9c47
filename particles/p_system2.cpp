// Particle system 2: small glowing sparks, smoke, embers, debris and fountain drops drawn as
// untextured fans with a bright centre and a fading rim. Records live in one fixed pool and
// sit on six singly linked lists, one per kind, each with its own motion and collision rule;
// streak records are moved and removed but not drawn. Needs the client clock, world and key
// destination, the hull trace, the GL table and the view vectors.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/random.h"
#include "core/zone.h"
#include "models/gl_textures.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "platform/glfuncs.h"
#include "render/services.h"
#include "server/hull.h"
#include "server/server.h"

// Runs a self-contained particle simulation on a fixed pool. The emit, trail and streak calls take
// records from the free list, fill them and push them at the head of a kind's list.
// R_Particles2Frame then moves the lists at most once per client time, returns expired records to
// the free list, and draws what is left with blended triangles. R_Particles2Init must run before
// anything can be emitted; until then, and after R_Particles2Forget, the pool is null and the
// emitters do nothing. Records are not cleared when freed, so whoever takes one must set each
// field its list reads.
int R_ParticleCountArg();

namespace {

// List numbers differ from the kind numbers callers pass: kind 2 is kSmoke, which is 1. ListOfKind
// translates, and kStreaks has no kind of its own.
enum ListIndex : int { kSparks, kSmoke, kEmbers, kDebris, kFountain, kStreaks, kListCount };

constexpr int kDefaultGlowParticles = 8192;
// Floor for a count given on the command line: 100 becomes 512.
constexpr int kMinGlowParticles = 512;

GlowParticle* pool;
int pool_size;
// Used as a stack, so the record freed last is the next one taken.
GlowParticle* free_head;
// Records from here on were never taken since the free list was last linked, so their links
// still run in pool order.
int untouched_from;
GlowParticle* lists[kListCount];
// Unit circle in seven equal steps, computed once at start-up; DrawList scales it onto the view's
// right and up vectors.
float fan_cos[7], fan_sin[7];
// Together with last_update_time this tells whether the current client time has already been
// simulated. Clearing it lets the next frame move the particles even if the clock has not changed.
bool have_last_update;
double last_update_time;

cvar r_particles = {"r_particles", "1", 1};
cvar gl_trail = {"gl_trail", "1"};
cvar r_particle_dist = {"r_particle_dist", "20"};

// Kinds 0 and 1 share the spark list. An unknown kind gives -1, which callers must reject before
// indexing lists.
int ListOfKind(int kind) {
    static const int kLists[6] = {kSparks, kSparks, kSmoke, kEmbers, kDebris, kFountain};
    return kind >= 0 && kind <= 5 ? kLists[kind] : -1;
}

// The record comes back with its previous contents and a stale next link, and sits on no list
// until PushOn.
GlowParticle* TakeFree() {
    GlowParticle* p = free_head;
    if (!p) return nullptr;
    free_head = p->next;
    const int index = static_cast<int>(p - pool);
    if (index >= untouched_from) untouched_from = index + 1;
    return p;
}
// Pushing at the head leaves a walk already under way on that list undisturbed: new records land
// behind it.
void PushOn(GlowParticle* p, int list) {
    p->next = lists[list];
    lists[list] = p;
}
// Overwrites the record's next link, so the caller must unlink the record from its old list first.
void PushFree(GlowParticle* p) {
    p->next = free_head;
    free_head = p;
}

// The game's rand() % m for a positive m.
int RandMod(int m) { return Random_Int() % m; }

void SetVec(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool IsZero(const float v[3]) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

double Now() { return client_state.client_time; }

// The collision test. With bouncing off, every step counts as a hit at its end point.
void Collide(const float start[3], const float end[3], float impact[3], float normal[3]) {
    // A zero normal makes the bounce term in MoveAndBounce vanish, so with bouncing off the
    // velocity stays as it was.
    SetVec(normal, 0, 0, 0);
    if (gl_bounceparticles.value == 0) {
        std::memcpy(impact, end, 3 * sizeof(float));
        return;
    }
    // An all-zero impact is the signal for no hit that callers test with IsZero. The early returns
    // below rely on it: no world, no clip nodes or a non-finite coordinate all count as a miss.
    SetVec(impact, 0, 0, 0);
    Model* world = client_state.world_model;
    if (!world || !world->hulls[0].clipnodes) return;
    // The hull trace's back-off never ends on a fraction that is not a number.
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(start[k]) || !std::isfinite(end[k])) return;
    // Starts zeroed so that a trace that records no end point leaves impact at zero.
    TraceResult tr = {};
    SV_RecursiveHullCheck(&world->hulls[0], world->hulls[0].firstclipnode, 0, 1, start, end, &tr);
    std::memcpy(impact, tr.endpos, sizeof tr.endpos);
    std::memcpy(normal, tr.plane_normal, sizeof tr.plane_normal);
}

// Moves a point and bounces it: true on a hit.
bool MoveAndBounce(float origin[3], const float velocity_step[3], float velocity[3], float factor) {
    float start[3] = {origin[0], origin[1], origin[2]};
    for (int k = 0; k < 3; k++) origin[k] += velocity_step[k];
    float impact[3], normal[3];
    Collide(start, origin, impact, normal);
    if (IsZero(impact)) return false;
    // The factor sets how much speed into the surface is returned. Falling at 100 onto a floor, -2
    // gives a rise of 100, -1.5 a rise of 50 and -1.3 a rise of 30, while -0.1 merely slows the
    // fall to 90. Speed along the surface is unchanged.
    float k = factor * Dot(normal, velocity);
    for (int i = 0; i < 3; i++) velocity[i] += k * normal[i];
    std::memcpy(origin, impact, sizeof impact);
    return true;
}

// Falls in a straight line from 1 at birth to 1 - fade at dietime, so a fade of 0.8 ends at 0.2.
// Past dietime the line continues below that value. A zero span would divide by zero and gives 0
// instead.
float AgeAlpha(const GlowParticle* p, double t, float fade) {
    float span = p->dietime - p->birthtime;
    if (span == 0) return 0;
    return 1 - fade * static_cast<float>(t - p->birthtime) / span;
}

bool Expired(const GlowParticle* p, double t) { return p->dietime <= t; }
bool ExpiredOrBadSize(const GlowParticle* p, double t) {
    return p->dietime <= t || p->size > 150 || p->size <= 0;
}

// The position is copied first because the record is already on the free list: the emitter may
// take that very record for the puff and write its origin while still reading the point.
void EmberPuff(const GlowParticle* gone) {
    float at[3];
    std::memcpy(at, gone->origin, sizeof at);
    R_Particles2EmitPreset(at, 1, 4, 1, 2);
}

// Removes the run of dead records at *link; embers leave a puff each.
void RemoveDeadAt(GlowParticle** link, double t, bool (*dead)(const GlowParticle*, double), bool embers) {
    // The link may be a list head or a record's next field, so one loop serves both.
    while (*link && dead(*link, t)) {
        GlowParticle* r = *link;
        *link = r->next;
        // The link is advanced before this call, which overwrites r->next. Freeing before the puff
        // also leaves at least one record for the puff when the pool was exhausted.
        PushFree(r);
        if (embers) EmberPuff(r);
    }
}

// W is added whole for each call and is not scaled by the time step.
void AddWind(float origin[3], const float W[3]) {
    for (int k = 0; k < 3; k++) origin[k] += W[k];
}

// Every ember that goes leaves its puff, whichever pass removes it.
void KillPass(int list, double t, const float W[3]) {
    // Tests the record after p, so a removal needs just p's link changed. The head itself is not
    // tested here; Update sweeps expired heads beforehand.
    for (GlowParticle* p = lists[list]; p;) {
        AddWind(p->origin, W);
        GlowParticle* r = p->next;
        if (!r) break;
        if (ExpiredOrBadSize(r, t)) {
            p->next = r->next;
            PushFree(r);
            if (list == kEmbers) EmberPuff(r);
            continue;
        }
        p = r;
    }
}

float Length(const float v[3]) { return std::sqrt(Dot(v, v)); }

void Update(double t, double t0) {
    // Motion runs at one and a half times the clock: a 0.02 second frame gives D = 0.03. With
    // sv_gravity at 800, G is then 0.294, and each list applies its own multiple of it.
    const float D = static_cast<float>(1.5 * (t - t0));
    const float G = D * 9.8f * sv_gravity.value / 800;
    const float W[3] = {0.5f * r_autowindx.value, 0.5f * r_autowindy.value, 0.5f * r_autowindz.value};

    // A dead first record would otherwise stay (and draw) until something is pushed before it.
    for (int l = 0; l < kListCount; l++) RemoveDeadAt(&lists[l], t, Expired, l == kEmbers);

    // kSparks is listed twice, so its wind step runs in both passes and again in its own loop.
    // Streaks are absent because their loop below does its own removal.
    static const int kKillOrder[6] = {kSparks, kSparks, kSmoke, kEmbers, kDebris, kFountain};
    for (int l : kKillOrder) KillPass(l, t, W);

    // Each movement loop first finishes p and then removes the dead run behind it, so p stays
    // valid and p->next is a record still in the list when the loop advances.
    for (GlowParticle* p = lists[kSmoke]; p; p = p->next) {
        float start[3] = {p->origin[0], p->origin[1], p->origin[2]};
        // The jitter is one of -1.5, -0.5, 0.5 or 1.5 sixteenths of D on each axis, so it averages
        // to zero.
        for (int k = 0; k < 3; k++)
            p->origin[k] += D * p->velocity[k] + D * (static_cast<float>(RandMod(4)) - 1.5f) / 16;
        float impact[3], normal[3];
        Collide(start, p->origin, impact, normal);
        // Marks the puff as expired. This loop removes records behind the current one, so the
        // marked puff stays linked until a later update.
        if (!IsZero(impact)) p->dietime = 0;
        p->alpha = AgeAlpha(p, t, 1);
        // Growth is per update and slows as the puff fades, from a sixteenth of a unit at full
        // alpha.
        p->size += p->alpha / 16;
        AddWind(p->origin, W);
        RemoveDeadAt(&p->next, t, ExpiredOrBadSize, false);
    }
    // Embers feel no gravity and bounce with their full speed. Puffs left by removals in this loop
    // go onto the smoke list, whose loop has already run, so they start moving at the next update.
    for (GlowParticle* p = lists[kEmbers]; p; p = p->next) {
        float step[3] = {D * p->velocity[0], D * p->velocity[1], D * p->velocity[2]};
        MoveAndBounce(p->origin, step, p->velocity, -2);
        p->alpha = AgeAlpha(p, t, 0.8f);
        AddWind(p->origin, W);
        RemoveDeadAt(&p->next, t, Expired, true);
    }
    for (GlowParticle* p = lists[kFountain]; p; p = p->next) {
        // The step is taken before gravity is applied, so this move uses the old velocity, while a
        // bounce works on the new one.
        float step[3] = {D * p->velocity[0], D * p->velocity[1], D * p->velocity[2]};
        p->velocity[2] -= 8 * G;
        MoveAndBounce(p->origin, step, p->velocity, -1.3f);
        p->alpha = AgeAlpha(p, t, 1);
        AddWind(p->origin, W);
        RemoveDeadAt(&p->next, t, Expired, false);
    }
    for (GlowParticle* p = lists[kSparks]; p; p = p->next) {
        float step[3] = {D * p->velocity[0], D * p->velocity[1], D * p->velocity[2]};
        // Mode 2 is set by type 1 trails, whose sparks fly without gravity.
        if (p->mode != 2) p->velocity[2] -= 8 * G;
        MoveAndBounce(p->origin, step, p->velocity, -1.5f);
        AddWind(p->origin, W);
        p->alpha = AgeAlpha(p, t, 1);
        RemoveDeadAt(&p->next, t, ExpiredOrBadSize, false);
    }
    for (GlowParticle* p = lists[kDebris]; p; p = p->next) {
        // Once at rest, a piece skips its own motion and the trace but still ages and expires.
        if (!p->resting) {
            float step[3] = {D * p->velocity[0], D * p->velocity[1], D * p->velocity[2]};
            p->velocity[2] -= G / 4;
            // Both conditions are needed: a slow piece in mid-air must keep falling until it
            // touches something.
            if (MoveAndBounce(p->origin, step, p->velocity, -0.1f) && Length(p->velocity) < 0.2f)
                p->resting = 1;
            AddWind(p->origin, W);
        }
        p->alpha = AgeAlpha(p, t, 1);
        RemoveDeadAt(&p->next, t, ExpiredOrBadSize, false);
    }
    for (GlowParticle* p = lists[kStreaks]; p; p = p->next) {
        if (p->mode == 1) p->velocity[2] -= 10 * G;
        float step[3] = {D * p->velocity[0], D * p->velocity[1], D * p->velocity[2]};
        if (MoveAndBounce(p->origin, step, p->velocity, -0.1f) && Length(p->velocity) < 0.2f) p->resting = 1;
        // Both ends share one velocity, so the second step is computed anew after the first end's
        // bounce may have changed it.
        float step2[3] = {D * p->velocity[0], D * p->velocity[1], D * p->velocity[2]};
        if (MoveAndBounce(p->origin2, step2, p->velocity, -0.1f) && Length(p->velocity) < 0.2f) p->resting = 1;
        p->alpha = AgeAlpha(p, t, 1);
        AddWind(p->origin, W);
        // Written out instead of calling RemoveDeadAt so that an odd size is reported before the
        // expiry test. The size is reported but does not by itself remove the streak.
        while (GlowParticle* r = p->next) {
            if (r->size > 200 || r->size < 0) Con_Write("bad particle %d\n", R_FloatToInt(r->size));
            if (!Expired(r, t)) break;
            p->next = r->next;
            PushFree(r);
        }
    }
}

// The fans of one list, as triangles of one batch: the same triangles a fan makes.
void DrawList(int list, bool spark_tail, float rim_scale, bool fixed_radius, bool rim_red) {
    const float* right = r_scene.right;
    const float* up = r_scene.up;
    // Rim points run backwards, and point 0 stands at both ends to close the circle: eight entries
    // make seven triangles.
    static const int kRim[8] = {0, 6, 5, 4, 3, 2, 1, 0};
    for (const GlowParticle* p = lists[list]; p; p = p->next) {
        // An expired record not yet removed must not flare up; clamp as a colour would be.
        float a = p->alpha < 0 ? 0 : (p->alpha > 1 ? 1 : p->alpha);
        // Colour is scaled by alpha here and again by the GL_SRC_ALPHA blend factor, so a record
        // at alpha 0.5 shows at a quarter of its brightness.
        float cr = p->color[0] * a, cg = p->color[1] * a, cb = p->color[2] * a;
        // The rim is drawn with alpha 0, so its colour does not show at the edge itself; it tints
        // the gradient between centre and edge.
        float rr = 0, rg = 0, rb = 0;
        if (rim_red) {
            rr = 0.25f;
        } else if (rim_scale != 0) {
            rr = cr * rim_scale, rg = cg * rim_scale, rb = cb * rim_scale;
        }
        float c[3] = {p->origin[0], p->origin[1], p->origin[2]};
        // Moves the rim but not the bright point, stretching the fan into a tail: at a speed of
        // 100 the rim's centre trails by 25 units.
        if (spark_tail)
            for (int k = 0; k < 3; k++) c[k] -= p->velocity[k] / 4;
        // Fountain drops use the fixed radius because they are emitted with speed 0, which gives
        // them size 0 and would collapse the fan to a point.
        float radius = fixed_radius ? 1 : p->size;
        float rim[8][3];
        for (int i = 0; i < 8; i++) {
            int k = kRim[i];
            for (int j = 0; j < 3; j++)
                rim[i][j] = c[j] + radius * (fan_cos[k] * right[j] + fan_sin[k] * up[j]);
        }
        for (int i = 0; i < 7; i++) {
            gl.Color4f(cr, cg, cb, a);
            gl.Vertex3f(p->origin[0], p->origin[1], p->origin[2]);
            gl.Color4f(rr, rg, rb, 0);
            gl.Vertex3f(rim[i][0], rim[i][1], rim[i][2]);
            gl.Vertex3f(rim[i + 1][0], rim[i + 1][1], rim[i + 1][2]);
        }
    }
}

void BuildTexture(const char* name, int kind, bool mipmap) {
    // Static because 64 KB is a lot for the stack. Each call rewrites every texel, so nothing
    // carries over from the texture before.
    static uint8_t rgba[128 * 128 * 4];
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            int d = static_cast<int>(std::sqrt(static_cast<double>((64 - x) * (64 - x) + (64 - y) * (64 - y))));
            int a;
            // Kind 0 is a disc, from 255 at the centre to 4 at distance 62 and 0 beyond. Kind 1
            // falls from 180 at the centre to 0 at the corner, where the distance truncates to 90.
            // The last shape depends on the row alone: 128 in the middle, 0 at the top.
            if (kind == 0)
                a = d < 63 ? 255 - 256 * d / 63 : 0;
            else if (kind == 1)
                a = 2 * (90 - d);
            else
                a = 2 * (64 - std::abs(y - 64));
            uint8_t* t = &rgba[(y * 128 + x) * 4];
            t[0] = t[1] = t[2] = 255;
            t[3] = static_cast<uint8_t>(a & 255);
        }
    if (kind != 0)
        for (int s = 0; s < 128; s++) {
            // Centres run from 3 to 124, so the offsets -3 to 2 stay within texels 0 to 126 and no
            // bounds check is needed.
            int cx = 3 + RandMod(122), cy = 3 + RandMod(122);
            for (int dy = -3; dy <= 2; dy++)
                for (int dx = -3; dx <= 2; dx++) {
                    uint8_t* t = &rgba[((cy + dy) * 128 + (cx + dx)) * 4];
                    // Each spot adds 5 at its centre and 1 at its far corner; overlapping spots
                    // add up.
                    int add = 5 - static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
                    t[3] = static_cast<uint8_t>((t[3] + add) & 255);
                }
        }
    char ident[kGLTextureNameSize];
    std::snprintf(ident, sizeof ident, "%s", name);
    GL_LoadTexture(ident, sizeof ident, 128, 128, rgba, mipmap ? 1 : 0, 1, 4);
}

}  // namespace

void R_Particles2BuildTextures() {
    BuildTexture("particlezz", 0, true);
    BuildTexture("smoke_part", 1, false);
    BuildTexture("trail_part", 2, false);
}

// Every record on the free list in pool order; only the ones taken since the last time are relinked.
void R_Particles2Clear() {
    // Records are relinked but not zeroed. The last one relinked points at the first untouched
    // record, which joins it to the part of the chain that is still intact.
    for (int i = 0; i < untouched_from; i++) pool[i].next = i + 1 < pool_size ? &pool[i + 1] : nullptr;
    untouched_from = 0;
    free_head = pool_size > 0 ? &pool[0] : nullptr;
    for (GlowParticle*& l : lists) l = nullptr;
    have_last_update = false;
}

void R_Particles2Init() {
    // Both 0 for no switch and -1 for a bad count fall through to the default size.
    int n = R_ParticleCountArg();
    if (n > 0) {
        Con_Write("Can't set custom amount of particles.\n");
        if (n < kMinGlowParticles) n = kMinGlowParticles;
    } else {
        // A bad count is reported once, by the first system's start-up.
        n = kDefaultGlowParticles;
    }
    pool = static_cast<GlowParticle*>(Hunk_AllocName(static_cast<int>(sizeof(GlowParticle)) * n, "particles-all"));
    std::memset(static_cast<void*>(pool), 0, sizeof(GlowParticle) * static_cast<size_t>(n));
    pool_size = n;
    // Must be set before R_Particles2Clear, which links just the records below this mark.
    untouched_from = n;  // fresh memory: linked from scratch
    for (int i = 0; i < 7; i++) {
        double a = i * 2 * 3.14159265358979323846 / 7;
        fan_cos[i] = static_cast<float>(std::cos(a));
        fan_sin[i] = static_cast<float>(std::sin(a));
    }
    R_Particles2Clear();
    R_Particles2BuildTextures();
}

// Registered with the renderer's names, so a dedicated server knows them too.
void R_Particles2RegisterNames() {
    Cvar_RegisterVariable(&r_particles);
    Cvar_RegisterVariable(&gl_trail);
    Cvar_RegisterVariable(&r_particle_dist);
}

// Drops the pointers without reading or writing the pool, so it can be called when that memory is
// no longer valid.
void R_Particles2Forget() {
    pool = nullptr;
    pool_size = 0;
    untouched_from = 0;
    free_head = nullptr;
    for (GlowParticle*& l : lists) l = nullptr;
    have_last_update = false;
}

int R_Particles2PoolSize() { return pool_size; }

int R_Particles2Count(int list) {
    if (list < 0 || list >= kListCount) return 0;
    int n = 0;
    // The bound on n ends the walk even if the links form a loop; the result is then pool_size +
    // 1.
    for (const GlowParticle* p = lists[list]; p && n <= pool_size; p = p->next) n++;
    return n;
}
const GlowParticle* R_Particles2List(int list) {
    return list >= 0 && list < kListCount ? lists[list] : nullptr;
}

// Returns how many records were made, which is fewer than count when the pool runs out and 0 for a
// count of zero or less.
int R_Particles2Emit(const float point[3], int32_t count, float speed, float life, int32_t kind,
                     const float colour[3]) {
    // Nothing is emitted while the keys go anywhere but the game. This includes the puffs of dying
    // embers.
    if (key_dest != key_game) return 0;
    const int list = ListOfKind(kind);
    if (list < 0 || !pool) return 0;
    const float t = static_cast<float>(Now());
    int emitted = 0;
    for (int32_t i = 0; i < count; i++) {
        GlowParticle* p = TakeFree();
        if (!p) break;
        // For kinds that keep this value, speed sets the size: 4 gives 2 to 5.92. Kinds 0 and 1
        // replace it with 1.
        p->size = speed * (0.5f + static_cast<float>(RandMod(50)) / 50);
        float impact[3], normal[3];
        switch (kind) {
            case 0:
            case 1: {
                p->size = 1;
                std::memcpy(p->origin, point, sizeof p->origin);
                // rand() % s needs s of at least 1.
                int s = R_FloatToInt(speed);
                if (s < 1) s = 1;
                // A speed of 300 gives -150 to 149 on each axis; a speed below 2 gives s = 1 and
                // no motion at all.
                for (float& v : p->velocity) v = static_cast<float>(RandMod(s) - s / 2);
                break;
            }
            case 2:
                for (int k = 0; k < 3; k++) p->origin[k] = point[k] + (6 * R_Frac() - 3);
                // Traces from the emission point to the scattered position, so a record that would
                // start behind a wall is placed on the wall instead.
                Collide(point, p->origin, impact, normal);
                if (!IsZero(impact)) std::memcpy(p->origin, impact, sizeof impact);
                for (float& v : p->velocity) v = 6 * R_Frac() - 3;
                break;
            case 3:
                for (int k = 0; k < 3; k++)
                    p->origin[k] = point[k] + static_cast<float>(RandMod(80) - 40) * speed / 25;
                Collide(point, p->origin, impact, normal);
                if (!IsZero(impact)) std::memcpy(p->origin, impact, sizeof impact);
                for (float& v : p->velocity) v = static_cast<float>(RandMod(40) - 20) * speed / 25;
                break;
            case 4:
                for (int k = 0; k < 3; k++)
                    p->origin[k] = point[k] + static_cast<float>(RandMod(30) - 15) / 2;
                Collide(point, p->origin, impact, normal);
                if (!IsZero(impact)) std::memcpy(p->origin, impact, sizeof impact);
                for (float& v : p->velocity) v = static_cast<float>(RandMod(40) - 20);
                break;
            default:
                std::memcpy(p->origin, point, sizeof p->origin);
                p->velocity[0] = static_cast<float>(RandMod(20) - 10);
                p->velocity[1] = static_cast<float>(RandMod(20) - 10);
                // Ranges from -15 to 4, so most drops start out falling.
                p->velocity[2] = static_cast<float>(RandMod(20) - 15);
                break;
        }
        p->resting = 0;
        p->birthtime = t;
        // Up to 0.96 seconds of random extra life keeps a burst from vanishing all at once.
        p->dietime = t + life + static_cast<float>(RandMod(25)) / 25;
        p->mode = 0;
        std::memcpy(p->color, colour, sizeof p->color);
        PushOn(p, list);
        emitted++;
    }
    return emitted;
}

// Any random shade is drawn once per call, so all records of one burst share it. An unknown kind
// returns before emitting.
void R_Particles2EmitPreset(const float point[3], int32_t count, float speed, float life, int32_t kind) {
    float c[3] = {0, 0, 0};
    switch (kind) {
        case 0:
        case 1:
            SetVec(c, 1, 0.5f, 0);
            break;
        case 2: {
            float x = static_cast<float>(RandMod(255)) / 255;
            SetVec(c, x, x, x);
            break;
        }
        case 3:
            SetVec(c, 1, 0.55f, 0);
            break;
        case 4:
            SetVec(c, static_cast<float>(RandMod(64)) / 256, 0, 0);
            break;
        case 5: {
            float x = static_cast<float>(RandMod(182)) / 255;
            SetVec(c, x, x, x);
            break;
        }
        default:
            return;
    }
    R_Particles2Emit(point, count, speed, life, kind, c);
}

// Two rings of sparks, up to 150 and 100 units of speed per axis, plus 20 embers that each leave a
// smoke puff when they go.
void R_Particles2Explosion(const float point[3]) {
    R_Particles2EmitPreset(point, 64, 300, 2, 0);
    R_Particles2EmitPreset(point, 32, 200, 2, 0);
    R_Particles2EmitPreset(point, 20, 25, 1, 3);
}
void R_Particles2BlueSparks(const float point[3]) {
    const float c[3] = {0, 0, 1};
    R_Particles2Emit(point, 128, 200, 2, 0, c);
}
void R_Particles2DimBlueSparks(const float point[3]) {
    const float c[3] = {0.4f, 0.4f, 0.9f};
    R_Particles2Emit(point, 3, 50, 2, 0, c);
}
void R_Particles2WhiteDebris(const float point[3]) {
    const float c[3] = {1, 1, 1};
    R_Particles2Emit(point, 8, 50, 2, 4, c);
}
void R_Particles2PaleBlueSparks(const float point[3]) {
    const float c[3] = {0.7f, 0.7f, 1};
    R_Particles2Emit(point, 12, 50, 2, 0, c);
}
void R_Particles2BigBlast(const float point[3]) {
    // Sparks are emitted first, so a small pool can be used up before the embers: with 512 records
    // free, none are left for them.
    R_Particles2EmitPreset(point, 1500, 1000, 10, 0);
    R_Particles2EmitPreset(point, 35, 55, 5, 3);
}
void R_Particles2GreyFlash(const float point[3]) {
    const float c[3] = {0.9f, 0.9f, 0.9f};
    // The random extra in R_Particles2Emit outweighs this life of 0.1, so the sparks last from 0.1
    // to 1.06 seconds.
    R_Particles2Emit(point, 256, 200, 0.1f, 0, c);
}
void R_Particles2Puff(const float point[3]) { R_Particles2EmitPreset(point, 1, 0.2f, 4, 2); }
void R_Particles2Fountain(const float point[3]) {
    const float c[3] = {1, 1, 1};
    R_Particles2Emit(point, 16, 0, 1, 5, c);
}

namespace {
// Drops the streak silently when no record is free. The velocity starts at zero, so a streak gets
// its motion from mode 1 gravity or from wind.
void StreakRecord(const float p1[3], const float p2[3], float dietime, float size, const float colour[3],
                  int mode) {
    GlowParticle* p = TakeFree();
    if (!p) return;
    std::memcpy(p->origin, p1, sizeof p->origin);
    std::memcpy(p->origin2, p2, sizeof p->origin2);
    std::memcpy(p->color, colour, sizeof p->color);
    SetVec(p->velocity, 0, 0, 0);
    p->dietime = dietime;
    p->birthtime = static_cast<float>(Now());
    p->size = size;
    p->resting = 0;
    p->mode = mode;
    PushOn(p, kStreaks);
}

float Distance(const float a[3], const float b[3]) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Length(d);
}
}  // namespace

void R_Particles2Trail(const float p1[3], const float p2[3], int32_t type, float life, float size,
                       const float colour[3]) {
    if (!pool || type < 0 || type > 5) return;
    const double t = Now();
    // Type 1 depends on the frame time, not the distance: a 0.02 second frame gives L = 0.1 and n
    // = 0.025, which still makes one record because the loop starts at 0.
    float L = type == 1 ? static_cast<float>(5 * (t - client_state.previous_time)) : Distance(p1, p2);
    // Also keeps n from being zero where it divides below.
    if (L == 0) return;
    // One record for every 4 units: a distance of 100 makes 25.
    float n = L / 4;
    // Type 4 is a single falling streak and stops there. Type 2 adds a streak that stays put and
    // halves its puffs: a distance of 100 gives n = 12.5, hence 13 records.
    if (type == 2 || type == 4) {
        if (free_head) StreakRecord(p1, p2, static_cast<float>(t + life + 0.1), 2, colour, type == 4 ? 1 : 0);
        if (type == 4) return;
        n /= 2;
    }
    const int list = type <= 1 ? kSparks : ListOfKind(type);
    // Each step takes a record, so the pool's end bounds even a huge or not-a-number length.
    for (int i = 0; static_cast<float>(i) < n; i++) {
        GlowParticle* p = TakeFree();
        if (!p) break;
        // Types 0 and 1 overwrite this, yet its three random draws are still used up.
        for (float& v : p->velocity) v = static_cast<float>(RandMod(16) - 8) / 2;
        if (type == 0) {
            // Sideways speeds run from -64 to 60, and the upward one from 0 to 124.
            SetVec(p->velocity, static_cast<float>(RandMod(32) * 4 - 64), static_cast<float>(RandMod(32) * 4 - 64),
                   static_cast<float>(RandMod(32) * 4));
        } else if (type == 1) {
            for (int k = 0; k < 3; k++)
                p->velocity[k] =
                    4 * (p1[k] - p2[k]) + std::sin(360 * R_Frac()) * static_cast<float>(RandMod(32) - 16);
        }
        p->size = size;
        p->mode = type == 1 ? 2 : 0;
        p->resting = 0;
        p->birthtime = static_cast<float>(t);
        p->dietime = static_cast<float>(t + life);
        std::memcpy(p->color, colour, sizeof p->color);
        for (int k = 0; k < 3; k++)
            p->origin[k] = p1[k] + static_cast<float>(i) * (p1[k] - p2[k]) / n +
                           static_cast<float>(RandMod(16) - 8) / 8;
        PushOn(p, list);
    }
}

void R_Particles2TrailKind(const float p1[3], const float p2[3], int32_t kind, float life, float size) {
    float c[3] = {0, 0, 0};
    switch (kind) {
        case 0:
        case 1:
            SetVec(c, 1, 0.5f, 0);
            break;
        case 2: {
            float v = 128 + static_cast<float>(RandMod(128)) / 128;
            SetVec(c, v, v, v);
            break;
        }
        case 3:
            SetVec(c, 1, 0.55f, 0);
            break;
        case 4:
            SetVec(c, 0.8f, 0, 0);
            break;
        case 5: {
            float x = static_cast<float>(RandMod(182)) / 255;
            SetVec(c, x, x, x);
            break;
        }
        default:
            return;
    }
    R_Particles2Trail(p1, p2, kind, life, size, c);
}

void R_Particles2Streak(const float p1[3], const float p2[3], float life, float size, const float colour[3]) {
    float L = Distance(p1, p2);
    // Streaks longer than 120 units are dropped; callers that need longer ones use
    // R_Particles2StreakLong, which has no such limit.
    if (!(L != 0) || L / 4 > 30) return;
    R_Particles2StreakLong(p1, p2, life, size, colour);
}

void R_Particles2StreakLong(const float p1[3], const float p2[3], float life, float size, const float colour[3]) {
    if (!pool || Distance(p1, p2) == 0) return;
    StreakRecord(p1, p2, static_cast<float>(Now() + life), size, colour, 0);
}

// Styles 2, 3, 5 and 6 end up as one falling streak each, since trail type 4 makes nothing else.
// Styles 7 to 10 go through R_Particles2Streak and vanish above its length limit. Unknown styles
// draw nothing.
void R_Particles2TrailStyle(const float p1[3], const float p2[3], int32_t style) {
    switch (style) {
        case 0:
            R_Particles2TrailKind(p1, p2, 3, 0.1f, 6);
            R_Particles2TrailKind(p1, p2, 2, 1, 1);
            break;
        case 1:
            R_Particles2TrailKind(p1, p2, 2, 1, 2);
            break;
        case 2:
            R_Particles2TrailKind(p1, p2, 4, 2, 3);
            break;
        case 3: {
            const float c[3] = {0, 1, 0};
            R_Particles2Trail(p1, p2, 4, 2, 2, c);
            break;
        }
        case 4:
            // Ignores p1: the debris bursts at the end point alone.
            R_Particles2EmitPreset(p2, 20, 1, 2, 4);
            break;
        case 5: {
            const float c[3] = {1, 0.85f, 0};
            R_Particles2Trail(p1, p2, 4, 2, 2, c);
            break;
        }
        case 6: {
            const float c[3] = {1, 0, 0.75f};
            R_Particles2Trail(p1, p2, 4, 2, 2, c);
            break;
        }
        case 7: {
            const float c[3] = {0.5f, 0.5f, 0.75f};
            R_Particles2Streak(p1, p2, 2.5f, 1.5f, c);
            break;
        }
        case 8: {
            const float c[3] = {1, 0.7f, 0.7f};
            R_Particles2Streak(p1, p2, 1, 1, c);
            break;
        }
        case 9: {
            const float c[3] = {0.5f, 0.1f, 0.1f};
            R_Particles2Streak(p1, p2, 3, 0.1f, c);
            break;
        }
        case 10: {
            const float c[3] = {1, 1, 1};
            R_Particles2Streak(p1, p2, 0.5f, 2, c);
            break;
        }
        case 11:
            R_Particles2TrailKind(p1, p2, 1, 0.5f, 1);
            break;
        case 12:
            R_Particles2TrailKind(p1, p2, 0, 0.5f, 0.5f);
            break;
        default:
            break;
    }
}

void R_Particles2Update() {
    const double t = Now(), t0 = client_state.previous_time;
    // While paused nothing moves or expires, but R_Particles2Frame still draws the records where
    // they are.
    if (client_state.paused || !pool) return;
    Update(t, t0);
}

void R_Particles2Draw() {
    if (!vid_gl_ready) return;
    // The vertices carry no texture coordinates, so texturing must be off for the plain colours to
    // show.
    gl.Disable(GL_TEXTURE_2D);
    gl.Begin(GL_TRIANGLES);
    DrawList(kSmoke, false, 0, false, false);
    DrawList(kDebris, false, 0, false, true);
    DrawList(kEmbers, false, 0, false, true);
    DrawList(kSparks, true, 0.5f, false, false);
    // OpenGL does not allow the blend function to change between Begin and End, so the batch has
    // to be closed first.
    gl.End();
    // Fountain drops cover what is behind them, while the lists above add light to it.
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Begin(GL_TRIANGLES);
    DrawList(kFountain, false, 0.5f, true, false);
    gl.End();
    gl.Enable(GL_TEXTURE_2D);
}

void R_Particles2Frame() {
    // At 0 the particles neither move nor draw, and expired ones keep their pool records until it
    // is switched on again.
    if (gl_particles.value == 0) return;
    const double t = Now();
    // Several scenes share one client time (two views a frame, mirrors, "timerefresh"): the
    // particles move once per client time.
    if (t != client_state.previous_time && !(have_last_update && last_update_time == t)) {
        have_last_update = true;
        last_update_time = t;
        R_Particles2Update();
    }
    // Comes after the update, so the simulation runs and frees records even without a GL context.
    if (!vid_gl_ready) return;
    // Fog would mix its own colour into each fan, and additive blending would then brighten the
    // scene with it.
    if (gl_fogenable.value != 0) gl.Disable(GL_FOG);
    // Depth is still tested but not written, so walls hide particles while overlapping fans do not
    // cut each other out.
    gl.DepthMask(0);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    R_Particles2Draw();
    // Puts back depth writes, blending, texture mode and fog for whatever is drawn next.
    gl.DepthMask(1);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_BLEND);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (gl_fogenable.value != 0) gl.Enable(GL_FOG);
}
