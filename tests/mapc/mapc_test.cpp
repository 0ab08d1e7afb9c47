// Map compiler: compiled maps are read back with a small reader of their own
// (lump table, records, node and clip-node walks, visibility rows) and checked
// against what the description says: contents per hull, submodels, light and
// texture layout, visibility, damaged variants and description errors.
#include "mapc/mapc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

using mapc::Bytes;

// Reads a compiled file at byte offsets written out here, so an error in the compiler's layout is
// not repeated in the check. It keeps its own copy of the bytes. The number readers use at(),
// which throws on an offset past the end and so fails the test instead of reading stray memory. It
// also serves for the ".lit" and WAD3 files, where just the plain number readers apply.
struct MapView {
    Bytes b;
    explicit MapView(const Bytes& bytes) : b(bytes) {}

    std::uint32_t u32(size_t o) const {
        // Puts the bytes together lowest first, so the result does not depend on the host's byte
        // order: 1D 00 00 00 gives 29.
        return std::uint32_t(b.at(o)) | std::uint32_t(b.at(o + 1)) << 8 | std::uint32_t(b.at(o + 2)) << 16 |
               std::uint32_t(b.at(o + 3)) << 24;
    }
    std::int32_t i32(size_t o) const { return std::int32_t(u32(o)); }
    // Goes through the unsigned type to get the sign right: FE FF is 65534 unsigned and -2 here.
    // Node children and clip-node contents rely on this.
    std::int16_t i16(size_t o) const { return std::int16_t(std::uint16_t(b.at(o) | b.at(o + 1) << 8)); }
    std::uint16_t u16(size_t o) const { return std::uint16_t(b.at(o) | b.at(o + 1) << 8); }
    float f32(size_t o) const {
        std::uint32_t u = u32(o);
        float f;
        // Copies the bits, as reading an integer through a float pointer would be undefined
        // behaviour.
        std::memcpy(&f, &u, 4);
        return f;
    }
    int version() const { return i32(0); }
    // The header is a 4-byte version followed by 8 bytes per lump, offset then length. Lump 2 thus
    // has its offset at byte 20 and its length at byte 24.
    size_t ofs(int l) const { return u32(4 + size_t(l) * 8); }
    size_t len(int l) const { return u32(8 + size_t(l) * 8); }
    // Only for lumps with fixed records: for the others lump_record_size gives 0 and this would
    // divide by zero.
    int count(int l) const { return int(len(l) / size_t(mapc::lump_record_size(l))); }
    // Gives an offset from the start of the file, not from the lump, and does not check i against
    // the count. Callers compare indices with count() first where that matters.
    size_t rec(int l, int i) const { return ofs(l) + size_t(i) * size_t(mapc::lump_record_size(l)); }

    // Signed distance from the plane, positive in front. A plane record is a normal of three
    // floats and then its distance: with normal (1, 0, 0) and distance 64, a point at x = 96 gives
    // 32.
    double side(int plane, const double p[3]) const {
        size_t o = rec(mapc::LUMP_PLANES, plane);
        return f32(o) * p[0] + f32(o + 4) * p[1] + f32(o + 8) * p[2] - f32(o + 12);
    }
    // The four head nodes start at byte 36 of a model record, after the bounds and the origin, so
    // hull 3 is at byte 48.
    int headnode(int model, int hull) const { return i32(rec(mapc::LUMP_MODELS, model) + 36 + size_t(hull) * 4); }

    // Hull 0 from the nodes, as the loader builds it; 1 when the walk loops.
    int point_contents(int model, int hull, const double p[3]) const {
        int n = headnode(model, hull);
        // The limit ends the walk if the nodes form a loop. The 1 returned then cannot be mistaken
        // for a result, as contents values are negative.
        for (int steps = 0; steps < 100000; steps++) {
            if (hull == 0) {
                size_t o = rec(mapc::LUMP_NODES, n);
                // The front child is at byte 4 and the back child at byte 6. A point exactly on
                // the plane has side 0 and goes to the front.
                int c = i16(o + 4 + (side(i32(o), p) < 0 ? 2 : 0));
                // In hull 0 a negative child names a leaf: -1 is leaf 0 and -3 is leaf 2. The
                // contents are the leaf's first field.
                if (c < 0) return i32(rec(mapc::LUMP_LEAVES, -1 - c));
                n = c;
            } else {
                // In the clip hulls a negative number is the contents value itself, with no leaf
                // behind it. Testing before the read also covers a head node that is already
                // negative.
                if (n < 0) return n;
                size_t o = rec(mapc::LUMP_CLIPNODES, n);
                n = i16(o + 4 + (side(i32(o), p) < 0 ? 2 : 0));
            }
        }
        return 1;
    }

