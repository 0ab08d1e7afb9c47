// Server message parsing: reads each server-to-client record of the received
// message and applies it to the client's records: the server information with
// its precache lists, entity updates and baselines, the player's data,
// statistics, scoreboard, light styles, static entities and sounds, prints
// (matched against the message triggers), stuffed and remote command text,
// centre text, intermission and finale, the CD track and the sky box. Particle
// messages go to the particle reader, screen-picture messages to the HUD
// pictures, temporary entities to their own parser. Every field from the server
// is checked before it indexes anything; a bad one ends the connection with a
// game error, never the program.
// Needs: the message readers (core/sizebuf.h), the opcodes (server/services.h)
// and their layouts (server/services.h), the model cache, sound, the hunk, the
// command buffer, the renderer's per-map reset, skins and efrags, the particle
// reader, the screen, the view's damage kick.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/chase.h"
#include "client/cl_chat.h"
#include "client/client.h"
#include "client/hud.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/random.h"
#include "core/zone.h"
#include "models/model.h"
#include "net/net.h"
#include "particles/services.h"
#include "render/services.h"
#include "server/services.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

// Slot 0 is not filled by the server's list: names start at 1, so a name's index here is also its
// index in model_table.
char cl_model_names[256][MAX_PRECACHE_NAME];
char cl_sound_names[256][MAX_PRECACHE_NAME];
// One past the last index used, not the number of names: two names give 3.
int cl_model_name_count;

// Both arrays are indexed by opcode. Entity updates are not counted, as they leave the parse loop
// before the counters.
int cl_message_counts[100];
int cl_message_bytes[100];

// Indexed by opcode, so the order is fixed. It holds 44 names, 0 to 43; CL_MessageStats_f names 44
// and 45 itself.
static const char* const svc_names[] = {
    "svc_bad", "svc_nop", "svc_disconnect", "svc_updatestat", "svc_version", "svc_setview", "svc_sound",
    "svc_time", "svc_print", "svc_stufftext", "svc_setangle", "svc_serverinfo", "svc_lightstyle",
    "svc_updatename", "svc_updatefrags", "svc_clientdata", "svc_stopsound", "svc_updatecolors",
    "svc_particle", "svc_damage", "svc_spawnstatic", "OBSOLETE svc_spawnbinary", "svc_spawnbaseline",
    "svc_temp_entity", "svc_setpause", "svc_signonnum", "svc_centerprint", "svc_killedmonster",
    "svc_foundsecret", "svc_spawnstaticsound", "svc_intermission", "svc_finale", "svc_cdtrack",
    "svc_sellscreen", "svc_cutscene", "svc_showlmp", "svc_hidelmp", "svc_skybox", "svc_changefov",
    "svc_rexec", "svc_movelmp", "svc_updatelmp", "svc_spawnstatic", "svc_lightstyle_classic",
};

// Indexed by style number. The longest pattern has 51 letters, so it fits the 64-byte buffer that
// CL_SetLightStyle fills.
static const char* const classic_styles[12] = {
    "m",
    "mmnmmommommnonmmonqnmmo",
    "abcdefghijklmnopqrstuvwxyzyxwvutsrqponmlkjihgfedcba",
    "mmmmmaaaaammmmmaaaaaabcdefgabcdefg",
    "mamamamamama",
    "jklmnopqrstuvwxyzyxwvutsrqponmlkj",
    "nmonqnmomnmomomno",
    "mmmaaaabcdefgmmmmaaaammmaamm",
    "mmmaaammmaaammmabcdefaaaammmmabcdefmmmaaaa",
    "aaaaaaaazzzzzzzz",
    "mmamammmmammamamaaamammma",
    "abcdefghijklmnopqrrqponmlkjihgfedcba",
};

// Remembers that the search was made, even when it found nothing, so a HUD without the function is
// not searched on each change. CL_ReadServerInfo clears both fields to force a new search.
static bool cl_stat_hook_looked;
static const ProgsFunction* cl_stat_hook;
// Wall-clock time of the last keep-alive sent; it limits sending only, not the reading of waiting
// messages.
static double cl_last_keepalive;

// Copies at most size - 1 bytes and ends dest with a zero: eight letters into a size of 4 leave
// three. The size must be at least 1, since size - 1 would wrap at 0.
static void CopyCut(char* dest, size_t size, const char* src) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dest, src, n);
    dest[n] = 0;
}

// A wire or clock value as a whole number; values no int holds give 0.
static int WireInt(double v) {
    // Casting a double that int can't hold is undefined, so those are sorted out first. NaN and
    // the infinities fail isfinite; the two limit values themselves also give 0.
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0) return 0;
    return static_cast<int>(v);
}

// Counters the server bumps one message at a time wrap instead of overflowing.
static void Bump(int32_t* counter, int step) {
    *counter = static_cast<int32_t>(static_cast<uint32_t>(*counter) + static_cast<uint32_t>(step));
}

// Only queues the command. It leaves with the next send of reliable_out, which may be the one in
// CL_KeepaliveMessage.
static void CL_PutStringCommand(const char* text) {
    MSG_PutByte(&client_static.reliable_out, clc_stringcmd);
    MSG_PutString(&client_static.reliable_out, text);
}

// Returns the shared table itself, not a copy, so callers must not write through it. It may be
// null, which CL_NewTranslation allows for.
static uint8_t* CL_PlainColormap() { return host_light_table; }

