// Cut trees for hull walks; see hull_grid.h.
#include "models/hull_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "models/map_lumps.h"

namespace {

constexpr float kFirstStep = 32;       // the finest cells
constexpr int kMaxCells = 1 << 16;     // per hull; coarser cells beyond
constexpr int kPoolNodes = 1 << 12;    // cut nodes per hull; later cells walk the whole tree
constexpr int kMaxCutNodes = 48;       // a cell needing more walks the whole tree
constexpr float kMaxCoordinate = 1e6;  // cell ends are exact floats well within this

// The longest path of nodes from `root`, counted in nodes; past `limit` the count stops there.
int LongestPath(const Hull* hull, int root, int limit) {
    if (root < 0) return 0;
    const int n = hull->lastclipnode + 1;
    std::vector<int> longest(static_cast<size_t>(n), 0);  // 0: not known yet
    std::vector<int> stack{root};
    while (!stack.empty()) {
        const int num = stack.back();
        if (num < hull->firstclipnode || num >= n) return limit + 1;  // a walk would end in its error
        const int16_t* children = hull->packed[num].children;
        bool ready = true;
        for (int k = 0; k < 2; k++) {
            const int c = children[k];
            if (c >= 0 && longest[static_cast<size_t>(c)] == 0) {
                if (stack.size() > static_cast<size_t>(limit)) return limit + 1;
                stack.push_back(c);
                ready = false;
            }
        }
        if (!ready) continue;
        stack.pop_back();
        int below = 0;
        for (int k = 0; k < 2; k++)
            if (children[k] >= 0) below = std::max(below, longest[static_cast<size_t>(children[k])]);
        longest[static_cast<size_t>(num)] = std::min(below + 1, limit + 1);
    }
    return longest[static_cast<size_t>(root)];
}

// Which side of the node's plane the whole box from `lo` to `hi` lies on: 0 in front, 1 behind,
// -1 both. A plane along an axis is compared as the walk compares, so the box's ends decide for
// every point between them; another plane is decided in double precision with room for the
// walk's rounding.
int BoxSide(const PackedClipNode& node, const float lo[3], const float hi[3]) {
    if (node.type < 3) {
        if (lo[node.type] - node.dist >= 0) return 0;
        if (hi[node.type] - node.dist < 0) return 1;
        return -1;
    }
    double low = -double(node.dist), high = low, size = std::fabs(double(node.dist));
    for (int i = 0; i < 3; i++) {
        const double a = double(node.normal[i]) * lo[i], b = double(node.normal[i]) * hi[i];
        low += std::min(a, b);
        high += std::max(a, b);
        size += std::max(std::fabs(a), std::fabs(b));
    }
    const double room = 1e-6 * size;
    if (low > room) return 0;
    if (high < -room) return 1;
    return -1;
}

constexpr int kFailed = INT32_MIN;

// The cut node standing for node `num` with children `c0` and `c1`, shared with every cell that
// has it; kFailed when the pool is full.
int Intern(HullGrid* g, const PackedClipNode& node, int num, int c0, int c1) {
    uint32_t h = (uint32_t(num) * 2654435761u) ^ (uint32_t(c0 & 0xffff) * 40503u) ^ (uint32_t(c1 & 0xffff) << 16);
    const uint32_t mask = uint32_t(g->index_size - 1);
    for (uint32_t slot = h & mask;; slot = (slot + 1) & mask) {
        const int i = g->pool_index[slot];
        if (i < 0) {
            if (g->pool_used >= g->pool_size) return kFailed;
            const int mine = g->pool_used++;
            g->pool[mine] = node;
            g->pool[mine].children[0] = static_cast<int16_t>(c0);
            g->pool[mine].children[1] = static_cast<int16_t>(c1);
            g->pool_node[mine] = static_cast<int16_t>(num);
            g->pool_index[slot] = static_cast<int16_t>(mine);
            return mine;
        }
        if (g->pool_node[i] == num && g->pool[i].children[0] == c0 && g->pool[i].children[1] == c1) return i;
    }
}

// Follows the walk from `num` past every node the box from `lo` to `hi` lies on one side of, and
// cuts each node it lies on both sides of down to the box. Returns the cut node or contents the
// walk meets first; kFailed for a node out of range (the walk itself reports it), more than
// `*budget` nodes or a full pool.
int Cut(const Hull* hull, HullGrid* g, int num, const float lo[3], const float hi[3], int* budget) {
    while (num >= 0) {
        if (num < hull->firstclipnode || num > hull->lastclipnode) return kFailed;
        const PackedClipNode& node = hull->packed[num];
        const int side = BoxSide(node, lo, hi);
        if (side >= 0) {
            num = node.children[side];
            continue;
        }
        if (--*budget < 0) return kFailed;
        int cut[2];
        for (int k = 0; k < 2; k++) {
            cut[k] = Cut(hull, g, node.children[k], lo, hi, budget);
            if (cut[k] == kFailed) return kFailed;
        }
        return Intern(g, node, num, cut[0], cut[1]);
    }
    return num;
}

}  // namespace

