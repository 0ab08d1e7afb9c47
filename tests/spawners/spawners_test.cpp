// The particle spawners against a small pool and a hand-built world whose contents change
// along x: what each burst makes, where, and what it does when the pool runs out, the point
// lies in a liquid, or its arguments come from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "render/vid.h"
#include "support/strip_world.h"
#include "support/test_env.h"

namespace {

// Leaves along x: below 0 empty, then water, slime, lava, sky and from 400 on solid.
constexpr float kEmptyX = -50, kWaterX = 50, kSlimeX = 150, kLavaX = 250, kSkyX = 350, kSolidX = 450;

using StripWorld = test_env::StripWorld<6>;

// One static 32 MiB block backs the engine memory in all these tests. It is allocated on first use
// and handed to FreshPool again for each set-up, so pointers into it from an earlier set-up must
// not be kept.
std::vector<uint8_t>& Pool() {
    static std::vector<uint8_t> pool(32u << 20);
    return pool;
}

// A single static instance, because FreshParticles stores the address of its model in
// client_state.world_model and that pointer has to stay valid after the set-up returns.
StripWorld& World() {
    static StripWorld w({-2, -6, -5, -4, -3, -1});
    return w;
}

// Palette entry i is (i, 255 - i, i / 2).
void KnownPalette() {
    // Red equals the entry number, so a record's colour tells which palette entry it came from:
    // entry 20 is (20, 235, 10). The bytes are copied in memory order, which makes the layout
    // independent of the machine's byte order.
    for (int i = 0; i < 256; i++) {
        const uint8_t c[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 255};
        std::memcpy(&vid_palette_rgba[i], c, 4);
    }
}

// Rebuilds the state a spawner depends on, with a pool of the given number of records passed
// through the -particles argument. The memory, console, game directory and model cache are set up
// before R_ParticlePoolInit; the world, clock, setting and random seed follow, ready for the first
// spawn.
void FreshParticles(int records) {
    // Has to come before FreshPool, which takes over the same block again, so that the particle
    // code lets go of the previous pool first.
    R_ParticlePoolForget();
    const std::string count = std::to_string(records);
    const char* args[] = {"dravenho", "-particles", count.c_str()};
    test_env::FreshPool(Pool().data(), static_cast<int>(Pool().size()), 3, args);
    test_env::StartConsole();
    test_env::UseFreshGameDir(test_env::GameDir("spawners"));
    test_env::StartModelCache();
    KnownPalette();
    R_ParticlePoolInit();
    client_state.world_model = &World().model;
    // Death times are absolute, so the tests' expected values include this 10: a dietime of 15
    // means the record lives five seconds.
    client_state.client_time = 10;
    mod_extendedparticle.value = 1;
    // Seeded last, so that a test starts from the same point in the random sequence on every run.
    Random_Seed(7);
}

// The active records, oldest first (the order the spawner made them).
std::vector<HazeParticle*> Made() {
    // The active list starts with the newest record, hence the reversal. The pointers refer to
    // live pool records, so a vector from here is stale once the pool is cleared or set up again.
    std::vector<HazeParticle*> out;
    for (HazeParticle* p = R_ActiveParticles(); p; p = p->next) out.push_back(p);
    std::reverse(out.begin(), out.end());
    return out;
}

// Returns int rather than the iterator difference, so results compare directly with plain integer
// literals.
int Count(const std::vector<HazeParticle*>& v, const std::function<bool(const HazeParticle*)>& f) {
    return static_cast<int>(std::count_if(v.begin(), v.end(), f));
}

// Relies on KnownPalette: i = 5 matches (5, 250, 2). Alpha is left out of the comparison.
bool IsPal(const HazeParticle* p, int i) {
    return p->color[0] == i && p->color[1] == 255 - i && p->color[2] == i / 2;
}
// Gives exactly 0 for identical coordinates, which lets tests check "at the point" without a
// tolerance.
float Dist(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
int Tex(int slot) { return particle_textures[slot]; }

// Gives each test a pool of 4096 records, enough for most bursts to finish. Tests about running
// out use the plain SpawnersPool suite instead, choose their own pool size and do the same
// clean-up by hand.
class Spawners : public ::testing::Test {
protected:
    void SetUp() override { FreshParticles(4096); }
    // The world pointer and the pool are globals, so they are dropped here to keep them from
    // reaching a later test.
    void TearDown() override {
        client_state.world_model = nullptr;
        R_ParticlePoolForget();
    }
};

// ---------------------------------------------------------------- contents

struct ContentsCase {
    // One spawner call at a point on the x axis: x picks the leaf and so the contents, and records
    // is the exact number the call should add.
    const char* name;
    std::function<void(const float*)> spawn;
    float x;
    int records;
};

// The same member is tried in several leaves where its rule differs. The bubble puff, for
// instance, makes two records in air, one in slime and none in lava or sky.
TEST_F(Spawners, MembersThatTestContentsMakeWhatTheirLeafAllows) {
    const ContentsCase cases[] = {
        {"gunshot dust in open air", R_FxGunshotDust, kEmptyX, 1},
        {"gunshot dust in water", R_FxGunshotDust, kWaterX, 0},
        {"gunshot dust in solid", R_FxGunshotDust, kSolidX, 0},
        {"spike chunk in solid", R_FxSpikeChunk, kSolidX, 0},
        {"spike chunk in water", R_FxSpikeChunk, kWaterX, 0},
        {"spike chunk in open air", R_FxSpikeChunk, kEmptyX, 1},
        {"bubble puff in lava", R_FxBubblePuff, kLavaX, 0},
        {"bubble puff in sky", R_FxBubblePuff, kSkyX, 0},
        {"bubble puff in air", R_FxBubblePuff, kEmptyX, 2},
        {"bubble puff in slime", R_FxBubblePuff, kSlimeX, 1},
        {"water bubble in water", R_FxWaterBubble, kWaterX, 1},
        {"water bubble in slime", R_FxWaterBubble, kSlimeX, 0},
        {"blood bubble in air", R_FxBloodBubble, kEmptyX, 0},
        {"dark smoke in sky", [](const float* p) { R_FxDarkSmokePuff(p, 0); }, kSkyX, 0},
        {"blood drops in solid", [](const float* p) { R_FxBloodDrops(p, 5); }, kSolidX, 0},
        {"blood drops in open air", [](const float* p) { R_FxBloodDrops(p, 5); }, kEmptyX, 5},
        {"tar explosion in water", R_FxTarExplosion, kWaterX, 320},
    };
    for (const ContentsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the records of earlier rows would be counted again in the next row.
        R_ParticlePoolClear();
        const float p[3] = {c.x, 0, 0};
        c.spawn(p);
        EXPECT_EQ(static_cast<int>(Made().size()), c.records);
    }
}

TEST_F(Spawners, LiquidPointsTurnSparksIntoBubbles) {
    const float water[3] = {kWaterX, 0, 0}, air[3] = {kEmptyX, 0, 0}, d[3] = {0, 0, 3};
    // The direction is three units long on purpose; the air half of this test shows that its
    // length does not scale the puff's offset.
    R_FxSpikeImpact(water, d);
    auto v = Made();
    ASSERT_EQ(v.size(), 123u);  // no puff under water
    for (const HazeParticle* p : v) {
        EXPECT_EQ(p->type, HPT_BUBBLE);
        EXPECT_EQ(p->gl_texture, Tex(PTEX_BUBBLE));
        EXPECT_EQ(p->additive, 0);
        EXPECT_GE(p->size, 1);
        EXPECT_LE(p->size, 6);
        // Five seconds after the client time of 10; the sparks in air last until 25, which is
        // fifteen seconds.
        EXPECT_FLOAT_EQ(p->dietime, 15);
    }

    R_ParticlePoolClear();
    R_FxSpikeImpact(air, d);
    v = Made();
    ASSERT_EQ(v.size(), 124u);
    EXPECT_EQ(v[0]->type, HPT_PUFF);
    EXPECT_FLOAT_EQ(v[0]->origin[2], 1);  // one unit along the direction
    // The other 123 of the 124 records are the sparks, the same number that became bubbles in
    // water.
    EXPECT_EQ(Count(v, [](const HazeParticle* p) { return p->type == HPT_HEAVY && p->dietime == 25; }), 123);

    R_ParticlePoolClear();
    R_FxBubblePuff(water);
    v = Made();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]->type, HPT_BUBBLE);
    EXPECT_FLOAT_EQ(v[0]->velocity[2], 20);
}

