// Fuzz target of coloured light files: the input is written as "maps/fuzz.lit" beside a small
// version-29 map made once by the map compiler, the map is loaded (which reads the ".lit" file
// through the file system), and then the light is used as the renderer uses it: every surface's
// lightmap is built as a level start builds it, and the light under a few points is sampled.
// A refused file is an accepted outcome; a crash or a read outside the samples is not.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/host.h"
#include "mapc/mapc.h"
#include "render/render.h"

#include "fuzz_files.h"
#include "lit_room.h"

namespace {

const std::vector<uint8_t>& Map() {
    static const std::vector<uint8_t> bsp = [] {
        mapc::Result r = mapc::compile(fuzz_lit_room::kDescription, fuzz_lit_room::Options());
        if (!r.ok) std::abort();
        return r.bsp;
    }();
    return bsp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mark = fuzz_files::Start("lit");
    if (size > (4u << 20)) return 0;
    fuzz_files::Write("maps/fuzz.lit", data, size);
    Model* m = fuzz_files::FreshModel("maps/fuzz.bsp");
    try {
        Mod_LoadBrushModel(m, Map().data(), Map().size());
        client_state.world_model = m;
        client_state.model_table[1] = m;
        client_state.model_table[2] = nullptr;
        // Builds every face's lightmap from its samples, as at the start of a level.
        GL_CreateMapLightmaps();
        for (float x : {-100.0f, 0.0f, 48.0f})
            for (float y : {-100.0f, 0.0f, 48.0f}) {
                const float p[3] = {x, y, 80.0f};
                R_SampleLightAt(p);
            }
    } catch (const HostAbort&) {
    }
    client_state.world_model = nullptr;
    client_state.model_table[1] = nullptr;
    Mod_RemoveMapPacks();
    Hunk_FreeToLowMark(mark);
    return 0;
}
