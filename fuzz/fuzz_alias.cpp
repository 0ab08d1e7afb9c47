// Fuzz target of the loader of Y1 alias models ("ZUPO"): any bytes go through Mod_LoadAliasModel on a fresh
// model record; a game error is an accepted outcome, a crash or out-of-bounds read is not.
#include "fuzz_alias_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_alias::LoadOnce("progs/fuzz.mdl", Mod_LoadAliasModel, data, size);
    return 0;
}
