// Client: the connection record, the per-map client state, the entity, light,
// light-style and scoreboard records, and the services the host, the server,
// the loaders and the renderer call: start-up, connecting and dropping the
// connection, the signon answers, the per-frame read and write, message
// parsing, entity interpolation and the dynamic lights.
// Every service is safe to call on a dedicated server or before the client has
// started.
// Needs: size buffers (core/sizebuf.h), the network layer, the model cache,
// sound, the move builder (client/input.h).
//
// Several fields carry a second, older name through an anonymous union; both
// name the same storage. The older names stay until every caller has moved.
#pragma once

#include <cstdint>
#include <cstdio>

#include "client/input.h"
#include "core/sizebuf.h"

struct cvar;
struct sfx_t;
struct ysocket;
struct Model;
struct BrushLeaf;
struct BrushNode;
struct ClientEntity;
struct Progset;

// ClientStatic connection states.
enum : int {
    ca_dedicated = 0,
    ca_disconnected = 1,
    ca_connected = 2,
};

constexpr int CL_RELIABLE_SIZE = 1024;

// The client's persistent connection record; survives map changes.
struct ClientStatic {
    union { int32_t connection_state; int32_t state; };  // ca_*
    char map_command_text[255];
    union { char spawn_args[2048]; char spawnparms[2048]; };
    union { int32_t next_demo_index; int32_t demonum; };  // -1 plays no further demo
    union { char demo_list[8][16]; char demos[8][16]; };
    union { int32_t recording_demo; int32_t demorecording; };
    union { int32_t playing_demo; int32_t demoplayback; };
    union { int32_t timing_demo; int32_t timedemo; };
    int32_t forced_cd_track;  // -1 none
    FILE* demo_file;
    int32_t timing_last_frame;
    int32_t timing_start_frame;
    float timing_start_time;
    union { int32_t signon_stage; int32_t signon; };  // 0 to 4
    union { ysocket* connection; ysocket* socket; };  // null when none
    // The reliable message being built; its storage is reliable_out_data.
    union { sizebuf reliable_out; sizebuf message; };
    union { uint8_t reliable_out_data[CL_RELIABLE_SIZE]; uint8_t message_data[CL_RELIABLE_SIZE]; };
    union { int32_t quit_after_capture; int32_t capturedemo; };
};
extern ClientStatic client_static;

constexpr int MAX_CL_STATS = 255;
constexpr int MAX_CL_MODELS = 768;  // the server fills at most 1-255
constexpr int MAX_CL_SOUNDS = 256;
constexpr int MAX_CL_ENTITIES = 2048;
constexpr int MAX_STATIC_ENTITIES = 8192;
constexpr int MAX_TEMP_ENTITIES = 1024;
constexpr int MAX_DYNAMIC_LIGHTS = 256;
constexpr int MAX_LIGHT_STYLES = 255;
constexpr int MAX_EFRAGS = 640;
constexpr int MAX_VISIBLE_ENTITIES = 1024;
constexpr int MAX_CL_SCOREBOARD = 16;
constexpr int MAX_PRECACHE_NAME = 255;  // 254 characters and the terminator

// Statistic indexes.
enum : int {
    STAT_HEALTH = 0,
    STAT_WEAPON = 2,
    STAT_AMMO = 3,
    STAT_ARMOR = 4,
    STAT_WEAPONFRAME = 5,
    STAT_SHELLS = 6,
    STAT_ACTIVEWEAPON = 10,
    STAT_TOTALSECRETS = 11,
    STAT_TOTALMONSTERS = 12,
    STAT_SECRETS = 13,
    STAT_MONSTERS = 14,
};

// Values for the fields an entity update leaves out.
struct EntityState {
    float origin[3];
    float angles[3];
    uint16_t model_index;
    uint16_t frame;
    uint16_t effects;
    int8_t color_map;
    int8_t skin;
};

