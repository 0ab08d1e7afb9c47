// Keys and bindings: the key-event handler with its destinations, the key names, the binding
// table and its commands, the console's line editor (history, completion, paste, scroll-back)
// and the chat line. Bindings only queue text in the command buffer; it runs later in the frame.
// Needs the command buffer and completion (core/cmd.h), variables, the console's text ring, the
// screen's console state (render/services.h) and the zone for binding texts.
#include "client/keys.h"

#include <initializer_list>
#include <cstring>

#include "client/client.h"
#include "client/menu.h"
#include "client/menu_quick.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/zone.h"
#include "platform/window_sdl.h"
#include "render/services.h"

// Turns key events into queued commands, edited text or menu input. Keys_HandleKey filters each
// event (swallowed events, repeats, Escape, releases) and then either queues the key's binding or
// hands the key to whatever key_dest selects. The console editor and the chat line finish on Enter
// by queuing their text as a command. Binding texts are zone strings owned by the tables here,
// which keep the player's own text aside while a remote one covers it. Keys_Startup must run
// first, as it fills the per-key tables, registers the commands and connects the window's events
// to the handler.
int key_dest = key_game;
ConsoleEditState con_edit;
ChatLineState chat_line;
KeyState keys;

KeyMenuHooks keys_menu_hooks = {M_EscapeMenu, M_KeyMenus, M_QuickKey, M_QuickModal_f};
const char* (*keys_clipboard_text)() = nullptr;

namespace {

struct KeyName {
    const char* name;
    int key;
};

// Display names first: a number with several names shows the first one.
const KeyName kKeyNames[] = {
    {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"BACKSPACE", 127},
    {"UPARROW", 128}, {"DOWNARROW", 129}, {"LEFTARROW", 130}, {"RIGHTARROW", 131},
    {"ALT", 132}, {"CTRL", 133}, {"SHIFT", 134},
    {"F1", 135}, {"F2", 136}, {"F3", 137}, {"F4", 138}, {"F5", 139}, {"F6", 140},
    {"F7", 141}, {"F8", 142}, {"F9", 143}, {"F10", 144}, {"F11", 145}, {"F12", 146},
    {"INS", 147}, {"DEL", 148}, {"PGDN", 149}, {"PGUP", 150}, {"HOME", 151}, {"END", 152},
    {"MOUSE1", 200}, {"MOUSE2", 201}, {"MOUSE3", 202},
    {"MOUSE4", 244}, {"MOUSE5", 245}, {"MOUSE6", 246}, {"MOUSE7", 247}, {"MOUSE8", 248},
    {"MOUSE9", 249}, {"MOUSE10", 250},
    {"JOY1", 203}, {"JOY2", 204}, {"JOY3", 205}, {"JOY4", 206},
    {"AUX1", 207}, {"AUX2", 208}, {"AUX3", 209}, {"AUX4", 210}, {"AUX5", 211}, {"AUX6", 212},
    {"AUX7", 213}, {"AUX8", 214}, {"AUX9", 215}, {"AUX10", 216}, {"AUX11", 217}, {"AUX12", 218},
    {"AUX13", 219}, {"AUX14", 220}, {"AUX15", 221}, {"AUX16", 222}, {"AUX17", 223}, {"AUX18", 224},
    {"AUX19", 225}, {"AUX20", 226}, {"AUX21", 227}, {"AUX22", 228}, {"AUX23", 229}, {"AUX24", 230},
    {"AUX25", 231}, {"AUX26", 232}, {"AUX27", 233}, {"AUX28", 234}, {"AUX29", 235}, {"AUX30", 236},
    {"AUX31", 237}, {"AUX32", 238},
    {"NUMLOCK", 153}, {"KP_NUMLCK", 153}, {"KP_NUMLOCK", 153},
    {"KP_SLASH", 154}, {"KP_DIVIDE", 154}, {"KP_STAR", 155}, {"KP_MULTIPLY", 155}, {"KP_MINUS", 156},
    {"KP_HOME", 157}, {"KP_7", 157}, {"KP_UPARROW", 158}, {"KP_8", 158}, {"KP_PGUP", 159},
    {"KP_9", 159}, {"KP_PLUS", 160},
    {"KP_LEFTARROW", 161}, {"KP_4", 161}, {"KP_5", 162}, {"KP_RIGHTARROW", 163}, {"KP_6", 163},
    {"KP_END", 164}, {"KP_1", 164}, {"KP_DOWNARROW", 165}, {"KP_2", 165}, {"KP_PGDN", 166},
    {"KP_3", 166},
    {"KP_INS", 168}, {"KP_0", 168}, {"KP_DEL", 169}, {"KP_DOT", 169}, {"KP_ENTER", 167},
    {"PRINTSCR", 253}, {"PAUSE", 255}, {"MWHEELUP", 239}, {"MWHEELDOWN", 240}, {"SEMICOLON", 59},
};
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 112);