TEST_F(Spawners, WithoutAWorldOnlyMembersThatNeedNoContentsRun) {
    // Tests the null world: the three members that look up contents must return without spawning
    // or touching the model. Nothing is cleared between the calls, so the one emptiness check
    // covers all three, and the impact puff then shows that the pool itself still works.
    client_state.world_model = nullptr;
    const float p[3] = {0, 0, 0};
    R_FxTarExplosion(p);
    R_FxGunshotDust(p);
    R_PaletteParticles(p, p, 0, 128);
    EXPECT_TRUE(Made().empty());
    R_FxImpactPuff(p);
    EXPECT_EQ(Made().size(), 8u);
}

// ---------------------------------------------------------------- the palette burst

TEST_F(Spawners, SparkBallIgnoresColourAndDirection) {
    // A count of 128 selects the spark ball. Colours 73 and 20 are used because with other counts
    // they start follow-up effects, so exactly 128 records proves that the colour was ignored.
    const float air[3] = {kEmptyX, 0, 0}, water[3] = {kWaterX, 0, 0}, d[3] = {5, 5, 5};
    R_PaletteParticles(air, d, 73, 128);
    auto v = Made();
    ASSERT_EQ(v.size(), 128u);  // no follow-ups
    for (const HazeParticle* p : v) {
        EXPECT_EQ(p->color[0], 255);
        EXPECT_EQ(p->color[1], 243);
        EXPECT_EQ(p->color[2], 147);
        EXPECT_EQ(p->type, HPT_HEAVY);
        EXPECT_EQ(p->additive, 1);
    }
    EXPECT_TRUE(Dist(v[0]->origin, air) == 0);
    R_ParticlePoolClear();
    R_PaletteParticles(water, d, 20, 128);
    v = Made();
    ASSERT_EQ(v.size(), 128u);
    EXPECT_EQ(Count(v, [](const HazeParticle* p) { return p->type == HPT_BUBBLE; }), 128);
}

