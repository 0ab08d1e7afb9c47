// The one-shot spawners of the first particle system: explosions, impacts, streaks, mists,
// sparks, lines and lattices, each a burst of records that then lives on its own under the
// think; and the particle message of the game protocol. Members whose records are plain rows
// are tables of fx::Group; the rest fill their rows and adjust them. Needs the pool, the
// client's world and clock, the palette and the message reader.
#include "particles/particles.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "models/gl_textures.h"
#include "particles/p_local.h"
#include "particles/p_spawn.h"
#include "render/services.h"

using namespace fx;

namespace {

// Paths are walked per unit (trails) or per step (rail spirals); a point from a game program
// may be anywhere, so the walk stops at this length.
constexpr float kMaxPathLength = 16384;

// Takes the table by reference, so N comes from the array itself and the row count passed to
// SpawnGroups follows when a row is added. It does not bind to a single Group, which is why
// effects of one fixed row are still written as arrays of one, while rows that are filled or
// adjusted by hand are mostly plain Groups. Only R_FxBloodDrops passes a count.
template <int N>
bool Spawn(const Group (&rows)[N], const float p[3], Test test = kNoTest, int count = 0) {
    return SpawnGroups(rows, N, p, test, count);
}

// ---- explosions

const Group kTarExplosion[] = {
    {.count = 64, .tex = Kind(PTK_SMOKE), .col = Pal(105, 7), .size = C(1), .alpha = C(240),
     .life = C(5), .type = HPT_PUFF2, .additive = 1, .org = All(M(31, -16)), .vel = All(M(3, -2))},
    {.count = 256, .tex = ParticleOrFlare(), .col = RGB(255, 200, 100), .size = C(2),
     .alpha = C(250), .life = C(2), .type = HPT_HEAVY, .bounce = 1.5f, .additive = 1,
     .liquid = kLiquidVariant, .org = All(M(31, -16)), .vel = All(M(511, -256))},
};

// C++ wants designated initialisers in the order the members are declared in fx::Group, so a field
// added to a row must go in its declared place. Fields left out keep the defaults of Group.
const Group kEmberBurst[] = {
    {.count = 232, .tex = Slot(PTEX_PARTICLE), .col = RGB(255, 200, 100), .size = C(2),
     .alpha = C(150), .life = C(3), .type = HPT_SLOWFALL, .behaviour = HPB_DIM, .additive = 1,
     .liquid = kLiquidTexture, .org = All(U(-8, 16)), .vel = All(U(-255, 510))},
};

const Group kFireBurst[] = {
    {.count = 64, .tex = Kind(PTK_SMOKE), .col = Pal(105, 7), .size = C(1), .alpha = C(240),
     .life = C(5), .type = HPT_PUFF2, .additive = 1, .org = All(U(-16, 32)), .vel = All(U(-32, 64))},
    {.count = 16, .tex = ParticleOrFlare(), .col = RGB(255, 200, 200), .size = C(2),
     .alpha = C(250), .life = C(2), .type = HPT_HEAVY, .behaviour = HPB_EMBERS, .bounce = 1.5f,
     .additive = 1, .liquid = kLiquidVariant, .org = All(M(31, -16)), .vel = All(U(-256, 512))},
};

// Neither row names a behaviour, unlike the second row of kFireBurst, which is otherwise built the
// same way: smoke first, then heavy sparks with a liquid variant.
const Group kExplosionSmall[] = {
    {.count = 64, .tex = Kind(PTK_SMOKE), .col = RGB(0, 0, 0), .size = M(6, 2),
     .alpha = M(32, 200), .life = C(3), .type = HPT_FLAME, .org = All(M(16, -7)),
     .vel = All(M(3, -2))},
    {.count = 256, .tex = ParticleOrFlare(), .col = RGB(255, 243, 255), .size = M(2, 1),
     .alpha = C(100), .life = C(3), .type = HPT_HEAVY, .bounce = 1.5f, .additive = 1,
     .liquid = kLiquidVariant, .org = All(M(31, -16)), .vel = All(M(128, -64))},
};

// Shared by the plain and the alien explosion and, cut down to one record, by SpikeChunk. A change
// here shows in all three; what differs between them is the behaviour passed in.
constexpr Group DebrisChunks(uint8_t behaviour) {
    return {.count = 14, .tex = Kind(PTK_SMOKE), .col = RGB(0, 0, 0), .size = C(1),
            .alpha = M(32, 200), .life = C(16), .type = HPT_HEAVY, .behaviour = behaviour,
            .bounce = 1, .org = All(U(-6, 12)), .vel = XY_Z(U(-105, 210), U(-105, 300))};
}
// Used by the plain and alien debris and by kExplosionSmall3, so the colour is the only thing a
// caller can vary. Tuning the size, life or drift changes all three effects.
constexpr Group DebrisPuffs(Col col) {
    return {.count = 8, .tex = Kind(PTK_SMOKE), .col = col, .size = M(31, 23),
            .alpha = M(32, 210), .life = C(16), .type = HPT_SMOKE, .bounce = 1,
            .org = XY_Z(M(31, -16), M(31, -8)), .vel = XY_Z(M(7, -4), M(15, -4))};
}

// When a message of count 255 reaches R_PaletteParticles in extended mode, this table and
// kExplosionSmall3 are both spawned at the same point. The brown puffs then come twice, 8 from
// each table.
const Group kExplosionDebris[] = {DebrisChunks(HPB_PALESPARKS), DebrisPuffs(RGB(40, 20, 10))};
const Group kAlienExplosion[] = {DebrisChunks(HPB_BLUESPARKS), DebrisPuffs(RGB(90, 250, 90))};
const Group kExplosionSmall3[] = {
    DebrisPuffs(RGB(40, 20, 10)),
    {.count = 64, .tex = ParticleOrFlare(), .col = RGB(33, 33, 33), .size = C(1), .alpha = C(200),
     .life = C(13), .type = HPT_PUFFGROW, .bounce = 1.5f, .liquid = kLiquidVariant,
     .org = XY_Z(M(31, -16), M(31, -8)), .vel = XY_Z(M(255, -128), M(255, -16))},
};

// The row names no colour: R_FxExplosion2 gives each record its own from a palette run, and only
// in air, so a record in liquid keeps the colour that Fill left on it.
const Group kExplosion2 = {.count = 384, .tex = Slot(PTEX_PARTICLE), .size = M(3, 1),
                           .alpha = C(200), .life = C(5), .type = HPT_HEAVY, .additive = 1,
                           .liquid = kLiquidVariant, .org = All(M(31, -16)),
                           .vel = All(M(511, -256))};

// The size is missing on purpose. R_FxExplosionFlash draws one size per burst and writes it into
// its own copy of the row, so the 12 records match each other.
const Group kExplosionFlash = {.count = 12, .tex = Slot(PTEX_PARTICLE), .col = RGB(227, 151, 79),
                               .alpha = C(128), .life = C(5), .type = HPT_FLAME, .additive = 1,
                               .org = XYZ(C(0), C(0), C(4)), .vel = All(U(-28, 56))};

// Left alone the burst would set no texture, size or alpha and vanish before being drawn; it
// is drawn as plain dots.
constexpr Group ColourBurstRow(int base, int32_t type) {
    return {.count = 1, .tex = Slot(PTEX_PARTICLE), .col = Pal(base, 7), .size = M(3, 1),
            .alpha = C(200), .life = C(1), .type = type, .additive = 1, .org = All(M(31, -16)),
            .vel = All(M(511, -256))};
}
// R_FxColourBurst alternates between these two rows by the low bit of its counter, which gives 192
// of its 384 records to each. The count in the rows plays no part there, because Fill is called
// directly.
const Group kColourBurst[2] = {ColourBurstRow(66, HPT_PLAIN), ColourBurstRow(150, HPT_PLAIN2)};

// The count of -1 goes with the number that R_FxBloodDrops hands to Spawn. No other table here has
// its count supplied by the caller.
const Group kBloodDrops[] = {
    {.count = -1, .tex = Slot(PTEX_BLOOD), .col = PalFrac(125, 25), .size = C(1),
     .alpha = U(70, 20), .life = C(136), .type = HPT_PUFFGROW, .behaviour = HPB_WANDER,
     .bounce = 1, .vel = All(U(-35, 70)), .org2_mode = kOrg2Absolute, .org2 = All(U(-35, 70)),
     .spin = U(0, 200), .spinstep = U(-100, 200)},
};

const Group kPaletteShower[] = {
    {.count = 256, .tex = Slot(PTEX_PARTICLE), .col = PalMod(206, 6), .size = C(1),
     .alpha = C(200), .life = C(1), .type = HPT_FLAME, .behaviour = HPB_JITTER,
     .vel = All(M(128, -64))},
};

// ---- impacts and debris

const Group kSpikeImpactPuff = {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(187, 187, 187),
                                .size = C(1), .alpha = C(200), .life = C(5), .type = HPT_PUFF,
                                .additive = 1, .vel = All(M(3, -1))};
// No velocity is given because R_FxSpikeImpact writes all three components after Fill. Adding one
// here would have no effect on the finished record.
const Group kSpikeImpactSpark = {.count = 123, .tex = Slot(PTEX_PARTICLE), .col = Spark(),
                                 .size = C(1), .alpha = C(254), .life = C(15), .type = HPT_HEAVY,
                                 .additive = 1, .liquid = kLiquidVariant,
                                 .liquid_size = U(1, 5), .liquid_alpha = C(200),
                                 .liquid_life = C(5)};

const Group kGunshotPuff = {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(187, 187, 187),
                            .size = C(1), .alpha = U(100, 50), .life = C(5), .type = HPT_PUFF,
                            .vel = XY_Z(M(3, -1), U(6, 6))};
// Unlike the spike spark, this row has a random velocity of its own, and R_FxGunshotSparks adds
// the shot direction to it. Removing it would send the ten sparks off along one identical path.
const Group kGunshotSpark = {.count = 10, .tex = Slot(PTEX_PARTICLE), .col = Spark(),
                             .size = C(1), .alpha = C(254), .life = C(15), .type = HPT_HEAVY,
                             .additive = 1, .liquid = kLiquidVariant, .liquid_alpha = C(200),
                             .liquid_life = C(5), .org = All(M(7, -4)), .vel = All(M(127, -64))};

const Group kBeamImpactPuff = {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(0, 0, 0),
                               .size = C(1), .alpha = C(200), .life = C(5), .type = HPT_PUFF,
                               .vel = All(M(3, -1))};
// The velocity is left to R_FxBeamImpact, which assigns it per record. The count is read by that
// function's loop, so it can be tuned here alone.
const Group kBeamImpactSpark = {.count = 46, .tex = Slot(PTEX_PARTICLE), .col = Spark(),
                                .size = C(1), .alpha = C(254), .life = C(15), .type = HPT_FLAME,
                                .additive = 1};

// One chunk of the debris row, but starting exactly at the point.
constexpr Group SpikeChunk() {
    // Starts from the explosion's chunk so that a single chunk looks and bounces like one from the
    // burst. Only the count and the starting offset are replaced.
    Group g = DebrisChunks(HPB_PALESPARKS);
    g.count = 1;
    g.org = All(C(0));
    return g;
}
const Group kSpikeChunk[] = {SpikeChunk()};

const Group kGunshotDust[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(235, 235, 235), .size = C(1),
     .alpha = U(90, 165), .life = C(136), .type = HPT_PUFFGROW, .bounce = 1,
     .vel = All(U(-35, 70)), .org2_mode = kOrg2Absolute, .org2 = All(U(-35, 70)),
     .alphamax = C(20), .spin = U(0, 200), .spinstep = U(-100, 200)},
};