char* key_bindings[256];  // zone texts; null = never bound
// A binding made by remote text runs with remote rights, and "config.cfg" keeps the player's own
// binding it covers (zone text or null) instead of it.
bool key_binding_remote[256];
// Holds a text only while key_binding_remote is set for the same key, and is then the only owner
// of that text.
char* key_local_bindings[256];
// Presses since the last release: 1 is a fresh press, anything higher is the key repeating.
int key_repeats[256];
// True for keys the console's edit line takes itself; the others still run their bindings while
// the console is open.
bool key_is_console[256];
bool key_menubound[256];
// The key number each key gives with Shift held; a key without a shifted form maps to itself.
int key_shift[256];
int ctrl_down;  // Ctrl+V pastes into the console line

constexpr int K_MWHEELUP = 239;
constexpr int K_MWHEELDOWN = 240;
constexpr int K_PRINTSCR = 253;

// The per-key tables have 256 entries, so a number must lie in this range before it is used as an
// index.
bool ValidKey(int key) { return key >= 0 && key < 256; }

// The line built for a '+' binding must fit this buffer; longer ones are not queued at all,
// because a cut command could do something else than the one bound.
constexpr int kBindLineSize = 1024;

// The format must take the binding text first and the key number second. The remote flag travels
// with the line, so it runs with the rights of whoever made the binding.
void QueueBindingLine(const char* fmt, const char* binding, int key, bool remote) {
    char line[kBindLineSize];
    // snprintf returns the length the whole line needs without its terminator: 1023 still fits the
    // 1024 bytes, 1024 does not.
    int n = std::snprintf(line, sizeof(line), fmt, binding, key);
    if (n < 0 || n >= static_cast<int>(sizeof(line))) {
        Con_DevWrite("Keys_HandleKey: binding of %s too long\n", Keys_NameOfKey(key));
        return;
    }
    Cbuf_AddTextFrom(line, remote);
}

// Masking wraps the index into the ring, which works only while CON_EDIT_LINES is a power of two.
char* EditLine() { return con_edit.lines[con_edit.edit_line & (CON_EDIT_LINES - 1)]; }

// The search stops at CON_EDIT_WIDTH, so a line without a terminator counts as full instead of
// being read past its end.
int LineLength(const char* line) {
    const void* end = std::memchr(line, 0, CON_EDIT_WIDTH);
    return end ? static_cast<int>(static_cast<const char*>(end) - line) : CON_EDIT_WIDTH - 1;
}

// Scroll-back limit: the ring's lines less one screenful.
int ScrollTop() {
    // Rows are 8 pixels high: a height of 480 shows 60 rows, so a ring of 1024 lines can scroll
    // back 1024 - 60 - 1 = 963.
    int top = con.line_count - vid_geometry.height / 8 - 1;
    return top < 0 ? 0 : top;
}

