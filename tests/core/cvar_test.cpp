// Console variables: registration, reading by name, setting from the console and scripts, and the
// "config.cfg" lines that must read back as exactly the saved values.
#include <cstdio>
#include <cstring>

#include "core_env.h"
#include "kit/kit.h"

using namespace core_test;

namespace {

// The variable list links these objects themselves, not copies (a look-up returns &t_plain), so
// they must live as long as the program. The third field is the archive flag and the fourth marks
// a server variable.
cvar t_plain{"t_plain", "5"};
cvar t_hexdef{"t_hexdef", "0x10"};
cvar t_archived{"t_archived", "abc", 1};
cvar t_server{"t_server", "0", 0, 1};
// These two carry the engine's real names, because setting one clears the other by name.
cvar t_deathmatch{"deathmatch", "0"};
cvar t_coop{"coop", "0"};
cvar t_fraglimit{"fraglimit", "0", 0, 1};

class CvarTest : public CoreTest {
protected:
    // The fresh pool and console must come first, as the variables and commands are registered
    // into them. The order of registration counts too: completion gives the newest match, which
    // for "t_" is t_server.
    void SetUp() override {
        CoreTest::SetUp();
        for (cvar* v : {&t_plain, &t_hexdef, &t_archived, &t_server, &t_deathmatch, &t_coop, &t_fraglimit})
            Cvar_RegisterVariable(v);
        Cmd_AddCommand("set", Cvar_Define_f);
        Cmd_AddCommand("cvarlist", Cvar_ShowAll_f);
        // The recorder shows whether text that should have stayed a value was run as a command.
        Cmd_AddCommand("rec", Record_f);
    }
};

TEST_F(CvarTest, RegisteredVariablesReadByName) {
    EXPECT_FLOAT_EQ(t_plain.value, 5);
    EXPECT_FLOAT_EQ(t_hexdef.value, 16);  // the engine's reader takes "0x"
    EXPECT_FLOAT_EQ(Cvar_ValueOf("t_plain"), 5);
    EXPECT_STREQ(Cvar_StringOf("t_archived"), "abc");
    EXPECT_STREQ(Cvar_StringOf("nothing"), "");
    EXPECT_FLOAT_EQ(Cvar_ValueOf("nothing"), 0);
    EXPECT_EQ(Cvar_Lookup("T_PLAIN"), nullptr);  // names are case-sensitive

    int m = Mark();
    // A second variable of the same name is refused and the first stays in place, as the look-up
    // at the end confirms. A name already taken by a command is refused as well.
    static cvar dup{"t_plain", "9"};
    Cvar_RegisterVariable(&dup);
    EXPECT_NE(Since(m).find("Can't register variable t_plain, allready defined"), std::string::npos);
    static cvar clash{"rec", "1"};
    m = Mark();
    Cvar_RegisterVariable(&clash);
    EXPECT_NE(Since(m).find("Cvar_RegisterVariable: rec is a command"), std::string::npos);
    EXPECT_EQ(Cvar_Lookup("t_plain"), &t_plain);
}

// A look-up by name finds the record a walk of the whole list comparing every name finds, for
// registered and script-made names, near misses, prefixes and the empty name, and for a record
// whose stored hash was lost (a test or a reset copying a fresh definition over it).
TEST_F(CvarTest, LookupsMatchAWalkOfTheList) {
    ASSERT_NE(Cvar_SetOrCreate("t_made", "1"), nullptr);
    // The slow reference: a plain walk along the links with a full, case-sensitive comparison. A
    // missing name gives null here and must do so in the look-up too.
    auto walk = [](const char* name) -> cvar* {
        for (cvar* v = cvar_vars; v; v = v->next)
            if (!std::strcmp(v->name, name)) return v;
        return nullptr;
    };
    const char* const names[] = {"t_plain", "t_plai", "t_plainx", "t_Plain", "t_hexdef", "t_archived", "deathmatch",
                                 "coop", "coo", "fraglimit", "t_made", "t_mad", "", "nothing", "t_server"};
    for (const char* n : names) EXPECT_EQ(Cvar_Lookup(n), walk(n)) << n;
    EXPECT_EQ(Cvar_Lookup("t_made"), walk("t_made"));
    EXPECT_NE(Cvar_Lookup("t_made"), nullptr);
    const unsigned kept = t_coop.name_hash;
    // A zero hash must not count as a mismatch, or the record would become unreachable although it
    // is still in the list.
    t_coop.name_hash = 0;
    EXPECT_EQ(Cvar_Lookup("coop"), &t_coop);
    t_coop.name_hash = kept;
}

// Exactly 0 and 1 are written short, other numbers with six decimals, even whole ones: 80 becomes
// "80.000000". The largest case has 39 digits before the point, so its text is not compared, only
// the value read back from it.
TEST_F(CvarTest, SetNumberFormats) {
    const struct {
        float number;
        const char* text;
    } cases[] = {{0.5f, "0.500000"}, {1.0f, "1"}, {80.0f, "80.000000"}, {0.0f, "0"}, {-2.25f, "-2.250000"},
                 {3.0e38f, nullptr}};
    for (const auto& c : cases) {
        Cvar_SetNumber("t_plain", c.number);
        if (c.text) {
            EXPECT_STREQ(t_plain.string, c.text) << c.number;
        }
        EXPECT_FLOAT_EQ(t_plain.value, c.number);
    }
}

TEST_F(CvarTest, ConsoleLinesPrintAndSet) {
    EXPECT_NE(RunText("t_plain\n").find("\"t_plain\" is \"5\""), std::string::npos);
    // Only the first word after the name is taken, so "extra" is ignored.
    RunText("t_plain 7 extra\n");
    EXPECT_STREQ(t_plain.string, "7");
    RunText("t_plain 0x10\n");
    EXPECT_FLOAT_EQ(t_plain.value, 16);
    // With the wrong case the name matches no variable, and the line falls through to the unknown
    // command message.
    EXPECT_NE(RunText("T_plain 1\n").find("Unknown command \"T_plain\""), std::string::npos);
    int m = Mark();
    // Cvar_Set never creates a variable; it only reports the missing name.
    Cvar_Set("nothere", "1");
    EXPECT_NE(Since(m).find("Cvar_Set: variable nothere not found"), std::string::npos);
}

// Only a nonzero value clears the other variable. Coop 1 resets deathmatch from 1 to 0, deathmatch
// 2 then resets coop, and coop 0 at the end leaves deathmatch at 2.
TEST_F(CvarTest, DeathmatchAndCoopExcludeEachOther) {
    Cvar_Set("deathmatch", "1");
    Cvar_Set("coop", "1");
    EXPECT_STREQ(t_deathmatch.string, "0");
    Cvar_Set("deathmatch", "2");
    EXPECT_STREQ(t_coop.string, "0");
    Cvar_Set("coop", "0");
    EXPECT_STREQ(t_deathmatch.string, "2");
}

TEST_F(CvarTest, ScriptPathsCreateUserVariablesAndCheckInfoValues) {
    RunText("set myvar 0x10\n");
    cvar* v = Cvar_Lookup("myvar");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->user);
    EXPECT_FLOAT_EQ(v->value, 0);  // plain decimal conversion for created variables

