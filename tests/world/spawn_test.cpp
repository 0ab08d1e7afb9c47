// Map entity spawning on a kit-made map with compiled programs: spawn
// functions by classname, keys into fields, inhibition by skill and
// deathmatch, health scaling, the "clogic.dat" fallback, native classnames
// (static entities, static sounds, native objects) and damaged entity text;
// and the cross-set calls spawning relies on.
#include <cstring>
#include <string>

#include "client/client.h"
#include "server/pr_call.h"
#include "server/protocol.h"
#include "server/sv_spawn.h"
#include "world_env.h"

namespace {

// Spawns entity text on a test map and checks what is left behind: live edicts and their fields,
// counters inside the compiled program, bytes in the signon buffer and console output. The program
// below counts its spawn calls in globals, so a test can tell a function that ran once from one
// that never ran or ran twice. A test calls Setup first, then sets skill and switches, then Spawn,
// and looks edicts up by classname afterwards. Console variables, the server and the current
// program set are globals shared by these steps, so their order matters.
const char* kGame = R"(
float n_world, n_army, n_item, n_wizard;
void worldspawn() { n_world = n_world + 1; }
void monster_army() { n_army = n_army + 1; acting_edict.solid_kind = 3; acting_edict.hit_points = 100; }
void monster_wizard() { n_wizard = n_wizard + 1; }
void item_thing() { n_item = n_item + 1; acting_edict.solid_kind = 1; acting_edict.hit_points = 100; }
)";

class SpawnTest : public WorldEnv {
protected:
    // These switches are globals that outlive a test, so a value left by an earlier one, such as
    // the light swap, would change what the next one spawns.
    void SetUp() override {
        WorldEnv::SetUp();
        mod_handicap.value = 0;
        mod_cityofangels.value = 0;
        mod_showlight.value = 0;
        mod_darklit.value = 0;
        sv_current_skill = 1;
    }
    // The map is loaded before the program and the server is made last; false means the map or the
    // program failed to load. Extra source is appended to kGame and compiled with it.
    bool Setup(const std::string& extra = "") {
        if (!LoadMap(WorldRoom())) return false;
        if (!LoadProgram(std::string(kGame) + extra)) return false;
        MakeServer(1);
        return true;
    }
    // Spawns the text; false when it ended in a game error.
    bool Spawn(const char* text) {
        // A game error is thrown as HostAbort. Catching it here lets a test expect the failure and
        // still read the console text printed before it.
        try {
            ED_LoadFromFile(text);
        } catch (const HostAbort&) {
            return false;
        }
        return true;
    }
    int Alive(const char* classname) {
        int n = 0;
        for (int i = 0; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            // Freed edicts keep their slot below num_edicts, so they are skipped. A classname of 0
            // means none was set and is tested before the string is fetched.
            if (!e->free && E_INT(e, FLD_classname) && !strcmp(PR_GetString(E_INT(e, FLD_classname)), classname)) n++;
        }
        return n;
    }
    // Returns the lowest-numbered live match, or null, so callers that have not asserted the
    // result rely on the entity having spawned.
    edict* First(const char* classname) {
        for (int i = 0; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            if (!e->free && E_INT(e, FLD_classname) && !strcmp(PR_GetString(E_INT(e, FLD_classname)), classname))
                return e;
        }
        return nullptr;
    }
};

// 2560 is 512 + 2048, so the third army is dropped by either bit. At skill 1 the blocks with 512
// and 2560 go, leaving one army; in deathmatch those with 2048 and 2560 go, which also leaves one,
// but a different one.
const char* kInhibitText = R"(
{ "classname" "worldspawn" }
{ "classname" "monster_army" "spawn_bits" "512" "origin" "1 2 3" }
{ "classname" "monster_army" "spawn_bits" "2048" "origin" "4 5 6" }
{ "classname" "monster_army" "spawn_bits" "2560" }
{ "classname" "item_thing" "spawn_bits" "256" }
)";

