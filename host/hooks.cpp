/*
 * Only stores function addresses and calls none of them, so it can run before the modules they
 * belong to have started.
 */
#include "host/hooks.h"

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/draw.h"
#include "server/server.h"
#include "sound/sound.h"

void Host_InstallHooks() {
    error_hooks.game_error_begins = Host_GameErrorBegins;
    // Shuts down a running server; on a dedicated one still starting up, it ends in Sys_Fatal
    // instead of returning.
    error_hooks.game_error_ends = Host_GameErrorEnds;
    error_hooks.fatal = Sys_FatalEnds;

    cmd_hooks.forward_to_server = CL_ForwardToServer;
    cmd_hooks.expand_macros = CL_ParseMacroString;
    cvar_hooks.server_variable_changed = SV_AnnounceVariable;
    con_hooks.toggle = Keys_ToggleConsole;
    con_hooks.chat_mode = Keys_ChatMode;
    con_hooks.talk_sound = S_TalkSound;
    // A function, not a copied flag, so each call can give the current state.
    con_hooks.server_running = SV_IsActive;
    file_hooks.busy_icon = Draw_BusyIcon;
}
