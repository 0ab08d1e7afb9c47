// The server start-up and the frame steps that exist before a level can spawn.
#include <cstring>

#include "core/cvar.h"
#include "core/filesys.h"
#include "progs_env.h"

namespace {

// Checks server start-up, the set-up of client slots, the release of level program sets and the
// checking of string values. The tests call the server functions directly on the state ProgsEnv
// prepares, and those that need a program load a tiny one first.
class ServerTest : public ProgsEnv {};

TEST_F(ServerTest, StartupRegistersVariablesAndInlineNames) {
    // Set before SV_Startup, which copies the directory into the gamedir variable checked below.
    snprintf(COM_GameDir, sizeof COM_GameDir, "%s", "somewhere/zu1");
    SV_Startup();
    EXPECT_STREQ(svs.localmodels[0], "*0");
    EXPECT_STREQ(svs.localmodels[255], "*255");
    EXPECT_STREQ(Cvar_StringOf("gamedir"), "somewhere/zu1");
    EXPECT_EQ(Cvar_ValueOf("sv_gravity"), 800);
    EXPECT_EQ(Cvar_ValueOf("sv_stepheight"), 18);
    const cvar* g = Cvar_Lookup("sv_gravity");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->archive);
    EXPECT_TRUE(g->server);
    // The frame steps are safe before any level exists.
    SV_EmptyDatagram();
    Host_CheckForNewClients();
    SV_ProcessClients();
    SV_Physics();
    SV_TransmitToClients();
    EXPECT_EQ(sv.datagram.cursize, 0);
}

TEST_F(ServerTest, NewClientSlotRunsNewParms) {
    ASSERT_TRUE(Load(R"(
        void entry_new_parms() { carry_parm1 = 7; carry_parm16 = 9; }
    )"));
    MakeEdicts(2);
    // The engine finds the entry function through this global, so it has to hold the function's
    // number before the slot is set up.
    G_INT(PG_entry_new_parms) = FunctionNumber("entry_new_parms");
    // A leftover value that the program's 7 must replace.
    svs.clients[1].spawn_parms[0] = 123;
    SV_InitClientSlot(1);
    const ClientSlot& c = svs.clients[1];
    EXPECT_TRUE(c.active);
    EXPECT_STREQ(c.name, "unconnected");
    // Slot 1 owns edict 2, because edict 0 is the world.
    EXPECT_EQ(c.edict, EDICT_NUM(2));
    EXPECT_EQ(c.spawn_parms[0], 7);
    EXPECT_EQ(c.spawn_parms[15], 9);
    EXPECT_EQ(c.message.data, c.message_data);
    EXPECT_EQ(c.message.maxsize, MAX_CLIENT_MESSAGE);
    EXPECT_TRUE(c.message.allowoverflow);

    // Loading a save keeps the slot's own parameters.
    sv.loadgame = 1;
    svs.clients[0].spawn_parms[3] = 55;
    SV_InitClientSlot(0);
    EXPECT_EQ(svs.clients[0].spawn_parms[3], 55);
    // Had entry_new_parms run, this would be 7.
    EXPECT_EQ(svs.clients[0].spawn_parms[0], 0);
}

}  // namespace

namespace {

TEST_F(ServerTest, ReleasingLevelSetsLeavesNoTables) {
    ASSERT_TRUE(Load("void t() {}"));
    // Taken before the release, to show that handles stop being valid along with the sets.
    int handle = PR_SetEngineString("level text");
    EXPECT_TRUE(PR_IsValidString(handle));
    PR_ReleaseLevelSets();
    EXPECT_EQ(pr_current, nullptr);
    EXPECT_EQ(pr_globals, nullptr);
    EXPECT_EQ(pr_numfunctions, 0);
    EXPECT_FALSE(pr_game_set.loaded);
    EXPECT_FALSE(PR_IsValidString(handle));
    // A released set cannot be made current again; the switch reports 0.
    EXPECT_EQ(PR_SwitchProgset(&pr_game_set), 0);
}

TEST_F(ServerTest, StringValuesAreChecked) {
    ASSERT_TRUE(Load("string s = \"hello\"; void t() {}"));
    // A program's string global holds an offset into its string lump, not a pointer.
    int lump = G_INT(ED_GlobalDefByName("s")->ofs);
    EXPECT_STREQ(PR_GetString(lump), "hello");
    // Lump text keeps its offset; engine text gets a stable negative handle.
    EXPECT_EQ(PR_SetEngineString(PR_GetString(lump)), lump);
    // Static storage keeps the text at one address for as long as a handle may refer to it.
    static const char engine_text[] = "engine";
    int h = PR_SetEngineString(engine_text);
    EXPECT_LT(h, 0);
    EXPECT_EQ(PR_SetEngineString(engine_text), h);
    EXPECT_STREQ(PR_GetString(h), "engine");
    // One value past the lump, one just below the handle given out above, and INT32_MIN, which has
    // no positive counterpart in an int and so would overflow if negated to make an index.
    for (int bad : {pr_strings_size + 1, h - 1, INT32_MIN}) {
        EXPECT_FALSE(PR_IsValidString(bad));
        testing::internal::CaptureStdout();
        EXPECT_THROW(PR_GetString(bad), HostAbort);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("bad string value"), std::string::npos) << out;
    }
}

}  // namespace