TEST_F(SpawnTest, InhibitionBySkillAndDeathmatch) {
    struct {
        float dm;
        int skill;
        int armies, items, inhibited;
    } cases[] = {
        {0, 1, 1, 1, 2},  // skill 1 drops 512 (both 512 blocks)
        {0, 0, 3, 0, 1},  // skill 0 drops 256
        {1, 1, 1, 1, 2},  // deathmatch drops 2048 only
        {0, 2, 3, 1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dm " << c.dm << " skill " << c.skill);
        // Each case needs a new environment and a newly loaded program, because the n_ counters
        // are expected to start from zero. The qualified call bypasses this fixture's own SetUp,
        // and the skill is set again below.
        WorldEnv::SetUp();
        ASSERT_TRUE(Setup());
        deathmatch.value = c.dm;
        sv_current_skill = c.skill;
        ASSERT_TRUE(Spawn(kInhibitText));
        EXPECT_EQ(GlobalFloat("n_world"), 1);
        EXPECT_EQ(GlobalFloat("n_army"), c.armies);
        // Checked beside the counter: an inhibited block must neither run its spawn function nor
        // leave a live edict.
        EXPECT_EQ(Alive("monster_army"), c.armies);
        EXPECT_EQ(GlobalFloat("n_item"), c.items);
        std::string out = Output();
        char want[64];
        snprintf(want, sizeof want, "%d entities inhibited", c.inhibited);
        EXPECT_NE(out.find(want), std::string::npos) << out;
    }
    // The fixture's SetUp does not reset deathmatch, so it is put back here for the tests that
    // follow.
    deathmatch.value = 0;
}

TEST_F(SpawnTest, KeysFillFieldsAndWorldIsEdictZero) {
    ASSERT_TRUE(Setup());
    sv_current_skill = 2;
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" "message" "The Room" }
{ "classname" "monster_army" "origin" "1 2 3" "angle" "90" })"));
    // String fields hold an integer handle, not a pointer, so the text is reached through
    // PR_GetString.
    EXPECT_STREQ(PR_GetString(E_INT(sv.edicts, FLD_message_text)), "The Room");
    edict* army = First("monster_army");
    ASSERT_NE(army, nullptr);
    // Edict 0 is the world and the next maxclients slots are kept for players, so the first map
    // entity must come after them.
    EXPECT_GT(NUM_FOR_EDICT(army), svs.maxclients);
    EXPECT_EQ(E_VECTOR(army, FLD_position)[2], 3);
    // The single number of "angle" lands in the yaw component of the angles vector.
    EXPECT_EQ(E_VECTOR(army, FLD_angles)[1], 90);
}

TEST_F(SpawnTest, MissingClassOrFunctionFreesTheEdict) {
    ASSERT_TRUE(Setup());
    // Neither bad block is a game error: each prints its message and loading goes on, so Spawn
    // still returns true.
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" }
{ "classname" "no_such_thing" }
{ "origin" "0 0 0" })"));
    std::string out = Output();
    EXPECT_NE(out.find("No spawn function for:"), std::string::npos);
    EXPECT_NE(out.find("No classname for:"), std::string::npos);
    EXPECT_EQ(Alive("no_such_thing"), 0);
}

TEST_F(SpawnTest, LogicSetSpawnsWhatTheGameLacks) {
    ASSERT_TRUE(Setup());
    ASSERT_TRUE(LoadLogicProgram("float n_logic; void logic_thing() { n_logic = n_logic + 1; acting_edict.hit_points = 7; }\n"));
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" } { "classname" "logic_thing" })"));
    // The spawn function ran in the logic set, yet the game's set must be current again once
    // loading ends.
    EXPECT_EQ(pr_current, &pr_game_set);
    edict* e = First("logic_thing");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(E_FLOAT(e, FLD_hit_points), 7);
}

