// The classic menu core through the key handler: Escape in every menu, the commands, the quit
// box, help pages, the load and save slots read from save files, the class select and the
// drawing helpers' tables.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/filesys.h"
#include "core/random.h"
#include "host/host.h"
#include "menus_env.h"
#include "render/screen.h"
#include "server/server.h"

using namespace menus_test;
namespace fs = std::filesystem;

namespace {

// A row describes one of two kinds of Escape: either it queues command text and leaves the state
// alone, or it queues nothing and changes the state itself.
struct EscapeCase {
    const char* open;      // command that opens the menu
    int state;             // the state it opens
    const char* queued;    // what Escape queues
    int state_after;
    int key_dest_after;
};

}  // namespace

TEST_F(MenusTest, EscapeInEveryMenu) {
    net_tcpipAvailable = 1;
    // The menu_save row needs a running server with one client slot; otherwise the command leaves
    // the state at m_none.
    sv.active = 1;
    svs.maxclients = 1;
    svs.maxclientslimit = 4;
    const EscapeCase cases[] = {
        {"menu_load", m_load, "ymenumode single", m_load, key_menu},
        {"menu_save", m_save, "ymenumode single", m_save, key_menu},
        {"menu_multiplayer", m_multiplayer, "ymenumode main", m_multiplayer, key_menu},
        {"menu_setup", m_setup, "", m_multiplayer, key_menu},
        {"menu_options", m_options, "ymenumode main", m_options, key_menu},
        {"menu_controls", m_controls, "ymenumode main", m_controls, key_menu},
        {"menu_keys", m_keys, "ymenumode main", m_keys, key_menu},
        {"menu_sound", m_sound, "ymenumode main", m_sound, key_menu},
        {"menu_video", m_video, "ymenumode main", m_video, key_menu},
        {"menu_misc", m_misc, "ymenumode main", m_misc, key_menu},
        {"menu_misc2", m_class, "", m_none, key_game},
        {"help", m_help, "ymenumode main", m_help, key_menu},
        {"menu_quit", m_quit, "", m_none, key_game},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.open);
        // The recorder stores queued text without running it, so most rows end with their menu
        // still up. Going back to play first stops one row's leftovers from satisfying the next.
        MenuState = m_none;
        key_dest = key_game;
        m_entersound = 0;
        // Command drains the queue, so the text read after the Escape tap can only come from
        // Escape.
        EXPECT_EQ(Command(c.open), "");
        EXPECT_EQ(MenuState, c.state);
        EXPECT_EQ(key_dest, key_menu);
        EXPECT_EQ(m_entersound, 1);
        Tap(K_ESCAPE);
        EXPECT_EQ(Queued(), c.queued);
        EXPECT_EQ(MenuState, c.state_after);
        EXPECT_EQ(key_dest, c.key_dest_after);
    }

    // The network menus, opened through their items.
    struct NetCase {
        void (*open)();
        int state;
        int state_after;
    };
    const NetCase net_cases[] = {
        {M_NetSelectMenu, m_net, m_multiplayer},
        {M_LanConfigMenu, m_lanconfig, m_net},
        {M_GameOptionsMenu, m_gameoptions, m_net},
        {M_ServerListMenu, m_slist, m_lanconfig},
    };
    // These menus step up one level by themselves: m_slist goes to m_lanconfig, for instance, with
    // nothing queued.
    for (const NetCase& c : net_cases) {
        SCOPED_TRACE(c.state);
        c.open();
        EXPECT_EQ(MenuState, c.state);
        Tap(K_ESCAPE);
        EXPECT_EQ(Queued(), "");
        EXPECT_EQ(MenuState, c.state_after);
        EXPECT_EQ(key_dest, key_menu);
    }
    // ResetMenus does not touch sv, so a set flag would outlive this test.
    sv.active = 0;
}

