// Fuzz target for the program loader: any bytes are loaded as "progs.dat"; a file
// that loads has a few of its functions run, so the interpreter's run-time
// checks meet whatever the loader let through.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(96 << 20);
    static int mark = [] {
        Host_InstallHooks();
        Memory_Init(pool.data(), int(pool.size()));
        client_static.state = ca_disconnected;  // game errors return instead of ending the run
        return Hunk_CurrentLowMark();
    }();
    Hunk_FreeToLowMark(mark);
    memset(&sv, 0, sizeof sv);
    memset(&pr_game_set, 0, sizeof pr_game_set);
    PR_SwitchProgset(nullptr);
    PR_ResetStacks();
    PR_ClearEngineStrings();
    if (size > (8u << 20)) return 0;
    try {
        int esize = PR_LoadProgsetFromMemory("progs.dat", data, int(size), &pr_game_set, PROGHEADER_CRC);
        if (!esize) return 0;
        pr_edict_size = esize;
        pr_edict_fields = (esize - int(sizeof(edict))) / 4;
        svs.maxclients = 1;
        sv.max_edicts = 64;
        sv.edicts = static_cast<edict*>(Hunk_AllocName(64 * esize, "edicts"));
        sv.num_edicts = 2;
        for (int f = 1; f < pr_numfunctions && f < 5; f++) {
            try {
                PR_ExecuteProgram(f);
            } catch (const HostAbort&) {
            }
        }
    } catch (const HostAbort&) {
    }
    return 0;
}
