// The variable script commands as a table: each case prepares variables, runs
// one script line through the command buffer and checks the variables'
// texts afterwards and a line the console printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "host/cvar_script.h"
#include "periphery_env.h"

using namespace periphery_test;

namespace {

// Checks the variable script commands by what they leave in variables and what they print. A row
// of kCases becomes one ScriptCommands test, which runs the setup text, then the line under test,
// and only then looks the variables up. Behaviour that needs repeated lines, generated text or
// recorded calls has its own ScriptTest. Both fixtures call FreshScripts first, so a test starts
// with a new pool, console and command list. Output is collected by RunText or, where functions
// are called directly, by Captured; both turn sys_dedicated on while they read stdout.
struct ScriptCase {
    // Doubles as the googletest parameter name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    const char* setup;  // run first, output ignored
    const char* line;   // the line under test
    // The pointers are borrowed, so the texts must outlive the table. Leave the list empty when
    // only the output matters.
    std::vector<std::pair<const char*, const char*>> texts;  // variable, expected text
    const char* printed;  // a text the line must print; "" for none required, nullptr for silence
};

// Moves codes 33 to 127 up by 128, so 'a' (97) becomes 225. Spaces, control characters and bytes
// that are already high stay as they are.
std::string Hi(const char* plain) {
    std::string s = plain;
    for (char& c : s)
        if (static_cast<unsigned char>(c) >= 33 && static_cast<unsigned char>(c) <= 127) c = static_cast<char>(c + 128);
    return s;
}

// Must stay above kCases: the table keeps c_str() pointers into these strings, and globals of one
// source file are constructed in the order they are written.
const std::string kHiAbc = Hi("abc");
const std::string kSetHiAbc = "set t \"" + kHiAbc + "\"\n";

const ScriptCase kCases[] = {
    // Whole-number arithmetic writes "%d" and copies the result into temp2.
    {"inc_truncates", "set a 2.7\n", "inc a\n", {{"a", "3"}, {"temp2", "3"}}, nullptr},
    {"dec_of_zero_stays", "set a 0\nset temp2 9\n", "dec a\n", {{"a", "0"}, {"temp2", "0"}}, nullptr},
    {"dec_of_negative_half", "set a -0.5\n", "dec a\n", {{"a", "-1"}, {"temp2", "-1"}}, nullptr},
    {"mov_whole_part", "set a 1\nset b 3.9\n", "mov a b\n", {{"a", "3"}, {"b", "3.9"}, {"temp2", "3"}}, nullptr},
    {"mov_needs_src", "set a 1\n", "mov a nosuch\n", {{"a", "1"}}, "'nosuch' or not found"},
    {"inc_missing", "", "inc nosuch\n", {}, "'nosuch' not found"},
    {"inc_usage", "", "inc\n", {}, "usage: inc <variable>"},
    {"dec_usage", "", "dec a b\n", {}, "usage: dec <variable>"},
    {"mov_usage", "", "mov a\n", {}, "usage: mov <dst> <src>"},
    // Fractional arithmetic writes "%f"; src is a variable or a number.
    {"add_number", "set a 2.5\n", "add a 5\n", {{"a", "7.500000"}, {"temp2", "7.500000"}}, nullptr},
    {"add_variable", "set a 2.5\nset b 5\n", "add a b\n", {{"a", "7.500000"}}, nullptr},
    {"add_unreadable_src", "set a 2.5\n", "add a xyz\n", {{"a", "2.5"}}, "'xyz' or not found"},
    {"add_missing_dst", "", "add nosuch 1\n", {}, "'nosuch' or not found"},
    {"mul_number", "set a 3\n", "mul a 2.5\n", {{"a", "7.500000"}, {"temp2", "7.500000"}}, nullptr},
    {"mul_usage", "", "mul a\n", {}, " will be <dst> = <dst> * <src> "},
    {"bound_default_low", "set a -3\n", "bound a\n", {{"a", "0.000000"}, {"temp2", "0.000000"}}, nullptr},
    {"bound_default_high", "set a 9000\n", "bound a\n", {{"a", "8192.000000"}}, nullptr},
    {"bound_inside", "set a 5\n", "bound a 2 10\n", {{"a", "5.000000"}}, nullptr},
    {"bound_min", "set a 1\n", "bound a 2 10\n", {{"a", "2.000000"}}, nullptr},
    {"bound_max", "set a 11\n", "bound a 2 10\n", {{"a", "10.000000"}}, nullptr},
    {"bound_usage", "", "bound\n", {}, " Default <max> is 8192, default <min> is 0"},
    // Bits, modulo 32.
    {"accum_sets_bit", "set a 5\n", "accum a 1\n", {{"a", "7"}, {"temp2", "7"}}, nullptr},
    {"reset_clears_bit", "set a 7\n", "reset a 1\n", {{"a", "5"}}, nullptr},
    {"reset_clear_bit_stays", "set a 5\n", "reset a 1\n", {{"a", "5"}}, nullptr},
    {"accum_bit_33_is_1", "set a 5\n", "accum a 33\n", {{"a", "7"}}, nullptr},
    {"accum_bit_31", "set a 0\n", "accum a 31\n", {{"a", "-2147483648"}}, nullptr},
    {"accum_negative_bit", "set a 0\n", "accum a -31\n", {{"a", "2"}}, nullptr},
    {"accum_bit_variable", "set a 0\nset b 2\n", "accum a b\n", {{"a", "4"}}, nullptr},
    {"accum_usage", "", "accum a\n", {}, "usage: accum <dst> <bit>"},
    {"reset_usage", "", "reset a\n", {}, "usage: reset <dst> <bit>"},
    // Texts.
    {"concat_literal", "set a ab\n", "concat a cd\n", {{"a", "abcd"}}, nullptr},
    {"concat_variable", "set a ab\nset b xy\n", "concat a b\n", {{"a", "abxy"}, {"b", "xy"}}, nullptr},
    {"concat_missing_dst", "", "concat nosuch x\n", {}, "'nosuch' or not found"},
    {"concat_usage", "", "concat a\n", {}, "       concat <cvar dst> <string literal>"},
    {"showvar", "set d x\nset f 2.5\n", "showvar d f\n", {{"d", "f 2.5"}}, nullptr},
    {"showvar_usage", "", "showvar d\n", {}, "usage: showvar <cvar dst> <cvar from>"},
    {"combobox_item_1", "set d x\n", "combobox d Off!On_top!Bottom 1\n", {{"d", "On top"}}, nullptr},
    {"combobox_item_0", "set d x\n", "combobox d Off!On_top!Bottom 0\n", {{"d", "Off"}}, nullptr},
    {"combobox_past_end", "set d x\n", "combobox d Off!On_top!Bottom 5\n", {{"d", ""}}, nullptr},
    {"combobox_variables", "set d x\nset l A!B_b\nset i 1\n", "combobox d l i\n", {{"d", "B b"}}, nullptr},
    {"combobox_usage", "", "combobox d l\n", {}, "usage: combobox <cvar dst> <cvar string> <cvar index>"},
    {"toggletext_highlights", "set t abc\n", "toggletext t\n", {{"t", kHiAbc.c_str()}}, nullptr},
    {"toggletext_back_to_plain", kSetHiAbc.c_str(), "toggletext t\n", {{"t", "abc"}}, nullptr},
    {"toggletext_digit_first_stays_plain", "set t 1abc\n", "toggletext t\n", {{"t", "1abc"}}, nullptr},
    {"toggletext_usage", "", "toggletext\n", {}, "usage: toggletext <cvar>"},
    // Toggles.
    {"toggle_zero", "set a 0\n", "toggle a\n", {{"a", "1"}}, nullptr},
    {"toggle_one", "set a 1\n", "toggle a\n", {{"a", "0"}}, nullptr},
    {"toggle_max_steps", "set a 1\n", "toggle a 2\n", {{"a", "2.000000"}}, nullptr},
    {"toggle_max_wraps", "set a 2\n", "toggle a 2\n", {{"a", "0.000000"}}, nullptr},
    {"toggle_max_variable", "set a 0\nset m 0.5\n", "toggle a m\n", {{"a", "0.000000"}}, nullptr},
    {"toggle_missing", "", "toggle nosuch\n", {}, "Cvar_Set: variable nosuch not found"},
    {"toggle_usage", "", "toggle\n", {}, "toggle <cvar> : toggle cvar"},
    // Links: a plain write clears the link, so a second "link a" copies nothing.
    {"link_copies", "set a 5\nset b 0\nlink a b\n", "link a\n", {{"b", "5"}}, nullptr},
    {"link_cleared_by_write", "set a 5\nset b 0\nlink a b\ninc a\n", "link a\n", {{"a", "6"}, {"b", "0"}}, nullptr},
    {"link_missing_reflex", "set a 5\n", "link a nosuch\n", {}, "'nosuch' or not found"},
    {"link_usage_goes_on", "", "link\n", {}, "'' or not found"},
    {"link_usage", "set a 1\n", "link a b c\n", {}, "       link <cvar to actualize>"},
    // Slider.
    {"slider_usage", "", "slider\n", {}, " max default is 10, <cvar value> default is <cvar dst>"},
    {"slider_missing_dst", "", "slider nosuch\n", {}, "'nosuch' or not found"},
    {"slider_missing_value", "", "slider d nosuch\n", {}, "'nosuch' or not found"},
    // Comments and prints.
    {"hash_comment", "set a 1\n", "# inc a\n", {{"a", "1"}}, nullptr},
    {"slashes_comment", "set a 1\n", "// inc a\n", {{"a", "1"}}, nullptr},
    {"eval_does_nothing", "set a 1\n", "eval inc a\n", {{"a", "1"}}, nullptr},
    {"decho_developer", "developer 1\n", "decho hello world\n", {}, "hello world \n"},
    {"decho_quiet", "developer 0\n", "decho hello world\n", {}, nullptr},
    {"bindefault_unknown", "", "bindefault nosuch\n", {}, "unknow 'nosuch' bindefault"},
    {"bindefault_usage", "", "bindefault\n", {}, "\tknow bindprofiles: menu, zov, impulses"},
};

// googletest finds this by argument-dependent lookup, so it has to live in the namespace of
// ScriptCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Serves steps that call the condition functions directly and so bypass RunText. The callable has
// to return normally, since the capture is ended and sys_dedicated put back after it. It must not
// call RunText, because googletest allows one stdout capture at a time.
template <typename F>
std::string Captured(F f) {
    int saved = sys_dedicated;
    sys_dedicated = 1;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    sys_dedicated = saved;
    return out;
}

// The rows reuse names such as a, b and d, and several count on a variable being absent, so
// nothing may be left over from the row before.
class ScriptCommands : public ::testing::TestWithParam<ScriptCase> {
protected:
    void SetUp() override { FreshScripts(); }
};

TEST_P(ScriptCommands, ActsAndPrints) {
    const ScriptCase& c = GetParam();
    // The setup may use script commands itself, as the link rows do; whatever it prints is dropped
    // and cannot satisfy c.printed.
    RunText(c.setup);
    std::string out = RunText(c.line);
    for (const auto& [name, text] : c.texts) {
        // Looked up after the line has run, so that variables created by the commands are found
        // too.
        cvar* v = Cvar_Lookup(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(std::string(v->string), text) << name;
        // The cached number must follow the text: a command that changed only the string would
        // pass the line above and fail here. Both sides use the engine's conversion, so texts that
        // are not numbers can be compared as well.
        EXPECT_FLOAT_EQ(v->value, COM_Atof(text)) << name;
    }
    // Silence is tested against the whole output, a message only as a substring, so usage rows can
    // name one line out of several. An empty expected text is found at position 0 and accepts any
    // output.
    if (!c.printed) EXPECT_EQ(out, "");
    else EXPECT_NE(out.find(c.printed), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptCommands, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// Kept apart from ScriptCommands because TEST_F cannot use a fixture that takes a parameter.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { FreshScripts(); }
};

TEST_F(ScriptTest, RegisteredInOrder) {
    const char* expected[] = {"#",      "//",        "decho",  "set",         "dec",        "mov",
                              "inc",    "add",       "mul",    "bound",       "concat",     "showvar",
                              "link",   "accum",     "reset",  "trigger",     "triggerlist", "toggle",
                              "toggletext", "slider", "combobox", "cvarlist", "bindefault", "eval"};
    // The command list is newest first.
    std::vector<std::string> names;
    // Inserting at the front turns the newest-first list into registration order.
    for (CommandRecord* c = cmd_commands; c; c = c->next) names.insert(names.begin(), c->name);
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // list.
    ASSERT_GE(names.size(), std::size(expected));
    // Only the tail is compared, as commands registered before Cvar_ScriptStartup may precede it.
    // A command added after these, or between them, fails the test.
    std::vector<std::string> tail(names.end() - std::size(expected), names.end());
    EXPECT_EQ(tail, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

TEST_F(ScriptTest, ToggleWithMaxCycles) {
    RunText("set a 0\n");
    std::vector<std::string> seen;
    for (int i = 0; i < 4; i++) {
        RunText("toggle a 2\n");
        // Stored as std::string, so each step keeps its own copy of the text when the next toggle
        // rewrites the variable.
        seen.push_back(Cvar_Lookup("a")->string);
    }
    // The fourth step shows that the cycle goes on after the wrap from 2 to 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"1.000000", "2.000000", "0.000000", "1.000000"}));
}

TEST_F(ScriptTest, SliderTextIntoNewOrExistingVariable) {
    RunText("set v 5\n");
    // A value variable lets the destination be created.
    EXPECT_EQ(RunText("slider s v\n"), "");
    cvar* s = Cvar_Lookup("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->string), M_SliderString(10, 5));
    // The tested positions fit value * 10 / max with the fraction dropped: 5 of 10 gives index 5,
    // 5 of 20 gives 2 (from 2.5), and 9 of the default 10 gives 9.
    EXPECT_EQ(static_cast<unsigned char>(s->string[5]), 131);
    // A destination created by slider must carry none of these flags.
    EXPECT_FALSE(s->archive || s->server || s->user);

    RunText("slider s v 20\n");
    // s is not looked up again: the second write must reuse the same variable record, and only its
    // string is read anew.
    EXPECT_EQ(std::string(s->string), M_SliderString(20, 5));
    EXPECT_EQ(static_cast<unsigned char>(s->string[2]), 131);

    // Alone, the destination is its own value.
    RunText("set w 9\nslider w\n");
    EXPECT_EQ(static_cast<unsigned char>(Cvar_Lookup("w")->string[9]), 131);
}

TEST_F(ScriptTest, ConcatRefusesOverlongResultsWithoutCutting) {
    std::string part(1000, 'x');
    // concat does not create its destination, so the variable has to exist first.
    RunText("set a \"\"\n");
    for (int i = 0; i < 4; i++) RunText("concat a " + part + "\n");
    // Four parts of 1000 must fit before the refusal means anything; the fifth would make 5000.
    ASSERT_EQ(std::strlen(Cvar_Lookup("a")->string), 4000u);
    std::string out = RunText("concat a " + part + "\n");
    EXPECT_NE(out.find("concat: result longer than"), std::string::npos) << out;
    EXPECT_EQ(std::strlen(Cvar_Lookup("a")->string), 4000u);
}

TEST_F(ScriptTest, BindDefaultProfiles) {
    // Recorders stand under the names the profiles call, so each call can be compared as text and
    // no real key binding is needed.
    Cmd_AddCommand("bind", Record_f);
    Cmd_AddCommand("sensitivity", Record_f);
    RunText("bindefault impulses\n");
    ASSERT_EQ(Recorded().size(), 10u);
    EXPECT_EQ(Recorded()[0], "bind|1|impulse 1");
    // The tenth entry is key 0, which selects impulse 10. The size assertion above keeps this
    // index valid.
    EXPECT_EQ(Recorded()[9], "bind|0|impulse 10");

    // Drops the calls of the first profile, or the count below would cover both runs.
    Recorded().clear();
    RunText("bindefault zov\n");
    // "zov" brings the menu profile with it.
    std::vector<std::string> r = Recorded();
    EXPECT_NE(std::find(r.begin(), r.end(), "bind|[|menu_up"), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), "bind|enter|menu_exec"), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), "sensitivity|44"), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), "bind|`|toggleconsole"), r.end());
    // The profile issues this bind twice, and the exact count holds it to that.
    EXPECT_EQ(std::count(r.begin(), r.end(), "bind|s|impulse 10"), 2);
}