void PrintMatchCount(int n, const char* one, const char* many) {
    if (n == 1) Con_Write("%s", one);
    else Con_Write(many, n);
}

// Completes the text after the ']' prompt. With more than one command or variable matching, the
// candidates are listed and the line stays as typed; otherwise the first name found replaces it.
void CompleteLine(char* line) {
    const char* text = line + 1;
    int commands = Cmd_CountMatches(text);
    int variables = Cvar_CountMatches(text);
    int aliases = Cmd_CountAliasMatches(text);
    if (!commands && !variables && !aliases) return;
    if (commands + variables > 1) {
        char rule[38];
        rule[0] = 29;
        std::memset(rule + 1, 30, 35);
        rule[36] = 31;
        rule[37] = 0;
        Con_Write("\n%s\n", rule);
        if (commands) {
            PrintMatchCount(commands, "1 possible command:\n", "%i possible commands:\n");
            Cmd_ListMatches(text);
        }
        if (variables) {
            PrintMatchCount(variables, "1 possible variable:\n", "%i possible variables:\n");
            Cvar_ListMatches(text);
        }
        if (aliases) {
            PrintMatchCount(aliases, "1 possible alias:\n", "%i possible aliases:\n");
            Cmd_ListAliasMatches(text);
        }
        return;
    }
    // The order of the lookups decides which name wins when several kinds match: alias, then
    // variable, then command.
    const char* name = Cmd_FirstAliasMatch(text);
    if (!name) name = Cvar_FirstMatch(text);
    if (!name) name = Cmd_FirstMatch(text);
    if (!name) return;
    char done[CON_EDIT_WIDTH];
    std::snprintf(done, sizeof(done), "]%s ", name);
    std::memcpy(line, done, sizeof(done));
    con_edit.cursor = LineLength(line);
}

// The entry is copied, so editing recalled text leaves the stored history as it was. history_line
// must not be the edit line, since memcpy may not copy a line onto itself.
void CopyHistoryLine(char* line) {
    std::memcpy(line, con_edit.lines[con_edit.history_line], CON_EDIT_WIDTH);
    line[CON_EDIT_WIDTH - 1] = 0;
    con_edit.cursor = LineLength(line);
}

// Pastes the clipboard's first line; the rest, and any control character, would end up as
// further command lines when the line is entered.
bool PasteClipboard(char* line) {
    if (!keys_clipboard_text) return false;
    const char* clip = keys_clipboard_text();
    if (!clip) return false;
    int len = LineLength(line);
    // One byte is kept for the terminator: with a width of 256 and 250 characters in the line, 5
    // more fit.
    int room = CON_EDIT_WIDTH - 1 - len;
    int n = 0;
    // The cast matters where char is signed: bytes from 128 up would be negative there and end the
    // paste like a control character.
    while (n < room && clip[n] && static_cast<unsigned char>(clip[n]) >= 32) {
        line[len + n] = clip[n];
        n++;
    }
    line[len + n] = 0;
    con_edit.cursor += n;
    if (con_edit.cursor > len + n) con_edit.cursor = len + n;
    return true;
}

// Index 0 holds the prompt and the last byte the terminator, so a cursor outside 1 to
// CON_EDIT_WIDTH - 2 types nothing.
void TypeCharacter(char* line, int key) {
    int cursor = con_edit.cursor;
    if (cursor < 1 || cursor >= CON_EDIT_WIDTH - 1) return;
    int len = LineLength(line);
    if (cursor > len) cursor = con_edit.cursor = len;
    if (con_edit.insert_mode) {
        if (len >= CON_EDIT_WIDTH - 1) {
            // A full line loses its last character to make room, and the terminator stays in the
            // last byte.
            std::memmove(line + cursor + 1, line + cursor, static_cast<size_t>(CON_EDIT_WIDTH - 2 - cursor));
            line[CON_EDIT_WIDTH - 1] = 0;
        } else {
            // The count includes the terminator. For "]abd" with the cursor at 3, 'd' and 0 move
            // up one place, and typing 'c' gives "]abcd".
            std::memmove(line + cursor + 1, line + cursor, static_cast<size_t>(len - cursor + 1));
        }
    }
    char overwritten = line[cursor];
    line[cursor] = static_cast<char>(key);
    con_edit.cursor = ++cursor;
    // A zero under the cursor means the character was added at the end and took the terminator's
    // place, so a new one goes behind it.
    if (!overwritten) line[cursor] = 0;
}