// A null direction must be taken as zero velocity rather than read through.
TEST_F(Spawners, PaletteBurstWithoutADirectionStandsStill) {
    // The impact events pass no direction at all.
    const float p[3] = {kEmptyX, 0, 0};
    mod_extendedparticle.value = 0;
    R_PaletteParticles(p, nullptr, 226, 20);
    auto v = Made();
    ASSERT_EQ(v.size(), 20u);
    for (const HazeParticle* r : v)
        for (int k = 0; k < 3; k++) EXPECT_EQ(r->velocity[k], 0);
    // TearDown does not restore this setting, so it is put back here.
    mod_extendedparticle.value = 1;
}

TEST_F(Spawners, PaletteBurstByColourAndSetting) {
    const float p[3] = {kEmptyX, 0, 0}, d[3] = {0, 0, 0};
    auto blood_tex = [](const HazeParticle* r) { return r->gl_texture == Tex(PTEX_BLOOD); };
    // Colour 20: green-shedding blood, then the alien explosion (14 chunks and 8 puffs).
    R_PaletteParticles(p, d, 20, 30);
    auto v = Made();
    // The 30 records of the burst plus 14 chunks and 8 puffs. The burst comes first, so record 30
    // is the first one of the follow-up.
    ASSERT_EQ(v.size(), 52u);
    for (int i = 0; i < 30; i++) {
        EXPECT_TRUE(blood_tex(v[i]));
        EXPECT_EQ(v[i]->behaviour, HPB_GREENSPARKS);
    }
    EXPECT_EQ(v[30]->behaviour, HPB_BLUESPARKS);

    R_ParticlePoolClear();
    // With the extended setting off, the same call makes just the burst: no follow-ups, and no
    // shedding behaviour on the blood.
    mod_extendedparticle.value = 0;
    R_PaletteParticles(p, d, 20, 30);
    v = Made();
    ASSERT_EQ(v.size(), 30u);
    EXPECT_EQ(Count(v, [&](const HazeParticle* r) { return blood_tex(r) && r->behaviour == 0 && r->additive == 0; }), 30);
    // The colour index wraps: entries 5 to 8 of the palette.
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return IsPal(r, 20) || IsPal(r, 21) || IsPal(r, 22) || IsPal(r, 23); }), 30);

    R_ParticlePoolClear();
    // 261 wraps to 5. Since red equals the entry number in the test palette, a range check on red
    // is enough to place each colour within the four entries from the base.
    R_PaletteParticles(p, d, 256 + 5, 12);
    v = Made();
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return r->color[0] >= 5 && r->color[0] <= 8; }), 12);

    // Colour 73 and count 255: chip-shedding blood, five drops, then the three explosions.
    R_ParticlePoolClear();
    mod_extendedparticle.value = 1;
    R_PaletteParticles(p, d, 73, 255);
    v = Made();
    // This makes 354 in total, well below the pool's 4096, so the sum checks the whole chain of
    // follow-ups rather than a cut one.
    ASSERT_EQ(v.size(), 255u + 5 + 22 + 72);
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return r->behaviour == HPB_CHIPS && r->bounce == 1; }), 255);
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return r->behaviour == HPB_WANDER; }), 5);
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return r->behaviour == HPB_PALESPARKS; }), 14);
}

