// The server's collision world: the area-node tree, linking edicts into it
// (absolute boxes, map leaves, trigger touches), hull choice for each edict,
// and the trace of a moving box through the map and the solid edicts.
// Touch functions and traces re-enter from game logic: a touch may relink,
// detach or free any edict, so trigger touches are collected before any runs.
// Needs: the hull trace (server/hull.h), the edicts and the server's models,
// the interpreter, the client's box hull (CL_BuildBoxHull), vector math.
#include "server/world.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/services.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "render/services.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

AreaNode sv_areanodes[AREA_NODES];
int sv_numareanodes;
bool sv_plain_world;

namespace {

BoxHull sv_box_hull;

// Deeper than any real map-node tree; only a damaged tree reaches it.
constexpr int kMaxLeafDepth = 4096;

inline int SolidOf(edict* e) { return E_WHOLE(e, FLD_solid_kind); }

// Beside the area-node tree the solid edicts sit in a uniform grid of cells over the map (each
// in every cell its box covers, or in one list of oversize edicts), so a trace scans only the
// short packed arrays of the cells its bounds cover; an edict met in several cells is taken in
// the first of them only. What is found is put in the order the walk down the
// area-node tree would meet it (the node's place in that walk, then the order of linking), so
// which of two equally near edicts is hit stays as it always was.
constexpr float kCellMin = 96;      // the smallest cell side
constexpr int kGridSide = 128;      // at most this many cells a side
constexpr int kOversizeCells = 64;  // an edict covering more cells goes in the oversize list
constexpr int kScanAllCells = 256;  // a trace covering more cells scans every solid edict

float grid_origin[2];
float grid_scale = 1;  // cells per unit
// The origin, the scale and the last cells as CellRange's lanes take them (x, y, x, y).
alignas(16) float grid_lane_origin[4], grid_lane_scale[4] = {1, 1, 1, 1}, grid_lane_last[4] = {-1, -1, -1, -1};
int grid_w, grid_h;
// A cell keeps its first members in place (one cache line holds the lot) and the rest beside.
// A member is its edict number with the first cell (x, y) the edict is in: a trace takes it only
// in the first cell both cover, which keeps one edict from being taken twice.
constexpr int kCellInline = 15;
struct Cell {
    int count;
    uint32_t items[kCellInline];
};
static_assert(MAX_EDICTS <= 65536 && kGridSide <= 256, "cell members pack a 16-bit number and 8-bit cells");
inline uint32_t Member(int index, int x0, int y0) { return uint32_t(index) | uint32_t(x0) << 16 | uint32_t(y0) << 24; }
Cell grid_cells[kGridSide * kGridSide];
std::vector<uint32_t> grid_more[kGridSide * kGridSide];  // members past the first kCellInline
int grid_cells_touched;  // cells from here on have held no member since the last reset: empty
std::vector<int> grid_oversize;
std::vector<int> solid_members;  // every solid edict linked, in no order
int solid_slot[MAX_EDICTS];      // its place in solid_members, -1 when not linked as solid
int grid_rect[MAX_EDICTS][4];    // the cells an edict is in: x0, y0, x1, y1; x0 -1 when oversize
int node_rank[AREA_NODES];       // a node's place in the walk of a trace down the tree
uint64_t link_key[MAX_EDICTS];   // node rank, then link number: the order a trace meets edicts in
// The absolute box at linking: lower ends in 0-2, upper in 4-6; a record a half line, so that
// each end is one aligned load.
alignas(32) float link_box[MAX_EDICTS][8];
uint64_t link_counter;

// The brush models (solid kind 4 when linked) of each area node, in link order: traces that
// only clip against brush models look at these alone.
std::vector<int> brush_members[AREA_NODES];
int brush_node[MAX_EDICTS];  // area node of each linked brush model, else -1
int brush_linked;            // how many there are

// Which edicts are linked as triggers, and how many: with none, a relink has no touches to run.
bool in_triggers[MAX_EDICTS];
int triggers_linked;

// Nothing is placed before the first world reset.
const bool kUnplaced = [] {
    for (int i = 0; i < MAX_EDICTS; i++) solid_slot[i] = brush_node[i] = -1;
    return true;
}();

// What a pusher needs of every edict, packed: the absolute box and the ground edict, kept in
// step with the edict's own fields by relinking and by every ground setting.
// One array per field, so the scan runs over whole blocks of edicts at a time. The box is held
// in whole units, rounded outwards (lower ends down, upper ends up), so the table only ever says
// "may overlap" more often than the fields would, never less, and the pusher's own test on the
// record decides; at half the size the table stays in the nearest cache for a large crowd.
constexpr int kPushBlock = 16;
constexpr int kPushRows = (MAX_EDICTS + kPushBlock - 1) / kPushBlock * kPushBlock;
alignas(64) int16_t push_box[6][kPushRows];
alignas(64) int push_ground[kPushRows];
// Pusher bounds within this reach are compared with the table; others take every edict.
constexpr float kPushReach = 32000;
// What each block of the table may hold, so that a pusher reads the rows of few blocks: for
// each coarse cell of the map (kPushSide a side) the blocks whose boxes may cover it, and for
// each of 64 classes of ground values the blocks that may hold one. A pusher takes the blocks
// of its own cells and ground class alone. Noting an edict only adds marks; the refresh sets
// them afresh, so they stay a superset of what the rows say.
constexpr int kPushSide = 16;
constexpr int kPushBlocks = kPushRows / kPushBlock;
constexpr int kBlockWords = (kPushBlocks + 63) / 64;
struct PushMarks {
    uint64_t cell_blocks[kPushSide * kPushSide][kBlockWords];
    uint64_t ground_blocks[64][kBlockWords];
};
PushMarks push_marks;
int16_t push_origin[2];           // the map's lower corner in whole units
uint16_t push_scale[2] = {0, 0};  // coarse cells per unit, times 65536 (below 32768)
// The two as NotePushBox's lanes take them (x, y, -, -, x, y, -, -), the corner offset by 0x8000
// for the unsigned subtraction; set with them.
alignas(16) uint16_t push_corner_lanes[8];
alignas(16) uint16_t push_scale_lanes[8];
int push_counted;                 // the edicts the last refresh noted

struct Candidate {
    uint64_t number;
    int index;
};
constexpr int kCandidates = MAX_EDICTS;
Candidate candidates[kCandidates + 1];  // one past the end: the branchless gather writes before it counts

// The edict's number, or -1 for a record outside the edict array.
int EdictIndex(const edict* e) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(e), base = reinterpret_cast<uintptr_t>(sv.edicts);
    if (!sv.edicts || p < base || pr_edict_size <= 0) return -1;
    const uintptr_t n = (p - base) / uintptr_t(pr_edict_size);
    return n < uintptr_t(MAX_EDICTS) ? int(n) : -1;
}

inline edict* EdictOfIndex(int index) {
    return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(sv.edicts) + ptrdiff_t(index) * ptrdiff_t(pr_edict_size));
}

// The two halves of a cell split at `dist` along `axis`: 1 below, 2 above.
void SplitBounds(const float mins[3], const float maxs[3], int axis, float dist, float mins1[3], float maxs1[3],
                 float mins2[3], float maxs2[3]) {
    Vec_Copy(mins, mins1);
    Vec_Copy(mins, mins2);
    Vec_Copy(maxs, maxs1);
    Vec_Copy(maxs, maxs2);
    maxs1[axis] = mins2[axis] = dist;
}

// The walk of a trace takes a node, then the side below its split, then the side above.
int RankNodes(AreaNode* node, int rank) {
    node_rank[node - sv_areanodes] = rank++;
    if (node->axis == -1) return rank;
    rank = RankNodes(node->children[1], rank);
    return RankNodes(node->children[0], rank);
}

