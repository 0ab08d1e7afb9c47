// Quick menus: the item and control variables, the commands that move, run and fill the menu,
// the built-in menus and graphics presets of "ymenu", the key handler and the column of
// coloured text drawn over the game.
// Needs the console variables and command buffer, the key module, 2D text drawing, the GL
// table for tints, and the classic menus for the save slots and the level table.
#include "client/menu_quick.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/hud.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "platform/glfuncs.h"
#include "render/services.h"

namespace {

cvar menu_select = {"menu_select", "0"};
cvar menu_mode = {"menu_mode", "0"};
cvar menu_items = {"menu_items", "0"};
cvar menu_scale = {"menu_scale", "2"};
cvar menu_image = {"menu_image", "gfx/menu.tga"};

// Menu values come from scripts and servers: any float, NaN included, becomes an int without
// undefined behaviour.
int SatTrunc(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Screen positions and text sizes drawn from such values stay where the text drawer's own
// arithmetic cannot overflow.
int DrawCoord(double v) {
    if (v != v) return 0;
    if (v > 1000000.0) return 1000000;
    if (v < -1000000.0) return -1000000;
    return static_cast<int>(v);
}

// Alternates between two static buffers, so a returned name stays valid through one more call and
// is overwritten by the second. Use it at once or copy it; holding three names at a time would not
// work.
const char* ItemName(const char* prefix, int line) {
    static char name[2][16];
    static int which = 0;
    which ^= 1;
    std::snprintf(name[which], sizeof(name[which]), "%s_%d", prefix, line);
    return name[which];
}

void SetLine(int line, const char* label, const char* command) {
    Cvar_Set(ItemName("menu", line), label);
    Cvar_Set(ItemName("xmenu", line), command);
}

// ---------------------------------------------------------------- built-in menus

struct QuickItem {
    const char* label;
    const char* command;
};

void BuildMenu(const char* title, const QuickItem* items, int count, const char* shown) {
    M_QuickClear_f();
    SetLine(0, title, ".");
    for (int i = 0; i < count; i++) SetLine(i + 1, items[i].label, items[i].command);
    Cvar_Set("menu_mode", "1");
    Cvar_Set("menu_items", shown);
    Cvar_Set("menu_select", "1");
    Cvar_Set("menu_image", "");
}

const QuickItem kVlinbots[] = {
    {"Spawn a bot", "i 100"}, {"Remove a bot", "i 102"}, {"Chase cam", "toggle chase_active"}};

// The first six commands come back through "ymenu" into QuickMenuByName, which applies the preset
// and returns without building a menu, so these lines stay on screen and another level can be
// tried.
const QuickItem kEyecandy[] = {
    {"All Off", "ymenu fxOff"},     {"Ultra Fast", "ymenu fxufast"},     {"Fast", "ymenu fxfast"},
    {"Normal", "ymenu fxnormal"},   {"Eyecandy", "ymenu fxeyecandy"},    {"Ultra Eye", "ymenu fxueye"},
    {"[Exit]", "menu_mode 0"},
};

// Every command sets menu_mode to 0 before it does its work, so the quick menu no longer runs
// lines once the chosen screen has taken over.
const QuickItem kMain[] = {
    {"Singleplayer", "menu_mode 0;menu_singleplayer"}, {"Multiplayer", "menu_mode 0;menu_multiplayer"},
    {"Options", "menu_mode 0;menu_options"},           {"Keys", "menu_mode 0;menu_keys"},
    {"Sound", "menu_mode 0;menu_sound"},               {"Video", "menu_mode 0;menu_video"},
    {"Toggle", "menu_mode 0;ymodal"},                  {"Quit", "menu_mode 0;quit"},
};

const QuickItem kSingle[] = {
    {"New Game", "maxplayers 1;menu_mode 0;map start"}, {"Load", "ymenu load"}, {"Save", "ymenu save"}};

// The settings stand before "restart" in each line, so they are in force when the level starts
// again.
const QuickItem kHard[] = {
    {"Lame Easy", "skill 0;mod_handicap 0;slowmo 0.95;mod_cityofangels 0;yclose;restart"},
    {"Very Easy", "skill 1;mod_handicap 0;yclose;slowmo 1;mod_cityofangels 0;restart"},
    {"Normal", "skill 2;mod_handicap 0;yclose;slowmo 1;mod_cityofangels 0;restart"},
    {"Normal Hard", "skill 3;mod_handicap 0;slowmo 1;yclose;mod_cityofangels 0;restart"},
    {"Nigthmare", "skill 3;mod_turbo 0.4;slowmo 1;mod_handicap 2;yclose;mod_cityofangels 0;restart"},
    {"Pain and Hell", "skill 3;mod_turbo 0.4;slowmo 1.2;mod_handicap 0;yclose;mod_cityofangels 0;restart"},
    {"Painfull Horror Alive",
     "skill 3;mod_turbo 0.4;slowmo 1.2;mod_handicap 0.5;yclose;mod_cityofangels 1;restart;"},
    {"Nosense Total Gibberist Battleground",
     "skill 3;mod_turbo 0.4;slowmo 1.5;mod_handicap 0.5;mod_cityofangels 666;yclose;restart"},
};

// The commands with "add" change the current value by a fixed amount and leave the menu open, so
// they can be pressed repeatedly; the last line is the one that closes it.
const QuickItem kLux[] = {
    {"Normal Lux", "r_ambient 32; gl_geocaustics 0;r_baselight 0;brightness 0;"},
    {"Toggle Geo", "toggle gl_geocaustics"},
    {"+Baseligth", "add r_baselight 100"},
    {"-Baseligth", "add r_baselight -100"},
    {"+ModelLight", "add r_ambient 1"},
    {"-ModelLight", "add r_ambient -1"},
    {"High Lux", "r_ambient 16;gl_geocaustics 1;r_baselight 150;brightness 0.8;"},
    {"[close]", "yclose"},
};

void BuildDeathmatchMaps() {
    M_QuickClear_f();
    SetLine(0, "Select DM Map", ".");
    static const int kPicks[4] = {0, 1, 2, 5};
    for (int i = 0; i < 4; i++) {
        const char* file = "";
        const char* title = "";
        M_DeathmatchLevel(kPicks[i], &file, &title);
        char command[96];
        // Switches menu_mode off ahead of the map change. A map name too long for the 96 bytes
        // would be cut short, not overrun the buffer.
        std::snprintf(command, sizeof(command), "menu_mode 0;map %s", file);
        SetLine(i + 1, title, command);
    }
    Cvar_Set("menu_mode", "1");
    Cvar_Set("menu_items", "4");
    Cvar_Set("menu_select", "1");
    Cvar_Set("menu_image", "");
}

// The slot lines come from the classic menu's save code, which is told whether they are to save or
// to load. It has to run after the clearing, which would otherwise wipe what it filled in.
void BuildSaveSlots(const char* title, int save) {
    M_QuickClear_f();
    SetLine(0, title, ".");
    M_FillQuickSaveItems(save);
    Cvar_Set("menu_mode", "1");
    Cvar_Set("menu_items", "20");
    Cvar_Set("menu_select", "1");
    Cvar_Set("menu_image", "");
}

// ---------------------------------------------------------------- graphics presets

constexpr int kPresets = 6;
// The position of a name here selects the column in kPresetRows, so the order of both must match.
// "fxfast" is at 2 and takes the third value of a row.
const char* const kPresetNames[kPresets] = {"fxOff", "fxufast", "fxfast", "fxnormal", "fxeyecandy", "fxueye"};

struct PresetRow {
    const char* name;
    const char* values[kPresets];  // null: the preset leaves the variable alone
};

// Columns run from the leanest preset to the richest. A null entry differs from "0": "fxOff" turns
// the crosshair off, while the other five presets leave the player's own choice untouched. A row
// with fewer than six values would get nulls for the rest.
const PresetRow kPresetRows[] = {
    {"r_autofluor", {"0", "0", "0", "2", "3", "3"}},
    {"mod_extendedparticle", {"0", "0", "0", "0", "0", "0"}},
    {"gl_geocaustics", {"0", "0", "0", "0", "1", "1"}},
    {"extra_fx", {"0", "0", "0", "1", "1", "1"}},
    {"gl_detail", {"0", "0", "0", "0", "1", "1"}},
    {"gl_xrayblast", {"0", "0", "1", "1", "1", "2"}},
    {"gl_sun", {"0", "0", "0", "0", "0", "1"}},
    {"r_staticfx", {"0", "0", "0", "0", "0", "0"}},
    {"gl_caustics", {"0", "0", "0", "1", "1", "1"}},
    {"r_drawflares", {"0", "0", "0", "1", "1", "1"}},
    {"r_dynamic", {"0", "0", "1", "1", "1", "1"}},
    {"r_autobubbles", {"0", "0", "0", "1", "1", "1"}},
    {"r_autofoot", {"0", "0", "0", "2", "2", "2"}},
    {"r_autograss", {"0", "0", "0", "0", "0", "0"}},
    {"r_autofogwater", {"0", "0", "0", "1", "1", "1"}},
    {"r_autotele", {"0", "0", "0", "1", "1", "2"}},
    {"r_autolava", {"0", "0", "0", "1", "1", "1"}},
    {"r_autobubbleglobal", {"0", "0", "0", "1", "1", "1"}},
    {"gl_rocketStyle", {"0", "0", "0", "1", "1", "1"}},
    {"gl_particles", {"0", "0", "1", "1", "1", "1"}},
    {"r_autolightday", {"0", "0", "0", "0", nullptr, nullptr}},
    {"r_autohell", {"0", "0", "0", nullptr, nullptr, nullptr}},
    {"r_autosnow", {"0", "0", nullptr, nullptr, nullptr, nullptr}},
    {"r_efflies", {"0", "0", "0", "2", nullptr, nullptr}},
    {"gl_bounceparticles", {"0", "0", "0", "1", nullptr, nullptr}},
    {"r_shadows", {"0", "0", "0", "1", "1", "1"}},
    {"r_dosky", {"0", "1", "1", "1", "1", "1"}},
    {"gl_fogenable", {"0", "0", "0", nullptr, nullptr, "1"}},
    {"sv_triggers", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"cl_triggers", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"cl_fxprog", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"cl_parsesay", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"cl_loadlocs", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"env_engine", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"crosshair", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"cl_stepsound", {"0", nullptr, nullptr, nullptr, nullptr, nullptr}},
    {"cl_boby2", {"0", "0", "2", "2", nullptr, nullptr}},
    {"mod_smartroute", {"0", "0", "1", "1", nullptr, nullptr}},
    {"r_wave", {"0", "0", "8", "8", "8", "8"}},
    {"gl_far", {"2000", "2500", "4000", "7000", "8000", "9000"}},
};

// The index must lie between 0 and kPresets - 1, which holds for the one caller. For preset 2,
// r_wave becomes "8" and gl_far "4000", while r_autosnow is skipped.
void ApplyPreset(int preset) {
    for (const PresetRow& row : kPresetRows)
        if (row.values[preset]) Cvar_Set(row.name, row.values[preset]);
}

// Builds the named menu or applies the named preset; false when the name is none of them.
bool QuickMenuByName(const char* name) {
    // Presets are tried before menus and return early, so applying one leaves the menu lines, the
    // cursor and menu_mode as they were.
    for (int p = 0; p < kPresets; p++)
        if (!std::strcmp(name, kPresetNames[p])) {
            ApplyPreset(p);
            return true;
        }
    if (!std::strcmp(name, "dmmaps")) BuildDeathmatchMaps();
    else if (!std::strcmp(name, "vlinbots")) BuildMenu("Vlinbots Menu", kVlinbots, 3, "3");
    else if (!std::strcmp(name, "eyecandy")) BuildMenu("Eyecandy Menu", kEyecandy, 7, "7");
    else if (!std::strcmp(name, "main")) BuildMenu("Dravenho Main Menu", kMain, 8, "8");
    else if (!std::strcmp(name, "single")) BuildMenu("Singleplayer", kSingle, 3, "8");
    else if (!std::strcmp(name, "hard")) BuildMenu("Dificult Setup", kHard, 8, "8");
    else if (!std::strcmp(name, "lux")) BuildMenu("Lux Settup", kLux, 8, "8");
    else if (!std::strcmp(name, "save")) BuildSaveSlots("Save Menu", 1);
    else if (!std::strcmp(name, "load")) BuildSaveSlots("Load Menu", 0);
    else return false;
    return true;
}

// Shared by "ymenu" and "ymenumode". A missing or unknown name prints the list of menus, whereas a
// name of 255 characters or more is dropped without a message.
void RunQuickMenuArgument() {
    const char* name = Cmd_Arg(1);
    if (std::strlen(name) >= 255) return;
    if (QuickMenuByName(name)) return;
    Con_Write("Available QuickMenus:\n");
    Con_Write(" dmmaps\n");
    Con_Write(" vlinbots\n");
    Con_Write(" eyecandy\n");
    Con_Write(" hard\n");
    Con_Write(" lux\n");
}

// ---------------------------------------------------------------- drawing

// One line of scaled colour text in a tint; the colour codes inside the text still apply.
void TintedText(int x, int y, const char* text, int size, float r, float g, float b) {
    if (!vid_gl_ready) return;
    // Modulate multiplies the font texture by the current colour, which is what makes the tint
    // visible. White and replace mode are put back afterwards, so later drawing is not tinted as
    // well.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Color4f(r, g, b, 1);
    Draw_ScaledColorText(x, y, text, 100, size);
    gl.Color4f(1, 1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

}  // namespace

// ---------------------------------------------------------------- start-up and look-up

void M_QuickItemCvars(int line, cvar** label, cvar** command) {
    cvar* l = nullptr;
    cvar* c = nullptr;
    if (line >= 0 && line < M_QUICK_LINES) {
        l = Cvar_Lookup(ItemName("menu", line));
        c = Cvar_Lookup(ItemName("xmenu", line));
    }
    if (label) *label = l;
    if (command) *command = c;
}

void M_QuickInit() {
    // The items are plain variables that are never written to "config.cfg".
    for (int n = 0; n < M_QUICK_LINES; n++) {
        for (const char* prefix : {"menu", "xmenu"}) {
            // Sets the variable to empty as well as creating it, so lines begin blank after
            // start-up. The loops further down depend on these variables existing.
            cvar* v = Cvar_SetOrCreate(ItemName(prefix, n), "");
            if (v) {
                v->archive = 0;
                v->user = 0;
            }
        }
    }
    for (cvar* v : {&menu_select, &menu_mode, &menu_items, &menu_scale, &menu_image})
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
    Cmd_AddCommand("menu_up", M_QuickUp_f);
    Cmd_AddCommand("menu_down", M_QuickDown_f);
    Cmd_AddCommand("menu_big", M_QuickBigger_f);
    Cmd_AddCommand("menu_small", M_QuickSmaller_f);
    Cmd_AddCommand("menu_exec", M_QuickExec_f);
    Cmd_AddCommand("menu_clear", M_QuickClear_f);
    Cmd_AddCommand("additem", M_QuickAddItem_f);
    Cmd_AddCommand("ymodal", M_QuickModal_f);
    Cmd_AddCommand("ymenumode", M_QuickMenuMode_f);
    Cmd_AddCommand("yclose", M_QuickClose_f);
    Cmd_AddCommand("loadhud", HUD_LoadHud_f);
    Cmd_AddCommand("unloadhud", HUD_UnloadHud_f);
    Cmd_AddCommand("listhud", HUD_ListHud_f);
    Cmd_AddCommand("ymenu", M_QuickMenu_f);
}

// ---------------------------------------------------------------- commands

void M_QuickUp_f() {
    float select = Cvar_ValueOf("menu_select") - 1;
    if (select < 1) select = Cvar_ValueOf("menu_items");
    Cvar_SetNumber("menu_select", select);
}

void M_QuickDown_f() {
    float select = Cvar_ValueOf("menu_select") + 1;
    // Counterpart of the wrap in M_QuickUp_f: with menu_items at 8, going down from 8 gives 9 and
    // returns to 1.
    if (select > Cvar_ValueOf("menu_items")) select = 1;
    Cvar_SetNumber("menu_select", select);
}

void M_QuickBigger_f() { Cvar_SetNumber("menu_scale", Cvar_ValueOf("menu_scale") + 1); }

void M_QuickSmaller_f() {
    float scale = Cvar_ValueOf("menu_scale");
    // Stops at a scale of 1 or less. There is no matching upper limit in M_QuickBigger_f; the
    // drawing code bounds its own numbers instead.
    if (scale > 1) Cvar_SetNumber("menu_scale", scale - 1);
}

// Runs the selected line through the command buffer and does not execute it directly. The
// selection is truncated to a whole line, and one outside the menu prints a message instead.
void M_QuickExec_f() {
    if (Cvar_ValueOf("menu_mode") == 0) return;
    int n = SatTrunc(Cvar_ValueOf("menu_select"));
    cvar* command = nullptr;
    M_QuickItemCvars(n, nullptr, &command);
    if (!command) {
        Con_Write("No xmenu_%d\n", n);
        return;
    }
    // The line runs with the rights of whoever set it: a remote server's item stays remote.
    bool remote = command->remote || Cmd_RemoteRights();
    Cbuf_AddTextFrom(command->string, remote);
    // Ends the line, so that text added to the buffer later does not join the item's last command.
    // It carries the same rights as the item.
    Cbuf_AddTextFrom("\n", remote);
}

// Empties labels and commands, the title included, but leaves menu_items, menu_select and
// menu_mode alone, so whoever calls it has to set those anew.
void M_QuickClear_f() {
    for (int n = 0; n < M_QUICK_LINES; n++) {
        cvar* label = nullptr;
        cvar* command = nullptr;
        M_QuickItemCvars(n, &label, &command);
        if (label) Cvar_Set(label->name, "");
        if (command) Cvar_Set(command->name, "");
    }
}

void M_QuickAddItem_f() {
    int n = SatTrunc(static_cast<double>(Cvar_ValueOf("menu_items")) + 1);
    if (n < 1 || n >= M_QUICK_LINES) {
        Con_Write("additem: no line %d, the quick menu has lines 1 to %d\n", n, M_QUICK_LINES - 1);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%d", n);
    // The count is raised only after the range check, so a refused item changes nothing. From here
    // on the cursor can reach the new line.
    Cvar_Set("menu_items", text);
    SetLine(n, Cmd_Arg(1), Cmd_Arg(2));
}

// Changes just who receives the keys. With menu_mode at 0 the cursor can still be moved this way,
// but M_QuickExec_f returns without running anything.
void M_QuickModal_f() { key_dest = key_dest == key_quickmenu ? key_game : key_quickmenu; }

void M_QuickMenuMode_f() {
    RunQuickMenuArgument();
    // Takes the keyboard even if the name was unknown or a preset, and the lines already there are
    // then used. "ymenu" builds the same menus but leaves key_dest alone.
    key_dest = key_quickmenu;
}

// Undoes both switches, the keyboard and menu_mode. The lines keep their contents, so setting the
// two again brings the same menu back.
void M_QuickClose_f() {
    key_dest = key_game;
    Cvar_Set("menu_mode", "0");
}

void M_QuickMenu_f() { RunQuickMenuArgument(); }

void M_QuickMain_f() {
    QuickMenuByName("main");
    key_dest = key_quickmenu;
}

// ---------------------------------------------------------------- keys and drawing

void M_QuickKey(int key) {
    switch (key) {
        case K_ENTER: M_QuickExec_f(); break;
        case K_SPACE:
            Cvar_Set("menu_mode", "0");
            key_dest = key_game;
            break;
        case K_UPARROW:
        case K_RIGHTARROW: M_QuickUp_f(); break;
        case K_DOWNARROW:
        case K_LEFTARROW: M_QuickDown_f(); break;
        default: break;
    }
}

// Draws the title and the remaining lines in green, then the selected line again in white with a
// cursor beside it. Blank lines still take up their height, so a line's position depends only on
// its number and the scale.
void M_QuickDraw() {
    double s = Cvar_ValueOf("menu_scale");
    // A NaN scale would spread into each position computed below; as 0 it gives plain numbers.
    if (s != s) s = 0;
    int x = DrawCoord(std::trunc(32.5 * s));
    double y = 20;
    int size = DrawCoord(std::trunc(4 * s));
    if (size > 100000) size = 100000;
    // Dims the game view just while the menu owns the keyboard, and not during demo playback, so
    // lines shown over normal play leave the picture as it is.
    if (key_dest == key_quickmenu && !client_static.demoplayback) Draw_DimScreen();

    cvar* label = nullptr;
    M_QuickItemCvars(0, &label, nullptr);
    if (label) TintedText(x, 20, label->string, size, 0.5f, 1, 0.5f);
    y = std::trunc(y + 6 * s);
    y = std::trunc(y + 6 * s);
    for (int n = 1; n < M_QUICK_LINES; n++) {
        M_QuickItemCvars(n, &label, nullptr);
        if (label) TintedText(x, DrawCoord(y), label->string, size, 0.4f, 1, 0.4f);
        y = std::trunc(y + 6 * s);
    }

    double select = Cvar_ValueOf("menu_select");
    // Zero means that nothing is selected, and a NaN has no row, so in both cases no line is
    // marked.
    if (select == 0 || select != select) return;
    int line = SatTrunc(select);
    // Arrives at the height the loop gave the line: at scale 2, selection 1 gives 12 * 2 + 20 =
    // 44. The white text must land exactly on the green text it covers.
    int row = DrawCoord(std::trunc(6 * s * (select + 1) + 20));
    M_QuickItemCvars(line, &label, nullptr);
    // A selection without a line variable draws an empty text, and the cursor mark below is still
    // drawn at its row.
    TintedText(x, row, label ? label->string : "", size, 1, 1, 1);
    static const char kCursor[2] = {static_cast<char>(141), 0};
    // The mark sits 4 units times the scale left of the text, the same amount as the text size: at
    // scale 2 the text starts at 65 and the mark at 57.
    TintedText(DrawCoord(std::trunc(x - 4 * s)), row, kCursor, size, 1, 1, 1);
}
