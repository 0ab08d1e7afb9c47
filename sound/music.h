// Module music: tracker modules from the game directory's "soundtrack" folder, played by
// libmikmod through an output driver that feeds a platform sound stream at 44100 Hz, 16-bit
// stereo. Without libmikmod (DRAVENHO_HAVE_MIKMOD unset) every entry does nothing.
// The sound core registers the commands and calls the rest.
#pragma once

// Sets the module player up; prints why when it cannot.
void S_MusicStartup();
// Opens the music's sound stream, once, after the sound device (a failure is printed and kept:
// modules then play unheard).
void S_MusicOpenOutput();
// Every sound update: keeps a loaded module playing, reloads `smodname` when it ended.
void S_MusicPoll();
// Stops, frees and forgets the module and ends the player.
void S_MusicClose();
void S_PlayMod_f();
void S_StopMod_f();
void S_ResetMod_f();
void S_SetModVolume_f();

// State for the console and tests: a module is loaded / playing, the player's global volume
// (0-128), and the driver's fragment and buffer sizes in bytes (0 while the player is down).
bool S_MusicLoaded();
bool S_MusicActive();
int S_MusicVolume();
int S_MusicFragmentBytes();
int S_MusicBufferBytes();
