// The compile driver and the map writer: runs the stages over the world and
// every brush entity, numbers nodes, leaves, faces, vertices and edges the
// way the loader walks them, and writes every lump as little-endian records
// field by field, with the optional embedded pack, the ".lit" file and the
// WAD3 texture wad.
#include "mapc/mapc_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace mapc {

// Copies the bits through memcpy, since reading a float through an integer pointer would break the
// aliasing rules. The byte order is then left to put_u32().
void put_f32(Bytes& b, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32(b, u);
}

// Bytes per record as write() lays them out, so a field added there must be counted here too. A
// face, for example, is 2 + 2 + 4 + 2 + 2 + 4 styles + 4 = 20. Lumps that are not arrays of fixed
// records give 0.
int lump_record_size(int lump) {
    switch (lump) {
    case LUMP_PLANES: return 20;
    case LUMP_VERTICES: return 12;
    case LUMP_NODES: return 24;
    case LUMP_TEXINFO: return 40;
    case LUMP_FACES: return 20;
    case LUMP_CLIPNODES: return 8;
    case LUMP_LEAVES: return 28;
    case LUMP_MARKSURFACES: return 2;
    case LUMP_EDGES: return 4;
    case LUMP_SURFEDGES: return 4;
    case LUMP_MODELS: return 64;
    default: return 0;
    }
}

HullBox hull_box(int version, int hull) {
    static const HullBox v29[4] = {{{0, 0, 0}, {0, 0, 0}},
                                   {{-16, -16, -24}, {16, 16, 32}},
                                   {{-32, -32, -24}, {32, 32, 64}},
                                   {{-16, -16, -24}, {16, 16, 32}}};
    static const HullBox v30[4] = {{{0, 0, 0}, {0, 0, 0}},
                                   {{-16, -16, -36}, {16, 16, 36}},
                                   {{-32, -32, -32}, {32, 32, 32}},
                                   {{-16, -16, -18}, {16, 16, 18}}};
    // An unknown hull number falls back to hull 0, whose box is a single point.
    if (hull < 0 || hull > 3) hull = 0;
    return version == 30 ? v30[hull] : v29[hull];
}

namespace {

struct ModelOut {
    Tree hull0;
    Tree clip[3];       // hulls 1..3 (v29: hull 3 reuses hull 1)
    Bounds bounds;
    int headnode[4] = {0, 0, 0, 0};
    // Counts within the compiler's faces list at first; number_all() replaces it with the position
    // in output face order.
    int firstface = 0, numfaces = 0;
    // Set for the world only; brush entities keep 0.
    int visleafs = 0;
};

// The result is usable only when ok is true. Empty text, fewer than three numbers, non-finite
// values and magnitudes of 1e6 or more all fail, while text after the third number is ignored.
Vec3 parse_vec(const std::string& s, bool& ok) {
    std::istringstream in(s);
    Vec3 v;
    ok = bool(in >> v.x >> v.y >> v.z) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
         std::fabs(v.x) < 1e6 && std::fabs(v.y) < 1e6 && std::fabs(v.z) < 1e6;
    return v;
}

// Pulls a coordinate onto a whole number when it is less than 0.01 away: 63.996 becomes 64, while
// 63.98 stays as it is.
double snap(double v) {
    double r = std::round(v);
    return std::fabs(v - r) < 0.01 ? r : v;
}

// The conversion drops any fraction towards zero, so callers round in the direction they need
// first.
std::int16_t clamp16(double v) { return std::int16_t(std::clamp(v, -32768.0, 32767.0)); }

void check_limit(size_t count, size_t limit, const char* what) {
    if (count > limit)
        throw CompileError(std::string("too many ") + what + " (" + std::to_string(count) + ", at most " +
                           std::to_string(limit) + ")");
}

// Carries one compile from parsed level to finished bytes. The stages hand their results on
// through the members, and most of them append, so an object is good for a single run(). It keeps
// references only: level, options and result must outlive it.
class Writer {
public:
    Writer(Level& l, const Options& o, Result& r) : level(l), opts(o), res(r) {}

