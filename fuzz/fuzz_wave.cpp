// Fuzz target for wave loading: the input is served as "sound/f.wav" from an in-memory pack and
// loaded through the real path (parse, convert to the output rate, cache), then mixed briefly.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "sound/sound.h"

namespace {

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

bool Setup() {
    static std::vector<uint8_t> pool(48u << 20);
    static const char* args[] = {"", "-simsound"};
    client_static.state = ca_disconnected;  // game errors throw instead of ending the program
    COM_SetArgs(2, args);
    Host_InstallHooks();
    Memory_Init(pool.data(), static_cast<int>(pool.size()));
    host_start_block.memsize = static_cast<int>(pool.size());
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    S_Startup();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size > (4u << 20)) return 0;

    // A pack of one entry: header, the file, the directory.
    std::vector<uint8_t> pack(12 + size + 64, 0);
    std::memcpy(pack.data(), "PACK", 4);
    PutU32(pack, 4, static_cast<uint32_t>(12 + size));
    PutU32(pack, 8, 64);
    if (size) std::memcpy(pack.data() + 12, data, size);
    std::strcpy(reinterpret_cast<char*>(pack.data() + 12 + size), "sound/f.wav");
    PutU32(pack, 12 + size + 56, 12);
    PutU32(pack, 12 + size + 60, static_cast<uint32_t>(size));

    int mark = Hunk_CurrentLowMark();
    try {
        if (PackRecord* p = COM_OpenMemoryPack("fuzz", pack.data(), static_cast<int>(pack.size()), 0)) {
            COM_AddPackToSearchPath(p);
            sfx_t* sfx = S_FindName("f.wav");
            if (sfx) {
                if (sfx->cache.data) Cache_Free(&sfx->cache);
                const float zero[3] = {0, 0, 0};
                S_HaltAll(0);
                S_EmitSound(1, 1, sfx, zero, 1.0f, 0.0f);
                S_AddStaticSound(sfx, zero, 255, 0);
                S_MixChannels(paintedtime + 3000);
                S_HaltAll(0);
                if (sfx->cache.data) Cache_Free(&sfx->cache);
            }
        }
    } catch (const HostAbort&) {
    }
    COM_RemoveMemoryPacks();
    Hunk_FreeToLowMark(mark);
    return 0;
}
