// The first particle system's pool (sizing by "-particles", taking, releasing, zeroed records),
// its think against a tiny room (one frame of fixed length per case: fading, dying, bouncing,
// media and sky), its determinism and its once-per-client-time rule, and the point file.
#include <cmath>
#include <cstring>
#include <limits>

#include "kit/kit.h"
#include "particles_env.h"

using namespace particles_test;

namespace {

// One command line with the pool sizes and console lines it must give; each case starts both
// particle systems afresh.
struct PoolCase {
    std::vector<const char*> args;
    int haze;
    int glow;
    bool custom_line;  // "Can't set custom amount of particles."
    bool bad_line;     // the count was refused
};

TEST(ParticlePool, SizesFromTheSwitch) {
    // A good count sets the first pool exactly, while the second takes the same count but never
    // less than 512: 3 and 100 both give 512, 2000 gives 2000. A zero, negative, non-numeric,
    // missing or too large count is refused with a message, and both pools get their default
    // sizes.
    const PoolCase cases[] = {
        {{""}, 40960, 8192, false, false},
        {{"", "-particles", "3"}, 3, 512, true, false},
        {{"", "-particles", "100"}, 100, 512, true, false},
        {{"", "-particles", "2000"}, 2000, 2000, true, false},
        {{"", "-particles", "0"}, 40960, 8192, false, true},
        {{"", "-particles", "-5"}, 40960, 8192, false, true},
        {{"", "-particles", "x"}, 40960, 8192, false, true},
        {{"", "-particles"}, 40960, 8192, false, true},
        {{"", "-particles", "2000000"}, 40960, 8192, false, true},
    };
    for (const PoolCase& c : cases) {
        std::string words;
        for (const char* w : c.args) words += std::string(w) + " ";
        SCOPED_TRACE(words);
        render3d_test::Fresh(true);
        // Marked after the renderer's own start, so that only what is printed by the start with
        // this case's words is searched.
        int mark = test_env::Mark();
        COM_SetArgs(static_cast<int>(c.args.size()), c.args.data());
        // Both pools were already made when the renderer started, so they are dropped before being
        // made again from the new words.
        R_ParticlePoolForget();
        R_Particles2Forget();
        R_Particles2Init();
        R_ParticlePoolInit();
        std::string out = test_env::CollapsedFrom(mark);
        EXPECT_EQ(R_ParticlePoolSize(), c.haze);
        EXPECT_EQ(R_Particles2PoolSize(), c.glow);
        // Comparing the search result with the flag checks both ways: the line must appear when
        // expected and must be absent when not.
        EXPECT_EQ(out.find("Can't set custom amount of particles.") != std::string::npos, c.custom_line) << out;
        EXPECT_EQ(out.find("-particles needs a count") != std::string::npos, c.bad_line) << out;
    }
}

TEST(ParticlePool, TakesWhatIsFreeAndHandsBackZeroedRecords) {
    StartWith({"", "-particles", "3"});
    int got = 0;
    // Ten tries on a pool of three: the first three succeed and the other seven get null. Each
    // record taken is dirtied, so a later hand-out shows whether it was zeroed.
    for (int i = 0; i < 10; i++)
        if (HazeParticle* p = R_TakeParticle()) {
            got++;
            std::memset(p->origin, 0x7f, sizeof p->origin);
            p->alpha = 5;
            p->type = HPT_FADE;
            p->spin = 9;
        }
    EXPECT_EQ(got, 3);
    EXPECT_EQ(R_TakeParticle(), nullptr);
    // Newest first: the head is the last one taken.
    HazeParticle* head = R_ActiveParticles();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->prev, nullptr);
    // Release returns the record that followed the released one, which lets a caller go on walking
    // the list. Here it is also the new head, so its back link must become null.
    HazeParticle* second = R_ReleaseParticle(head);
    EXPECT_EQ(R_ActiveParticles(), second);
    EXPECT_EQ(second->prev, nullptr);
    EXPECT_EQ(ActiveCount(), 2);
    HazeParticle* again = R_TakeParticle();
    // The record freed last is handed out first, so this is the very one dirtied above.
    ASSERT_EQ(again, head);
    HazeParticle zero;
    // Filled by memset and not by an initializer, so that padding bytes are zero too and the whole
    // record can be compared. The links are copied over because they are the only fields allowed
    // to differ.
    std::memset(&zero, 0, sizeof zero);
    zero.next = again->next;
    zero.prev = again->prev;
    EXPECT_EQ(std::memcmp(&zero, again, sizeof zero), 0);
}