    // The order matters. Lighting needs the faces from compile_models(), vis() needs the world
    // leaves listed by number_all() and fills in their row offsets, and write() reads what all the
    // others left behind.
    void run() {
        version = opts.version;
        if (version != 29 && version != 30) throw CompileError("version must be 29 or 30");
        split_entities();
        compile_models();
        light();
        number_all();
        vis();
        write();
    }

private:
    Level& level;
    const Options& opts;
    Result& res;
    int version = 29;
    std::vector<std::vector<Brush>> model_brushes;
    std::vector<ModelOut> models;
    // Faces of all models in the order they were made. Their indices stay fixed, and output order
    // is kept apart in face_order.
    std::vector<Face> faces;
    // Three bytes per sample. A face's lightofs counts samples, not bytes, so it is multiplied by
    // 3 on reading.
    std::vector<std::uint8_t> light_rgb;
    std::vector<Light> lights;
    // Origins of the entities without brushes; an outside flood that reaches one of them is a
    // leak.
    std::vector<Vec3> probes;

    // Output records.
    struct NodeRec {
        // While the tree is being numbered this is a placeholder; it ends up as the number of a
        // plane in the planes lump.
        int plane;
        int children[2];
        Bounds b;
        int firstface, numfaces;
    };
    struct LeafRec {
        int contents;
        // Offset of the leaf's row in visdata, or -1 when it has none, as for leaf 0 and the
        // leaves of brush entities.
        int visofs;
        Bounds b;
        int firstmark, nummarks;
    };
    struct ClipRec {
        int plane;
        int children[2];
    };
    std::vector<NodeRec> nodes;
    std::vector<LeafRec> leaves;
    std::vector<ClipRec> clipnodes;
    std::vector<int> face_order;   // output face -> faces[] index
    // Holds indices into faces[], not output numbers; write() translates them.
    std::vector<int> marks;
    std::vector<int> world_vis_nodes;   // tree nodes of leaves 1..visleafs
    std::vector<int> world_leaf_number; // tree node -> output leaf
    Bytes visdata;

    // Sorts the entities into three kinds: the first is the world, later ones with brushes become
    // models, and the rest are points that serve as leak probes and perhaps lights.
    void split_entities() {
        model_brushes.emplace_back();
        int next_model = 1;
        for (size_t i = 0; i < level.entities.size(); i++) {
            EntityDesc& e = level.entities[i];
            std::vector<Brush> bs;
            for (const BrushDesc& d : e.brushes) bs.push_back({d.contents, d.sides, d.line});
            if (i == 0) {
                if (bs.empty()) throw CompileError("the worldspawn has no brushes");
                model_brushes[0] = std::move(bs);
            } else if (!bs.empty()) {
                // The number matches the model's index in model_brushes because both grow
                // together: the first brush entity is "*1" and sits at index 1, after the world.
                e.set("model", "*" + std::to_string(next_model++));
                model_brushes.push_back(std::move(bs));
            } else {
                bool ok = false;
                std::string o = e.value("origin");
                Vec3 org = parse_vec(o, ok);
                // A missing origin is allowed and just leaves the entity out of the probes and
                // lights. One that is present but malformed is an error.
                if (!o.empty() && !ok)
                    throw CompileError("line " + std::to_string(e.line) + ": origin must be three numbers");
                if (ok) probes.push_back(org);
                std::string cls = e.value("classname");
                // Matches by prefix, so names such as "light_spot" count as lights too.
                if (ok && cls.compare(0, 5, "light") == 0) {
                    Light l;
                    l.origin = org;
                    std::string v = e.value("light");
                    if (!v.empty()) l.intensity = std::atof(v.c_str());
                    // atof gives 0 for text that is not a number, so such values end up at the
                    // default of 300 together with zero and negative ones.
                    if (!std::isfinite(l.intensity) || l.intensity <= 0) l.intensity = 300;
                    l.intensity = std::min(l.intensity, 1e5);
                    std::string c = e.value("_color");
                    if (!c.empty()) {
                        bool cok = false;
                        Vec3 col = parse_vec(c, cok);
                        if (!cok) throw CompileError("line " + std::to_string(e.line) + ": _color must be three numbers");
                        // One component above 1 marks the whole colour as 0-255: "255 128 0"
                        // becomes about 1, 0.5, 0, while "1 1 1" is already full white.
                        if (col.x > 1 || col.y > 1 || col.z > 1) col = col * (1.0 / 255.0);
                        for (int a = 0; a < 3; a++) col[a] = std::clamp(col[a], 0.0, 1.0);
                        l.color = col;
                    }
                    std::string st = e.value("style");
                    if (!st.empty()) {
                        char* end = nullptr;
                        long n = std::strtol(st.c_str(), &end, 10);
                        // The whole text must be a number, so "3a" fails. 255 is refused because
                        // it marks an unused style slot in a face.
                        if (end == st.c_str() || *end || n < 0 || n > 254)
                            throw CompileError("line " + std::to_string(e.line) + ": style must be a number 0-254");
                        l.style = int(n);
                    }
                    lights.push_back(l);
                }
            }
        }
    }

