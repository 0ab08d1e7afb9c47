// Host commands around levels and the connection: "status", "ping", "maps",
// "changelevel", "restart", "reconnect", "connect", and the commands a player
// runs on the server for itself ("god", "notarget", "noclip", "fly", "qcexec").
// Typed locally, the player commands go to the server as string commands; run
// for a client they act on host_current_slot and its edict.
// Needs the command registry, the server state and level spawn, the program
// globals and edict fields, the network layer's connection records, the
// client's connection, the menu's extra-map list and the loading plaque.
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "host/host.h"
#include "net/net.h"
#include "render/screen.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

int host_noclip_view;

using PrintFunc = void (*)(const char* fmt, ...);

// The edict of the client whose string command is being run.
static edict* Host_ClientEdict() {
    if (!sv.active || !pr_globals || !host_current_slot) return nullptr;
    return host_current_slot->edict;
}

// The player of a cheat, or null: typed locally the line goes to the server
// instead, and in deathmatch cheats do nothing.
static edict* Host_CheatEdict() {
    if (CommandSource == kCmdSourceLocal) {
        Cmd_SendToServer();
        return nullptr;
    }
    edict* e = Host_ClientEdict();
    if (!e || G_FLOAT(PG_dm_setting) != 0.0f) return nullptr;
    return e;
}

void Host_StatusCommand_f() {
    PrintFunc print;
    if (CommandSource == kCmdSourceLocal) {
        if (!sv.active) {
            Cmd_SendToServer();
            return;
        }
        print = Con_Write;
    } else {
        print = Host_PrintToClient;
    }
    print("host:    %s\n", net_hostname.string ? net_hostname.string : "");
    print("version: %4.2f\n", 1.09);
    if (net_tcpipAvailable) print("tcp/ip:  %s\n", net_myTcpipAddress);
    if (net_ipxAvailable) print("ipx:     %s\n", net_myIpxAddress);
    print("map:     %s\n", sv.name);
    print("players: %i active (%i max)\n\n", net_activeconnections, svs.maxclients);
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        if (!slot->active) continue;
        int seconds = slot->socket ? (int)(net_time - slot->socket->connectedAt) : 0;
        int minutes = seconds / 60;
        int hours = 0;
        if (minutes) {
            seconds -= minutes * 60;
            hours = minutes / 60;
            minutes -= hours * 60;
        }
        int frags = (slot->edict && pr_globals) ? E_WHOLE(slot->edict, FLD_frag_count) : 0;
        print("#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", (unsigned)(i + 1), slot->name, frags, hours, minutes,
              seconds);
        print("   %s\n", slot->socket ? slot->socket->addressText : "");
    }
}

void Host_QcExecCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Cmd_SendToServer();
        return;
    }
    edict* e = Host_ClientEdict();
    if (!e || Cvar_ValueOf("developer") == 0.0f) return;
    // Any game function, "worldspawn" included, would act on every player's game: only the
    // player at the server's own console (the loopback connection) may start one.
    const ysocket* sock = host_current_slot->socket;
    if (sock && sock->driver != NET_LOOPBACK) return;
    const ProgsFunction* f = ED_FunctionByName(Cmd_Arg(1));
    // A builtin would run on whatever its parameter slots hold: a player may only start code.
    if (!f || f->first_statement < 0) {
        Con_Write("bad function\n");
        return;
    }
    G_INT(PG_acting_edict) = EDICT_TO_PROG(e);
    PR_ExecuteProgram((int)(f - pr_functions));
}

// Flips one bit of the player's flags and reports its new state.
static void Host_ToggleFlag(int bit, const char* on, const char* off) {
    edict* e = Host_CheatEdict();
    if (!e) return;
    int flags = E_WHOLE(e, FLD_edict_flags) ^ bit;
    E_FLOAT(e, FLD_edict_flags) = (float)flags;
    Host_PrintToClient("%s", (flags & bit) ? on : off);
}

void Host_GodCommand_f() { Host_ToggleFlag(64, "godmode ON\n", "godmode OFF\n"); }

void Host_NoTargetCommand_f() { Host_ToggleFlag(128, "notarget ON\n", "notarget OFF\n"); }

