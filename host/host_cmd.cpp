// Host commands: registered once at start-up, run from the command buffer.
// Needs the command registry (core/cmd.h), the client's connection and keys,
// the server shutdown and the system exit.
#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "host/host.h"
#include "host/host_levels.h"
#include "host/sys.h"

void Host_QuitCommand_f() {
    if (key_dest != key_console && client_static.state != ca_dedicated) {
        M_QuitMenu_f();
        return;
    }
    CL_DropConnection();
    Host_ShutdownServer(false);
    Sys_Exit();
}

void Host_RegisterCommands() {
    Cmd_AddCommand("quit", Host_QuitCommand_f);
    Cmd_AddCommand("map", Host_MapCommand_f);
}
