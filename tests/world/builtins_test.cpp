// Builtins through compiled programs: numbers and vectors, extension queries,
// edicts and chains, precaching, message destinations, the level change (which
// must not be able to add a command), traces and dropping to the ground,
// trigger touches that free other triggers, and the table's error entries.
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/cvar.h"
#include "host/host.h"
#include "server/pr_builtins.h"
#include "server/protocol.h"
#include "server/sv_move.h"
#include "world_env.h"

namespace {

// Setup puts this in front of every test program. Each number binds a name to a slot of the
// engine's builtin table, so a test can call the builtin by name and must not declare that name
// again. Numbers 5 and 440 are there to reach the error entries.
const char* kBuiltins = R"(
void makevectors(vector a) = #1;
void setorigin(entity e, vector o) = #2;
void setmodel(entity e, string m) = #3;
void setsize(entity e, vector lo, vector hi) = #4;
void unimplemented5() = #5;
void sound(entity e, float chan, string samp, float vol, float atten) = #8;
float random() = #7;
vector normalize(vector v) = #9;
float vlen(vector v) = #12;
float vectoyaw(vector v) = #13;
entity spawn() = #14;
void remove(entity e) = #15;
void traceline(vector a, vector b, float nomonsters, entity skip) = #16;
entity checkclient() = #17;
entity find(entity start, .string fld, string match) = #18;
string precache_sound(string s) = #19;
string precache_model(string s) = #20;
entity findradius(vector org, float rad) = #22;
void stuffcmd(entity client, string s) = #21;
void sprint(entity client, string s, ...) = #24;
void dprint(string s, ...) = #25;
string ftos(float f) = #26;
string vtos(vector v) = #27;
float walkmove(float yaw, float dist) = #32;
float droptofloor() = #34;
void lightstyle(float style, string value) = #35;
float rint(float v) = #36;
float floor(float v) = #37;
float ceil(float v) = #38;
float checkbottom(entity e) = #40;
float pointcontents(vector v) = #41;
float fabs(float f) = #43;
vector aim(entity e, float speed) = #44;
float cvar(string s) = #45;
entity nextent(entity e) = #47;
vector vectoangles(vector v) = #51;
void WriteByte(float to, float f) = #52;
void WriteString(float to, string s) = #58;
void makestatic(entity e) = #69;
void changelevel(string s) = #70;
void cvar_set(string var, string val) = #72;
void ambientsound(vector pos, string samp, float vol, float atten) = #74;
void setspawnparms(entity e) = #78;
void registercommand(string name) = #173;
string cvar_string(string s) = #97;
float checkextension(string s) = #99;
float anglemod(float a) = #102;
void bad440() = #440;
)";

class BuiltinsTest : public WorldEnv {
protected:
    // The order is map, program, server, and the first failure ends it, so the ASSERT_TRUE around
    // each call stops the test. One client slot makes edict 1 the client, which is why programs
    // reach it with nextent(world).
    bool Setup(const std::string& program) {
        if (!LoadMap(WorldRoom())) return false;
        if (!LoadProgram(std::string(kBuiltins) + program)) return false;
        MakeServer(1);
        return true;
    }
    // Reads the global as it stands at the time of the call, so call it again after a Run that
    // assigns it. A global holding 0 gives the world edict. The check is an EXPECT because the
    // function returns a value, and an unknown name yields null.
    edict* Edict(const std::string& global) {
        const ProgsDef* d = ED_GlobalDefByName(global.c_str());
        EXPECT_NE(d, nullptr);
        return d ? PROG_TO_EDICT(G_INT(d->ofs)) : nullptr;
    }
};

