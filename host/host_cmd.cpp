// Host commands: the one registration of every host console command, in a
// fixed order, and "quit". The handlers live in host_cmd_level.cpp (levels,
// connection, cheats and queries), host_cmd_player.cpp (players and signon),
// host_cmd_util.cpp (listings, demo loop, viewthing, per-map settings, upgrade),
// host_levels.cpp ("map") and host_save.cpp ("save", "load").
// Needs the command registry (core/cmd.h), the client's connection and keys,
// the server shutdown, the model cache's listing and the quick-menu writer.
#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "host/host.h"
#include "host/host_levels.h"
#include "host/host_save.h"
#include "host/sys.h"
#include "models/model.h"

// Handlers of the other host command files.
void Host_StatusCommand_f();
void Host_GodCommand_f();
void Host_NoTargetCommand_f();
void Host_FlyCommand_f();
void Host_MapsCommand_f();
void Host_RestartCommand_f();
void Host_ChangeLevelCommand_f();
void Host_ConnectCommand_f();
void Host_ReconnectCommand_f();
void Host_NoClipCommand_f();
void Host_PingCommand_f();
void Host_QcExecCommand_f();
void Host_NameCommand_f();
void Host_VersionCommand_f();
void Host_SayCommand_f();
void Host_SayTeamCommand_f();
void Host_TellCommand_f();
void Host_ColorCommand_f();
void Host_KillCommand_f();
void Host_PauseCommand_f();
void Host_SpawnCommand_f();
void Host_BeginCommand_f();
void Host_PrespawnCommand_f();
void Host_KickCommand_f();
void Host_GiveCommand_f();
void Host_StartDemosCommand_f();
void Host_DemosCommand_f();
void Host_StopDemoCommand_f();
void Host_ViewModelCommand_f();
void Host_ViewFrameCommand_f();
void Host_ViewNextCommand_f();
void Host_ViewPrevCommand_f();
void Host_UpgradeCommand_f();
void Host_SaveMapCfgCommand_f();
void Host_MapListCommand_f();
void Host_ModListCommand_f();
void Host_CfgListCommand_f();
void Host_DemListCommand_f();
void Host_RuleCommand_f();
void Host_CheatMeCommand_f();
void Host_CheatJumpCommand_f();
void Host_TeleCheatCommand_f();
void Host_TeleClearCommand_f();

