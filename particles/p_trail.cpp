// The per-frame emitters of moving and burning entities: trails filled along an entity's path,
// flames thrown along its facing, smoke, fields and swarms around it. Each call adds one or a few
// records; the timed ones share the entity's trail_time so that an entity gives at most one timed
// record a frame. Needs the pool, the client's world and clock and the entity records.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "particles/p_local.h"
#include "particles/p_spawn.h"
#include "particles/particles.h"
#include "render/services.h"

using namespace fx;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = kPi / 180;

float Now() { return static_cast<float>(R_ParticleTime()); }
// Only a mask of the form 2^n - 1 gives an even range from 0 to mask. Bits(8) is 0 or 8, and
// Bits(13) skips 2, 3, 6, 7, 10 and 11.
int Bits(int mask) { return Random_Int() & mask; }
// A whole number from -offset to mask - offset: Jit(15, 8) runs from -8 to 7, Jit(3, 2) from -2 to
// 1.
float Jit(int mask, int offset) { return static_cast<float>(Bits(mask) - offset); }

// The frame step of the effects; a longer stall counts as one second.
float FrameStep() {
    const double s = client_state.effect_step;
    // Written as a negated test so that a step that is not a number gives 0, just as zero and
    // negative steps do.
    if (!(s > 0)) return 0;
    return s > 1 ? 1.0f : static_cast<float>(s);
}

// ---- the shared timer and strength

bool TimerDue(const ClientEntity* e) { return e->trail_time < Now(); }
// Brings back a timer more than one second ahead, such as the 60 that R_FxFlySwarm puts in the
// same field or one left by a clock that went back. Without it the entity's flames would wait all
// that time.
void TimerClamp(ClientEntity* e) {
    if (e->trail_time > Now() + 1) e->trail_time = Now() + 0.01f;
}
void TimerSet(ClientEntity* e) { e->trail_time = Now() + 0.01f; }

// ---- the flame picks

void FlameColour(HazeParticle* r) {
    // Half the flames get the first colour, one in eight the blue and the remaining three in eight
    // the last. The order of the draws sets these odds.
    if (Bits(1)) SetRGB(r, 227, 151, 79);
    else if (Bits(1) && Bits(1)) SetRGB(r, 79, 151, 227);
    else SetRGB(r, 177, 105, 29);
}
// 25 half of the time, 40 and 60 a quarter each.
float FlameSize() {
    if (!Bits(1)) return 25;
    return Bits(1) ? 60.0f : 40.0f;
}
int32_t FlameType() { return Bits(1) ? HPT_FLAME : HPT_FLAME2; }
// Unit vector for the entity's pitch and yaw, where positive pitch points down. The angles are in
// degrees but yaw_offset is in radians. Pitch 0 with yaw 90 and no offset gives (0, 1, 0).
void Facing(const ClientEntity* e, float yaw_offset, float out[3]) {
    const float pitch = e->angles[0] * kDegToRad, yaw = e->angles[1] * kDegToRad + yaw_offset;
    out[0] = std::cos(pitch) * std::cos(yaw);
    out[1] = std::cos(pitch) * std::sin(yaw);
    out[2] = -std::sin(pitch);
}

void Set3(float out[3], float x, float y, float z) { out[0] = x, out[1] = y, out[2] = z; }

// Contents at a point; false when there is no world to ask.
bool ContentsAt(const float p[3], int* contents) { return PointContents(p, contents); }
bool LavaOrSky(int c) { return c == kContentsLava || c == kContentsSky; }

// The record a trail makes under water or another liquid in place of its own. The upward 20 only
// serves the first move, because the think gives HPT_BUBBLE a new velocity every time and releases
// the bubble once it reaches empty space.
void LiquidRecord(HazeParticle* r, const float p[3]) {
    r->gl_texture = R_ParticleTexture(PTEX_BUBBLE);
    SetRGB(r, 127, 127, 255);
    r->alpha = 200;
    r->size = static_cast<float>(1 + Bits(3));
    r->type = HPT_BUBBLE;
    SetLife(r, 10);
    std::memcpy(r->origin, p, sizeof r->origin);
    Set3(r->velocity, 0, 0, 20);
}

// ---- the direction tables of the fields and the swarm