    // Unpacks one leaf's visibility row. A nonzero byte stands for itself, and a zero is followed
    // by the number of zero bytes it replaces: 05 00 03 01 becomes 05 00 00 00 01. An empty result
    // means that the row ran off the lump.
    std::vector<std::uint8_t> row(int leaf, int visleafs) const {
        int offset = i32(rec(mapc::LUMP_LEAVES, leaf) + 4);
        // One bit per leaf, rounded up to whole bytes: 9 leaves need 2.
        size_t bytes = size_t(visleafs + 7) / 8;
        std::vector<std::uint8_t> out;
        size_t i = ofs(mapc::LUMP_VISIBILITY) + size_t(offset);
        size_t end = ofs(mapc::LUMP_VISIBILITY) + len(mapc::LUMP_VISIBILITY);
        while (out.size() < bytes) {
            if (i >= end) return {};   // row runs off the lump
            if (b[i]) {
                out.push_back(b[i++]);
                continue;
            }
            if (i + 1 >= end) return {};
            // A run longer than the rest of the row makes the result larger than bytes; the size
            // check in the visibility test reports that.
            out.insert(out.end(), b[i + 1], 0);
            i += 2;
        }
        return out;
    }
};

// Reports a failed compile with its message but cannot end the calling test, so a caller that must
// not go on asserts r.ok itself.
mapc::Result compile_ok(const std::string& text, const mapc::Options& o = {}) {
    mapc::Result r = mapc::compile(text, o);
    EXPECT_TRUE(r.ok) << r.error;
    return r;
}

mapc::Options version_options(int v) {
    mapc::Options o;
    o.version = v;
    // Version 30 maps hold texture names only, and their pixels go to a WAD3 file made in the same
    // run.
    o.make_wad3 = v == 30;
    return o;
}

class BoxRoom : public ::testing::TestWithParam<int> {};

