// Variable script commands. Minimal version: registers "set" (which
// "config.cfg" needs for script-created variables) and "cvarlist", in their
// places of the full command order.
#include "host/cvar_script.h"

#include "core/cmd.h"
#include "core/cvar.h"

void Cvar_ScriptStartup() {
    Cmd_AddCommand("set", Cvar_Define_f);
    Cmd_AddCommand("cvarlist", Cvar_ShowAll_f);
}
