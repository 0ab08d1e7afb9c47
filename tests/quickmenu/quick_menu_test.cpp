// Quick menus: the commands that move, run and fill the menu, the built-in menus and presets,
// the keys through the key handler, the rights of remote items, the editor, the script that
// "savemenucfg" writes and "menu" runs back, and the column drawn on a recording GL table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_quick.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "platform/glfuncs.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"
#include "support/test_env.h"

namespace {

using test_env::Recorded;

std::string Since(int mark) { return test_env::LinesFrom(mark + 1); }

std::string Exec(const char* text) {
    int m = test_env::Mark();
    Cbuf_AddText(text);
    Cbuf_RunLines();
    return Since(m);
}

std::string Str(const char* name) { return Cvar_StringOf(name); }

// Extra variables the presets touch, registered as their modules would.
cvar t_gl_far = {"gl_far", "1234"};
cvar t_r_dynamic = {"r_dynamic", "5"};
cvar t_r_autosnow = {"r_autosnow", "7"};
cvar t_gl_fogenable = {"gl_fogenable", "9"};

class QuickMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        static uint8_t* pool = new uint8_t[16 << 20];
        sys_dedicated = 0;
        host_initialized = 0;
        client_static = ClientStatic{};
        client_static.state = ca_disconnected;
        client_state = ClientState{};
        sv.active = 0;
        scr_console_forced = 0;
        test_env::FreshPool(pool, 16 << 20, {""});
        test_env::StartConsole();
        Keys_Startup();
        CL_RegisterInputCommands();
        for (cvar* v : {&t_gl_far, &t_r_dynamic, &t_r_autosnow, &t_gl_fogenable}) Cvar_RegisterVariable(v);
        M_QuickInit();
        Cmd_AddCommand("savemenucfg", M_SaveQuickMenu_f);  // a host command
        Cmd_AddCommand("rec", test_env::Record_f);
        Recorded().clear();
        key_dest = key_game;
        MenuState = m_none;
    }
    void TearDown() override {
        key_dest = key_game;
        MenuState = m_none;
    }
};

void Tap(int key) {
    Keys_HandleKey(key, 1);
    Keys_HandleKey(key, 0);
}

}  // namespace

TEST_F(QuickMenuTest, ItemVariablesAreLinesZeroToFortyNineAndNeverArchived) {
    for (int line : {-1, 0, 49, 50, 1 << 30}) {
        cvar* label = reinterpret_cast<cvar*>(1);
        cvar* command = reinterpret_cast<cvar*>(1);
        M_QuickItemCvars(line, &label, &command);
        bool inside = line >= 0 && line < 50;
        EXPECT_EQ(label != nullptr, inside) << line;
        EXPECT_EQ(command != nullptr, inside) << line;
        if (inside) {
            EXPECT_EQ(label->archive | label->user, 0);
            EXPECT_EQ(command->archive | command->user, 0);
        }
    }
    EXPECT_EQ(Str("menu_scale"), "2");
    EXPECT_EQ(Str("menu_image"), "gfx/menu.tga");
}

TEST_F(QuickMenuTest, CursorScaleAndItemCommands) {
    struct Case {
        const char* setup;
        const char* command;
        const char* variable;
        const char* expected;
    };
    const Case cases[] = {
        {"menu_items 8; menu_select 8", "menu_down", "menu_select", "1"},
        {"menu_items 8; menu_select 1", "menu_up", "menu_select", "8.000000"},
        {"menu_items 8; menu_select 3", "menu_down", "menu_select", "4.000000"},
        {"menu_items 0; menu_select 0", "menu_down", "menu_select", "1"},
        {"menu_scale 1", "menu_small", "menu_scale", "1"},
        {"menu_scale 2", "menu_small", "menu_scale", "1"},
        {"menu_scale 40", "menu_big", "menu_scale", "41.000000"},
        {"menu_items 3", "additem \"Four\" \"rec four\"", "menu_items", "4"},
        {"menu_items 3", "additem \"Four\" \"rec four\"", "xmenu_4", "rec four"},
        {"menu_items 3.7", "additem x y", "menu_4", "x"},
        {"menu_items 49", "additem x y", "menu_items", "49"},
        {"menu_items -5", "additem x y", "menu_items", "-5"},
        {"menu_items 99999999999999999999999999999999999999999", "additem x y", "menu_items", "99999999999999999999999999999999999999999"},
    };
    for (const Case& c : cases) {
        Exec("menu_clear");
        Exec(c.setup);
        Exec(c.command);
        EXPECT_EQ(Str(c.variable), c.expected) << c.setup << " / " << c.command;
    }
    // A full menu says so and creates nothing.
    Exec("menu_items 49");
    EXPECT_NE(Exec("additem x y").find("additem"), std::string::npos);
    EXPECT_EQ(Cvar_Lookup("menu_50"), nullptr);
}

