// Command buffer, line splitting, wait, aliases, stuffcmds and exec.
#include <cstring>
#include <fstream>

#include "core_env.h"
#include "kit/kit.h"

using namespace core_test;

namespace {

// Text goes into the command buffer, is cut into lines and words, and ends in the command "rec",
// whose handler Record_f notes the words it was called with. Tests then compare Recorded() with
// the expected calls. RunText adds text, runs the buffer once and returns what was printed, while
// Mark and Since do the same for output from direct calls. The list of calls grows until a test
// clears it, so tests with several steps empty it in between.
class CmdTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        Cmd_AddCommand("rec", Record_f);
    }
};

// Each entry of lines is one call of "rec": its words joined with '|', starting with the command
// name as typed.
struct SplitCase {
    const char* text;
    std::vector<std::string> lines;
};

TEST_F(CmdTest, BufferCutsLinesAtSemicolonsAndNewlinesOutsideQuotes) {
    // Cutting into lines and splitting into words are two steps with different rules. In the case
    // with 'x;y' the single quotes keep the semicolon from ending the line, yet each quote then
    // becomes a word of its own.
    const SplitCase cases[] = {
        {"rec a;rec b\n", {"rec|a", "rec|b"}},
        {"rec \"a;b\"\n", {"rec|a;b"}},
        {"rec \"a\nb\"\n", {"rec|a b"}},  // a newline inside quotes becomes a blank
        {"rec 'x;y'\n", {"rec|'|x;y|'"}},
        {"rec a // note;rec b\n", {"rec|a", "rec|b"}},  // the buffer cuts before the comment is seen
        {"rec a // note\nrec b\n", {"rec|a", "rec|b"}},
        {"rec {a}(b):c\n", {"rec|{|a|}|(|b|)|:|c"}},
        {"REC upper\n", {"REC|upper"}},  // commands match ignoring case
        {"rec last", {"rec|last"}},      // the end of the text ends the line
        {"\n;;rec x\n", {"rec|x"}},
    };
    for (const SplitCase& c : cases) {
        Recorded().clear();
        Cbuf_AddText(c.text);
        Cbuf_RunLines();
        EXPECT_EQ(Recorded(), c.lines) << c.text;
        // Nothing may stay behind, not even from the text that ends without a newline.
        EXPECT_EQ(Cbuf_PendingSize(), 0);
    }
}

TEST_F(CmdTest, SplitKeepsEightyArgumentsAndTheArgumentText) {
    std::string line = "rec";
    // Together with "rec" this makes 101 words, of which the first 80 are kept. Word 0 is the
    // command, so the last index, 79, holds w78.
    for (int i = 0; i < 100; i++) line += " w" + std::to_string(i);
    Cmd_SplitLine(line.c_str());
    EXPECT_EQ(Cmd_ArgCount(), 80);
    EXPECT_STREQ(Cmd_Arg(79), "w78");
    // An index outside the range, on either side, gives an empty string and not null.
    EXPECT_STREQ(Cmd_Arg(80), "");
    EXPECT_STREQ(Cmd_Arg(-1), "");
    ASSERT_NE(Cmd_ArgText(), nullptr);
    // The argument text starts after the command name.
    EXPECT_EQ(std::string(Cmd_ArgText()).substr(0, 6), "w0 w1 ");

    Cmd_SplitLine("alone");
    // Without arguments the text is null, not empty, so callers have to check before they use it.
    EXPECT_EQ(Cmd_ArgText(), nullptr);
    Cmd_SplitLine("   ");
    EXPECT_EQ(Cmd_ArgCount(), 0);
}

TEST_F(CmdTest, OverlongLinesAndTokensAreCutAndTheNextLineRuns) {
    std::string text = "rec " + std::string(5000, 'x') + ";rec next\n";
    Cbuf_AddText(text.c_str());
    Cbuf_RunLines();
    // Two calls mean that the rest of the long line was dropped up to the semicolon. Had the cut
    // only ended the line early, the remaining x's would have run as a further line.
    ASSERT_EQ(Recorded().size(), 2u);
    EXPECT_LE(Recorded()[0].size(), 1023u);
    EXPECT_EQ(Recorded()[0].substr(0, 5), "rec|x");
    EXPECT_EQ(Recorded()[1], "rec|next");
}

