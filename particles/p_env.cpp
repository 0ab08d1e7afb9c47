// Weather and scenery spawners of the first particle system: snow, sparkle, smoke, steam and
// rain filling a box from its top, snow, rain and meteors dropped from sky surfaces, and the
// fire, flame, smoke and ring clusters of a map's static emitters. Needs the pool and the
// particle texture slots.
#include <cstdint>

#include "core/random.h"
#include "particles/p_local.h"
#include "particles/p_spawn.h"
#include "particles/particles.h"

using namespace fx;

namespace {

int Rand() { return Random_Int(); }
bool Coin() { return (Random_Int() & 1) != 0; }

// Spreads and sizes come from a map's emitter scale; bounded so that the masks below cannot
// overflow.
int32_t Spread(float v) {
    // R_FloatToInt turns NaN into 0 and saturates out-of-range values, so the clamp sees a valid
    // integer for whatever scale a map gives. At the limit of 16777216 the mask 2 f + 1 is
    // 33554433, well inside 32 bits.
    int32_t n = R_FloatToInt(v);
    constexpr int32_t kLimit = 1 << 24;
    return n < -kLimit ? -kLimit : n > kLimit ? kLimit : n;
}
// (rand() & (2 f + 1)) - f: an offset within f either side.
float Around(int32_t f) { return static_cast<float>((Rand() & (2 * f + 1)) - f); }

// ---- box effects: each record at a random point of the box's top

enum : int8_t { kBoxTexRow, kBoxTexSmoke12, kBoxTexSteam };

const Group kSnowBox = {.tex = Kind(PTK_SNOW), .col = White(), .size = U(1, 3), .alpha = C(220),
                        .life = C(10), .type = HPT_SNOW, .additive = 1,
                        .vel = XYZ(C(0), C(0), C(-50))};
// The draw code reads a zero scale component as 1 once another component is non-zero, so x and y
// keep the plain size and only z is stretched into a drop.
const Group kRainBox = {.tex = Slot(PTEX_PARTICLE), .col = White(), .size = M(3, 1),
                        .alpha = C(200), .life = C(10), .type = HPT_RAIN,
                        .vel = XYZ(C(0), C(0), C(-400)), .scale = XYZ(C(0), C(0), C(100))};
// Everything thrown shares the HPT_SNOW type, smoke and steam included. FillBox must be called
// with thrown set for these groups, since neither life nor velocity is filled in here.
constexpr Group Thrown(Tex tex, Col col, Val size, int32_t additive) {
    // The life, 10 (rand() & 3), is set with the throw.
    return {.tex = tex, .col = col, .size = size, .alpha = M(8, 201), .type = HPT_SNOW, .additive = additive};
}

// Spawns up to count records and stops early, without an error, when no record can be had; a count
// of 0 or less does nothing. The group gives the common look, and the flags then overwrite
// texture, colour, life and velocity on the filled record.
void FillBox(const Group& g, const float mins[3], const float maxs[3], int32_t count,
             int texture_mode, bool sparkle, bool thrown, float drift) {
    // Only the height matters: x and y are overwritten at the end of each pass, and mins[2] is
    // never read.
    const float top[3] = {0, 0, maxs[2] - 10};
    Ctx c{top};
    for (int32_t i = 0; i < count; i++) {
        HazeParticle* r = Fill(g, c);
        if (!r) return;
        if (texture_mode == kBoxTexSmoke12) {
            r->gl_texture = R_ParticleTexture(Coin() ? PTEX_SMOKE2 : PTEX_SMOKE1);
        } else if (texture_mode == kBoxTexSteam) {
            // Later coins override earlier ones, so the odds are uneven: PTEX_PARTICLE 1/2,
            // PTEX_SMOKE3 1/4, and PTEX_SMOKE2 and PTEX_SMOKE1 1/8 each.
            int slot = PTEX_SMOKE1;
            if (Coin()) slot = PTEX_SMOKE2;
            if (Coin()) slot = PTEX_SMOKE3;
            if (Coin()) slot = PTEX_PARTICLE;
            r->gl_texture = R_ParticleTexture(slot);
        }
        // The mask 30 clears the lowest bit, leaving even values from 0 to 30 per channel: dim
        // tints, each channel drawn separately.
        if (sparkle) SetRGB(r, (Rand() + 215) & 30, (Rand() + 215) & 30, (Rand() + 215) & 30);
        if (thrown) {
            // The life is 0, 10, 20 or 30, so about one record in four starts with none.
            SetLife(r, static_cast<float>(10 * (Rand() & 3)));
            // The snow drift replaces x and y at the first think: these act for one frame.
            r->velocity[0] = static_cast<float>(((50 - Rand()) & 50) * 90) + drift;
            // The mask 50 lets through only 0, 2, 16, 18, 32, 34, 48 and 50, so the product runs
            // from 0 to 4500 before drift. A drift of -1140 shifts that to -1140..3360, which lets
            // some records go the other way.
            r->velocity[1] = static_cast<float>(((50 - Rand()) & 50) * 90) + drift;
            // Masking with 75 gives 0 to 75 and never a negative number, so a thrown record starts
            // level or rising.
            r->velocity[2] = static_cast<float>((25 - Rand()) & 75);
        }
        // The fraction runs from 0 to 2047/2048, so mins can be hit but maxs cannot: a side of 512
        // gives offsets 0 to 511.75 in steps of 0.25.
        for (int k = 0; k < 2; k++)
            r->origin[k] = mins[k] + static_cast<float>(Rand() & 2047) * (maxs[k] - mins[k]) / 2048;
    }
}

// ---- static effects

// 7 s, or 10 s, or 15 s; with the extra 5 below 255 where the member asks for it.
float ClusterSize(float s, bool plus5) {
    // Half the records get 7 s, a quarter 10 s and a quarter 15 s.
    float size = 7 * s;
    if (Coin()) {
        size = 10 * s;
        if (Coin()) size = 15 * s;
    }
    // With s = 1 the sizes become 12, 15 or 20. A scale of 0 still gives 5, which keeps the record
    // from being skipped by the draw as sizeless.
    if (plus5 && size < 255) size += 5;
    return size;
}

// Orange half the time; otherwise blue when two more coins both come up, else brown.
void FireColour(HazeParticle* r, const uint8_t blue[3], const uint8_t brown[3]) {
    if (Coin()) {
        SetRGB(r, 227, 151, 79);
        return;
    }
    // Both coins are drawn before the test, so && cannot skip the second draw. Overall that makes
    // orange 1/2, brown 3/8 and blue 1/8.
    const bool a = Coin();
    const bool b = Coin();
    const uint8_t* c = a && b ? blue : brown;
    SetRGB(r, c[0], c[1], c[2]);
}

// The cluster and surface palettes differ only in their red bytes: 79 against 70 for blue, 177
// against 186 for brown.
constexpr uint8_t kClusterBlue[3] = {79, 151, 227};
constexpr uint8_t kClusterBrown[3] = {177, 105, 29};
constexpr uint8_t kSurfaceBlue[3] = {70, 151, 227};
constexpr uint8_t kSurfaceBrown[3] = {186, 105, 29};

int32_t FlameType() { return Coin() ? HPT_FLAME2 : HPT_FLAME; }

// Origin within c of the point in x and y; velocity within f, rising at 100 - (rand() & 8).
void PlaceFire(HazeParticle* r, const float p[3], int32_t c, int32_t f) {
    // Around covers a whole range only when 2 c + 1 is all one bits. With c = 63 the mask is 127
    // and the offset is -63..64, but c = 32 masks with 65 and yields just -32, -31, 32 or 33.
    r->origin[0] = p[0] + Around(c);
    r->origin[1] = p[1] + Around(c);
    r->origin[2] = p[2];
    r->velocity[0] = Around(f);
    r->velocity[1] = Around(f);
    // A single bit is masked, so the rise is either 100 or 92 with nothing between.
    r->velocity[2] = static_cast<float>(100 - (Rand() & 8));
}

// The one record of a surface fire, spread as a cluster's.
HazeParticle* FireRecord(const float p[3], float s, int tex_kind, const uint8_t* blue,
                         const uint8_t* brown, float bounce, int32_t alpha_mask, int32_t c,
                         int32_t f) {
    HazeParticle* r = R_TakeParticle();
    if (!r) return nullptr;
    r->gl_texture = R_PickParticleTexture(tex_kind);
    FireColour(r, blue, brown);
    // A mask of 0 means the fixed alpha 128, not a random one; 63 gives 0 to 63.
    r->alpha = static_cast<float>(alpha_mask ? (Rand() & alpha_mask) : 128);
    r->size = ClusterSize(s, true);
    SetLife(r, 20);
    r->type = FlameType();
    r->bounce = bounce;
    r->additive = 1;
    PlaceFire(r, p, c, f);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- boxes

void R_FxSnowBox(const float mins[3], const float maxs[3], int32_t count) {
    // kBoxTexRow matches neither texture branch in FillBox, so the group's own texture stands.
    FillBox(kSnowBox, mins, maxs, count, kBoxTexRow, false, false, 0);
}
void R_FxBoxSparkle(const float mins[3], const float maxs[3], int32_t count) {
    // The white is only a placeholder, because the sparkle flag recolours each record.
    static const Group g = Thrown(Kind(PTK_SNOW), White(), M(13, 1), 1);
    FillBox(g, mins, maxs, count, kBoxTexRow, true, true, 0);
}
void R_FxBoxFireSmoke(const float mins[3], const float maxs[3], int32_t count) {
    static const Group g = Thrown(Slot(PTEX_SMOKE1), RGB(227, 151, 79), M(13, 11), 1);
    FillBox(g, mins, maxs, count, kBoxTexSmoke12, false, true, -1140);
}
void R_FxBoxSteam(const float mins[3], const float maxs[3], int32_t count) {
    static const Group g = Thrown(Slot(PTEX_SMOKE1), RGB(250, 250, 250), M(13, 11), 1);
    FillBox(g, mins, maxs, count, kBoxTexSteam, false, true, 0);
}
void R_FxBoxDarkSmoke(const float mins[3], const float maxs[3], int32_t count) {
    // Black needs additive 0: added to the scene it would change nothing, while the ordinary blend
    // darkens what lies behind.
    static const Group g = Thrown(Slot(PTEX_SMOKE1), RGB(0, 0, 0), M(43, 41), 0);
    FillBox(g, mins, maxs, count, kBoxTexSteam, false, true, -1000);
}
void R_FxRainBox(const float mins[3], const float maxs[3], int32_t count) {
    FillBox(kRainBox, mins, maxs, count, kBoxTexRow, false, false, 0);
}

// ---------------------------------------------------------------- sky

namespace {
constexpr V3 kSkyScatter = All(M(127, -63));
const Group kSkySnow = {.tex = Kind(PTK_SNOW), .col = White(), .size = W(2, 3), .alpha = C(80),
                        .life = C(15), .type = HPT_SNOW, .additive = 1, .org = kSkyScatter};
const Group kSkyRain = {.tex = Slot(PTEX_PARTICLE), .col = White(), .size = W(1, 1),
                        .alpha = C(70), .life = C(2), .type = HPT_RAIN, .additive = 1,
                        .org = kSkyScatter, .scale = XYZ(C(0), C(0), W(1, 63))};
const Group kMeteor = {.tex = Slot(PTEX_PARTICLE), .col = White(), .size = C(5), .alpha = C(5),
                       .life = C(35), .type = HPT_PERSIST, .behaviour = HPB_METEOR,
                       .additive = 1, .org = kSkyScatter, .vel = XYZ(C(0), C(0), C(-150))};
}  // namespace

void R_FxSkySnow(const float p[3]) {
    HazeParticle* r = Fill(kSkySnow, Ctx{p});
    // The fall speed is 0 to 63, set here because the group carries no velocity.
    if (r) r->velocity[2] = -static_cast<float>((Rand() + 20) & 63);
}

HazeParticle* R_FxSkyRain(const float p[3]) {
    HazeParticle* r = Fill(kSkyRain, Ctx{p});
    // Rain falls at 0 to 511. The record, or null, goes back to the caller.
    if (r) r->velocity[2] = -static_cast<float>((Rand() + 1920) & 511);
    return r;
}

HazeParticle* R_FxMeteor(const float p[3]) { return Fill(kMeteor, Ctx{p}); }

HazeParticle* R_FxMeteorAt(const float p[3]) {
    // Copying kMeteor and clearing only its scatter means a later change to the other meteor
    // fields applies here too.
    static const Group at_point = [] {
        Group g = kMeteor;
        g.org = V3{};
        return g;
    }();
    return Fill(at_point, Ctx{p});
}

// ---------------------------------------------------------------- static effects

void R_FxFireCluster(const float p[3], float s) {
    const int32_t f = Spread(7 * s);
    int32_t c = Spread(32 * s);
    for (int i = 0; i < 6; i++) {
        // The mask brings the reach back to 0..63 on each pass, whatever the scale. With s = 4 it
        // starts at 128 but is already below 64 for the first record, so a larger scale shows in
        // size and speed rather than in spread.
        c = (c + Rand()) & 63;
        HazeParticle* r = FireRecord(p, s, PTK_FIREMIX, kClusterBlue, kClusterBrown, 1, 0, c, f);
        if (!r) return;
        r->behaviour = HPB_DIMSOMETIMES;
    }
}

void R_FxSurfaceFire(const float p[3], float s) {
    const int32_t f = Spread(7 * s);
    const int32_t c = (Spread(32 * s) + Rand()) & 63;
    HazeParticle* r = FireRecord(p, s, PTK_LIGHTSMOKE, kSurfaceBlue, kSurfaceBrown, 0, 63, c, f);
    if (!r || (Rand() & 7) != 7) return;
    // One time in eight the hot surface gives off a bubble instead.
    r->gl_texture = R_ParticleTexture(PTEX_BUBBLE);
    r->size = 3;
    r->alpha = 3;
    r->type = HPT_BUBBLE;
    // Colour, position, velocity, life and the additive blend stay as FireRecord set them. Bounce
    // has to be turned on because the surface fire was made with 0, which means no collision.
    r->bounce = 1;
}

HazeParticle* R_FxScaledSmoke(const float p[3], float s) {
    const int32_t f = Spread(2 * s);
    const int32_t c = (Spread(7 * s) + Rand()) & 63;
    // Colour and additive are not set below, so they keep the zeros of a fresh record: black smoke
    // under the ordinary blend, unless the caller changes the returned record.
    HazeParticle* r = R_TakeParticle();
    if (!r) return nullptr;
    r->gl_texture = R_PickParticleTexture(PTK_SMOKE);
    r->alpha = static_cast<float>(Rand() & 127);
    r->size = ClusterSize(s, true);
    SetLife(r, 20);
    r->type = Coin() ? HPT_SMOKEFADE : HPT_PERSIST;
    r->origin[0] = p[0] + Around(c);
    r->origin[1] = p[1] + Around(c);
    // The height grows with the sideways reach, from 2 c to 3 c above the point: c = 10 gives 20,
    // 22, 28 or 30.
    r->origin[2] = p[2] + static_cast<float>(2 * c + (Rand() & c));
    r->velocity[0] = Around(f);
    r->velocity[1] = Around(f);
    r->velocity[2] = static_cast<float>(30 - (Rand() & 8));
    return r;
}

void R_FxFlameCluster(const float p[3], float s) {
    int32_t fv = Spread(7 * s);
    int32_t fp = Spread(31 * s);
    for (int i = 0; i < 6; i++) {
        // Both values are reduced to 0 or 1 before use, so position and sideways speed vary only
        // within -1..2, and the scale shows in the size alone.
        fv = (fv + Rand()) & 1;
        fp = (fp + Rand()) & 1;
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        // The last coin overrides the others: PTEX_FLAMA 1/2, PTEX_SMOKE1 1/4, PTEX_FIRE and
        // PTEX_SMOKE2 1/8 each.
        int slot = PTEX_SMOKE1;
        if (Coin()) slot = Coin() ? PTEX_FIRE : PTEX_SMOKE2;
        if (Coin()) slot = PTEX_FLAMA;
        r->gl_texture = R_ParticleTexture(slot);
        FireColour(r, kClusterBlue, kClusterBrown);
        r->alpha = static_cast<float>(Rand() & 127);
        float size = 15 * s;
        if (Coin()) size = Coin() ? 30 * s : 20 * s;
        r->size = size;
        SetLife(r, 20);
        r->type = FlameType();
        r->bounce = 1;
        r->additive = 1;
        PlaceFire(r, p, fp, fv);
    }
}

void R_FxRingBurst(const float p[3], float s) {
    int32_t b = Spread(127 * s);
    for (int i = 0; i < 6; i++) {
        b = (b + Rand()) & 1;
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        r->gl_texture = R_ParticleTexture(PTEX_CIRCLE);
        if (Coin()) SetRGB(r, 227, 151, 79);
        r->alpha = 60;
        r->size = 2 * s;
        SetLife(r, 20);
        r->type = HPT_RING;
        r->additive = 1;
        for (int k = 0; k < 3; k++) r->origin[k] = p[k];
        // With b = 0 Around gives 0 or 1, so the speed is 0 or 50; with b = 1 it is -50, 0, 50 or
        // 100. The vertical speed stays 0.
        r->velocity[0] = 50 * Around(b);
        r->velocity[1] = 50 * Around(b);
    }
}

void R_FxRing(const float p[3], float size) {
    HazeParticle* r = R_TakeParticle();
    if (!r) return;
    r->gl_texture = R_ParticleTexture(PTEX_CIRCLE);
    if (Coin()) SetRGB(r, 227, 251, 252);
    r->alpha = 60;
    // The size is taken as given, whereas R_FxRingBurst doubles its scale; no velocity is set, so
    // the ring starts at rest.
    r->size = size;
    SetLife(r, 20);
    r->type = HPT_RING;
    r->additive = 1;
    for (int k = 0; k < 3; k++) r->origin[k] = p[k];
}
