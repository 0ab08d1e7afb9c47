// Extension builtins: zone strings and string utilities, text files in the game
// directory, the large text buffer with its search, keys of sectioned text
// files, console variables and commands, edict utilities (counts, chains,
// copies, colours, radius damage, the target test), vectors and angles, and the
// conveniences that act on the local client of a one-player game.
// Needs: the interpreter and edicts, the zone, the system layer's file handles,
// the file system, commands and variables, the collision world, the local
// client's state, sound and particles.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "client/services.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/system.h"
#include "core/zone.h"
#include "host/services.h"
#include "particles/services.h"
#include "server/edict.h"
#include "server/pr_builtins.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_msg.h"
#include "server/world.h"
#include "sound/sound.h"

namespace {

int Trunc(float f) {
    if (f != f) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

// Zone strings this module handed out: only those may be freed again.
std::unordered_set<char*> zone_strings;

// Handles the file builtins opened: game logic reaches no other handle (the
// file system's pack handles live in the same table).
std::unordered_set<int> game_handles;

constexpr int kTextBufferSize = 529152;
// One byte more, always zero, so a string found in the buffer ends inside it.
char text_buffer[kTextBufferSize + 1];
int text_buffer_count;

bool OwnHandle(int h) { return game_handles.count(h) && Sys_HandleStream(h); }

// The system layer ends the process when it runs out of handles; game logic gets an error instead.
void RequireFreeHandle() {
    for (int i = 1; i < SYS_MAX_HANDLES; i++)
        if (!Sys_HandleStream(i)) return;
    PR_RuntimeError("file_open: no free file handle");
}

// What the engine itself runs or loads, by the last extension of a name: scripts and configs,
// demos, saves, packs, programs, maps and their companions, models, sprites, pictures, sounds,
// and what a system starts as a program.
const char* const kLoadedExtensions[] = {
    "rc",  "cfg", "dem",  "dz",  "sav", "pak", "dpak", "dat", "bsp", "lit",  "ent", "pts",  "raw",
    "loc", "mdl", "md2",  "md3", "spr", "skin", "wad", "lmp", "tga", "jpg",  "jpeg", "pcx", "png",
    "wav", "exe", "com",  "bat", "cmd", "dll", "so",   "sh",  "dylib", "scr", "ps1", "vbs",
};
// Folders whose files the engine reads whatever their extension: scripts and settings, menu
// scripts, and the music modules.
const char* const kLoadedFolders[] = {"scripts", "menu", "soundtrack", "cdtracks"};

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A game program writes only files the engine never runs or loads, so nothing it leaves behind
// acts on a later start without it. `name` has passed the relative-name check already.
bool WritableByGame(const char* name, const char* path) {
    std::string lower;
    for (const char* p = name; *p; p++) lower += char(tolower(static_cast<unsigned char>(*p)));
    // A colon names another stream of a file on some systems; trailing dots and blanks vanish
    // from a name there, so "x.cfg." is "x.cfg".
    bool refused = lower.find(':') != std::string::npos;
    while (!lower.empty() && (lower.back() == '.' || lower.back() == ' ')) lower.pop_back();
    size_t start = 0;
    while (lower.compare(start, 2, "./") == 0 || lower.compare(start, 1, "/") == 0)
        start += lower[start] == '.' ? 2 : 1;
    size_t slash = lower.find('/', start);
    if (slash != std::string::npos) {
        std::string folder = lower.substr(start, slash - start);
        for (const char* f : kLoadedFolders)
            if (folder == f) refused = true;
    }
    size_t base = lower.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    size_t dot = lower.rfind('.');
    if (dot != std::string::npos && dot >= base) {
        std::string ext = lower.substr(dot + 1);
        for (const char* e : kLoadedExtensions)
            if (ext == e) refused = true;
    }
    if (EndsWith(lower, ".menu.txt") || lower.size() == base) refused = true;
    // A folder link must not lead the file out of the game directory.
    std::error_code ec;
    std::string dir = std::filesystem::weakly_canonical(COM_GameDir, ec).string();
    std::string whole = ec ? std::string() : std::filesystem::weakly_canonical(path, ec).string();
    if (ec || dir.empty() || whole.compare(0, dir.size(), dir) != 0 || whole.size() <= dir.size() ||
        whole[dir.size()] != '/')
        refused = true;
    // A file already there must be a plain file without any execute bit, reached directly.
    std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    if (!ec && std::filesystem::exists(st)) {
        using std::filesystem::perms;
        if (!std::filesystem::is_regular_file(st)) refused = true;
        if ((st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none)
            refused = true;
    }
    if (refused) Con_Write("file_open: refused to write \"%s\"\n", name);
    return !refused;
}

// The system layer ends the process when a create fails; test first and raise a program error.
int CreateForWrite(const char* path) {
    FILE* probe = fopen(path, "wb");
    if (!probe) PR_RuntimeError("file_open: cannot create %s", path);
    fclose(probe);
    RequireFreeHandle();
    int h = Sys_OpenForWrite(path);
    game_handles.insert(h);
    return h;
}

}  // namespace

// ---------------------------------------------------------------- strings

void PF_zone_string() {
    const char* s = PF_String(0);
    int len = int(strlen(s));
    char* copy = static_cast<char*>(Z_TagMalloc(len + 1, 1));
    // Game logic that fills the zone gets an error, not the fatal zone failure.
    if (!copy) PR_RuntimeError("zone_string: out of zone memory");
    memcpy(copy, s, size_t(len) + 1);
    zone_strings.insert(copy);
    PF_ReturnString(copy);
}

void PF_free_zone_string() {
    char* p = const_cast<char*>(PF_String(0));
    auto it = zone_strings.find(p);
    if (it != zone_strings.end()) {
        zone_strings.erase(it);
        // A value the program kept reads as empty rather than as stale text.
        p[0] = 0;
        Z_Free(p);
    } else {
        Con_DevWrite("free_zone_string: not a zone string\n");
    }
    G_INT(PR_ParmWord(0)) = 0;
}

void PF_string_length() { PF_ReturnFloat(float(strlen(PF_String(0)))); }

void PF_join_strings() {
    char* out = PF_TempString();
    PF_JoinArgsBounded(0, out, PF_TEMP_STRING_SIZE);
    PF_ReturnString(out);
}

void PF_substring() {
    const char* s = PR_IsValidString(PF_Int(0)) ? PF_String(0) : "";
    int start = Trunc(PF_Float(1));
    int length = Trunc(PF_Float(2));
    while (start > 0 && *s) {
        s++;
        start--;
    }
    char* out = PF_TempString();
    int n = 0;
    while (n < length && n < PF_TEMP_STRING_SIZE - 1 && s[n]) {
        out[n] = s[n];
        n++;
    }
    out[n] = 0;
    PF_ReturnString(out);
}

void PF_string_to_float() { PF_ReturnFloat(float(atof(PF_String(0)))); }

void PF_string_to_vector() {
    char text[4096];
    PF_JoinArgsBounded(0, text, sizeof text);
    float v[3] = {0, 0, 0};
    const char* p = text;
    if (*p == '\'') p++;
    for (int i = 0; i < 3; i++) {
        while (*p == ' ' || *p == '\t') p++;
        float f = float(atof(p));
        if (f == 0 && *p != '-' && *p != '+' && !isdigit(static_cast<unsigned char>(*p))) break;
        v[i] = f;
        while (*p && *p != ' ' && *p != '\t' && *p != '\'') p++;
        if (*p == '\'') break;
    }
    PF_ReturnVector(v);
}

void PF_vertical_text() {
    const char* s = PF_String(0);
    char* out = PF_TempString();
    int n = 0;
    for (int i = 0; i < 2047 && s[i]; i++) {
        out[n++] = s[i];
        out[n++] = '\n';
    }
    out[n] = 0;
    PF_ReturnString(out);
}

void PF_starts_with() {
    const char* text = PF_String(0);
    const char* prefix = PF_String(1);
    while (*text == ' ' || *text == '\t') text++;
    PF_ReturnFloat(strncmp(text, prefix, strlen(prefix)) == 0 ? 1.0f : 0.0f);
}

// ---------------------------------------------------------------- files

void PF_file_open() {
    const char* name = PF_String(0);
    int mode = Trunc(PF_Float(1));
    if (!COM_CheckRelativeName(name, "file_open")) {
        PF_ReturnFloat(-1);
        return;
    }
    char path[1024];
    // A cut path could name another file (or drop the extension that was checked).
    if (snprintf(path, sizeof path, "%s/%s", COM_GameDir, name) >= int(sizeof path)) {
        Con_Write("file_open: the name is too long\n");
        PF_ReturnFloat(-1);
        return;
    }
    if (mode == 0) {
        RequireFreeHandle();
        int h;
        Sys_OpenForRead(path, &h);
        if (h > 0) game_handles.insert(h);
        PF_ReturnFloat(float(h));
        return;
    }
    if (!WritableByGame(name, path)) {
        PF_ReturnFloat(-1);
        return;
    }
    if (mode == 1) {
        RequireFreeHandle();
        int h;
        int length = Sys_OpenForRead(path, &h);
        if (h <= 0) {
            PF_ReturnFloat(float(CreateForWrite(path)));
            return;
        }
        char* old = length > 0 ? static_cast<char*>(Z_TagMalloc(length, 1)) : nullptr;
        if (length > 0 && !old) {
            Sys_CloseHandle(h);
            PR_RuntimeError("file_open: %s does not fit the zone", path);
        }
        int got = old ? Sys_ReadHandle(h, old, length) : 0;
        Sys_CloseHandle(h);
        int out;
        try {
            out = CreateForWrite(path);
        } catch (...) {
            if (old) Z_Free(old);
            throw;
        }
        if (got > 0) Sys_WriteHandle(out, old, got);
        if (old) Z_Free(old);
        PF_ReturnFloat(float(out));
        return;
    }
    PF_ReturnFloat(float(CreateForWrite(path)));
}

void PF_file_close() {
    int h = Trunc(PF_Float(0));
    if (!OwnHandle(h)) return;
    game_handles.erase(h);
    Sys_CloseHandle(h);
}

void PF_file_read_line() {
    int h = Trunc(PF_Float(0));
    char* out = PF_TempString();
    memset(out, 0, 127);
    int n = 0;
    if (OwnHandle(h)) {
        char c;
        while (Sys_ReadHandle(h, &c, 1) == 1 && c != '\n') {
            if (c == '\r') continue;  // the byte after it takes its place
            if (n < PF_TEMP_STRING_SIZE - 1) out[n++] = c;
        }
    }
    out[n] = 0;
    if (!n) {
        G_INT(PG_return) = 0;
        return;
    }
    PF_ReturnString(out);
}

void PF_file_write() {
    int h = Trunc(PF_Float(0));
    const char* text = PF_JoinArgs(1);
    if (!*text || !OwnHandle(h)) return;
    Sys_WriteHandle(h, text, int(strlen(text)));
}

// ---------------------------------------------------------------- text buffer and sectioned files

namespace {

// A file of the search path, whole, as scratch text; false when missing or refused.
bool ReadSearchFile(const char* name, const char* who, std::string* out) {
    if (!COM_CheckRelativeName(name, who)) return false;
    FILE* f = nullptr;
    int length = COM_OpenStream(name, &f);
    if (!f) return false;
    if (length < 0) length = 0;
    out->assign(size_t(length), '\0');
    size_t got = length ? fread(out->data(), 1, size_t(length), f) : 0;
    out->resize(got);
    fclose(f);
    return true;
}

}  // namespace

void PF_load_text() {
    const char* name = PF_String(0);
    std::string data;
    if (!ReadSearchFile(name, "load_text", &data)) {
        PF_ReturnFloat(0);
        return;
    }
    int got = int(data.size() < size_t(kTextBufferSize) ? data.size() : size_t(kTextBufferSize));
    memcpy(text_buffer, data.data(), size_t(got));
    text_buffer_count = got;
    // The old tail of the buffer would otherwise run on from the new text.
    memset(text_buffer + got, 0, size_t(kTextBufferSize + 1 - got));
    Con_Write("%d : %s\n", got, name);
}

void PF_find_text() {
    const char* text = PF_String(0);
    int len = int(strlen(text));
    Con_Write("%s, %d \n", text, len);
    // Only positions where the whole text lies inside the buffer are compared.
    for (int pos = 0; len > 0 && pos + len <= kTextBufferSize; pos++) {
        if (!memcmp(text_buffer + pos, text, size_t(len))) {
            Con_Write("Lo he encontrado?.. %d - %d\n", pos, len);
            PF_ReturnString(text_buffer + pos);
            return;
        }
    }
    G_INT(PG_return) = 0;
}

void PF_ini_value() {
    const char* section = PF_String(1);
    const char* key = PF_String(2);
    char* out = PF_TempString();
    strcpy(out, "error");
    std::string data;
    if (!ReadSearchFile(PF_String(0), "ini_value", &data)) {
        PF_ReturnString(out);
        return;
    }
    size_t p = 0;
    bool in_section = false, take_next = false;
    while (p < data.size()) {
        while (p < data.size() && isspace(static_cast<unsigned char>(data[p]))) p++;
        if (p >= data.size()) break;
        size_t start = p;
        while (p < data.size() && data[p] && !isspace(static_cast<unsigned char>(data[p]))) p++;
        std::string word = data.substr(start, p - start);
        if (p < data.size() && !data[p]) p++;
        snprintf(out, PF_TEMP_STRING_SIZE, "%s", word.c_str());
        if (take_next) break;
        if (!in_section) {
            if (word == section) in_section = true;
        } else if (word == key) {
            take_next = true;
        } else if (word == "[EndSection]") {
            strcpy(out, "error");
            break;
        }
    }
    PF_ReturnString(out);
}

// ---------------------------------------------------------------- variables and commands

void PF_register_variable() {
    const char* name = PF_String(0);
    const char* value = PF_String(1);
    // The line is run later as a command: inside quotes nothing can end it, so a
    // value that cannot sit inside quotes, or a name that is not one plain word, is refused.
    bool ok = *name != 0;
    for (const char* p = name; *p && ok; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 127 || c == '"' || c == ';') ok = false;
    }
    for (const char* p = value; *p && ok; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < ' ' || c == 127 || c == '"') ok = false;
    }
    if (!ok) {
        Con_Write("register_variable: refused a name or value that could add a command\n");
        return;
    }
    char line[2200];
    snprintf(line, sizeof line, "set %s \"%s\"\n", name, value);
    Cbuf_AddText(line);
}

