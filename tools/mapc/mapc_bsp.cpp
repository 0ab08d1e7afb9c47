// Space partition of a set of convex brushes: splitting planes are taken from
// the brush faces until every leaf is either outside all brushes or wholly
// inside some of them. Then the portals between leaves (for the outside flood,
// the faces and the visibility samples), the faces on those portals, clip
// hull brushes (expanded by a box) and a segment test against the tree.
#include "mapc/mapc_internal.h"

#include <algorithm>
#include <deque>

namespace mapc {

namespace {

// Builder cuts brush fragments by node planes and appends the nodes to one array, where indices
// serve as links. make_portals must follow build_tree, because flood_outside, compute_bounds and
// make_faces all read the portals. Running fill_outside before make_faces turns the flooded leaves
// solid, so the outer skin of a sealed level gets no faces. prune_solid belongs after
// compute_bounds and make_faces. Planes come in pairs whose indices differ in the lowest bit and
// which face opposite ways; nodes store the even one, and brush sides face outward.
constexpr double kBoxMargin = 32;
constexpr double kSubdivide = 240;   // texels: keeps lightmaps small

// Where brushes overlap in one leaf, the highest rank decides its contents: a leaf inside both a
// water and a solid brush is solid. Codes not listed, empty included, rank 0.
int contents_priority(int c) {
    switch (c) {
    case CONTENTS_SOLID: return 5;
    case CONTENTS_SKY: return 4;
    case CONTENTS_LAVA: return 3;
    case CONTENTS_SLIME: return 2;
    case CONTENTS_WATER: return 1;
    default: return 0;
    }
}

// Liquids let the outside flood and the segment test through, and expand_brushes leaves them at
// their size.
bool is_liquid(int c) { return c == CONTENTS_WATER || c == CONTENTS_SLIME || c == CONTENTS_LAVA; }
// Sky counts as opaque like solid: it seals the level against the flood, blocks segments, and no
// face is seen from within it.
bool is_opaque(int c) { return c == CONTENTS_SOLID || c == CONTENTS_SKY; }

// One face of a fragment: its outward plane and the polygon on it. Once tested is set, the plane
// is already a node plane above this fragment and choose no longer offers it.
struct FSide {
    int plane;
    Winding w;
    bool tested;
};

// The part of one brush that lies in the region of the current node. The brush index leads back to
// the list given to build_tree, and b has to be refreshed through frag_bounds whenever the sides
// change.
struct Frag {
    int brush;
    int contents;
    std::vector<FSide> sides;
    Bounds b;
};

void frag_bounds(Frag& f) {
    f.b = Bounds{};
    for (auto& s : f.sides)
        for (auto& p : s.w) f.b.add(p);
}

enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_BOTH = 2 };

// Tells on which side of a plane a fragment lies. Reaching across by less than kSplitEpsilon does
// not count as crossing, so a brush whose face lies in the plane stays whole.
int frag_side(const Frag& f, const Plane& p) {
    // Quick test by the box for axial planes.
    if (p.type < 3) {
        int a = p.type;
        double sign = p.normal[a];
        // With a normal of -1 the range is mirrored: a box from 10 to 20 has distances from -20 to
        // -10, so the negated maximum becomes the low end.
        double lo = sign > 0 ? f.b.mins[a] : -f.b.maxs[a];
        double hi = sign > 0 ? f.b.maxs[a] : -f.b.mins[a];
        if (lo - p.dist > -kSplitEpsilon) return SIDE_FRONT;
        if (hi - p.dist < kSplitEpsilon) return SIDE_BACK;
        return SIDE_BOTH;
    }
    double dmin = 1e30, dmax = -1e30;
    for (auto& s : f.sides)
        for (auto& v : s.w) {
            double d = dot(v, p.normal) - p.dist;
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
        }
    if (dmin > -kSplitEpsilon) return SIDE_FRONT;
    if (dmax < kSplitEpsilon) return SIDE_BACK;
    return SIDE_BOTH;
}

// Builds the nodes recursively. It keeps references to the plane set and the tree, so both must
// outlive it.
class Builder {
public:
    Builder(PlaneSet& p, Tree& t) : planes(p), tree(t) {}