TEST_P(BoxRoom, LumpsAreConsistentAndInRange) {
    const int v = GetParam();
    mapc::Result r = compile_ok(mapc::box_room_description(), version_options(v));
    ASSERT_TRUE(r.ok);
    MapView m(r.bsp);
    EXPECT_EQ(m.version(), v);
    for (int l = 0; l < mapc::LUMP_COUNT; l++) {
        EXPECT_LE(m.ofs(l) + m.len(l), r.bsp.size()) << "lump " << l;
        // Lumps without a fixed record size report 0 and are left out, since the remainder could
        // not be taken.
        if (mapc::lump_record_size(l)) {
            EXPECT_EQ(m.len(l) % size_t(mapc::lump_record_size(l)), 0u) << "lump " << l;
        }
    }
    // The compiler's own statistics must match the counts worked out from the lump lengths.
    const mapc::Stats& s = r.stats;
    EXPECT_EQ(m.count(mapc::LUMP_PLANES), s.planes);
    EXPECT_EQ(m.count(mapc::LUMP_NODES), s.nodes);
    EXPECT_EQ(m.count(mapc::LUMP_LEAVES), s.leaves);
    EXPECT_EQ(m.count(mapc::LUMP_FACES), s.faces);
    EXPECT_EQ(m.count(mapc::LUMP_CLIPNODES), s.clipnodes);
    ASSERT_EQ(m.count(mapc::LUMP_MODELS), 2);

    // The door is submodel 1 with its six sides, and the entity text names it.
    std::string ents(reinterpret_cast<const char*>(&r.bsp[m.ofs(0)]), m.len(0));
    EXPECT_NE(ents.find("\"classname\" \"worldspawn\""), std::string::npos);
    EXPECT_NE(ents.find("\"model\" \"*1\""), std::string::npos);
    // The lump length includes the closing zero byte, which lets the entity text be read as a C
    // string.
    EXPECT_EQ(ents.back(), '\0');
    // Byte 60 of a model record is its face count, and byte 52 on the next line its number of
    // visible leaves.
    EXPECT_EQ(m.i32(m.rec(mapc::LUMP_MODELS, 1) + 60), 6);
    EXPECT_EQ(m.i32(m.rec(mapc::LUMP_MODELS, 0) + 52), s.visleafs);

    // Every face's edges, mapping and light samples (on the loader's 16-unit
    // grid over its texture extents) lie inside their lumps.
    const int nfaces = m.count(mapc::LUMP_FACES);
    const size_t lightlen = m.len(mapc::LUMP_LIGHTING);
    int lit_faces = 0;
    for (int f = 0; f < nfaces; f++) {
        size_t o = m.rec(mapc::LUMP_FACES, f);
        // In a face record the first surfedge is at byte 4, the edge count at 8, the texinfo at 10
        // and the light offset at 16.
        int first = m.i32(o + 4), n = m.i16(o + 8), ti = m.i16(o + 10), light = m.i32(o + 16);
        ASSERT_GE(n, 3);
        ASSERT_LE(first + n, m.count(mapc::LUMP_SURFEDGES));
        ASSERT_LT(ti, m.count(mapc::LUMP_TEXINFO));
        // The start values lie far outside the room, so the first vertex replaces both bounds.
        float lo[2] = {999999, 999999}, hi[2] = {-99999, -99999};
        size_t t = m.rec(mapc::LUMP_TEXINFO, ti);
        for (int e = 0; e < n; e++) {
            int se = m.i32(m.rec(mapc::LUMP_SURFEDGES, first + e));
            // A negative surfedge means that the edge is walked backwards: -7 is edge 7 starting
            // from its second vertex, which is stored 2 bytes into the edge.
            int edge = se < 0 ? -se : se;
            ASSERT_LT(edge, m.count(mapc::LUMP_EDGES));
            int vert = m.u16(m.rec(mapc::LUMP_EDGES, edge) + (se < 0 ? 2 : 0));
            ASSERT_LT(vert, m.count(mapc::LUMP_VERTICES));
            size_t vo = m.rec(mapc::LUMP_VERTICES, vert);
            for (int a = 0; a < 2; a++) {
                // The texture coordinate is the vertex times the axis plus a shift. Each of the
                // two axes takes 16 bytes, three floats and the shift, hence a * 16.
                float val = m.f32(vo) * m.f32(t + a * 16) + m.f32(vo + 4) * m.f32(t + a * 16 + 4) +
                            m.f32(vo + 8) * m.f32(t + a * 16 + 8) + m.f32(t + a * 16 + 12);
                lo[a] = std::min(lo[a], val);
                hi[a] = std::max(hi[a], val);
            }
        }
        // A negative offset means that the face has no light samples, so there is no range to
        // check.
        if (light < 0) continue;
        lit_faces++;
        size_t samples = 1;
        // Grid points along an axis, both ends counted: a span from 0 to 100 gives ceil(6.25) = 7,
        // minus 0, plus 1, so 8 samples.
        for (int a = 0; a < 2; a++) samples *= size_t(std::ceil(hi[a] / 16) - std::floor(lo[a] / 16)) + 1;
        size_t per = v == 30 ? 3 : 1;
        EXPECT_LE(size_t(light) + samples * per, lightlen) << "face " << f;
    }
    // Without this, a map with no lit face at all would pass the loop above unnoticed.
    EXPECT_GT(lit_faces, 0);
    for (int l = 0; l < m.count(mapc::LUMP_LEAVES); l++) {
        size_t o = m.rec(mapc::LUMP_LEAVES, l);
        // The sum is taken as int, so two large 16-bit values cannot wrap round to a small one.
        EXPECT_LE(m.u16(o + 20) + m.u16(o + 22), m.count(mapc::LUMP_MARKSURFACES));
    }

    // Light: a mono lump and the ".lit" file for 29; RGB samples for 30.
    if (v == 29) {
        // Four bytes of tag and four of version, then three colour bytes for each mono sample in
        // the map.
        ASSERT_EQ(r.lit.size(), 8 + 3 * lightlen);
        EXPECT_EQ(std::string(r.lit.begin(), r.lit.begin() + 4), "YLIT");
        EXPECT_EQ(MapView(r.lit).i32(4), 1);
    } else {
        EXPECT_TRUE(r.lit.empty());
        EXPECT_EQ(lightlen % 3, 0u);
    }

    // Textures: pixels in the map for 29, names only (pixels in the WAD3) for 30.
    size_t tex = m.ofs(mapc::LUMP_TEXTURES);
    int ntex = m.i32(tex);
    ASSERT_EQ(ntex, s.textures);
    std::set<std::string> names;
    for (int i = 0; i < ntex; i++) {
        // The offsets in the texture lump count from the start of the lump, not of the file. A
        // texture's name is at its very start and ends in a zero byte.
        size_t mt = tex + size_t(m.i32(tex + 4 + size_t(i) * 4));
        std::string name(reinterpret_cast<const char*>(&r.bsp[mt]));
        names.insert(name);
        std::uint32_t w = m.u32(mt + 16), h = m.u32(mt + 20);
        // Sides that are multiples of 16 can be halved three times for the smaller levels and stay
        // whole: 16, 8, 4, 2.
        EXPECT_EQ(w % 16, 0u);
        EXPECT_EQ(h % 16, 0u);
        if (name == "sky1") {
            EXPECT_TRUE(w == 256 && h == 128);
        }
        std::uint32_t first = m.u32(mt + 24);
        if (v == 29) {
            // The pixels follow the 40-byte texture header directly: 16 bytes of name, two sizes
            // and four level offsets.
            EXPECT_EQ(first, 40u);
            // The four levels together take 1 + 1/4 + 1/16 + 1/64 = 85/64 of the first one, so a
            // 64 by 64 texture has 4096 * 85 / 64 = 5440 bytes.
            EXPECT_LE(mt + first + size_t(w) * h * 85 / 64, tex + m.len(mapc::LUMP_TEXTURES));
        } else {
            EXPECT_EQ(first, 0u);
        }
    }
    EXPECT_TRUE(names.count("*water1") && names.count("sky1") && names.count("door1"));
    if (v == 30) {
        ASSERT_GE(r.wad3.size(), 12u);
        MapView w(r.wad3);
        EXPECT_EQ(std::string(r.wad3.begin(), r.wad3.begin() + 4), "WAD3");
        ASSERT_EQ(w.i32(4), ntex);
        for (int i = 0; i < ntex; i++) {
            // The entry count is at byte 4 of the WAD3 and the directory's offset at byte 8; each
            // directory entry takes 32 bytes, with the name at byte 16.
            size_t d = w.u32(8) + size_t(i) * 32;
            size_t pos = w.u32(d), size = w.u32(d + 4);
            ASSERT_LE(pos + size, r.wad3.size());
            std::uint32_t tw = w.u32(pos + 16), th = w.u32(pos + 20);
            // Header, four levels, a two-byte field, 256 colours of three bytes and two closing
            // bytes. A 16 by 16 texture has 40 + 340 + 772 = 1152.
            EXPECT_EQ(size, 40 + size_t(tw) * th * 85 / 64 + 2 + 768 + 2);
            // Version 30 finds its pixels by name, so a name in the WAD3 that the map does not use
            // would be of no help.
            EXPECT_TRUE(names.count(std::string(reinterpret_cast<const char*>(&r.wad3[d + 16]))));
        }
    }
}

