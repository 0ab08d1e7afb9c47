// Entity interpolation, the visible-entity list and the dynamic lights.
#include "client_env.h"
#include "core/cvar.h"
#include "server/progs.h"

namespace {

// Checks how each relink places entities between the two newest server messages, which of them
// reach visible_list, and how dynamic light slots are taken and faded. A typical test fills both
// net_origins entries through Moving, sets the two message times and the client clock through
// Times, then calls CL_RebuildVisibleEntities and reads the entity back. Index 0 holds the newest
// message and index 1 the one before it. The tests work on the shared client_state, cvars and sv,
// so the ones that switch a mode put it back. The last tests cover the loading of the optional
// client programs.
class EntsTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        FakeServerInfo(1);
        // The view entity is kept out of the visible list only while this is 0, so the listing
        // tests need a known start.
        Cvar_SetOrCreate("chase_active", "0");
        Times(1.0, 1.1, 1.05);
    }

    // An entity present in the newest message, moving from `from` to `to`.
    ClientEntity* Moving(int num, const float from[3], const float to[3]) {
        // The entity counts as present because its update_time equals server_times[0] at this
        // moment. A later Times with another newest time would make it stale, and the next relink
        // would empty it.
        ClientEntity* e = CL_EntityNum(num);
        e->model = client_state.model_table[1];
        e->update_time = client_state.server_times[0];
        for (int i = 0; i < 3; i++) {
            e->net_origins[1][i] = from[i];
            e->net_origins[0][i] = to[i];
        }
        return e;
    }

    // The fraction is (now - older) / (newer - older), so the usual 1.0, 1.1, 1.05 gives one half.
    void Times(double older, double newer, double now) {
        client_state.server_times[1] = older;
        client_state.server_times[0] = newer;
        client_state.client_time = now;
    }

    bool Listed(const ClientEntity* e) {
        for (int i = 0; i < visible_count; i++)
            if (visible_list[i] == e) return true;
        return false;
    }
};

TEST_F(EntsTest, InterpolatesHalfWayAndPullsLongGapsToATenth) {
    float a[3] = {0, 0, 0}, b[3] = {10, 20, -30};
    ClientEntity* e = Moving(1, a, b);
    Times(1.0, 1.1, 1.05);
    CL_RebuildVisibleEntities();
    EXPECT_NEAR(e->origin[0], 5, 1e-3);
    EXPECT_NEAR(e->origin[2], -15, 1e-3);

    // The gap of 0.25 is longer than a tenth, so the older time is moved up to 1.15 and the
    // fraction becomes (1.2 - 1.15) / 0.1 = 0.5. Without the pull it would be 0.8.
    Times(1.0, 1.25, 1.2);
    float frac = CL_InterpolationFraction();
    EXPECT_DOUBLE_EQ(client_state.server_times[1], 1.25 - 0.1);
    EXPECT_NEAR(frac, 0.5, 1e-3);
}

// A clock before the older message is moved up to it and one past the newest is moved back, so the
// fraction stays between 0 and 1.
TEST_F(EntsTest, ClockIsClampedOutsideTheMessageInterval) {
    Times(1.0, 1.1, 0.98);
    client_state.previous_time = 0.9;
    EXPECT_FLOAT_EQ(CL_InterpolationFraction(), 0);
    EXPECT_DOUBLE_EQ(client_state.client_time, 1.0);
    // The step is measured after the clamp: 1.0 - 0.9 = 0.1, where the unclamped clock would give
    // 0.08.
    EXPECT_NEAR(client_state.effect_step, 0.1, 1e-9);

    Times(1.0, 1.1, 0.9995);  // within the tolerance: the clock stays
    EXPECT_FLOAT_EQ(CL_InterpolationFraction(), 0);
    EXPECT_DOUBLE_EQ(client_state.client_time, 0.9995);

    Times(1.0, 1.1, 1.3);
    EXPECT_FLOAT_EQ(CL_InterpolationFraction(), 1);
    EXPECT_DOUBLE_EQ(client_state.client_time, 1.1);
}

TEST_F(EntsTest, NoLerpAndLocalServerShowTheNewestState) {
    float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    // Mode 0 tests the cvar alone and mode 1 an active local server alone. Either must move the
    // clock from 1.02 to 1.1 and place the entity at 10 instead of 2.
    for (int mode = 0; mode < 2; mode++) {
        SCOPED_TRACE(mode);
        Cvar_Set("cl_nolerp", mode == 0 ? "1" : "0");
        sv.active = mode == 1;
        ClientEntity* e = Moving(1, a, b);
        Times(1.0, 1.1, 1.02);
        CL_RebuildVisibleEntities();
        EXPECT_DOUBLE_EQ(client_state.client_time, 1.1);
        EXPECT_FLOAT_EQ(e->origin[0], 10);
    }
    // sv and the cvar are global, so leaving either set would switch off interpolation for
    // whatever relinks next.
    sv.active = 0;
    Cvar_Set("cl_nolerp", "0");
}