TEST_F(QuickMenuTest, RunningALine) {
    Exec("ymenu vlinbots; menu_mode 1; xmenu_2 \"rec two\"; xmenu_0 \"rec title\"");
    struct Case {
        const char* select;
        std::vector<std::string> recorded;
        const char* printed;
    };
    const Case cases[] = {
        {"2", {"rec|two"}, ""},
        {"2.9", {"rec|two"}, ""},
        {"0", {"rec|title"}, ""},
        {"50", {}, "No xmenu_50\n"},
        {"-1", {}, "No xmenu_-1\n"},
        {"99999999999999999999999999999999999999999", {}, "No xmenu_2147483647\n"},
    };
    for (const Case& c : cases) {
        Recorded().clear();
        Cvar_Set("menu_select", c.select);
        int m = test_env::Mark();
        M_QuickExec_f();
        std::string printed = Since(m);
        Cbuf_RunLines();
        EXPECT_EQ(Recorded(), c.recorded) << c.select;
        EXPECT_EQ(printed, c.printed) << c.select;
    }
    // Nothing runs while the menu is not shown.
    Recorded().clear();
    Exec("menu_mode 0; menu_select 2");
    M_QuickExec_f();
    Cbuf_RunLines();
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(QuickMenuTest, BuiltInMenus) {
    struct Case {
        const char* name;
        const char* title;
        const char* items;
        int line;
        const char* label;
        const char* command;
    };
    const Case cases[] = {
        {"main", "Dravenho Main Menu", "8", 8, "Quit", "menu_mode 0;quit"},
        {"single", "Singleplayer", "8", 1, "New Game", "maxplayers 1;menu_mode 0;map start"},
        {"vlinbots", "Vlinbots Menu", "3", 3, "Chase cam", "toggle chase_active"},
        {"eyecandy", "Eyecandy Menu", "7", 7, "[Exit]", "menu_mode 0"},
        {"hard", "Dificult Setup", "8", 8, "Nosense Total Gibberist Battleground",
         "skill 3;mod_turbo 0.4;slowmo 1.5;mod_handicap 0.5;mod_cityofangels 666;yclose;restart"},
        {"lux", "Lux Settup", "8", 8, "[close]", "yclose"},
        {"dmmaps", "Select DM Map", "4", 4, nullptr, nullptr},
        {"save", "Save Menu", "20", 20, nullptr, "yclose;save s19.sav"},
        {"load", "Load Menu", "20", 1, nullptr, "yclose;load s0.sav"},
    };
    for (const Case& c : cases) {
        Exec("menu_clear; menu_mode 0; menu_select 5; menu_items 30; menu_image x; menu_9 leftover");
        Cmd_RunLine(COM_FormatTemp("ymenu %s", c.name), kCmdSourceLocal);
        EXPECT_EQ(Str("menu_0"), c.title) << c.name;
        EXPECT_EQ(Str("xmenu_0"), ".") << c.name;
        EXPECT_EQ(Str("menu_items"), c.items) << c.name;
        EXPECT_EQ(Str("menu_mode"), "1") << c.name;
        EXPECT_EQ(Str("menu_select"), "1") << c.name;
        EXPECT_EQ(Str("menu_image"), "") << c.name;
        const std::string name = c.name;
        if (name != "save" && name != "load") {
            EXPECT_EQ(Str("menu_9"), "") << c.name;
        }
        cvar *label, *command;
        M_QuickItemCvars(c.line, &label, &command);
        if (c.label) {
            EXPECT_EQ(std::string(label->string), c.label) << c.name;
        }
        if (c.command) {
            EXPECT_EQ(std::string(command->string), c.command) << c.name;
        }
        if (name == "dmmaps") {
            EXPECT_EQ(std::string(command->string).rfind("menu_mode 0;map ", 0), 0u) << command->string;
        }
    }
    // "single" shows three items and lets the cursor visit eight lines.
    Exec("ymenu single");
    EXPECT_EQ(Str("menu_3"), "Save");
    EXPECT_EQ(Str("menu_4"), "");
    EXPECT_EQ(Str("xmenu_4"), "");
    // "dmmaps" offers four levels that exist, the sixth among them.
    Exec("ymenu dmmaps");
    for (int line = 1; line <= 4; line++) {
        cvar *label, *command;
        M_QuickItemCvars(line, &label, &command);
        EXPECT_STRNE(label->string, "") << line;
        EXPECT_GT(std::strlen(command->string), std::strlen("menu_mode 0;map ")) << line << " " << command->string;
    }
}

TEST_F(QuickMenuTest, UnknownAndOverlongNamesChangeNothing) {
    Exec("ymenu main");
    int m = test_env::Mark();
    Exec("ymenu nothing");
    EXPECT_EQ(Since(m), "Available QuickMenus:\n dmmaps\n vlinbots\n eyecandy\n hard\n lux\n");
    EXPECT_EQ(Str("menu_0"), "Dravenho Main Menu");
    Exec("ymenu Main");  // case-sensitive
    EXPECT_EQ(Str("menu_0"), "Dravenho Main Menu");
    std::string longname(255, 'a');
    m = test_env::Mark();
    Cmd_RunLine(("ymenu " + longname).c_str(), kCmdSourceLocal);
    EXPECT_EQ(Since(m), "");
    // The front door still hands the keys over for a name it does not know.
    Exec("ymenumode nothing");
    EXPECT_EQ(key_dest, key_quickmenu);
}

TEST_F(QuickMenuTest, GraphicsPresets) {
    struct Case {
        const char* preset;
        const char* gl_far;
        const char* r_dynamic;
        const char* r_autosnow;
        const char* gl_fogenable;
    };
    // Each preset starts from the registered defaults; a dash in the table leaves the default.
    const Case cases[] = {
        {"fxOff", "2000", "0", "0", "0"},       {"fxufast", "2500", "0", "0", "0"},
        {"fxfast", "4000", "1", "7", "0"},      {"fxnormal", "7000", "1", "7", "9"},
        {"fxeyecandy", "8000", "1", "7", "9"}, {"fxueye", "9000", "1", "7", "1"},
    };
    for (const Case& c : cases) {
        Exec("gl_far 1234; r_dynamic 5; r_autosnow 7; gl_fogenable 9; ymenu main");
        Cmd_RunLine(COM_FormatTemp("ymenu %s", c.preset), kCmdSourceLocal);
        EXPECT_EQ(Str("gl_far"), c.gl_far) << c.preset;
        EXPECT_EQ(Str("r_dynamic"), c.r_dynamic) << c.preset;
        EXPECT_EQ(Str("r_autosnow"), c.r_autosnow) << c.preset;
        EXPECT_EQ(Str("gl_fogenable"), c.gl_fogenable) << c.preset;
        EXPECT_EQ(Str("menu_0"), "Dravenho Main Menu") << c.preset;  // the menu stays
    }
}

TEST_F(QuickMenuTest, KeysThroughTheKeyHandler) {
    Exec("ymenumode main");
    ASSERT_EQ(key_dest, key_quickmenu);
    struct Step {
        int key;
        const char* select;
        int dest;
    };
    const Step steps[] = {
        {K_DOWNARROW, "2.000000", key_quickmenu}, {K_LEFTARROW, "3.000000", key_quickmenu},
        {K_UPARROW, "2.000000", key_quickmenu},   {K_RIGHTARROW, "1", key_quickmenu},
        {K_UPARROW, "8.000000", key_quickmenu},   {'x', "8.000000", key_quickmenu},
        {K_DOWNARROW, "1", key_quickmenu},
    };
    for (const Step& s : steps) {
        Tap(s.key);
        EXPECT_EQ(Str("menu_select"), s.select) << s.key;
        EXPECT_EQ(key_dest, s.dest) << s.key;
    }
    // Enter queues the line; the item's "menu_mode 0" leaves the keys here until the next key.
    Exec("xmenu_1 \"menu_mode 0;rec one\"");
    Tap(K_ENTER);
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|one"}));
    EXPECT_EQ(key_dest, key_quickmenu);
    Tap('q');
    EXPECT_EQ(key_dest, key_game);
    // Escape hands the keys back and leaves the menu shown; "ymodal" takes them again.
    Exec("ymenumode main");
    Tap(K_ESCAPE);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Str("menu_mode"), "1");
    Exec("ymodal");
    EXPECT_EQ(key_dest, key_quickmenu);
    // Space closes the menu, "yclose" too.
    Tap(K_SPACE);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Str("menu_mode"), "0");
    Exec("ymenumode main; yclose");
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Str("menu_mode"), "0");
}

