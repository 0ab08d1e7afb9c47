// Host: brings every module up in a fixed order and runs the start-up script,
// then runs one host frame per main-loop pass: pacing, console commands, the
// network, the local server, the client's messages and the screen, sound and
// CD updates. Game-level errors anywhere below the frame throw HostAbort, which
// the frame catches so that the next frame starts clean.
// Needs every module's start-up and frame functions; the system layer calls it.
#include "host/host.h"
#include "host/hooks.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_demo.h"
#include "client/chase.h"
#include "client/client.h"
#include "client/input.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_quick.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "core/wad.h"
#include "core/zone.h"
#include "host/cvar_script.h"
#include "host/sys.h"
#include "models/model.h"
#include "net/net.h"
#include "render/draw.h"
#include "render/r_mapsupport.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/terrain.h"
#include "render/vid.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_msg.h"
#include "server/sv_send.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

int host_level_mark;
int host_words_kept, host_words_dropped;
ClientSlot* host_current_slot;

cvar show_fps = {"show_fps", "0", 1, 0, 0, nullptr, 0, nullptr};
cvar max_fps = {"max_fps", "800", 1, 0, 0, nullptr, 0, nullptr};
cvar host_framerate = {"host_framerate", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar host_delayer = {"host_delayer", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar slowmo = {"slowmo", "1.0", 0, 0, 0, nullptr, 0, nullptr};
cvar host_speeds = {"host_speeds", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar sys_ticrate = {"sys_ticrate", "0.05", 0, 0, 0, nullptr, 0, nullptr};
cvar serverprofile = {"serverprofile", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar fraglimit = {"fraglimit", "0", 0, 1, 0, nullptr, 0, nullptr};
cvar timelimit = {"timelimit", "0", 0, 1, 0, nullptr, 0, nullptr};
cvar teamplay = {"teamplay", "0", 0, 1, 0, nullptr, 0, nullptr};
cvar samelevel = {"samelevel", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar noexit = {"noexit", "0", 0, 1, 0, nullptr, 0, nullptr};
cvar skill = {"skill", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar mod_turbo = {"mod_turbo", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar developer = {"developer", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar debug_textures_open = {"debug_textures_open", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar debug_textures_fail = {"debug_textures_fail", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar deathmatch = {"deathmatch", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar coop = {"coop", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar pausable = {"pausable", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar temp1 = {"temp1", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar temp2 = {"temp2", "0", 0, 0, 0, nullptr, 0, nullptr};

static bool host_shutdown_done;
static double host_profile_sum;
static int host_profile_count;
static double host_speeds_t3;

static bool Host_Dedicated() { return client_static.state == ca_dedicated; }

// The server's network-game test: more than one player slot, a dedicated
// server, or a demo being recorded or played.
static bool Host_NetworkGame() {
    return svs.maxclients > 1 || client_static.state == ca_dedicated || client_static.demorecording ||
           client_static.demoplayback;
}

// ---------------------------------------------------------------- built-in palette and colour map

// Used only when the lumps are missing: a black first entry, then ramps of
// sixteen shades; the colour map keeps every index at every light level.
static unsigned char host_builtin_palette[768];
static unsigned char host_builtin_colormap[64 * 256];

static void Host_BuildBuiltinTables() {
    static const unsigned char hues[16][3] = {
        {255, 255, 255}, {150, 100, 60}, {140, 140, 255}, {80, 160, 80},  {255, 60, 60},   {190, 140, 80},
        {255, 170, 120}, {230, 190, 160}, {200, 120, 200}, {220, 150, 190}, {220, 200, 160}, {120, 180, 180},
        {255, 240, 80},  {80, 80, 255},   {255, 140, 40},  {255, 40, 40}};
    for (int ramp = 0; ramp < 16; ramp++) {
        for (int shade = 0; shade < 16; shade++) {
            int i = ramp * 16 + shade;
            for (int c = 0; c < 3; c++) host_builtin_palette[i * 3 + c] = (unsigned char)(hues[ramp][c] * shade / 15);
        }
    }
    host_builtin_palette[0] = host_builtin_palette[1] = host_builtin_palette[2] = 0;
    for (int row = 0; row < 64; row++)
        for (int i = 0; i < 256; i++) host_builtin_colormap[row * 256 + i] = (unsigned char)i;
}

void Host_LoadPalettes() {
    Host_BuildBuiltinTables();
    host_palette = COM_LoadToHunk("gfx/palette.lmp");
    if (host_palette && COM_FileSize < 768) host_palette = nullptr;
    if (!host_palette) {
        // The message shows the table's address as one hexadecimal word (its low 32 bits).
        Con_Write("Couldn't load gfx/palette.lmp.\n Builtin loaded from %x\n",
                  (unsigned)(uintptr_t)host_builtin_palette);
        host_palette = host_builtin_palette;
    }
    host_light_table = COM_LoadToHunk("gfx/colormap.lmp");
    if (host_light_table && COM_FileSize < 64 * 256) host_light_table = nullptr;
    if (!host_light_table) {
        Con_Write("Couldn't load gfx/colormap.lmp\n");
        host_light_table = host_builtin_colormap;
    }
}

// ---------------------------------------------------------------- start-up

// Gives every slot's reliable message its storage; needed again after slots are zeroed.
static void Host_PointSlotMessages() {
    for (int i = 0; i < svs.maxclientslimit; i++) {
        ClientSlot* slot = &svs.clients[i];
        SZ_Init(&slot->message, slot->message_data, MAX_CLIENT_MESSAGE);
        slot->message.allowoverflow = 1;
    }
}

// The number after a switch, or 8 when the switch is the last argument.
static int Host_ClientsAfter(int index) {
    if (index + 1 >= com_argc) return 8;
    return COM_Atoi(com_argv[index + 1]);
}

void Host_SetupClientSlots() {
    svs.maxclients = 1;
    int i = COM_FindArg("-dedicated");
    if (i) {
        client_static.state = ca_dedicated;
        svs.maxclients = Host_ClientsAfter(i);
    } else {
        client_static.state = ca_disconnected;
    }
    i = COM_FindArg("-listen");
    if (i) {
        if (client_static.state == ca_dedicated) Sys_Fatal("Only one of -dedicated or -listen can be specified");
        svs.maxclients = Host_ClientsAfter(i);
    }
    if (svs.maxclients < 1) svs.maxclients = 8;
    else if (svs.maxclients > MAX_SCOREBOARD) svs.maxclients = MAX_SCOREBOARD;
    svs.maxclientslimit = svs.maxclients > 8 ? svs.maxclients : 8;
    int bytes = svs.maxclientslimit * (int)sizeof(ClientSlot);
    svs.clients = static_cast<ClientSlot*>(Hunk_AllocName(bytes, "clients"));
    memset(svs.clients, 0, (size_t)bytes);
    Host_PointSlotMessages();
    Cvar_SetNumber("deathmatch", svs.maxclients > 1 ? 1.0f : 0.0f);
}

void Host_InitVariables() {
    Host_RegisterCommands();
    cvar* vars[] = {&show_fps, &max_fps,  &host_framerate, &host_delayer, &slowmo, &host_speeds,
                    &sys_ticrate, &serverprofile, &fraglimit, &timelimit, &teamplay, &samelevel,
                    &noexit, &skill, &mod_turbo, &developer, &debug_textures_open,
                    &debug_textures_fail, &deathmatch, &coop, &pausable, &temp1, &temp2};
    for (cvar* v : vars) Cvar_RegisterVariable(v);
    Host_SetupClientSlots();
    host_play_seconds = 1.0;
}

// Runs queued start-up text; an error in a script must not end the start-up.
static void Host_RunStartupLines() {
    try {
        Cbuf_RunLines();
    } catch (const HostAbort&) {
        PR_ResetStacks();
    }
}

// A dedicated server runs scripts that a windowed client wrote ("config.cfg" in a shared game
// directory, bindings): it knows the client's variables, with their defaults, and its commands,
// which do nothing here.
static void Host_RegisterClientNames() {
    Cmd_SetStandIns(true);
    VID_RegisterNames();
    Draw_RegisterNames();
    SCR_RegisterNames();
    R_RegisterNames();
    S_RegisterNames();
    CL_RegisterNames();
    Input_RegisterNames();
    M_QuickInit();  // the "menu" command sets its variables; the game's builtin fills its lines
    Cmd_SetStandIns(false);
}

static void Host_StartAll(const HostParms* parms) {
    HostParms block = *parms;
    int minimum = com_standard_game ? HOST_MIN_MEMORY : HOST_MIN_MEMORY_EXPANSION;
    if (COM_FindArg("-minmemory")) block.memsize = minimum;
    host_start_block = block;
    if (block.memsize < minimum)
        Sys_Fatal("Only %4.1f megs of memory available, can't execute game", block.memsize / 1048576.0);

    // The entry has already split the words into the argument store; adopt its vector.
    com_argc = block.argc;
    com_argv = block.argv;

    Memory_Init(block.membase, block.memsize);
    Cbuf_Startup();
    Cmd_Startup();
    View_Startup();
    Chase_Startup();
    COM_Startup();

    Host_InitVariables();

    W_LoadWadFile("gfx.wad");
    Keys_Startup();
    Con_Startup();
    // A "+quit" or "+save" past the limit would otherwise vanish without a word.
    if (host_words_dropped > 0)
        Con_Write("Command line: %d words after the first %d were dropped\n", host_words_dropped, host_words_kept);
    M_InitMenus();
    PR_Startup();
    Mod_InitCache();
    NET_Init();
    SV_Startup();
    Cvar_ScriptStartup();

    Con_Write("Exe: %s %s\n", __TIME__, __DATE__);
    Con_Write("%4.1f megabyte heap\n", block.memsize / (1024.0 * 1024.0));
    R_CreateNoTexture();
    Con_Write("\nDravenho version 7\n\n");

    if (!Host_Dedicated()) {
        Host_LoadPalettes();
        VID_Startup(host_palette);
        Draw_Init();
        SCR_Startup();
        R_Startup();
        S_Startup();
        CDAudio_Init();
        StatusBar_Startup();
        CL_Startup();
        Input_Startup();
    } else {
        Host_RegisterClientNames();
    }

    Env_Init();

    Cbuf_PrependText("exec yarvo.rc\n");
    for (int i = 0; i < 4; i++) Host_RunStartupLines();

    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_level_mark = Hunk_CurrentLowMark();
    host_initialized = 1;
    Sys_ConsoleWrite("========Yarvo Initialized=========\n");
}

void Host_Init(const HostParms* parms) {
    Host_InstallHooks();
    try {
        Host_StartAll(parms);
    } catch (const HostAbort&) {
        // There is no frame to return to yet.
        Sys_Fatal("%s", host_error_text);
    }
}

// ---------------------------------------------------------------- the frame

int Host_PaceFrame(double seconds) {
    host_wall_seconds += seconds;
    if (max_fps.value < 1.0f) Cvar_SetNumber("max_fps", 80);
    if (!client_static.capturedemo && !client_static.timedemo &&
        host_wall_seconds - host_wall_previous < 1.0 / max_fps.value)
        return 0;
    host_tick_seconds = host_wall_seconds - host_wall_previous;
    if (slowmo.value != 0.0f) host_tick_seconds *= slowmo.value;
    host_wall_previous = host_wall_seconds;
    if (host_framerate.value > 0.0f) {
        host_tick_seconds = host_framerate.value;
    } else if (host_tick_seconds > 0.1) {
        host_tick_seconds = 0.1;
    } else if (host_tick_seconds < 0.001) {
        host_tick_seconds = 0.001;
    }
    return 1;
}

void Host_ReadConsoleInput() {
    while (const char* line = Sys_ReadConsoleLine()) {
        Cbuf_AddText(line);
        Cbuf_AddText("\n");
    }
}

void Host_RunServerFrame() {
    if (pr_globals) G_FLOAT(PG_frame_seconds) = (float)host_tick_seconds;
    SV_EmptyDatagram();
    Host_CheckForNewClients();
    SV_ProcessClients();
    // A single player in the console or a menu stops the world.
    if (!sv.paused && (svs.maxclients > 1 || key_dest == key_game)) SV_Physics();
    SV_TransmitToClients();
}

void Host_FrameBody(double seconds) {
    try {
        (void)Random_Int();  // keeps the game's sequence dependent on how many frames ran
        if (!Host_PaceFrame(seconds)) return;

        Sys_PumpMessages();
        Input_PollButtons();
        Cbuf_RunLines();
        NET_RunPollProcedures();
        if (sv.active) CL_WriteToServer();
        Host_ReadConsoleInput();
        if (sv.active) Host_RunServerFrame();
        if (!sv.active) CL_WriteToServer();
        host_play_seconds += host_tick_seconds;
        if (client_static.state == ca_connected) {
            CL_ReadFromServer();
        } else {
            // An unpacker outlives a playback given up while it ran; its file goes once it ends.
            CL_PollDemoUnpacker();
        }

        double t1 = 0.0, t2 = 0.0;
        if (host_speeds.value) t1 = Sys_Time();
        SCR_DrawFrame();
        if (host_speeds.value) t2 = Sys_Time();

        if (client_static.signon == 4) {
            S_Frame(r_view_axes.origin, r_view_axes.forward, r_view_axes.right, r_view_axes.up);
            CL_FadeDynamicLights();
        } else {
            static const float zero[3] = {0, 0, 0};
            S_Frame(zero, zero, zero, zero);
        }
        CDAudio_Frame();

        if (host_speeds.value) {
            int pass1 = (int)((t1 - host_speeds_t3) * 1000);
            int pass2 = (int)((t2 - t1) * 1000);
            host_speeds_t3 = Sys_Time();
            int pass3 = (int)((host_speeds_t3 - t2) * 1000);
            Con_Write("%3i tot %3i server %3i gfx %3i snd\n", pass1 + pass2 + pass3, pass1, pass2, pass3);
        }
        host_frames_run++;
    } catch (const HostAbort&) {
        // The abort point: whatever ran was cut off mid-way, including a program.
        PR_ResetStacks();
    }
}

void Host_RunFrame(float seconds) {
    if (serverprofile.value == 0.0f) {
        Host_FrameBody(seconds);
        return;
    }
    double start = Sys_Time();
    Host_FrameBody(seconds);
    host_profile_sum += Sys_Time() - start;
    if (++host_profile_count < 1000) return;
    int msec = (int)(host_profile_sum * 1000 / host_profile_count);
    host_profile_sum = 0;
    host_profile_count = 0;
    int active = 0;
    for (int i = 0; i < svs.maxclients; i++)
        if (svs.clients[i].active) active++;
    Con_Write("serverprofile: %2i clients %2i msec\n", active, msec);
}

// ---------------------------------------------------------------- errors

void Host_GameErrorBegins() { SCR_HideLoadingPlaque(); }

void Host_GameErrorEnds(const char* text, bool end_game) {
    if (sv.active) Host_ShutdownServer(false);
    if (!end_game) {
        // A dedicated server that failed to start has nothing to return to; once it runs,
        // a game error ends the level and the server goes on at its console.
        if (Host_Dedicated() && !host_initialized) Sys_Fatal("Host_Error: %s\n", text);
        if (!Host_Dedicated()) {
            CL_DropConnection();
            client_static.demonum = -1;
        }
        return;
    }
    if (Host_Dedicated()) {
        if (!host_initialized) Sys_Fatal("Host_EndGame: %s\n", text);
        return;
    }
    if (client_static.demonum != -1) CL_PlayNextListedDemo();
    else CL_DropConnection();
}

// ---------------------------------------------------------------- server shutdown and clients

// Keeps the received-message buffer of a parse in progress (a client's command may drop another
// client) while a flush reads other sockets into it.
namespace {
struct NetMessageKeeper {
    static inline uint8_t bytes[kNetMessageSize];
    static inline int depth = 0;  // only the outermost keeper owns the copy
    int size = NetMessage.cursize, pos = MSG_ReadPos, bad = MSG_BadRead;
    NetMessageKeeper() {
        if (depth++) return;
        if (size > kNetMessageSize) size = kNetMessageSize;
        if (size > 0) memcpy(bytes, NetMessage.data, (size_t)size);
    }
    ~NetMessageKeeper() {
        if (--depth) return;
        SZ_Reset(&NetMessage);
        if (size > 0) SZ_Append(&NetMessage, bytes, size);
        MSG_ReadPos = pos;
        MSG_BadRead = bad;
    }
};
}  // namespace

// Sends as much of the slot's reliable message as the channel takes within `seconds`, piece by
// piece as the frame's sending does; between pieces the socket is read for its acknowledgements.
// A loopback peer reads only in its own frame, so it gets what one piece holds. False when
// something is left unsent.
static bool Host_FlushReliable(ClientSlot* slot, double seconds) {
    if (!slot->message.cursize) return true;
    NetMessageKeeper keep;
    double start = Sys_Time();
    while (slot->message.cursize) {
        if (NET_ReadyToSend(slot->socket)) {
            if (SV_SendReliablePiece(slot) != 1) return false;
            continue;
        }
        if (!slot->socket || slot->socket->disconnected || slot->socket->driver == NET_LOOPBACK) return false;
        if (Sys_Time() - start > seconds) return false;
        if (NET_GetMessage(slot->socket) == -1) return false;
    }
    return true;
}

// Zeroes the server state; its buffers may hold grown storage that must go first.
static void Host_ClearServerState() {
    SZ_Release(&sv.datagram);
    SZ_Release(&sv.reliable_datagram);
    SZ_Release(&sv.signon);
    memset(&sv, 0, sizeof sv);
}

void Host_ShutdownServer(bool crash) {
    if (!sv.active) return;
    sv.active = 0;
    if (client_static.state == ca_connected) CL_DropConnection();

    // Give every client's pending reliable message up to three seconds to leave, in pieces. A
    // loopback peer cannot read while this runs: what its channel does not take now is dropped.
    double start = Sys_Time();
    int waiting;
    do {
        waiting = 0;
        // Remote clients still being waited for; when none of them moved in a pass, the next
        // pass waits for a packet from one of them instead of polling at once.
        ysocket* silent[MAX_SCOREBOARD];
        int silent_count = 0;
        for (int i = 0; i < svs.maxclients; i++) {
            ClientSlot* slot = &svs.clients[i];
            if (!slot->active || !slot->message.cursize) continue;
            bool loopback = !slot->socket || slot->socket->driver == NET_LOOPBACK;
            if (NET_ReadyToSend(slot->socket)) {
                int r = SV_SendReliablePiece(slot);
                if (r == -1 || (r == 0 && loopback)) SZ_Reset(&slot->message);
            } else if (loopback) {
                SZ_Reset(&slot->message);
                continue;
            } else {
                NetMessageKeeper keep;
                NET_GetMessage(slot->socket);
                if (slot->message.cursize && silent_count < MAX_SCOREBOARD) silent[silent_count++] = slot->socket;
            }
            if (slot->message.cursize) waiting++;
        }
        double left = 3.0 - (Sys_Time() - start);
        if (waiting && silent_count == waiting && left > 0) NET_WaitForAny(silent, silent_count, left < 0.05 ? left : 0.05);
    } while (waiting && Sys_Time() - start <= 3.0);

    uint8_t bytes[4];
    sizebuf buf;
    SZ_Init(&buf, bytes, sizeof bytes);
    SVC_Disconnect(&buf);
    int failed = NET_SendToAll(&buf, 5);
    if (failed > 0) Con_Write("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", (unsigned)failed);

    for (int i = 0; i < svs.maxclients; i++) {
        host_current_slot = &svs.clients[i];
        if (host_current_slot->active) Host_DropClient(crash);
    }

    Host_ClearServerState();
    for (int i = 0; i < svs.maxclientslimit; i++) SZ_Release(&svs.clients[i].message);
    memset(svs.clients, 0, (size_t)svs.maxclientslimit * sizeof(ClientSlot));
    Host_PointSlotMessages();
}

void Host_DropClient(bool crash) {
    ClientSlot* slot = host_current_slot;
    if (!slot) return;
    if (!crash) {
        if (NET_ReadyToSend(slot->socket)) {
            SVC_Disconnect(&slot->message);
            Host_FlushReliable(slot, 3.0);
        }
        if (sv.active && slot->edict && slot->spawned && pr_globals) {
            int saved_self = G_INT(PG_acting_edict);
            G_INT(PG_acting_edict) = EDICT_TO_PROG(slot->edict);
            PR_ExecuteProgram(G_INT(PG_entry_client_disconnect));
            G_INT(PG_acting_edict) = saved_self;
        }
        Sys_ConsoleWrite("Client %s removed\n", slot->name);
    }
    NET_CloseSocket(slot->socket);
    slot->socket = nullptr;
    slot->active = 0;
    slot->name[0] = 0;
    slot->old_frags = -999999;
    net_activeconnections--;

    int index = (int)(slot - svs.clients);
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* other = &svs.clients[i];
        if (!other->active) continue;
        SVC_UpdateName(&other->message, index, "");
        SVC_UpdateFrags(&other->message, index, 0);
        SVC_UpdateColors(&other->message, index, 0);
    }
}

// ---------------------------------------------------------------- client output

#define HOST_FORMAT(text)                       \
    char text[1024];                            \
    do {                                        \
        va_list ap;                             \
        va_start(ap, fmt);                      \
        vsnprintf(text, sizeof text, fmt, ap);  \
        va_end(ap);                             \
    } while (0)

void Host_PrintToClient(const char* fmt, ...) {
    HOST_FORMAT(text);
    if (Host_NetworkGame() && host_current_slot) {
        SVC_Print(&host_current_slot->message, text);
    } else if (host_current_slot) {
        CL_LocalServerPrint(text);  // the one local player's command
    } else {
        Con_Write("%s", text);
    }
}

void Host_BroadcastPrint(const char* fmt, ...) {
    HOST_FORMAT(text);
    if (!Host_NetworkGame()) {
        CL_LocalServerPrint(text);
        return;
    }
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        if (!slot->active || !slot->spawned) continue;
        SVC_Print(&slot->message, text);
    }
}

void Host_StuffClientText(const char* fmt, ...) {
    HOST_FORMAT(text);
    if (Host_NetworkGame() && host_current_slot) {
        SVC_StuffText(&host_current_slot->message, text);
    } else {
        Cbuf_AddText(text);
    }
}

void Host_ObsoleteBuiltin(const char* fmt, ...) {
    (void)fmt;
    Con_Write("Mod use obsolete stuff.\n");
}

// ---------------------------------------------------------------- level memory, config, shutdown

void Host_FreeLevelMemory() {
    Con_DevWrite("Clearing memory\n");
    Mod_ClearKnown();
    if (host_level_mark) Hunk_FreeToLowMark(host_level_mark);
    client_static.signon = 0;
    Host_ClearServerState();
    memset(&client_state, 0, sizeof client_state);
}

void Host_WriteConfig() {
    // A dedicated server has no bindings of its own and leaves the player's file alone.
    if (!host_initialized || Host_Dedicated()) return;
    char path[600];
    snprintf(path, sizeof path, "%s/config.cfg", COM_GameDir);
    // The engine's own game directory need not exist yet; settings must not be lost for that.
    COM_MakeDirectories(path);
    FILE* f = fopen(path, "w");
    if (!f) {
        Con_Write("Couldn't write config.cfg.\n");
        return;
    }
    Keys_SaveBindings(f);
    Cvar_WriteArchived(f);
    fclose(f);
}

void Host_ShutdownAll() {
    if (host_shutdown_done) {
        Con_Write("recursive shutdown\n");
        return;
    }
    host_shutdown_done = true;
    scr_hold_updates = 1;
    Host_WriteConfig();
    CDAudio_Shutdown();
    NET_Terminate();
    S_Close();
    Input_Shutdown();
    if (!Host_Dedicated()) VID_Close();
}