TEST_F(CmdTest, OverflowDropsTheNewTextAndKeepsThePending) {
    Cbuf_AddText("rec kept\n");
    int before = Cbuf_PendingSize();
    // This text alone is as large as the buffer, so it cannot fit beside the pending line. It is
    // dropped whole, not cut to size.
    std::string big(kCbufSize, 'a');
    int m = Mark();
    Cbuf_AddText(big.c_str());
    EXPECT_NE(Since(m).find("Cbuf_AddText: overflow"), std::string::npos);
    EXPECT_EQ(Cbuf_PendingSize(), before);

    // Prepending text that fits alone but not with the pending text is dropped too.
    std::string filler(kCbufSize - 100, ' ');
    // The 9 bytes of "rec kept\n" and this filler leave 91 bytes free, too few for the 200 put in
    // front below. Blanks are used because they run as nothing.
    Cbuf_AddText(filler.c_str());
    std::string front(200, ' ');
    Cbuf_PrependText(front.c_str());
    EXPECT_EQ(Cbuf_PendingSize(), before + static_cast<int>(filler.size()));
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), std::vector<std::string>{"rec|kept"});
}

TEST_F(CmdTest, WaitStopsTheBufferUntilTheNextRuns) {
    Cbuf_AddText("rec 1;wait;rec 2\n");
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), std::vector<std::string>{"rec|1"});
    // The rest of the line after "wait" stayed in the buffer and runs now, without any new text.
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|1", "rec|2"}));

    // "wait 3": this run stops, the next two run one line each, then the buffer runs freely.
    Recorded().clear();
    Cbuf_AddText("wait 3;rec a;rec b;rec c;rec d\n");
    std::vector<size_t> counts;
    for (int i = 0; i < 4; i++) {
        Cbuf_RunLines();
        counts.push_back(Recorded().size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{0, 1, 2, 4}));

    Recorded().clear();
    // A count that is not a number acts like a plain "wait": one run stops and the next goes on.
    Cbuf_AddText("wait nonsense;rec z\n");
    Cbuf_RunLines();
    EXPECT_TRUE(Recorded().empty());
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), std::vector<std::string>{"rec|z"});
}

TEST_F(CmdTest, AliasesDefineReplaceAndDelete) {
    RunText("alias x rec hi\n");
    ASSERT_NE(cmd_aliases, nullptr);
    // New aliases go to the head of the list, so the head is the one just defined. The value ends
    // in a newline so that it runs as a complete line.
    EXPECT_STREQ(cmd_aliases->value, "rec hi\n");
    RunText("X\n");  // found ignoring case
    EXPECT_EQ(Recorded(), std::vector<std::string>{"rec|hi"});

    RunText("alias x rec again\n");
    RunText("alias X rec other\n");  // a definition is case-sensitive: a second alias
    int count = 0;
    for (CommandAlias* a = cmd_aliases; a; a = a->next) count++;
    // The second "alias x" replaced the first, so only x and X are in the list.
    EXPECT_EQ(count, 2);

    RunText("alias y rec y\nalias z rec z\nunalias z\n");
    Recorded().clear();
    RunText("y;x\n");  // running finds the newest alias of that name in any case: "X"
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|y", "rec|other"}));

    EXPECT_NE(RunText("alias aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa rec\n").find("Alias name is too long"),
              std::string::npos);
    RunText("alias empty\n");
    // An alias without a text holds just the newline and runs as an empty line.
    EXPECT_STREQ(cmd_aliases->value, "\n");

    std::string longdef = "alias big rec " + std::string(3000, 'v') + "\n";
    RunText(longdef.c_str());
    EXPECT_LE(std::strlen(cmd_aliases->value), 1023u);

    RunText("unaliasall\n");
    EXPECT_EQ(cmd_aliases, nullptr);
    EXPECT_NE(RunText("unalias\n").find("unalias <name> : delete alias"), std::string::npos);
}

TEST_F(CmdTest, SelfReferringAliasesEnd) {
    // The four loops differ: an alias that names itself, one that doubles on each expansion, two
    // that call each other, and one that runs a command on every pass.
    const char* scripts[] = {
        "alias a a\na\nrec after\n",
        "alias a \"a;a\"\na\nrec after\n",
        "alias p q\nalias q p\np\nrec after\n",
        "alias a \"rec loop;a\"\na\n",
    };
    for (const char* s : scripts) {
        Recorded().clear();
        RunText("unaliasall\n");
        std::string out = RunText(s);
        // The limit on expansions must leave the buffer empty and print its message. Whether "rec
        // after" still runs is not checked.
        EXPECT_EQ(Cbuf_PendingSize(), 0) << s;
        EXPECT_NE(out.find("aliases expanded more than"), std::string::npos) << s;
        // The buffer works on afterwards.
        RunText("unaliasall\nrec ok\n");
        // Only the last entry counts, since the script with "rec loop" has filled the list with
        // its own calls.
        EXPECT_EQ(Recorded().back(), "rec|ok") << s;
    }
    // A loop with a wait in it is legitimate and keeps running, one pass per run.
    Recorded().clear();
    RunText("alias spin \"rec s;wait;spin\"\nspin\n");
    for (int i = 0; i < 5; i++) Cbuf_RunLines();
    // RunText makes the first pass and the five runs one more each, because "wait" ends every run
    // before the alias is expanded again.
    EXPECT_EQ(Recorded().size(), 6u);
}

