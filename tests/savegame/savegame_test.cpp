// Save games in the test process: "save" then "load" on a kit level brings back
// every edict and saved global, the player where it stood, the light styles, the
// spawn parameters and the time; the comment the menus list; the refusals of
// "save"; and a table of damaged or hostile files that "load" refuses while the
// running level goes on untouched.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/host_save.h"
#include "host/sys.h"
#include "levelspawn/level_env.h"
#include "mapc/mapc.h"
#include "net/net.h"
#include "server/edict.h"
#include "server/pr_builtins_table.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/sv_spawn.h"

namespace {

// Game fields of its own, so that the test does not lean on the names of the system fields.
const char* const kSaveProgram = R"(
void setposition(entity e, vector o) = #2;
string precache_model(string s) = #20;
.string tag;
.float level;
.vector spot;
.entity buddy;
.void() act;
float restores;
float counter;
string motto;
entity chosen;
void widget_act() { counter = counter + 1; }
void widget() {
    acting_edict.level = acting_edict.level + 1;
    acting_edict.act = widget_act;
    acting_edict.solid_kind = 1;  // a trigger: only solid edicts go into the world's lists
    chosen = acting_edict;
    setposition(acting_edict, acting_edict.spot);  // links it into the world
}
void worldspawn() { motto = "hello"; precache_model("progs/player.mdl"); }
void info_player_start() {}
void RestoreGame() { restores = restores + 1; }
void entry_frame_start() {}
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() {}
void entry_client_connect() {}
void entry_client_spawn() {}
void entry_client_disconnect() {}
void entry_new_parms() {}
void entry_change_parms() {}
)";

// These blocks are appended to the map's entity text in SetUp. The spawn function adds one to
// "level", so the widgets start at 2, 1 and 8; the second leaves the key out and counts up from
// zero. The tags are what Widget() searches for later.
const char* const kWidgets = R"(
{
"classname" "widget"
"tag" "first"
"level" "1"
}
{
"classname" "widget"
"tag" "second"
}
{
"classname" "widget"
"tag" "third"
"level" "7"
}
)";

// A file that cannot be opened gives an empty string rather than an error. SaveRefusals relies on
// that to show that no file was written, and other tests check for text that is not empty.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held before, so the tests can reuse one name for several edited
// saves. Binary mode keeps the line ends exactly as given.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Index i holds line i + 1 of the file, since empty lines are kept; an unset or empty value still
// takes its place. A final line end adds no extra entry: "a\n\nb\n" gives three lines, the middle
// one empty.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

class SaveGameTest : public LevelEnv {
protected:
    // The base class comes first because the file helpers work in the directories it prepares. The
    // network must be up before the hunk mark is taken, and the map, program and player model must
    // be on disk before a test spawns the level.
    void SetUp() override {
        LevelEnv::SetUp();
        // The loopback driver only: a load connects the local client to its new level.
        static const char* words[] = {"", "-noudp", "-ip", "127.0.0.1"};
        // The array is static, so the argument pointers stay valid after SetUp has returned.
        COM_SetArgs(4, words);
        NET_Init();
        host_level_mark = Hunk_CurrentLowMark();  // the sockets outlive every level
        WriteMap("maps/test.bsp", mapc::box_room_description() + kWidgets);
        WriteProgram(kSaveProgram);
        WritePlayerModel();
    }
    // Undoes SetUp in reverse: the client lets go of its connection while the network still runs,
    // then the network stops, and the base class goes last. The client's fields are cleared by
    // hand so that the next test does not start with a connection left over from a load.
    void TearDown() override {
        CL_DropConnection();
        NET_Terminate();
        client_static.connection = nullptr;
        client_static.state = ca_disconnected;
        memset(&client_state, 0, sizeof client_state);
        LevelEnv::TearDown();
    }