// A move of 120 units between two messages is taken as a jump: the origin is 120 at once, not the
// halfway 60. The smoothing times and the shade override belong to the old place and are reset
// too.
TEST_F(EntsTest, TeleportJumpsAndClearsSmoothing) {
    float a[3] = {0, 0, 0}, b[3] = {0, 120, 0};
    ClientEntity* e = Moving(1, a, b);
    e->smooth_origin_time = 3;
    e->smooth_angles_time = 3;
    e->shade_override[0] = 255;
    Times(1.0, 1.1, 1.05);
    CL_RebuildVisibleEntities();
    EXPECT_FLOAT_EQ(e->origin[1], 120);
    EXPECT_FLOAT_EQ(e->smooth_origin_time, 0);
    EXPECT_FLOAT_EQ(e->smooth_angles_time, 0);
    EXPECT_FLOAT_EQ(e->shade_override[0], 0);
}

// The difference is wrapped to the shorter turn before it is halved: 350 to 10 is +20, not -340,
// which gives 360. The result is not normalised, so 360 and -180 are the expected values.
TEST_F(EntsTest, AnglesTakeTheShortWay) {
    struct Case {
        float from, to, want;
    } cases[] = {{350, 10, 360}, {10, 350, 0}, {90, 180, 135}, {-170, 170, -180}};
    float p[3] = {0, 0, 0};
    for (const Case& c : cases) {
        ClientEntity* e = Moving(1, p, p);
        e->net_angles[1][1] = c.from;
        e->net_angles[0][1] = c.to;
        Times(1.0, 1.1, 1.05);
        CL_RebuildVisibleEntities();
        EXPECT_NEAR(e->angles[1], c.want, 1e-3) << c.from << " -> " << c.to;
    }
}

TEST_F(EntsTest, SnapPlacesAtTheNewestPositionForOneRelink) {
    float a[3] = {0, 0, 0}, b[3] = {8, 0, 0};
    ClientEntity* e = Moving(1, a, b);
    e->snap_next = 1;
    // The origin on screen before the relink must end up in prev_origin, while the new origin is 8
    // and not the interpolated 4. The flag is cleared, so the snap holds for one relink.
    e->origin[0] = 3;
    Times(1.0, 1.1, 1.05);
    CL_RebuildVisibleEntities();
    EXPECT_FLOAT_EQ(e->origin[0], 8);
    EXPECT_FLOAT_EQ(e->prev_origin[0], 3);
    EXPECT_EQ(e->snap_next, 0);
}

TEST_F(EntsTest, EntityLeftOutOfTheNewestMessageIsEmptied) {
    float a[3] = {0, 0, 0};
    ClientEntity* e = Moving(2, a, a);
    // Any time other than the newest message's 1.1 marks the entity as left out, and the relink
    // then takes its model away.
    e->update_time = 0.5;
    Times(1.0, 1.1, 1.05);
    CL_RebuildVisibleEntities();
    EXPECT_EQ(e->model, nullptr);
    EXPECT_FALSE(Listed(e));
}

TEST_F(EntsTest, VisibleListSkipsTheViewEntityUnlessChasingAndHiddenEffects) {
    float a[3] = {0, 0, 0};
    ClientEntity* view = Moving(1, a, a);
    ClientEntity* hidden = Moving(2, a, a);
    ClientEntity* plain = Moving(3, a, a);
    hidden->native_effect = 20;
    hidden->glow_size = 50;
    client_state.view_entity_number = 1;
    Times(1.0, 1.1, 1.05);
    CL_RebuildVisibleEntities();
    EXPECT_FALSE(Listed(view));
    EXPECT_FALSE(Listed(hidden));
    EXPECT_TRUE(Listed(plain));
    // The glow light is made although the entity itself is not listed, so effects must be handled
    // before the entity is skipped. The light is keyed by entity number 2.
    EXPECT_FLOAT_EQ(dynamic_lights[0].radius, 50);
    EXPECT_EQ(dynamic_lights[0].owner_key, 2);

    Cvar_Set("chase_active", "1");
    CL_RebuildVisibleEntities();
    EXPECT_TRUE(Listed(view));
    Cvar_Set("chase_active", "0");
}

TEST_F(EntsTest, VisibleListStopsAt1024) {
    float a[3] = {0, 0, 0};
    // This makes 1099 entities with a model, more than the list holds. The view entity is set to 0
    // below so that none of them is skipped for that reason.
    for (int n = 1; n < 1100; n++) Moving(n, a, a);
    client_state.view_entity_number = 0;
    Times(1.0, 1.1, 1.05);
    CL_RebuildVisibleEntities();
    EXPECT_EQ(visible_count, MAX_VISIBLE_ENTITIES);
}

