// Classic menu core: the state machine with its draw and key dispatch, the drawing helpers
// shared by every menu, the menu commands, the help pages, the quit box, the load and save
// slots (also as quick-menu items) and the class select.
// Needs the key module, 2D drawing and the GL table for tints, the command buffer and
// variables, the game directory, the server and client state, and the sound output.
#include "client/menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/random.h"
#include "host/services.h"
#include "platform/glfuncs.h"
#include "render/services.h"
#include "server/services.h"
#include "sound/sound.h"

// Runs the classic menus as a state machine. A menu command calls Open, which takes the keys by
// setting key_dest and selects the menu by setting MenuState; M_DrawMenus and M_KeyMenus then use
// MenuState as an index into kMenus to find the handlers. Key handlers act on the game mostly by
// queuing command text through M_Queue. A sound on entry is requested with m_entersound, which the
// next menu draw plays and clears. The load and save menus share the slot texts and the cursor,
// and M_FillQuickSaveItems offers the same slots to the quick menus through variables.
int MenuState = m_none;
int m_entersound;
int m_recursiveDraw;
// The handlers reach the sound output through this pointer and the command buffer through M_Queue,
// so either can be replaced.
void (*M_PlaySound)(const char* name) = S_LocalSound;

ExtraMapList M_ExtraMapList;
MenuConnectReturn m_connect_return;

SaveSlot m_save_slots[MAX_SAVEGAMES];
int m_load_cursor;
int m_help_page;
int m_quit_message;
int m_class_index;
unsigned char m_translation_table[256];

namespace {

// Where the quit box returns to: the state it was opened over, and below it whether a menu had the
// keys at that time.
int quit_prev_state;
int quit_from_menu;

void Open(int state) {
    key_dest = key_menu;
    MenuState = state;
    m_entersound = 1;
}

void CloseMenus() {
    key_dest = key_game;
    MenuState = m_none;
}

}  // namespace

void (*M_Queue)(const char* text) = Cbuf_AddText;

// ---------------------------------------------------------------- drawing helpers

int M_ColumnLeft() { return ((int)vid_screen_width - 320) / 2; }

// Coordinates in these helpers are relative to a 320-pixel column centred on the screen: at a
// width of 640 the column starts at 160, so x = 16 is drawn at 176.
void M_CharAt(int x, int y, int ch) { Draw_CharAt(M_ColumnLeft() + x, y, ch); }

void M_TextAt(int x, int y, const char* text) { Draw_AltColorText(M_ColumnLeft() + x, y, text, 0); }

void M_PlainTextAt(int x, int y, const char* text) { Draw_ColorText(M_ColumnLeft() + x, y, text, 0); }

void M_PicAt(int x, int y, const CachedPic* pic) {
    // A null picture is left out, so callers can pass the result of Draw_CachePic without a test.
    if (!pic) return;
    Draw_PicAt(M_ColumnLeft() + x, y, pic);
}

// Entries 16-31 of the table take the row starting at top, and entries 96-111 the row starting at
// bottom. A row that starts below 128 is copied in order and one from 128 up is reversed: 32 gives
// 32 to 47, while 208 gives 223 down to 208.
void M_SetPlayerTranslation(int top, int bottom) {
    unsigned char identity[256];
    for (int i = 0; i < 256; i++) identity[i] = (unsigned char)i;
    std::memcpy(m_translation_table, identity, 256);
    // The rows are 16 entries long, so a start beyond 240 would read past the table.
    auto fill = [&](int start, int dest) {
        if (start < 0) start = 0;
        if (start > 240) start = 240;
        for (int j = 0; j < 16; j++)
            m_translation_table[dest + j] = start < 128 ? identity[start + j] : identity[start + 15 - j];
    };
    fill(top, 16);
    fill(bottom, 96);
}

// Uses the table as M_SetPlayerTranslation last left it, so that call has to come first whenever
// the colours change.
void M_TranslatedPicAt(int x, int y, const CachedPic* pic) {
    if (!pic) return;
    Draw_TranslatedPlayerPic(M_ColumnLeft() + x, y, &pic->pic, m_translation_table);
}