// Release has three outcomes: a persistent particle stays as it is, a HPT_SMOKEFADE one stays but
// becomes HPT_FADE, and another type such as HPT_RING leaves the active list.
TEST(ParticlePool, ReleaseKeepsPersistentAndTurnsSmokeFadeToFade) {
    StartWith({"", "-particles", "4"});
    HazeParticle* a = R_TakeParticle();
    HazeParticle* b = R_TakeParticle();
    HazeParticle* c = R_TakeParticle();
    a->type = HPT_PERSIST;
    b->type = HPT_SMOKEFADE;
    c->type = HPT_RING;
    // The first one taken is the tail of a newest-first list, so its next link, and with it the
    // return value, is null.
    EXPECT_EQ(R_ReleaseParticle(a), a->next);
    EXPECT_TRUE(IsActive(a));
    R_ReleaseParticle(b);
    EXPECT_TRUE(IsActive(b));
    EXPECT_EQ(b->type, HPT_FADE);
    R_ReleaseParticle(c);
    EXPECT_FALSE(IsActive(c));
    EXPECT_EQ(R_ReleaseParticle(nullptr), nullptr);
    // A new map empties the active list.
    R_ParticlePoolClear();
    // The list still held the persistent particle and the faded smoke, so a clear removes even
    // what a release would keep.
    EXPECT_EQ(R_ActiveParticles(), nullptr);
    EXPECT_EQ(ActiveCount(), 0);
}

// After any mix of takes and releases (dirtying the records, some of them persistent), a clear
// leaves every record zeroed and free in pool order, as a pool linked afresh: taking them all
// hands them out first to last, each zero but for its links.
TEST(ParticlePool, AClearLeavesThePoolAsIfNew) {
    // Must equal the "-particles" count below, since the test takes exactly this many and then
    // expects null.
    constexpr int kSize = 40;
    StartWith({"", "-particles", "40"});
    uint32_t seed = 7;
    // A small generator of the test's own, giving 0 to m - 1 from the upper 16 bits. Its seed is
    // fixed, so the same mix of steps comes up on each run, and the unsigned arithmetic wraps
    // without undefined behaviour.
    auto next = [&seed](int m) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(m));
    };
    HazeParticle* first = nullptr;
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        // Round 0 takes nothing (two clears in a row); later rounds take up to the whole pool.
        const int steps = round == 0 ? 0 : next(3 * kSize);
        for (int s = 0; s < steps; s++) {
            // Two steps in three take and one releases, so the list tends to grow. A take from an
            // empty pool gives null and the step does nothing.
            if (next(3) != 0) {
                if (HazeParticle* p = R_TakeParticle()) {
                    std::memset(p->origin, 0x5a, sizeof p->origin);
                    p->alpha = 3;
                    // About one record in four is persistent. Releasing it leaves it active, so
                    // the clear has to deal with records that a release does not free.
                    p->type = next(4) == 0 ? HPT_PERSIST : HPT_FADE;
                }
            } else if (HazeParticle* p = R_ActiveParticles()) {
                // Walks 0 to 3 places from the head, stopping at the tail, so that records inside
                // the list are released as well as the head.
                for (int k = next(4); k > 0 && p->next; k--) p = p->next;
                R_ReleaseParticle(p);
            }
        }
        R_ParticlePoolClear();
        EXPECT_EQ(R_ActiveParticles(), nullptr);
        HazeParticle zero;
        std::memset(&zero, 0, sizeof zero);
        HazeParticle* last = nullptr;
        for (int i = 0; i < kSize; i++) {
            HazeParticle* p = R_TakeParticle();
            ASSERT_NE(p, nullptr) << i;
            // Kept from round 0, right after two clears with nothing taken between them, as the
            // base of the pool. Later rounds must start at the same address, so a clear that freed
            // records in list order would fail here.
            if (i == 0 && !first) first = p;
            EXPECT_EQ(p, first + i);
            // Each record taken goes in front of the one before it, so its next link is the
            // previous take and its back link is null.
            EXPECT_EQ(p->next, last);
            EXPECT_EQ(p->prev, nullptr);
            zero.next = p->next;
            zero.prev = p->prev;
            EXPECT_EQ(std::memcmp(&zero, p, sizeof zero), 0) << i;
            last = p;
        }
        EXPECT_EQ(R_TakeParticle(), nullptr);
        // The check has emptied the pool, so it is cleared again for the next round to have
        // records to take.
        R_ParticlePoolClear();
    }
}