// Grows the entity list up to num and gives each slot it passes the plain colour table. With a
// count of 5, asking for 8 prepares slots 5 to 8 and leaves the count at 9. Host_Error must not
// return, as num indexes the array right after.
ClientEntity* CL_EntityNum(int num) {
    if (num < 0 || num >= MAX_CL_ENTITIES) Host_Error("CL_EntityNum: %i is an invalid number", num);
    while (client_state.entity_count <= num) {
        net_entities[client_state.entity_count].color_table = CL_PlainColormap();
        client_state.entity_count++;
    }
    return &net_entities[num];
}

// ---------------------------------------------------------------- statistics hook

static void CL_HudStatUpdate(int index) {
    // Leaves the looked flag alone, so the search still happens at the first change after the HUD
    // progs are loaded.
    if (!cl_hud_progs.loaded) return;
    if (!cl_stat_hook_looked) {
        // Set before the search so that a null result is remembered too.
        cl_stat_hook_looked = true;
        cl_stat_hook = PR_FindProgsFunction("StatUpdate", &cl_hud_progs);
        // Makes the game progs the current set again after the search in the HUD progs.
        PR_SwitchProgset(&pr_game_set);
    }
    if (cl_stat_hook) PR_CallProgsFunctionParm(cl_stat_hook, &cl_hud_progs, static_cast<float>(index));
}

// Stores and tells the HUD only on a real change. The index is not checked here: callers pass the
// STAT_ constants, while svc_updatestat checks its own index from the wire.
static void CL_SetStat(int index, int value) {
    if (client_state.player_stats[index] == value) return;
    client_state.player_stats[index] = value;
    CL_HudStatUpdate(index);
}

// ---------------------------------------------------------------- server information

static bool CL_PrecacheNameUsable(const char* name) {
    // A name from the server must stay inside the game directory.
    return COM_CheckRelativeName(name, "CL_ReadServerInfo");
}

// False when the information was refused; the rest of the message then means nothing.
static bool CL_ReadServerInfo() {
    Con_DevWrite("Serverinfo packet received.\n");
    // Must come before anything is stored in client_state, or the values read below would be lost
    // in the reset.
    CL_ResetClientState();
    cl_stat_hook_looked = false;
    cl_stat_hook = nullptr;

    int version = MSG_GetLong();
    if (version != PROTOCOL_VERSION && version != PROTOCOL_UPGRADED) {
        Con_Write("Server version %i, not %i compatible\n", version, PROTOCOL_VERSION);
        return false;
    }
    client_state.protocol_version = version;

    // The byte reads as -1 at the end of the message, so the lower bound also catches a cut-off
    // record. CL_ParseModel relies on this count being at least 1 when it divides by it.
    int maxclients = MSG_GetByte();
    if (maxclients < 1 || maxclients > MAX_CL_SCOREBOARD) {
        Con_Write("Bad maxclients (%u) from server\n", static_cast<unsigned>(maxclients));
        return false;
    }
    client_state.maxclients = maxclients;
    client_state.scoreboard =
        static_cast<ScoreboardEntry*>(Hunk_AllocName(maxclients * static_cast<int>(sizeof(ScoreboardEntry)), "scores"));
    // Entries must start blank, because names, frags and colours arrive later in records of their
    // own.
    memset(client_state.scoreboard, 0, sizeof(ScoreboardEntry) * static_cast<size_t>(maxclients));

    client_state.game_mode = MSG_GetByte();
    CopyCut(client_state.level_title, sizeof client_state.level_title, MSG_GetString());

    // Fills indexes 0 to 36 with one 29, thirty-five 30s and one 31, then the closing zero at 37,
    // within the 40 bytes.
    char rule[40];
    rule[0] = 29;
    memset(rule + 1, 30, 35);
    rule[36] = 31;
    rule[37] = 0;
    Con_Write("\n\n%s\n\n", rule);
    Con_Write("%c%s\n", 2, client_state.level_title);

    // An empty name ends the list. The names are stored in a first pass and loaded further down,
    // after both lists have been read whole.
    int nummodels = 1;
    for (;; nummodels++) {
        const char* name = MSG_GetString();
        if (MSG_BadRead || !name[0]) break;
        // Tested only once a non-empty name has been read, so 255 names followed by the empty one
        // are accepted and a 256th name is refused.
        if (nummodels == 256) {
            Con_Write("Server sent too many model precaches\n");
            return false;
        }
        CopyCut(cl_model_names[nummodels], MAX_PRECACHE_NAME, name);
        // The first model in the list is the map, so its name selects the locations to load.
        if (nummodels == 1) CL_LoadMapLocations(cl_model_names[1]);
        Mod_TouchKnown(cl_model_names[nummodels]);
    }
    cl_model_name_count = nummodels;
    if (MSG_BadRead) return false;
    // By now cl_model_names and its count hold the server's whole list. The level time is written
    // only if the switch to these progs succeeded, since G_FLOAT addresses the current set.
    if (cl_fxprog.value != 0 && cl_conproc_progs.loaded) {
        if (PR_SwitchProgset(&cl_conproc_progs)) G_FLOAT(PG_level_time) = static_cast<float>(client_state.client_time);
        PR_CallProgsFunction("PrecacheClient", &cl_conproc_progs);
    }

    int numsounds = 1;
    for (;; numsounds++) {
        const char* name = MSG_GetString();
        if (MSG_BadRead || !name[0]) break;
        if (numsounds == 256) {
            Con_Write("Server sent too many sound precaches\n");
            return false;
        }
        CopyCut(cl_sound_names[numsounds], MAX_PRECACHE_NAME, name);
        S_KeepSound(cl_sound_names[numsounds]);
    }
    if (MSG_BadRead) return false;

    // A server in this process is the player's own game: its names are not bounded.
    const bool local = CL_ServerIsLocal();
    // Lives to the end of the function, so its scope spans the loading of both models and sounds.
    COM_LoadLookups lookups;
    for (int i = 1; i < nummodels; i++) {
        Model* m = nullptr;
        if (CL_PrecacheNameUsable(cl_model_names[i]))
            m = local ? Mod_FindAndLoad(cl_model_names[i], 0) : Mod_FindAndLoadServerNamed(cl_model_names[i]);
        // One model that can't be named or loaded refuses the whole server information. The sound
        // loop is more lenient and goes on to the next name.
        if (!m) {
            Con_Write("Model %s not found\n", cl_model_names[i]);
            return false;
        }
        client_state.model_table[i] = m;
        // Raised with each model, so the count matches the slots filled even when a later model
        // makes the function return.
        client_state.num_models = i + 1;
        // Loading can take long, and the server hears nothing from the client meanwhile. The call
        // saves and restores the message being parsed.
        CL_KeepaliveMessage();
    }

    S_PrecacheStart();
    for (int i = 1; i < numsounds; i++) {
        // A server in this process names the player's own sounds; others are bounded.
        const char* name = cl_sound_names[i];
        // An unusable name leaves its slot unset and loading goes on; the sound records test for
        // an empty slot before they play anything.
        if (CL_PrecacheNameUsable(name))
            client_state.sound_table[i] = CL_ServerIsLocal() ? S_PrepareSound(name) : S_PrepareServerNamedSound(name);
        CL_KeepaliveMessage();
    }
    S_PrecacheDone();

    // Model 1 is the map and entity 0 is the world. Both are in place before the renderer's reset
    // is called.
    client_state.world_model = client_state.model_table[1];
    CL_EntityNum(0)->model = client_state.world_model;
    R_ResetForMap();

    Con_Write("<-- protocol upgrade request\n");
    // Asking changes nothing here: protocol_version moves when an svc_version record arrives.
    CL_PutStringCommand("upgrade ProtoUp1\n");
    Hunk_Check();
    cl_move.noclip_view = 0;
    return true;
}

