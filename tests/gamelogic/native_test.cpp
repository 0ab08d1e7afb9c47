// Native map objects run through builtin #120 as the physics runs them (a
// touch or think holding the self-call value), the logic set's overrides, the
// set that is current after a nested call, and the helpers of the chase and of
// turning objects (sight, box points, angle approach).
#include <cmath>
#include <functional>
#include <string>

#include "client/client.h"
#include "gamelogic_env.h"
#include "host/host.h"
#include "server/pr_builtins.h"
#include "server/pr_call.h"
#include "server/pr_native.h"
#include "yc/yc.h"

namespace {

// Executes native object handlers and checks what they change on the edicts involved. Object()
// stores the type number in FLD_weapon_kind and PR_SELF_CALL in the touch field; Touch() fills in
// the acting edict, the other edict and the level time, then executes that field. Those globals
// and pr_current are shared state, so code that bypasses Touch() must set them itself. Some tests
// load a second, logic program whose functions take over from native handlers or call back into
// them. The remaining tests call the sight, box and angle helpers directly or run a console
// program.
const char* kGame = R"(
void selfcall() = #120;
void dprint(string s, ...) = #25;
float marker;
void toucher_touch() { selfcall(); }
)";

// touch_func_healer replaces the native handler of type 1. It sets 500, a value the native healer
// does not reach, so the result shows which of the two ran.
const char* kLogic = R"(
void selfcall() = #120;
void dprint(string s, ...) = #25;
void touch_func_healer() { other_edict.hit_points = 500; dprint("logic healer ran\n"); }
void nested() { selfcall(); dprint("nested-ok\n"); }
)";

const float kBoxMin[3] = {-16, -16, -24}, kBoxMax[3] = {16, 16, 32};

class NativeTest : public GameLogicEnv {
protected:
    edict* Object(int type, const float org[3]) {
        edict* s = NewEdict(org, kBoxMin, kBoxMax, SOLID_TRIGGER);
        E_FLOAT(s, FLD_weapon_kind) = float(type);
        // The touch field holds the self-call value instead of a script function, so executing it
        // leads to the handler for the type stored above.
        E_INT(s, FLD_touch) = PR_SELF_CALL;
        return s;
    }
    // One touch as the collision world runs it.
    void Touch(edict* s, edict* o) {
        G_INT(PG_acting_edict) = EDICT_TO_PROG(s);
        G_INT(PG_other_edict) = EDICT_TO_PROG(o);
        // Handlers compute think times from this, so it has to match the sv.time that the tests
        // compare against.
        G_FLOAT(PG_level_time) = float(sv.time);
        PR_ExecuteProgram(E_INT(s, FLD_touch));
        // Holds even when the handler ran in the logic set: the caller must find the game set
        // current again.
        EXPECT_EQ(pr_current, &pr_game_set);
    }
    float org_[3] = {0, -128, 24};
};

