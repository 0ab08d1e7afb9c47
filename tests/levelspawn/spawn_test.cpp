// Level spawn in the test process: the map found along its four paths, the
// program sets, precache lists, world edict, two physics frames and the
// baselines in the signon buffer; failures that leave the server down; the
// skill and game-type rules; the server information a slot gets.
#include <cstring>
#include <string>

#include "client/client.h"
#include "host/host.h"
#include "level_env.h"
#include "mapc/mapc.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_spawn.h"
#include "server/world.h"

namespace {

// Fixture for the spawn tests. A test writes its files first, sets any cvars, and then calls
// Spawn, because the spawn reads both; the results are checked in the server's globals and in
// decoded message buffers.
class SpawnServerTest : public LevelEnv {
protected:
    // Later index numbers rest on this set: its map has one inline model, the door, and its
    // program precaches the player model, so the model list reads map 1, "*1" 2, player model 3.
    void Standard() {
        WriteMap("maps/test.bsp");
        WriteProgram(kLevelProgram);
        WritePlayerModel();
    }
    // The decoded baselines by edict number.
    std::vector<MsgItem> Baselines() {
        // Keeps the order in which the messages were written, and tests index the result by
        // position. In a baseline item, values[0] is the edict number, values[1] the model index
        // and values[3] the colour map.
        std::vector<MsgItem> out;
        for (const MsgItem& item : DecodeAll(sv.signon).items)
            if (item.opcode == svc_spawnbaseline) out.push_back(item);
        return out;
    }
};

TEST_F(SpawnServerTest, SpawnsTheLevel) {
    Standard();
    ASSERT_TRUE(Spawn("test")) << Output();
    // Spawn returning true does not prove that a level is running: a missing map returns true as
    // well, so the state is checked on its own.
    EXPECT_EQ(sv.active, 1);
    EXPECT_EQ(sv.state, ss_active);
    EXPECT_STREQ(sv.name, "test");
    EXPECT_STREQ(sv.modelname, "maps/test.bsp");
    EXPECT_TRUE(pr_game_set.loaded);
    EXPECT_FALSE(pr_clogic_set.loaded);  // a missing "clogic.dat" or "svhud.dat" is no error
    EXPECT_FALSE(pr_svhud_set.loaded);
    // Edict 0 is the world and the next maxclients edicts belong to the client slots, so slot 0
    // owns edict 1.
    EXPECT_EQ(sv.num_edicts >= svs.maxclients + 1, true);
    EXPECT_EQ(svs.clients[0].edict, EDICT_NUM(1));

    // Precache: entry 0 empty, 1 the map, 2 its one inline model, then what the program precached.
    EXPECT_STREQ(sv.model_precache[0], "");
    EXPECT_STREQ(sv.model_precache[1], "maps/test.bsp");
    EXPECT_STREQ(sv.model_precache[2], "*1");
    EXPECT_STREQ(sv.model_precache[3], "progs/player.mdl");
    EXPECT_EQ(sv.models[1], sv.worldmodel);
    EXPECT_NE(sv.models[2], nullptr);
    EXPECT_STREQ(sv.sound_precache[0], "");
    // A null entry ends the list. The standard program precaches no sound, so the end follows
    // straight after the empty entry 0.
    EXPECT_EQ(sv.sound_precache[1], nullptr);

    edict* world = EDICT_NUM(0);
    // The world's model number is its place in the precache list, entry 1.
    EXPECT_EQ(E_FLOAT(world, FLD_model_slot), 1);
    EXPECT_EQ(E_FLOAT(world, FLD_solid_kind), SOLID_BSP);
    EXPECT_EQ(E_FLOAT(world, FLD_move_kind), 7);
    EXPECT_STREQ(PR_GetString(E_INT(world, FLD_model_path)), "maps/test.bsp");
    EXPECT_STREQ(PR_GetString(G_INT(PG_map_basename)), "test");
    EXPECT_EQ(GlobalFloat("worlds"), 1);
    EXPECT_EQ(GlobalFloat("doors"), 1);
    EXPECT_EQ(GlobalFloat("frames"), 2);  // two physics frames before the baselines

    // Baselines: the world, the player slot (always the player model), the door; nothing for
    // edicts without a model.
    std::vector<MsgItem> b = Baselines();
    // Asserted, not just expected, because the lines below index three entries.
    ASSERT_EQ(b.size(), 3u) << Output();
    EXPECT_EQ(b[0].values[0], 0);
    EXPECT_EQ(b[0].values[1], 1);
    EXPECT_EQ(b[1].values[0], 1);
    EXPECT_EQ(b[1].values[1], 3);  // "progs/player.mdl"
    EXPECT_EQ(b[1].values[3], 1);  // colour map = slot number
    EXPECT_EQ(b[2].values[1], 2);  // "*1"
    EXPECT_EQ(b[2].values[3], 0);
    // The door's edict number is taken from the message, as it depends on maxclients and on the
    // entities before it. The edict's stored baseline must agree with what was sent.
    edict* door = EDICT_NUM(int(b[2].values[0]));
    EXPECT_EQ(door->baseline.modelindex, 2);
}

TEST_F(SpawnServerTest, InlineModelsTakeTheEntriesAfterTheMap) {
    // Two brush entities beside the world: three submodels.
    std::string room = mapc::box_room_description() +
                       "{\n\"classname\" \"func_wall\"\nbox 150 -100 0 170 -80 40 wall1\n}\n";
    WriteMap("maps/test.bsp", room);
    WriteProgram(kLevelProgram);
    WritePlayerModel();
    ASSERT_TRUE(Spawn("test")) << Output();
    // The world itself is submodel 0, so three submodels give two inline names, "*1" and "*2", and
    // the player model moves from entry 3 to entry 4.
    ASSERT_EQ(sv.worldmodel->numsubmodels, 3);
    EXPECT_STREQ(sv.model_precache[2], "*1");
    EXPECT_STREQ(sv.model_precache[3], "*2");
    EXPECT_NE(sv.models[3], nullptr);
    EXPECT_STREQ(sv.model_precache[4], "progs/player.mdl");
}

TEST_F(SpawnServerTest, MissingMapLeavesTheServerDown) {
    Standard();
    // Marks the slot as connected with a known parameter, to show that a failed spawn keeps
    // clients and their parameters.
    svs.clients[0].active = 1;
    svs.clients[0].spawn_parms[0] = 5;
    // A map that cannot be found is reported on the console and is no game error, so Spawn still
    // returns true here.
    ASSERT_TRUE(Spawn("nomap"));
    EXPECT_EQ(sv.active, 0);
    EXPECT_NE(Output().find("Couldn't spawn server nomap.bsp"), std::string::npos) << Output();
    EXPECT_EQ(svs.clients[0].active, 1);
    EXPECT_EQ(svs.clients[0].spawn_parms[0], 5);
    // The sets of the level that went are forgotten with its memory.
    EXPECT_FALSE(pr_game_set.loaded);
}

TEST_F(SpawnServerTest, MapsAreFoundAlongFourPaths) {
    WriteProgram(kLevelProgram);
    WritePlayerModel();
    // "onlyhl" exists in one directory, while "both" exists in two, which shows the search order:
    // cs is tried before tfc.
    WriteMap("maps/hl/onlyhl.bsp");
    WriteMap("maps/tfc/both.bsp");
    WriteMap("maps/cs/both.bsp");
    ASSERT_TRUE(Spawn("onlyhl")) << Output();
    EXPECT_EQ(sv.active, 1);
    EXPECT_STREQ(sv.modelname, "maps/hl/onlyhl.bsp");
    ASSERT_TRUE(Spawn("both")) << Output();
    EXPECT_STREQ(sv.modelname, "maps/cs/both.bsp");

    SV_WriteServerInfo(&svs.clients[0]);
    Decoded d = DecodeAll(svs.clients[0].message);
    ASSERT_GE(d.items.size(), 2u);
    // The client is sent the path where the map was found, not the short name given to Spawn.
    EXPECT_STREQ(MSG_ItemString(d.items[1], 1), "maps/cs/both.bsp");
}

TEST_F(SpawnServerTest, MissingGameProgramIsAGameError) {
    WriteMap("maps/test.bsp");
    // Unlike a missing map, a missing game program makes Spawn return false.
    EXPECT_FALSE(Spawn("test"));
    EXPECT_EQ(sv.active, 0);
}

TEST_F(SpawnServerTest, UnusableMapVersion) {
    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok);
    // Compiles a good room and changes just its version field, so nothing else in the file can be
    // the reason for the refusal.
    models_test::WriteFile("maps/old.bsp", mapc::damage(r.bsp, mapc::Damage::WrongVersion));
    WriteProgram(kLevelProgram);
    Spawn("old");
    EXPECT_EQ(sv.active, 0);
}