// ---------------------------------------------------------------- entities

static void CL_ReadBaseline(ClientEntity* ent) {
    // Reads the fields in wire order, with each origin coordinate followed by the angle of the
    // same axis. Effects, alpha and scale are not part of the record.
    EntityState* b = &ent->base_state;
    // The mask turns the -1 of an exhausted message into 255, so the index stays within 0 to 255.
    // CL_NextStaticEntity indexes model_table with it and makes no check of its own.
    b->model_index = static_cast<uint16_t>(MSG_GetByte() & 0xFF);
    b->frame = static_cast<uint16_t>(MSG_GetByte() & 0xFF);
    // The cast makes 200 into -56, which is why CL_ParseModel tests both ends of the range before
    // it picks a scoreboard entry.
    b->color_map = static_cast<int8_t>(MSG_GetByte() & 0xFF);
    b->skin = static_cast<int8_t>(MSG_GetByte() & 0xFF);
    for (int i = 0; i < 3; i++) {
        b->origin[i] = MSG_GetCoord();
        b->angles[i] = MSG_GetAngle();
    }
    ent->alpha = 1;
    ent->scale = 1;
}

static void CL_TranslateSkinOf(int num) {
    // Players are entities 1 to maxclients and slots count from 0, so entity 3 is slot 2. For
    // other entities this does nothing.
    if (num >= 1 && num <= client_state.maxclients) R_TranslateSkin(num - 1);
}

