// Chat tools: macro expansion, location file lines and loading, message triggers and the
// event aliases, and "sv2cl_settings" quoting.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/cl_chat.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "models/model.h"
#include "server/server.h"
#include "support/test_env.h"

namespace {

using test_env::Recorded;

// Command texts run through the real command buffer. "rec" stands at the end of the chain: an
// alias or trigger that fires calls it, and its words land in Recorded() joined by bars, so "rec
// quad" is read back as "rec|quad".
class ChatTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        CommandSource = kCmdSourceLocal;
        Cmd_AddCommand("rec", test_env::Record_f);
        // The list is global, so it is emptied before each test; otherwise entries from an earlier
        // test would count in the comparisons.
        Recorded().clear();
    }
    // Adds the line end and runs the buffer at once, so a test can check the effect on the next
    // line. Text queued later by triggers or event aliases needs its own Cbuf_RunLines.
    static void Run(const std::string& line) {
        Cbuf_AddText((line + "\n").c_str());
        Cbuf_RunLines();
    }
    // Goes through a file and "loadloc", so each call replaces the whole location table instead of
    // adding to it.
    void Locations(const std::string& text) {
        models_test::WriteFile("locs/here.loc", std::vector<uint8_t>(text.begin(), text.end()));
        Run("loadloc here");
    }
};

TEST_F(ChatTest, MacroExpansion) {
    int* s = client_state.player_stats;
    s[STAT_HEALTH] = 87;
    s[STAT_AMMO] = 12;
    s[STAT_ARMOR] = 50;
    s[6] = 2;   // shells
    s[7] = 0;   // nails
    s[8] = 3;   // rockets
    s[9] = 40;  // cells
    s[STAT_ACTIVEWEAPON] = 32;
    client_state.item_bits = (1 << 0) | (1 << 1) | (1 << 5) | (1 << 6) | (1 << 14) | (1 << 22) | (1 << 19);
    Locations("0 0 0 hall\n");
    Cvar_Set("cl_parsesay", "1");
    struct Case {
        const char* in;
        std::string out;
    };
    // Unknown input is treated differently by the two signs: "$foo" and a lone "$" vanish, while a
    // "%" without a known letter stays. "$b" is taken as an escape, so "$bestweapon" gives one
    // byte and then "estweapon". That literal is split in two because "e" is a hex digit and would
    // otherwise become part of the \x8B escape.
    const std::vector<Case> cases = {
        {"$health at %l", "87 at hall"},
        {"$ammo", "\x83mmo"},  // an escape before the macro search
        {"$armor", std::string("\x83rmor")},
        {"%a %A %c %W %h %s %n %r", "50 ya 40 12 87 2 0 3"},
        {"$weapon $bestweapon:$rockets $powerups", "rl \x8B" "estweapon:3 quad/ring"},
        {"%w %p %x", "rl quad/ring something"},
        {"%d", "somewhere"},
        {"$$ $5 $foo. $ x", "$ \x17 .  x"},
        {"100% sure %", "100% sure %"},
        {"$location!", "hall!"},
    };
    // Place names need a connection; without it "%l" and "$location" would give "somewhere"
    // instead of "hall".
    client_static.connection_state = ca_connected;
    for (const Case& c : cases) EXPECT_EQ(CL_ParseMacroString(c.in), c.out) << c.in;

    // Off: the text itself.
    Cvar_Set("cl_parsesay", "0");
    const char* text = "$health";
    // This compares pointers, not characters: with the switch off the caller gets its own argument
    // back, not a copy.
    EXPECT_EQ(CL_ParseMacroString(text), text);
}

TEST_F(ChatTest, ExpansionIsCutAt1023Characters) {
    Cvar_Set("cl_parsesay", "1");
    client_state.player_stats[STAT_HEALTH] = 100;
    // 1020 letters and three times "100" would make 1029 characters. The cut at 1023 leaves room
    // for just the first number, so the limit applies to the expanded text and not to the input.
    std::string in(1020, 'a');
    in += "%h%h%h";
    std::string out = CL_ParseMacroString(in.c_str());
    EXPECT_EQ(out.size(), 1023u);
    EXPECT_EQ(out.substr(1020), "100");
    // Text without a macro takes the same limit.
    std::string plain(3000, 'b');
    EXPECT_EQ(std::string(CL_ParseMacroString(plain.c_str())).size(), 1023u);
}