    std::string SavePath(const std::string& name) { return (models_test::GameDir() / name).string(); }
    // The command registry may still hold placeholders under these names, so the
    // line is split and handed to the handler directly.
    void Run(const std::string& line, int source = kCmdSourceLocal) {
        // The source has to be set before the handler runs, because a line from a client must be
        // ignored without a word. The handlers read their arguments from the line split here, so
        // any first word but "save" goes to the load handler.
        CommandSource = source;
        Cmd_SplitLine(line.c_str());
        try {
            if (!strcmp(Cmd_Arg(0), "save")) Host_SaveToFile_f();
            else Host_LoadFromFile_f();
        } catch (const HostAbort&) {
            // A game error unwinds past the interpreter's own calls, so its stacks are reset
            // before anything else runs program code. The error counts as a test failure, because
            // a refusal is expected to print its message and return normally.
            PR_ResetStacks();
            ADD_FAILURE() << line << " ended in a game error\n" << Output();
        }
    }
    // Looks only at output since mark_. PlayALittle and the loops over cases move the mark
    // forward, so a message printed by an earlier step cannot satisfy a later check.
    bool Printed(const std::string& text) { return models_test::Printed(mark_, text); }

    // Returns the first used edict whose tag matches, or null. The search starts at 1 to pass over
    // the world, skips freed edicts, and tests the string number before it is turned into a
    // pointer. Found pointers go stale once a load has spawned the level again, so callers search
    // again afterwards.
    edict* Widget(const char* tag) {
        int ofs = Field("tag");
        for (int i = 1; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            if (!e->free && PR_IsValidString(E_INT(e, ofs)) && !strcmp(PR_GetString(E_INT(e, ofs)), tag)) return e;
        }
        return nullptr;
    }
    // Gives the field's offset in the running program. A missing name is recorded as a failure and
    // yields 0, which lets the test go on to report more.
    int Field(const char* name) {
        const ProgsDef* d = ED_FieldDefByName(name);
        EXPECT_NE(d, nullptr) << name;
        return d ? d->ofs : 0;
    }

    // A level that differs from the map's in every kind of value the text carries.
    void PlayALittle() {
        // A failed assertion here returns from this helper only; the test that called it carries
        // on and fails at its own checks.
        ASSERT_TRUE(Spawn("test")) << Output();
        edict* player = EDICT_NUM(1);
        ED_ParseKeyValue(ED_Fields(player), ED_FieldDefByName("classname"), "player");
        // The player must be alive for the save to be accepted; SaveRefusals sets this field to 0
        // to get the dead player message.
        E_FLOAT(player, FLD_hit_points) = 100;
        float* at = E_VECTOR(player, FLD_position);
        // These numbers have short exact binary forms, so their text with six decimals reads back
        // as the same float and the tests can compare with EXPECT_EQ. The same holds for the other
        // fractions set in this function.
        at[0] = 10.5f, at[1] = -20.25f, at[2] = 30;
        E_FLOAT(player, FLD_solid_kind) = 3;
        // Position and solid kind were written straight into the fields, so the edict must be
        // linked again for the world's lists to agree with them.
        SV_RelinkEdict(player, 0);
        svs.clients[0].active = 1;
        // Gives each slot a different value: -4, -2.5, -1 and so on. A parameter that was lost,
        // repeated or shifted by one would show up after the load.
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) svs.clients[0].spawn_parms[i] = 1.5f * float(i) - 4;

        edict* first = Widget("first");
        edict* second = Widget("second");
        edict* third = Widget("third");
        ASSERT_TRUE(first && second && third);
        E_FLOAT(first, Field("level")) = 42;
        float* spot = E_VECTOR(first, Field("spot"));
        spot[0] = 1.5f, spot[1] = 2.25f, spot[2] = -3;
        // The reference is stored in the program's own form, but the save writes it as the edict
        // number; the damage test looks for "buddy" "1".
        E_INT(first, Field("buddy")) = EDICT_TO_PROG(player);
        // A brace, a line end and a backslash inside a string value.
        ED_ParseKeyValue(ED_Fields(first), ED_FieldDefByName("tag"), "fi}rst\\nline \\\\ end");
        E_INT(second, FLD_think) = PR_SELF_CALL;
        // A freed edict has to come back as free, without shifting the numbers of the others.
        // Snapshot records that state for each index.
        ED_Release(third);

