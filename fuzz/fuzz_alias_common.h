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

#include "fuzz_model_start.h"

namespace fuzz_alias {

using fuzz_model::Start;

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