TEST_F(SpawnServerTest, SkillAndGameType) {
    Standard();
    struct Case {
        const char* skill;
        float turbo;
        int level;
    };
    // With mod_turbo at 0 the skill is held to 0 through 3, so 5 becomes 3 and -2 becomes 0; with
    // mod_turbo at 1 the 5 stays. Fractions are rounded, not cut: 1.6 gives 2.
    const Case cases[] = {{"5", 0, 3}, {"5", 1, 5}, {"-2", 0, 0}, {"1.6", 0, 2}, {"1", 0, 1}};
    for (const Case& c : cases) {
        Cvar_Set("skill", c.skill);
        Cvar_SetNumber("mod_turbo", c.turbo);
        ASSERT_TRUE(Spawn("test")) << Output();
        EXPECT_EQ(sv_current_skill, c.level) << c.skill;
        // The adjusted number is also written back to the cvar.
        EXPECT_EQ(skill.value, float(c.level)) << c.skill;
    }

    // Co-operative play wins over deathmatch, and the game type byte follows.
    Cvar_SetNumber("deathmatch", 1);
    Cvar_SetNumber("coop", 1);
    ASSERT_TRUE(Spawn("test"));
    EXPECT_EQ(deathmatch.value, 0);
    EXPECT_EQ(G_FLOAT(PG_coop_setting), 1);
    SV_WriteServerInfo(&svs.clients[0]);
    Decoded d = DecodeAll(svs.clients[0].message);
    ASSERT_GE(d.items.size(), 2u);
    EXPECT_EQ(d.items[1].values[2], 0);

    // Empties the buffer so that items[1] below is this level's information and not that of the
    // co-operative one.
    SZ_Reset(&svs.clients[0].message);
    Cvar_SetNumber("coop", 0);
    // Has to be set again, since the co-operative spawn cleared it to 0.
    Cvar_SetNumber("deathmatch", 1);
    ASSERT_TRUE(Spawn("test"));
    EXPECT_EQ(G_FLOAT(PG_dm_setting), 1);
    SV_WriteServerInfo(&svs.clients[0]);
    d = DecodeAll(svs.clients[0].message);
    ASSERT_GE(d.items.size(), 2u);
    EXPECT_EQ(d.items[1].values[2], 1);
}

