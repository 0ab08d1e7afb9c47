// Client: the connection record, the per-map client state, the entity, light,
// light-style and scoreboard records, and the services the host, the server,
// the loaders and the renderer call: start-up, connecting and dropping the
// connection, the signon answers, the per-frame read and write, message
// parsing, entity interpolation and the dynamic lights.
// Every service is safe to call on a dedicated server or before the client has
// started.
// Needs: size buffers (core/sizebuf.h), the network layer, the model cache,
// sound, the move builder (client/input.h).
// The records and services that the rest of the engine uses are in client/services.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "client/input.h"
#include "client/services.h"
#include "core/sizebuf.h"

constexpr int MAX_CL_ENTITIES = 2048;
constexpr int MAX_STATIC_ENTITIES = 8192;
constexpr int MAX_TEMP_ENTITIES = 1024;
constexpr int MAX_DYNAMIC_LIGHTS = 256;
constexpr int MAX_LIGHT_STYLES = 255;
constexpr int MAX_EFRAGS = 640;
constexpr int MAX_VISIBLE_ENTITIES = 1024;
constexpr int MAX_CL_SCOREBOARD = 16;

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

// Entity, light and list stores.
extern ClientEntity net_entities[MAX_CL_ENTITIES];
extern ClientEntity static_entities[MAX_STATIC_ENTITIES];
extern ClientEntity temp_entities[MAX_TEMP_ENTITIES];
extern DynamicLight dynamic_lights[MAX_DYNAMIC_LIGHTS];
extern LightStyle light_styles[MAX_LIGHT_STYLES];
extern Efrag cl_efrags[MAX_EFRAGS];
extern ClientEntity* visible_list[MAX_VISIBLE_ENTITIES];
extern int visible_count;

// Sound precache names of the last server information (index 1 up); the model names are in
// client/services.h.
extern char cl_sound_names[256][MAX_PRECACHE_NAME];

// Message counters per opcode (messages and bytes), cleared at signon stage 4.
extern int cl_message_counts[100];
extern int cl_message_bytes[100];

// The client program sets and whether "fx.dat" loaded ("conproc.dat" is in client/services.h).
extern Progset cl_fx_progs;
extern Progset cl_hud_progs;
extern int cl_fx_loaded;

// Client variables.
extern cvar dem_rewind, cl_shownet, cl_nolerp, cl_grenclassic, autofovmax, mod_predator, mod_hdigits,
    mod_kiu, centerprint_blend, center_newfont, mod_lsig, mod_showspeed, mousehud, r_aspect, mod_focus,
    r_cloudplane, r_cloudscale, r_cloudz, r_cloudimage, mod_progs, mod_extendedparticle, timedemo_profile,
    r_autofluor, cl_fxprog;

// ---------------------------------------------------------------- connection and frame

// The client's variables and commands alone (also registered on a dedicated server).
void CL_RegisterNames();
void CL_ResetClientState();
void CL_AnswerSignon();
// 1 reliable, 2 unreliable, 0 nothing waiting, -1 the connection failed; the
// message is in NetMessage.
int CL_GetMessage();
void CL_LoadClientProgs();
// True while the server we talk to runs in this process (full command rights).
bool CL_ServerIsLocal();
// Console text from the server: appended to the command buffer, except that a
// remote server may not start processes or write or delete files.
void CL_StuffServerText(const char* text);
void CL_RunServerCommandLine(const char* text);
// The command being run, sent to the server as a string command ("cmd", "say" and the other
// forwarding commands); "say" and "say_team" text gets its chat macros expanded.
void CL_ForwardToServer();

// ---------------------------------------------------------------- parsing

void CL_ParseServerMessage();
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
// Adds an entity to visible_list; false when the list is full.
bool CL_AddVisibleEntity(ClientEntity* ent);

// ---------------------------------------------------------------- other services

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
// True when a point lies inside the server world's terrain.
bool CL_PointInTerrain(const float point[3]);
// Two static effect emitters of the liquid splash at a point (lava surfaces start them).
void CL_StaticFXSplash(const float point[3]);
// A cleared temporary entity already on the visible list; null when none is left.
ClientEntity* CL_TakeTempEntity();
// "weapons/lhit.wav", "weapons/lstart.wav", "ambience/thunder1.wav"; null until loaded.
extern sfx_t* cl_sfx_lightning[3];
// The spark sounds by slot; slots 0 and 4 stay empty.
extern sfx_t* cl_sfx_spark[5];
