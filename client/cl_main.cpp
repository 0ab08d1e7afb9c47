// Client connection and frame: the client's records, its start-up and
// variables, the per-map reset, connecting and dropping the connection, the
// answers to the server's signon stages, the per-frame read from and write to
// the server, the three optional client programs and the client's small
// console commands. Text the server asks the client to run passes a filter:
// a server outside this process may not start processes or write or delete
// files on the player's machine.
// Needs: the network layer, size buffers, commands, variables, console, the
// move builder (client/input.h), sound, the renderer's per-map reset, the
// screen's loading plaque and the interpreter's program sets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/chase.h"
#include "client/cl_chat.h"
#include "client/cl_demo.h"
#include "client/client.h"
#include "client/hud.h"
#include "client/menu.h"
#include "client/menu_quick.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/zone.h"
#include "host/services.h"
#include "models/model.h"
#include "net/net.h"
#include "render/services.h"
#include "server/services.h"
#include "sound/sound.h"

ClientStatic client_static;
ClientState client_state;

// The reliable message must have its storage before any command is forwarded,
// also on a dedicated server where the client never starts.
static const bool cl_reliable_ready = [] {
    SZ_Init(&client_static.reliable_out, client_static.reliable_out_data, CL_RELIABLE_SIZE);
    client_static.forced_cd_track = -1;
    return true;
}();

ClientEntity net_entities[MAX_CL_ENTITIES];
ClientEntity static_entities[MAX_STATIC_ENTITIES];
ClientEntity temp_entities[MAX_TEMP_ENTITIES];
DynamicLight dynamic_lights[MAX_DYNAMIC_LIGHTS];
LightStyle light_styles[MAX_LIGHT_STYLES];
Efrag cl_efrags[MAX_EFRAGS];
ClientEntity* visible_list[MAX_VISIBLE_ENTITIES];
int visible_count;

Progset cl_fx_progs;
Progset cl_hud_progs;
Progset cl_conproc_progs;
int cl_fx_loaded;

cvar _cl_name = {"_cl_name", "player", 1};
cvar _cl_color = {"_cl_color", "0", 1};
cvar mod_prydon = {"mod_prydon", "0"};
cvar mod_showlight = {"mod_showlight", "0"};
cvar mod_darklit = {"mod_darklit", "0"};
cvar mod_cityofangels = {"mod_cityofangels", "0"};
cvar mod_handicap = {"mod_handicap", "0"};
cvar dem_rewind = {"dem_rewind", "0"};
cvar cl_shownet = {"cl_shownet", "0"};
cvar cl_nolerp = {"cl_nolerp", "0"};
cvar cl_grenclassic = {"cl_grenclassic", "0", 1};
cvar autofovmax = {"autofovmax", "50", 1};
cvar mod_predator = {"mod_predator", "0"};
cvar r_efflies = {"r_efflies", "2", 1};
cvar mod_hdigits = {"mod_hdigits", "3"};
cvar mod_kiu = {"mod_kiu", "0"};
cvar centerprint_blend = {"centerprint_blend", "1"};
cvar center_newfont = {"center_newfont", "1"};
cvar mod_lsig = {"mod_lsig", "0"};
cvar mod_showbbox = {"mod_showbbox", "0"};
cvar mod_showspeed = {"mod_showspeed", "0"};
cvar mousehud = {"mousehud", "0"};
cvar mod_mousehud = {"mod_mousehud", "0"};
cvar r_aspect = {"r_aspect", "0"};
cvar mod_focus = {"mod_focus", "0"};
cvar r_cloudplane = {"r_cloudplane", "0"};
cvar r_cloudscale = {"r_cloudscale", "32000"};
cvar r_cloudz = {"r_cloudz", "0"};
cvar r_cloudimage = {"r_cloudimage", "textures/clouds.tga"};
cvar mod_progs = {"mod_progs", "game.dat"};
cvar mod_extendedparticle = {"mod_extendedparticle", "1", 1};
cvar timedemo_profile = {"timedemo_profile", "normal"};
cvar r_autofluor = {"r_autofluor", "2"};
cvar cl_fxprog = {"cl_fxprog", "0", 1};