// Not-a-number counts as the first cell. Within the grid the place is not negative, so cutting
// it to an integer is its floor.
inline int CellX(float v) {
    const float c = (v - grid_origin[0]) * grid_scale;
    return !(c >= 0) ? 0 : c >= float(grid_w) ? grid_w - 1 : int(c);
}
inline int CellY(float v) {
    const float c = (v - grid_origin[1]) * grid_scale;
    return !(c >= 0) ? 0 : c >= float(grid_h) ? grid_h - 1 : int(c);
}

// The cells of a box's lower and upper ends on x and y, as CellX and CellY give them, into
// r[0..3] (x0, y0, x1, y1); every trace and relink asks, so the four are worked out in lanes.
inline void CellRange(const float mins[3], const float maxs[3], int r[4]) {
#if defined(__SSE2__)
    // The place clamped to the first and the last cell before it is cut: the maximum with zero
    // gives zero for a place that is not a number, and a place at or past the last cell's lower
    // side cuts to the last cell either way.
    const __m128 origin = _mm_load_ps(grid_lane_origin), last = _mm_load_ps(grid_lane_last);
    const __m128 v = _mm_set_ps(maxs[1], maxs[0], mins[1], mins[0]);
    const __m128 c = _mm_mul_ps(_mm_sub_ps(v, origin), _mm_load_ps(grid_lane_scale));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), last);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_cvttps_epi32(clamped));
#else
    r[0] = CellX(mins[0]);
    r[1] = CellY(mins[1]);
    r[2] = CellX(maxs[0]);
    r[3] = CellY(maxs[1]);
#endif
}

// The ranks of the nodes a trace's walk down the area-node tree reaches.
void MarkWalk(const AreaNode* node, const float* bmin, const float* bmax, bool* reached) {
    for (;;) {
        reached[node_rank[node - sv_areanodes]] = true;
        if (node->axis == -1) return;
        if (bmax[node->axis] > node->dist) {
            if (bmin[node->axis] < node->dist) MarkWalk(node->children[1], bmin, bmax, reached);
            node = node->children[0];
        } else if (bmin[node->axis] < node->dist) {
            node = node->children[1];
        } else {
            return;
        }
    }
}

void SetUpGrid(const float mins[3], const float maxs[3]) {
    const float w = maxs[0] - mins[0], h = maxs[1] - mins[1];
    float side = kCellMin;
    while (w / side > kGridSide || h / side > kGridSide) side *= 2;
    grid_origin[0] = mins[0];
    grid_origin[1] = mins[1];
    grid_scale = 1 / side;
    grid_w = int(std::ceil(w / side));
    grid_h = int(std::ceil(h / side));
    if (grid_w < 1) grid_w = 1;
    if (grid_h < 1) grid_h = 1;
    if (grid_w > kGridSide) grid_w = kGridSide;
    if (grid_h > kGridSide) grid_h = kGridSide;
    for (int i = 0; i < 4; i++) {
        grid_lane_origin[i] = grid_origin[i % 2];
        grid_lane_scale[i] = grid_scale;
        grid_lane_last[i] = float((i % 2 ? grid_h : grid_w) - 1);
    }
    // Only the cells used since the last reset can hold anything: a map covers a few of them.
    for (int i = 0; i < grid_cells_touched; i++) {
        grid_cells[i].count = 0;
        grid_more[i].clear();
    }
    grid_cells_touched = 0;
    grid_oversize.clear();
    solid_members.clear();
    for (int& s : solid_slot) s = -1;
}

void RemoveFrom(std::vector<int>& list, int index) {
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == index) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
}

inline void GridRemove(int index);

void CellAdd(int cell, uint32_t member) {
    Cell& c = grid_cells[cell];
    if (cell >= grid_cells_touched) grid_cells_touched = cell + 1;
    if (c.count < kCellInline) c.items[c.count] = member;
    else grid_more[cell].push_back(member);
    c.count++;
}

void CellRemove(int cell, int index) {
    Cell& c = grid_cells[cell];
    std::vector<uint32_t>& more = grid_more[cell];
    if (c.count == 0) return;
    const uint32_t last = c.count > kCellInline ? more.back() : c.items[c.count - 1];
    for (int i = 0; i < c.count; i++) {
        uint32_t& slot = i < kCellInline ? c.items[i] : more[size_t(i - kCellInline)];
        if ((slot & 0xffff) != uint32_t(index)) continue;
        slot = last;  // the last member takes its place
        if (c.count > kCellInline) more.pop_back();
        c.count--;
        return;
    }
}

void GridInsert(int index, const float absmin[3], const float absmax[3]) {
    int cells[4];
    CellRange(absmin, absmax, cells);
    const int x0 = cells[0], y0 = cells[1], x1 = cells[2], y1 = cells[3];
    int* r = grid_rect[index];
    // Relinked within the same cells: nothing to move (the box and key are kept elsewhere).
    if (solid_slot[index] >= 0 && r[0] == x0 && r[1] == y0 && r[2] == x1 && r[3] == y1) return;
    GridRemove(index);
    r[0] = x0;
    r[1] = y0;
    r[2] = x1;
    r[3] = y1;
    solid_slot[index] = int(solid_members.size());
    solid_members.push_back(index);
    // A box inside out or not a number on x or y has no cell range: every trace looks at it.
    const bool no_range = !(absmin[0] <= absmax[0]) || !(absmin[1] <= absmax[1]);
    if (no_range || (r[2] - r[0] + 1) * (r[3] - r[1] + 1) > kOversizeCells) {
        r[0] = -1;
        grid_oversize.push_back(index);
        return;
    }
    for (int y = r[1]; y <= r[3]; y++)
        for (int x = r[0]; x <= r[2]; x++) CellAdd(y * grid_w + x, Member(index, r[0], r[1]));
}

// Inlined: a relink that changes cells calls it, and the call cost more than the removal itself.
__attribute__((always_inline)) inline void GridRemove(int index) {
    const int slot = solid_slot[index];
    if (slot < 0) return;
    if (size_t(slot) >= solid_members.size() || solid_members[size_t(slot)] != index) {  // never placed
        solid_slot[index] = -1;
        return;
    }
    solid_members[size_t(slot)] = solid_members.back();
    solid_slot[solid_members[size_t(slot)]] = slot;
    solid_members.pop_back();
    solid_slot[index] = -1;
    const int* r = grid_rect[index];
    if (r[0] < 0) {
        RemoveFrom(grid_oversize, index);
        return;
    }
    for (int y = r[1]; y <= r[3]; y++)
        for (int x = r[0]; x <= r[2]; x++) CellRemove(y * grid_w + x, index);
}

// `b`: a box of link_box.
inline bool BoxesCross(const float* boxmins, const float* boxmaxs, const float* b) {
    return !(boxmins[0] > b[4] || boxmins[1] > b[5] || boxmins[2] > b[6] || boxmaxs[0] < b[0] ||
             boxmaxs[1] < b[1] || boxmaxs[2] < b[2]);
}