void PF_set_indexed_global() {
    const char* name = PF_String(0);
    int n = Trunc(std::floor(PF_Float(1)));
    if (n < 0) n = -n;
    char full[256];
    snprintf(full, sizeof full, "%.200s%d%d", name, (n / 10) % 10, n % 10);
    const ProgsDef* d = ED_GlobalDefByName(full);
    if (!d) {
        PF_ReturnFloat(0);
        return;
    }
    // The value goes into the globals block, so read it before the store changes the slots.
    char value[1024];
    snprintf(value, sizeof value, "%s", PF_String(2));
    ED_ParseKeyValue(pr_globals, d, value);
    PF_ReturnFloat(1);
}

void PF_quick_menu_line() {
    cvar* label = nullptr;
    cvar* command = nullptr;
    M_QuickItemCvars(Trunc(PF_Float(2)), &label, &command);
    if (label) Cvar_Set(label->name, PF_String(0));
    if (command) Cvar_Set(command->name, PF_String(1));
}

void PF_set_variable() { Cvar_Set(PF_String(0), PF_String(1)); }

void PF_local_command() {
    char text[4096];
    snprintf(text, sizeof text, "%s", PF_String(0));
    Cbuf_RunLines();
    Cbuf_AddText(text);
    Cbuf_RunLines();
}

