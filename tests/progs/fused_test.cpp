// Statements run in chained pairs and triples: every result, trace line, profile count and
// runaway stop is the same as running them one at a time.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "progs_env.h"

namespace {

struct Outcome {
    std::string error;          // "" when the run completed
    std::vector<uint32_t> words;  // every global word after the run, bit for bit
    long long profile = 0;
    std::string trace;
};

class FusedTest : public ProgsEnv {
protected:
    void TearDown() override {
        pr_fuse_statements = true;
        pr_trace = 0;
        ProgsEnv::TearDown();
    }

    bool escape_ = false;  // "mod_prydon": the guard lets the run escape instead of failing

    // Loads `source` with or without pairs, sets the globals a, b, c and runs t.
    Outcome RunOnce(const std::string& source, bool fuse, float a, float b, float c, bool trace = false,
                    int* fused_count = nullptr) {
        // Each run gets a fresh pool: the tables of many loads would not fit in one.
        ProgsEnv::TearDown();
        ProgsEnv::SetUp();
        static cvar prydon = {"mod_prydon", "0", 0, 0, 0, nullptr, 0, nullptr};
        if (!Cvar_Lookup("mod_prydon")) {
            prydon.string = "0";
            Cvar_RegisterVariable(&prydon);
        }
        Cvar_Set("mod_prydon", escape_ ? "1" : "0");
        pr_fuse_statements = fuse;
        Outcome o;
        if (!Load(source)) {
            o.error = "does not compile";
            return o;
        }
        MakeEdicts();
        if (fused_count) {
            *fused_count = 0;
            for (int i = 0; i < pr_numstatements; i++) *fused_count += pr_statements[i].op >= OP_COUNT;
        }
        G_FLOAT(ED_GlobalDefByName("a")->ofs) = a;
        G_FLOAT(ED_GlobalDefByName("b")->ofs) = b;
        G_FLOAT(ED_GlobalDefByName("c")->ofs) = c;
        for (int f = 0; f < pr_numfunctions; f++) pr_functions[f].profile = 0;
        pr_trace = trace;
        std::string out;
        if (!RunCapture("t", &out)) o.error = out;
        if (trace) o.trace = out;
        pr_trace = 0;
        for (int f = 0; f < pr_numfunctions; f++) o.profile += pr_functions[f].profile;
        for (int w = 0; w < pr_numglobals; w++) o.words.push_back(uint32_t(pr_globals[w].i));
        return o;
    }

    void ExpectSame(const std::string& source, float a, float b, float c, bool trace = false) {
        int fused = 0;
        Outcome plain = RunOnce(source, false, a, b, c, trace);
        Outcome paired = RunOnce(source, true, a, b, c, trace, &fused);
        EXPECT_GT(fused, 0) << "nothing was paired in:\n" << source;
        EXPECT_EQ(paired.error, plain.error) << source;
        EXPECT_EQ(paired.profile, plain.profile) << source;
        EXPECT_EQ(paired.words, plain.words) << source << " with a=" << a << " b=" << b << " c=" << c;
        EXPECT_EQ(paired.trace, plain.trace) << source;
    }
};

const char* const kDecls = "float a; float b; float c; float r; float s; float i;\n";
const char* const kArith[] = {"*", "+", "-", "/"};
const char* const kSecond[] = {"*", "+", "-", "/", "<", "<=", ">", ">=", "==", "!="};
// Ordinary values, a zero that gives infinities and NaN, and a negative zero.
const float kValues[][3] = {{3, -0.5f, 2}, {0, 0, 1}, {-0.0f, 4, -0.0f}, {1e30f, 1e30f, -7}};

TEST_F(FusedTest, EveryArithmeticPairGivesTheSameResults) {
    for (const char* f : kArith) {
        for (const char* sec : kSecond) {
            // The first's result as the second's first operand, then as its second.
            std::string src = std::string(kDecls) + "void t() { r = (a " + f + " b) " + sec + " c; s = c " + sec +
                              " (a " + f + " b); }\n";
            for (const auto& v : kValues) ExpectSame(src, v[0], v[1], v[2]);
        }
    }
}

TEST_F(FusedTest, EveryTestAndBranchGivesTheSameResults) {
    const char* const tests[] = {"a < b", "a <= b", "a > b", "a >= b", "a == b", "a != b", "!a",
                                 "a && b", "a || b", "acting_edict == world", "acting_edict != world",
                                 "!acting_edict"};
    for (const char* t : tests) {
        // if/else branches with IFNOT, do-while loops with IF.
        std::string src = std::string(kDecls) + "void t() { if (" + t + ") r = 1; else r = 2; i = 0; do { i = i + 1; } while (" +
                          t + " && i < 3); }\n";
        for (const auto& v : kValues) ExpectSame(src, v[0], v[1], v[2]);
    }
}

TEST_F(FusedTest, EveryArithmeticTestAndBranchGivesTheSameResults) {
    const char* const cmp[] = {"<", "<=", ">", ">=", "==", "!="};
    for (const char* f : kArith) {
        for (const char* t : cmp) {
            std::string src = std::string(kDecls) + "void t() { r = 0; if (a " + f + " b " + t + " c) r = 1; if (c " + t +
                              " a " + f + " b) r = r + 2; i = 0; do { s = s + 1; } while ((i = i " + f +
                              " b) " + t + " c && s < 4); }\n";
            for (const auto& v : kValues) ExpectSame(src, v[0], v[1], v[2]);
        }
    }
}

TEST_F(FusedTest, TraceLinesAreThoseOfSingleStatements) {
    ExpectSame(std::string(kDecls) + "void t() { i = 0; while (i < 3) { r = r * 0.5 + i - 3; i = i + 1; } }\n", 0, 0, 0,
               true);
}

// The guard stops a loop at the same statement whether it falls on the first, the middle
// or the last statement of a pair or triple: loops of different lengths move where it falls.
TEST_F(FusedTest, RunawayGuardStopsAtTheSameStatement) {
    const char* const bodies[] = {
        "r = r + 1;",
        "r = r * 0.5 + i;",
        "r = r * 0.5 + i - 3;",
        "r = r * 0.5 + i - 3; s = s + 1;",
        "r = r * 0.5 + i - 3; s = s + r * 2;",
    };
    for (int prydon = 0; prydon <= 1; prydon++) {
        escape_ = prydon;
        for (const char* body : bodies) {
            std::string src = std::string(kDecls) + "void t() { i = 0; while (i < 100000000) { " + body +
                              " i = i + 1; } }\n";
            Outcome plain = RunOnce(src, false, 0, 0, 0);
            Outcome paired = RunOnce(src, true, 0, 0, 0);
            if (prydon) EXPECT_EQ(plain.error, "") << body;
            else EXPECT_NE(plain.error.find("runaway loop error"), std::string::npos) << plain.error;
            EXPECT_EQ(paired.error, plain.error) << body;
            EXPECT_EQ(paired.profile, plain.profile) << body;
            EXPECT_EQ(paired.words, plain.words) << body;
        }
    }
    escape_ = false;
}

}  // namespace