// Gathers what a trace must look at: the solid edicts whose boxes (as linked) its bounds cross, in
// the order the area-node walk meets them. The box kept at linking is read instead of the edict's
// record, which keeps the scan within small tables; the clip tests the edict's own box again.
int SortCandidates(int count) {
    if (count < 2) return count;
    if (count > 32) {
        std::sort(candidates, candidates + count,
                  [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
        return count;
    }
    for (int i = 1; i < count; i++) {
        Candidate c = candidates[i];
        int j = i;
        for (; j > 0 && candidates[j - 1].number > c.number; j--) candidates[j] = candidates[j - 1];
        candidates[j] = c;
    }
    return count;
}

// The edict numbers a gather finds, before they get their keys; one past the end, as the
// branchless scan writes before it counts.
int gathered[kCandidates + 1];

// 1 when a linked box (lower ends, then upper) and the bounds are apart on some axis; a
// comparison with a number that is not one says "not apart", as BoxesCross has it.
struct ApartTest {
#if defined(__SSE__)
    // Four lanes at once, each end of the box one load. The spare lane of each side of the
    // bounds holds an infinity that no value is beyond, so it never says "apart".
    __m128 lo, hi;
    ApartTest(const float* bmin, const float* bmax)
        : lo(_mm_set_ps(-INFINITY, bmin[2], bmin[1], bmin[0])), hi(_mm_set_ps(INFINITY, bmax[2], bmax[1], bmax[0])) {}
    int operator()(const float* b) const {
        const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(lo, _mm_load_ps(b + 4)), _mm_cmplt_ps(hi, _mm_load_ps(b)));
        return int(_mm_movemask_ps(apart) != 0);
    }
#else
    float lo0, lo1, lo2, hi0, hi1, hi2;
    ApartTest(const float* bmin, const float* bmax)
        : lo0(bmin[0]), lo1(bmin[1]), lo2(bmin[2]), hi0(bmax[0]), hi1(bmax[1]), hi2(bmax[2]) {}
    int operator()(const float* b) const {
        return int(lo0 > b[4]) | int(lo1 > b[5]) | int(lo2 > b[6]) | int(hi0 < b[0]) | int(hi1 < b[1]) |
               int(hi2 < b[2]);
    }
#endif
};

// Scans `n` members of a cell from `count` on: a member is taken in the first cell both it and
// the trace cover. Its own first cell is never past this one, so past the trace's first column
// (row) its first column (row) must be this one (`mask` keeps those bits of `here` to compare);
// in the trace's first column (row) any is. Without branches: which members pass is as good as
// random, so the number is written in any case and counted only when it passes. The pass edict
// is taken like any other and dropped at the end. `checked`: stop when the room is used up.
template <bool checked>
inline int ScanMembers(const ApartTest& apart, const uint32_t* items, int n, uint32_t here, uint32_t mask, int count) {
    size_t at = size_t(count);  // never negative: kept wide, so no widening in the loop
    for (const uint32_t* end = items + n; items < end && (!checked || at < size_t(kCandidates)); items++) {
        const uint32_t m = *items;
        const size_t index = m & 0xffff;
        gathered[at] = int(index);
        at += size_t(((m ^ here) & mask) == 0) & size_t(apart(link_box[index]) ^ 1);
    }
    return int(at);
}

// The cells x0..x1 by y0..y1 of bounds that cover more than one.
__attribute__((noinline)) int ScanCells(const ApartTest& apart, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y <= y1; y++) {
        const Cell* row = grid_cells + y * grid_w;
        const uint32_t row_mask = y > y0 ? 0xffu << 24 : 0u;
        uint32_t here = uint32_t(x0) << 16 | uint32_t(y) << 24;
        uint32_t mask = row_mask;
        for (int x = x0; x <= x1; x++, here += 1u << 16, mask = row_mask | 0xffu << 16) {
            const Cell& c = row[x];
            const int n = c.count;
            if (n == 0) continue;
            const int inline_count = n < kCellInline ? n : kCellInline;
            // The first-cell rule takes an edict once, so the count never passes the edicts
            // linked; room for the whole cell is made sure of before it, not for each member.
            if (count + n <= kCandidates) {
                count = ScanMembers<false>(apart, c.items, inline_count, here, mask, count);
                if (n > kCellInline) {
                    const std::vector<uint32_t>& more = grid_more[&c - grid_cells];
                    count = ScanMembers<false>(apart, more.data(), int(more.size()), here, mask, count);
                }
            } else {
                count = ScanMembers<true>(apart, c.items, inline_count, here, mask, count);
                if (n > kCellInline) {
                    const std::vector<uint32_t>& more = grid_more[&c - grid_cells];
                    count = ScanMembers<true>(apart, more.data(), int(more.size()), here, mask, count);
                }
            }
        }
    }
    return count;
}

// `skip`: an edict the caller would pass over at once (the mover itself), or -1.
// Only the edict numbers are written while the cells are scanned; the few that pass get their
// place in the walk's order afterwards.
int GatherGrid(const float* boxmins, const float* boxmaxs, int skip) {
    int count = 0;
    int cells[4];
    CellRange(boxmins, boxmaxs, cells);
    const int x0 = cells[0], y0 = cells[1], x1 = cells[2], y1 = cells[3];
    auto take = [&](int index) {
        if (index != skip && BoxesCross(boxmins, boxmaxs, link_box[index]) && count < kCandidates)
            gathered[count++] = index;
    };
    if (!(boxmins[0] <= boxmaxs[0]) || !(boxmins[1] <= boxmaxs[1])) {
        // Bounds inside out or not numbers: the cells say nothing, so every edict is looked at,
        // taken when the walk down the tree would have reached its node.
        bool reached[AREA_NODES] = {};
        MarkWalk(sv_areanodes, boxmins, boxmaxs, reached);
        for (const int index : solid_members)
            if (reached[link_key[index] >> 56]) take(index);
    } else if ((x1 - x0 + 1) * (y1 - y0 + 1) > kScanAllCells) {
        for (const int index : solid_members) take(index);
    } else {
        // Made of copies of the bounds, whose memory the writes of the scan could otherwise change.
        const ApartTest apart(boxmins, boxmaxs);
        const int cell = y0 * grid_w + x0;
        if (x0 == x1 && y0 == y1 && grid_cells[cell].count <= kCandidates) {
            // Bounds within one cell, as most are: every member has it for the first cell both cover.
            const Cell& c = grid_cells[cell];
            const int n = c.count;
            count = ScanMembers<false>(apart, c.items, n < kCellInline ? n : kCellInline, 0, 0, 0);
            if (n > kCellInline)
                count = ScanMembers<false>(apart, grid_more[cell].data(), int(grid_more[cell].size()), 0, 0, count);
        } else {
            count = ScanCells(apart, x0, y0, x1, y1);
        }
        for (const int index : grid_oversize) take(index);
    }
    // Each gets its place in the walk's order; the pass edict (met once at most) is dropped here.
    int kept = 0;
    for (int i = 0; i < count; i++) {
        const int index = gathered[i];
        candidates[kept] = {link_key[index], index};
        kept += index != skip;
    }
    return kept < 2 ? kept : SortCandidates(kept);
}

int GatherSorted(const float* boxmins, const float* boxmaxs, int skip = -1) {
    int count = 0;
    if (sv_plain_world && boxmins[0] <= boxmaxs[0] && boxmins[1] <= boxmaxs[1]) {
        // Every edict is tested; the order is the same.
        for (int i = 1; i < sv.num_edicts && i < MAX_EDICTS; i++)
            if (solid_slot[i] >= 0 && BoxesCross(boxmins, boxmaxs, link_box[i])) candidates[count++] = {link_key[i], i};
        return SortCandidates(count);
    }
    return GatherGrid(boxmins, boxmaxs, skip);
}

// A lower end rounded down and an upper end rounded up to whole units. Past the table's range
// or not a number, the end is the farthest there is on its side, which no pusher bound within
// kPushReach is beyond: such an edict may always overlap, as the fields' own tests have it.
// Within the range, cutting to an integer goes toward zero: a value that is not whole is then
// one past its floor below zero and one short of its ceiling above it, and is set right.
inline int16_t PushLow(float v) {
    if (!(v > -32768.0f)) return INT16_MIN;
    if (v >= 32767.0f) return INT16_MAX;
    const int t = int(v);
    return int16_t(t - int(float(t) > v));
}
inline int16_t PushHigh(float v) {
    if (!(v < 32767.0f)) return INT16_MAX;
    if (v <= -32768.0f) return INT16_MIN;
    const int t = int(v);
    return int16_t(t + int(float(t) < v));
}

// The coarse cell of a place in the table on axis `a`; places off the map count as its edge.
// Any mapping that never goes down as the place goes up serves.
// NotePushBox works out the same eight lanes at a time.
inline int PushCell(int v, int a) {
    const int d = v - push_origin[a];
    const uint32_t c = (uint32_t(d < 0 ? 0 : d) * push_scale[a]) >> 16;
    return c > uint32_t(kPushSide - 1) ? kPushSide - 1 : int(c);
}