// A slot is chosen by matching key first, then a free slot, and slot 0 as the last resort.
TEST_F(EntsTest, DynamicLightSlots) {
    client_state.client_time = 10;
    DynamicLight* keyed = CL_TakeDynamicLight(5);
    keyed->radius = 100;
    keyed->expire_time = 20;
    // The keyed light lasts until 20 and the clock is at 10, so its slot is not free and another
    // must be given.
    DynamicLight* other = CL_TakeDynamicLight(0);
    EXPECT_NE(other, keyed);
    EXPECT_EQ(other->owner_key, 0);
    EXPECT_FLOAT_EQ(other->color[0], 1);
    other->radius = 10;
    other->expire_time = 20;
    // The same key returns the same slot, but cleared, so a caller has to set the radius again
    // after each take.
    EXPECT_EQ(CL_TakeDynamicLight(5), keyed);
    EXPECT_FLOAT_EQ(keyed->radius, 0);

    // Every slot busy and no key matches: slot 0 is reused.
    for (DynamicLight& dl : dynamic_lights) {
        dl.radius = 1;
        dl.expire_time = 20;
        dl.owner_key = 9;
    }
    EXPECT_EQ(CL_TakeDynamicLight(7), &dynamic_lights[0]);
}

TEST_F(EntsTest, FadingFollowsTheClockBothWays) {
    DynamicLight* dl = CL_TakeDynamicLight(0);
    dl->radius = 100;
    dl->fade_rate = 50;
    // Far beyond the clock values used here, so that expiry does not interfere with the fade.
    dl->expire_time = 100;
    client_state.previous_time = 1.0;
    client_state.client_time = 1.5;
    CL_FadeDynamicLights();
    // The radius loses fade_rate times the clock step: 100 - 50 * 0.5 = 75. The rewind of 0.2
    // gives 10 back, and the last step of 2.7 would take 135, so the radius stops at 0.
    EXPECT_FLOAT_EQ(dl->radius, 75);
    client_state.previous_time = 1.5;
    client_state.client_time = 1.3;  // rewound
    CL_FadeDynamicLights();
    EXPECT_FLOAT_EQ(dl->radius, 85);
    client_state.previous_time = 1.3;
    client_state.client_time = 4.0;
    CL_FadeDynamicLights();
    EXPECT_FLOAT_EQ(dl->radius, 0);
}

TEST_F(EntsTest, ResetRebuildsTheEfragFreeList) {
    CL_ResetClientState();
    int count = 0;
    // The limit of 1000 ends the walk if the list was linked into a ring, so the test fails
    // instead of hanging.
    for (Efrag* e = client_state.free_efrag_list; e && count < 1000; e = e->nextOfEntity) count++;
    EXPECT_EQ(count, MAX_EFRAGS);
}

}  // namespace

namespace {

using ProgsTest = ClientEnv;

TEST_F(ProgsTest, ClientProgramsLoadOnlyWhenAskedFor) {
    Cvar_Set("cl_fxprog", "0");
    // Printed looks only at console text written after the mark, so earlier output cannot satisfy
    // or spoil the checks.
    int mark = models_test::Mark();
    CL_LoadClientProgs();
    EXPECT_FALSE(models_test::Printed(mark, "gamelogic"));
    EXPECT_EQ(cl_fx_loaded, 0);

    // Asked for but absent: each set stays empty and every call into it does nothing.
    Cvar_Set("cl_fxprog", "1");
    CL_LoadClientProgs();
    EXPECT_TRUE(models_test::Printed(mark, "Can't load fx.dat gamelogic"));
    EXPECT_TRUE(models_test::Printed(mark, "Can't load conproc.dat gamelogic"));
    EXPECT_EQ(cl_fx_loaded, 0);
    EXPECT_EQ(cl_conproc_progs.loaded, 0);
    CL_ResetClientState();  // would run "NewMap"
    Cvar_Set("cl_fxprog", "0");
}

TEST_F(ProgsTest, CommandLineWordTurnsTheProgramsOnBeforeAnyScript) {
    models_test::Fresh(0, {"", "+cl_fxprog", "1"});
    int mark = models_test::Mark();
    // The mark is taken just before startup, so the failed load of clhud.dat shows that the cvar
    // was already on when startup reached the programs.
    CL_Startup();
    EXPECT_EQ(cl_fxprog.value, 1);
    EXPECT_TRUE(models_test::Printed(mark, "Can't load clhud.dat gamelogic"));
    Cvar_Set("cl_fxprog", "0");
}

}  // namespace
