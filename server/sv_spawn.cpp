// Map entity spawning. The first block of the entity text fills the world
// edict, every later one a fresh edict; skill and deathmatch flags drop blocks;
// a block runs the game program's spawn function of its classname, else one of
// the engine's native classnames applies, else the "clogic.dat" set's function
// of that name, else the edict is freed.
// Needs: the entity text reader, edicts, the interpreter, cross-set calls, the
// precache builtins, the signon buffer, console variables, random numbers.
#include "server/sv_spawn.h"

#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "host/services.h"
#include "models/model.h"
#include "server/edict.h"
#include "server/pr_builtins.h"
#include "server/pr_call.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_msg.h"
#include "server/sv_send.h"

// Turns a map's entity text into edicts in one pass. ED_LoadFromFile parses each block into an
// edict, drops it if Inhibited says so, then tries spawn routes in a fixed order until one takes
// it: the game program's function, SpawnNative, and last SpawnFromLogicSet, which releases the
// edict if it fails too. Static entities and sounds end up in the signon buffer rather than as
// live edicts. The routes share the interpreter's globals, so the level time and the acting edict
// must be set before a spawn function runs.
int sv_current_skill;

namespace {

// With 512 + 2048 = 2560 in the spawn bits, a block is dropped on skill 1 and in deathmatch, but
// kept on skills 0 and 2.
constexpr int kSpawnNotSkill0 = 256;
constexpr int kSpawnNotSkill1 = 512;
constexpr int kSpawnNotSkill2 = 1024;
constexpr int kSpawnNotDeathmatch = 2048;

// String fields hold an interpreter string number, not a pointer, so the text has to be fetched
// through PR_GetString.
const char* FieldText(edict* ent, int field) { return PR_GetString(E_INT(ent, field)); }

bool Named(const char* classname, const char* name) { return !strcmp(classname, name); }

int FunctionIndex(const ProgsFunction* f) { return int(f - pr_functions); }

// The spawn function finds its edict through the acting-edict global, so that is set before the
// interpreter starts.
void RunSpawn(edict* ent, const ProgsFunction* f) {
    G_INT(PG_acting_edict) = EDICT_TO_PROG(ent);
    PR_ExecuteProgram(FunctionIndex(f));
}

// The last resort: a function of the same name in "clogic.dat" keeps the edict.
void SpawnFromLogicSet(edict* ent, const char* classname) {
    char name[128];
    snprintf(name, sizeof name, "%s", classname);
    // This set has its own globals, so the acting edict and time stored for the main program don't
    // reach it and are set again here.
    if (pr_clogic_set.loaded && pr_clogic_set.globals) {
        pr_clogic_set.globals[PG_acting_edict].i = EDICT_TO_PROG(ent);
        pr_clogic_set.globals[PG_level_time].f = float(sv.time);
    }
    // A nonzero result means the set ran a function of that name and the edict now belongs to it;
    // anything else falls through to the release.
    if (PR_CallProgsFunction(name, &pr_clogic_set)) return;
    if (developer.value != 0 || temp1.value == 666) {
        Con_Write("No spawn function for:\n");
        ED_Dump(ent);
    }
    ED_Release(ent);
}

// Spawn functions chosen by the engine run with skin 0 and without health scaling.
void SpawnAs(edict* ent, const char* function, const char* classname) {
    // If the engine's chosen function is missing, the logic set is searched for the map's own
    // classname, so "hostage_entity" is tried there rather than "monster_army".
    const ProgsFunction* f = ED_FunctionByName(function);
    if (!f) {
        SpawnFromLogicSet(ent, classname);
        return;
    }
    E_FLOAT(ent, FLD_skin_number) = 0;
    RunSpawn(ent, f);
}

// Index 0, an index out of range or an empty model slot gives a zero-sized box instead of reading
// a bad entry.
void BoxFromModel(edict* ent, int index) {
    static const float zero[3] = {0, 0, 0};
    Model* m = index > 0 && index < MAX_MODELS ? sv.models[index] : nullptr;
    if (m) PF_ApplyBox(ent, m->mins, m->maxs);
    else PF_ApplyBox(ent, zero, zero);
}

// One row of settings that MakeNativeObject applies to an edict. The value -1 leaves a field as
// the map set it, because 0 is a real value for the kinds and the object type.
struct NativeObject {
    const char* classname;
    int move_kind;   // -1: unchanged
    int solid_kind;  // -1: unchanged
    bool hidden;
    bool precache_own;       // precache model_path first
    const char* extra_model; // precached first (and for the laser its index is the model)
    int think_delay;         // seconds, 0 for none
    bool self_touch, self_think;
    int object_type;         // -1: none
    int native_effect;       // 0: none
};

// Searched from the top for an exact classname. The func_rotate row, for example, sets move kind
// 7, solid kind 4 and object type 3, hides the model, hooks both touch and think, and first thinks
// 3 seconds after the current level time.
const NativeObject kNativeObjects[] = {
    {"func_ladder", 7, 1, true, false, nullptr, 0, true, false, 0, 0},
    {"func_healer", 7, 1, true, false, nullptr, 0, true, false, 1, 0},
    {"func_ammo", 7, 1, true, false, nullptr, 0, true, false, 2, 0},
    {"func_rotate", 7, 4, true, false, nullptr, 3, true, true, 3, 0},
    {"func_forcefield", 7, 1, true, false, nullptr, 0, true, false, 4, 0},
    {"func_pushable", 10, 3, false, false, nullptr, 0, true, false, 5, 0},
    {"func_weakwall", 7, 4, false, false, "progs/fx_glare.mdl", 0, true, false, 6, 0},
    {"func_floormirror", 0, 1, true, false, nullptr, 0, true, false, 7, 0},
    {"func_floor", 0, 1, true, false, nullptr, 0, true, false, 8, 0},
    {"decor_lasertoplayer", -1, -1, false, false, "progs/fx_laserbeam.mdl", 3, false, true, 9, 0},
    {"misc_fan", 0, 2, false, true, nullptr, 3, false, true, 11, 0},
    {"misc_spark", -1, -1, false, false, "progs/fx_glare.mdl", 3, false, true, 12, 0},
    {"func_conveyor", 0, 1, true, false, nullptr, 0, true, false, 14, 0},
    {"func_vehicle1", 7, 4, false, false, nullptr, 0, true, false, 15, 55},
    {"decor_zumacar", 10, 2, false, true, nullptr, 0, true, false, 17, 0},
    {"traffic_gen1", 5, 2, false, true, nullptr, 3, false, true, 18, 0},
    {"func_floathing", 7, 4, false, false, nullptr, 0, false, false, -1, 55},
    {"func_glass", 7, 4, false, false, nullptr, 0, false, false, -1, 56},
    {"func_ice", 7, 4, false, false, nullptr, 0, false, false, -1, 57},
    {"func_waterwall", 7, 4, false, false, nullptr, 0, false, false, -1, 58},
};

void MakeNativeObject(edict* ent, const NativeObject& o) {
    if (o.move_kind >= 0) E_FLOAT(ent, FLD_move_kind) = float(o.move_kind);
    if (o.solid_kind >= 0) E_FLOAT(ent, FLD_solid_kind) = float(o.solid_kind);
    const char* path = FieldText(ent, FLD_model_path);
    // Precaching has to come before the SV_ModelIndex lookups below, since a name not in the list
    // is a game error there.
    if (o.precache_own && path[0]) ED_PrecacheModel(path);

    if (Named(o.classname, "decor_lasertoplayer")) {
        ED_PrecacheModel(o.extra_model);
        E_FLOAT(ent, FLD_model_slot) = float(SV_ModelIndex(PF_FireModelName(o.extra_model)));
    } else if (Named(o.classname, "misc_spark")) {
        // The extra model goes out as a separate static entity, while the edict itself stays and
        // takes the model named in the map.
        ED_StaticModel(ent, o.extra_model);
        E_FLOAT(ent, FLD_model_slot) = float(SV_ModelIndex(path));
    } else {
        if (o.extra_model) ED_PrecacheModel(o.extra_model);
        // For rows without precache_own the path must already be in the precache list. An empty
        // path gives index 0 and so a zero box.
        int index = SV_ModelIndex(path);
        E_FLOAT(ent, FLD_model_slot) = float(index);
        BoxFromModel(ent, index);
    }
    // Cleared only after the box was taken from the model: the object is not drawn but keeps the
    // model's extents for touching.
    if (o.hidden) E_FLOAT(ent, FLD_model_slot) = 0;
    if (Named(o.classname, "func_vehicle1")) Vec_Copy(E_VECTOR(ent, FLD_position), E_VECTOR(ent, FLD_move_dir));
    // PR_SELF_CALL stands in the touch and think fields where a program function's number would
    // otherwise be.
    if (o.self_touch) E_INT(ent, FLD_touch) = PR_SELF_CALL;
    if (o.self_think) E_INT(ent, FLD_think) = PR_SELF_CALL;
    if (o.object_type >= 0) E_FLOAT(ent, FLD_weapon_kind) = float(o.object_type);
    // Relative to the time ED_LoadFromFile stored: at level time 1 a delay of 3 gives a think time
    // of 4.
    if (o.think_delay) E_FLOAT(ent, FLD_think_time) = G_FLOAT(PG_level_time) + float(o.think_delay);
    if (o.native_effect) ent->native_effect = o.native_effect;
}

// Native classnames without a spawn function of the game. Returns false when none applies.
bool SpawnNative(edict* ent, const char* classname) {
    // Static entities and sounds: written into the signon buffer, the edict goes.
    const char* static_model = nullptr;
    bool alpha = false;
    if (Named(classname, "misc_model") || Named(classname, "static_brush") || Named(classname, "func_water"))
        static_model = FieldText(ent, FLD_model_path);
    else if (Named(classname, "misc_staticsmoke")) static_model = "progs/fx_fm.mdl";
    else if (Named(classname, "item_mdl")) static_model = FieldText(ent, FLD_message_text);
    else if (Named(classname, "light_environment")) static_model = "progs/fx_lux.mdl";
    else if (Named(classname, "env_glow")) static_model = "progs/fx_glow.mdl";
    else if (Named(classname, "light_glare")) static_model = "progs/fx_glare.mdl";
    else if (Named(classname, "func_illusionary") || Named(classname, "func_wall")) {
        static_model = FieldText(ent, FLD_model_path);
        alpha = true;
    }
    // Null means that no static classname matched. An empty path still counts as a match, so the
    // edict is released and the search ends.
    if (static_model) {
        // An entity that names no model has nothing to show.
        if (static_model[0]) {
            if (alpha) ED_StaticModelAlpha(ent, static_model);
            else ED_StaticModel(ent, static_model);
        }
        ED_Release(ent);
        return true;
    }
    if (Named(classname, "play_ambient")) {
        const char* noise = FieldText(ent, FLD_noise_path);
        if (noise[0]) {
            // ED_StaticSound only looks the sample up, so it must be precached first. Volume 1 and
            // attenuation 3 are sent as 255 and 192.
            ED_PrecacheSound(noise);
            ED_StaticSound(E_VECTOR(ent, FLD_position), noise, 1, 3);
        }
        ED_Release(ent);
        return true;
    }

    // Classnames that stand for another spawn function.
    if (Named(classname, "hostage_entity")) {
        // The lowest random bit picks one of the two functions.
        SpawnAs(ent, (Random_Int() & 1) ? "monster_army" : "monster_enforcer", classname);
        return true;
    }
    if (Named(classname, "env_sound")) {
        SpawnAs(ent, "light_fluoro", classname);
        return true;
    }
    if (Named(classname, "light_drama")) {
        ED_PrecacheModel("progs/fx_glare.mdl");
        const ProgsFunction* f = ED_FunctionByName("misc_teleporttrain");
        if (!f) {
            ED_StaticModel(ent, "progs/fx_glare.mdl");
            ED_Release(ent);
            return true;
        }
        E_FLOAT(ent, FLD_skin_number) = 0;
        RunSpawn(ent, f);
        // Set after the spawn function so that this model replaces whatever the function chose,
        // and skipped if the function freed its edict. The precache above makes the lookup
        // succeed.
        if (!ent->free) E_FLOAT(ent, FLD_model_slot) = float(SV_ModelIndex(PF_FireModelName("progs/fx_glare.mdl")));
        return true;
    }

    for (const NativeObject& o : kNativeObjects) {
        if (Named(classname, o.classname)) {
            MakeNativeObject(ent, o);
            return true;
        }
    }
    return false;
}

// Markers are extra static entities; the edict goes on to spawn normally. Lights are marked when
// either variable is nonzero, path corners only when mod_showlight is exactly 2.
void WriteMarker(edict* ent, const char* classname) {
    float showlight = mod_showlight.value;
    if ((showlight != 0 || mod_darklit.value != 0) && Named(classname, "light"))
        ED_StaticModel(ent, "progs/fx_lux.mdl");
    if (showlight == 2 && Named(classname, "path_corner")) ED_StaticModel(ent, "progs/fx_sparkshower.mdl");
}

// Unlike WriteMarker, this depends on no console variable.
void WriteSecondMarker(edict* ent, const char* classname) {
    if (Named(classname, "light_fluoro")) ED_StaticModel(ent, "progs/fx_lux.mdl");
    else if (Named(classname, "light_fluorospark")) ED_StaticModel(ent, "progs/fx_xlux.mdl");
    else if (Named(classname, "info_intermission")) ED_StaticModel(ent, "progs/fx_infocam.mdl");
}

// Replaces the function found for "light" while the classname stays "light". If the substitute
// doesn't exist the result is null, and the edict goes through the native and logic-set routes as
// a light.
const ProgsFunction* LightSwap(const ProgsFunction* f, const char* classname) {
    if (mod_cityofangels.value == 0 || !Named(classname, "light")) return f;
    int n = TruncToInt(mod_cityofangels.value);
    // Scales a random number to a case: 16000 gives 16000 * 7 / 32767 + 1 = 4.4, cut to 4,
    // monster_hell_knight.
    if (n == 666) n = int(Random_Int() * 7.0 / 32767 + 1);
    const char* name;
    switch (n) {
    case 1: name = "monster_wizard"; break;
    case 2: name = "monster_demon1"; break;
    case 3: name = "monster_army"; break;
    case 4: name = "monster_hell_knight"; break;
    case 5: name = "monster_enforcer"; break;
    case 6: name = "monster_shambler"; break;
    case 7: name = "monster_dog"; break;
    case 8: name = temp1.string ? temp1.string : ""; break;
    default: name = "monster_wizard"; break;
    }
    return ED_FunctionByName(name);
}

// A game value as a whole number for a message byte; NaN and values beyond an int give 0.
int WholeNumber(float f) {
    // Written as a negated range test because every comparison with NaN is false, so NaN lands
    // here too. Converting such values to int would be undefined.
    if (!(f > -2147483520.0f && f < 2147483520.0f)) return 0;
    return int(f);
}

// In deathmatch only the deathmatch bit counts and the skill bits are ignored. Skills below 0
// count as 0, and all above 1 share the skill 2 bit.
bool Inhibited(edict* ent) {
    int bits = E_WHOLE(ent, FLD_spawn_bits);
    if (deathmatch.value != 0) return (bits & kSpawnNotDeathmatch) != 0;
    if (sv_current_skill <= 0) return (bits & kSpawnNotSkill0) != 0;
    if (sv_current_skill == 1) return (bits & kSpawnNotSkill1) != 0;
    return (bits & kSpawnNotSkill2) != 0;
}

}  // namespace

