// Hull collision: point contents, the recursive segment trace and the box hull.
// Clip-node trees come from map files; the loader refuses cycles, and the walks
// here are bounded as well (steps and depth), so a damaged tree ends the level
// with an error instead of looping or exhausting the stack.
// Needs: the hull records (models/model.h), Host_Error.
#include "server/hull.h"

#include <cstring>

#include "core/error.h"
#include "models/hull_grid.h"

namespace {

// The crossing point stops this far in front of a plane.
constexpr double kDistEpsilon = 0.03125;
// Only a damaged tree reaches it.
constexpr int kMaxTraceDepth = kHullMaxWalkDepth;

// A node of a hull walk: its plane's values and its children, from the packed nodes when the
// hull has them (one read a level), else from the clip node and its plane.
struct NodeRef {
    const float* normal;
    float dist;
    int type;
    const int16_t* children;
};

inline NodeRef NodeAt(const Hull* hull, int num) {
    if (hull->packed) {
        const PackedClipNode* n = &hull->packed[num];
        return {n->normal, n->dist, n->type, n->children};
    }
    const ClipNode* n = &hull->clipnodes[num];
    const BrushPlane* plane = &hull->planes[n->planenum];
    return {plane->normal, plane->dist, plane->type, n->children};
}

inline float PlaneDistance(const NodeRef& node, const float p[3]) {
    if (node.type < 3) return p[node.type] - node.dist;
    return node.normal[0] * p[0] + node.normal[1] * p[1] + node.normal[2] * p[2] - node.dist;
}

// A leaf reached by the segment: what it says of the trace's start. Always goes on.
inline int MarkLeaf(int contents, TraceResult* trace) {
    if (contents != kContentsSolid) {
        trace->allsolid = 0;
        if (contents == kContentsEmpty) trace->inopen = 1;
        else trace->inwater = 1;
    } else {
        trace->startsolid = 1;
    }
    return 1;
}

// Float error can leave the crossing point inside the solid: back it off towards the start,
// a tenth at a time, and end the trace there.
template <class Contents>
int BackOff(Contents contents_at, float frac, float p1f, float p2f, float midf, const float p1[3], const float p2[3],
            float mid[3], TraceResult* trace) {
    while (contents_at(mid) == kContentsSolid) {
        frac -= 0.1f;
        if (frac < 0) break;
        midf = p1f + (p2f - p1f) * frac;
        for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    }
    trace->fraction = midf;
    memcpy(trace->endpos, mid, 3 * sizeof(float));
    return 0;
}

// `head`: where a back-off's point tests begin, the hull's head node or what stands for it.
int HullCheck(const Hull* hull, int head, int num, float p1f, float p2f, const float p1[3], const float p2[3],
              TraceResult* trace, int depth) {
    // Down through the nodes the whole segment lies on one side of, a level a step.
    NodeRef node;
    float t1, t2;
    for (;; depth++) {
        if (num < 0) return MarkLeaf(num, trace);
        if (num < hull->firstclipnode || num > hull->lastclipnode || depth > kMaxTraceDepth)
            Host_Error("SV_RecursiveHullCheck: bad node number");
        node = NodeAt(hull, num);
        t1 = PlaneDistance(node, p1);
        t2 = PlaneDistance(node, p2);
        if (t1 >= 0 && t2 >= 0) num = node.children[0];
        else if (t1 < 0 && t2 < 0) num = node.children[1];
        else break;
    }

    float frac = float(t1 < 0 ? (t1 + kDistEpsilon) / (t1 - t2) : (t1 - kDistEpsilon) / (t1 - t2));
    if (!(frac >= 0)) frac = 0;  // also a point that is not a number, or the back-off below never ends
    if (frac > 1) frac = 1;
    float midf = p1f + (p2f - p1f) * frac;
    float mid[3];
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    int side = t1 < 0;

    if (!HullCheck(hull, head, node.children[side], p1f, midf, p1, mid, trace, depth + 1)) return 0;
    if (SV_HullPointContents(hull, node.children[side ^ 1], mid) != kContentsSolid)
        return HullCheck(hull, head, node.children[side ^ 1], midf, p2f, mid, p2, trace, depth + 1);

    if (trace->allsolid) return 0;  // never got out of the solid area

    if (!side) {
        memcpy(trace->plane_normal, node.normal, sizeof trace->plane_normal);
        trace->plane_dist = node.dist;
    } else {
        for (int i = 0; i < 3; i++) trace->plane_normal[i] = -node.normal[i];
        trace->plane_dist = -node.dist;
    }

    return BackOff([&](const float* p) { return SV_HullPointContents(hull, head, p); }, frac,
                   p1f, p2f, midf, p1, p2, mid, trace);
}

// The same check on the box hull's fixed shape: node i tests axis i / 2 against distance d[i];
// its child on side (i & 1) is empty, its other child node i + 1, or solid after node 5. Knowing
// the shape spares the node and plane reads and the range checks; every distance, fraction and
// plane comes out as the general check computes it.
struct BoxShape {
    float d[6];
};

inline int BoxChild(int i, int side) { return side == (i & 1) ? kContentsEmpty : i < 5 ? i + 1 : kContentsSolid; }

inline int BoxPointContents(const BoxShape& box, int num, const float p[3]) {
    while (num >= 0) num = BoxChild(num, p[num >> 1] - box.d[num] < 0);
    return num;
}

int BoxCheck(const BoxShape& box, int num, float p1f, float p2f, const float p1[3], const float p2[3],
             TraceResult* trace) {
    for (;;) {
        if (num < 0) return MarkLeaf(num, trace);
        const int axis = num >> 1;
        const float t1 = p1[axis] - box.d[num];
        const float t2 = p2[axis] - box.d[num];
        if (t1 >= 0 && t2 >= 0) {
            num = BoxChild(num, 0);
            continue;
        }
        if (t1 < 0 && t2 < 0) {
            num = BoxChild(num, 1);
            continue;
        }

        float frac = float(t1 < 0 ? (t1 + kDistEpsilon) / (t1 - t2) : (t1 - kDistEpsilon) / (t1 - t2));
        if (!(frac >= 0)) frac = 0;
        if (frac > 1) frac = 1;
        float midf = p1f + (p2f - p1f) * frac;
        float mid[3];
        for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
        const int side = t1 < 0;

        if (!BoxCheck(box, BoxChild(num, side), p1f, midf, p1, mid, trace)) return 0;
        if (BoxPointContents(box, BoxChild(num, side ^ 1), mid) != kContentsSolid)
            return BoxCheck(box, BoxChild(num, side ^ 1), midf, p2f, mid, p2, trace);

        if (trace->allsolid) return 0;

        // The plane's normal is the unit vector of its axis.
        trace->plane_normal[0] = trace->plane_normal[1] = trace->plane_normal[2] = side ? -0.0f : 0.0f;
        trace->plane_normal[axis] = side ? -1.0f : 1.0f;
        trace->plane_dist = side ? -box.d[num] : box.d[num];

        return BackOff([&](const float* p) { return BoxPointContents(box, 0, p); }, frac, p1f, p2f, midf, p1, p2,
                       mid, trace);
    }
}

}  // namespace

