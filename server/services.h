// What the client, renderer, particles and sound use of the game logic and the
// server: the program sets the client loads for its own programs, the hull
// traces, the server state they read, the game messages as the client reads and
// writes them, and the server calls that reach into those subsystems.
// Needs: LinkNode (core/common.h), size buffers (core/sizebuf.h), the hull and
// model records of the model cache (models/model.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/common.h"
#include "core/sizebuf.h"
#include "models/model.h"

struct cvar;
struct edict;
struct ysocket;

// ================================================================ program sets

// ---------------------------------------------------------------- file format

constexpr int PROG_VERSION = 6;
constexpr int PROGHEADER_CRC = 5927;          // the standard layout of system globals and fields
constexpr int PROGHEADER_CRC_ENHANCED = 65093;
constexpr uint16_t DEF_SAVEGLOBAL = 0x8000;
constexpr int MAX_PARMS = 8;
constexpr int MAX_BUILTINS = 440;
constexpr int PR_SELF_CALL = -120;            // function value: the engine's native behaviour

enum etype_t : int {
    ev_void = 0, ev_string, ev_float, ev_vector, ev_entity, ev_field, ev_function, ev_pointer
};

// Opcodes, in file order.
enum ProgsOpcode : uint16_t {
    OP_DONE, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV, OP_ADD_F, OP_ADD_V, OP_SUB_F, OP_SUB_V,
    OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC, OP_NE_F, OP_NE_V, OP_NE_S, OP_NE_E, OP_NE_FNC,
    OP_LE, OP_GE, OP_LT, OP_GT,
    OP_INDIRECT_F, OP_INDIRECT_V, OP_INDIRECT_S, OP_INDIRECT_ENT, OP_INDIRECT_FLD, OP_INDIRECT_FNC, OP_ADDRESS,
    OP_STORE_F, OP_STORE_V, OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC,
    OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC,
    OP_RETURN, OP_NOT_F, OP_NOT_V, OP_NOT_S, OP_NOT_ENT, OP_NOT_FNC, OP_IF, OP_IFNOT,
    OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4, OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8,
    OP_STATE, OP_GOTO, OP_AND, OP_OR, OP_BITAND, OP_BITOR,
    OP_COUNT  // 66: first opcode that is not an instruction
};

struct ProgsStatement {
    uint16_t op;
    int16_t a, b, c;
};

struct ProgsDef {
    uint16_t type;   // bit 15: DEF_SAVEGLOBAL
    uint16_t ofs;    // word offset into the globals or into an edict's game fields
    int32_t s_name;
};

struct ProgsFunction {
    int32_t first_statement;  // -n: builtin n
    int32_t parm_start;
    int32_t locals;
    int32_t profile;
    int32_t s_name;
    int32_t s_file;
    int32_t numparms;
    uint8_t parm_size[MAX_PARMS];
};

struct ProgsHeader {
    int32_t version, crc;
    int32_t ofs_statements, numstatements;
    int32_t ofs_globaldefs, numglobaldefs;
    int32_t ofs_fielddefs, numfielddefs;
    int32_t ofs_functions, numfunctions;
    int32_t ofs_strings, numstrings;
    int32_t ofs_globals, numglobals;
    int32_t entityfields;
};

// One program word: the interpreter reads a float or an integer out of the same word.
union ProgsWord {
    float f;
    int32_t i;
};

// ---------------------------------------------------------------- loaded sets

// One loaded program. Its tables live in level memory; the record itself is static.
struct Progset {
    int loaded;                 // 1 while the tables below hold a program
    ProgsHeader header;
    ProgsStatement* statements; // numstatements + 1: a sentinel ends the code
    ProgsFunction* functions;
    ProgsDef* globaldefs;
    ProgsDef* fielddefs;
    char* strings;              // numstrings + 1 bytes: always zero-terminated
    int strings_size;
    ProgsWord* globals;         // globals_count words
    int globals_count;          // the file's count, raised to cover the engine's fixed words
    int file_size;
    char cached_name[80];       // one-entry cache of the last function looked up by name
    int cached_function;        // its index, 0 when empty
    uint16_t* bad_ops;          // file opcodes of statements renumbered at load, or null
};

int PR_LoadProgset(const char* path, Progset* set, int expected_crc);
int PR_SwitchProgset(Progset* set);

// Calls into a chosen program set by function name. Whatever set was current
// before, "progs.dat" is current afterwards; a null result means nothing ran.