// The width counts 8-pixel characters and the height 8-pixel rows, both without the border. A
// width of 24 draws 12 middle columns of 16 pixels; an odd width is rounded up to a whole column.
void M_DrawBox(int x, int y, int width, int lines) {
    int bottom = y + 8 * (lines + 1);
    M_PicAt(x, y, Draw_CachePic("gfx/box_tl.lmp"));
    for (int k = 1; k <= lines; k++) M_PicAt(x, y + 8 * k, Draw_CachePic("gfx/box_ml.lmp"));
    M_PicAt(x, bottom, Draw_CachePic("gfx/box_bl.lmp"));
    int c = x + 8;
    while (width > 0) {
        M_PicAt(c, y, Draw_CachePic("gfx/box_tm.lmp"));
        for (int k = 1; k <= lines; k++)
            M_PicAt(c, y + 8 * k, Draw_CachePic(k == 1 ? "gfx/box_mm.lmp" : "gfx/box_mm2.lmp"));
        M_PicAt(c, bottom, Draw_CachePic("gfx/box_bm.lmp"));
        width -= 2;
        c += 16;
    }
    M_PicAt(c, y, Draw_CachePic("gfx/box_tr.lmp"));
    for (int k = 1; k <= lines; k++) M_PicAt(c, y + 8 * k, Draw_CachePic("gfx/box_mr.lmp"));
    M_PicAt(c, bottom, Draw_CachePic("gfx/box_br.lmp"));
}

// The range runs from 0 to 1 and is clamped. Ten 8-pixel cells start at x, so the knob moves from
// x to x + 72, the last cell; 0.5 puts it at x + 36.
void M_SliderAt(int x, int y, float range) {
    // NaN fails both comparisons; it must not reach the cast.
    if (!(range >= 0)) range = 0;
    if (range > 1) range = 1;
    M_CharAt(x - 8, y, 128);
    for (int i = 0; i < 10; i++) M_CharAt(x + 8 * i, y, 129);
    M_CharAt(x + 80, y, 130);
    M_CharAt((int)(x + 72 * range), y, 131);
}

// Builds the slider as text in a static buffer that the next call overwrites. With a maximum of 10
// and a value of 4, each cell stands for 1 and the knob lands in cell 4. At the extremes the knob
// replaces an end piece.
const char* M_SliderString(float maximum, float value) {
    static char text[11];
    text[0] = (char)128;
    for (int i = 1; i < 9; i++) text[i] = (char)129;
    text[9] = (char)130;
    text[10] = 0;
    float step = maximum / 10.0f;
    int cell = 0;
    // A maximum of 0 gives no scale to divide by, so the knob stays at the left end.
    if (step != 0.0f) {
        float c = value / step;
        // Compare in float first so that huge or NaN values cannot overflow the cast.
        if (c >= 9.0f) cell = 9;
        else if (c > 0.0f) cell = (int)c;
    }
    text[cell] = (char)131;
    return text;
}

// Textures drawn from now on are multiplied by the colour. Each call needs a matching M_EndTint,
// or later drawing stays tinted.
void M_BeginTint(float r, float g, float b) {
    if (!vid_gl_ready) return;
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Color4f(r, g, b, 1);
}

void M_EndTint() {
    if (!vid_gl_ready) return;
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Color4f(1, 1, 1, 1);
}

void M_DrawOnOff(int x, int y, int on) {
    if (on) {
        M_BeginTint(0, 1, 0);
        M_TextAt(x, y, "on");
    } else {
        M_BeginTint(1, 0, 0);
        M_TextAt(x, y, "off");
    }
    M_EndTint();
}

// Alternates between two neighbouring characters four times a second: at 1.3 seconds, 1.3 * 4 is
// cut to 5, which is odd, so 13 is returned.
int M_BlinkChar() { return 12 + ((int)(host_wall_seconds * 4) & 1); }
int M_TextCursorChar() { return 10 + ((int)(host_wall_seconds * 4) & 1); }

void M_DrawSpinningCursor(int cursor) {
    // Runs through pictures 1 to 6 at ten a second: at 1.25 seconds, 12 % 6 + 1 gives picture 1
    // again.
    int frame = (int)(host_play_seconds * 10) % 6 + 1;
    M_PicAt(54, 32 + 20 * cursor, Draw_CachePic(COM_FormatTemp("gfx/menudot%i.lmp", frame)));
}