// The coarse cells from ends x0, y0 to ends x1, y1, as cx0, cy0, cx1, cy1. A box inside out
// overlaps only what holds all of it between its ends, so the cells between them serve it too.
inline void PushCellRect(int x0, int y0, int x1, int y1, int r[4]) {
    r[0] = PushCell(std::min(x0, x1), 0);
    r[2] = PushCell(std::max(x0, x1), 0);
    r[1] = PushCell(std::min(y0, y1), 1);
    r[3] = PushCell(std::max(y0, y1), 1);
}

// Marks the block of edict `index` as one that may cover the cells of `r`.
inline void MarkPushCells(int index, const int r[4]) {
    const unsigned block = unsigned(index) / kPushBlock;
    const uint64_t bit = uint64_t(1) << (block % 64);
    if (r[0] == r[2] && r[1] == r[3]) {  // most boxes lie within one coarse cell
        push_marks.cell_blocks[r[1] * kPushSide + r[0]][block / 64] |= bit;
        return;
    }
    for (int y = r[1]; y <= r[3]; y++)
        for (int x = r[0]; x <= r[2]; x++) push_marks.cell_blocks[y * kPushSide + x][block / 64] |= bit;
}

inline int GroundClass(int value) { return int((uint32_t(value) * 2654435761u) >> 26); }

// What each edict's row was last made from: its box as given, bit for bit, and the coarse
// cells worked out from it; the refresh marks the cells again without working them out when
// the box is the same. `noted` is false until the row is made (and again after a world reset).
struct PushNoted {
    float box[6];
    uint8_t cells[4];
    bool noted;
};
PushNoted push_noted[kPushRows];

inline void RecordPushNote(int index, const float absmin[3], const float absmax[3], const int r[4]) {
    PushNoted& n = push_noted[index];
    memcpy(n.box, absmin, 3 * sizeof(float));
    memcpy(n.box + 3, absmax, 3 * sizeof(float));
    for (int k = 0; k < 4; k++) n.cells[k] = uint8_t(r[k]);
    n.noted = true;
}

void NotePushBox(int index, const float absmin[3], const float absmax[3]) {
#if defined(__SSE2__)
    // Every relink notes its box: the rounding and the coarse cells are worked out in lanes.
    const __m128 lo = _mm_set_ps(0, absmin[2], absmin[1], absmin[0]);
    const __m128 hi = _mm_set_ps(0, absmax[2], absmax[1], absmax[0]);
    const __m128 bottom = _mm_set1_ps(-32768.0f), top = _mm_set1_ps(32767.0f);
    const int in_range = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(lo, bottom), _mm_cmplt_ps(lo, top)),
                                                    _mm_and_ps(_mm_cmpgt_ps(hi, bottom), _mm_cmplt_ps(hi, top))));
    if (in_range == 0xf) {
        // Cut toward zero, then one down (up) where that went above (below) the value.
        const __m128i tl = _mm_cvttps_epi32(lo), th = _mm_cvttps_epi32(hi);
        const __m128i l = _mm_add_epi32(tl, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(tl), lo)));
        const __m128i h = _mm_sub_epi32(th, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(th), hi)));
        const __m128i ends = _mm_packs_epi32(l, h);  // lx ly lz 0 hx hy hz 0
        push_box[0][index] = int16_t(_mm_extract_epi16(ends, 0));
        push_box[1][index] = int16_t(_mm_extract_epi16(ends, 1));
        push_box[2][index] = int16_t(_mm_extract_epi16(ends, 2));
        push_box[3][index] = int16_t(_mm_extract_epi16(ends, 4));
        push_box[4][index] = int16_t(_mm_extract_epi16(ends, 5));
        push_box[5][index] = int16_t(_mm_extract_epi16(ends, 6));
        // PushCell in lanes: the distance from the corner (none below it), scaled, at most the last.
        const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
        const __m128i corner = _mm_load_si128(reinterpret_cast<const __m128i*>(push_corner_lanes));
        const __m128i scale = _mm_load_si128(reinterpret_cast<const __m128i*>(push_scale_lanes));
        const __m128i d = _mm_subs_epu16(_mm_xor_si128(ends, bias), corner);
        const __m128i c = _mm_min_epi16(_mm_mulhi_epu16(d, scale), _mm_set1_epi16(kPushSide - 1));
        const int x0 = _mm_extract_epi16(c, 0), y0 = _mm_extract_epi16(c, 1);
        const int x1 = _mm_extract_epi16(c, 4), y1 = _mm_extract_epi16(c, 5);
        const int r[4] = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        MarkPushCells(index, r);
        RecordPushNote(index, absmin, absmax, r);
        return;
    }
#endif
    for (int i = 0; i < 3; i++) {
        push_box[i][index] = PushLow(absmin[i]);
        push_box[3 + i][index] = PushHigh(absmax[i]);
    }
    int r[4];
    PushCellRect(push_box[0][index], push_box[1][index], push_box[3][index], push_box[4][index], r);
    MarkPushCells(index, r);
    RecordPushNote(index, absmin, absmax, r);
}

void NotePushGround(int index, int value) {
    push_ground[index] = value;
    const unsigned block = unsigned(index) / kPushBlock;
    push_marks.ground_blocks[GroundClass(value)][block / 64] |= uint64_t(1) << (block % 64);
}

// A pusher's bounds as whole units for the table: a lower end `lo` in the table is at or past
// the upper bound exactly when it is at or past the bound rounded up, and the same the other
// way for the lower bound. Boxes that only touch do not overlap.
struct PushBounds {
    int16_t lo[3], hi[3];  // the bounds rounded down, and rounded up
};

inline bool PushCandidate(int i, int pusher_value, const PushBounds& b) {
    return push_ground[i] == pusher_value ||
           !(push_box[0][i] >= b.hi[0] || push_box[1][i] >= b.hi[1] || push_box[2][i] >= b.hi[2] ||
             push_box[3][i] <= b.lo[0] || push_box[4][i] <= b.lo[1] || push_box[5][i] <= b.lo[2]);
}

// Whether any of the block of edicts from `i` may be a push candidate, tested without branches
// eight lanes at a time; most blocks hold nothing for the pusher.
int BlockHasPushCandidate(int i, int pusher_value, const PushBounds& b) {
#if defined(__SSE2__)
    static_assert(kPushBlock == 16, "two groups of eight lanes");
    const __m128i hx = _mm_set1_epi16(b.hi[0]), hy = _mm_set1_epi16(b.hi[1]), hz = _mm_set1_epi16(b.hi[2]);
    const __m128i lx = _mm_set1_epi16(b.lo[0]), ly = _mm_set1_epi16(b.lo[1]), lz = _mm_set1_epi16(b.lo[2]);
    const __m128i pv = _mm_set1_epi32(pusher_value);
    __m128i any = _mm_setzero_si128();
    for (int k = i; k < i + kPushBlock; k += 8) {
        auto row = [&](int r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(push_box[r] + k)); };
        // Overlapping: every lower end below the upper bound and every upper end above the lower.
        __m128i in = _mm_and_si128(_mm_cmplt_epi16(row(0), hx), _mm_cmplt_epi16(row(1), hy));
        in = _mm_and_si128(in, _mm_cmplt_epi16(row(2), hz));
        in = _mm_and_si128(in, _mm_cmpgt_epi16(row(3), lx));
        in = _mm_and_si128(in, _mm_cmpgt_epi16(row(4), ly));
        in = _mm_and_si128(in, _mm_cmpgt_epi16(row(5), lz));
        const __m128i* g = reinterpret_cast<const __m128i*>(push_ground + k);
        const __m128i rides = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(g), pv),
                                              _mm_cmpeq_epi32(_mm_load_si128(g + 1), pv));
        any = _mm_or_si128(any, _mm_or_si128(in, rides));
    }
    return _mm_movemask_epi8(any) != 0;
