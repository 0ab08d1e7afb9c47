// Fuzz target of the loader of Y3 models ("ZUP3"): any bytes go through Mod_LoadY3AliasModel on a fresh
// model record; a game error is an accepted outcome, a crash or out-of-bounds read is not.
#include "fuzz_alias_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_alias::LoadOnce("progs/fuzz.md3", Mod_LoadY3AliasModel, data, size);
    return 0;
}