// One link of a static entity into one world leaf. The client keeps the pool
// and its free list; the renderer links and unlinks.
struct Efrag {
    BrushLeaf* leaf;
    Efrag* nextInLeaf;
    ClientEntity* entity;
    Efrag* nextOfEntity;  // also the free-list link
};

// Network, static and temporary entities and the view weapon.
struct ClientEntity {
    int32_t snap_next;
    EntityState base_state;
    double update_time;
    float net_origins[2][3];  // newest first
    float origin[3];
    float net_angles[2][3];
    float angles[3];
    int32_t blend_oldframe, blend_frame;
    float blend_starttime;
    Model* blend_model;
    Model* model;  // null: empty slot
    Efrag* efrag_chain;
    int32_t frame;
    float anim_phase;
    uint8_t* color_table;  // 64 x 256
    int32_t effects;
    int32_t skin;
    int32_t listed_frame;
    BrushNode* enclosing_node;
    int32_t drawn;
    float alpha;
    float scale;
    float glow_size;
    float glow_color[3];
    int32_t leaf_contents;
    float pose_starttime, pose_interval;
    int32_t pose_old, pose_new;
    float smooth_origin_time;
    float smooth_origin_from[3], smooth_origin_to[3];
    float smooth_angles_time;
    float smooth_angles_from[3], smooth_angles_to[3];
    float trail_time;
    float trail_strength;
    float shade_override[3];
    int32_t native_effect;
    float prev_origin[3];
    float prev_origin2[3];
    int32_t effect_frame;
    float next_effect_time;
    float world_mins[3], world_maxs[3];
};

struct DynamicLight {
    float origin[3];
    float radius;  // 0 = free
    float expire_time;
    float fade_rate;
    float dark_radius;
    int32_t owner_key;
    float color[3];
};

// A lightning or model beam, redrawn every frame until 0.2 s after its last message. A beam
// whose model is missing keeps its slot and draws only its arcs.
constexpr int MAX_BEAMS = 240;
struct Beam {
    int32_t entity;  // owner entity number (compared only)
    Model* model;    // pieces' model, null: arcs only
    float expire_time;
    float start[3];
    float end[3];
    int32_t kind;    // 1 jittered spacing, 2 pieces every 20 units, 4 no random roll
    int32_t active;  // slot in use
};
extern Beam cl_beams[MAX_BEAMS];
// Temporary entities handed out this frame (from temp_entities).
extern int temp_entity_count;

// A fixed point that emits particles every frame until its life rule ends it.
constexpr int MAX_STATIC_FX = 340;
struct StaticFX {
    int32_t emit_type;  // what each frame emits
    int32_t life_type;  // how the emitter ends
    float param;        // strength passed to the emission; some life rules lower it
    float expire_time;
    float origin[3];
    float origin2[3];
    int32_t active;
    int32_t extra;
};
extern StaticFX static_fx[MAX_STATIC_FX];

struct LightStyle {
    int32_t pattern_length;
    char pattern[64];
};

struct ScoreboardEntry {
    char name[32];
    float join_time;
    int32_t frag_count;
    int32_t color_pair;  // top * 16 + bottom
    uint8_t translated_colormap[64 * 256];
};

struct ColorShift {
    int32_t colour[3];
    int32_t percent;
};