#else
    int any = 0;
    for (int k = i; k < i + kPushBlock; k++) any |= int(PushCandidate(k, pusher_value, b));
    return any;
#endif
}

constexpr int kTouchScratch = MAX_EDICTS * 8;
edict* touch_scratch[kTouchScratch];
int touch_scratch_top;

inline edict* EdictOfLink(LinkNode* l) {
    return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(l) - offsetof(edict, area_link));
}

bool TerrainActive() { return env_engine.value != 0 && sv.worldmodel && sv.worldmodel->terrain; }

bool AnyAngle(edict* e) {
    const float* a = E_VECTOR(e, FLD_angles);
    return a[0] != 0 || a[1] != 0 || a[2] != 0;
}

// (v . forward, -(v . right), v . up)
void Rotate(float v[3], const float forward[3], const float right[3], const float up[3]) {
    float t[3] = {v[0], v[1], v[2]};
    v[0] = Vec_Dot(t, forward);
    v[1] = -Vec_Dot(t, right);
    v[2] = Vec_Dot(t, up);
}

void CollectLeafs(edict* ent, BrushNodeBase* node, int depth) {
    if (!node || node->contents == kContentsSolid) return;
    if (node->contents < 0) {
        if (ent->leaf_count == MAX_ENT_LEAFS) return;
        BrushLeaf* leaf = static_cast<BrushLeaf*>(node);
        ent->leaf_numbers[ent->leaf_count++] = int16_t(leaf - sv.worldmodel->leaves - 1);
        return;
    }
    if (depth > kMaxLeafDepth) Host_Error("SV_CollectEdictLeafs: map node tree too deep");
    BrushNode* n = static_cast<BrushNode*>(node);
    const BrushPlane* p = n->plane;
    const float* absmin = E_VECTOR(ent, FLD_world_min);
    const float* absmax = E_VECTOR(ent, FLD_world_max);
    int sides;
    if (p->type < 3) {
        if (p->dist <= absmin[p->type]) sides = 1;
        else if (p->dist >= absmax[p->type]) sides = 2;
        else sides = 3;
    } else {
        sides = BoxOnPlaneSide(absmin, absmax, p);
    }
    if (sides & 1) CollectLeafs(ent, n->children[0], depth + 1);
    if (sides & 2) CollectLeafs(ent, n->children[1], depth + 1);
}

}  // namespace

void SV_BuildBoxHull() { BoxHull_Build(&sv_box_hull); }

Hull* SV_BoxHullForSize(const float mins[3], const float maxs[3]) {
    return BoxHull_SetSize(&sv_box_hull, mins, maxs);
}

void SV_ResetWorld() {
    SV_BuildBoxHull();
    CL_BuildBoxHull();
    memset(sv_areanodes, 0, sizeof sv_areanodes);
    sv_numareanodes = 0;
    static const float none[3] = {0, 0, 0};
    const float* mins = sv.worldmodel ? sv.worldmodel->mins : none;
    const float* maxs = sv.worldmodel ? sv.worldmodel->maxs : none;
    SV_BuildAreaNode(0, mins, maxs);
    RankNodes(sv_areanodes, 0);
    SetUpGrid(mins, maxs);
    for (auto& b : brush_members) b.clear();
    for (int& n : brush_node) n = -1;
    brush_linked = 0;
    memset(in_triggers, 0, sizeof in_triggers);
    triggers_linked = 0;
    memset(push_box, 0, sizeof push_box);
    memset(push_noted, 0, sizeof push_noted);
    memset(&push_marks, 0, sizeof push_marks);
    for (int a = 0; a < 2; a++) {
        push_origin[a] = PushLow(mins[a]);
        const int side = PushHigh(maxs[a]) - push_origin[a];
        push_scale[a] = side > 0 ? uint16_t(std::min(kPushSide * 65536 / side, 32767)) : 0;
        for (int lane : {a, 4 + a}) {
            push_corner_lanes[lane] = uint16_t(uint16_t(push_origin[a]) ^ 0x8000u);
            push_scale_lanes[lane] = push_scale[a];
        }
    }
    memset(push_ground, 0, sizeof push_ground);
    SV_RefreshPushTable();
}

AreaNode* SV_BuildAreaNode(int depth, const float mins[3], const float maxs[3]) {
    AreaNode* anode = &sv_areanodes[sv_numareanodes++];
    Link_Clear(&anode->trigger_edicts);
    Link_Clear(&anode->solid_edicts);
    if (depth == AREA_DEPTH) {
        anode->axis = -1;
        anode->children[0] = anode->children[1] = nullptr;
        return anode;
    }
    float size[3];
    Vec_Subtract(maxs, mins, size);
    anode->axis = size[0] > size[1] ? 0 : 1;
    anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);

    float mins1[3], maxs1[3], mins2[3], maxs2[3];
    SplitBounds(mins, maxs, anode->axis, anode->dist, mins1, maxs1, mins2, maxs2);
    anode->children[0] = SV_BuildAreaNode(depth + 1, mins2, maxs2);
    anode->children[1] = SV_BuildAreaNode(depth + 1, mins1, maxs1);
    return anode;
}

namespace {

// `keep_cells`: the edict is being relinked and stays in its grid cells until it is placed again.
// Inlined: every relink starts with it, and most of it is tests that find nothing to do.
__attribute__((always_inline)) inline void DetachBelow(int index, bool keep_cells = false) {
    if (index < 0) return;
    if (in_triggers[index]) {
        in_triggers[index] = false;
        triggers_linked--;
    }
    if (!keep_cells) GridRemove(index);
    if (brush_node[index] >= 0) {
        std::vector<int>& list = brush_members[brush_node[index]];
        auto at = std::find(list.begin(), list.end(), index);
        if (at != list.end()) {
            list.erase(at);
            brush_linked--;
        }
        brush_node[index] = -1;
    }
}

}  // namespace

void SV_DetachEdict(edict* ent) {
    DetachBelow(EdictIndex(ent));
    if (!ent->area_link.prev) return;
    Link_Remove(&ent->area_link);
    ent->area_link.prev = ent->area_link.next = nullptr;
}

void SV_CollectEdictLeafs(edict* ent, BrushNodeBase* node) { CollectLeafs(ent, node, 0); }

void SV_RunTriggerTouches(edict* ent, AreaNode* node) {
    // Collected first: a touch function may free or relink any trigger, the next one included.
    // Touches nest (a touch relinks another edict), so each call takes its part of one shared
    // scratch stack instead of a large array on the call stack.
    const int base = touch_scratch_top;
    struct Release {
        int top;
        ~Release() { touch_scratch_top = top; }
    } release{base};
    for (LinkNode* l = node->trigger_edicts.next; l && l != &node->trigger_edicts; l = l->next) {
        if (touch_scratch_top == kTouchScratch) break;  // only reachable through absurd nesting
        touch_scratch[touch_scratch_top++] = EdictOfLink(l);
    }
    const int count = touch_scratch_top - base;

    for (int i = 0; i < count; i++) {
        edict* touch = touch_scratch[base + i];
        if (touch == ent || touch->free || !touch->area_link.prev) continue;
        if (!E_INT(touch, FLD_touch) || SolidOf(touch) != SOLID_TRIGGER) continue;
        const float* emin = E_VECTOR(ent, FLD_world_min);
        const float* emax = E_VECTOR(ent, FLD_world_max);
        const float* tmin = E_VECTOR(touch, FLD_world_min);
        const float* tmax = E_VECTOR(touch, FLD_world_max);
        if (emin[0] > tmax[0] || emin[1] > tmax[1] || emin[2] > tmax[2] || emax[0] < tmin[0] ||
            emax[1] < tmin[1] || emax[2] < tmin[2])
            continue;
        int old_self = G_INT(PG_acting_edict);
        int old_other = G_INT(PG_other_edict);
        G_INT(PG_acting_edict) = EDICT_TO_PROG(touch);
        G_INT(PG_other_edict) = EDICT_TO_PROG(ent);
        G_FLOAT(PG_level_time) = float(sv.time);
        PR_ExecuteProgram(E_INT(touch, FLD_touch));
        G_INT(PG_acting_edict) = old_self;
        G_INT(PG_other_edict) = old_other;
    }

    if (node->axis == -1) return;
    if (E_VECTOR(ent, FLD_world_max)[node->axis] > node->dist) SV_RunTriggerTouches(ent, node->children[0]);
    if (E_VECTOR(ent, FLD_world_min)[node->axis] < node->dist) SV_RunTriggerTouches(ent, node->children[1]);
}

