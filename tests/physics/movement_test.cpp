// Movement kinds on a small room: each case starts one edict and checks where
// the ticks leave it; then pushers, think timing, retouching and the guards.
#include <cmath>
#include <cstring>
#include <limits>

#include "physics_env.h"
#include "server/sv_send.h"

namespace {

constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

struct MoveCase {
    const char* name;
    float org[3];
    float mins[3], maxs[3];
    int solid;
    int movetype;
    float vel[3];
    int ticks;
    float end[3];      // expected position; kAny where it does not matter
    float tolerance;
    int on_ground;     // 1 on ground at the end, 0 not, -1 either
    bool rests;        // velocity 0 at the end
    bool bounces;      // velocity z turned upward at some tick
    bool touches_world;
};

const MoveCase kCases[] = {
    {"TossFallsAndRests", {-200, 350, 100}, {-8, -8, -8}, {8, 8, 8}, SOLID_BBOX, MOVETYPE_TOSS, {0, 0, 0}, 30,
     {-200, 350, 8}, 0.1f, 1, true, false, false},
    {"BounceBouncesThenRests", {-200, -450, 200}, {-8, -8, -8}, {8, 8, 8}, SOLID_BBOX, MOVETYPE_BOUNCE, {0, 0, 0}, 80,
     {-200, -450, 8}, 0.1f, 1, true, true, false},
    {"FlyMissileStopsAtWall", {100, 250, 50}, {0, 0, 0}, {0, 0, 0}, SOLID_BBOX, MOVETYPE_FLYMISSILE, {500, 0, 0},
     10, {300, 250, 50}, 0.1f, 0, true, false, true},
    {"FlyIgnoresGravity", {-200, 350, 100}, {-8, -8, -8}, {8, 8, 8}, SOLID_BBOX, MOVETYPE_FLY, {100, 0, 0}, 5,
     {-150, 350, 100}, 0.01f, 0, false, false, false},
    {"NoclipPassesWalls", {100, 250, 50}, {-4, -4, -4}, {4, 4, 4}, SOLID_NOT, MOVETYPE_NOCLIP, {500, 0, 0}, 10,
     {600, 250, 50}, 0.01f, 0, false, false, false},
    {"WalkerClimbsStep16", {-64, -350, 25}, {-16, -16, -24}, {16, 16, 32}, SOLID_SLIDEBOX, MOVETYPE_WALK,
     {200, 0, 0}, 15, {kAny, -350, 40}, 0.1f, -1, false, false, false},
    {"WalkerClimbsStep18", {-64, -200, 25}, {-16, -16, -24}, {16, 16, 32}, SOLID_SLIDEBOX, MOVETYPE_WALK,
     {200, 0, 0}, 15, {kAny, -200, 42}, 0.1f, -1, false, false, false},
    {"WalkerStopsAtStep24", {-64, -50, 25}, {-16, -16, -24}, {16, 16, 32}, SOLID_SLIDEBOX, MOVETYPE_WALK,
     {200, 0, 0}, 15, {-16, -50, 24}, 0.1f, -1, false, false, true},
};

class MovementKinds : public PhysicsEnv, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MovementKinds, EndState) {
    const MoveCase& c = GetParam();
    MakeLevel();
    edict* e = NewEdict(c.org, c.mins, c.maxs, c.solid, c.movetype);
    Vec_Copy(c.vel, E_VECTOR(e, FLD_speed_vector));
    E_INT(e, FLD_touch) = Function("count_touch");

    bool bounced = false;
    float prev_vz = E_VECTOR(e, FLD_speed_vector)[2];
    for (int i = 0; i < c.ticks; i++) {
        std::string error;
        ASSERT_TRUE(Tick(1, &error)) << error;
        float vz = E_VECTOR(e, FLD_speed_vector)[2];
        if (prev_vz < 0 && vz > 0) bounced = true;
        prev_vz = vz;
    }