TEST(ParticlePool, WithoutAPoolEverythingIsSafe) {
    StartWith();
    R_ParticlePoolForget();
    R_Particles2Forget();
    // With both pools dropped, a take gives null and an emit reports 0 particles made. The think,
    // draw, frame and trail calls have no result to check; they only have to return.
    EXPECT_EQ(R_TakeParticle(), nullptr);
    R_ThinkParticles();
    R_DrawHazeParticles();
    R_Particles2Frame();
    const float at[3] = {0, 0, 0};
    EXPECT_EQ(R_Particles2Emit(at, 10, 100, 1, 0, at), 0);
    R_Particles2Trail(at, at, 2, 1, 1, at);
}

TEST(ParticleTextures, SlotsAreFilledAndKindsPickTheirSlots) {
    StartWith();
    for (int i = 0; i < PTEX_COUNT; i++) EXPECT_NE(particle_textures[i], 0) << i;
    // Without images the fly slots take the plain dot and the fire frames share one texture.
    EXPECT_EQ(particle_textures[PTEX_FLY1], particle_textures[PTEX_PARTICLE]);
    EXPECT_EQ(particle_textures[PTEX_FCYCLE0], particle_textures[PTEX_FCYCLE5]);
    EXPECT_EQ(r_particle_texture, particle_textures[PTEX_PARTICLE]);
    // The telling rows of the masks.
    const uint8_t dot15[8] = {0, 0, 0, 5, 16, 29, 41, 57};
    // A mask is 32 by 32 bytes stored row after row, so row 15 starts at byte 480; its first eight
    // bytes are compared.
    EXPECT_EQ(std::memcmp(R_ParticleMask(1) + 15 * 32, dot15, 8), 0);
    EXPECT_EQ(std::memcmp(R_ParticleMask(1), R_ParticleMask(10), 32 * 32), 0);
    const uint8_t stripe[6] = {8, 120, 130, 130, 120, 8};
    // Columns 13 to 18 of three rows far apart must be the same, since this mask does not change
    // from top to bottom.
    for (int row : {0, 17, 31}) EXPECT_EQ(std::memcmp(R_ParticleMask(9) + row * 32 + 13, stripe, 6), 0);
    const uint8_t* ring = R_ParticleMask(14);
    EXPECT_EQ(ring[0 * 32 + 12], 128);
    EXPECT_EQ(ring[1 * 32 + 12], 255);
    EXPECT_EQ(ring[1 * 32 + 9], 128);
    EXPECT_EQ(ring[15 * 32 + 1], 255);
    EXPECT_EQ(ring[16 * 32 + 30], 255);
    // Numbers just outside 1 to 15 give null and not a pointer beyond the masks.
    EXPECT_EQ(R_ParticleMask(0), nullptr);
    EXPECT_EQ(R_ParticleMask(16), nullptr);
    // The pick within a kind may differ from call to call, so it is repeated 200 times. Each
    // result must belong to its kind's slots; that every slot turns up is not checked.
    for (int i = 0; i < 200; i++) {
        int snow = R_PickParticleTexture(PTK_SNOW);
        EXPECT_TRUE(snow == particle_textures[PTEX_SNOW] || snow == particle_textures[PTEX_SNOW1] ||
                    snow == particle_textures[PTEX_SNOW2]);
        int smoke = R_PickParticleTexture(PTK_SMOKE);
        EXPECT_TRUE(smoke == particle_textures[PTEX_SMOKE1] || smoke == particle_textures[PTEX_B_SMOKE1] ||
                    smoke == particle_textures[PTEX_SMOKE2] || smoke == particle_textures[PTEX_B_SMOKE2]);
    }
    // A kind that is not known falls back to the plain dot.
    EXPECT_EQ(R_PickParticleTexture(99), particle_textures[PTEX_PARTICLE]);
}