void PF_set_variable_number() { Cvar_SetNumber(PF_String(0), PF_Float(1)); }

void PF_console_print() { Con_Write("%s", PF_String(0)); }

// ---------------------------------------------------------------- the local client

void PF_local_sound() {
    sfx_t* sfx = S_PrepareSound(PF_String(0));
    if (!sfx) return;
    S_EmitSound(client_state.viewentity, Trunc(PF_Float(1)), sfx, s_listener_origin, PF_Float(2), 0);
}

void PF_colour_line() {
    if (coop.value || deathmatch.value) return;
    R_FxColourLine(PF_Vector(0), PF_Vector(1), PF_Vector(2));
}

void PF_precache_report() {
    int i = cl_model_name_count;
    const char* name = i >= 0 && i < 256 ? cl_model_names[i] : "";
    Con_Write("Actual precache is: %s \n", name);
}

void PF_get_stat() {
    int n = Trunc(PF_Float(0));
    PF_ReturnFloat(n >= 0 && n <= 254 && n < MAX_CL_STATS ? float(client_state.stats[n]) : 0.0f);
}

// ---------------------------------------------------------------- numbers and vectors

void PF_random_vector() {
    float v[3];
    for (float& c : v) c = float(Random_Int() & 32767) / 32767.0f * 2 - 1;
    PF_ReturnVector(v);
}