struct Normals {
    float v[162][3];
    Normals() {
        // An even spiral over the sphere, with the first rows and the last row as given.
        for (int i = 0; i < 162; i++) {
            // Takes the middle of each of 162 equal slices of height, from 0.9938 down to -0.9938.
            // The poles are never reached, so r stays above zero.
            const float z = 1 - (2 * static_cast<float>(i) + 1) / 162;
            const float r = std::sqrt(1 - z * z);
            const float a = static_cast<float>(i) * 2.39996323f;
            Set3(v[i], r * std::cos(a), r * std::sin(a), z);
        }
        static const float given[6][3] = {{-0.525731f, 0, 0.850651f},       {-0.442863f, 0.238856f, 0.864188f},
                                          {-0.295242f, 0, 0.955423f},       {-0.309017f, 0.5f, 0.809017f},
                                          {-0.16246f, 0.262866f, 0.951056f}, {-0.688191f, -0.587785f, -0.425325f}};
        // Replaces rows 0 to 4 of the spiral, and the next line replaces row 161; the rows between
        // keep their computed values.
        for (int i = 0; i < 5; i++) std::memcpy(v[i], given[i], sizeof v[i]);
        std::memcpy(v[161], given[5], sizeof v[161]);
    }
};
// The table is built on the first call and shared by the swarm and both fields afterwards.
const Normals& VertexNormals() {
    static const Normals n;
    return n;
}

// Three entries for each of the 162 directions, shared by every entity, so all swarms and fields
// move by the same speeds.
float angular_speeds[486];

void FillSpeeds(int entries) {
    // A nonzero first entry marks the table as filled, so the first caller decides how many
    // entries get values. Any caller must cover the directions it uses: 384 entries serve the 128
    // of Field, and 486 serve all 162. Speeds run from 0 to 2.55.
    if (angular_speeds[0] != 0) return;
    for (int i = 0; i < entries; i++) angular_speeds[i] = static_cast<float>(Bits(255)) * 0.01f;
}

// A unit vector whose yaw and pitch turn at speeds of their own for each i, so the offsets circle
// smoothly with t and need no state kept between frames. i must stay below 162.
void Wobble(int i, float t, float out[3]) {
    const float a = angular_speeds[3 * i] * t, b = angular_speeds[3 * i + 1] * t;
    Set3(out, std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), -std::sin(b));
}

// ---- the spacing of bubble and fire trails

template <class Puff>
void SpacedTrail(ClientEntity* e, bool reset_on_jump, Puff puff) {
    const int m = Vec_ManhattanDistance(e->origin, e->prev_origin);
    // Fire trails start over when prev_origin has a zero x or the entity moved more than 10;
    // bubble trails need both. Starting over makes the two points equal, so the code below leaves
    // one puff and not a line across the jump.
    const bool reset = reset_on_jump ? (e->prev_origin[0] == 0 || m > 10) : (e->prev_origin[0] == 0 && m > 10);
    if (reset) std::memcpy(e->prev_origin, e->origin, sizeof e->prev_origin);
    const float* o = e->origin;
    const float* q = e->prev_origin;
    // The path is filled only when all three axes changed; a move along one or two axes gives a
    // single puff at the entity.
    if (o[0] != q[0] && o[1] != q[1] && o[2] != q[2]) {
        float mid[3], a[3], b[3];
        for (int k = 0; k < 3; k++) {
            mid[k] = (o[k] + q[k]) / 2;
            a[k] = (mid[k] + o[k]) / 2;
            b[k] = (mid[k] + q[k]) / 2;
        }
        // With an axis going from 10 to 14 the puffs land at 14, 12, 13 and 11. The old point gets
        // none here.
        puff(o);
        puff(mid);
        puff(a);
        puff(b);
    } else {
        puff(o);
    }
}

// ---- the timed single records

enum Gate : uint8_t { kTimer = 1, kStrength = 2, kLavaSky = 4 };

// Takes the record of a timed trail, or null when a gate refuses or the pool is empty; *liquid
// tells a lava-sky row to make the liquid record instead.
HazeParticle* TakeTimed(ClientEntity* e, int gates, const float p[3], bool* liquid) {
    *liquid = false;
    // All the gates come before the pool, so a refused trail takes no record. A record once taken
    // must be filled in by the caller.
    if ((gates & kTimer) && !TimerDue(e)) return nullptr;
    if ((gates & kStrength) && !(e->trail_strength > 0)) return nullptr;
    if (gates & kLavaSky) {
        int c = kContentsEmpty;
        // Without a world to ask, the trail is refused, as it is in lava and sky.
        if (!ContentsAt(p, &c) || LavaOrSky(c)) return nullptr;
        *liquid = !InAir(c);
    }
    return R_TakeParticle();
}
// Called after the record is filled, because callers take alpha from trail_strength before it
// drops. At 0.05 a record, a strength of 1 lasts for about twenty. An empty pool never gets here,
// so it costs neither time nor strength.
void Timed(ClientEntity* e, int gates) {
    if (gates & kTimer) TimerSet(e);
    if (gates & kStrength) e->trail_strength -= 0.05f;
}

