// The bounds-checked little-endian reader that every file loader uses. It reads fixed-width
// fields with memcpy from a span and its remaining length, never overlays structs, and turns a
// short or inconsistent file into a game error (Host_Error) naming the loader and the file.
// A reader marked soft records the fault in `bad` and yields zeros instead, for loaders whose
// failure is a printed message. Needs the game error exit (core/error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/error.h"

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    const char* func;  // the loader, for messages
    const char* file;  // the file name, for messages
    bool soft;         // record faults in `bad` instead of raising a game error
    bool bad;
};

inline Reader Reader_Make(const void* data, size_t size, const char* func, const char* file,
                          bool soft = false) {
    Reader r{};
    r.data = static_cast<const uint8_t*>(data);
    r.size = data ? size : 0;
    r.pos = 0;
    r.func = func ? func : "?";
    r.file = file ? file : "?";
    r.soft = soft;
    r.bad = false;
    return r;
}

// Reports a damaged file: a game error, or for a soft reader just the flag. Returns false.
inline bool Reader_Fail(Reader& r, const char* what) {
    r.bad = true;
    if (!r.soft) Host_Error("%s: %s is damaged (%s)", r.func, r.file, what);
    return false;
}

inline size_t Reader_Remaining(const Reader& r) { return r.pos <= r.size ? r.size - r.pos : 0; }

// True when n more bytes can be read; otherwise a fault.
inline bool Reader_Need(Reader& r, size_t n) {
    if (r.bad && r.soft) return false;
    if (n > Reader_Remaining(r)) return Reader_Fail(r, "unexpected end of data");
    return true;
}

// True when [offset, offset + count * elem) lies inside the data, without overflow.
inline bool Reader_RangeOk(const Reader& r, int64_t offset, int64_t count, int64_t elem) {
    if (offset < 0 || count < 0 || elem < 0) return false;
    if (static_cast<uint64_t>(offset) > r.size) return false;
    if (elem != 0 && static_cast<uint64_t>(count) > (r.size - static_cast<uint64_t>(offset)) / static_cast<uint64_t>(elem))
        return false;
    return true;
}

// Checks a lump (offset and count of elem-byte records) against the data; a fault otherwise.
inline bool Reader_CheckRange(Reader& r, int64_t offset, int64_t count, int64_t elem,
                              const char* what = "bad lump offset or size") {
    if (!Reader_RangeOk(r, offset, count, elem)) return Reader_Fail(r, what);
    return true;
}

inline bool Reader_Seek(Reader& r, int64_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) > r.size) return Reader_Fail(r, "bad offset");
    r.pos = static_cast<size_t>(offset);
    return true;
}

inline bool Reader_Skip(Reader& r, size_t n) {
    if (!Reader_Need(r, n)) return false;
    r.pos += n;
    return true;
}

// A reader over [offset, offset + length) of this one, with the same names and mode.
inline Reader Reader_Sub(Reader& r, int64_t offset, int64_t length) {
    if (!Reader_RangeOk(r, offset, length, 1)) {
        Reader_Fail(r, "bad lump offset or size");
        Reader s = Reader_Make(nullptr, 0, r.func, r.file, r.soft);
        s.bad = true;
        return s;
    }
    return Reader_Make(r.data + offset, static_cast<size_t>(length), r.func, r.file, r.soft);
}

inline bool Reader_Bytes(Reader& r, void* out, size_t n) {
    if (!Reader_Need(r, n)) {
        if (n) std::memset(out, 0, n);
        return false;
    }
    if (n) std::memcpy(out, r.data + r.pos, n);
    r.pos += n;
    return true;
}

inline uint8_t Reader_U8(Reader& r) {
    uint8_t b[1] = {0};
    Reader_Bytes(r, b, 1);
    return b[0];
}
inline int8_t Reader_I8(Reader& r) { return static_cast<int8_t>(Reader_U8(r)); }
inline uint16_t Reader_U16(Reader& r) {
    uint8_t b[2] = {0, 0};
    Reader_Bytes(r, b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline int16_t Reader_I16(Reader& r) { return static_cast<int16_t>(Reader_U16(r)); }
inline uint32_t Reader_U32(Reader& r) {
    uint8_t b[4] = {0, 0, 0, 0};
    Reader_Bytes(r, b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline int32_t Reader_I32(Reader& r) { return static_cast<int32_t>(Reader_U32(r)); }
inline float Reader_F32(Reader& r) {
    uint32_t u = Reader_U32(r);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// A fixed-size text field of `width` bytes, copied into out (outsize bytes), cut to fit and
// always terminated; the field need not be terminated in the file.
inline bool Reader_Text(Reader& r, size_t width, char* out, size_t outsize) {
    if (outsize) out[0] = 0;
    if (!Reader_Need(r, width)) return false;
    size_t n = 0;
    while (n < width && r.data[r.pos + n] != 0) n++;
    if (outsize) {
        size_t k = n < outsize - 1 ? n : outsize - 1;
        std::memcpy(out, r.data + r.pos, k);
        out[k] = 0;
    }
    r.pos += width;
    return true;
}

// Little-endian loads from raw bytes the caller has already bounds-checked.
inline int16_t LE_I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline uint16_t LE_U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LE_U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LE_I32(const uint8_t* p) { return static_cast<int32_t>(LE_U32(p)); }
inline float LE_F32(const uint8_t* p) {
    uint32_t u = LE_U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