// The scatter grows in pairs of records: 0 and 1 start exactly at the point, while 2 and 3 may be
// up to one unit away on each axis. Colour 40 with count 6 has no follow-ups.
TEST_F(Spawners, PaletteBurstStartsAtThePointAndSpreadsWithTheRecord) {
    const float p[3] = {kEmptyX, 10, 20}, d[3] = {1, 0, -1};
    R_PaletteParticles(p, d, 40, 6);
    auto v = Made();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(Dist(v[0]->origin, p), 0);
    EXPECT_EQ(Dist(v[1]->origin, p), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_LE(std::fabs(v[2]->origin[k] - p[k]), 1);
        EXPECT_LE(std::fabs(v[3]->origin[k] - p[k]), 1);
    }
    // Velocity is the direction times 15, without random spread: 1 gives 15 and -1 gives -15.
    EXPECT_FLOAT_EQ(v[5]->velocity[0], 15);
    EXPECT_FLOAT_EQ(v[5]->velocity[2], -15);
}

// Running out must end a burst quietly and keep what was already made. With 3 records the tar
// explosion, which makes 320 elsewhere, stops within its first kind of puff. With 100 records a
// burst of 255 takes them all, so its follow-ups get nothing.
TEST(SpawnersPool, AnExhaustedPoolCutsTheBurstAndItsFollowUps) {
    const float p[3] = {kEmptyX, 0, 0}, d[3] = {0, 0, 0};
    FreshParticles(3);
    R_FxTarExplosion(p);
    auto v = Made();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return r->type == HPT_PUFF2; }), 3);

    FreshParticles(100);
    R_PaletteParticles(p, d, 0, 255);
    v = Made();
    ASSERT_EQ(v.size(), 100u);
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return r->type == HPT_FALL; }), 100);
    R_ParticlePoolForget();
    client_state.world_model = nullptr;
}

// ---------------------------------------------------------------- shapes of single members

