// Keys and bindings: where key presses go, the console's edit line, the chat line
// and the bindings written into "config.cfg".
// Minimal version: no keys are bound yet; everything is safe before start-up.
#pragma once

#include <cstdio>

// Where key presses go.
enum KeyDest : int {
    key_game = 0,
    key_console = 1,
    key_message = 2,      // chat line
    key_menu = 3,         // classic menu
    key_chatconsole = 4,  // chat line over the console
    key_quickmenu = 5,
};
extern int key_dest;

// The console's edit line with its history.
constexpr int CON_EDIT_LINES = 32;
constexpr int CON_EDIT_WIDTH = 256;
struct ConsoleEditState {
    char lines[CON_EDIT_LINES][CON_EDIT_WIDTH];
    int edit_line;    // index of the line being edited
    int cursor;       // 1 is just after the prompt character
    int insert_mode;
};
extern ConsoleEditState con_edit;

// The chat line being typed.
struct ChatLineState {
    char text[256];
    int team;  // 0 everybody, 1 team
};
extern ChatLineState chat_line;

void Keys_Startup();
// Writes one "bind" line per bound key into an open text file.
void Keys_SaveBindings(FILE* f);
