/*
 * Parses a whole AVI file held in memory and stops at the first departure from the layout it
 * accepts, leaving the reason in the result. ReadAvi loads the bytes, checks the RIFF header and
 * walks the top-level chunks; the hdrl list goes to ReadHdrl, which hands each strl list inside it
 * to ReadStrl. The walks share one pattern: read an id and a size, compare the size with the room
 * left, then step over the body and its pad byte. What was decoded before a failure stays in the
 * AviFile, and ok turns true only once the index has been matched against the movi chunks.
 */
#include "support/avi_reader.h"

#include <fstream>
#include <iterator>

namespace avi_test {

// Builds a little-endian value byte by byte, so host byte order and alignment do not matter: the
// bytes 10 02 00 00 (hex) give 0x210 = 528. A read that would pass the end gives 0, which looks
// the same as a stored 0.
uint32_t AviFile::U32(size_t at) const {
    return at + 4 <= bytes.size()
               ? static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                     static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24
               : 0;
}

uint16_t AviFile::U16(size_t at) const {
    return at + 2 <= bytes.size() ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

namespace {

// Past the end the result is empty, which differs from every four-character id it is compared
// with.
std::string Id(const AviFile& f, size_t at) {
    if (at + 4 > f.bytes.size()) return "";
    return std::string(reinterpret_cast<const char*>(f.bytes.data() + at), 4);
}

// Returns false so that the list readers can record the reason and leave in one statement; ReadAvi
// returns the AviFile itself and ignores the result.
bool Fail(AviFile& f, const std::string& why) {
    f.ok = false;
    f.error = why;
    return false;
}

bool ReadStrl(AviFile& f, size_t at, size_t end) {
    StreamInfo s;
    while (at + 8 <= end) {
        std::string id = Id(f, at);
        uint32_t size = f.U32(at + 4);
        // The loop condition keeps end - at at 8 or more, so this unsigned subtraction cannot
        // wrap. Once the check has passed, the body lies wholly inside the list.
        if (size > end - at - 8) return Fail(f, "strl chunk " + id + " too long");
        size_t body = at + 8;
        if (id == "strh") {
            if (size != 56) return Fail(f, "strh is not 56 bytes");
            s.type = Id(f, body);
            s.handler = Id(f, body + 4);
            s.scale = f.U32(body + 20);
            s.rate = f.U32(body + 24);
            s.length = f.U32(body + 32);
            s.suggested = f.U32(body + 36);
            s.sample_size = f.U32(body + 44);
            // U16 is unsigned; the cast brings the sign back, so 0xFFFF becomes -1.
            for (int i = 0; i < 4; i++) s.frame[i] = static_cast<int16_t>(f.U16(body + 48 + i * 2));
        } else if (id == "strf") {
            s.format.assign(f.bytes.begin() + body, f.bytes.begin() + body + size);
        }
        // Bodies are padded to an even length and the size leaves the pad out: a chunk at 100 with
        // size 5 has its body at 108 and its successor at 114. If the pad is missing at the end,
        // at lands one past end and the loop just stops.
        at = body + size + (size & 1);
    }
    // An strh that was read always sets a four-character type, so an empty type means none was
    // seen. The stream is added only here, so a failed strl leaves no partial entry.
    if (s.type.empty()) return Fail(f, "strl without strh");
    f.stream.push_back(s);
    return true;
}

bool ReadHdrl(AviFile& f, size_t at, size_t end) {
    while (at + 8 <= end) {
        std::string id = Id(f, at);
        uint32_t size = f.U32(at + 4);
        if (size > end - at - 8) return Fail(f, "hdrl chunk " + id + " too long");
        size_t body = at + 8;
        if (id == "avih") {
            if (size != 56) return Fail(f, "avih is not 56 bytes");
            f.usec_per_frame = f.U32(body);
            f.max_bytes_per_sec = f.U32(body + 4);
            f.flags = f.U32(body + 12);
            f.total_frames = f.U32(body + 16);
            f.streams = f.U32(body + 24);
            f.suggested = f.U32(body + 28);
            f.width = f.U32(body + 32);
            f.height = f.U32(body + 36);
        } else if (id == "LIST") {
            // A list body begins with its four-byte type word; it must fit before the rest, from
            // body + 4 on, is read as chunks.
            if (size < 4 || Id(f, body) != "strl") return Fail(f, "hdrl holds a list other than strl");
            if (!ReadStrl(f, body + 4, body + size)) return false;
        } else if (id == "JUNK") {
            f.junk_in_header = true;
        }
        at = body + size + (size & 1);
    }
    return true;
}

}  // namespace

AviFile ReadAvi(const std::string& path) {
    AviFile f;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(f, "cannot open " + path);
        return f;
    }
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (f.bytes.size() < 12 || Id(f, 0) != "RIFF" || Id(f, 8) != "AVI ") {
        Fail(f, "not a RIFF AVI");
        return f;
    }
    f.riff_size = f.U32(4);
    // The RIFF size leaves out the first 8 bytes: a file of 1000 bytes must store 992. Widening
    // before the addition keeps a size near the 32-bit limit from wrapping where size_t is 64
    // bits.
    if (static_cast<size_t>(f.riff_size) + 8 != f.bytes.size()) {
        Fail(f, "RIFF size " + std::to_string(f.riff_size) + " does not match the file size " +
                    std::to_string(f.bytes.size()));
        return f;
    }
    size_t at = 12;
    const size_t end = f.bytes.size();
    bool hdrl = false, movi = false, idx1 = false;
    while (at + 8 <= end) {
        std::string id = Id(f, at);
        uint32_t size = f.U32(at + 4);
        if (size > end - at - 8) {
            Fail(f, "top-level chunk " + id + " too long");
            return f;
        }
        size_t body = at + 8;
        if (id == "LIST" && Id(f, body) == "hdrl") {
            hdrl = true;
            if (!ReadHdrl(f, body + 4, body + size)) return f;
        } else if (id == "LIST" && Id(f, body) == "movi") {
            movi = true;
            f.movi_at = body;
            size_t c = body + 4;
            while (c + 8 <= body + size) {
                Chunk ch{Id(f, c), f.U32(c + 4), c + 8};
                if (ch.size > body + size - c - 8) {
                    Fail(f, "movi chunk too long");
                    return f;
                }
                f.chunks.push_back(ch);
                c += 8 + ch.size + (ch.size & 1);
            }
            // Leftover bytes too few for a header leave c short of the end, and an odd last chunk
            // whose pad the list size omits leaves it one past. Both are refused here.
            if (c != body + size) {
                Fail(f, "movi list size does not end at a chunk boundary");
                return f;
            }
        } else if (id == "idx1") {
            idx1 = true;
            // Entries are 16 bytes each, so this also keeps the loop below from reading past the
            // chunk.
            if (size % 16) {
                Fail(f, "idx1 size not a multiple of 16");
                return f;
            }
            for (size_t i = body; i < body + size; i += 16)
                f.index.push_back({Id(f, i), f.U32(i + 4), f.U32(i + 8), f.U32(i + 12)});
        }
        at = body + size + (size & 1);
    }
    if (at != end) {
        Fail(f, "trailing bytes after the last chunk");
        return f;
    }
    if (!hdrl || !movi || !idx1) {
        Fail(f, "hdrl, movi or idx1 missing");
        return f;
    }
    // The loop below pairs entries and chunks by position, so the counts must agree first.
    if (f.index.size() != f.chunks.size()) {
        Fail(f, "index has " + std::to_string(f.index.size()) + " entries for " + std::to_string(f.chunks.size()) +
                    " chunks");
        return f;
    }
    // With movi_at 500 the first chunk header is at 504 and its body at 512; its entry must hold
    // offset 4, since 500 + 4 + 8 = 512.
    for (size_t i = 0; i < f.index.size(); i++) {
        const IndexEntry& e = f.index[i];
        const Chunk& c = f.chunks[i];
        // Offsets count from the "movi" type word.
        if (e.id != c.id || e.size != c.size || f.movi_at + e.offset + 8 != c.data_at) {
            Fail(f, "index entry " + std::to_string(i) + " does not point at its chunk");
            return f;
        }
    }
    f.ok = true;
    return f;
}

}  // namespace avi_test