// The per-connection state; zeroed whole at every new map.
struct ClientState {
    int32_t moves_sent;
    UserMove last_move;
    union { int32_t player_stats[MAX_CL_STATS]; int32_t stats[MAX_CL_STATS]; };
    union { int32_t item_bits; int32_t items; };
    union { float item_pickup_time[32]; float item_gettime[32]; };
    float pain_face_until;
    ColorShift color_shifts[4];
    ColorShift prev_color_shifts[4];
    float demo_view_angles[2][3];
    float view_angles[3];
    union { float net_velocity[2][3]; float mvelocity[2][3]; };
    float smoothed_velocity[3];
    union { float view_kick[3]; float punchangle[3]; };
    union { float target_pitch; float idealpitch; };
    float pitch_drift_speed;
    int32_t pitch_drift_off;
    float drift_hold_time;
    double last_stop_time;
    union { float eye_height; float viewheight; };
    union { int32_t server_paused; int32_t paused; };
    union { int32_t on_ground; int32_t onground; };
    union { int32_t in_liquid; int32_t inwater; };
    union { int32_t intermission_mode; int32_t intermission; };  // 0 none, 1, 2 finale, 3 cut scene
    int32_t level_end_second;
    union { double server_times[2]; double mtime[2]; };  // newest first
    union { double client_time; double time; };
    double previous_time;
    double effect_step;
    float last_message_realtime;
    union { Model* model_table[MAX_CL_MODELS]; Model* model_precache[MAX_CL_MODELS]; };
    union { sfx_t* sound_table[MAX_CL_SOUNDS]; sfx_t* sound_precache[MAX_CL_SOUNDS]; };
    union { char level_title[40]; char levelname[40]; };
    union { int32_t view_entity_number; int32_t viewentity; };
    int32_t maxclients;
    int32_t game_mode;
    Model* world_model;
    Efrag* free_efrag_list;
    union { int32_t entity_count; int32_t num_entities; };
    int32_t static_count;
    float weapon_sway_time, weapon_sway_scale;
    ClientEntity weapon_entity;
    int32_t cd_track;
    int32_t cd_loop_track;
    ScoreboardEntry* scoreboard;
    int32_t protocol_version;
    int32_t num_models;  // one more than the last model_table entry filled
};
extern ClientState client_state;

// Entity, light and list stores.
extern ClientEntity net_entities[MAX_CL_ENTITIES];
extern ClientEntity static_entities[MAX_STATIC_ENTITIES];
extern ClientEntity temp_entities[MAX_TEMP_ENTITIES];
extern DynamicLight dynamic_lights[MAX_DYNAMIC_LIGHTS];
extern LightStyle light_styles[MAX_LIGHT_STYLES];
extern Efrag cl_efrags[MAX_EFRAGS];
extern ClientEntity* visible_list[MAX_VISIBLE_ENTITIES];
extern int visible_count;

// Precache names of the last server information (index 1 up).
extern char cl_model_names[256][MAX_PRECACHE_NAME];
extern char cl_sound_names[256][MAX_PRECACHE_NAME];
extern int cl_model_name_count;  // one more than the last index

// Message counters per opcode (messages and bytes), cleared at signon stage 4.
extern int cl_message_counts[100];
extern int cl_message_bytes[100];

// The client program sets and whether "fx.dat" loaded.
extern Progset cl_fx_progs;
extern Progset cl_hud_progs;
extern Progset cl_conproc_progs;
extern int cl_fx_loaded;

// Client variables.
extern cvar _cl_name, _cl_color, mod_prydon, mod_showlight, mod_darklit, mod_cityofangels, mod_handicap,
    dem_rewind, cl_shownet, cl_nolerp, cl_grenclassic, autofovmax, mod_predator, r_efflies, mod_hdigits,
    mod_kiu, centerprint_blend, center_newfont, mod_lsig, mod_showbbox, mod_showspeed, mousehud,
    mod_mousehud, r_aspect, mod_focus, r_cloudplane, r_cloudscale, r_cloudz, r_cloudimage, mod_progs,
    mod_extendedparticle, timedemo_profile, r_autofluor, cl_fxprog;

// The tink and three ricochets, null until the client has started.
extern sfx_t* cl_sfx_impact[4];

// ---------------------------------------------------------------- connection and frame

void CL_Startup();
// The client's variables and commands alone (also registered on a dedicated server).
void CL_RegisterNames();
void CL_ResetClientState();
void CL_EstablishConnection(const char* host);
void CL_DropConnection();
void CL_DropConnection_f();
void CL_EndDemoPlayback();
void CL_PlayNextListedDemo();
void CL_AnswerSignon();
void CL_WriteToServer();
void CL_ReadFromServer();
// 1 reliable, 2 unreliable, 0 nothing waiting, -1 the connection failed; the
// message is in NetMessage.
int CL_GetMessage();
void CL_LoadClientProgs();
// Builtin of the client programs: registers a console command that runs the
// conproc.dat function of the same name.
void PF_AddProgCommand();
// True while the server we talk to runs in this process (full command rights).
bool CL_ServerIsLocal();
// Console text from the server: appended to the command buffer, except that a
// remote server may not start processes or write or delete files.
void CL_StuffServerText(const char* text);
void CL_RunServerCommandLine(const char* text);

