// Edicts: numbers and entity values, allocation with the reuse rules, freeing,
// definition lookups with their one-entry caches, value text, edict dumps and
// the "edict", "edicts" and "edictcount" commands.
// Needs: the server's edict array, the current program set, commands, the console.
#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

// Offsets of fields a program set may or may not define, filled by ED_ResolveOptionalFields. Zero
// means the set lacks the field, so test for it before using an offset.
OptionalFields pr_optional;

namespace {

// Size in 32-bit words. The save flag shares the type word and has to be masked off before
// comparing.
int TypeSize(int type) { return (type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1; }

// One-entry caches, emptied whenever another set becomes current.
struct NameCache {
    // Holds names of up to 63 characters and their terminator. Store leaves longer ones out, so
    // they are searched for afresh each time.
    char key[64];
    // Null is a real answer here: a failed search is remembered too, which is why valid is a
    // separate flag.
    const void* result;
    bool valid;
    bool Lookup(const char* name, const void** out) const {
        if (valid && strcmp(key, name) == 0) {
            *out = result;
            return true;
        }
        return false;
    }
    void Store(const char* name, const void* r) {
        if (strlen(name) >= sizeof key) return;  // too long to remember
        strcpy(key, name);
        result = r;
        valid = true;
    }
};
struct OffsetCache {
    int key;
    const ProgsDef* result;
    bool valid;
};

NameCache field_name_cache, global_name_cache, function_name_cache;
OffsetCache field_ofs_cache, global_ofs_cache;

bool ValidEntityValue(int32_t v) {
    // An entity value is a byte offset from sv.edicts, so it must fall on an edict boundary among
    // those in use. With an edict size of 600 and 10 edicts, 1200 is edict 2, while 1300 and 6000
    // are refused. The size is tested first because the remainder would otherwise divide by zero,
    // and the product is taken in 64 bits so it cannot overflow.
    return pr_edict_size > 0 && v >= 0 && int64_t(v) < int64_t(sv.num_edicts) * pr_edict_size &&
           v % pr_edict_size == 0;
}

const char* DefName(const ProgsDef* d) { return pr_strings + d->s_name; }

}  // namespace

void ED_ClearLookupCaches() {
    // Cached results point into the current set's tables and would outlive them, so this has to
    // run before any lookup in another set.
    field_name_cache.valid = global_name_cache.valid = function_name_cache.valid = false;
    field_ofs_cache.valid = global_ofs_cache.valid = false;
}

edict* EDICT_NUM(int n) {
    // The limit is max_edicts rather than num_edicts because ED_Alloc asks for the slot just past
    // the last one in use before counting it in. Callers that need an edict in use must compare
    // with num_edicts themselves.
    if (n < 0 || n >= MAX_EDICTS || n >= sv.max_edicts || !sv.edicts) Host_Error("EDICT_NUM: bad number %i", n);
    // The edict size is known only at run time, since the program's fields follow the fixed
    // header. Ordinary indexing by sizeof(edict) would land in the wrong place.
    return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(sv.edicts) + int64_t(n) * pr_edict_size);
}

int NUM_FOR_EDICT(const edict* e) {
    int64_t b = reinterpret_cast<const uint8_t*>(e) - reinterpret_cast<const uint8_t*>(sv.edicts);
    int64_t n = pr_edict_size > 0 ? b / pr_edict_size : -1;
    // A negative distance needs its own test, because division rounds toward zero and a pointer
    // just below the array would pass as edict 0. A pointer into the middle of an edict is
    // accepted and gives that edict's number.
    if (!sv.edicts || b < 0 || n >= sv.num_edicts)
        Host_Error("NUM_FOR_EDICT: bad pointer %d/%d", int(n), sv.num_edicts);
    return int(n);
}

edict* PROG_TO_EDICT(int value) {
    // The value comes from the game program, so a bad one is reported as a run-time error with the
    // program's call stack.
    if (!ValidEntityValue(value)) PR_RuntimeError("bad entity value %d", value);
    return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(sv.edicts) + value);
}

// Makes a slot ready for a new entity: every program field and the route data are cleared and the
// edict is marked in use. It does not unlink anything, so a live edict must go through
// SV_DetachEdict first.
void ED_ZeroEdict(edict* e) {
    memset(ED_Fields(e), 0, size_t(pr_edict_fields) * 4);
    // Clearing the fields also changes the world bounds and ground edict, which the interpreter
    // treats as inputs to the pushers' table.
    sv_push_table_stale = true;
    memset(e->route_seen, 0, sizeof e->route_seen);
    memset(e->route_last, 0, sizeof e->route_last);
    memset(e->route_trail, 0, sizeof e->route_trail);
    e->native_effect = 0;
    e->free = 0;
}