// Applies one entity update. Flag bits say which fields follow; a field left out comes from the
// entity's baseline or a fixed default, mostly not from the previous update. The reads must stay
// in this order, as the wire carries no field lengths.
static void CL_ParseModel(int first) {
    // The first entity update at stage 3 completes the signon, with no svc_signonnum record needed
    // for stage 4.
    if (client_static.signon_stage == 3) {
        client_static.signon_stage = 4;
        CL_AnswerSignon();
    }
    int bits = first;
    // The caller passes the low seven flag bits. Each further flag byte is announced by a bit
    // among those already read, so these tests can't be reordered.
    if (bits & U_MOREBITS) bits |= (MSG_GetByte() & 0xFF) << 8;
    if (bits & U_EXTEND1) bits |= (MSG_GetByte() & 0xFF) << 16;
    // Done in unsigned, because a byte of 128 or more shifted by 24 does not fit a signed int.
    if (bits & U_EXTEND2) bits = static_cast<int>(static_cast<unsigned>(bits) | (static_cast<unsigned>(MSG_GetByte() & 0xFF) << 24));
    // Returning is enough: CL_ParseServerMessage tests MSG_BadRead before the next record and
    // raises the error there.
    if (MSG_BadRead) return;
    // Colour maps name player slots; before the server information there are none.
    if (client_state.maxclients < 1) Host_Error("CL_ParseModel: entity update before the server information");

    int num = (bits & U_LONGENTITY) ? MSG_GetShort() : MSG_GetByte();
    if (MSG_BadRead) return;
    ClientEntity* ent = CL_EntityNum(num);

    bool force_link = false;
    // An entity missing from the previous server frame has no recent position to move from. If it
    // was last updated at 10.0 and the server times are now 10.2 and 10.1, then 10.0 differs from
    // 10.1 and it is placed directly.
    if (ent->update_time != client_state.server_times[1]) {
        ent->trail_strength = 9;
        ent->trail_time = 0;
        force_link = true;
    }
    // Compared with server_times[1] once the next svc_time has moved this time there.
    ent->update_time = client_state.server_times[0];

    int modnum = (bits & U_MODEL) ? MSG_GetByte() : ent->base_state.model_index;
    if (modnum < 0 || modnum >= 256) Host_Error("CL_ParseModel: bad modnum");
    Model* model = client_state.model_table[modnum];
    if (model != ent->model) {
        ent->model = model;
        // With synctype 1 the phase is random, so copies of one model need not animate in step;
        // other types start at 0.
        if (model) ent->anim_phase = model->synctype == 1 ? Random_Int() / 32767.0f : 0.0f;
        else force_link = true;
        // The player's translated skin was made for the former model.
        CL_TranslateSkinOf(num);
    }

    ent->frame = (bits & U_FRAME) ? MSG_GetByte() : ent->base_state.frame;

    int colormap = (bits & U_COLORMAP) ? MSG_GetByte() : ent->base_state.color_map;
    ent->color_table = CL_PlainColormap();
    if (colormap != 0) {
        // Folds numbers that are too high back into the player range: with 4 players, 6 becomes 2,
        // while 8 becomes 0 and keeps the plain table. The maxclients check above keeps the
        // divisor from being zero.
        if (colormap > client_state.maxclients) colormap %= client_state.maxclients;
        if (colormap >= 1 && colormap <= client_state.maxclients && client_state.scoreboard)
            ent->color_table = client_state.scoreboard[colormap - 1].translated_colormap;
    }

    int skin = (bits & U_SKIN) ? MSG_GetByte() : ent->base_state.skin;
    if (skin != ent->skin) {
        ent->skin = skin;
        CL_TranslateSkinOf(num);
    }
    ent->effects = (bits & U_EFFECTS) ? MSG_GetByte() : ent->base_state.effects;

    // The last received position moves to slot 1 before the loop overwrites slot 0; the two
    // together are the ends between which movement is smoothed.
    memcpy(ent->net_origins[1], ent->net_origins[0], sizeof ent->net_origins[0]);
    memcpy(ent->net_angles[1], ent->net_angles[0], sizeof ent->net_angles[0]);
    static const int origin_bits[3] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3};
    static const int angle_bits[3] = {U_ANGLE1, U_ANGLE2, U_ANGLE3};
    for (int i = 0; i < 3; i++) {
        ent->net_origins[0][i] = (bits & origin_bits[i]) ? MSG_GetCoord() : ent->base_state.origin[i];
        ent->net_angles[0][i] = (bits & angle_bits[i]) ? MSG_GetAngle() : ent->base_state.angles[i];
    }

    ent->alpha = (bits & U_ALPHA) ? MSG_GetFloat() : 1.0f;
    ent->scale = (bits & U_SCALE) ? MSG_GetFloat() : 1.0f;

    // A glow size of exactly -1 is a marker, not a size: the red field that follows then carries
    // native_effect. In that case glow_size stays 0 and glow_color[0] keeps its former value.
    bool native_next = false;
    ent->glow_size = 0;
    if (bits & U_GLOWSIZE) {
        float size = MSG_GetFloat();
        if (size == -1.0f) native_next = true;
        else ent->glow_size = size;
    }
    if (bits & U_GLOWRED) {
        float red = MSG_GetFloat();
        if (native_next) ent->native_effect = WireInt(red);
        else ent->glow_color[0] = red;
    } else {
        ent->glow_color[0] = 0;
    }
    ent->glow_color[1] = (bits & U_GLOWGREEN) ? MSG_GetFloat() : 0.0f;
    ent->glow_color[2] = (bits & U_GLOWBLUE) ? MSG_GetFloat() : 0.0f;

    // The second byte supplies the high half of the frame: low byte 5 and high byte 1 give 261.
    // Without it the high half comes from the baseline.
    if (bits & U_FRAME2) ent->frame = (ent->frame & 0xFF) | ((MSG_GetByte() & 0xFF) << 8);
    else ent->frame |= ent->base_state.frame & 0xFF00;

    if (bits & U_NOLERP) ent->snap_next = 1;
    // Makes both received positions and the drawn one equal, so the entity appears in place
    // instead of sliding from an old spot. This must follow the field loop, which fills slot 0.
    if (force_link) {
        memcpy(ent->net_origins[1], ent->net_origins[0], sizeof ent->net_origins[0]);
        memcpy(ent->origin, ent->net_origins[0], sizeof ent->origin);
        memcpy(ent->net_angles[1], ent->net_angles[0], sizeof ent->net_angles[0]);
        memcpy(ent->angles, ent->net_angles[0], sizeof ent->angles);
        ent->snap_next = 1;
    }
}

static ClientEntity* CL_NextStaticEntity() {
    // Takes the next slot, clears it and fills it from the baseline on the wire. The caller must
    // finish the entity and then link it with R_LinkEntityEfrags, which is not done here.
    if (client_state.static_count >= MAX_STATIC_ENTITIES) Host_Error("Too many static entities");
    ClientEntity* ent = &static_entities[client_state.static_count++];
    memset(ent, 0, sizeof *ent);
    CL_ReadBaseline(ent);
    const EntityState* b = &ent->base_state;
    ent->model = client_state.model_table[b->model_index];
    ent->frame = b->frame;
    ent->color_table = CL_PlainColormap();
    ent->skin = b->skin;
    // Zero here, since the slot was cleared and the baseline record carries no effects.
    ent->effects = b->effects;
    memcpy(ent->origin, b->origin, sizeof ent->origin);
    memcpy(ent->angles, b->angles, sizeof ent->angles);
    return ent;
}

static void CL_ReadStaticEntity() {
    ClientEntity* ent = CL_NextStaticEntity();
    // The slot may hold no model, so the pointer is tested before the name. A model of this name
    // marks a camera place, which is handed to the chase camera.
    if (ent->model && !strcmp(ent->model->name, "progs/fx_infocam.mdl")) Chase_AddSpot(ent->origin, ent->angles);
    // Scattered copies of one model (grass and the like) must not all face one way.
    if (ent->model && ent->model->effectkind == 24) ent->angles[1] = Random_Int() * (100.0f / 32767.0f);
    // Linked last, when the model and the final angles are set.
    R_LinkEntityEfrags(ent);
}

