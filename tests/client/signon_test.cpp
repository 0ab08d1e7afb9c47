// Single player in one process: "map" spawns the level, the client connects
// through the loopback driver, passes every signon stage and ends up with the
// level's records; "disconnect" takes the server down. The chat tools' triggers
// and event aliases fire although the server writes to the client directly.
#include <cmath>
#include <string>
#include <vector>

#include "client_env.h"
#include "core/cmd.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "net/net.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "support/test_env.h"
#include "yc/yc.h"

namespace {

const char* const kProgram = R"(
void setmodel(entity e, string m) = #3;
string precache_model(string s) = #20;
void lightstyle(float style, string value) = #35;
void worldspawn() { precache_model("progs/player.mdl"); lightstyle(5, "az"); }
void func_door() { setmodel(acting_edict, acting_edict.model); }
void info_player_start() {}
void entry_frame_start() {}
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() {}
void entry_client_connect() {}
void entry_client_spawn() { setmodel(acting_edict, "progs/player.mdl"); acting_edict.move_kind = 8; acting_edict.hit_points = 100; }
void entry_client_disconnect() {}
void entry_new_parms() {}
void entry_change_parms() {}
)";

class SignonTest : public ClientEnv {
protected:
    void SetUp() override {
        static const char* words[] = {"", "-noudp", "-ip", "127.0.0.1"};
        ClientEnv::SetUp();
        COM_SetArgs(4, words);
        memset(&svs, 0, sizeof svs);
        memset(&pr_game_set, 0, sizeof pr_game_set);
        PR_Startup();
        PR_ResetStacks();
        PR_ClearEngineStrings();
        Host_InitVariables();
        Host_RegisterCommands();
        Host_SetupClientSlots();
        SV_Startup();
        NET_Init();
        client_static.connection_state = ca_disconnected;
        host_level_mark = Hunk_CurrentLowMark();
        host_tick_seconds = 0.05;

        mapc::Result map = mapc::compile(mapc::box_room_description());
        ASSERT_TRUE(map.ok) << map.error;
        models_test::WriteFile("maps/room.bsp", map.bsp);
        yc::CompileResult progs = yc::compile_with_defs(kProgram);
        ASSERT_TRUE(progs.ok) << progs.errors;
        models_test::WriteFile("progs.dat", progs.bytes);
        models_test::WriteFile("progs/player.mdl", kit::y1_model(kit::y1_triangle_model()));
    }
    void TearDown() override {
        try {
            CL_DropConnection();
            Host_ShutdownServer(false);
        } catch (const HostAbort&) {
        }
        client_static.connection = nullptr;
        NET_Terminate();
        PR_ResetStacks();
        host_level_mark = 0;
        ClientEnv::TearDown();
    }

    // One host frame's client and server halves.
    void Frame() {
        Cbuf_RunLines();
        if (sv.active) CL_WriteToServer();
        if (sv.active) Host_RunServerFrame();
        if (!sv.active) CL_WriteToServer();
        if (client_static.connection_state == ca_connected) CL_ReadFromServer();
    }

    bool RunUntilSignedOn() {
        for (int frame = 0; frame < 200 && client_static.signon_stage < 4; frame++) {
            try {
                Frame();
            } catch (const HostAbort&) {
                PR_ResetStacks();
                return false;
            }
        }
        return client_static.signon_stage == 4;
    }
};

TEST_F(SignonTest, MapConnectsAndSignsOn) {
    Cvar_Set("_cl_name", "Tess");
    Cbuf_AddText("map room\n");
    ASSERT_TRUE(RunUntilSignedOn()) << models_test::Since(mark_);
    ASSERT_TRUE(sv.active);
    EXPECT_TRUE(CL_ServerIsLocal());
    EXPECT_EQ(client_state.maxclients, 1);
    ASSERT_NE(client_state.world_model, nullptr);
    EXPECT_STREQ(client_state.world_model->name, "maps/room.bsp");
    EXPECT_EQ(client_state.world_model, sv.worldmodel);
    EXPECT_EQ(client_state.protocol_version, PROTOCOL_UPGRADED);
    EXPECT_EQ(client_state.view_entity_number, 1);
    EXPECT_STREQ(light_styles[5].pattern, "az");
    ASSERT_NE(client_state.scoreboard, nullptr);
    EXPECT_STREQ(client_state.scoreboard[0].name, "Tess");

    // The game runs: held "+forward" walks the player on the server.
    float start[3];
    memcpy(start, E_VECTOR(EDICT_NUM(1), FLD_position), sizeof start);
    Cmd_RunLine("+forward", kCmdSourceLocal);
    for (int frame = 0; frame < 20; frame++) Frame();
    Cmd_RunLine("-forward", kCmdSourceLocal);
    EXPECT_EQ(client_static.signon_stage, 4);
    const float* now = E_VECTOR(EDICT_NUM(1), FLD_position);
    float moved = std::fabs(now[0] - start[0]) + std::fabs(now[1] - start[1]);
    EXPECT_GT(moved, 1.0f);

    Cmd_RunLine("disconnect", kCmdSourceLocal);
    EXPECT_EQ(client_static.connection_state, ca_disconnected);
    EXPECT_FALSE(sv.active);
}

