// System services core needs: the clock over the platform's monotonic counter, the dedicated
// console's output, the table of open files and the checked allocation. Built on the platform
// layer's primitives (platform/clock.h, platform/console.h, platform/system.h); failures end in
// Sys_Fatal (core/error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/error.h"

// 1 when "-dedicated" is on the command line; set once by the program entry.
extern int sys_dedicated;

// Seconds since start; never goes backwards.
double Sys_Time();
// Sets the clock up over the platform counter ("No hardware timer available" without one).
void Sys_ClockPrepare();
// Starts the clock again at 0, or at the value after "-starttime".
void Sys_ResetClock();

// Output on the dedicated console; nothing unless sys_dedicated. At most 1023
// characters per call.
void Sys_ConsoleWrite(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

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
// Counts the folders made and the files opened for writing through this layer, so remembered
// look-ups can tell they may be stale.
unsigned Sys_CreationCount();
int Sys_FindHandle();
// The stream behind a valid handle, or null.
FILE* Sys_HandleStream(int handle);
void* Sys_CheckedMalloc(size_t size);