TEST_P(BoxRoom, PointContentsPerHull) {
    const int v = GetParam();
    mapc::Result r = compile_ok(mapc::box_room_description(), version_options(v));
    ASSERT_TRUE(r.ok);
    MapView m(r.bsp);
    const int E = mapc::CONTENTS_EMPTY, S = mapc::CONTENTS_SOLID, W = mapc::CONTENTS_WATER, K = mapc::CONTENTS_SKY;
    // One expected contents value per hull. Hull 0 tests the bare point, and the clip hulls test
    // brushes grown by a box: 20 units from the pillar is free in hulls 1 and 3 but solid in the
    // wider hull 2. Sky counts as solid in the clip hulls. The door belongs to model 1, so the
    // world is empty where it stands.
    struct Case {
        const char* what;
        int model;
        double p[3];
        int hull[4];
    } cases[] = {
        {"room centre", 0, {0, 0, 128}, {E, E, E, E}},
        {"inside the pillar", 0, {96, 96, 64}, {S, S, S, S}},
        {"in the pool", 0, {-128, -128, 48}, {W, W, W, W}},
        {"in the sky brush", 0, {0, 0, 264}, {K, S, S, S}},
        {"below the floor, outside", 0, {0, 0, -200}, {S, S, S, S}},
        {"beyond a wall, outside", 0, {400, 0, 128}, {S, S, S, S}},
        {"8 units from a wall", 0, {248, 0, 128}, {E, S, S, S}},
        {"20 units beside the pillar", 0, {148, 96, 64}, {E, E, S, E}},
        {"door space in the world", 0, {0, 208, 64}, {E, E, E, E}},
        {"inside the door", 1, {0, 208, 64}, {S, S, S, S}},
        {"beside the door", 1, {0, 180, 64}, {E, E, S, E}},
    };
    for (const Case& c : cases)
        for (int h = 0; h < 4; h++)
            EXPECT_EQ(m.point_contents(c.model, h, c.p), c.hull[h]) << c.what << ", hull " << h << ", version " << v;

    // Standing on the floor: the clip hull's floor lies at the box's depth.
    for (int h = 1; h < 4; h++) {
        mapc::HullBox hb = mapc::hull_box(v, h);
        // The lowest free position has the box's bottom on the floor at z = 0. For a box with mins
        // z of -24, 24.5 is free and 23.5 is solid.
        double above[3] = {0, -128, -hb.mins[2] + 0.5}, below[3] = {0, -128, -hb.mins[2] - 0.5};
        EXPECT_EQ(m.point_contents(0, h, above), E) << "hull " << h;
        EXPECT_EQ(m.point_contents(0, h, below), S) << "hull " << h;
    }
    // In version 29 hull 3 starts at the same node as hull 1; in version 30 it has a tree of its
    // own.
    if (v == 29)
        EXPECT_EQ(m.headnode(0, 3), m.headnode(0, 1));
    else
        EXPECT_NE(m.headnode(0, 3), m.headnode(0, 1));
}