// ---- the entity smoke

void EntitySmoke(const ClientEntity* e, float size, float alpha, bool small) {
    HazeParticle* r = R_TakeParticle();
    if (!r) return;
    SetRGB(r, 127, 127, 127);
    r->gl_texture = R_PickParticleTexture(PTK_SMOKE);
    // The life is only an upper bound: the think takes 128 alpha a second from HPT_TRAILSMOKE, so
    // even the densest entity smoke, at 127, is gone in about a second.
    SetLife(r, 10);
    r->type = HPT_TRAILSMOKE;
    r->size = size;
    r->alpha = alpha;
    if (small) Set3(r->scale, static_cast<float>(Bits(3)), static_cast<float>(Bits(3)), 1);
    std::memcpy(r->origin, e->origin, sizeof r->origin);
    // Sideways speeds are even numbers from -16 to 14, and the rise is 0 to 15.
    Set3(r->velocity, static_cast<float>(Bits(15) * 2 - 16), static_cast<float>(Bits(15) * 2 - 16),
         static_cast<float>(Bits(15)));
}

// ---- the flames

// A flame record at the entity's origin under the clamped timer; null when nothing is due.
HazeParticle* TakeFlame(ClientEntity* e) {
    // Clamping comes first so that a timer far ahead cannot block flames for long; a clamped timer
    // is due again 0.01 later. The timer is set only after a record was obtained, so an empty pool
    // leaves the entity due.
    TimerClamp(e);
    if (!TimerDue(e)) return nullptr;
    HazeParticle* r = R_TakeParticle();
    if (!r) return nullptr;
    TimerSet(e);
    std::memcpy(r->origin, e->origin, sizeof r->origin);
    r->additive = 1;
    return r;
}

int FireOrSmokeTexture() { return R_ParticleTexture(Bits(1) ? PTEX_FIRE : PTEX_SMOKE1); }

void FallingFlameVelocity(HazeParticle* r) {
    // Falls at 200 or 208, as the mask 8 leaves just those two values.
    Set3(r->velocity, Jit(3, 2), Jit(3, 2), static_cast<float>(-200 - Bits(8)));
}

// Fills in everything but the origin, which the caller must have set. Alpha of 128 or 250 at 64 a
// second ends the flame after about two to four seconds, long before its life of 80.
void WhiteFlameRecord(HazeParticle* r) {
    r->gl_texture = R_PickParticleTexture(PTK_SMOKE);
    if (Bits(1)) SetRGB(r, 250, 250, 250); else SetRGB(r, 79, 151, 227);
    r->size = 32;
    if (Bits(1)) r->size = Bits(1) ? 60.0f : 40.0f;
    r->alpha = Bits(1) ? 128.0f : 250.0f;
    SetLife(r, 80);
    r->type = FlameType();
    r->bounce = 1;
    r->additive = 1;
    FallingFlameVelocity(r);
}

// Must run last, since it replaces the height, and for an entity with a nonzero frame also the
// size, type and velocity. The x and y already chosen are kept.
void Lower(HazeParticle* r, const ClientEntity* e, int lowered) {
    if (!lowered) return;
    r->origin[2] = e->origin[2] - 2;
    if (e->frame != 0) {
        r->size = 30;
        r->type = HPT_FLAME2;
        Set3(r->velocity, Jit(7, 4), Jit(7, 4), 0);
    }
}

// The rising flames of the flame trail and the blue fire.
void RisingFlame(ClientEntity* e, int lowered, int red, int green, int blue, float size, float life) {
    HazeParticle* r = TakeFlame(e);
    if (!r) return;
    r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
    SetRGB(r, red, green, blue);
    r->size = size;
    r->alpha = 128;
    SetLife(r, life);
    r->type = HPT_FLAME;
    Set3(r->velocity, Jit(3, 2), Jit(3, 2), 0);
    // Starts 4 above the entity, unless Lower then puts the flame 2 below it.
    r->origin[2] += 4;
    Lower(r, e, lowered);
}

}  // namespace

