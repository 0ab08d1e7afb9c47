// Console variables.
// One list, newest first, of static records registered by the modules and zone records created by
// scripts. Texts are zone copies owned by the variable. Names compare exactly everywhere here.
// Needs core/zone.h, core/common.h (number readers), core/cmd.h (the current line), the console,
// and the server's announcement of a changed server variable (cvar_hooks).
#include "core/cvar.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"

cvar* cvar_vars = nullptr;
CvarHooks cvar_hooks;

namespace {

// Registered records as they stood in their static definitions, so that a fresh pool
// (Cvar_ForgetAll) can give them back their defaults.
std::vector<std::pair<cvar*, cvar>>& RegisteredDefaults() {
    static std::vector<std::pair<cvar*, cvar>> defaults;
    return defaults;
}

// Never 0, which marks a record whose hash is not known.
unsigned NameHash(const char* name) {
    unsigned h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) h = (h ^ *p) * 16777619u;
    return h | 1u;
}

bool InfoSafe(const char* text) {
    for (const char* p = text; *p; p++)
        if (*p == '\\' || *p == '"' || *p == ';') return false;
    return true;
}

// Replaces the variable's text by a zone copy, reusing the block when the length is unchanged.
void ReplaceText(cvar* var, const char* text) {
    size_t len = std::strlen(text);
    if (var->string && std::strlen(var->string) == len) {
        std::memcpy(const_cast<char*>(var->string), text, len + 1);
        return;
    }
    if (var->string) Z_Free(const_cast<char*>(var->string));
    var->string = Z_StrDup(text);
}

// Remote text may change every variable but those marked local-only; a change records whose
// rights set the text.
bool MayChange(cvar* var) {
    if (!Cmd_RemoteRights() || !var->local_only) return true;
    Con_Write("Refused server change of \"%s\": a remote server may not set it\n", var->name);
    return false;
}

// Remote text never changes flags: an archived flag would carry a server's value into
// "config.cfg". A variable remote text creates gets only the mark of a plain "set".
void ApplyFlags(cvar* var, int flags) {
    if (Cmd_RemoteRights()) {
        if (var->made_remotely && (flags & CVAR_USER)) var->user = 1;
        return;
    }
    if (flags & CVAR_ARCHIVE) var->archive = 1;
    if (flags & CVAR_SERVER) var->server = 1;
    if (flags & CVAR_USER) var->user = 1;
}

}  // namespace

void Cvar_RegisterVariable(cvar* var) {
    if (!var) return;
    if (Cvar_Lookup(var->name)) {
        Con_Write("Can't register variable %s, allready defined\n", var->name);
        return;
    }
    if (Cmd_IsCommand(var->name)) {
        Con_Write("Cvar_RegisterVariable: %s is a command\n", var->name);
        return;
    }
    auto& defaults = RegisteredDefaults();
    bool known = false;
    for (auto& d : defaults)
        if (d.first == var) known = true;
    if (!known) defaults.emplace_back(var, *var);

    var->string = Z_StrDup(var->string ? var->string : "");
    var->value = COM_Atof(var->string);
    var->name_hash = NameHash(var->name);
    var->next = cvar_vars;
    cvar_vars = var;
}

void Cvar_ForgetAll() {
    for (auto& d : RegisteredDefaults()) *d.first = d.second;
    cvar_vars = nullptr;
}

cvar* Cvar_Lookup(const char* name) {
    if (!name) return nullptr;
    const unsigned h = NameHash(name);
    for (cvar* v = cvar_vars; v; v = v->next)
        if ((v->name_hash == h || v->name_hash == 0) && !std::strcmp(name, v->name)) return v;
    return nullptr;
}

float Cvar_ValueOf(const char* name) {
    cvar* v = Cvar_Lookup(name);
    return v ? COM_Atof(v->string) : 0.0f;
}

const char* Cvar_StringOf(const char* name) {
    cvar* v = Cvar_Lookup(name);
    return v ? v->string : "";
}

