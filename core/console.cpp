// Console and logs.
// Con_Write feeds the dedicated console, the debug log and the text ring; the ring is a fixed
// 65,535-byte block of lines of the current width, re-wrapped when the screen width changes.
// The renderer draws it (render/con_draw.cpp). Needs the hunk, commands, variables and the system
// layer (dedicated console, file existence); the chat commands, the talk sound and the server's
// state are reached through con_hooks.
#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/zone.h"

ConsoleState con;
ConsoleHooks con_hooks;
cvar con_notifytime = {"con_notifytime", "3"};
unsigned vid_screen_width;
int scr_hold_updates;

namespace {

// Also the size of VWrite's stack buffer; longer messages are cut to fit.
constexpr int kFormatSize = 65536;

// The raw width last computed from the screen; a screen too narrow for text keeps the
// fallback layout without blanking it again on every call.
int con_last_computed_width = -1000000;

char* RingLine(int line) {
    int row = line % con.line_count;
    if (row < 0) row += con.line_count;
    return con.text + static_cast<size_t>(row) * con.line_width;
}

// The commands stay registered here, in the console's order; what they change is the keys'.
void Con_Toggle_f() {
    if (con_hooks.toggle) con_hooks.toggle();
    Con_ClearRecentLines();
}

void Con_ChatAll_f() {
    if (con_hooks.chat_mode) con_hooks.chat_mode(1);
}

void Con_ChatTeam_f() {
    if (con_hooks.chat_mode) con_hooks.chat_mode(2);
}

void Con_ChatThird_f() {
    if (con_hooks.chat_mode) con_hooks.chat_mode(3);
}

void Con_Blank_f() {
    // Only the characters go; the current line, column and scroll position stay.
    if (con.text) std::memset(con.text, ' ', kConTextSize);
}

void Con_DumpText_f() {
    char path[1024];
    for (int n = 0; n < 9999; n++) {
        // Tries condump00000.txt, condump00001.txt and so on until a name is not in use.
        std::snprintf(path, sizeof(path), "%s/condump%5.5d.txt", COM_GameDir, n);
        if (Sys_FileExists(path) != 1) break;
    }
    COM_MakeDirectories(path);
    FILE* f = std::fopen(path, "w");
    if (!f) {
        Con_Write("ERROR: couldn't open file.\n");
        return;
    }
    if (con.text) {
        // The oldest line the ring can still hold; no line before 0 was written.
        int line = con.current_line - con.line_count + 1;
        if (line < 0) line = 0;
        for (; line <= con.current_line; line++) {
            const char* t = RingLine(line);
            int x = 0;
            while (x < con.line_width && (t[x] & 0x7f) == ' ') x++;
            // Leaves `line` at the first line with visible text, where the writing loop takes
            // over. If there is none, it has passed current_line and nothing is written.
            if (x != con.line_width) break;
        }
        std::vector<char> buf(static_cast<size_t>(con.line_width) + 1);
        for (; line <= con.current_line; line++) {
            std::memcpy(buf.data(), RingLine(line), con.line_width);
            // Plain first, so that highlighted blanks at the end go too.
            for (int x = 0; x < con.line_width; x++) buf[x] = static_cast<char>(buf[x] & 0x7f);
            int len = con.line_width;
            while (len > 0 && buf[len - 1] == ' ') len--;
            std::fwrite(buf.data(), 1, len, f);
            std::fputc('\n', f);
        }
    }
    std::fclose(f);
    Con_Write("Dumped console text to %s.\n", path);
}

void Con_ToggleLog_f() {
    con.debug_log = !con.debug_log;
    Con_Write(con.debug_log ? "Debug log on.\n" : "Debug log off.\n");
}

void VWrite(const char* fmt, va_list ap) {
    char text[kFormatSize];
    std::vsnprintf(text, sizeof(text), fmt, ap);
    // Passed through "%s" so that a '%' in the finished text is not taken as a format again.
    Sys_ConsoleWrite("%s", text);
    if (con.debug_log) Con_LogText(text);
    if (con.initialized && !sys_dedicated) Con_AddText(text);
}

}  // namespace

const char* Con_RingLine(int line) { return RingLine(line); }

const char* Con_LogFileName() {
    // Asked again for each write, so one session can fill both files as a server starts or stops.
    bool server = con_hooks.server_running && con_hooks.server_running();
    return (server || sys_dedicated) ? "dravenho_server.log" : "dravenho_client.log";
}

// The log lives with the player's other files in the game directory, not wherever the program
// happened to be started; before the search path exists it falls back to the working directory.
void Con_LogText(const char* text) {
    if (!text) return;
    char path[1024];
    if (COM_GameDir[0]) std::snprintf(path, sizeof(path), "%s/%s", COM_GameDir, Con_LogFileName());
    else std::snprintf(path, sizeof(path), "%s", Con_LogFileName());
    // Opened and closed for each text, so that what was logged is in the file even if the program
    // stops soon after.
    FILE* f = std::fopen(path, "a");
    if (!f && COM_GameDir[0]) {
        COM_MakeDirectories(path);
        f = std::fopen(path, "a");
    }
    // Given up silently: a message through Con_Write would come straight back here while the debug
    // log is on.
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
}

void Con_Write(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    VWrite(fmt, ap);
    va_end(ap);
}

void Con_DevWrite(const char* fmt, ...) {
    if (Cvar_ValueOf("developer") == 0) return;
    va_list ap;
    va_start(ap, fmt);
    VWrite(fmt, ap);
    va_end(ap);
}

