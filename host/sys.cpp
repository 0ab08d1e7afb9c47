// System layer: the clock over the platform's monotonic counter, fatal errors
// and the orderly exit, the dedicated console's output and line input, the file
// handle table and the window-message pump.
// Needs the platform layer, the console log (Con_LogText), the argument vector
// (core/common.h), the vector-math constants and the host shutdown.
#include "host/sys.h"

#include <cerrno>
#include <climits>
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

int sys_dedicated;
int sys_enter_ends_wait;
void* sys_memory_base;

// ---------------------------------------------------------------- clock

void Sys_ClockSetup(SysClock* clock, uint64_t frequency) {
    int shift = 0;
    while ((frequency >> 32) != 0 || (uint32_t)frequency > 2000000u) {
        frequency >>= 1;
        shift++;
    }
    clock->shift = shift;
    clock->period = frequency ? 1.0 / (double)(uint32_t)frequency : 0.0;
    clock->previous = 0;
    clock->first = 1;
    clock->current = 0.0;
    clock->previous_returned = 0.0;
    clock->same_count = 0;
}

double Sys_ClockAdvance(SysClock* clock, uint64_t counter) {
    uint32_t reading = (uint32_t)(counter >> clock->shift);
    if (clock->first) {
        clock->previous = reading;
        clock->first = 0;
        return clock->current;
    }
    // Equal readings and small steps back never move the clock; a large step
    // back is the 32-bit reading wrapping around.
    if (reading <= clock->previous && clock->previous - reading < 0x10000000u) {
        clock->previous = reading;
        return clock->current;
    }
    uint32_t elapsed = reading - clock->previous;
    clock->previous = reading;
    clock->current += elapsed * clock->period;
    // Far from zero a tiny increment can vanish in the double; nudge the clock on
    // so that callers waiting for time to pass are not stuck forever.
    if (clock->current == clock->previous_returned) {
        if (++clock->same_count > 100000) {
            clock->current += 1.0;
            clock->same_count = 0;
        }
    } else {
        clock->same_count = 0;
    }
    clock->previous_returned = clock->current;
    return clock->current;
}

static SysClock sys_clock;
static bool sys_clock_ready;

static void Sys_ClockPrepare() {
    uint64_t frequency = Plat_CounterFrequency();
    if (frequency == 0) Sys_Fatal("No hardware timer available");
    Sys_ClockSetup(&sys_clock, frequency);
    sys_clock_ready = true;
}

double Sys_Time() {
    if (!sys_clock_ready) Sys_ClockPrepare();
    return Sys_ClockAdvance(&sys_clock, Plat_ReadCounter());
}

void Sys_ResetClock() {
    if (!sys_clock_ready) Sys_ClockPrepare();
    sys_clock.first = 1;
    Sys_Time();
    double start = 0.0;
    int i = COM_FindArg("-starttime");
    if (i && i + 1 < com_argc) start = COM_DecimalFloat(com_argv[i + 1]);
    sys_clock.current = start;
    sys_clock.previous_returned = start;
}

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

void Sys_ConsoleWrite(const char* fmt, ...) {
    if (!sys_dedicated) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Plat_ConsoleWrite(text, strlen(text));
}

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

// ---------------------------------------------------------------- file handles

static FILE* sys_handles[SYS_MAX_HANDLES];

static FILE* Sys_Stream(int handle) {
    if (handle < 1 || handle >= SYS_MAX_HANDLES) return nullptr;
    return sys_handles[handle];
}

FILE* Sys_HandleStream(int handle) { return Sys_Stream(handle); }

int Sys_FindHandle() {
    for (int i = 1; i < SYS_MAX_HANDLES; i++)
        if (!sys_handles[i]) return i;
    Sys_Fatal("out of handles");
}

int Sys_FileLength(FILE* stream) {
    long pos = ftell(stream);
    if (pos < 0 || fseek(stream, 0, SEEK_END) != 0) return -1;
    long end = ftell(stream);
    fseek(stream, pos, SEEK_SET);
    // Lengths are ints throughout the file system; a larger file cannot be read.
    if (end < 0 || end > INT_MAX) return -1;
    return (int)end;
}

int Sys_OpenForRead(const char* path, int* handle) {
    int i = Sys_FindHandle();
    FILE* f = fopen(path, "rb");
    if (!f) {
        *handle = -1;
        return -1;
    }
    int length = Sys_FileLength(f);
    if (length < 0) {
        fclose(f);
        *handle = -1;
        return -1;
    }
    sys_handles[i] = f;
    *handle = i;
    return length;
}

int Sys_OpenForWrite(const char* path) {
    int i = Sys_FindHandle();
    FILE* f = fopen(path, "wb");
    if (!f) Sys_Fatal("Error opening %s: %s", path, strerror(errno));
    sys_handles[i] = f;
    return i;
}

void Sys_CloseHandle(int handle) {
    FILE* f = Sys_Stream(handle);
    if (!f) return;
    fclose(f);
    sys_handles[handle] = nullptr;
}

void Sys_SeekHandle(int handle, int position) {
    if (FILE* f = Sys_Stream(handle)) fseek(f, position, SEEK_SET);
}

int Sys_ReadHandle(int handle, void* dest, int count) {
    FILE* f = Sys_Stream(handle);
    if (!f || count <= 0) return 0;
    return (int)fread(dest, 1, (size_t)count, f);
}

int Sys_WriteHandle(int handle, const void* data, int count) {
    FILE* f = Sys_Stream(handle);
    if (!f || count <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)count, f);
}

int Sys_FileExists(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    fclose(f);
    return 1;
}

void Sys_MakeDir(const char* path) { Plat_MakeDir(path); }

void* Sys_CheckedMalloc(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) Sys_Fatal("Not enough memory free; check disk space");
    return p;
}