void PF_angle_difference() {
    float a = PF_Float(0), b = PF_Float(1);
    if (!std::isfinite(a) || !std::isfinite(b)) {
        PF_ReturnFloat(0);
        return;
    }
    a = std::fmod(a, 360.0f);
    b = std::fmod(b, 360.0f);
    while (a > 180) a -= 360;
    while (a < -179) a += 360;
    while (b > 180) b -= 360;
    while (b < -179) b += 360;
    float d = a - b;
    PF_ReturnFloat(std::fabs(d) > 180 ? 360 - std::fabs(d) : d);
}

void PF_vector_axes() {
    float dir[3];
    Vec_Copy(PF_Vector(0), dir);
    if (Vec_Length(dir) != 0) Vec_Normalize(dir);
    Vec_Copy(dir, G_VECTOR(PG_axis_forward));
    Vec_PerpendicularPair(dir, G_VECTOR(PG_axis_right), G_VECTOR(PG_axis_up));
}

void PF_do_nothing() {}

// ---------------------------------------------------------------- edicts

void PF_edict_count() {
    int mode = Trunc(PF_Float(0));
    int used = 0, models = 0, solid = 0, step = 0;
    for (int i = 0; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (e->free) continue;
        used++;
        if (E_INT(e, FLD_model_path)) models++;
        if (E_FLOAT(e, FLD_solid_kind)) solid++;
        if (E_FLOAT(e, FLD_move_kind) == 4) step++;
    }
    int r = mode == 0 ? sv.num_edicts : mode == 1 ? used : mode == 2 ? models : mode == 3 ? solid : step;
    PF_ReturnFloat(float(r));
}