// ---------------------------------------------------------------- bursts, fields and the swarm

void R_FxBubbleBurst(ClientEntity* e) {
    const float* o = e->origin;
    for (int i = -16; i <= 8; i += 8)
        for (int j = -16; j <= 8; j += 8)
            for (int k = 0; k <= 24; k += 8) {
                HazeParticle* r = R_TakeParticle();
                // The burst is a grid of 4 by 4 by 4 records; when the pool runs dry the rest of
                // the grid is dropped and what was made stays.
                if (!r) return;
                r->gl_texture = R_ParticleTexture(PTEX_BUBBLE);
                SetRGB(r, 150 + Random_Int() % 6, 150 + Random_Int() % 6, 150 + Random_Int() % 6);
                r->size = 2;
                r->alpha = 200;
                SetLife(r, 0.2f + 0.02f * static_cast<float>(Bits(7)));
                r->bounce = 1;
                r->type = HPT_SLOWFALL;
                // A shift of 0 to 3 in cells 8 wide keeps the grid from showing while each bubble
                // stays in its own cell.
                Set3(r->origin, o[0] + static_cast<float>(i + Bits(3)), o[1] + static_cast<float>(j + Bits(3)),
                     o[2] + static_cast<float>(k + Bits(3)));
                float d[3] = {8.0f * static_cast<float>(j), 8.0f * static_cast<float>(i), 8.0f * static_cast<float>(k)};
                Vec_Normalize(d);
                // Speeds of 50 to 113 along the normalized direction, so distance from the middle
                // of the grid does not change how fast a bubble flies.
                const float speed = static_cast<float>(Bits(63) + 50);
                Set3(r->velocity, d[0] * speed, d[1] * speed, d[2] * speed);
            }
}

void R_FxFlySwarm(ClientEntity* e) {
    const float t = Now();
    int start;
    // trail_time is the end of a 60 second cycle. When it has passed a new cycle begins now;
    // otherwise the start is worked back from it, so nothing else has to be stored on the entity.
    if (e->trail_time < t) {
        start = R_FloatToInt(t);
        e->trail_time = t + 60;
    } else {
        start = R_FloatToInt(e->trail_time - 60);
    }
    const int a = R_FloatToInt(t - static_cast<float>(start));
    int level;
    if (a < 20) {
        // The swarm builds up over the first 20 seconds. Ten seconds in, level is 81 and n is 8,
        // and the loop, which goes by twos, makes four flies.
        level = a * 162 / 20;
    } else {
        const int r = R_FloatToInt(e->trail_time - t);
        level = r < 20000 ? r * 162 / 20 : 162;
    }
    int n = R_FloatToInt(0.1f * static_cast<float>(level));
    if (n > 162) n = 162;
    FillSpeeds(486);
    const Normals& normals = VertexNormals();
    for (int i = 0; i < n; i += 2) {
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        float f[3];
        Wobble(i, t, f);
        // Swings between -64 and 64, so each fly passes through the entity and out on the opposite
        // side, with i setting it out of step with the others.
        const float h = 64 * std::sin(static_cast<float>(i) + t);
        for (int k = 0; k < 3; k++) r->origin[k] = e->origin[k] + h * normals.v[i][k] + 32 * f[k];
        // Positions are worked out afresh from t on each call, so a fly needs to last only until
        // the next one.
        SetLife(r, 0.01f);
        SetRGB(r, 155, 100, 100);
        r->size = 1;
        r->alpha = 200;
        r->gl_texture = R_PickParticleTexture(PTK_FLIES);
        r->type = HPT_PERSIST;
    }
}

namespace {
template <class Fill>
void Field(const ClientEntity* e, Fill fill) {
    FillSpeeds(384);
    const float t = Now();
    const Normals& normals = VertexNormals();
    for (int i = 0; i < 128; i++) {
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        float f[3];
        Wobble(i, t, f);
        // A shell of 64 around the entity with a wobble of 16, which keeps each point between 48
        // and 80 from it.
        for (int k = 0; k < 3; k++) r->origin[k] = e->origin[k] + 64 * normals.v[i][k] + 16 * f[k];
        r->alpha = 200;
        r->type = HPT_PERSIST;
        // Runs last, so it may override what is set above. It has to supply size, life and
        // texture, which Field leaves alone.
        fill(r);
    }
}
}  // namespace