TEST_F(SpawnTest, HandicapScalesOnlySlidingAndBoxSolids) {
    ASSERT_TRUE(Setup());
    sv_current_skill = 2;
    mod_handicap.value = 0.5f;
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" } { "classname" "monster_army" } { "classname" "item_thing" })"));
    // The army has solid_kind 3, so 100 * 0.5 gives 50; the item has solid_kind 1 and keeps its
    // 100.
    EXPECT_EQ(E_FLOAT(First("monster_army"), FLD_hit_points), 50);
    EXPECT_EQ(E_FLOAT(First("item_thing"), FLD_hit_points), 100);
}

TEST_F(SpawnTest, LightSwapRunsTheMonsterOnce) {
    ASSERT_TRUE(Setup());
    sv_current_skill = 2;
    mod_cityofangels.value = 3;
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" } { "classname" "light" })"));
    // The program has no function named light, so the count comes from the swap, and 1 rules out a
    // second run.
    EXPECT_EQ(GlobalFloat("n_army"), 1);
    mod_cityofangels.value = 9;  // anything else: the wizard
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" } { "classname" "light" })"));
    EXPECT_EQ(GlobalFloat("n_wizard"), 1);
}

// A swap number beyond the int range is "anything else": the wizard.
TEST_F(SpawnTest, LightSwapNumberBeyondTheIntRangeIsTheWizard) {
    ASSERT_TRUE(Setup());
    sv_current_skill = 2;
    // Converting a float this large to int is undefined in C++, so the choice must not depend on
    // that conversion.
    mod_cityofangels.value = 1e20f;
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" } { "classname" "light" })"));
    EXPECT_EQ(GlobalFloat("n_wizard"), 1);
}

TEST_F(SpawnTest, NativeStaticsGoIntoTheSignon) {
    ASSERT_TRUE(Setup());
    sv_current_skill = 2;
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" }
{ "classname" "func_wall" "model" "*1" "origin" "8 16 24" }
{ "classname" "play_ambient" "noise_path" "ambience/wind.wav" "origin" "1 2 3" })"));
    // Both entities are written to the signon buffer and their edicts freed, so neither can be
    // found by classname.
    EXPECT_EQ(Alive("func_wall"), 0);
    EXPECT_EQ(Alive("play_ambient"), 0);
    // opcode, model, frame, colour map, skin, 3 x (coord, angle), alpha
    const uint8_t* s = sv.signon.data;
    // The static model takes 5 single bytes, 3 * (2 + 1) for coordinates and angles, and 1 for
    // alpha: 15. The sound takes an opcode, 3 * 2 coordinate bytes, index, volume and attenuation:
    // 10. The size is asserted before the bytes are read.
    ASSERT_EQ(sv.signon.cursize, 15 + 10);
    EXPECT_EQ(s[0], svc_spawnstaticalpha);
    EXPECT_EQ(s[1], 2);  // "*1" after the world
    // Coordinates are sent as low byte then high byte in eighths of a unit, so x = 8 becomes 64.
    EXPECT_EQ(s[5] | (s[6] << 8), 8 * 8);
    EXPECT_EQ(s[14], 255);  // no "alpha" field in the program
    EXPECT_EQ(s[15], svc_spawnstaticsound);
    EXPECT_EQ(s[22], 1);    // the sound's index
    EXPECT_EQ(s[23], 255);  // volume 1
    // Attenuation is sent in 64ths: 3 * 64 = 192.
    EXPECT_EQ(s[24], 192);  // attenuation 3
}

TEST_F(SpawnTest, NativeObjects) {
    ASSERT_TRUE(Setup());
    sv_current_skill = 2;
    ASSERT_TRUE(Spawn(R"({ "classname" "worldspawn" }
{ "classname" "func_healer" "model" "*1" }
{ "classname" "func_glass" "model" "*1" })"));
    edict* h = First("func_healer");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(E_FLOAT(h, FLD_solid_kind), 1);
    EXPECT_EQ(E_FLOAT(h, FLD_move_kind), 7);
    EXPECT_EQ(E_INT(h, FLD_touch), PR_SELF_CALL);
    EXPECT_EQ(E_FLOAT(h, FLD_weapon_kind), 1);
    EXPECT_EQ(E_FLOAT(h, FLD_model_slot), 0);  // hidden
    // The box still has the model's bounds although the slot above is 0, so hiding the model must
    // not lose its size.
    EXPECT_FLOAT_EQ(E_VECTOR(h, FLD_box_max)[1], sv.models[2]->maxs[1]);
    EXPECT_NE(h->area_link.prev, nullptr);  // linked as a trigger
    edict* g = First("func_glass");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->native_effect, 56);
    EXPECT_EQ(E_FLOAT(g, FLD_solid_kind), 4);
    EXPECT_EQ(E_FLOAT(g, FLD_model_slot), 2);
}

