// Console and logs.
// Con_Write feeds the dedicated console, the debug log and the text ring; the ring is a fixed
// 65,535-byte block of lines of the current width, re-wrapped when the screen width changes.
// The drawing functions go through the renderer's 2D services, which interpret the "&f"/"&r"
// colour codes themselves. Needs the hunk, commands, variables, the system layer (dedicated
// console, file existence), keys, client and screen state, and the sound service.
#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/zone.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"
#include "sound/sound.h"

ConsoleState con;
int con_panel_height = 0;
cvar con_notifytime = {"con_notifytime", "3"};
unsigned vid_screen_width;
int scr_hold_updates;

namespace {

constexpr int kFormatSize = 65536;
constexpr int kDefaultWidth = 78;

// The raw width last computed from the screen; a screen too narrow for text keeps the
// fallback layout without blanking it again on every call.
int con_last_computed_width = -1000000;

char* RingLine(int line) {
    int row = line % con.line_count;
    if (row < 0) row += con.line_count;
    return con.text + static_cast<size_t>(row) * con.line_width;
}

// One ring line as a terminated text for the 2D text drawer.
std::string LineText(int line) {
    return std::string(RingLine(line), static_cast<size_t>(con.line_width));
}

void Con_Toggle_f() {
    if (key_dest == key_console) {
        if (client_static.state == ca_connected) {
            key_dest = key_game;
            int e = con_edit.edit_line;
            if (e < 0 || e >= CON_EDIT_LINES) e = 0;
            con_edit.lines[e][1] = 0;
            con_edit.cursor = 1;
        } else {
            M_QuickMain_f();
        }
    } else {
        key_dest = key_console;
    }
    SCR_HideLoadingPlaque();
    Con_ClearRecentLines();
}

void Con_ChatAll_f() {
    if (client_static.state != ca_connected) return;
    key_dest = key_message;
    chat_line.team = 0;
}

void Con_ChatTeam_f() {
    if (client_static.state != ca_connected) return;
    key_dest = key_message;
    chat_line.team = 1;
}

void Con_ChatThird_f() {
    key_dest = key_chatconsole;
    chat_line.team = 1;
}

void Con_Blank_f() {
    if (con.text) std::memset(con.text, ' ', kConTextSize);
}

void Con_DumpText_f() {
    char path[1024];
    for (int n = 0; n < 9999; n++) {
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
        int line = con.current_line - con.line_count + 1;
        if (line < 0) line = 0;
        for (; line <= con.current_line; line++) {
            const char* t = RingLine(line);
            int x = 0;
            while (x < con.line_width && (t[x] & 0x7f) == ' ') x++;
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
    Sys_ConsoleWrite("%s", text);
    if (con.debug_log) Con_LogText(text);
    if (con.initialized && !sys_dedicated) Con_AddText(text);
}

}  // namespace

const char* Con_LogFileName() {
    return (sv.active || sys_dedicated) ? "dravenho_server.log" : "dravenho_client.log";
}

// The log lives with the player's other files in the game directory, not wherever the program
// happened to be started; before the search path exists it falls back to the working directory.
void Con_LogText(const char* text) {
    if (!text) return;
    char path[1024];
    if (COM_GameDir[0]) std::snprintf(path, sizeof(path), "%s/%s", COM_GameDir, Con_LogFileName());
    else std::snprintf(path, sizeof(path), "%s", Con_LogFileName());
    FILE* f = std::fopen(path, "a");
    if (!f && COM_GameDir[0]) {
        COM_MakeDirectories(path);
        f = std::fopen(path, "a");
    }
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
    int width = static_cast<int>(vid_screen_width / 8) - 2;
    if (con.line_count > 0 && (width == con_last_computed_width || width == con.line_width)) {
        con_last_computed_width = width;
        return;
    }
    con_last_computed_width = width;
    if (width < 1) {
        con.line_width = kDefaultWidth;
        con.line_count = kConTextSize / kDefaultWidth;
        std::memset(con.text, ' ', kConTextSize);
    } else {
        int old_width = con.line_width;
        int old_count = con.line_count;
        con.line_width = width;
        con.line_count = kConTextSize / width;
        int lines = old_count < con.line_count ? old_count : con.line_count;
        int cols = old_width < width ? old_width : width;
        std::vector<char> old(con.text, con.text + kConTextSize);
        std::memset(con.text, ' ', kConTextSize);
        if (old_width > 0 && old_count > 0) {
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
    con.current_line = con.line_count - 1;
    if (con.column >= con.line_width) con.column = 0;
}

void Con_AddText(const char* text) {
    if (!text || !con.text) return;
    const unsigned char* txt = reinterpret_cast<const unsigned char*>(text);
    int mask = 0;
    if (txt[0] == 1) {
        S_LocalSound("misc/talk.wav");
        mask = 128;
        txt++;
    } else if (txt[0] == 2) {
        mask = 128;
        txt++;
    }
    int width = con.line_width;
    while (unsigned char c = *txt) {
        int l = 0;
        while (l < width && txt[l] > ' ' && !(txt[l] & 0x80)) l++;
        if (l != width && con.column + l > width) con.column = 0;
        txt++;
        if (con.pending_cr) {
            con.current_line--;
            con.pending_cr = 0;
        }
        if (!con.column) {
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
                if (con.column >= width) con.column = 0;
                break;
        }
    }
}

void Con_Startup() {
    con = ConsoleState{};
    con.debug_log = COM_FindArg("-condebug") != 0;
    con.text = static_cast<char*>(Hunk_AllocName(kConTextSize, "context"));
    std::memset(con.text, ' ', kConTextSize);
    con.line_width = -1;
    con_last_computed_width = -1000000;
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
    con.initialized = 1;
}

// ---------------------------------------------------------------- drawing

void Con_DrawRecentLines() {
    if (!con.text) return;
    int y = 0;
    for (int i = con.current_line - (kConNotifyLines - 1); i <= con.current_line; i++) {
        if (i < 0) continue;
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
            Draw_CharAt(16 + 8 * (plen + n), y, static_cast<unsigned char>(chat_line.text[n]));
            n++;
        }
        Draw_CharAt(16 + 8 * (plen + n), y, 10 + (static_cast<int>(host_wall_seconds * 4) & 1));
        y += 8;
    }
    if (y > con.notify_height) con.notify_height = y;
}

void Con_DrawPanel(int height, int draw_input) {
    if (height <= 0 || !con.text) return;
    Draw_ConsoleBack(height);
    con_panel_height = height;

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
    int width = con.line_width > 0 ? con.line_width : kDefaultWidth;
    int e = con_edit.edit_line;
    if (e < 0 || e >= CON_EDIT_LINES) e = 0;
    int cursor = con_edit.cursor;
    if (cursor < 0) cursor = 0;
    if (cursor >= CON_EDIT_WIDTH) cursor = CON_EDIT_WIDTH - 1;

    std::string text(static_cast<size_t>(CON_EDIT_WIDTH + width), ' ');
    for (int i = 0; i < CON_EDIT_WIDTH && con_edit.lines[e][i]; i++) text[i] = con_edit.lines[e][i];
    if (static_cast<int>(host_wall_seconds * 4) & 1)
        text[cursor] = static_cast<char>(con_edit.insert_mode ? 141 : 11);
    int skip = cursor >= width ? cursor + 1 - width : 0;
    std::string shown = text.substr(static_cast<size_t>(skip), static_cast<size_t>(width));
    Draw_ColorText(8, con_panel_height - 16, shown.c_str(), width);
}
