// Server messages that the builtins and physics queue for every client, the
// precache-list lookups, and the network-game test.
// Needs: the server state, the message writers, the client's connection state.
#pragma once

struct edict;

// True unless one local player plays without a demo: more than one slot, a
// dedicated server, or a demo recorded or played.
bool SV_IsNetworkGame();
// Index of the model in the precache list; 0 for a null or empty name; a name
// not in the list is a game error.
int SV_ModelIndex(const char* name);
// Index of the sound from entry 1; 0 when it is not in the list.
int SV_FindSoundIndex(const char* name);
// Queues a sound for every client (channel 0-7, volume 0-255, attenuation 0-4).
void SV_StartSound(edict* ent, int channel, const char* sample, int volume, float attenuation);
void SV_StartSoundCompact(edict* ent, const char* sample);
void SV_QueueParticle(const float org[3], const float dir[3], int color, int count);