static void CL_ReadStaticEntityAlpha() {
    ClientEntity* ent = CL_NextStaticEntity();
    // The alpha byte follows the baseline on the wire, so it can be read only after
    // CL_NextStaticEntity.
    int a = MSG_GetByte();
    // Zero means no alpha was given and draws solid; 51 gives 0.2.
    ent->alpha = a <= 0 ? 1.0f : a / 255.0f;
    R_LinkEntityEfrags(ent);
}

// ---------------------------------------------------------------- player data

// Set when the message being parsed carried the player's data.
static bool cl_parse_player_data_seen;

static void CL_ReadPlayerData(int bits) {
    // The record holds optional fields, chosen by bits, and fixed ones that are read every time.
    // An optional field left out goes back to its default instead of keeping its last value.
    ClientState& cl = client_state;
    cl.eye_height = (bits & SU_VIEWHEIGHT) ? MSG_GetChar() : DEFAULT_VIEWHEIGHT;
    cl.target_pitch = (bits & SU_IDEALPITCH) ? MSG_GetChar() : 0;
    memcpy(cl.net_velocity[1], cl.net_velocity[0], sizeof cl.net_velocity[0]);
    for (int i = 0; i < 3; i++) {
        // Shifting the first flag works only while the three punch bits, and likewise the three
        // velocity bits, are consecutive.
        cl.view_kick[i] = (bits & (SU_PUNCH1 << i)) ? MSG_GetChar() : 0;
        // Velocity travels as a signed byte in steps of 16: 10 means 160, and the range is -2048
        // to 2032.
        cl.net_velocity[0][i] = (bits & (SU_VELOCITY1 << i)) ? MSG_GetChar() * 16.0f : 0.0f;
    }
    int items = MSG_GetLong();
    if (items != cl.item_bits) {
        // Stamps only items newly gained. Going from bits 0101 to 0110 stamps bit 1; the lost bit
        // 0 is left alone. The old item_bits must stay until the loop is done.
        for (int j = 0; j < 32; j++)
            if ((static_cast<unsigned>(items) & (1u << j)) && !(static_cast<unsigned>(cl.item_bits) & (1u << j)))
                cl.item_pickup_time[j] = static_cast<float>(cl.client_time);
        cl.item_bits = items;
    }
    cl.on_ground = (bits & SU_ONGROUND) != 0;
    // Tells CL_ParseServerMessage to keep this on_ground value instead of restoring the earlier
    // one.
    cl_parse_player_data_seen = true;
    cl.in_liquid = (bits & SU_INWATER) != 0;

    // The hook runs here even if the frame is unchanged, and the reset to 0 below does not call
    // it.
    if (bits & SU_WEAPONFRAME) {
        cl.player_stats[STAT_WEAPONFRAME] = MSG_GetByte();
        CL_HudStatUpdate(STAT_WEAPONFRAME);
    } else {
        cl.player_stats[STAT_WEAPONFRAME] = 0;
    }
    CL_SetStat(STAT_ARMOR, (bits & SU_ARMOR) ? MSG_GetByte() : 0);
    // Kept so that the change can be seen after CL_SetStat has overwritten the stat.
    int weapon_model = cl.player_stats[STAT_WEAPON];
    CL_SetStat(STAT_WEAPON, (bits & SU_WEAPON) ? MSG_GetByte() : 0);
    if (cl.player_stats[STAT_WEAPON] != weapon_model && cl_autoswitch.value != 0 && cl_move.auto_impulse) {
        char line[32];
        // An auto_impulse of 7 runs "impulse 7"; 32 bytes hold the longest int.
        snprintf(line, sizeof line, "impulse %i\n", cl_move.auto_impulse);
        Cmd_RunLine(line, kCmdSourceLocal);
    }
    int health = cl.player_stats[STAT_HEALTH];
    CL_SetStat(STAT_HEALTH, MSG_GetShort());
    // Runs after the new health is stored, and only when it changed.
    if (cl.player_stats[STAT_HEALTH] != health) CL_HealthEvent(cl.player_stats[STAT_HEALTH]);
    CL_SetStat(STAT_AMMO, MSG_GetByte());
    // Relies on the four ammunition stats being consecutive from STAT_SHELLS.
    for (int i = 0; i < 4; i++) CL_SetStat(STAT_SHELLS + i, MSG_GetByte());
    // In the standard game the byte is stored as it is; otherwise 5 becomes bit 5, which is 32.
    int active = MSG_GetByte();
    // Expansion items number the weapon by its bit; a bit past 31 names no weapon.
    if (!com_standard_game) active = (active >= 0 && active < 32) ? static_cast<int>(1u << active) : 0;
    CL_SetStat(STAT_ACTIVEWEAPON, active);
}

// ---------------------------------------------------------------- scoreboard

static void CL_CheckSlot(int slot, const char* message) {
    // Before the server information maxclients is 0, so every slot fails. A slot of -1 from an
    // exhausted message fails as well.
    if (slot < 0 || slot >= client_state.maxclients || !client_state.scoreboard) Host_Error("%s", message);
}

