// The map compiler: turns a small text description of a level (entities with
// key/value pairs and convex brushes, see tools/mapc/README.md) into the bytes
// of a map file of version 29 or 30, with its node tree, clip hulls, leaves,
// visibility rows, light samples and textures, plus the ".lit" file (version
// 29) and a WAD3 texture wad (version 30) on request. Everything is built in
// memory; the CLI `mapc` only adds file handling. Needs only the standard
// library; never the engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mapc {

using Bytes = std::vector<std::uint8_t>;

// Lump numbers of the map header.
enum Lump : int {
    LUMP_ENTITIES = 0,
    LUMP_PLANES = 1,
    LUMP_TEXTURES = 2,
    LUMP_VERTICES = 3,
    LUMP_VISIBILITY = 4,
    LUMP_NODES = 5,
    LUMP_TEXINFO = 6,
    LUMP_FACES = 7,
    LUMP_LIGHTING = 8,
    LUMP_CLIPNODES = 9,
    LUMP_LEAVES = 10,
    LUMP_MARKSURFACES = 11,
    LUMP_EDGES = 12,
    LUMP_SURFEDGES = 13,
    LUMP_MODELS = 14,
    LUMP_COUNT = 15
};

// Record sizes in bytes of the fixed-size lumps (0 for byte and text lumps).
int lump_record_size(int lump);

constexpr int kHeaderSize = 4 + LUMP_COUNT * 8;   // 124

// Contents codes of leaves and clip hulls.
enum Contents : int {
    CONTENTS_EMPTY = -1,
    CONTENTS_SOLID = -2,
    CONTENTS_WATER = -3,
    CONTENTS_SLIME = -4,
    CONTENTS_LAVA = -5,
    CONTENTS_SKY = -6
};

// Clip hull boxes (hull 0 is the point hull) per version.
struct HullBox {
    float mins[3];
    float maxs[3];
};
HullBox hull_box(int version, int hull);

// An 8-bit texture given by the caller instead of the generated pattern.
struct TextureSource {
    std::string name;                  // as used in the description, at most 15 characters
    int width = 0;                     // multiple of 16
    int height = 0;                    // multiple of 16
    std::vector<std::uint8_t> pixels;  // width * height palette indices, rows from the top
    // Version 29: write only the mip texture header (first offset 0), so the
    // loader must find the picture elsewhere (an external image).
    bool header_only = false;
};

struct PackFile {
    std::string name;   // relative path with '/', at most 55 characters
    Bytes data;
};

struct Options {
    int version = 29;                     // 29 or 30
    bool all_visible = false;             // every leaf sees every leaf (no visibility computation)
    bool make_wad3 = false;               // version 30: also produce the WAD3 with every texture
    std::vector<PackFile> pack;           // files of an embedded pack; empty: none
    std::vector<TextureSource> textures;  // replace the generated pattern of these names
    // Palette for the WAD3 textures (768 bytes); empty: a built-in ramp palette.
    std::vector<std::uint8_t> palette;
};

// Record counts of the written map, for tests.
struct Stats {
    int planes = 0;
    int vertices = 0;
    int nodes = 0;
    int leaves = 0;       // including leaf 0, the shared solid leaf
    int visleafs = 0;     // leaves of the world that carry a visibility row (leaves 1..visleafs)
    int faces = 0;
    int clipnodes = 0;
    int marksurfaces = 0;
    int edges = 0;
    int surfedges = 0;
    int texinfos = 0;
    int textures = 0;
    int models = 0;       // world plus brush entities
    int lightbytes = 0;
    int visbytes = 0;
};

struct Result {
    bool ok = false;
    std::string error;                 // set when !ok: "line N: ..." for description errors
    std::vector<std::string> warnings;
    Bytes bsp;                         // the map file
    Bytes lit;                         // version 29: the ".lit" file (magic, version 1, RGB per sample)
    Bytes wad3;                        // version 30 with make_wad3: the texture wad
    Stats stats;
    std::string entities;              // the entity text written to the map
};

// Compiles a level description. Never throws for bad descriptions: they give
// ok = false and an error text.
Result compile(std::string_view description, const Options& options = {});

// Deliberately damaged copies of a good map, for the loader's error tests.
enum class Damage {
    WrongVersion,          // version word 28
    FunnyLumpSize,         // the lump's length is cut to a non-multiple of its record size
    LumpPastEnd,           // the lump's length runs past the end of the file
    FaceEdgeIndex,         // face 0's first surface edge lies beyond the surface edge lump
    SurfedgeIndex,         // surface edge 0 names an edge beyond the edge lump
    NodeChild,             // node 0's child 0 names a node beyond the node lump
    TexinfoIndex,          // face 0 names a texture mapping beyond the mapping lump
    LeafMarksurfaceRange,  // leaf 1's mark surface range runs past the mark surface lump
    CyclicNodes            // a node's child points back at the root
};
// `lump` is used by FunnyLumpSize and LumpPastEnd. Returns an empty vector
// when the map is too small for the damage asked for.
Bytes damage(const Bytes& good, Damage kind, int lump = LUMP_PLANES);

// Ready-made descriptions.
// A sealed room, inside (-256..256, -256..256, 0..256), with walls and floor
// 16 thick, a sky brush "sky1" as its ceiling (256..272), a solid pillar at
// (64..128, 64..128, 0..128), a water pool "*water1" at (-192..-64,
// -192..-64, 0..64), a light at (0, 0, 200), a player start at (0, -128, 24)
// and a door (submodel *1) at (-32..32, 200..216, 0..128).
std::string box_room_description();
// A hall with a lattice of cubes x cubes x cubes floating crates, for load
// benchmarks: at the default it has more than 20,000 faces and 10,000 leaves
// (22,410 and 10,801). Values above 17 (32,232 faces, 15,607 leaves) are
// taken as 17, the largest lattice the format's face numbers hold.
// Compile with all_visible (above 3000 leaves visibility is written
// all-visible anyway, with a warning).
std::string large_map_description(int cubes = 15);

// A WAD3 file holding the given textures (with generated pixels for entries
// without pixels), each with the palette (768 bytes, or the built-in one).
Bytes wad3_file(const std::vector<TextureSource>& textures, const std::vector<std::uint8_t>& palette = {});

} // namespace mapc