int M_PicWidth(const char* path) {
    CachedPic* p = Draw_CachePic(path);
    return p ? p->pic.width : 0;
}

// Centres within the 320-pixel column, since M_PicAt adds the column's own offset: a picture 200
// pixels wide starts at x = 60.
void M_DrawCentredPic(const char* path, int y) {
    CachedPic* p = Draw_CachePic(path);
    if (p) M_PicAt((320 - p->pic.width) / 2, y, p);
}

void M_DrawPlaqueAndTitle(const char* title) {
    M_PicAt(16, 4, Draw_CachePic("gfx/yplaque.lmp"));
    M_DrawCentredPic(title, 4);
}

// ---------------------------------------------------------------- help

void M_HelpMenu_f() {
    Open(m_help);
    m_help_page = 0;
}

static void M_DrawHelp() { M_PicAt(0, 0, Draw_CachePic(COM_FormatTemp("gfx/help%i.lmp", m_help_page))); }

static void M_KeyHelp(int key) {
    switch (key) {
        case K_ESCAPE: M_Queue("ymenumode main"); break;
        case K_UPARROW:
        case K_RIGHTARROW:
            m_entersound = 1;
            // The six pages are numbered 0 to 5 and wrap at both ends.
            if (++m_help_page >= 6) m_help_page = 0;
            break;
        case K_DOWNARROW:
        case K_LEFTARROW:
            m_entersound = 1;
            if (--m_help_page < 0) m_help_page = 5;
            break;
    }
}

// ---------------------------------------------------------------- quit

namespace {
const char* const kQuitMessages[8][4] = {
    {"  I pity the fool who   ", "   tries to quit this   ", "         game.          ", "                        "},
    {"                        ", "    There is no lame    ", "     excuses allowed    ", "                        "},
    {"                        ", "    Don't quit......    ", "    I don't suck.       ", "                        "},
    {"                        ", "      If you leave,     ", "   you'll be branded a  ", "       QUITTER!         "},
    {"                        ", "      if (y)            ", "     self.netname =     ", "       'loser'          "},
    {"                        ", "       Not enough!      ", "   Go kill some more!   ", "                        "},
    {"                        ", " I am not through with  ", "        you yet.        ", "                        "},
    {"      Poll results:     ", "      0% say yes        ", "      100% say no       ", "                        "},
};
}  // namespace

void M_QuitMenu_f() {
    // Opening the box over itself would record the box as its own previous menu, and "no" would
    // then lead back to it.
    if (MenuState == m_quit) return;
    // Both values must be read before Open, which overwrites key_dest and MenuState.
    quit_from_menu = key_dest == key_menu;
    quit_prev_state = MenuState;
    Open(m_quit);
    m_quit_message = Random_Int() & 7;
}

static void M_DrawQuit() {
    // The box never draws itself beneath itself, which would recurse without end.
    if (quit_from_menu && quit_prev_state != m_quit) {
        // The earlier menu is drawn beneath the box by putting its state back for one nested
        // M_DrawMenus call. The flag makes that call skip the background, which the outer call has
        // already drawn, and the nested call clears it again.
        MenuState = quit_prev_state;
        m_recursiveDraw = 1;
        M_DrawMenus();
        MenuState = m_quit;
    }
    M_DrawBox(56, 76, 24, 4);
    for (int i = 0; i < 4; i++) M_TextAt(64, 84 + 8 * i, kQuitMessages[m_quit_message & 7][i]);
}

static void M_KeyQuit(int key) {
    switch (key) {
        case K_ESCAPE:
        case 'n':
        case 'N':
            // With a menu beneath, only the state has to go back, as key_dest is still key_menu;
            // otherwise the keys return to the game.
            if (quit_from_menu) {
                MenuState = quit_prev_state;
                m_entersound = 1;
            } else {
                CloseMenus();
            }
            break;
        case 'y':
        case 'Y':
            key_dest = key_console;
            Host_QuitCommand_f();
            break;
    }
}

// ---------------------------------------------------------------- load and save

