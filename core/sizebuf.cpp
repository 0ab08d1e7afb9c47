// Size buffers and the message primitives. Writers append little-endian values to any buffer;
// readers take them from NetMessage and report running out through MSG_BadRead, never by
// reading past the end. A buffer that runs out of room is a game error unless its owner lets it
// grow (outside input such as a game program can fill a buffer, so this must not end the process).
#include "core/sizebuf.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/zone.h"

namespace {
uint8_t net_message_storage[kNetMessageSize];
char string_buffer[kMsgStringSize];
}  // namespace

sizebuf NetMessage = {0, 0, net_message_storage, kNetMessageSize, 0, 0};
int MSG_ReadPos = 0;
int MSG_BadRead = 0;

void SZ_Create(sizebuf* buf, int size) {
    if (size < 1024) size = 1024;
    buf->data = static_cast<uint8_t*>(Hunk_AllocName(size, "sizebuf"));
    buf->maxsize = size;
    buf->cursize = 0;
    buf->grown = 0;
}

void SZ_Init(sizebuf* buf, uint8_t* storage, int size) {
    buf->allowoverflow = 0;
    buf->overflowed = 0;
    buf->data = storage;
    buf->maxsize = size;
    buf->cursize = 0;
    buf->grown = 0;
}

void SZ_Reset(sizebuf* buf) {
    buf->cursize = 0;
    buf->overflowed = 0;
}

void SZ_Release(sizebuf* buf) {
    if (buf->grown) {
        std::free(buf->data);
        buf->data = nullptr;
        buf->maxsize = 0;
        buf->grown = 0;
    }
    buf->cursize = 0;
}

void* SZ_GetSpace(sizebuf* buf, int length) {
    if (length < 0) Host_Error("SZ_GetSpace: bad length %i", length);
    if (static_cast<int64_t>(buf->cursize) + length > buf->maxsize) {
        if (!buf->allowoverflow) Host_Error("SZ_GetSpace: overflow without allowoverflow set");
        if (length > buf->maxsize) Host_Error("SZ_GetSpace: %i is > full buffer size", length);

        int64_t newsize = static_cast<int64_t>(buf->maxsize) + length + 8192;
        uint8_t* grown = nullptr;
        if (newsize <= INT_MAX) {
            if (buf->grown) {
                grown = static_cast<uint8_t*>(std::realloc(buf->data, static_cast<size_t>(newsize)));
            } else {
                grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newsize)));
                if (grown && buf->cursize > 0) std::memcpy(grown, buf->data, static_cast<size_t>(buf->cursize));
            }
        }
        if (grown) {
            buf->data = grown;
            buf->maxsize = static_cast<int32_t>(newsize);
            buf->grown = 1;
        } else {
            // The old storage still holds length bytes (checked above), so emptying is enough.
            buf->overflowed = 1;
            buf->cursize = 0;
        }
    }
    void* p = buf->data + buf->cursize;
    buf->cursize += length;
    return p;
}

void SZ_Append(sizebuf* buf, const void* bytes, int length) {
    void* p = SZ_GetSpace(buf, length);
    if (length > 0) std::memcpy(p, bytes, static_cast<size_t>(length));
}

void SZ_AppendText(sizebuf* buf, const char* text) {
    int len = static_cast<int>(std::strlen(text)) + 1;
    int before = buf->cursize;
    if (before > 0 && buf->data[before - 1] == 0) {
        uint8_t* p = static_cast<uint8_t*>(SZ_GetSpace(buf, len - 1));
        if (buf->cursize == before + len - 1) {
            std::memcpy(p - 1, text, static_cast<size_t>(len));  // over the old terminator
            return;
        }
        // Growth failed and emptied the buffer: nothing to join any more.
        buf->cursize -= len - 1;
    }
    SZ_Append(buf, text, len);
}

// ---------------------------------------------------------------- writers

// Low bits of a float truncated toward zero, defined for every input (huge values wrap, NaN is 0).
static uint32_t TruncBits(double v) {
    v = std::trunc(v);
    if (!std::isfinite(v)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(v, 4294967296.0)));
}

void MSG_PutChar(sizebuf* buf, int c) {
    uint8_t* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 1));
    p[0] = static_cast<uint8_t>(c);
}

void MSG_PutByte(sizebuf* buf, int c) {
    uint8_t* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 1));
    p[0] = static_cast<uint8_t>(c);
}

void MSG_PutShort(sizebuf* buf, int c) {
    uint8_t* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 2));
    p[0] = static_cast<uint8_t>(c);
    p[1] = static_cast<uint8_t>(c >> 8);
}

void MSG_PutLong(sizebuf* buf, int c) {
    uint8_t* p = static_cast<uint8_t*>(SZ_GetSpace(buf, 4));
    uint32_t u = static_cast<uint32_t>(c);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

void MSG_PutFloat(sizebuf* buf, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                    static_cast<uint8_t>(u >> 24)};
    SZ_Append(buf, b, 4);
}

void MSG_PutString(sizebuf* buf, const char* s) {
    if (!s) {
        SZ_Append(buf, "", 1);
        return;
    }
    SZ_Append(buf, s, static_cast<int>(std::strlen(s)) + 1);
}

void MSG_PutCoord(sizebuf* buf, float f) {
    MSG_PutShort(buf, static_cast<int>(TruncBits(static_cast<double>(f) * 8.0) & 0xFFFF));
}

void MSG_PutAngle(sizebuf* buf, float f) {
    double steps = std::round(static_cast<double>(f) * 256.0 / 360.0);  // half away from zero
    MSG_PutByte(buf, static_cast<int>(TruncBits(steps) & 0xFF));
}

// ---------------------------------------------------------------- readers

void MSG_RewindRead() {
    MSG_ReadPos = 0;
    MSG_BadRead = 0;
}

// The bytes at the read position when n of them remain; null (and a bad read) otherwise.
static const uint8_t* TakeBytes(int n) {
    int size = NetMessage.cursize;
    if (size > NetMessage.maxsize) size = NetMessage.maxsize;
    if (MSG_ReadPos < 0 || MSG_ReadPos > size || size - MSG_ReadPos < n) {
        MSG_BadRead = 1;
        return nullptr;
    }
    const uint8_t* p = NetMessage.data + MSG_ReadPos;
    MSG_ReadPos += n;
    return p;
}

int MSG_GetChar() {
    const uint8_t* p = TakeBytes(1);
    return p ? static_cast<int8_t>(p[0]) : -1;
}

int MSG_GetByte() {
    const uint8_t* p = TakeBytes(1);
    return p ? p[0] : -1;
}

int MSG_GetShort() {
    const uint8_t* p = TakeBytes(2);
    return p ? static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))) : -1;
}

static uint32_t LoadLong(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int MSG_GetLong() {
    const uint8_t* p = TakeBytes(4);
    return p ? static_cast<int32_t>(LoadLong(p)) : -1;
}

float MSG_GetFloat() {
    const uint8_t* p = TakeBytes(4);
    if (!p) return -1;
    uint32_t u = LoadLong(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

float MSG_GetCoord() { return MSG_GetShort() * 0.125f; }

float MSG_GetAngle() { return MSG_GetChar() * (360.0f / 256.0f); }

const char* MSG_GetString() {
    int len = 0;
    while (len < kMsgStringSize - 1) {
        int c = MSG_GetChar();
        if (c == -1 || c == 0) break;
        string_buffer[len++] = static_cast<char>(c);
    }
    string_buffer[len] = 0;
    return string_buffer;
}