// Runs the named function of the set; returns its record, or null when the set
// or the function is missing.
const ProgsFunction* PR_CallProgsFunction(const char* name, Progset* set);
// Looks the function up with trace lines; on success the set stays current.
const ProgsFunction* PR_FindProgsFunction(const char* name, Progset* set);
// Runs a record found before with the value in parameter slot 0; 1 when it ran.
int PR_CallProgsFunctionParm(const ProgsFunction* func, Progset* set, float value);

// Fixed word indexes of the globals block (the layout behind header CRC 5927).
enum ProgsGlobals : int {
    PG_return = 1,
    PG_parm0 = 4,
    PG_acting_edict = 28,
    PG_other_edict = 29,
    PG_level_time = 31,
    PG_frame_seconds = 32,
    PG_retouch_frames = 33,
    PG_map_basename = 34,
    PG_dm_setting = 35,
    PG_coop_setting = 36,
    PG_carry_flags = 38,
    PG_secrets_total = 39,
    PG_monsters_total = 40,
    PG_secrets_found = 41,
    PG_monsters_killed = 42,
    PG_carry_parm1 = 43,       // .. 58
    PG_axis_forward = 59,
    PG_axis_up = 62,
    PG_axis_right = 65,
    PG_tr_all_solid = 68,
    PG_tr_start_solid = 69,
    PG_tr_fraction = 70,
    PG_tr_end = 71,
    PG_tr_normal = 74,
    PG_tr_plane_dist = 77,
    PG_tr_hit_edict = 78,
    PG_tr_in_open = 79,
    PG_tr_in_water = 80,
    PG_message_edict = 81,
    PG_entry_frame_start = 83,
    PG_entry_player_pre = 84,
    PG_entry_player_post = 85,
    PG_entry_client_kill = 86,
    PG_entry_client_connect = 87,
    PG_entry_client_spawn = 88,
    PG_entry_client_disconnect = 89,
    PG_entry_new_parms = 90,
    PG_entry_change_parms = 91,
    PG_RESERVED = 92           // words the engine may touch; every loaded set has at least these
};

// The builtin table: engine functions that programs call as function -n.
// One table serves every program set.
using builtin_t = void (*)();
extern std::array<builtin_t, MAX_BUILTINS> pr_builtins;

// The extension names the server supports, blank-separated.
extern const char* const pf_extension_names;

// ================================================================ traces

// Result of every hull or world trace.
struct TraceResult {
    int allsolid;       // the whole segment lay in solid; the plane is not valid then
    int startsolid;     // the start point lay in solid
    int inopen;         // passed through an empty leaf
    int inwater;        // passed through a liquid leaf
    float fraction;     // part of the move completed, 1 when nothing was hit
    float endpos[3];
    float plane_normal[3];  // points back towards the side the trace came from
    float plane_dist;
    edict* ent;         // what stopped the move: the world for map geometry; null for nothing
    int startcontents;  // terrain traces only, else 0
    int endcontents;    // terrain traces only, else 0
};

// Contents code at a point of the hull, walked from clip node `num`.
int SV_HullPointContents(const Hull* hull, int num, const float p[3]);
// Traces p1..p2 (fractions p1f..p2f of the whole move) from clip node `num`.
// Returns 1 when this part reached only leaves, 0 when the trace was stopped
// (trace then holds fraction, end position and plane).
int SV_RecursiveHullCheck(const Hull* hull, int num, float p1f, float p2f, const float p1[3], const float p2[3],
                          TraceResult* trace);

// Pitch and yaw of a direction in whole degrees, roll 0.
void Vec_ToAngles(const float v[3], float angles[3]);

// ================================================================ server state

constexpr int MAX_EDICTS = 2048;
constexpr int MAX_MODELS = 256;
constexpr int MAX_SOUNDS = 256;
constexpr int MAX_LIGHTSTYLES = 255;
constexpr int MAX_SCOREBOARD = 16;
constexpr int NUM_SPAWN_PARMS = 16;
constexpr int NUM_PING_TIMES = 16;
constexpr int MAX_DATAGRAM = 8000;
constexpr int MAX_SIGNON = 32768;
constexpr int MAX_CLIENT_MESSAGE = 64000;

