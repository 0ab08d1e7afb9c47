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
    } catch (const HostAbort&) {
    }
    Mod_RemoveMapPacks();
    Hunk_FreeToLowMark(mark);
    return 0;
}
