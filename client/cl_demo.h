// Demos: recording every server message with the view angles ("record", "stop"), playing a
// file back in place of the network ("playdemo"), timing it ("timedemo"), running it backwards
// ("dem_rewind") and playing compressed ".dz" demos once the outside unpacker has made the
// ".dem". The block reader works on any stream with an end position, so that a demo inside a
// pack is read up to its entry's length and never past it.
// Needs the client records, the network layer, the file system and the process layer.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kDemoMaxMessage = 64000;  // the notice threshold of the file format
constexpr int kDemoNameSize = 256;

// Registers "record", "stop", "playdemo" and "timedemo" (client start-up).
void CL_DemoStartup();

void CL_StartRecording_f();
void CL_StopRecording_f();
// "stop" without the check of where the command came from: the end of a recorded connection.
void CL_StopRecording();
void CL_PlayDemoFile_f();
void CL_TimeDemoRun_f();

void CL_WriteDemoBlock();
// With the demo stream open at its first byte: starts playback and reads the header.
void CL_BeginDemoPlayback();
void CL_PollDemoUnpacker();
void CL_RemoveUnpackedDemo();
void CL_ReportTimeDemo();

// ---------------------------------------------------------------- the stream and its reader

// The header line: decimal digits up to the first line feed, a '-' anywhere making the number
// negative; digits saturate at the int range. Reads no byte at or past `end`.
int CL_ReadDemoHeader(FILE* f, int64_t end);

enum DemoBlockResult : int {
    kDemoBlockRead = 1,
    kDemoBlockEnd = 0,      // the stream ended before or inside the block
    kDemoBlockTooLong = -1  // the length is below 0 or above what the message buffer holds
};
// Reads one block: the length into *length, the angles (non-finite ones as 0) and up to
// `capacity` message bytes. Nothing at or past `end` is read.
DemoBlockResult CL_ReadDemoBlock(FILE* f, int64_t end, int32_t* length, float angles[3], uint8_t* message,
                                 int capacity);

// Makes `f` the playing stream, read up to position `end` (a pack entry's end; -1: the file's).
void CL_SetDemoStream(FILE* f, int64_t end);
// Number of rewind positions kept.
int CL_DemoRewindDepth();
bool CL_DemoRewindAtStart();
bool CL_DemoUnpackerRunning();
const char* CL_UnpackedDemoPath();