const Group kImpactPuff[] = {
    {.count = 8, .tex = Kind(PTK_SMOKE), .col = RGB(120, 150, 130), .size = U(2, 4),
     .alpha = M(32, 10), .life = C(16), .type = HPT_SMOKE, .bounce = 1, .org = All(U(0, 4)),
     .vel = XY_Z(M(7, -4), M(15, -4))},
};

const Group kDustCloud[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(220, 220, 220), .size = M(31, 23),
     .alpha = U(210, 30), .life = C(25), .type = HPT_SMOKE, .bounce = 1,
     .org = XY_Z(M(31, -16), U(-16, 32)), .vel = XY_Z(M(7, -4), M(15, -2))},
};

// ---- focus streaks and implosions: white, the second point at p

constexpr Group Focus(int count, int slot, float alpha, float life, int32_t type) {
    // The common base of the implosion, the flares and the focus sparks. FocusFlares and
    // FocusSparks take a copy and change behaviour and shape, so the pull toward the point,
    // to_point = 0.6, is tuned for all three here.
    return {.count = count, .tex = Slot(slot), .col = White(), .size = C(1), .alpha = C(alpha),
            .life = C(life), .type = type, .additive = 1, .org_mode = kOrgImplode,
            .to_point = 0.6f, .org2_mode = kOrg2Point};
}
const Group kImplosion[] = {Focus(16, PTEX_FGLOW, 200, 5, HPT_IMPLODE)};
// flaresize belongs with the flare shape, so the two are set together. FocusSparks, which uses the
// plain streak, leaves it out.
constexpr Group FocusFlares() {
    Group g = Focus(16, PTEX_FOCUS, 100, 5, HPT_HEAVY);
    g.behaviour = HPB_NOOP12;
    g.shape = HPS_STREAK_FLARE2;
    g.flaresize = 200;
    return g;
}
const Group kFocusFlares[] = {FocusFlares()};
constexpr Group FocusSparks() {
    Group g = Focus(32, PTEX_FOCUS, 100, 5, HPT_HEAVY);
    g.behaviour = HPB_NOOP12;
    g.shape = HPS_STREAK;
    return g;
}
const Group kFocusSparks[] = {FocusSparks()};
// Neither shape nor origin is given: R_FxFocusBurst chooses the shape for each record and scatters
// its origin to match that choice.
const Group kFocusBurst = {.count = 16, .tex = Slot(PTEX_FOCUS), .col = White(), .size = C(1),
                           .alpha = C(100), .life = C(0.5f), .type = HPT_FADE, .additive = 1,
                           .vel = All(U(-32, 64)), .org2_mode = kOrg2Point};
constexpr Group SpikeSparks(int count, float life) {
    return {.count = count, .tex = Slot(PTEX_FOCUS), .col = White(), .size = C(1),
            .alpha = C(100), .life = C(life), .type = HPT_FADE, .additive = 1,
            .shape = HPS_STREAK, .org_mode = kOrgSpread, .spread = U(0, 16),
            .vel = All(U(-32, 64)), .org2_mode = kOrg2Point};
}
const Group kSpikeSparks[] = {SpikeSparks(16, 0.5f)};
// Twice as many streaks as kSpikeSparks with a hundredth of the life, 0.005 against 0.5. The two
// tables share everything else through SpikeSparks.
const Group kSpikeSparks32[] = {SpikeSparks(32, 0.005f)};
// Written out in full because it does not fit Focus: the records start from a random offset, and
// to_point has the opposite sign, -0.1 where Focus has 0.6.
const Group kImplosion32[] = {
    {.count = 32, .tex = Slot(PTEX_PARTICLE), .col = White(), .size = C(1), .alpha = C(200),
     .life = C(15), .type = HPT_IMPLODE, .additive = 1, .org = All(M(127, -63)),
     .to_point = -0.1f, .org2_mode = kOrg2Point},
};