    // Appends the node for one region with everything below it and returns its index. The
    // fragments are consumed. An empty list gives an empty leaf.
    int build(std::vector<Frag> frags) {
        // A solid brush that already fills the region decides it: nothing
        // inside needs splitting (this keeps overlapping brushes cheap).
        bool filled = false;
        for (auto& f : frags) {
            if (f.contents != CONTENTS_SOLID) continue;
            bool all = true;
            for (auto& s : f.sides)
                if (!s.tested) {
                    all = false;
                    break;
                }
            // With all sides tested, the fragment is bounded only by planes of nodes above, so it
            // covers the whole region.
            if (all) {
                filled = true;
                break;
            }
        }
        int plane = filled ? -1 : choose(frags);
        // The node is addressed by index from here on, because the recursive calls append to the
        // vector and can move its elements.
        int index = int(tree.nodes.size());
        tree.nodes.emplace_back();
        if (plane < 0) {
            TreeNode& n = tree.nodes[index];
            n.leaf = true;
            n.contents = CONTENTS_EMPTY;
            int best = -1;
            for (auto& f : frags) {
                // All brushes covering the leaf are kept, not just the one that decides the
                // contents; make_faces searches them for a texture.
                n.brushes.push_back(f.brush);
                if (contents_priority(f.contents) > best) {
                    best = contents_priority(f.contents);
                    n.contents = f.contents;
                }
            }
            return index;
        }
        std::vector<Frag> front, back;
        const Plane& p = planes[plane];
        for (auto& f : frags) {
            int s = frag_side(f, p);
            if (s == SIDE_BOTH) {
                split(f, plane, front, back);
                continue;
            }
            // Clearing the low bit matches sides facing either way: planes 6 and 7 both count as
            // node plane 6. Unmarked, the same plane would be offered again further down.
            for (auto& side : f.sides)
                if ((side.plane & ~1) == plane) side.tested = true;
            (s == SIDE_FRONT ? front : back).push_back(std::move(f));
        }
        // Releases this level's list before going deeper, so memory does not pile up along the
        // recursion.
        frags.clear();
        frags.shrink_to_fit();
        tree.nodes[index].plane = plane;
        int c0 = build(std::move(front));
        int c1 = build(std::move(back));
        tree.nodes[index].children[0] = c0;
        tree.nodes[index].children[1] = c1;
        return index;
    }

private:
    PlaneSet& planes;
    Tree& tree;

    // Picks the next node plane from the untested sides, or returns -1 when none is left and the
    // region becomes a leaf. Duplicates are removed first so that each plane is scored once.
    int choose(const std::vector<Frag>& frags) {
        std::vector<int> cands;
        for (auto& f : frags)
            for (auto& s : f.sides)
                if (!s.tested) cands.push_back(s.plane & ~1);
        if (cands.empty()) return -1;
        std::sort(cands.begin(), cands.end());
        cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
        // Axial planes first: they split boxes cleanly and test fast.
        std::vector<int> axial, other;
        for (int c : cands) (planes[c].type < 3 ? axial : other).push_back(c);
        const std::vector<int>& pool = axial.empty() ? other : axial;
        const size_t limit = 24;
        // Large pools are sampled at even steps. 100 candidates give a step of 4 and 25 tries;
        // with 47 the step is still 1 and all are tried.
        size_t step = pool.size() > limit ? pool.size() / limit : 1;
        int best = -1;
        long long bestScore = 0;
        for (size_t i = 0; i < pool.size(); i += step) {
            const Plane& p = planes[pool[i]];
            long long fr = 0, bk = 0, both = 0;
            for (auto& f : frags) {
                int s = frag_side(f, p);
                if (s == SIDE_FRONT) fr++;
                else if (s == SIDE_BACK) bk++;
                else both++;
            }
            // A cut fragment costs as much as an imbalance of five. With ten fragments, 5 in
            // front, 3 behind and 2 cut score 12, while all ten on one side score 10 and win.
            long long score = both * 5 + std::llabs(fr - bk);
            if (best < 0 || score < bestScore) {
                best = pool[i];
                bestScore = score;
            }
        }
        return best;
    }