// ---------------------------------------------------------------- parsing

void CL_ParseServerMessage();
// The client's record of an entity number below MAX_CL_ENTITIES; a number out of
// range is a game error (Host_Error), never a crash.
ClientEntity* CL_EntityNum(int num);
void CL_KeepaliveMessage();
void CL_NewTranslation(int slot);
void CL_MessageStats_f();
// Effect sounds and bolt models, once at start-up; a missing one prints a line and is left out.
void CL_InitTempEntities();
// Beams and temporary entities, with the client state at each new map.
void CL_ClearTempEntities();
// Temporary entities: reads the event, plays its sound, light and particles, runs its hook.
void CL_ParseTEnt();
// Beams as pieces and arcs, then the static emitters; once a frame after the relink.
void CL_UpdateTempEntities();
// A small impact light: radius 32 for 0.5 s.
void CL_TempEntityLight(const float point[3]);
// Rough direction away from the solid around an impact point; zero during demo playback.
void CL_ImpactDirection(const float point[3], float out[3]);
// Two static lava-splash emitters at a point.
void CL_StaticFXLavaSplash(const float point[3]);
// A random spark sound (silent one time in four) and 32 second-system sparks.
void CL_SparkSoundFX(const float point[3]);

// ---------------------------------------------------------------- entities and lights

float CL_InterpolationFraction();
void CL_RebuildVisibleEntities();
DynamicLight* CL_TakeDynamicLight(int key);
void CL_FadeDynamicLights();
// Adds an entity to visible_list; false when the list is full.
bool CL_AddVisibleEntity(ClientEntity* ent);

// ---------------------------------------------------------------- other services

// Returns the text with chat macros expanded (a static buffer, or the text itself).
const char* CL_ParseMacroString(const char* text);
void CL_ClearStaticFX();
// Starts a static effect emitter in the first free slot; a full table prints "OVERFLOW: PRJ flood".
void CL_AddStaticFX(const float origin[3], const float origin2[3], int emit_type, int life_type,
                    float lifetime, float param, int extra);
// The body of temporary-entity type 49 (after its type byte): version 1, two points, then the bytes
// emit type, life type, lifetime, param in hundredths, extra. Another version is a Host_Error.
void CL_ParseStaticFX();
// Emits and ages every static emitter; once a frame, after the beams.
void CL_UpdateStaticFX();
// Lights, particles, spin and bob of one entity from its effect bits, the model script's extended
// bits, its effect number and its model's flags; light_key keys the entity's dynamic lights.
void CL_EntityEffects(int effects, int extended, int effect_number, int model_flags, ClientEntity* ent,
                      int light_key);
void CL_BuildBoxHull();
// Contents code at a point: -1 empty, -2 solid, lower values liquids.
int CL_ContentsAtPoint(const float point[3]);
// True when a point lies inside the server world's terrain.
bool CL_PointInTerrain(const float point[3]);
void CL_LightningParticles(const float start[3], const float end[3]);
// Two static effect emitters of the liquid splash at a point (lava surfaces start them).
void CL_StaticFXSplash(const float point[3]);
// A cleared temporary entity already on the visible list; null when none is left.
ClientEntity* CL_TakeTempEntity();
// "weapons/lhit.wav", "weapons/lstart.wav", "ambience/thunder1.wav"; null until loaded.
extern sfx_t* cl_sfx_lightning[3];
// The spark sounds by slot; slots 0 and 4 stay empty.
extern sfx_t* cl_sfx_spark[5];
