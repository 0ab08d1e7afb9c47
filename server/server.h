// Server: the per-level state (ServerState), the data that outlives levels
// (ServerPersistent), the client slots, and the server steps the host start-up
// and the host frame call.
// Needs: size buffers (core/sizebuf.h), console variables, the network layer's
// connection record (net/net.h), the model cache for the world model.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/sizebuf.h"

struct edict;
struct Model;
struct ysocket;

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

// Server variables (registered by SV_Startup).
struct cvar;
extern cvar sv_maxvelocity, sv_gravity, sv_friction, sv_edgefriction, sv_stopspeed, sv_maxspeed,
    sv_accelerate, sv_idealpitchscale, sv_aim, sv_nostep, mod_smartroute, sp_nofarsound, impaim,
    sv_stepheight, sv_jumpstep, sv_skyvalue, sv_skydim, sv_skyspeedscale, sv_skyflattern,
    r_autolava, r_autohell, r_autotele, r_autosnow, r_autorain, r_autometeor, r_autofogwater,
    r_autofogfog, r_autowindx, r_autowindy, r_autowindz, r_autobubbleglobal, r_autolightday,
    r_autozing, r_autosteam, r_autofoot, r_beamadjust, r_autograss, r_grassdensity, r_grasspeed,
    r_hearthbeat, r_texfix, sv_gamedir;

void SV_Startup();
// Non-zero while a level runs (the console picks the server's log file then).
int SV_IsActive();
// Tells every client that a server variable changed ("\"%s\" changed to \"%s\"\n") while a
// level runs.
void SV_AnnounceVariable(const cvar* var);
void SV_EmptyDatagram();
void Host_CheckForNewClients();
// Reads every active client's messages and applies their moves.
void SV_ProcessClients();
// One physics tick with the game logic.
void SV_Physics();
// Sends every client its messages for this frame.
void SV_TransmitToClients();
// Prepares slot n for a new connection and greets it.
void SV_InitClientSlot(int n);
// Appends the server information to the slot's reliable message (server main) and
// starts the slot's protocol level again at 15.
void SV_WriteServerInfo(ClientSlot* client);
// Records every edict's baseline and writes it into the signon buffer.
void SV_WriteBaselines();
// Tells every client to reconnect (a level change).
void SV_BroadcastReconnect();
// Keeps every active client's spawn parameters before a level change.
void SV_StoreSpawnParms();
// Builds a level from a map name; on failure prints and leaves the server inactive.
void SpawnServer(const char* mapname);