        G_FLOAT(ED_GlobalDefByName("counter")->ofs) = 9;
        ED_ParseKeyValue(pr_globals, ED_GlobalDefByName("motto"), "changed words");
        // Three awkward styles for a format with one value per line: a plain one, an empty one
        // that still needs its line, and one with a blank inside that must not be cut there. The
        // styles left unset are saved as "m".
        sv.lightstyles[0] = "abcz";
        sv.lightstyles[5] = "";
        sv.lightstyles[7] = "a b";
        sv.time = 12.25;
        sv_current_skill = 2;
        mark_ = models_test::Mark();
    }

    // Every edict's fields and every saved global in their save texts.
    std::vector<std::string> Snapshot() {
        std::vector<std::string> out;
        // The count goes in first, then a line per edict, then the globals. Two snapshots taken
        // before and after a load can therefore be compared entry by entry, and a mismatch names
        // the edict and field.
        out.push_back("edicts " + std::to_string(sv.num_edicts));
        for (int i = 0; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            out.push_back("edict " + std::to_string(i) + (e->free ? " free" : " used"));
            // What a freed edict's fields still contain is not part of the level's state, so only
            // the fact that it is free is recorded.
            if (e->free) continue;
            for (int f = 1; f < pr_numfielddefs; f++) {
                const ProgsDef* d = &pr_fielddefs[f];
                const char* name = pr_strings + d->s_name;
                // The world bounds are recomputed when a load links the edict in.
                if (ED_IsComponentName(name) || d->ofs == FLD_world_min || d->ofs == FLD_world_max) continue;
                out.push_back(std::to_string(i) + "." + name + "=" + PR_FormatValueRaw(d->type, &ED_Fields(e)[d->ofs]));
            }
        }
        for (int g = 0; g < pr_numglobaldefs; g++) {
            const ProgsDef* d = &pr_globaldefs[g];
            // The save flag shares the word with the type, so it is masked off before the type is
            // compared. Only flagged globals of type string, float or entity enter the snapshot; a
            // vector or function global is passed over.
            int type = d->type & ~DEF_SAVEGLOBAL;
            if (!(d->type & DEF_SAVEGLOBAL) || (type != ev_string && type != ev_float && type != ev_entity)) continue;
            std::string name = pr_strings + d->s_name;
            if (name == "restores") continue;  // RestoreGame counts the loads
            out.push_back(name + "=" + PR_FormatValueRaw(d->type, &pr_globals[d->ofs]));
        }
        return out;
    }
};

