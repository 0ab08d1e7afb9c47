// Extension builtins on edicts and variables through one compiled program:
// counts, chains, copies, player colours and their message, radius damage with
// its points, the target test, and the variable-registering builtin, which must
// not be able to add a command.
#include <string>

#include "core/cmd.h"
#include "gamelogic_env.h"
#include "server/protocol.h"

namespace {

// A single program text drives the tests: a fixture sets it up, runs one of its functions by name,
// and the checks then read the results left in program globals, engine state or printed output.
// The functions reuse f1 to f5, e1 to e4 and the hit counters, so a test must run Setup first and
// read only what its own function stored. Builtins are bound by number, so a declaration's number
// and parameter order must match the engine's table.
const char* kProgram = R"(
float edict_count(float mode) = #91;
void register_variable(string name, string value) = #93;
void radius_damage(entity inflictor, entity attacker, float damage, float unused, void(float t, float i, float a, float p) fn) = #103;
float is_target(entity e, float value) = #180;
void copy_edict(entity from, entity to) = #400;
void set_colour(entity client, float colours) = #401;
entity find_chain(.string fld, string match) = #402;
entity find_chain_float(.float fld, float match) = #403;
entity spawn() = #14;

.float chat_time;
.float target1, target2, target3, target4, target5;

entity e1, e2, e3, e4;
float f1, f2, f3, f4, f5;
float hits, last_points, attacker_points, shambler_points;

void counts() {
    e1 = spawn(); e1.model = "m"; e1.solid_kind = 2;
    e2 = spawn(); e2.move_kind = 4;
    f1 = edict_count(0); f2 = edict_count(1); f3 = edict_count(2); f4 = edict_count(3); f5 = edict_count(4);
}

void chains() {
    e1 = spawn(); e1.classname = "crate"; e1.hit_points = 5;
    e2 = spawn(); e2.classname = "barrel"; e2.hit_points = 5;
    e3 = spawn(); e3.classname = "crate";
    e4 = find_chain(classname, "crate");
    f1 = (e4 == e3) && (e3.chain_edict == e1) && (e1.chain_edict == world);
    e4 = find_chain_float(hit_points, 5);
    f2 = (e4 == e2) && (e2.chain_edict == e1);
    f3 = find_chain(classname, "") == world;
    copy_edict(e1, e3);
    f4 = e3.hit_points;
}

void on_damage(float t, float i, float a, float p) {
    hits = hits + 1;
    last_points = p;
    if (t == a) attacker_points = p;
}

void damage() {
    e1 = spawn(); e1.origin = '0 -128 24';
    e2 = spawn(); e2.origin = '60 -128 24'; e2.solid_kind = 2;
    radius_damage(e1, e1, 100, 0, on_damage);
    f1 = hits; f2 = last_points; f3 = e2.chain_edict == world;
    e3 = spawn(); e3.origin = '0 -68 24'; e3.solid_kind = 2; e3.classname = "monster_shambler";
    e2.solid_kind = 0;
    radius_damage(e1, e1, 100, 0, on_damage);
    shambler_points = last_points;
    e2.solid_kind = 2; e3.solid_kind = 0;
    radius_damage(e1, e2, 100, 0, on_damage);
}

void targets() {
    e1 = spawn(); e1.target2 = 7; e1.chat_time = 2; e1.target3 = 9;
    f1 = is_target(e1, 7);
    f2 = is_target(e1, 9);
    f3 = is_target(e1, 8);
    f4 = is_target(e1, 0);
}

void colours() { set_colour(e1, 43); set_colour(world, 3); }
void variables() { register_variable("my_var", "12"); register_variable("x", "1\"; quit; \""); }
)";

class ExtEdictsTest : public GameLogicEnv {};

TEST_F(ExtEdictsTest, CountsByMode) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("counts"));
    // world (a model, solid, pusher), the client slot, e1 and e2.
    EXPECT_EQ(GlobalFloat("f1"), 4);
    EXPECT_EQ(GlobalFloat("f2"), 4);
    // The world and e1 make up this 2. e2 has no model and no solid kind, so modes 2 and 3 pass
    // over it, while the single edict of mode 4 fits e2 with its move_kind of 4.
    EXPECT_EQ(GlobalFloat("f3"), 2);
    EXPECT_EQ(GlobalFloat("f4"), 2);
    EXPECT_EQ(GlobalFloat("f5"), 1);
}

