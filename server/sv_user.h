// Player input on the server: reading every client's messages (moves, the
// accepted string commands, disconnects) and the player's movement think
// (view angles, swimming, ground friction and acceleration, air control),
// plus the ideal view pitch the client datagram sends.
// Needs: the network layer, the command system, the collision world, the
// edicts and the server variables.
#pragma once

struct edict;
struct ClientSlot;

extern edict* move_edict;
extern float move_command[6];
extern int move_onground;
extern float move_wishdir[3];
extern float move_wishspeed;

// True when the whole first word of `text` is a command a client may run.
bool SV_ClientCommandAllowed(const char* text);
// 1 when every pending message was read and the client stays, 0 to drop it.
int SV_ReadClientMessage();
void SV_ParseMoveCommand(float move[6], int float_angles);
void SV_RunPlayerInput();
void SV_ApplyUserMove();
void SV_SwimMove();
void SV_ContinueWaterJump();
void SV_ApplyGroundFriction();
void SV_GroundAccelerate();
void SV_AirAccelerateCapped(float wish[3]);
void SV_DecayPunchAngle();
void SV_SetPlayerIdealPitch(edict* ent);
// SV_ProcessClients is declared in server/server.h.