// Looks for a slot in order of least harm: one freed long enough ago, a new one at the end, one
// freed very recently, and at last a live edict that can be given up. The result has zeroed fields
// and is not linked into the world.
edict* ED_Alloc() {
    // Edict 0 is the world and the next maxclients belong to the clients, so none of those is
    // handed out.
    const int first = svs.maxclients + 1;
    for (int i = first; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        // Half a second lets clients see the old entity go before its number is reused.
        if (e->free && (e->free_time < 2.0f || sv.time - e->free_time > 0.5)) {
            // A slot freed at time 10.0 becomes available after 10.5, but one freed before time
            // 2.0 can be reused at once.
            ED_ZeroEdict(e);
            return e;
        }
    }
    if (sv.num_edicts < MAX_EDICTS && sv.num_edicts < sv.max_edicts) {
        edict* e = EDICT_NUM(sv.num_edicts);
        sv.num_edicts++;
        ED_ZeroEdict(e);
        return e;
    }
    // Every edict is counted in: take anything that can go.
    for (int i = first; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        // With no room to grow the wait drops to 0.05 seconds, and slots freed before time 32 need
        // no wait at all.
        if (e->free && (e->free_time < 32.0f || sv.time - e->free_time > 0.05)) {
            ED_ZeroEdict(e);
            return e;
        }
    }
    for (int i = first; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (E_WHOLE(e, FLD_effect_bits) & 16) {
            // A live edict is taken over: it must leave the area nodes first, or the
            // world would keep a link to a record that now holds something else.
            SV_DetachEdict(e);
            ED_ZeroEdict(e);
            return e;
        }
    }
    for (int i = first; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        int mk = E_WHOLE(e, FLD_move_kind);
        // The last resort takes the lowest-numbered live edict with one of these four move kinds,
        // unless effect bit 8 protects it.
        if (!(E_WHOLE(e, FLD_effect_bits) & 8) && (mk == 5 || mk == 9 || mk == 10 || mk == 11)) {
            Con_DevWrite("Fly entity removed by engine, MAX_EDICTS error\n");
            // As above, the detach must come before the fields are zeroed.
            SV_DetachEdict(e);
            ED_ZeroEdict(e);
            return e;
        }
    }
    Host_Error("ED_Alloc: no free edicts");
}

// Frees the slot but resets only the fields listed here; the others keep their old values until
// ED_ZeroEdict runs on reuse. Code that scans edicts must therefore test free, or one of the
// fields cleared here.
void ED_Release(edict* e) {
    // Unlinked first, while the edict still has the position it was linked with.
    SV_DetachEdict(e);
    e->free = 1;
    E_INT(e, FLD_model_path) = 0;
    E_FLOAT(e, FLD_damage_mode) = 0;
    E_FLOAT(e, FLD_model_slot) = 0;
    E_FLOAT(e, FLD_colour_map) = 0;
    E_FLOAT(e, FLD_skin_number) = 0;
    E_FLOAT(e, FLD_anim_frame) = 0;
    E_FLOAT(e, FLD_solid_kind) = 0;
    float* v = E_VECTOR(e, FLD_position);
    v[0] = v[1] = v[2] = 0;
    v = E_VECTOR(e, FLD_angles);
    v[0] = v[1] = v[2] = 0;
    E_FLOAT(e, FLD_think_time) = -1;
    // Starts the waiting time that ED_Alloc checks before giving the number to something else.
    e->free_time = float(sv.time);
}

// ---------------------------------------------------------------- lookups

const ProgsDef* ED_FieldDefByName(const char* name) {
    const void* r;
    if (field_name_cache.Lookup(name, &r)) return static_cast<const ProgsDef*>(r);
    const ProgsDef* found = nullptr;
    // A plain scan in table order, so if a name is defined twice the first definition wins.
    for (int i = 0; i < pr_numfielddefs; i++) {
        if (!strcmp(DefName(&pr_fielddefs[i]), name)) {
            found = &pr_fielddefs[i];
            break;
        }
    }
    // Stored even when null, so asking again for a field the set lacks does not repeat the scan.
    field_name_cache.Store(name, found);
    return found;
}