void BoxHull_Build(BoxHull* box) {
    memset(box, 0, sizeof *box);
    box->hull.clipnodes = box->clipnodes;
    box->hull.planes = box->planes;
    box->hull.firstclipnode = 0;
    box->hull.lastclipnode = 5;
    for (int i = 0; i < 6; i++) {
        box->clipnodes[i].planenum = i;
        int side = i & 1;
        box->clipnodes[i].children[side] = int16_t(kContentsEmpty);
        box->clipnodes[i].children[side ^ 1] = int16_t(i != 5 ? i + 1 : kContentsSolid);
        box->planes[i].type = uint8_t(i >> 1);
        box->planes[i].normal[i >> 1] = 1;
    }
}

Hull* BoxHull_SetSize(BoxHull* box, const float mins[3], const float maxs[3]) {
    box->planes[0].dist = maxs[0];
    box->planes[1].dist = mins[0];
    box->planes[2].dist = maxs[1];
    box->planes[3].dist = mins[1];
    box->planes[4].dist = maxs[2];
    box->planes[5].dist = mins[2];
    return &box->hull;
}

void SV_BeginTrace(TraceResult* trace, const float end[3]) {
    memset(trace, 0, sizeof *trace);
    trace->allsolid = 1;
    trace->fraction = 1;
    memcpy(trace->endpos, end, sizeof trace->endpos);
}

int SV_HullPointContents(const Hull* hull, int num, const float p[3]) {
    Hull view;
    hull = HullGrid_Start(hull, &num, p, p, &view);
    // A path through an acyclic tree visits each node at most once.
    int steps = hull->lastclipnode - hull->firstclipnode + 1;
    while (num >= 0) {
        if (num < hull->firstclipnode || num > hull->lastclipnode || --steps < 0)
            Host_Error("SV_HullPointContents: bad node number");
        const NodeRef node = NodeAt(hull, num);
        num = PlaneDistance(node, p) < 0 ? node.children[1] : node.children[0];
    }
    return num;
}

int SV_RecursiveHullCheck(const Hull* hull, int num, float p1f, float p2f, const float p1[3], const float p2[3],
                          TraceResult* trace) {
    Hull view;
    const Hull* walked = HullGrid_Start(hull, &num, p1, p2, &view);
    // On a cell's cut tree the cut node begun at stands for the head node.
    const int head = walked == hull ? hull->firstclipnode : num;
    return HullCheck(walked, head, num, p1f, p2f, p1, p2, trace, 0);
}

int BoxHull_Check(const BoxHull* box, const float p1[3], const float p2[3], TraceResult* trace) {
    BoxShape shape;
    for (int i = 0; i < 6; i++) shape.d[i] = box->planes[i].dist;
    return BoxCheck(shape, 0, 0, 1, p1, p2, trace);
}