void PF_copy_edict() {
    edict* from = PF_Edict(0);
    edict* to = PF_Edict(1);
    memmove(ED_Fields(to), ED_Fields(from), size_t(pr_edict_fields) * 4);
    sv_push_table_stale = true;
}

void PF_set_colour() {
    int value = PF_Int(0);
    int n = (pr_edict_size > 0 && value > 0 && value % pr_edict_size == 0) ? value / pr_edict_size : 0;
    if (n < 1 || n > svs.maxclients || n >= sv.num_edicts || !svs.clients) {
        Con_Write("tried to setcolor a non-client\n");
        return;
    }
    int colours = Trunc(PF_Float(1));
    ClientSlot* slot = &svs.clients[n - 1];
    slot->colors = colours;
    E_FLOAT(EDICT_NUM(n), FLD_team_number) = float((colours & 15) + 1);
    SVC_UpdateColors(&sv.reliable_datagram, n - 1, colours);
}

namespace {

int FieldWord(int32_t field_value) {
    if (field_value < 0 || field_value >= pr_edict_fields) PR_RuntimeError("find_chain: bad field");
    return field_value;
}

}  // namespace

void PF_find_chain() {
    int f = FieldWord(PF_Int(0));
    const char* match = PF_String(1);
    edict* head = sv.edicts;
    if (!*match) {
        PF_ReturnEdict(head);
        return;
    }
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (e->free) continue;
        int32_t v = E_INT(e, f);
        if (!PR_IsValidString(v) || strcmp(PR_GetString(v), match)) continue;
        E_INT(e, FLD_chain_edict) = EDICT_TO_PROG(head);
        head = e;
    }
    PF_ReturnEdict(head);
}

