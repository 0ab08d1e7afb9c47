// "trigger" and "triggerlist" on a loaded game program: only map edicts with
// the named targetname fire, touch functions run on behalf of the current
// client, and nothing happens without an active server or the field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/zone.h"
#include "periphery_env.h"
#include "server/edict.h"
#include "server/progs.h"
#include "yc/yc.h"

using namespace periphery_test;

namespace {

// Compiles a small game program, lays out edicts by hand and checks which of them the two commands
// reach. SetUp starts the scripts and clears the server and program state; Load must come next,
// because Name, Touch and the global readers work on the loaded program and its edict array. A
// test then names edicts, gives them touch functions and runs a command line. The program's own
// globals tell how often a touch function ran and for whom. TearDown clears the active server and
// current client.
class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshScripts();
        std::memset(&sv, 0, sizeof sv);
        std::memset(&svs, 0, sizeof svs);
        std::memset(&pr_game_set, 0, sizeof pr_game_set);
        pr_current = nullptr;
        PR_SwitchProgset(nullptr);
        PR_ResetStacks();
        PR_ClearEngineStrings();
        host_current_slot = nullptr;
    }
    void TearDown() override {
        PR_ResetStacks();
        sv.active = 0;
        host_current_slot = nullptr;
    }

    // Loads the program and lays out `count` edicts behind one client.
    void Load(const char* source, int count) {
        yc::CompileResult r = yc::compile_with_defs(source);
        ASSERT_TRUE(r.ok) << r.errors;
        // Held in a member because the loader is given a pointer into these bytes, which must not
        // end with this function.
        program_ = r.bytes;
        // Makes a second Load in one test start from an empty program set.
        std::memset(&pr_game_set, 0, sizeof pr_game_set);
        PR_SwitchProgset(nullptr);
        testing::internal::CaptureStdout();
        int size = PR_LoadProgsetFromMemory("progs.dat", program_.data(), int(program_.size()), &pr_game_set,
                                            PROGHEADER_CRC);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(size, 0);
        // Has to be set before the edict array is allocated, since the array's stride is this size
        // and depends on the fields the program declares.
        pr_edict_size = size;
        pr_edict_fields = (size - int(sizeof(edict))) / 4;
        // Fills pr_optional, which Name needs for the offset of targetname.
        ED_ResolveOptionalFields();
        svs.maxclients = 1;
        svs.maxclientslimit = 8;
        svs.clients = static_cast<ClientSlot*>(Hunk_AllocName(int(sizeof(ClientSlot)) * 8, "clients"));
        sv.max_edicts = MAX_EDICTS;
        sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
        // The count includes the world at 0 and the client at 1, so 6 leaves map edicts 2 to 5.
        sv.num_edicts = count;
        sv.active = 1;
    }

    void Name(int n, const char* targetname) {
        E_INT(EDICT_NUM(n), pr_optional.targetname) = PR_SetEngineString(targetname);
    }
    void Touch(int n, const char* function) {
        const ProgsFunction* f = ED_FunctionByName(function);
        ASSERT_NE(f, nullptr);
        // A function field holds an index into pr_functions, not a pointer.
        E_INT(EDICT_NUM(n), FLD_touch) = int(f - pr_functions);
    }
    float Global(const char* name) { return G_FLOAT(ED_GlobalDefByName(name)->ofs); }
    int GlobalInt(const char* name) { return G_INT(ED_GlobalDefByName(name)->ofs); }

    std::vector<uint8_t> program_;
};

// The counter shows how many touches ran, and toucher keeps the edict they ran for.
constexpr const char* kProgram = R"(
    .string targetname;
    float fired;
    entity toucher;
    void door_touch() { fired = fired + 1; toucher = acting_edict; }
)";

TEST_F(TriggerTest, FiresTouchOfNamedMapEdictsOnly) {
    Load(kProgram, 6);
    Name(1, "door");  // a client edict: never fired
    Touch(1, "door_touch");
    Name(2, "door");
    Touch(2, "door_touch");
    Name(3, "door");  // no touch function
    Name(4, "lift");
    Touch(4, "door_touch");
    Name(5, "door");
    Touch(5, "door_touch");
    EDICT_NUM(5)->free = 1;  // freed since: not fired
    ClientSlot* slot = &svs.clients[0];
    slot->edict = EDICT_NUM(1);
    host_current_slot = slot;

    std::string out = RunText("trigger door\n");
    // Edict 3 matches by name and is listed, but without a touch function it gets no "Touch!".
    EXPECT_EQ(out, "2:door Touch!\n3:door\n");
    EXPECT_EQ(Global("fired"), 1.0f);
    EXPECT_EQ(GlobalInt("toucher"), EDICT_TO_PROG(EDICT_NUM(1)));

    // The list ignores the name asked for earlier, so the lift appears; the client edict and the
    // freed one do not.
    EXPECT_EQ(RunText("triggerlist\n"), "2:door\n3:door\n4:lift\n");
    EXPECT_EQ(RunText("trigger\n"), "usage: trigger <trig> \n");
}

TEST_F(TriggerTest, NothingWithoutServerOrField) {
    Load(kProgram, 3);
    Name(2, "door");
    Touch(2, "door_touch");
    sv.active = 0;
    EXPECT_EQ(RunText("trigger door\ntriggerlist\n"), "");
    EXPECT_EQ(Global("fired"), 0.0f);

    // A program without the field has nothing to trigger.
    Load("float fired; void door_touch() { fired = 1; }", 3);
    // Offset 0 means the program lacks the field. Load has made the server active again, so the
    // silence below comes from the missing field alone.
    EXPECT_EQ(pr_optional.targetname, 0);
    EXPECT_EQ(RunText("trigger door\ntriggerlist\n"), "");
}

}  // namespace