// ---------------------------------------------------------------- the think

struct ThinkCase {
    const char* name;
    int32_t type;
    uint8_t behaviour;
    float origin[3];
    float velocity[3];
    float bounce;
    float alpha, size;
    bool stays;
    float want_alpha, want_size;  // checked when stays and want_size > 0
    float want_z;                 // checked when stays and not NaN
    float want_vz;
    bool spawns = false;          // leaves other particles behind
};

// Marks a value that a case does not check. It has to be tested with isnan, because NaN compares
// unequal even to itself.
constexpr float kNo = std::numeric_limits<float>::quiet_NaN();

// Starts each test with the default pools and the small room loaded, one frame of 0.1 s ahead. The
// room matters because the think looks at solids, water and sky.
class ParticleThink : public ::testing::Test {
protected:
    void SetUp() override {
        StartWith();
        ASSERT_NE(LoadRoom(), nullptr);
        // Set again after the load, so the first think covers 9.9 to 10.0 whatever loading did to
        // the clock.
        client_state.previous_time = kT0;
        client_state.client_time = kT;
    }
    // Fields not set here stay zero, as a taken record is zeroed. The die time of 100 is far past
    // the clock's 10, so a case ends only through its type, behaviour or place.
    HazeParticle* Make(const ThinkCase& c) {
        HazeParticle* p = R_TakeParticle();
        p->type = c.type;
        p->behaviour = c.behaviour;
        std::memcpy(p->origin, c.origin, sizeof p->origin);
        std::memcpy(p->velocity, c.velocity, sizeof p->velocity);
        p->bounce = c.bounce;
        p->alpha = c.alpha;
        p->size = c.size;
        p->dietime = 100;
        p->gl_texture = particle_textures[PTEX_PARTICLE];
        return p;
    }
    // A particle of `type` at rest in the middle of the room, living to time 100.
    HazeParticle* MakeAtRest(int32_t type, float alpha, float size) {
        HazeParticle* p = R_TakeParticle();
        p->type = type;
        p->alpha = alpha;
        p->size = size;
        p->dietime = 100;
        p->origin[0] = -128, p->origin[2] = 100;
        return p;
    }
};

