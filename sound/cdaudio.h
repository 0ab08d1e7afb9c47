// CD audio: numbered music tracks from the drive of track files (sound/cd_device.h), started by
// the server's CD-track message and the "cd" command, paused and resumed by `bgmvolume`.
#pragma once

#include "sound/services.h"

// Plays a track (a byte; remapped) once or looping.
void CDAudio_StartTrack(int track, int looping);
void CDAudio_Halt();
void CDAudio_Hold();
void CDAudio_Continue();
// The drive reported the end of the track.
void CDAudio_TrackEnded();