TEST_F(MenusTest, CommandsQueueTheQuickMenusAndIgnoreBadStates) {
    // The text is only recorded, so MenuState stays m_none, which the refusal loop below relies
    // on.
    EXPECT_EQ(Command("togglemenu"), "toggle menu_mode;echo hello!");
    EXPECT_EQ(Command("menu_main"), "ymenumode main");
    EXPECT_EQ(Command("menu_singleplayer"), "ymenumode single");
    // Saving needs a running single-player game outside intermission.
    struct SaveCase {
        int active, maxclients, intermission;
    };
    // Each row breaks just one condition: no server, then two client slots, then intermission.
    for (SaveCase c : {SaveCase{0, 1, 0}, SaveCase{1, 2, 0}, SaveCase{1, 1, 1}}) {
        sv.active = c.active;
        svs.maxclients = c.maxclients;
        client_state.intermission = c.intermission;
        Command("menu_save");
        EXPECT_EQ(MenuState, m_none);
        EXPECT_EQ(key_dest, key_game);
    }
    sv.active = 0;
    client_state.intermission = 0;

    // Escape during play and in the console.
    Tap(K_ESCAPE);
    EXPECT_EQ(Queued(), "ymenumode main");
    EXPECT_EQ(m_entersound, 1);

    // A state outside 1-23 draws nothing and takes no keys; states 1 and 2 do nothing either.
    key_dest = key_menu;
    // 18, 19 and 22 lie inside the range and are expected to be just as inert as the values
    // outside it. key_dest is key_menu so that the keys go to the menu code.
    for (int state : {1, 2, 18, 19, 22, 24, 1000, -5}) {
        MenuState = state;
        Keys({K_ENTER, K_ESCAPE, K_DOWNARROW, 'y'});
        M_DrawMenus();
        EXPECT_EQ(Queued(), "");
        EXPECT_EQ(MenuState, state);
        EXPECT_EQ(key_dest, key_menu);
    }
    MenuState = m_none;
    key_dest = key_game;
}

TEST_F(MenusTest, QuitBoxReturnsWhereItCameFrom) {
    // A fixed seed makes the message choice the same on every run.
    Random_Seed(7);
    Command("menu_options");
    Command("menu_quit");
    EXPECT_EQ(MenuState, m_quit);
    int message = m_quit_message;
    EXPECT_GE(message, 0);
    EXPECT_LE(message, 7);
    // Asking again while the box is up changes nothing.
    for (int i = 0; i < 8; i++) Command("menu_quit");
    // A new pick on each of the eight repeats would be very unlikely to leave the number
    // unchanged.
    EXPECT_EQ(m_quit_message, message);
    // The box draws the options menu beneath it and stays the current menu.
    M_DrawMenus();
    EXPECT_EQ(MenuState, m_quit);
    // The nested draw of the options menu must leave this flag cleared, so that the next frame
    // starts from the same condition.
    EXPECT_EQ(m_recursiveDraw, 0);
    m_entersound = 0;
    Tap('n');
    // This also shows that the repeated menu_quit calls did not replace the remembered menu with
    // m_quit itself.
    EXPECT_EQ(MenuState, m_options);
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(m_entersound, 1);
    Command("menu_quit");
    Tap('x');  // other keys do nothing
    EXPECT_EQ(MenuState, m_quit);
    Tap(K_ESCAPE);
    EXPECT_EQ(MenuState, m_options);

    // Opened during play it returns to play.
    MenuState = m_none;
    key_dest = key_game;
    Command("menu_quit");
    EXPECT_EQ(key_dest, key_menu);
    Tap('N');
    EXPECT_EQ(MenuState, m_none);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Queued(), "");
}

// "quit" from the full-screen console before any level, or from a key bound to it, asks first;
// with the console holding the keys it would end the program at once.
TEST_F(MenusTest, QuitCommandOpensTheBoxUnlessTheConsoleHoldsTheKeys) {
    Cmd_AddCommand("quit", Host_QuitCommand_f);
    struct Case {
        const char* how;
        int forced_console;
    };
    for (const Case& c : {Case{"typed", 1}, Case{"bound", 0}}) {
        SCOPED_TRACE(c.how);
        MenuState = m_none;
        key_dest = key_game;
        // With the console forced, typed text reaches it while key_dest is still key_game, which
        // is why quit asks here instead of ending the program.
        scr_console_forced = c.forced_console;
        if (c.forced_console) {
            Type("quit");
            Tap(K_ENTER);
        } else {
            Keys_Bind('q', "quit");
            Tap('q');
        }
        // Called for its side effect: it runs the command buffer, where the typed line or the
        // binding may still be waiting. The returned text is not needed.
        Queued();
        EXPECT_EQ(MenuState, m_quit);
        EXPECT_EQ(key_dest, key_menu);
        Tap('n');
        EXPECT_EQ(MenuState, m_none);
        EXPECT_EQ(key_dest, key_game);
    }
    scr_console_forced = 0;
}

TEST_F(MenusTest, HelpPagesWrapBothWays) {
    Command("help");
    std::vector<int> pages;
    for (int k : {K_UPARROW, K_RIGHTARROW, K_UPARROW, K_RIGHTARROW, K_UPARROW, K_UPARROW}) {
        m_entersound = 0;
        Tap(k);
        pages.push_back(m_help_page);
        EXPECT_EQ(m_entersound, 1);
    }
    // Up and Right both go forward through six pages, so the sixth tap wraps from 5 to 0. Down and
    // Left go back, and the first of them wraps from 0 to 5.
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4, 5, 0}));
    pages.clear();
    for (int k : {K_DOWNARROW, K_LEFTARROW, K_DOWNARROW}) {
        Tap(k);
        pages.push_back(m_help_page);
    }
    EXPECT_EQ(pages, (std::vector<int>{5, 4, 3}));
    // A page other than 0 is set first, so the 0 below proves that opening help resets it.
    m_help_page = 4;
    Command("help");
    EXPECT_EQ(m_help_page, 0);
}