// Takes a snapshot, saves, checks the layout of the text, spoils the running level, loads, and
// compares a second snapshot with the first. The snapshot covers fields and globals; time, skill,
// client state, spawn parameters and light styles are checked one by one.
TEST_F(SaveGameTest, SaveThenLoadBringsTheLevelBack) {
    PlayALittle();
    std::vector<std::string> before = Snapshot();
    Run("save slot1");
    ASSERT_TRUE(Printed("done.")) << Output();
    EXPECT_TRUE(Printed("Num edicts " + std::to_string(sv.num_edicts)));

    std::vector<std::string> lines = Lines(ReadText(SavePath("slot1.sav")));
    // Stops the test here if the file is too short, since the checks below index up to 276. The
    // light styles begin at index 21, so style 5 is at 26 and style 7 at 28; the first brace block
    // opens at 276.
    ASSERT_GT(lines.size(), 276u);
    EXPECT_EQ(lines[0], "5");
    EXPECT_EQ(lines[2], "-4.000000");  // the first spawn parameter
    EXPECT_EQ(lines[18], "2");         // skill
    EXPECT_EQ(lines[19], "test");
    EXPECT_EQ(lines[20], "12.250000");
    EXPECT_EQ(lines[21], "abcz");
    EXPECT_EQ(lines[22], "m");  // never set
    EXPECT_EQ(lines[26], "");
    EXPECT_EQ(lines[28], "a b");
    EXPECT_EQ(lines[276], "{");

    // Change everything, then go back.
    edict* player = EDICT_NUM(1);
    E_VECTOR(player, FLD_position)[0] = 999;
    E_FLOAT(Widget("second"), Field("level")) = -1;
    G_FLOAT(ED_GlobalDefByName("counter")->ofs) = 1000;
    sv.time = 99;
    sv_current_skill = 0;
    // The console variable is changed along with sv_current_skill, so the checks below prove that
    // the load sets both of them.
    Cvar_SetNumber("skill", 0);

    Run("load slot1");
    ASSERT_TRUE(sv.active) << Output();
    std::vector<std::string> after = Snapshot();
    // Must be an assertion: the loop below indexes both lists with the same i and would run past
    // the shorter one.
    ASSERT_EQ(after.size(), before.size()) << Output();
    for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i], before[i]);
    EXPECT_NEAR(sv.time, 12.25, 1e-9);
    // A finished load leaves the level paused and marked as loaded. The damage test expects 0 for
    // both after a refusal, so the pair tells the two outcomes apart.
    EXPECT_EQ(sv.paused, 1);
    EXPECT_EQ(sv.loadgame, 1);
    EXPECT_EQ(sv_current_skill, 2);
    EXPECT_EQ(skill.value, 2);
    EXPECT_EQ(GlobalFloat("restores"), 1);
    EXPECT_EQ(client_static.state, ca_connected);  // the local client joins the loaded level
    EXPECT_EQ(client_static.signon, 0);

    // Fetched again because the load spawned the level anew; the pointer taken before it may refer
    // to the old edict array.
    player = EDICT_NUM(1);
    EXPECT_EQ(E_VECTOR(player, FLD_position)[0], 10.5f);
    EXPECT_EQ(E_VECTOR(player, FLD_position)[1], -20.25f);
    EXPECT_NE(player->area_link.prev, nullptr);  // linked into the world again
    EXPECT_EQ(svs.clients[0].edict, player);
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) EXPECT_EQ(svs.clients[0].spawn_parms[i], 1.5f * float(i) - 4);

    // The escapes typed in PlayALittle were turned into a real line end and a single backslash
    // when the key was parsed. Finding this exact tag shows that saving escaped them again and
    // that the brace inside the quotes did not end the block.
    edict* first = Widget("fi}rst\nline \\ end");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(E_FLOAT(first, Field("level")), 42);
    EXPECT_EQ(E_INT(first, Field("buddy")), EDICT_TO_PROG(player));
    EXPECT_EQ(E_INT(Widget("second"), FLD_think), PR_SELF_CALL);

    EXPECT_STREQ(sv.lightstyles[0], "abcz");
    EXPECT_STREQ(sv.lightstyles[1], "m");
    EXPECT_STREQ(sv.lightstyles[5], "");
    EXPECT_STREQ(sv.lightstyles[7], "a b");
}

// A bare name gets ".sav" added, while a name with an extension is used as it is, by both
// commands. The load message has to show the name that was really opened.
TEST_F(SaveGameTest, SaveNamesKeepTheirExtension) {
    PlayALittle();
    Run("save plain");
    Run("save other.dat");
    EXPECT_FALSE(ReadText(SavePath("plain.sav")).empty());
    EXPECT_FALSE(ReadText(SavePath("other.dat")).empty());
    Run("load other.dat");
    EXPECT_TRUE(Printed("other.dat...")) << Output();
    EXPECT_EQ(sv.loadgame, 1);
}

TEST_F(SaveGameTest, CommentHoldsNameAndKillsWithoutBlanks) {
    // The comment is 39 characters with the kill counts written over it from column 22. In the
    // third case the name's first 22 characters stay, 13 characters of counts cover columns 22 to
    // 34, and the name shows again as "ine_". In the last case the long counts are cut at the end,
    // leaving "/765" of 7654321.
    struct Case {
        const char* level;
        int killed, total;
        const char* comment;
    } cases[] = {
        {"The Big Hall", 5, 67, "The_Big_Hall__________kills:__5/_67____"},
        {"Two\nlines\tand tab", 0, 0, "Two_lines_and_tab_____kills:__0/__0____"},
        {"A name far longer than the thirty-nine characters", 123, 456, "A_name_far_longer_thankills:123/456ine_"},
        {"", 1234567, 7654321, "______________________kills:1234567/765"},
    };
    for (const Case& c : cases) {
        memset(&client_state, 0, sizeof client_state);
        snprintf(client_state.levelname, sizeof client_state.levelname, "%s", c.level);
        client_state.stats[STAT_MONSTERS] = c.killed;
        client_state.stats[STAT_TOTALMONSTERS] = c.total;
        char comment[SAVEGAME_COMMENT_LENGTH + 1];
        Host_BuildSaveComment(comment);
        EXPECT_EQ(strlen(comment), 39u) << c.level;
        EXPECT_STREQ(comment, c.comment) << c.level;
    }
}

