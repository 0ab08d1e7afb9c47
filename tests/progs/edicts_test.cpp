// Edict allocation, freeing and reuse, value texts, dumps and the edict commands.
#include <cstring>

#include "core/cmd.h"
#include "progs_env.h"

namespace {

// Every test starts with the world and one client in place, so the first ED_Alloc gives number 2,
// and it moves the clock by writing sv.time. The allocation tests follow the order in which a slot
// is found: a freed one that has waited long enough or was freed early, then, with the array full,
// a recently freed one, then a marked one still in use, and finally an abort. The others capture
// standard output to check dumps, counts and the console command, or look up names in the loaded
// program.
class EdictTest : public ProgsEnv {
protected:
    void SetUp() override {
        ProgsEnv::SetUp();
        ASSERT_TRUE(Load(".float light_lev; void t() {}"));
        MakeEdicts(1);
    }
    std::string Capture(void (*fn)()) {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }
    // Fills the array so that every edict is counted in and in use.
    void FillAll() {
        while (sv.num_edicts < MAX_EDICTS) ED_Alloc();
    }
};

TEST_F(EdictTest, FreedEdictWaitsHalfASecond) {
    edict* a = ED_Alloc();
    EXPECT_EQ(NUM_FOR_EDICT(a), 2);  // after the world and the one client
    sv.time = 10.0;
    ED_Release(a);
    // After 0.3 s the slot is still held back and a new edict is handed out; at 10.6 it has waited
    // 0.6 s and comes back.
    sv.time = 10.3;
    edict* b = ED_Alloc();
    EXPECT_NE(b, a);
    sv.time = 10.6;
    EXPECT_EQ(ED_Alloc(), a);
    EXPECT_FALSE(a->free);
}

TEST_F(EdictTest, EarlyFreedEdictIsReusedAtOnce) {
    // No time passes between release and allocation here: this early in a level the wait does not
    // apply.
    sv.time = 1.0;
    edict* a = ED_Alloc();
    ED_Release(a);
    EXPECT_EQ(ED_Alloc(), a);
}

TEST_F(EdictTest, ReleaseClearsTheEngineFields) {
    edict* a = ED_Alloc();
    E_FLOAT(a, FLD_model_slot) = 3;
    E_VECTOR(a, FLD_position)[2] = 5;
    E_FLOAT(a, FLD_hit_points) = 7;
    sv.time = 4.5;
    ED_Release(a);
    EXPECT_TRUE(a->free);
    EXPECT_EQ(E_FLOAT(a, FLD_model_slot), 0);
    EXPECT_EQ(E_VECTOR(a, FLD_position)[2], 0);
    EXPECT_EQ(E_FLOAT(a, FLD_think_time), -1);
    EXPECT_EQ(E_FLOAT(a, FLD_hit_points), 7);  // game fields other than the listed ones stay
    EXPECT_FLOAT_EQ(a->free_time, 4.5f);
    // Allocation clears them all.
    sv.time = 10;
    edict* b = ED_Alloc();
    // 5.5 s have passed since the release, so the same slot returns and the hit points that
    // survived it can be checked.
    EXPECT_EQ(b, a);
    EXPECT_EQ(E_FLOAT(b, FLD_hit_points), 0);
}

TEST_F(EdictTest, FullArrayReusesRecentlyFreedAndEffectMarked) {
    sv.time = 100;
    FillAll();
    edict* a = EDICT_NUM(100);
    ED_Release(a);
    sv.time = 100.1;
    EXPECT_EQ(ED_Alloc(), a);  // only 0.1 s, but the array is full

    edict* marked = EDICT_NUM(700);
    E_FLOAT(marked, FLD_effect_bits) = 16 + 1;
    EXPECT_EQ(ED_Alloc(), marked);  // in use, taken all the same
    EXPECT_EQ(E_FLOAT(marked, FLD_effect_bits), 0);

    edict* missile = EDICT_NUM(900);
    // This edict is in use and carries no effect bits; its move kind alone makes it one that may
    // be taken.
    E_FLOAT(missile, FLD_move_kind) = 9;
    // Its number is lower than that of the missile, so a search upwards meets it first and has to
    // pass over it.
    edict* kept = EDICT_NUM(800);
    E_FLOAT(kept, FLD_move_kind) = 9;
    E_FLOAT(kept, FLD_effect_bits) = 8;  // bit 8 protects it
    EXPECT_EQ(ED_Alloc(), missile);

    // Edicts 700 and 900 were cleared when they were taken, and 800 is protected, so nothing is
    // left to hand out.
    testing::internal::CaptureStdout();
    bool aborted = false;
    try {
        ED_Alloc();
    } catch (const HostAbort&) {
        aborted = true;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(aborted);
    EXPECT_NE(out.find("ED_Alloc: no free edicts"), std::string::npos) << out;
}

TEST_F(EdictTest, BadNumbersAreGameErrors) {
    // One below the range, the first number past it, and one far outside.
    for (int n : {-1, MAX_EDICTS, 5000}) {
        testing::internal::CaptureStdout();
        EXPECT_THROW(EDICT_NUM(n), HostAbort);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("EDICT_NUM: bad number"), std::string::npos);
    }
}

TEST_F(EdictTest, EdictCommandRefusesNumbersOutOfRange) {
    // Only the world and one client are counted in, so 1 is the highest number accepted and 2 is
    // already refused.
    for (const char* line : {"edict 5000", "edict -1", "edict 2"}) {
        Cmd_SplitLine(line);
        EXPECT_EQ(Capture(ED_Edict_f), "Bad edict number\n") << line;
    }
    Cmd_SplitLine("edict 1");
    EXPECT_NE(Capture(ED_Edict_f).find("EDICT 1:"), std::string::npos);
}

TEST_F(EdictTest, DumpSkipsZeroFieldsAndFormatsValues) {
    edict* e = ED_Alloc();
    E_VECTOR(e, FLD_angles)[2] = 2;           // only z set: printed
    E_FLOAT(e, FLD_hit_points) = 3.14159f;
    E_INT(e, FLD_think) = PR_SELF_CALL;
    std::string out;
    testing::internal::CaptureStdout();
    ED_Dump(e);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nEDICT 2:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("angles         '  0.0   0.0   2.0'\n"), std::string::npos) << out;
    // The name fills 15 columns and the number 5 with one decimal, so five blanks of padding and
    // two from the value stand between them.
    EXPECT_NE(out.find("hit_points       3.1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("think          _SelfCall_\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("origin"), std::string::npos) << out;  // all zero
    EXPECT_EQ(out.find("angles_z"), std::string::npos) << out;  // component names are skipped

    ProgsWord w;
    w.f = 3.14159f;
    // The raw form keeps six decimals where the display form rounds to one, so only the raw form
    // is fit for text that is read back.
    EXPECT_STREQ(PR_FormatValueRaw(ev_float, &w), "3.141590");
    EXPECT_STREQ(PR_FormatValue(ev_float, &w), "  3.1");
    ED_Release(e);
    testing::internal::CaptureStdout();
    ED_Dump(e);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FREE\n");
}

TEST_F(EdictTest, EdictCountCountsKinds) {
    edict* a = ED_Alloc();
    E_FLOAT(a, FLD_solid_kind) = 2;
    E_FLOAT(a, FLD_move_kind) = 4;
    edict* b = ED_Alloc();
    E_INT(b, FLD_model_path) = 1;
    // This slot stays in num_edicts but is no longer active: the world, the client, a, b and this
    // one make 5, of which 4 are active.
    ED_Release(ED_Alloc());
    EXPECT_EQ(Capture(ED_EdictCount_f),
              "num_edicts:  5\nactive    :  4\nview      :  1\ntouch     :  1\nstep      :  1\n");
}

TEST_F(EdictTest, LookupsFollowTheCurrentSet) {
    EXPECT_EQ(ED_FieldByteOffset("light_lev"), FLD_RESERVED);
    // Zero is the answer for an unknown name, so a caller must test for it before using the
    // offset.
    EXPECT_EQ(ED_FieldByteOffset("no_such_field"), 0);
    EXPECT_EQ(ED_FieldByteOffset("origin"), FLD_position);
    ASSERT_NE(ED_FunctionByName("t"), nullptr);
    // Switching to a set without a program is refused and leaves the current set.
    EXPECT_EQ(PR_SwitchProgset(&pr_clogic_set), 0);
    EXPECT_EQ(pr_current, &pr_game_set);
    EXPECT_NE(ED_FunctionByName("t"), nullptr);
}

}  // namespace