// In one frame of 0.1 s a fading particle drops from alpha 100 to 87.2, a loss of 12.8, so the one
// that starts at 10 is used up and goes. A dying one keeps 0.4 of its alpha, 50 to 20.
TEST_F(ParticleThink, OneFrameByTypeAndPlace) {
    // Moves are velocity times 0.1. The sky case goes from z 250 to 270, past the ceiling at 256;
    // the rain from 4 to -6, through the floor. Bounce 2 turns a vertical speed of -100 into 100,
    // while bounce 1 would only cancel it, and that particle ends. In the pool, whose top is 64,
    // the bubble at 60 reaches 70 and is gone, the one at 30 reaches 40 and stays, and smoke
    // falling from 70 to 60 ends.
    const ThinkCase cases[] = {
        {"fade", HPT_FADE, 0, {-128, 0, 100}, {0, 0, 0}, 0, 100, 10, true, 87.2f, 10.4f, 100, kNo},
        {"dying", HPT_DYING, 0, {-128, 0, 100}, {0, 0, 0}, 0, 50, 10, true, 20, 10, 100, kNo},
        {"glowfade", HPT_PLAIN, HPB_GLOWFADE, {-128, 0, 100}, {0, 0, 0}, 0, 100, 10, true, 84, 11, 100, kNo},
        {"fade out", HPT_FADE, 0, {-128, 0, 100}, {0, 0, 0}, 0, 10, 10, false, 0, 0, kNo, kNo},
        {"heavy shrinks away", HPT_HEAVY, 0, {-128, 0, 100}, {0, 0, 0}, 0, 200, 0.1f, false, 0, 0, kNo, kNo},
        {"into the sky", HPT_PLAIN, 0, {-128, 0, 250}, {0, 0, 200}, 0, 100, 1, false, 0, 0, kNo, kNo},
        {"rain hits the floor", HPT_RAIN, 0, {-128, 0, 4}, {0, 0, -100}, 0, 100, 1, false, 0, 0, kNo, kNo, true},
        {"bounce 2 comes back up", HPT_PLAIN, 0, {-128, 0, 4}, {0, 0, -100}, 2, 100, 1, true, 100, 1, 0.03125f,
         100},
        {"bounce 1 stops in the floor", HPT_PLAIN, 0, {-128, 0, 4}, {0, 0, -100}, 1, 100, 1, false, 0, 0, kNo,
         kNo},
        {"bubble into the air", HPT_BUBBLE, 0, {128, 0, 60}, {0, 0, 100}, 0, 100, 1, false, 0, 0, kNo, kNo},
        {"bubble in water", HPT_BUBBLE, 0, {128, 0, 30}, {0, 0, 100}, 0, 100, 1, true, 100, 1, 40, kNo},
        {"smoke into water", HPT_SMOKE, 0, {128, 0, 70}, {0, 0, -100}, 0, 200, 1, false, 0, 0, kNo, kNo},
        {"snow in water", HPT_SNOW, 0, {128, 0, 30}, {0, 0, -10}, 0, 100, 1, true, 100, 1, 29, kNo},
        {"persistent in solid", HPT_PERSIST, 0, {-128, 0, -8}, {0, 0, 0}, 0, 200, 2, true, 200, 2, -8, kNo},
    };
    for (const ThinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the count below sees only this particle and what it
        // leaves behind.
        R_ParticlePoolClear();
        HazeParticle* p = Make(c);
        R_ThinkParticles();
        ASSERT_EQ(IsActive(p), c.stays);
        // Bubbles let a new one go by chance.
        if (c.type != HPT_BUBBLE) {
            // More active records than the particle itself accounts for means it left others, as
            // the rain does when it lands.
            EXPECT_EQ(ActiveCount() > (c.stays ? 1 : 0), c.spawns);
        }
        // A particle that is gone has given its record back, so its fields no longer mean
        // anything.
        if (!c.stays) continue;
        EXPECT_NEAR(p->alpha, c.want_alpha, 1e-3f);
        EXPECT_NEAR(p->size, c.want_size, 1e-3f);
        if (!std::isnan(c.want_z)) {
            EXPECT_NEAR(p->origin[2], c.want_z, 0.02f);
        }
        if (!std::isnan(c.want_vz)) {
            EXPECT_NEAR(p->velocity[2], c.want_vz, 1e-3f);
        }
    }
}

// Colours change by whole steps per frame and stop at the ends of a byte. 254 raised by 2 must
// give 255, not wrap to 0, and 0 lowered must stay 0.
TEST_F(ParticleThink, ColourBehaviours) {
    struct Case {
        uint8_t behaviour;
        uint8_t in[3], out[3];
    } cases[] = {
        {HPB_DARKEN, {0, 1, 200}, {0, 0, 199}},
        {HPB_GLOWFADE, {100, 254, 255}, {102, 255, 255}},
        {HPB_BRIGHTEN, {0, 254, 255}, {1, 255, 255}},
        {HPB_DIM, {0, 1, 200}, {0, 0, 199}},
        {HPB_NOOP12, {7, 8, 9}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.behaviour));
        R_ParticlePoolClear();
        HazeParticle* p = MakeAtRest(HPT_PLAIN, 200, 4);
        p->behaviour = c.behaviour;
        std::memcpy(p->color, c.in, 3);
        R_ThinkParticles();
        ASSERT_TRUE(IsActive(p));
        EXPECT_EQ(std::memcmp(p->color, c.out, 3), 0) << int(p->color[0]) << " " << int(p->color[1]) << " "
                                                         << int(p->color[2]);
    }
}

// The die time of 5 is already behind the clock's 10, so this think does not remove the particle
// but turns it to HPT_DYING with 0.3 s more to live.
TEST_F(ParticleThink, DyingTimeSwapsTheSmokeTexture) {
    HazeParticle* p = MakeAtRest(HPT_PLAIN, 100, 4);
    p->dietime = 5;
    p->gl_texture = particle_textures[PTEX_SMOKE1];
    R_ThinkParticles();
    ASSERT_TRUE(IsActive(p));
    EXPECT_EQ(p->type, HPT_DYING);
    // Alpha first loses 0.8 and is then multiplied by 0.4: 100 to 99.2 to 39.68.
    EXPECT_NEAR(p->alpha, (100 - 8 * kE) * 0.4f, 1e-3f);
    EXPECT_NEAR(p->dietime, kT + 0.3, 1e-4);
    EXPECT_EQ(p->gl_texture, particle_textures[PTEX_SMOKE2]);
}