// The first refusal needs no level running, so it comes before PlayALittle. After that each case
// puts one obstacle in the way of a level that could otherwise be saved.
TEST_F(SaveGameTest, SaveRefusals) {
    Run("save nothing");
    EXPECT_TRUE(Printed("Not playing a local game.")) << Output();

    PlayALittle();
    struct Case {
        const char* line;
        const char* message;
        void (*arrange)();
    } cases[] = {
        {"save x", "Can't save in intermission.", [] { client_state.intermission = 1; }},
        {"save x", "Can't save multiplayer games.", [] { svs.maxclients = 2; }},
        {"save", "save <savename> : save a game", [] {}},
        {"save a b", "save <savename> : save a game", [] {}},
        {"save ../x", "Relative pathnames are not allowed.", [] {}},
        {"save /tmp/x", "save: refused file name \"/tmp/x\"", [] {}},
        {"save x", "Can't savegame with a dead player", [] { E_FLOAT(EDICT_NUM(1), FLD_hit_points) = 0; }},
        {"save nodir/x", "ERROR: couldn't open.", [] {}},
    };
    for (const Case& c : cases) {
        // Kept from before arrange() runs, because one case changes it. The three resets after the
        // checks let the next case meet only its own obstacle.
        int maxclients = svs.maxclients;
        c.arrange();
        mark_ = models_test::Mark();
        Run(c.line);
        EXPECT_TRUE(Printed(c.message)) << c.line << "\n" << Output();
        EXPECT_FALSE(Printed("done.")) << c.line;
        client_state.intermission = 0;
        svs.maxclients = maxclients;
        E_FLOAT(EDICT_NUM(1), FLD_hit_points) = 100;
    }
    // None of the refused lines naming x may have left a file behind, not even an empty start of
    // one that ReadText would return as text.
    EXPECT_TRUE(ReadText(SavePath("x.sav")).empty());

    // From a client's string command nothing happens at all.
    mark_ = models_test::Mark();
    Run("save y", kCmdSourceClient);
    Run("load y", kCmdSourceClient);
    EXPECT_FALSE(Printed("Saving")) << Output();
    EXPECT_FALSE(Printed("Loading")) << Output();
}

TEST_F(SaveGameTest, SkillReadsAsItsWholePart) {
    PlayALittle();
    Run("save s");
    std::vector<std::string> lines = Lines(ReadText(SavePath("s.sav")));
    ASSERT_GT(lines.size(), 276u) << Output();
    // The expected values fit adding 0.1 before the fraction is cut: 1.95 becomes 2.05 and reads
    // as 2, while 0.85 becomes 0.95 and reads as 0. Rounding to the nearest whole number would
    // turn the last one into 1.
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"1.95", 2}, {"0.85", 0}};
    for (auto [text, want] : cases) {
        lines[18] = text;
        std::string joined;
        for (const std::string& l : lines) joined += l + "\n";
        WriteText(SavePath("s.sav"), joined);
        Run("load s");
        EXPECT_EQ(sv_current_skill, want) << text;
        EXPECT_EQ(skill.value, float(want)) << text;
    }
}

// Edits of a good save text: each is refused before the running level is touched.
struct Damage {
    const char* what;
    // Takes the text of a valid save and returns the damaged one. The entries are lambdas without
    // captures, so they convert to this plain function pointer and the table can be constant.
    std::string (*edit)(const std::string& good);
    // A part of the console output that must appear, which proves that the file was refused for
    // the intended reason and not by some earlier check.
    const char* message;
};

