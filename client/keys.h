// Keys and bindings: every key event (keyboard, mouse buttons, wheel, joystick) arrives at
// Keys_HandleKey and goes, by the key destination, to its binding, the console's edit line, the
// chat line, the classic menu or the quick menu. Holds the key names, the binding table with
// "bind", "unbind", "unbindall" and "bindlist", and the bind lines of "config.cfg".
// Needs the command buffer and commands, variables, the console and the zone.
#pragma once

#include <cstdio>

#include "client/services.h"

// Key numbers that are not characters (the wheel is 239 up and 240 down, PRINTSCR 253).
enum : int {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_BACKSPACE = 127,
    K_UPARROW = 128,
    K_DOWNARROW = 129,
    K_LEFTARROW = 130,
    K_RIGHTARROW = 131,
    K_ALT = 132,
    K_CTRL = 133,
    K_SHIFT = 134,
    K_F1 = 135,
    K_F12 = 146,
    K_INS = 147,
    K_DEL = 148,
    K_PGDN = 149,
    K_PGUP = 150,
    K_HOME = 151,
    K_END = 152,
    K_MOUSE1 = 200,
    K_MOUSE2 = 201,
    K_MOUSE3 = 202,
    K_JOY1 = 203,
    K_AUX1 = 207,
    K_AUX29 = 235,
    K_MOUSE4 = 244,
    K_PAUSE = 255,
};

// The key state the other modules read and set.
struct KeyState {
    int shift_down;
    int last_key;     // the last key number pressed or released
    int event_count;  // set below 0 to swallow that many events and stop at 0
};
extern KeyState keys;

// The menus' key entry points: the classic menus' Escape and key handlers and the quick menu's
// key handler and toggle; tests may install their own.
struct KeyMenuHooks {
    void (*escape_menu)();        // Escape in the game or console
    void (*menu_key)(int key);    // a key for the classic menu
    void (*quick_key)(int key);   // a key for the quick menu while "menu_mode" is set
    void (*quick_modal)();        // the quick-menu toggle
};
extern KeyMenuHooks keys_menu_hooks;

// The clipboard's text for Ctrl+V in the console, or null when there is none. Keys_Startup
// installs the platform's clipboard; null means the clipboard cannot be opened.
extern const char* (*keys_clipboard_text)();

// One key event: a key number 0-255 and whether it went down.
void Keys_HandleKey(int key, int down);
// Clears the repeat counts of every key (after the window released all keys).
void Keys_ReleaseAll();
// -1 for a name that names no key.
int Keys_KeyOfName(const char* name);
// The display name of a key ("<KEY NOT FOUND>" for -1, "<UNKNOWN KEYNUM>" for a nameless key);
// one-character names live in a static buffer that the next call overwrites.
const char* Keys_NameOfKey(int key);
// Replaces a key's binding; key -1 does nothing.
void Keys_Bind(int key, const char* text);
// The binding of a key, or null when it has none (an unbound key has the empty text).
const char* Keys_BindingOf(int key);

// The console's "toggleconsole": opens the console, or closes it back to the game when connected
// (else the quick main menu opens); hides the loading plaque.
void Keys_ToggleConsole();
// "messagemode" (1) and "messagemode2" (2) open the chat line to everybody or the team while
// connected; "messagemode3" (3) opens the team chat line over the console in any state.
void Keys_ChatMode(int which);

void Keys_BindCmd_f();
void Keys_UnbindCmd_f();
void Keys_UnbindAllCmd_f();
void Keys_ListBindings_f();
