// Monster movement on the kit room (floor at z 0, a pillar 64..128 on x and y
// rising to 128, a water pool -192..-64 up to 64): single steps of walkers,
// flyers and swimmers as a table of situations, the turn-in-place rule, and
// the chase of builtin #67 around the pillar.
#include <cmath>

#include "core/cvar.h"
#include "core/random.h"
#include "gamelogic_env.h"
#include "server/pr_builtins.h"
#include "server/sv_move.h"

namespace {

// Moves monsters through the room and compares where they end up. The step, footing, turning and
// goal functions are called directly from C++, while the chase tests run the script's `chase`,
// which asks for a move of 8 units per call. A test first calls Setup, then places its monster
// and, where needed, a goal or enemy linked through edict fields. The turning and goal tests also
// store the monster in PG_acting_edict before moving it. A fixed random seed keeps the chases
// repeatable.
const char* kProgram = R"(
float movetogoal(float dist) = #67;
void chase() { movetogoal(8); }
)";

// Bits of FLD_edict_flags, combined with |. A walker on partial ground carries 512 + 1024 = 1536.
constexpr int kFly = 1, kSwim = 2, kOnGround = 512, kPartial = 1024;
// The box reaches 24 below the origin, so an origin at z 24 stands on the floor and one at z 152
// stands on the pillar's top at 128.
const float kMonMin[3] = {-16, -16, -24}, kMonMax[3] = {16, 16, 32};
const float kPoint[3] = {0, 0, 0};

// One call of SV_TryMonsterStep from `org` by `move`. A refused step must leave the monster where
// it was, so rows with `ok` 0 repeat `org` in `want`.
struct StepCase {
    const char* name;
    float org[3];
    // True uses kPoint for both corners, a box of no size, instead of the walker's box.
    bool point_box;
    int flags;
    float move[3];
    bool with_enemy;     // enemy (and route point) at enemy_z straight below/above
    float enemy_z;
    int ok;
    float want[3];       // position afterwards
    int flags_after;     // -1: not checked
};

// At the pillar's edge the box would span x 104..136 with the top ending at 128, so two corners
// hang over the drop and the step is refused. The partial-ground walker may leave: it keeps its
// height and loses bit 512. The pool ends at x -64, so a swimmer may go from -128 to -108 but not
// to -58. A flyer 50 above its enemy sinks by 8, one 35 above holds its height, and one 20 above
// rises by 8.
const StepCase kSteps[] = {
    {"walker on the floor", {0, -128, 24}, false, kOnGround, {8, 0, 0}, false, 0, 1, {8, -128, 24}, -1},
    {"walker into the wall", {0, -232, 24}, false, kOnGround, {0, -16, 0}, false, 0, 0, {0, -232, 24}, -1},
    {"walker at the pillar's edge", {96, 96, 152}, false, kOnGround, {24, 0, 0}, false, 0, 0, {96, 96, 152}, -1},
    {"walker off the pillar", {96, 96, 152}, false, kOnGround, {64, 0, 0}, false, 0, 0, {96, 96, 152}, -1},
    {"partial-ground walker off the pillar", {96, 96, 152}, false, kOnGround | kPartial, {64, 0, 0}, false, 0, 1,
     {160, 96, 152}, kPartial},
    {"walker sideways on the floor", {0, 0, 24}, false, kOnGround, {0, 8, 0}, false, 0, 1, {0, 8, 24}, -1},
    {"swimmer inside the pool", {-128, -128, 32}, true, kSwim, {20, 0, 0}, false, 0, 1, {-108, -128, 32}, -1},
    {"swimmer out of the pool", {-128, -128, 32}, true, kSwim, {70, 0, 0}, false, 0, 0, {-128, -128, 32}, -1},
    {"flyer 50 above its route", {0, 0, 150}, false, kFly, {8, 0, 0}, true, 100, 1, {8, 0, 142}, -1},
    {"flyer 35 above its route", {0, 0, 150}, false, kFly, {8, 0, 0}, true, 115, 1, {8, 0, 150}, -1},
    {"flyer 20 above its route", {0, 0, 150}, false, kFly, {8, 0, 0}, true, 130, 1, {8, 0, 158}, -1},
    {"flyer without enemy keeps height", {0, 0, 150}, false, kFly, {8, 0, 0}, false, 0, 1, {8, 0, 150}, -1},
};

