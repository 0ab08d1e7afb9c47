// Key names, bindings and their commands, the key handler's destinations, and the bind lines
// of "config.cfg" read back as a script.
#include <cstdio>
#include <cstring>

#include "keys_env.h"

using namespace keys_test;

// Feeds key events to the key handler and checks where they end up: in the console's edit line, in
// the chat line, in a menu hook, or as a bound command. A binding just queues its text, so the
// tests call RunQueued before they look at Recorded, where the recorder command stores its calls.
// The fixture rebuilds the shared state and sets key_dest to the game before each of its tests,
// and a test picks another destination by writing key_dest itself. Enter and Escape in the chat
// line put key_dest back to the game, so it must be set again before more chat text.
TEST(KeyNames, NamesAndNumbers) {
    struct Case {
        const char* name;
        int key;
    };
    // A single character stands for its own code, so "a" and "A" differ, while longer names match
    // in any case. Bytes above 127 must be read as unsigned: as a signed char "\xFF" would be -1,
    // the answer for an unknown name, and not 255.
    const Case cases[] = {
        {"", -1},          {"a", 'a'},          {"A", 65},          {"semicolon", 59},   {"Enter", 13},
        {"KP_ENTER", 167}, {"kp_numlock", 153}, {"MOUSE10", 250},   {"aux32", 238},      {"PAUSE", 255},
        {"nosuchkey", -1}, {"\xC8", 200},       {"\xFF", 255},      {"MWHEELDOWN", 240},
    };
    for (const Case& c : cases) EXPECT_EQ(Keys_KeyOfName(c.name), c.key) << c.name;
    EXPECT_EQ(Keys_KeyOfName(nullptr), -1);

    // The way back is not an exact mirror: "semicolon" finds 59 but 59 is named ";", and
    // "kp_numlock" finds 153, which is named NUMLOCK. The not-found value -1 has its own text,
    // apart from numbers without a name.
    EXPECT_STREQ(Keys_NameOfKey(-1), "<KEY NOT FOUND>");
    EXPECT_STREQ(Keys_NameOfKey(59), ";");
    EXPECT_STREQ(Keys_NameOfKey(32), "SPACE");
    EXPECT_STREQ(Keys_NameOfKey(153), "NUMLOCK");
    EXPECT_STREQ(Keys_NameOfKey(157), "KP_HOME");
    EXPECT_STREQ(Keys_NameOfKey(0), "<UNKNOWN KEYNUM>");
    EXPECT_STREQ(Keys_NameOfKey(300), "<UNKNOWN KEYNUM>");
}

TEST_F(KeysTest, BindCommands) {
    EXPECT_EQ(RunText("bind\n"), "bind <key> [command] : attach a command to a key\n");
    // A third word is refused, not joined to the command, so a binding of several words has to be
    // quoted.
    EXPECT_EQ(RunText("bind a b c\n"), "bind <key> [command] : attach a command to a key\n");
    EXPECT_EQ(RunText("bind nosuch rec\n"), "\"nosuch\" isn't a valid key\n");
    EXPECT_EQ(RunText("bind x\n"), "\"x\" is not bound\n");
    // The quotes keep the semicolon inside the binding; without them the command buffer would end
    // the bind command there.
    RunText("bind x \"rec 1; rec 2\"\n");
    EXPECT_EQ(RunText("bind x\n"), "\"x\" = \"rec 1; rec 2\"\n");
    EXPECT_EQ(RunText("unbind x y\n"), "unbind <key> : remove commands from a key\n");
    // Unbinding leaves an empty string, not null. That is why "bind x" then shows an empty
    // binding, where a key that was never bound says it is not bound.
    RunText("unbind x\n");
    ASSERT_NE(Keys_BindingOf('x'), nullptr);
    EXPECT_STREQ(Keys_BindingOf('x'), "");
    EXPECT_EQ(RunText("bind x\n"), "\"x\" = \"\"\n");

    RunText("bind SEMICOLON rec\nbind F1 +rec\nbind y rec\n");
    // The list goes by key number (59, 121, 135), not by the order of binding, and leaves out x,
    // whose binding is empty.
    EXPECT_EQ(RunText("bindlist\n"), "; \"rec\"\ny \"rec\"\nF1 \"+rec\"\n");
    RunText("unbindall\n");
    EXPECT_EQ(RunText("bindlist\n"), "");
    EXPECT_STREQ(Keys_BindingOf(135), "");
    EXPECT_EQ(Keys_BindingOf('z'), nullptr);
}

