// Chase camera. Minimal version: start-up does nothing yet; the line trace
// through the world's first hull is complete (monster movement relies on it).
// Needs: the hull trace (server/hull.h), the server's and the client's world model.
#include "client/chase.h"

#include "client/client.h"
#include "models/model.h"
#include "server/hull.h"
#include "server/server.h"

void Chase_Startup() {}

// A line through clipping hull 0 of the world model: the server's while a local server is
// active, else the client's. Edicts are ignored.
float Chase_TraceSegment(const float start[3], const float end[3], float out_end[3], float out_normal[3]) {
    Model* world = sv.active ? sv.worldmodel : nullptr;
    if (!world && client_state.num_models > 1) world = client_state.model_precache[1];
    if (!world && !sv.active) world = sv.worldmodel;
    TraceResult trace;
    SV_BeginTrace(&trace, end);
    if (world && world->type == kModBrush && world->hulls[0].clipnodes) {
        const Hull* hull = &world->hulls[0];
        SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start, end, &trace);
    }
    for (int i = 0; i < 3; i++) {
        if (out_end) out_end[i] = trace.endpos[i];
        if (out_normal) out_normal[i] = trace.plane_normal[i];
    }
    return trace.fraction;
}