class MovementTest : public GameLogicEnv {};

TEST_F(MovementTest, SingleSteps) {
    ASSERT_TRUE(Setup(kProgram));
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(c.name);
        edict* m = Monster(c.org, c.point_box ? kPoint : kMonMin, c.point_box ? kPoint : kMonMax, c.flags);
        if (c.with_enemy) {
            // The enemy stands 40 units aside on y at the height under test. SOLID_NOT keeps it
            // from blocking the step, and route_seen gets the same point so that both sources of a
            // target height agree.
            float epos[3] = {c.org[0], c.org[1] + 40, c.enemy_z};
            edict* enemy = NewEdict(epos, kPoint, kPoint, SOLID_NOT);
            E_INT(m, FLD_enemy_edict) = EDICT_TO_PROG(enemy);
            Vec_Copy(epos, m->route_seen);
        }
        int ok = SV_TryMonsterStep(m, c.move, 1);
        EXPECT_EQ(ok, c.ok);
        const float* p = E_VECTOR(m, FLD_position);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], c.want[i], 0.05f) << "axis " << i;
        if (c.flags_after >= 0) {
            EXPECT_EQ(int(E_FLOAT(m, FLD_edict_flags)), c.flags_after);
        }
        // Several rows start from the same spot, so a solid monster left over from one row would
        // block the next. The enemies can stay because they are not solid.
        ED_Release(m);
    }
}

TEST_F(MovementTest, FootingOnFloorAndAtLedge) {
    ASSERT_TRUE(Setup(kProgram));
    // The ledge box spans x 104..136 and overhangs the pillar's end at 128; the top box spans
    // 80..112 and rests on it entirely.
    float floor[3] = {0, -128, 24}, ledge[3] = {120, 96, 152}, top[3] = {96, 96, 152};
    EXPECT_EQ(SV_CheckFooting(Monster(floor, kMonMin, kMonMax, kOnGround)), 1);
    EXPECT_EQ(SV_CheckFooting(Monster(top, kMonMin, kMonMax, kOnGround)), 1);
    EXPECT_EQ(SV_CheckFooting(Monster(ledge, kMonMin, kMonMax, kOnGround)), 0);
}

TEST_F(MovementTest, LargeTurnTurnsInPlaceAndCountsAsStep) {
    ASSERT_TRUE(Setup(kProgram));
    float org[3] = {0, -128, 24};
    edict* m = Monster(org, kMonMin, kMonMax, kOnGround);
    // With 20 degrees per call the monster turns from 0 to 20 and is still 70 short of 90. That is
    // too far off to walk, so y stays at -128 while the result is still 1.
    E_FLOAT(m, FLD_turn_speed) = 20;
    G_INT(PG_acting_edict) = EDICT_TO_PROG(m);
    EXPECT_EQ(SV_StepTowardYaw(m, 90, 8), 1);
    EXPECT_NEAR(E_VECTOR(m, FLD_angles)[1], 20, 0.01f);
    EXPECT_FLOAT_EQ(E_VECTOR(m, FLD_position)[1], -128);
    // The same the other way round.
    E_VECTOR(m, FLD_angles)[1] = 180;
    EXPECT_EQ(SV_StepTowardYaw(m, 90, 8), 1);
    EXPECT_NEAR(E_VECTOR(m, FLD_angles)[1], 160, 0.01f);
    EXPECT_FLOAT_EQ(E_VECTOR(m, FLD_position)[1], -128);
    // Facing within 45 degrees: the step is taken.
    E_FLOAT(m, FLD_turn_speed) = 360;
    // From 160 to 90 is 70 degrees, which a speed of 360 covers in one call. Yaw 90 points along
    // +y, so the 8-unit step takes y from -128 to -120.
    EXPECT_EQ(SV_StepTowardYaw(m, 90, 8), 1);
    EXPECT_NEAR(E_VECTOR(m, FLD_position)[1], -120, 0.01f);
}