TEST_F(SpawnTest, EmptyAndDamagedText) {
    ASSERT_TRUE(Setup());
    ASSERT_TRUE(Spawn(""));
    EXPECT_NE(Output().find("0 entities inhibited"), std::string::npos);
    // The first block is well formed; the stray word after it stands where an opening brace or the
    // end is due, which is a game error.
    EXPECT_FALSE(Spawn("{ \"classname\" \"worldspawn\" } junk"));
    EXPECT_NE(Output().find("ED_LoadFromFile: found junk when expecting {"), std::string::npos);
}

TEST_F(SpawnTest, CrossSetCalls) {
    ASSERT_TRUE(Setup());
    ASSERT_TRUE(LoadLogicProgram("float calls, got; void hello() { calls = calls + 1; }\n"
                                 "void take(float v) { got = v; }\n"));
    PR_SwitchProgset(&pr_clogic_set);
    EXPECT_EQ(PR_CallProgsFunction("missing", &pr_clogic_set), nullptr);
    EXPECT_EQ(pr_current, &pr_game_set);  // even when another set was current before
    EXPECT_NE(PR_CallProgsFunction("hello", &pr_clogic_set), nullptr);
    EXPECT_STREQ(pr_clogic_set.cached_name, "hello");
    // The name is now cached, and the repeated call must still run the function; the count of 2
    // below shows that it does.
    EXPECT_NE(PR_CallProgsFunction("hello", &pr_clogic_set), nullptr);
    EXPECT_EQ(pr_current, &pr_game_set);
    const ProgsDef* d = nullptr;
    PR_SwitchProgset(&pr_clogic_set);
    // Names and global offsets are resolved in the current set, so the switch has to come before
    // both the lookup and the read.
    d = ED_GlobalDefByName("calls");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(G_FLOAT(d->ofs), 2);
    PR_SwitchProgset(&pr_game_set);
    EXPECT_EQ(PR_CallProgsFunction("hello", &pr_svhud_set), nullptr);  // no program there
    // A record found by name runs with its value; the set stays current after a found search.
    const ProgsFunction* take = PR_FindProgsFunction("take", &pr_clogic_set);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(pr_current, &pr_clogic_set);
    EXPECT_EQ(PR_FindProgsFunction("nothing", &pr_clogic_set), nullptr);
    // Unlike a found search, a failed one puts the game's set back.
    EXPECT_EQ(pr_current, &pr_game_set);
    std::string out = Output();
    EXPECT_NE(out.find("Search take-"), std::string::npos);
    EXPECT_NE(out.find("Search nothing failed."), std::string::npos);
    EXPECT_EQ(PR_CallProgsFunctionParm(take, &pr_clogic_set, 42), 1);
    // A null record runs nothing and returns 0. The value 42 read below also shows that this
    // call's 1 never reached take.
    EXPECT_EQ(PR_CallProgsFunctionParm(nullptr, &pr_clogic_set, 1), 0);
    EXPECT_EQ(pr_current, &pr_game_set);
    PR_SwitchProgset(&pr_clogic_set);
    EXPECT_EQ(G_FLOAT(ED_GlobalDefByName("got")->ofs), 42);
    PR_SwitchProgset(&pr_game_set);
    EXPECT_EQ(PR_CallNamedFunction("worldspawn"), 1);
    EXPECT_EQ(PR_CallNamedFunction("nothing"), 0);
}

}  // namespace
