// Chat tools: message triggers ("msg_trigger"), the death, respawn and map-end event aliases,
// say macros ("$health", "%l"), location files ("locs/<map>.loc", "loadloc") and
// "sv2cl_settings", which pushes the server's settings to every spawned client.
// Needs the client records, the command buffer and aliases, variables, the file system and the
// client world's hull for the looked-at place.
#pragma once

#include <cstddef>

#include "core/cvar.h"

extern cvar cl_parsesay, cl_loadlocs, sv_triggers, cl_triggers, cl_autoswitch;

constexpr int kMaxLocations = 1024;
constexpr int kMacroStringSize = 1024;

struct ChatLocation {
    float xyz[3];  // eighths of a world unit
    char name[32];
};

// Registers the variables, the macros and the commands (client start-up).
void CL_ChatToolsStartup();

using MacroFunc = const char* (*)();
// Start-up only: later it is a fatal programming error.
void Cmd_AddMacro(const char* name, MacroFunc value);

void CL_MatchTriggers(const char* text);
void CL_ResetHealthEvent();
void CL_RunEventAlias(const char* name);
void CL_LoadLocFile(const char* name, bool quiet);
// The server information's first model name: the map's own location file.
void CL_LoadMapLocations(const char* model_name);
const char* CL_NearestLocation();
// The "%L" text: the death place for five seconds after a death, otherwise the nearest place.
const char* CL_DeathOrNearestLocation();

// Parses location file text into `out` (at most kMaxLocations); returns the count. Bad lines
// print their error line and are skipped.
int CL_ParseLocText(const char* text, size_t length, ChatLocation* out);
int CL_LocationCount();
const ChatLocation* CL_Location(int i);