void SV_RelinkEdict(edict* ent, int touch_triggers) {
    if (ent->area_link.prev) {
        Link_Remove(&ent->area_link);
        ent->area_link.prev = ent->area_link.next = nullptr;
    }
    const int index = EdictIndex(ent);
    DetachBelow(index, true);
    // Leaves the grid unless it is placed again below.
    struct Unplaced {
        int index;
        ~Unplaced() {
            if (index >= 0) GridRemove(index);
        }
    } unplaced{index};
    if (ent == sv.edicts || ent->free) return;

    const float* org = E_VECTOR(ent, FLD_position);
    const float* mins = E_VECTOR(ent, FLD_box_min);
    const float* maxs = E_VECTOR(ent, FLD_box_max);
    // Read once: nothing from here to the touches runs game logic.
    const int solid = SolidOf(ent);
    // The absolute box is worked out here and stored once; the fields are apart from the place
    // and box it is made of.
    float absmin[3], absmax[3];
    if (solid == SOLID_BSP && AnyAngle(ent)) {
        float slot = E_FLOAT(ent, FLD_model_slot);
        if (slot < 0 || slot > 256) Host_Error("SOLID_BSP with invalid modelindex!\n");
        float a = Vec_Dot(mins, mins), b = Vec_Dot(maxs, maxs);
        float r = std::sqrt(a > b ? a : b);
        for (int i = 0; i < 3; i++) {
            absmin[i] = org[i] - r;
            absmax[i] = org[i] + r;
        }
    } else {
        Vec_Add(org, mins, absmin);
        Vec_Add(org, maxs, absmax);
    }

    // Items are picked up a little before they are touched; everything else touches at contact.
    if (E_WHOLE(ent, FLD_edict_flags) & 256) {
        absmin[0] -= 15;
        absmin[1] -= 15;
        absmax[0] += 15;
        absmax[1] += 15;
    } else {
        for (int i = 0; i < 3; i++) {
            absmin[i] -= 1;
            absmax[i] += 1;
        }
    }
    Vec_Copy(absmin, E_VECTOR(ent, FLD_world_min));
    Vec_Copy(absmax, E_VECTOR(ent, FLD_world_max));

    if (index >= 0) {
        NotePushBox(index, absmin, absmax);
        NotePushGround(index, E_INT(ent, FLD_ground_edict));
    }

    ent->leaf_count = 0;
    if (E_FLOAT(ent, FLD_model_slot) != 0 && sv.worldmodel && sv.worldmodel->nodes && sv.worldmodel->numnodes > 0)
        SV_CollectEdictLeafs(ent, sv.worldmodel->nodes);

    if (solid == SOLID_NOT) return;
    if (sv_numareanodes == 0) return;  // no world reset yet: nothing to link into

    AreaNode* node = sv_areanodes;
    while (node->axis != -1) {
        if (absmin[node->axis] > node->dist) node = node->children[0];
        else if (absmax[node->axis] < node->dist) node = node->children[1];
        else break;
    }
    if (solid == SOLID_TRIGGER) {
        Link_InsertBefore(&ent->area_link, &node->trigger_edicts);
        if (index >= 0) {
            in_triggers[index] = true;
            triggers_linked++;
        } else {
            triggers_linked++;  // never counted off again: touches always run
        }
    } else {
        Link_InsertBefore(&ent->area_link, &node->solid_edicts);
        if (index >= 0) {
            for (int i = 0; i < 3; i++) {
                link_box[index][i] = absmin[i];
                link_box[index][4 + i] = absmax[i];
            }
            link_key[index] = uint64_t(node_rank[node - sv_areanodes]) << 56 | ++link_counter;
            GridInsert(index, absmin, absmax);
            unplaced.index = -1;
            if (solid == SOLID_BSP) {
                brush_node[index] = int(node - sv_areanodes);
                brush_members[brush_node[index]].push_back(index);
                brush_linked++;
            }
        }
    }

    // Before any touch runs: a touch may relink this edict again.
    if (unplaced.index >= 0) GridRemove(unplaced.index);
    unplaced.index = -1;
    if (touch_triggers && triggers_linked > 0) SV_RunTriggerTouches(ent, sv_areanodes);
}

namespace {

// SV_SelectEntityHull for an edict of solid kind `solid`, inlined into every trace.
inline Hull* SelectEntityHull(edict* ent, int solid, const float mins[3], const float maxs[3], float offset[3]) {
    if (solid != SOLID_BSP) {
        float hullmins[3], hullmaxs[3];
        Vec_Subtract(E_VECTOR(ent, FLD_box_min), maxs, hullmins);
        Vec_Subtract(E_VECTOR(ent, FLD_box_max), mins, hullmaxs);
        Vec_Copy(E_VECTOR(ent, FLD_position), offset);
        return SV_BoxHullForSize(hullmins, hullmaxs);
    }
    if (E_FLOAT(ent, FLD_move_kind) != 7) {
        E_FLOAT(ent, FLD_move_kind) = 7;
        Con_Write("movetype hackerd to push error\n");
    }
    // A slot outside the table names no model. Game logic can set up such an edict, so this
    // ends the program's run, not the process.
    float slot = E_FLOAT(ent, FLD_model_slot);
    Model* model = (slot >= 0 && slot < MAX_MODELS) ? sv.models[int(slot)] : nullptr;
    if (!model || model->type != kModBrush) PR_RuntimeError("SOLID_BSP with a non bsp model");

    float size[3];
    Vec_Subtract(maxs, mins, size);
    Hull* hull;
    if (size[0] < 3) hull = &model->hulls[0];
    else if (size[0] <= 32) hull = size[2] < 33 ? &model->hulls[3] : &model->hulls[1];
    else hull = &model->hulls[2];

    Vec_Subtract(hull->clip_mins, mins, offset);
    Vec_Add(offset, E_VECTOR(ent, FLD_position), offset);
    return hull;
}

}  // namespace

Hull* SV_SelectEntityHull(edict* ent, const float mins[3], const float maxs[3], float offset[3]) {
    return SelectEntityHull(ent, SolidOf(ent), mins, maxs, offset);
}

namespace {

// SV_TraceAgainstEdict into `out`: the trace of every move and clip is written where it is kept,
// not copied there.
void TraceAgainstEdict(TraceResult* out, edict* ent, const float start[3], const float mins[3],
                       const float maxs[3], const float end[3]) {
    TraceResult& trace = *out;
    SV_BeginTrace(&trace, end);

    float offset[3];
    // The hull choice runs no game logic, nor does a message change the solid kind.
    const int solid = SolidOf(ent);
    Hull* hull = SelectEntityHull(ent, solid, mins, maxs, offset);
    float start_l[3], end_l[3];
    Vec_Subtract(start, offset, start_l);
    Vec_Subtract(end, offset, end_l);

    bool rotated = solid == SOLID_BSP && AnyAngle(ent);
    if (rotated) {
        float forward[3], right[3], up[3];
        Vec_AnglesToAxes(E_VECTOR(ent, FLD_angles), forward, right, up);
        Rotate(start_l, forward, right, up);
        Rotate(end_l, forward, right, up);
    }

    // The plain structures keep the general check, so that they stay the reference for both.
    if (hull == &sv_box_hull.hull && !sv_plain_world) BoxHull_Check(&sv_box_hull, start_l, end_l, &trace);
    else SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start_l, end_l, &trace);