std::string ReplaceLine(const std::string& text, int index, const std::string& line) {
    std::vector<std::string> lines = Lines(text);
    lines[size_t(index)] = line;
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// When the wanted text is absent the input comes back unchanged. The damage loop asserts that each
// edited text differs from the good one, so an edit that found nothing cannot pass unnoticed.
std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to) {
    std::string out = text;
    size_t at = out.find(from);
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

const Damage kDamages[] = {
    {"old version", [](const std::string& t) { return ReplaceLine(t, 0, "4"); }, "Savegame is version 4, not 5"},
    {"no version", [](const std::string& t) { return ReplaceLine(t, 0, "five"); }, "line 1 holds no version"},
    {"empty file", [](const std::string&) { return std::string(); }, "ends at line 1"},
    {"cut in header", [](const std::string& t) { return t.substr(0, t.find("abcz")); }, "inside the header"},
    {"parm not a number", [](const std::string& t) { return ReplaceLine(t, 4, "x1"); }, "line 5 is not a number"},
    {"time not finite", [](const std::string& t) { return ReplaceLine(t, 20, "inf"); }, "the time on line 21"},
    {"map outside the game", [](const std::string& t) { return ReplaceLine(t, 19, "../../secret"); },
     "load: refused file name \"../../secret\""},
    {"absolute map", [](const std::string& t) { return ReplaceLine(t, 19, "/etc/secret"); },
     "load: refused file name \"/etc/secret\""},
    {"map name too long", [](const std::string& t) { return ReplaceLine(t, 19, std::string(80, 'm')); },
     "bad map name"},
    {"cut inside a block", [](const std::string& t) { return t.substr(0, t.rfind('}')); }, "has no closing brace"},
    {"stray closing brace", [](const std::string& t) { return t + "}\n"; }, "First token isn't a brace"},
    {"brace for a value", [](const std::string& t) { return ReplaceFirst(t, "\"level\" \"42.000000\"", "\"level\" }"); },
     "ends where a value should be"},
    {"long word", [](const std::string& t) { return ReplaceFirst(t, "\"42.000000\"", "\"" + std::string(3000, '4') + "\""); },
     "a word that is too long"},
    {"oversize block",
     [](const std::string& t) {
         // Each pair is 12 characters long, so the loop stops after 3334 of them at 40008
         // characters. The pairs are valid in themselves; only the size of the block is at fault.
         std::string pairs;
         while (pairs.size() < 40000) pairs += "\"level\" \"1\"\n";
         return ReplaceFirst(t, "\"level\" \"42.000000\"", pairs + "\"level\" \"42\"");
     },
     "Loadgame buffer overflow"},
    {"more edicts than exist",
     [](const std::string& t) {
         // One more empty block than the limit, so the count is too high whatever number of edicts
         // the good save already holds.
         std::string out = t;
         for (int i = 0; i < MAX_EDICTS + 1; i++) out += "{\n}\n";
         return out;
     },
     "more than 2048 edicts"},
    {"no player edict",
     [](const std::string& t) {
         // The first "{" on a line of its own opens the globals block, and the next "}" at a line
         // end closes it; adding 2 steps past that line. Everything after it is replaced by a
         // single empty block, which leaves the world but no player.
         size_t globals_end = t.find("}\n", t.find("\n{\n")) + 2;
         return t.substr(0, globals_end) + "{\n}\n";
     },
     "fewer than the world and its players"},
    {"unknown field", [](const std::string& t) { return ReplaceFirst(t, "\"level\" \"42", "\"bogus\" \"42"); },
     "has no edict"},
    {"unknown global", [](const std::string& t) { return ReplaceFirst(t, "\"counter\"", "\"no_such_global\""); },
     "has no global \"no_such_global\""},
    {"edict out of range", [](const std::string& t) { return ReplaceFirst(t, "\"buddy\" \"1\"", "\"buddy\" \"3000\""); },
     "refers to edict 3000"},
    {"unknown function", [](const std::string& t) { return ReplaceFirst(t, "\"widget_act\"", "\"no_such_function\""); },
     "names no function \"no_such_function\""},
};

// Each damaged text is loaded over the same running level, and after each refusal that level must
// be the same array with the same contents. Since no load succeeds, the cases need no spawn
// between them.
TEST_F(SaveGameTest, DamagedFilesLeaveTheRunningLevelAlone) {
    PlayALittle();
    Run("save good");
    const std::string good = ReadText(SavePath("good.sav"));
    // The edits search for these exact texts. Checking them first gives a clear failure with the
    // whole save printed if the format of the values changes.
    ASSERT_NE(good.find("\"level\" \"42.000000\""), std::string::npos) << good;
    ASSERT_NE(good.find("\"buddy\" \"1\""), std::string::npos);
    ASSERT_NE(good.find("\"act\" \"widget_act\""), std::string::npos);
    ASSERT_NE(good.find("\"counter\""), std::string::npos);

    // Without this the running level would equal the saved one, and a load that had wrongly taken
    // effect in part could leave the snapshot looking unchanged.
    E_FLOAT(Widget("second"), Field("level")) = 555;  // differs from the save
    // The same pointer after a refusal, together with an equal snapshot, shows that the level was
    // neither spawned again nor written to.
    edict* edicts = sv.edicts;
    const std::vector<std::string> running = Snapshot();
    for (const Damage& d : kDamages) {
        std::string text = d.edit(good);
        ASSERT_NE(text, good) << d.what;
        WriteText(SavePath("bad.sav"), text);
        mark_ = models_test::Mark();
        Run("load bad");
        EXPECT_TRUE(Printed(d.message)) << d.what << "\n" << Output();
        EXPECT_EQ(sv.active, 1) << d.what;
        EXPECT_EQ(sv.edicts, edicts) << d.what;
        EXPECT_EQ(sv.loadgame, 0) << d.what;
        EXPECT_EQ(sv.paused, 0) << d.what;
        EXPECT_EQ(sv.time, 12.25) << d.what;
        EXPECT_EQ(Snapshot(), running) << d.what;
    }

    struct Name {
        const char* line;
        const char* message;
    } names[] = {
        {"load", "load <savename> : load a game"},
        {"load ../good", "Relative pathnames are not allowed."},
        {"load /tmp/good", "load: refused file name \"/tmp/good\""},
        {"load missing", "ERROR: couldn't open."},
    };
    for (const Name& n : names) {
        mark_ = models_test::Mark();
        Run(n.line);
        EXPECT_TRUE(Printed(n.message)) << n.line << "\n" << Output();
        EXPECT_EQ(sv.edicts, edicts) << n.line;
        EXPECT_EQ(Snapshot(), running) << n.line;
    }
}

TEST_F(SaveGameTest, MissingMapEndsTheLoadWithTheServerDown) {
    PlayALittle();
    Run("save s");
    // The name is well formed, so the file passes the checks made up front and the running server
    // is already gone when the map turns out to be missing. Unlike the refusals above, this
    // failure therefore ends with no active level.
    WriteText(SavePath("s.sav"), ReplaceLine(ReadText(SavePath("s.sav")), 19, "nomap"));
    Run("load s");
    EXPECT_TRUE(Printed("Couldn't load map")) << Output();
    EXPECT_EQ(sv.active, 0);
}

// Without a running level nothing can be checked against a program before the
// spawn: the new level's own program refuses the file and the level goes down.
TEST_F(SaveGameTest, WithoutARunningLevelTheNewProgramChecks) {
    PlayALittle();
    Run("save s");
    // The same damage as the "unknown field" entry in the table, but with the server shut down
    // before the load, so it is found only after the new level has been spawned.
    WriteText(SavePath("s.sav"), ReplaceFirst(ReadText(SavePath("s.sav")), "\"level\" \"42", "\"bogus\" \"42"));
    Host_ShutdownServer(false);
    mark_ = models_test::Mark();
    Run("load s");
    EXPECT_TRUE(Printed("this game has no edict")) << Output();
    EXPECT_EQ(sv.active, 0);
}

// A save with fewer edicts than the fresh level spawned takes the rest out of the world.
TEST_F(SaveGameTest, EdictsBeyondTheSavedCountLeaveTheWorld) {
    PlayALittle();
    G_INT(ED_GlobalDefByName("chosen")->ofs) = 0;  // nothing may refer to the dropped edict
    Run("save s");
    std::string text = ReadText(SavePath("s.sav"));
    // Drop the last edict block (a widget spawned from the map).
    size_t last = text.rfind("{\n", text.size() - 3);
    // Keeps everything before the last opening brace, so the remaining blocks are whole and the
    // file is valid but describes one edict less.
    WriteText(SavePath("s.sav"), text.substr(0, last));
    int full = sv.num_edicts;
    Run("load s");
    ASSERT_TRUE(sv.active) << Output();
    EXPECT_EQ(sv.num_edicts, full - 1);
    EXPECT_NE(Widget("second")->area_link.prev, nullptr);  // widgets are linked at spawn and load
    // The number lies just past the new count, yet the slot had been filled when the map was
    // spawned for this load. It must be free and out of the world's lists, or collision tests
    // could still meet it.
    edict* gone = EDICT_NUM(full - 1);
    EXPECT_EQ(gone->free, 1);
    EXPECT_EQ(gone->area_link.prev, nullptr);
}

}  // namespace