// The forwarding of "say" and "say_team" and the "echo" command hand their text to the macros.
TEST_F(ChatTest, SayAndEchoExpandTheirText) {
    Cmd_AddCommand("say", Cmd_SendToServer);
    Cmd_AddCommand("say_team", Cmd_SendToServer);
    client_state.player_stats[STAT_HEALTH] = 87;
    Locations("0 0 0 hall\n");
    Cvar_Set("cl_parsesay", "1");
    // Starts the outgoing message empty, so that it holds just the two forwarded commands below.
    SZ_Init(&client_static.message, client_static.message_data, sizeof client_static.message_data);
    int mark = models_test::Mark();
    Run("say $health at %l");
    Run("say_team $$%x");
    Run("echo %h$5");
    // Built with an explicit length because each command ends in a zero byte, which would end a
    // plain C string after the first one.
    std::string sent(reinterpret_cast<char*>(client_static.message.data),
                     static_cast<size_t>(client_static.message.cursize));
    // 37 bytes are 16 for the first command and 21 for the second, each counting its leading \4
    // and closing zero. The "$" made from "$$" is not read again as the start of a macro.
    EXPECT_EQ(sent, std::string("\4say 87 at hall\0\4say_team $something\0", 37));
    EXPECT_TRUE(models_test::Printed(mark, "87\x17"));
    SZ_Reset(&client_static.message);
}

// "%y" names the place the player looks at: the trace through the world stops at the wall in
// front of him, so a place beyond that wall is never named.
TEST_F(ChatTest, TheLookedAtPlaceIsWhereTheViewMeetsTheWorld) {
    mapc::Result room = mapc::compile(mapc::box_room_description(), mapc::Options{});
    ASSERT_TRUE(room.ok) << room.error;
    models_test::WriteFile("maps/room.bsp", room.bsp);
    Model* world = Mod_FindAndLoad("maps/room.bsp", 0);
    ASSERT_NE(world, nullptr);
    // The east wall's face is at x 256 and the eye 22 units above the origin; the far point
    // lies 2000 units along the view. Places in eighths of a unit.
    Locations("2048 0 176 east wall\n16000 0 176 beyond\n0 2048 176 north wall\n");
    Cvar_Set("cl_parsesay", "1");
    client_state.view_entity_number = 1;
    memset(net_entities[1].origin, 0, sizeof net_entities[1].origin);
    struct Case {
        Model* world;
        float yaw;
        const char* place;
    };
    // Yaw 0 looks along +x and yaw 90 along +y. At yaw 0 the trace ends near (256, 0, 22), which
    // is the "east wall" entry divided by eight; an untraced view would end at x 2000 and name
    // "beyond". With no world loaded there is no place to name.
    for (const Case& c : {Case{world, 0, "east wall"}, Case{world, 90, "north wall"}, Case{nullptr, 0, "somewhere"}}) {
        SCOPED_TRACE(c.place);
        client_state.world_model = c.world;
        client_state.view_angles[0] = 0;
        client_state.view_angles[1] = c.yaw;
        EXPECT_STREQ(CL_ParseMacroString("%y"), c.place);
    }
    // client_state is global, so the pointer to this test's room is not left in it.
    client_state.world_model = nullptr;
}

