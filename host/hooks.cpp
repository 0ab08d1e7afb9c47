#include "host/hooks.h"

#include "core/error.h"
#include "host/host.h"
#include "host/sys.h"

void Host_InstallHooks() {
    error_hooks.game_error_begins = Host_GameErrorBegins;
    error_hooks.game_error_ends = Host_GameErrorEnds;
    error_hooks.fatal = Sys_FatalEnds;
}