// The editor keeps the ']' prompt at index 0, so the cursor must not go below 1 and commands start
// at line + 1.
void Keys_ConsoleLine(int key) {
    char* line = EditLine();
    int len = LineLength(line);
    switch (key) {
        case K_ENTER:
            Cbuf_AddText(line + 1);
            Cbuf_AddText("\n");
            Con_Write("%s\n", line);
            // The entered line stays in the ring as history. The next slot, which holds the oldest
            // entry once the ring is full, becomes the new edit line.
            con_edit.edit_line = (con_edit.edit_line + 1) & (CON_EDIT_LINES - 1);
            con_edit.history_line = con_edit.edit_line;
            line = EditLine();
            line[0] = ']';
            line[1] = 0;
            con_edit.cursor = 1;
            // While disconnected a frame is drawn at once, so the echoed line can show before the
            // queued command runs.
            if (client_static.state == ca_disconnected) SCR_DrawFrame();
            return;
        case K_TAB:
            CompleteLine(line);
            return;
        case K_LEFTARROW:
            if (con_edit.cursor > 1) con_edit.cursor--;
            return;
        case K_BACKSPACE:
            if (con_edit.cursor > 1 && con_edit.cursor <= len) {
                // The moved part includes the terminator: in "]abc" with the cursor at 3, 'c' and
                // 0 move down one place, which leaves "]ac".
                std::memmove(line + con_edit.cursor - 1, line + con_edit.cursor,
                             static_cast<size_t>(len - con_edit.cursor + 1));
                con_edit.cursor--;
            }
            return;
        case K_DEL:
            if (con_edit.cursor < len)
                std::memmove(line + con_edit.cursor, line + con_edit.cursor + 1,
                             static_cast<size_t>(len - con_edit.cursor));
            return;
        case K_RIGHTARROW:
            if (con_edit.cursor < len) {
                con_edit.cursor++;
            } else if (con_edit.cursor < CON_EDIT_WIDTH - 1) {
                // At the end the previous entry is retyped one character at a time.
                const char* prev = con_edit.lines[(con_edit.edit_line + CON_EDIT_LINES - 1) & (CON_EDIT_LINES - 1)];
                // The previous entry must reach beyond the cursor, or its terminator or stale
                // bytes behind it would be copied.
                if (LineLength(prev) > con_edit.cursor) {
                    line[con_edit.cursor] = prev[con_edit.cursor];
                    con_edit.cursor++;
                    line[con_edit.cursor] = 0;
                }
            }
            return;
        case K_INS:
            con_edit.insert_mode ^= 1;
            return;
        case K_UPARROW:
            // Steps back past entries that hold nothing but the prompt. Stopping at the edit line
            // keeps an empty history from looping for ever.
            do {
                con_edit.history_line = (con_edit.history_line + CON_EDIT_LINES - 1) & (CON_EDIT_LINES - 1);
            } while (con_edit.history_line != con_edit.edit_line && !con_edit.lines[con_edit.history_line][1]);
            // Coming round to the edit line means no older entry was found. The index then rests
            // on the slot after it, the oldest in the ring, so further presses of Up stay there.
            if (con_edit.history_line == con_edit.edit_line)
                con_edit.history_line = (con_edit.edit_line + 1) & (CON_EDIT_LINES - 1);
            CopyHistoryLine(line);
            return;
        case K_DOWNARROW:
            if (con_edit.history_line == con_edit.edit_line) return;
            do {
                con_edit.history_line = (con_edit.history_line + 1) & (CON_EDIT_LINES - 1);
            } while (con_edit.history_line != con_edit.edit_line && !con_edit.lines[con_edit.history_line][1]);
            if (con_edit.history_line == con_edit.edit_line) {
                line[0] = ']';
                con_edit.cursor = 1;
            } else {
                CopyHistoryLine(line);
            }
            return;
        case K_PGUP:
        case K_MWHEELUP: {
            // The shift divides by 16: with 8-pixel rows a goal of 240 is 30 rows, and each press
            // moves half of them, 15.
            con.scroll_back += static_cast<int>(scr.console_goal) >> 4;
            int top = ScrollTop();
            if (con.scroll_back > top) con.scroll_back = top;
            return;
        }
        case K_PGDN:
        case K_MWHEELDOWN:
            con.scroll_back -= static_cast<int>(scr.console_goal) >> 4;
            if (con.scroll_back < 0) con.scroll_back = 0;
            return;
        case K_HOME:
            con.scroll_back = ScrollTop();
            return;
        case K_END:
            con.scroll_back = 0;
            return;
        default:
            break;
    }
    if ((key == 'v' || key == 'V') && ctrl_down && PasteClipboard(line)) return;
    // Only printable ASCII is typed; other key numbers that get this far are ignored.
    if (key < 32 || key > 126) return;
    TypeCharacter(line, key);
}

