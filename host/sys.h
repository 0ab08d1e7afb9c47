// System layer: the clock, fatal errors and the orderly exit, the dedicated
// server's text console, the table of open files, the window-message pump and
// the waits of the main loop. The program entry (host/main.cpp) builds on it.
// Needs the platform layer (platform/), the console log (core/console.h) and the
// host shutdown (host/host.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/error.h"

// 1 when "-dedicated" is on the command line; set once by the program entry.
extern int sys_dedicated;
// Makes Enter on an empty console line return a line (set only by Sys_Fatal).
extern int sys_enter_ends_wait;
// The memory pool, freed by Sys_Exit.
extern void* sys_memory_base;

// Seconds since start; never goes backwards.
double Sys_Time();
// The host's share of a fatal error (error_hooks): the dedicated console's prompt, or the
// terminal line and the error box; then the host shutdown once and the exit with 1.
[[noreturn]] void Sys_FatalEnds(const char* text, int depth);
[[noreturn]] void Sys_Exit();
// Output on the dedicated console; nothing unless sys_dedicated. At most 1023
// characters per call.
void Sys_ConsoleWrite(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The dedicated console's finished input line, or null (always null unless dedicated).
const char* Sys_ReadConsoleLine();
void Sys_PumpMessages();
void Sys_IdleWait(int milliseconds);
void Sys_Nap();
// Waits at most `seconds`, and with `watch_sockets` only until a datagram waits on one of the
// process's sockets. 1 when one waits, 0 when the time ran out, -1 when the wait was cut short.
int Sys_WaitForTick(double seconds, bool watch_sockets);
void Sys_Startup();
void Sys_ResetClock();

// The clock arithmetic: a 64-bit counter of a given frequency, shifted until the
// frequency fits in 2,000,000 counts per second, read as 32 bits.
struct SysClock {
    int shift;
    double period;      // seconds per shifted count
    uint32_t previous;  // last shifted reading
    int first;          // the next reading only records the counter
    double current;
    double previous_returned;
    int same_count;     // readings in a row that did not move the time
};
// Sets shift and period for the frequency (counts per second, not 0) and makes
// the next reading the first one.
void Sys_ClockSetup(SysClock* clock, uint64_t frequency);
// Takes one counter reading and returns the time in seconds.
double Sys_ClockAdvance(SysClock* clock, uint64_t counter);

// Splits a command line in place at every character outside printable ASCII
// (33 to 126), without quoting. argv[0] becomes the empty string; at most
// max_args entries are stored in all. Returns the count.
int Sys_SplitCommandLine(char* line, const char** argv, int max_args);
// The words a whole command line holds, so that start-up can say how many the split dropped.
int Sys_CountCommandWords(const char* line);

// The pool size from the memory status: the available memory, at least
// 8,912,896 bytes, raised to half the total when that is larger, at most
// 50,331,648 bytes.
int Sys_PoolSize(uint64_t total, uint64_t available);

// File handles: 1 to 255 are valid, -1 means none.
constexpr int SYS_MAX_HANDLES = 256;
int Sys_OpenForRead(const char* path, int* handle);  // length, or -1 with *handle -1
int Sys_OpenForWrite(const char* path);
void Sys_CloseHandle(int handle);
void Sys_SeekHandle(int handle, int position);
int Sys_ReadHandle(int handle, void* dest, int count);
int Sys_WriteHandle(int handle, const void* data, int count);
int Sys_FileLength(FILE* stream);
int Sys_FileExists(const char* path);  // 1 or -1
void Sys_MakeDir(const char* path);
int Sys_FindHandle();
// The stream behind a valid handle, or null.
FILE* Sys_HandleStream(int handle);
void* Sys_CheckedMalloc(size_t size);