void Cvar_Set(const char* name, const char* text) {
    cvar* var = Cvar_Lookup(name);
    if (!var) {
        Con_Write("Cvar_Set: variable %s not found\n", name);
        return;
    }
    if (!text) text = "";
    if (!std::strcmp(var->string, text)) return;
    if (!MayChange(var)) return;
    ReplaceText(var, text);
    var->value = COM_Atof(var->string);
    var->remote = Cmd_RemoteRights();

    if (var->server && cvar_hooks.server_variable_changed) cvar_hooks.server_variable_changed(var);

    if (var->value != 0) {
        if (!std::strcmp(var->name, "deathmatch")) Cvar_Set("coop", "0");
        else if (!std::strcmp(var->name, "coop")) Cvar_Set("deathmatch", "0");
    }
}

void Cvar_SetNumber(const char* name, float number) {
    // "%f" of the largest float needs 47 characters.
    char text[64];
    if (number == 0.0f) std::strcpy(text, "0");
    else if (number == 1.0f) std::strcpy(text, "1");
    else std::snprintf(text, sizeof(text), "%f", number);
    Cvar_Set(name, text);
}

int Cvar_OfferLine() {
    cvar* var = Cvar_Lookup(Cmd_Arg(0));
    if (!var) return 0;
    if (Cmd_ArgCount() == 1) {
        Con_Write("\"%s\" is \"%s\"\n", var->name, var->string);
        return 1;
    }
    Cvar_Set(var->name, Cmd_Arg(1));
    return 1;
}

cvar* Cvar_Obtain(const char* name, const char* text, int flags) {
    if (!name) return nullptr;
    cvar* var = Cvar_Lookup(name);
    if (var) {
        if (!MayChange(var)) return var;
        ApplyFlags(var, flags & ~CVAR_USER);
        var->link = nullptr;
        return var;
    }
    if (!text) return nullptr;
    if ((flags & (CVAR_INFO | CVAR_SERVER)) && !InfoSafe(text)) {
        Con_Write("invalid info cvar value\n");
        return nullptr;
    }
    var = new (Z_Malloc(static_cast<int>(sizeof(cvar)))) cvar{};
    var->name = Z_StrDup(name);
    var->string = Z_StrDup(text);
    var->value = COM_DecimalFloat(text);
    var->remote = Cmd_RemoteRights();
    var->made_remotely = var->remote;
    var->name_hash = NameHash(var->name);
    var->next = cvar_vars;
    cvar_vars = var;
    ApplyFlags(var, flags);
    return var;
}

cvar* Cvar_SetFlagged(const char* name, const char* text, int flags) {
    cvar* var = Cvar_Lookup(name);
    if (!var) return Cvar_Obtain(name, text, flags);
    if (!MayChange(var)) return var;
    ApplyFlags(var, flags);
    var->link = nullptr;
    if (text) {
        ReplaceText(var, text);
        var->value = COM_DecimalFloat(text);
        var->remote = Cmd_RemoteRights();
    }
    return var;
}

cvar* Cvar_SetOrCreate(const char* name, const char* text) {
    cvar* var = Cvar_Lookup(name);
    if (!var) {
        var = Cvar_Obtain(name, text, CVAR_USER);
        if (var) var->user = 1;
        return var;
    }
    if (!text) return var;
    if ((var->server || var->archive) && !InfoSafe(text)) {
        Con_Write("invalid info cvar value\n");
        return var;
    }
    if (std::strcmp(var->string, text)) {
        if (!MayChange(var)) return var;
        ReplaceText(var, text);
        var->value = COM_DecimalFloat(text);
        var->remote = Cmd_RemoteRights();
    }
    return var;
}