TEST_F(ParticleThink, PauseSameTimeAndSecondSceneChangeNothing) {
    HazeParticle* p = MakeAtRest(HPT_FADE, 100, 10);
    p->velocity[0] = 50;
    client_state.paused = 1;
    R_ThinkParticles();
    EXPECT_EQ(p->alpha, 100);
    EXPECT_EQ(p->origin[0], -128);
    client_state.paused = 0;
    // Equal times make a frame of no length, in which nothing may fade or move.
    client_state.previous_time = client_state.client_time;
    R_ThinkParticles();
    EXPECT_EQ(p->alpha, 100);
    client_state.previous_time = kT0;
    // The clock still reads 10.0, as in the two calls above, yet this one must act: a paused or
    // zero-length call does not use up the think for that client time.
    R_ThinkParticles();
    HazeParticle once = *p;
    R_ThinkParticles();  // a second scene at the same client time
    EXPECT_EQ(std::memcmp(&once, p, sizeof once), 0);
    // One frame's move only: -128 + 50 * 0.1 = -123. A second think would have given -118.
    EXPECT_NEAR(p->origin[0], -123, 1e-3f);
}

TEST_F(ParticleThink, WindMovesEveryParticleByItsValueEachFrame) {
    Cvar_Set("r_autowindx", "2");
    HazeParticle* p = MakeAtRest(HPT_PLAIN, 100, 1);
    for (double dt : {0.01, 0.2, 0.05}) {
        float x = p->origin[0];
        Advance(dt);
        R_ThinkParticles();
        EXPECT_NEAR(p->origin[0], x + 2, 1e-3f);
    }
    // Variables outlive a test, so the wind is put back to 0.
    Cvar_Set("r_autowindx", "0");
}

TEST_F(ParticleThink, SmokeFadeBecomesFadeThenGoes) {
    HazeParticle* p = MakeAtRest(HPT_SMOKEFADE, 1, 5);
    R_ThinkParticles();
    ASSERT_TRUE(IsActive(p));
    EXPECT_EQ(p->type, HPT_FADE);
    // Alpha 1 runs out within the frame, but the particle lasts one frame more as HPT_FADE with
    // alpha 0 and is removed by the next think.
    EXPECT_EQ(p->alpha, 0);
    // Without a new client time the second think would do nothing.
    Advance(0.1);
    R_ThinkParticles();
    EXPECT_FALSE(IsActive(p));
}

// Only the particle whose alpha is NaN has a fixed end: it must be removed. The ones with a NaN
// position, a speed of 1e30 and a spin at the top of its range just have to let the think return.
TEST_F(ParticleThink, NotANumberAndHugeValuesEndWithoutHanging) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    HazeParticle* a = R_TakeParticle();
    a->type = HPT_PLAIN;
    a->alpha = nan;
    a->size = 1;
    a->dietime = 100;
    HazeParticle* b = R_TakeParticle();
    b->type = HPT_PLAIN;
    b->alpha = 100;
    b->size = 1;
    b->bounce = 1;
    b->dietime = 100;
    b->origin[0] = nan;
    HazeParticle* c = R_TakeParticle();
    c->type = HPT_PLAIN;
    c->alpha = 100;
    c->size = 1;
    c->bounce = 1;
    c->dietime = 100;
    c->velocity[0] = 1e30f;
    c->spin = 0x7fffffff;
    c->spinstep = 0x7fffffff;
    R_ThinkParticles();
    EXPECT_FALSE(IsActive(a));
    float impact[3], normal[3];
    float s[3] = {nan, 0, 0}, e[3] = {0, nan, 1e30f};
    // Called directly with NaN and huge end points; the result is not looked at, only that the
    // trace comes back.
    R_ParticleTrace(0, s, e, impact, normal);
}