const ProgsDef* ED_GlobalDefByName(const char* name) {
    const void* r;
    if (global_name_cache.Lookup(name, &r)) return static_cast<const ProgsDef*>(r);
    const ProgsDef* found = nullptr;
    for (int i = 0; i < pr_numglobaldefs; i++) {
        if (!strcmp(DefName(&pr_globaldefs[i]), name)) {
            found = &pr_globaldefs[i];
            break;
        }
    }
    global_name_cache.Store(name, found);
    return found;
}

int ED_FieldByteOffset(const char* name) {
    const ProgsDef* d = ED_FieldDefByName(name);
    // The value is a word index into ED_Fields, not a count of bytes. Zero means the field was not
    // found.
    return d ? d->ofs : 0;
}

const ProgsFunction* ED_FunctionByName(const char* name) {
    const void* r;
    if (function_name_cache.Lookup(name, &r)) return static_cast<const ProgsFunction*>(r);
    const ProgsFunction* found = nullptr;
    for (int i = 0; i < pr_numfunctions; i++) {
        if (!strcmp(pr_strings + pr_functions[i].s_name, name)) {
            found = &pr_functions[i];
            break;
        }
    }
    // The pointer leads into pr_functions, so it is good only while this program set is current.
    function_name_cache.Store(name, found);
    return found;
}

const ProgsDef* ED_FieldDefAtOffset(int ofs) {
    if (field_ofs_cache.valid && field_ofs_cache.key == ofs) return field_ofs_cache.result;
    const ProgsDef* found = nullptr;
    for (int i = 0; i < pr_numfielddefs; i++) {
        // Definitions can share an offset, as a vector does with its first component, and the one
        // earliest in the table is returned.
        if (pr_fielddefs[i].ofs == ofs) {
            found = &pr_fielddefs[i];
            break;
        }
    }
    // The key is meaningful only together with valid, because 0 is a possible offset.
    field_ofs_cache = {ofs, found, true};
    return found;
}

const ProgsDef* ED_GlobalDefAtOffset(int ofs) {
    if (global_ofs_cache.valid && global_ofs_cache.key == ofs) return global_ofs_cache.result;
    const ProgsDef* found = nullptr;
    for (int i = 0; i < pr_numglobaldefs; i++) {
        if (pr_globaldefs[i].ofs == ofs) {
            found = &pr_globaldefs[i];
            break;
        }
    }
    global_ofs_cache = {ofs, found, true};
    return found;
}

void ED_ResolveOptionalFields() {
    ED_FieldsForTargets();
    OptionalFields& o = pr_optional;
    // Offsets differ from one program set to the next, so all of these must be looked up again
    // after a set is loaded. A name the set lacks writes 0 over the offset left by the previous
    // one.
    o.button3 = ED_FieldByteOffset("button3");
    o.button4 = ED_FieldByteOffset("button4");
    o.button5 = ED_FieldByteOffset("button5");
    o.button6 = ED_FieldByteOffset("button6");
    o.button7 = ED_FieldByteOffset("button7");
    o.button8 = ED_FieldByteOffset("button8");
    o.ammo_shells1 = ED_FieldByteOffset("ammo_shells1");
    o.ammo_nails1 = ED_FieldByteOffset("ammo_nails1");
    o.ammo_lava_nails = ED_FieldByteOffset("ammo_lava_nails");
    o.ammo_rockets1 = ED_FieldByteOffset("ammo_rockets1");
    o.ammo_multi_rockets = ED_FieldByteOffset("ammo_multi_rockets");
    o.ammo_cells1 = ED_FieldByteOffset("ammo_cells1");
    o.ammo_plasma = ED_FieldByteOffset("ammo_plasma");
    o.nodrawtoclient = ED_FieldByteOffset("nodrawtoclient");
    o.drawonlytoclient = ED_FieldByteOffset("drawonlytoclient");
    o.alpha = ED_FieldByteOffset("alpha");
    o.renderamt = ED_FieldByteOffset("renderamt");
    o.scale = ED_FieldByteOffset("scale");
    o.glow_size = ED_FieldByteOffset("glow_size");
    o.glow_red = ED_FieldByteOffset("glow_red");
    o.glow_green = ED_FieldByteOffset("glow_green");
    o.glow_blue = ED_FieldByteOffset("glow_blue");
    o.autoanimagic = ED_FieldByteOffset("autoanimagic");
    o.autoanimagic_lowframe = ED_FieldByteOffset("autoanimagic_lowframe");
    o.items2 = ED_FieldByteOffset("items2");
    o.gravity = ED_FieldByteOffset("gravity");
    o.targetname = ED_FieldByteOffset("targetname");
}

