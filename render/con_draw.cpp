// Console drawing: the text goes through the 2D text drawer, which interprets the "&f"/"&r"
// colour codes itself. Needs the console's text ring (core/console.h), the keys' edit and chat
// lines, the wall clock for the notify times and the blinking cursors, and the screen's flags.
#include "render/con_draw.h"

#include <cstring>
#include <string>

#include "client/keys.h"
#include "core/console.h"
#include "core/host_state.h"
#include "render/draw.h"
#include "render/screen.h"

// Draws console text in two forms: recent lines over the game view, and the panel with older text
// and the edit line. Both fetch fixed-width lines from the ring in con and stack them in 8-pixel
// rows. Con_DrawPanel records its height in con_panel_height before calling Con_DrawEditLine,
// which positions itself by it.
int con_panel_height = 0;

namespace {

// One ring line as a terminated text for the 2D text drawer.
std::string LineText(int line) {
    return std::string(Con_RingLine(line), static_cast<size_t>(con.line_width));
}

}  // namespace

void Con_DrawRecentLines() {
    if (!con.text) return;
    int y = 0;
    for (int i = con.current_line - (kConNotifyLines - 1); i <= con.current_line; i++) {
        if (i < 0) continue;
        // The times form a small ring of their own, indexed by line number; 0 marks a line that is
        // not to be shown. Skipped lines take no row, so the rest close up.
        float t = con.notify_times[i % kConNotifyLines];
        if (t == 0) continue;
        if (host_wall_seconds - t > con_notifytime.value) continue;
        std::string line = LineText(i);
        Draw_ColorText(8, y, line.c_str(), 0);
        scr_copy_top = 1;
        y += 8;
    }
    if (key_dest == key_message || key_dest == key_chatconsole) {
        const char* prompt = key_dest == key_chatconsole ? "] " : (chat_line.team ? "say_team:" : "say:");
        int plen = static_cast<int>(std::strlen(prompt));
        Draw_ColorText(8, y, prompt, 0);
        int n = 0;
        while (n < static_cast<int>(sizeof(chat_line.text)) - 1 && chat_line.text[n]) {
            // One blank cell separates prompt and text: "say:" covers x 8 to 40 and the first
            // character stands at 48.
            Draw_CharAt(16 + 8 * (plen + n), y, static_cast<unsigned char>(chat_line.text[n]));
            n++;
        }
        Draw_CharAt(16 + 8 * (plen + n), y, 10 + (static_cast<int>(host_wall_seconds * 4) & 1));
        y += 8;
    }
    // Keeps the largest height reached; this function never lowers it.
    if (y > con.notify_height) con.notify_height = y;
}

void Con_DrawPanel(int height, int draw_input) {
    if (height <= 0 || !con.text) return;
    Draw_ConsoleBack(height);
    con_panel_height = height;

    // The lowest 16 pixels are left for the edit line. Height 100 gives 10 rows starting at y 4,
    // so the remainder ends up at the top. Scrolled back, two rows fewer are drawn, for the row of
    // '^' marks and a blank one.
    int rows = (height - 16) / 8;
    int y = height - 16 - rows * 8;
    if (con.scroll_back) rows -= 2;
    for (int i = con.current_line - rows + 1; i <= con.current_line; i++, y += 8) {
        int j = i - con.scroll_back;
        if (j < 0) j = 0;
        std::string line = LineText(j);
        Draw_ColorText(8, y, line.c_str(), 0);
    }
    if (con.scroll_back) {
        for (int x = 0; x < con.line_width; x += 4) Draw_CharAt(8 + 8 * x, y, '^');
    }
    if (draw_input) Con_DrawEditLine();
}

void Con_DrawEditLine() {
    if (key_dest != key_console && !scr_console_forced) return;
    int width = con.line_width > 0 ? con.line_width : kConDefaultWidth;
    int e = con_edit.edit_line;
    if (e < 0 || e >= CON_EDIT_LINES) e = 0;
    int cursor = con_edit.cursor;
    if (cursor < 0) cursor = 0;
    if (cursor >= CON_EDIT_WIDTH) cursor = CON_EDIT_WIDTH - 1;

    // The blanks behind the text guarantee a full width of characters wherever the window below
    // starts.
    std::string text(static_cast<size_t>(CON_EDIT_WIDTH + width), ' ');
    for (int i = 0; i < CON_EDIT_WIDTH && con_edit.lines[e][i]; i++) text[i] = con_edit.lines[e][i];
    if (static_cast<int>(host_wall_seconds * 4) & 1)
        text[cursor] = static_cast<char>(con_edit.insert_mode ? 141 : 11);
    // Scrolls just far enough to keep the cursor in the last column: with width 38 and cursor 40,
    // skip is 3 and the cursor shows in column 37.
    int skip = cursor >= width ? cursor + 1 - width : 0;
    std::string shown = text.substr(static_cast<size_t>(skip), static_cast<size_t>(width));
    Draw_ColorText(8, con_panel_height - 16, shown.c_str(), width);
}
