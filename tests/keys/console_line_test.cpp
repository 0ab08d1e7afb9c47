// The console's line editor: typing, insert mode, cursor keys, history, completion, paste and
// scroll-back.
#include <cstring>
#include <string>

#include "keys_env.h"
#include "platform/window_sdl.h"

using namespace keys_test;

namespace {

class ConsoleLineTest : public KeysTest {
protected:
    void SetUp() override {
        KeysTest::SetUp();
        key_dest = key_console;
    }
};

void Enter(const char* text) {
    Type(text);
    Tap(K_ENTER);
}

}  // namespace

TEST_F(ConsoleLineTest, EnterQueuesLineEchoesAndStartsNewLine) {
    int m = Mark();
    Enter("rec a b");
    EXPECT_EQ(Since(m), "]rec a b\n");
    EXPECT_EQ(con_edit.edit_line, 1);
    EXPECT_EQ(con_edit.cursor, 1);
    EXPECT_EQ(EditText(), "");
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|a|b"}));
}

TEST_F(ConsoleLineTest, CursorEditing) {
    Type("abcd");
    Tap(K_LEFTARROW);
    Tap(K_LEFTARROW);
    Tap('X');  // overwrite
    EXPECT_EQ(EditText(), "abXd");
    Tap(K_INS);
    Tap('Y');  // insert
    EXPECT_EQ(EditText(), "abXYd");
    Tap(K_BACKSPACE);
    EXPECT_EQ(EditText(), "abXd");
    Tap(K_DEL);
    EXPECT_EQ(EditText(), "abX");
    Tap(K_DEL);  // at the end: nothing
    EXPECT_EQ(EditText(), "abX");
    for (int i = 0; i < 10; i++) Tap(K_LEFTARROW);
    EXPECT_EQ(con_edit.cursor, 1);
    Tap(K_BACKSPACE);  // nothing before the cursor
    EXPECT_EQ(EditText(), "abX");
    Tap(1);  // control characters are ignored
    Tap(200);
    EXPECT_EQ(EditText(), "abX");
}

TEST_F(ConsoleLineTest, LineStopsAt255Characters) {
    for (int i = 0; i < 300; i++) Tap('a' + i % 26);
    EXPECT_EQ(EditText().size(), 254u);
    EXPECT_EQ(con_edit.cursor, 255);
    // Inserting into a full line drops its last character.
    Tap(K_INS);
    for (int i = 0; i < 5; i++) Tap(K_LEFTARROW);
    std::string before = EditText();
    Tap('#');
    std::string after = EditText();
    EXPECT_EQ(after.size(), 254u);
    EXPECT_EQ(after, before.substr(0, 249) + "#" + before.substr(249, 4));
}

TEST_F(ConsoleLineTest, RightArrowRetypesPreviousLine) {
    Enter("rec hello");
    Type("rec");
    Tap(K_RIGHTARROW);
    Tap(K_RIGHTARROW);
    EXPECT_EQ(EditText(), "rec h");
    for (int i = 0; i < 10; i++) Tap(K_RIGHTARROW);
    EXPECT_EQ(EditText(), "rec hello");
}

TEST_F(ConsoleLineTest, HistorySkipsEmptyLinesAndReturns) {
    Enter("rec one");
    Tap(K_ENTER);  // an empty line in the ring
    Enter("rec two");
    Type("draft");
    Tap(K_UPARROW);
    EXPECT_EQ(EditText(), "rec two");
    EXPECT_EQ(con_edit.cursor, 8);
    Tap(K_UPARROW);
    EXPECT_EQ(EditText(), "rec one");
    Tap(K_DOWNARROW);
    EXPECT_EQ(EditText(), "rec two");
    Tap(K_DOWNARROW);  // back at the line being edited: the cursor goes home
    EXPECT_EQ(con_edit.cursor, 1);
    EXPECT_EQ(con_edit.history_line, con_edit.edit_line);
    Tap(K_DOWNARROW);  // nothing further down
    EXPECT_EQ(con_edit.history_line, con_edit.edit_line);
}

TEST_F(ConsoleLineTest, HistoryRingWrapsAfter32Lines) {
    for (int i = 0; i < 40; i++) Enter(("rec " + std::to_string(i)).c_str());
    EXPECT_EQ(con_edit.edit_line, 40 % 32);
    Tap(K_UPARROW);
    EXPECT_EQ(EditText(), "rec 39");
    for (int i = 0; i < 30; i++) Tap(K_UPARROW);
    EXPECT_EQ(EditText(), "rec 9");
    Tap(K_UPARROW);  // reached the line being edited: it wraps to the oldest
    EXPECT_EQ(EditText(), "rec 9");
}