TEST_F(BuiltinsTest, NumbersAndVectors) {
    ASSERT_TRUE(Setup(R"(
float y1, y2, y3, r1, r2, r3, f1, c1, ab, len, w1, w2;
vector a1, a2, n1, n2;
string s1, s2, s3;
void numbers() {
    y1 = vectoyaw('0 0 5'); y2 = vectoyaw('0 -1 0'); y3 = vectoyaw('-1 -0.001 0');
    s1 = ftos(3); s2 = ftos(2.5); s3 = vtos('1 -2 30.25');
    r1 = rint(-2.5); r2 = rint(2.5); r3 = rint(0);
    a1 = vectoangles('0 0 -1'); a2 = vectoangles('1 1 0');
    f1 = floor(-1.5); c1 = ceil(1.2); ab = fabs(-3);
    len = vlen('3 4 0'); n1 = normalize('0 3 4'); n2 = normalize('0 0 0');
    w1 = anglemod(-90); w2 = anglemod(360);
}
)"));
    ASSERT_TRUE(Run("numbers"));
    // The yaw of '-1 -0.001 0' is about -179.94 degrees. It is cut toward zero to -179 and then
    // raised by 360 to 181. Halves round away from zero, so -2.5 gives -3, and a vector pointing
    // straight up has yaw 0.
    struct {
        const char* name;
        float want;
    } floats[] = {{"y1", 0}, {"y2", 270}, {"y3", 181}, {"r1", -3}, {"r2", 3}, {"r3", 0}, {"f1", -2},
                  {"c1", 2}, {"ab", 3}, {"len", 5}, {"w1", 270}, {"w2", 0}};
    for (auto& f : floats) EXPECT_NEAR(GlobalFloat(f.name), f.want, 1e-3) << f.name;
    EXPECT_EQ(GlobalString("s1"), "3");
    EXPECT_EQ(GlobalString("s2"), "2.500000");
    // Each number takes five places with one decimal, so 30.25 shows as 30.2. A whole float prints
    // without decimals in ftos, while 2.5 gets six.
    EXPECT_EQ(GlobalString("s3"), "'  1.0  -2.0  30.2'");
    const float* a1 = GlobalVector("a1");
    // Straight down is given as pitch 270, not -90: the angles are kept from 0 upward.
    EXPECT_EQ(a1[0], 270);
    EXPECT_EQ(a1[1], 0);
    const float* a2 = GlobalVector("a2");
    EXPECT_EQ(a2[0], 0);
    EXPECT_EQ(a2[1], 45);
    const float* n1 = GlobalVector("n1");
    EXPECT_NEAR(n1[1], 0.6, 1e-6);
    EXPECT_NEAR(n1[2], 0.8, 1e-6);
    const float* n2 = GlobalVector("n2");
    // A zero vector has no direction. It has to come back as zero and not as the result of a
    // division by its length.
    EXPECT_EQ(n2[0] + n2[1] + n2[2], 0);
}

TEST_F(BuiltinsTest, ExtensionsByPrefix) {
    ASSERT_TRUE(Setup(R"(
string q; float r;
void ask() { r = checkextension(q); }
)"));
    int count = 0;
    // The names sit in one string separated by blanks, so counting blanks catches a name lost or
    // run together with its neighbour.
    for (const char* p = pf_extension_names; *p; p++) count += *p == ' ';
    EXPECT_EQ(count, 78);
    // Case is ignored, and a query matches when it is the beginning of a listed name. DP_ENT is
    // therefore found, while a query with one letter too many, such as zov_sunx, is not.
    struct {
        const char* name;
        float want;
    } cases[] = {{"dp_ent_alpha", 1}, {"DP_ENT", 1}, {"ZOV_SUN", 1}, {"zov_sunx", 0},
                 {"DP_ENT_ALPHAS", 0}, {"NOPE", 0}, {"TW_SV_STEPCONTROL", 1}};
    const ProgsDef* q = ED_GlobalDefByName("q");
    ASSERT_NE(q, nullptr);
    for (auto& c : cases) {
        // A program string is an integer handle, so the global takes the registered handle and not
        // a pointer.
        G_INT(q->ofs) = PR_SetEngineString(c.name);
        ASSERT_TRUE(Run("ask"));
        EXPECT_EQ(GlobalFloat("r"), c.want) << c.name;
        EXPECT_NE(Output().find(std::string("Client check for extension: ") + c.name), std::string::npos);
    }
}

TEST_F(BuiltinsTest, EdictsChainsAndFind) {
    ASSERT_TRUE(Setup(R"(
entity a, b, c, found, again, chain, next1;
void make() {
    a = spawn(); b = spawn(); c = spawn();
    a.classname = "crate"; c.classname = "crate"; b.classname = "door";
    a.solid_kind = 2; b.solid_kind = 2; c.solid_kind = 0;
    setorigin(a, '0 0 10'); setorigin(b, '0 0 20'); setorigin(c, '0 0 30');
    found = find(world, classname, "crate");
    again = find(found, classname, "crate");
    chain = findradius('0 0 0', 100);
    remove(b);
    next1 = nextent(a);
}
void backwards() { setsize(a, '0 0 1', '0 0 0'); }
void removeworld() { remove(world); }
)"));
    ASSERT_TRUE(Run("make"));
    edict* a = Edict("a");
    edict* b = Edict("b");
    edict* c = Edict("c");
    // The search starts after the edict it is given. From the world it meets the first crate, and
    // from that crate it goes on to the third edict, passing the door.
    EXPECT_EQ(Edict("found"), a);
    EXPECT_EQ(Edict("again"), c);
    // Only solid edicts join the chain, the last found first.
    EXPECT_EQ(Edict("chain"), b);
    // The chain was built before b was removed. Freeing b left its link in place, so the list can
    // still be walked here: b, then a, then the world edict as the end mark.
    EXPECT_EQ(PROG_TO_EDICT(E_INT(b, FLD_chain_edict)), a);
    EXPECT_EQ(PROG_TO_EDICT(E_INT(a, FLD_chain_edict)), sv.edicts);
    EXPECT_TRUE(b->free);
    // nextent steps over the freed edict between a and c.
    EXPECT_EQ(Edict("next1"), c);
    std::string out;
    // The box has its top at z = 0 below its bottom at z = 1. The error ends this program only, so
    // the next Run can still use the same server.
    EXPECT_FALSE(Run("backwards", &out));
    EXPECT_NE(out.find("backwards mins/maxs"), std::string::npos);
    EXPECT_FALSE(Run("removeworld", &out));
    EXPECT_NE(out.find("Tries to remove world!"), std::string::npos);
    EXPECT_NE(out.find("SERVER ERROR"), std::string::npos);
}

TEST_F(BuiltinsTest, PrecacheListsAndModels) {
    ASSERT_TRUE(Setup(R"(
string name; string back;
entity e;
void snd() { back = precache_sound(name); }
void mdl() { back = precache_model(name); }
void usemodel() { e = spawn(); setmodel(e, name); }
)"));
    const ProgsDef* name = ED_GlobalDefByName("name");
    // Changes the name between runs, so one compiled function serves every case.
    auto set = [&](const char* s) { G_INT(name->ofs) = PR_SetEngineString(s); };
    set("misc/a.wav");
    ASSERT_TRUE(Run("snd"));
    // Asking twice for the same sound must reuse its slot. Slot 1 is the first to be filled, and
    // slot 2 has to remain empty.
    ASSERT_TRUE(Run("snd"));
    EXPECT_EQ(GlobalString("back"), "misc/a.wav");
    EXPECT_STREQ(sv.sound_precache[1], "misc/a.wav");
    EXPECT_EQ(sv.sound_precache[2], nullptr);
    char buf[32];
    std::string out;
    // Slot 1 is taken, so the names from 2 to MAX_SOUNDS - 1 fill the list exactly. The next new
    // name is the first that cannot fit.
    for (int i = 2; i < MAX_SOUNDS; i++) {
        snprintf(buf, sizeof buf, "s%d.wav", i);
        set(buf);
        ASSERT_TRUE(Run("snd"));
    }
    set("one/too/many.wav");
    EXPECT_FALSE(Run("snd", &out));
    EXPECT_NE(out.find("PF_precache_sound: overflow"), std::string::npos);
    set(" bad");
    // The name starts with a blank, which is refused before it can take a slot.
    EXPECT_FALSE(Run("mdl", &out));
    EXPECT_NE(out.find("Bad string"), std::string::npos);

    // The door's inline model is in the list: setmodel takes its bounds.
    set("*1");
    ASSERT_TRUE(Run("usemodel"));
    edict* e = Edict("e");
    EXPECT_EQ(E_FLOAT(e, FLD_model_slot), 2);
    EXPECT_FLOAT_EQ(E_VECTOR(e, FLD_box_max)[1], sv.models[2]->maxs[1]);
    set("progs/none.mdl");
    EXPECT_FALSE(Run("usemodel", &out));
    EXPECT_NE(out.find("no precache: progs/none.mdl"), std::string::npos);

    // Once the level runs, precaching is refused even for a listed name.
    sv.state = ss_active;
    set("misc/a.wav");
    // This name is already in the list and would need no new slot. The refusal therefore depends
    // on the server state alone.
    EXPECT_FALSE(Run("snd", &out));
    EXPECT_NE(out.find("Precache can only be done in spawn functions"), std::string::npos);
}

TEST_F(BuiltinsTest, MessageDestinations) {
    ASSERT_TRUE(Setup(R"(
float dest;
void write() { WriteByte(dest, 300); WriteString(dest, "hi"); }
void toclient() { message_edict = nextent(world); WriteByte(1, 7); }
)"));
    const ProgsDef* dest = ED_GlobalDefByName("dest");
    struct {
        float d;
        sizebuf* buf;
    } ok[] = {{0, &sv.datagram}, {2, &sv.reliable_datagram}, {3, &sv.signon}};
    for (auto& c : ok) {
        G_FLOAT(dest->ofs) = c.d;
        // The signon buffer may already hold data, so the check is on growth: one byte for 300 cut
        // to 44, and three for "hi" with its terminator.
        int before = c.buf->cursize;
        ASSERT_TRUE(Run("write"));
        ASSERT_EQ(c.buf->cursize, before + 4);
        EXPECT_EQ(c.buf->data[before], 300 & 255);
        EXPECT_EQ(memcmp(c.buf->data + before + 1, "hi", 3), 0);
    }
    std::string out;
    // Destination 1 sends to the client in message_edict. The program has not set that global yet,
    // so it still names the world.
    G_FLOAT(dest->ofs) = 1;  // message_edict is the world
    EXPECT_FALSE(Run("write", &out));
    EXPECT_NE(out.find("WriteDest: not a client"), std::string::npos);
    G_FLOAT(dest->ofs) = 4;
    EXPECT_FALSE(Run("write", &out));
    EXPECT_NE(out.find("WriteDest: bad destination"), std::string::npos);
    ASSERT_TRUE(Run("toclient"));
    // toclient points message_edict at edict 1 first, so its single byte lands in that client's
    // own buffer.
    EXPECT_EQ(svs.clients[0].message.cursize, 1);
}

std::string g_level_arg;
// Globals, because the command handlers are lambdas without captures and have nowhere else to
// leave their results.
int g_level_calls, g_evil_calls;

TEST_F(BuiltinsTest, LevelChangeCannotAddCommands) {
    ASSERT_TRUE(Setup(R"(
string name;
void change() { changelevel(name); }
)"));
    g_level_arg.clear();
    g_level_calls = g_evil_calls = 0;
    // Takes the place of a real level change and records the argument as the command parser
    // delivers it.
    Cmd_AddCommand("changelevel", [] {
        g_level_calls++;
        g_level_arg = Cmd_Arg(1);
    });
    Cmd_AddCommand("evil", [] { g_evil_calls++; });
    const ProgsDef* name = ED_GlobalDefByName("name");

    G_INT(name->ofs) = PR_SetEngineString("e1m1;evil");
    ASSERT_TRUE(Run("change"));
    G_INT(name->ofs) = PR_SetEngineString("e1m2");  // a second change in one level is not queued
    ASSERT_TRUE(Run("change"));
    Cbuf_RunLines();
    // Only the first request was queued. The semicolon arrived inside the quoted argument, so it
    // was part of the level name and did not end the command.
    EXPECT_EQ(g_level_calls, 1);
    EXPECT_EQ(g_evil_calls, 0);
    EXPECT_EQ(g_level_arg, "e1m1;evil");

    // A quote or a line end cannot be carried inside quotes: refused, and the flag stays clear.
    svs.changelevel_issued = 0;
    // Put between quotes, the first quote of this name would close the argument and leave evil as
    // a command of its own.
    G_INT(name->ofs) = PR_SetEngineString("x\";evil;\"");
    ASSERT_TRUE(Run("change"));
    G_INT(name->ofs) = PR_SetEngineString("x\nevil");
    ASSERT_TRUE(Run("change"));
    Cbuf_RunLines();
    EXPECT_EQ(g_evil_calls, 0);
    EXPECT_EQ(g_level_calls, 1);
    EXPECT_EQ(svs.changelevel_issued, 0);
}

TEST_F(BuiltinsTest, VariablesAndLightStyles) {
    ASSERT_TRUE(Setup(R"(
float v; string s;
void vars() { cvar_set("world_test_var", "12.5"); v = cvar("world_test_var"); s = cvar_string("no_such_var"); }
void styles() { lightstyle(3, "abc"); }
void badstyle() { lightstyle(255, "abc"); }
)"));
    // The engine keeps the address of a registered variable, so it must outlive the test. The
    // assignment after it puts the value back to 0 if the test runs again in the same process.
    static cvar test_var = {"world_test_var", "0"};
    test_var = cvar{"world_test_var", "0"};
    Cvar_RegisterVariable(&test_var);
    ASSERT_TRUE(Run("vars"));
    EXPECT_EQ(GlobalFloat("v"), 12.5f);
    EXPECT_EQ(GlobalString("s"), "");

    // A style change is sent only to active clients of a running server, so both flags are needed
    // before the message can be seen.
    sv.active = 1;
    svs.clients[0].active = 1;
    ASSERT_TRUE(Run("styles"));
    EXPECT_STREQ(sv.lightstyles[3], "abc");
    const sizebuf& m = svs.clients[0].message;
    // One byte for the message type, one for the style number, and four for "abc" with its
    // terminator.
    ASSERT_EQ(m.cursize, 6);
    EXPECT_EQ(m.data[0], svc_lightstyle);
    EXPECT_EQ(m.data[1], 3);
    sv.active = 0;
    std::string out;
    EXPECT_FALSE(Run("badstyle", &out));
}

TEST_F(BuiltinsTest, TraceLineAndDropToGround) {
    ASSERT_TRUE(Setup(R"(
entity e; float r1, r2;
void trace() { traceline('0 0 100', '0 0 -100', 0, world); }
void drop() {
    e = spawn(); setsize(e, '-16 -16 -24', '16 16 32');
    setorigin(e, '0 0 100'); acting_edict = e; r1 = droptofloor();
    setorigin(e, '0 -128 500'); r2 = droptofloor();
}
void contents() { r1 = pointcontents('96 96 64'); r2 = pointcontents('-128 -128 32'); }
)"));
    ASSERT_TRUE(Run("trace"));
    // The line falls from 100 to -100 and stops 0.03125 above the floor at z = 0. That is 99.96875
    // of 200 units, a fraction of about 0.49984.
    EXPECT_NEAR(GlobalFloat("tr_fraction"), (100 - 0.03125) / 200, 1e-5);
    EXPECT_NEAR(GlobalVector("tr_end")[2], 0.03125, 1e-4);
    EXPECT_EQ(GlobalVector("tr_normal")[2], 1);
    EXPECT_EQ(GlobalFloat("tr_in_open"), 1);
    // Offset 0 is the world edict: the line hit the map itself and not an entity.
    EXPECT_EQ(G_INT(PG_tr_hit_edict), 0);

    ASSERT_TRUE(Run("drop"));
    // With its feet 24 below the origin, the box starts 76 above the floor, well within the
    // longest permitted drop of 256.
    EXPECT_EQ(GlobalFloat("r1"), 1);
    edict* e = Edict("e");
    // Dropped once from 100, then placed 500 up: a drop of more than 256 fails and stays put.
    EXPECT_EQ(GlobalFloat("r2"), 0);
    EXPECT_EQ(E_VECTOR(e, FLD_position)[2], 500);
    // Bit 512 marks standing on the ground. The first drop set it, and the failed second one does
    // not clear it.
    EXPECT_TRUE(int(E_FLOAT(e, FLD_edict_flags)) & 512);

    ASSERT_TRUE(Run("contents"));
    // The engine's contents value for solid is -2 and for water -3: the first point lies inside
    // the pillar, the second in the pool.
    EXPECT_EQ(GlobalFloat("r1"), -2);
    EXPECT_EQ(GlobalFloat("r2"), -3);
}

TEST_F(BuiltinsTest, TriggerTouchThatFreesAnotherTrigger) {
    ASSERT_TRUE(Setup(R"(
entity ta, tb, mover; float touched_a, touched_b;
void touch_a() { touched_a = touched_a + 1; remove(tb); }
void touch_b() { touched_b = touched_b + 1; }
void make() {
    ta = spawn(); ta.solid_kind = 1; ta.touch = touch_a; setsize(ta, '-10 -10 -10', '10 10 10'); setorigin(ta, '0 0 100');
    tb = spawn(); tb.solid_kind = 1; tb.touch = touch_b; setsize(tb, '-10 -10 -10', '10 10 10'); setorigin(tb, '0 0 100');
    mover = spawn(); mover.solid_kind = 3; setsize(mover, '-1 -1 -1', '1 1 1');
}
)"));
    ASSERT_TRUE(Run("make"));
    edict* mover = Edict("mover");
    // The position is written straight into the edict, so nothing is touched until SV_RelinkEdict
    // runs. Its argument 1 asks for triggers to be touched.
    Vec_Set(E_VECTOR(mover, FLD_position), 0, 0, 100);
    SV_RelinkEdict(mover, 1);
    EXPECT_EQ(GlobalFloat("touched_a"), 1);
    // Both triggers overlap the mover, but the touch of the first frees the second during the same
    // pass. The walk over the triggers must notice that and skip the freed one.
    EXPECT_EQ(GlobalFloat("touched_b"), 0);
    EXPECT_TRUE(Edict("tb")->free);

    // Boxes that only meet on a face touch: both linked boxes grow by 1, so the trigger's ends
    // at x = 11 and the mover's starts there when it stands at x = 13.
    Vec_Set(E_VECTOR(mover, FLD_position), 13, 0, 100);
    SV_RelinkEdict(mover, 1);
    EXPECT_EQ(GlobalFloat("touched_a"), 2);
    // Half a unit further out, the mover's grown box starts at 13.5 - 1 - 1 = 11.5. The trigger's
    // ends at 11, so they no longer meet.
    Vec_Set(E_VECTOR(mover, FLD_position), 13.5f, 0, 100);
    SV_RelinkEdict(mover, 1);
    EXPECT_EQ(GlobalFloat("touched_a"), 2);
}

TEST_F(BuiltinsTest, WalkStepAndFooting) {
    ASSERT_TRUE(Setup(R"(
entity m; float r1, r2, r3;
void make(vector org, float flags) {
    m = spawn(); setsize(m, '-16 -16 -24', '16 16 32'); setorigin(m, org); m.edict_flags = flags; acting_edict = m;
}
void floor_walk() { make('0 0 24', 512); r1 = checkbottom(m); r2 = walkmove(0, 10); }
void pillar_walk() { make('96 96 152', 512); r1 = checkbottom(m); r2 = walkmove(0, 40); }
void pillar_partial() { make('96 96 152', 512 | 1024); r2 = walkmove(0, 80); }
void hanging() { make('0 0 100', 0); r3 = walkmove(0, 10); }
void swim_out() { m = spawn(); setsize(m, '-8 -8 -8', '8 8 8'); setorigin(m, '-128 -128 40'); m.edict_flags = 2;
    acting_edict = m; r1 = walkmove(90, 10); m.speed_vector = '0 0 0'; }
)"));
    // Two steps of this height are 36 units, the figure that decides whether the pillar's edge
    // counts as a drop.
    sv_stepheight.value = 18;
    edict* m;
    ASSERT_TRUE(Run("floor_walk"));
    m = Edict("m");
    EXPECT_EQ(GlobalFloat("r1"), 1);
    EXPECT_EQ(GlobalFloat("r2"), 1);
    EXPECT_NEAR(E_VECTOR(m, FLD_position)[0], 10, 0.01);
    // The box starts with its feet exactly at z = 0. The step puts it down by a trace, which ends
    // 0.03125 above the floor.
    EXPECT_NEAR(E_VECTOR(m, FLD_position)[2], 24.03125, 0.01);

    // Off the pillar's top the drop is deeper than two stairs: no step.
    ASSERT_TRUE(Run("pillar_walk"));
    m = Edict("m");
    // All four corners rest on the pillar, whose top is at 152 - 24 = 128, so the footing is good
    // before the step is tried.
    EXPECT_EQ(GlobalFloat("r1"), 1);
    EXPECT_EQ(GlobalFloat("r2"), 0);
    EXPECT_EQ(E_VECTOR(m, FLD_position)[0], 96);
    // Partly over a drop already, a step with nothing underfoot walks off and loses the ground.
    ASSERT_TRUE(Run("pillar_partial"));
    m = Edict("m");
    EXPECT_EQ(GlobalFloat("r2"), 1);
    // 96 + 80 = 176: the whole distance is taken although there is no floor beneath, and the
    // ground bit is cleared so that the monster can fall.
    EXPECT_EQ(E_VECTOR(m, FLD_position)[0], 176);
    EXPECT_FALSE(int(E_FLOAT(m, FLD_edict_flags)) & 512);

    ASSERT_TRUE(Run("hanging"));
    EXPECT_EQ(GlobalFloat("r3"), 0);  // neither on ground, flying nor swimming

    // A swimmer at the surface does not step out of the pool onto dry land.
    ASSERT_TRUE(Run("swim_out"));
    EXPECT_EQ(GlobalFloat("r1"), 1);  // it moves along inside the water
    edict* sw = Edict("m");
    E_VECTOR(sw, FLD_position)[0] = -70;
    // The swimmer was moved by hand to just inside the pool's edge, so it has to be linked again.
    // The 0 leaves triggers alone.
    SV_RelinkEdict(sw, 0);
    const float out[3] = {20, 0, 0};
    // Twenty units along x would take it from -70 to -50, out of the water. A refused step must
    // leave the position untouched.
    EXPECT_EQ(SV_TryMonsterStep(sw, out, 0), 0);
    EXPECT_EQ(E_VECTOR(sw, FLD_position)[0], -70);
}

TEST_F(BuiltinsTest, SoundsInANetworkGame) {
    ASSERT_TRUE(Setup(R"(
entity e; float atten;
void play() { e = spawn(); setorigin(e, '8 16 24'); sound(e, 9, "misc/a.wav", 1, atten); }
)"));
    // One slot plays sounds directly, more than one writes them into the datagram. The end of this
    // test goes back to one slot to reach the other path.
    svs.maxclients = 2;  // more than one slot: a network game
    sv.sound_precache[1] = "misc/a.wav";
    const ProgsDef* atten = ED_GlobalDefByName("atten");
    G_FLOAT(atten->ofs) = 1;
    ASSERT_TRUE(Run("play"));
    const uint8_t* d = sv.datagram.data;
    // Message type, field mask, two bytes for entity and channel, one for the sound slot, and
    // three coordinates of two bytes each make 11.
    ASSERT_EQ(sv.datagram.cursize, 11);
    EXPECT_EQ(d[0], svc_sound);
    EXPECT_EQ(d[1], 0);  // volume 255 and attenuation 1 need no fields
    int ent = NUM_FOR_EDICT(Edict("e"));
    // The channel has the low three bits of this value, so 9 becomes 1, and the entity number sits
    // above them.
    EXPECT_EQ(d[2] | (d[3] << 8), ent * 8 + 1);  // channel 9 plays on channel 1
    EXPECT_EQ(d[4], 1);
    // Coordinates travel as whole eighths of a unit, low byte first, so x = 8 is sent as 64.
    EXPECT_EQ(d[5] | (d[6] << 8), 8 * 8);
    G_FLOAT(atten->ofs) = 5;
    std::string out;
    EXPECT_FALSE(Run("play", &out));
    // The prefix tells the paths apart: SV_ is the check before the network message, while S_
    // below belongs to the local sound call.
    EXPECT_NE(out.find("SV_StartSound: attenuation = 5.000000"), std::string::npos);
    svs.maxclients = 1;
    EXPECT_FALSE(Run("play", &out));
    EXPECT_NE(out.find("S_StartSound: attenuation = 5.000000"), std::string::npos);
}

TEST_F(BuiltinsTest, AimAndCheckClient) {
    ASSERT_TRUE(Setup(R"(
entity shooter, target, seen1, seen2; vector dir;
void make() {
    shooter = spawn(); setorigin(shooter, '-100 0 40');
    target = spawn(); target.solid_kind = 2; setsize(target, '-16 -16 -16', '16 16 16'); setorigin(target, '100 30 60');
    target.damage_mode = 2;
}
void aimit() { axis_forward = '1 0 0'; dir = aim(shooter, 1000); }
void check() { acting_edict = shooter; seen1 = checkclient(); seen2 = checkclient(); }
)"));
    ASSERT_TRUE(Run("make"));
    // sv_aim at 1000: no dot product reaches it and the straight line misses: straight ahead.
    sv_aim.value = 1000;
    ASSERT_TRUE(Run("aimit"));
    EXPECT_EQ(GlobalVector("dir")[0], 1);
    EXPECT_EQ(GlobalVector("dir")[1], 0);
    // A lower bound lets the target be chosen: the direction turns up toward it, not sideways.
    sv_aim.value = 0.9f;
    // The offset to the target is (200, 30, 20), within about ten degrees of straight ahead. The
    // sideways 30 is left out of the result, while the rise of 20 is kept.
    ASSERT_TRUE(Run("aimit"));
    const float* d = GlobalVector("dir");
    EXPECT_GT(d[0], 0.9f);
    EXPECT_NEAR(d[1], 0, 1e-6);
    EXPECT_GT(d[2], 0);

    // The client edict (number 1) in sight of the shooter is returned, twice from one pick.
    edict* client = EDICT_NUM(1);
    Vec_Set(E_VECTOR(client, FLD_position), 0, -128, 24);
    // Hit points are required: the last part of this test sets them to 0, and the same client is
    // then no longer returned.
    E_FLOAT(client, FLD_hit_points) = 100;
    // Puts the last pick far enough back for the first call to choose a client at once. The second
    // call comes too soon for a new pick and has to answer from the first.
    sv.lastchecktime = -10;
    ASSERT_TRUE(Run("check"));
    EXPECT_EQ(Edict("seen1"), client);
    EXPECT_EQ(Edict("seen2"), client);
    E_FLOAT(client, FLD_hit_points) = 0;
    ASSERT_TRUE(Run("check"));
    // The world edict is how a program is told that no client was found.
    EXPECT_EQ(Edict("seen1"), sv.edicts);
}

int g_stuffed;

TEST_F(BuiltinsTest, StaticsClientTextAndSpawnParameters) {
    ASSERT_TRUE(Setup(R"(
entity e;
void statics() {
    e = spawn(); e.model = "*1"; setorigin(e, '8 0 0'); makestatic(e);
    ambientsound('1 2 3', "misc/a.wav", 0.5, 2);
    ambientsound('1 2 3', "misc/none.wav", 1, 1);
}
void parms() { setspawnparms(nextent(world)); }
void badparms() { setspawnparms(world); }
void texts() { sprint(world, "x"); stuffcmd(nextent(world), "stuffed\n"); }
void badstuff() { stuffcmd(world, "stuffed\n"); }
)"));
    sv.sound_precache[1] = "misc/a.wav";
    ASSERT_TRUE(Run("statics"));
    EXPECT_TRUE(Edict("e")->free);
    const uint8_t* s = sv.signon.data;
    // The static takes 14 bytes and the ambient sound 10. The sound that was not precached adds
    // none, since it is reported on the console and the program goes on.
    ASSERT_EQ(sv.signon.cursize, 14 + 10);
    EXPECT_EQ(s[0], svc_spawnstatic);
    EXPECT_EQ(s[1], 2);
    EXPECT_EQ(s[14], svc_spawnstaticsound);
    EXPECT_EQ(s[21], 1);
    // The volume 0.5 * 255 = 127.5 is cut to 127, and the attenuation 2 is sent as 2 * 64 = 128.
    EXPECT_EQ(s[22], 127);
    EXPECT_EQ(s[23], 128);
    EXPECT_NE(Output().find("no precache: misc/none.wav"), std::string::npos);

    for (int i = 0; i < NUM_SPAWN_PARMS; i++) svs.clients[0].spawn_parms[i] = float(i + 1);
    ASSERT_TRUE(Run("parms"));
    EXPECT_EQ(G_FLOAT(PG_carry_parm1), 1);
    // The parameters are sixteen globals in a row that start at PG_carry_parm1, so the last is
    // reached by adding 15. Numbering them from 1 shows up any shift by one.
    EXPECT_EQ(G_FLOAT(PG_carry_parm1 + 15), 16);
    std::string out;
    EXPECT_FALSE(Run("badparms", &out));
    EXPECT_NE(out.find("Entity is not a client"), std::string::npos);

    g_stuffed = 0;
    Cmd_AddCommand("stuffed", [] { g_stuffed++; });
    // Printing to something that is not a client is a mere console line, so the program goes on to
    // stuffcmd. The same mistake in stuffcmd, tried below, ends the program.
    ASSERT_TRUE(Run("texts", &out));
    EXPECT_NE(out.find("tried to sprint to a non-client"), std::string::npos);
    Cbuf_RunLines();  // one local player: the text goes to the local command buffer
    EXPECT_EQ(g_stuffed, 1);
    EXPECT_FALSE(Run("badstuff", &out));
    EXPECT_NE(out.find("Parm 0 not a client"), std::string::npos);
}

// Statics that no longer fit the signon buffer are left out whole, with a line
// on the console; the program and the level go on.
TEST_F(BuiltinsTest, StaticsStopAtAFullSignonBuffer) {
    ASSERT_TRUE(Setup(R"(
entity e;
void statics() {
    e = spawn(); e.model = "*1"; setorigin(e, '8 0 0'); makestatic(e);
    ambientsound('1 2 3', "misc/a.wav", 0.5, 2);
}
)"));
    sv.sound_precache[1] = "misc/a.wav";
    // The margins below are counted from MAX_SIGNON, so they are right only if the buffer really
    // has that size.
    ASSERT_EQ(sv.signon.maxsize, MAX_SIGNON);
    sv.signon.cursize = MAX_SIGNON - 20;  // room for the 14-byte static, not for the 10-byte sound
    std::string out;
    ASSERT_TRUE(Run("statics", &out)) << out;
    // The 14 bytes of the static leave 6 of the 20. The sound needs 10, and none of it may be
    // written.
    EXPECT_EQ(sv.signon.cursize, MAX_SIGNON - 6);
    EXPECT_EQ(sv.signon.data[MAX_SIGNON - 20], svc_spawnstatic);
    EXPECT_NE(out.find("signon buffer full, misc/a.wav dropped"), std::string::npos) << out;
    EXPECT_TRUE(Edict("e")->free);

    sv.signon.cursize = MAX_SIGNON - 13;  // room for the sound only
    ASSERT_TRUE(Run("statics", &out)) << out;
    // The order of events is reversed here: the static is one byte too long for 13, yet the
    // smaller sound after it still fits and leaves 3.
    EXPECT_EQ(sv.signon.cursize, MAX_SIGNON - 3);
    EXPECT_EQ(sv.signon.data[MAX_SIGNON - 13], svc_spawnstaticsound);
    EXPECT_NE(out.find("signon buffer full, static entity dropped"), std::string::npos) << out;
    // The edict is freed even when its static was dropped, so a full buffer does not also use up
    // edicts.
    EXPECT_TRUE(Edict("e")->free);
}

// A program may add a console command only while the engine starts; later it is told no and
// goes on, and the engine goes on too.
TEST_F(BuiltinsTest, CommandsAreAddedOnlyDuringStartUp) {
    ASSERT_TRUE(Setup(R"(
void early() { registercommand("progcmd_early"); }
void late() { registercommand("progcmd_late"); dprint("after\n"); }
)"));
    // This flag belongs to the whole process, so its value is kept and put back for the tests that
    // follow.
    const int saved = host_initialized;
    host_initialized = 0;
    std::string out;
    ASSERT_TRUE(Run("early", &out)) << out;
    EXPECT_TRUE(Cmd_IsCommand("progcmd_early"));

    host_initialized = 1;
    Cvar_Set("developer", "1");
    // The result is stored and checked later. An assertion here could leave the test before the
    // developer setting and the start-up flag are restored.
    bool ran = Run("late", &out);
    Cvar_Set("developer", "0");
    host_initialized = saved;
    ASSERT_TRUE(ran) << out;
    EXPECT_FALSE(Cmd_IsCommand("progcmd_late"));
    EXPECT_NE(out.find("can't add the command \"progcmd_late\" after start-up"), std::string::npos) << out;
    EXPECT_NE(out.find("after"), std::string::npos) << out;
}

TEST_F(BuiltinsTest, TableErrorEntries) {
    ASSERT_TRUE(Setup(R"(
void five() { unimplemented5(); }
void far() { bad440(); }
void rnd() { float i = 0; while (i < 200) { float r = random(); if (r < 0 || r > 1) dprint("out of range\n"); i = i + 1; } }
)"));
    std::string out;
    // Number 5 is inside the table but has no builtin behind it. Number 440 lies outside the table
    // and gets a different message with the number in it.
    EXPECT_FALSE(Run("five", &out));
    EXPECT_NE(out.find("unimplemented builtin"), std::string::npos);
    EXPECT_FALSE(Run("far", &out));
    EXPECT_NE(out.find("Bad builtin call number as '440'"), std::string::npos);
    // A random value may be 0 or 1 but nothing beyond. The program checks 200 of them itself and
    // prints only when one is outside.
    ASSERT_TRUE(Run("rnd", &out));
    EXPECT_EQ(out.find("out of range"), std::string::npos);
}

}  // namespace