// ---- mists, fog and haze

constexpr V3 kMistOrigin = XYZ(M(255, -127), M(255, -127), C(1));
// Shared with kMistOrigin by the water fog, the white wisp and the lava smoke, so those three keep
// the same footprint. The tinted fog takes only the origin, since R_FxTintedFog sets its
// horizontal scale itself.
constexpr V3 kMistScale = XYZ(W(1, 15), W(1, 15), C(0));
const Group kWaterFog[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(64, 64, 64), .size = M(7), .alpha = U(0.1f, 2.9f),
     .life = M(15), .type = HPT_MIST, .org = kMistOrigin, .scale = kMistScale},
};
const Group kWhiteWisp[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = White(), .size = M(7), .alpha = U(0.1f, 31.9f),
     .life = M(15), .type = HPT_MIST, .org = kMistOrigin, .vel = XYZ(C(0), C(0), U(0, 10)),
     .scale = kMistScale},
};
// Colour, alpha and horizontal scale come from R_FxTintedFog. Without that function's changes the
// row is incomplete, so it should not be filled directly.
const Group kTintedFog = {.count = 1, .tex = Kind(PTK_DARKSMOKE), .size = U(1, 2),
                          .life = U(0, 100), .type = HPT_FADEIN, .org = kMistOrigin};
const Group kLavaSmoke[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(250, 100, 100), .size = M(7), .alpha = M(7),
     .life = M(15), .type = HPT_MIST, .additive = 1, .org = kMistOrigin, .scale = kMistScale},
};
// The origin is absent because R_FxLightHaze assigns all three components, choosing between a wide
// and a narrow scatter.
const Group kLightHaze = {.count = 1, .tex = Kind(PTK_SMOKE), .col = White(), .size = M(3),
                          .alpha = M(15), .life = M(7), .type = HPT_MIST,
                          .scale = XYZ(C(0), C(0), W(1, 127))};
// Differs from kLightHaze only in its alpha, M(3) against M(15). They stay separate rows because
// their spawners also scatter the origin differently.
const Group kTextureHaze = {.count = 1, .tex = Kind(PTK_SMOKE), .col = White(), .size = M(3),
                            .alpha = M(3), .life = M(7), .type = HPT_MIST,
                            .scale = XYZ(C(0), C(0), W(1, 127))};
const Group kFogPuff[] = {
    {.count = 6, .tex = Kind(PTK_SMOKE), .col = White(), .size = M(7), .alpha = M(31),
     .life = C(20), .additive = 1, .org = XY_Z(M(63, -32), C(0)),
     .scale = XYZ(M(127), M(127), C(0))},
};
const Group kSteamPlume[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = Half(RGB(222, 222, 222), RGB(219, 211, 227)),
     .size = U(5, 17), .alpha = C(250), .life = C(32), .type = HPT_SMOKE, .bounce = 1,
     .org = XY_Z(U(-10, 20), U(-10, 40)), .vel = XY_Z(U(-10, 20), U(-5, 25)),
     .alphamax = U(5, 35)},
};

// ---- puffs, sparks and sub-emitters

const Group kPinkSmoke[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(255, 100, 110), .size = W(12, 31),
     .alpha = W(8, 31), .life = C(8), .type = HPT_FLAME, .bounce = 1, .org = All(M(127, -63))},
};
// The liquid half of kBubblePuff and kDarkSmokePuff. The other rows of those tables are marked
// kAirOnly and this one kLiquidOnly, so one table serves both places and the caller need not ask
// where the point lies.
constexpr Group LiquidBubble() {
    return {.count = 1, .tex = Slot(PTEX_BUBBLE), .col = RGB(127, 127, 255), .size = M(3, 1),
            .alpha = C(200), .life = C(10), .type = HPT_BUBBLE, .where = kLiquidOnly,
            .vel = XYZ(C(0), C(0), C(20))};
}
const Group kBubblePuff[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(187, 187, 187), .size = C(3), .alpha = C(250),
     .life = C(10), .type = HPT_PUFFGROW, .where = kAirOnly},
    {.count = 1, .tex = Kind(PTK_FIREMIX), .col = RGB(187, 187, 187), .size = C(11),
     .alpha = C(100), .life = C(0.1f), .type = HPT_FLAME, .additive = 1, .where = kAirOnly,
     .vel = XY_Z(M(15, -8), U(0, 30))},
    LiquidBubble(),
};
const Group kDarkSmokePuff[] = {
    {.count = 1, .tex = Kind(PTK_SMOKE), .col = RGB(0, 0, 0), .size = C(12), .alpha = C(230),
     .life = C(10), .type = HPT_SNOW, .behaviour = HPB_BRIGHTEN, .where = kAirOnly,
     .vel = XY_Z(M(15, -8), M(31, 15))},
    LiquidBubble(),
};
// Alpha is left out because it arrives as an argument at spawn time. A function of the same name
// further down takes a row, a point and that alpha; the argument lists keep the two overloads
// apart.
constexpr Group Fumes(Tex tex) {
    return {.count = 1, .tex = tex, .col = Fume(), .size = C(5), .life = C(5), .type = HPT_RING,
            .additive = 1, .vel = XY_Z(M(3, -2), M(3))};
}
const Group kSlimeFume = Fumes(Kind(PTK_SMOKE));
const Group kEmberPuff = Fumes(Kind(PTK_FIREMIX));
// The colour is set after Fill by R_FxDebrisChip, which darkens a palette entry in a way the row
// does not express.
const Group kDebrisChip = {.count = 1, .tex = Slot(PTEX_BPARTICLE), .size = U(0.5f, 2.5f),
                           .alpha = C(120), .life = C(25), .type = HPT_SLOWFALL, .bounce = 1,
                           .org = All(U(-3, 6)), .vel = XY_Z(M(3, -2), U(-3, 6))};
// Size and velocity depend on the caller's arguments, so R_FxFlameSpark writes them into a copy of
// this row before filling a record.
const Group kFlameSpark = {.count = 1, .tex = Slot(PTEX_PARTICLE), .col = RGB(227, 151, 79),
                           .alpha = C(128), .life = C(5), .type = HPT_FLAME, .additive = 1,
                           .org = XYZ(C(0), C(0), C(4))};
// Takes as parameters the fields in which the green and blue sparks differ. The two green rows
// differ only in behaviour; the two blue rows also differ in alpha, life and type.
constexpr Group Sparkle(Col col, float alpha, float life, int32_t type, uint8_t behaviour, V3 vel) {
    return {.count = 1, .tex = Slot(PTEX_PARTICLE), .col = col, .size = U(1, 3),
            .alpha = C(alpha), .life = C(life), .type = type, .behaviour = behaviour,
            .additive = 1, .vel = vel};
}
constexpr V3 kGreenDrift = XY_Z(U(-5, 10), U(-5, 5));
const Group kGreenSparkle[] = {
    Sparkle(RGB(7, 251, 9), 128, 5, HPT_FLAME, HPB_GREENSPARKS, kGreenDrift)};
const Group kGreenSpark[] = {Sparkle(RGB(7, 251, 9), 128, 5, HPT_FLAME, HPB_NONE, kGreenDrift)};
const Group kBlueSparkle[] = {
    Sparkle(RGB(90, 90, 250), 10, 1, HPT_FADE, HPB_BLUESPARKS, All(U(-5, 10)))};
const Group kBlueSpark[] = {
    Sparkle(RGB(90, 90, 250), 128, 5, HPT_FLAME2, HPB_NONE, All(U(-5, 10)))};