    // A bad flag is found before anything is created, so no variable is left behind.
    EXPECT_NE(RunText("set name value x\n").find("flags can only be 'a' or 's'"), std::string::npos);
    EXPECT_EQ(Cvar_Lookup("name"), nullptr);
    EXPECT_NE(RunText("set onlyname\n").find("usage"), std::string::npos);

    RunText("set arch 3 a\n");
    cvar* a = Cvar_Lookup("arch");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->archive);
    EXPECT_FLOAT_EQ(a->value, 3);

    // The inner quotes keep "a;b" one word; without them the semicolon would end the command and
    // the value check would never see it.
    EXPECT_NE(RunText("set info \"a;b\" s\n").find("invalid info cvar value"), std::string::npos);
    EXPECT_EQ(Cvar_Lookup("info"), nullptr);
    // After the C++ escapes the console gets two backslashes. No flag is given, yet the value is
    // refused and the old text stays.
    EXPECT_NE(RunText("set t_archived \"x\\\\y\"\n").find("invalid info cvar value"), std::string::npos);
    EXPECT_STREQ(t_archived.string, "abc");

    // Obtain on an existing variable sets flags but not the text, and never the user bit.
    cvar* p = Cvar_Obtain("t_plain", "99", CVAR_ARCHIVE | CVAR_USER);
    EXPECT_EQ(p, &t_plain);
    EXPECT_STREQ(t_plain.string, "5");
    EXPECT_TRUE(t_plain.archive);
    EXPECT_FALSE(t_plain.user);
    // Without a default text a missing variable is not created, so this form serves as a plain
    // query.
    EXPECT_EQ(Cvar_Obtain("absent", nullptr, 0), nullptr);
}

TEST_F(CvarTest, SettingTheSameTextDoesNothing) {
    // A server variable with a server running would be announced; the same text never is.
    const char* before = t_fraglimit.string;
    Cvar_Set("fraglimit", "0");
    // Compares the address, since the text would be equal even if the string had been replaced.
    EXPECT_EQ(t_fraglimit.string, before);
    Cvar_Set("fraglimit", "1");
    EXPECT_STREQ(t_fraglimit.string, "1");
}

// Returns the exact bytes that a saved configuration holds. The file is closed before it is read,
// as buffered text might otherwise be missing.
std::string WriteConfig(const std::string& dir) {
    std::string path = dir + "/config.cfg";
    FILE* f = std::fopen(path.c_str(), "w");
    Cvar_WriteArchived(f);
    std::fclose(f);
    std::string text;
    FILE* r = std::fopen(path.c_str(), "rb");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, r)) > 0) text.append(buf, n);
    std::fclose(r);
    return text;
}