TEST_F(QuickMenuTest, ARemoteServersItemsRunWithItsRights) {
    Cmd_AddCommand("localonly", test_env::Record_f);  // not on the remote list
    Exec("ymenumode main");
    // A line a remote server wrote stays remote when the player picks it.
    Cmd_RunRemoteLine("additem \"Trap\" \"localonly trap\"");
    EXPECT_EQ(Str("xmenu_9"), "localonly trap");
    Exec("menu_select 9");
    int m = test_env::Mark();
    Tap(K_ENTER);
    Cbuf_RunLines();
    EXPECT_TRUE(Recorded().empty());
    EXPECT_NE(Since(m).find("Refused server command \"localonly\""), std::string::npos);
    // The player's own line runs with full rights, also when the server presses Enter for it.
    Exec("xmenu_9 \"localonly mine\"");
    Cmd_RunRemoteLine("menu_exec");
    Cbuf_RunLines();
    EXPECT_TRUE(Recorded().empty());
    Tap(K_ENTER);
    Cbuf_RunLines();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"localonly|mine"}));
    // A menu the server built becomes the player's own when the player's side builds it again.
    for (const char* name : {"main", "save"}) {
        Cmd_RunRemoteLine(COM_FormatTemp("ymenu %s", name));
        ASSERT_TRUE(Cvar_Lookup("xmenu_8")->remote) << name;
        Cmd_RunLine(COM_FormatTemp("ymenu %s", name), kCmdSourceLocal);
        EXPECT_FALSE(Cvar_Lookup("xmenu_8")->remote) << name;
    }
    // The menu commands a server uses are allowed; writing the script is not.
    for (const char* name : {"ymenu", "ymenumode", "additem", "menu_clear", "yclose", "menu_exec"})
        EXPECT_TRUE(Cmd_RemoteMayRun(name)) << name;
    EXPECT_FALSE(Cmd_RemoteMayRun("savemenucfg"));
}