// Enter queues the text as the quoted argument of say or say_team. Enter and Escape both empty the
// line and give the keys back to the game.
void Keys_ChatLine(int key) {
    if (key == K_ENTER) {
        Cbuf_AddText(chat_line.team ? "say_team \"" : "say \"");
        Cbuf_AddText(chat_line.text);
        Cbuf_AddText("\"\n");
        key_dest = key_game;
        chat_line.length = 0;
        chat_line.text[0] = 0;
        return;
    }
    if (key == K_ESCAPE) {
        key_dest = key_game;
        chat_line.length = 0;
        chat_line.text[0] = 0;
        return;
    }
    if (chat_line.length < 0 || chat_line.length > 255) chat_line.length = 0;
    if (key == K_BACKSPACE) {
        if (chat_line.length) chat_line.text[--chat_line.length] = 0;
        return;
    }
    // At most 255 characters are taken, which leaves the 256th byte for the terminator.
    if (key < 32 || key > 126 || chat_line.length >= 255) return;
    chat_line.text[chat_line.length++] = static_cast<char>(key);
    chat_line.text[chat_line.length] = 0;
}

[[noreturn]] void BadKeyDest() { Sys_Fatal("Bad key_dest"); }

}  // namespace

void Keys_ToggleConsole() {
    if (key_dest == key_console) {
        if (client_static.state == ca_connected) {
            key_dest = key_game;
            int e = con_edit.edit_line;
            if (e < 0 || e >= CON_EDIT_LINES) e = 0;
            // Closing the console drops the half-typed line. Text and cursor are reset together,
            // so the cursor never points beyond the text.
            con_edit.lines[e][1] = 0;
            con_edit.cursor = 1;
        } else {
            M_QuickMain_f();
        }
    } else {
        key_dest = key_console;
    }
    SCR_HideLoadingPlaque();
}

void Keys_ChatMode(int which) {
    if (which == 3) {
        key_dest = key_chatconsole;
        chat_line.team = 1;
        return;
    }
    if (client_static.state != ca_connected) return;
    key_dest = key_message;
    chat_line.team = which == 2 ? 1 : 0;
}