TEST_F(MovementTest, StepToGoalNeedsGroundFlightOrWater) {
    ASSERT_TRUE(Setup(kProgram));
    float org[3] = {0, -128, 24};
    // Flags 0 means not on the ground, not flying and not swimming, although the box does touch
    // the floor.
    edict* m = Monster(org, kMonMin, kMonMax, 0);
    edict* goal = NewEdict(kPoint, kPoint, kPoint, SOLID_NOT);
    E_INT(m, FLD_goal_edict) = EDICT_TO_PROG(goal);
    G_INT(PG_acting_edict) = EDICT_TO_PROG(m);
    // Preloaded with a non-zero value, so the 0 checked below must have been written by the
    // builtin.
    G_FLOAT(PG_return) = 5;
    // The builtin is called without a script, so its distance argument is put into the first
    // parameter slot by hand.
    G_FLOAT(PR_ParmWord(0)) = 8;
    PF_StepToGoal();
    EXPECT_EQ(G_FLOAT(PG_return), 0);
    EXPECT_FLOAT_EQ(E_VECTOR(m, FLD_position)[1], -128);
}

// The walker starts south-west of the pillar and its goal lies north-east
// behind it: the straight diagonal is blocked, the chase must go around.
TEST_F(MovementTest, WalkerReachesGoalAroundPillar) {
    for (float smart : {0.0f, 1.0f, 3.0f}) {
        SCOPED_TRACE(smart);
        // Setup runs again for each setting, so a walker from the previous round is not in the
        // way.
        ASSERT_TRUE(Setup(kProgram));
        mod_smartroute.value = smart;
        Random_Seed(7);
        float start[3] = {20, 20, 24}, target[3] = {180, 180, 24};
        edict* m = Monster(start, kMonMin, kMonMax, kOnGround);
        // The goal is not solid, so it cannot stop the walker that has to reach it.
        edict* goal = NewEdict(target, kMonMin, kMonMax, SOLID_NOT);
        E_INT(m, FLD_goal_edict) = EDICT_TO_PROG(goal);
        E_INT(m, FLD_enemy_edict) = EDICT_TO_PROG(goal);
        // Starts out facing the goal along the diagonal, straight into the pillar.
        E_FLOAT(m, FLD_wanted_yaw) = 45;
        G_INT(PG_acting_edict) = EDICT_TO_PROG(m);
        int calls = 0;
        // The straight line is about 226 units, or 29 steps of 8; the limit of 600 leaves room for
        // detours and still ends the loop if the walker gets stuck.
        while (calls < 600 && !SV_WithinReach(m, goal, 8)) {
            ASSERT_TRUE(Run("chase"));
            calls++;
        }
        EXPECT_TRUE(SV_WithinReach(m, goal, 8)) << "after " << calls << " calls at "
                                                << E_VECTOR(m, FLD_position)[0] << " "
                                                << E_VECTOR(m, FLD_position)[1];
        EXPECT_NEAR(E_VECTOR(m, FLD_position)[2], 24, 0.1f);  // stayed on the floor
        // Back to the value SetUp chose.
        mod_smartroute.value = 1;
    }
}

TEST_F(MovementTest, SwimmerChaseStaysInWater) {
    ASSERT_TRUE(Setup(kProgram));
    Random_Seed(3);
    // The goal lies outside the pool, so the swimmer keeps being drawn toward the edge and is
    // never meant to arrive.
    float start[3] = {-128, -128, 32}, target[3] = {200, 200, 32};
    edict* m = Monster(start, kPoint, kPoint, kSwim);
    edict* goal = NewEdict(target, kPoint, kPoint, SOLID_NOT);
    E_INT(m, FLD_goal_edict) = EDICT_TO_PROG(goal);
    G_INT(PG_acting_edict) = EDICT_TO_PROG(m);
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(Run("chase"));
        const float* p = E_VECTOR(m, FLD_position);
        // Checked after each call, because a swimmer that left the water and came back would pass
        // a check made only at the end.
        ASSERT_NE(SV_PointContents(p), kContentsEmpty) << p[0] << " " << p[1] << " " << p[2];
    }
}

}  // namespace