// The server's record of one client (the host allocates the array on the low hunk).
struct ClientSlot {
    int active;
    int spawned;
    int drop;
    int sendsignon;
    double last_message_time;
    ysocket* socket;
    float move[6];                  // view angles (pitch, yaw, roll), forward, side, up speeds
    sizebuf message;                // reliable message; data points at message_data
    uint8_t message_data[MAX_CLIENT_MESSAGE];
    ::edict* edict;                 // edict number = slot index + 1
    char name[32];
    int colors;                     // top * 16 + bottom
    float ping_times[NUM_PING_TIMES];
    int num_pings;
    float spawn_parms[NUM_SPAWN_PARMS];
    int old_frags;
    int protocol;                   // 0 (level 15), or 16 once the client asked for the upgrade; 0 again at each server information
};

// One level's server state; zeroed whole at every spawn and shutdown.
struct ServerState {
    int active;
    int paused;
    int loadgame;
    double time;
    int lastcheck;
    double lastchecktime;
    char name[64];                  // the map's base name
    char modelname[64];             // the path the map was found under
    Model* worldmodel;
    const char* model_precache[MAX_MODELS];
    Model* models[MAX_MODELS];
    const char* sound_precache[MAX_SOUNDS];
    const char* lightstyles[MAX_LIGHTSTYLES];
    int num_edicts;
    int max_edicts;
    edict* edicts;                  // max_edicts edicts of pr_edict_size bytes
    int state;                      // 0 loading (precache allowed), 1 running
    sizebuf datagram;
    uint8_t datagram_buf[MAX_DATAGRAM];
    sizebuf reliable_datagram;
    uint8_t reliable_datagram_buf[MAX_DATAGRAM];
    sizebuf signon;
    uint8_t signon_buf[MAX_SIGNON];
};

enum : int { ss_loading = 0, ss_active = 1 };

// Server data that lives for the whole process.
struct ServerPersistent {
    int maxclients;
    int maxclientslimit;
    ClientSlot* clients;
    int serverflags;                // carry flags between levels
    int changelevel_issued;
    int hud_mouse[2];
    char localmodels[MAX_MODELS][5];  // "*0" .. "*255"
};

// Zeroed whole and copied as bytes.
static_assert(std::is_trivially_copyable_v<ClientSlot> && std::is_trivially_destructible_v<ClientSlot>);
static_assert(std::is_trivially_copyable_v<ServerState> && std::is_trivially_destructible_v<ServerState>);
static_assert(std::is_trivially_copyable_v<ServerPersistent>);

extern ServerState sv;
extern ServerPersistent svs;

// ---------------------------------------------------------------- edicts

struct EdictBaseline {
    float origin[3];
    float angles[3];
    int16_t modelindex;
    int16_t frame;
    int16_t effects;
    uint8_t colormap;
    uint8_t skin;
};

constexpr int MAX_ENT_LEAFS = 256;

// Engine header of every edict; the game fields follow it directly.
// What every tick reads of a mover (free, its area link) comes last, on the cache line of the
// first game fields, which every tick reads as well.
struct edict {
    EdictBaseline baseline;
    float free_time;
    float route_seen[3];
    float route_last[3];
    float route_trail[3];
    int32_t route_flags;
    int32_t native_effect;
    int16_t leaf_numbers[MAX_ENT_LEAFS];
    int32_t leaf_count;
    int32_t free;
    LinkNode area_link;
};
static_assert(sizeof(edict) % 8 == 0, "game fields must start aligned");
static_assert(std::is_trivially_copyable_v<edict>);