static cvar* const cl_variables[] = {
    &dem_rewind, &cl_shownet, &cl_nolerp, &cl_grenclassic, &autofovmax, &mod_predator, &r_efflies,
    &mod_hdigits, &mod_kiu, &centerprint_blend, &center_newfont, &mod_lsig, &mod_showbbox, &mod_showspeed,
    &mousehud, &mod_mousehud, &r_aspect, &mod_focus, &r_cloudplane, &r_cloudscale, &r_cloudz, &r_cloudimage,
    &mod_progs, &mod_extendedparticle, &timedemo_profile, &r_autofluor, &cl_fxprog,
};
// The server and the host commands read these, so the view start-up, which runs on a dedicated
// server as well, registers them; a client started without it registers them here.
static cvar* const cl_view_variables[] = {
    &_cl_name, &_cl_color, &mod_prydon, &mod_showlight, &mod_darklit, &mod_cityofangels, &mod_handicap,
};

static void CL_ListEntities_f();
static void CL_Fog_f();
static void CL_SaveLocation_f();
static void CL_MapName_f();
static void CL_SetCrono_f();

// ---------------------------------------------------------------- start-up

// "cl_fxprog" decides whether the client programs load, and that happens before
// any script runs; so a "+cl_fxprog 1" word on the command line is honoured here.
static void CL_ReadEarlyFxProgSwitch() {
    int at = COM_FindArg("+cl_fxprog");
    if (at <= 0) return;
    const char* value = COM_Arg(at + 1);
    if (value && value[0] && value[0] != '+' && value[0] != '-') Cvar_Set("cl_fxprog", value);
}

void CL_RegisterNames() {
    CL_RegisterInputCommands();
    for (cvar* v : cl_view_variables)
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
    for (cvar* v : cl_variables) Cvar_RegisterVariable(v);
    Cmd_AddCommand("entities", CL_ListEntities_f);
    Cmd_AddCommand("disconnect", CL_DropConnection_f);
    Cmd_AddCommand("fog", CL_Fog_f);
    Cmd_AddCommand("saveloc", CL_SaveLocation_f);
    Cmd_AddCommand("mapname", CL_MapName_f);
    Cmd_AddCommand("setcrono", CL_SetCrono_f);
    Cmd_AddCommand("cl_messages", CL_MessageStats_f);
    // Scripts a client wrote name the demo commands and the archived chat variable.
    CL_DemoStartup();
    CL_ChatToolsStartup();
}

void CL_Startup() {
    SZ_Init(&client_static.reliable_out, client_static.reliable_out_data, CL_RELIABLE_SIZE);
    // The loadhud builtin reaches the screen pictures, which only a client has.
    HUD_InstallBuiltin();
    CL_InitTempEntities();
    CL_RegisterNames();
    M_QuickInit();
    CL_ReadEarlyFxProgSwitch();
    CL_LoadClientProgs();
}

// ---------------------------------------------------------------- client programs

static char cl_prog_args[6][200];

static void CL_RunProgCommand_f() {
    if (!cl_conproc_progs.loaded) return;
    if (pr_current != &cl_conproc_progs) PR_SwitchProgset(&cl_conproc_progs);
    int words = Cmd_ArgCount() - 1;
    if (words > 6) words = 6;
    for (int i = 0; i < words; i++) {
        snprintf(cl_prog_args[i], sizeof cl_prog_args[i], "%s", Cmd_Arg(i + 1));
        G_INT(PR_ParmWord(i)) = PR_SetEngineString(cl_prog_args[i]);
    }
    G_FLOAT(PG_level_time) = static_cast<float>(client_state.client_time);
    PR_CallProgsFunction(Cmd_Arg(0), &cl_conproc_progs);
}

// Builtin 173: the program's command name stays owned by its string table. Commands are
// registered only during start-up; a program that asks later is refused, it does not end the run.
void PF_AddProgCommand() {
    const char* name = PR_GetString(G_INT(PR_ParmWord(0)));
    if (host_initialized) {
        Con_Write("PF_AddProgCommand: can't add the command \"%s\" after start-up\n", name);
        return;
    }
    Cmd_AddCommand(name, CL_RunProgCommand_f);
}

// Runs a conproc.dat function by name with the client time in the set's time global.
static void CL_CallConproc(const char* name) {
    if (!cl_conproc_progs.loaded) return;
    if (PR_SwitchProgset(&cl_conproc_progs)) G_FLOAT(PG_level_time) = static_cast<float>(client_state.client_time);
    PR_CallProgsFunction(name, &cl_conproc_progs);
}

