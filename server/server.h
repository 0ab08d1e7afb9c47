// Server: the per-level state (ServerState), the data that outlives levels
// (ServerPersistent), the client slots, and the server steps the host start-up
// and the host frame call.
// Needs: size buffers (core/sizebuf.h), console variables, the network layer's
// connection record (net/net.h), the model cache for the world model.
#pragma once

#include <cstdint>

#include "core/sizebuf.h"
#include "server/services.h"

// The limits, ClientSlot, ServerState, ServerPersistent, sv and svs are in the
// services header, with the server variables the other subsystems read.

// Server variables (registered by SV_Startup).
struct cvar;
extern cvar sv_maxvelocity, sv_friction, sv_edgefriction, sv_stopspeed, sv_maxspeed,
    sv_accelerate, sv_idealpitchscale, sv_aim, sv_nostep, sp_nofarsound,
    sv_stepheight, sv_jumpstep, r_autozing, sv_gamedir;

void SV_Startup();
// Non-zero while a level runs (the console picks the server's log file then).
int SV_IsActive();
// Tells every client that a server variable changed ("\"%s\" changed to \"%s\"\n") while a
// level runs.
void SV_AnnounceVariable(const cvar* var);
void SV_EmptyDatagram();
void Host_CheckForNewClients();
// Reads every active client's messages and applies their moves.
void SV_ProcessClients();
// One physics tick with the game logic.
void SV_Physics();
// Sends every client its messages for this frame.
void SV_TransmitToClients();
// Prepares slot n for a new connection and greets it.
void SV_InitClientSlot(int n);
// Appends the server information to the slot's reliable message (server main) and
// starts the slot's protocol level again at 15.
void SV_WriteServerInfo(ClientSlot* client);
// Records every edict's baseline and writes it into the signon buffer.
void SV_WriteBaselines();
// Tells every client to reconnect (a level change).
void SV_BroadcastReconnect();
// Keeps every active client's spawn parameters before a level change.
void SV_StoreSpawnParms();
// SpawnServer is in the services header.