TEST_F(ConsoleLineTest, TabCompletion) {
    Cmd_AddCommand("zunique_cmd", Record_f);
    Tap(K_TAB);  // an empty line: nothing
    EXPECT_EQ(EditText(), "");
    Type("zuni");
    Tap(K_TAB);
    EXPECT_EQ(EditText(), "zunique_cmd ");
    EXPECT_EQ(con_edit.cursor, 13);

    // Aliases win over variables and commands when there is no more than one of those.
    Tap(K_ENTER);
    RunText("alias zunique_alias rec\n");
    Type("zuni");
    Tap(K_TAB);
    EXPECT_EQ(EditText(), "zunique_alias ");
}

TEST_F(ConsoleLineTest, TabListsSeveralMatchesAndKeepsLine) {
    Cmd_AddCommand("zmulti_a", Record_f);
    Cmd_AddCommand("zmulti_b", Record_f);
    static cvar zmulti_v = {"zmulti_v", "0"};
    Cvar_RegisterVariable(&zmulti_v);
    Type("zmulti");
    int m = Mark();
    Tap(K_TAB);
    std::string out = Since(m);
    EXPECT_EQ(EditText(), "zmulti");
    EXPECT_NE(out.find("2 possible commands:"), std::string::npos) << out;
    EXPECT_NE(out.find("1 possible variable:"), std::string::npos) << out;
    EXPECT_NE(out.find("zmulti_a"), std::string::npos);
    EXPECT_EQ(out.find("possible alias"), std::string::npos);
    Tap(K_BACKSPACE);
    Type("xx");
    m = Mark();
    Tap(K_TAB);  // no match: nothing
    EXPECT_EQ(Since(m), "");
}

TEST_F(ConsoleLineTest, PasteNeedsCtrlAndFillsToTheEnd) {
    static std::string clip;
    clip = std::string(300, 'p');
    Type("ab");
    Tap('v');  // without CTRL a plain letter
    EXPECT_EQ(EditText(), "abv");
    keys_clipboard_text = [] { return clip.c_str(); };
    Press(K_CTRL);
    Tap('v');
    Release(K_CTRL);
    EXPECT_EQ(EditText(), "abv" + std::string(251, 'p'));
    EXPECT_EQ(con_edit.cursor, 255);

    Tap(K_ENTER);
    clip = "rec one\nquit";
    Press(K_CTRL);
    Tap('V');
    Release(K_CTRL);
    EXPECT_EQ(EditText(), "rec one");  // only the first line is pasted
    keys_clipboard_text = [] { return static_cast<const char*>(nullptr); };
    Press(K_CTRL);
    Tap('v');  // the clipboard cannot be opened: typed
    Release(K_CTRL);
    EXPECT_EQ(EditText(), "rec onev");
}

// Start-up hands Ctrl+V the platform's clipboard; without a window system there is none to
// read, and the key is typed.
TEST_F(ConsoleLineTest, PasteReadsThePlatformClipboard) {
    Keys_Startup();
    key_dest = key_console;
    Press(K_CTRL);
    Tap('v');
    Release(K_CTRL);
    EXPECT_EQ(EditText(), "v");

    static std::string clip;
    clip = "map start\tquit";
    Plat_SetClipboardSource([] { return clip.c_str(); });
    Press(K_CTRL);
    Tap('v');
    Release(K_CTRL);
    Plat_SetClipboardSource(nullptr);
    EXPECT_EQ(EditText(), "vmap start");  // up to the first control character
}

TEST_F(ConsoleLineTest, ScrollBack) {
    vid_geometry.height = 200;
    scr.console_goal = 100;
    int top = con.line_count - 200 / 8 - 1;
    con.scroll_back = 0;
    Tap(K_PGUP);
    EXPECT_EQ(con.scroll_back, 6);
    Tap(239);
    EXPECT_EQ(con.scroll_back, 12);
    Tap(K_PGDN);
    Tap(240);
    Tap(240);
    EXPECT_EQ(con.scroll_back, 0);
    Tap(K_HOME);
    EXPECT_EQ(con.scroll_back, top);
    Tap(K_PGUP);
    EXPECT_EQ(con.scroll_back, top);
    Tap(K_END);
    EXPECT_EQ(con.scroll_back, 0);
}