TEST_F(ParticleThink, SameSeedAndFrameTimesGiveIdenticalPools) {
    // Plays one fixed scene and returns copies of the particles left. The pool, the seed and the
    // clock are all reset first, since anything carried over from the first run could change the
    // second.
    auto run = [&]() {
        R_ParticlePoolClear();
        Random_Seed(77);
        client_state.previous_time = kT0;
        client_state.client_time = kT;
        const int32_t types[] = {HPT_SNOW, HPT_SMOKE, HPT_TRAILSMOKE, HPT_SMOKEFADE, HPT_FLAME, HPT_FADEIN,
                                 HPT_MIST, HPT_BUBBLE, HPT_SPARK};
        int i = 0;
        for (int32_t t : types) {
            HazeParticle* p = R_TakeParticle();
            p->type = t;
            // The nine types share three behaviours in turn, and those with an odd index also
            // bounce, so that several combinations run in one scene.
            p->behaviour = static_cast<uint8_t>(i % 3 == 0 ? HPB_JITTER : i % 3 == 1 ? HPB_WANDER : HPB_DIM);
            p->alpha = 200;
            p->size = 3;
            p->bounce = (i & 1) ? 1.5f : 0;
            p->dietime = 12;
            p->color[0] = 200;
            // Spaced 40 apart from x -200 to 120 at z 40: the first five start in the dry half,
            // the last three in the water, among them the bubble at x 80.
            p->origin[0] = static_cast<float>(-200 + 40 * i);
            p->origin[2] = 40;
            p->velocity[2] = -30;
            p->gl_texture = particle_textures[PTEX_FIRE + (i % 3)];
            i++;
        }
        // The steps add up to 0.435 s, so the clock ends at 10.435 and no particle reaches its die
        // time of 12.
        for (double dt : {0.016, 0.033, 0.1, 0.02, 0.25, 0.016}) {
            Advance(dt);
            R_ThinkParticles();
            R_ThinkParticles();
        }
        std::vector<HazeParticle> out;
        for (HazeParticle* p = R_ActiveParticles(); p; p = p->next) {
            HazeParticle q = *p;
            // The links are addresses and not part of a particle's state, so they are cleared; the
            // order of the list is kept by the order of the vector.
            q.next = q.prev = nullptr;
            out.push_back(q);
        }
        return out;
    };
    std::vector<HazeParticle> first = run();
    std::vector<HazeParticle> second = run();
    ASSERT_EQ(first.size(), second.size());
    // Two empty results would compare equal and prove nothing.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(HazeParticle)), 0);
}

// ---------------------------------------------------------------- point files

TEST(ParticlePointFile, ReadsPointsUntilOneDoesNotConvert) {
    // Any white space parts the numbers, line ends included, so three lines of one number make one
    // point. An incomplete point is not counted, and a word that is no number ends the reading:
    // the 4 5 6 after "zz" is never reached.
    struct Case {
        const char* text;
        int points;
    } cases[] = {
        {"", 0},
        {"1 2 3\n", 1},
        {"1 2 3\n4 5 6\n-7.5 8e1 9\n", 3},
        {"1 2 3\n4 5\n", 1},
        {"1 2 3 zz 4 5 6\n", 1},
        {"   \n\t 1\n2\n3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        size_t pos = 0;
        int n = 0;
        float p[3];
        // The call returns the position to read on from, or 0 when there is no further whole
        // point, which ends the loop.
        while (size_t next = R_NextPointFromText(c.text, pos, p)) {
            pos = next;
            n++;
        }
        EXPECT_EQ(n, c.points);
    }
}

TEST(ParticlePointFile, CommandShowsPointsAsStillDots) {
    StartWith({"", "-particles", "2"});
    int mark = test_env::Mark();
    R_PointFile_f();  // no server: nothing
    EXPECT_EQ(test_env::CollapsedFrom(mark).find("couldn't"), std::string::npos);
    sv.active = 1;
    // The server's map name gives the file's name, here maps/start.pts, which does not exist until
    // it is written below.
    std::snprintf(sv.name, sizeof sv.name, "start");
    R_PointFile_f();
    EXPECT_NE(test_env::CollapsedFrom(mark).find("couldn't open maps/start.pts"), std::string::npos);
    // Three points for a pool of two, so the reading has to stop when no particle is left.
    render3d_test::WriteFile("maps/start.pts", {'1', ' ', '2', ' ', '3', '\n', '4', ' ', '5', ' ', '6', '\n',
                                                '7', ' ', '8', ' ', '9', '\n'});
    mark = test_env::Mark();
    R_PointFile_f();
    std::string out = test_env::CollapsedFrom(mark);
    EXPECT_NE(out.find("Reading maps/start.pts..."), std::string::npos) << out;
    EXPECT_NE(out.find("2 points read"), std::string::npos) << out;  // the pool holds two
    HazeParticle* p = R_ActiveParticles();
    ASSERT_NE(p, nullptr);
    // The head is the newest particle, made from the second point, 4 5 6.
    EXPECT_EQ(p->origin[0], 4);
    EXPECT_EQ(p->type, HPT_PERSIST);
    EXPECT_EQ(p->additive, 1);
    EXPECT_NEAR(p->dietime, kT + 99, 1e-3);
    // For the second point the index is -2 & 15 = 14, so counting backwards still stays within the
    // first 16 palette entries. Only red, green and blue are compared.
    uint8_t want[4];
    std::memcpy(want, &vid_palette_rgba[(-2) & 15], 4);
    EXPECT_EQ(std::memcmp(p->color, want, 3), 0);
    // They stay while the level goes on.
    for (int i = 0; i < 5; i++) {
        // Five steps of 0.5 s bring the clock to 12.5, well before the die time of 109.
        Advance(0.5);
        R_ThinkParticles();
    }
    EXPECT_EQ(ActiveCount(), 2);
    // The server state is global, so it is switched off again for later tests.
    sv.active = 0;
}

}  // namespace