void ED_PrecacheModel(const char* name) {
    // The builtin takes its argument from the interpreter's first parameter word, as if a program
    // had called it, so whatever that word held is overwritten.
    G_INT(PR_ParmWord(0)) = PR_SetEngineString(name);
    PF_precache_model();
}

void ED_PrecacheSound(const char* name) {
    G_INT(PR_ParmWord(0)) = PR_SetEngineString(name);
    PF_precache_sound();
}

void ED_StaticSound(const float org[3], const char* sample, float volume, float attenuation) {
    int index = 0;
    // A separate flag is needed because index 0 is a valid match in this search.
    bool found = false;
    for (int i = 0; i < MAX_SOUNDS && sv.sound_precache[i]; i++)
        if (!strcmp(sv.sound_precache[i], sample)) {
            index = i;
            found = true;
            break;
        }
    if (!found) {
        Con_Write("no precache: %s\n", sample);
        return;
    }
    // A level whose statics fill the signon buffer keeps the ones that fit.
    if (!SVC_SpawnStaticSound(&sv.signon, org, index, WholeNumber(volume * 255), WholeNumber(attenuation * 64)))
        Con_Write("ED_StaticSound: signon buffer full, %s dropped\n", sample);
}

void ED_WriteStaticEntity(edict* ent, int opcode, int model_index) {
    MsgBaseline b{};
    b.modelindex = model_index;
    b.frame = WholeNumber(E_FLOAT(ent, FLD_anim_frame));
    b.colormap = WholeNumber(E_FLOAT(ent, FLD_colour_map));
    b.skin = WholeNumber(E_FLOAT(ent, FLD_skin_number));
    for (int i = 0; i < 3; i++) {
        b.origin[i] = E_VECTOR(ent, FLD_position)[i];
        b.angles[i] = E_VECTOR(ent, FLD_angles)[i];
    }
    bool written;
    if (opcode == svc_spawnstaticalpha) {
        // A program without an alpha field has offset 0 here and the entity is sent opaque. With
        // the field, 0.5 becomes 127.5 and is cut to 127.
        int alpha = 255;
        if (pr_optional.alpha) alpha = WholeNumber(E_FLOAT(ent, pr_optional.alpha) * 255);
        written = SVC_SpawnStaticAlpha(&sv.signon, b, alpha);
    } else {
        written = SVC_SpawnStatic(&sv.signon, b);
    }
    if (!written) Con_Write("ED_WriteStaticEntity: signon buffer full, static entity dropped\n");
}