TEST_F(KeysTest, PlusBindingSendsKeyNumberOnceAndReleases) {
    Keys_Bind('x', "+rec");
    Press('x');
    Press('x');  // auto-repeat runs nothing
    RunQueued();
    // The key number, 120 for 'x', is added to a plus command as its argument, so the command can
    // tell which key holds it down.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"+rec|120"}));
    Release('x');
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"+rec|120", "-rec|120"}));

    // Plain bindings run as typed on every press, not on release.
    Recorded().clear();
    Keys_Bind('z', "rec plain");
    Tap('z');
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|plain"}));
}

TEST_F(KeysTest, OnlyBackspaceAndPauseRepeat) {
    key_dest = key_console;
    Type("ab");
    Press(K_BACKSPACE);
    // A second press without a release still counts here, so the two presses delete both letters.
    Press(K_BACKSPACE);
    EXPECT_EQ(EditText(), "");
    Release(K_BACKSPACE);
    Keys_Bind(K_PAUSE, "rec p");
    Press(K_PAUSE);
    Press(K_PAUSE);
    RunQueued();
    EXPECT_EQ(Recorded().size(), 2u);
}

TEST_F(KeysTest, ShiftRunsUnshiftedBindingAndReleasesShiftedPlus) {
    Keys_Bind('!', "+rec");
    Keys_Bind('1', "rec one");
    Press(K_SHIFT);
    // With SHIFT held the press looks up '1', so the binding of '!' stays unused.
    Press('1');
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|one"}));
    // The release also looks at the shifted character: '!' has a plus binding, so its minus
    // command is sent, though the plus never ran. It carries 49, the code of '1', and not 33, the
    // code of '!'.
    Release('1');
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|one", "-rec|49"}));
    Release(K_SHIFT);

    // Text typed with SHIFT in the console is shifted.
    key_dest = key_console;
    Press(K_SHIFT);
    Tap('a');
    Tap('2');
    Release(K_SHIFT);
    EXPECT_EQ(EditText(), "A@");
}

TEST_F(KeysTest, ConsoleDestinationSplitsKeys) {
    key_dest = key_console;
    Keys_Bind('`', "rec tilde");
    Keys_Bind(K_F1, "rec f1");
    Keys_Bind(K_MOUSE1, "rec m1");
    Keys_Bind(157, "rec kp");
    Keys_Bind('a', "rec a");
    Keys_Bind(K_PGUP, "rec pgup");
    // The first four keys run their bindings even with the console open. The letter and the page
    // key belong to the line editor, so their bindings stay silent.
    for (int k : {(int)'`', (int)K_F1, (int)K_MOUSE1, 157, (int)'a', (int)K_PGUP}) Tap(k);
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|tilde", "rec|f1", "rec|m1", "rec|kp"}));
    EXPECT_EQ(EditText(), "a");

    // In the game the console keys run bindings unless the console is forced up.
    key_dest = key_game;
    Recorded().clear();
    Tap('a');
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|a"}));
    // Forcing the console up sends the letter to the edit line although key_dest is still the
    // game. The line holds "a" from before, hence "aa".
    scr_console_forced = 1;
    Tap('a');
    RunQueued();
    EXPECT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(EditText(), "aa");
}