void R_FxBrightField(ClientEntity* e) {
    Field(e, [](HazeParticle* r) {
        r->size = 2;
        SetLife(r, 0.01f);
        r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
        SetRGB(r, 255, 243, 27);
        r->additive = 1;
    });
}

void R_FxSmokeField(ClientEntity* e) {
    Field(e, [](HazeParticle* r) {
        r->size = 12;
        SetLife(r, 0.1f);
        // Two draws, each on its own: the second replaces whatever the first chose.
        int slot = PTEX_SMOKE1;
        if (Bits(1)) slot = PTEX_SMOKE2;
        // Half of the records end up with the plain particle texture and a quarter with each smoke
        // texture.
        if (Bits(1)) slot = PTEX_PARTICLE;
        r->gl_texture = R_ParticleTexture(slot);
    });
}

// ---------------------------------------------------------------- trails along the path

void R_FxBubbleTrail(ClientEntity* e, int unused) {
    (void)unused;
    if (!e) return;
    SpacedTrail(e, false, [](const float* p) { R_FxBubblePuff(p); });
    R_AddWhiteFlare(e->origin, 100, 0, 20);
}

void R_FxFireTrail(ClientEntity* e, int unused) {
    (void)unused;
    // Passing true makes a jump of more than 10 start over, so a fast or teleported entity does
    // not scatter fire along the gap.
    SpacedTrail(e, true, [](const float* p) { R_FxFirePuff(p, 0); });
}

// Uses no timer: each call makes one record, and SpacedTrail may call it four times for one entity
// in a frame.
void R_FxFirePuff(const float p[3], int unused) {
    (void)unused;
    HazeParticle* r = R_TakeParticle();
    if (!r) return;
    SetLife(r, 5);
    SetRGB(r, 227, 151, 79);
    r->alpha = 128;
    r->size = 10;
    r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
    r->type = HPT_FLAME;
    r->additive = 1;
    // A spin step of about -5 to 5, so neighbouring puffs turn differently.
    r->spinstep = R_FloatToInt(10 * R_Frac() - 5);
    Set3(r->velocity, Jit(3, 2), Jit(3, 2), 0);
    Set3(r->origin, p[0], p[1], p[2] + 4);
}

void R_FxGrenadeTrail(float from[3], const float to[3], ClientEntity* e) {
    // trail_strength only switches this trail on or off; unlike the timed trails it does not use
    // any up, nor does it touch trail_time.
    if (!(e->trail_strength > 0)) return;
    int contents = kContentsEmpty;
    // Contents are read once, at the starting point, and decide between smoke and bubbles for
    // every record of this call.
    if (!ContentsAt(from, &contents) || LavaOrSky(contents)) return;
    const bool in_air = InAir(contents);
    // Points from the end of the path back past its start, so the stepping below moves away from
    // to. from is the caller's array and comes back moved.
    float d[3] = {from[0] - to[0], from[1] - to[1], from[2] - to[2]};
    Vec_Normalize(d);
    const float step = FrameStep();
    // The count follows the frame step: 0.016 gives one record, 0.5 gives two, the cap of 1 gives
    // three and a step of 0 gives none.
    for (int k = 0; 3 * step > static_cast<float>(k); k++) {
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        for (int a = 0; a < 3; a++) from[a] += (1 + 2 * R_Frac()) * d[a];
        if (!in_air) {
            LiquidRecord(r, from);
            continue;
        }
        std::memcpy(r->origin, from, sizeof r->origin);
        SetLife(r, 10);
        const uint8_t shade = R_LowByte(cl_grenclassic.value);
        SetRGB(r, shade, shade, shade);
        r->alpha = 250;
        r->alphamax = 20;
        r->size = 8;
        r->gl_texture = R_PickParticleTexture(PTK_SMOKE);
        // The think takes 256 alpha a second from this type and grows it by 16, so the puff lasts
        // a little under a second.
        r->type = HPT_PUFFGROW;
        r->bounce = 1;
        Set3(r->velocity, Jit(15, 8), Jit(15, 8), Jit(31, 7));
        if (e->native_effect == 48) {
            // HPT_DYING keeps only 0.4 of alpha per think, so 250 goes to 100, then 40: a brief
            // flash. The first stretch is chosen half of the time, the other two a quarter each.
            r->type = HPT_DYING;
            if (Bits(1)) Set3(r->scale, 1, 60, 1);
            else if (Bits(1)) Set3(r->scale, 60, 0, 0);
            else Set3(r->scale, 0, 0, 60);
        }
    }
}