    // Builds the drawing tree, faces and clip trees of each model. Planes go into one shared set
    // and faces into one shared list, so all models can be numbered together afterwards.
    void compile_models() {
        models.resize(model_brushes.size());
        for (size_t m = 0; m < models.size(); m++) {
            const auto& bs = model_brushes[m];
            ModelOut& mo = models[m];
            bool world = m == 0;
            for (const Brush& b : bs)
                for (auto& w : brush_windings(level.planes, b))
                    for (auto& v : w) mo.bounds.add(v);
            mo.hull0 = build_tree(level.planes, bs, world ? CONTENTS_SOLID : CONTENTS_EMPTY);
            Tree& t = mo.hull0;
            make_portals(t, level.planes);
            if (world) {
                Vec3 at;
                // The flood moves through portals, so they must exist by now. Reaching a probe
                // stops the compile; otherwise fill_outside() can deal with the space outside the
                // level.
                if (flood_outside(t, level.planes, probes, &at)) {
                    std::ostringstream s;
                    s << "leak: the outside reaches the entity at (" << at.x << " " << at.y << " " << at.z
                      << "); the world brushes must seal the level";
                    throw CompileError(s.str());
                }
                fill_outside(t);
            }
            mo.firstface = int(faces.size());
            make_faces(t, level.planes, bs, level, int(m), faces);
            // write() merges vertices only when their coordinates are exactly equal. Snapping
            // removes small rounding differences, so that neighbouring faces can share corners and
            // edges. It runs before lighting, which thus sees the final corners.
            for (size_t f = size_t(mo.firstface); f < faces.size(); f++)
                for (auto& v : faces[f].w) v = Vec3{snap(v.x), snap(v.y), snap(v.z)};
            compute_bounds(t);
            prune_solid(t, t.root);

            // Version 29 has the same box for hulls 1 and 3, so two clip trees are enough and
            // number_all() points hull 3 at the first.
            int hulls = version == 30 ? 3 : 2;
            for (int h = 1; h <= hulls; h++) {
                auto exp = expand_brushes(level.planes, bs, hull_box(version, h));
                Tree& c = mo.clip[h - 1];
                c = build_tree(level.planes, exp, world ? CONTENTS_SOLID : CONTENTS_EMPTY);
                if (world) {
                    make_portals(c, level.planes);
                    // No probes are passed and the result is ignored: leaks were already ruled out
                    // on hull 0.
                    flood_outside(c, level.planes, {}, nullptr);
                    fill_outside(c);
                }
                prune_solid(c, c.root);
                // Only the clip trees drop their portals. Those of the world's hull 0 are still
                // needed by compute_vis().
                c.portals.clear();
            }
        }
    }

    // Faces of every model are lit, but the world's tree is the only one passed in.
    void light() { light_faces(models[0].hull0, level.planes, level, faces, lights, light_rgb); }