namespace {

// A builtin is a plain function pointer and can carry no state, so the count lives in a global
// that the test sets to 0 before the physics run.
int g_builtin_runs;
void CountBuiltinRun() { g_builtin_runs++; }

// A saved think may name a builtin (the program can store one); after the load the
// physics runs the builtin as a call instead of reading statements before the code.
TEST_F(SaveGameTest, SavedThinkNamingABuiltinRunsTheBuiltin) {
    PlayALittle();
    Run("save s");
    std::string text = ReadText(SavePath("s.sav"));
    // The think is added to the first widget's block and due at 12.3. The saved time is 12.25 and
    // the tick below is 0.1, so it falls within the first physics step, which ends at 12.35.
    std::string edited = ReplaceFirst(text, "\"level\" \"42.000000\"",
                                      "\"level\" \"42.000000\"\n\"think\" \"precache_model\"\n\"think_time\" \"12.3\"");
    ASSERT_NE(edited, text);
    WriteText(SavePath("s.sav"), edited);
    Run("load s");
    ASSERT_TRUE(sv.active) << Output();
    edict* first = Widget("fi}rst\nline \\ end");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(E_INT(first, FLD_think), ED_FunctionByName("precache_model") - pr_functions);

    // Number 20 is the one the program declares for precache_model. The table entry is swapped for
    // the counter and put back after the catch block, so it is restored even when the physics ends
    // in a game error.
    builtin_t saved = pr_builtins[20];
    pr_builtins[20] = CountBuiltinRun;
    g_builtin_runs = 0;
    host_tick_seconds = 0.1;
    bool clean = true;
    try {
        SV_Physics();
    } catch (const HostAbort&) {
        PR_ResetStacks();
        clean = false;
    }
    pr_builtins[20] = saved;
    EXPECT_TRUE(clean) << Output();
    // Exactly one run: the think was carried out as a builtin call and was not repeated in the
    // same step.
    EXPECT_EQ(g_builtin_runs, 1);
}

// A program may declare a value of another type over a function field the engine runs;
// a save that would leave a number there is refused before the running level is touched.
TEST_F(SaveGameTest, ValuesOverFunctionFieldsAreRefused) {
    PlayALittle();
    Run("save s");
    // The program's float "level" now lies over the think word, as a hand-made program may have it.
    ProgsDef* level = const_cast<ProgsDef*>(ED_FieldDefByName("level"));
    ASSERT_NE(level, nullptr);
    // Kept so that the definition can be put back before the checks. The save was written with the
    // true offset, so only the load sees the float lying over the think word.
    const uint16_t ofs = level->ofs;
    level->ofs = FLD_think;
    edict* edicts = sv.edicts;
    mark_ = models_test::Mark();
    Run("load s");
    level->ofs = ofs;
    EXPECT_TRUE(Printed("field \"level\" lies over a function field")) << Output();
    EXPECT_EQ(sv.active, 1);
    EXPECT_EQ(sv.edicts, edicts);
    EXPECT_EQ(sv.time, 12.25);
}

}  // namespace