void R_FxRingTrail(const float p[3], const float unused[3], ClientEntity* e) {
    (void)unused;
    bool liquid;
    HazeParticle* r = TakeTimed(e, kTimer | kStrength | kLavaSky, p, &liquid);
    if (!r) return;
    if (liquid) {
        LiquidRecord(r, p);
    } else {
        r->gl_texture = R_ParticleTexture(PTEX_CIRCLE);
        SetRGB(r, 187, 187, 187);
        r->size = 2;
        // Each ring is fainter than the last as the strength runs down: 28 at a strength of 1,
        // then 26.6.
        r->alpha = 28 * e->trail_strength;
        SetLife(r, 10);
        r->type = HPT_FADE;
        std::memcpy(r->origin, p, sizeof r->origin);
    }
    // Reached by the bubble as well as the ring, so a trail under water uses up time and strength
    // at the same rate.
    Timed(e, kTimer | kStrength);
}

void R_FxSmokeTrail(const float p[3], const float unused[3], ClientEntity* e, int variant) {
    (void)unused;
    bool liquid;
    HazeParticle* r = TakeTimed(e, kTimer | kStrength | kLavaSky, p, &liquid);
    if (!r) return;
    if (liquid) {
        LiquidRecord(r, p);
    } else {
        r->gl_texture = R_PickParticleTexture(PTK_SMOKE);
        SetRGB(r, 0, 0, 0);
        r->size = 12;
        r->alpha = 28 * e->trail_strength;
        SetLife(r, 10);
        // Both types move quite differently in the think: HPT_SPARK falls and fades by two group
        // rules at once, while HPT_SNOW keeps getting a new sideways drift.
        r->type = variant == 1 ? HPT_SPARK : HPT_SNOW;
        // Starts black and is brightened two steps per think, while it grows and loses 160 alpha a
        // second on top of what its type takes.
        r->behaviour = HPB_GLOWFADE;
        std::memcpy(r->origin, p, sizeof r->origin);
        Set3(r->velocity, Jit(15, 8), Jit(15, 8), static_cast<float>(Bits(31) + 15));
    }
    Timed(e, kTimer | kStrength);
}

void R_FxBloodTrail(const float p[3], const float unused[3], ClientEntity* e) {
    (void)unused;
    bool liquid;
    // Only the timer gates this trail, so liquid stays false and the contents at the point are
    // never asked.
    HazeParticle* r = TakeTimed(e, kTimer, p, &liquid);
    if (!r) return;
    r->gl_texture = R_ParticleTexture(PTEX_BLOOD);
    SetPal(r, 68 + Bits(3));
    r->size = 4;
    r->alpha = 200;
    SetLife(r, 10);
    r->type = HPT_FALL;
    // Sheds a debris chip on each think while the drop falls; alpha of 200 at 128 a second keeps
    // that up for about a second and a half.
    r->behaviour = HPB_CHIPS;
    for (int k = 0; k < 3; k++) r->origin[k] = p[k] + Jit(3, 2);
    Set3(r->velocity, Jit(15, 8), Jit(15, 8), Jit(15, 8));
    Timed(e, kTimer);
}

void R_FxPaletteTrail(const float from[3], const float to[3], ClientEntity* e, uint8_t colour) {
    bool liquid;
    HazeParticle* r = TakeTimed(e, kTimer, from, &liquid);
    if (!r) return;
    r->gl_texture = R_PickParticleTexture(PTK_LIGHTSMOKE);
    SetPal(r, colour);
    r->size = static_cast<float>(8 + Bits(3));
    r->alpha = 200;
    SetLife(r, 0.3f);
    r->behaviour = HPB_DIM;
    r->additive = 1;
    std::memcpy(r->origin, from, sizeof r->origin);
    const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    // Thrown sideways to the path, to one side or the other.
    if (Bits(1)) Set3(r->velocity, -5 * d[1], 5 * d[0], d[2]);
    else Set3(r->velocity, 5 * d[1], -5 * d[0], d[2]);
    Timed(e, kTimer);
}

