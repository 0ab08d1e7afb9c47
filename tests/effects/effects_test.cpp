// Effects that last from frame to frame: the static emitter table (its record, its flood
// message, its life rules, and what holds it still), the per-entity effects on a fake clock
// (spin, bob, flicker, values outside the tables), and the entity trails and flames with their
// shared timer and strength, against a small pool and a hand-built world.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "host/host.h"
#include "models/model.h"
#include "models/scripts.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "render/render.h"
#include "support/strip_world.h"
#include "support/test_env.h"

namespace {

// Leaves along x: below 0 empty, then water, then lava from 100 on.
using StripWorld = test_env::StripWorld<3>;

// One 32 MB block serves the whole run. SetUp hands it to FreshPool again for each test, so
// nothing allocated from it may be used across tests.
std::vector<uint8_t>& Pool() {
    static std::vector<uint8_t> pool(32u << 20);
    return pool;
}
// The world is built on first use and kept, because client_state.world_model points into it while
// a test runs.
StripWorld& World() {
    static StripWorld w({-5, -3, -1});
    return w;
}

constexpr double kStart = 100;
constexpr float kAir[3] = {-50, 0, 0}, kWater[3] = {50, 0, 0}, kLava[3] = {150, 0, 0};

// Counts by walking the active list. No test here ages the particles between frames, so the count
// is what was emitted since the last Clear.
int Records() {
    int n = 0;
    for (HazeParticle* p = R_ActiveParticles(); p; p = p->next) n++;
    return n;
}
// The newest record.
HazeParticle* Newest() { return R_ActiveParticles(); }

// Every test starts with an empty particle pool, an empty emitter table, a clock at kStart and a
// fixed random seed. Tests move the clock themselves, either with Frame or by setting client_time,
// and then call the effect code directly.
class Effects : public ::testing::Test {
protected:
    void SetUp() override {
        // The old particle pool is forgotten before FreshPool takes its memory back, and
        // R_ParticlePoolInit builds a new one only after the memory is ready.
        R_ParticlePoolForget();
        const char* args[] = {"dravenho", "-particles", "8192"};
        test_env::FreshPool(Pool().data(), static_cast<int>(Pool().size()), 3, args);
        test_env::StartConsole();
        test_env::UseFreshGameDir(test_env::GameDir("effects"));
        test_env::StartModelCache();
        R_ParticlePoolInit();
        client_state.world_model = &World().model;
        client_static.connection_state = ca_disconnected;  // a game error returns to the console
        client_state.paused = 0;
        // The two times lie one effect_step apart, as they do after a call to Frame.
        client_state.previous_time = kStart - 0.01;
        client_state.client_time = kStart;
        client_state.effect_step = 0.01;
        key_dest = key_game;
        r_staticfx.value = 1;
        r_bobbing.value = 1;
        r_efflies.value = 0;
        std::memset(dynamic_lights, 0, sizeof dynamic_lights);
        // Tests store the addresses of local Model objects in these entities, so clearing the
        // array also drops pointers that dangle once such a test returns.
        std::memset(net_entities, 0, sizeof net_entities);
        CL_ClearStaticFX();
        // The fixed seed makes the random counts and radii repeatable from run to run.
        Random_Seed(11);
        // Taken last, so text printed during the setup is not searched by the tests.
        mark_ = test_env::Mark();
    }
    void TearDown() override {
        client_state.world_model = nullptr;
        CL_ClearStaticFX();
        R_ParticlePoolForget();
    }
    // Moves the clock only; the test still has to call the effect code. The old time is saved
    // before the new one is set, so Frame(0.02) at 100 gives previous_time 100, client_time 100.02
    // and effect_step 0.02.
    static void Frame(double dt = 0.01) {
        client_state.previous_time = client_state.client_time;
        client_state.client_time += dt;
        client_state.effect_step = dt;
    }
    // R_ReleaseParticle returns the next record, and that is what moves the loop on; reading
    // p->next after the release would use a record already given back.
    static void Clear() {
        for (HazeParticle* p = R_ActiveParticles(); p;) {
            p->type = HPT_PLAIN;  // persistent records are kept by a plain release
            p = R_ReleaseParticle(p);
        }
    }
    static int Active() {
        int n = 0;
        for (const StaticFX& fx : static_fx) n += fx.active != 0;
        return n;
    }
    // A fresh entity at a point, as the relink leaves it (strength 9, timer 0).
    static ClientEntity* Entity(int index, const float at[3]) {
        ClientEntity* e = &net_entities[index];
        std::memset(e, 0, sizeof *e);
        // All three positions are the same, so the entity looks as if it had stood still. A test
        // that needs a path changes one of them afterwards.
        std::memcpy(e->origin, at, sizeof e->origin);
        std::memcpy(e->prev_origin, at, sizeof e->prev_origin);
        std::memcpy(e->prev_origin2, at, sizeof e->prev_origin2);
        e->trail_strength = 9;
        return e;
    }
    int mark_ = 0;
};

// ---------------------------------------------------------------- the static emitter table

TEST_F(Effects, StaticTableHolds340AndRefusesTheNextWithTheFloodMessage) {
    // The arguments after the two points are emitter type, life type, lifetime, param and extra.
    // Each emitter carries its index in extra, so the values 0 to 339 are in use and 999 below can
    // belong only to the refused one.
    for (int i = 0; i < MAX_STATIC_FX; i++) CL_AddStaticFX(kAir, kWater, 3, 0, 5, 1, i);
    EXPECT_EQ(Active(), MAX_STATIC_FX);
    EXPECT_EQ(test_env::LinesFrom(mark_).find("OVERFLOW"), std::string::npos);
    CL_AddStaticFX(kLava, kLava, 1, 0, 5, 1, 999);
    EXPECT_NE(test_env::LinesFrom(mark_).find("OVERFLOW: PRJ flood"), std::string::npos);
    for (const StaticFX& fx : static_fx) EXPECT_NE(fx.extra, 999);
    // A slot freed by its life rule is taken again.
    static_fx[17].active = 0;
    // Slot 17 is the only free one in a full table, so the new emitter must land there.
    CL_AddStaticFX(kLava, kWater, 2, 4, 5, 0.5f, 1234);
    EXPECT_EQ(static_fx[17].extra, 1234);
    EXPECT_EQ(static_fx[17].emit_type, 2);
    EXPECT_FLOAT_EQ(static_fx[17].origin[0], kLava[0]);
    EXPECT_FLOAT_EQ(static_fx[17].origin2[0], kWater[0]);
    CL_ClearStaticFX();
    EXPECT_EQ(Active(), 0);
}

TEST_F(Effects, StaticRecordOfVersionOneIsStoredAndOthersEndTheConnection) {
    auto message = [](int version, int bytes) {
        uint8_t data[64];
        sizebuf b;
        SZ_Init(&b, data, sizeof data);
        MSG_PutByte(&b, version);
        for (float c : {8.f, -16.f, 24.f, 1.f, 2.f, 3.f}) MSG_PutCoord(&b, c);
        // In order: emitter type, life type, lifetime in seconds, param in hundredths, and extra.
        // So 43 ends the emitter at 100 + 43 = 143, and 150 is stored as 1.5.
        for (int v : {1, 3, 43, 150, 7}) MSG_PutByte(&b, v);
        std::memcpy(NetMessage.data, data, static_cast<size_t>(b.cursize));
        // A negative count keeps the full size. A smaller one shortens only cursize and leaves the
        // bytes in the buffer, so the parser has to notice the end from the size and not from the
        // data.
        NetMessage.cursize = bytes < 0 ? b.cursize : bytes;
        MSG_RewindRead();
        return b.cursize;
    };
    const int size = message(1, -1);
    CL_ParseStaticFX();
    // The parser must use up exactly the bytes of the record, or whatever follows it in a message
    // would be read from the wrong place.
    EXPECT_EQ(MSG_ReadPos, size);
    ASSERT_EQ(Active(), 1);
    const StaticFX& fx = static_fx[0];
    EXPECT_EQ(fx.emit_type, 1);
    EXPECT_EQ(fx.life_type, 3);
    EXPECT_FLOAT_EQ(fx.param, 1.5f);
    EXPECT_FLOAT_EQ(fx.expire_time, static_cast<float>(kStart + 43));
    EXPECT_EQ(fx.extra, 7);
    EXPECT_FLOAT_EQ(fx.origin[1], -16);
    EXPECT_FLOAT_EQ(fx.origin2[2], 3);

    // A record cut short adds nothing.
    message(1, size - 1);
    CL_ParseStaticFX();
    EXPECT_EQ(Active(), 1);

    message(2, -1);
    EXPECT_THROW(CL_ParseStaticFX(), HostAbort);
    EXPECT_NE(test_env::LinesFrom(mark_).find("StaticFX proto unsuported version 2"), std::string::npos);
    // The refused version is caught before anything is stored, so the emitter added earlier is
    // still the only one.
    EXPECT_EQ(Active(), 1);
}

TEST_F(Effects, StaticLifeRulesEndTheirEmitters) {
    struct Case {
        int life_type;
        float lifetime, param;
        int min_frames, max_frames;  // frames until inactive; 0 0: still active after 1000
    } cases[] = {
        {2, 0.5f, 1, 49, 52},   // its time runs out
        {3, 43, 1, 90, 110},    // about a 43rd of the param a frame
        {4, 5, 1, 9, 10},       // 0.1 a frame
        {5, 5, 1, 1, 1},        // one frame
        {6, 5, 1, 80, 130},    // a tenth of the type-3 rate, over a shorter time
        {0, 0, 1, 0, 0},        // until the table is cleared
        {77, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life_type);
        CL_ClearStaticFX();
        // The clock goes back to kStart for each case, because expiry is set from the time at
        // which the emitter is added.
        client_state.client_time = kStart;
        CL_AddStaticFX(kAir, kAir, 3, c.life_type, c.lifetime, c.param, 0);
        int frames = 0;
        // The cap of 1000 frames ends the loop for rules that never finish. For life type 2, 0.5
        // seconds at 0.01 a frame is 50 frames, and the band of 49 to 52 leaves room for float
        // rounding. For type 4, a param of 1 less 0.1 a frame lasts 10 frames, or 9 if rounding
        // helps.
        while (static_fx[0].active && frames < 1000) {
            Frame();
            CL_UpdateStaticFX();
            frames++;
        }
        // A maximum of 0 marks the rules without an end. The unknown life type 77 must behave like
        // type 0 and not drop its emitter.
        if (c.max_frames == 0) {
            EXPECT_TRUE(static_fx[0].active);
        } else {
            EXPECT_GE(frames, c.min_frames);
            EXPECT_LE(frames, c.max_frames);
        }
    }
}

TEST_F(Effects, StaticEmittersNeitherBurnNorExpireWhileHeld) {
    struct Hold {
        const char* name;
        void (*set)();
    } holds[] = {
        {"r_staticfx 0", [] { r_staticfx.value = 0; }},
        {"paused", [] { client_state.paused = 1; }},
        {"console", [] { key_dest = key_console; }},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        CL_ClearStaticFX();
        // The case before this one left records from its released emitter, which would spoil the
        // check for zero.
        Clear();
        // Life type 5 lasts a single update, so even one update slipping through any of the five
        // held frames would emit and end it.
        CL_AddStaticFX(kAir, kAir, 2, 5, 1, 1, 0);
        h.set();
        for (int i = 0; i < 5; i++) {
            Frame();
            CL_UpdateStaticFX();
        }
        EXPECT_EQ(Records(), 0);
        EXPECT_TRUE(static_fx[0].active);
        // All three settings are restored whichever one was changed. The next update must then
        // both emit and end the emitter, which shows that the hold used up none of its life.
        r_staticfx.value = 1, client_state.paused = 0, key_dest = key_game;
        Frame();
        CL_UpdateStaticFX();
        EXPECT_GT(Records(), 0);
        EXPECT_FALSE(static_fx[0].active);
    }
}

TEST_F(Effects, ArcEmitterCountsAtMostOneSecondOfFrame) {
    auto arcs = [](double step, float param) {
        Clear();
        CL_ClearStaticFX();
        CL_AddStaticFX(kAir, kAir, 11, 0, 0, param, 0);
        // Seeding before each run gives the same random numbers to every step and param, so the
        // counts can be compared directly.
        Random_Seed(5);
        client_state.effect_step = step;
        CL_UpdateStaticFX();
        return Records();
    };
    const int one = arcs(1, 0.5f);
    EXPECT_GT(one, 0);
    // A step of 1e9 seconds must give as many arcs as a step of 1. Without that limit, one long
    // stall could ask for enough records to fill the pool.
    EXPECT_EQ(arcs(1e9, 0.5f), one);
    EXPECT_EQ(arcs(-5, 0.5f), 0);
    // Comparisons with NaN are false, so a plain limit test can let it through. As a step it must
    // count as zero, while as a param it must still leave some arcs.
    EXPECT_EQ(arcs(std::nan(""), 0.5f), 0);
    EXPECT_GT(arcs(1, std::nanf("")), 0);
}

// ---------------------------------------------------------------- entity effects

TEST_F(Effects, RotatingModelsSpinAndBobAndHoldStillWhileHeld) {
    const float base[3] = {-40, 8, 32};
    auto at = [&](double t, int flags, float* yaw) {
        // The entity is rebuilt for each sample, so the height returned is the bob of a single
        // call and not a sum over calls.
        ClientEntity* e = Entity(3, base);
        client_state.client_time = t;
        // The first argument is the effect bits, the third the effect number and the fourth the
        // model flags; the entity and its index follow.
        CL_EntityEffects(0, 0, 0, flags, e, 3);
        *yaw = e->angles[1];
        return e->origin[2] - base[2];
    };
    float y0, y1, y2;
    const float z0 = at(50.0, 8, &y0);
    const float z1 = at(50.9, 8, &y1);
    const float z2 = at(51.8, 8, &y2);
    // The samples are 0.9 seconds apart, a quarter of the 3.6-second turn, which gives 90 and then
    // 180 degrees. Adding 360 before fmod keeps the difference positive when the yaw has wrapped
    // between two samples.
    EXPECT_NEAR(std::fmod(y1 - y0 + 360, 360), 90, 0.1);  // a turn per 3.6 s
    EXPECT_NEAR(std::fmod(y2 - y0 + 360, 360), 180, 0.1);
    EXPECT_NEAR(z2, z0, 0.05);  // the bob repeats every 1.8 s
    for (float z : {z0, z1}) {
        EXPECT_GE(z, -0.001f);
        EXPECT_LE(z, 10.001f);
    }
    float lo = 10, hi = 0, y;
    // 180 samples of 0.01 seconds cover one whole bob of 1.8 seconds, so both the bottom at 0 and
    // the top near 10 must turn up.
    for (int i = 0; i < 180; i++) {
        const float z = at(60 + 0.01 * i, 8, &y);
        lo = std::min(lo, z), hi = std::max(hi, z);
    }
    EXPECT_LT(lo, 0.1f);
    EXPECT_GT(hi, 9.9f);

    r_bobbing.value = 0;
    // With r_bobbing off the height stays but the yaw still turns: the setting stops only the bob.
    EXPECT_EQ(at(50.5, 8, &y), 0);
    EXPECT_NE(y, 0);
    r_bobbing.value = 1;

    // Flag 0x100 bobs each entity with a phase of its own, the same every time.
    client_state.client_time = 50;
    // The clock stands still here, so the entity index is the only thing that can change the
    // height.
    auto bob = [&](int index) {
        ClientEntity* e = Entity(index, base);
        CL_EntityEffects(0, 0, 0, 0x100, e, index);
        return e->origin[2] - base[2];
    };
    EXPECT_NE(bob(3), bob(4));
    EXPECT_EQ(bob(3), bob(3));

    struct Hold {
        const char* name;
        void (*set)();
    } holds[] = {
        {"paused", [] { client_state.paused = 1; }},
        {"console", [] { key_dest = key_console; }},
        {"menu", [] { key_dest = key_menu; }},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        h.set();
        // Both flags are given, so neither kind of bob may show, and the yaw keeps the 0 of a
        // fresh entity.
        EXPECT_EQ(at(50.5, 8 | 0x100, &y), 0);
        EXPECT_EQ(y, 0);
        client_state.paused = 0, key_dest = key_game;
    }
}

TEST_F(Effects, FlickeringLightShowsOnAboutHalfTheFrames) {
    const float p[3] = {-20, 0, 0};
    int lit = 0, spun = 0;
    for (int i = 0; i < 1000; i++) {
        Frame();
        // The lights are wiped every frame, so a light left from an earlier frame cannot count as
        // lit now.
        std::memset(dynamic_lights, 0, sizeof dynamic_lights);
        ClientEntity* e = Entity(5, p);
        CL_EntityEffects(0, 0, 27, 8, e, 5);
        bool on = false;
        // The light expires at the current time, which means it serves this frame alone and has to
        // be made again on the next one.
        for (const DynamicLight& dl : dynamic_lights)
            if (dl.owner_key == 5 && dl.radius >= 250 && dl.radius <= 281 &&
                dl.expire_time == static_cast<float>(client_state.client_time))
                on = true;
        lit += on;
        // The model flags run on the lit frames only.
        const bool moved = e->angles[1] != 0 || e->origin[2] != p[2];
        spun += moved;
        EXPECT_EQ(on, moved);
    }
    // Half of 1000 frames is 500 with a standard deviation of about 16, so 420 to 580 lies about
    // five deviations out on each side.
    EXPECT_GT(lit, 420);
    EXPECT_LT(lit, 580);
    EXPECT_EQ(spun, lit);
}

TEST_F(Effects, EffectBitLightsFollowTheirTable) {
    const float p[3] = {-60, 0, 0};
    // z is the light's height over the entity, the radius pair is a range because one of the
    // lights varies in size, and life is in seconds: 0.1 at time 100 gives an expiry of 100.1.
    struct Case {
        int bit;
        float z, radius_lo, radius_hi, life, dark;
        float colour[3];
    } cases[] = {
        {2, 16, 200, 200, 0.1f, 1, {1, 0.7f, 0.5f}},
        {4, 16, 300, 300, 0.001f, 0, {1, 0.7f, 0.5f}},
        {8, 0, 230, 261, 0.001f, 0, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        std::memset(dynamic_lights, 0, sizeof dynamic_lights);
        ClientEntity* e = Entity(9, p);
        CL_EntityEffects(c.bit, 0, 0, 0, e, 9);
        // The table was just cleared, so the light takes the first slot. The check after the
        // colours makes sure that the bit did not light a second one.
        const DynamicLight& dl = dynamic_lights[0];
        EXPECT_EQ(dl.owner_key, 9);
        EXPECT_GE(dl.radius, c.radius_lo);
        EXPECT_LE(dl.radius, c.radius_hi);
        EXPECT_FLOAT_EQ(dl.expire_time, static_cast<float>(kStart + c.life));
        EXPECT_EQ(dl.dark_radius, c.dark);
        EXPECT_FLOAT_EQ(dl.origin[2], p[2] + c.z);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(dl.color[k], c.colour[k]);
        EXPECT_EQ(dynamic_lights[1].radius, 0);
    }
}

TEST_F(Effects, ValuesOutsideTheTablesDoNothing) {
    const float p[3] = {-60, 4, 8};
    for (int number : {-1, 0, 20, 22, 26, 31, 35, 48, 51, 52, 54, 56, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(number);
        ClientEntity* e = Entity(7, p);
        // A pitch of 12 is put in beforehand, so an angle that was reset to zero would show up as
        // well as one that was turned.
        e->angles[0] = 12;
        // The masks leave out the low bits that do have effects. The flags start at 0x200, because
        // 0x100 already bobs the entity.
        CL_EntityEffects(0x7fff0000, 0x7fffff00, number, 0x7ffffe00, e, 7);
        EXPECT_EQ(Records(), 0);
        EXPECT_EQ(dynamic_lights[0].radius, 0);
        EXPECT_FLOAT_EQ(e->origin[2], p[2]);
        EXPECT_FLOAT_EQ(e->angles[0], 12);
    }
    // Passes a null entity along with a light bit and an effect number. Nothing is checked
    // afterwards; returning without a crash is the result.
    CL_EntityEffects(8, 0, 1, 0, nullptr, 1);
}

// ---------------------------------------------------------------- trails and flames

TEST_F(Effects, TimedFlamesShareOneRecordAFrame) {
    ClientEntity* e = Entity(12, kAir);
    e->effects = 0x20;  // blue fire
    // Each frame of 0.02 seconds is longer than the flame's 0.01-second wait, so a record is due
    // every time. The bit and the number both ask for one, but they share e->trail_time and only
    // the first gets it: 10 records, not 20.
    for (int i = 0; i < 10; i++) {
        Frame(0.02);
        CL_EntityEffects(e->effects, 0, 21, 0, e, 12);  // and the flame
    }
    EXPECT_EQ(Records(), 10);

    // A swarm's cycle puts the timer a minute ahead; a flame clamps it back, blood waits.
    Clear();
    e = Entity(12, kAir);
    R_FxFlySwarm(e);
    const float cycle_end = e->trail_time;
    EXPECT_FLOAT_EQ(cycle_end, static_cast<float>(client_state.client_time + 60));
    Clear();
    // The timer still stands a minute ahead, so the blood trail waits and leaves it alone.
    R_FxBloodTrail(e->origin, e->origin, e);
    EXPECT_EQ(Records(), 0);
    // This call emits nothing but pulls the timer back to 0.01 seconds from now. The next frame,
    // 0.02 later, can then emit. Without that step a flame would stay dark for the rest of the
    // swarm's minute.
    R_FxFlame(e, 0);
    EXPECT_EQ(Records(), 0);
    EXPECT_NEAR(e->trail_time, client_state.client_time + 0.01, 1e-4);
    Frame(0.02);
    R_FxFlame(e, 0);
    EXPECT_EQ(Records(), 1);
}

TEST_F(Effects, RingTrailFadesWithItsStrength) {
    ClientEntity* e = Entity(14, kAir);
    for (int i = 0; i < 20; i++) {
        Frame(0.02);
        CL_EntityEffects(0, 0, 19, 0, e, 14);
    }
    // Each record costs 0.05 of strength, so 20 of them take it from 9 to 8.
    EXPECT_NEAR(e->trail_strength, 8, 1e-3);
    Frame(0.02);
    CL_EntityEffects(0, 0, 19, 0, e, 14);
    // The record made with strength 8 has alpha 224.
    EXPECT_NEAR(Newest()->alpha, 224, 0.05);
    EXPECT_EQ(Newest()->gl_texture, R_ParticleTexture(PTEX_CIRCLE));
    for (int i = 0; i < 300; i++) {
        Frame(0.02);
        CL_EntityEffects(0, 0, 19, 0, e, 14);
    }
    // A strength of 9 at 0.05 a record is enough for 180 records, and the band allows for float
    // rounding. The loops ask 321 times in all, so the trail must have stopped by itself.
    EXPECT_GE(Records(), 178);
    EXPECT_LE(Records(), 181);
    EXPECT_LE(e->trail_strength, 0);

    // In water the record is a bubble; in lava nothing comes and the strength stays.
    struct Case {
        const float* at;
        int records;
    } cases[] = {{kWater, 1}, {kLava, 0}};
    for (const Case& c : cases) {
        Clear();
        e = Entity(14, c.at);
        Frame();
        R_FxRingTrail(e->origin, e->prev_origin2, e);
        ASSERT_EQ(Records(), c.records);
        if (c.records) {
            EXPECT_EQ(Newest()->type, HPT_BUBBLE);
        }
        // One bubble takes 0.05 from the strength of 9, while lava takes nothing.
        EXPECT_FLOAT_EQ(e->trail_strength, c.records ? 8.95f : 9.0f);
    }
}

TEST_F(Effects, FlySwarmGrowsWithItsCycle) {
    r_efflies.value = 1;
    ClientEntity* e = Entity(20, kAir);
    e->effects = 1;
    client_state.client_time = 200;
    // The first call starts the cycle at time 200 and shows no flies yet.
    CL_EntityEffects(1, 0, 0, 0, e, 20);
    EXPECT_EQ(Records(), 0);
    struct Case {
        double seconds;
        int flies;
    } cases[] = {{10, 4}, {30, 12}, {59.5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Only the records are cleared. The entity is kept between the cases, since its timer
        // holds the end of the running cycle and a fresh one would start over. The number of flies
        // grows with the time passed, 4 after 10 seconds and 12 after 30, and in the last half
        // second there are none.
        Clear();
        client_state.client_time = 200 + c.seconds;
        CL_EntityEffects(1, 0, 0, 0, e, 20);
        EXPECT_EQ(Records(), c.flies);
    }
    // Without the flies the bit gives the bright field.
    Clear();
    r_efflies.value = 0;
    CL_EntityEffects(1, 0, 0, 0, e, 20);
    EXPECT_EQ(Records(), 128);
}

TEST_F(Effects, SmokeFieldTakesEachTextureAsOftenAsItsTwoDraws) {
    // smoke1 and smoke2 a quarter each, the plain particle half of the records.
    ClientEntity* e = Entity(21, kAir);
    constexpr int kFrames = 40;
    int smoke1 = 0, smoke2 = 0, particle = 0, records = 0;
    for (int i = 0; i < kFrames; i++) {
        // Clearing before each call counts every record once; without it the records of earlier
        // frames would be counted again.
        Clear();
        Frame();
        R_FxSmokeField(e);
        for (HazeParticle* p = R_ActiveParticles(); p; p = p->next) {
            records++;
            smoke1 += p->gl_texture == R_ParticleTexture(PTEX_SMOKE1);
            smoke2 += p->gl_texture == R_ParticleTexture(PTEX_SMOKE2);
            particle += p->gl_texture == R_ParticleTexture(PTEX_PARTICLE);
        }
    }
    // 128 records in each of 40 frames make 5120. With that many, chance moves a share by less
    // than 0.01, so the tolerance of 0.05 is wide enough for the random draw yet still tells a
    // quarter from a third.
    ASSERT_EQ(records, 128 * kFrames);
    // The three counts must add up to the total, so no record may carry another texture.
    EXPECT_EQ(smoke1 + smoke2 + particle, records);
    EXPECT_NEAR(particle / static_cast<double>(records), 0.5, 0.05);
    EXPECT_NEAR(smoke1 / static_cast<double>(records), 0.25, 0.05);
    EXPECT_NEAR(smoke2 / static_cast<double>(records), 0.25, 0.05);
}

TEST_F(Effects, FireTrailFillsItsPathAndSkipsJumps) {
    // Here from is the last trail position and to is where the entity stands now. The path is
    // filled only if it has moved on all three axes and not too far; otherwise a single puff
    // appears at the entity.
    struct Case {
        const char* name;
        float from[3], to[3];
        int puffs;
        bool reset;
    } cases[] = {
        {"all three axes", {-50, 0, 0}, {-47, 2, 1}, 4, false},
        {"level", {-50, 0, 0}, {-47, 2, 0}, 1, false},
        {"a jump", {-50, 0, 0}, {-30, 0, 5}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ClientEntity* e = Entity(30, c.to);
        e->effects = 0x40;
        std::memcpy(e->prev_origin, c.from, sizeof e->prev_origin);
        CL_EntityEffects(0x40, 0, 0, 0, e, 30);
        EXPECT_EQ(Records(), c.puffs);
        // Only the jump moves prev_origin up to the entity, so that the next frame does not
        // measure from the far side of it.
        EXPECT_EQ(Vec_Equal(e->prev_origin, c.to), c.reset);
        // Puffs sit 4 units over the path. With four of them the newest is a quarter of the way
        // from the start: heights 0 and 1 give 0.25, so the record is at 4.25. A single puff is at
        // the entity's own height plus 4.
        EXPECT_FLOAT_EQ(Newest()->origin[2] - 4, c.puffs == 4 ? (3 * c.from[2] + c.to[2]) / 4 : c.to[2]);
    }
}

TEST_F(Effects, GrenadeTrailCountsStretchesAndStops) {
    struct Case {
        const char* name;
        double step;
        float strength;
        int native;
        int records;
    } cases[] = {
        {"a frame", 0.01, 9, 0, 1},
        {"a long stall counts as one second", 1e6, 9, 0, 3},
        {"no strength", 0.01, 0, 0, 0},
        {"stretched", 0.01, 9, 48, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const float to[3] = {-50, 0, 0};
        ClientEntity* e = Entity(40, to);
        // The trail's start is 10 units behind the entity, which gives the records a direction to
        // lie along.
        e->prev_origin2[0] = -60;
        e->trail_strength = c.strength;
        e->native_effect = c.native;
        // Set directly, without Frame, so the clock stays at kStart and only the length of the
        // step differs. The step of 1e6 must yield the records of one second, which are 3.
        client_state.effect_step = c.step;
        CL_EntityEffects(0, 0, 0, 2, e, 40);
        EXPECT_EQ(Records(), c.records);
        if (c.records == 0) continue;
        // The start moves away from the entity, one to three units a record.
        EXPECT_LT(e->prev_origin2[0], -60);
        // With three records the start may have moved from -60 to -69 at the furthest.
        EXPECT_GE(e->prev_origin2[0], -60 - 3.0f * static_cast<float>(c.records));
        const HazeParticle* r = Newest();
        EXPECT_EQ(r->type, c.native == 48 ? HPT_DYING : HPT_PUFFGROW);
        if (c.native == 48) {
            // The largest of the three scales is tested, so the check does not depend on which
            // axis was stretched.
            EXPECT_EQ(std::max({r->scale[0], r->scale[1], r->scale[2]}), 60);
        }
    }
}

TEST_F(Effects, LoweredFlamesStartBelowTheOriginAndGrowWithAFrame) {
    struct Case {
        const char* name;
        void (*emit)(ClientEntity*, int);
    } cases[] = {{"ember", R_FxEmberTrail}, {"flame trail", R_FxFlameTrail}, {"blue fire", R_FxBlueFire}};
    for (const Case& c : cases) {
        for (int frame : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (frame ? " frame 1" : " frame 0"));
            Clear();
            ClientEntity* e = Entity(50, kAir);
            e->frame = frame;
            // The second argument of 1 lowers the start by 2 units. The entity's frame picks the
            // look: frame 1 gives HPT_FLAME2 with size 30 and no vertical speed, and frame 0 gives
            // HPT_FLAME.
            c.emit(e, 1);
            ASSERT_EQ(Records(), 1);
            const HazeParticle* r = Newest();
            EXPECT_FLOAT_EQ(r->origin[2], kAir[2] - 2);
            EXPECT_EQ(r->type, frame ? HPT_FLAME2 : HPT_FLAME);
            if (frame) {
                EXPECT_EQ(r->size, 30);
            }
            if (frame) {
                EXPECT_EQ(r->velocity[2], 0);
            }
        }
    }
}

TEST_F(Effects, FlameJetThrowsAFlameDownEveryCall) {
    // The function takes only a point and no entity, so there is no trail timer to hold it back:
    // three calls at the same moment must give three records.
    for (int i = 0; i < 3; i++) R_FxFlameJet(kWater);
    ASSERT_EQ(Records(), 3);
    for (HazeParticle* r = R_ActiveParticles(); r; r = r->next) {
        EXPECT_FLOAT_EQ(r->origin[0], kWater[0]);
        EXPECT_LE(r->velocity[2], -200);
        EXPECT_NEAR(r->dietime, kStart + 80, 1e-3);
        EXPECT_TRUE(r->additive);
        EXPECT_TRUE(r->type == HPT_FLAME || r->type == HPT_FLAME2);
    }
}

TEST_F(Effects, SparkTrailOfAStillEntityMakesNothingAndKeepsItsTimer) {
    ClientEntity* e = Entity(60, kAir);
    // 5 is long past on a clock at 100, so the timer alone would allow a record. What stops it is
    // that the entity has not moved, and a call that makes nothing must not touch the timer.
    e->trail_time = 5;
    CL_EntityEffects(0, 0, 53, 0, e, 60);
    // Here there is a path but no entity, and that must yield nothing either.
    R_FxPaletteSparkTrail(kAir, kWater, nullptr, 63);
    EXPECT_EQ(Records(), 0);
    EXPECT_EQ(e->trail_time, 5);
    e->origin[0] += 4;
    CL_EntityEffects(0, 0, 53, 0, e, 60);
    ASSERT_EQ(Records(), 1);
    // The spark flies back against the movement: 4 units forward in x give a speed of -40.
    EXPECT_FLOAT_EQ(Newest()->velocity[0], -40);
}

TEST_F(Effects, ModelKindsSendUpTheirFlames) {
    struct Case {
        const char* name;
        int kind;
        uint8_t colour[3];
        float dz;  // the record's height over the origin
    } cases[] = {
        {"torch (fire puffs)", 2, {227, 151, 79}, 4},
        {"blue fire, lowered", 6, {79, 151, 227}, -2},
        {"big fire, lowered", 10, {227, 151, 79}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Model m{};
        m.effectkind = c.kind;
        ClientEntity* e = Entity(70, kAir);
        e->model = &m;
        R_ModelEffects(e);
        // A model kind may send up more than one record, so the whole list is searched for a flame
        // with the right colour and height.
        bool found = false;
        for (HazeParticle* r = R_ActiveParticles(); r; r = r->next)
            if (r->type == HPT_FLAME && std::equal(r->color, r->color + 3, c.colour) &&
                r->origin[2] == kAir[2] + c.dz && r->additive)
                found = true;
        EXPECT_TRUE(found);
        // Held by the console, nothing comes.
        Clear();
        key_dest = key_console;
        // Entity clears the same slot that e points to, its model included. So this call runs
        // without a model, and the model has to be set again for the second one.
        R_ModelEffects(Entity(70, kAir));
        e->model = &m;
        R_ModelEffects(e);
        EXPECT_EQ(Records(), 0);
        key_dest = key_game;
    }

    // A model script's effect values go through the entity effects: effect number 37, blue flame.
    Clear();
    Model scripted{};
    scripted.effectkind = 29;
    scripted.scriptuse[kScriptUseFlagsOrEffects] = 1;
    // Index 2 is the effect number, matching the third argument of CL_EntityEffects.
    scripted.scripteffects[2] = 37;
    ClientEntity* e = Entity(71, kAir);
    e->model = &scripted;
    R_ModelEffects(e);
    ASSERT_EQ(Records(), 1);
    EXPECT_EQ(Newest()->color[2], 227);
}

// A model script that bobs moves the entity for its drawing only: a static entity, which nothing
// places again, stays where it stands instead of climbing a little every frame.
TEST_F(Effects, AScriptedBobDoesNotClimbFromFrameToFrame) {
    Model scripted{};
    scripted.type = kModSprite;
    scripted.effectkind = 29;
    // Flag 8 spins and bobs the model, and here it comes from the model itself.
    scripted.flags = 8;
    scripted.scriptuse[kScriptUseFlagsOrEffects] = 1;
    ClientEntity* e = Entity(72, kAir);
    e->model = &scripted;
    // 50 frames of 0.05 seconds last 2.5 seconds, longer than one bob of 1.8. The entity is not
    // rebuilt in between, so any height left over after drawing would add up and show.
    for (int i = 0; i < 50; i++) {
        Frame(0.05);
        R_DrawSpriteEntity(e);
        ASSERT_FLOAT_EQ(e->origin[2], kAir[2]) << "frame " << i;
    }
}

// A laser bolt (model kind 19) leaves a zing between where it was and where it is when the
// relink moves it; a jump of 100 units or more is a respawn and leaves nothing.
TEST_F(Effects, LaserBoltZingsBetweenItsLastTwoPlacesUnlessItJumped) {
    // The distance is the sum over the three axes. From -83, 33, 33 to -50, 0, 0 it is 33 + 33 +
    // 33 = 99 and still a move; starting one unit further back makes it 100 and a jump.
    struct Case {
        const char* name;
        float was[3];
        bool zing;
    } cases[] = {
        {"short move", {-80, 10, 0}, true},
        {"Manhattan 99", {-50 - 33, 33, 33}, true},
        {"jump of 100", {-50 - 34, 33, 33}, false},
    };
    Model bolt{};
    bolt.effectkind = 19;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        client_state.server_times[0] = client_state.server_times[1] = kStart;
        client_state.entity_count = 2;
        // The entity stands at its old place. The position before that and both network positions
        // are set to kAir, so the relink must move it there whichever of them it blends.
        ClientEntity* e = Entity(1, c.was);
        e->model = &bolt;
        e->update_time = kStart;
        e->snap_next = 1;
        std::memcpy(e->prev_origin, kAir, sizeof e->prev_origin);
        for (float(&o)[3] : e->net_origins) std::memcpy(o, kAir, sizeof o);
        CL_RebuildVisibleEntities();
        EXPECT_EQ(e->origin[0], kAir[0]);
        // A zing is three records, each holding the old place in origin and the new one in
        // origin2. Counting these apart from the total shows that no other record was made.
        int at_both = 0;
        for (HazeParticle* r = R_ActiveParticles(); r; r = r->next)
            at_both += Vec_Equal(r->origin, c.was) && Vec_Equal(r->origin2, kAir);
        EXPECT_EQ(Records(), c.zing ? 3 : 0);
        EXPECT_EQ(at_both, c.zing ? 3 : 0);
    }
    // SetUp does not reset this count, and the entity still points to the local bolt model, so a
    // later relink must not visit it.
    client_state.entity_count = 0;
}

}  // namespace
