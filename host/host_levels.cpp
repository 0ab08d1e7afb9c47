// Host commands that start levels. "map" tears down whatever ran, spawns the
// named level and, on a program with a local client, connects that client.
// Needs the server's level spawn (server/server.h), the client's connection
// state, keys and loading plaque, and the command registry.
#include "host/host_levels.h"

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/filesys.h"
#include "host/host.h"
#include "render/screen.h"
#include "server/server.h"

void Host_MapCommand_f() {
    // Only the local console starts a new game.
    if (CommandSource == kCmdSourceClient) return;

    client_static.demonum = -1;
    CL_DropConnection();
    Host_ShutdownServer(false);
    key_dest = key_game;
    SCR_ShowLoadingPlaque();
    svs.serverflags = 0;

    char name[256];
    snprintf(name, sizeof name, "%s", Cmd_ArgCount() > 1 ? Cmd_Arg(1) : "");
    {
        COM_LoadLookups lookups;
        SpawnServer(name);
    }
    if (!sv.active || client_static.state == ca_dedicated) return;

    // The rest of the line travels with the client's "spawn" command.
    char* parms = client_static.spawnparms;
    size_t room = sizeof client_static.spawnparms;
    parms[0] = 0;
    for (int i = 2; i < Cmd_ArgCount(); i++) {
        size_t used = strlen(parms);
        if (used + strlen(Cmd_Arg(i)) + 2 > room) break;
        snprintf(parms + used, room - used, "%s ", Cmd_Arg(i));
    }
    Cmd_RunLine("connect local", kCmdSourceLocal);
}