// Runs the BoxRoom tests once for each of the two map versions.
INSTANTIATE_TEST_SUITE_P(Versions, BoxRoom, ::testing::Values(29, 30));

// Box brushes have planes along the axes only, so this covers growing a slanted plane for the clip
// hulls. The top plane's normal (-0.5, 0, 1) is not of unit length, so the compiler must also cope
// with scaling it.
TEST(MapcBrushes, SlopedBrushByPlanesClipsInEveryHull) {
    // A ramp rising along x: its top is the plane z = x / 2 + 32.
    const std::string text = R"({
"classname" "worldspawn"
box -144 -144 -16  144 144 0    floor1
box -144 -144 256  144 144 272  ceil1
box -144 -144 0   -128 144 256  wall1
box  128 -144 0    144 144 256  wall1
box -128 -144 0    128 -128 256 wall1
box -128  128 0    128 144 256  wall1
brush {
plane -1 0 0 64 ramp
plane 1 0 0 64 ramp
plane 0 -1 0 64 ramp
plane 0 1 0 64 ramp
plane 0 0 -1 0 ramp
plane -0.5 0 1 32 ramptop 0 0 0 1 1
}
}
{
"classname" "info_player_start"
"origin" "-100 -100 24"
}
)";
    mapc::Result r = compile_ok(text);
    ASSERT_TRUE(r.ok);
    MapView m(r.bsp);
    const int E = mapc::CONTENTS_EMPTY, S = mapc::CONTENTS_SOLID;
    // The ramp starts at x = -64, where its top is at -32 + 32 = 0. At (0, 0, 40) the height over
    // the slope is 8, which is 8 / 1.118 or about 7 units square to it: free for a point, solid
    // for the boxes. The last point is 12 units beyond the low edge.
    struct Case {
        double p[3];
        int hull[3];
    } cases[] = {
        {{0, 0, 20}, {S, S, S}},      // under the slope
        {{0, 0, 40}, {E, S, S}},      // 7 units above it
        {{0, 0, 100}, {E, E, E}},     // 60 units above it
        {{40, 0, 45}, {S, S, S}},     // under the slope where it is higher
        {{40, 0, 60}, {E, S, S}},     // 7 units above it there
        {{-76, 0, 10}, {E, S, S}},    // just beyond the ramp's low edge
    };
    for (const Case& c : cases)
        for (int h = 0; h < 3; h++)
            EXPECT_EQ(m.point_contents(0, h, c.p), c.hull[h])
                << c.p[0] << " " << c.p[1] << " " << c.p[2] << " hull " << h;
}

TEST(MapcVis, RowsDecodeAndSealedRoomsDoNotSeeEachOther) {
    // Two sealed rooms side by side, each with a player start.
    const std::string two = R"({
"classname" "worldspawn"
box -16 -16 -16  528 272 0  floor1
box -16 -16 128  528 272 144 ceil1
box -16 -16 0  0 272 128  wall1
box 512 -16 0  528 272 128 wall1
box 0 -16 0  512 0 128  wall1
box 0 256 0  512 272 128 wall1
box 240 0 0  272 256 128 wall1
box 96 96 0 144 144 128 pillar
}
{
"classname" "info_player_start"
"origin" "64 64 24"
}
{
"classname" "info_player_deathmatch"
"origin" "400 128 24"
}
)";
    // The same map is compiled with computed visibility and with all_visible, so the one
    // expectation that differs can be written as the loop variable itself.
    for (bool all : {false, true}) {
        mapc::Options o;
        o.all_visible = all;
        mapc::Result r = compile_ok(two, o);
        ASSERT_TRUE(r.ok);
        MapView m(r.bsp);
        int n = r.stats.visleafs;
        ASSERT_GT(n, 2);
        // The hull 0 walk of point_contents again, but giving the leaf's number instead of its
        // contents.
        auto leaf_of = [&](double x, double y, double z) {
            double p[3] = {x, y, z};
            int node = m.headnode(0, 0);
            while (node >= 0) {
                size_t o = m.rec(mapc::LUMP_NODES, node);
                node = m.i16(o + 4 + (m.side(m.i32(o), p) < 0 ? 2 : 0));
            }
            return -1 - node;
        };
        // Leaf 0 is the shared solid leaf and has no bit, so leaf b is at bit b - 1: leaf 9 is the
        // lowest bit of byte 1. The test for an empty row comes first, as a row that failed to
        // decode must not be indexed.
        auto sees = [&](int a, int b) {
            auto row = m.row(a, n);
            EXPECT_EQ(row.size(), size_t(n + 7) / 8);
            return !row.empty() && (row[size_t(b - 1) / 8] >> ((b - 1) % 8) & 1);
        };
        for (int l = 1; l <= n; l++) {
            EXPECT_TRUE(sees(l, l)) << l;
            // Visibility must hold both ways, so each pair is compared in both directions.
            for (int k = 1; k <= n; k++) EXPECT_EQ(sees(l, k), sees(k, l)) << l << " " << k;
        }
        int a = leaf_of(64, 64, 64), b = leaf_of(400, 128, 64);
        // The straight line between the two points crosses the pillar, yet the leaves must see
        // each other: visibility goes from leaf to leaf, and other points of them have a clear
        // line.
        int behind = leaf_of(200, 200, 64);   // other side of the pillar from (64, 64)
        // A point that fell into leaf 0 would make sees() shift by a negative bit number, so both
        // leaves are checked first.
        ASSERT_TRUE(a >= 1 && b >= 1 && a != b);
        EXPECT_EQ(sees(a, b), all) << "across the sealed wall";
        EXPECT_TRUE(sees(a, behind)) << "within one room";
    }
}