// doif is not among the registered script commands, so Cmd_SplitLine fills the arguments and
// Cvar_DoIf is called by hand. A true condition pushes 1, a false one -1. "=" compares texts, so
// 1.0 and 1 differ, while "==" compares numbers and finds them equal.
TEST_F(ScriptTest, ConditionStack) {
    struct Cond {
        const char* line;
        int top;
    } conds[] = {
        {"doif 1 < 2", 1},       {"doif 2 < 1", -1},  {"doif 2 >= 2", 1},   {"doif 1.0 == 1", 1},
        {"doif 1.0 = 1", -1},    {"doif abc = abc", 1}, {"doif 3 > 2", 1},   {"doif 3 <= 2", -1},
    };
    for (const Cond& c : conds) {
        // Empties the stack so that every condition is seen alone at depth 1.
        Cvar_CondReset();
        Cmd_SplitLine(c.line);
        Cvar_DoIf();
        EXPECT_EQ(Cvar_CondDepth(), 1) << c.line;
        EXPECT_EQ(Cvar_CondTop(), c.top) << c.line;
    }
    // The last condition, 3 <= 2, left -1 on top, so the flip must give 1.
    Cvar_CondFlip();
    EXPECT_EQ(Cvar_CondTop(), 1);

    Cvar_CondReset();
    std::string out = Captured([] {
        Cmd_SplitLine("doif 1 ! 2");
        Cvar_DoIf();
        Cmd_SplitLine("doif 1 <");
        Cvar_DoIf();
    });
    // Neither the unknown operator nor the missing operand may push an entry.
    EXPECT_EQ(Cvar_CondDepth(), 0);
    EXPECT_EQ(out,
              "doif val1 <|>|=|<=|>=|== val2 : your typical if statement\n"
              "doif val1 <|>|=|<=|>= val2 : your typical if statement\n");

    // 100 entries hold; the 101st is dropped with a warning; popping past the bottom warns.
    out = Captured([] {
        for (int i = 0; i < kCvarCondStackSize + 1; i++) {
            Cmd_SplitLine("doif 1 < 2");
            Cvar_DoIf();
        }
    });
    EXPECT_EQ(out, "doif: Stack overflow. The following execution will be erroneous.\n");
    EXPECT_EQ(Cvar_CondDepth(), kCvarCondStackSize);
    out = Captured([] {
        // One pop more than there are entries: only the last may warn, and the depth must stop at
        // 0.
        for (int i = 0; i < kCvarCondStackSize + 1; i++) Cvar_CondPop();
    });
    EXPECT_EQ(Cvar_CondDepth(), 0);
    EXPECT_EQ(out, "doif: Stack underflow. Too many endifs?\n");

    // Developer prints go with each step.
    RunText("developer 1\n");
    out = Captured([] {
        Cmd_SplitLine("doif 2 > 1");
        Cvar_DoIf();
        Cvar_CondFlip();
        Cvar_CondPop();
    });
    // The text is matched exactly, including "1to" without a space.
    EXPECT_EQ(out, "pushing 1 - stack size 1\nflipping from 1to -1\npopping - stack size 0\n");
}

}  // namespace
