// Fuzz target for function fields of map entities: any bytes are spawned as a map's entity
// text on a small live level (see fuzz_level.h), then a few physics ticks run the thinks,
// touches, blocks and entry functions the text named. Every function number that reaches
// the interpreter must end in a run, a builtin call or a game error; nothing may read or
// write outside the program or the edicts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_level.h"
#include "server/sv_spawn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger texts only repeat blocks; their quadratic game logic (radius searches, traces
    // between all edicts) would spend the time limit without reaching new code.
    if (size > 8192 || !fuzz_level::Start()) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (!fuzz_level::NewLevel()) return 0;
        ED_LoadFromFile(text.c_str());
        fuzz_level::RunFrames(6);
    } catch (const HostAbort&) {
    }
    PR_ResetStacks();
    return 0;
}