namespace {

// A bubble let go on the pool floor rises and is gone once it leaves the water.
TEST_F(ParticleThink, BubbleRisesAndEndsAtTheSurface) {
    const float floor_point[3] = {128, 0, 2};
    R_FxWaterBubble(floor_point);
    ASSERT_GE(ActiveCount(), 1);
    HazeParticle* bubble = R_ActiveParticles();
    float z = bubble->origin[2];
    int frames = 0;
    // Its record may be handed straight to a new bubble lower down once it is released.
    while (IsActive(bubble) && bubble->origin[2] >= z && frames < 200) {
        z = bubble->origin[2];
        // The water ends at 64; the 3 units allow for a last move that carries the bubble a little
        // past it.
        EXPECT_LT(z, 64 + 3);
        Advance(0.02);
        R_ThinkParticles();
        frames++;
    }
    EXPECT_LT(frames, 200);
    // The last height seen must be near the surface, or the bubble ended too early on its way up.
    EXPECT_GT(z, 60);
}

}  // namespace

namespace {

// An image under "particle/" replaces the built mask of its slot; the fire slot takes the
// flame's image when it has none of its own.
TEST(ParticleTextures, ImagesReplaceTheBuiltMasks) {
    render3d_test::Fresh(true);
    // The two images differ in size from each other and from the built 32 by 32 masks, so the size
    // of a texture tells where it came from.
    render3d_test::WriteFile("particle/flare.tga", kit::tga(kit::test_image(16, 8)));
    render3d_test::WriteFile("particle/flama.tga", kit::tga(kit::test_image(8, 16)));
    GL_ResetTexturesForTests();  // the start-up already built every slot without the images
    R_ParticlePoolForget();
    R_Particles2Forget();
    R_Particles2Init();
    R_ParticlePoolInit();
    // Finds the renderer's record of a texture by its GL number, or null when there is none.
    auto entry = [](int texnum) -> const GLTexture* {
        for (int i = 0; i < numgltextures; i++)
            if (gltextures[i].texnum == texnum) return &gltextures[i];
        return nullptr;
    };
    const GLTexture* flare = entry(particle_textures[PTEX_FLARE]);
    ASSERT_NE(flare, nullptr);
    EXPECT_STREQ(flare->identifier, "flare");
    EXPECT_EQ(flare->width, 16);
    EXPECT_EQ(flare->height, 8);
    const GLTexture* bolt = entry(particle_textures[PTEX_BOLT]);
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->width, 32);  // still the built star
    // No fire image was written, so the slot must hold the very same texture number as the flame;
    // the height of 16 shows that this is the 8 by 16 image and not a built mask.
    EXPECT_EQ(particle_textures[PTEX_FIRE], particle_textures[PTEX_FLAMA]);
    EXPECT_EQ(entry(particle_textures[PTEX_FIRE])->height, 16);
}

}  // namespace
