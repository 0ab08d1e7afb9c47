// Shared records of the map compiler's stages: parsing, brush partitioning,
// portals and faces, clip hulls, visibility, light, textures and writing.
// Internal to mapc_lib; geometry is kept in doubles until it is written.
#pragma once

#include "mapc/mapc.h"

#include <cmath>
#include <map>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace mapc {

// Description and compile errors travel as exceptions inside the library;
// compile() turns them into Result::error.
struct CompileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : a;
}

struct Bounds {
    Vec3 mins{1e30, 1e30, 1e30};
    Vec3 maxs{-1e30, -1e30, -1e30};
    void add(Vec3 p) {
        for (int i = 0; i < 3; i++) {
            if (p[i] < mins[i]) mins[i] = p[i];
            if (p[i] > maxs[i]) maxs[i] = p[i];
        }
    }
    void add(const Bounds& b) {
        if (b.empty()) return;
        add(b.mins);
        add(b.maxs);
    }
    bool empty() const { return mins.x > maxs.x; }
};

using Winding = std::vector<Vec3>;

constexpr double kClipEpsilon = 0.01;   // points this close to a plane lie on it
constexpr double kSplitEpsilon = 0.1;   // a brush is split only when it crosses by more
constexpr double kWorldRange = 65536.0; // half size of a base winding

struct Plane {
    Vec3 normal;
    double dist = 0;
    int type = 0;   // 0..2 axial, 3..5 non-axial by dominant axis
};

// Planes are kept in pairs: 2k is canonical (what the map stores as plane k),
// 2k+1 is the same plane facing the other way. An oriented plane number p
// therefore names canonical plane p / 2, flipped when p is odd.
struct PlaneSet {
    std::vector<Plane> planes;
    std::map<std::tuple<long long, long long, long long, long long>, int> lookup;
    int find(Vec3 normal, double dist);   // oriented plane number
    const Plane& operator[](int p) const { return planes[p]; }
};

Winding base_winding(const Plane& p);
// Keeps the part of w in front of (keep_front) or behind the plane.
Winding clip_winding(const Winding& w, const Plane& p, bool keep_front, double eps = kClipEpsilon);
void split_winding(const Winding& w, const Plane& p, Winding& front, Winding& back, double eps = kClipEpsilon);
double winding_area(const Winding& w);
Vec3 winding_center(const Winding& w);

// A texture mapping as the map stores it.
struct TexInfo {
    double vecs[2][4] = {};
    int miptex = 0;
    int flags = 0;
};

// ---------------------------------------------------------------- description
struct SideDesc {
    int plane = 0;       // oriented, normal pointing out of the brush
    int texinfo = -1;
};
struct BrushDesc {
    int contents = CONTENTS_SOLID;
    std::vector<SideDesc> sides;
    int line = 0;
};
struct EntityDesc {
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<BrushDesc> brushes;
    int line = 0;
    std::string value(const std::string& key) const;
    void set(const std::string& key, const std::string& v);
};

struct Level {
    PlaneSet planes;
    std::vector<TexInfo> texinfos;
    std::vector<std::string> textures;   // mip texture names in order of first use
    std::vector<EntityDesc> entities;    // entity 0 is worldspawn
    int texture_index(const std::string& name);
    int texinfo_for(const std::string& tex, Vec3 normal, double shift_s, double shift_t,
                    double rotate, double scale_s, double scale_t);
};

void parse_description(std::string_view text, Level& level);
int contents_for_texture(const std::string& name);

// ---------------------------------------------------------------- partition tree
struct Brush {
    int contents = CONTENTS_SOLID;
    std::vector<SideDesc> sides;
    int line = 0;
};

struct TreeNode {
    bool leaf = false;
    int plane = -1;              // canonical (even) plane number for nodes
    int children[2] = {-1, -1};  // front, back
    int contents = 0;            // leaves
    std::vector<int> brushes;    // leaves: brushes that fill it
    std::vector<int> portals;
    bool outside = false;        // leaf reached from the outside
    std::vector<int> faces;      // nodes: faces on this node's plane
    std::vector<int> marks;      // leaves: faces seen from this leaf
    Bounds bounds;
    int out = 0;                 // number in the written map (node index or leaf index)
};

struct Portal {
    int plane = 0;               // oriented; nodes[0] lies in front
    int nodes[2] = {-1, -1};
    int onnode = -1;             // node whose plane made it; -1 for the outer box
    Winding w;
    bool alive = true;
};

