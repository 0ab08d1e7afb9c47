// Server main: building a level from a map name (SpawnServer), the greeting a
// client gets at connection and at every level change (server information),
// the baselines in the signon buffer, and the carrying of spawn parameters and
// the reconnect broadcast at a level change.
// Needs: the model cache (the map and its inline models), the program sets and
// the interpreter, edicts and map entity spawning, the collision world, physics,
// the message catalogue, the network layer and the host's level memory.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "host/services.h"
#include "models/image.h"
#include "models/model.h"
#include "net/net.h"
#include "render/services.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_msg.h"
#include "server/sv_send.h"
#include "server/sv_spawn.h"
#include "server/world.h"

namespace {

// Program floats become integers without undefined behaviour: NaN is 0, the rest is clamped.
int FloatToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return 2147483520;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

const char* EdictText(edict* e, int field) {
    int value = E_INT(e, field);
    return PR_IsValidString(value) ? PR_GetString(value) : "";
}

// The four places a map may be found, in order of preference.
const char* const kMapPaths[] = {"maps/%s.bsp", "maps/cs/%s.bsp", "maps/tfc/%s.bsp", "maps/hl/%s.bsp"};

void LoadMapshots(const char* mapname) {
    char path[160];
    snprintf(path, sizeof path, "gfx/mapshots/%s", mapname);
    r_loading_map_pic = GL_LoadImageTexture(path, 0, 0);
    if (!r_loading_map_pic) r_loading_map_pic = GL_LoadImageTexture("gfx/mapshots/blankpic", 0, 0);
    r_hell_effect_count = 0;
    snprintf(path, sizeof path, "gfx/mapshots/%sname", mapname);
    r_loading_mapname_pic = GL_LoadImageTexture(path, 0, 0);
    if (!r_loading_mapname_pic) r_loading_mapname_pic = GL_LoadImageTexture("gfx/mapshots/blankname", 0, 0);
}

}  // namespace

void SV_WriteServerInfo(ClientSlot* client) {
    sizebuf* msg = &client->message;
    char banner[128];
    snprintf(banner, sizeof banner, "%c\n Dravenho Server  - Standar %4.2f( Progs %i CRC)\n", 2, 1.09,
             int(pr_crc));
    SVC_Print(msg, banner);

    int gametype = (coop.value == 0 && deathmatch.value != 0) ? 1 : 0;
    edict* world = sv.edicts;
    // The title goes as plain text: a percent sign in it is no format.
    const char* title = world ? EdictText(world, FLD_message_text) : "";
    SVC_ServerInfo(msg, PROTOCOL_VERSION, svs.maxclients, gametype, title, sv.model_precache, MAX_MODELS,
                   sv.sound_precache, MAX_SOUNDS);
    int track = world ? FloatToInt(E_FLOAT(world, FLD_sound_kind)) : 0;
    SVC_CdTrack(msg, track, track);
    SVC_SetView(msg, client->edict && sv.edicts ? NUM_FOR_EDICT(client->edict) : 0);
    SVC_SignonNum(msg, 1);

    client->sendsignon = 1;
    client->spawned = 0;
    // The server information announces level 15: the slot starts there again, so that server and
    // client agree until the client asks for the upgrade anew.
    client->protocol = 0;
}

void SV_WriteBaselines() {
    for (int i = 0; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (e->free) continue;
        if (i > svs.maxclients && !E_FLOAT(e, FLD_model_slot)) continue;

        EdictBaseline& b = e->baseline;
        memcpy(b.origin, E_VECTOR(e, FLD_position), sizeof b.origin);
        memcpy(b.angles, E_VECTOR(e, FLD_angles), sizeof b.angles);
        b.frame = int16_t(FloatToInt(E_FLOAT(e, FLD_anim_frame)));
        b.skin = uint8_t(FloatToInt(E_FLOAT(e, FLD_skin_number)));
        const char* model;
        if (i >= 1 && i <= svs.maxclients) {
            b.colormap = uint8_t(i);
            model = "progs/player.mdl";
        } else {
            b.colormap = 0;
            model = EdictText(e, FLD_model_path);
        }
        b.modelindex = int16_t(SV_ModelIndex(model));

        MsgBaseline m = {b.modelindex, b.frame, b.colormap, b.skin, {}, {}};
        memcpy(m.origin, b.origin, sizeof m.origin);
        memcpy(m.angles, b.angles, sizeof m.angles);
        // A level with more baselines than the signon buffer holds keeps the ones that fit.
        if (!SVC_SpawnBaseline(&sv.signon, i, m)) {
            Con_Write("SV_WriteBaselines: signon buffer full at edict %i\n", i);
            break;
        }
    }
}

int SV_IsActive() { return sv.active; }

void SV_AnnounceVariable(const cvar* var) {
    if (sv.active) Host_BroadcastPrint("\"%s\" changed to \"%s\"\n", var->name, var->string);
}

void SV_BroadcastReconnect() {
    uint8_t data[128];
    sizebuf msg;
    SZ_Init(&msg, data, sizeof data);
    SVC_StuffText(&msg, "reconnect\n");
    NET_SendToAll(&msg, 5);
    if (client_static.state != ca_dedicated) Cmd_RunLine("reconnect\n", kCmdSourceLocal);
}

