// Calls, fields, pointers, the frame-state statement, builtins, the stack
// limits, the runaway guard and its escape, traces and "profile".
#include <cstring>

#include "core/cvar.h"
#include "host/host.h"
#include "server/pr_builtins_table.h"
#include "progs_env.h"
#include "support/test_env.h"

namespace {

// Each test compiles a small program with Load, makes the edicts, runs functions by name and then
// reads globals, fields or captured output; an empty string from Run stands for a run that
// completed without printing. Load comes first because the lookups by name and the edict layout
// depend on the loaded program. Several tests put native functions into the global builtin table
// to look at the interpreter from inside a run. TearDown empties slots 7 and 120 again, while the
// trace test restores its own slot.
class CallTest : public ProgsEnv {
protected:
    // GoogleTest calls this even after a failed ASSERT, so a test that stops early cannot leave
    // its builtin behind for the next one.
    void TearDown() override {
        pr_builtins[7] = PF_unimplemented;
        pr_builtins[120] = PF_unimplemented;
        ProgsEnv::TearDown();
    }
};

int builtin_calls;
int builtin_depth;
// Doubles its first parameter and records the call depth seen from inside, which tells whether a
// frame was pushed for the builtin itself. With 21 in the first parameter word it leaves 42 in
// PG_return.
void CountingBuiltin() {
    builtin_calls++;
    builtin_depth = PR_CallDepth();
    G_FLOAT(PG_return) = G_FLOAT(PR_ParmWord(0)) * 2;
}

TEST_F(CallTest, ParametersLocalsAndReturnValues) {
    ASSERT_TRUE(Load(R"(
        float r; vector rv;
        float add3(float a, vector v, float b) { float t; t = a + v.x + v.y + v.z + b; return t; }
        vector scale(vector v, float s) { return v * s; }
        float fact(float n) { if (n <= 1) return 1; return n * fact(n - 1); }
        void t() { r = add3(1, '2 3 4', 5); rv = scale('1 2 3', 2); }
        void f() { r = fact(10); }
    )"));
    MakeEdicts();
    EXPECT_EQ(Run("t"), "");
    // 1 + (2 + 3 + 4) + 5 = 15: the vector between the two floats must not displace the parameter
    // after it.
    EXPECT_EQ(GlobalFloat("r"), 15);
    EXPECT_EQ(GlobalVector("rv")[0], 2);
    EXPECT_EQ(GlobalVector("rv")[2], 6);
    EXPECT_EQ(Run("f"), "");
    // Each level multiplies by its own n after the inner call has returned, so n must survive the
    // recursion. 10! is below 2^24, so a float holds it exactly.
    EXPECT_EQ(GlobalFloat("r"), 3628800);
    EXPECT_EQ(PR_CallDepth(), 0);
}

TEST_F(CallTest, FieldsPointersAndState) {
    ASSERT_TRUE(Load(R"(
        .float counter; .vector spot;
        float r; vector rv; float fn_think;
        void thinker() {}
        void t() {
            acting_edict.counter = 5;
            acting_edict.counter = acting_edict.counter + 1;
            acting_edict.spot = '1 2 3';
            rv = acting_edict.spot;
            r = acting_edict.counter;
        }
        void s() { [7, thinker]; }
    )"));
    MakeEdicts();
    edict* e = ED_Alloc();
    // Both t and the state statement write through acting_edict, so it has to name a real edict
    // before either runs.
    G_INT(PG_acting_edict) = EDICT_TO_PROG(e);
    EXPECT_EQ(Run("t"), "");
    EXPECT_EQ(GlobalFloat("r"), 6);
    EXPECT_EQ(E_FLOAT(e, FieldOffset("counter")), 6);
    EXPECT_EQ(E_VECTOR(e, FieldOffset("spot"))[1], 2);
    EXPECT_EQ(GlobalVector("rv")[2], 3);

    struct { float turbo; float interval; } turbo_cases[] = {{0, 0.1f}, {1, 0.05f}, {3, 0.0001f}};
    for (auto c : turbo_cases) {
        mod_turbo.value = c.turbo;
        G_FLOAT(PG_level_time) = 10;
        EXPECT_EQ(Run("s"), "");
        // Floats near 10 lie about 0.000001 apart, so this comparison, which allows four such
        // steps, still tells 10.0001 from 10.
        EXPECT_FLOAT_EQ(E_FLOAT(e, FLD_think_time), 10 + c.interval) << c.turbo;
        EXPECT_EQ(E_FLOAT(e, FLD_anim_frame), 7);
        EXPECT_EQ(E_INT(e, FLD_think), FunctionNumber("thinker"));
    }
}

TEST_F(CallTest, EntityValuesAreCheckedAtRunTime) {
    ASSERT_TRUE(Load(R"(
        entity e; float r;
        void get() { r = e.hit_points; }
        void put() { e.hit_points = 1; }
    )"));
    MakeEdicts();
    edict* a = ED_Alloc();
    int good = EDICT_TO_PROG(a);
    const ProgsDef* d = ED_GlobalDefByName("e");
    ASSERT_NE(d, nullptr);
    // The bad values are an offset inside an edict instead of at its start, one before the first
    // edict, one just past the last edict counted in, and the largest int.
    for (int bad : {good + 4, -pr_edict_size, sv.num_edicts * pr_edict_size, 0x7FFFFFFF}) {
        G_INT(d->ofs) = bad;
        std::string out = Run("get");
        EXPECT_NE(out.find("bad entity value"), std::string::npos) << bad << out;
        out = Run("put");
        EXPECT_NE(out.find("bad entity value"), std::string::npos) << bad << out;
    }
    // The same statement works once the value is good, so the earlier refusals came from the value
    // and not from the program.
    G_INT(d->ofs) = good;
    EXPECT_EQ(Run("put"), "");
    EXPECT_EQ(E_FLOAT(a, FLD_hit_points), 1);
}

TEST_F(CallTest, BuiltinsRunWithoutAFrame) {
    ASSERT_TRUE(Load(R"(
        float r;
        float twice(float x) = #7;
        void t() { r = twice(21); }
    )"));
    MakeEdicts();
    pr_builtins[7] = CountingBuiltin;
    builtin_calls = 0;
    EXPECT_EQ(Run("t"), "");
    EXPECT_EQ(builtin_calls, 1);
    EXPECT_EQ(builtin_depth, 1);  // only t's frame
    EXPECT_EQ(GlobalFloat("r"), 42);
    EXPECT_EQ(pr_argc, 1);

    // The native-behaviour value runs builtin #120 straight from the engine.
    pr_builtins[120] = CountingBuiltin;
    PR_ExecuteProgram(PR_SELF_CALL);
    EXPECT_EQ(builtin_calls, 2);
    EXPECT_EQ(builtin_depth, 0);
}

// The engine reaches functions by number (entry globals, map and save fields, spawn
// functions, "qcexec"); a record that names a builtin runs the builtin, not statements.
TEST_F(CallTest, EngineCallOfABuiltinRecordRunsTheBuiltin) {
    ASSERT_TRUE(Load(R"(
        float twice(float x) = #7;
        void far_off() = #440;
        float(float x) hook = twice;
    )"));
    MakeEdicts();
    pr_builtins[7] = CountingBuiltin;
    builtin_calls = 0;
    // Differs from the expected 0, so a builtin that never ran cannot pass the depth check.
    builtin_depth = -1;
    // No calling statement passes an argument here, so the test fills the parameter word itself.
    G_FLOAT(PR_ParmWord(0)) = 21;
    PR_ExecuteProgram(GlobalInt("hook"));
    EXPECT_EQ(builtin_calls, 1);
    EXPECT_EQ(builtin_depth, 0);  // no frame was pushed
    EXPECT_EQ(G_FLOAT(PG_return), 42);
    EXPECT_EQ(PR_CallDepth(), 0);

    std::string out = Run("far_off");
    EXPECT_NE(out.find("Bad builtin call number '440'"), std::string::npos) << out;
    EXPECT_EQ(PR_CallDepth(), 0);
}

TEST_F(CallTest, EngineCallOfBadFunctionNumbers) {
    ASSERT_TRUE(Load("void t() {}"));
    MakeEdicts();
    // Zero stands for no function, pr_numfunctions is the first number past the end, and the last
    // value is far beyond it.
    for (int fn : {0, pr_numfunctions, 1 << 30}) {
        testing::internal::CaptureStdout();
        EXPECT_THROW(PR_ExecuteProgram(fn), HostAbort);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("PR_ExecuteProgram: NULL function"), std::string::npos) << out;
    }
    testing::internal::CaptureStdout();
    // A negative number is taken as a builtin number with its sign turned, hence 440 in the
    // message.
    EXPECT_THROW(PR_ExecuteProgram(-440), HostAbort);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Bad builtin call number '440'"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    // INT32_MIN has no positive counterpart in an int, so plain negation would overflow. Only the
    // abort is checked, not the text.
    EXPECT_THROW(PR_ExecuteProgram(INT32_MIN), HostAbort);
    testing::internal::GetCapturedStdout();
}

TEST_F(CallTest, ThirtyOneFramesFitTheThirtySecondOverflows) {
    ASSERT_TRUE(Load(R"(
        float depth; float limit;
        void down() { depth = depth + 1; if (depth < limit) down(); }
    )"));
    MakeEdicts();
    const ProgsDef* limit = ED_GlobalDefByName("limit");
    // down calls itself while depth is below limit, so 31 calls are active at once before the
    // first one returns.
    G_FLOAT(limit->ofs) = 31;
    EXPECT_EQ(Run("down"), "");
    EXPECT_EQ(GlobalFloat("depth"), 31);

    // Globals keep their values between runs. Starting from 31, the next run would reach 32 in its
    // first call and return without any recursion.
    G_FLOAT(ED_GlobalDefByName("depth")->ofs) = 0;
    G_FLOAT(limit->ofs) = 32;
    std::string out = Run("down");
    EXPECT_NE(out.find("stack overflow"), std::string::npos);
    int lines = 0;
    // The search resumes one character after each match, so every trace line that names down is
    // counted once.
    for (size_t p = out.find(" : down"); p != std::string::npos; p = out.find(" : down", p + 1)) lines++;
    EXPECT_EQ(lines, 32) << out;
    EXPECT_NE(out.find("<NULL FUNCTION>\n"), std::string::npos);
}

TEST_F(CallTest, LocalStackHoldsExactly2048Words) {
    // The 200 floats give a block longer than the 128 words that deep is made to save.
    std::string pad;
    for (int i = 0; i < 200; i++) pad += "float pad" + std::to_string(i) + ";";
    ASSERT_TRUE(Load("float n; void deep() { n = n - 1; if (n > 0) deep(); } void t() { deep(); }" + pad));
    MakeEdicts();
    // Sixteen frames of 128 saved words fill the local stack exactly.
    ProgsFunction* deep = &pr_functions[FunctionNumber("deep")];
    ProgsFunction* t = &pr_functions[FunctionNumber("t")];
    // Its saved words are moved onto padding globals, which no code reads.
    deep->parm_start = ED_GlobalDefByName("pad0")->ofs;
    ASSERT_LE(deep->parm_start + 128, pr_numglobals);
    deep->locals = 128;
    t->locals = 0;
    // deep lowers n before it tests it, so 16 gives sixteen nested calls and leaves n at 0. That
    // is why n is set again before each run.
    G_FLOAT(ED_GlobalDefByName("n")->ofs) = 16;
    EXPECT_EQ(Run("t"), "");
    G_FLOAT(ED_GlobalDefByName("n")->ofs) = 16;
    // 1 + 16 * 128 = 2049 words, so the sixteenth call of deep no longer fits.
    t->locals = 1;  // one word more
    std::string out = Run("t");
    EXPECT_NE(out.find("PR_ExecuteProgram: locals stack overflow"), std::string::npos) << out;
    t->locals = 0;
    G_FLOAT(ED_GlobalDefByName("n")->ofs) = 16;
    // The full depth fits again, which shows that the aborted run left no words on the local
    // stack.
    EXPECT_EQ(Run("t"), "");
}

TEST_F(CallTest, RunawayGuardAndEscape) {
    ASSERT_TRUE(Load(R"(
        float i; float n;
        void count() { i = 0; while (i < n) i = i + 1; }
    )"));
    MakeEdicts();
    const ProgsDef* n = ED_GlobalDefByName("n");
    ProgsFunction* f = &pr_functions[FunctionNumber("count")];
    // Statements run for n iterations: measured through the profile count.
    auto statements_for = [&](int iterations) {
        G_FLOAT(n->ofs) = float(iterations);
        f->profile = 0;
        EXPECT_EQ(Run("count"), "");
        return f->profile;
    };
    // A run costs a fixed part plus the same amount for each iteration. If base and per were both
    // 5, most would be 9999994 / 5 = 1999998, and that run would count 9999995 statements. The
    // iteration numbers stay below 2^24, so the float counter steps exactly.
    int base = statements_for(0);
    int per = statements_for(1) - base;
    ASSERT_GT(per, 0);
    int most = (9999999 - base) / per;
    EXPECT_EQ(statements_for(most), base + per * most);  // at most 9,999,999: completes

    // One more iteration no longer fits into the 9,999,999 statements, so the guard has to stop
    // this run.
    G_FLOAT(n->ofs) = float(most + 1);
    f->profile = 0;
    std::string out = Run("count");
    EXPECT_NE(out.find("runaway loop error"), std::string::npos) << out;
    EXPECT_EQ(f->profile, 9999999);  // the 10,000,000th statement never ran
    EXPECT_EQ(PR_CallDepth(), 0);

    static cvar prydon = {"mod_prydon", "1", 0, 0, 0, nullptr, 0, nullptr};
    prydon.string = "1";
    Cvar_RegisterVariable(&prydon);
    f->profile = 0;
    testing::internal::CaptureStdout();
    // Called without a catch: with mod_prydon at 1 the guard prints its line and ends the run, and
    // PR_ExecuteProgram returns normally instead of throwing.
    PR_ExecuteProgram(FunctionNumber("count"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RUNAWAY ESCAPING!!\n"), std::string::npos);
    EXPECT_EQ(PR_CallDepth(), 0);
    // Escaped at the same statement: the loop's last test and the return never ran.
    EXPECT_EQ(f->profile, 9999999);
    EXPECT_LE(GlobalFloat("i"), float(most + 1));
}

// Programs that a builtin runs from inside a run count against the outer run's guard.
void RunNamedInner() { PR_ExecuteProgram(test_env::FunctionNumber("inner")); }

TEST_F(CallTest, RunawayGuardCountsNestedRuns) {
    ASSERT_TRUE(Load(R"(
        float i; float j; float rounds;
        void nest() = #7;
        void inner() { j = 0; while (j < 200000) j = j + 1; }
        void outer() { i = 0; while (i < rounds) { nest(); i = i + 1; } }
    )"));
    MakeEdicts();
    pr_builtins[7] = RunNamedInner;
    // The variable may still be registered with the value 1 from the test above, and an escaping
    // run would give no error to find.
    if (Cvar_Lookup("mod_prydon")) Cvar_Set("mod_prydon", "0");
    // Each inner run stays far below the guard; forty of them together pass it.
    G_FLOAT(ED_GlobalDefByName("rounds")->ofs) = 2;
    EXPECT_EQ(Run("outer"), "");
    // Forty rounds make 8,000,000 inner iterations, so two statements in each are already enough
    // to pass the guard. The two rounds before made only 400,000.
    G_FLOAT(ED_GlobalDefByName("rounds")->ofs) = 40;
    std::string out = Run("outer");
    EXPECT_NE(out.find("runaway loop error"), std::string::npos) << out;
    EXPECT_LT(GlobalFloat("i"), 40);
    EXPECT_EQ(PR_CallDepth(), 0);
    // The next engine call has the whole budget again.
    G_FLOAT(ED_GlobalDefByName("rounds")->ofs) = 2;
    EXPECT_EQ(Run("outer"), "");
}

TEST_F(CallTest, TraceDumpsStatements) {
    ASSERT_TRUE(Load(R"(
        float a; float b;
        void traceon() = #29;
        void t() { a = 2; b = a * a; }
    )"));
    MakeEdicts();
    // t never calls traceon, so the empty output below shows that a filled slot alone starts no
    // trace.
    pr_builtins[29] = [] { pr_trace = 1; };
    std::string out;
    ASSERT_TRUE(RunCapture("t", &out));
    // TearDown does not cover slot 29, so it is emptied here.
    pr_builtins[29] = PF_unimplemented;
    EXPECT_EQ(out, "");  // nothing traces unless asked
    pr_trace = 1;
    // A copy of the first statement of t, which is a = 2, dumped directly without running
    // anything.
    ProgsStatement s = pr_statements[ED_FunctionByName("t")->first_statement];
    testing::internal::CaptureStdout();
    PR_DumpStatement(&s);
    out = testing::internal::GetCapturedStdout();
    // STORE_F: the description of a, then the name of b, each padded to 20 and a blank.
    EXPECT_EQ(out.substr(0, 10), "STORE_F   ") << out;
    EXPECT_NE(out.find("(a)"), std::string::npos) << out;
    pr_trace = 0;
}

TEST_F(CallTest, ProfileListsBusiestAndClears) {
    ASSERT_TRUE(Load(R"(
        float i;
        void busy() { i = 0; while (i < 5) i = i + 1; }
        void idle() { i = 1; }
    )"));
    MakeEdicts();
    EXPECT_EQ(Run("busy"), "");
    EXPECT_EQ(Run("idle"), "");
    testing::internal::CaptureStdout();
    PR_ShowProfile_f();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no server running
    sv.active = 1;
    testing::internal::CaptureStdout();
    PR_ShowProfile_f();
    std::string out = testing::internal::GetCapturedStdout();
    sv.active = 0;
    size_t b = out.find(" busy\n"), i = out.find(" idle\n");
    ASSERT_NE(b, std::string::npos) << out;
    ASSERT_NE(i, std::string::npos) << out;
    // The loop runs more statements than the single store in idle, so busy must be listed first.
    EXPECT_LT(b, i);
    // Showing the profile also resets it, so the next listing covers only what runs after this
    // one.
    for (int f = 0; f < pr_numfunctions; f++) EXPECT_EQ(pr_functions[f].profile, 0);
}

}  // namespace