    // Hull 0: nodes in pre-order per model; solid leaves all become leaf 0.
    int number_node(Tree& t, int n, bool world) {
        TreeNode& node = t.nodes[n];
        if (node.leaf) {
            // A child that is a leaf is stored as -1 minus its number, so leaf 0 is -1 and leaf 5
            // is -6. Node numbers are never negative, which keeps the two apart.
            if (node.contents == CONTENTS_SOLID) return -1;   // leaf 0
            int li = int(leaves.size());
            LeafRec r{node.contents, -1, node.bounds, int(marks.size()), 0};
            std::vector<int> seen;
            for (int f : node.marks) seen.push_back(f);
            std::sort(seen.begin(), seen.end());
            // A face may be marked more than once in a leaf; sorting first lets unique() drop
            // every repeat.
            seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
            for (int f : seen) marks.push_back(f);
            r.nummarks = int(seen.size());
            leaves.push_back(r);
            // Pushed in step with leaves, and the world is numbered first, so entry i here is
            // output leaf i + 1.
            if (world) world_vis_nodes.push_back(n);
            return -1 - li;
        }
        int ni = int(nodes.size());
        // The node takes its number before its children do, and its faces follow at once, so they
        // form one unbroken range in face_order. Plane and children are filled in after the
        // recursion.
        nodes.push_back({n, {0, 0}, node.bounds, int(face_order.size()), int(node.faces.size())});
        for (int f : node.faces) face_order.push_back(f);
        int c0 = number_node(t, node.children[0], world);
        int c1 = number_node(t, node.children[1], world);
        // Goes through the index and not a reference, because the recursive calls push to nodes
        // and may move its storage.
        nodes[ni].plane = node.plane / 2;
        nodes[ni].children[0] = c0;
        nodes[ni].children[1] = c1;
        return ni;
    }

    // Clip trees have no leaf records: a leaf's contents value, which is negative, is itself
    // stored as the child. As in number_node(), the record is reached by index because recursion
    // can move the vector.
    int number_clip(const Tree& t, int n) {
        const TreeNode& node = t.nodes[n];
        if (node.leaf) return node.contents;
        int ci = int(clipnodes.size());
        clipnodes.push_back({node.plane / 2, {0, 0}});
        int c0 = number_clip(t, node.children[0]);
        int c1 = number_clip(t, node.children[1]);
        clipnodes[ci].children[0] = c0;
        clipnodes[ci].children[1] = c1;
        return ci;
    }

    void number_all() {
        // The shared solid leaf must be in place before any tree is numbered, since number_node()
        // returns -1 for solid without adding a leaf.
        leaves.push_back({CONTENTS_SOLID, -1, Bounds{}, 0, 0});
        for (size_t m = 0; m < models.size(); m++) {
            ModelOut& mo = models[m];
            Tree& t = mo.hull0;
            mo.firstface = int(face_order.size());
            if (t.nodes[t.root].leaf) {
                // The loader walks from a node: give a lone leaf a parent.
                int ni = int(nodes.size());
                // Both children will be the same leaf, so it makes no difference which plane the
                // node names; 0 will do.
                nodes.push_back({0, {0, 0}, mo.bounds, int(face_order.size()), 0});
                int c = number_node(t, t.root, m == 0);
                nodes[ni].children[0] = nodes[ni].children[1] = c;
                mo.headnode[0] = ni;
            } else {
                mo.headnode[0] = number_node(t, t.root, m == 0);
            }
            mo.numfaces = int(face_order.size()) - mo.firstface;
            // Counted right after the world, before other models add their leaves. Leaf 0 is left
            // out.
            if (m == 0) mo.visleafs = int(leaves.size()) - 1;
            int hulls = version == 30 ? 3 : 2;
            for (int h = 1; h <= hulls; h++) {
                const Tree& c = mo.clip[h - 1];
                if (c.nodes[c.root].leaf) {
                    int ci = int(clipnodes.size());
                    int contents = c.nodes[c.root].contents;
                    // A clip tree that is one leaf gets a node as well, with the same contents on
                    // both sides.
                    clipnodes.push_back({0, {contents, contents}});
                    mo.headnode[h] = ci;
                } else {
                    mo.headnode[h] = number_clip(c, c.root);
                }
            }
            if (version == 29) mo.headnode[3] = mo.headnode[1];
        }
        // Child numbers are written as signed 16-bit values with negatives kept for leaves or
        // contents, so 32767 is the highest that fits.
        check_limit(nodes.size(), 32767, "nodes");
        check_limit(leaves.size(), 32767, "leaves");
        check_limit(clipnodes.size(), 32767, "clip nodes");
        check_limit(face_order.size(), 32767, "faces");
        check_limit(marks.size(), 32767, "mark surfaces");   // the loader reads leaf ranges signed
        check_limit(level.planes.planes.size() / 2, 32767, "planes");
        check_limit(level.texinfos.size(), 32767, "texture mappings");
    }