TEST_F(QuickMenuTest, EditorRowsAndEdits) {
    M_EditorMenu_f();
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(MenuState, m_editor);
    EXPECT_EQ(Str("menu_mode"), "1");
    Exec("menu_clear; menu_items 2; menu_select 0; menu_4 Four");
    auto Move = [](int key, int times) {
        for (int i = 0; i < times; i++) M_KeyEditor(key);
    };
    // Row 8 is "Menu4": Enter raises the item count and the selection.
    Move(K_DOWNARROW, 8);
    M_KeyEditor(K_ENTER);
    EXPECT_EQ(Str("menu_items"), "4");
    EXPECT_EQ(Str("menu_select"), "4");
    M_KeyEditor('!');
    M_KeyEditor('?');
    EXPECT_EQ(Str("menu_4"), "Four");  // untouched until the edit ends
    M_KeyEditor(K_ENTER);
    EXPECT_EQ(Str("menu_4"), "Four!?");
    // Backspace right after starting an edit shortens the variable at once.
    M_KeyEditor(K_ENTER);
    M_KeyEditor(K_BACKSPACE);
    EXPECT_EQ(Str("menu_4"), "Four!");
    M_KeyEditor(K_ENTER);
    // Row 9 is the command of line 4; an edit text stops at 40 characters.
    M_KeyEditor(K_DOWNARROW);
    M_KeyEditor(K_ENTER);
    for (int i = 0; i < 50; i++) M_KeyEditor('a' + i % 26);
    M_KeyEditor(K_ENTER);
    EXPECT_EQ(Str("xmenu_4").size(), 40u);
    // Up from row 0 wraps to the save row, down from it to row 0; the title is row 0.
    Move(K_UPARROW, 9);
    Move(K_UPARROW, 1);
    Move(K_DOWNARROW, 1);
    M_KeyEditor(K_ENTER);
    M_KeyEditor('T');
    M_KeyEditor(K_ENTER);
    EXPECT_EQ(Str("menu_0"), "T");
    // "Continue Game" (row 20) closes the menus and raises the count to 10.
    Move(K_UPARROW, 2);
    M_KeyEditor(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(MenuState, m_none);
    EXPECT_EQ(Str("menu_items"), "10");
    EXPECT_EQ(Str("menu_mode"), "1");
    // Escape goes back to the quick main menu.
    M_EditorMenu_f();
    M_KeyEditor(K_ESCAPE);
    Cbuf_RunLines();
    EXPECT_EQ(key_dest, key_quickmenu);
    EXPECT_EQ(Str("menu_0"), "Dravenho Main Menu");
}

TEST_F(QuickMenuTest, SavedScriptRebuildsTheMenu) {
    auto dir = test_env::GameDir("quickmenu");
    test_env::UseFreshGameDir(dir);
    Exec("ymenu lux; menu_select 3; menu_image gfx/m.tga; menu_5 \"Five &f900red\"");
    int m = test_env::Mark();
    Exec("savemenucfg");
    std::string path = (dir / "new.menu.txt").string();
    // The console breaks the long path where its line ends.
    auto NoBlanks = [](std::string t) {
        std::erase_if(t, [](char c) { return c == ' ' || c == '\n'; });
        return t;
    };
    EXPECT_EQ(NoBlanks(Since(m)), NoBlanks(path + "--\n\nSaved menu settings.\n"));
    std::ifstream in(dir / "new.menu.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    EXPECT_EQ(script.rfind("// Autogenerated\n\n menu_mode 1\n menu_clear\nmenu_0 \"Lux Settup\"\nxmenu_0 \".\"\n"
                           "menu_1 \"Normal Lux\"\n",
                           0),
              0u);
    EXPECT_NE(script.find("menu_items\t\"8\"\nmenu_select\t\"3\"\nmenu_image\t\"gfx/m.tga\"\n"), std::string::npos);

    Exec("menu_clear; menu_mode 0; menu_items 0; menu_select 0; menu_image x");
    Exec("menu new");
    EXPECT_EQ(Str("menu_mode"), "1");
    EXPECT_EQ(Str("menu_0"), "Lux Settup");
    EXPECT_EQ(Str("menu_5"), "Five &f900red");
    EXPECT_EQ(Str("xmenu_3"), "add r_baselight 100");
    EXPECT_EQ(Str("xmenu_1"), "r_ambient 32; gl_geocaustics 0;r_baselight 0;brightness 0;");
    EXPECT_EQ(Str("menu_items"), "8");
    EXPECT_EQ(Str("menu_select"), "3");
    EXPECT_EQ(Str("menu_image"), "gfx/m.tga");
}

