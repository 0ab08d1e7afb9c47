// Platform services for outside helper programs: start one with an argument vector (never
// through a shell) in a given working directory, with its standard streams on /dev/null and
// none of the engine's descriptors, and ask without waiting whether it has ended.
#pragma once

// A started program; 0 means none.
using ProcHandle = long;

// Starts `program` with `argv` (argv[0] first, ended by a null) in directory `workdir`.
// Returns the handle, or 0 when the program could not be started.
ProcHandle Proc_Start(const char* program, const char* const* argv, const char* workdir);

enum : int {
    kProcRunning = 259,  // the exit code a running program reports
    kProcQueryFailed = -1,
};
// The program's exit code once it has ended (the handle is then spent), kProcRunning while it
// runs, kProcQueryFailed when the handle names no child of ours.
int Proc_Poll(ProcHandle handle);
