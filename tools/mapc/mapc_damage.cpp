// Damaged copies of a good map for the loader's error tests: each variant
// changes one field of the header or of one record and leaves the rest as
// written, so a test knows exactly which check should refuse it.
#include "mapc/mapc_internal.h"

#include <algorithm>

namespace mapc {

namespace {

struct LumpRef {
    std::uint32_t ofs, len;
};

LumpRef lump_of(const Bytes& b, int l) { return {get_u32(b, 4 + size_t(l) * 8), get_u32(b, 8 + size_t(l) * 8)}; }

void set_i16(Bytes& b, size_t off, std::int16_t v) {
    b[off] = std::uint8_t(std::uint16_t(v));
    b[off + 1] = std::uint8_t(std::uint16_t(v) >> 8);
}

std::int16_t get_i16(const Bytes& b, size_t off) { return std::int16_t(std::uint16_t(b[off] | b[off + 1] << 8)); }

int count_of(const Bytes& b, int l) { return int(lump_of(b, l).len / std::uint32_t(lump_record_size(l))); }

} // namespace

Bytes damage(const Bytes& good, Damage kind, int lump) {
    if (good.size() < size_t(kHeaderSize)) return {};
    for (int l = 0; l < LUMP_COUNT; l++) {
        LumpRef r = lump_of(good, l);
        if (size_t(r.ofs) + r.len > good.size()) return {};
    }
    Bytes b = good;
    switch (kind) {
    case Damage::WrongVersion:
        set_u32(b, 0, 28);
        return b;
    case Damage::FunnyLumpSize: {
        if (lump < 0 || lump >= LUMP_COUNT || lump_record_size(lump) <= 1) return {};
        LumpRef r = lump_of(b, lump);
        if (r.len == 0) return {};
        set_u32(b, 8 + size_t(lump) * 8, r.len - 1);
        return b;
    }
    case Damage::LumpPastEnd: {
        if (lump < 0 || lump >= LUMP_COUNT) return {};
        LumpRef r = lump_of(b, lump);
        std::uint32_t rs = std::uint32_t(std::max(1, lump_record_size(lump)));
        std::uint32_t need = std::uint32_t(b.size()) - r.ofs + 1;   // one byte past the end at least
        std::uint32_t len = (need + rs - 1) / rs * rs;
        set_u32(b, 8 + size_t(lump) * 8, len);
        return b;
    }
    case Damage::FaceEdgeIndex: {
        if (count_of(b, LUMP_FACES) < 1) return {};
        set_u32(b, lump_of(b, LUMP_FACES).ofs + 4, std::uint32_t(count_of(b, LUMP_SURFEDGES)));
        return b;
    }
    case Damage::SurfedgeIndex: {
        if (count_of(b, LUMP_SURFEDGES) < 1) return {};
        set_u32(b, lump_of(b, LUMP_SURFEDGES).ofs, std::uint32_t(count_of(b, LUMP_EDGES) + 5));
        return b;
    }
    case Damage::NodeChild: {
        int n = count_of(b, LUMP_NODES);
        if (n < 1 || n > 32767) return {};
        set_i16(b, lump_of(b, LUMP_NODES).ofs + 4, std::int16_t(n));
        return b;
    }
    case Damage::TexinfoIndex: {
        int n = count_of(b, LUMP_TEXINFO);
        if (count_of(b, LUMP_FACES) < 1 || n > 32767) return {};
        set_i16(b, lump_of(b, LUMP_FACES).ofs + 10, std::int16_t(n));
        return b;
    }
    case Damage::LeafMarksurfaceRange: {
        if (count_of(b, LUMP_LEAVES) < 2) return {};
        size_t leaf1 = lump_of(b, LUMP_LEAVES).ofs + 28;
        int marks = count_of(b, LUMP_MARKSURFACES);
        b[leaf1 + 20] = std::uint8_t(marks);
        b[leaf1 + 21] = std::uint8_t(marks >> 8);
        b[leaf1 + 22] = 2;
        b[leaf1 + 23] = 0;
        return b;
    }
    case Damage::CyclicNodes: {
        int n = count_of(b, LUMP_NODES);
        if (n < 1) return {};
        size_t nodes = lump_of(b, LUMP_NODES).ofs;
        // Point a child of the root's first child node back at the root;
        // with no such child, the root names itself.
        for (int side = 0; side < 2; side++) {
            std::int16_t c = get_i16(b, nodes + 4 + size_t(side) * 2);
            if (c > 0 && c < n) {
                set_i16(b, nodes + size_t(c) * 24 + 4, 0);
                return b;
            }
        }
        set_i16(b, nodes + 4, 0);
        return b;
    }
    }
    return {};
}

} // namespace mapc
