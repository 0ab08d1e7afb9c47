// Client services that other modules call: the client's box hull and the
// contents probes (terrain, then the world's hull; used by server physics and
// the effects).
// Needs: the hull code (server/services.h), the client's and the server's world.
#include "client/client.h"

#include "core/console.h"
#include "core/cvar.h"
#include "models/model.h"
#include "render/services.h"
#include "server/services.h"

// The client's own box hull, shaped like the server's (the same builder).
BoxHull cl_box_hull;

void CL_BuildBoxHull() { BoxHull_Build(&cl_box_hull); }

bool CL_PointInTerrain(const float point[3]) {
    static const float zero[3] = {0, 0, 0};
    TraceResult t;
    Env_TraceTerrain(nullptr, point, zero, zero, point, &t);
    if (t.startsolid || t.fraction < 1) return true;
    return t.endcontents != -1 && t.endcontents != 0;
}

// Solid inside the terrain; else the client's world model while it has one, else the server's,
// hull 0 from its first clip node.
int CL_ContentsAtPoint(const float point[3]) {
    if (sv.worldmodel && sv.worldmodel->terrain && CL_PointInTerrain(point)) return kContentsSolid;
    Model* world = client_state.num_models > 1 ? client_state.model_precache[1] : nullptr;
    if (!world || world->type != kModBrush) world = sv.worldmodel;
    if (!world || world->type != kModBrush || !world->hulls[0].clipnodes) return kContentsEmpty;
    const Hull* hull = &world->hulls[0];
    return SV_HullPointContents(hull, hull->firstclipnode, point);
}