TEST_F(KeysTest, MenuDestinationsGoToTheirHandlers) {
    // Static, so that the hook lambdas can reach it without a capture. It outlives the test and is
    // therefore cleared first.
    static std::vector<std::string> seen;
    seen.clear();
    // The hooks are global, so they are put back before the checks; a later test must not call
    // these lambdas.
    KeyMenuHooks saved = keys_menu_hooks;
    keys_menu_hooks.escape_menu = [] { seen.push_back("escape"); };
    keys_menu_hooks.menu_key = [](int k) { seen.push_back("menu " + std::to_string(k)); };
    keys_menu_hooks.quick_key = [](int k) { seen.push_back("quick " + std::to_string(k)); };
    keys_menu_hooks.quick_modal = [] { seen.push_back("modal"); };
    Keys_Bind(K_F1, "rec f1");
    // Bound so that the last check can prove that the menus took the key without running its
    // command.
    Keys_Bind('q', "rec q");

    Tap(K_ESCAPE);  // game
    key_dest = key_menu;
    Tap('q');
    Tap(K_ESCAPE);
    Tap(K_F1);  // menu-bound: its binding runs
    key_dest = key_quickmenu;
    Tap('q');  // no "menu_mode": the toggle
    // Once the variable is set, the letter goes to quick_key as 113, but Escape still calls
    // quick_modal.
    Cvar_SetOrCreate("menu_mode", "1");
    Tap('q');
    Tap(K_ESCAPE);
    keys_menu_hooks = saved;
    RunQueued();
    EXPECT_EQ(seen, (std::vector<std::string>{"escape", "menu 113", "menu 27", "modal", "quick 113", "modal"}));
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|f1"}));
}

