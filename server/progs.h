// Game programs: the program file format, program sets, the globals block the
// engine shares with compiled programs, the interpreter's interface, and the
// engine-string table through which 32-bit string values reach engine text.
// Needs: the hunk (program images live in level memory), the file system, the
// console and Host_Error for refusals.
#pragma once

#include <cstddef>
#include <cstdint>

// The file format, Progset with its loader and switch, the globals words, the
// current set and globals block and the string accessors are in the services header.
#include "server/services.h"

struct edict;

// ---------------------------------------------------------------- program sets

// The server's three sets.
extern Progset pr_clogic_set;   // "clogic.dat"
extern Progset pr_svhud_set;    // "svhud.dat"
// pr_game_set ("progs.dat") is declared in server/services.h.

// The current set and its tables (repointed by PR_SwitchProgset).
extern ProgsStatement* pr_statements;
extern ProgsFunction* pr_functions;
extern int pr_numfunctions;
extern int pr_numstatements;
extern char* pr_strings;
extern int pr_strings_size;
extern ProgsDef* pr_globaldefs;
extern int pr_numglobaldefs;
extern ProgsDef* pr_fielddefs;
extern int pr_numfielddefs;
extern int pr_numglobals;

extern int pr_edict_size;      // bytes per edict of the server (header + game fields)
extern int pr_edict_fields;    // game field words per edict of the server
extern uint16_t pr_crc;        // CRC-16 of the last program file loaded
extern int old_progsdat;       // 1 for a standard-layout mod, 0 otherwise

// Edict size a set of `entityfields` game words implies (the header plus the fields,
// at least the engine's fixed field block, rounded to keep edicts aligned).
int PR_EdictSizeFor(int entityfields);

void PR_Startup();
// The loader's second half, for an image already in memory (also used by tests and fuzzing).
int PR_LoadProgsetFromMemory(const char* path, const uint8_t* data, int size, Progset* set,
                             int expected_crc);
void PR_LoadGameProgsets();
// Forgets the server's sets and the engine strings: their memory is level memory, so
// whoever frees the level calls this first (no table may point into freed memory).
void PR_ReleaseLevelSets();

// ---------------------------------------------------------------- globals block

inline float* G_VECTOR(int w) { return &pr_globals[w].f; }

// ---------------------------------------------------------------- strings

void PR_ClearEngineStrings();
// True when `value` names a string (no error raised).
bool PR_IsValidString(int value);

// ---------------------------------------------------------------- interpreter

extern int pr_argc;        // argument count of the latest call
extern int pr_trace;       // statement tracing
extern int pr_xfunction;   // index of the current function, 0 when none

void PR_ExecuteProgram(int fnum);
// Load-time pass over a set's statements: runs chained pairs as one (see pr_exec.cpp).
// Off only for tests that compare the two ways of running.
extern bool pr_fuse_statements;
void PR_PrepareStatements(Progset* set);
[[noreturn]] void PR_RuntimeError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void PR_DumpStatement(const ProgsStatement* s);
void PR_PrintCallStack();
void PR_ShowProfile_f();
// Empties both stacks; the host calls it after any abort that may have left a program run.
void PR_ResetStacks();
int PR_CallDepth();