bool M_ParseSaveComment(const char* data, size_t size, char out[M_SLOT_TEXT_LENGTH + 1]) {
    // The two lines are all that is needed; a binary file fails the parse.
    char head[256];
    // One byte is kept for the terminator, which strtol and the loops below depend on to stop.
    if (size > sizeof head - 1) size = sizeof head - 1;
    std::memcpy(head, data, size);
    head[size] = 0;
    if (std::memchr(head, 0, size)) return false;
    char* end = nullptr;
    // The first line must hold a number and nothing else but blanks. The number's value is not
    // checked.
    std::strtol(head, &end, 0);
    if (end == head) return false;
    const char* p = end;
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
    if (*p != '\n') return false;
    p++;
    while (*p && std::strchr(" \t\r\n\v\f", *p)) p++;
    // The comment is one word, ended by white space or after 79 characters. strchr also matches
    // the terminator, so the loop tests for that first.
    int len = 0;
    while (p[len] && len < 79 && !std::strchr(" \t\r\n\v\f", p[len])) len++;
    if (len == 0) return false;
    if (len > M_SLOT_TEXT_LENGTH) len = M_SLOT_TEXT_LENGTH;
    // Underscores stand for spaces, so The_Cave becomes "The Cave". The output is first written
    // here, after the last failure test, so a caller's default text survives a failed parse.
    for (int i = 0; i < len; i++) out[i] = p[i] == '_' ? ' ' : p[i];
    out[len] = 0;
    return true;
}

// A slot file's comment; false when the file cannot be read (a directory among them) or has
// no comment.
static bool ReadSaveComment(int slot, char out[M_SLOT_TEXT_LENGTH + 1]) {
    // Slot numbers are file numbers, so slot 0 is s0.sav. A path too long for the buffer counts as
    // an unreadable slot.
    char path[1024];
    int n = std::snprintf(path, sizeof path, "%s/s%i.sav", COM_GameDir, slot);
    if (n < 0 || n >= (int)sizeof path) return false;
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char head[256];
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return M_ParseSaveComment(head, got, out);
}

static const char kUnusedSlot[] = "--- UNUSED SLOT ---";

// Each slot starts as unused and not loadable, and a comment that parses replaces both. The files
// are read again on every call, so opening a menu picks up saves made since.
void M_ScanSaveSlots() {
    for (int i = 0; i < MAX_SAVEGAMES; i++) {
        std::snprintf(m_save_slots[i].text, sizeof m_save_slots[i].text, "%s", kUnusedSlot);
        m_save_slots[i].loadable = 0;
        if (ReadSaveComment(i, m_save_slots[i].text)) m_save_slots[i].loadable = 1;
    }
}

void M_LoadMenu_f() {
    Open(m_load);
    M_ScanSaveSlots();
}

void M_SaveMenu_f() {
    // Saving needs an active server with one client slot and no intermission; otherwise the
    // command does nothing and the present menu stays.
    if (!sv.active || client_state.intermission || svs.maxclients != 1) return;
    Open(m_save);
    M_ScanSaveSlots();
}

// Each slot fills two variables, menu_N with the text and xmenu_N with the command. Items count
// from 1 and files from 0, so when saving, xmenu_1 gets "yclose;save s0.sav".
void M_FillQuickSaveItems(int save) {
    for (int i = 0; i < MAX_SAVEGAMES; i++) {
        char text[M_SLOT_TEXT_LENGTH + 1];
        std::snprintf(text, sizeof text, "%s", kUnusedSlot);
        // The result can be ignored, because a failed read leaves the unused text in place.
        ReadSaveComment(i, text);
        std::snprintf(m_save_slots[i].text, sizeof m_save_slots[i].text, "%s", text);
        char name[16];
        std::snprintf(name, sizeof name, "menu_%d", i + 1);
        Cvar_Set(name, text);
        std::snprintf(name, sizeof name, "xmenu_%d", i + 1);
        Cvar_Set(name, COM_FormatTemp(save ? "yclose;save s%d.sav" : "yclose;load s%d.sav", i));
    }
}

static void M_DrawSlots(const char* title) {
    M_DrawCentredPic(title, 4);
    for (int i = 0; i < MAX_SAVEGAMES; i++) M_TextAt(16, 32 + 8 * i, m_save_slots[i].text);
    M_CharAt(8, 32 + 8 * m_load_cursor, M_BlinkChar());
}

static void M_DrawLoad() { M_DrawSlots("gfx/p_load.lmp"); }
static void M_DrawSave() { M_DrawSlots("gfx/p_save.lmp"); }