void Cvar_Define_f() {
    int c = Cmd_ArgCount();
    if (c != 3 && c != 4) {
        Con_Write("usage: set <variable> <value> [a|s]\n");
        return;
    }
    if (c == 4) {
        const char* f = Cmd_Arg(3);
        int flags;
        if (!std::strcmp(f, "a")) flags = CVAR_ARCHIVE;
        else if (!std::strcmp(f, "s")) flags = CVAR_SERVER;
        else {
            Con_Write("flags can only be 'a' or 's'\n");
            return;
        }
        if (Cmd_RemoteRights()) {
            Con_Write("Refused server flags of \"%s\": a remote server may not set them\n", Cmd_Arg(1));
            Cvar_SetOrCreate(Cmd_Arg(1), Cmd_Arg(2));
            return;
        }
        Cvar_SetFlagged(Cmd_Arg(1), Cmd_Arg(2), flags);
        return;
    }
    Cvar_SetOrCreate(Cmd_Arg(1), Cmd_Arg(2));
}

void Cvar_ShowAll_f() {
    int count = 0;
    for (cvar* v = cvar_vars; v; v = v->next) {
        Con_Write("%c%c%c %s \"%s\"\n", v->archive ? '*' : ' ', v->server ? 'S' : ' ', v->user ? 'U' : ' ',
                  v->name, v->string);
        count++;
    }
    Con_Write("%i cvars\n", count);
}

bool Cvar_CanQuote(const char* name, const char* value) {
    if (!name || !name[0] || !value) return false;
    // The name is read back as one bare word: printable, none of the characters that the
    // tokenizer or the line splitter treat specially, no comment start.
    for (const char* p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 32 || c >= 127) return false;
        if (std::strchr("\"';{}():", c)) return false;
        if (c == '/' && p[1] == '/') return false;
    }
    // Inside double quotes only a quote or a line break could end the value early.
    for (const char* p = value; *p; p++)
        if (*p == '"' || *p == '\n' || *p == '\r') return false;
    return true;
}

void Cvar_WriteArchived(FILE* file) {
    if (!file) return;
    for (cvar* v = cvar_vars; v; v = v->next) {
        if (!v->archive && !v->user) continue;
        // A variable remote text made (and set last) is not kept: the file runs later with the
        // player's rights.
        if (v->made_remotely && v->remote) continue;
        if (!Cvar_CanQuote(v->name, v->string)) {
            Con_Write("Cvar_WriteArchived: %s not saved, its name or value cannot be quoted\n", v->name);
            continue;
        }
        if (v->archive) {
            // A plain line runs the first command or alias of that name before any variable.
            bool shadowed = false;
            for (CommandRecord* c = cmd_commands; c && !shadowed; c = c->next)
                if (!COM_StrCaseCmp(c->name, v->name)) shadowed = true;
            // An alias remote text defined is not there when the file runs at the next start,
            // so it shadows nothing.
            for (CommandAlias* a = cmd_aliases; a && !shadowed; a = a->next)
                if (!a->remote && !COM_StrCaseCmp(a->name, v->name)) shadowed = true;
            if (shadowed)
                Con_Write("Cvar_WriteArchived: %s not saved, a command has that name\n", v->name);
            else
                std::fprintf(file, "%s \"%s\"\n", v->name, v->string);
        }
        if (v->user) std::fprintf(file, "set %s \"%s\"\n", v->name, v->string);
    }
}

// ---------------------------------------------------------------- completion

const char* Cvar_FirstMatch(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return nullptr;
    for (cvar* v = cvar_vars; v; v = v->next)
        if (!std::strncmp(prefix, v->name, n)) return v->name;
    return nullptr;
}

int Cvar_CountMatches(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return 0;
    int count = 0;
    for (cvar* v = cvar_vars; v; v = v->next)
        if (!std::strncmp(prefix, v->name, n)) count++;
    return count;
}

void Cvar_ListMatches(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return;
    std::vector<const char*> names;
    for (cvar* v = cvar_vars; v; v = v->next)
        if (!std::strncmp(prefix, v->name, n)) names.push_back(v->name);
    Cmd_PrintColumns(names.data(), static_cast<int>(names.size()));
}

void Cvar_HighlightText(char* start, char* end) {
    for (char* p = start; p && p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 33 && c <= 127) *p = static_cast<char>(c + 128);
    }
}

void Cvar_PlainText(char* start, char* end) {
    for (char* p = start; p && p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 161) *p = static_cast<char>(c - 128);
    }
}