TEST_F(CmdTest, UnknownLinesAndClientSource) {
    EXPECT_NE(RunText("nosuchthing 1\n").find("Unknown command \"nosuchthing\""), std::string::npos);
    EXPECT_EQ(RunText("OnConnect\n"), "");  // developer print only

    // A client's command runs only as a registered command.
    RunText("alias sneaky rec sneaky\n");
    static cvar v{"clientvar", "0"};
    Cvar_RegisterVariable(&v);
    int m = Mark();
    Cmd_RunLine("sneaky", kCmdSourceClient);
    Cmd_RunLine("clientvar 5", kCmdSourceClient);
    // If the alias had been queued instead of run at once, this would bring its text out, so the
    // empty list below covers both ways.
    Cbuf_RunLines();
    EXPECT_TRUE(Recorded().empty());
    EXPECT_STREQ(v.string, "0");
    EXPECT_NE(Since(m).find("Unknown command \"sneaky\""), std::string::npos);
    Cmd_RunLine("rec fromclient", kCmdSourceClient);
    EXPECT_EQ(CommandSource, kCmdSourceClient);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"rec|fromclient"});
}

TEST_F(CmdTest, RegistrationClashesArePrintedAndIgnored) {
    int m = Mark();
    // "rec" is already registered by SetUp; the second registration only prints.
    Cmd_AddCommand("rec", Record_f);
    EXPECT_NE(Since(m).find("Cmd_AddCommand: rec already defined"), std::string::npos);
    static cvar v{"taken", "1"};
    Cvar_RegisterVariable(&v);
    m = Mark();
    Cmd_AddCommand("taken", Record_f);
    EXPECT_NE(Since(m).find("Cmd_AddCommand: taken already defined as a var"), std::string::npos);
    // The name stays with the variable, and no command of that name comes into being.
    EXPECT_FALSE(Cmd_IsCommand("taken"));
    EXPECT_TRUE(Cmd_IsCommand("rec"));
    // This lookup is case-sensitive, unlike running a line, where "REC" finds the command.
    EXPECT_FALSE(Cmd_IsCommand("REC"));
}

TEST_F(CmdTest, CompletionIsCaseSensitiveAndEmptyPrefixFindsNothing) {
    EXPECT_EQ(Cmd_FirstMatch(""), nullptr);
    EXPECT_EQ(Cmd_CountMatches(""), 0);
    EXPECT_STREQ(Cmd_FirstMatch("unal"), "unaliasall");  // newest first
    // The two matches are unalias and unaliasall.
    EXPECT_EQ(Cmd_CountMatches("unal"), 2);
    EXPECT_EQ(Cmd_CountMatches("UNAL"), 0);
    RunText("alias walk rec\n");
    EXPECT_STREQ(Cmd_FirstAliasMatch("wa"), "walk");
    EXPECT_EQ(Cmd_CountAliasMatches("wa"), 1);
    int m = Mark();
    Cmd_ListMatches("unal");
    EXPECT_NE(Since(m).find("unaliasall"), std::string::npos);
}

TEST(CmdLine, StuffcmdsQueuesThePlusCommands) {
    // The test sets up the core itself because it needs its own command line. The first entry
    // stands for the program name, and "-game x" must not be queued as a command.
    FreshCore({"", "-game", "x", "+connect", "my-server", "+skill", "2", "+rec", "z"});
    Cmd_AddCommand("rec", Record_f);
    Cmd_AddCommand("connect", Record_f);
    Cmd_AddCommand("skill", Record_f);
    Cbuf_AddText("rec pending\n");
    // "stuffcmds" goes in front of the pending line, and the commands it queues also go to the
    // front, so "rec pending" runs last.
    Cbuf_PrependText("stuffcmds\n");
    Cbuf_RunLines();
    // A '-' ends the text of a plus command even in the middle of a word, so "my-server" arrives
    // as "my".
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"connect|my", "skill|2", "rec|z", "rec|pending"}));
    EXPECT_NE(RunText("stuffcmds now\n").find("stuffcmds : execute command line parameters"), std::string::npos);
}

class ExecTest : public CmdTest {
protected:
    void SetUp() override {
        CmdTest::SetUp();
        base = TempDir("exec");
        kit::write_text_file(base + "/zu1/autoexec.cfg", "rec autoexec.cfg\n");
        kit::write_text_file(base + "/zu1/my.cfg.bak", "rec bak\n");
        kit::write_text_file(base + "/zu1/sub/inner.cfg", "rec inner;rec \"two\"\n");
        // This file lies in the directory above the game directory; the refusal test tries to
        // reach it.
        kit::write_text_file(base + "/secret.cfg", "rec secret\n");
        // The start block keeps a bare pointer into the string. base is therefore a member, which
        // lasts for the whole test, and it does not change after this line.
        host_start_block.basedir = base.c_str();
        host_start_block.cachedir = nullptr;
        COM_InitSearchPath();
    }
    std::string base;
};

