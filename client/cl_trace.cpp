// Client traces: where a line meets the client's copy of the world or one of
// the brush entities (doors, lifts) it has received. The client has no area
// links of its own, so every listed brush entity is clipped in turn. Plane
// distances and crossing points are doubles: eye lines run thousands of units
// and single precision puts the hit point visibly off the surface.
// Needs: the clip hulls (models/model.h), the box hull (server/services.h), the
// client's entities and world model, vector math, Host_Error.
#include "client/cl_trace.h"

#include <cstring>

#include "client/client.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "server/services.h"

ClientEntity* cl_brush_entities[MAX_CL_BRUSH_ENTITIES];
int cl_brush_entity_count;

namespace {

// The end point stops this far in front of the plane it hit.
constexpr double kDistEpsilon = 0.03125;
// Deeper than any real clip-node tree; only a damaged tree reaches it.
constexpr int kMaxTraceDepth = 4096;

enum : int { kPassable = 0, kSolid = 1, kHit = 2 };

struct TraceContext {
    const Hull* hull;
    ClientTrace* trace;
    double start[3], end[3], delta[3];
    double endpos[3];
};

double PlaneDistance(const BrushPlane* plane, const double p[3]) {
    if (plane->type < 3) return p[plane->type] - plane->dist;
    return plane->normal[0] * p[0] + plane->normal[1] * p[1] + plane->normal[2] * p[2] - plane->dist;
}

// Walks the segment p1..p2 (fractions p1f..p2f of the whole) down the hull.
int HullCheck(TraceContext* c, int num, double p1f, double p2f, const double p1[3], const double p2[3], int depth) {
    const Hull* hull = c->hull;
    ClientTrace* trace = c->trace;
    for (;;) {
        if (num < 0) {
            if (num == kContentsSolid) {
                if (trace->allsolid) trace->startsolid = 1;
                return kSolid;
            }
            trace->allsolid = 0;
            if (num == kContentsEmpty) trace->inopen = 1;
            else trace->inwater = 1;
            return kPassable;
        }
        if (num > hull->lastclipnode || ++depth > kMaxTraceDepth) Host_Error("CL_RecursiveHullCheck: bad node number");

        const ClipNode* node = &hull->clipnodes[num];
        const BrushPlane* plane = &hull->planes[node->planenum];
        double d1 = PlaneDistance(plane, p1);
        double d2 = PlaneDistance(plane, p2);
        if (d1 >= 0 && d2 >= 0) {
            num = node->children[0];
            continue;
        }
        if (d1 < 0 && d2 < 0) {
            num = node->children[1];
            continue;
        }

        // The crossing point from the whole segment, so that it does not drift with each split.
        int side = d1 >= 0 ? 0 : 1;
        double t1 = PlaneDistance(plane, c->start);
        double t2 = PlaneDistance(plane, c->end);
        double frac = t1 != t2 ? t1 / (t1 - t2) : p1f;
        if (frac < p1f) frac = p1f;
        if (frac > p2f) frac = p2f;
        double mid[3];
        for (int i = 0; i < 3; i++) mid[i] = c->start[i] + frac * c->delta[i];

        int r = HullCheck(c, node->children[side], p1f, frac, p1, mid, depth);
        if (r != kPassable) return r;
        r = HullCheck(c, node->children[side ^ 1], frac, p2f, mid, p2, depth);
        if (r != kSolid) return r;

        // The far side is solid: the line stops 1/32 unit in front of this plane.
        double n[3], dist;
        for (int i = 0; i < 3; i++) n[i] = side ? -plane->normal[i] : plane->normal[i];
        dist = (side ? -plane->dist : plane->dist) + kDistEpsilon;
        double a = n[0] * c->start[0] + n[1] * c->start[1] + n[2] * c->start[2] - dist;
        double b = n[0] * c->end[0] + n[1] * c->end[1] + n[2] * c->end[2] - dist;
        double f = a != b ? a / (a - b) : 0;
        if (f < 0) f = 0;
        if (f > 1) f = 1;
        for (int i = 0; i < 3; i++) {
            trace->plane_normal[i] = static_cast<float>(n[i]);
            c->endpos[i] = c->start[i] + f * c->delta[i];
        }
        trace->plane_dist = static_cast<float>(side ? -plane->dist : plane->dist);
        trace->fraction = static_cast<float>(f);
        return kHit;
    }
}

// Clip hulls are chosen by the width of the moving box; maps of the second format
// carry a fourth, lower hull.
const Hull* HullForBox(const Model* model, const float mins[3], const float maxs[3]) {
    float width = maxs[0] - mins[0];
    float height = maxs[2] - mins[2];
    if (width < 3) return &model->hulls[0];
    if (width <= 32) return model->version30 && height < 54 ? &model->hulls[3] : &model->hulls[1];
    return &model->hulls[2];
}

// v in the frame of the axes: x along forward, y along left, z along up.
void ToFrame(double v[3], const float f[3], const float r[3], const float u[3]) {
    double x = v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
    double y = -(v[0] * r[0] + v[1] * r[1] + v[2] * r[2]);
    double z = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

}  // namespace

void CL_ClipToEntity(ClientTrace* trace, ClientEntity* ent, const Model* model, const float origin[3],
                     const float angles[3], const float ent_mins[3], const float ent_maxs[3], const float start[3],
                     const float move_mins[3], const float move_maxs[3], const float end[3]) {
    memset(trace, 0, sizeof *trace);
    trace->fraction = 1;
    trace->allsolid = 1;

    TraceContext c;
    c.trace = trace;
    double offset[3];
    bool rotated = false;
    float f[3], r[3], u[3];

    if (model && model->type == kModBrush) {
        c.hull = HullForBox(model, move_mins, move_maxs);
        for (int i = 0; i < 3; i++) offset[i] = double(c.hull->clip_mins[i]) - move_mins[i] + origin[i];
        rotated = angles[0] != 0 || angles[1] != 0 || angles[2] != 0;
    } else {
        if (!cl_box_hull.hull.clipnodes) CL_BuildBoxHull();
        float lo[3], hi[3];
        for (int i = 0; i < 3; i++) {
            lo[i] = ent_mins[i] - move_maxs[i];
            hi[i] = ent_maxs[i] - move_mins[i];
        }
        c.hull = BoxHull_SetSize(&cl_box_hull, lo, hi);
        for (int i = 0; i < 3; i++) offset[i] = origin[i];
    }
    for (int i = 0; i < 3; i++) {
        c.start[i] = start[i] - offset[i];
        c.end[i] = end[i] - offset[i];
    }
    if (rotated) {
        Vec_AnglesToAxesDouble(angles, f, r, u);
        ToFrame(c.start, f, r, u);
        ToFrame(c.end, f, r, u);
    }
    for (int i = 0; i < 3; i++) {
        c.delta[i] = c.end[i] - c.start[i];
        c.endpos[i] = c.end[i];
    }

    if (c.hull->clipnodes) HullCheck(&c, c.hull->firstclipnode, 0, 1, c.start, c.end, 0);
    else trace->allsolid = 0;  // a hull the map does not carry holds nothing

    if (trace->fraction != 1 || trace->allsolid || trace->startsolid) trace->ent = ent;
    // Back into the world frame, hit or not: the end point is handed on as an impact
    // whenever a caller takes this result.
    if (rotated) {
        const float back[3] = {-angles[0], -angles[1], -angles[2]};
        Vec_AnglesToAxesDouble(back, f, r, u);
        ToFrame(c.endpos, f, r, u);
        if (trace->fraction != 1) {
            double n[3] = {trace->plane_normal[0], trace->plane_normal[1], trace->plane_normal[2]};
            ToFrame(n, f, r, u);
            for (int i = 0; i < 3; i++) trace->plane_normal[i] = static_cast<float>(n[i]);
        }
    }
    for (int i = 0; i < 3; i++) trace->endpos[i] = static_cast<float>(c.endpos[i] + offset[i]);
}

float CL_TraceLine(const float start[3], const float end[3], float impact[3], float normal[3], bool entities) {
    Model* world = client_state.world_model;
    if (!world) return 1;
    static const float zero[3] = {0, 0, 0};
    ClientTrace trace;
    CL_ClipToEntity(&trace, nullptr, world, zero, zero, zero, zero, start, zero, zero, end);
    if (impact) memcpy(impact, trace.endpos, sizeof trace.endpos);
    if (normal) memcpy(normal, trace.plane_normal, sizeof trace.plane_normal);
    float best = trace.fraction;
    if (!entities) return best;

    for (int i = 0; i < cl_brush_entity_count; i++) {
        ClientEntity* ent = cl_brush_entities[i];
        CL_ClipToEntity(&trace, ent, ent->model, ent->origin, ent->angles, ent->world_mins, ent->world_maxs, start,
                        zero, zero, end);
        if (trace.allsolid || trace.startsolid || trace.fraction < best) {
            best = trace.fraction;
            if (impact) memcpy(impact, trace.endpos, sizeof trace.endpos);
            if (normal) memcpy(normal, trace.plane_normal, sizeof trace.plane_normal);
        }
    }
    return best;
}

void CL_ListBrushEntities() {
    cl_brush_entity_count = 0;
    for (int n = 1; n < MAX_CL_ENTITIES && cl_brush_entity_count < MAX_CL_BRUSH_ENTITIES; n++) {
        ClientEntity* ent = &net_entities[n];
        const Model* m = ent->model;
        if (!m || m->name[0] != '*' || m->type != kModBrush) continue;
        cl_brush_entities[cl_brush_entity_count++] = ent;

        // The model records only its plain bounds; the turned boxes are the cubes that
        // hold every rotation of them: about any axis, or about the vertical only.
        float lo[3], hi[3];
        float ext[3];
        for (int i = 0; i < 3; i++) {
            float a = m->mins[i] < 0 ? -m->mins[i] : m->mins[i];
            float b = m->maxs[i] < 0 ? -m->maxs[i] : m->maxs[i];
            ext[i] = a > b ? a : b;
        }
        if (ent->angles[0] != 0 || ent->angles[2] != 0) {
            float radius = Vec_Length(ext);
            for (int i = 0; i < 3; i++) {
                lo[i] = -radius;
                hi[i] = radius;
            }
        } else if (ent->angles[1] != 0) {
            float flat[3] = {ext[0], ext[1], 0};
            float radius = Vec_Length(flat);
            lo[0] = lo[1] = -radius;
            hi[0] = hi[1] = radius;
            lo[2] = m->mins[2];
            hi[2] = m->maxs[2];
        } else {
            memcpy(lo, m->mins, sizeof lo);
            memcpy(hi, m->maxs, sizeof hi);
        }
        for (int i = 0; i < 3; i++) {
            ent->world_mins[i] = ent->origin[i] + lo[i];
            ent->world_maxs[i] = ent->origin[i] + hi[i];
        }
    }
}

void CL_ClearBrushEntities() { cl_brush_entity_count = 0; }
