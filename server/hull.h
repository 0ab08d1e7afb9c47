// Collision against clipping hulls, with no server state: the trace result
// record, point contents of a hull, the recursive segment trace and the
// six-plane box hull. Server, client, renderer and particles all trace with
// these, each against its own world and its own box hull.
// Needs: the hull records of the model cache (models/model.h), Host_Error for
// damaged hulls.
#pragma once

#include "models/model.h"

// TraceResult, BoxHull and the trace functions are in the services header: the
// client and the renderer trace with them too.
#include "server/services.h"

// The recursive hull check on a box hull made by BoxHull_Build, from its first node over the
// whole segment (fractions 0 to 1): the same result, fraction and plane, without reading the
// hull's nodes and planes.
int BoxHull_Check(const BoxHull* box, const float p1[3], const float p2[3], TraceResult* trace);