// Rebuilds a player's colour table from the plain one: in each of 64 rows the shirt range 16 to 31
// and the trouser range 96 to 111 are replaced by the chosen colours. Call it after color_pair has
// been stored.
void CL_NewTranslation(int slot) {
    // The slot must name a scoreboard entry; "equal to maxclients" is already past the array.
    if (slot < 0 || slot >= client_state.maxclients || !client_state.scoreboard)
        Host_Error("CL_NewTranslation: slot > cl.maxclients");
    ScoreboardEntry* s = &client_state.scoreboard[slot];
    uint8_t* dest = s->translated_colormap;
    const uint8_t* source = CL_PlainColormap();
    if (source) {
        memcpy(dest, source, sizeof s->translated_colormap);
    } else {
        // Without a plain table each colour maps to itself in all 64 rows.
        for (int row = 0; row < 64; row++)
            for (int i = 0; i < 256; i++) dest[row * 256 + i] = static_cast<uint8_t>(i);
    }
    R_TranslateSkin(slot);
    // The high four bits choose the top and the low four the bottom, both as the start of a
    // 16-colour range: 0x4D gives 64 and 208.
    int top = s->color_pair & 0xF0;
    int bottom = (s->color_pair & 15) * 16;
    for (int row = 0; row < 64; row++) {
        uint8_t* d = dest + row * 256;
        // The row is copied because its ranges are both read and written. With bottom at 16, the
        // second assignment needs the original colours 16 to 31, which the first has already
        // replaced.
        uint8_t src[256];
        memcpy(src, d, sizeof src);
        for (int k = 0; k < 16; k++) {
            // Ranges from 128 up run the other way in brightness, so they are read backwards: for
            // 208, k = 0 takes 223 and k = 15 takes 208.
            d[16 + k] = top < 128 ? src[top + k] : src[top + 15 - k];
            d[96 + k] = bottom < 128 ? src[bottom + k] : src[bottom + 15 - k];
        }
    }
}

// ---------------------------------------------------------------- sounds

static void CL_ParseStartSoundPacket(bool compact) {
    // The compact form has only a sound number and a position, so it plays for entity 0, channel 0
    // at the default volume and attenuation.
    int volume = DEFAULT_SOUND_PACKET_VOLUME;
    float attenuation = DEFAULT_SOUND_PACKET_ATTENUATION;
    int ent = 0, channel = 0;
    if (!compact) {
        int flags = MSG_GetByte();
        if (flags & SND_VOLUME) volume = MSG_GetByte();
        if (flags & SND_ATTENUATION) attenuation = MSG_GetByte() / 64.0f;
        // The low three bits are the channel and the rest the entity: 291 is entity 36, channel 3.
        // The mask keeps large entity numbers from turning negative.
        int value = MSG_GetShort() & 0xFFFF;
        ent = value >> 3;
        channel = value & 7;
        if (ent >= MAX_CL_ENTITIES) Host_Error("CL_ParseStartSoundPacket: ent = %i", ent);
    }
    int num = MSG_GetByte();
    float pos[3];
    for (int i = 0; i < 3; i++) pos[i] = MSG_GetCoord();
    // The test comes after the whole record is read, so dropping the sound leaves the reader at
    // the next record.
    if (MSG_BadRead || num < 0 || num >= MAX_CL_SOUNDS || !client_state.sound_table[num]) return;
    S_EmitSound(ent, channel, client_state.sound_table[num], pos, volume / 255.0f, attenuation);
}

// Here the position comes first, and volume and attenuation are passed on as raw byte values,
// without the scaling used for ordinary sounds.
static void CL_ReadStaticSound() {
    float pos[3];
    for (int i = 0; i < 3; i++) pos[i] = MSG_GetCoord();
    int num = MSG_GetByte();
    int volume = MSG_GetByte();
    int attenuation = MSG_GetByte();
    if (MSG_BadRead || num < 0 || num >= MAX_CL_SOUNDS || !client_state.sound_table[num]) return;
    S_AddStaticSound(client_state.sound_table[num], pos, static_cast<float>(volume), static_cast<float>(attenuation));
}

// ---------------------------------------------------------------- keep-alive

void CL_KeepaliveMessage() {
    // Called between loads while a message is half parsed. Reading the network overwrites
    // NetMessage, so its contents and read state are saved first and put back after. The static
    // buffer allows only one such call at a time.
    if (sv.active || client_static.playing_demo) return;
    static uint8_t saved[kNetMessageSize];
    int saved_size = NetMessage.cursize;
    if (saved_size > kNetMessageSize) saved_size = kNetMessageSize;
    if (saved_size < 0) saved_size = 0;
    int saved_pos = MSG_ReadPos;
    int saved_bad = MSG_BadRead;
    memcpy(saved, NetMessage.data, static_cast<size_t>(saved_size));

    // Reads until nothing is waiting. While loading, only one-byte nop datagrams are expected; a
    // reliable message or other content ends the game, because it could not be applied now.
    for (;;) {
        int ret = CL_GetMessage();
        if (ret == 0) break;
        if (ret == -1) Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
        if (ret == 1) Host_Error("CL_KeepaliveMessage: received a message");
        MSG_RewindRead();
        if (MSG_GetByte() != svc_nop || NetMessage.cursize != 1) Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
    }

    memcpy(NetMessage.data, saved, static_cast<size_t>(saved_size));
    NetMessage.cursize = saved_size;
    MSG_ReadPos = saved_pos;
    MSG_BadRead = saved_bad;

    // Waiting messages are read on every call, but a nop goes out at most once in five seconds.
    if (host_wall_seconds - cl_last_keepalive < 5.0) return;
    cl_last_keepalive = host_wall_seconds;
    Con_Write("--> client to server keepalive\n");
    MSG_PutByte(&client_static.reliable_out, clc_nop);
    // Sends the whole buffer, so commands queued earlier leave with the nop; it is then emptied so
    // they are not sent twice.
    NET_SendMessage(client_static.connection, &client_static.reliable_out);
    SZ_Reset(&client_static.reliable_out);
}

// ---------------------------------------------------------------- the message

