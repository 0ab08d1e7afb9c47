// Extension builtins of strings, numbers and vectors through one compiled
// program: substrings, text to vector, prefixes, joins, zone strings, vertical
// text, the indexed global store and angle differences.
#include <string>

#include "gamelogic_env.h"

namespace {

// The program calls string, number and vector builtins with fixed arguments and stores the results
// in globals, which the tests read by name after running one function. The functions reuse the
// same s, f and v globals, so a value belongs only to the function that was run last. level07 and
// level23 are different: the indexed store finds them by a name it builds itself, so renaming them
// breaks that test.
const char* kProgram = R"(
string zone_string(string s) = #79;
void free_zone_string(string s) = #80;
float strlen(string s) = #81;
string strcat(string a, ...) = #82;
string substring(string s, float start, float len) = #83;
float stof(string s) = #84;
vector stov(string s, ...) = #85;
vector randomvec() = #90;
float starts_with(string text, string prefix) = #92;
string vertical(string s) = #94;
float set_indexed(string name, float n, string value) = #95;
float angle_diff(float a, float b) = #179;
void vector_axes(vector d) = #432;

string s1, s2, s3, s4, s5, s6;
float f1, f2, f3, f4, f5, f6, f7, f8;
vector v1, v2, v3;
float level07, level23;

void strings() {
    s1 = substring("abcdef", 2, 3);
    s2 = substring("abcdef", 9, 3);
    s3 = strcat("ab", "cd", "ef");
    s4 = vertical("ab");
    f1 = strlen("hello");
    f2 = stof("12.5xyz");
    f3 = starts_with("  hello", "he");
    f4 = starts_with("hello", "hello world");
}

void vectors() {
    v1 = stov("'1 2 3'");
    v2 = stov("1 x 3");
    v3 = randomvec();
    vector_axes('0 0 10');
}

void zone() {
    s1 = zone_string("kept");
    s2 = s1;
    free_zone_string("not from the zone");
    f1 = strlen(s2);
    free_zone_string(s1);
    f2 = strlen(s2);
}

void globals_by_index() {
    f1 = set_indexed("level", 7, "3");
    f2 = set_indexed("level", 123, "9");
    f3 = set_indexed("nosuch", 1, "1");
}

void angle_diffs() {
    f1 = angle_diff(350, 10);
    f2 = angle_diff(10, 350);
    f3 = angle_diff(170, -170);
    f4 = angle_diff(-170, 170);
}
)";

class ExtStringsTest : public GameLogicEnv {};

TEST_F(ExtStringsTest, StringUtilities) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("strings"));
    // The start counts from 0, so 2 is the "c".
    EXPECT_EQ(GlobalString("s1"), "cde");
    // A start past the end, here 9 in a text of 6, gives an empty string and no error.
    EXPECT_EQ(GlobalString("s2"), "");
    EXPECT_EQ(GlobalString("s3"), "abcdef");
    // A newline follows every character, the last one included.
    EXPECT_EQ(GlobalString("s4"), "a\nb\n");
    EXPECT_EQ(GlobalFloat("f1"), 5);
    EXPECT_FLOAT_EQ(GlobalFloat("f2"), 12.5f);
    // Leading spaces of the text are skipped before comparing. In the next check the prefix is
    // longer than the text, which counts as no match.
    EXPECT_EQ(GlobalFloat("f3"), 1);
    EXPECT_EQ(GlobalFloat("f4"), 0);
}

TEST_F(ExtStringsTest, VectorsFromTextAndAxes) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("vectors"));
    const float* v1 = GlobalVector("v1");
    EXPECT_EQ(v1[0], 1);
    EXPECT_EQ(v1[1], 2);
    EXPECT_EQ(v1[2], 3);
    const float* v2 = GlobalVector("v2");
    EXPECT_EQ(v2[0], 1);
    // Reading stops at the "x", so the 3 behind it is not used and the remaining components are 0.
    EXPECT_EQ(v2[1], 0);
    EXPECT_EQ(v2[2], 0);
    const float* r = GlobalVector("v3");
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(r[i], -1);
        EXPECT_LE(r[i], 1);
    }
    const float* f = G_VECTOR(PG_axis_forward);
    // The input has length 10, so a forward of 1 shows that it is normalised. Straight up is the
    // awkward direction for finding a right axis, as it has no horizontal part.
    EXPECT_FLOAT_EQ(f[2], 1);
    EXPECT_NEAR(Vec_Dot(G_VECTOR(PG_axis_right), f), 0, 1e-5);
    EXPECT_NEAR(Vec_Dot(G_VECTOR(PG_axis_up), f), 0, 1e-5);
}

TEST_F(ExtStringsTest, ZoneStringsFreeOnlyTheirOwn) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("zone"));
    // s2 shares the string of s1 instead of holding a copy, which is why freeing s1 changes the
    // next length. This one is taken before that free and is the 4 of "kept".
    EXPECT_EQ(GlobalFloat("f1"), 4);  // a text not from the zone is not freed
    EXPECT_EQ(GlobalFloat("f2"), 0);  // a kept value of a freed string reads empty
}

TEST_F(ExtStringsTest, IndexedGlobalStore) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("globals_by_index"));
    EXPECT_EQ(GlobalFloat("f1"), 1);
    // The name gets a two-digit index, so 7 becomes level07, and the text "3" is stored as a
    // number.
    EXPECT_EQ(GlobalFloat("level07"), 3);
    EXPECT_EQ(GlobalFloat("f2"), 1);
    // Only the last two digits of the index are used: 123 becomes level23.
    EXPECT_EQ(GlobalFloat("level23"), 9);
    // The result is 0 when no global has the built name.
    EXPECT_EQ(GlobalFloat("f3"), 0);
}

TEST_F(ExtStringsTest, AngleDifference) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("angle_diffs"));
    // The difference is first minus second, brought into the half turn: 350 - 10 = 340, less 360
    // is -20.
    EXPECT_EQ(GlobalFloat("f1"), -20);
    EXPECT_EQ(GlobalFloat("f2"), 20);
    // Swapping the arguments does not flip the sign for this pair: 170 and -170 give 20 in both
    // orders, unlike 350 and 10 above.
    EXPECT_EQ(GlobalFloat("f3"), 20);
    EXPECT_EQ(GlobalFloat("f4"), 20);
}

}  // namespace