void Con_WriteNoRedraw(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    // The earlier value is put back instead of 0, so a hold set by a caller outlasts this message.
    int saved = scr_hold_updates;
    scr_hold_updates = 1;
    Con_Write("%s", buf);
    scr_hold_updates = saved;
}

void Con_ClearRecentLines() {
    for (float& t : con.notify_times) t = 0;
}

void Con_AdaptWidth() {
    if (!con.text) return;
    // Characters are 8 pixels wide and two columns stay free: 640 pixels give 78. Under 24 pixels
    // the result is below 1 and selects the fallback.
    int width = static_cast<int>(vid_screen_width / 8) - 2;
    // With line_count at 0 there is no layout yet, so the first call goes through whatever the
    // width.
    if (con.line_count > 0 && (width == con_last_computed_width || width == con.line_width)) {
        con_last_computed_width = width;
        return;
    }
    con_last_computed_width = width;
    if (width < 1) {
        con.line_width = kConDefaultWidth;
        con.line_count = kConTextSize / kConDefaultWidth;
        std::memset(con.text, ' ', kConTextSize);
    } else {
        int old_width = con.line_width;
        int old_count = con.line_count;
        con.line_width = width;
        con.line_count = kConTextSize / width;
        int lines = old_count < con.line_count ? old_count : con.line_count;
        int cols = old_width < width ? old_width : width;
        // The new rows go into the same block, so the old contents need a copy first.
        std::vector<char> old(con.text, con.text + kConTextSize);
        std::memset(con.text, ' ', kConTextSize);
        if (old_width > 0 && old_count > 0) {
            // Runs from the newest line upwards, placing it on the bottom row. From 78 to 38
            // columns, all 840 lines fit into the 1724 new rows, but each loses what lies beyond
            // column 38.
            for (int i = 0; i < lines; i++) {
                int src_row = (con.current_line - i) % old_count;
                if (src_row < 0) src_row += old_count;
                int dst_row = con.line_count - 1 - i;
                std::memcpy(con.text + static_cast<size_t>(dst_row) * width,
                            old.data() + static_cast<size_t>(src_row) * old_width, cols);
            }
        }
        Con_ClearRecentLines();
    }
    con.scroll_back = 0;
    // Numbering restarts to match the rows just laid out, with the newest text on the last one.
    con.current_line = con.line_count - 1;
    if (con.column >= con.line_width) con.column = 0;
}

void Con_AddText(const char* text) {
    if (!text || !con.text) return;
    const unsigned char* txt = reinterpret_cast<const unsigned char*>(text);
    int mask = 0;
    // Only the first byte of a text is a marker: 1 plays the talk sound and highlights, 2 only
    // highlights. Highlighting is the high bit, which the dump strips.
    if (txt[0] == 1) {
        if (con_hooks.talk_sound) con_hooks.talk_sound();
        mask = 128;
        txt++;
    } else if (txt[0] == 2) {
        mask = 128;
        txt++;
    }
    int width = con.line_width;
    while (unsigned char c = *txt) {
        // Measures the rest of the word from here. At width 78 and column 75, "hello" would reach
        // 80, so it moves to a new line. A word at least as long as the line is not moved and
        // simply runs on.
        int l = 0;
        while (l < width && txt[l] > ' ' && !(txt[l] & 0x80)) l++;
        if (l != width && con.column + l > width) con.column = 0;
        txt++;
        // After '\r' the line number steps back, and the block below advances to the same line and
        // blanks it, so the new text replaces the old.
        if (con.pending_cr) {
            con.current_line--;
            con.pending_cr = 0;
        }
        // A line is opened by its first character, not by the newline before it, so finished text
        // leaves no empty row at the bottom.
        if (!con.column) {
            // Growing along with the text keeps a reader who has scrolled back on the same lines.
            if (con.scroll_back) con.scroll_back++;
            con.current_line++;
            std::memset(RingLine(con.current_line), ' ', width);
            con.notify_times[con.current_line % kConNotifyLines] = static_cast<float>(host_wall_seconds);
        }
        switch (c) {
            case '\n':
                con.column = 0;
                break;
            case '\r':
                con.column = 0;
                con.pending_cr = 1;
                break;
            default:
                RingLine(con.current_line)[con.column] = static_cast<char>(c | mask);
                con.column++;
                // A full row only resets the column; the next character opens the new line.
                if (con.column >= width) con.column = 0;
                break;
        }
    }
}

void Con_Startup() {
    con = ConsoleState{};
    // Set before the first message so that it reaches the log too.
    con.debug_log = COM_FindArg("-condebug") != 0;
    con.text = static_cast<char*>(Hunk_AllocName(kConTextSize, "context"));
    std::memset(con.text, ' ', kConTextSize);
    con.line_width = -1;
    con_last_computed_width = -1000000;
    // Must come before any text enters the ring, since RingLine divides by the line count set
    // here.
    Con_AdaptWidth();

    Con_Write("Console initialized.\n");
    Cvar_RegisterVariable(&con_notifytime);
    Cmd_AddCommand("toggleconsole", Con_Toggle_f);
    Cmd_AddCommand("messagemode", Con_ChatAll_f);
    Cmd_AddCommand("messagemode2", Con_ChatTeam_f);
    Cmd_AddCommand("messagemode3", Con_ChatThird_f);
    Cmd_AddCommand("clear", Con_Blank_f);
    Cmd_AddCommand("condump", Con_DumpText_f);
    Cmd_AddCommand("condebug", Con_ToggleLog_f);
    // VWrite checks this flag before using the ring, so it is set once the text block and layout
    // exist.
    con.initialized = 1;
}