TEST_F(Spawners, ImplosionStartsTenRecordsStillAtThePoint) {
    // Ten of the 16 records start at rest on the point and the other six do not. All 16 hold the
    // point in origin2, wherever they start.
    const float p[3] = {1, 2, 3};
    R_FxImplosion(p);
    auto v = Made();
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(Count(v, [&](const HazeParticle* r) {
                  return Dist(r->origin, p) == 0 && r->velocity[0] == 0 && r->velocity[1] == 0 && r->velocity[2] == 0;
              }),
              10);
    for (const HazeParticle* r : v) EXPECT_EQ(Dist(r->origin2, p), 0);
}

TEST_F(Spawners, SpikeChunkIsOneDebrisChunkAtThePoint) {
    const float p[3] = {kEmptyX, 20, 30};
    // Repeated five times so that a random offset or a low alpha has several chances to show.
    for (int i = 0; i < 5; i++) R_FxSpikeChunk(p);
    const auto v = Made();
    ASSERT_EQ(v.size(), 5u);
    for (const HazeParticle* r : v) {
        EXPECT_EQ(Dist(r->origin, p), 0);
        EXPECT_EQ(r->type, HPT_HEAVY);
        EXPECT_EQ(r->behaviour, HPB_PALESPARKS);
        EXPECT_EQ(r->bounce, 1);
        // Sixteen seconds after the client time of 10.
        EXPECT_FLOAT_EQ(r->dietime, 26);
        EXPECT_GE(r->alpha, 200);
    }
    // The explosion's chunks, from the same row, still spread around their point.
    R_ParticlePoolClear();
    R_FxExplosionDebris(p);
    // The spread is random, so the test asks for just one record away from the point. It guards
    // against the spike chunk's zero spread leaking into the explosion that shares its row.
    EXPECT_GT(Count(Made(), [&](const HazeParticle* r) { return Dist(r->origin, p) > 0; }), 0);
}

TEST_F(Spawners, ExplosionTwoCyclesThroughItsColours) {
    const float air[3] = {kEmptyX, 0, 0}, water[3] = {kWaterX, 0, 0};
    R_FxExplosion2(air, 10, 4);
    auto v = Made();
    ASSERT_EQ(v.size(), 384u);
    // Eight records cover two full rounds of the four colours: 10, 11, 12, 13 and then 10 again,
    // so record 5 has entry 11.
    for (int i = 0; i < 8; i++) EXPECT_TRUE(IsPal(v[i], 10 + i % 4)) << i;
    R_ParticlePoolClear();
    R_FxExplosion2(air, 10, 0);  // no colours counts as one
    v = Made();
    EXPECT_EQ(Count(v, [](const HazeParticle* r) { return IsPal(r, 10); }), 384);
    R_ParticlePoolClear();
    R_FxExplosion2(water, 10, 4);
    EXPECT_EQ(Count(Made(), [](const HazeParticle* r) { return r->type == HPT_BUBBLE; }), 384);
}

// Being drawable here means a real texture, a size from 1 to 4 and a visible alpha on all 384
// records. The first two records also show that both plain types occur.
TEST_F(Spawners, ColourBurstIsDrawable) {
    const float p[3] = {0, 0, 0};
    R_FxColourBurst(p);
    auto v = Made();
    ASSERT_EQ(v.size(), 384u);
    EXPECT_EQ(v[0]->type, HPT_PLAIN);
    EXPECT_EQ(v[1]->type, HPT_PLAIN2);
    EXPECT_EQ(Count(v, [](const HazeParticle* r) {
                  return r->gl_texture == Tex(PTEX_PARTICLE) && r->size >= 1 && r->size <= 4 && r->alpha == 200;
              }),
              384);
}

TEST_F(Spawners, HazeWithoutWidthStaysWithinHalfAUnit) {
    const float p[3] = {100, 200, 300};
    // The offset is random, so one call could pass by luck; twenty calls test the bound better.
    // Height is fixed at one unit below the point, 300 giving 299.
    for (int i = 0; i < 20; i++) R_FxTextureHaze(p, 0);
    for (const HazeParticle* r : Made()) {
        EXPECT_LE(std::fabs(r->origin[0] - p[0]), 0.5f);
        EXPECT_LE(std::fabs(r->origin[1] - p[1]), 0.5f);
        EXPECT_FLOAT_EQ(r->origin[2], 299);
    }
}

