// Cut trees for walks down a map's clipping hulls. A hull walk (point contents, the segment
// trace) passes every node whose plane has all of the walk's points on one side by the same
// child. For a walk inside one cell of the grid, the tree cut down to the cell keeps only the
// nodes whose planes cross the cell, so the walk meets the same planes in the same order and
// ends in the same leaves with the same result, after a few nodes instead of dozens. The world's
// hulls are walked thousands of times a server frame.
// Needs: the hull records (models/services.h), the map allocator.
#pragma once

#include "models/services.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Gives `hull` a grid over the box from `mins` to `maxs` (the model's bounds) for walks from its
// current head node, allocated with the map. Leaves it without one when the hull is not packed,
// the bounds are not usable, the tree is deeper than a walk may go or the level's memory is short.
void HullGrid_Attach(Hull* hull, const float mins[3], const float maxs[3], const char* alloc_name);

// Works out cell `cell` (numbers k) and keeps it: a cut node, contents, or kHullGridHead.
int HullGrid_Fill(const Hull* hull, size_t cell, const int k[3]);

// The hull a walk from `num` over the box of the points `p1` and `p2` may run on instead, with
// the node to begin at in `*num`: `hull` itself and `num` unless the hull has a grid for walks
// from `num` and both points lie in one of its cells; `view` when the cell's cut tree serves.
// Points that are not numbers always get `hull` and `num`.
inline const Hull* HullGrid_Start(const Hull* hull, int* num, const float p1[3], const float p2[3], Hull* view) {
    const HullGrid* g = hull->grid;
    if (!g || *num != g->root) return hull;
    // Cell numbers less a half: the cell is the lower one's, and the other point must be in it or
    // the next, which the widened cell covers. The widening beyond that covers the rounding here.
    int k[3];
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(g->scale), bias = _mm_loadu_ps(g->bias);
    const __m128 limit = _mm_set_ps(1, g->limit[2], g->limit[1], g->limit[0]), zero = _mm_setzero_ps();
    const __m128 c1 = _mm_add_ps(_mm_mul_ps(_mm_set_ps(0, p1[2], p1[1], p1[0]), scale), bias);
    const __m128 c2 = _mm_add_ps(_mm_mul_ps(_mm_set_ps(0, p2[2], p2[1], p2[0]), scale), bias);
    // In range on every axis (a value that is not a number is not).
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(c1, zero), _mm_cmplt_ps(c1, limit)),
                                 _mm_and_ps(_mm_cmpge_ps(c2, zero), _mm_cmplt_ps(c2, limit)));
    if ((_mm_movemask_ps(in) & 7) != 7) return hull;
    const __m128i k1 = _mm_cvttps_epi32(c1), k2 = _mm_cvttps_epi32(c2), d = _mm_sub_epi32(k1, k2);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i apart = _mm_or_si128(_mm_cmpgt_epi32(d, one), _mm_cmplt_epi32(d, _mm_set1_epi32(-1)));
    if (_mm_movemask_epi8(apart) & 0xfff) return hull;
    const __m128i lower = _mm_cmplt_epi32(k1, k2);
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_or_si128(_mm_and_si128(lower, k1), _mm_andnot_si128(lower, k2)));
    k[0] = lanes[0];
    k[1] = lanes[1];
    k[2] = lanes[2];
#else
    for (int i = 0; i < 3; i++) {
        const float c1 = p1[i] * g->scale + g->bias[i], c2 = p2[i] * g->scale + g->bias[i];
        if (!(c1 >= 0 && c1 < g->limit[i] && c2 >= 0 && c2 < g->limit[i])) return hull;  // also not numbers
        const int k1 = static_cast<int>(c1), k2 = static_cast<int>(c2);
        if (k1 - k2 > 1 || k2 - k1 > 1) return hull;
        k[i] = k1 < k2 ? k1 : k2;
    }
#endif
    const size_t cell = (static_cast<size_t>(k[2]) * static_cast<size_t>(g->dims[1]) + static_cast<size_t>(k[1])) *
                            static_cast<size_t>(g->dims[0]) +
                        static_cast<size_t>(k[0]);
    int v = g->start[cell];
    if (v == kHullGridUnset) v = HullGrid_Fill(hull, cell, k);
    if (v == kHullGridHead) return hull;
    *num = v;
    if (v < 0) return hull;  // the cell lies in one leaf
    *view = *hull;  // the same hull in every other respect
    view->packed = g->pool;
    view->firstclipnode = 0;
    view->lastclipnode = g->pool_size - 1;
    view->grid = nullptr;
    return view;
}
