// Host: start-up in a fixed order, the host frame with its time filter and abort
// point, game-level errors, the server's client slots and client output,
// per-level memory, "config.cfg" and the orderly shutdown.
// Needs every module's start-up; the system layer (host/sys.h) calls it.
#pragma once

#include "core/cvar.h"
#include "core/error.h"
#include "core/host_state.h"
#include "host/services.h"

struct ClientSlot;

extern int host_level_mark;
// Command-line words the entry kept and dropped past the argument limit; the start-up names the
// dropped ones on the console once it exists, in a window as on a dedicated server.
extern int host_words_kept, host_words_dropped;

// Host variables (the others are in host/services.h).
extern cvar max_fps, host_delayer, host_speeds, serverprofile, samelevel, noexit, pausable, temp2;

// Minimum pool sizes of the standard game and of an expansion.
constexpr int HOST_MIN_MEMORY = 5570560;
constexpr int HOST_MIN_MEMORY_EXPANSION = 6619136;

void Host_RunFrame(float seconds);
// The host's share of a game error (error_hooks): the loading plaque goes before the console
// line; after it the local server shuts down, a dedicated server that never started ends, and
// the client disconnects or goes on with the demo loop.
void Host_GameErrorBegins();
void Host_GameErrorEnds(const char* text, bool end_game);
void Host_PrintToClient(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_SetupClientSlots();
void Host_InitVariables();
// Loads "gfx/palette.lmp" and "gfx/colormap.lmp", or the built-in tables when one is missing or short.
void Host_LoadPalettes();
int Host_PaceFrame(double seconds);
void Host_RunServerFrame();
void Host_ReadConsoleInput();

// Host commands (host_cmd.cpp, host_cmd_*.cpp).
void Host_RegisterCommands();
// Prints the names matching a path pattern ("dir/*.ext", "*." for directories), three to a row.
void Host_ListFiles(const char* pattern);
// Prints the maps of the whole search path, packs included, in the same rows.
void Host_ListSearchPathMaps();