// Start and angles are in-out arguments: a caller continues a path from where the last call
// stopped, which may lie a little beyond the end point.
TEST_F(Spawners, PathsAdvanceTheirStartAndAngles) {
    float s[3] = {0, 0, 0}, a[3] = {0, 0, 0};
    const float e[3] = {10.5f, 0, 0};
    R_FxTrails(s, e, a);
    // Steps are one unit long, so a length of 10.5 takes 11 of them. The start ends at 11, and
    // roll gains 5 per step, 55 in all.
    EXPECT_EQ(Made().size(), 11u);
    EXPECT_FLOAT_EQ(s[0], 11);
    EXPECT_FLOAT_EQ(a[2], 55);

    // The rail's records are exactly those of its two lightning pieces, joining the
    // points 6 units to the right at rolls 0, 6 and 12, drawn alone from the same seed.
    auto records = [] {
        std::vector<HazeParticle> out;
        for (HazeParticle* p : Made()) {
            out.push_back(*p);
            // Copies are taken because the pool is cleared between runs. The list links are nulled
            // since they are addresses, not part of what the spawner chose, and would upset the
            // memcmp.
            out.back().next = out.back().prev = nullptr;
        }
        return out;
    };
    R_ParticlePoolClear();
    Random_Seed(11);
    float rs[3] = {kEmptyX + 10, 0, 0}, ra[3] = {0, 0, 0};
    const float re[3] = {kEmptyX + 30, 0, 0};
    R_FxRailTrail(rs, re, ra);
    const std::vector<HazeParticle> rail = records();
    // A length of 20 needs steps at 0, 8 and 16, and the start moves on after each, ending 24
    // further along. Roll gains 6 per step, so it ends at 18.
    EXPECT_FLOAT_EQ(rs[0], kEmptyX + 34);  // three steps of 8
    EXPECT_FLOAT_EQ(ra[2], 18);

    float points[3][3];
    for (int i = 0; i < 3; i++) {
        const float roll[3] = {0, 0, 6.0f * static_cast<float>(i)};
        float f[3], r[3], u[3];
        Vec_AnglesToAxes(roll, f, r, u);
        // Rebuilds the rail's points independently: x runs -40, -32, -24, and 6 units of the right
        // vector at that step's roll are added.
        for (int k = 0; k < 3; k++) points[i][k] = (k == 0 ? kEmptyX + 10 + 8.0f * static_cast<float>(i) : 0) + 6 * r[k];
    }
    R_ParticlePoolClear();
    // Both pieces draw from one random sequence, so the seed must match the rail's and the pieces
    // must be made in the rail's order for the bytes to agree.
    Random_Seed(11);
    CL_LightningParticles(points[0], points[1]);
    CL_LightningParticles(points[1], points[2]);
    const std::vector<HazeParticle> pieces = records();
    // Two empty results would also compare equal, so this makes sure there is something to
    // compare.
    ASSERT_FALSE(pieces.empty());
    ASSERT_EQ(rail.size(), pieces.size());
    EXPECT_EQ(std::memcmp(rail.data(), pieces.data(), rail.size() * sizeof(HazeParticle)), 0);

    // Starting on x = 0 the second point's x is 0 too, so only the last piece is drawn.
    R_ParticlePoolClear();
    Random_Seed(11);
    float zs[3] = {0, 0, 0}, za[3] = {0, 0, 0};
    const float ze[3] = {20, 0, 0};
    R_FxRailTrail(zs, ze, za);
    const std::vector<HazeParticle> from_zero = records();
    // Moves the three points 40 units along x, from -40, -32, -24 to 0, 8, 16, to match the path
    // that starts at zero.
    for (float* q : points) q[0] -= kEmptyX + 10;
    R_ParticlePoolClear();
    Random_Seed(11);
    // Seeding just before the last piece also shows that the piece left out drew no random
    // numbers.
    CL_LightningParticles(points[1], points[2]);
    const std::vector<HazeParticle> last = records();
    ASSERT_EQ(from_zero.size(), last.size());
    EXPECT_EQ(std::memcmp(from_zero.data(), last.data(), last.size() * sizeof(HazeParticle)), 0);
}