// Escape and the arrows, shared by load and save; true when the key was one of them.
static bool M_KeySlotMove(int key) {
    switch (key) {
        case K_ESCAPE: M_Queue("ymenumode single"); return true;
        case K_UPARROW:
        case K_LEFTARROW:
            M_PlaySound("misc/menu1.wav");
            // The wrap keeps the cursor inside m_save_slots, which the load handler indexes with
            // it unchecked.
            if (--m_load_cursor < 0) m_load_cursor = MAX_SAVEGAMES - 1;
            return true;
        case K_DOWNARROW:
        case K_RIGHTARROW:
            M_PlaySound("misc/menu1.wav");
            if (++m_load_cursor >= MAX_SAVEGAMES) m_load_cursor = 0;
            return true;
    }
    return false;
}

static void M_KeyLoad(int key) {
    if (M_KeySlotMove(key)) return;
    if (key != K_ENTER) return;
    M_PlaySound("misc/menu2.wav");
    // A slot without a readable save makes the sound, but the menu stays open.
    if (!m_save_slots[m_load_cursor].loadable) return;
    CloseMenus();
    // The load itself runs later from the queue, so the plaque is requested before it starts.
    SCR_ShowLoadingPlaque();
    M_Queue(COM_FormatTemp("load s%i\n", m_load_cursor));
}

// Any slot is accepted here, used or not, so the loadable flag is not consulted.
static void M_KeySave(int key) {
    if (M_KeySlotMove(key)) return;
    if (key != K_ENTER) return;
    CloseMenus();
    M_Queue(COM_FormatTemp("save s%i\n", m_load_cursor));
}

// ---------------------------------------------------------------- class select

namespace {
// The order must match the impulses sent by M_KeyClassSelect: the picture at index 0 goes with
// impulse 33, the one at index 7 with impulse 40.
const char* const kClassPictures[8] = {
    "gfx/mech/mech3.lmp", "gfx/mech/spider3.lmp", "gfx/mech/fallen3.lmp", "gfx/mech/harv3.lmp",
    "gfx/mech/zepe3.lmp", "gfx/mech/herc3.lmp",   "gfx/mech/mamu3.lmp",   "gfx/mech/heav3.lmp",
};
}  // namespace

void M_ClassMenu_f() { Open(m_class); }

static void M_DrawClassSelect() {
    M_TextAt(16, 22, ".:: Select your Class ::.");
    M_DrawCentredPic(kClassPictures[m_class_index & 7], 60);
}

static void M_KeyClassSelect(int key) {
    switch (key) {
        case K_UPARROW:
            M_PlaySound("misc/menu1.wav");
            if (--m_class_index < 0) m_class_index = 7;
            break;
        case K_DOWNARROW:
            M_PlaySound("misc/menu1.wav");
            if (++m_class_index > 7) m_class_index = 0;
            break;
        case K_LEFTARROW:
        case K_RIGHTARROW: M_PlaySound("misc/menu3.wav"); break;
        case K_ENTER:
            m_entersound = 1;
            CloseMenus();
            M_Queue(COM_FormatTemp("impulse %d", 33 + (m_class_index & 7)));
            break;
        case K_ESCAPE: CloseMenus(); break;
    }
}

// ---------------------------------------------------------------- commands and dispatch

