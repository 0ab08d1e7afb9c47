// Fuzz target of the sky-cycle script parser: the input is read as "scripts/skybox.txt", then the
// cycle is stepped through a run of client times and its colour read, so that entry numbers,
// counts and delays from the text are all used.
#include <cstring>
#include <string>

#include "fuzz_model_start.h"
#include "host/host.h"
#include "render/r_warp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mark = fuzz_model::Start();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        sky_cycle_count = 0;
        std::memset(sky_cycle_entries, 0, sizeof sky_cycle_entries);
        std::memset(sky_cycle_faces, 0, sizeof sky_cycle_faces);
        R_ParseSkyCycleScript(text.c_str());
        sky_cycle_loaded = 1;
        R_ResetSkyCycle();
        float colour[3];
        for (int i = 0; i < 64; i++) {
            client_state.time = i * 7.5;
            R_AdvanceSkyCycle();
            R_SkyCycleColourValues(colour);
        }
    } catch (const HostAbort&) {
    }
    sky_cycle_loaded = 0;
    Hunk_FreeToLowMark(mark);
    return 0;
}
