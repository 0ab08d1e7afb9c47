// Run-time errors: their messages and call-stack prints, and a clean start for
// the next call afterwards.
#include <string>

#include "core/cvar.h"
#include "progs_env.h"

namespace {

// Each row of the table holds a program whose function t must fail. One parameterised test
// compiles it, runs t, looks for the row's message, and then runs fine in the same loaded program
// to show that the abort left the interpreter usable.
class ErrorTest : public ProgsEnv {};

struct ErrorCase {
    const char* name;
    const char* source;
    const char* message;
    int server_active;
};
// GoogleTest finds this function by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }


class ErrorMessageTest : public ProgsEnv, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorMessageTest, StopsWithMessageAndRecovers) {
    const ErrorCase& c = GetParam();
    // ok and fine are put in front of each row's source, so a row must define t and may not use
    // those two names.
    std::string src = std::string("float ok;\nvoid fine() { ok = 42; }\n") + c.source;
    ASSERT_TRUE(Load(src));
    MakeEdicts();
    // The world_assignment row runs with 1 here, the others with 0.
    sv.active = c.server_active;
    std::string out;
    EXPECT_FALSE(RunCapture("t", &out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("Program error"), std::string::npos) << out;
    // The next engine call starts with empty stacks.
    EXPECT_EQ(PR_CallDepth(), 0);
    EXPECT_EQ(Run("fine"), "");
    EXPECT_EQ(GlobalFloat("ok"), 42);
}

const ErrorCase kErrors[] = {
    {"null_call", "void() nothing; void t() { nothing(); }", "NULL function at OP_CALL", 0},
    {"unimplemented", "void b5() = #5; void t() { b5(); }", "unimplemented builtin", 0},
    {"bad_builtin", "void b440() = #440; void t() { b440(); }", "Bad builtin call number as '440'", 0},
    {"world_assignment", "void t() { world.hit_points = 3; }", "assignment to world entity", 1},
    {"recursion", "float d; void t() { d = d + 1; t(); }", "stack overflow", 0},
    {"runaway", "float i; void t() { while (1) i = i + 1; }", "runaway loop error", 0},
};

// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, ErrorMessageTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