    if (rotated && trace.fraction != 1) {
        float back[3], forward[3], right[3], up[3];
        Vec_Scale(E_VECTOR(ent, FLD_angles), -1, back);
        Vec_AnglesToAxes(back, forward, right, up);
        Rotate(trace.endpos, forward, right, up);
        Rotate(trace.plane_normal, forward, right, up);
    }
    if (trace.fraction != 1) Vec_Add(trace.endpos, offset, trace.endpos);
    if (trace.fraction < 1 || trace.startsolid) trace.ent = ent;
}

}  // namespace

TraceResult SV_TraceAgainstEdict(edict* ent, const float start[3], const float mins[3], const float maxs[3],
                                 const float end[3]) {
    TraceResult trace;
    TraceAgainstEdict(&trace, ent, start, mins, maxs, end);
    return trace;
}

namespace {

// The terrain belongs to the world: it is traced once per move, with the moving edict's own
// box (its lower bound puts the box on the surface), and taken where it stops the move sooner.
void MergeTerrain(TraceResult* trace, edict* mover, const float start[3], const float mins[3],
                  const float maxs[3], const float end[3]) {
    if (!TerrainActive()) return;
    TraceResult terrain = *trace;
    terrain.fraction = 1;
    Env_TraceTerrain(mover, start, mins, maxs, end, &terrain);
    if (terrain.fraction < trace->fraction) {
        Vec_Copy(terrain.plane_normal, trace->plane_normal);
        trace->fraction = terrain.fraction;
        Vec_Copy(terrain.endpos, trace->endpos);
        trace->ent = sv.edicts;
    }
}

}  // namespace

namespace {

// SV_TraceBounds, inlined into every trace. Per axis the lower bound grows from the nearer of
// start and end (end when either is not a number), the upper from the farther (start then): in
// lanes the minimum and maximum take their second operand when either is not a number, which
// gives the same. The sums are taken in the same order.
inline void TraceBounds(const float start[3], const float mins[3], const float maxs[3], const float end[3],
                        float boxmins[3], float boxmaxs[3]) {
#if defined(__SSE__)
    auto load = [](const float* v) { return _mm_set_ps(0, v[2], v[1], v[0]); };
    auto store = [](float* out, __m128 v) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
        _mm_store_ss(out + 2, _mm_movehl_ps(v, v));
    };
    const __m128 s = load(start), e = load(end), one = _mm_set1_ps(1);
    store(boxmins, _mm_sub_ps(_mm_add_ps(_mm_min_ps(s, e), load(mins)), one));
    store(boxmaxs, _mm_add_ps(_mm_add_ps(_mm_max_ps(e, s), load(maxs)), one));
#else
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            boxmins[i] = start[i] + mins[i] - 1;
            boxmaxs[i] = end[i] + maxs[i] + 1;
        } else {
            boxmins[i] = end[i] + mins[i] - 1;
            boxmaxs[i] = start[i] + maxs[i] + 1;
        }
    }
#endif
}

}  // namespace

void SV_TraceBounds(const float start[3], const float mins[3], const float maxs[3], const float end[3],
                    float boxmins[3], float boxmaxs[3]) {
    TraceBounds(start, mins, maxs, end, boxmins, boxmaxs);
}

namespace {

// The cache lines of the fields a clip reads: the box and solid kind, the place, the box size,
// the flags and the owner.
inline void PrefetchClipFields(const edict* e) {
    const float* f = &E_FLOAT(const_cast<edict*>(e), 0);
    __builtin_prefetch(f + FLD_world_min);
    __builtin_prefetch(f + FLD_position);
    __builtin_prefetch(f + FLD_box_min);
    __builtin_prefetch(f + FLD_box_size);
    __builtin_prefetch(f + FLD_edict_flags);
    __builtin_prefetch(f + FLD_owner_edict);
}

// Clips the move against one linked edict; true when the search must end (all solid).
bool ClipAgainstEdict(edict* touch, TraceClip* clip) {
    edict* pass = clip->passedict;
    int solid = SolidOf(touch);
    if (solid == SOLID_NOT || touch == pass) return false;
    if (solid == SOLID_TRIGGER) Host_Error("Trigger in clipping list");
    if (clip->type == MOVE_NOMONSTERS && solid != SOLID_BSP) return false;

    const float* tmin = E_VECTOR(touch, FLD_world_min);
    const float* tmax = E_VECTOR(touch, FLD_world_max);
    if (clip->boxmins[0] > tmax[0] || clip->boxmins[1] > tmax[1] || clip->boxmins[2] > tmax[2] ||
        clip->boxmaxs[0] < tmin[0] || clip->boxmaxs[1] < tmin[1] || clip->boxmaxs[2] < tmin[2])
        return false;

    if (pass) {
        // Points never clip against boxes.
        if (E_VECTOR(pass, FLD_box_size)[0] != 0 && E_VECTOR(touch, FLD_box_size)[0] == 0) return false;
        if (E_INT(touch, FLD_owner_edict) == EDICT_TO_PROG(pass)) return false;
        if (E_INT(pass, FLD_owner_edict) == EDICT_TO_PROG(touch)) return false;
        int psolid = SolidOf(pass);
        if (psolid == SOLID_CORPSE && (solid == SOLID_SLIDEBOX || solid == SOLID_CORPSE)) return false;
        if (psolid == SOLID_SLIDEBOX && solid == SOLID_CORPSE) return false;
    }

    TraceResult trace;
    if (E_WHOLE(touch, FLD_edict_flags) & 32)
        TraceAgainstEdict(&trace, touch, clip->start, clip->mins2, clip->maxs2, clip->end);
    else
        TraceAgainstEdict(&trace, touch, clip->start, clip->mins, clip->maxs, clip->end);

    if (trace.allsolid) {
        clip->trace = trace;
        return true;
    }
    if (trace.startsolid || trace.fraction < clip->trace.fraction) {
        if (clip->trace.startsolid) {
            clip->trace = trace;
            clip->trace.startsolid = 1;
        } else {
            clip->trace = trace;
        }
    }
    return false;
}

}  // namespace

void SV_TraceAreaLinks(AreaNode* node, TraceClip* clip) {
    for (;;) {
        if (clip->trace.allsolid) return;
        if (clip->type == MOVE_NOMONSTERS) {
            // Only brush models clip: the node's own short list of them, in link order.
            for (const int index : brush_members[node - sv_areanodes])
                if (BoxesCross(clip->boxmins, clip->boxmaxs, link_box[index]) &&
                    ClipAgainstEdict(EdictOfIndex(index), clip))
                    return;
        } else {
            LinkNode* next;
            for (LinkNode* l = node->solid_edicts.next; l && l != &node->solid_edicts; l = next) {
                next = l->next;
                if (ClipAgainstEdict(EdictOfLink(l), clip)) return;
            }
        }

        if (node->axis == -1) return;
        if (clip->boxmaxs[node->axis] > node->dist) {
            if (clip->boxmins[node->axis] < node->dist) SV_TraceAreaLinks(node->children[1], clip);
            node = node->children[0];
        } else if (clip->boxmins[node->axis] < node->dist) {
            node = node->children[1];
        } else {
            return;
        }
    }
}

