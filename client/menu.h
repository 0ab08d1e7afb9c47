// Classic menus: 23 full-screen menus in a 320-wide column, each a state of one state machine
// (MenuState), with the frame's draw dispatch and the key dispatch, the drawing helpers every
// menu uses, the menu commands, help, the quit box, load and save slots (menu.cpp), the
// multiplayer and network menus (menu_net.cpp), the options menus (menu_options.cpp) and the
// class select. The quick menus (menu_quick.h) are the door to them.
// Needs the key module, 2D drawing, the command buffer, variables, the network layer's search
// and host cache, the server's limits and the sound output.
#pragma once

#include <cstddef>

#include "client/services.h"

struct cvar;
struct CachedPic;

// ---------------------------------------------------------------- state

// MenuState and its values (m_none to m_slist) are in client/services.h.
// Set by every opener: the next frame plays "misc/menu2.wav" once.
extern int m_entersound;
// The next draw leaves out the background (the quit box draws the menu beneath it).
extern int m_recursiveDraw;

// Every menu sound goes through here; tests install a recorder.
extern void (*M_PlaySound)(const char* name);

// ---------------------------------------------------------------- entry points

// The screen frame's 2D pass: the current classic menu.
void M_DrawMenus();
// A key press while the classic menus hold the keys.
void M_KeyMenus(int key);
// Escape in the game or the console.
void M_EscapeMenu();

// ---------------------------------------------------------------- drawing helpers

// The column's left edge in screen pixels.
int M_ColumnLeft();
void M_CharAt(int x, int y, int ch);
void M_TextAt(int x, int y, const char* text);       // alternate half of the charset
void M_PlainTextAt(int x, int y, const char* text);  // normal half
// A picture at column (x, y); nothing for a null picture.
void M_PicAt(int x, int y, const CachedPic* pic);
void M_SetPlayerTranslation(int top, int bottom);
extern unsigned char m_translation_table[256];
void M_TranslatedPicAt(int x, int y, const CachedPic* pic);
void M_DrawBox(int x, int y, int width, int lines);
void M_SliderAt(int x, int y, float range);
void M_DrawOnOff(int x, int y, int on);
// Tints what follows (modulate) and back to white and replace.
void M_BeginTint(float r, float g, float b);
void M_EndTint();
// The blinking cursor character (12/13) and the text-entry cursor (10/11).
int M_BlinkChar();
int M_TextCursorChar();
void M_DrawSpinningCursor(int cursor);
// "gfx/yplaque.lmp" and the title centred at y 4.
void M_DrawPlaqueAndTitle(const char* title);
void M_DrawCentredPic(const char* path, int y);
// Picture width (0 for a missing picture).
int M_PicWidth(const char* path);
// Queues text that the command buffer runs at its next pass; tests install a recorder.
extern void (*M_Queue)(const char* text);

// ---------------------------------------------------------------- the menus

void M_HelpMenu_f();
void M_LoadMenu_f();
void M_SaveMenu_f();
void M_ScanSaveSlots();
constexpr int MAX_SAVEGAMES = 20;
constexpr int M_SLOT_TEXT_LENGTH = 39;
// The comment of a save file's first bytes: a number on the first line, then one
// whitespace-free token, cut to the slot text with "_" shown as spaces. False when the text
// has no such lines.
bool M_ParseSaveComment(const char* data, size_t size, char out[M_SLOT_TEXT_LENGTH + 1]);
// Fills quick-menu items 1-20 with the save slots; their commands save or load.
void M_FillQuickSaveItems(int save);
struct SaveSlot {
    char text[M_SLOT_TEXT_LENGTH + 1];
    int loadable;
};
extern SaveSlot m_save_slots[MAX_SAVEGAMES];
extern int m_load_cursor;
extern int m_help_page;
extern int m_quit_message;

void M_ClassMenu_f();
extern int m_class_index;

// menu_net.cpp
void M_MultiplayerMenu_f();
void M_SetupMenu_f();
void M_NetSelectMenu();
void M_LanConfigMenu();
void M_GameOptionsMenu();
void M_SearchMenu();
void M_ServerListMenu();
void M_DrawMultiplayer();
void M_KeyMultiplayer(int key);
void M_DrawSetup();
void M_KeySetup(int key);
void M_DrawNetSelect();
void M_KeyNetSelect(int key);
void M_DrawLanConfig();
void M_KeyLanConfig(int key);
void M_DrawGameOptions();
void M_KeyGameOptions(int key);
void M_DrawSearch();
void M_DrawServerList();
void M_KeyServerList(int key);
void M_ChangeGameOption(int dir);
// Finds the maps for the "Extra Maps" episode (at most M_EXTRA_MAPS).
void M_ScanExtraMaps();
// The map name and title of deathmatch level n (0 first) of the base level table; both left
// as they are past the last one.
void M_DeathmatchLevel(int n, const char** file, const char** title);

struct MenuNetState {
    int multiplayer_cursor;  // 0 join, 1 new game, 2 setup
    int setup_cursor;
    char setup_hostname[16];
    char setup_myname[16];
    int setup_top, setup_bottom, setup_oldtop, setup_oldbottom;
    int net_cursor;  // 0 modem, 1 serial, 2 IPX, 3 TCP/IP
    int lan_cursor;  // -1 until first opened
    int lan_port;
    char lan_port_text[6];
    char lan_join_text[22];
    int options_cursor;
    int maxplayers;
    int episode, level;
    int warning;
    double warning_time;
    int search_completed;
    double search_completed_time;
    int slist_cursor;
    int slist_sorted;
};
extern MenuNetState m_netmenu;

// menu_options.cpp
void M_OptionsMenu_f();
void M_ControlsMenu_f();
void M_KeysMenu_f();
void M_SoundMenu_f();
void M_VideoMenu_f();
void M_MiscMenu_f();
void M_DrawOptions();
void M_KeyOptions(int key);
void M_DrawControls();
void M_KeyControls(int key);
void M_DrawBindings();
void M_KeyBindings(int key);
void M_DrawSound();
void M_KeySound(int key);
void M_DrawVideo();
void M_KeyVideo(int key);
void M_DrawMisc();
void M_KeyMisc(int key);
void M_FindBindings(const char* command, int keys[2]);
void M_ClearBindingsOf(const char* command);

struct MenuOptionsState {
    int options_cursor, controls_cursor, keys_cursor, sound_cursor, video_cursor, misc_cursor;
    int bind_grab;  // waiting for the key to bind
};
extern MenuOptionsState m_opts;

// The quick-menu editor (menu_quick.cpp).
void M_EditorMenu_f();
void M_DrawEditor();
void M_KeyEditor(int key);

// ---------------------------------------------------------------- quick menus (menu_quick.cpp)

// M_QuickMain_f, M_SaveQuickMenu_f, M_QuickItemCvars, the extra-map list and the connect return
// state are in client/services.h.
