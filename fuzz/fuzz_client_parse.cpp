// Fuzz target for the client's server-message parser: the first byte chooses
// whether the client already holds a server information (and with how many
// player slots); the rest is one received message, followed by one frame of
// the relink and the beams it left. Game errors are the
// expected way out; anything else (a crash, a sanitizer report, an exit) is a
// fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "models/model.h"
#include "server/progs.h"
#include "server/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(64 << 20);
    static ScoreboardEntry scores[16];
    static Model models[4];
    static int mark = [] {
        Host_InstallHooks();
        Memory_Init(pool.data(), int(pool.size()));
        Cbuf_Startup();
        Cmd_Startup();
        Con_Startup();
        Mod_InitCache();
        for (int i = 1; i < 4; i++) snprintf(models[i].name, sizeof models[i].name, "progs/m%d.mdl", i);
        return Hunk_CurrentLowMark();
    }();
    if (size < 1) return 0;
    Hunk_FreeToLowMark(mark);
    memset(&sv, 0, sizeof sv);
    host_level_mark = mark;
    client_static.connection_state = ca_connected;  // game errors throw instead of ending the run
    client_static.connection = nullptr;
    client_static.playing_demo = 0;
    client_static.next_demo_index = -1;
    client_static.signon_stage = data[0] & 3;
    memset(&client_state, 0, sizeof client_state);
    memset(net_entities, 0, sizeof net_entities);
    int maxclients = (data[0] >> 2) & 31;
    if (maxclients >= 1 && maxclients <= 16) {
        client_state.maxclients = maxclients;
        client_state.scoreboard = scores;
        for (int i = 1; i < 4; i++) client_state.model_table[i] = &models[i];
        client_state.num_models = 4;
    }
    size_t length = size - 1;
    if (length > static_cast<size_t>(NetMessage.maxsize)) length = static_cast<size_t>(NetMessage.maxsize);
    memcpy(NetMessage.data, data + 1, length);
    NetMessage.cursize = static_cast<int>(length);
    try {
        CL_ParseServerMessage();
        CL_RebuildVisibleEntities();
        CL_UpdateTempEntities();
    } catch (const HostAbort&) {
    }
    PR_ResetStacks();
    return 0;
}