TEST_F(ExecTest, ExecRunsScriptsAndAddsCfgOnlyWithoutExtension) {
    int mark = Hunk_CurrentLowMark();
    RunText("exec autoexec\n");
    EXPECT_EQ(Recorded(), std::vector<std::string>{"rec|autoexec.cfg"});
    // The low mark is back where it was, so exec gives up the memory it loaded the script into.
    EXPECT_EQ(Hunk_CurrentLowMark(), mark);

    Recorded().clear();
    RunText("exec sub/inner.cfg;rec after\n");
    // The script's lines run where the exec stood, before the rest of the line that called it.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|inner", "rec|two", "rec|after"}));

    // Only my.cfg.bak exists. The name already has an extension, so no second ".cfg" is added, and
    // the longer file name is not taken for a match.
    EXPECT_NE(RunText("exec my.cfg\n").find("couldn't exec my.cfg"), std::string::npos);
    EXPECT_NE(RunText("exec missing\n").find("couldn't exec missing.cfg"), std::string::npos);
    EXPECT_NE(RunText("exec\n").find("exec <filename> : execute a script file"), std::string::npos);
}

TEST_F(ExecTest, ExecRefusesNamesOutsideTheGameDirectory) {
    std::string abs = "exec \"" + base + "/secret.cfg\"\n";
    // The names cover an absolute path, a climb at the start, backslashes, a climb out of a
    // subdirectory and a drive letter.
    const std::string lines[] = {abs, "exec ../secret.cfg\n", "exec \"sub\\\\inner.cfg\"\n",
                                 "exec sub/../../secret.cfg\n", "exec \"c:/secret.cfg\"\n"};
    for (const std::string& l : lines) {
        Recorded().clear();
        std::string out = RunText(l.c_str());
        EXPECT_TRUE(Recorded().empty()) << l;
        // An empty list alone would also result from a file that was not found, so the refusal
        // text is checked too.
        EXPECT_NE(out.find("exec: refused file name"), std::string::npos) << l << out;
    }
}

TEST_F(ExecTest, PrintTxtPrintsWithTabsExpandedAndOnlyLocally) {
    kit::write_text_file(base + "/dravenho/notes.txt", "a\tb\nlonger\tc\n");
    std::string out = RunText("printtxt notes\n");
    // Tab stops stand every 8 columns: "a" is followed by seven blanks, and "longer", with six
    // letters, by two.
    EXPECT_NE(out.find("a       b"), std::string::npos) << out;
    EXPECT_NE(out.find("longer  c"), std::string::npos) << out;
    EXPECT_NE(RunText("printtxt nothere\n").find("ERROR: couldn't open nothere.txt"), std::string::npos);
    EXPECT_NE(RunText("printtxt ../x.txt\n").find("refused file name"), std::string::npos);
    int m = Mark();
    Cmd_RunLine("printtxt notes", kCmdSourceClient);
    // A line from a client prints nothing at all, not even an error.
    EXPECT_EQ(Since(m), "");
}

}  // namespace

namespace {

TEST_F(CmdTest, ForwardingToTheServerAppendsAStringCommand) {
    Cmd_AddCommand("say", Cmd_SendToServer);
    // Without a connection there is nowhere to send the line, so the command only prints.
    EXPECT_NE(RunText("cmd hello\n").find("Can't \"cmd\", not connected"), std::string::npos);

    client_static.state = ca_connected;
    // The message has to be set up before the first command appends to it.
    SZ_Init(&client_static.message, client_static.message_data, sizeof client_static.message_data);
    RunText("cmd  hello   \"big world\"\nsay hi there\nCMD\n");
    std::string sent(reinterpret_cast<char*>(client_static.message.data),
                     static_cast<size_t>(client_static.message.cursize));
    std::string expected;
    // Blanks between the name and its arguments shrink to one, while those inside the argument
    // text stay as typed. A name without arguments is sent alone, in the case it was typed in.
    for (const char* line : {"cmd hello   \"big world\"", "say hi there", "CMD"}) {
        expected += '\4';
        expected += line;
        expected += '\0';
    }
    EXPECT_EQ(sent, expected);

    client_static.demoplayback = 1;
    // The three commands from before are still in the message, so it is emptied first; a size of 0
    // then shows that playback drops the line.
    SZ_Reset(&client_static.message);
    RunText("cmd quiet\n");
    EXPECT_EQ(client_static.message.cursize, 0);
    client_static.demoplayback = 0;
    // Both fields are globals, so they are put back for the tests that follow.
    client_static.state = ca_disconnected;
}

}  // namespace