TEST_F(SpawnServerTest, ServerInformation) {
    std::string room = mapc::box_room_description();
    size_t at = room.find("\"box room\"");
    ASSERT_NE(at, std::string::npos);
    // The 10 characters replaced are the title with both its quotes. The new title holds a percent
    // sign and a "%s" that would be altered if it were used as a format string.
    room.replace(at, 10, "\"50% %s off\"");
    WriteMap("maps/test.bsp", room);
    WriteProgram(std::string(kLevelProgram) + R"(
string precache_sound(string s) = #19;
void light() { precache_sound("a.wav"); precache_sound("b/c.wav"); }
)");
    WritePlayerModel();
    ASSERT_TRUE(Spawn("test")) << Output();
    // Set after the spawn and before the message is written; both values of the svc_cdtrack
    // message must carry this 6.
    E_FLOAT(EDICT_NUM(0), FLD_sound_kind) = 6;

    ClientSlot* slot = &svs.clients[0];
    // Given a value other than 0 so that the reset by SV_WriteServerInfo can be seen.
    slot->protocol = PROTOCOL_UPGRADED;
    SZ_Reset(&slot->message);
    SV_WriteServerInfo(slot);
    EXPECT_EQ(slot->sendsignon, 1);
    EXPECT_EQ(slot->spawned, 0);
    EXPECT_EQ(slot->protocol, 0);  // the new level starts at 15 until the client asks again

    Decoded d = DecodeAll(slot->message);
    EXPECT_EQ(d.status, kMsgReadEnd);
    ASSERT_EQ(d.items.size(), 5u);
    EXPECT_EQ(d.items[0].opcode, svc_print);
    char banner[128];
    snprintf(banner, sizeof banner, "\002\n Dravenho Server  - Standar 1.09( Progs %i CRC)\n", int(pr_crc));
    EXPECT_STREQ(MSG_ItemString(d.items[0], 0), banner);

    const MsgItem& info = d.items[1];
    EXPECT_EQ(info.opcode, svc_serverinfo);
    EXPECT_EQ(info.values[0], PROTOCOL_VERSION);
    EXPECT_EQ(info.values[1], svs.maxclients);
    EXPECT_STREQ(MSG_ItemString(info, 0), "50% %s off");  // the title is text, not a format
    // One title, three models and two sounds. The empty entry 0 of either list is not sent, so
    // models are strings 1 to 3 and sounds 4 and 5.
    ASSERT_EQ(info.string_count, 1 + 3 + 2);
    EXPECT_STREQ(MSG_ItemString(info, 1), "maps/test.bsp");
    EXPECT_STREQ(MSG_ItemString(info, 2), "*1");
    EXPECT_STREQ(MSG_ItemString(info, 3), "progs/player.mdl");
    EXPECT_STREQ(MSG_ItemString(info, 4), "a.wav");
    EXPECT_STREQ(MSG_ItemString(info, 5), "b/c.wav");

    EXPECT_EQ(d.items[2].opcode, svc_cdtrack);
    EXPECT_EQ(d.items[2].values[0], 6);
    EXPECT_EQ(d.items[2].values[1], 6);
    EXPECT_EQ(d.items[3].opcode, svc_setview);
    EXPECT_EQ(d.items[3].values[0], 1);
    EXPECT_EQ(d.items[4].opcode, svc_signonnum);
    EXPECT_EQ(d.items[4].values[0], 1);
}