void PF_find_chain_float() {
    int f = FieldWord(PF_Int(0));
    float match = PF_Float(1);
    edict* head = sv.edicts;
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (e->free || E_FLOAT(e, f) != match) continue;
        E_INT(e, FLD_chain_edict) = EDICT_TO_PROG(head);
        head = e;
    }
    PF_ReturnEdict(head);
}

void PF_is_target() {
    edict* e = PF_Edict(0);
    float value = PF_Float(1);
    float first = PF_Float(0);
    if (first == value || first == 0 || value == 0) {
        PF_ReturnFloat(0);
        return;
    }
    int bits = pr_field_chat_time > 0 ? Trunc(E_FLOAT(e, pr_field_chat_time)) : 0;
    for (int i = 0; i < 4; i++) {
        int f = pr_field_target[i];
        if (f <= 0 || E_FLOAT(e, f) != value) continue;
        PF_ReturnFloat(bits & (1 << i) ? 2.0f : 1.0f);
        return;
    }
    PF_ReturnFloat(0);
}

namespace {

void Centre(edict* e, float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = E_VECTOR(e, FLD_position)[i] + (E_VECTOR(e, FLD_box_min)[i] + E_VECTOR(e, FLD_box_max)[i]) * 0.5f;
}

bool CanBeHit(edict* e, edict* inflictor) {
    static const float zero[3] = {0, 0, 0};
    edict* pass = PROG_TO_EDICT(G_INT(PG_acting_edict));
    const float* from = E_VECTOR(e, FLD_position);
    const float* to = E_VECTOR(inflictor, FLD_position);
    if (E_FLOAT(e, FLD_move_kind) == 7) {
        TraceResult t = SV_TraceMove(from, zero, zero, to, MOVE_NOMONSTERS, pass);
        if (t.fraction == 1 || t.ent == e) return true;
    }
    TraceResult t = SV_TraceMove(from, E_VECTOR(e, FLD_box_min), E_VECTOR(e, FLD_box_max), to, MOVE_NOMONSTERS, pass);
    return t.fraction == 1;
}

}  // namespace

void PF_radius_damage() {
    edict* inflictor = PF_Edict(0);
    edict* attacker = PF_Edict(1);
    int damage = Trunc(PF_Float(2));
    int32_t function = PF_Int(4);
    if (function <= 0 || function >= pr_numfunctions) PR_RuntimeError("radius_damage: bad damage function");
    int radius = damage + 40;
    edict* chain = sv.edicts;
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* e = EDICT_NUM(i);
        if (e->free || !E_FLOAT(e, FLD_solid_kind)) continue;
        float c[3], d[3];
        Centre(e, c);
        Vec_Subtract(E_VECTOR(inflictor, FLD_position), c, d);
        int dist = Trunc(Vec_Length(d));
        if (dist > radius) continue;
        int points = Trunc(float(damage) - float(dist) * 0.5f);
        if (e == attacker) points /= 2;
        if (points > 0 && CanBeHit(e, inflictor)) {
            const char* cls = PR_IsValidString(E_INT(e, FLD_classname)) ? PR_GetString(E_INT(e, FLD_classname)) : "";
            if (!strcmp(cls, "monster_shambler")) points /= 2;
            Con_Write("T_Damage %f\n", double(function));
            G_FLOAT(PR_ParmWord(0)) = float(EDICT_TO_PROG(e));
            G_FLOAT(PR_ParmWord(1)) = float(EDICT_TO_PROG(inflictor));
            G_FLOAT(PR_ParmWord(2)) = float(EDICT_TO_PROG(attacker));
            G_FLOAT(PR_ParmWord(3)) = float(points);
            PR_ExecuteProgram(function);
        }
        E_INT(e, FLD_chain_edict) = EDICT_TO_PROG(chain);
        chain = e;
    }
}