    // Compresses one row per world leaf and stores equal rows once. Two leaves that see exactly
    // the same set get the same offset.
    void vis() {
        int n = models[0].visleafs;
        auto rows = compute_vis(models[0].hull0, level.planes, world_vis_nodes, opts.all_visible, res.warnings);
        std::map<std::string, int> seen;
        for (int i = 0; i < n; i++) {
            auto packed = compress_row(rows[size_t(i)]);
            // A std::string can hold zero bytes, so the packed row serves as a map key unchanged.
            std::string key(packed.begin(), packed.end());
            auto it = seen.find(key);
            int ofs;
            if (it != seen.end()) {
                ofs = it->second;
            } else {
                ofs = int(visdata.size());
                visdata.insert(visdata.end(), packed.begin(), packed.end());
                seen[key] = ofs;
            }
            // Row i belongs to leaf i + 1, since leaf 0 is the solid one.
            leaves[size_t(i) + 1].visofs = ofs;
        }
    }

    static void put_bounds16(Bytes& b, const Bounds& bb) {
        Bounds x = bb;
        // Bounds that never received a point have no usable corners, so they are written as a zero
        // box.
        if (x.empty()) x.mins = x.maxs = Vec3{0, 0, 0};
        // Rounds outwards so that the integer box still holds the real one: -16.5 to 16.5 becomes
        // -17 to 17.
        for (int a = 0; a < 3; a++) put_i16(b, clamp16(std::floor(x.mins[a])));
        for (int a = 0; a < 3; a++) put_i16(b, clamp16(std::ceil(x.maxs[a])));
    }

    std::string entity_text() {
        std::string s;
        for (const EntityDesc& e : level.entities) {
            s += "{\n";
            for (auto& kv : e.keys) s += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
            s += "}\n";
        }
        return s;
    }