// ---------------------------------------------------------------- outside values

TEST_F(Spawners, OutsideValuesAreBoundedBeforeUse) {
    const float p[3] = {kEmptyX, 0, 0}, v0[3] = {0, 0, 0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One component below the range, one above and one that is not a number; as a colour they must
    // come out as 0, 255 and 0.
    const float wild[3] = {-5, 300, nan};
    R_FxCustom(p, wild, v0, 2, 99999, 1, 3, 4, HPT_FADE);
    auto v = Made();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->gl_texture, Tex(PTEX_PARTICLE));  // a number no texture has
    EXPECT_EQ(v[0]->color[0], 0);
    EXPECT_EQ(v[0]->color[1], 255);
    EXPECT_EQ(v[0]->color[2], 0);
    R_ParticlePoolClear();
    // The counterpart of the case above: a number that does belong to a particle texture is passed
    // through unchanged.
    R_FxCustom(p, wild, v0, 1, Tex(PTEX_BOLT), 1, 3, 4, HPT_FADE);
    EXPECT_EQ(Made()[0]->gl_texture, Tex(PTEX_BOLT));

    R_ParticlePoolClear();
    R_FxParticleBlast(p, v0, 3, wild, -4);  // negative scatter: at the point
    for (const HazeParticle* r : Made()) EXPECT_EQ(Dist(r->origin, p), 0);

    R_ParticlePoolClear();
    R_FxColourLine(p, wild, wild);
    v = Made();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]->shape, HPS_LINE);
    EXPECT_EQ(v[0]->color[1], 255);

    // Paths to nowhere or to infinity end: nothing, or a capped length.
    R_ParticlePoolClear();
    float s[3] = {0, 0, 0}, a[3] = {0, 0, 0};
    const float far_nan[3] = {nan, 0, 0};
    R_FxTrails(s, far_nan, a);
    R_FxRailTrail(s, far_nan, a);
    EXPECT_TRUE(Made().empty());
    const float inf[3] = {std::numeric_limits<float>::infinity(), 0, 0};
    R_FxRailTrail(s, inf, a);
    R_FxTrails(s, inf, a);
    EXPECT_TRUE(Made().empty());
    float s2[3] = {0, 0, 0}, s3[3] = {0, 0, 0};
    const float huge[3] = {1e30f, 0, 0};
    R_FxRailTrail(s2, huge, a);
    // 1e30 is finite, so it is not turned away like infinity, yet at 8 units a step the walk would
    // practically never end without the cap.
    EXPECT_FLOAT_EQ(s2[0], 16384);  // 2048 steps of 8, then the walk stops
    R_FxTrails(s3, huge, a);
    // The pool is not cleared after the rail, so this is the total of both paths, and it equals
    // the pool's full size.
    EXPECT_EQ(Made().size(), 4096u);  // stopped by the pool

    // Counts of none or below.
    R_ParticlePoolClear();
    R_FxCustom(p, wild, v0, -3, 1, 1, 1, 1, 0);
    R_FxBloodDrops(p, -1);
    R_FxSnowBox(p, p, -7);
    EXPECT_TRUE(Made().empty());
}