// System field words (the layout behind header CRC 5927).
enum EdictField : int {
    FLD_model_slot = 0,
    FLD_world_min = 1,
    FLD_world_max = 4,
    FLD_push_clock = 7,
    FLD_move_kind = 8,
    FLD_solid_kind = 9,
    FLD_position = 10,
    FLD_last_position = 13,
    FLD_speed_vector = 16,
    FLD_angles = 19,
    FLD_spin_speed = 22,
    FLD_view_kick = 25,
    FLD_classname = 28,
    FLD_model_path = 29,
    FLD_anim_frame = 30,
    FLD_skin_number = 31,
    FLD_effect_bits = 32,
    FLD_box_min = 33,
    FLD_box_max = 36,
    FLD_box_size = 39,
    FLD_touch = 42,
    FLD_use = 43,
    FLD_think = 44,
    FLD_blocked = 45,
    FLD_think_time = 46,
    FLD_ground_edict = 47,
    FLD_hit_points = 48,
    FLD_frag_count = 49,
    FLD_weapon_kind = 50,
    FLD_weapon_model_path = 51,
    FLD_weapon_frame_number = 52,
    FLD_shown_ammo = 53,
    FLD_ammo_count1 = 54,
    FLD_ammo_count2 = 55,
    FLD_ammo_count3 = 56,
    FLD_ammo_count4 = 57,
    FLD_item_bits = 58,
    FLD_damage_mode = 59,
    FLD_chain_edict = 60,
    FLD_eye_offset = 62,
    FLD_button0 = 65,
    FLD_button1 = 66,
    FLD_button2 = 67,
    FLD_impulse_code = 68,
    FLD_fix_view = 69,
    FLD_view_angles = 70,
    FLD_ideal_view_pitch = 73,
    FLD_player_name = 74,
    FLD_enemy_edict = 75,
    FLD_edict_flags = 76,
    FLD_colour_map = 77,
    FLD_team_number = 78,
    FLD_teleport_until = 80,
    FLD_armour_points = 82,
    FLD_water_depth = 83,
    FLD_water_kind = 84,
    FLD_wanted_yaw = 85,
    FLD_turn_speed = 86,
    FLD_aim_edict = 87,
    FLD_goal_edict = 88,
    FLD_spawn_bits = 89,
    FLD_damage_taken = 92,
    FLD_damage_saved = 93,
    FLD_damage_source = 94,
    FLD_owner_edict = 95,
    FLD_move_dir = 96,
    FLD_message_text = 99,
    FLD_sound_kind = 100,
    FLD_noise_path = 101,
    FLD_fade_kind = 110,
    FLD_steer_factor = 111,
    FLD_RESERVED = 112   // every edict has at least these field words
};

// Edict flag bits (the field edict_flags).
enum : int {
    FL_FLY = 1,
    FL_SWIM = 2,
    FL_CLIENT = 8,
    FL_INWATER = 16,
    FL_NOTARGET = 128,
    FL_ONGROUND = 512,
    FL_WATERJUMP = 2048,
};

inline ProgsWord* ED_Fields(edict* e) { return reinterpret_cast<ProgsWord*>(e + 1); }
inline float& E_FLOAT(edict* e, int w) { return ED_Fields(e)[w].f; }
inline int32_t& E_INT(edict* e, int w) { return ED_Fields(e)[w].i; }
inline float* E_VECTOR(edict* e, int w) { return &ED_Fields(e)[w].f; }

// ---------------------------------------------------------------- server variables

// Registered by SV_Startup; read or set by name by the menus, the renderer and the effects.
extern cvar sv_gravity, mod_smartroute, impaim, sv_skyvalue, sv_skydim, sv_skyspeedscale, sv_skyflattern,
    r_autolava, r_autohell, r_autotele, r_autosnow, r_autorain, r_autometeor, r_autofogwater, r_autofogfog,
    r_autowindx, r_autowindy, r_autowindz, r_autobubbleglobal, r_autolightday, r_autosteam, r_autofoot,
    r_beamadjust, r_autograss, r_grassdensity, r_grasspeed, r_hearthbeat;

// ---------------------------------------------------------------- server calls

// True unless one local player plays without a demo: more than one slot, a
// dedicated server, or a demo recorded or played.
bool SV_IsNetworkGame();
void SV_QueueParticle(const float org[3], const float dir[3], int color, int count);
void SV_ShowEntityBox(edict* ent);

// Builds a level from a map name; on failure prints and leaves the server inactive.
void SpawnServer(const char* mapname);
void SV_ResetWorld();
// 1 when the edict's box stands on ground under all four bottom corners within one stair.
int SV_CheckFooting(edict* ent);
// The world edict when the edict's box at its own position lies in solid, else null.
edict* SV_EdictIsStuck(edict* ent);
// Slide move. Blocked flags: 1 floor, 2 wall or step, 3 trapped, 7 stopped in a corner.
// `steptrace` (may be null) receives the trace of the last wall hit.
int SV_FlyMove(edict* ent, float time, TraceResult* steptrace);
TraceResult SV_TraceAgainstEdict(edict* ent, const float start[3], const float mins[3], const float maxs[3],
                                 const float end[3]);
// Impact of a on b: both touch functions, then the impact effects.
void SV_TouchPair(edict* a, edict* b);
void SV_Physics_monster(edict* ent);

// ================================================================ game messages

// Protocol levels, opcodes, the fast-update, client-data and sound bits,
// temporary-entity types and the client-to-server opcodes. Every writer
// (server, builtins, host commands) and the client's parser use these numbers.

constexpr int PROTOCOL_VERSION = 15;
constexpr int PROTOCOL_UPGRADED = 16;

// Signon: the server announces stages 1 to 3 with svc_signonnum; the client's
// first fast entity update after "begin" makes stage 4, the game.
constexpr int SIGNONS = 4;

