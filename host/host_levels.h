// Host commands that start levels: "map" (more of the level and connection
// commands join it later).
// Needs the server's level spawn, the client's connection and the command registry.
#pragma once

void Host_MapCommand_f();