TEST(MapcDamage, EachVariantBreaksItsField) {
    mapc::Result r = compile_ok(mapc::box_room_description());
    ASSERT_TRUE(r.ok);
    const MapView good(r.bsp);
    using D = mapc::Damage;
    // The lump matters for FunnyLumpSize and LumpPastEnd; the other kinds have a fixed target and
    // take 0.
    struct Case {
        D kind;
        int lump;
        const char* what;
    } cases[] = {
        {D::WrongVersion, 0, "version"},
        {D::FunnyLumpSize, mapc::LUMP_FACES, "funny faces"},
        {D::FunnyLumpSize, mapc::LUMP_PLANES, "funny planes"},
        {D::LumpPastEnd, mapc::LUMP_MODELS, "models past end"},
        {D::FaceEdgeIndex, 0, "face edge"},
        {D::SurfedgeIndex, 0, "surfedge"},
        {D::NodeChild, 0, "node child"},
        {D::TexinfoIndex, 0, "texinfo"},
        {D::LeafMarksurfaceRange, 0, "leaf marks"},
        {D::CyclicNodes, 0, "cycle"},
    };
    for (const Case& c : cases) {
        Bytes bad = mapc::damage(r.bsp, c.kind, c.lump);
        // Equal sizes are needed for the byte-by-byte comparison that follows.
        ASSERT_EQ(bad.size(), r.bsp.size()) << c.what;
        size_t changed = 0;
        for (size_t i = 0; i < bad.size(); i++) changed += bad[i] != r.bsp[i];
        EXPECT_GE(changed, 1u) << c.what;
        // At most one 32-bit field may differ, so that a loader test fails for the intended
        // reason. Fewer bytes can change too: version 29 to 28 alters just one.
        EXPECT_LE(changed, 4u) << c.what;
        MapView m(bad);
        switch (c.kind) {
        case D::WrongVersion: EXPECT_EQ(m.version(), 28); break;
        case D::FunnyLumpSize: EXPECT_NE(m.len(c.lump) % size_t(mapc::lump_record_size(c.lump)), 0u); break;
        case D::LumpPastEnd:
            EXPECT_GT(m.ofs(c.lump) + m.len(c.lump), bad.size());
            // The length remains a multiple of the 64-byte model record, so the map cannot be
            // refused for an odd lump size instead.
            EXPECT_EQ(m.len(c.lump) % 64, 0u);
            break;
        case D::FaceEdgeIndex:
            // The first surfedge plus the edge count must reach beyond the surfedge lump.
            EXPECT_GT(m.i32(m.rec(mapc::LUMP_FACES, 0) + 4) + m.i16(m.rec(mapc::LUMP_FACES, 0) + 8),
                      m.count(mapc::LUMP_SURFEDGES));
            break;
        case D::SurfedgeIndex:
            EXPECT_GE(m.i32(m.ofs(mapc::LUMP_SURFEDGES)), m.count(mapc::LUMP_EDGES));
            break;
        case D::NodeChild: EXPECT_GE(m.i16(m.ofs(mapc::LUMP_NODES) + 4), m.count(mapc::LUMP_NODES)); break;
        case D::TexinfoIndex: EXPECT_GE(m.i16(m.rec(mapc::LUMP_FACES, 0) + 10), m.count(mapc::LUMP_TEXINFO)); break;
        case D::LeafMarksurfaceRange: {
            // Looks at leaf 1, as leaf 0 is the solid one.
            size_t o = m.rec(mapc::LUMP_LEAVES, 1);
            EXPECT_GT(m.u16(o + 20) + m.u16(o + 22), m.count(mapc::LUMP_MARKSURFACES));
            break;
        }
        case D::CyclicNodes: {
            // Depth-first walk from the root: a node met again on its own path is a cycle.
            int n = m.count(mapc::LUMP_NODES);
            // 0 is not yet visited, 1 is on the path from the root to here, 2 is finished with all
            // below it.
            std::vector<int> state(size_t(n), 0);
            bool cycle = false;
            // A lambda has no name for itself inside its body, so it is handed in as self to allow
            // the recursion.
            auto walk = [&](auto&& self, int node) -> void {
                // Negative children are leaves and end the path; the upper bound keeps a bad child
                // index from reaching outside state.
                if (cycle || node < 0 || node >= n) return;
                if (state[size_t(node)] == 1) {
                    cycle = true;
                    return;
                }
                // Meeting a finished node again means that two paths share it, which is no cycle.
                if (state[size_t(node)] == 2) return;
                state[size_t(node)] = 1;
                size_t o = m.rec(mapc::LUMP_NODES, node);
                self(self, m.i16(o + 4));
                self(self, m.i16(o + 6));
                state[size_t(node)] = 2;
            };
            walk(walk, m.headnode(0, 0));
            EXPECT_TRUE(cycle);
            break;
        }
        }
    }
    // Ten bytes cannot hold a map header, and damage() answers with an empty result.
    EXPECT_TRUE(mapc::damage(Bytes(10, 0), D::WrongVersion).empty());
}

