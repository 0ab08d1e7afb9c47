// The CD drive of the CD audio code, made of track files: "cdtracks/trackNN.wav" (01-99) on the
// search path form the disc. The highest number present gives the track count; a number below
// it without a readable PCM wave is a data track. A track plays through a platform sound stream,
// opened once at start-up and told each track's format, fed a little at a time from the file;
// pausing keeps the frame position.
// Needs the file system (core/filesys.h), the console and the platform's streams.
#pragma once

#include <cstdint>

// What the wave header of a track says: the sample format and where the samples lie.
struct CDTrackFormat {
    int rate;
    int channels;  // 1 or 2
    int bits;      // 8 (unsigned) or 16 (signed little-endian)
    int64_t data_offset;  // from the start of the file
    int64_t frames;       // whole sample frames inside the file
};

// Reads `n` bytes at `offset` of a track file; false when they are not all there.
using CDReadFn = bool (*)(void* ctx, int64_t offset, void* dest, int n);
// Walks a RIFF WAVE track of `file_length` bytes through `read`. False for anything that is not
// a PCM wave of 8 or 16 bits, 1 or 2 channels and a sane rate whose samples lie inside the file.
bool CDDev_ParseTrack(CDReadFn read, void* ctx, int64_t file_length, CDTrackFormat* out);

// Opens the sound stream the tracks play through, once (start-up); a failure is printed and
// kept: tracks then do not play. Without it (never called, as with "-nosound") nothing plays.
void CDDev_OpenOutput();
// The drive's door: opened by an eject, closed again by "cd close". While it stands open the
// drive is not ready and no disc can be read.
void CDDev_OpenDoor();
void CDDev_CloseDoor();
bool CDDev_Ready();
// Looks for the track files. 0 with the count of tracks, or -1 when the drive is not ready or
// there is no track.
int CDDev_ReadDisc(int* tracks);
// Whether track t (1-99) is a playable wave; its length in frames through `frames`.
bool CDDev_TrackIsAudio(int track, int64_t* frames);
// Starts track t at frame `from`, playing to its end; false when it cannot.
bool CDDev_Play(int track, int64_t from);
void CDDev_Stop();
// Stops and returns the frame position reached (for a later CDDev_Play from there).
int64_t CDDev_Pause();
// Every frame while playing: queues more of the track. True once when the track has played
// out (the device's end-of-play notice).
bool CDDev_Poll();
// Closes the stream too (shutdown); the next start opens it again.
void CDDev_Close();
