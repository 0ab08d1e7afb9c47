// Server main: the server's records and variables, and the steps of the host
// frame. Level spawn, physics, client input and sending arrive with their own
// modules; until then those steps are safe minimal versions (no server can be
// active before a level has been spawned).
// Needs: console variables, the file system's game directory, the network layer,
// size buffers and the program interpreter (new-client parameters).
#include "server/server.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/sizebuf.h"
#include "net/net.h"
#include "server/edict.h"
#include "server/progs.h"

// Defines the server's shared records sv and svs and its console variables, then the steps that
// set them up and admit clients. SV_Startup registers the variables and fills the inline model
// names. On each call Host_CheckForNewClients drains the network layer's waiting connections,
// gives each a free slot in svs.clients and hands that slot to SV_InitClientSlot. That function
// rebuilds the slot from zero, fills its spawn parameters and queues the server information as the
// first content of its reliable message.
ServerState sv;
// Static storage starts zeroed, so clients is null and maxclients 0 until the host sets them; the
// accept loop below tests for that.
ServerPersistent svs;

cvar sv_maxvelocity = {"sv_maxvelocity", "2000", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_gravity = {"sv_gravity", "800", 1, 1, 0, nullptr, 0, nullptr};
cvar sv_friction = {"sv_friction", "4", 0, 1, 0, nullptr, 0, nullptr};
// The console name lacks the sv_ prefix, so lookups by name must use "edgefriction".
cvar sv_edgefriction = {"edgefriction", "2", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_stopspeed = {"sv_stopspeed", "100", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_maxspeed = {"sv_maxspeed", "320", 1, 1, 0, nullptr, 0, nullptr};
cvar sv_accelerate = {"sv_accelerate", "10", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_idealpitchscale = {"sv_idealpitchscale", "0.8", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_aim = {"sv_aim", "1000", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_nostep = {"sv_nostep", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar mod_smartroute = {"mod_smartroute", "1", 0, 1, 0, nullptr, 0, nullptr};
cvar sp_nofarsound = {"sp_nofarsound", "0", 1, 0, 0, nullptr, 0, nullptr};
cvar impaim = {"impaim", "0", 1, 0, 0, nullptr, 0, nullptr};
cvar sv_stepheight = {"sv_stepheight", "18", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_jumpstep = {"sv_jumpstep", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_skyvalue = {"sv_skyvalue", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_skydim = {"sv_skydim", "32", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_skyspeedscale = {"sv_skyspeedscale", "2", 0, 0, 0, nullptr, 0, nullptr};
cvar sv_skyflattern = {"sv_skyflattern", "16", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autolava = {"r_autolava", "2", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autohell = {"r_autohell", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autotele = {"r_autotele", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autosnow = {"r_autosnow", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autorain = {"r_autorain", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autometeor = {"r_autometeor", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autofogwater = {"r_autofogwater", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autofogfog = {"r_autofogfog", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autowindx = {"r_autowindx", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autowindy = {"r_autowindy", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autowindz = {"r_autowindz", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autobubbleglobal = {"r_autobubbleglobal", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autolightday = {"r_autolightday", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autozing = {"r_autozing", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autosteam = {"r_autosteam", "40", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autofoot = {"r_autofoot", "2", 0, 0, 0, nullptr, 0, nullptr};
cvar r_beamadjust = {"r_beamadjust", "2", 0, 0, 0, nullptr, 0, nullptr};
cvar r_autograss = {"r_autograss", "1", 0, 0, 0, nullptr, 0, nullptr};
cvar r_grassdensity = {"r_grassdensity", "0.8", 0, 0, 0, nullptr, 0, nullptr};
cvar r_grasspeed = {"r_grasspeed", "10", 0, 0, 0, nullptr, 0, nullptr};
cvar r_hearthbeat = {"r_hearthbeat", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar r_texfix = {"r_texfix", "0", 0, 0, 0, nullptr, 0, nullptr};
// Registered as "gamedir"; the default text is replaced at the end of SV_Startup's registration.
cvar sv_gamedir = {"gamedir", "zu1", 0, 0, 0, nullptr, 0, nullptr};

void SV_Startup() {
    cvar* vars[] = {&sv_maxvelocity, &sv_gravity, &sv_friction, &sv_edgefriction, &sv_stopspeed,
                    &sv_maxspeed, &sv_accelerate, &sv_idealpitchscale, &sv_aim, &sv_nostep,
                    &mod_smartroute, &sp_nofarsound, &impaim, &sv_stepheight, &sv_jumpstep,
                    &sv_skyvalue, &sv_skydim, &sv_skyspeedscale, &sv_skyflattern, &r_autolava,
                    &r_autohell, &r_autotele, &r_autosnow, &r_autorain, &r_autometeor,
                    &r_autofogwater, &r_autofogfog, &r_autowindx, &r_autowindy, &r_autowindz,
                    &r_autobubbleglobal, &r_autolightday, &r_autozing, &r_autosteam, &r_autofoot,
                    &r_beamadjust, &r_autograss, &r_grassdensity, &r_grasspeed, &r_hearthbeat,
                    &r_texfix, &sv_gamedir};
    for (cvar* v : vars) Cvar_RegisterVariable(v);
    // Set by name, so this has to follow the registration loop.
    Cvar_Set("gamedir", COM_GameDir);
    // Each name has 5 bytes: the longest, "*255", takes four characters and the terminator.
    // Raising MAX_MODELS past 1000 would cut names short.
    for (int i = 0; i < MAX_MODELS; i++) snprintf(svs.localmodels[i], sizeof svs.localmodels[i], "*%i", i);
}

void SV_EmptyDatagram() { SZ_Reset(&sv.datagram); }

void Host_CheckForNewClients() {
    while (ysocket* sock = NET_AcceptNewConnection()) {
        // Finds the lowest inactive slot: with slots 0 and 1 active and maxclients 4, i ends at 2.
        // If all four are active, i ends at 4, which means full.
        int i = 0;
        while (i < svs.maxclients && svs.clients && svs.clients[i].active) i++;
        // The null test is needed separately, because without an array the search stops at 0 and
        // looks like a free slot.
        if (!svs.clients || i == svs.maxclients) {
            // The network layer admits no more than maxclients; a connection beyond that is
            // refused here rather than ending the server.
            Con_Write("Host_CheckForNewClients: no free clients\n");
            NET_CloseSocket(sock);
            continue;
        }
        // Stored first because SV_InitClientSlot takes the socket from the slot and carries it
        // across the wipe.
        svs.clients[i].socket = sock;
        SV_InitClientSlot(i);
        // Counted only once a slot is taken, so refused connections leave the total unchanged.
        net_activeconnections++;
    }
}

// Expects the slot's socket to be set already; a null socket is accepted and logs no address.
void SV_InitClientSlot(int n) {
    ClientSlot* client = &svs.clients[n];
    ysocket* sock = client->socket;
    Con_DevWrite("Client %s connected\n", sock ? sock->addressText : "");
    // Edict 0 is the world, so slot 0 owns edict 1.
    edict* ent = EDICT_NUM(n + 1);
    float spawn_parms[NUM_SPAWN_PARMS];
    // In a loaded game the slot already holds the restored parameters, so they are set aside
    // before the memset.
    if (sv.loadgame) memcpy(spawn_parms, client->spawn_parms, sizeof spawn_parms);

    SZ_Release(&client->message);  // storage a grown message obtained is not part of the slot
    // Also returns protocol to 0, meaning level 15, and clears pings, frags and colours.
    memset(client, 0, sizeof *client);
    client->socket = sock;
    snprintf(client->name, sizeof client->name, "unconnected");
    client->active = 1;
    client->spawned = 0;
    client->edict = ent;
    // The buffer points into this same slot, so a slot copied as bytes would still refer to the
    // original's storage.
    SZ_Init(&client->message, client->message_data, MAX_CLIENT_MESSAGE);
    client->message.allowoverflow = 1;

    if (sv.loadgame) {
        memcpy(client->spawn_parms, spawn_parms, sizeof spawn_parms);
    } else if (pr_globals) {
        // The program's new-parameters function leaves its results in globals, words 43 to 58,
        // which are copied out at once. With no program loaded, the parameters stay zero.
        PR_ExecuteProgram(G_INT(PG_entry_new_parms));
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) client->spawn_parms[i] = G_FLOAT(PG_carry_parm1 + i);
    }
    // Comes last because it appends to the message buffer initialised above.
    SV_WriteServerInfo(client);
}

// SV_ProcessClients is in sv_user.cpp, SV_TransmitToClients in sv_send.cpp.