void CL_LoadClientProgs() {
    memset(&cl_fx_progs, 0, sizeof cl_fx_progs);
    memset(&cl_hud_progs, 0, sizeof cl_hud_progs);
    memset(&cl_conproc_progs, 0, sizeof cl_conproc_progs);
    cl_fx_loaded = 0;
    if (cl_fxprog.value == 0) return;
    if (PR_LoadProgset("fx.dat", &cl_fx_progs, 5927) && cl_fx_progs.loaded) cl_fx_loaded = 1;
    PR_LoadProgset("clhud.dat", &cl_hud_progs, 5927);
    PR_LoadProgset("conproc.dat", &cl_conproc_progs, 5927);
    if (cl_conproc_progs.loaded) CL_CallConproc("Loaded");
    PR_SwitchProgset(&pr_game_set);
}

// ---------------------------------------------------------------- per-map reset

void CL_ResetClientState() {
    if (!sv.active) Host_FreeLevelMemory();
    memset(&client_state, 0, sizeof client_state);
    SZ_Reset(&client_static.reliable_out);
    memset(cl_efrags, 0, sizeof cl_efrags);
    memset(net_entities, 0, sizeof net_entities);
    memset(dynamic_lights, 0, sizeof dynamic_lights);
    memset(light_styles, 0, sizeof light_styles);
    CL_ClearTempEntities();
    // A local server cleared the emitters when it started the map (and its spawn functions may
    // have added some since); a remote server's map starts here.
    if (!sv.active) CL_ClearStaticFX();
    visible_count = 0;
    S_HaltAll(1);
    for (int i = 0; i < MAX_EFRAGS - 1; i++) cl_efrags[i].nextOfEntity = &cl_efrags[i + 1];
    cl_efrags[MAX_EFRAGS - 1].nextOfEntity = nullptr;
    client_state.free_efrag_list = &cl_efrags[0];
    cl_move.moves_sent = 0;
    cl_move.noclip_view = 0;
    Chase_ResetForMap();
    CL_ResetHealthEvent();
    R_ResetSkyCycle();
    if (cl_fxprog.value != 0) CL_CallConproc("NewMap");
}

// ---------------------------------------------------------------- connection

bool CL_ServerIsLocal() {
    return client_static.connection && !client_static.playing_demo &&
           client_static.connection->driver == NET_LOOPBACK;
}

void CL_EstablishConnection(const char* host) {
    if (client_static.connection_state == ca_dedicated || client_static.playing_demo) return;
    CL_DropConnection();
    client_static.connection = NET_OpenConnection(host);
    if (!client_static.connection) Host_Error("CL_Connect: connect failed\n");
    Con_DevWrite("CL_EstablishConnection: connected to %s\n", host ? host : "");
    client_static.next_demo_index = -1;
    client_static.connection_state = ca_connected;
    client_static.signon_stage = 0;
}

void CL_DropConnection() {
    S_HaltAll(1);
    if (client_static.playing_demo) {
        CL_EndDemoPlayback();
    } else if (client_static.connection_state == ca_connected) {
        if (client_static.recording_demo) CL_StopRecording();
        Con_DevWrite("Sending clc_disconnect\n");
        SZ_Reset(&client_static.reliable_out);
        MSG_PutByte(&client_static.reliable_out, clc_disconnect);
        NET_SendDatagram(client_static.connection, &client_static.reliable_out);
        SZ_Reset(&client_static.reliable_out);
        NET_CloseSocket(client_static.connection);
        client_static.connection = nullptr;
        client_static.connection_state = ca_disconnected;
        if (sv.active) Host_ShutdownServer(false);
    }
    client_static.timing_demo = 0;
    client_static.playing_demo = 0;
    client_static.signon_stage = 0;
}

void CL_DropConnection_f() {
    CL_DropConnection();
    if (sv.active) Host_ShutdownServer(false);
}

void CL_PlayNextListedDemo() {
    if (client_static.next_demo_index == -1) return;
    SCR_ShowLoadingPlaque();
    if (client_static.next_demo_index >= 8 || client_static.next_demo_index < 0 ||
        !client_static.demo_list[client_static.next_demo_index][0]) {
        client_static.next_demo_index = 0;
        if (!client_static.demo_list[0][0]) {
            Con_Write("No demos listed with startdemos\n");
            client_static.next_demo_index = -1;
            return;
        }
    }
    char line[64];
    snprintf(line, sizeof line, "playdemo %.15s\n", client_static.demo_list[client_static.next_demo_index]);
    Cbuf_PrependText(line);
    client_static.next_demo_index++;
}

// ---------------------------------------------------------------- signon

// A variable's or a position's value as a whole number; values no int holds give 0.
static int SafeInt(double v) {
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0) return 0;
    return static_cast<int>(v);
}