// Adds save files to the menu fixture. Every test gets a fresh game directory, so a slot it does
// not write counts as unused, and Write stores raw bytes so that malformed files can be built.
class MenuSlotsTest : public MenusTest {
protected:
    void SetUp() override {
        // The override replaces the base SetUp, so it must be called here or the sound and queue
        // recorders would not be installed.
        MenusTest::SetUp();
        dir_ = test_env::GameDir("menus");
        test_env::UseFreshGameDir(dir_);
    }
    void Write(const char* name, const std::string& bytes) {
        // Binary mode keeps line ends and zero bytes as given on every platform.
        std::ofstream f(dir_ / name, std::ios::binary);
        f << bytes;
    }
    fs::path dir_;
};

TEST_F(MenuSlotsTest, SlotsShowCommentsAndRefuseBadFiles) {
    // Underscores stand for spaces in the stored comment, and the shown text is cut at 39
    // characters, here just after "thirty-nine ".
    Write("s0.sav", "5\nA_comment_much_longer_than_thirty-nine_characters_in_all\nmore\n");
    // The explicit length of 10 carries the embedded zero byte into the file; without it the
    // string would end at "bin".
    Write("s1.sav", std::string("5\nbin\0ary\n", 10));
    fs::create_directories(dir_ / "s2.sav");
    Write("s3.sav", "five\nname\n");
    // The comment ends at the first real blank, so only "kills:3" is shown.
    Write("s4.sav", "5\nkills:3 and more\n");
    Write("s5.sav", "5\n");
    // A first line too large for an integer is still accepted, unlike the word in s3.sav. Blanks
    // that come from underscores are kept at both ends, while the real ones leading s19.sav's
    // comment are skipped.
    Write("s6.sav", "99999999999999999999999\n__x_\n");
    Write("s19.sav", "5\n  \t lone\n");
    // The slot texts are read from disk here, so the files have to exist before this call.
    M_LoadMenu_f();
    struct SlotCase {
        int slot;
        const char* text;
        int loadable;
    };
    const SlotCase cases[] = {
        {0, "A comment much longer than thirty-nine ", 1},
        {1, "--- UNUSED SLOT ---", 0},
        {2, "--- UNUSED SLOT ---", 0},
        {3, "--- UNUSED SLOT ---", 0},
        {4, "kills:3", 1},
        {5, "--- UNUSED SLOT ---", 0},
        {6, "  x ", 1},
        {7, "--- UNUSED SLOT ---", 0},
        {19, "lone", 1},
    };
    for (const SlotCase& c : cases) {
        EXPECT_STREQ(m_save_slots[c.slot].text, c.text) << c.slot;
        EXPECT_EQ(m_save_slots[c.slot].loadable, c.loadable) << c.slot;
    }

    // The quick menu's items take the same texts, with commands for the slot files.
    for (int i = 1; i <= 20; i++) {
        Cvar_SetOrCreate(("menu_" + std::to_string(i)).c_str(), "");
        Cvar_SetOrCreate(("xmenu_" + std::to_string(i)).c_str(), "");
    }
    // Items count from 1 and slots from 0, so item 20 names s19.sav. The argument picks the
    // command: 1 writes save lines, 0 writes load lines.
    M_FillQuickSaveItems(1);
    EXPECT_STREQ(Cvar_StringOf("menu_1"), "A comment much longer than thirty-nine ");
    EXPECT_STREQ(Cvar_StringOf("menu_2"), "--- UNUSED SLOT ---");
    EXPECT_STREQ(Cvar_StringOf("xmenu_1"), "yclose;save s0.sav");
    M_FillQuickSaveItems(0);
    EXPECT_STREQ(Cvar_StringOf("xmenu_20"), "yclose;load s19.sav");
    EXPECT_STREQ(Cvar_StringOf("menu_20"), "lone");
}