const Group kPaleSpark = {.count = 1, .tex = Slot(PTEX_PARTICLE), .col = RGB(227, 251, 251),
                          .size = C(3), .life = C(5), .type = HPT_PUFFGROW, .additive = 1,
                          .vel = All(U(-1, 2))};
// Water and blood bubbles move alike and differ only in texture. Both spawners pass kWaterOnly to
// Spawn, so the medium is decided there and not by a `where` field in the row.
constexpr Group UnderwaterBubble(int slot) {
    return {.count = 1, .tex = Slot(slot), .col = RGB(227, 251, 251), .size = U(1, 2),
            .alpha = U(100, 100), .life = C(5), .type = HPT_BUBBLE, .additive = 1,
            .org = XY_Z(U(-2, 4), U(0, 2)), .vel = XY_Z(U(-1, 2), U(0, 4))};
}
const Group kWaterBubble[] = {UnderwaterBubble(PTEX_BUBBLE)};
const Group kBloodBubble[] = {UnderwaterBubble(PTEX_BLOOD)};
const Group kZingSparks[] = {
    {.count = 4, .tex = Kind(PTK_ZING), .col = RGB(200, 200, 255), .size = C(2), .alpha = C(155),
     .life = C(0.01f), .bounce = 1, .additive = 1, .shape = HPS_STREAK, .org = All(U(-15, 30)),
     .org2_mode = kOrg2Point},
};

// ---- lines, streaks and arcs: from the first point to the second, still

constexpr Group Line(int count, Tex tex, Col col, Val size, float life, int32_t shape,
                     uint8_t behaviour = HPB_NONE) {
    // Sets no origin and no velocity, so a line stays where its end points put it. The second end
    // comes from the context, which means a row made here needs a Ctx built with two points, as
    // SpawnLine does.
    return {.count = count, .tex = tex, .col = col, .size = size, .alpha = C(255), .life = C(life),
            .behaviour = behaviour, .bounce = 1, .additive = 1, .shape = shape,
            .org2_mode = kOrg2Second};
}
const Group kZingArc = Line(3, Kind(PTK_ZING), Half(RGB(79, 151, 227), White()), U(4, 2), 0.01f,
                            HPS_STREAK, HPB_ZING);
// Also the template for R_FxColourLine, which copies it and replaces the colour. Changes to life,
// size or shape therefore reach lines of any colour.
const Group kRedLine = Line(1, Slot(PTEX_BPARTICLE), RGB(255, 0, 0), C(1), 0.01f, HPS_LINE);
const Group kWhiteStreak = Line(3, Slot(PTEX_BPARTICLE), White(), C(1), 0.1f, HPS_STREAK);
// Not made with Line, because it is spawned at a single point and has no second end to give.
const Group kCircleFlash[] = {
    {.count = 3, .tex = Slot(PTEX_CIRCLE), .col = White(), .size = U(4, 2), .alpha = C(255),
     .life = C(0.1f), .bounce = 1, .additive = 1},
};

// Each group of a line runs from a to b.
void SpawnLine(const Group& g, const float a[3], const float b[3]) {
    // Both ends go into one context that serves all copies of the line. There is no Admit call on
    // this path, so a line is drawn whatever its ends lie in.
    Ctx c{a, b};
    for (int i = 0; i < g.count; i++)
        if (!Fill(g, c)) return;
}

// Fills `count` records of a row at p (after the member's test), handing each to `adjust`.
template <class Adjust>
bool SpawnAdjusted(const Group& g, int count, const float p[3], Test test, Adjust adjust) {
    // Starts as air, which is the value that stands if Admit does not write to it.
    bool in_air = true;
    // The place is tested once, at p, and the answer holds for the whole burst. Records scattered
    // away from p are not tested again.
    if (!Admit(p, test, &in_air)) return false;
    Ctx c{p};
    c.in_air = in_air;
    for (int i = 0; i < count; i++) {
        // Fill reads the context, so the index must be set before the call for a row whose values
        // depend on the record's number.
        c.index = i;
        HazeParticle* r = Fill(g, c);
        // A null record ends the burst. Those already filled stay alive, so a caller can get part
        // of an effect, and false does not mean that nothing was spawned.
        if (!r) return false;
        // Runs after Fill, so what it assigns replaces the row's value and what it adds builds on
        // it. The callbacks here rely on both.
        adjust(r, i, in_air);
    }
    return true;
}

// A texture number from a message: one the texture manager handed out, else `particle`.
int MadeTexture(int number) {
    // Zero, negative numbers and numbers not yet handed out fall back to the plain dot. With
    // texture_counter at 10, the numbers 1 to 9 pass and 0, -3 and 10 do not.
    return number > 0 && number < texture_counter ? number : R_ParticleTexture(PTEX_PARTICLE);
}

// For colours given by a caller as floats: each component goes through Channel before it becomes a
// colour byte.
void SetChannels(HazeParticle* r, const float colour[3]) {
    SetRGB(r, Channel(colour[0]), Channel(colour[1]), Channel(colour[2]));
}

// The unit direction from s to e and the length to walk: none toward a point at infinity or
// NaN, and at most kMaxPathLength. Worked in double so that far points keep their direction.
float PathDirection(const float s[3], const float e[3], float d[3]) {
    // The square of a large float can overflow a float but not a double. A difference of 1e30
    // squares to 1e60, which a double holds, so finite end points always give a finite length.
    double v[3], sq = 0;
    for (int k = 0; k < 3; k++) {
        v[k] = static_cast<double>(e[k]) - static_cast<double>(s[k]);
        sq += v[k] * v[k];
    }
    const double length = std::sqrt(sq);
    // One test covers infinity and NaN, and the other avoids dividing by zero. The direction is
    // cleared as well as returning 0, because R_FxRailTrail scales it before it looks at the
    // length.
    if (!std::isfinite(length) || length == 0) {
        Vec_Clear(d);
        return 0;
    }
    for (int k = 0; k < 3; k++) d[k] = static_cast<float>(v[k] / length);
    // The cap applies to the length alone, after the direction has been divided by the true
    // length. From the origin to (30000, 40000, 0) the length is 50000, the direction is (0.6,
    // 0.8, 0) and the result is 16384.
    return length > kMaxPathLength ? kMaxPathLength : static_cast<float>(length);
}

}  // namespace

// ---------------------------------------------------------------- the particle message

void R_ReadParticleMessage() {
    float origin[3], direction[3];
    // The reads must stay in this order, which is the layout of the message: three coordinates,
    // three direction bytes, the count, then the colour. Skipping one would shift all that is read
    // after it.
    for (int i = 0; i < 3; i++) origin[i] = MSG_GetCoord();
    // The direction travels as signed bytes in sixteenths, so a byte of 16 means 1.0 and the range
    // is -8 to 7.9375.
    for (int i = 0; i < 3; i++) direction[i] = static_cast<float>(MSG_GetChar()) / 16.0f;
    int count = MSG_GetByte();
    int colour = MSG_GetByte();
    // Checked once after the last read, so a message cut short spawns nothing instead of a burst
    // built from partial values.
    if (MSG_BadRead) return;
    // The count comes before the colour in the message but after it in this call.
    R_PaletteParticles(origin, direction, colour, count);
}