TEST_F(ExtEdictsTest, ChainsAndCopies) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("chains"));
    // A chain is built newest first: the head is e3, then e1, and world ends it. Program code
    // walking a chain must therefore stop at world.
    EXPECT_EQ(GlobalFloat("f1"), 1);
    EXPECT_EQ(GlobalFloat("f2"), 1);
    // An empty match string finds nothing, even though some edicts have no classname.
    EXPECT_EQ(GlobalFloat("f3"), 1);
    // The copy runs from the first argument to the second, so e3, which had no hit_points, takes
    // over e1's 5.
    EXPECT_EQ(GlobalFloat("f4"), 5);
}

TEST_F(ExtEdictsTest, RadiusDamagePoints) {
    ASSERT_TRUE(Setup(kProgram));
    std::string out;
    ASSERT_TRUE(Run("damage", &out));
    EXPECT_EQ(GlobalFloat("f1"), 1);   // only the solid edict 60 away
    // The points are the damage less half the distance: 100 - 60 / 2 = 70. The globals f1 to f3
    // are taken after the first blast, because hits and last_points go on changing in the next
    // two.
    EXPECT_EQ(GlobalFloat("f2"), 70);
    EXPECT_EQ(GlobalFloat("f3"), 1);
    // The same distance of 60 gives 70 again, and the classname monster_shambler halves it to 35.
    // e2 is made non-solid for this blast so that the last call is e3's.
    EXPECT_EQ(GlobalFloat("shambler_points"), 35);
    // In the third blast e2 is both target and attacker, which also halves 70 to 35.
    EXPECT_EQ(GlobalFloat("attacker_points"), 35);
    EXPECT_NE(out.find("T_Damage"), std::string::npos);
}

TEST_F(ExtEdictsTest, TargetTest) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("targets"));
    EXPECT_EQ(GlobalFloat("f1"), 2);  // target2, bit 2 set in chat_time
    EXPECT_EQ(GlobalFloat("f2"), 1);
    EXPECT_EQ(GlobalFloat("f3"), 0);
    // Zero never counts as a match here, although target1, target4 and target5 of e1 are all still
    // 0.
    EXPECT_EQ(GlobalFloat("f4"), 0);
}

TEST_F(ExtEdictsTest, ColoursOfClientsOnly) {
    ASSERT_TRUE(Setup(kProgram));
    // The program's e1 must point at edict 1, the first client's slot, before the run, because
    // colours() does not spawn anything itself.
    G_INT(ED_GlobalDefByName("e1")->ofs) = EDICT_TO_PROG(EDICT_NUM(1));
    std::string out;
    ASSERT_TRUE(Run("colours", &out));
    EXPECT_EQ(svs.clients[0].colors, 0x2b);
    // The team is the low four bits of the colours plus one: 43 is 0x2b, its low part is 11, so
    // the team is 12.
    EXPECT_EQ(E_FLOAT(EDICT_NUM(1), FLD_team_number), 12);
    // Three bytes are one message: its type, the client index and the colours. The call on world
    // must add nothing, and the length is asserted first so that the bytes below exist.
    ASSERT_EQ(sv.reliable_datagram.cursize, 3);
    EXPECT_EQ(sv.reliable_datagram.data[0], svc_updatecolors);
    EXPECT_EQ(sv.reliable_datagram.data[1], 0);
    EXPECT_EQ(sv.reliable_datagram.data[2], 0x2b);
    EXPECT_NE(out.find("tried to setcolor a non-client"), std::string::npos);
}

TEST_F(ExtEdictsTest, RegisteredVariableCannotAddACommand) {
    ASSERT_TRUE(Setup(kProgram));
    std::string out;
    ASSERT_TRUE(Run("variables", &out));
    // The queue is measured before it is executed. Only the 16 characters of the first set line
    // may be in it, so the second call, whose value closes its quote and goes on with quit, has
    // queued nothing.
    EXPECT_EQ(Cbuf_PendingSize(), int(strlen("set my_var \"12\"\n")));
    EXPECT_NE(out.find("refused"), std::string::npos);
}

}  // namespace