    // Cuts a fragment in two along a node plane. The cross-section mid is found by clipping the
    // plane's polygon against all sides, and it closes both halves where they were cut.
    void split(const Frag& f, int plane, std::vector<Frag>& front, std::vector<Frag>& back) {
        const Plane& p = planes[plane];
        Winding mid = base_winding(p);
        for (auto& s : f.sides) {
            mid = clip_winding(mid, planes[s.plane], false);
            if (mid.empty()) break;
        }
        if (mid.empty() || winding_area(mid) < 0.5) {
            // Only grazes the plane: keep the brush whole on its larger side.
            double dmin = 1e30, dmax = -1e30;
            for (auto& s : f.sides)
                for (auto& v : s.w) {
                    double d = dot(v, p.normal) - p.dist;
                    dmin = std::min(dmin, d);
                    dmax = std::max(dmax, d);
                }
            Frag c = f;
            for (auto& side : c.sides)
                if ((side.plane & ~1) == plane) side.tested = true;
            (dmax > -dmin ? front : back).push_back(std::move(c));
            return;
        }
        Frag fr{f.brush, f.contents, {}, {}}, bk{f.brush, f.contents, {}, {}};
        for (auto& s : f.sides) {
            Winding a, b;
            split_winding(s.w, p, a, b);
            if (!a.empty()) fr.sides.push_back({s.plane, std::move(a), s.tested});
            if (!b.empty()) bk.sides.push_back({s.plane, std::move(b), s.tested});
        }
        // Sides face outward, so the front half is closed by the opposite plane and the back half
        // by the plane itself. Both start out as tested because the current node already splits
        // there.
        fr.sides.push_back({plane | 1, mid, true});
        bk.sides.push_back({plane, mid, true});
        for (Frag* x : {&fr, &bk}) {
            // Fewer than four faces cannot enclose a volume, so such a remnant is dropped.
            if (x->sides.size() < 4) continue;
            // frag_side reads only the box for axial planes, so the halves need their own bounds
            // before they are sorted any further.
            frag_bounds(*x);
            (x == &fr ? front : back).push_back(std::move(*x));
        }
    }
};

void add_portal_to(Tree& t, int pid, int node) { t.nodes[node].portals.push_back(pid); }

void remove_portal_from(Tree& t, int pid, int node) {
    auto& v = t.nodes[node].portals;
    auto it = std::find(v.begin(), v.end(), pid);
    if (it != v.end()) v.erase(it);
}

// Makes the portal between the two children of a node: the node's plane, cut down to the region by
// the portals that surround it. Nothing is added when the remaining polygon is negligible.
void make_node_portal(Tree& t, PlaneSet& planes, int n) {
    TreeNode& node = t.nodes[n];
    Winding w = base_winding(planes[node.plane]);
    for (int pid : node.portals) {
        const Portal& p = t.portals[pid];
        // nodes[0] is the side the portal's plane faces, so a node found there keeps the front
        // part of the polygon.
        bool front = p.nodes[0] == n;
        w = clip_winding(w, planes[p.plane], front);
        if (w.empty()) return;
    }
    if (w.size() < 3 || winding_area(w) < 0.01) return;
    Portal p;
    p.plane = node.plane;
    p.nodes[0] = node.children[0];
    p.nodes[1] = node.children[1];
    p.onnode = n;
    p.w = std::move(w);
    int pid = int(t.portals.size());
    t.portals.push_back(std::move(p));
    add_portal_to(t, pid, t.nodes[n].children[0]);
    add_portal_to(t, pid, t.nodes[n].children[1]);
}

// Hands the portals around a node down to its children. A portal that crosses the node's plane
// becomes two, and the neighbour on the far side has its list updated to match. The node's own
// list ends up empty.
void split_node_portals(Tree& t, PlaneSet& planes, int n) {
    std::vector<int> list = std::move(t.nodes[n].portals);
    t.nodes[n].portals.clear();
    int c0 = t.nodes[n].children[0], c1 = t.nodes[n].children[1];
    const Plane& plane = planes[t.nodes[n].plane];
    for (int pid : list) {
        int side = t.portals[pid].nodes[0] == n ? 0 : 1;
        int other = t.portals[pid].nodes[1 - side];
        // Taken out first and added again in each case below, so a portal that vanishes leaves no
        // entry behind.
        remove_portal_from(t, pid, other);
        Winding f, b;
        split_winding(t.portals[pid].w, plane, f, b);
        if (f.empty() && b.empty()) {
            t.portals[pid].alive = false;
            continue;
        }
        if (b.empty()) {
            t.portals[pid].nodes[side] = c0;
            add_portal_to(t, pid, c0);
            add_portal_to(t, pid, other);
        } else if (f.empty()) {
            t.portals[pid].nodes[side] = c1;
            add_portal_to(t, pid, c1);
            add_portal_to(t, pid, other);
        } else {
            // Copied before the push_back, which may move the portal array. The copy inherits the
            // neighbour, the plane and the node the portal lies on.
            Portal q = t.portals[pid];
            q.w = std::move(b);
            q.nodes[side] = c1;
            t.portals[pid].w = std::move(f);
            t.portals[pid].nodes[side] = c0;
            int qid = int(t.portals.size());
            t.portals.push_back(std::move(q));
            add_portal_to(t, pid, c0);
            add_portal_to(t, pid, other);
            add_portal_to(t, qid, c1);
            add_portal_to(t, qid, other);
        }
    }
}

void make_tree_portals_r(Tree& t, PlaneSet& planes, int n) {
    if (t.nodes[n].leaf) return;
    // The new portal is clipped by the node's surrounding portals, so it must be made before
    // split_node_portals takes them away.
    make_node_portal(t, planes, n);
    split_node_portals(t, planes, n);
    int c0 = t.nodes[n].children[0], c1 = t.nodes[n].children[1];
    make_tree_portals_r(t, planes, c0);
    make_tree_portals_r(t, planes, c1);
}

// Walks the segment from a to b and reports whether it meets a solid or sky leaf. The part nearer
// to a is checked by recursion, and the loop carries on with the rest.
bool blocked_r(const Tree& t, const PlaneSet& planes, int n, Vec3 a, Vec3 b) {
    for (;;) {
        const TreeNode& node = t.nodes[n];
        if (node.leaf) return is_opaque(node.contents);
        const Plane& p = planes[node.plane];
        double da = dot(a, p.normal) - p.dist;
        double db = dot(b, p.normal) - p.dist;
        if (da >= 0 && db >= 0) {
            n = node.children[0];
            continue;
        }
        if (da < 0 && db < 0) {
            n = node.children[1];
            continue;
        }
        // The signs differ here, so the divisor cannot be zero. With da = 30 and db = -10 the
        // crossing lies at 30 / 40 = 0.75 of the way.
        double f = da / (da - db);
        Vec3 mid = a + (b - a) * f;
        int side = da < 0 ? 1 : 0;
        if (blocked_r(t, planes, node.children[side], a, mid)) return true;
        n = node.children[1 - side];
        a = mid;
    }
}

// Splits a face until its extent along both texture axes is at most kSubdivide, then appends the
// pieces to out. Both halves start again from the first axis.
void subdivide_face(const Level& level, Face f, std::vector<Face>& out) {
    const TexInfo& ti = level.texinfos[f.texinfo];
    for (int axis = 0; axis < 2; axis++) {
        Vec3 v{ti.vecs[axis][0], ti.vecs[axis][1], ti.vecs[axis][2]};
        double len = length(v);
        if (len < 1e-9) continue;
        double lo = 1e30, hi = -1e30;
        for (auto& p : f.w) {
            double d = dot(p, v);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        if (hi - lo <= kSubdivide) continue;
        // The cut falls on a multiple of 16 texels. For a face from 5 to 500 it lies at 0 + 240 -
        // 16 = 224; the rest is cut again at 448, giving pieces of 219, 224 and 52.
        double cut = std::floor(lo / 16) * 16 + kSubdivide - 16;
        Plane p;
        // Distances were measured in texels along an unnormalised axis, so both the normal and the
        // distance are divided by its length to get a plane in world units.
        p.normal = v * (1 / len);
        p.dist = cut / len;
        p.type = 3;
        Winding front, back;
        split_winding(f.w, p, front, back);
        // Where the split leaves one side empty, the next axis is tried; recursing on the
        // unchanged face would not end.
        if (front.empty() || back.empty()) continue;
        Face a = f, b = f;
        a.w = std::move(back);
        b.w = std::move(front);
        subdivide_face(level, std::move(a), out);
        subdivide_face(level, std::move(b), out);
        return;
    }
    out.push_back(std::move(f));
}

} // namespace

// Computes the polygon of each side by clipping its plane against all the others. The result runs
// parallel to b.sides, with an empty entry for a side that adds nothing to the brush, so callers
// can pair them by index.
std::vector<Winding> brush_windings(const PlaneSet& planes, const Brush& b) {
    std::vector<Winding> out(b.sides.size());
    for (size_t i = 0; i < b.sides.size(); i++) {
        Winding w = base_winding(planes[b.sides[i].plane]);
        for (size_t j = 0; j < b.sides.size() && !w.empty(); j++) {
            if (j == i) continue;
            if (b.sides[j].plane == b.sides[i].plane) {
                if (j < i) w.clear();   // a repeated plane bounds once
                continue;
            }
            w = clip_winding(w, planes[b.sides[j].plane], false);
        }
        if (w.size() >= 3 && winding_area(w) > 0.01) out[i] = std::move(w);
    }
    return out;
}

// Turns the brushes into fragments, builds the tree and appends one extra leaf for the space
// beyond the box. Throws CompileError with the brush's line when a brush is flat, open or too
// large.
Tree build_tree(PlaneSet& planes, const std::vector<Brush>& brushes, int outside_contents) {
    Tree tree;
    std::vector<Frag> frags;
    Bounds all;
    for (size_t i = 0; i < brushes.size(); i++) {
        const Brush& b = brushes[i];
        auto ws = brush_windings(planes, b);
        Frag f{int(i), b.contents, {}, {}};
        for (size_t s = 0; s < ws.size(); s++)
            if (!ws[s].empty()) f.sides.push_back({b.sides[s].plane, std::move(ws[s]), false});
        if (f.sides.size() < 4)
            throw CompileError("line " + std::to_string(b.line) + ": the brush encloses no space");
        frag_bounds(f);
        // An open brush shows up here as corners very far out, so one limit catches both unbounded
        // and oversized brushes.
        for (int a = 0; a < 3; a++)
            if (f.b.mins[a] < -kWorldRange / 2 || f.b.maxs[a] > kWorldRange / 2)
                throw CompileError("line " + std::to_string(b.line) + ": the brush is unbounded or too large");
        all.add(f.b);
        frags.push_back(std::move(f));
    }
    // Without brushes there are no bounds to widen, so a 32-unit cube around the origin stands in.
    if (all.empty()) {
        all.add(Vec3{-16, -16, -16});
        all.add(Vec3{16, 16, 16});
    }
    for (int a = 0; a < 3; a++) {
        // The margin keeps the outer portals clear of brush faces and leaves room for the flood to
        // pass around the level. A minimum of -256 becomes -288.
        all.mins[a] = std::floor(all.mins[a]) - kBoxMargin;
        all.maxs[a] = std::ceil(all.maxs[a]) + kBoxMargin;
    }
    tree.box = all;
    Builder builder(planes, tree);
    tree.root = builder.build(std::move(frags));
    TreeNode out;
    out.leaf = true;
    out.contents = outside_contents;
    out.outside = true;
    // This leaf is no child of any node. Only the portals made in make_portals connect it to the
    // tree.
    tree.outside = int(tree.nodes.size());
    tree.nodes.push_back(out);
    return tree;
}

void make_portals(Tree& t, PlaneSet& planes) {
    // Six portals on the outer box join the root to the outside leaf.
    int boxplanes[6];
    for (int a = 0; a < 3; a++) {
        Vec3 n{0, 0, 0};
        n[a] = 1;
        boxplanes[a * 2] = planes.find(n, t.box.maxs[a]);
        n[a] = -1;
        boxplanes[a * 2 + 1] = planes.find(n, -t.box.mins[a]);
    }
    for (int i = 0; i < 6; i++) {
        Winding w = base_winding(planes[boxplanes[i]]);
        for (int j = 0; j < 6; j++)
            if (j != i) w = clip_winding(w, planes[boxplanes[j]], false);
        // The box planes face outward, so the outside leaf is the front side, nodes[0]. No node is
        // entered, as these portals lie on none.
        Portal p;
        p.plane = boxplanes[i];
        p.nodes[0] = t.outside;
        p.nodes[1] = t.root;
        p.w = std::move(w);
        int pid = int(t.portals.size());
        t.portals.push_back(std::move(p));
        add_portal_to(t, pid, t.outside);
        add_portal_to(t, pid, t.root);
    }
    make_tree_portals_r(t, planes, t.root);
}

// Finds the leaf that holds a point. A point exactly on a plane goes to the front child.
int leaf_at(const Tree& t, const PlaneSet& planes, Vec3 p) {
    int n = t.root;
    while (!t.nodes[n].leaf) {
        const Plane& pl = planes[t.nodes[n].plane];
        n = t.nodes[n].children[dot(p, pl.normal) - pl.dist >= 0 ? 0 : 1];
    }
    return n;
}

// Marks every leaf that can be reached from outside without passing solid or sky, then tests the
// probes. Returns true on the first probe in a marked leaf and stores it in leak_at if given. A
// probe inside an opaque leaf never counts as a leak.
bool flood_outside(Tree& t, const PlaneSet& planes, const std::vector<Vec3>& probes, Vec3* leak_at) {
    std::deque<int> queue{t.outside};
    t.nodes[t.outside].outside = true;
    while (!queue.empty()) {
        int n = queue.front();
        queue.pop_front();
        for (int pid : t.nodes[n].portals) {
            const Portal& p = t.portals[pid];
            if (!p.alive) continue;
            int other = p.nodes[0] == n ? p.nodes[1] : p.nodes[0];
            TreeNode& o = t.nodes[other];
            // Skipping leaves already marked makes the search end, as each leaf is queued at most
            // once.
            if (o.outside || is_opaque(o.contents)) continue;
            o.outside = true;
            queue.push_back(other);
        }
    }
    for (auto& pr : probes) {
        int l = leaf_at(t, planes, pr);
        if (t.nodes[l].outside) {
            if (leak_at) *leak_at = pr;
            return true;
        }
    }
    return false;
}

// Turns the flooded leaves solid. After a leak that would include the inside of the level, so the
// result of flood_outside has to be looked at first.
void fill_outside(Tree& t) {
    for (auto& n : t.nodes)
        if (n.leaf && n.outside) {
            n.contents = CONTENTS_SOLID;
            // These leaves are solid only by decree; the brushes that covered them, such as
            // liquids, must not lend them a texture.
            n.brushes.clear();
        }
}

// Leaves take their bounds from the corners of their live portals, and nodes take the union of
// their two children.
void compute_bounds(Tree& t) {
    for (auto& n : t.nodes)
        if (n.leaf) {
            n.bounds = Bounds{};
            for (int pid : n.portals)
                if (t.portals[pid].alive)
                    for (auto& v : t.portals[pid].w) n.bounds.add(v);
        }
    // Children always follow their parent in the array.
    for (int i = int(t.nodes.size()) - 1; i >= 0; i--) {
        TreeNode& n = t.nodes[i];
        if (n.leaf) continue;
        n.bounds = Bounds{};
        n.bounds.add(t.nodes[n.children[0]].bounds);
        n.bounds.add(t.nodes[n.children[1]].bounds);
    }
}

// Merges two solid leaves into their parent, from the bottom up, so whole solid subtrees collapse.
// The old children stay in the array without a parent. A merged node has no portals of its own, so
// running compute_bounds afterwards would leave it without bounds.
void prune_solid(Tree& t, int n) {
    TreeNode& node = t.nodes[n];
    if (node.leaf) return;
    int c0 = node.children[0], c1 = node.children[1];
    prune_solid(t, c0);
    prune_solid(t, c1);
    const TreeNode& a = t.nodes[c0];
    const TreeNode& b = t.nodes[c1];
    if (a.leaf && b.leaf && a.contents == CONTENTS_SOLID && b.contents == CONTENTS_SOLID &&
        t.nodes[n].faces.empty()) {
        TreeNode& m = t.nodes[n];
        m.leaf = true;
        m.contents = CONTENTS_SOLID;
        m.plane = -1;
        m.children[0] = m.children[1] = -1;
    }
}

bool segment_blocked(const Tree& t, const PlaneSet& planes, Vec3 a, Vec3 b) {
    return blocked_r(t, planes, t.root, a, b);
}

// Creates faces wherever a portal separates leaves of different contents. Each piece is listed on
// the node whose plane it lies in and on the leaf it is seen from.
void make_faces(Tree& t, const PlaneSet& planes, const std::vector<Brush>& brushes, Level& level, int model,
                std::vector<Face>& faces) {
    size_t count = t.portals.size();
    for (size_t pid = 0; pid < count; pid++) {
        const Portal& p = t.portals[pid];
        // Portals on the outer box belong to no node, so a face there would have nothing to hang
        // on.
        if (!p.alive || p.onnode < 0) continue;
        int a = p.nodes[0], b = p.nodes[1];
        if (t.nodes[a].contents == t.nodes[b].contents) continue;
        // X is the side the face comes from, Y the leaf it is seen from.
        for (int dir = 0; dir < 2; dir++) {
            int x = dir == 0 ? a : b;
            int y = dir == 0 ? b : a;
            int faceplane = dir == 0 ? (p.plane | 1) : (p.plane & ~1);   // normal toward y
            int cx = t.nodes[x].contents, cy = t.nodes[y].contents;
            if (is_opaque(cy)) continue;
            int owner, want;
            // Seen from a liquid towards empty space, the surface still belongs to the liquid. A
            // pool's top thus gets two faces on opposite planes, one for each direction, both
            // textured from the same brush side.
            if (cx == CONTENTS_EMPTY) {
                if (!is_liquid(cy)) continue;
                owner = y;
                want = faceplane ^ 1;   // the liquid's face that looks toward x
            } else {
                owner = x;
                want = faceplane;
            }
            int texinfo = -1;
            double bestdot = -2;
            int ownerc = t.nodes[owner].contents;
            const Plane& wp = planes[want];
            // The first pass accepts only a side in exactly the wanted plane, on a brush with the
            // leaf's own contents. If that finds nothing, the second admits all brushes of the
            // leaf and compares how closely their sides face the wanted way.
            for (int pass = 0; pass < 2 && texinfo < 0; pass++)
                for (int bi : t.nodes[owner].brushes) {
                    const Brush& br = brushes[bi];
                    if (pass == 0 && br.contents != ownerc) continue;
                    for (auto& s : br.sides) {
                        if (s.plane == want) {
                            texinfo = s.texinfo;
                            break;
                        }
                        double d = dot(planes[s.plane].normal, wp.normal);
                        if (pass == 1 && d > bestdot) {
                            bestdot = d;
                            texinfo = s.texinfo;
                        }
                    }
                    if (texinfo >= 0 && pass == 0) break;
                }
            if (texinfo < 0) continue;
            Face f;
            f.plane = faceplane;
            f.texinfo = texinfo;
            f.w = p.w;
            f.node = p.onnode;
            f.model = model;
            std::vector<Face> pieces;
            subdivide_face(level, std::move(f), pieces);
            for (auto& piece : pieces) {
                int fi = int(faces.size());
                faces.push_back(std::move(piece));
                t.nodes[p.onnode].faces.push_back(fi);
                t.nodes[y].marks.push_back(fi);
            }
        }
    }
}

// Grows brushes by a box so that tracing the box through the level becomes tracing a point. Sky
// turns into solid here, and liquids are passed on unchanged.
std::vector<Brush> expand_brushes(PlaneSet& planes, const std::vector<Brush>& brushes, const HullBox& box) {
    std::vector<Brush> out;
    for (const Brush& b : brushes) {
        if (is_liquid(b.contents)) {
            out.push_back(b);
            continue;
        }
        Brush e;
        e.contents = CONTENTS_SOLID;
        e.line = b.line;
        auto ws = brush_windings(planes, b);
        Bounds bb;
        std::vector<int> sides;
        for (size_t i = 0; i < ws.size(); i++)
            if (!ws[i].empty()) {
                sides.push_back(b.sides[i].plane);
                for (auto& v : ws[i]) bb.add(v);
            }
        // Axial bevels keep the expanded brush tight at its corners.
        for (int a = 0; a < 3; a++)
            for (int s = 0; s < 2; s++) {
                Vec3 n{0, 0, 0};
                n[a] = s == 0 ? 1 : -1;
                // The limit on the negative side is negated because the distance is measured along
                // a normal of -1: a minimum of -16 gives a plane distance of 16.
                int pl = planes.find(n, s == 0 ? bb.maxs[a] : -bb.mins[a]);
                if (std::find(sides.begin(), sides.end(), pl) == sides.end()) sides.push_back(pl);
            }
        for (int pl : sides) {
            // Copied rather than referenced, so that find adding a plane below cannot invalidate
            // it.
            Plane p = planes[pl];
            double d = p.dist;
            // Moves the plane out by the box's reach against its normal. For a box from -24 to 32
            // in height, a floor top at 0 rises to 24, where the box's origin is when it stands on
            // the floor; an underside at -16 drops to -48.
            for (int a = 0; a < 3; a++) d -= p.normal[a] > 0 ? p.normal[a] * box.mins[a] : p.normal[a] * box.maxs[a];
            SideDesc sd;
            sd.plane = planes.find(p.normal, d);
            // Clip brushes carry no texture, and make_faces would make no face from such a side.
            sd.texinfo = -1;
            e.sides.push_back(sd);
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace mapc