TEST(MapcOptions, EmbeddedPackAndSuppliedTextures) {
    mapc::Options o;
    o.pack = {{"gfx/one.txt", {'o', 'n', 'e'}}, {"sound/two.wav", Bytes(100, 7)}};
    // One texture comes with its pixels, all of value 250, and the other with an empty pixel list
    // and its last member true, which must leave it in the map by name only.
    mapc::TextureSource pillar{"pillar1", 32, 16, Bytes(32 * 16, 250), false};
    mapc::TextureSource wall{"wall1", 64, 64, {}, true};
    o.textures = {pillar, wall};
    mapc::Result r = compile_ok(mapc::box_room_description(), o);
    ASSERT_TRUE(r.ok);
    MapView m(r.bsp);
    // The header is 4 + 15 * 8 = 124 bytes. The pack's own 12 bytes follow, tag, directory offset
    // and directory length, so the first lump can start at 136.
    ASSERT_EQ(std::string(r.bsp.begin() + 124, r.bsp.begin() + 128), "PACK");
    size_t dir = m.u32(128);
    ASSERT_EQ(m.u32(132), 2 * 64u);
    for (int l = 0; l < mapc::LUMP_COUNT; l++) EXPECT_GE(m.ofs(l), 136u);
    for (size_t i = 0; i < 2; i++) {
        size_t e = dir + i * 64;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bsp[e])), o.pack[i].name);
        // A directory entry is 64 bytes, with the data's position at byte 56 and its length at 60.
        // The position counts from the start of the map file.
        size_t pos = m.u32(e + 56), len = m.u32(e + 60);
        ASSERT_EQ(len, o.pack[i].data.size());
        EXPECT_TRUE(std::equal(o.pack[i].data.begin(), o.pack[i].data.end(), r.bsp.begin() + long(pos)));
    }
    size_t tex = m.ofs(mapc::LUMP_TEXTURES);
    bool saw_pillar = false, saw_wall = false;
    for (int i = 0; i < m.i32(tex); i++) {
        size_t mt = tex + size_t(m.i32(tex + 4 + size_t(i) * 4));
        std::string name(reinterpret_cast<const char*>(&r.bsp[mt]));
        if (name == "pillar1") {
            saw_pillar = true;
            EXPECT_EQ(m.u32(mt + 16), 32u);
            EXPECT_EQ(m.u32(mt + 20), 16u);
            EXPECT_EQ(r.bsp[mt + 40], 250);
            // The levels before it hold 32 * 16 = 512, 16 * 8 = 128 and 8 * 4 = 32 pixels, which
            // puts the fourth at 712.
            EXPECT_EQ(m.u32(mt + 36), 40u + 512 + 128 + 32);   // fourth level offset
        }
        if (name == "wall1") {
            saw_wall = true;
            EXPECT_EQ(m.u32(mt + 24), 0u);
        }
    }
    // The checks in the loop run only for textures that were found, so finding both is checked as
    // well.
    EXPECT_TRUE(saw_pillar && saw_wall);
}

