// Shared start-up of the model and map fuzz targets: a fresh pool once, with the command
// buffer, commands, console and the model cache started as the host does. Returns the hunk
// mark each input frees back to.
#pragma once

#include <cstdint>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "models/model.h"
#include "render/r_mapsupport.h"

#include "fuzz_start.h"

namespace fuzz_model {

inline int Start() {
    static std::vector<uint8_t> pool(64u << 20);
    static bool started = false;
    static int mark = 0;
    if (!started) {
        fuzz_start::Pool(pool);
        Cbuf_Startup();
        Cmd_Startup();
        Con_Startup();
        com_searchpaths = nullptr;
        Mod_InitCache();
        R_CreateNoTexture();
        mark = Hunk_CurrentLowMark();
        started = true;
    }
    return mark;
}

}  // namespace fuzz_model