void Keys_Startup() {
    for (auto& line : con_edit.lines) {
        line[0] = ']';
        line[1] = 0;
    }
    con_edit.edit_line = 0;
    con_edit.history_line = 0;
    con_edit.cursor = 1;
    con_edit.insert_mode = 0;
    chat_line = ChatLineState{};
    keys = KeyState{};
    ctrl_down = 0;
    // The binding texts lived in the pool that start-up has just laid out.
    std::memset(key_bindings, 0, sizeof(key_bindings));
    std::memset(key_binding_remote, 0, sizeof(key_binding_remote));
    std::memset(key_local_bindings, 0, sizeof(key_local_bindings));
    std::memset(key_repeats, 0, sizeof(key_repeats));
    keys_clipboard_text = Plat_ClipboardText;

    for (int k = 0; k < 256; k++) {
        // The backquote and the tilde are left out so that their bindings still run while the
        // console is open.
        key_is_console[k] = k >= 32 && k <= 127 && k != '`' && k != '~';
        key_menubound[k] = k == K_ESCAPE || (k >= K_F1 && k <= K_F12);
        key_shift[k] = k;
    }
    for (int k : std::initializer_list<int>{K_TAB, K_ENTER, K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW, K_SHIFT, K_INS,
                  K_DEL, K_PGDN, K_PGUP, K_HOME, K_END, K_MWHEELUP, K_MWHEELDOWN})
        key_is_console[k] = true;
    for (int k = 'a'; k <= 'z'; k++) key_shift[k] = k - 'a' + 'A';
    const char* plain = "1234567890-=,./;'[]`\\";
    const char* shifted = "!@#$%^&*()_+<>?:\"{}~|";
    // The strings pair up by position and must stay equally long: '2' is the second character of
    // the first, so Shift turns it into '@', as on a US keyboard.
    for (int i = 0; plain[i]; i++) key_shift[static_cast<unsigned char>(plain[i])] = static_cast<unsigned char>(shifted[i]);

    Cmd_AddCommand("bind", Keys_BindCmd_f);
    Cmd_AddCommand("unbind", Keys_UnbindCmd_f);
    Cmd_AddCommand("bindlist", Keys_ListBindings_f);
    Cmd_AddCommand("unbindall", Keys_UnbindAllCmd_f);
    vid_key_event = Keys_HandleKey;
}