// These four variables are static, so code in other files can reach them only through the variable
// registry. They are registered by address further down and therefore need storage that outlasts
// the registration call.
static cvar demopause = {"demopause", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar telecheat_x = {"telecheat_x", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar telecheat_y = {"telecheat_y", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar telecheat_z = {"telecheat_z", "0", 0, 0, 0, nullptr, 0, nullptr};

// Either asks or quits, depending on where the keys go. While a normal client is in the game or a
// menu, the command only opens the quit menu and returns. From the console, or on a dedicated
// server, it ends the program without asking.
void Host_QuitCommand_f() {
    // Both tests must hold for the menu to open. A dedicated server has no menu player to answer
    // it, so there "quit" goes on to the shutdown whatever key_dest holds.
    if (key_dest != key_console && client_static.state != ca_dedicated) {
        M_QuitMenu_f();
        return;
    }
    // The order matters: the client's connection is dropped while a local server still exists,
    // then the server is shut down, and the process ends last. An earlier Sys_Exit would skip the
    // steps after it.
    CL_DropConnection();
    Host_ShutdownServer(false);
    Sys_Exit();
}

// Ties each command word to a handler without parameters. A handler reads its words through
// Cmd_Arg and, where it matters, checks CommandSource to tell a typed line from one a client sent,
// so one entry here serves both. A new host command needs a visible declaration and a line in this
// list.
void Host_RegisterCommands() {
    Cmd_AddCommand("status", Host_StatusCommand_f);
    Cmd_AddCommand("quit", Host_QuitCommand_f);
    Cmd_AddCommand("god", Host_GodCommand_f);
    Cmd_AddCommand("notarget", Host_NoTargetCommand_f);
    Cmd_AddCommand("fly", Host_FlyCommand_f);
    Cmd_AddCommand("map", Host_MapCommand_f);
    Cmd_AddCommand("maps", Host_MapsCommand_f);
    Cmd_AddCommand("restart", Host_RestartCommand_f);
    Cmd_AddCommand("changelevel", Host_ChangeLevelCommand_f);
    Cmd_AddCommand("connect", Host_ConnectCommand_f);
    Cmd_AddCommand("reconnect", Host_ReconnectCommand_f);
    Cmd_AddCommand("name", Host_NameCommand_f);
    Cmd_AddCommand("noclip", Host_NoClipCommand_f);
    Cmd_AddCommand("version", Host_VersionCommand_f);
    Cmd_AddCommand("say", Host_SayCommand_f);
    Cmd_AddCommand("say_team", Host_SayTeamCommand_f);
    Cmd_AddCommand("tell", Host_TellCommand_f);
    Cmd_AddCommand("color", Host_ColorCommand_f);
    Cmd_AddCommand("kill", Host_KillCommand_f);
    Cmd_AddCommand("pause", Host_PauseCommand_f);
    // These three lines do not show the order of use: a connecting client sends "prespawn", then
    // "spawn", then "begin".
    Cmd_AddCommand("spawn", Host_SpawnCommand_f);
    Cmd_AddCommand("begin", Host_BeginCommand_f);
    Cmd_AddCommand("prespawn", Host_PrespawnCommand_f);
    Cmd_AddCommand("kick", Host_KickCommand_f);
    Cmd_AddCommand("ping", Host_PingCommand_f);
    Cmd_AddCommand("load", Host_LoadFromFile_f);
    Cmd_AddCommand("save", Host_SaveToFile_f);
    Cmd_AddCommand("give", Host_GiveCommand_f);
    Cmd_AddCommand("startdemos", Host_StartDemosCommand_f);
    Cmd_AddCommand("demos", Host_DemosCommand_f);
    Cmd_AddCommand("stopdemo", Host_StopDemoCommand_f);
    // Variables and commands share one registration sequence, which is why this one stands between
    // the demo commands and the view commands.
    Cvar_RegisterVariable(&demopause);
    Cmd_AddCommand("viewmodel", Host_ViewModelCommand_f);
    Cmd_AddCommand("viewframe", Host_ViewFrameCommand_f);
    Cmd_AddCommand("viewnext", Host_ViewNextCommand_f);
    Cmd_AddCommand("viewprev", Host_ViewPrevCommand_f);
    Cmd_AddCommand("mcache", Mod_ListCached_f);
    Cmd_AddCommand("qcexec", Host_QcExecCommand_f);
    Cmd_AddCommand("upgrade", Host_UpgradeCommand_f);
    Cmd_AddCommand("savemapcfg", Host_SaveMapCfgCommand_f);
    Cmd_AddCommand("savemenucfg", M_SaveQuickMenu_f);
    Cmd_AddCommand("maplist", Host_MapListCommand_f);
    Cmd_AddCommand("modlist", Host_ModListCommand_f);
    Cmd_AddCommand("cfglist", Host_CfgListCommand_f);
    Cmd_AddCommand("demlist", Host_DemListCommand_f);
    Cmd_AddCommand("hr", Host_RuleCommand_f);
    Cmd_AddCommand("cheatme", Host_CheatMeCommand_f);
    Cmd_AddCommand("cheat_jump", Host_CheatJumpCommand_f);
    Cmd_AddCommand("telecheat", Host_TeleCheatCommand_f);
    Cmd_AddCommand("teleclear", Host_TeleClearCommand_f);
    // Once registered, the three numbers can be set by name from the console or a config file,
    // like other variables.
    Cvar_RegisterVariable(&telecheat_x);
    Cvar_RegisterVariable(&telecheat_y);
    Cvar_RegisterVariable(&telecheat_z);
}
