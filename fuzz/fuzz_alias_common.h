// Shared start-up of the model fuzz targets: a fresh pool once, the start-ups the model
// loaders need, and one load of the input as a model of the given name. A game error is an
// accepted outcome; a crash, an out-of-bounds read or a leak of hunk memory is not.
#pragma once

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
#include "models/alias.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "models/scripts.h"
#include "models/sprite.h"
#include "render/r_mapsupport.h"

namespace fuzz_alias {

inline int Start() {
    static std::vector<uint8_t> pool(64u << 20);
    static bool started = false;
    static int mark = 0;
    if (!started) {
        const char* args[] = {""};
        COM_SetArgs(1, args);
        client_static.state = ca_disconnected;
        Memory_Init(pool.data(), static_cast<int>(pool.size()));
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

// Runs one loader over the bytes, then reads what a renderer would read.
inline void LoadOnce(const char* name, void (*loader)(Model*, const uint8_t*, size_t), const uint8_t* data,
                     size_t size) {
    const int mark = Start();
    Mod_ResetForTests();
    Model* m = Mod_FindOrAddKnown(name);
    m->loadpending = 0;
    loadmodel = m;
    try {
        loader(m, data, size);
    } catch (const HostAbort&) {
    }
    if (m->cache.data && (m->type == kModAlias || m->type == kModY3)) Cache_Free(&m->cache);
    m->cache.data = nullptr;
    Hunk_FreeToLowMark(mark);
}

}  // namespace fuzz_alias
