// Client: connection and demo state, the client's per-map records, and the
// services the host, the server and the loaders call.
// Minimal version: connecting and dropping the connection work; nothing is read
// from or sent to a server yet. Every service is safe to call on a dedicated
// server or before the client has started.
#pragma once

#include <cstdint>

#include "core/sizebuf.h"

struct cvar;
struct sfx_t;
struct ysocket;

// ClientStatic connection states.
enum : int {
    ca_dedicated = 0,
    ca_disconnected = 1,
    ca_connected = 2,
};

// The client's persistent connection state.
struct ClientStatic {
    int state;   // ca_*
    int signon;  // 0 to 4
    char demos[8][16];
    int demonum;  // -1 plays no further demo
    int demoplayback;
    int demorecording;
    int capturedemo;
    int timedemo;
    char spawnparms[2049];
    ysocket* socket;  // the connection to the server; null when none
    sizebuf message;  // the reliable message to the server; data is message_data
    uint8_t message_data[1024];
};
extern ClientStatic client_static;

constexpr int MAX_CL_STATS = 255;
constexpr int MAX_CL_MODELS = 2048;
constexpr int MAX_CL_SOUNDS = 2048;

struct Model;

// The client's per-map state; zeroed whole at each level change.
struct ClientState {
    int paused;
    char levelname[40];
    int intermission;
    double time;
    int viewentity;
    int stats[MAX_CL_STATS];
    int items;
    float item_gettime[32];
    double mtime[2];  // newest and previous message time
    float viewheight;
    float idealpitch;
    float punchangle[3];
    float mvelocity[2][3];
    int onground;
    int inwater;
    int num_models;
    Model* model_precache[MAX_CL_MODELS];
    sfx_t* sound_precache[MAX_CL_SOUNDS];
    int num_entities;
};
extern ClientState client_state;

// The client's entity record.
struct ClientEntity {
    float origin[3];
    float angles[3];
    float baseline_origin[3];
    float baseline_angles[3];
    int16_t baseline_frame;
    int16_t baseline_modelindex;
};
constexpr int MAX_CL_ENTITIES = 2048;

// Client variables that the server and the loaders read.
extern cvar _cl_name;
extern cvar _cl_color;
extern cvar mod_prydon;
extern cvar mod_showlight;
extern cvar mod_darklit;
extern cvar mod_cityofangels;
extern cvar mod_handicap;

// The four impact sounds, null until the client has started.
extern sfx_t* cl_sfx_impact[4];

void CL_Startup();
void CL_EstablishConnection(const char* host);
void CL_DropConnection();
void CL_DropConnection_f();
void CL_EndDemoPlayback();
void CL_PlayNextListedDemo();
void CL_WriteToServer();
void CL_ReadFromServer();
void CL_FadeDynamicLights();
// Returns the text with chat macros expanded (a static buffer, or the text itself).
const char* CL_ParseMacroString(const char* text);
// The client's record of an entity number below MAX_CL_ENTITIES; a number out of
// range is a game error (Host_Error), never a crash.
ClientEntity* CL_EntityNum(int num);
void CL_ClearStaticFX();
void CL_BuildBoxHull();
// Contents code at a point: -1 empty, -2 solid, lower values liquids.
int CL_ContentsAtPoint(const float point[3]);
void CL_LightningParticles(const float start[3], const float end[3]);