// The order of the steps matters: bookkeeping first, then Escape, releases and bindings, and the
// text destinations last. A press that runs a binding is therefore not typed as well.
void Keys_HandleKey(int key, int down) {
    if (!ValidKey(key)) return;
    // This comes before the swallow test, so a swallowed release still ends the repeat count.
    if (!down) key_repeats[key] = 0;
    keys.last_key = key;
    // With event_count at -2, this event and the next raise it to -1 and 0 and are dropped; the
    // third raises it to 1 and passes.
    if (++keys.event_count <= 0) return;

    if (down) {
        // The print-screen hot key sends presses only; without a release every later press
        // would count as a repeat.
        if (key == K_PRINTSCR) key_repeats[key] = 0;
        key_repeats[key]++;
        // Only Backspace and Pause act again while held; any other repeat stops here before it can
        // queue its binding twice.
        if (key_repeats[key] > 1 && key != K_BACKSPACE && key != K_PAUSE) return;
        if (key >= 200 && !key_bindings[key])
            Con_DevWrite("%s is unbound, hit F4 to set.\n", Keys_NameOfKey(key));
    }
    if (key == K_SHIFT) keys.shift_down = down ? 1 : 0;
    if (key == K_CTRL) ctrl_down = down ? 1 : 0;

    if (key == K_ESCAPE) {
        if (!down) return;
        switch (key_dest) {
            case key_game:
            case key_console: keys_menu_hooks.escape_menu(); return;
            case key_message:
            case key_chatconsole: Keys_ChatLine(key); return;
            case key_menu: keys_menu_hooks.menu_key(key); return;
            case key_quickmenu: keys_menu_hooks.quick_modal(); return;
            default: BadKeyDest();
        }
    }

    // Releases are handled whatever the destination, so a '+' command started in the game still
    // gets its '-' line if the console or a menu has opened since. For "+forward" on 'w' (119)
    // that line is "-forward 119".
    if (!down) {
        const char* b = key_bindings[key];
        if (b && b[0] == '+') QueueBindingLine("-%s %i\n", b + 1, key, key_binding_remote[key]);
        // The binding of the shifted form is ended too, still with the number of the key that was
        // released.
        int shifted = key_shift[key];
        if (shifted != key) {
            b = key_bindings[shifted];
            if (b && b[0] == '+') QueueBindingLine("-%s %i\n", b + 1, key, key_binding_remote[shifted]);
        }
        return;
    }

    if (client_static.demoplayback && key_is_console[key] && key_dest == key_game) {
        keys_menu_hooks.escape_menu();
        return;
    }

    // A binding runs in three cases: a menu-bound key in the classic menu, a key the open console
    // does not take, or a key in the game, unless the console is forced open and takes that key.
    if ((key_dest == key_menu && key_menubound[key]) || (key_dest == key_console && !key_is_console[key]) ||
        (key_dest == key_game && (!scr_console_forced || !key_is_console[key]))) {
        const char* b = key_bindings[key];
        if (!b) return;
        if (b[0] == '+') {
            // The number matches the one on the later '-' line, so the two can be paired.
            QueueBindingLine("%s %i\n", b, key, key_binding_remote[key]);
        } else {
            Cbuf_AddTextFrom(b, key_binding_remote[key]);
            Cbuf_AddTextFrom("\n", key_binding_remote[key]);
        }
        return;
    }

    // Shift applies only to typed text and menu keys; the binding lookup above used the plain
    // number.
    if (keys.shift_down) key = key_shift[key];
    switch (key_dest) {
        // In the game this point is reached only with the console forced open, so the key belongs
        // to the edit line.
        case key_game:
        case key_console: Keys_ConsoleLine(key); return;
        case key_message: Keys_ChatLine(key); return;
        case key_menu: keys_menu_hooks.menu_key(key); return;
        case key_chatconsole:
            Keys_ChatLine(key);
            Keys_ConsoleLine(key);
            return;
        case key_quickmenu:
            if (Cvar_ValueOf("menu_mode") != 0) keys_menu_hooks.quick_key(key);
            else keys_menu_hooks.quick_modal();
            return;
        default: BadKeyDest();
    }
}

void Keys_ReleaseAll() { std::memset(key_repeats, 0, sizeof(key_repeats)); }

// A one-character name is the character's own number, so "a" is 97 and "A" is 65; longer names are
// compared without regard to case.
int Keys_KeyOfName(const char* name) {
    if (!name || !name[0]) return -1;
    // Bytes from 128 up are keys 128-255, never negative numbers.
    if (!name[1]) return static_cast<unsigned char>(name[0]);
    for (const KeyName& kn : kKeyNames)
        if (!COM_StrCaseCmp(name, kn.name)) return kn.key;
    return -1;
}

const char* Keys_NameOfKey(int key) {
    static char one[2];
    if (key == -1) return "<KEY NOT FOUND>";
    // Space (32) is left to the table, because a blank name could not be read back by "bind".
    if (key > 32 && key < 127) {
        one[0] = static_cast<char>(key);
        one[1] = 0;
        return one;
    }
    for (const KeyName& kn : kKeyNames)
        if (kn.key == key) return kn.name;
    return "<UNKNOWN KEYNUM>";
}

