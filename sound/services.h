// What the host, the console and the game logic use of sound, music and the CD audio: the
// start-up, frame and shutdown calls, the sound record and the two ways of playing one, and the
// listener's position. Everything else of sound stays behind sound/sound.h and sound/cdaudio.h.
#pragma once

#include "core/zone.h"

constexpr int kSfxNameSize = 256;  // names of at most 254 characters

// One known sound: its name below "sound/" and the cell through which it finds its cached data.
struct sfx_t {
    char name[kSfxNameSize];
    CacheUser cache;  // -> SoundCache while cached, null after eviction
};

void S_Startup();
void S_Close();
void S_Frame(const float origin[3], const float forward[3], const float right[3], const float up[3]);
void S_LocalSound(const char* name);
// The sound record of a sample, or null when sound is off or the name is refused.
sfx_t* S_PrepareSound(const char* name);
// S_PrepareSound for a name a remote server or a demo sent: a name no file answers adds no
// entry, and the entries such names add over the run are at most kServerNamedSounds.
constexpr int kServerNamedSounds = 1024;
sfx_t* S_PrepareServerNamedSound(const char* name);
void S_EmitSound(int entnum, int entchannel, sfx_t* sfx, const float origin[3], float fvol, float attenuation);

// The listener, set by every sound update; the game logic reads the origin.
extern float s_listener_origin[3];

// 0 when CD audio is in use, -1 on a dedicated server or with "-nocdaudio" ("cd" then does not
// exist).
int CDAudio_Init();
// Every host frame: feeds the drive, restarts a looping track that ended, follows `bgmvolume`.
void CDAudio_Frame();
void CDAudio_Shutdown();
