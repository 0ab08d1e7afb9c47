// Collision against clipping hulls, with no server state: the trace result
// record, point contents of a hull, the recursive segment trace and the
// six-plane box hull. Server, client, renderer and particles all trace with
// these, each against its own world and its own box hull.
// Needs: the hull records of the model cache (models/model.h), Host_Error for
// damaged hulls.
#pragma once

#include "models/model.h"

struct edict;

// Result of every hull or world trace.
struct TraceResult {
    int allsolid;       // the whole segment lay in solid; the plane is not valid then
    int startsolid;     // the start point lay in solid
    int inopen;         // passed through an empty leaf
    int inwater;        // passed through a liquid leaf
    float fraction;     // part of the move completed, 1 when nothing was hit
    float endpos[3];
    float plane_normal[3];  // points back towards the side the trace came from
    float plane_dist;
    edict* ent;         // what stopped the move: the world for map geometry; null for nothing
    int startcontents;  // terrain traces only, else 0
    int endcontents;    // terrain traces only, else 0
};

// A hull of six axial planes that stands for an axis-aligned box. Each user
// (server, client) owns one; its shape holds until the next BoxHull_SetSize.
struct BoxHull {
    Hull hull;
    ClipNode clipnodes[6];
    BrushPlane planes[6];
};

// Sets up the clip nodes and planes; the six distances are set per use.
void BoxHull_Build(BoxHull* box);
// Shapes the box hull to the box and returns its hull.
Hull* BoxHull_SetSize(BoxHull* box, const float mins[3], const float maxs[3]);

// All zero, then allsolid = 1, fraction = 1, endpos = end.
void SV_BeginTrace(TraceResult* trace, const float end[3]);

// Contents code at a point of the hull, walked from clip node `num`.
int SV_HullPointContents(const Hull* hull, int num, const float p[3]);
// Traces p1..p2 (fractions p1f..p2f of the whole move) from clip node `num`.
// Returns 1 when this part reached only leaves, 0 when the trace was stopped
// (trace then holds fraction, end position and plane).
int SV_RecursiveHullCheck(const Hull* hull, int num, float p1f, float p2f, const float p1[3], const float p2[3],
                          TraceResult* trace);
