// System layer: the host's share of fatal errors and the orderly exit, the
// dedicated console's line input, the window-message pump and the main loop's
// waits; the clock, console output and file handles are core/system.cpp's.
// Needs the platform layer, the console log (Con_LogText), the argument vector
// (core/common.h), the vector-math constants and the host shutdown.
#include "host/sys.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "host/conproc.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dialog.h"
#include "platform/events.h"
#include "platform/net_socket.h"
#include "platform/system.h"
#include "render/screen.h"
#include "render/vid.h"

int sys_enter_ends_wait;
void* sys_memory_base;

// ---------------------------------------------------------------- start-up

void Sys_Startup() {
    Sys_ClockPrepare();
    Sys_ResetClock();
    // No operating-system version check: every Linux this builds on will do.
    Vec_InitConstants();
}

// ---------------------------------------------------------------- command line and pool

static bool Sys_Printable(unsigned char c) { return c >= 33 && c <= 126; }

int Sys_SplitCommandLine(char* line, const char** argv, int max_args) {
    if (max_args < 1) return 0;
    int argc = 0;
    argv[argc++] = "";
    char* p = line;
    while (p && *p && argc < max_args) {
        while (*p && !Sys_Printable((unsigned char)*p)) p++;
        if (!*p) break;
        argv[argc++] = p;
        while (*p && Sys_Printable((unsigned char)*p)) p++;
        if (*p) *p++ = 0;
    }
    return argc;
}

int Sys_CountCommandWords(const char* line) {
    int words = 0;
    for (const char* p = line; p && *p;) {
        while (*p && !Sys_Printable((unsigned char)*p)) p++;
        if (!*p) break;
        words++;
        while (*p && Sys_Printable((unsigned char)*p)) p++;
    }
    return words;
}

int Sys_PoolSize(uint64_t total, uint64_t available) {
    uint64_t size = available;
    if (size < 8912896u) size = 8912896u;
    if (total / 2 > size) size = total / 2;
    if (size > 50331648u) size = 50331648u;
    return (int)size;
}

// ---------------------------------------------------------------- fatal errors and exit

static bool sys_box_shown;
static bool sys_shutdown_done;
static bool sys_bridge_stopped;

// Runs the host shutdown once per process; an error inside it must not escape
// the fatal path.
static void Sys_ShutdownHostOnce() {
    if (sys_shutdown_done) return;
    sys_shutdown_done = true;
    try {
        Host_ShutdownAll();
    } catch (...) {
    }
}

static void Sys_WaitForEnter() {
    sys_enter_ends_wait = 1;
    uint64_t frequency = Plat_CounterFrequency();
    uint64_t start = Plat_ReadCounter();
    for (;;) {
        if (Sys_ReadConsoleLine()) break;
        if (frequency && (double)(Plat_ReadCounter() - start) / (double)frequency >= 60.0) break;
        Plat_Sleep(10);
    }
}

void Sys_FatalEnds(const char* text, int depth) {
    if (sys_dedicated) {
        static const char stars[] = "***********************************\n";
        Sys_ConsoleWrite("\n%s", stars);
        Sys_ConsoleWrite("ERROR: %s\n", text);
        Sys_ConsoleWrite("Press Enter to exit\n");
        Sys_ConsoleWrite("%s", stars);
        if (depth == 1) Sys_WaitForEnter();
    } else {
        // Without a box the terminal is the only place left to say it.
        fprintf(stderr, "ERROR: %s\n", text);
        if (!sys_box_shown) {
            sys_box_shown = true;
            VID_ReleaseMouse();
            Plat_ErrorBox("Yarvo Error", text);
        } else {
            Plat_ErrorBox("Double Yarvo Error", text);
        }
    }

    Sys_ShutdownHostOnce();
    if (!sys_bridge_stopped) {
        sys_bridge_stopped = true;
        Sys_StopConsoleBridge();
    }
    Plat_ConsoleClose();
    fflush(nullptr);
    exit(1);
}

void Sys_Exit() {
    Sys_ShutdownHostOnce();
    Plat_ConsoleClose();
    if (!sys_bridge_stopped) {
        sys_bridge_stopped = true;
        Sys_StopConsoleBridge();
    }
    free(sys_memory_base);
    sys_memory_base = nullptr;
    fflush(nullptr);
    exit(0);
}

// ---------------------------------------------------------------- dedicated console

static char sys_line[256];
static int sys_line_length;
// Characters typed past the 255 that fit: a line that long is refused whole on Enter, as
// running only part of it would run some other command.
static int sys_line_excess;

// Ends the line being typed: the text to run, or null when it was too long.
static const char* Sys_FinishConsoleLine() {
    sys_line[sys_line_length] = 0;
    sys_line_length = 0;
    if (sys_line_excess) {
        sys_line_excess = 0;
        Con_Write("Console line longer than %d characters: not run\n", (int)sizeof sys_line - 1);
        return nullptr;
    }
    return sys_line;
}

const char* Sys_ReadConsoleLine() {
    if (!sys_dedicated) return nullptr;
    for (;;) {
        int c = Plat_ConsoleReadChar();
        if (c == PLAT_CONSOLE_NONE) return nullptr;
        if (c == PLAT_CONSOLE_EOF) {
            // The end of input finishes a last line that had no newline, and ends
            // a fatal error's wait as Enter would.
            if (sys_line_length > 0) return Sys_FinishConsoleLine();
            if (sys_enter_ends_wait) {
                sys_line[0] = '\r';
                sys_line[1] = 0;
                return sys_line;
            }
            return nullptr;
        }
        if (c == '\r') {
            Plat_ConsoleWrite("\r\n", 2);
            if (sys_line_length > 0) {
                if (const char* line = Sys_FinishConsoleLine()) return line;
                continue;
            }
            if (sys_enter_ends_wait) {
                sys_line_length = 0;
                sys_line[0] = '\r';
                sys_line[1] = 0;
                return sys_line;
            }
        } else if (c == 8) {
            Plat_ConsoleWrite("\b \b", 3);
            if (sys_line_excess > 0) sys_line_excess--;
            else if (sys_line_length > 0) sys_line_length--;
        } else if (c >= 32 && c <= 127) {
            char ch = (char)c;
            Plat_ConsoleWrite(&ch, 1);
            if (sys_line_length < (int)sizeof sys_line - 1) sys_line[sys_line_length++] = ch;
            else if (sys_line_excess < 1000000) sys_line_excess++;
        }
    }
}

// ---------------------------------------------------------------- messages and waits

void Sys_PumpMessages() {
    bool quit = false;
    if (Plat_PumpEvents(&quit) > 0) scr_skip_frame = 0;
    if (quit) Sys_Exit();
}

void Sys_IdleWait(int milliseconds) { Plat_IdleWait(milliseconds); }

void Sys_Nap() { Plat_Sleep(1); }

int Sys_WaitForTick(double seconds, bool watch_sockets) {
    int r = PlatNet_Wait(seconds, watch_sockets);
    if (r < 0) Sys_Nap();  // interrupted: the caller looks at the clock again
    return r;
}