    const float* org = E_VECTOR(e, FLD_position);
    for (int i = 0; i < 3; i++)
        if (!std::isnan(c.end[i])) {
            EXPECT_NEAR(org[i], c.end[i], c.tolerance) << "axis " << i;
        }
    int flags = int(E_FLOAT(e, FLD_edict_flags));
    if (c.on_ground >= 0) {
        EXPECT_EQ((flags & FL_ONGROUND) != 0, c.on_ground == 1);
    }
    if (c.rests) {
        EXPECT_EQ(Vec_Length(E_VECTOR(e, FLD_speed_vector)), 0.0f);
    }
    EXPECT_EQ(bounced, c.bounces);
    if (c.touches_world) {
        EXPECT_GE(Global("touches"), 1);
        EXPECT_EQ(GlobalEntity("touched_by"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MovementKinds, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsEnv, WalkerClimbsOnlyWithSteppingOn) {
    MakeLevel();
    Cvar_Set("sv_nostep", "1");
    float org[3] = {-64, -350, 25}, mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    edict* e = NewEdict(org, mins, maxs, SOLID_SLIDEBOX, MOVETYPE_WALK);
    E_VECTOR(e, FLD_speed_vector)[0] = 200;
    ASSERT_TRUE(Tick(15));
    EXPECT_NEAR(E_VECTOR(e, FLD_position)[0], -16, 0.1);
    EXPECT_NEAR(E_VECTOR(e, FLD_position)[2], 24, 0.1);
}

// A lift rises with a crate on it, carries it, and stops when the crate meets the overhang.
TEST_F(PhysicsEnv, LiftCarriesThenIsBlocked) {
    MakeLevel();
    edict* lift = NewPusher(1);
    E_VECTOR(lift, FLD_speed_vector)[2] = 100;
    E_FLOAT(lift, FLD_think_time) = 1000;  // a pusher moves only towards its think time
    E_INT(lift, FLD_blocked) = Function("count_blocked");
    // Player-sized, so the box is exactly what the clipping hull sees.
    float org[3] = {-350, 150, 32.1f}, mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    edict* crate = NewEdict(org, mins, maxs, SOLID_BBOX, MOVETYPE_TOSS);
    E_FLOAT(crate, FLD_edict_flags) = FL_ONGROUND;
    E_INT(crate, FLD_ground_edict) = EDICT_TO_PROG(lift);

    ASSERT_TRUE(Tick(3));
    EXPECT_NEAR(E_VECTOR(lift, FLD_position)[2], 30, 0.01);
    EXPECT_GT(E_VECTOR(crate, FLD_position)[2], 56);  // carried up with the lift
    EXPECT_EQ(Global("blocks"), 0);

    ASSERT_TRUE(Tick(20));
    EXPECT_GE(Global("blocks"), 1);
    EXPECT_EQ(GlobalEntity("blocked_by"), EDICT_TO_PROG(crate));
    const float lift_z = E_VECTOR(lift, FLD_position)[2];
    const float crate_z = E_VECTOR(crate, FLD_position)[2];
    EXPECT_LE(crate_z + 32, 160.01f);             // never pushed into the overhang
    EXPECT_LE(lift_z + 8, crate_z - 24 + 0.1f);   // the lift stays below the crate
    EXPECT_GE(lift_z, 90);                        // it got as far as the crate allowed
    // A blocked push winds the pusher's clock back with its position.
    EXPECT_NEAR(E_FLOAT(lift, FLD_push_clock), lift_z / 100, 0.02);
}

// A pusher whose think time falls inside the tick moves only up to it, then thinks.
TEST_F(PhysicsEnv, PusherStopsAtItsThinkTime) {
    MakeLevel();
    edict* lift = NewPusher(1);
    E_VECTOR(lift, FLD_speed_vector)[2] = 100;
    E_FLOAT(lift, FLD_think_time) = 0.25f;
    E_INT(lift, FLD_think) = Function("count_think");
    ASSERT_TRUE(Tick(2));
    EXPECT_EQ(Global("thinks"), 0);
    ASSERT_TRUE(Tick(1));
    EXPECT_NEAR(E_VECTOR(lift, FLD_position)[2], 25, 0.01);
    EXPECT_EQ(Global("thinks"), 1);
    EXPECT_NEAR(E_FLOAT(lift, FLD_push_clock), 0.25, 1e-6);
}

// A pusher that cannot move what is inside it gives back its turn, and the edict keeps
// its angles and the pusher its own solid kind.
TEST_F(PhysicsEnv, BlockedTurnRestoresEverything) {
    MakeLevel();
    float porg[3] = {-200, 350, 300}, pmins[3] = {-64, -64, -64}, pmaxs[3] = {64, 64, 64};
    edict* turner = NewEdict(porg, pmins, pmaxs, SOLID_BBOX, MOVETYPE_PUSH);
    E_VECTOR(turner, FLD_spin_speed)[1] = 90;
    E_INT(turner, FLD_blocked) = Function("count_blocked");
    float org[3] = {-190, 350, 300}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    edict* inside = NewEdict(org, mins, maxs, SOLID_SLIDEBOX, MOVETYPE_FLY);

    ASSERT_TRUE(Tick(1));
    EXPECT_EQ(E_FLOAT(turner, FLD_solid_kind), float(SOLID_BBOX));
    EXPECT_EQ(Global("blocks"), 1);
    EXPECT_EQ(GlobalEntity("blocked_by"), EDICT_TO_PROG(inside));
    EXPECT_EQ(Vec_Length(E_VECTOR(turner, FLD_angles)), 0.0f);
    EXPECT_EQ(Vec_Length(E_VECTOR(inside, FLD_angles)), 0.0f);
    EXPECT_EQ(E_FLOAT(turner, FLD_push_clock), 0.0f);
}

// A free turn carries what stands on the pusher round it and adds the turn to its angles.
TEST_F(PhysicsEnv, TurnCarriesRider) {
    MakeLevel();
    float porg[3] = {-200, 350, 300}, pmins[3] = {-64, -64, -8}, pmaxs[3] = {64, 64, 8};
    edict* turner = NewEdict(porg, pmins, pmaxs, SOLID_BBOX, MOVETYPE_PUSH);
    E_VECTOR(turner, FLD_spin_speed)[1] = 90;
    float org[3] = {-160, 350, 316.1f}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    edict* rider = NewEdict(org, mins, maxs, SOLID_SLIDEBOX, MOVETYPE_WALK);
    E_FLOAT(rider, FLD_edict_flags) = FL_ONGROUND;
    E_INT(rider, FLD_ground_edict) = EDICT_TO_PROG(turner);
    host_tick_seconds = 1.0;  // a quarter turn in one tick
    sv_gravity.value = 0;

    ASSERT_TRUE(Tick(1));
    EXPECT_NEAR(E_VECTOR(turner, FLD_angles)[1], 90, 1e-4);
    EXPECT_NEAR(E_VECTOR(rider, FLD_angles)[1], 90, 1e-4);
    // 40 units east of the axis become 40 units north.
    EXPECT_NEAR(E_VECTOR(rider, FLD_position)[0], -200, 0.1);
    EXPECT_NEAR(E_VECTOR(rider, FLD_position)[1], 390, 0.1);
}

// The landing sound of a stepping monster needs a fall faster than a tenth of gravity.
TEST_F(PhysicsEnv, StepMonsterLandingSound) {
    struct {
        float z, vz;
        bool sound;
    } cases[] = {{200, -200, true}, {8.5f, 0, false}};
    for (const auto& c : cases) {
        MakeLevel();
        sv.sound_precache[1] = "demon/dland2.wav";
        float org[3] = {-200, 350, c.z}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
        edict* e = NewEdict(org, mins, maxs, SOLID_SLIDEBOX, MOVETYPE_STEP);
        E_VECTOR(e, FLD_speed_vector)[2] = c.vz;
        ASSERT_TRUE(Tick(10));
        EXPECT_TRUE(int(E_FLOAT(e, FLD_edict_flags)) & FL_ONGROUND);
        EXPECT_EQ(sv.datagram.cursize > 0, c.sound) << "from z " << c.z;
        SetUp();
    }
}

TEST_F(PhysicsEnv, ThinkTiming) {
    MakeLevel();
    host_tick_seconds = 0.125;
    float org[3] = {0, 300, 100}, zero[3] = {0, 0, 0};
    edict* due = NewEdict(org, zero, zero, SOLID_NOT, MOVETYPE_NONE);
    E_INT(due, FLD_think) = Function("count_think");
    E_FLOAT(due, FLD_think_time) = 1.125f;  // exactly at the end of the tick
    ASSERT_TRUE(Tick(1));
    EXPECT_EQ(Global("thinks"), 1);
    EXPECT_EQ(Global("think_level_time"), 1.125f);

    E_FLOAT(due, FLD_think_time) = 0.5f;  // long past: runs at the present
    ASSERT_TRUE(Tick(1));
    EXPECT_EQ(Global("thinks"), 2);
    EXPECT_EQ(Global("think_level_time"), 1.125f);
    EXPECT_EQ(E_FLOAT(due, FLD_think_time), 0.0f);
}

TEST_F(PhysicsEnv, RetouchFramesRelinkWithTriggersThenStop) {
    MakeLevel();
    float org[3] = {0, 300, 100}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8}, big[3] = {32, 32, 32},
          nbig[3] = {-32, -32, -32};
    NewEdict(org, mins, maxs, SOLID_BBOX, MOVETYPE_NONE);
    edict* trigger = NewEdict(org, nbig, big, SOLID_TRIGGER, MOVETYPE_NONE);
    E_INT(trigger, FLD_touch) = Function("count_touch");
    G_FLOAT(PG_retouch_frames) = 2;
    ASSERT_TRUE(Tick(3));
    EXPECT_EQ(G_FLOAT(PG_retouch_frames), 0.0f);
    EXPECT_EQ(Global("touches"), 2);
}

TEST_F(PhysicsEnv, VelocityGuards) {
    MakeLevel();
    float org[3] = {-200, 350, 100}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    edict* e = NewEdict(org, mins, maxs, SOLID_BBOX, MOVETYPE_FLY);
    E_INT(e, FLD_classname) = PR_SetEngineString("crate");

    E_VECTOR(e, FLD_speed_vector)[0] = std::numeric_limits<float>::quiet_NaN();
    E_VECTOR(e, FLD_speed_vector)[1] = std::numeric_limits<float>::infinity();
    Output();
    ASSERT_TRUE(Tick(1));
    EXPECT_NE(Output().find("Got a NaN velocity on crate"), std::string::npos);
    EXPECT_EQ(E_VECTOR(e, FLD_speed_vector)[0], 0.0f);
    EXPECT_EQ(E_VECTOR(e, FLD_speed_vector)[1], 0.0f);

    // Capped as a whole: the direction survives.
    Vec_Set(E_VECTOR(e, FLD_speed_vector), 1800, -2400, 0);
    SV_ClampVelocity(e);
    EXPECT_NEAR(E_VECTOR(e, FLD_speed_vector)[0], 1200, 0.01);
    EXPECT_NEAR(E_VECTOR(e, FLD_speed_vector)[1], -1600, 0.01);
}

// Movement kinds the tick does not know end the level, never the process.
TEST_F(PhysicsEnv, BadMovementKindsAreGameErrors) {
    struct {
        bool client;
        float kind;
        const char* text;
    } cases[] = {{false, 1, "SV_Physics: bad movetype 1"},
                 {false, 42, "SV_Physics: bad movetype 42"},
                 {true, MOVETYPE_STEP, "SV_Physics_client: bad movetype 4"}};
    for (const auto& c : cases) {
        MakeLevel();
        edict* e;
        if (c.client) {
            e = EDICT_NUM(1);
            svs.clients[0].active = 1;
        } else {
            float org[3] = {0, 300, 100}, zero[3] = {0, 0, 0};
            e = NewEdict(org, zero, zero, SOLID_NOT, MOVETYPE_NONE);
        }
        E_FLOAT(e, FLD_move_kind) = c.kind;
        Output();
        std::string error;
        EXPECT_FALSE(Tick(1, &error));
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        SetUp();
    }
}

}  // namespace

namespace {

// The client tick: pre-think always, then the client's own kinds; an inactive slot is left alone.
TEST_F(PhysicsEnv, ClientTick) {
    struct {
        const char* name;
        bool active;
        int movetype;
        float button2;
        float pitch;
        float vel[3];
        int end_movetype;
        float end_vel[3];
    } cases[] = {
        {"launch with button", true, MOVETYPE_LAUNCH, 1, 30, {200, 100, 0}, MOVETYPE_WALK, {100, 50, 300}},
        {"launch low pitch", true, MOVETYPE_LAUNCH, 1, 5, {200, 0, 0}, MOVETYPE_WALK, {100, 0, 5}},
        {"launch without button", true, MOVETYPE_LAUNCH, 0, 30, {200, 0, 0}, MOVETYPE_WALK, {200, 0, 0}},
        {"inactive slot", false, MOVETYPE_LAUNCH, 1, 30, {200, 0, 0}, MOVETYPE_LAUNCH, {200, 0, 0}},
    };
    for (const auto& c : cases) {
        MakeLevel();
        edict* e = EDICT_NUM(1);
        svs.clients[0].active = c.active ? 1 : 0;
        Vec_Set(E_VECTOR(e, FLD_position), -200, 350, 100);
        Vec_Set(E_VECTOR(e, FLD_box_min), -16, -16, -24);
        Vec_Set(E_VECTOR(e, FLD_box_max), 16, 16, 32);
        Vec_Set(E_VECTOR(e, FLD_box_size), 32, 32, 56);
        E_FLOAT(e, FLD_solid_kind) = SOLID_SLIDEBOX;
        E_FLOAT(e, FLD_move_kind) = float(c.movetype);
        E_FLOAT(e, FLD_button2) = c.button2;
        E_VECTOR(e, FLD_angles)[0] = c.pitch;
        Vec_Copy(c.vel, E_VECTOR(e, FLD_speed_vector));
        SV_RelinkEdict(e, 0);
        std::string error;
        ASSERT_TRUE(Tick(1, &error)) << error;
        EXPECT_EQ(Global("player_ticks"), c.active ? 1 : 0) << c.name;
        EXPECT_EQ(E_FLOAT(e, FLD_move_kind), float(c.end_movetype)) << c.name;
        for (int i = 0; i < 3; i++) EXPECT_NEAR(E_VECTOR(e, FLD_speed_vector)[i], c.end_vel[i], 0.01) << c.name;
        SetUp();
    }
}

}  // namespace

namespace {

// The optional "gravity" field scales the fall; 0 (never set) means full gravity.
TEST_F(PhysicsEnv, GravityField) {
    MakeLevel(PhysicsRoom(), ".float gravity;\n");
    ASSERT_NE(pr_optional.gravity, 0);
    struct {
        float field;
        float vz;
    } cases[] = {{0, -80}, {0.5f, -40}, {2, -160}};
    for (const auto& c : cases) {
        float org[3] = {-200, 350, 300}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
        edict* e = NewEdict(org, mins, maxs, SOLID_BBOX, MOVETYPE_TOSS);
        E_FLOAT(e, pr_optional.gravity) = c.field;
        SV_ApplyGravity(e);
        EXPECT_NEAR(E_VECTOR(e, FLD_speed_vector)[2], c.vz, 1e-3) << c.field;
    }
}

}  // namespace

namespace {

// Depth from three probes: the feet (1 unit above the box bottom), the box middle, the eyes.
TEST_F(PhysicsEnv, WaterLevel) {
    MakeLevel();
    struct {
        float z;
        int depth;
        int waist_deep;
    } cases[] = {{100, 0, 0}, {80, 1, 0}, {50, 2, 1}, {30, 3, 1}};
    for (const auto& c : cases) {
        float org[3] = {200, 400, c.z}, mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
        edict* e = NewEdict(org, mins, maxs, SOLID_SLIDEBOX, MOVETYPE_WALK);
        E_VECTOR(e, FLD_eye_offset)[2] = 22;
        EXPECT_EQ(SV_UpdateWaterLevel(e), c.waist_deep) << c.z;
        EXPECT_EQ(E_FLOAT(e, FLD_water_depth), float(c.depth)) << c.z;
        EXPECT_EQ(E_FLOAT(e, FLD_water_kind), c.depth ? -3.0f : -1.0f) << c.z;
    }
}

}  // namespace
