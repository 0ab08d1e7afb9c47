// Console variables: named settings registered by each module as static records, read by value
// or text, changed by name from the console and scripts, and saved to "config.cfg".
// Needs the zone (core/zone.h), the number reader (core/common.h) and the command line (core/cmd.h).
#pragma once

#include <cstdio>

// Define as: cvar developer = {"developer", "0"}; or {"name", "default", 1} for an archived one.
struct cvar {
    const char* name = nullptr;
    const char* string = nullptr;  // zone copy once registered
    int archive = 0;
    int server = 0;
    int user = 0;
    cvar* link = nullptr;
    float value = 0;
    cvar* next = nullptr;
    // A remote server may not change it: its text runs as commands, starts them, or names where
    // files are written.
    int local_only = 0;
    // The text was last set by remote text; whatever runs it runs with remote rights.
    int remote = 0;
    // Created by remote text (a "set" of a new name): "config.cfg" does not keep it while remote
    // text set it last.
    int made_remotely = 0;
    // A hash of the name, set when it is put on the list (0: not known), so a look-up compares
    // names only where the hashes agree.
    unsigned name_hash = 0;
};

// Flag bits of the script paths.
enum : int {
    CVAR_ARCHIVE = 1,
    CVAR_INFO = 2,
    CVAR_SERVER = 4,
    CVAR_USER = 16,
};

extern cvar* cvar_vars;  // newest first

// What changing a variable needs above core; null while no server runs.
struct CvarHooks {
    // A server variable took a new value (the server tells its clients).
    void (*server_variable_changed)(const cvar* var);
};
extern CvarHooks cvar_hooks;

void Cvar_RegisterVariable(cvar* var);
cvar* Cvar_Lookup(const char* name);
float Cvar_ValueOf(const char* name);
const char* Cvar_StringOf(const char* name);
void Cvar_Set(const char* name, const char* text);
void Cvar_SetNumber(const char* name, float number);
int Cvar_OfferLine();
void Cvar_WriteArchived(FILE* file);
cvar* Cvar_Obtain(const char* name, const char* text, int flags);
cvar* Cvar_SetFlagged(const char* name, const char* text, int flags);
cvar* Cvar_SetOrCreate(const char* name, const char* text);

const char* Cvar_FirstMatch(const char* prefix);
int Cvar_CountMatches(const char* prefix);
void Cvar_ListMatches(const char* prefix);

void Cvar_HighlightText(char* start, char* end);
void Cvar_PlainText(char* start, char* end);

// "set" and "cvarlist"; registered with the variable-script commands.
void Cvar_Define_f();
void Cvar_ShowAll_f();

// True when `name "value"` (or `set name "value"`) reads back as exactly one command with
// these two words; config writers skip variables that fail it.
bool Cvar_CanQuote(const char* name, const char* value);

// Unlinks every variable for a fresh memory pool (unit tests): registered records go back to
// their static definitions, created ones are forgotten with the pool.
void Cvar_ForgetAll();
