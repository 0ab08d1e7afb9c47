// A fresh memory pool for unit tests of modules that allocate.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "support/test_env.h"

// Re-initialises the pool with the given command line (program name first). The command and
// variable lists live in the old pool, so they are forgotten first.
inline void FreshMemory(int size, std::vector<const char*> args = {""}) {
    static uint8_t* pool = new uint8_t[64 << 20];  // lives for the whole test program
    if (size > (64 << 20)) size = 64 << 20;
    test_env::FreshPool(pool, size, args);
}