TEST_F(SpawnServerTest, LevelChangeGreetsConnectedClientsAgain) {
    Standard();
    ASSERT_TRUE(Spawn("test"));
    ClientSlot* slot = &svs.clients[0];
    // The slot is made to look like a client already in the game, without a real connection.
    slot->active = 1;
    slot->spawned = 1;
    slot->protocol = PROTOCOL_UPGRADED;
    // Stores the parameters before the level changes; the same 22 must still be there after the
    // second spawn.
    SV_StoreSpawnParms();
    EXPECT_EQ(slot->spawn_parms[0], 22);
    SZ_Reset(&slot->message);

    ASSERT_TRUE(Spawn("test")) << Output();
    EXPECT_EQ(slot->active, 1);
    EXPECT_EQ(slot->spawned, 0);
    EXPECT_EQ(slot->protocol, 0);
    EXPECT_EQ(slot->edict, EDICT_NUM(1));
    EXPECT_EQ(slot->spawn_parms[0], 22);
    Decoded d = DecodeAll(slot->message);
    ASSERT_GE(d.items.size(), 2u);
    EXPECT_EQ(d.items[1].opcode, svc_serverinfo);
    // The signon number comes last, so the client has the whole greeting before it answers.
    EXPECT_EQ(d.items.back().opcode, svc_signonnum);
}

TEST_F(SpawnServerTest, BaselinesStopAtAFullSignonBuffer) {
    Standard();
    ASSERT_TRUE(Spawn("test"));
    // Static entities filled the buffer to a few bytes short of its end.
    SZ_Reset(&sv.signon);
    sv.signon.cursize = MAX_SIGNON - 20;
    SV_WriteBaselines();  // room for one 16-byte baseline, not for three
    // 20 bytes were free and one baseline took 16, leaving 4. The size shows that the second
    // baseline left no partial message behind.
    EXPECT_EQ(sv.signon.cursize, MAX_SIGNON - 4);
    EXPECT_NE(Output().find("signon buffer full"), std::string::npos) << Output();
}

}  // namespace