void R_FxPaletteSparkTrail(const float from[3], const float to[3], ClientEntity* e, uint8_t colour) {
    // Equal points would give the spark no velocity, so nothing is made and the timer is left
    // alone.
    if (!e || Vec_Equal(from, to)) return;
    bool liquid;
    HazeParticle* r = TakeTimed(e, kTimer, from, &liquid);
    if (!r) return;
    r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
    SetPal(r, colour);
    // The mask 13 allows only 0, 1, 4, 5, 8, 9, 12 and 13.
    r->size = static_cast<float>(Bits(13));
    r->alpha = 180;
    SetLife(r, 0.3f);
    if (100 * R_Frac() < 50) r->behaviour = HPB_GREENSPARKS;
    r->additive = 1;
    std::memcpy(r->origin, from, sizeof r->origin);
    for (int k = 0; k < 3; k++) r->velocity[k] = 10 * (to[k] - from[k]);
    Timed(e, kTimer);
}

void R_FxBoltTrail(const float p[3], const float unused[3], ClientEntity* e) {
    (void)unused;
    bool liquid;
    HazeParticle* r = TakeTimed(e, kTimer, p, &liquid);
    if (!r) return;
    r->gl_texture = R_ParticleTexture(PTEX_BOLT);
    SetRGB(r, 187, 115, 159);
    r->size = 12;
    r->alpha = 200;
    SetLife(r, 0.6f);
    // This type gets a new sideways drift from the think at its jitter times, loses 256 alpha a
    // second and is released on entering liquid.
    r->type = HPT_SMOKE;
    r->additive = 1;
    for (int k = 0; k < 3; k++) r->origin[k] = p[k] + Jit(3, 2);
    Set3(r->velocity, Jit(15, 8), Jit(15, 8), Jit(15, 8));
    Timed(e, kTimer);
}

// ---------------------------------------------------------------- smoke of the entity

void R_FxEntitySmoke(ClientEntity* e) {
    // Adding 16 before the mask only turns the range round, so sizes still run from 0 to 31. A
    // size of 0 is no trouble, as the think grows this type before it tests for gone.
    const float size = static_cast<float>((Random_Int() + 16) & 31);
    EntitySmoke(e, size, static_cast<float>(Bits(63)), false);
}
void R_FxEntitySmokeSmall(ClientEntity* e) {
    const float size = static_cast<float>((Random_Int() + 1) & 7);
    EntitySmoke(e, size, static_cast<float>(Bits(63)), true);
}
void R_FxEntitySmokeDense(ClientEntity* e) {
    const float size = static_cast<float>(Bits(31));
    // Differs from the plain entity smoke in alpha, which goes up to 127 here and not 63.
    EntitySmoke(e, size, static_cast<float>(Bits(127)), false);
}

// ---------------------------------------------------------------- flames

void R_FxTorchFlame(ClientEntity* e, int unused) {
    (void)unused;
    HazeParticle* r = TakeFlame(e);
    if (!r) return;
    r->gl_texture = FireOrSmokeTexture();
    FlameColour(r);
    r->size = FlameSize();
    r->alpha = 128;
    SetLife(r, 20);
    r->type = FlameType();
    // With a bounce of 1 the think removes just the speed into a wall, so the flame spreads along
    // it and does not spring back.
    r->bounce = 1;
    float f[3];
    Facing(e, 0, f);
    Set3(r->velocity, 160 * f[0], 160 * f[1], 160 * f[2]);
}

void R_FxSmallFlame(ClientEntity* e, int unused) {
    (void)unused;
    HazeParticle* r = TakeFlame(e);
    if (!r) return;
    r->gl_texture = FireOrSmokeTexture();
    FlameColour(r);
    r->size = 5;
    // 5 half of the time, 6 and 8 a quarter each.
    if (Bits(1)) r->size = Bits(1) ? 8.0f : 6.0f;
    r->alpha = 128;
    SetLife(r, 20);
    r->type = FlameType();
    r->bounce = 1;
    float f[3];
    Facing(e, 0, f);
    Set3(r->velocity, 16 * f[0], 16 * f[1], 16 * f[2]);
}