// ---------------------------------------------------------------- value text

static const char* EntityNumberText(int32_t v, bool display) {
    // The byte offset is divided back into a number: with an edict size of 600, 1200 gives "entity
    // 2" for display and "2" raw. A bad value is shown as such for display but becomes "0" raw,
    // which is the world. The next call overwrites the buffer.
    static char buf[64];
    if (ValidEntityValue(v) || (v == 0 && pr_edict_size > 0))
        snprintf(buf, sizeof buf, display ? "entity %i" : "%i", v / pr_edict_size);
    else
        snprintf(buf, sizeof buf, display ? "bad entity %i" : "0", v);
    return buf;
}

// One routine serves both forms. Display text is padded and marked for reading, while raw text is
// the bare value: 1.5 gives "  1.5" or "1.500000".
static const char* FormatValue(int type, const ProgsWord* val, bool raw) {
    // Shared by both public forms, so a caller must use or copy the result before formatting
    // another value.
    static char line[1024];
    type &= ~DEF_SAVEGLOBAL;
    // This marker is tested ahead of the type, so it reads the same in any non-string value.
    // Strings are left out because there the same number goes through the normal string check.
    if (val->i == PR_SELF_CALL && type != ev_string) return "_SelfCall_";
    switch (type) {
    case ev_void: return "void";
    case ev_string:
        // An invalid string value prints as empty text, and long text is cut to fit the buffer.
        snprintf(line, sizeof line, "%s", PR_IsValidString(val->i) ? PR_GetString(val->i) : "");
        break;
    case ev_float: snprintf(line, sizeof line, raw ? "%f" : "%5.1f", val->f); break;
    case ev_vector:
        snprintf(line, sizeof line, raw ? "%f %f %f" : "'%5.1f %5.1f %5.1f'", val[0].f, val[1].f, val[2].f);
        break;
    case ev_entity: snprintf(line, sizeof line, "%s", EntityNumberText(val->i, !raw)); break;
    case ev_field: {
        // A field value is itself an offset, so it is turned back into a name by lookup. An
        // unknown one gives a note for display and empty text raw.
        const ProgsDef* d = ED_FieldDefAtOffset(val->i);
        if (d) snprintf(line, sizeof line, raw ? "%s" : ".%s", DefName(d));
        else if (raw) line[0] = 0;
        else snprintf(line, sizeof line, ".<no field %i>", val->i);
        break;
    }
    case ev_function:
        // The number is checked against the table before it is used as an index, since any word
        // may be stored in a function variable.
        if (val->i >= 0 && val->i < pr_numfunctions)
            snprintf(line, sizeof line, raw ? "%s" : "%s()", pr_strings + pr_functions[val->i].s_name);
        else if (raw)
            line[0] = 0;
        else
            snprintf(line, sizeof line, "<bad function %i>()", val->i);
        break;
    case ev_pointer:
        if (!raw) return "pointer";
        snprintf(line, sizeof line, "bad type %i", type);
        break;
    default: snprintf(line, sizeof line, "bad type %i", type); break;
    }
    return line;
}

const char* PR_FormatValue(int type, const ProgsWord* val) { return FormatValue(type, val, false); }
const char* PR_FormatValueRaw(int type, const ProgsWord* val) { return FormatValue(type, val, true); }

const char* PR_GlobalDescription(int ofs) {
    // Kept apart from FormatValue's buffer because that text is read while this one is being
    // written.
    static char line[1200];
    const ProgsDef* d = ED_GlobalDefAtOffset(ofs);
    if (!d)
        snprintf(line, sizeof line, "%i(?]", ofs);
    else
        snprintf(line, sizeof line, "%i(%s)%s", ofs, DefName(d), PR_FormatValue(d->type, &pr_globals[ofs]));
    // Pads to 20 columns and adds one space, so operands line up in the statement dump. "12(?]" is
    // 5 characters and gets 15 blanks and the space; longer text gets the space alone.
    size_t n = strlen(line);
    while (n < 20) line[n++] = ' ';
    line[n++] = ' ';
    line[n] = 0;
    return line;
}

const char* PR_GlobalName(int ofs) {
    static char line[1200];
    const ProgsDef* d = ED_GlobalDefAtOffset(ofs);
    if (!d)
        snprintf(line, sizeof line, "%i(?]", ofs);
    else
        snprintf(line, sizeof line, "%i(%s)", ofs, DefName(d));
    size_t n = strlen(line);
    while (n < 20) line[n++] = ' ';
    line[n++] = ' ';
    line[n] = 0;
    return line;
}