void ED_StaticModel(edict* ent, const char* model) {
    // The order matters: the index lookup fails with a game error if the model was not precached.
    ED_PrecacheModel(model);
    ED_WriteStaticEntity(ent, svc_spawnstatic, SV_ModelIndex(PF_FireModelName(model)));
}

void ED_StaticModelAlpha(edict* ent, const char* model) {
    ED_PrecacheModel(model);
    ED_WriteStaticEntity(ent, svc_spawnstaticalpha, SV_ModelIndex(PF_FireModelName(model)));
}

void ED_LoadFromFile(const char* data) {
    edict* ent = nullptr;
    int inhibit = 0;
    // Stored before the first block because spawn functions and the native think times read it.
    G_FLOAT(PG_level_time) = float(sv.time);

    for (;;) {
        data = COM_NextToken(data);
        if (!data) break;
        // The entity text comes from a map file: a damaged one ends the level, not the process.
        if (strcmp(COM_TokenBuffer, "{")) Host_Error("ED_LoadFromFile: found %s when expecting {", COM_TokenBuffer);
        // ent is null only for the first block, which therefore fills edict 0, the world. It stays
        // non-null after a release, so later blocks always allocate.
        ent = ent ? ED_Alloc() : EDICT_NUM(0);
        data = ED_ParseEdictReset(data, ent);

        if (Inhibited(ent)) {
            ED_Release(ent);
            inhibit++;
            continue;
        }
        if (!E_INT(ent, FLD_classname) || !FieldText(ent, FLD_classname)[0]) {
            Con_DevWrite("No classname for:\n");
            ED_Dump(ent);
            ED_Release(ent);
            continue;
        }
        char classname[128];
        // The copy holds at most 127 characters; a longer classname is cut and looked up in its
        // cut form.
        snprintf(classname, sizeof classname, "%s", FieldText(ent, FLD_classname));

        const ProgsFunction* f = ED_FunctionByName(classname);
        // Both marker calls come before any spawn route, while the edict still has the map's
        // values and has not been released.
        WriteMarker(ent, classname);
        f = LightSwap(f, classname);
        WriteSecondMarker(ent, classname);

        if (f) {
            RunSpawn(ent, f);
            // Bit 2 is set in solid kinds 2 and 3 but not in 1 or 4. With a handicap of 0.5, 100
            // hit points become 50. A spawn function may have freed its edict, hence the test.
            if (mod_handicap.value != 0 && !ent->free && (E_WHOLE(ent, FLD_solid_kind) & 2))
                E_FLOAT(ent, FLD_hit_points) *= mod_handicap.value;
            continue;
        }
        if (SpawnNative(ent, classname)) continue;
        SpawnFromLogicSet(ent, classname);
    }
    Con_DevWrite("%i entities inhibited\n", inhibit);
}