void R_FxBlueFlame(ClientEntity* e, int unused) {
    (void)unused;
    // Takes its record directly and not through TakeFlame, so it ignores the shared timer and
    // gives one flame on each call.
    HazeParticle* r = R_TakeParticle();
    if (!r) return;
    std::memcpy(r->origin, e->origin, sizeof r->origin);
    r->additive = 1;
    r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
    SetRGB(r, 79, 151, 227);
    r->size = static_cast<float>(7 + Bits(31));
    r->alpha = 128;
    const float s = Bits(1) ? 2.0f : 1.0f;
    r->scale[0] = r->scale[1] = s;
    SetLife(r, 5);
    r->type = FlameType();
    float f[3];
    Facing(e, 0, f);
    // Negative, so the flame leaves opposite to the entity's facing, at a speed of 20 to 640.
    const float speed = -20.0f * static_cast<float>(1 + Bits(31));
    Set3(r->velocity, speed * f[0], speed * f[1], speed * f[2]);
}

void R_FxFadingFlame(ClientEntity* e, int unused) {
    (void)unused;
    HazeParticle* r = TakeFlame(e);
    if (!r) return;
    r->gl_texture = R_ParticleTexture(PTEX_RAIN);
    FlameColour(r);
    if (Bits(1))
        for (uint8_t& c : r->color) c = static_cast<uint8_t>((Random_Int() + 10) & 129);
    r->size = FlameSize();
    r->alpha = 128;
    SetLife(r, 20);
    // This type loses 256 alpha a second and grows by 16, so alpha of 128 lasts half a second and
    // the life of 20 is not reached.
    r->type = HPT_PUFF2;
    // The phase grows by 100 a second and wraps at 360, worked out in double so that a long
    // running clock keeps its precision.
    const float w = AngleQuantize(static_cast<float>(std::fmod(100.0 * R_ParticleTime(), 360.0)));
    float f[3];
    // Sweeps the jet from side to side by up to 5 radians, one full swing for every 180 of phase,
    // or 1.8 seconds. At a phase of 45 the sine is 1 and the offset is the full 5.
    Facing(e, 5 * std::sin(kPi * w / 90), f);
    Set3(r->velocity, 160 * f[0], 160 * f[1], 160 * f[2]);
}

void R_FxFlame(ClientEntity* e, int unused) {
    (void)unused;
    HazeParticle* r = TakeFlame(e);
    if (!r) return;
    r->gl_texture = R_PickParticleTexture(PTK_FIREMIX);
    FlameColour(r);
    r->size = FlameSize();
    r->alpha = 128;
    SetLife(r, 20);
    r->type = FlameType();
    r->bounce = 1;
    FallingFlameVelocity(r);
}

void R_FxWhiteFlame(ClientEntity* e, int unused) {
    (void)unused;
    // TakeFlame supplies the origin that WhiteFlameRecord needs, and limits the entity to its
    // timer.
    HazeParticle* r = TakeFlame(e);
    if (!r) return;
    WhiteFlameRecord(r);
}

void R_FxFlameJet(const float point[3]) {
    // There is no entity here and so no timer: each call makes one flame, and the caller sets the
    // rate.
    HazeParticle* r = R_TakeParticle();
    if (!r) return;
    std::memcpy(r->origin, point, sizeof r->origin);
    WhiteFlameRecord(r);
}

// Shares the entity's timer with R_FxBlueFire, so calling both in one frame gives one flame, from
// whichever came first.
void R_FxFlameTrail(ClientEntity* e, int lowered) { RisingFlame(e, lowered, 227, 151, 79, 90, 10); }

void R_FxBlueFire(ClientEntity* e, int lowered) { RisingFlame(e, lowered, 79, 151, 227, 10, 5); }

void R_FxEmberTrail(ClientEntity* e, int lowered) {
    HazeParticle* r = R_TakeParticle();
    if (!r) return;
    r->gl_texture = R_PickParticleTexture(PTK_FIREMIX);
    SetRGB(r, 227, 151, 79);
    // At a shrink of 2 a second an ember of size 1 lasts half a second; from size 4 up the fading
    // of alpha ends it first, after about two seconds.
    r->size = static_cast<float>(1 + Bits(7));
    r->alpha = 128;
    SetLife(r, 5);
    r->type = HPT_FLAME;
    r->additive = 1;
    Set3(r->velocity, Jit(3, 2), Jit(3, 2), Jit(3, 2));
    for (int k = 0; k < 3; k++) r->origin[k] = e->origin[k] + Jit(3, 2);
    // When lowered, this replaces the random height chosen just above, while the random x and y
    // remain.
    Lower(r, e, lowered);
}
