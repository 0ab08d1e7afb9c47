// Size buffers and the message primitives: a byte buffer with a write cursor (growing only for
// buffers that allow overflow), the little-endian writers of every game message, and the readers
// of the received-message buffer NetMessage with its shared read position and bad-read flag.
// Needs the hunk (core/zone.h) and the error exits (core/error.h).
#pragma once

#include <cstdint>

struct sizebuf {
    int32_t allowoverflow;  // may grow instead of failing (a client's reliable message)
    int32_t overflowed;     // growth found no storage and the buffer was emptied
    uint8_t* data;
    int32_t maxsize;
    int32_t cursize;
    // Set when data was obtained by growth; such storage is released by SZ_Release. Zeroing a
    // record that holds the buffer forgets it, so owners call SZ_Release first.
    int32_t grown;
};

constexpr int kNetMessageSize = 8192;
constexpr int kMsgStringSize = 2048;

// The received message (8192 bytes of static storage) and its read state.
extern sizebuf NetMessage;
extern int MSG_ReadPos;
extern int MSG_BadRead;

void SZ_Create(sizebuf* buf, int size);  // storage from the hunk, at least 1024 bytes
// Points a buffer at storage its owner keeps; both flags cleared.
void SZ_Init(sizebuf* buf, uint8_t* storage, int size);
void SZ_Reset(sizebuf* buf);
void* SZ_GetSpace(sizebuf* buf, int length);
void SZ_Append(sizebuf* buf, const void* bytes, int length);
void SZ_AppendText(sizebuf* buf, const char* text);
// Frees storage that growth obtained; the buffer is then empty with no storage.
void SZ_Release(sizebuf* buf);

void MSG_PutChar(sizebuf* buf, int c);
void MSG_PutByte(sizebuf* buf, int c);
void MSG_PutShort(sizebuf* buf, int c);
void MSG_PutLong(sizebuf* buf, int c);
void MSG_PutFloat(sizebuf* buf, float f);
void MSG_PutString(sizebuf* buf, const char* s);
void MSG_PutCoord(sizebuf* buf, float f);
void MSG_PutAngle(sizebuf* buf, float f);

void MSG_RewindRead();
int MSG_GetChar();
int MSG_GetByte();
int MSG_GetShort();
int MSG_GetLong();
float MSG_GetFloat();
float MSG_GetCoord();
float MSG_GetAngle();
const char* MSG_GetString();  // static 2048-byte buffer