static void CL_SetLightStyle(int style, const char* pattern) {
    if (style < 0 || style >= MAX_LIGHT_STYLES) Host_Error("svc_lightstyle > MAX_LIGHTSTYLES");
    LightStyle* ls = &light_styles[style];
    CopyCut(ls->pattern, 64, pattern);
    // Measured on the stored copy, which may have been cut to 63 letters.
    ls->pattern_length = static_cast<int>(strlen(ls->pattern));
}

// When a demo runs backwards, kill and secret records must be taken off the totals instead of
// added.
static bool CL_DemoRewound() { return dem_rewind.value != 0 && client_static.playing_demo; }

// Applies one record after its opcode. Records carry no length, so each case must read exactly its
// own fields, even when it then ignores them.
static void CL_ParseRecord(int cmd) {
    ClientState& cl = client_state;
    switch (cmd) {
    case svc_nop:
        if (client_static.signon_stage < 4) Con_Write("<-- server to client keepalive\n");
        break;
    case svc_disconnect:
        // There is no break: this relies on Host_EndGame not returning, or control would run into
        // the next case.
        Host_EndGame("Server disconnected\n");
    case svc_updatestat: {
        int index = MSG_GetByte();
        int value = MSG_GetLong();
        // An unknown stat is skipped, which is harmless to the reader because both fields have
        // been read.
        if (MSG_BadRead || index < 0 || index >= MAX_CL_STATS) break;
        // The view draws model_table[stat 2]: it must name a precache slot.
        if (index == STAT_WEAPON && (value < 0 || value >= 256))
            Host_Error("CL_ParseServerMessage: bad weapon model index %i", value);
        // Unlike CL_SetStat, this calls the HUD hook even when the value is the same.
        cl.player_stats[index] = value;
        CL_HudStatUpdate(index);
        break;
    }
    case svc_version: {
        int version = MSG_GetLong();
        if (version == PROTOCOL_VERSION) {
            Con_Write("--> Standard Server proto\n");
            cl.protocol_version = PROTOCOL_VERSION;
        } else if (version == PROTOCOL_UPGRADED) {
            cl.protocol_version = PROTOCOL_UPGRADED;
            Con_Write("--> Server upgrade proto %d\n", PROTOCOL_UPGRADED);
        }
        break;
    }
    case svc_setview: {
        int num = MSG_GetShort();
        if (num < 0 || num >= MAX_CL_ENTITIES) Host_Error("svc_setview >= MAX_EDICTS\n");
        cl.view_entity_number = num;
        break;
    }
    case svc_sound: CL_ParseStartSoundPacket(false); break;
    case svc_soundcompact: CL_ParseStartSoundPacket(true); break;
    case svc_time: {
        float t = MSG_GetFloat();
        // Every clock of the frame follows this one; a time that is no number ruins them all.
        if (!std::isfinite(t)) Host_Error("CL_ParseServerMessage: bad server time");
        // CL_ParseModel compares and stores these two times, so this record has to come before the
        // entity updates of its frame.
        cl.server_times[1] = cl.server_times[0];
        cl.server_times[0] = t;
        break;
    }
    case svc_print: {
        const char* text = MSG_GetString();
        // Printed through "%s" so that percent signs in the server's text are not taken as
        // formats.
        Con_Write("%s", text);
        if (cl_triggers.value != 0) CL_MatchTriggers(text);
        break;
    }
    case svc_stufftext: CL_StuffServerText(MSG_GetString()); break;
    case svc_setangle:
        for (int i = 0; i < 3; i++) cl.view_angles[i] = MSG_GetAngle();
        break;
    case svc_serverinfo:
        // What follows a refused server information belongs to a map we do not have.
        if (!CL_ReadServerInfo() && !MSG_BadRead) MSG_ReadPos = NetMessage.cursize;
        scr.rect_dirty = 1;
        break;
    case svc_lightstyle: {
        // Read in its own statement, since C++ does not fix the order in which arguments are
        // evaluated and the byte must come before the string.
        int style = MSG_GetByte();
        CL_SetLightStyle(style, MSG_GetString());
        break;
    }
    case svc_lightstyle_classic: {
        int style = MSG_GetByte();
        // The classic table has twelve patterns; later numbers keep normal light.
        CL_SetLightStyle(style, style >= 0 && style < 12 ? classic_styles[style] : "m");
        break;
    }
    case svc_updatename: {
        int slot = MSG_GetByte();
        const char* name = MSG_GetString();
        CL_CheckSlot(slot, "CL_ParseServerMessage: svc_updatename > cl.maxclients");
        CopyCut(cl.scoreboard[slot].name, sizeof cl.scoreboard[slot].name, name);
        break;
    }
    case svc_updatefrags: {
        int slot = MSG_GetByte();
        int frags = MSG_GetShort();
        CL_CheckSlot(slot, "CL_ParseServerMessage: svc_updatefrags > cl.maxclients");
        cl.scoreboard[slot].frag_count = frags;
        break;
    }
    case svc_updatecolors: {
        int slot = MSG_GetByte();
        int colors = MSG_GetByte();
        CL_CheckSlot(slot, "CL_ParseServerMessage: svc_updatecolors > cl.maxclients");
        cl.scoreboard[slot].color_pair = colors;
        // Reads color_pair, so the new colours must be stored first.
        CL_NewTranslation(slot);
        break;
    }
    // The short is sign-extended when read; the mask leaves just the 16 flag bits.
    case svc_clientdata: CL_ReadPlayerData(MSG_GetShort() & 0xFFFF); break;
    case svc_stopsound: {
        // Packed as in svc_sound: entity above, channel in the low three bits.
        int value = MSG_GetShort() & 0xFFFF;
        S_HaltSound(value >> 3, value & 7);
        break;
    }
    case svc_damage: View_DamageKick(); break;
    case svc_particle: R_ReadParticleMessage(); break;
    case svc_showlmp:
    case svc_hidelmp:
    case svc_updatelmp:
    case svc_showlmpex:
    case svc_movelmp:
    case svc_changelmp: CL_ParseHudMessage(cmd); break;
    case svc_spawnstatic: CL_ReadStaticEntity(); break;
    case svc_spawnstaticalpha: CL_ReadStaticEntityAlpha(); break;
    case svc_spawnbaseline: {
        int num = MSG_GetShort();
        if (MSG_BadRead) break;
        CL_ReadBaseline(CL_EntityNum(num));
        break;
    }
    case svc_temp_entity: CL_ParseTEnt(); break;
    case svc_setpause: cl.server_paused = MSG_GetByte(); break;
    case svc_signonnum: {
        int stage = MSG_GetByte();
        if (MSG_BadRead) break;
        // Stages must rise: a repeated stage is an error as much as an earlier one.
        if (stage <= client_static.signon_stage)
            Host_Error("Received signon %i when at %i", stage, client_static.signon_stage);
        // Stored first, because CL_AnswerSignon takes no argument.
        client_static.signon_stage = stage;
        CL_AnswerSignon();
        if (stage == 4) {
            // Starts the statistics afresh, leaving out the traffic of connecting.
            memset(cl_message_counts, 0, sizeof cl_message_counts);
            memset(cl_message_bytes, 0, sizeof cl_message_bytes);
        }
        break;
    }
    case svc_centerprint: SCR_SetCenterText(MSG_GetString()); break;
    case svc_killedmonster: Bump(&cl.player_stats[STAT_MONSTERS], CL_DemoRewound() ? -1 : 1); break;
    case svc_foundsecret: Bump(&cl.player_stats[STAT_SECRETS], CL_DemoRewound() ? -1 : 1); break;
    case svc_spawnstaticsound: CL_ReadStaticSound(); break;
    case svc_intermission:
        cl.intermission_mode = 1;
        // Kept in whole seconds: 83.7 becomes 83.
        cl.level_end_second = WireInt(cl.client_time);
        scr.rect_dirty = 1;
        CL_RunEventAlias("f_mapend");
        break;
    case svc_finale:
    case svc_cutscene:
        // Mode 1 is the plain intermission above; 2 and 3 come with centre text.
        cl.intermission_mode = cmd == svc_finale ? 2 : 3;
        cl.level_end_second = WireInt(cl.client_time);
        scr.rect_dirty = 1;
        SCR_SetCenterText(MSG_GetString());
        break;
    case svc_cdtrack:
        // Both bytes belong to the record and are read even when a forced track is played; -1
        // means none is forced.
        cl.cd_track = MSG_GetByte();
        cl.cd_loop_track = MSG_GetByte();
        // A demo may force its own track.
        if ((client_static.demorecording || client_static.demoplayback) && client_static.forced_cd_track != -1)
            CDAudio_StartTrack(client_static.forced_cd_track, 1);
        else
            CDAudio_StartTrack(cl.cd_track, 1);
        break;
    case svc_sellscreen: Cmd_RunLine("help", kCmdSourceLocal); break;
    case svc_skybox: R_ChangeSkyBox(MSG_GetString()); break;
    case svc_changefov: scr_fov.value = static_cast<float>(MSG_GetByte()); break;
    case svc_rexec: CL_RunServerCommandLine(MSG_GetString()); break;
    default:
        Con_Write("CL_ParseServerMessage: Illegible server message\n");
        Con_Write("message: %i\n", cmd);
        break;
    }
}