void R_PaletteParticles(const float p[3], const float d[3], int colour, int count) {
    static const float kNoDirection[3] = {0, 0, 0};
    if (!d) d = kNoDirection;
    // A count of exactly 128 selects a different effect. The colour and direction are ignored, and
    // the function returns before any of the extended extras.
    if (count == 128) {
        // The spark ball: its spread grows with the record's number.
        bool in_air = true;
        // The medium is found once for the whole ball, so its records are either all sparks or all
        // bubbles.
        if (!Admit(p, kTestAir, &in_air)) return;
        for (int i = 0; i < 128; i++) {
            HazeParticle* r = R_TakeParticle();
            if (!r) return;
            r->size = 2;
            r->alpha = 200;
            SetLife(r, 5);
            if (in_air) {
                r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
                SetRGB(r, 255, 243, 147);
                r->type = HPT_HEAVY;
                r->additive = 1;
            } else {
                // Called after size, alpha and life are set, so whatever it assigns replaces those
                // values.
                MakeBubble(r);
            }
            const float fi = static_cast<float>(i);
            // The offset on each axis lies within half the record's number: record 0 sits on p,
            // and record 127 falls within 63.5 units of it.
            for (int k = 0; k < 3; k++) r->origin[k] = p[k] + fi * R_Frac() - fi / 2;
            // Gives -256 to 255 on each axis, drawn separately from the offset, so a record need
            // not fly outward from its starting side.
            for (int k = 0; k < 3; k++) r->velocity[k] = static_cast<float>((Random_Int() & 511) - 256);
        }
        return;
    }
    // Only the low byte counts, so 329 acts as 73. The comparisons below use this value and not
    // the raw argument.
    const int c = colour & 255;
    // Read once, so the whole burst and its follow-up effects agree on the mode.
    const bool extended = mod_extendedparticle.value != 0;
    for (int i = 0; i < count; i++) {
        HazeParticle* r = R_TakeParticle();
        // Running out of records here also skips the follow-up effects below, since this leaves
        // the function and not just the loop.
        if (!r) return;
        // Integer division is intended to pair the records: 0 and 1 sit on p, 2 and 3 spread by up
        // to 1 unit, and 20 and 21 by up to 10.
        const float h = static_cast<float>(i / 2);
        r->gl_texture = R_ParticleTexture(PTEX_BLOOD);
        r->size = 2;
        r->alpha = 200;
        SetLife(r, 5);
        SetPal(r, c + (Random_Int() & 3));
        r->type = HPT_FALL;
        for (int k = 0; k < 3; k++) r->origin[k] = p[k] + h * (2 * R_Frac() - 1);
        // All records get the same velocity, so the puff drifts as one body and only the starting
        // points scatter. A message byte of 16 gives a direction of 1 and a speed of 15 on that
        // axis.
        for (int k = 0; k < 3; k++) r->velocity[k] = 15 * d[k];
        // Outside extended mode the record is finished: a blood-textured dot in one of four
        // neighbouring palette colours.
        if (!extended) continue;
        // Colour 73 keeps the blood texture but trades the palette colour chosen above for one
        // from 125 to 149.
        if (c == 73) {
            r->behaviour = HPB_CHIPS;
            r->bounce = 1;
            SetPal(r, 125 + static_cast<int>(25 * R_Frac()));
        } else if (c == 20) {
            r->behaviour = HPB_GREENSPARKS;
        } else {
            // Colours other than 73 and 20 drop the blood texture set earlier for an additive dot,
            // keeping their palette colour.
            r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
            r->additive = 1;
        }
    }
    if (!extended) return;
    // Stands outside the chain below, so a message with colour 73 and count 255 gets both the
    // drops and the explosion.
    if (c == 73) R_FxBloodDrops(p, 5);
    // The colour tests come before the count test, so colours 20, 226 and 225 get their own effect
    // even when the count is 255. They also run for a count of zero, when the loop above made no
    // records.
    if (c == 20) {
        R_FxAlienExplosion(p);
    } else if (c == 226) {
        R_FxFireCluster(p, 3.0f);
    } else if (c == 225) {
        CL_AddStaticFX(p, p, 9, 3, 43, 1, 2);
    } else if (count == 255) {
        R_FxExplosionDebris(p);
        R_Particles2Explosion(p);
        R_FxExplosionSmall3(p);
    }
}

// ---------------------------------------------------------------- explosions

void R_FxTarExplosion(const float p[3]) { Spawn(kTarExplosion, p, kTestAir); }
void R_FxEmberBurst(const float p[3]) { Spawn(kEmberBurst, p, kTestAir); }
void R_FxFireBurst(const float p[3]) { Spawn(kFireBurst, p, kTestAir); }
void R_FxExplosionSmall(const float p[3]) { Spawn(kExplosionSmall, p, kTestAir); }
// This and the alien explosion use the default kNoTest, where the spawners around them pass
// kTestAir. The extended branch of R_PaletteParticles calls both without testing the point itself.
void R_FxExplosionDebris(const float p[3]) { Spawn(kExplosionDebris, p); }
void R_FxAlienExplosion(const float p[3]) { Spawn(kAlienExplosion, p); }
void R_FxExplosionSmall3(const float p[3]) { Spawn(kExplosionSmall3, p, kTestAir); }

void R_FxExplosion2(const float p[3], int first_colour, int colours) {
    // A count below one would divide by zero; it means the one colour.
    const int n = colours < 1 ? 1 : colours;
    // Unsigned arithmetic makes a sum past the integer range wrap in a defined way before the mask
    // reduces it to a palette index.
    const unsigned first = static_cast<unsigned>(first_colour);
    SpawnAdjusted(kExplosion2, kExplosion2.count, p, kTestAir, [&](HazeParticle* r, int i, bool in_air) {
        // Walks the colour run in turn and wraps within the palette. With first 250 and 8 colours,
        // record 7 gets 257 & 255 = 1, and the 384 records give 48 to each colour.
        if (in_air) SetPal(r, static_cast<int>((first + static_cast<unsigned>(i % n)) & 255u));
    });
}

void R_FxExplosionFlash(const float p[3]) {
    // A copy, because the row is a shared constant and the size belongs to this burst only.
    Group g = kExplosionFlash;
    // The inner cast drops the fraction, so the size is a whole number of at least 3 and below 12.
    g.size = C(static_cast<float>(static_cast<int>(3 + 9 * R_Frac())));
    SpawnAdjusted(g, g.count, p, kNoTest, [](HazeParticle*, int, bool) {});
}

void R_FxColourBurst(const float p[3]) {
    // Goes straight to Fill with a context that holds only the point, so there is no place test
    // and the in_air default of Ctx applies.
    Ctx c{p};
    for (int i = 0; i < 384; i++)
        if (!Fill(kColourBurst[i & 1], c)) return;
}

void R_FxBloodDrops(const float p[3], int count) { Spawn(kBloodDrops, p, kOpenAirOnly, count); }
void R_FxPaletteShower(const float p[3]) { Spawn(kPaletteShower, p); }

// ---------------------------------------------------------------- impacts and debris

void R_FxSpikeImpact(const float p[3], const float d[3]) {
    bool in_air = true;
    if (!Admit(p, kTestAir, &in_air)) return;
    Ctx c{p};
    c.in_air = in_air;
    // The smoke puff appears only in air, while the sparks below are filled in either medium and
    // turn to their liquid variant through c.in_air.
    if (in_air) {
        HazeParticle* r = Fill(kSpikeImpactPuff, c);
        if (!r) return;
        float n[3];
        // The direction is copied first because it is normalised in place, and the sparks still
        // need the full length of d. The puff then starts one unit from p along it; with d = (0,
        // 0, 10) that is straight up by 1.
        Vec_Copy(d, n);
        Vec_Normalize(n);
        for (int k = 0; k < 3; k++) r->origin[k] = p[k] + n[k];
    }
    for (int i = 0; i < kSpikeImpactSpark.count; i++) {
        HazeParticle* r = Fill(kSpikeImpactSpark, c);
        if (!r) return;
        for (int k = 0; k < 3; k++) {
            // Drawn anew for each axis, so sparks fan out instead of keeping the exact line of d.
            // With d = (10, 0, 0) the x speed falls between -22 and 132, while y and z stay within
            // 32 of zero.
            float along = 1 + 9 * R_Frac();
            r->velocity[k] = along * d[k] + 64 * R_Frac() - 32;
        }
    }
}

