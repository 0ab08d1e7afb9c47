// Fuzz target for a save applied to a live level: the level of fuzz_level.h is spawned from
// a fixed entity text, then any bytes are read as a save file, checked against the running
// program and, when accepted, written over the level as "load" does; a few physics ticks
// then run whatever the save left in the edicts and globals. A refused save must leave the
// level as it was; an accepted one must run or end in a game error, never a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_level.h"
#include "host/host_save.h"
#include "server/sv_spawn.h"

namespace {

const char* const kLevel = R"(
{ "classname" "worldspawn" }
{ "classname" "thing" "tag" "a" "spot" "0 0 64" "box_min" "-8 -8 -8" "box_max" "8 8 8"
  "solid_kind" "2" "move_kind" "6" "touch" "count_touch" "think" "think_again" "think_time" "1.1" }
{ "classname" "thing" "tag" "b" "spot" "64 0 24" "box_min" "-16 -16 -24" "box_max" "16 16 32"
  "solid_kind" "3" "move_kind" "4" "think" "think_walk" "think_time" "1.2" }
{ "classname" "door" "spot" "0 0 0" }
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Room for the header and a few dozen edicts; larger saves only repeat blocks and spend
    // the time limit on game logic that grows with the square of the edict count.
    if (size > 16384 || !fuzz_level::Start()) return 0;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    try {
        if (!fuzz_level::NewLevel()) return 0;
        ED_LoadFromFile(kLevel);
        SaveGameFile save;
        char error[256];
        if (!Host_ReadSaveText(text.data(), &save, error, sizeof error)) return 0;
        if (!Host_CheckSaveAgainstProgram(save, error, sizeof error)) return 0;
        Host_ApplySave(save);
        fuzz_level::RunFrames(5);
    } catch (const HostAbort&) {
    }
    PR_ResetStacks();
    return 0;
}