TEST_F(NativeTest, HealerTopsUpOnePointPerTouch) {
    ASSERT_TRUE(Setup(kGame));
    edict* s = Object(1, org_);
    E_FLOAT(s, FLD_hit_points) = 100;
    edict* o = NewEdict(org_, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    E_FLOAT(o, FLD_hit_points) = 95;
    // One point per touch: 95 plus five touches is 100. The sixth touch below must not go beyond
    // that.
    for (int i = 0; i < 5; i++) Touch(s, o);
    EXPECT_EQ(E_FLOAT(o, FLD_hit_points), 100);
    Touch(s, o);
    EXPECT_EQ(E_FLOAT(o, FLD_hit_points), 100);
}

TEST_F(NativeTest, LogicSetOverridesHealer) {
    ASSERT_TRUE(Setup(kGame));
    ASSERT_TRUE(LoadLogicProgram(kLogic));
    edict* s = Object(1, org_);
    E_FLOAT(s, FLD_hit_points) = 100;
    edict* o = NewEdict(org_, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    // The result is dropped on purpose: this clears text captured so far, so the later Output()
    // holds what the touch printed.
    Output();
    Touch(s, o);
    EXPECT_EQ(E_FLOAT(o, FLD_hit_points), 500);
    EXPECT_NE(Output().find("logic healer ran"), std::string::npos);
}

TEST_F(NativeTest, NestedCallKeepsTheRunningSetCurrent) {
    ASSERT_TRUE(Setup(kGame));
    ASSERT_TRUE(LoadLogicProgram(kLogic));
    // Type 0 has no override in the logic program, so the #120 inside `nested` runs the native
    // ladder handler.
    edict* s = Object(0, org_);
    edict* o = NewEdict(org_, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    G_INT(PG_acting_edict) = EDICT_TO_PROG(s);
    G_INT(PG_other_edict) = EDICT_TO_PROG(o);
    Output();
    // "nested" runs in the logic set, calls #120, then prints a string of its own lump.
    EXPECT_NE(PR_CallProgsFunction("nested", &pr_clogic_set), nullptr);
    // String values are looked up in the set that is current. If the inner call had left the game
    // set current, this print would not find its own text.
    EXPECT_NE(Output().find("nested-ok"), std::string::npos);
    EXPECT_EQ(pr_current, &pr_game_set);
}

TEST_F(NativeTest, AmmoGiverFillsInItsOrder) {
    ASSERT_TRUE(Setup(kGame));
    edict* s = Object(2, org_);
    for (int f : {FLD_ammo_count1, FLD_ammo_count2, FLD_ammo_count3, FLD_ammo_count4}) E_FLOAT(s, f) = 1;
    edict* o = NewEdict(org_, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    // One ammo kind is filled per touch, and the first kind comes last. That is why
    // FLD_ammo_count1 must still be 0 after touches 0 to 2.
    const int expect_after[4] = {FLD_ammo_count2, FLD_ammo_count3, FLD_ammo_count4, FLD_ammo_count1};
    for (int touch = 0; touch < 4; touch++) {
        Touch(s, o);
        EXPECT_EQ(E_FLOAT(o, expect_after[touch]), 1) << touch;
        if (touch < 3) {
            EXPECT_EQ(E_FLOAT(o, FLD_ammo_count1), 0) << touch;
        }
    }
}

TEST_F(NativeTest, WeakWallGivesWayAfterItsTouches) {
    ASSERT_TRUE(Setup(kGame));
    edict* s = Object(6, org_);
    // Sets how many touches the wall withstands: three print "touch!" and leave the type at 6, the
    // fourth changes it.
    E_FLOAT(s, FLD_hit_points) = 3;
    edict* o = NewEdict(org_, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    Output();
    for (int i = 0; i < 3; i++) Touch(s, o);
    std::string out = Output();
    int count = 0;
    for (size_t p = out.find("touch!"); p != std::string::npos; p = out.find("touch!", p + 1)) count++;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(E_FLOAT(s, FLD_weapon_kind), 6);
    Touch(s, o);
    // The wall becomes type 5, the pushable object of the table below. Its touch field keeps the
    // self-call value, so later touches reach the new type's handler.
    EXPECT_EQ(E_FLOAT(s, FLD_weapon_kind), 5);
    EXPECT_EQ(E_FLOAT(s, FLD_move_kind), 10);
    EXPECT_EQ(E_FLOAT(s, FLD_solid_kind), SOLID_SLIDEBOX);
    EXPECT_EQ(E_INT(s, FLD_touch), PR_SELF_CALL);
}

TEST_F(NativeTest, LadderLetsTheToucherClimbButNotTheWorld) {
    ASSERT_TRUE(Setup(kGame));
    edict* s = Object(0, org_);
    edict* o = NewEdict(org_, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    Touch(s, o);
    EXPECT_EQ(E_FLOAT(o, FLD_move_kind), 19);
    // Edict 0 is the world. Its move kind is saved first because the handler must leave it as it
    // was, whatever the value is.
    float world_kind = E_FLOAT(sv.edicts, FLD_move_kind);
    Touch(s, sv.edicts);  // a think: the other edict is the world
    EXPECT_EQ(E_FLOAT(sv.edicts, FLD_move_kind), world_kind);
}

TEST_F(NativeTest, SparkMakesGlaresThatFreeThemselves) {
    ASSERT_TRUE(Setup(kGame));
    // Finds the first empty model slot, starting at 1, and registers the glare model there. The
    // new edict's model slot is later compared with this index.
    int glare = 1;
    while (sv.model_precache[glare]) glare++;
    sv.model_precache[glare] = "progs/fx_glare.mdl";
    edict* s = Object(12, org_);
    E_INT(s, FLD_think) = PR_SELF_CALL;
    Vec_Set(E_VECTOR(s, FLD_angles), 90, 90, 90);
    // The spark should add one edict at the end of the array, so the old count is also the new
    // edict's number.
    int before = sv.num_edicts;
    G_INT(PG_acting_edict) = EDICT_TO_PROG(s);
    // 0 is the world, the other edict during a think.
    G_INT(PG_other_edict) = 0;
    G_FLOAT(PG_level_time) = float(sv.time);
    PR_ExecuteProgram(PR_SELF_CALL);
    ASSERT_EQ(sv.num_edicts, before + 1);
    edict* g = EDICT_NUM(before);
    EXPECT_EQ(E_FLOAT(g, FLD_model_slot), glare);
    EXPECT_EQ(E_INT(g, FLD_think), PR_SELF_CALL);
    EXPECT_EQ(E_FLOAT(g, FLD_weapon_kind), 13);
    // The glare lives for 2.5 seconds: its own think is due then, and as type 13 that think frees
    // it.
    EXPECT_NEAR(E_FLOAT(g, FLD_think_time), sv.time + 2.5, 1e-3);
    EXPECT_EQ(g->native_effect, 53);
    EXPECT_NEAR(Vec_Length(E_VECTOR(g, FLD_speed_vector)), 1, 1e-3);
    // The delay to the next spark varies, so a range of 1 to 2 seconds is checked instead of one
    // value.
    float next = E_FLOAT(s, FLD_think_time) - float(sv.time);
    EXPECT_GE(next, 1);
    EXPECT_LE(next, 2);
    // The glare's own think frees it.
    G_INT(PG_acting_edict) = EDICT_TO_PROG(g);
    PR_ExecuteProgram(PR_SELF_CALL);
    EXPECT_TRUE(g->free);
}

TEST_F(NativeTest, SightIgnoresMonstersButNotWalls) {
    ASSERT_TRUE(Setup(kGame));
    // The line from a to b runs along x 0 and misses the pillar; the one from (32, 32) to (160,
    // 160) passes straight through its 64..128 square.
    float a[3] = {0, -128, 24}, b[3] = {0, 128, 24}, mid[3] = {0, 0, 24}, behind[3] = {160, 160, 24},
          near_pillar[3] = {32, 32, 24};
    edict* looker = NewEdict(a, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    edict* target = NewEdict(b, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    NewEdict(mid, kBoxMin, kBoxMax, SOLID_SLIDEBOX);  // a monster in the way
    EXPECT_EQ(AI_Visible(looker, target), 1);
    edict* hidden = NewEdict(behind, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    edict* by_pillar = NewEdict(near_pillar, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
    EXPECT_EQ(AI_Visible(by_pillar, hidden), 0);
}

TEST_F(NativeTest, BoxPointsClearTestsTheWorld) {
    ASSERT_TRUE(Setup(kGame));
    // Around (80, 80) the box covers 64..96 on x and y and lies below the pillar's top, so it is
    // inside solid world. The open spot has its lowest points at z 6, above the floor.
    float open[3] = {0, -128, 30}, in_pillar[3] = {80, 80, 30};
    EXPECT_EQ(SV_BoxPointsClear(NewEdict(open, kBoxMin, kBoxMax, SOLID_NOT), nullptr), 1);
    EXPECT_EQ(SV_BoxPointsClear(NewEdict(in_pillar, kBoxMin, kBoxMax, SOLID_NOT), nullptr), 0);
    float into_wall[3] = {0, -120, 10};
    // The same open spot passes with a null second argument, so the failure here comes from the
    // vector passed in.
    EXPECT_EQ(SV_BoxPointsClear(NewEdict(open, kBoxMin, kBoxMax, SOLID_NOT), into_wall), 0);
}

// The remaining object types, one touch or think each: what changes on the
// object S and on the other edict O.
struct ObjectCase {
    const char* name;
    int type;
    // Runs after both edicts are placed but before O is linked; may be null when the row needs no
    // extra state.
    std::function<void(edict* s, edict* o)> prepare;
    // Runs right after the single touch and sees the same two edicts.
    std::function<void(edict* s, edict* o)> check;
    const char* printed;  // text the handler prints, or null
};

TEST_F(NativeTest, ObjectTypes) {
    const ObjectCase cases[] = {
        {"rotator", 3, [](edict* s, edict*) { Vec_Set(E_VECTOR(s, FLD_view_angles), 2, 0, 0); },
         [](edict* s, edict*) {
             // One call turns the object by 1 degree and moves it 2 along x, the amount given in
             // FLD_view_angles.
             EXPECT_EQ(E_VECTOR(s, FLD_angles)[1], 1);
             EXPECT_NEAR(E_VECTOR(s, FLD_position)[0], 2, 0.01f);
         },
         nullptr},
        {"force field", 4, [](edict*, edict* o) { E_FLOAT(o, FLD_edict_flags) = 512; },
         [](edict* s, edict* o) {
             EXPECT_EQ(int(E_FLOAT(o, FLD_edict_flags)) & 512, 0);
             // The toucher starts at z 24 and is lifted by 0.1 while its ground bit, 512, is taken
             // away.
             EXPECT_NEAR(E_VECTOR(o, FLD_position)[2], 24.1f, 1e-4);
             EXPECT_EQ(E_VECTOR(s, FLD_view_angles)[2], 12);  // half the toucher's height
             EXPECT_EQ(E_VECTOR(o, FLD_speed_vector)[2], 12);
         },
         "hola!"},
        {"pushable", 5, [](edict* s, edict* o) {
             E_FLOAT(s, FLD_edict_flags) = 512;
             Vec_Set(E_VECTOR(o, FLD_position), -500, -500, -100);
         },
         [](edict* s, edict*) {
             const float* v = E_VECTOR(s, FLD_speed_vector);
             // The toucher is placed far to the south-west, so the push points away from it,
             // toward +x and +y. Its strength is 100 on each of these axes although the gap is
             // 500.
             EXPECT_EQ(v[0], 100);
             EXPECT_EQ(v[1], 100);
             EXPECT_EQ(v[2], 5);
             EXPECT_EQ(int(E_FLOAT(s, FLD_edict_flags)) & 512, 0);
         },
         nullptr},
        {"floor mirror", 7, [](edict*, edict* o) { E_FLOAT(o, FLD_model_slot) = 2; },
         [](edict* s, edict* o) {
             EXPECT_EQ(E_FLOAT(s, FLD_model_slot), 2);
             EXPECT_EQ(E_VECTOR(s, FLD_angles)[2], 180);
             // The height is taken from the linked bounds, so this row depends on O having been
             // relinked before the touch.
             float h = E_VECTOR(o, FLD_world_max)[2] - E_VECTOR(o, FLD_world_min)[2];
             EXPECT_EQ(E_VECTOR(s, FLD_position)[2], E_VECTOR(o, FLD_position)[2] - h);
             EXPECT_EQ(E_FLOAT(s, FLD_solid_kind), 0);
         },
         nullptr},
        {"floor", 8, [](edict*, edict* o) {
             E_VECTOR(o, FLD_position)[2] = -40;
             E_VECTOR(o, FLD_speed_vector)[2] = -100;
         },
         [](edict* s, edict* o) {
             // O starts below the floor and falling. It must be put on the object's top, stopped
             // and marked as standing, although prepare set no ground bit.
             EXPECT_EQ(E_VECTOR(o, FLD_position)[2], E_VECTOR(s, FLD_world_max)[2]);
             EXPECT_EQ(E_VECTOR(o, FLD_speed_vector)[2], 0);
             EXPECT_NE(int(E_FLOAT(o, FLD_edict_flags)) & 512, 0);
         },
         nullptr},
        {"fan", 11, [](edict* s, edict*) { E_VECTOR(s, FLD_spin_speed)[1] = 500; },
         [](edict* s, edict*) {
             // A spin speed of 500 gives a turn of 5 in one call, and the next call is due 0.1
             // seconds later.
             EXPECT_NEAR(E_VECTOR(s, FLD_angles)[1], 5, 0.01f);
             EXPECT_NEAR(E_FLOAT(s, FLD_think_time), sv.time + 0.1, 1e-3);
         },
         nullptr},
        {"conveyor", 14, [](edict* s, edict* o) {
             E_FLOAT(o, FLD_edict_flags) = 512;
             Vec_Set(E_VECTOR(s, FLD_move_dir), 30, 0, 0);
         },
         [](edict*, edict* o) {
             // The carried edict takes its x speed from the belt's FLD_move_dir and loses the
             // ground bit it started with.
             EXPECT_EQ(E_VECTOR(o, FLD_speed_vector)[0], 30);
             EXPECT_EQ(int(E_FLOAT(o, FLD_edict_flags)) & 512, 0);
         },
         nullptr},
        {"bobbing object", 16, [](edict* s, edict*) { E_VECTOR(s, FLD_move_dir)[2] = 40; },
         [](edict* s, edict*) {
             // The height swings by 2 around FLD_move_dir's z of 40, not around the object's
             // starting height of 30.
             EXPECT_NEAR(E_VECTOR(s, FLD_position)[2], 40 + std::sin(sv.time * 0.2) * 2, 1e-3);
         },
         "zis :"},
        {"echo sound", 20, nullptr, [](edict* s, edict*) { EXPECT_TRUE(s->free); }, nullptr},
        {"vehicle", 15, [](edict* s, edict* o) {
             E_FLOAT(o, FLD_edict_flags) = 512;
             E_FLOAT(s, FLD_frag_count) = 4;
         },
         [](edict* s, edict* o) {
             // FLD_frag_count is the distance per call here: object and rider both move 4 along x,
             // and the new place is recorded in FLD_last_position.
             EXPECT_NEAR(E_VECTOR(s, FLD_position)[0], 4, 1e-3);
             EXPECT_NEAR(E_VECTOR(o, FLD_position)[0], 4, 1e-3);
             EXPECT_NEAR(E_VECTOR(s, FLD_last_position)[0], 4, 1e-3);
         },
         nullptr},
        {"car", 17, [](edict* s, edict* o) {
             E_FLOAT(o, FLD_edict_flags) = 512;
             E_VECTOR(o, FLD_view_angles)[1] = 90;
             E_FLOAT(s, FLD_frag_count) = 4;
         },
         [](edict* s, edict*) {
             EXPECT_NEAR(E_VECTOR(s, FLD_angles)[1], 1, 0.01f);  // one degree toward the driver's view
             // After the one-degree turn the x part of a 4-unit move is 4 * cos(1) = 3.9994,
             // inside the tolerance.
             EXPECT_NEAR(E_VECTOR(s, FLD_position)[0], 4, 0.01f);
         },
         nullptr},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per row, so no object from an earlier row takes part.
        ASSERT_TRUE(Setup(kGame));
        // A console variable outlives the row, so it is put back to 0 at the end. The checks in
        // between do not leave the loop early.
        temp1.value = 2;
        float at[3] = {0, -128, 30};
        float zero[3] = {0, 0, 0};
        edict* s = Object(c.type, zero);
        Vec_Set(E_VECTOR(s, FLD_position), 0, 0, 30);
        // The position was written directly, so the edict has to be linked again before its world
        // bounds match it.
        SV_RelinkEdict(s, 0);
        edict* o = NewEdict(at, kBoxMin, kBoxMax, SOLID_SLIDEBOX);
        Vec_Set(E_VECTOR(o, FLD_position), 0, 0, 24);
        if (c.prepare) c.prepare(s, o);
        // Comes after prepare because several rows move O there, and its bounds must follow.
        SV_RelinkEdict(o, 0);
        Output();
        Touch(s, o);
        std::string out = Output();
        c.check(s, o);
        if (c.printed) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
        temp1.value = 0;
    }
}

TEST_F(NativeTest, ConsoleProgramRunsOnTheClientClock) {
    ASSERT_TRUE(Setup(kGame));
    yc::CompileResult r = yc::compile_with_defs("float seen; void hook() { seen = level_time; }");
    ASSERT_TRUE(r.ok) << r.errors;
    memset(&cl_conproc_progs, 0, sizeof cl_conproc_progs);
    ASSERT_NE(PR_LoadProgsetFromMemory("conproc.dat", r.bytes.data(), int(r.bytes.size()), &cl_conproc_progs,
                                       PROGHEADER_CRC),
              0);
    // The call below must start from the game set, so that the check after it shows the set being
    // switched and restored.
    PR_SwitchProgset(&pr_game_set);
    // The hook copies level_time, so reading 42 back shows that a console program gets the
    // client's time.
    client_state.time = 42;
    EXPECT_NE(PR_CallProgsFunction("hook", &cl_conproc_progs), nullptr);
    EXPECT_EQ(pr_current, &pr_game_set);
    // Name lookup and G_FLOAT work on the current set, so the console set has to be current while
    // `seen` is read.
    PR_SwitchProgset(&cl_conproc_progs);
    EXPECT_EQ(G_FLOAT(ED_GlobalDefByName("seen")->ofs), 42);
    PR_SwitchProgset(&pr_game_set);
    // Leaves no loaded console program behind for the tests that follow.
    memset(&cl_conproc_progs, 0, sizeof cl_conproc_progs);
}

TEST(AngleApproachTest, TurnsTheShortWayAndWraps) {
    struct Case {
        // From 10 to 350 the short way is 20 degrees down, so one step gives 9 and not 11. A speed
        // of 30 with 10 degrees left stops at the target, 20, and an angle already there stays at
        // 45.
        float ideal, speed, current, want;
    } cases[] = {{350, 1, 10, 9}, {10, 1, 350, 351}, {20, 30, 10, 20}, {90, 20, 0, 20}, {45, 10, 45, 45}};
    for (const Case& c : cases) EXPECT_NEAR(AngleApproach(c.ideal, c.speed, c.current), c.want, 0.01f) << c.ideal;
}

}  // namespace