void R_FxGunshotSparks(const float p[3], const float d[3]) {
    bool in_air = true;
    if (!Admit(p, kTestAir, &in_air)) return;
    Ctx c{p};
    c.in_air = in_air;
    // The && keeps Fill from running in liquid, where the puff is left out and the sparks follow
    // at once. In air, a failed puff means there are no records left, so the sparks are not tried.
    if (in_air && !Fill(kGunshotPuff, c)) return;
    for (int i = 0; i < kGunshotSpark.count; i++) {
        HazeParticle* r = Fill(kGunshotSpark, c);
        if (!r) return;
        // Added to the row's random velocity, not assigned, so the sparks keep their spread around
        // the shot direction.
        for (int k = 0; k < 3; k++) r->velocity[k] += d[k];
    }
}

void R_FxBeamImpact(const float p[3], const float d[3]) {
    Ctx c{p};
    if (!Fill(kBeamImpactPuff, c)) return;
    for (int i = 0; i < kBeamImpactSpark.count; i++) {
        HazeParticle* r = Fill(kBeamImpactSpark, c);
        if (!r) return;
        for (int k = 0; k < 3; k++) {
            float along = 1 + 9 * R_Frac();
            // The random part spans -32 to 32 on x and y but -32 to 64 on z, so the sparks lean
            // upward by 16 on average.
            r->velocity[k] = along * d[k] + (k == 2 ? 96 : 64) * R_Frac() - 32;
        }
    }
}

void R_FxSpikeChunk(const float p[3]) { Spawn(kSpikeChunk, p, kOpenAirOnly); }
void R_FxGunshotDust(const float p[3]) { Spawn(kGunshotDust, p, kOpenAirOnly); }
void R_FxImpactPuff(const float p[3]) { Spawn(kImpactPuff, p); }
void R_FxDustCloud(const float p[3]) { Spawn(kDustCloud, p); }

// ---------------------------------------------------------------- focus streaks and implosions

void R_FxImplosion(const float p[3]) { Spawn(kImplosion, p); }
void R_FxFocusFlares(const float p[3]) { Spawn(kFocusFlares, p); }
void R_FxFocusSparks(const float p[3]) { Spawn(kFocusSparks, p); }
void R_FxSpikeSparks(const float p[3]) { Spawn(kSpikeSparks, p); }
void R_FxSpikeSparks32(const float p[3]) { Spawn(kSpikeSparks32, p); }
void R_FxImplosion32(const float p[3]) { Spawn(kImplosion32, p); }

void R_FxFocusBurst(const float p[3]) {
    // Now and then a record is a short flared streak; the rest scatter further.
    SpawnAdjusted(kFocusBurst, kFocusBurst.count, p, kNoTest, [&](HazeParticle* r, int i, bool) {
        float a;
        // The chance falls as the record number grows. Record 0 always passes because the product
        // is 0, record 1 passes about 8 times in 100, and record 15 about once in 190, so a burst
        // has at least one flared streak unless no record could be had.
        if (25 * static_cast<float>(i) * R_Frac() < 2) {
            r->shape = HPS_STREAK_FLARE;
            r->flaresize = 50;
            a = 4;
        } else {
            r->shape = HPS_STREAK;
            // A whole number from 0 to 63 that bounds how far this record scatters. Zero puts it
            // exactly on p.
            a = static_cast<float>(static_cast<int>(64 * R_Frac()));
        }
        // The scatter is at most a units on each side of p along each axis, so a flared streak,
        // with a = 4, stays close to the centre.
        for (int k = 0; k < 3; k++) r->origin[k] = p[k] + 2 * a * R_Frac() - a;
    });
}

// ---------------------------------------------------------------- mists, fog and haze

void R_FxWaterFog(const float p[3]) { Spawn(kWaterFog, p); }
void R_FxWhiteWisp(const float p[3]) { Spawn(kWhiteWisp, p); }
void R_FxLavaSmoke(const float p[3]) { Spawn(kLavaSmoke, p); }
void R_FxFogPuff(const float p[3]) { Spawn(kFogPuff, p); }
void R_FxSteamPlume(const float p[3]) { Spawn(kSteamPlume, p); }

void R_FxTintedFog(const float p[3], int red, int green, int blue, int top_alpha) {
    Group g = kTintedFog;
    g.col = RGB(Channel(static_cast<float>(red)), Channel(static_cast<float>(green)),
                Channel(static_cast<float>(blue)));
    g.alpha = U(10, static_cast<float>(top_alpha) - 10);
    SpawnAdjusted(g, 1, p, kNoTest, [](HazeParticle* r, int, bool) {
        // One draw serves both axes, so the patch is square, 8 to 260 across. Two draws would
        // stretch it; the vertical scale stays as Fill left it.
        r->scale[0] = r->scale[1] = 8 + 252 * R_Frac();
    });
}

void R_FxLightHaze(const float p[3]) {
    SpawnAdjusted(kLightHaze, 1, p, kNoTest, [&](HazeParticle* r, int, bool) {
        // Chosen once per record so that both axes use the same range: -63 to 64 when wide, -15 to
        // 48 when narrow.
        const bool wide = Random_Int() & 1;
        for (int k = 0; k < 2; k++)
            r->origin[k] = p[k] + static_cast<float>(wide ? (Random_Int() & 127) - 63 : (Random_Int() & 63) - 15);
        r->origin[2] = p[2] - 1;
    });
}

void R_FxTextureHaze(const float p[3], int width) {
    SpawnAdjusted(kTextureHaze, 1, p, kNoTest, [&](HazeParticle* r, int, bool) {
        for (int k = 0; k < 2; k++) {
            // The width is used as a bit mask, so a value one below a power of two fills its range
            // evenly: 127 gives offsets from -63.5 to 63.5. Zero gets its own branch, since
            // masking with 0 would put all the haze on one spot; there the offset is -0.5 or 0.5.
            if (width != 0)
                r->origin[k] = p[k] + static_cast<float>(Random_Int() & width) - static_cast<float>(width) / 2;
            else
                r->origin[k] = p[k] + static_cast<float>(Random_Int() & 1) - 0.5f;
        }
        r->origin[2] = p[2] - 1;
    });
}

// ---------------------------------------------------------------- lattices and paths

void R_FxSmokeColumn(const float p[3]) {
    for (int i = -2; i < 2; i++) {
        for (int j = -2; j < 2; j++) {
            if (Random_Int() & 1) return;
            HazeParticle* r = R_TakeParticle();
            if (!r) return;
            r->gl_texture = R_ParticleTexture(PTEX_SMOKE3);
            r->bounce = 1;
            r->size = 6;
            r->alpha = 221;
            SetLife(r, 35);
            SetRGB(r, 255, 222, 222);
            r->type = (Random_Int() & 1) ? HPT_PUFFGROW : HPT_SPARK;
            r->additive = 1;
            // x follows j and y follows i, across the lattice the origin below lays out.
            r->velocity[0] = 0.003f * static_cast<float>((Random_Int() & 113) * ((Random_Int() & 7) + 8 * j));
            r->velocity[1] = 0.003f * static_cast<float>((Random_Int() & 113) * ((Random_Int() & 7) + 8 * i));
            // The constant 120 outweighs the random part, which runs from about -72 to 52, so the
            // smoke always rises, at roughly 48 to 172.
            r->velocity[2] =
                0.02f * static_cast<float>((Random_Int() & 113) * ((Random_Int() & 7) + 8 * (i + j))) + 120;
            r->origin[0] = p[0] + static_cast<float>(10 * i + (Random_Int() & 17));
            r->origin[1] = p[1] + static_cast<float>(10 * j + (Random_Int() & 17));
            // The height follows i + j, so the lattice is a tilted sheet and not a flat one, from
            // 40 units below p to 27 above it.
            r->origin[2] = p[2] + static_cast<float>(10 * (i + j) + (Random_Int() & 7));
        }
    }
}

