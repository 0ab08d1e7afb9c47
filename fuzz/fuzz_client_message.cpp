// Fuzz target for the server's reader of client messages: the input is one
// message that a connected, spawned client sends through the loopback driver,
// read with SV_ReadClientMessage (moves, string commands, disconnects). No
// host commands are registered, so string commands meet the filter and the
// command system's refusal. Game errors are an expected way out; a crash, a
// sanitizer report or an exit is a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "net/net.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_user.h"

namespace {

ClientSlot* slots;
ysocket* client_end;

void Connect() {
    sv.active = 1;
    client_end = NET_OpenConnection("local");
    ysocket* server_end = NET_AcceptNewConnection();
    slots[0].socket = server_end;
    slots[0].active = client_end && server_end;
    slots[0].spawned = 1;
    SZ_Init(&slots[0].message, slots[0].message_data, MAX_CLIENT_MESSAGE);
    slots[0].message.allowoverflow = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(64 << 20);
    static bool ready = [] {
        static const char* argv[] = {"", "-nolan"};
        COM_SetArgs(2, argv);
        Host_InstallHooks();
        Memory_Init(pool.data(), int(pool.size()));
        Cbuf_Startup();
        Cmd_Startup();
        Con_Startup();
        SV_Startup();
        client_static.state = ca_disconnected;  // game errors throw instead of ending the run
        svs.maxclients = 1;
        svs.maxclientslimit = 1;
        slots = static_cast<ClientSlot*>(Hunk_AllocName(int(sizeof(ClientSlot)), "clients"));
        memset(slots, 0, sizeof(ClientSlot));
        svs.clients = slots;
        pr_edict_size = PR_EdictSizeFor(0);
        pr_edict_fields = (pr_edict_size - int(sizeof(edict))) / 4;
        sv.max_edicts = 2;
        sv.num_edicts = 2;
        sv.edicts = static_cast<edict*>(Hunk_AllocName(2 * pr_edict_size, "edicts"));
        memset(sv.edicts, 0, size_t(2 * pr_edict_size));
        slots[0].edict = EDICT_NUM(1);
        NET_Init();
        Connect();
        return true;
    }();
    (void)ready;
    if (size > size_t(NET_MAXMESSAGE - 4)) return 0;
    if (!slots[0].active || !slots[0].socket || !client_end) {
        NET_CloseSocket(slots[0].socket);
        NET_CloseSocket(client_end);
        Connect();
        if (!slots[0].active) return 0;
    }
    std::vector<uint8_t> bytes(data, data + size);
    sizebuf msg;
    SZ_Init(&msg, bytes.data(), int(bytes.size()));
    msg.cursize = int(bytes.size());
    if (NET_SendDatagram(client_end, &msg) != 1) return 0;
    host_current_slot = &slots[0];
    try {
        if (!SV_ReadClientMessage()) slots[0].active = 0;
    } catch (const HostAbort&) {
        slots[0].active = 0;
    }
    // Whatever is still queued is read away so that the next input starts afresh.
    while (client_end && NET_GetMessage(client_end) > 0) {
    }
    return 0;
}