namespace {

void M_ToggleMenu_f() { M_Queue("toggle menu_mode;echo hello!"); }
void M_Main_f() { M_Queue("ymenumode main"); }
void M_SinglePlayer_f() { M_Queue("ymenumode single"); }
// Empty handlers let the dispatch call a table entry without testing for null.
void NoDraw() {}
void NoKey(int) {}

struct MenuHandlers {
    void (*draw)();
    void (*key)(int);
};

// Indexed by MenuState; the main and single-player states have no menu of their own any more
// (the quick menus took their place), so nothing draws or answers there.
const MenuHandlers kMenus[] = {
    {NoDraw, NoKey},                            // 0
    {NoDraw, NoKey},                            // main
    {NoDraw, NoKey},                            // single player
    {M_DrawLoad, M_KeyLoad},                    // 3
    {M_DrawSave, M_KeySave},                    // 4
    {M_DrawMultiplayer, M_KeyMultiplayer},      // 5
    {M_DrawSetup, M_KeySetup},                  // 6
    {M_DrawNetSelect, M_KeyNetSelect},          // 7
    {M_DrawOptions, M_KeyOptions},              // 8
    {M_DrawControls, M_KeyControls},            // 9
    {M_DrawBindings, M_KeyBindings},            // 10
    {M_DrawSound, M_KeySound},                  // 11
    {M_DrawVideo, M_KeyVideo},                  // 12
    {M_DrawMisc, M_KeyMisc},                    // 13
    {M_DrawClassSelect, M_KeyClassSelect},      // 14
    {M_DrawEditor, M_KeyEditor},                // 15
    {M_DrawHelp, M_KeyHelp},                    // 16
    {M_DrawQuit, M_KeyQuit},                    // 17
    {NoDraw, NoKey},                            // serial config: no serial driver exists
    {NoDraw, NoKey},                            // modem config: no serial driver exists
    {M_DrawLanConfig, M_KeyLanConfig},          // 20
    {M_DrawGameOptions, M_KeyGameOptions},      // 21
    {M_DrawSearch, NoKey},                      // 22
    {M_DrawServerList, M_KeyServerList},        // 23
};
// Taken from the table, so the range tests follow when a row is added. A row inserted in the
// middle would shift every later state to the wrong handlers.
constexpr int kMenuCount = (int)(sizeof kMenus / sizeof kMenus[0]);

}  // namespace

// Two command names do not match their menus: menu_misc2 opens the class select and emenus the
// editor.
void M_InitMenus() {
    Cmd_AddCommand("togglemenu", M_ToggleMenu_f);
    Cmd_AddCommand("menu_main", M_Main_f);
    Cmd_AddCommand("menu_singleplayer", M_SinglePlayer_f);
    Cmd_AddCommand("menu_load", M_LoadMenu_f);
    Cmd_AddCommand("menu_save", M_SaveMenu_f);
    Cmd_AddCommand("menu_multiplayer", M_MultiplayerMenu_f);
    Cmd_AddCommand("menu_setup", M_SetupMenu_f);
    Cmd_AddCommand("menu_options", M_OptionsMenu_f);
    Cmd_AddCommand("menu_controls", M_ControlsMenu_f);
    Cmd_AddCommand("menu_keys", M_KeysMenu_f);
    Cmd_AddCommand("menu_sound", M_SoundMenu_f);
    Cmd_AddCommand("menu_video", M_VideoMenu_f);
    Cmd_AddCommand("menu_misc", M_MiscMenu_f);
    Cmd_AddCommand("help", M_HelpMenu_f);
    Cmd_AddCommand("menu_quit", M_QuitMenu_f);
    Cmd_AddCommand("menu_misc2", M_ClassMenu_f);
    Cmd_AddCommand("emenus", M_EditorMenu_f);
}

void M_DrawMenus() {
    if (MenuState == m_none || key_dest != key_menu) return;
    // A nested call from the quit box finds the flag set and draws straight over the existing
    // background. Otherwise a visible console gives a full-height console background, and without
    // one the screen is dimmed.
    if (m_recursiveDraw) {
        m_recursiveDraw = 0;
    } else if (scr.console_height != 0) {
        Draw_ConsoleBack((int)vid_screen_height);
        S_TopUp();
    } else {
        Draw_DimScreen();
    }
    if (MenuState > 0 && MenuState < kMenuCount) kMenus[MenuState].draw();
    // The flag is cleared once the sound has been played, so a nested draw beneath the quit box
    // does not make it play twice.
    if (m_entersound) {
        M_PlaySound("misc/menu2.wav");
        m_entersound = 0;
    }
    S_TopUp();
}

void M_KeyMenus(int key) {
    // The test keeps a state without a row from indexing outside the table; such a key is ignored.
    if (MenuState > 0 && MenuState < kMenuCount) kMenus[MenuState].key(key);
}

void M_EscapeMenu() {
    m_entersound = 1;
    // In the console the toggle runs at once instead of waiting in the queue; from the game the
    // main menu is only queued.
    if (key_dest == key_console) Cmd_RunLine("toggleconsole", kCmdSourceLocal);
    else M_Queue("ymenumode main");
}
