// Function numbers that name builtins, reached the ways a running level calls
// functions by number: the think and touch fields of map entities and the
// program's entry globals. The builtin runs as a call (no frame, once per
// call); a builtin number out of range ends the level, never the process.
#include <string>

#include "server/pr_builtins_table.h"
#include "server/sv_spawn.h"
#include "physics_env.h"

namespace {

const char* const kSource = R"(
void counted() = #5;
void far_off() = #440;
void worldspawn() {}
void thinker() {}
)";

int g_calls;
int g_depth;
void Counted() {
    g_calls++;
    g_depth = PR_CallDepth();
}

struct FieldCase {
    const char* name;
    const char* keys;   // the map entity's pairs after its classname
    bool falls;         // placed as a box that falls onto the floor (touches the world)
    bool entry;         // the frame-start entry global names the builtin instead
    int calls;          // builtin runs after the ticks
    const char* error;  // null: the ticks run clean
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

const FieldCase kCases[] = {
    {"MapThink", "\"think\" \"counted\" \"think_time\" \"1.05\"", false, false, 1, nullptr},
    {"MapTouch", "\"touch\" \"counted\"", true, false, -1, nullptr},
    {"EntryGlobal", "", false, true, 3, nullptr},
    {"MapThinkOutOfRange", "\"think\" \"far_off\" \"think_time\" \"1.05\"", false, false, 0,
     "Bad builtin call number '440'"},
};

class BuiltinRecords : public PhysicsEnv, public ::testing::WithParamInterface<FieldCase> {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        pr_builtins[5] = Counted;
        g_calls = 0;
        g_depth = -1;
    }
    void TearDown() override {
        pr_builtins[5] = PF_unimplemented;
        PhysicsEnv::TearDown();
    }
};

TEST_P(BuiltinRecords, RunAsBuiltinCalls) {
    const FieldCase& c = GetParam();
    MakeLevel(PhysicsRoom(), kSource);
    std::string text = std::string("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"thinker\" ") + c.keys + " }\n";
    int before = sv.num_edicts;
    try {
        ED_LoadFromFile(text.c_str());
    } catch (const HostAbort&) {
        FAIL() << Output();
    }
    ASSERT_EQ(sv.num_edicts, before + 1) << Output();
    edict* e = EDICT_NUM(sv.num_edicts - 1);
    ASSERT_FALSE(e->free);
    if (c.falls) {
        const float org[3] = {-200, 350, 40}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
        Vec_Copy(org, E_VECTOR(e, FLD_position));
        Vec_Copy(mins, E_VECTOR(e, FLD_box_min));
        Vec_Copy(maxs, E_VECTOR(e, FLD_box_max));
        Vec_Subtract(maxs, mins, E_VECTOR(e, FLD_box_size));
        E_FLOAT(e, FLD_solid_kind) = SOLID_BBOX;
        E_FLOAT(e, FLD_move_kind) = MOVETYPE_TOSS;
        SV_RelinkEdict(e, 0);
    }
    if (c.entry) G_INT(PG_entry_frame_start) = Function("counted");

    std::string error;
    bool clean = Tick(c.falls ? 20 : 3, &error);
    if (c.error) {
        EXPECT_FALSE(clean);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
        EXPECT_TRUE(clean) << error;
    }
    if (c.calls >= 0) {
        EXPECT_EQ(g_calls, c.calls);
    } else {
        EXPECT_GE(g_calls, 1);
    }
    if (g_calls) {
        EXPECT_EQ(g_depth, 0);  // called straight from the engine, without a frame
    }
    EXPECT_EQ(PR_CallDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltinRecords, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