static void CL_PutStringCommand(const char* text) {
    MSG_PutByte(&client_static.reliable_out, clc_stringcmd);
    MSG_PutString(&client_static.reliable_out, text);
}

void CL_AnswerSignon() {
    scr.fps_frames = 0;
    char text[2100];
    switch (client_static.signon_stage) {
    case 1:
        CL_PutStringCommand("prespawn");
        break;
    case 2: {
        snprintf(text, sizeof text, "name \"%s\"\n", _cl_name.string ? _cl_name.string : "");
        CL_PutStringCommand(text);
        int colors = SafeInt(_cl_color.value);
        snprintf(text, sizeof text, "color %i %i\n", (colors >> 4) & 15, colors & 15);
        CL_PutStringCommand(text);
        snprintf(text, sizeof text, "spawn %s", client_static.spawn_args);
        CL_PutStringCommand(text);
        break;
    }
    case 3:
        CL_PutStringCommand("begin");
        if (developer.value != 0) Cache_PrintSize();
        break;
    case 4:
        for (int i = 0; i < 50; i++) {
            cvar* label = nullptr;
            cvar* command = nullptr;
            M_QuickItemCvars(i, &label, &command);
            if (label) Cvar_Set(label->name, "");
            if (command) Cvar_Set(command->name, "");
        }
        R_RefreshMapLightmaps();
        SCR_HideLoadingPlaque();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- server text

// Text from a server outside this process, or from a demo, runs with remote rights: the command
// buffer checks each command as it runs it, and what that text defines keeps those rights
// (core/cmd.h). A server in this process keeps full rights.
void CL_StuffServerText(const char* text) { Cbuf_AddTextFrom(text, !CL_ServerIsLocal()); }

void CL_RunServerCommandLine(const char* text) {
    if (CL_ServerIsLocal()) Cmd_RunLine(text, kCmdSourceLocal);
    else Cmd_RunRemoteLine(text);
}

void CL_ForwardToServer() {
    if (client_static.state != ca_connected) {
        Con_Write("Can't \"%s\", not connected\n", Cmd_Arg(0));
        return;
    }
    Con_DevWrite("Sending cmd '%s' to server...\n", Cmd_Arg(0));
    if (client_static.demoplayback) return;

    sizebuf* msg = &client_static.message;
    if (!msg->data) return;
    MSG_PutByte(msg, 4);
    SZ_AppendText(msg, Cmd_Arg(0));
    if (Cmd_ArgCount() > 1 && Cmd_ArgText()) {
        SZ_AppendText(msg, " ");
        if (!COM_StrCaseCmp(Cmd_Arg(0), "say") || !COM_StrCaseCmp(Cmd_Arg(0), "say_team")) {
            const char* said = CL_ParseMacroString(Cmd_ArgText());
            unsigned char first = static_cast<unsigned char>(said[0]);
            if (first >= 1 && first <= 31) {
                SZ_AppendText(msg, "\"");
                SZ_AppendText(msg, said);
                SZ_AppendText(msg, "\"");
            } else {
                SZ_AppendText(msg, said);
            }
        } else {
            SZ_AppendText(msg, Cmd_ArgText());
        }
    }
    // SZ_AppendText keeps one terminating zero at the end and joins the pieces over it.
}

// ---------------------------------------------------------------- frame

void CL_ReadFromServer() {
    client_state.previous_time = client_state.client_time;
    if (dem_rewind.value != 0 && client_static.playing_demo) client_state.client_time -= host_tick_seconds;
    else client_state.client_time += host_tick_seconds;

    for (;;) {
        int ret = CL_GetMessage();
        if (ret == -1) Host_Error("CL_ReadFromServer: lost server connection");
        if (ret == 0) break;
        client_state.last_message_realtime = static_cast<float>(host_wall_seconds);
        CL_ParseServerMessage();
        if (client_static.connection_state != ca_connected) break;
    }
    CL_RebuildVisibleEntities();
    CL_UpdateTempEntities();
}

void CL_WriteToServer() {
    if (client_static.connection_state != ca_connected) return;
    if (client_static.signon_stage == 4) {
        // The move state keeps its own copy of the view; the parser's angle
        // changes reach it first, and what keys and mouse made of it comes back.
        memcpy(cl_move.view_angles, client_state.view_angles, sizeof cl_move.view_angles);
        cl_move.protocol_version = client_state.protocol_version;
        cl_move.maxclients = client_state.maxclients;
        UserMove move;
        CL_GatherKeyMove(&move);
        Input_AddControllerMove(&move);
        CL_SendMove(&move);
        memcpy(client_state.view_angles, cl_move.view_angles, sizeof client_state.view_angles);
        client_state.moves_sent = cl_move.moves_sent;
        client_state.last_move = move;
    }
    if (client_static.playing_demo) {
        SZ_Reset(&client_static.reliable_out);
        return;
    }
    if (client_static.reliable_out.cursize == 0) return;
    if (!NET_ReadyToSend(client_static.connection)) {
        Con_DevWrite("CL_WriteToServer: can't send\n");
        return;
    }
    if (NET_SendMessage(client_static.connection, &client_static.reliable_out) == -1)
        Host_Error("CL_WriteToServer: lost server connection");
    SZ_Reset(&client_static.reliable_out);
}

// ---------------------------------------------------------------- commands

static void CL_MapBaseName(char* out, size_t size) {
    out[0] = 0;
    Model* world = client_state.world_model ? client_state.world_model : client_state.model_table[1];
    if (!world) return;
    COM_BaseName(world->name, out, size);
}

static void CL_ListEntities_f() {
    for (int i = 0; i < client_state.entity_count && i < MAX_CL_ENTITIES; i++) {
        const ClientEntity* e = &net_entities[i];
        Con_Write("%3i:", i);
        if (!e->model) {
            Con_Write("EMPTY\n");
            continue;
        }
        Con_Write("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", e->model->name, e->frame, e->origin[0],
                  e->origin[1], e->origin[2], e->angles[0], e->angles[1], e->angles[2]);
    }
}

// Only the numeric values change: the variables' text, and with it the saved
// configuration, keeps the player's settings.
static void CL_Fog_f() {
    cvar* red = Cvar_Lookup("gl_fogred");
    cvar* green = Cvar_Lookup("gl_foggreen");
    cvar* blue = Cvar_Lookup("gl_fogblue");
    if (Cmd_ArgCount() <= 1) {
        Con_Write("\"fog\" is \"%f %f %f\"\n", red ? red->value : 0.0f, green ? green->value : 0.0f,
                  blue ? blue->value : 0.0f);
        return;
    }
    if (cvar* enable = Cvar_Lookup("gl_fogenable")) enable->value = 1;
    if (red) red->value = COM_Atof(Cmd_Arg(1));
    if (green) green->value = COM_Atof(Cmd_Arg(2));
    if (blue) blue->value = COM_Atof(Cmd_Arg(3));
}

static void CL_SaveLocation_f() {
    char map[64];
    CL_MapBaseName(map, sizeof map);
    if (!map[0]) return;  // no map: no location file to append to
    const ClientEntity* view = &net_entities[client_state.view_entity_number];
    const char* full = cmd_full_line;
    // The name is the rest of the line after "saveloc "; a shorter line has none.
    const char* name = strlen(full) > 8 ? full + 8 : "";
    char line[512];
    // A long name is cut to the line.
    const int written = snprintf(line, sizeof line, "%i %i %i %s", SafeInt(view->origin[0] * 8.0),
                                 SafeInt(view->origin[1] * 8.0), SafeInt(view->origin[2] * 8.0), name);
    size_t n = written < 0 ? 0 : std::min(static_cast<size_t>(written), sizeof line - 1);
    line[n] = 0;
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    char path[700];
    snprintf(path, sizeof path, "%s/locs/%s.loc", COM_GameDir, map);
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%s\n", line);
    fclose(f);
    Con_Write("'%s' append to %s.loc\n", line, map);
}

static void CL_MapName_f() {
    char map[64];
    CL_MapBaseName(map, sizeof map);
    Con_Write("\"mapname\" is \"%s\"\n", map);
}

static void CL_SetCrono_f() {
    int n = Cmd_ArgCount();
    if (n == 3 || n == 4) {
        Cvar_SetOrCreate("cronostep", Cmd_Arg(1));
        Cvar_SetOrCreate("cronocmd", Cmd_Arg(2));
        Cvar_SetOrCreate("crono", Cmd_Arg(3));
        Cvar_SetOrCreate("cronotime", "0");
        Con_Write("cmd:%s,times %f, step %f\n", Cvar_StringOf("cronocmd"), Cvar_ValueOf("crono"),
                  Cvar_ValueOf("cronostep"));
        return;
    }
    Con_Write("setcrono <delay> <command> <times>\n");
    Con_Write("times = -1, forever. %d\n", n);
}