TEST_F(ChatTest, LocationLines) {
    struct Case {
        const char* text;
        int count;
        std::vector<float> first;  // x, y, z of the first location
        std::string name;
        int error_line;  // 0: none
    };
    // A bad line is reported by its number, counted from 1, and skipped, and reading goes on with
    // the next. Bad means a fraction, a missing number or name, a sign inside a number, or a value
    // too large for 32 bits. Comments and blank lines are no error, the last line may lack its
    // line end, and a carriage return is not kept in the name. Names are cut to 31 characters: 26
    // letters and "01234".
    const std::vector<Case> cases = {
        {"128 -64 32 the hall\n", 1, {128, -64, 32}, "the hall", 0},
        {"  \t1\t2   3 \t name\r\n", 1, {1, 2, 3}, "name", 0},
        {"// note\n\n1 2 3 a\n", 1, {1, 2, 3}, "a", 0},
        {"1.5 2 3 dotted\n4 5 6 b\n", 1, {4, 5, 6}, "b", 1},
        {"1 2\n7 8 9 c", 1, {7, 8, 9}, "c", 1},
        {"1 2 3\n", 0, {}, "", 1},
        {"5-1 0 0 x\n", 0, {}, "", 1},
        {"99999999999 0 0 big\n1 1 1 ok\n", 1, {1, 1, 1}, "ok", 1},
        {"-0 0 0 r\r", 1, {0, 0, 0}, "r", 0},
        {"1 2 3 abcdefghijklmnopqrstuvwxyz0123456789\n", 1, {1, 2, 3}, "abcdefghijklmnopqrstuvwxyz01234", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // CL_ParseLocText is given no capacity, so the array must have room for kMaxLocations
        // entries whatever the text holds.
        std::vector<ChatLocation> out(kMaxLocations);
        int mark = models_test::Mark();
        int n = CL_ParseLocText(c.text, strlen(c.text), out.data());
        ASSERT_EQ(n, c.count);
        if (n) {
            EXPECT_EQ(std::vector<float>(out[0].xyz, out[0].xyz + 3), c.first);
            EXPECT_EQ(std::string(out[0].name), c.name);
        }
        // For a case without an error this ends in "#0", and the check below is that it was not
        // printed.
        std::string error = "Error in loc file on line #" + std::to_string(c.error_line);
        EXPECT_EQ(models_test::Printed(mark, error), c.error_line != 0);
    }
}

TEST_F(ChatTest, LoadingAndTheNearestPlace) {
    int mark = models_test::Mark();
    Run("loadloc nowhere");
    EXPECT_TRUE(models_test::Printed(mark, "Could not load locs/nowhere.loc"));
    EXPECT_EQ(Cvar_ValueOf("cl_loadlocs"), 1);

    Locations("128 -64 32 near\n8000 8000 8000 far\n");
    EXPECT_TRUE(models_test::Printed(mark, "Loaded locs/here.loc (2 locations)"));
    // Not connected: no place.
    client_static.connection_state = ca_disconnected;
    EXPECT_STREQ(CL_NearestLocation(), "somewhere");
    client_static.connection_state = ca_connected;
    client_state.view_entity_number = 1;
    net_entities[1].origin[0] = 16;  // (16, -8, 4) world units is the first point
    net_entities[1].origin[1] = -8;
    net_entities[1].origin[2] = 4;
    EXPECT_STREQ(CL_NearestLocation(), "near");
    // From (900, 900, 900) the far place at (1000, 1000, 1000) is about 173 units away and the
    // near one more than 1500.
    net_entities[1].origin[0] = 900;
    net_entities[1].origin[1] = 900;
    net_entities[1].origin[2] = 900;
    EXPECT_STREQ(CL_NearestLocation(), "far");

    // A missing file keeps the table; a file past 1024 entries keeps the first 1024.
    Run("loadloc gone");
    EXPECT_EQ(CL_LocationCount(), 2);
    std::string many;
    // Each name carries its own index, so the name at index 1023 proves that the first entries
    // were kept and in file order.
    for (int i = 0; i < 1100; i++) many += std::to_string(i) + " 0 0 p" + std::to_string(i) + "\n";
    Locations(many);
    EXPECT_EQ(CL_LocationCount(), 1024);
    EXPECT_STREQ(CL_Location(1023)->name, "p1023");

    // The map's own file loads quietly; another map without one empties the table.
    models_test::WriteFile("locs/start.loc", {'1', ' ', '2', ' ', '3', ' ', 's', '\n'});
    CL_LoadMapLocations("maps/start.bsp");
    EXPECT_EQ(CL_LocationCount(), 1);
    mark = models_test::Mark();
    // Unlike "loadloc" with a missing file, a map change drops the old table, since its places
    // belong to the previous map.
    CL_LoadMapLocations("maps/other.bsp");
    EXPECT_EQ(CL_LocationCount(), 0);
    EXPECT_FALSE(models_test::Printed(mark, "Could not load"));
    Run("loadloc ../../etc/passwd");
    EXPECT_TRUE(models_test::Printed(mark, "refused file name"));
}

TEST_F(ChatTest, Triggers) {
    Run("alias q \"rec quad\"");
    Run("alias r \"rec any\"");
    struct Case {
        const char* line;
        const char* printed;
    };
    // The order matters: the first case needs an empty table, and later ones read what earlier
    // ones stored. The refused name has 33 characters and the refused string 64. The last case
    // shows that the refusal left the old text of "q" in place.
    const Case cases[] = {
        {"msg_trigger", "no triggers defined"},
        {"msg_trigger r \"a\"", ""},
        {"msg_trigger q \"quad\"", ""},
        {"msg_trigger q", "q: \"quad\""},
        {"msg_trigger nope", "trigger \"nope\" not found"},
        {"msg_trigger a b c", "msg_trigger <alias name> \"string\""},
        {"msg_trigger abcdefghijklmnopqrstuvwxyz0123456 x", "trigger name too long"},
        {"msg_trigger q 0123456789012345678901234567890123456789012345678901234567890123", "trigger string too long"},
        {"msg_trigger", "q : \"quad\""},
    };
    for (const Case& c : cases) {
        int mark = models_test::Mark();
        Run(c.line);
        if (c.printed[0]) {
            EXPECT_TRUE(models_test::Printed(mark, c.printed)) << c.line;
        }
    }
    // Both switches are needed; the newest matching trigger alone runs.
    CL_MatchTriggers("you got the quad damage");
    Cbuf_RunLines();
    EXPECT_TRUE(Recorded().empty());
    Cvar_Set("sv_triggers", "1");
    Cvar_Set("cl_triggers", "1");
    CL_MatchTriggers("you got the quad damage");
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|quad"}));
    // "a quad" matches both triggers, "a cat" just the older one, and "nothing here" has no "a" at
    // all.
    for (const auto& [text, ran] : std::vector<std::pair<const char*, const char*>>{
             {"a quad", "rec|quad"}, {"a cat", "rec|any"}, {"nothing here", nullptr}}) {
        Recorded().clear();
        CL_MatchTriggers(text);
        Cbuf_RunLines();
        EXPECT_EQ(Recorded(), ran ? std::vector<std::string>{ran} : std::vector<std::string>{}) << text;
    }
}

TEST_F(ChatTest, EventAliases) {
    Run("alias f_death \"rec died\"");
    // A longer name that begins with "f_death" must not run; the alias is looked up by its whole
    // name.
    Run("alias f_deathx \"rec wrong\"");
    Run("alias f_respawn \"rec back\"");
    Cvar_Set("cl_triggers", "1");
    CL_ResetHealthEvent();
    // After the reset the player counts as not alive, so 100 runs "f_respawn". 50 changes nothing,
    // 0 runs "f_death", -5 is still dead and runs nothing, and 30 is a respawn again.
    for (int h : {100, 50, 0, -5, 30}) CL_HealthEvent(h);
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|back", "rec|died", "rec|back"}));

    // Never while a demo plays, nor with the switch off.
    Recorded().clear();
    client_static.playing_demo = 1;
    CL_HealthEvent(0);
    CL_RunEventAlias("f_respawn");
    // Cleared before the second half, so that there the switch alone holds the alias back.
    client_static.playing_demo = 0;
    Cvar_Set("cl_triggers", "0");
    CL_HealthEvent(10);
    Cbuf_RunLines();
    EXPECT_TRUE(Recorded().empty());
}

// The parser's hooks: printed text reaches the triggers, the intermission runs "f_mapend", a
// health drop runs "f_death", and a new weapon model sends the pending automatic impulse.
TEST_F(ChatTest, ServerMessagesReachTheTriggersAndEvents) {
    FakeServerInfo(1);
    Run("alias q \"rec quad\"");
    Run("alias f_mapend \"rec mapend\"");
    Run("alias f_death \"rec died\"");
    Run("msg_trigger q quad");
    Cvar_Set("sv_triggers", "1");
    Cvar_Set("cl_triggers", "1");
    Cvar_Set("cl_autoswitch", "1");
    client_state.player_stats[STAT_HEALTH] = 100;
    // Records the player as alive, so that the health of 0 in the message below counts as a death.
    // No "f_respawn" alias exists here, so this call leaves no entry.
    CL_HealthEvent(100);
    cl_move.auto_impulse = 5;
    cl_move.impulse = 0;

    TestMsg m;
    ASSERT_TRUE(SVC_Print(&m, "you got the quad\n"));
    ASSERT_TRUE(SVC_Intermission(&m));
    MsgClientData d{};
    // The bit tells the writer and the parser that the weapon model is part of the message.
    d.bits = SU_WEAPON;
    d.weaponmodel = 3;
    d.health = 0;
    ASSERT_TRUE(SVC_ClientData(&m, d));
    Parse(m);
    // The impulse is set during parsing itself, before the command buffer runs; the aliases are
    // recorded afterwards, in the order of the messages.
    EXPECT_EQ(cl_move.impulse, 5);
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|quad", "rec|mapend", "rec|died"}));
}

// What "sv2cl_settings" puts into the reliable message of a spawned client.
std::string SettingsSent() {
    // Static, so the slot and its bytes can still be read after the server's pointers are cleared;
    // the memset gives each call a fresh slot.
    static ClientSlot slots[2];
    memset(slots, 0, sizeof slots);
    static uint8_t storage[4096];
    SZ_Init(&slots[0].message, storage, sizeof storage);
    slots[0].active = slots[0].spawned = 1;
    svs.clients = slots;
    svs.maxclients = 2;
    Cbuf_AddText("sv2cl_settings\n");
    Cbuf_RunLines();
    // The fake slots are taken out of the global server state before returning, so later code does
    // not find two clients.
    svs.clients = nullptr;
    svs.maxclients = 0;
    return std::string(reinterpret_cast<char*>(storage), static_cast<size_t>(slots[0].message.cursize));
}

TEST_F(ChatTest, ServerSettingsSkipValuesThatCannotBeQuoted) {
    Cvar_SetOrCreate("sv_plain", "7");
    // Put between quotes, this value would close them early and leave "quit" as a command of its
    // own on the client, so the whole variable is left out.
    Cvar_SetOrCreate("sv_bad", "a\"; quit");
    std::string text = SettingsSent();
    EXPECT_NE(text.find("sv_plain \"7\"\n"), std::string::npos);
    EXPECT_EQ(text.find("sv_bad"), std::string::npos);
    // The cast keeps the comparison right where plain char is signed.
    EXPECT_EQ(static_cast<uint8_t>(text[0]), svc_stufftext);
}

// A dedicated server registers the client's names as stand-ins; the server's own command
// among them still pushes the settings.
TEST_F(ChatTest, ServerSettingsRunOnADedicatedServer) {
    models_test::Fresh(1);
    Cmd_SetStandIns(true);
    CL_ChatToolsStartup();
    Cmd_SetStandIns(false);
    // The variable is created again because this test starts over with a fresh dedicated set-up.
    Cvar_SetOrCreate("sv_plain", "7");
    EXPECT_NE(SettingsSent().find("sv_plain \"7\"\n"), std::string::npos);
    // The client's own commands stay stand-ins there.
    int mark = models_test::Mark();
    Cbuf_AddText("msg_trigger\n");
    Cbuf_RunLines();
    EXPECT_FALSE(models_test::Printed(mark, "no triggers defined"));
}

}  // namespace