void HullGrid_Attach(Hull* hull, const float mins[3], const float maxs[3], const char* alloc_name) {
    hull->grid = nullptr;
    if (!hull->packed || hull->firstclipnode < 0 || hull->firstclipnode > hull->lastclipnode ||
        hull->lastclipnode > INT16_MAX)
        return;
    for (int i = 0; i < 3; i++)
        if (!(mins[i] <= maxs[i] && mins[i] > -kMaxCoordinate && maxs[i] < kMaxCoordinate)) return;
    // A walk deeper than the limit ends in the walk's own error; such trees keep every walk at the head.
    if (LongestPath(hull, hull->firstclipnode, kHullMaxWalkDepth) > kHullMaxWalkDepth) return;

    // Walks in a hull's space run a box's size beyond the model's bounds.
    float lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
        lo[i] = mins[i] - 64 - std::fabs(hull->clip_mins[i]);
        hi[i] = maxs[i] + 64 + std::fabs(hull->clip_maxs[i]);
    }
    float step = kFirstStep;
    int dims[3];
    float origin[3];
    for (;;) {
        int64_t cells = 1;
        for (int i = 0; i < 3; i++) {
            origin[i] = std::floor(lo[i] / step) * step;
            dims[i] = static_cast<int>((hi[i] - origin[i]) / step) + 1;
            cells *= dims[i];
        }
        if (cells <= kMaxCells) break;
        step *= 2;
    }
    const size_t cells = static_cast<size_t>(dims[0]) * static_cast<size_t>(dims[1]) * static_cast<size_t>(dims[2]);
    const int index_size = 2 * kPoolNodes;
    const int64_t bytes = static_cast<int64_t>(sizeof(HullGrid) + cells * sizeof(int16_t) +
                                               kPoolNodes * (sizeof(PackedClipNode) + sizeof(int16_t)) +
                                               index_size * sizeof(int16_t));
    // A help, not a need: a level short of memory walks the whole trees.
    if (bytes * 32 > Hunk_FreeMiddle()) return;
    HullGrid* g = static_cast<HullGrid*>(Mod_MapAlloc(static_cast<int64_t>(sizeof(HullGrid)), alloc_name));
    g->start = static_cast<int16_t*>(Mod_MapAlloc(static_cast<int64_t>(cells * sizeof(int16_t)), alloc_name));
    std::fill(g->start, g->start + cells, kHullGridUnset);
    g->pool = static_cast<PackedClipNode*>(Mod_MapAlloc(kPoolNodes * static_cast<int64_t>(sizeof(PackedClipNode)), alloc_name));
    g->pool_node = static_cast<int16_t*>(Mod_MapAlloc(kPoolNodes * static_cast<int64_t>(sizeof(int16_t)), alloc_name));
    g->pool_index = static_cast<int16_t*>(Mod_MapAlloc(index_size * static_cast<int64_t>(sizeof(int16_t)), alloc_name));
    std::fill(g->pool_index, g->pool_index + index_size, int16_t(-1));
    g->pool_used = 0;
    g->pool_size = kPoolNodes;
    g->index_size = index_size;
    g->root = hull->firstclipnode;
    g->step = step;
    g->scale = 1 / step;
    g->bias[3] = 0;
    for (int i = 0; i < 3; i++) {
        g->origin[i] = origin[i];
        g->bias[i] = 0.5f - origin[i] / step;
        g->limit[i] = float(dims[i]);
        g->dims[i] = dims[i];
    }
    hull->grid = g;
}

int HullGrid_Fill(const Hull* hull, size_t cell, const int k[3]) {
    HullGrid* g = hull->grid;
    float lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
        const float begin = g->origin[i] + float(k[i]) * g->step;
        lo[i] = begin - g->step * 0.625f;
        hi[i] = begin + g->step * 1.625f;
    }
    int budget = kMaxCutNodes;
    int v = Cut(hull, g, g->root, lo, hi, &budget);
    // Contents that read as one of the marks walk the whole tree too.
    if (v == kFailed || v == kHullGridUnset || v == kHullGridHead) v = kHullGridHead;
    g->start[cell] = static_cast<int16_t>(v);
    return v;
}
