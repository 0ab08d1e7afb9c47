// CD audio: numbered music tracks from the drive of track files (sound/cd_device.h), started by
// the server's CD-track message and the "cd" command, paused and resumed by `bgmvolume`.
#pragma once

// 0 when CD audio is in use, -1 on a dedicated server or with "-nocdaudio" ("cd" then does not
// exist).
int CDAudio_Init();
// Plays a track (a byte; remapped) once or looping.
void CDAudio_StartTrack(int track, int looping);
void CDAudio_Halt();
void CDAudio_Hold();
void CDAudio_Continue();
// Every host frame: feeds the drive, restarts a looping track that ended, follows `bgmvolume`.
void CDAudio_Frame();
void CDAudio_Shutdown();
// The drive reported the end of the track.
void CDAudio_TrackEnded();