void CL_ParseServerMessage() {
    if (cl_shownet.value == 1) Con_Write("%i ", NetMessage.cursize);
    else if (cl_shownet.value == 2) Con_Write("------------------\n");
    // A message without the player's data (a reliable one, or every message of a single-player
    // game, whose server writes the client state itself) keeps the flag the server last gave.
    int kept_on_ground = client_state.on_ground;
    client_state.on_ground = 0;
    cl_parse_player_data_seen = false;
    MSG_RewindRead();
    for (;;) {
        // Tested before each record, so a record that ran out of data is caught here however its
        // handler returned.
        if (MSG_BadRead) Host_Error("CL_ParseServerMessage: Bad server message");
        // Taken before the opcode is read, so the byte count includes it.
        int start = MSG_ReadPos;
        int cmd = MSG_GetByte();
        // The normal end of a message. Leaving here skips the bad-read test, as running out
        // between records is no error.
        if (cmd == -1) break;
        // This bit marks an entity update, and the other seven bits are already its first flags.
        if (cmd & U_SIGNAL) {
            CL_ParseModel(cmd & 0x7F);
            continue;
        }
        if (cmd < 100) cl_message_counts[cmd]++;
        CL_ParseRecord(cmd);
        if (cmd < 100) cl_message_bytes[cmd] += MSG_ReadPos - start;
    }
    if (!cl_parse_player_data_seen) client_state.on_ground = kept_on_ground;
}

void CL_MessageStats_f() {
    for (int i = 0; i <= 45; i++) {
        if (!cl_message_counts[i]) continue;
        // The table ends at 43, so the last two opcodes are named here; raising the loop limit
        // needs names for the new ones.
        const char* name = i < 44 ? svc_names[i] : (i == 44 ? "svc_changelmp" : "svc_spawnstaticalpha");
        Con_Write("%d:%s: %d msgs: %0.2fk\n", i, name, cl_message_counts[i], cl_message_bytes[i] / 1024.0f);
    }
}