    void write() {
        Bytes lumps[LUMP_COUNT];
        Stats& st = res.stats;

        std::string ents = entity_text();
        res.entities = ents;
        lumps[LUMP_ENTITIES].assign(ents.begin(), ents.end());
        // The lump ends with a zero byte, which the text in res.entities does not have.
        lumps[LUMP_ENTITIES].push_back(0);

        // Planes are kept in pairs, 2k and 2k + 1, and only the even one is written, as plane k.
        // Hence every plane reference in the output is halved.
        for (size_t i = 0; i < level.planes.planes.size(); i += 2) {
            const Plane& p = level.planes.planes[i];
            Bytes& b = lumps[LUMP_PLANES];
            put_f32(b, float(p.normal.x));
            put_f32(b, float(p.normal.y));
            put_f32(b, float(p.normal.z));
            put_f32(b, float(p.dist));
            put_i32(b, p.type);
        }
        st.planes = int(level.planes.planes.size() / 2);

        // Textures.
        {
            Bytes& b = lumps[LUMP_TEXTURES];
            int count = int(level.textures.size());
            put_i32(b, count);
            size_t table = b.size();
            for (int i = 0; i < count; i++) put_i32(b, 0);
            std::vector<TextureSource> wad;
            for (int i = 0; i < count; i++) {
                const std::string& name = level.textures[size_t(i)];
                const TextureSource* src = nullptr;
                MipPicture pic = texture_picture(name, opts, &src);
                while (b.size() % 4) b.push_back(0);
                // Offsets count from the start of the lump. The table was filled with zeros first
                // because each record's place is known only once the ones before it are written.
                set_u32(b, table + size_t(i) * 4, std::uint32_t(b.size()));
                // Version 30 records are headers alone, with the pixels going to the WAD3 file.
                // Version 29 embeds them unless the supplied texture is header_only.
                bool pixels = version == 29 && !(src && src->header_only);
                Bytes mt = mip_texture(name, pic, pixels, nullptr);
                b.insert(b.end(), mt.begin(), mt.end());
                // Generated pixels are passed on as well, so wad3_file() stores the very picture
                // made here.
                if (version == 30) wad.push_back({name, pic.width, pic.height, pic.pixels, false});
            }
            st.textures = count;
            if (version == 30 && opts.make_wad3) res.wad3 = wad3_file(wad, opts.palette);
        }

        // Vertices, edges and surface edges, in output face order.
        std::map<std::tuple<float, float, float>, int> vindex;
        std::vector<Vec3> verts;
        std::map<std::pair<int, int>, int> edge_of;   // (a, b) -> edge number, first used a->b
        // Edge 0 is a dummy. A surface edge shows its direction by its sign, and 0 has no
        // negative.
        std::vector<std::pair<int, int>> edges{{0, 0}};
        // Runs parallel to edges. An edge may be walked backwards by one face only, which keeps it
        // to two faces at most.
        std::vector<bool> reversed_used{false};
        std::vector<int> surfedges;
        struct FaceRec {
            int firstedge, numedges;
        };
        std::vector<FaceRec> frecs;
        for (int fi : face_order) {
            Face& f = faces[size_t(fi)];
            std::vector<Vec3> w = f.w;
            // Clockwise seen from the front.
            Vec3 n = level.planes[f.plane].normal;
            Vec3 c{0, 0, 0};
            // Summing the cross products over a fan gives a vector along the face normal whatever
            // corner comes first, even if some corners lie on one line. Its direction against the
            // plane normal tells the winding.
            for (size_t i = 2; i < w.size(); i++) c = c + cross(w[i - 1] - w[0], w[i] - w[0]);
            if (dot(c, n) > 0) std::reverse(w.begin(), w.end());
            std::vector<int> vi;
            for (auto& v : w) {
                // Keys are floats because that is what gets written: corners that differ only
                // beyond float precision become one vertex.
                auto key = std::make_tuple(float(v.x), float(v.y), float(v.z));
                auto it = vindex.find(key);
                int idx;
                if (it == vindex.end()) {
                    idx = int(verts.size());
                    verts.push_back(v);
                    vindex[key] = idx;
                } else {
                    idx = it->second;
                }
                // Merging can make neighbouring corners the same vertex. The repeat is dropped
                // here, and at the wrap-around below, so that no edge has zero length.
                if (vi.empty() || vi.back() != idx) vi.push_back(idx);
            }
            while (vi.size() > 1 && vi.front() == vi.back()) vi.pop_back();
            FaceRec r{int(surfedges.size()), 0};
            for (size_t i = 0; i < vi.size(); i++) {
                int a = vi[i], bb = vi[(i + 1) % vi.size()];
                // If one face walks 5 to 6 as edge 3, a neighbour walking 6 to 5 stores -3. A
                // third face on the same stretch finds the edge taken and gets a new one.
                auto rev = edge_of.find({bb, a});
                if (rev != edge_of.end() && !reversed_used[size_t(rev->second)]) {
                    reversed_used[size_t(rev->second)] = true;
                    surfedges.push_back(-rev->second);
                } else {
                    int e = int(edges.size());
                    edges.push_back({a, bb});
                    reversed_used.push_back(false);
                    edge_of[{a, bb}] = e;
                    surfedges.push_back(e);
                }
            }
            r.numedges = int(vi.size());
            frecs.push_back(r);
        }
        // Edges store vertex numbers as unsigned 16-bit values.
        check_limit(verts.size(), 65535, "vertices");
        for (auto& v : verts) {
            put_f32(lumps[LUMP_VERTICES], float(v.x));
            put_f32(lumps[LUMP_VERTICES], float(v.y));
            put_f32(lumps[LUMP_VERTICES], float(v.z));
        }
        for (auto& e : edges) {
            put_u16(lumps[LUMP_EDGES], std::uint16_t(e.first));
            put_u16(lumps[LUMP_EDGES], std::uint16_t(e.second));
        }
        for (int s : surfedges) put_i32(lumps[LUMP_SURFEDGES], s);
        st.vertices = int(verts.size());
        st.edges = int(edges.size());
        st.surfedges = int(surfedges.size());

        for (auto& n : nodes) {
            Bytes& b = lumps[LUMP_NODES];
            put_i32(b, n.plane);
            put_i16(b, std::int16_t(n.children[0]));
            put_i16(b, std::int16_t(n.children[1]));
            put_bounds16(b, n.b);
            put_u16(b, std::uint16_t(n.firstface));
            put_u16(b, std::uint16_t(n.numfaces));
        }
        st.nodes = int(nodes.size());

        for (auto& t : level.texinfos) {
            Bytes& b = lumps[LUMP_TEXINFO];
            for (int a = 0; a < 2; a++)
                for (int k = 0; k < 4; k++) put_f32(b, float(t.vecs[a][k]));
            put_i32(b, t.miptex);
            put_i32(b, t.flags);
        }
        st.texinfos = int(level.texinfos.size());

        // Faces and their light.
        Bytes& lightlump = lumps[LUMP_LIGHTING];
        for (size_t i = 0; i < face_order.size(); i++) {
            const Face& f = faces[size_t(face_order[i])];
            Bytes& b = lumps[LUMP_FACES];
            put_i16(b, std::int16_t(f.plane / 2));
            // The low bit of the plane index is the side: index 7 is written as plane 3, side 1.
            put_i16(b, std::int16_t(f.plane & 1));
            put_i32(b, frecs[i].firstedge);
            put_i16(b, std::int16_t(frecs[i].numedges));
            put_i16(b, std::int16_t(f.texinfo));
            bool lit = f.lightofs >= 0;
            // 255 marks an empty style slot, so an unlit face has four of them as well as the
            // offset -1.
            for (int k = 0; k < 4; k++) b.push_back(lit ? f.styles[k] : 255);
            if (!lit) {
                put_i32(b, -1);
                continue;
            }
            // Samples are re-laid in output order so that faces read them in turn.
            size_t slots = 0;
            while (slots < 4 && f.styles[slots] != 255) slots++;
            // Each used style has a full grid of samples, one after the other: 5 by 4 samples with
            // 2 styles make 40.
            size_t count = size_t(f.samples_s) * size_t(f.samples_t) * slots;
            size_t sample0 = version == 30 ? lightlump.size() / 3 : lightlump.size();
            // The offset is in bytes. Version 30 holds three bytes per sample and version 29 one.
            put_i32(b, std::int32_t(version == 30 ? sample0 * 3 : sample0));
            for (size_t s = 0; s < count; s++) {
                const std::uint8_t* rgb = &light_rgb[(size_t(f.lightofs) + s) * 3];
                if (version == 30) {
                    lightlump.insert(lightlump.end(), rgb, rgb + 3);
                } else {
                    // Adding 1 before dividing rounds the average to the nearest value: 10, 11, 11
                    // gives 11 and 10, 10, 11 gives 10. The colour goes to res.lit in the same
                    // order, so sample n of the lump has its colour at 3n.
                    lightlump.push_back(std::uint8_t((rgb[0] + rgb[1] + rgb[2] + 1) / 3));
                    res.lit.insert(res.lit.end(), rgb, rgb + 3);
                }
            }
        }
        // The 8-byte header is put in front only now, because res.lit collected bare samples until
        // here. Version 30 adds none, so it gets no ".lit" data.
        if (!res.lit.empty()) {
            Bytes lit{'Y', 'L', 'I', 'T'};
            put_i32(lit, 1);
            lit.insert(lit.end(), res.lit.begin(), res.lit.end());
            res.lit = std::move(lit);
        }
        st.faces = int(face_order.size());
        st.lightbytes = int(lightlump.size());

        for (auto& c : clipnodes) {
            Bytes& b = lumps[LUMP_CLIPNODES];
            put_i32(b, c.plane);
            put_i16(b, std::int16_t(c.children[0]));
            put_i16(b, std::int16_t(c.children[1]));
        }
        st.clipnodes = int(clipnodes.size());

        // Mark surfaces name output faces.
        std::vector<int> out_of(faces.size(), -1);
        for (size_t i = 0; i < face_order.size(); i++) out_of[size_t(face_order[i])] = int(i);
        // out_of is face_order turned round, giving the output number for a faces[] index. It
        // starts at -1 for faces that no node took up.
        for (int m : marks) put_i16(lumps[LUMP_MARKSURFACES], std::int16_t(out_of[size_t(m)]));
        st.marksurfaces = int(marks.size());

        for (auto& l : leaves) {
            Bytes& b = lumps[LUMP_LEAVES];
            put_i32(b, l.contents);
            put_i32(b, l.visofs);
            put_bounds16(b, l.b);
            put_u16(b, std::uint16_t(l.firstmark));
            put_u16(b, std::uint16_t(l.nummarks));
            // Four ambient sound levels, written as silence.
            for (int i = 0; i < 4; i++) b.push_back(0);
        }
        st.leaves = int(leaves.size());
        st.visleafs = models[0].visleafs;

        lumps[LUMP_VISIBILITY] = visdata;
        st.visbytes = int(visdata.size());

        for (auto& mo : models) {
            Bytes& b = lumps[LUMP_MODELS];
            Bounds bb = mo.bounds;
            for (int a = 0; a < 3; a++) put_f32(b, float(bb.mins[a]));
            for (int a = 0; a < 3; a++) put_f32(b, float(bb.maxs[a]));
            // The model's origin, written as zero.
            for (int a = 0; a < 3; a++) put_f32(b, 0.f);
            for (int h = 0; h < 4; h++) put_i32(b, mo.headnode[h]);
            put_i32(b, mo.visleafs);
            put_i32(b, mo.firstface);
            put_i32(b, mo.numfaces);
        }
        st.models = int(models.size());

        // Header, optional pack header, lumps, pack data and directory.
        Bytes& out = res.bsp;
        // Space for the header is reserved up front and its fields are patched as the lumps find
        // their places.
        out.assign(size_t(kHeaderSize), 0);
        set_u32(out, 0, std::uint32_t(version));
        size_t pack_header = 0;
        if (!opts.pack.empty()) {
            // The pack header comes straight after the map header, ahead of the lumps. Its
            // directory offset and size are not known yet and are set once the pack data is
            // written.
            pack_header = out.size();
            for (char c : {'P', 'A', 'C', 'K'}) out.push_back(std::uint8_t(c));
            put_u32(out, 0);
            put_u32(out, 0);
        }
        for (int l = 0; l < LUMP_COUNT; l++) {
            while (out.size() % 4) out.push_back(0);
            // Directory entries take 8 bytes each from byte 4 on, so lump 2 has its offset at byte
            // 20 and its size at byte 24. Padding between lumps is not part of the size.
            set_u32(out, 4 + size_t(l) * 8, std::uint32_t(out.size()));
            set_u32(out, 8 + size_t(l) * 8, std::uint32_t(lumps[l].size()));
            out.insert(out.end(), lumps[l].begin(), lumps[l].end());
        }
        if (!opts.pack.empty()) {
            std::vector<std::uint32_t> pos;
            for (const PackFile& f : opts.pack) {
                // The directory gives a name 56 bytes; a limit of 55 leaves room for the
                // terminating zero.
                if (f.name.empty() || f.name.size() > 55)
                    throw CompileError("pack file name '" + f.name + "' must have 1 to 55 characters");
                while (out.size() % 4) out.push_back(0);
                pos.push_back(std::uint32_t(out.size()));
                out.insert(out.end(), f.data.begin(), f.data.end());
            }
            while (out.size() % 4) out.push_back(0);
            set_u32(out, pack_header + 4, std::uint32_t(out.size()));
            // Each entry is 56 name bytes, an offset and a size: 64 bytes.
            set_u32(out, pack_header + 8, std::uint32_t(opts.pack.size() * 64));
            for (size_t i = 0; i < opts.pack.size(); i++) {
                const PackFile& f = opts.pack[i];
                for (size_t c = 0; c < 56; c++) out.push_back(c < f.name.size() ? std::uint8_t(f.name[c]) : 0);
                // Counts from the start of the whole file, not from the pack header.
                put_u32(out, pos[i]);
                put_u32(out, std::uint32_t(f.data.size()));
            }
        }
    }
};

} // namespace

// Reports failure through the result: ok stays unset and error holds the message. Exceptions other
// than the two caught here pass on to the caller.
Result compile(std::string_view description, const Options& options) {
    Result res;
    try {
        Level level;
        parse_description(description, level);
        Writer w(level, options, res);
        w.run();
        res.ok = true;
    } catch (const CompileError& e) {
        // The writer fills res as it goes, so a failure can leave half-made output in it. Starting
        // afresh drops that, along with any warnings gathered so far.
        res = Result{};
        res.error = e.what();
    } catch (const std::bad_alloc&) {
        res = Result{};
        res.error = "out of memory";
    }
    return res;
}

} // namespace mapc
