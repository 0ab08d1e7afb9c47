// Messages to clients: the server datagram's shared effects (sounds and
// particles), the precache-list lookups, the network-game test, the per-frame
// sending pass (datagram, reliable message, keepalives) and the entity
// updates that fill each client's datagram (sv_ents.cpp).
// Needs: the server state, the message writers, the client's connection state.
#pragma once

#include <cstdint>

// SV_IsNetworkGame, SV_QueueParticle and SV_ShowEntityBox are in the services header.
#include "server/services.h"

struct edict;
struct sizebuf;
struct ClientSlot;

// Index of the model in the precache list; 0 for a null or empty name; a name
// not in the list is a game error.
int SV_ModelIndex(const char* name);
// Index of the sound from entry 1; 0 when it is not in the list.
int SV_FindSoundIndex(const char* name);
// Queues a sound for every client (channel 0-7, volume 0-255, attenuation 0-4).
void SV_StartSound(edict* ent, int channel, const char* sample, int volume, float attenuation);
void SV_StartSoundCompact(edict* ent, const char* sample);

// ---------------------------------------------------------------- sending

// Largest reliable piece handed to the network layer at once: a longer reliable
// message goes out over several frames, cut between messages. The loopback
// driver frames each message with 4 bytes inside its 8192-byte queue.
constexpr int SV_RELIABLE_PIECE = 8192 - 4;

// Damage, view-angle fix and the client data of the player (or, without a
// network game, the local client's state directly).
void SV_WritePlayerData(edict* ent, sizebuf* msg);
void SV_SetLocalPlayerData(edict* ent);
// 1 when sent, 0 when the client was dropped.
int SV_SendUnreliable(ClientSlot* slot);
void SV_BroadcastReliable();
void SV_SendKeepalive(ClientSlot* slot);
// Sends the slot's reliable message, or its first piece when longer than
// SV_RELIABLE_PIECE; the rest stays in the message. -1 failed (or no cut was
// possible), 0 not sent, 1 sent.
int SV_SendReliablePiece(ClientSlot* slot);
// SV_TransmitToClients is declared in server/server.h.

// ---------------------------------------------------------------- entity updates (sv_ents.cpp)

constexpr int SV_FAT_PVS_BYTES = 4096;
// The fat visibility set of the last SV_ViewerVisibility and its byte count.
extern uint8_t sv_fat_pvs[SV_FAT_PVS_BYTES];
extern int sv_fat_pvs_bytes;

uint8_t* SV_ViewerVisibility(const float point[3]);
void SV_MergeLeafVisibility(const float point[3], struct BrushNodeBase* node);
// Fast updates of every entity the client sees; without a network game the
// local client's records are written and only the reduced update is sent.
void SV_WriteEntityUpdates(edict* client, sizebuf* msg);
void SV_UpdateLocalEntities(edict* client, sizebuf* msg);
// 1 when the message's storage grew by n bytes, 0 when no memory was left.
int SV_GrowMessageBuffer(sizebuf* msg, int n);
// The per-frame pass over every edict: one-frame effects, fading, automatic
// frames, flies on corpses and HUD mouse events.
void SV_UpdateEntityEffects();
void SV_MouseHudEvents(edict* ent);
// The two HUD mouse-button states (first, second) read by SV_MouseHudEvents;
// nothing in the engine feeds them yet, so they hold 0.
extern int sv_hud_mouse_buttons[2];
