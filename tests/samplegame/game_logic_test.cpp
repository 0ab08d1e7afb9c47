// The sample game's logic, run in this process on its first level as built:
// a stand-in for the player (an edict named "player" with the player's box,
// walking under the engine's physics) walks into the doors, buttons,
// triggers and items and rides the lift, and the test checks what moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "client/client.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/models_env.h"
#include "render/terrain.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class GameLogic : public ::testing::Test {
protected:
    void SetUp() override {
        models_test::Fresh(0);
        memset(&client_state, 0, sizeof client_state);
        test_env::ResetPrograms();
        Host_InitVariables();
        SV_Startup();
        Env_Init();

        // The built pack as the only game directory.
        fs::path pak = fs::path(TEST_BUILD_DIR) / ".." / "game" / "zu1" / "pak0.pak";
        ASSERT_TRUE(fs::exists(pak)) << "build the sample_game target first";
        fs::path dir = test_env::GameDir("samplegame");
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(pak, dir / "pak0.pak");
        com_searchpaths = nullptr;
        COM_AddGameDir(dir.string().c_str());
        // The pack's directory sits on the hunk: a level change must keep it.
        host_level_mark = Hunk_CurrentLowMark();

        try {
            SpawnServer("start");
        } catch (const HostAbort&) {
            FAIL() << test_env::LinesFrom(0);
        }
        ASSERT_TRUE(sv.active) << test_env::LinesFrom(0);
        host_tick_seconds = 0.05;
    }
    void TearDown() override {
        PR_ResetStacks();
        host_level_mark = 0;
        memset(&sv, 0, sizeof sv);
    }

    // The n-th edict in use of a classname (from 0), or null.
    static edict* Find(const char* classname, int n = 0) {
        for (int i = 1; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            if (e->free || std::strcmp(PR_GetString(E_INT(e, FLD_classname)), classname)) continue;
            if (n-- == 0) return e;
        }
        return nullptr;
    }

    // The player's stand-in at a point, moving with a velocity.
    static edict* Walker(float x, float y, float z, float vx = 0, float vy = 0) {
        edict* e = ED_Alloc();
        E_INT(e, FLD_classname) = PR_SetEngineString("player");
        float* org = E_VECTOR(e, FLD_position);
        org[0] = x, org[1] = y, org[2] = z;
        const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
        for (int k = 0; k < 3; k++) {
            E_VECTOR(e, FLD_box_min)[k] = mins[k];
            E_VECTOR(e, FLD_box_max)[k] = maxs[k];
            E_VECTOR(e, FLD_box_size)[k] = maxs[k] - mins[k];
        }
        E_VECTOR(e, FLD_speed_vector)[0] = vx;
        E_VECTOR(e, FLD_speed_vector)[1] = vy;
        E_FLOAT(e, FLD_solid_kind) = 3;
        E_FLOAT(e, FLD_move_kind) = MOVETYPE_WALK;
        SV_RelinkEdict(e, 0);
        return e;
    }

    // Runs physics ticks; returns the highest coordinate (z unless `axis`
    // says otherwise) a pusher reached meanwhile.
    static float Run(int ticks, edict* watch = nullptr, int axis = 2) {
        float top = watch ? E_VECTOR(watch, FLD_position)[axis] : 0;
        for (int i = 0; i < ticks; i++) {
            try {
                SV_Physics();
            } catch (const HostAbort&) {
                ADD_FAILURE() << test_env::LinesFrom(0);
                return top;
            }
            if (watch) top = std::fmax(top, E_VECTOR(watch, FLD_position)[axis]);
        }
        return top;
    }
};

TEST_F(GameLogic, TorchBecomesAStaticFlameModel) {
    EXPECT_EQ(Find("light_torch"), nullptr);  // made static: its edict is freed
    int index = 0;
    for (int i = 1; i < MAX_MODELS && sv.model_precache[i]; i++)
        if (std::strcmp(sv.model_precache[i], "progs/flame.mdl") == 0) index = i;
    ASSERT_GT(index, 0);
    bool sent = false;
    for (int i = 0; i + 1 < sv.signon.cursize; i++)
        sent |= sv.signon.data[i] == svc_spawnstatic && sv.signon.data[i + 1] == index;
    EXPECT_TRUE(sent);
}

TEST_F(GameLogic, DoorOpensWhenWalkedInto) {
    edict* door = Find("func_door");
    ASSERT_NE(door, nullptr);
    Walker(0, 200, 25, 0, 200);
    EXPECT_GT(Run(40, door), 100.0f);
}

TEST_F(GameLogic, ButtonOpensTheDoorItTargets) {
    edict* door2 = Find("func_door", 1);
    ASSERT_NE(door2, nullptr);
    // Alone, the door stays shut.
    EXPECT_EQ(Run(10, door2), 0.0f);
    Walker(220, 432, 25, 200, 0);
    EXPECT_GT(Run(40, door2), 100.0f);
}

TEST_F(GameLogic, LiftCarriesThePlayerUp) {
    edict* lift = Find("func_lift");
    ASSERT_NE(lift, nullptr);
    edict* p = Walker(192, 720, 33);
    EXPECT_GT(Run(50, lift), 190.0f);
    EXPECT_GT(E_VECTOR(p, FLD_position)[2], 200.0f);
}

TEST_F(GameLogic, TeleporterSendsThePlayerBack) {
    edict* p = Walker(-208, 720, 226);
    Run(3);
    EXPECT_LT(E_VECTOR(p, FLD_position)[1], 0.0f);   // back in the first room
}

TEST_F(GameLogic, GemIsPickedUp) {
    edict* gem = Find("item_gem");
    ASSERT_NE(gem, nullptr);
    const float* at = E_VECTOR(gem, FLD_position);
    edict* p = Walker(at[0], at[1], 25);
    Run(3);
    EXPECT_TRUE(gem->free);
    EXPECT_EQ(E_FLOAT(p, FLD_frag_count), 1.0f);
}

TEST_F(GameLogic, LightSwitchMakesTheLightsFlicker) {
    ASSERT_NE(sv.lightstyles[0], nullptr);
    EXPECT_STREQ(sv.lightstyles[0], "m");
    Walker(-220, 0, 25, -200, 0);
    Run(10);
    EXPECT_STRNE(sv.lightstyles[0], "m");
}

TEST_F(GameLogic, ExitAsksForTheNextLevel) {
    Walker(0, 1150, 25);
    Run(3);
    EXPECT_TRUE(svs.changelevel_issued);
}

// The second level, spawned over the first as a level change does: its door
// slides aside, its lift rides to the ledge, and its exit leads back.
TEST_F(GameLogic, SecondLevelWorksToo) {
    try {
        SpawnServer("hall");
    } catch (const HostAbort&) {
        FAIL() << test_env::LinesFrom(0);
    }
    ASSERT_TRUE(sv.active);
    edict* door = Find("func_door");
    edict* lift = Find("func_lift");
    ASSERT_NE(door, nullptr);
    ASSERT_NE(lift, nullptr);
    Walker(0, 200, 25, 0, 200);
    EXPECT_GT(Run(30, door, 0), 100.0f);
    Walker(192, 192, 33);
    EXPECT_GT(Run(40, lift), 120.0f);
    Walker(208, -208, 161);
    Run(3);
    EXPECT_TRUE(svs.changelevel_issued);
}

}  // namespace
