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
#include "server/services.h"

// EdictBaseline, the edict record and its system field words are in the
// services header.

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

// ED_Fields, E_FLOAT, E_INT and E_VECTOR are in the services header.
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