void Host_NoClipCommand_f() {
    edict* e = Host_CheatEdict();
    if (!e) return;
    if (E_FLOAT(e, FLD_move_kind) == 8.0f) {
        E_FLOAT(e, FLD_move_kind) = 3.0f;
        host_noclip_view = 0;
        Host_PrintToClient("noclip OFF\n");
    } else {
        E_FLOAT(e, FLD_move_kind) = 8.0f;
        host_noclip_view = 1;
        Host_PrintToClient("noclip ON\n");
    }
}

void Host_FlyCommand_f() {
    edict* e = Host_CheatEdict();
    if (!e) return;
    if (E_FLOAT(e, FLD_move_kind) == 5.0f) {
        E_FLOAT(e, FLD_move_kind) = 3.0f;
        Host_PrintToClient("flymode OFF\n");
    } else {
        E_FLOAT(e, FLD_move_kind) = 5.0f;
        Host_PrintToClient("flymode ON\n");
    }
}

void Host_PingCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Cmd_SendToServer();
        return;
    }
    if (!sv.active) return;
    Host_PrintToClient("Client ping times:\n");
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        if (!slot->active) continue;
        float total = 0;
        for (int j = 0; j < NUM_PING_TIMES; j++) total += slot->ping_times[j];
        total /= (float)NUM_PING_TIMES;
        Host_PrintToClient("%4i %s\n", (int)(total * 1000), slot->name);
    }
}

void Host_MapsCommand_f() {
    int count = M_ExtraMapList.count;
    if (count < 0) count = 0;
    if (count > M_EXTRA_MAPS) count = M_EXTRA_MAPS;
    for (int i = 0; i < count; i++) {
        const char* name = M_ExtraMapList.names[i];
        if (i % 3 == 0) {
            Con_Write("\n %s ", name);
            continue;
        }
        int pad = 18 - (int)strnlen(M_ExtraMapList.names[i - 1], sizeof M_ExtraMapList.names[0]);
        Con_Write("%*s%s", pad > 0 ? pad : 0, "", name);
    }
    Con_Write("\nFound %i extra maps\n", count);
    Host_ListSearchPathMaps();
    Con_Write("\nFound %i extra maps in %s\n", count, COM_GameDir);
}

void Host_ChangeLevelCommand_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    if (!sv.active || client_static.demoplayback) {
        Con_Write("Only the server may changelevel\n");
        return;
    }
    if (!COM_CheckRelativeName(Cmd_Arg(1), "changelevel")) return;
    SV_StoreSpawnParms();
    char name[256];
    snprintf(name, sizeof name, "%s", Cmd_Arg(1));
    COM_LoadLookups lookups;
    SpawnServer(name);
}

void Host_RestartCommand_f() {
    if (CommandSource == kCmdSourceClient) return;
    if (!sv.active || client_static.demoplayback) return;
    // SpawnServer clears the server state that holds the name.
    char name[256];
    snprintf(name, sizeof name, "%s", sv.name);
    COM_LoadLookups lookups;
    SpawnServer(name);
}

void Host_ReconnectCommand_f() {
    SCR_ShowLoadingPlaque();
    client_static.signon = 0;
}

// The host name of "connect": the tokenizer splits words at ':', so the
// address with its port is taken from the rest of the line, one word of at
// most 63 characters (quotes around it are dropped).
static void Host_ConnectAddress(char* out, size_t size) {
    out[0] = 0;
    const char* p = Cmd_ArgText();
    if (!p) return;
    while (*p == ' ' || *p == '\t') p++;
    char end = ' ';
    if (*p == '"') {
        end = '"';
        p++;
    }
    size_t n = 0;
    while (p[n] && p[n] != end && p[n] != '\n' && p[n] != '\r' && p[n] != '\t' && p[n] != ';' && n < 63 &&
           n + 1 < size)
        n++;
    memcpy(out, p, n);
    out[n] = 0;
}

void Host_ConnectCommand_f() {
    client_static.demonum = -1;
    if (client_static.demoplayback) {
        CL_EndDemoPlayback();
        CL_DropConnection();
    }
    char host[64];
    Host_ConnectAddress(host, sizeof host);
    CL_EstablishConnection(host);
    Host_ReconnectCommand_f();
}