TraceResult SV_TraceMove(const float start[3], const float mins[3], const float maxs[3], const float end[3],
                         int type, edict* passedict) {
    TraceClip clip;  // every field is set below
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.type = type;
    clip.passedict = passedict;
    if (type == MOVE_MISSILE) {
        for (int i = 0; i < 3; i++) {
            clip.mins2[i] = mins[i] - 15;
            clip.maxs2[i] = maxs[i] + 15;
        }
    } else {
        Vec_Copy(mins, clip.mins2);
        Vec_Copy(maxs, clip.maxs2);
    }
    TraceBounds(start, clip.mins2, clip.maxs2, end, clip.boxmins, clip.boxmaxs);
    const bool brush_only = sv_numareanodes > 0 && type == MOVE_NOMONSTERS && !sv_plain_world;
    const bool gather = sv_numareanodes > 0 && !brush_only;
    int count = 0;
    if (gather) {
        // Gathered whole before any clip, so one buffer serves the trace, and before the world
        // is traced: the clips read a few fields spread over each record, asked for here all at
        // once, so the records arrive together while the world's hull is walked instead of one
        // miss after another. (A trace the world makes all solid clips nothing: its gathering
        // only goes unused.) The pass edict is never clipped against, so it is left out at once.
        count = GatherSorted(clip.boxmins, clip.boxmaxs, passedict ? EdictIndex(passedict) : -1);
        for (int i = 0; i < count; i++) PrefetchClipFields(EdictOfIndex(candidates[i].index));
    }
    TraceAgainstEdict(&clip.trace, sv.edicts, start, mins, maxs, end);
    MergeTerrain(&clip.trace, passedict, start, mins, maxs, end);
    if (brush_only) {
        if (brush_linked > 0) SV_TraceAreaLinks(sv_areanodes, &clip);
    } else if (gather && !clip.trace.allsolid) {
        for (int i = 0; i < count; i++)
            if (ClipAgainstEdict(EdictOfIndex(candidates[i].index), &clip)) break;
    }
    return clip.trace;
}

edict* SV_EdictIsStuck(edict* ent) {
    const float* org = E_VECTOR(ent, FLD_position);
    TraceResult trace =
        SV_TraceMove(org, E_VECTOR(ent, FLD_box_min), E_VECTOR(ent, FLD_box_max), org, MOVE_NORMAL, ent);
    if (trace.startsolid) return sv.edicts;
    if (TerrainActive()) {
        Env_TraceTerrain(ent, org, E_VECTOR(ent, FLD_box_min), E_VECTOR(ent, FLD_box_max), org, &trace);
        if (trace.startsolid) return sv.edicts;
    }
    return nullptr;
}

int SV_PointContents(const float p[3]) {
    if (!sv.worldmodel || sv.worldmodel->type != kModBrush || !sv.worldmodel->hulls[0].clipnodes)
        return kContentsEmpty;
    const Hull* hull = &sv.worldmodel->hulls[0];
    return SV_HullPointContents(hull, hull->firstclipnode, p);
}

void SV_NoteGround(edict* ent) {
    const int index = EdictIndex(ent);
    if (index >= 0) NotePushGround(index, E_INT(ent, FLD_ground_edict));
}

bool sv_push_table_stale;

void SV_RefreshPushTable() {
    sv_push_table_stale = false;
    if (!sv.edicts || pr_edict_size <= 0) return;
    const int count = sv.num_edicts < MAX_EDICTS ? sv.num_edicts : MAX_EDICTS;
    memset(&push_marks, 0, sizeof push_marks);
    push_counted = count;
    // A few records ahead are asked for: a large crowd's records are not in the cache.
    constexpr int kAhead = 4;
    for (int i = 0; i < count; i++) {
        edict* e = EdictOfIndex(i);
        if (i + kAhead < count) {
            edict* ahead = EdictOfIndex(i + kAhead);
            __builtin_prefetch(E_VECTOR(ahead, FLD_world_min));
            __builtin_prefetch(&E_INT(ahead, FLD_ground_edict));
        }
        const float* absmin = E_VECTOR(e, FLD_world_min);
        const float* absmax = E_VECTOR(e, FLD_world_max);
        // Most boxes are as the last relink noted them: their row stands, their cells are marked.
        const PushNoted& n = push_noted[i];
        if (n.noted && memcmp(n.box, absmin, 3 * sizeof(float)) == 0 &&
            memcmp(n.box + 3, absmax, 3 * sizeof(float)) == 0) {
            const int r[4] = {n.cells[0], n.cells[1], n.cells[2], n.cells[3]};
            MarkPushCells(i, r);
        } else {
            NotePushBox(i, absmin, absmax);
        }
        NotePushGround(i, E_INT(e, FLD_ground_edict));
    }
}

int SV_NextPushCandidate(int from, int pusher_value, const float mins[3], const float maxs[3]) {
    const int count = sv.num_edicts < MAX_EDICTS ? sv.num_edicts : MAX_EDICTS;
    // Edicts counted in since the last refresh may never have been noted.
    if (sv_push_table_stale || count > push_counted) SV_RefreshPushTable();
    PushBounds b;
    for (int k = 0; k < 3; k++) {
        // Out of the table's reach (or not numbers) the bounds say nothing: every edict is looked at.
        if (!(mins[k] >= -kPushReach && mins[k] <= kPushReach && maxs[k] >= -kPushReach && maxs[k] <= kPushReach))
            return from;
        b.lo[k] = PushLow(mins[k]);
        b.hi[k] = PushHigh(maxs[k]);
    }
    int i = from;
    for (; i < count && i % kPushBlock; i++)
        if (PushCandidate(i, pusher_value, b)) return i;
    // The whole blocks from here on that the pusher's cells or ground class may find anything in.
    const int whole = count / kPushBlock;
    if (i < whole * kPushBlock) {
        int r[4];
        PushCellRect(b.lo[0], b.lo[1], b.hi[0], b.hi[1], r);
        uint64_t blocks[kBlockWords];
        for (int w = 0; w < kBlockWords; w++) blocks[w] = push_marks.ground_blocks[GroundClass(pusher_value)][w];
        for (int y = r[1]; y <= r[3]; y++)
            for (int x = r[0]; x <= r[2]; x++)
                for (int w = 0; w < kBlockWords; w++) blocks[w] |= push_marks.cell_blocks[y * kPushSide + x][w];
        const int first = i / kPushBlock;
        for (int w = first / 64; w < kBlockWords && w * 64 < whole; w++) {
            uint64_t bits = blocks[w];
            if (w == first / 64) bits &= ~uint64_t(0) << (first % 64);
            if (whole - w * 64 < 64) bits &= (uint64_t(1) << (whole - w * 64)) - 1;
            for (; bits; bits &= bits - 1) {
                const int k0 = (w * 64 + __builtin_ctzll(bits)) * kPushBlock;
                if (!BlockHasPushCandidate(k0, pusher_value, b)) continue;
                for (int k = k0; k < k0 + kPushBlock; k++)
                    if (PushCandidate(k, pusher_value, b)) return k;
            }
        }
        i = whole * kPushBlock;
    }
    for (; i < count; i++)
        if (PushCandidate(i, pusher_value, b)) return i;
    return count;
}

int SV_GatherTraceCandidates(const float boxmins[3], const float boxmaxs[3], int type, int* out, int max) {
    if (sv_numareanodes == 0) return 0;
    int n = 0;
    if (type != MOVE_NOMONSTERS) {
        const int count = GatherSorted(boxmins, boxmaxs);
        for (int i = 0; i < count && n < max; i++) out[n++] = candidates[i].index;
        return n;
    }
    // The walk a brush-only trace makes down the area-node tree.
    struct Walk {
        static void Run(AreaNode* node, const float* bmin, const float* bmax, int* out, int max, int* n) {
            for (;;) {
                for (const int index : brush_members[node - sv_areanodes])
                    if (BoxesCross(bmin, bmax, link_box[index]) && *n < max) out[(*n)++] = index;
                if (node->axis == -1) return;
                if (bmax[node->axis] > node->dist) {
                    if (bmin[node->axis] < node->dist) Run(node->children[1], bmin, bmax, out, max, n);
                    node = node->children[0];
                } else if (bmin[node->axis] < node->dist) {
                    node = node->children[1];
                } else {
                    return;
                }
            }
        }
    };
    Walk::Run(sv_areanodes, boxmins, boxmaxs, out, max, &n);
    return n;
}
