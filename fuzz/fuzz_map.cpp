// Fuzz target of the map loader: any bytes go through Mod_LoadBrushModel on a fresh pool; a
// game error is an accepted outcome, a crash or out-of-bounds read is not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "render/r_mapsupport.h"
#include "server/hull.h"

#include "fuzz_model_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mark = fuzz_model::Start();
    Mod_ResetForTests();
    Model* m = Mod_FindOrAddKnown("maps/fuzz.bsp");
    m->loadpending = 0;
    loadmodel = m;
    try {
        Mod_LoadBrushModel(m, data, size);
        if (m->numvertices >= 0 && m->numnodes > 0) {
            const float p[3] = {0, 0, 0};
            if (BrushLeaf* leaf = Mod_PointInLeaf(p, m)) Mod_LeafVisRow(leaf, m);
        }
        // Walks through every hull at places over the model's box, which also cuts the trees of
        // the cells they fall in.
        if (m->numvertices >= 0)
            for (const Hull& hull : m->hulls) {
                if (!hull.clipnodes || hull.firstclipnode > hull.lastclipnode) continue;
                for (int i = 0; i < 27; i++) {
                    float a[3], b[3];
                    for (int k = 0, d = i; k < 3; k++, d /= 3) {
                        a[k] = m->mins[k] + (m->maxs[k] - m->mins[k]) * float(d % 3) * 0.5f;
                        b[k] = a[k] + (k == 0 ? 12.0f : 0.0f);
                    }
                    SV_HullPointContents(&hull, hull.firstclipnode, a);
                    TraceResult t;
                    SV_BeginTrace(&t, b);
                    SV_RecursiveHullCheck(&hull, hull.firstclipnode, 0, 1, a, b, &t);
                }
            }
    } catch (const HostAbort&) {
    }
    Mod_RemoveMapPacks();
    Hunk_FreeToLowMark(mark);
    return 0;
}
