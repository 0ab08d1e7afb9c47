// Keys and bindings. Minimal version: state exists, no key is bound, so
// nothing is written into "config.cfg" yet.
#include "client/keys.h"

int key_dest = key_game;
ConsoleEditState con_edit;
ChatLineState chat_line;

void Keys_Startup() {
    for (auto& line : con_edit.lines) {
        line[0] = ']';
        line[1] = 0;
    }
    con_edit.edit_line = 0;
    con_edit.cursor = 1;
}

void Keys_SaveBindings(FILE* f) { (void)f; }
