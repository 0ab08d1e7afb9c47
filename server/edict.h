// Edicts: the server's world objects (an engine header followed by the game
// program's fields), the fixed system-field words, allocation and freeing with
// their reuse rules, definition lookups by name and offset, value text, and the
// "edict", "edicts" and "edictcount" commands. Entity text is ed_text.cpp.
// Needs: the server state (edict array), the current program set, the console.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "core/common.h"
#include "server/progs.h"
#include "server/server.h"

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
struct edict {
    int32_t free;
    LinkNode area_link;
    int32_t leaf_count;
    int16_t leaf_numbers[MAX_ENT_LEAFS];
    EdictBaseline baseline;
    float free_time;
    float route_seen[3];
    float route_last[3];
    float route_trail[3];
    int32_t route_flags;
    int32_t native_effect;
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

// Optional fields found by name in "progs.dat" (0: the program has none).
struct OptionalFields {
    int button3, button4, button5, button6, button7, button8;
    int ammo_shells1, ammo_nails1, ammo_lava_nails, ammo_rockets1, ammo_multi_rockets,
        ammo_cells1, ammo_plasma;
    int nodrawtoclient, drawonlytoclient;
    int alpha;
    int renderamt, scale, glow_size, glow_red, glow_green, glow_blue;
    int autoanimagic, autoanimagic_lowframe;
    int items2;
    int gravity;
    int targetname;
};
extern OptionalFields pr_optional;

inline ProgsWord* ED_Fields(edict* e) { return reinterpret_cast<ProgsWord*>(e + 1); }
inline float& E_FLOAT(edict* e, int w) { return ED_Fields(e)[w].f; }
inline int32_t& E_INT(edict* e, int w) { return ED_Fields(e)[w].i; }
inline float* E_VECTOR(edict* e, int w) { return &ED_Fields(e)[w].f; }
// A float field that holds a whole number (a kind, flag bits, a slot, a count), truncated.
// Programs, maps and saves can store any float there: one that no int holds reads as
// INT32_MIN, which names no kind and sets none of the low bits.
inline int E_WHOLE(edict* e, int w) {
    float f = E_FLOAT(e, w);
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return int(f);
}

// Number <-> edict. EDICT_NUM refuses numbers outside the array (a game error:
// the number may come from a file); NUM_FOR_EDICT refuses edicts not counted in.
edict* EDICT_NUM(int n);
int NUM_FOR_EDICT(const edict* e);
inline edict* NEXT_EDICT(edict* e) {
    return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(e) + pr_edict_size);
}
// Entity values: byte offsets into the edict array.
inline int EDICT_TO_PROG(const edict* e) {
    return int(reinterpret_cast<const uint8_t*>(e) - reinterpret_cast<const uint8_t*>(sv.edicts));
}
// Checked: a value that names no counted-in edict is a run-time error.
edict* PROG_TO_EDICT(int value);

edict* ED_Alloc();
void ED_Release(edict* e);
void ED_ZeroEdict(edict* e);

const ProgsDef* ED_FieldDefByName(const char* name);
const ProgsDef* ED_GlobalDefByName(const char* name);
int ED_FieldByteOffset(const char* name);
const ProgsFunction* ED_FunctionByName(const char* name);
const ProgsDef* ED_FieldDefAtOffset(int ofs);
const ProgsDef* ED_GlobalDefAtOffset(int ofs);
void ED_ResolveOptionalFields();
// Empties the one-entry lookup caches (a set was loaded or became current).
void ED_ClearLookupCaches();

const char* PR_FormatValue(int type, const ProgsWord* val);
const char* PR_FormatValueRaw(int type, const ProgsWord* val);
// "%i(name)value" / "%i(name)" padded, for the statement dump.
const char* PR_GlobalDescription(int ofs);
const char* PR_GlobalName(int ofs);

// Dumps and saves skip generated component names ("origin_x") and all-zero fields.
bool ED_IsComponentName(const char* name);
bool ED_FieldIsZero(edict* e, const ProgsDef* d);

void ED_Dump(edict* e);
void ED_DumpNum(int n);
void ED_Edict_f();
void ED_Edicts_f();
void ED_EdictCount_f();

// Entity text.
void ED_Write(FILE* f, edict* e);
void ED_SaveGlobals(FILE* f);
const char* ED_ParseGlobals(const char* data);
const char* ED_ParseEdictReset(const char* data, edict* e);
bool ED_ParseKeyValue(ProgsWord* base, const ProgsDef* key, const char* s);
int ED_AllocString(const char* text);
// True when a definition that is not of function type lies over a word the engine runs
// by number (an edict's touch, use, think or blocked; with `globals` the entry functions).
// The readers refuse what such a value would leave there unless it names a function.
bool ED_CoversEngineFunction(const ProgsDef* key, bool globals);

extern int pr_field_chat_time;
extern int pr_field_target[5];  // target1 .. target5
// Minimal extension fields ("chat_time", "target1".."target5") resolved before the optional ones.
void ED_FieldsForTargets();
// World links.
void SV_RelinkEdict(edict* e, int touch_triggers);
void SV_DetachEdict(edict* e);