void R_FxBigSmoke(const float p[3]) {
    // A lattice of 32 by 32, up to 1024 records from one call. It stops early, with the later rows
    // missing, if the pool runs dry.
    for (int i = -16; i < 16; i++) {
        for (int j = -16; j < 16; j++) {
            HazeParticle* r = R_TakeParticle();
            if (!r) return;
            r->gl_texture = R_ParticleTexture(PTEX_SMOKE3);
            r->bounce = 1;
            r->size = 28;
            r->alpha = 200;
            SetLife(r, 45);
            SetRGB(r, 222, 222, 222);
            r->type = HPT_PUFFGROW;
            r->additive = 1;
            // Uses j, as the x origin below does, so a record starting on the negative side of p
            // moves further that way. At j = -16 the second factor is -16 * 8 plus 0 to 7, which
            // never turns positive. The y axis pairs with i in the same way.
            r->velocity[0] = static_cast<float>((Random_Int() & 113) * ((Random_Int() & 7) + 8 * j));
            r->velocity[1] = static_cast<float>((Random_Int() & 113) * ((Random_Int() & 7) + 8 * i));
            r->velocity[2] = static_cast<float>(256 * (Random_Int() & 113) + 50);
            r->origin[0] = p[0] + static_cast<float>(8 * j + (Random_Int() & 7));
            r->origin[1] = p[1] + static_cast<float>(8 * i + (Random_Int() & 7));
            r->origin[2] = p[2] + static_cast<float>(Random_Int() & 63);
        }
    }
}

void R_FxLavaSplash(const float p[3]) {
    // The counters only decide how many records there are; each step moves on by 1 to 4.
    for (int a = -8; a < 8; a = static_cast<int>(static_cast<float>(a) + 1 + 3 * R_Frac())) {
        // The cast drops the fraction, but at least 1 is added first, so the counter always
        // advances and the loop ends. With both counters stepping by 1 there would be 256 records,
        // the most a splash can use.
        for (int c = -8; c < 8; c = static_cast<int>(static_cast<float>(c) + 1 + 3 * R_Frac())) {
            HazeParticle* r = R_TakeParticle();
            if (!r) return;
            r->gl_texture = R_PickParticleTexture(PTK_FIREMIX);
            r->size = 2;
            r->bounce = 1;
            r->alpha = 200;
            SetLife(r, 5);
            SetRGB(r, 163, 39, 11);
            r->type = HPT_HEAVY;
            r->additive = 1;
            r->behaviour = HPB_LAVASPARK;
            // The sum of two draws, 0 to 2 and 0 to 7, gives 0 to 9 with the middle values more
            // likely than the ends.
            int gx = static_cast<int>(3 * R_Frac()) + static_cast<int>(8 * R_Frac());
            int gy = static_cast<int>(3 * R_Frac()) + static_cast<int>(8 * R_Frac());
            // One factor for both horizontal offsets and also the height, so points further out
            // also sit higher. It runs from -2 to 15.
            const float l = static_cast<float>(static_cast<int>(18 * R_Frac() - 2));
            if (Random_Int() & 1) gx = -gx;
            if (Random_Int() & 1) gy = -gy;
            r->origin[0] = p[0] + static_cast<float>(gx) * l;
            r->origin[1] = p[1] + static_cast<float>(gy) * l;
            r->origin[2] = p[2] + l;
            // Derived from the finished origin, so it must follow the lines above. With gx = 3, gy
            // = -2 and l = 5 the offset is (15, -10, 5) and the velocity starts as (30, -20, 10),
            // straight away from p.
            for (int k = 0; k < 3; k++) r->velocity[k] = 2 * (r->origin[k] - p[k]);
            // Added on top of the outward speed, so the splash is thrown up by 128 to 255 whatever
            // its height offset.
            r->velocity[2] += 128 + 127 * R_Frac();
        }
    }
}

void R_FxTeleport(const float p[3]) {
    // Eight steps on each axis make a cube of 512 records, spaced 4 units apart and shifted by 0
    // to 7, so neighbouring cells overlap and the grid does not show.
    for (int i = -16; i < 16; i += 4) {
        for (int j = -16; j < 16; j += 4) {
            for (int k = -16; k < 16; k += 4) {
                HazeParticle* r = R_TakeParticle();
                if (!r) return;
                r->gl_texture = R_ParticleTexture(PTEX_BOLT);
                r->size = 1 + 9 * R_Frac();
                r->alpha = 100 + 100 * R_Frac();
                SetLife(r, 1);
                SetRGB(r, 255, 255, 255);
                r->type = HPT_SPARK;
                r->additive = 1;
                r->origin[0] = p[0] + static_cast<float>(i + (Random_Int() & 7));
                r->origin[1] = p[1] + static_cast<float>(j + (Random_Int() & 7));
                r->origin[2] = p[2] + static_cast<float>(k + (Random_Int() & 7));
                // Speed grows with the distance from the centre: -48 to -17 at i = -16, -16 to 15
                // at i = 0, and 8 to 39 at i = 12, so the cube flies apart.
                r->velocity[0] = static_cast<float>((Random_Int() & 31) + 2 * i - 16);
                r->velocity[1] = static_cast<float>((Random_Int() & 31) + 2 * j - 16);
                // The same rule as x and y but 40 higher, so the lowest layer moves at -8 to 23
                // and the cube as a whole drifts upward.
                r->velocity[2] = static_cast<float>((Random_Int() & 31) + 2 * k + 24);
            }
        }
    }
}

// Draws a spiral of joined segments around the line from s to e. Both s and angles are working
// storage: on return s has moved along the path and angles[2] has grown, so a caller that needs
// the old values must keep copies.
void R_FxRailTrail(float s[3], const float e[3], float angles[3]) {
    float d[3];
    float length = PathDirection(s, e, d);
    float step[3], previous[3] = {0, 0, 0}, forward[3], right[3], up[3];
    // Points lie 8 units apart to match the 8 taken from the length below; the two must change
    // together. A length of 20 gives points at 0, 8 and 16, and the cap allows 2048 of them.
    Vec_Scale(d, 8, step);
    while (length > 0) {
        Vec_AnglesToAxes(angles, forward, right, up);
        float next[3];
        // The axes are recomputed from the turning angle on each step, so this offset of 6 units
        // circles the path. That radius and the 6 added to the angle below are separate settings;
        // in degrees, the angle makes a full turn every 60 points.
        Vec_MA(s, 6, right, next);
        angles[2] += 6;
        // The first point has nothing before it to join.
        if (previous[0] != 0) CL_LightningParticles(previous, next);
        // Must come after the segment is drawn, since it makes this point the start of the next
        // one.
        Vec_Copy(next, previous);
        length -= 8;
        Vec_Add(s, step, s);
    }
}

