// Module music: tracker modules from "soundtrack/" played through the module player.
// Minimal version until the music player is built: no module ever loads, the commands exist
// and do nothing. The sound core registers the commands and calls the rest.
#pragma once

// Sets the module player up; prints why when it cannot.
void S_MusicStartup();
// Every sound update: keeps a loaded module playing, reloads `smodname` when it ended.
void S_MusicPoll();
// Stops, frees and forgets the module and ends the player.
void S_MusicClose();
void S_PlayMod_f();
void S_StopMod_f();
void S_ResetMod_f();
void S_SetModVolume_f();
