// What the client, the renderer, the particles and sound use of the host: its start-up, frame
// and shutdown, "config.cfg", the local server's shutdown, the per-level memory, "quit", the
// host variables they read or set and the system layer's normal exit and window-message pump.
// The clocks, flags, palettes and parameter block the host keeps, the errors and the system
// file and clock functions are core's (core/ headers); the host commands are reached by name
// through the command buffer, and "demopause" is read by name.
// The host's own modules keep their other declarations in host/host.h and host/sys.h, which
// include this one.
#pragma once

#include <cstdio>

#include "core/cvar.h"

struct ClientSlot;
struct HostParms;

// ---------------------------------------------------------------- start-up, frame and shutdown

void Host_Init(const HostParms* parms);
void Host_FrameBody(double seconds);
void Host_ShutdownAll();
void Host_WriteConfig();
// Writes `name "value"` for an existing variable whose value can be quoted safely.
void Host_WriteCvarLine(FILE* file, const char* name);
// Ends a running local server (the client passes false); nothing when none runs.
void Host_ShutdownServer(bool crash);
void Host_FreeLevelMemory();
// "quit".
void Host_QuitCommand_f();

// Set while "noclip" is on; the client clears it at each new server information.
extern int host_noclip_view;

// Host variables.
extern cvar developer, sys_ticrate, slowmo, show_fps, teamplay, skill, coop, deathmatch, fraglimit,
    timelimit, mod_turbo, host_framerate;

// ---------------------------------------------------------------- system layer

[[noreturn]] void Sys_Exit();
void Sys_PumpMessages();

// ---------------------------------------------------------------- neighbours
// Used by the neighbours on this side of the engine: server, models.

// Server: the client slot being served, and the slot functions that drop it, print to every
// client, send it console text and report a builtin that is no longer supported.
extern ClientSlot* host_current_slot;
void Host_DropClient(bool crash);
void Host_BroadcastPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_StuffClientText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_ObsoleteBuiltin(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Server: the spare variable "temp1" that the spawn code and a native builtin read.
extern cvar temp1;
// Models: the texture-load debugging prints.
extern cvar debug_textures_open, debug_textures_fail;
