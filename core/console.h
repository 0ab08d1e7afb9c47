// Console and logs.
// Every message goes through Con_Write: to the dedicated console, to the debug log when it is on,
// and into the in-game text ring once the console exists. The ring is laid out as lines of the
// current console width and re-wrapped when the screen width changes; the newest lines show for a
// few seconds as notify lines. Needs the hunk (core/zone.h), commands and variables, the system
// layer (core/system.h); the renderer draws it (render/con_draw.h).
#pragma once

#include "core/cvar.h"

constexpr int kConTextSize = 65535;
constexpr int kConNotifyLines = 8;
// Characters per line while the screen is too narrow for text.
constexpr int kConDefaultWidth = 78;

// The text ring and its layout.
struct ConsoleState {
    char* text;          // kConTextSize bytes on the low hunk
    int line_width;      // characters per line
    int line_count;      // kConTextSize / line_width
    int current_line;    // grows without bound; row = current_line % line_count
    int column;          // write column
    int scroll_back;     // lines the view is scrolled up
    int pending_cr;      // a carriage return makes the next text overwrite the line
    float notify_times[kConNotifyLines];
    int notify_height;   // highest notify area drawn so far (pixels)
    int initialized;
    int debug_log;
};

extern ConsoleState con;
extern cvar con_notifytime;

// Width in pixels of the 2D drawing area, 0 before video start-up; the video driver sets it and
// the console's line width follows it.
extern unsigned vid_screen_width;
// Screen updates suspended (loading plaque, quiet printing); the screen update reads it.
extern int scr_hold_updates;

void Con_Startup();
void Con_Write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_DevWrite(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_WriteNoRedraw(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_LogText(const char* text);
void Con_AddText(const char* text);
void Con_AdaptWidth();
void Con_ClearRecentLines();
// Line n of the text ring (con.line_width characters, not terminated); n counts as current_line.
const char* Con_RingLine(int line);

// What the console needs above core; an entry is null while its part has not started, and the
// console then does without it.
struct ConsoleHooks {
    // "toggleconsole": opens the console, or closes it back to the game (the keys' side).
    void (*toggle)();
    // "messagemode" (1), "messagemode2" (2), "messagemode3" (3): opens the chat line.
    void (*chat_mode)(int which);
    // A text starting with byte 1 is a chat message and plays the talk sound.
    void (*talk_sound)();
    // Non-zero while a local server runs (its log file is the server's).
    int (*server_running)();
};
extern ConsoleHooks con_hooks;

// The log file the next write goes to ("dravenho_server.log" or "dravenho_client.log").
const char* Con_LogFileName();
