// Shared first step of the fuzz targets: the pool laid out over the given storage with an
// empty command line, and the client disconnected so that a game error throws instead of
// ending the program.
#pragma once

#include <cstdint>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/zone.h"
#include "host/hooks.h"

namespace fuzz_start {

inline void Pool(std::vector<uint8_t>& pool) {
    const char* args[] = {""};
    COM_SetArgs(1, args);
    client_static.state = ca_disconnected;
    Host_InstallHooks();
    Memory_Init(pool.data(), static_cast<int>(pool.size()));
}

}  // namespace fuzz_start
