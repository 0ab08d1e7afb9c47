// Opcode semantics: small compiled programs and the globals they leave.
#include <cmath>
#include <cstring>

#include "progs_env.h"

namespace {

// Runs short program bodies and compares the global r they leave with an expected number. A
// FloatCase row supplies the body, and OpcodeTest wraps it in shared declarations, compiles and
// loads it, makes edicts and runs t. The edicts have to exist first because some bodies read and
// write fields of world.
struct FloatCase {
    const char* name;
    const char* body;   // statements of a function that sets the global r
    float expected;
};
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }


class OpcodeTest : public ProgsEnv, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(OpcodeTest, LeavesExpectedResult) {
    const FloatCase& c = GetParam();
    // The declarations are shared by the rows, so a body may use any of these names without
    // declaring them. The function other is there to give fnvar a non-null value.
    std::string src = std::string("float r; float a; float b; string s1; string s2; vector v1; vector v2;\n"
                                  "void() fnvar; void other() {}\n"
                                  "void t() {\n") + c.body + "\n}\n";
    ASSERT_TRUE(Load(src));
    MakeEdicts();
    EXPECT_EQ(Run("t"), "");
    float r = GlobalFloat("r");
    // NaN compares unequal to itself, so an expected NaN needs its own test.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(r));
    else EXPECT_FLOAT_EQ(r, c.expected) << c.body;
}

const FloatCase kCases[] = {
    {"mul", "a = 3; b = 4; r = a * b;", 12},
    {"div", "a = 1; b = 4; r = a / b;", 0.25f},
    {"add_sub", "a = 10; b = 4; r = a - b + 1;", 7},
    {"dot", "v1 = '1 2 3'; v2 = '4 5 6'; r = v1 * v2;", 32},
    {"eq_f", "a = 2; b = 2; r = a == b;", 1},
    {"ne_f_nan", "a = 0; b = a / a; r = b != b;", 1},
    {"eq_f_nan", "a = 0; b = a / a; r = b == b;", 0},
    {"le_ge", "a = 2; b = 3; r = (a <= b) * 10 + (a >= b);", 10},
    {"lt_gt", "a = 2; b = 3; r = (a < b) * 10 + (a > b);", 10},
    {"eq_v", "v1 = '1 2 3'; v2 = '1 2 3'; r = v1 == v2;", 1},
    {"ne_v_one", "v1 = '1 2 3'; v2 = '1 2 4'; r = v1 != v2;", 1},
    {"eq_s_texts", "s1 = \"abc\"; s2 = \"ab\"; s2 = \"abc\"; r = s1 == s2;", 1},
    {"ne_s_order", "s1 = \"abc\"; s2 = \"abd\"; r = (s1 != s2) < 0;", 1},
    {"ne_s_equal", "s1 = \"abc\"; s2 = \"abc\"; r = s1 != s2;", 0},
    {"ne_s_after", "s1 = \"b\"; s2 = \"a\"; r = (s1 != s2) > 0;", 1},
    {"not_s_empty", "s1 = \"\"; r = !s1;", 1},
    {"not_s_text", "s1 = \"x\"; r = !s1;", 0},
    {"not_v", "v1 = '0 0 0'; r = !v1;", 1},
    {"not_v_z", "v1 = '0 0 1'; r = !v1;", 0},
    {"bitand_trunc", "a = 7.9; b = 3.2; r = a & b;", 3},
    {"bitor_trunc", "a = 4.9; b = 1.7; r = a | b;", 5},
    {"bitand_negative", "a = -1.5; b = 3; r = a & b;", 3},
    {"and_or", "a = 1; b = 0; r = (a && b) * 10 + (a || b);", 1},
    {"and_negzero", "a = -0.0; b = 1; r = a && b;", 0},
    {"if_negzero_true", "a = 0; a = a * -1; r = 5; if (a) r = 1; else r = 2;", 1},
    {"ifnot_negzero", "a = 0; a = a * -1; r = 5; if (!a) r = 1; else r = 2;", 1},
    {"if_ne_s_true", "s1 = \"a\"; s2 = \"b\"; r = 0; if (s1 != s2) r = 1;", 1},
    {"while_loop", "a = 0; r = 0; while (a < 10) { r = r + a; a = a + 1; }", 45},
    {"mul_fv", "v1 = 2 * '1 2 3'; r = v1.z;", 6},
    {"mul_vf", "v1 = '1 2 3' * 3; r = v1.y;", 6},
    {"add_sub_v", "v1 = '1 2 3'; v2 = '1 1 1'; v1 = v1 + v2 - '0 0 5'; r = v1.z;", -1},
    {"dot_rounded_once", "v1 = '16777216 1 -16777216'; v2 = '1 1 1'; r = v1 * v2;", 1},
    {"eq_negzero", "a = 0; a = a * -1; r = a == 0;", 1},
    {"not_negzero", "a = 0; a = a * -1; r = !a;", 1},
    {"eq_e_ne_e", "r = (acting_edict == world) * 10 + (acting_edict != world);", 10},
    {"not_ent", "r = !world;", 1},
    {"not_fnc", "r = !fnvar; fnvar = other; r = r * 10 + !fnvar;", 10},
    {"eq_fnc", "fnvar = other; r = (fnvar == other) * 10 + (fnvar != other);", 10},
    {"field_vector", "world.origin = '1 2 3'; v1 = world.origin; r = v1.y + world.origin.z;", 5},
    {"field_float", "world.hit_points = 4; world.hit_points = world.hit_points * 2; r = world.hit_points;", 8},
    {"if_op_negzero", "a = 0; a = a * -1; b = 0; do { b = b + 1; if (b > 1) a = 0; } while (a); r = b;", 2},
    {"do_while", "a = 0; do { a = a + 2; } while (a < 7); r = a;", 8},
};

// The row's name becomes the last part of the test name, so a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Programs, OpcodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