// Light styles and headroom: a second light of style 5 in the box room gives the faces it
// reaches a second sample set after the steady one (or its only one in the steady light's
// shadow), faces it does not reach keep style 0 alone,
// and no sample is so bright that the renderer's scaling of a style would clip it.
TEST(MapcLight, StylesGetSampleSetsOfTheirOwnAndLeaveHeadroom) {
    std::string text = mapc::box_room_description();
    // Appended as a further entity after the room's own, which leaves the room's brushes and its
    // steady light as they were.
    text += "{\n\"classname\" \"light\"\n\"origin\" \"200 200 64\"\n\"light\" \"150\"\n\"style\" \"5\"\n}\n";
    for (int v : {29, 30}) {
        mapc::Result r = compile_ok(text, version_options(v));
        MapView m(r.bsp);
        const size_t lightlen = m.len(mapc::LUMP_LIGHTING);
        int both = 0, steady_only = 0;
        for (int f = 0; f < m.count(mapc::LUMP_FACES); f++) {
            size_t o = m.rec(mapc::LUMP_FACES, f);
            if (m.i32(o + 16) < 0) continue;
            // The style bytes start at byte 12 of the face, and 255 marks an unused place. With
            // two styles in the map the third place must stay unused.
            const int s0 = m.b.at(o + 12), s1 = m.b.at(o + 13), s2 = m.b.at(o + 14);
            EXPECT_EQ(s2, 255) << "face " << f;
            // A face lit by both must list style 0 first, then 5. Any other combination is
            // reported with its face number.
            if (s0 == 0 && s1 == 5) both++;
            else if (s0 == 0 && s1 == 255) steady_only++;
            else if (s0 == 5 && s1 == 255) continue;   // in the main light's shadow
            else ADD_FAILURE() << "face " << f << " styles " << s0 << " " << s1;
            EXPECT_LT(size_t(m.i32(o + 16)), lightlen);
        }
        EXPECT_GT(both, 0) << "version " << v;
        EXPECT_GT(steady_only, 0) << "version " << v;
        // The steady style "m" scales by about 2.4 before clipping at 255.
        int brightest = 0;
        // Runs over single bytes, so in version 30 each colour channel is held to the limit
        // separately.
        for (size_t i = 0; i < lightlen; i++) brightest = std::max<int>(brightest, m.b[m.ofs(mapc::LUMP_LIGHTING) + i]);
        // 105 * 2.4 is 252, just below the 255 where clipping starts.
        EXPECT_LE(brightest, 105) << "version " << v;
        EXPECT_GT(brightest, 60) << "version " << v << ": the room is still lit";
    }
}

TEST(MapcErrors, BadDescriptionsAreRefusedWithTheirLine) {
    const std::string start = "{\n\"classname\" \"worldspawn\"\n";
    struct Case {
        std::string text;
        const char* expect;
    } cases[] = {
        {"", "no entity"},
        {"{\n\"classname\" \"light\"\n}\n", "line 1: the first entity must be the worldspawn"},
        {start + "box 0 0 0 64 64 64 wall1\nbogus\n}\n", "line 4: unknown word 'bogus'"},
        {start + "box 64 0 0 0 64 64 wall1\n}\n", "line 3: box minimum"},
        {start + "box 0 0 0 64 64 64\n}\n", "line 4: expected a texture name"},
        {start + "box 0 0 0 64 64 64 a_name_that_is_too_long\n}\n", "line 3: texture name"},
        {start + "brush {\nplane 1 0 0 0 w\nplane -1 0 0 0 w\nplane 0 1 0 0 w\nplane 0 -1 0 0 w\n}\n}\n",
         "line 3: the brush encloses no space"},
        {start + "}\n", "the worldspawn has no brushes"},
        {start + "box -64 -64 -16 64 64 0 floor1\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n",
         "leak"},
        {start + "\"unterminated\n}\n", "line 3: unterminated"},
        {start + "box -64 -64 -16 64 64 0 floor1\n}\n{\n\"classname\" \"light\"\n\"origin\" \"0 0 24\"\n\"style\" \"300\"\n}\n",
         "line 5: style must be a number 0-254"},
    };
    for (const Case& c : cases) {
        mapc::Result r = mapc::compile(c.text);
        EXPECT_FALSE(r.ok) << c.expect;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << "got: " << r.error;
        // A refused description must not leave a partly built map in the result.
        EXPECT_TRUE(r.bsp.empty());
    }
    mapc::Options bad;
    bad.version = 31;
    // Here the description is good and the version alone causes the refusal; 29 and 30 are the
    // versions used in the tests above.
    EXPECT_FALSE(mapc::compile(mapc::box_room_description(), bad).ok);
}

TEST(MapcLarge, BenchmarkMapIsLargeEnough) {
    mapc::Options o;
    // Leaves then see each other even across sealed walls, as the visibility test shows, so
    // visibility hides nothing in this map.
    o.all_visible = true;
    mapc::Result r = compile_ok(mapc::large_map_description(), o);
    ASSERT_TRUE(r.ok);
    // Lower limits, not exact counts, so the description can change as long as the map stays this
    // large.
    EXPECT_GE(r.stats.faces, 20000);
    EXPECT_GE(r.stats.leaves, 10000);
}

} // namespace