void SV_StoreSpawnParms() {
    if (!pr_globals) return;
    svs.serverflags = FloatToInt(G_FLOAT(PG_carry_flags));
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* c = &svs.clients[i];
        if (!c->active || !c->edict) continue;
        G_INT(PG_acting_edict) = EDICT_TO_PROG(c->edict);
        PR_ExecuteProgram(G_INT(PG_entry_change_parms));
        for (int j = 0; j < NUM_SPAWN_PARMS; j++) c->spawn_parms[j] = G_FLOAT(PG_carry_parm1 + j);
    }
}

void SpawnServer(const char* mapname) {
    char name[64];
    snprintf(name, sizeof name, "%s", mapname ? mapname : "");

    if (mapshots.value != 0) LoadMapshots(name);
    if (!net_hostname.string || !net_hostname.string[0]) Cvar_Set("hostname", "UNNAMED");
    scr_centertime_left = 0;
    Con_DevWrite("SpawnServer: %s\n", name);

    svs.changelevel_issued = 0;
    if (sv.active) SV_BroadcastReconnect();

    if (coop.value != 0) Cvar_SetNumber("deathmatch", 0);
    int level_skill = FloatToInt(skill.value + 0.5f);
    if (level_skill < 0) level_skill = 0;
    if (level_skill > 3 && mod_turbo.value == 0) level_skill = 3;
    sv_current_skill = level_skill;
    Cvar_SetNumber("skill", float(level_skill));

    // The map packs of the previous level leave the search path with its memory
    // (Host_FreeLevelMemory clears the model cache, which unlinks them); the program
    // sets live in that memory too, so they are forgotten first.
    PR_ReleaseLevelSets();
    Host_FreeLevelMemory();
    memset(&sv, 0, sizeof sv);
    snprintf(sv.name, sizeof sv.name, "%s", name);

    // A path that does not fit the record is not tried: cut short it could name another file.
    char path[sizeof sv.modelname + 16];
    for (const char* form : kMapPaths) {
        int n = snprintf(path, sizeof path, form, name);
        if (n < 0 || n >= int(sizeof sv.modelname)) continue;
        memcpy(sv.modelname, path, size_t(n) + 1);
        sv.worldmodel = Mod_FindAndLoad(sv.modelname, 0);
        if (sv.worldmodel) break;
    }
    if (!sv.worldmodel) {
        snprintf(path, sizeof path, "%s.bsp", name);
        size_t len = strnlen(path, sizeof sv.modelname - 1);
        memcpy(sv.modelname, path, len);
        sv.modelname[len] = 0;
        Con_Write("Couldn't spawn server %s\n", path);
        sv.active = 0;
        return;
    }
    sv.models[1] = sv.worldmodel;
    CL_ClearStaticFX();
    R_ClearFlares();
    PR_LoadGameProgsets();

    sv.max_edicts = MAX_EDICTS;
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));  // zeroed
    SZ_Init(&sv.datagram, sv.datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.reliable_datagram, sv.reliable_datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.signon, sv.signon_buf, MAX_SIGNON);

    sv.num_edicts = svs.maxclients + 1;
    for (int i = 0; i < svs.maxclients; i++) svs.clients[i].edict = EDICT_NUM(i + 1);

    sv.state = ss_loading;
    sv.paused = 0;
    sv.time = 1.0;

    // A map of a version the loader cannot use is loaded as a marked, empty model.
    if (sv.worldmodel->numvertices == -1) {
        Con_Write("Couldn't spawn server %s\n", sv.modelname);
        sv.active = 0;
        return;
    }

    SV_ResetWorld();

    const char* empty = pr_strings && !pr_strings[0] ? pr_strings : "";
    sv.sound_precache[0] = empty;
    sv.model_precache[0] = empty;
    sv.model_precache[1] = sv.modelname;
    int submodels = sv.worldmodel->numsubmodels;
    if (submodels > MAX_MODELS - 1) submodels = MAX_MODELS - 1;
    for (int i = 1; i < submodels; i++) {
        sv.model_precache[1 + i] = svs.localmodels[i];
        sv.models[1 + i] = Mod_FindAndLoad(svs.localmodels[i], 0);
    }

    edict* world = EDICT_NUM(0);
    ED_ZeroEdict(world);
    E_INT(world, FLD_model_path) = PR_SetEngineString(sv.worldmodel->name);
    E_FLOAT(world, FLD_model_slot) = 1;
    E_FLOAT(world, FLD_solid_kind) = SOLID_BSP;
    E_FLOAT(world, FLD_move_kind) = 7;

    if (coop.value == 0) G_FLOAT(PG_dm_setting) = deathmatch.value;
    else G_FLOAT(PG_coop_setting) = coop.value;
    G_INT(PG_map_basename) = PR_SetEngineString(sv.name);
    G_FLOAT(PG_carry_flags) = float(svs.serverflags);

    ED_LoadFromFile(sv.worldmodel->entities ? sv.worldmodel->entities : "");
    E_VECTOR(world, FLD_angles)[0] = E_VECTOR(world, FLD_angles)[1] = E_VECTOR(world, FLD_angles)[2] = 0;

    sv.active = 1;
    sv.state = ss_active;
    host_tick_seconds = 0.1;
    SV_Physics();
    SV_Physics();

    SV_WriteBaselines();

    for (int i = 0; i < svs.maxclients; i++)
        if (svs.clients[i].active) SV_WriteServerInfo(&svs.clients[i]);

    Con_DevWrite("Server spawned.\n");
}