TEST_F(SignonTest, LevelChangeSignsOnAgain) {
    Cbuf_AddText("map room\n");
    ASSERT_TRUE(RunUntilSignedOn()) << models_test::Since(mark_);
    client_state.player_stats[STAT_MONSTERS] = 9;  // per-map state that must not survive
    Cbuf_AddText("changelevel room\n");
    Frame();
    Frame();
    EXPECT_LT(client_static.signon_stage, 4);
    ASSERT_TRUE(RunUntilSignedOn()) << models_test::Since(mark_);
    EXPECT_TRUE(sv.active);
    EXPECT_EQ(client_state.player_stats[STAT_MONSTERS], 0);
    ASSERT_NE(client_state.world_model, nullptr);
    EXPECT_STREQ(client_state.world_model->name, "maps/room.bsp");

    // "restart" respawns the level; the server's "reconnect" brings the client back.
    Cbuf_AddText("restart\n");
    Frame();
    Frame();
    EXPECT_LT(client_static.signon_stage, 4);
    ASSERT_TRUE(RunUntilSignedOn()) << models_test::Since(mark_);
}

}  // namespace

// In a one-player game the server hands prints and the player's data to the client directly,
// not as messages; message triggers and the death and respawn aliases fire all the same, for a
// print of the game program to the player, a host command's answer and a print to everybody.
TEST_F(SignonTest, OnePlayerGameRunsMessageTriggersAndEventAliases) {
    const char* program = R"(
void sprint(entity e, string s) = #24;
void bprint(string s) = #23;
void setmodel(entity e, string m) = #3;
string precache_model(string s) = #20;
float revive_at;
void worldspawn() { precache_model("progs/player.mdl"); }
void info_player_start() {}
void entry_frame_start() {}
void entry_player_pre() {
    if (acting_edict.hit_points <= 0 && level_time > revive_at) {
        acting_edict.hit_points = 100;
        bprint("back on your feet\n");
    }
}
void entry_player_post() {}
void entry_client_kill() {
    sprint(acting_edict, "you feel the quad\n");
    acting_edict.hit_points = 0;
    revive_at = level_time + 1;
}
void entry_client_connect() {}
void entry_client_spawn() { setmodel(acting_edict, "progs/player.mdl"); acting_edict.move_kind = 8; acting_edict.hit_points = 100; }
void entry_client_disconnect() {}
void entry_new_parms() {}
void entry_change_parms() {}
)";
    yc::CompileResult progs = yc::compile_with_defs(program);
    ASSERT_TRUE(progs.ok) << progs.errors;
    models_test::WriteFile("progs.dat", progs.bytes);
    Cmd_AddCommand("rec", test_env::Record_f);
    host_level_mark = Hunk_CurrentLowMark();  // the command outlives the level
    Cbuf_AddText("map room\n");
    ASSERT_TRUE(RunUntilSignedOn()) << models_test::Since(mark_);
    ASSERT_EQ(client_state.maxclients, 1);
    Cbuf_AddText("cl_triggers 1\nsv_triggers 1\n"
                 "alias f_death \"rec death\"\nalias f_respawn \"rec respawn\"\n"
                 "alias on_quad \"rec quad\"\nalias on_dead \"rec dead\"\nalias on_feet \"rec feet\"\n"
                 "msg_trigger on_quad quad\nmsg_trigger on_dead \"allready dead\"\nmsg_trigger on_feet feet\n");
    Frame();
    test_env::Recorded().clear();

    struct Case {
        const char* typed;
        std::vector<std::string> recorded;
    } cases[] = {
        {"kill\n", {"rec|quad", "rec|death"}},  // the program's print to the player; dying
        {"kill\n", {"rec|dead"}},               // the host command's answer to the player
        {"", {"rec|feet", "rec|respawn"}},      // the program's print to everybody; living again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        test_env::Recorded().clear();
        Cbuf_AddText(c.typed);
        for (int frame = 0; frame < 200 && test_env::Recorded().size() < c.recorded.size(); frame++) Frame();
        Frame();  // nothing more follows
        EXPECT_EQ(test_env::Recorded(), c.recorded) << models_test::Since(mark_);
    }
}
