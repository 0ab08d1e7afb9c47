// Entity text: blocks of quoted key and value pairs for map entities and saved
// games. Writing escapes what the reader would otherwise change (backslashes and
// line ends), so a written block reads back to the same values. Every copy out
// of the text is bounded; a damaged text is a game error.
// Needs: the tokenizer, the hunk (level strings), the current program set.
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/zone.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

namespace {

int TypeSize(int type) { return (type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1; }

// Writes a save text inside double quotes. The reader turns "\n" into a line end and a
// backslash with any other character into one backslash, so both are written escaped; a
// double quote cannot be represented in a quoted token and becomes an apostrophe.
void WriteQuoted(FILE* f, const char* text) {
    fputc('"', f);
    for (const char* p = text; *p; p++) {
        if (*p == '\\') fputs("\\\\", f);
        else if (*p == '\n') fputs("\\n", f);
        else if (*p == '"') fputc('\'', f);
        else fputc(*p, f);
    }
    fputc('"', f);
}

void WritePair(FILE* f, const char* name, const char* value) {
    WriteQuoted(f, name);
    fputc(' ', f);
    WriteQuoted(f, value);
    fputc('\n', f);
}

// Bounded copy: at most size - 1 characters and a terminator.
void CopyCut(char* dest, size_t size, const char* src) {
    size_t n = strlen(src);
    if (n > size - 1) n = size - 1;
    memcpy(dest, src, n);
    dest[n] = 0;
}

// The words the engine itself runs by number: an edict's touch, use, think and blocked,
// and the globals' entry functions.
constexpr int kEngineFunctionFields[] = {FLD_touch, FLD_use, FLD_think, FLD_blocked};

bool FunctionValueOk(int32_t v) { return v == 0 || v == PR_SELF_CALL || (v > 0 && v < pr_numfunctions); }

bool Covers(const ProgsDef* key, int word) { return word >= key->ofs && word < key->ofs + TypeSize(key->type); }

// A value of another type stored over a word the engine runs (a program may declare a
// float there) must still name a function, or a later think or entry runs whatever it says.
bool EngineFunctionWordsOk(const ProgsWord* base, const ProgsDef* key, bool globals) {
    auto ok = [&](int w) { return !Covers(key, w) || FunctionValueOk(base[w].i); };
    if (globals) {
        for (int w = PG_entry_frame_start; w <= PG_entry_change_parms; w++)
            if (!ok(w)) return false;
    } else {
        for (int w : kEngineFunctionFields)
            if (!ok(w)) return false;
    }
    return true;
}

}  // namespace

bool ED_CoversEngineFunction(const ProgsDef* key, bool globals) {
    if ((key->type & ~DEF_SAVEGLOBAL) == ev_function) return false;
    if (globals) {
        for (int w = PG_entry_frame_start; w <= PG_entry_change_parms; w++)
            if (Covers(key, w)) return true;
    } else {
        for (int w : kEngineFunctionFields)
            if (Covers(key, w)) return true;
    }
    return false;
}

void ED_Write(FILE* f, edict* e) {
    fputs("{\n", f);
    if (e->free) {
        fputs("}\n", f);
        return;
    }
    for (int i = 1; i < pr_numfielddefs; i++) {
        const ProgsDef* d = &pr_fielddefs[i];
        const char* name = pr_strings + d->s_name;
        if (ED_IsComponentName(name) || ED_FieldIsZero(e, d)) continue;
        WritePair(f, name, PR_FormatValueRaw(d->type, &ED_Fields(e)[d->ofs]));
    }
    fputs("}\n", f);
}

void ED_SaveGlobals(FILE* f) {
    fputs("{\n", f);
    for (int i = 0; i < pr_numglobaldefs; i++) {
        const ProgsDef* d = &pr_globaldefs[i];
        if (!(d->type & DEF_SAVEGLOBAL)) continue;
        int type = d->type & ~DEF_SAVEGLOBAL;
        if (type != ev_string && type != ev_float && type != ev_entity) continue;
        WritePair(f, pr_strings + d->s_name, PR_FormatValueRaw(type, &pr_globals[d->ofs]));
    }
    fputs("}\n", f);
}

int ED_AllocString(const char* text) {
    size_t l = strlen(text) + 1;
    char* copy = static_cast<char*>(Hunk_AllocName(int(l), "string"));
    char* out = copy;
    for (const char* p = text; *p; p++) {
        if (*p == '\\' && p[1]) {
            p++;
            *out++ = (*p == 'n') ? '\n' : '\\';
        } else {
            *out++ = *p;  // a trailing backslash stays as it is
        }
    }
    *out = 0;
    return PR_SetEngineString(copy);
}

bool ED_ParseKeyValue(ProgsWord* base, const ProgsDef* key, const char* s) {
    ProgsWord* d = base + key->ofs;
    switch (key->type & ~DEF_SAVEGLOBAL) {
    case ev_string: d->i = ED_AllocString(s); break;
    case ev_float: d->f = COM_DecimalFloat(s); break;
    case ev_vector: {
        char text[128];
        CopyCut(text, sizeof text, s);
        char* v = text;
        for (int i = 0; i < 3; i++) {
            char* w = v;
            while (*v && *v != ' ') v++;
            bool more = *v != 0;
            *v = 0;
            d[i].f = COM_DecimalFloat(w);
            if (more) v++;
        }
        break;
    }
    case ev_entity: d->i = EDICT_TO_PROG(EDICT_NUM(COM_DecimalInt(s))); break;
    case ev_field: {
        const ProgsDef* def = ED_FieldDefByName(s);
        if (!def) {
            Con_Write("Can't find field %s\n", s);
            return false;
        }
        d->i = def->ofs;
        break;
    }
    case ev_function: {
        const ProgsFunction* func = ED_FunctionByName(s);
        if (!func) {
            Con_Write("Can't find function %s\n", s);
            return false;
        }
        d->i = int32_t(func - pr_functions);
        break;
    }
    default: break;
    }
    return true;
}

const char* ED_ParseGlobals(const char* data) {
    char keyname[68];
    for (;;) {
        data = COM_NextToken(data);
        if (COM_TokenBuffer[0] == '}' && COM_TokenBuffer[1] == 0) break;
        if (!data) Host_Error("ED_ParseEntity: EOF without closing brace");
        CopyCut(keyname, sizeof keyname, COM_TokenBuffer);

        data = COM_NextToken(data);
        if (!data) Host_Error("ED_ParseEntity: EOF without closing brace");
        if (COM_TokenBuffer[0] == '}' && COM_TokenBuffer[1] == 0)
            Host_Error("ED_ParseEntity: closing brace without data");

        const ProgsDef* key = ED_GlobalDefByName(keyname);
        if (!key) {
            Con_Write("'%s' is not a global\n", keyname);
            continue;
        }
        if (key->ofs + TypeSize(key->type) > pr_numglobals || !ED_ParseKeyValue(pr_globals, key, COM_TokenBuffer))
            Host_Error("ED_ParseGlobals: parse error");
        if (!EngineFunctionWordsOk(pr_globals, key, true)) {
            Con_Write("'%s' sets an entry function to no function\n", keyname);
            Host_Error("ED_ParseGlobals: parse error");
        }
    }
    return data;
}

const char* ED_ParseEdictReset(const char* data, edict* ent) {
    bool init = false;
    bool seen_classname = false;
    if (ent != sv.edicts) memset(ED_Fields(ent), 0, size_t(pr_edict_fields) * 4);
    sv_push_table_stale = true;

    char keyname[256];
    for (;;) {
        data = COM_NextToken(data);
        if (COM_TokenBuffer[0] == '}' && COM_TokenBuffer[1] == 0) break;
        if (!data) Host_Error("ED_ParseEntity: EOF without closing brace");

        bool anglehack = false;
        if (!strcmp(COM_TokenBuffer, "angle")) {
            strcpy(keyname, "angles");
            anglehack = true;
        } else if (!strcmp(COM_TokenBuffer, "light")) {
            strcpy(keyname, "light_lev");
        } else {
            CopyCut(keyname, sizeof keyname, COM_TokenBuffer);
        }
        for (size_t n = strlen(keyname); n > 0 && keyname[n - 1] == ' '; n--) keyname[n - 1] = 0;

        data = COM_NextToken(data);
        if (!data) Host_Error("ED_ParseEntity: EOF without closing brace");
        if (COM_TokenBuffer[0] == '}' && COM_TokenBuffer[1] == 0)
            Host_Error("ED_ParseEntity: closing brace without data");
        init = true;

        if (keyname[0] == '_') continue;
        if (!strcmp(keyname, "classname")) {
            if (seen_classname) {
                Con_Write("Double classname!\n");
                continue;
            }
            seen_classname = true;
        }
        const ProgsDef* key = ED_FieldDefByName(keyname);
        if (!key || key->ofs + TypeSize(key->type) > pr_edict_fields) {
            Con_DevWrite("'%s' is not a field\n", keyname);
            continue;
        }

        if (!strcmp(COM_TokenBuffer, "_SelfCall_") && (key->type & ~DEF_SAVEGLOBAL) != ev_string) {
            // A string field keeps the text: the native-behaviour value names no string.
            E_INT(ent, key->ofs) = PR_SELF_CALL;
            continue;
        }
        char value[kTokenSize];
        if (anglehack) {
            char yaw[32];
            CopyCut(yaw, sizeof yaw, COM_TokenBuffer);
            snprintf(value, sizeof value, "0 %s 0", yaw);
        } else {
            CopyCut(value, sizeof value, COM_TokenBuffer);
        }
        if (!ED_ParseKeyValue(ED_Fields(ent), key, value)) Host_Error("ED_ParseEdict: parse error");
        if (!EngineFunctionWordsOk(ED_Fields(ent), key, false)) {
            Con_Write("'%s' sets a function field to no function\n", keyname);
            Host_Error("ED_ParseEdict: parse error");
        }
    }
    if (!init) ent->free = 1;
    return data;
}