// Gives the key its own copy of the text; null counts as empty. If the player's "jump" is covered
// by a remote "wave", "jump" moves to key_local_bindings and the flag is set; a second remote bind
// replaces only "wave". When the player binds the key again, both texts are freed and the flag is
// cleared. The text passed in must not be the key's present binding, which may be freed before the
// copy is made.
void Keys_Bind(int key, const char* text) {
    if (!ValidKey(key)) return;
    bool remote = Cmd_RemoteRights();
    if (remote && !key_binding_remote[key]) {
        // The player's own binding is what "config.cfg" goes on keeping.
        if (key_local_bindings[key]) Z_Free(key_local_bindings[key]);
        // The pointer moves over without a copy, so the old text must not be freed here.
        key_local_bindings[key] = key_bindings[key];
    } else if (key_bindings[key]) {
        Z_Free(key_bindings[key]);
    }
    if (!remote && key_local_bindings[key]) {
        Z_Free(key_local_bindings[key]);
        key_local_bindings[key] = nullptr;
    }
    key_bindings[key] = Z_StrDup(text ? text : "");
    key_binding_remote[key] = remote;
}

const char* Keys_BindingOf(int key) { return ValidKey(key) ? key_bindings[key] : nullptr; }

// Null and empty bindings are left out, so the file adds bindings but does not record an unbind.
void Keys_SaveBindings(FILE* f) {
    if (!f) return;
    for (int k = 0; k < 256; k++) {
        // Bindings remote text made end with the session; the player's own are kept.
        const char* b = key_binding_remote[k] ? key_local_bindings[k] : key_bindings[k];
        if (!b || !b[0]) continue;
        // ';' would end the line early, so that key is written under its table name.
        const char* name = k == ';' ? "SEMICOLON" : Keys_NameOfKey(k);
        // The line is run later as a script: neither the key name nor the quoted binding may
        // end the quote, the line or the command.
        bool safe = k != '"' && std::strcmp(name, "<UNKNOWN KEYNUM>") != 0;
        for (const char* p = b; safe && *p; p++)
            if (*p == '"' || *p == '\n' || *p == '\r') safe = false;
        if (!safe) {
            // A binding that cannot be quoted is reported and skipped; the loop goes on with the
            // other keys.
            Con_Write("Keys_SaveBindings: binding of key %d not saved, it cannot be quoted\n", k);
            continue;
        }
        std::fprintf(f, "bind %s \"%s\"\n", name, b);
    }
}

// Keys_KeyOfName gives -1 or a number from 0 to 255, so the table can be indexed once -1 is ruled
// out. The command is a single argument and needs quotes if it contains spaces.
void Keys_BindCmd_f() {
    int c = Cmd_ArgCount();
    if (c != 2 && c != 3) {
        Con_Write("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int k = Keys_KeyOfName(Cmd_Arg(1));
    if (k == -1) {
        Con_Write("\"%s\" isn't a valid key\n", Cmd_Arg(1));
        return;
    }
    if (c == 2) {
        if (key_bindings[k]) Con_Write("\"%s\" = \"%s\"\n", Cmd_Arg(1), key_bindings[k]);
        else Con_Write("\"%s\" is not bound\n", Cmd_Arg(1));
        return;
    }
    Keys_Bind(k, Cmd_Arg(2));
}

// Stores an empty text, not null. Going through Keys_Bind means that an unbind by remote text
// still keeps the player's own binding for saving.
void Keys_UnbindCmd_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("unbind <key> : remove commands from a key\n");
        return;
    }
    int k = Keys_KeyOfName(Cmd_Arg(1));
    if (k == -1) {
        Con_Write("\"%s\" isn't a valid key\n", Cmd_Arg(1));
        return;
    }
    Keys_Bind(k, "");
}

// Keys that were never bound are skipped and stay null, so no empty texts are allocated for them.
void Keys_UnbindAllCmd_f() {
    for (int k = 0; k < 256; k++)
        if (key_bindings[k]) Keys_Bind(k, "");
}

// Lists what the keys do now, so a remote binding appears in place of the player's own that it
// covers.
void Keys_ListBindings_f() {
    for (int k = 0; k < 256; k++)
        if (key_bindings[k] && key_bindings[k][0]) Con_Write("%s \"%s\"\n", Keys_NameOfKey(k), key_bindings[k]);
}