struct Tree {
    std::vector<TreeNode> nodes;
    std::vector<Portal> portals;
    int root = 0;
    int outside = -1;            // the leaf beyond the outer box
    Bounds box;                  // the outer box
};

// Builds the partition of the brushes; the outside leaf takes outside_contents.
Tree build_tree(PlaneSet& planes, const std::vector<Brush>& brushes, int outside_contents);
// The brush's face windings (empty for planes that do not bound it).
std::vector<Winding> brush_windings(const PlaneSet& planes, const Brush& b);
void make_portals(Tree& tree, PlaneSet& planes);
// Marks leaves reachable from the outside through non-solid leaves; returns
// whether a point of `probes` lies in such a leaf (a leak).
bool flood_outside(Tree& tree, const PlaneSet& planes, const std::vector<Vec3>& probes, Vec3* leak_at);
int leaf_at(const Tree& tree, const PlaneSet& planes, Vec3 p);
void fill_outside(Tree& tree);
// Collapses nodes whose children are both solid leaves.
void prune_solid(Tree& tree, int node);
void compute_bounds(Tree& tree);
// True when the segment a-b crosses a solid (or sky) leaf.
bool segment_blocked(const Tree& tree, const PlaneSet& planes, Vec3 a, Vec3 b);

// Brushes expanded by a hull's box; liquids stay as they are, sky becomes solid.
std::vector<Brush> expand_brushes(PlaneSet& planes, const std::vector<Brush>& brushes, const HullBox& box);

// ---------------------------------------------------------------- faces
struct Face {
    int plane = 0;               // oriented: the side the face is seen from
    int texinfo = 0;
    Winding w;
    int node = -1;
    int model = 0;
    int lightofs = -1;           // sample index into the light samples
    int samples_s = 0, samples_t = 0;
    // Light styles of the face's sample sets, 255 for an unused slot; the sets follow one
    // another from lightofs, samples_s x samples_t samples each.
    std::uint8_t styles[4] = {255, 255, 255, 255};
    int texmins[2] = {0, 0};
};

// Faces on the portals between leaves of different contents.
void make_faces(Tree& tree, const PlaneSet& planes, const std::vector<Brush>& brushes, Level& level,
                int model, std::vector<Face>& faces);

// ---------------------------------------------------------------- light
struct Light {
    Vec3 origin;
    double intensity = 300;
    Vec3 color{1, 1, 1};
    int style = 0;               // the light style that scales it while the level runs (0-254)
};
// Fills each lit face's samples; rgb gets 3 bytes per sample.
void light_faces(const Tree& world, const PlaneSet& planes, const Level& level, std::vector<Face>& faces,
                 const std::vector<Light>& lights, std::vector<std::uint8_t>& rgb);
bool face_is_special(const Level& level, const Face& f);
void face_extents(const Level& level, const Face& f, int mins[2], int extents[2]);

// ---------------------------------------------------------------- visibility
// One uncompressed row per visible leaf (leaves numbered 1..n in `order`).
std::vector<std::vector<std::uint8_t>> compute_vis(const Tree& world, const PlaneSet& planes,
                                                   const std::vector<int>& order, bool all_visible,
                                                   std::vector<std::string>& warnings);
std::vector<std::uint8_t> compress_row(const std::vector<std::uint8_t>& row);

// ---------------------------------------------------------------- textures
struct MipPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};
MipPicture texture_picture(const std::string& name, const Options& options, const TextureSource** source);
const std::vector<std::uint8_t>& builtin_palette();
// One mip texture record: header, and the four levels when pixels is set.
Bytes mip_texture(const std::string& name, const MipPicture& pic, bool with_pixels,
                  const std::vector<std::uint8_t>* own_palette);

// ---------------------------------------------------------------- little-endian output
inline void put_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }
inline void put_u16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void put_i16(Bytes& b, std::int16_t v) { put_u16(b, std::uint16_t(v)); }
inline void put_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void put_i32(Bytes& b, std::int32_t v) { put_u32(b, std::uint32_t(v)); }
void put_f32(Bytes& b, float v);
inline void set_u32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = std::uint8_t(v >> (8 * i));
}
inline std::uint32_t get_u32(const Bytes& b, std::size_t off) {
    return std::uint32_t(b[off]) | std::uint32_t(b[off + 1]) << 8 | std::uint32_t(b[off + 2]) << 16 |
           std::uint32_t(b[off + 3]) << 24;
}

} // namespace mapc