// Server-to-client opcodes.
enum : int {
    svc_nop = 1,
    svc_disconnect = 2,
    svc_updatestat = 3,         // byte stat, long value
    svc_version = 4,            // long protocol level
    svc_setview = 5,            // short edict number
    svc_sound = 6,              // see SND_* below
    svc_time = 7,               // float server time
    svc_print = 8,              // string
    svc_stufftext = 9,          // string: command text
    svc_setangle = 10,          // three angle bytes
    svc_serverinfo = 11,        // long level, byte maxclients, byte game type, string title, model and sound lists
    svc_lightstyle = 12,        // byte style, string pattern
    svc_updatename = 13,        // byte slot, string name
    svc_updatefrags = 14,       // byte slot, short frags
    svc_clientdata = 15,        // short bits, see SU_* below
    svc_stopsound = 16,         // short edict * 8 + channel
    svc_updatecolors = 17,      // byte slot, byte colours
    svc_particle = 18,          // point, three chars direction * 16, byte count, byte colour
    svc_damage = 19,            // byte armour, byte health, point
    svc_spawnstatic = 20,       // baseline block
    svc_spawnbaseline = 22,     // short edict number, baseline block
    svc_temp_entity = 23,       // byte type, payload (TE_* below)
    svc_setpause = 24,          // byte
    svc_signonnum = 25,         // byte stage 1-3
    svc_centerprint = 26,       // string
    svc_killedmonster = 27,
    svc_foundsecret = 28,
    svc_spawnstaticsound = 29,  // point, byte sound, byte volume, byte attenuation * 64
    svc_intermission = 30,
    svc_finale = 31,            // string
    svc_cdtrack = 32,           // byte track, byte loop track
    svc_sellscreen = 33,
    svc_cutscene = 34,          // string
    svc_showlmp = 35,           // string tag, string picture, short x, short y
    svc_hidelmp = 36,           // string tag
    svc_skybox = 37,            // string
    svc_changefov = 38,         // byte
    svc_rexec = 39,             // string: command text run at once
    svc_updatelmp = 41,         // byte anchor, string tag, string picture, short x, short y
    svc_showlmpex = 42,         // byte anchor, tag, picture, short x, y, byte mode, short count, steps, alpha
    svc_movelmp = 43,           // string tag, byte anchor, short x, short y
    svc_changelmp = 44,         // string tag, string picture
    svc_spawnstaticalpha = 45,  // baseline block, byte alpha * 255
    svc_soundcompact = 46,      // byte sound, point (protocol level 16)
    svc_lightstyle_classic = 47,  // byte style 0-11
    svc_last = 47,
};

// Anchored HUD positions that centre add this to the coordinate.
constexpr int HUD_CENTRE_BIAS = 8000;

// Fast entity update bits (the first byte carries U_SIGNAL).
enum : int {
    U_MOREBITS = 1 << 0,
    U_ORIGIN1 = 1 << 1,
    U_ORIGIN2 = 1 << 2,
    U_ORIGIN3 = 1 << 3,
    U_ANGLE2 = 1 << 4,
    U_NOLERP = 1 << 5,
    U_FRAME = 1 << 6,
    U_SIGNAL = 1 << 7,
    U_ANGLE1 = 1 << 8,
    U_ANGLE3 = 1 << 9,
    U_MODEL = 1 << 10,
    U_COLORMAP = 1 << 11,
    U_SKIN = 1 << 12,
    U_EFFECTS = 1 << 13,
    U_LONGENTITY = 1 << 14,
    U_EXTEND1 = 1 << 15,
    U_SCALE = 1 << 16,
    U_ALPHA = 1 << 17,
    U_GLOWSIZE = 1 << 18,
    U_GLOWRED = 1 << 19,
    U_GLOWGREEN = 1 << 20,
    U_GLOWBLUE = 1 << 21,
    U_FRAME2 = 1 << 22,
    U_EXTEND2 = 1 << 23,
};

// Client data bits (svc_clientdata).
enum : int {
    SU_VIEWHEIGHT = 1 << 0,
    SU_IDEALPITCH = 1 << 1,
    SU_PUNCH1 = 1 << 2,
    SU_PUNCH2 = 1 << 3,
    SU_PUNCH3 = 1 << 4,
    SU_VELOCITY1 = 1 << 5,
    SU_VELOCITY2 = 1 << 6,
    SU_VELOCITY3 = 1 << 7,
    SU_ITEMS = 1 << 9,
    SU_ONGROUND = 1 << 10,
    SU_INWATER = 1 << 11,
    SU_WEAPONFRAME = 1 << 12,
    SU_ARMOR = 1 << 13,
    SU_WEAPON = 1 << 14,
};
constexpr int DEFAULT_VIEWHEIGHT = 22;

