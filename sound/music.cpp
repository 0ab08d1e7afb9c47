// Module music. Minimal version: there is never a module to play.
#include "sound/music.h"

void S_MusicStartup() {}
void S_MusicPoll() {}
void S_MusicClose() {}
void S_PlayMod_f() {}
void S_StopMod_f() {}
void S_ResetMod_f() {}
void S_SetModVolume_f() {}