// Walks the path one unit at a time with a record per unit, each thrown sideways at a slowly
// turning angle. It advances the caller's s and angles as R_FxRailTrail does, and if the pool runs
// dry it leaves them where the walk stopped.
void R_FxTrails(float s[3], const float e[3], float angles[3]) {
    float d[3];
    float length = PathDirection(s, e, d);
    float forward[3], right[3], up[3];
    while (length > 0) {
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        Vec_AnglesToAxes(angles, forward, right, up);
        r->alpha = 250;
        r->size = 4;
        SetLife(r, 55);
        r->additive = 1;
        SetPal(r, 208 + (Random_Int() & 7));
        r->type = HPT_QUICKFADE;
        r->gl_texture = R_ParticleTexture(PTEX_FLAMA);
        Vec_Add(s, right, r->origin);
        // The velocity points the same way as the offset from the path, so the trail opens outward
        // into a widening helix.
        Vec_Scale(right, 80, r->velocity);
        // Changed only after this record has used the axes, so the first one leaves at the
        // caller's own angle. In degrees, 5 per unit makes a full turn every 72 units.
        angles[2] += 5;
        length -= 1;
        // d has unit length, so this moves exactly the one unit taken from the length above.
        Vec_Add(s, d, s);
    }
}

// ---------------------------------------------------------------- puffs, sparks, sub-emitters

void R_FxPinkSmoke(const float p[3]) { Spawn(kPinkSmoke, p); }
void R_FxBubblePuff(const float p[3]) { Spawn(kBubblePuff, p, kNotLavaSky); }
void R_FxDarkSmokePuff(const float p[3], int unused) {
    (void)unused;
    Spawn(kDarkSmokePuff, p, kNotLavaSky);
}
void R_FxGreenSparkle(const float p[3]) { Spawn(kGreenSparkle, p); }
void R_FxBlueSparkle(const float p[3]) { Spawn(kBlueSparkle, p); }
void R_FxGreenSpark(const float p[3]) { Spawn(kGreenSpark, p); }
void R_FxBlueSpark(const float p[3]) { Spawn(kBlueSpark, p); }
void R_FxWaterBubble(const float p[3]) { Spawn(kWaterBubble, p, kWaterOnly); }
void R_FxBloodBubble(const float p[3]) { Spawn(kBloodBubble, p, kWaterOnly); }
void R_FxZingSparks(const float p[3]) { Spawn(kZingSparks, p); }

namespace {
void Fumes(const Group& row, const float p[3], int alpha) {
    Group g = row;
    g.alpha = C(static_cast<float>(alpha));
    SpawnAdjusted(g, 1, p, kNoTest, [](HazeParticle* r, int, bool) {
        // A coin toss per record: about half get the glow behaviour and the rest keep what the row
        // gave them, so a stream of fumes does not look uniform.
        if (Random_Int() & 1) r->behaviour = HPB_GLOWFADE;
    });
}
}  // namespace

void R_FxSlimeFume(const float p[3], int alpha) { Fumes(kSlimeFume, p, alpha); }
void R_FxEmberPuff(const float p[3], int alpha) { Fumes(kEmberPuff, p, alpha); }

void R_FxDebrisChip(const float p[3], const float v[3]) {
    SpawnAdjusted(kDebrisChip, 1, p, kNoTest, [&](HazeParticle* r, int, bool) {
        SetPal(r, 64 + static_cast<int>(8 * R_Frac()));
        // Scales the palette colour just set down to a fifth, so a channel of 200 becomes 40. It
        // has to follow SetPal, which would otherwise overwrite the darkened values.
        for (int k = 0; k < 3; k++) r->color[k] = static_cast<uint8_t>(0.2f * r->color[k]);
        // Adds the velocity passed in to the row's own small random one, so chips from the same
        // source still separate.
        for (int k = 0; k < 3; k++) r->velocity[k] += v[k];
    });
}

void R_FxFlameSpark(const float p[3], int spread, int size) {
    Group g = kFlameSpark;
    const float a = static_cast<float>(spread);
    g.size = C(static_cast<float>(size));
    // Written per call because the spread is an argument; the row leaves its velocity out for this
    // reason.
    g.vel = All(U(-a, 2 * a));
    // The callback does nothing. SpawnAdjusted is used here to fill a changed local row, which
    // Spawn would take only as an array.
    SpawnAdjusted(g, 1, p, kNoTest, [](HazeParticle*, int, bool) {});
}

void R_FxPaleSpark(const float p[3], int alpha) {
    Group g = kPaleSpark;
    g.alpha = C(static_cast<float>(alpha));
    SpawnAdjusted(g, 1, p, kNoTest, [](HazeParticle*, int, bool) {});
}

// ---------------------------------------------------------------- lines, streaks and arcs

void R_FxZingArc(const float a[3], const float b[3]) { SpawnLine(kZingArc, a, b); }
void R_FxRedLine(const float a[3], const float b[3]) { SpawnLine(kRedLine, a, b); }
void R_FxWhiteStreak(const float a[3], const float b[3]) { SpawnLine(kWhiteStreak, a, b); }
void R_FxColourLine(const float a[3], const float b[3], const float colour[3]) {
    // The copy keeps the shared red row unchanged for R_FxRedLine and for later coloured lines.
    Group g = kRedLine;
    g.col = RGB(Channel(colour[0]), Channel(colour[1]), Channel(colour[2]));
    SpawnLine(g, a, b);
}
void R_FxCircleFlash(const float p[3]) { Spawn(kCircleFlash, p); }

// ---------------------------------------------------------------- caller-described bursts

void R_FxCustom(const float p[3], const float colour[3], const float velocity[3], int count,
                int texture, int bounce, int size, int life, int type) {
    // Resolved once before the loop, so the whole burst shares one texture and a number that was
    // never handed out becomes the plain dot.
    const int gl_texture = MadeTexture(texture);
    // A count of zero or less makes no records, and a large one ends when the pool does.
    for (int i = 0; i < count; i++) {
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        r->gl_texture = gl_texture;
        SetChannels(r, colour);
        r->size = static_cast<float>(size);
        r->alpha = 200;
        SetLife(r, static_cast<float>(life));
        r->type = type;
        r->bounce = static_cast<float>(bounce);
        r->additive = 1;
        // All records start on the same point with the same velocity, with no scatter applied
        // here. R_FxParticleBlastTimed is the variant that scatters the origins.
        Vec_Copy(p, r->origin);
        Vec_Copy(velocity, r->velocity);
    }
}

void R_FxParticleBlastTimed(const float p[3], const float velocity[3], int count,
                            const float colour[3], int scatter, int life) {
    // The clamp keeps the mask 2 * k - 1 below from going negative and holds the scatter to at
    // most 255 units on either side.
    const int k = scatter < 0 ? 0 : scatter > 255 ? 255 : scatter;
    for (int i = 0; i < count; i++) {
        HazeParticle* r = R_TakeParticle();
        if (!r) return;
        r->gl_texture = R_ParticleTexture(PTEX_PARTICLE);
        SetChannels(r, colour);
        r->size = 1;
        r->alpha = 80;
        SetLife(r, static_cast<float>(life));
        for (int a = 0; a < 3; a++) r->scale[a] = static_cast<float>((Random_Int() + 1) & 31);
        r->additive = 1;
        // With k = 16 the mask is 31 and the offset runs from -16 to 15; a power of two fills its
        // range evenly. Zero is handled apart because its mask would be -1, which keeps all bits
        // of the random number.
        for (int a = 0; a < 3; a++)
            r->origin[a] = k ? p[a] + static_cast<float>((Random_Int() & (2 * k - 1)) - k) : p[a];
        Vec_Copy(velocity, r->velocity);
    }
}

void R_FxParticleBlast(const float p[3], const float velocity[3], int count, const float colour[3],
                       int scatter) {
    // The untimed form is the same burst with a life of 15, so changes to the look belong in the
    // timed function.
    R_FxParticleBlastTimed(p, velocity, count, colour, scatter, 15);
}
