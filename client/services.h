// What the host, the core services, the network layer, the loaders and the server use of the
// client and user interface: the start-ups, connecting and dropping the connection, the demo
// loop, the per-frame read and write, the connection record and the per-map client state, the
// entity records, the collision and view services, the key destination, the console's edit
// line, the chat line and the menu entry points and state they read.
// Every service is safe to call on a dedicated server or before the client has started.
// The client's own modules keep their other declarations in their headers, which include this one.
//
// Several fields carry a second, older name through an anonymous union; both
// name the same storage. The older names stay until every caller has moved.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/sizebuf.h"

struct cvar;
struct sfx_t;
struct ysocket;
struct Model;
struct BrushLeaf;
struct BrushNode;
struct ClientEntity;
struct ScoreboardEntry;
struct Progset;

// ---------------------------------------------------------------- start-up and shutdown

void CL_Startup();
void View_Startup();
// Registers the camera's variables and "toggleviewmode"; after the view's start-up.
void Chase_Startup();
void Keys_Startup();
// Registers the menu commands (before the 2D drawing exists: pictures are looked up at draw time).
void M_InitMenus();
void StatusBar_Startup();
void Input_Startup();
void Input_Shutdown();
// Turns joystick buttons and hat directions into key events; once per frame.
void Input_PollButtons();

// Client variables the host, the interpreter and the server's map spawning and entity pass read.
extern cvar _cl_name, _cl_color, mod_prydon, mod_showlight, mod_darklit, mod_cityofangels, mod_handicap,
    mod_showbbox, mod_mousehud, r_efflies;

// ---------------------------------------------------------------- connection and demos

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
// What the local server of a one-player game, which sends its player no print or player data,
// hands the client directly: a print, shown and matched against the message triggers as a
// received one is (the matching trigger's alias is queued: the server may be mid-frame), and
// the player's health, which runs the death and respawn events.
void CL_LocalServerPrint(const char* text);
void CL_HealthEvent(int health);

// ---------------------------------------------------------------- client records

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

// One frame's move. The view angles travel from the move state, not from here.
struct UserMove {
    float view_angles[3];
    float forward_speed;
    float side_speed;
    float up_speed;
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

// Model precache names of the last server information (index 1 up).
extern char cl_model_names[256][MAX_PRECACHE_NAME];
extern int cl_model_name_count;  // one more than the last index

// The client's record of an entity number below MAX_CL_ENTITIES (2048); a number out of
// range is a game error (Host_Error), never a crash.
ClientEntity* CL_EntityNum(int num);

// The tink and three ricochets, null until the client has started.
extern sfx_t* cl_sfx_impact[4];

void CL_ClearStaticFX();
// Reads the first block in braces of a map's entity text; null does nothing.
void CL_ParseWorldspawn(const char* text);

// ---------------------------------------------------------------- collision and view

void CL_BuildBoxHull();
// Contents code at a point: -1 empty, -2 solid, lower values liquids.
int CL_ContentsAtPoint(const float point[3]);
// The segment through clipping hull 0 of the world only: the server's world while a
// local server is active, else the client's. Returns the fraction (1 when unobstructed)
// and writes the end point and the plane normal hit; either output may be null.
float Chase_TraceSegment(const float start[3], const float end[3], float impact[3], float normal[3]);
// Roll angle in degrees for a movement velocity seen from the given angles.
float View_RollAngle(const float angles[3], const float velocity[3]);
void CL_LightningParticles(const float start[3], const float end[3]);

// ---------------------------------------------------------------- keys, console editing and menus

// Where key presses go.
enum KeyDest : int {
    key_game = 0,
    key_console = 1,
    key_message = 2,      // chat line
    key_menu = 3,         // classic menu
    key_chatconsole = 4,  // chat line over the console
    key_quickmenu = 5,
};
extern int key_dest;

// The console's edit line with its history: a ring of lines, each starting with the prompt ']'.
constexpr int CON_EDIT_LINES = 32;
constexpr int CON_EDIT_WIDTH = 256;
struct ConsoleEditState {
    char lines[CON_EDIT_LINES][CON_EDIT_WIDTH];
    int edit_line;     // index of the line being edited
    int cursor;        // 1 is just after the prompt character; at most 255
    int insert_mode;   // 0 overwrite, 1 insert
    int history_line;  // index of the history line shown
};
extern ConsoleEditState con_edit;

// The chat line being typed.
struct ChatLineState {
    char text[256];
    int team;  // 0 everybody, 1 team
    int length;
};
extern ChatLineState chat_line;

// Writes one "bind" line per bound key into an open text file.
void Keys_SaveBindings(FILE* f);

void M_QuickMain_f();
void M_QuitMenu_f();
void M_SaveQuickMenu_f();
// The variables "menu_%d" (label) and "xmenu_%d" (command) of a quick-menu line;
// both null when the line has none.
void M_QuickItemCvars(int line, cvar** label, cvar** command);
// An 11-character slider text (static buffer) with the knob at value / (maximum / 10).
const char* M_SliderString(float maximum, float value);

// Extra maps of the game-options menu.
constexpr int M_EXTRA_MAPS = 256;
struct ExtraMapList {
    int count;
    char names[M_EXTRA_MAPS][32];
};
extern ExtraMapList M_ExtraMapList;

enum : int {
    m_none = 0,
    m_main = 1,
    m_singleplayer = 2,
    m_load = 3,
    m_save = 4,
    m_multiplayer = 5,
    m_setup = 6,
    m_net = 7,
    m_options = 8,
    m_controls = 9,
    m_keys = 10,
    m_sound = 11,
    m_video = 12,
    m_misc = 13,
    m_class = 14,
    m_editor = 15,
    m_help = 16,
    m_quit = 17,
    m_serialconfig = 18,
    m_modemconfig = 19,
    m_lanconfig = 20,
    m_gameoptions = 21,
    m_search = 22,
    m_slist = 23,
};
// 0 no menu, 1-23 the menus above; shown and given keys only while key_dest is key_menu.
extern int MenuState;

// Where the menu goes back to when a network connect it started fails: the connect code copies
// the reason and reopens MenuState return_state.
struct MenuConnectReturn {
    int return_on_error;
    int return_state;
    char reason[32];
};
extern MenuConnectReturn m_connect_return;

// ---------------------------------------------------------------- neighbours
// Used by the neighbours on this side of the engine: sound (it reads only the records and
// services above). Also used by the server's program interpreter: the client's console program
// set, which runs on the client's clock, and the client programs' builtin in the builtin table.

// The "conproc.dat" program set.
extern Progset cl_conproc_progs;
// Builtin of the client programs: registers a console command that runs the
// conproc.dat function of the same name.
void PF_AddProgCommand();