// Sound flags (svc_sound).
enum : int {
    SND_VOLUME = 1 << 0,
    SND_ATTENUATION = 1 << 1,
};
constexpr int DEFAULT_SOUND_PACKET_VOLUME = 255;
constexpr float DEFAULT_SOUND_PACKET_ATTENUATION = 1.0f;

// Temporary entity types (svc_temp_entity).
enum : int {
    TE_SPIKE = 0,
    TE_SUPERSPIKE = 1,
    TE_GUNSHOT = 2,
    TE_EXPLOSION = 3,
    TE_TAREXPLOSION = 4,
    TE_LIGHTNING1 = 5,
    TE_LIGHTNING2 = 6,
    TE_WIZSPIKE = 7,
    TE_KNIGHTSPIKE = 8,
    TE_LIGHTNING3 = 9,
    TE_LAVASPLASH = 10,
    TE_TELEPORT = 11,
    TE_EXPLOSION2 = 12,
    TE_BEAM = 13,
    TE_SNOW = 14,
    TE_RAIN = 15,
    TE_PLASMA = 16,
    TE_RAILTRAIL = 17,
    TE_CUSTOMFX = 18,
    TE_EXPLOSIONSMALL = 19,
    TE_EXPLOSIONSMALL2 = 20,
    TE_EXPLOSIONSMALL3 = 21,
    TE_ALIENEXPLOSION = 22,
    TE_NETWORK_FIRST = 23,  // 23-45: the client's effect program
    TE_NETWORK_LAST = 45,
    TE_TRAILS = 46,
    TE_STARBEAM = 47,
    TE_MODELBEAM = 48,
    TE_STATICFX = 49,
    TE_IMPLOSIONFX = 50,
    TE_STATICFOG = 51,
    TE_PARTICLEBLAST = 52,
};

// Client-to-server opcodes.
enum : int {
    clc_nop = 1,
    clc_disconnect = 2,
    clc_move = 3,         // protocol level 15
    clc_stringcmd = 4,
    clc_move_float = 5,   // protocol level 16: view angles as floats
};

// Move buttons.
enum : int {
    BUTTON_ATTACK = 1,
    BUTTON_JUMP = 2,
};

// ================================================================
// Used by the neighbours on this side of the engine: net, models; and by the
// client beyond the above (each line says who).

// The current program set and its globals block (client: its own programs'
// time and parameters; net: whether a program is loaded at all).
extern Progset* pr_current;
extern Progset pr_game_set;     // "progs.dat" (client: made current again after its own sets)
extern ProgsWord* pr_globals;

// Globals words and parameter slots (client).
inline float& G_FLOAT(int w) { return pr_globals[w].f; }
inline int32_t& G_INT(int w) { return pr_globals[w].i; }
inline int PR_ParmWord(int n) { return PG_parm0 + 3 * n; }
inline float PF_Float(int n) { return G_FLOAT(PR_ParmWord(n)); }
const char* PF_String(int n);

// Program strings (client). A string value: >= 0 an offset into the current
// set's string lump, < 0 an engine-string handle; both ways are checked.
const char* PR_GetString(int value);
// The value under which the engine hands `text` to programs. The same pointer
// gives the same handle until the table is cleared at the next level.
int PR_SetEngineString(const char* text);

// A hull of six axial planes that stands for an axis-aligned box (client: its
// own box hull). Each user owns one; its shape holds until the next BoxHull_SetSize.
struct BoxHull {
    Hull hull;
    ClipNode clipnodes[6];
    BrushPlane planes[6];
};
// Sets up the clip nodes and planes; the six distances are set per use.
void BoxHull_Build(BoxHull* box);
// Shapes the box hull to the box and returns its hull.
Hull* BoxHull_SetSize(BoxHull* box, const float mins[3], const float maxs[3]);
// All zero, then allsolid = 1, fraction = 1, endpos = end (client traces).
void SV_BeginTrace(TraceResult* trace, const float end[3]);

// The payload layout of a temporary-entity type as letters (client: skips the
// bodies it does not draw); see server/sv_msg.h for the letters.
const char* TE_Layout(int type);

// Registered by SV_Startup (models: the texture fix-ups).
extern cvar r_texfix;