TEST_F(KeysTest, DemoPlaybackConsoleKeyOpensMenu) {
    static int escapes;
    escapes = 0;
    KeyMenuHooks saved = keys_menu_hooks;
    keys_menu_hooks.escape_menu = [] { escapes++; };
    client_static.demoplayback = 1;
    Keys_Bind('a', "rec a");
    // During playback a key that would go to the console calls the escape hook instead, and its
    // binding is not run.
    Tap('a');
    keys_menu_hooks = saved;
    RunQueued();
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(KeysTest, SwallowedEventsRecordLastKeyOnly) {
    Keys_Bind('y', "rec y");
    // Each event raises the count by one and is dropped while the count is below zero at its
    // arrival: the press makes it -1, the release 0. The next tap works normally.
    keys.event_count = -2;
    Press('y');
    EXPECT_EQ(keys.last_key, 'y');
    Release('y');
    EXPECT_EQ(keys.event_count, 0);
    RunQueued();
    EXPECT_TRUE(Recorded().empty());
    Tap('y');
    RunQueued();
    EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(KeysTest, UnboundHighKeyHintsInDeveloperMode) {
    Cvar_RegisterVariable(&developer);
    Cvar_Set("developer", "1");
    int m = Mark();
    Tap(K_MOUSE3);
    EXPECT_EQ(Since(m), "MOUSE3 is unbound, hit F4 to set.\n");
    // The hint depends on a null binding. An empty one counts as bound, so a key cleared by unbind
    // gives no hint either.
    Keys_Bind(K_MOUSE3, "");
    m = Mark();
    Tap(K_MOUSE3);
    EXPECT_EQ(Since(m), "");
}

TEST_F(KeysTest, PrintScreenPressesWithoutRelease) {
    Keys_Bind(253, "rec shot");
    Press(253);
    // The second press is not taken for a held key, unlike with a letter, so both run the binding.
    Press(253);
    RunQueued();
    EXPECT_EQ(Recorded().size(), 2u);
}

TEST_F(KeysTest, ReleaseAllClearsRepeats) {
    Keys_Bind('r', "rec r");
    Press('r');
    // Without this the second press would count as auto-repeat and be dropped.
    Keys_ReleaseAll();
    Press('r');
    RunQueued();
    EXPECT_EQ(Recorded().size(), 2u);
}

TEST_F(KeysTest, ChatLine) {
    key_dest = key_message;
    chat_line.team = 0;
    Type("hi there");
    Tap(K_BACKSPACE);
    Tap(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    RunQueued();
    // The text arrives as one argument, space included, so the line is passed on quoted.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"say|hi ther"}));
    EXPECT_STREQ(chat_line.text, "");

    key_dest = key_message;
    chat_line.team = 1;
    Tap(K_ENTER);  // an empty line is sent too
    key_dest = key_message;
    Type("gone");
    Tap(K_ESCAPE);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_STREQ(chat_line.text, "");
    RunQueued();
    // The last call is still the empty line, which shows that Escape dropped "gone" without
    // sending it.
    EXPECT_EQ(Recorded().back(), "say_team|");

    key_dest = key_message;
    // Keys beyond 255 characters are ignored; the text neither wraps nor sends itself.
    for (int i = 0; i < 300; i++) Tap('c');
    EXPECT_EQ(std::strlen(chat_line.text), 255u);
}

TEST_F(KeysTest, ChatAndConsoleTogether) {
    key_dest = key_chatconsole;
    chat_line.team = 1;
    Type("rec x");
    EXPECT_STREQ(chat_line.text, "rec x");
    EXPECT_EQ(EditText(), "rec x");
    Tap(K_ENTER);
    RunQueued();
    // One Enter submits both lines, the chat text first and the console command after it.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"say_team|rec x", "rec|x"}));
    EXPECT_EQ(key_dest, key_game);

    key_dest = key_chatconsole;
    Type("ab");
    // Escape empties the chat line but leaves the console's line as typed.
    Tap(K_ESCAPE);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_STREQ(chat_line.text, "");
    EXPECT_EQ(EditText(), "ab");
}

// The bind lines read back as exactly the bindings that were saved; a binding that could end
// its quote is not written.
TEST_F(KeysTest, ConfigRoundTrip) {
    Keys_Bind('x', "+forward");
    // This key must be written by name, since a bare semicolon would end the bind command when
    // read back.
    Keys_Bind(';', "rec semi");
    Keys_Bind(239, "rec 1; rec 2");
    Keys_Bind('"', "rec quote");
    Keys_Bind('/', "rec slash");
    // The inner quote would close the saved string early, and the text after it would run as a
    // command of its own.
    Keys_Bind(162, "say \"x\";quit");
    Keys_Bind('e', "");
    Keys_Bind(K_SPACE, "+jump");

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    int m = Mark();
    Keys_SaveBindings(f);
    std::string printed = Since(m);
    // A stream open for update has to be repositioned between writing and reading.
    std::rewind(f);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    std::fclose(f);
    // Lines come in key order (32, 47, 59, 120, 239), and the empty binding of 'e' is left out
    // without a message.
    EXPECT_EQ(text,
              "bind SPACE \"+jump\"\n"
              "bind / \"rec slash\"\n"
              "bind SEMICOLON \"rec semi\"\n"
              "bind x \"+forward\"\n"
              "bind MWHEELUP \"rec 1; rec 2\"\n");
    EXPECT_NE(printed.find("key 34 not saved"), std::string::npos);
    EXPECT_NE(printed.find("key 162 not saved"), std::string::npos);

    // Clears the old bindings, so that what is found below can come from the saved text alone.
    RunText("unbindall\n");
    RunText(text.c_str());
    // Had a semicolon split a line, the rest of the binding would have run here and been recorded.
    EXPECT_TRUE(Recorded().empty());
    EXPECT_STREQ(Keys_BindingOf(' '), "+jump");
    EXPECT_STREQ(Keys_BindingOf('/'), "rec slash");
    EXPECT_STREQ(Keys_BindingOf(';'), "rec semi");
    EXPECT_STREQ(Keys_BindingOf('x'), "+forward");
    EXPECT_STREQ(Keys_BindingOf(239), "rec 1; rec 2");
}