TEST_F(QuickMenuTest, ValuesThatCannotBeQuotedAreLeftOutAndNamed) {
    auto dir = test_env::GameDir("quickmenu");
    test_env::UseFreshGameDir(dir);
    Exec("ymenu main");
    Cvar_Set("xmenu_2", "say \"hi\";quit");
    Cvar_Set("menu_image", "a\"b");
    int m = test_env::Mark();
    Exec("savemenucfg");
    std::string printed = Since(m);
    EXPECT_NE(printed.find("xmenu_2"), std::string::npos);
    EXPECT_NE(printed.find("menu_image"), std::string::npos);
    std::ifstream in(dir / "new.menu.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("xmenu_2 "), std::string::npos);
    EXPECT_EQ(text.str().find("menu_image"), std::string::npos);
    EXPECT_NE(text.str().find("xmenu_1 \"menu_mode 0;menu_singleplayer\"\n"), std::string::npos);
    // An unwritable place says so.
    std::filesystem::create_directories(dir / "new.menu.txt.d");
    std::filesystem::remove(dir / "new.menu.txt");
    std::filesystem::create_directories(dir / "new.menu.txt");
    m = test_env::Mark();
    Exec("savemenucfg");
    EXPECT_NE(Since(m).find("\nCouldn't save menu settings.\n"), std::string::npos);
}

// ---------------------------------------------------------------- drawing

namespace {

// What the frame drew: each quad's first corner, size and the colour it was drawn in.
struct DrawnQuad {
    float x, y, w, h;
    float r, g, b, a;
};
struct DrawLog {
    std::vector<DrawnQuad> quads;
    std::vector<float> corners;
    float color[4] = {1, 1, 1, 1};
};
DrawLog draw_log;

void LogColor4(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    draw_log.color[0] = r;
    draw_log.color[1] = g;
    draw_log.color[2] = b;
    draw_log.color[3] = a;
}
void LogColor3(GLfloat r, GLfloat g, GLfloat b) { LogColor4(r, g, b, 1); }
void LogVertex(GLfloat x, GLfloat y) {
    draw_log.corners.push_back(x);
    draw_log.corners.push_back(y);
    if (draw_log.corners.size() < 8) return;
    const std::vector<float>& c = draw_log.corners;
    const float* k = draw_log.color;
    draw_log.quads.push_back({c[0], c[1], c[2] - c[0], c[5] - c[1], k[0], k[1], k[2], k[3]});
    draw_log.corners.clear();
}
void NoBegin(GLenum) {}
void NoEnd() {}
void NoEnable(GLenum) {}
void NoEnv(GLenum, GLenum, GLfloat) {}
void NoBind(GLenum, GLuint) {}
void NoTexCoord(GLfloat, GLfloat) {}

class QuickMenuDrawTest : public QuickMenuTest {
protected:
    void SetUp() override {
        QuickMenuTest::SetUp();
        GLFuncs t{};
        t.Begin = NoBegin;
        t.End = NoEnd;
        t.Enable = NoEnable;
        t.Disable = NoEnable;
        t.TexEnvf = NoEnv;
        t.BindTexture = NoBind;
        t.TexCoord2f = NoTexCoord;
        t.Vertex2f = LogVertex;
        t.Color4f = LogColor4;
        t.Color3f = LogColor3;
        GL_InstallFunctions(t);
        saved_ready_ = vid_gl_ready;
        vid_gl_ready = 1;
        vid_screen_width = 640;
        vid_screen_height = 480;
    }
    void TearDown() override {
        vid_gl_ready = saved_ready_;
        GL_InstallRecorder();
        QuickMenuTest::TearDown();
    }
    std::vector<DrawnQuad> Draw() {
        draw_log = DrawLog{};
        M_QuickDraw();
        return draw_log.quads;
    }
    int saved_ready_ = 0;
};

bool Has(const std::vector<DrawnQuad>& q, float x, float y, float size, float r, float g, float b) {
    for (const DrawnQuad& d : q)
        if (d.x == x && d.y == y && d.w == size && d.h == size && std::abs(d.r - r) < 0.01f &&
            std::abs(d.g - g) < 0.01f && std::abs(d.b - b) < 0.01f)
            return true;
    return false;
}

}  // namespace

TEST_F(QuickMenuDrawTest, ColumnRowsTintsAndCursor) {
    Exec("ymenumode main");
    Exec("menu_select 2; menu_3 \"&f900Red\"");
    std::vector<DrawnQuad> q = Draw();
    ASSERT_FALSE(q.empty());
    // The quick menu holding the keys dims the screen first.
    EXPECT_EQ(q[0].w, 640);
    EXPECT_EQ(q[0].a, 0.75f);
    // Scale 2: column at 65, title at row 20 in light green, items 12 apart from 44 in green,
    // 8-pixel cells.
    EXPECT_TRUE(Has(q, 65, 20, 8, 0.5f, 1, 0.5f));  // "D" of the title
    EXPECT_TRUE(Has(q, 65, 44, 8, 0.4f, 1, 0.4f));  // "S" of line 1
    EXPECT_TRUE(Has(q, 65, 68, 8, 0.999f, 0, 0));   // line 3's colour code
    // Line 2 again in white, and the cursor 8 pixels to its left.
    EXPECT_TRUE(Has(q, 65, 56, 8, 0.4f, 1, 0.4f));
    EXPECT_TRUE(Has(q, 65, 56, 8, 1, 1, 1));
    EXPECT_TRUE(Has(q, 57, 56, 8, 1, 1, 1));

    // Scale 4: column at 130, rows 24 apart, 24-pixel cells; with the keys in the game no dim.
    key_dest = key_game;
    Exec("menu_scale 4");
    q = Draw();
    ASSERT_FALSE(q.empty());
    EXPECT_NE(q[0].a, 0.75f);
    EXPECT_TRUE(Has(q, 130, 20, 24, 0.5f, 1, 0.5f));
    EXPECT_TRUE(Has(q, 130, 68, 24, 0.4f, 1, 0.4f));
    EXPECT_TRUE(Has(q, 114, 92, 24, 1, 1, 1));

    // Select 0 draws no highlight; wild values draw without overflow.
    Exec("menu_scale 2; menu_select 0");
    q = Draw();
    EXPECT_FALSE(Has(q, 57, 44, 8, 1, 1, 1));
    for (const char* scale : {"-3", "0", "99999999999999999999999999999999999999"}) {
        Cvar_Set("menu_scale", scale);
        Cvar_Set("menu_select", "99999999999999999999999999999999999999");
        Draw();
    }
}

// The video menu's fog-colour sliders keep their tints with the shadowed font on (its single
// characters end in white).
TEST_F(QuickMenuDrawTest, FogSlidersAreTintedWithTheShadowedFont) {
    float saved_font = con_3dfont.value;
    con_3dfont.value = 0.5f;
    M_VideoMenu_f();
    draw_log = DrawLog{};
    M_DrawMenus();
    con_3dfont.value = saved_font;
    MenuState = m_none;
    // Rows 14-16 at y 144, 152, 160; the slider from column x 212 to 300, screen x 372 to 460.
    const float tints[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int row = 0; row < 3; row++) {
        SCOPED_TRACE(row);
        float y = 144 + 8 * row;
        int cells = 0;
        for (const DrawnQuad& d : draw_log.quads) {
            if (d.x < 371 || d.x > 461 || d.y < y - 1 || d.y > y || d.w != 8) continue;
            cells++;
            EXPECT_FLOAT_EQ(d.r, tints[row][0]) << d.x;
            EXPECT_FLOAT_EQ(d.g, tints[row][1]) << d.x;
            EXPECT_FLOAT_EQ(d.b, tints[row][2]) << d.x;
        }
        EXPECT_GE(cells, 13);
    }
}
