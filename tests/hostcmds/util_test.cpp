// The small host commands: the demo loop's list, the viewthing frame
// commands and the single-player cheats.
#include <gtest/gtest.h>

#include <string>

#include "client/client.h"
#include "hostcmds_env.h"
#include "models/model.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

namespace {

// Checks commands whose results lie in client and server globals or in edict fields, not in
// messages. The lines run through Local, so there is no current slot to supply a player, and each
// test prepares by hand what its commands look for: a running server, a "viewthing" edict or an
// acting edict. Steps within a test depend on each other, because later ones start from the list,
// frame or stored position that earlier ones left.
TEST_F(HostCmdEnv, StartDemosKeepsEightNamesOfFifteen) {
    Start(1, 0);
    sv.active = 1;  // no demo starts while a server runs
    ASSERT_TRUE(Local("startdemos a1 a2 a3 a4 a5"));
    // Ten names, the first of them twenty letters long: eight are stored, so the last is "h", and
    // the long one is cut to fifteen letters.
    std::string ten = "startdemos abcdefghijklmnopqrst b c d e f g h i j";
    ClearOutput();
    ASSERT_TRUE(Local(ten));
    EXPECT_TRUE(Printed("Max 8 demos in demoloop"));
    EXPECT_TRUE(Printed("8 demo(s) in loop"));
    EXPECT_STREQ(client_static.demos[0], "abcdefghijklmno");
    EXPECT_STREQ(client_static.demos[7], "h");
    EXPECT_EQ(client_static.demonum, -1);

    ASSERT_TRUE(Local("startdemos x y"));
    EXPECT_STREQ(client_static.demos[1], "y");
    EXPECT_STREQ(client_static.demos[2], "c");  // later slots keep what they held

    // A name the loop would paste into a command line as more than one command is refused.
    ClearOutput();
    ASSERT_TRUE(Local("startdemos ok \"d1;quit\""));
    EXPECT_TRUE(Printed("refused demo name"));
    // One bad name rejects the whole line: even the valid "ok" before it is not stored.
    EXPECT_STREQ(client_static.demos[0], "x");
}

TEST_F(HostCmdEnv, ViewthingFrames) {
    Start(1, 0);
    ClearOutput();
    ASSERT_TRUE(Local("viewframe 1"));
    EXPECT_TRUE(Printed("No viewthing on map"));

    edict* thing = ED_Alloc();
    // The view commands find their edict by this class name, and its model slot says which
    // precache entry "viewmodel" fills.
    E_INT(thing, FLD_classname) = PR_SetEngineString("viewthing");
    E_FLOAT(thing, FLD_model_slot) = 5;
    ClearOutput();
    ASSERT_TRUE(Local("viewmodel progs/nothing.mdl"));
    EXPECT_TRUE(Printed("Can't load progs/nothing.mdl"));
    ASSERT_TRUE(Local("viewmodel progs/player.mdl"));
    Model* m = client_state.model_precache[5];
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->framecount, 1);

    ASSERT_TRUE(Local("viewframe 1000"));
    // A frame past the end is limited to the last one, while a negative number is stored as given.
    EXPECT_EQ(E_FLOAT(thing, FLD_anim_frame), m->framecount - 1);
    ASSERT_TRUE(Local("viewframe -3"));
    EXPECT_EQ(E_FLOAT(thing, FLD_anim_frame), -3);
    ClearOutput();
    ASSERT_TRUE(Local("viewprev"));
    // Stepping back from -3 would give -4, which is raised to 0.
    EXPECT_EQ(E_FLOAT(thing, FLD_anim_frame), 0);
    EXPECT_TRUE(Printed("frame 0: ")) << Output();
    ASSERT_TRUE(Local("viewnext"));
    // Stepping forward stops at the last frame, so a model with one frame stays at 0.
    EXPECT_EQ(E_FLOAT(thing, FLD_anim_frame), m->framecount > 1 ? 1 : 0);
}

TEST_F(HostCmdEnv, TeleCheatStoresThenTeleports) {
    Start(1, 1);
    // The cheats act on the edict in this global.
    G_INT(PG_acting_edict) = EDICT_TO_PROG(Player(0));
    E_INT(Player(0), FLD_player_name) = PR_SetEngineString("Al");
    float* origin = E_VECTOR(Player(0), FLD_position);
    origin[0] = 10;
    origin[1] = 20;
    origin[2] = 30;

    // With no position stored yet, the first call saves the player's origin in the telecheat
    // variables instead of moving the player.
    ASSERT_TRUE(Local("telecheat"));
    EXPECT_TRUE(Printed("[Al] Drop teleport landing!"));
    EXPECT_STREQ(Cvar_StringOf("telecheat_x"), "10.000000");
    EXPECT_STREQ(Cvar_StringOf("telecheat_z"), "30.000000");

    ASSERT_TRUE(Local("teleclear"));
    // After clearing, one nonzero coordinate is enough to count as a stored position, so the next
    // call teleports to 0 0 5.
    Cvar_Set("telecheat_z", "5");
    ClearOutput();
    ASSERT_TRUE(Local("telecheat"));
    EXPECT_TRUE(Printed("[Al] Teleported! 0.000000 0.000000 5.000000"));
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[2], 5);

    E_FLOAT(Player(0), FLD_hit_points) = 50;
    ASSERT_TRUE(Local("cheatme"));
    ASSERT_TRUE(Local("cheat_jump"));
    // "cheatme" adds a single hit point, 50 to 51, and "cheat_jump" sets the upward speed.
    EXPECT_EQ(Field(0, FLD_hit_points), 51);
    EXPECT_EQ(E_VECTOR(Player(0), FLD_speed_vector)[2], 500);

    G_FLOAT(PG_dm_setting) = 1;
    ASSERT_TRUE(Local("cheatme"));
    // In deathmatch the cheat is ignored, otherwise this would read 52.
    EXPECT_EQ(Field(0, FLD_hit_points), 51);
}

}  // namespace