// ---------------------------------------------------------------- dumps and commands

// True for the generated component names ("origin_x") that dumps and saves skip.
bool ED_IsComponentName(const char* name) {
    size_t l = strlen(name);
    // Only the underscore before the last character is tested, so any name of that shape counts,
    // whatever its final letter.
    return l >= 2 && name[l - 2] == '_';
}

// True when every word of a field of this type is zero (or the field lies outside the edict).
bool ED_FieldIsZero(edict* e, const ProgsDef* d) {
    int size = TypeSize(d->type);
    // The end of the value is compared, so a vector whose last word would fall outside is left out
    // as well.
    if (d->ofs + size > pr_edict_fields) return true;
    const ProgsWord* v = &ED_Fields(e)[d->ofs];
    // Raw words are compared, not floats, so a stored -0.0 counts as set.
    for (int j = 0; j < size; j++)
        if (v[j].i) return false;
    return true;
}

void ED_Dump(edict* e) {
    if (e->free) {
        Con_Write("FREE\n");
        return;
    }
    // Text is flushed once it reaches 4096 characters. One field adds at most 259 for the name, 1
    // space, 259 for the value and 1 newline, 520 in all, so the buffer has ample room past that
    // mark. Raising the flush point or the cut length means checking this sum again.
    static char buf[8192 + 600];
    int n = snprintf(buf, sizeof buf, "\nEDICT %i:\n", NUM_FOR_EDICT(e));
    // Text over 256 characters is cut there and ends in "...", which bounds what a single name or
    // value can add.
    auto append_cut = [&](const char* text) {
        size_t l = strlen(text);
        if (l > 256) {
            memcpy(buf + n, text, 256);
            n += 256;
            memcpy(buf + n, "...", 3);
            n += 3;
        } else {
            memcpy(buf + n, text, l);
            n += int(l);
        }
        buf[n] = 0;
    };
    for (int i = 1; i < pr_numfielddefs; i++) {
        const ProgsDef* d = &pr_fielddefs[i];
        const char* name = DefName(d);
        if (ED_IsComponentName(name) || ED_FieldIsZero(e, d)) continue;
        int before = n;
        append_cut(name);
        // Names are padded to 14 columns plus one space: "health" gets 8 blanks and then the
        // space. Longer names just push their value to the right.
        for (int l = n - before; l < 14; l++) buf[n++] = ' ';
        buf[n++] = ' ';
        // Copied straight away, because the formatter's buffer is reused for the next field.
        append_cut(PR_FormatValue(d->type, &ED_Fields(e)[d->ofs]));
        buf[n++] = '\n';
        buf[n] = 0;
        if (n >= 4096) {
            Con_Write("%s", buf);
            n = 0;
            buf[0] = 0;
        }
    }
    if (n) Con_Write("%s", buf);
}

void ED_DumpNum(int n) {
    if (n < 0 || n >= sv.num_edicts) {
        Con_Write("Bad edict number\n");
        return;
    }
    ED_Dump(EDICT_NUM(n));
}

void ED_Edict_f() {
    int n = COM_Atoi(Cmd_Arg(1));
    // With no server running there is no edict array, and EDICT_NUM would raise Host_Error.
    // Testing here turns that into a console message.
    if (n < 0 || n >= sv.num_edicts || !sv.edicts) {
        Con_Write("Bad edict number\n");
        return;
    }
    ED_DumpNum(n);
}

void ED_Edicts_f() {
    Con_Write("%i entities\n", sv.num_edicts);
    if (!sv.edicts) return;
    for (int i = 0; i < sv.num_edicts; i++) ED_DumpNum(i);
}

void ED_EdictCount_f() {
    int active = 0, models = 0, solid = 0, step = 0;
    // The array is tested in the loop condition, so without a server the counts all print as zero.
    for (int i = 0; sv.edicts && i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (e->free) continue;
        active++;
        if (E_INT(e, FLD_model_path)) models++;
        if (E_FLOAT(e, FLD_solid_kind) != 0) solid++;
        if (E_FLOAT(e, FLD_move_kind) == 4) step++;
    }
    // This total includes freed slots, so it can be larger than the active count below it.
    Con_Write("num_edicts:%3i\n", sv.num_edicts);
    Con_Write("active    :%3i\n", active);
    Con_Write("view      :%3i\n", models);
    Con_Write("touch     :%3i\n", solid);
    Con_Write("step      :%3i\n", step);
}