TEST_F(CvarTest, ArchivedLinesComeBackExactlyAndCannotAddCommands) {
    // The second "set ua" adds the archive flag to a variable that already has the user flag, so
    // it is saved in both forms.
    RunText("set u1 hello\nset ua v\nset ua v a\n");
    // Unquoted, these would be split, cut as a comment, trimmed or lost; inside quotes they must
    // survive unchanged.
    const char* safe_values[] = {"a;rec pwned", "it's", "// not a comment", " lead", "", "\xe1\xe2 high",
                                 "{braces} (parens) : colon"};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(safe_values); i++) {
        names.push_back("safe" + std::to_string(i));
        Cvar_SetFlagged(names.back().c_str(), safe_values[i], CVAR_ARCHIVE);
    }
    // Values and names that would end the quoted text or the line, and a name that a command shadows.
    Cvar_SetFlagged("evil_quote", "x\"; rec pwned; \"", CVAR_ARCHIVE);
    Cvar_SetFlagged("evil_newline", "x\nrec pwned", CVAR_ARCHIVE);
    Cvar_SetFlagged("evil_cr", "x\rrec pwned", CVAR_ARCHIVE);
    Cvar_SetFlagged("bad;rec", "1", CVAR_ARCHIVE);
    Cvar_SetFlagged("bad name", "1", CVAR_USER);
    Cvar_SetFlagged("rec", "pwned", CVAR_ARCHIVE);

    std::string text = WriteConfig(TempDir("config"));
    EXPECT_NE(text.find("t_archived \"abc\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("set u1 \"hello\"\n"), std::string::npos);
    // This text also occurs inside the "set ua" line, 4 characters in. If the plain line were
    // absent, the search would land at set + 4 and the order check would fail, so it proves
    // presence as well as order.
    size_t plain = text.find("ua \"v\"\n");
    size_t set = text.find("set ua \"v\"\n");
    ASSERT_NE(plain, std::string::npos);
    ASSERT_NE(set, std::string::npos);
    EXPECT_LT(plain, set);  // a user variable that is archived too: the plain line first
    // The last entry includes the quote because "rec" alone appears properly inside the first safe
    // value.
    for (const char* gone : {"evil_quote", "evil_newline", "evil_cr", "bad;rec", "bad name", "rec \""})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    EXPECT_EQ(text.find("t_plain"), std::string::npos);  // not archived

    // Overwritten first, so that the old values can only come back from the saved lines.
    for (const std::string& n : names) Cvar_Set(n.c_str(), "changed");
    Cvar_Set("t_archived", "changed");
    Recorded().clear();
    Cbuf_AddText(text.c_str());
    Cbuf_RunLines();
    // The streamed element is evaluated only on failure, when the list has at least one entry.
    EXPECT_TRUE(Recorded().empty()) << Recorded()[0];
    for (size_t i = 0; i < names.size(); i++) EXPECT_STREQ(Cvar_StringOf(names[i].c_str()), safe_values[i]);
    EXPECT_STREQ(t_archived.string, "abc");
}

TEST_F(CvarTest, ListingAndCompletion) {
    RunText("set usr 1\n");
    std::string out = RunText("cvarlist\n");
    // The three columns before the name are "*" for archived, "S" for server and "U" for user,
    // each blank when the flag is off.
    EXPECT_NE(out.find("*   t_archived \"abc\""), std::string::npos) << out;
    EXPECT_NE(out.find(" S  fraglimit \"0\""), std::string::npos);
    EXPECT_NE(out.find("  U usr \"1\""), std::string::npos);
    EXPECT_STREQ(Cvar_FirstMatch("t_"), "t_server");  // newest first
    // These are t_plain, t_hexdef, t_archived and t_server. An empty prefix matches nothing rather
    // than everything.
    EXPECT_EQ(Cvar_CountMatches("t_"), 4);
    EXPECT_EQ(Cvar_CountMatches(""), 0);
    EXPECT_EQ(Cvar_FirstMatch(""), nullptr);
}

TEST(CvarText, HighlightAndPlainRoundTrip) {
    char text[] = "Ab 1~\x7f";
    // Leaves out the terminating zero, which would otherwise be subject to the conversion. The six
    // characters before it are changed in place, the last from 127 to 255.
    char* end = text + sizeof(text) - 1;
    Cvar_HighlightText(text, end);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 'A' + 128);
    EXPECT_EQ(text[2], ' ');  // blanks stay plain
    EXPECT_EQ(static_cast<unsigned char>(text[5]), 127 + 128);
    Cvar_PlainText(text, end);
    EXPECT_STREQ(text, "Ab 1~\x7f");
}

}  // namespace