TEST_F(Spawners, ParticleMessageIsReadWholeAndAShortOneMakesNothing) {
    // Builds the message whole and then shortens cursize, so the reader meets an early end at a
    // chosen byte. Three coordinates of two bytes, three direction bytes, the count and the colour
    // make 11; a length of 10 loses the colour.
    auto message = [](int bytes) {
        SZ_Reset(&NetMessage);
        MSG_PutCoord(&NetMessage, kEmptyX);
        MSG_PutCoord(&NetMessage, 0);
        MSG_PutCoord(&NetMessage, 0);
        for (int i = 0; i < 3; i++) MSG_PutChar(&NetMessage, 32);
        MSG_PutByte(&NetMessage, 7);    // count
        MSG_PutByte(&NetMessage, 100);  // colour
        NetMessage.cursize = bytes;
        MSG_RewindRead();
    };
    message(11);
    R_ReadParticleMessage();
    EXPECT_EQ(MSG_ReadPos, 11);
    EXPECT_FALSE(MSG_BadRead);
    auto v = Made();
    ASSERT_EQ(v.size(), 7u);
    EXPECT_FLOAT_EQ(v[0]->velocity[0], 30);  // 32 / 16, times 15
    R_ParticlePoolClear();
    message(10);
    R_ReadParticleMessage();
    // The count had already been read when the colour turned out to be missing, so spawning has to
    // wait until the whole message has been read.
    EXPECT_TRUE(MSG_BadRead);
    EXPECT_TRUE(Made().empty());
}

// ---------------------------------------------------------------- weather and static effects

TEST_F(Spawners, BoxesFillFromTheTop) {
    // Both corners are the same point, which removes the random part of the position. The height
    // is then 10 below the given one, 7 giving -3, for snow and rain alike.
    const float at[3] = {5, 6, 7};
    R_FxSnowBox(at, at, 0);
    EXPECT_TRUE(Made().empty());
    R_FxSnowBox(at, at, 4);
    R_FxRainBox(at, at, 4);
    auto v = Made();
    ASSERT_EQ(v.size(), 8u);
    for (const HazeParticle* r : v) {
        EXPECT_FLOAT_EQ(r->origin[0], 5);
        EXPECT_FLOAT_EQ(r->origin[1], 6);
        EXPECT_FLOAT_EQ(r->origin[2], -3);
    }
    // Records 0 to 3 are snow and 4 to 7 rain, so the last one belongs to the rain call.
    EXPECT_EQ(v[7]->type, HPT_RAIN);
    EXPECT_FLOAT_EQ(v[7]->scale[2], 100);
}

TEST_F(Spawners, FireClusterSizesFollowTheScale) {
    const float p[3] = {0, 0, 0};
    struct Case {
        float scale;
        float sizes[3];
    } cases[] = {{40, {280, 400, 600}}, {1, {12, 15, 20}}};
    for (const Case& c : cases) {
        R_ParticlePoolClear();
        // Ten calls make six records each, giving many chances for a size outside the expected
        // three to show.
        for (int i = 0; i < 10; i++) R_FxFireCluster(p, c.scale);
        auto v = Made();
        ASSERT_EQ(v.size(), 60u);
        for (const HazeParticle* r : v) {
            EXPECT_TRUE(r->size == c.sizes[0] || r->size == c.sizes[1] || r->size == c.sizes[2]) << r->size;
            EXPECT_EQ(r->behaviour, HPB_DIMSOMETIMES);
        }
    }
}

// With two records, the meteor and the first rain drop use up the pool, and the next two calls
// must return null. Callers that adjust the returned record have to check for that.
TEST(SpawnersPool, SkyMembersReturnTheirRecordOrNull) {
    FreshParticles(2);
    const float p[3] = {0, 0, 0};
    HazeParticle* meteor = R_FxMeteorAt(p);
    ASSERT_NE(meteor, nullptr);
    EXPECT_EQ(Dist(meteor->origin, p), 0);
    EXPECT_EQ(meteor->behaviour, HPB_METEOR);
    EXPECT_NE(R_FxSkyRain(p), nullptr);
    EXPECT_EQ(R_FxSkyRain(p), nullptr);
    EXPECT_EQ(R_FxScaledSmoke(p, 1), nullptr);
    R_ParticlePoolForget();
    client_state.world_model = nullptr;
}

}  // namespace
