// System layer: the host's share of fatal errors and the orderly exit, the dedicated
// server's console input, the window-message pump and the waits of the main loop; the
// clock, the console output and the file handles are core's (core/system.h). The program
// entry (host/main.cpp) builds on it. Needs the platform layer (platform/), the console
// log (core/console.h) and the host shutdown (host/host.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/error.h"
#include "core/system.h"
#include "host/services.h"

// Makes Enter on an empty console line return a line (set only by Sys_Fatal).
extern int sys_enter_ends_wait;
// The memory pool, freed by Sys_Exit.
extern void* sys_memory_base;

// The host's share of a fatal error (error_hooks): the dedicated console's prompt, or the
// terminal line and the error box; then the host shutdown once and the exit with 1.
[[noreturn]] void Sys_FatalEnds(const char* text, int depth);
// The dedicated console's finished input line, or null (always null unless dedicated).
const char* Sys_ReadConsoleLine();
void Sys_IdleWait(int milliseconds);
void Sys_Nap();
// Waits at most `seconds`, and with `watch_sockets` only until a datagram waits on one of the
// process's sockets. 1 when one waits, 0 when the time ran out, -1 when the wait was cut short.
int Sys_WaitForTick(double seconds, bool watch_sockets);
void Sys_Startup();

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