TEST_F(MenuSlotsTest, LoadAndSaveShareTheCursorAndQueueTheSlot) {
    Write("s0.sav", "5\nfirst\n");
    Write("s19.sav", "5\nlast\n");
    M_LoadMenu_f();
    Tap(K_UPARROW);
    EXPECT_EQ(m_load_cursor, 19);
    Tap(K_RIGHTARROW);
    EXPECT_EQ(m_load_cursor, 0);
    Tap(K_DOWNARROW);
    EXPECT_EQ(m_load_cursor, 1);
    // An unused slot only sounds.
    Sounds().clear();
    // The cursor is on slot 1, for which this test wrote no file. The sounds of the earlier moves
    // were cleared so that only Enter's is compared.
    Tap(K_ENTER);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"misc/menu2.wav"}));
    EXPECT_EQ(MenuState, m_load);
    EXPECT_EQ(Queued(), "");
    Tap(K_LEFTARROW);
    Tap(K_LEFTARROW);
    EXPECT_EQ(m_load_cursor, 19);

    // The save menu starts where the load menu left the cursor.
    sv.active = 1;
    svs.maxclients = 1;
    Command("menu_save");
    EXPECT_EQ(MenuState, m_save);
    EXPECT_EQ(m_load_cursor, 19);
    // Moves from 19 round to 0, hence the "save s0" below.
    Tap(K_DOWNARROW);
    Sounds().clear();
    Tap(K_ENTER);
    EXPECT_TRUE(Sounds().empty());
    EXPECT_EQ(MenuState, m_none);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Queued(), "save s0\n");
    sv.active = 0;

    // The cursor is still 0 from the save menu, and s0.sav is loadable. Loading works with
    // sv.active at 0, unlike saving.
    Command("menu_load");
    Tap(K_ENTER);
    EXPECT_EQ(MenuState, m_none);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Queued(), "load s0\n");
}

TEST_F(MenusTest, ClassSelectWrapsAndSendsTheImpulse) {
    Command("menu_misc2");
    Tap(K_UPARROW);
    EXPECT_EQ(m_class_index, 7);
    Tap(K_DOWNARROW);
    EXPECT_EQ(m_class_index, 0);
    Sounds().clear();
    // Left and Right only make the sound here; in the help and load menus they move.
    Keys({K_LEFTARROW, K_RIGHTARROW});
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"misc/menu3.wav", "misc/menu3.wav"}));
    EXPECT_EQ(m_class_index, 0);
    // Two steps back from 0 give 7 and then 6, and index 6 queues impulse 39.
    Keys({K_UPARROW, K_UPARROW});
    Tap(K_ENTER);
    EXPECT_EQ(MenuState, m_none);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Queued(), "impulse 39");
    Command("menu_misc2");
    // The index survives closing and reopening, where the help page starts again at 0.
    EXPECT_EQ(m_class_index, 6);
}

TEST(MenuHelpers, SliderTextAndPlayerTranslation) {
    struct SliderCase {
        float max, value;
        int knob;
    };
    // The knob stays within cells 0 to 9: 5 of 20 lands in cell 2, and 1e30 stops at 9. A negative
    // value, NaN or a zero maximum gives 0. NaN and 1e30 matter because converting them straight
    // to int is undefined.
    for (SliderCase c : {SliderCase{10, 10, 9}, SliderCase{10, -3, 0}, SliderCase{10, 5, 5}, SliderCase{20, 5, 2},
                         SliderCase{10, NAN, 0}, SliderCase{0, 5, 0}, SliderCase{10, 1e30f, 9}}) {
        const char* s = M_SliderString(c.max, c.value);
        // Asserted rather than expected, so that the loop never reads past a short string.
        ASSERT_EQ(std::strlen(s), 10u);
        for (int i = 0; i < 10; i++) {
            // The knob is tested first because it replaces an end piece when it sits in cell 0 or
            // 9.
            int expect = i == c.knob ? 131 : i == 0 ? 128 : i == 9 ? 130 : 129;
            // The codes are above 127 and would compare as negative where char is signed.
            EXPECT_EQ((unsigned char)s[i], expect) << c.max << " " << c.value << " cell " << i;
        }
    }

    struct TranslationCase {
        int top, bottom;
        int shirt0, shirt15, pants0, pants15;
    };
    const TranslationCase cases[] = {
        {0, 0, 0, 15, 0, 15},
        {32, 208, 32, 47, 223, 208},    // a bottom row at or above 128 is reversed
        {250, -40, 255, 240, 0, 15},    // starts are kept inside the table
    };
    for (const TranslationCase& c : cases) {
        // A start of 250 is held to 240 so that its 16 entries fit, and being above 128 it runs
        // backwards, from 255 down to 240. A start of -40 becomes 0 and runs forwards.
        M_SetPlayerTranslation(c.top, c.bottom);
        EXPECT_EQ(m_translation_table[16], c.shirt0) << c.top;
        EXPECT_EQ(m_translation_table[31], c.shirt15) << c.top;
        EXPECT_EQ(m_translation_table[96], c.pants0) << c.bottom;
        EXPECT_EQ(m_translation_table[111], c.pants15) << c.bottom;
        // Entries outside 16-31 and 96-111 must map to themselves; the probes sit right beside
        // both ranges and at the ends of the table.
        for (int i : {0, 15, 32, 95, 112, 255}) EXPECT_EQ(m_translation_table[i], i);
    }
}
