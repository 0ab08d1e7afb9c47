// Save games: the "save" and "load" commands and the save-file text.
// The header is line-oriented (one item per line), so that an empty light style
// or one with blanks reads back as written; the blocks after it are entity text
// cut by the common tokenizer, so a "}" inside a quoted value does not end a block.
// "load" reads the whole file and checks its form, and (when a level of the same
// game runs) every key and value against the running program, before anything is
// torn down; after the new level is spawned the check runs again against its own
// program, so that applying the blocks cannot stop half-way on a bad value.
// Needs: server state and level spawn, program sets, entity text, world links,
// the client's connection and statistics, the game directory, commands, cvars.
#include "host/host_save.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/screen.h"
#include "server/edict.h"
#include "server/pr_call.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_spawn.h"

namespace {

// The longest key the entity-text readers take whole (the globals reader's buffer).
constexpr size_t kMaxKeyLength = 67;
// Room for the globals and every edict at the block limit, plus the header.
constexpr long kMaxSaveFileSize = long(MAX_EDICTS + 1) * SAVEGAME_BLOCK_LIMIT + 65536;

void Fail(char* error, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Fail(char* error, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(error, size, fmt, ap);
    va_end(ap);
}

bool IsEnd(const char* token) { return token[0] == '}' && token[1] == 0; }

// Builds "<game dir>/<name>" with ".sav" added when the name's file part has no
// extension; false when the name leaves the game directory or the path does not fit.
bool SavePath(const char* name, const char* who, char* path, size_t size) {
    if (strstr(name, "..")) {
        Con_Write("Relative pathnames are not allowed.\n");
        return false;
    }
    if (!name[0] || !COM_CheckRelativeName(name, who)) {
        if (!name[0]) Con_Write("%s: no file name\n", who);
        return false;
    }
    int n = snprintf(path, size, "%s/%s", COM_GameDir, name);
    if (n < 0 || size_t(n) >= size - 5) {
        Con_Write("%s: file name too long\n", who);
        return false;
    }
    COM_AddMissingExtension(path, size, ".sav");
    return true;
}

// One header line, without its line end (a carriage return before it is dropped too).
bool NextLine(const char*& p, std::string* line) {
    if (!*p) return false;
    const char* end = strchr(p, '\n');
    size_t n = end ? size_t(end - p) : strlen(p);
    line->assign(p, n);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    p += n + (end ? 1 : 0);
    return true;
}

bool ReadNumber(const std::string& line, double* value) {
    const char* s = line.c_str();
    char* end = nullptr;
    double v = strtod(s, &end);
    if (end == s) return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end) return false;
    *value = v;
    return true;
}

// Checks one value against the type it is stored as, as ED_ParseKeyValue will read it.
bool CheckValue(const ProgsDef* def, const std::string& value, int edict_count, bool self_call_ok,
                const char* where, char* error, size_t size) {
    int type = def->type & ~DEF_SAVEGLOBAL;
    if (self_call_ok && type != ev_string && value == "_SelfCall_") return true;
    switch (type) {
    case ev_entity: {
        int n = COM_DecimalInt(value.c_str());
        if (n < 0 || n >= edict_count) {
            Fail(error, size, "Savegame damaged: %s refers to edict %d of %d", where, n, edict_count);
            return false;
        }
        return true;
    }
    case ev_field:
        if (!ED_FieldDefByName(value.c_str())) {
            Fail(error, size, "Savegame damaged: %s names no field \"%s\"", where, value.c_str());
            return false;
        }
        return true;
    case ev_function:
        if (!ED_FunctionByName(value.c_str())) {
            Fail(error, size, "Savegame damaged: %s names no function \"%s\"", where, value.c_str());
            return false;
        }
        return true;
    default: return true;
    }
}

// Out-of-range doubles become the largest float of their sign rather than an undefined conversion.
float ToFloat(double v) {
    if (v > 3.4e38) return 3.4e38f;
    if (v < -3.4e38) return -3.4e38f;
    return float(v);
}

int TypeWords(const ProgsDef* def) { return (def->type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1; }

char* HunkCopy(const std::string& text) {
    char* copy = static_cast<char*>(Hunk_AllocName(int(text.size()) + 1, "lightstyle"));
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

void Host_BuildSaveComment(char* text) {
    memset(text, ' ', SAVEGAME_COMMENT_LENGTH);
    text[SAVEGAME_COMMENT_LENGTH] = 0;
    size_t n = strnlen(client_state.levelname, sizeof client_state.levelname);
    if (n > size_t(SAVEGAME_COMMENT_LENGTH)) n = SAVEGAME_COMMENT_LENGTH;
    memcpy(text, client_state.levelname, n);

    char kills[32];
    snprintf(kills, sizeof kills, "kills:%3i/%3i", client_state.stats[STAT_MONSTERS],
             client_state.stats[STAT_TOTALMONSTERS]);
    constexpr size_t kKillsAt = 22;
    size_t k = strlen(kills);
    if (k > SAVEGAME_COMMENT_LENGTH - kKillsAt) k = SAVEGAME_COMMENT_LENGTH - kKillsAt;
    memcpy(text + kKillsAt, kills, k);

    // The comment must read back as one word on one line: a level name may hold
    // tabs or line ends as well as blanks.
    for (int i = 0; i < SAVEGAME_COMMENT_LENGTH; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c == 127) text[i] = '_';
    }
}

void Host_SaveToFile_f() {
    if (CommandSource != kCmdSourceLocal) return;
    if (!sv.active) {
        Con_Write("Not playing a local game.\n");
        return;
    }
    if (client_state.intermission) {
        Con_Write("Can't save in intermission.\n");
        return;
    }
    if (svs.maxclients != 1) {
        Con_Write("Can't save multiplayer games.\n");
        return;
    }
    if (Cmd_ArgCount() != 2) {
        Con_Write("save <savename> : save a game\n");
        return;
    }
    if (strstr(Cmd_Arg(1), "..")) {
        Con_Write("Relative pathnames are not allowed.\n");
        return;
    }
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        if (slot->active && slot->edict && E_FLOAT(slot->edict, FLD_hit_points) <= 0) {
            Con_Write("Can't savegame with a dead player\n");
            return;
        }
    }

    PR_SwitchProgset(&pr_game_set);
    char path[600];
    if (!SavePath(Cmd_Arg(1), "save", path, sizeof path)) return;
    Con_Write("Saving game to %s...\n", path);

    // A fresh installation has only the game's data directory: the directory that
    // saves go to is made on the first save.
    Sys_MakeDir(COM_GameDir);
    // Written beside the old file and renamed over it at the end, so that a failed
    // write leaves the previous save with that name intact.
    char temp[620];
    snprintf(temp, sizeof temp, "%s.tmp", path);
    FILE* f = fopen(temp, "wb");
    if (!f) {
        Con_Write("ERROR: couldn't open.\n");
        return;
    }

    char comment[SAVEGAME_COMMENT_LENGTH + 1];
    Host_BuildSaveComment(comment);
    fprintf(f, "%i\n", SAVEGAME_VERSION);
    fprintf(f, "%s\n", comment);
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) fprintf(f, "%f\n", svs.clients[0].spawn_parms[i]);
    fprintf(f, "%d\n", sv_current_skill);
    fprintf(f, "%s\n", sv.name);
    fprintf(f, "%f\n", sv.time);
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        const char* style = sv.lightstyles[i] ? sv.lightstyles[i] : "m";
        // A line end inside a pattern would shift every later line.
        for (const char* c = style; *c; c++)
            if (*c != '\n' && *c != '\r') fputc(*c, f);
        fputc('\n', f);
    }

    ED_SaveGlobals(f);
    Con_Write("Num edicts %d\n", sv.num_edicts);
    for (int i = 0; i < sv.num_edicts; i++) {
        ED_Write(f, EDICT_NUM(i));
        fflush(f);
    }

    bool failed = ferror(f) != 0;
    if (fclose(f) != 0) failed = true;
    if (!failed && std::rename(temp, path) != 0) failed = true;
    if (failed) {
        std::remove(temp);
        Con_Write("Cant close save file!\n");
        return;
    }
    Con_Write("done.\n");
}

bool Host_ReadSaveText(const char* text, SaveGameFile* save, char* error, size_t size) {
    const char* p = text;
    std::string line;
    int line_number = 0;
    auto next = [&](std::string* out) {
        line_number++;
        if (NextLine(p, out)) return true;
        Fail(error, size, "Savegame damaged: it ends at line %d, inside the header", line_number);
        return false;
    };
    auto number = [&](double* out) {
        if (!next(&line)) return false;
        if (ReadNumber(line, out)) return true;
        Fail(error, size, "Savegame damaged: line %d is not a number", line_number);
        return false;
    };

    double v;
    if (!next(&line)) return false;
    if (!ReadNumber(line, &v) || v != std::floor(v)) {
        Fail(error, size, "Savegame damaged: line 1 holds no version");
        return false;
    }
    if (v != SAVEGAME_VERSION) {
        Fail(error, size, "Savegame is version %i, not %i", v > 1e9 || v < -1e9 ? -1 : int(v), SAVEGAME_VERSION);
        return false;
    }
    save->version = SAVEGAME_VERSION;
    if (!next(&line)) return false;  // the comment is for the menus only
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) {
        if (!number(&v)) return false;
        save->spawn_parms[i] = ToFloat(v);
    }
    if (!number(&v)) return false;
    if (!(v >= -1e6 && v <= 1e6)) {
        Fail(error, size, "Savegame damaged: skill %g", v);
        return false;
    }
    save->skill = float(v);
    if (!next(&save->mapname)) return false;
    if (save->mapname.empty() || save->mapname.size() >= sizeof sv.name) {
        Fail(error, size, "Savegame damaged: bad map name on line %d", line_number);
        return false;
    }
    if (!number(&save->time)) return false;
    if (!std::isfinite(save->time)) {
        Fail(error, size, "Savegame damaged: the time on line %d", line_number);
        return false;
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++)
        if (!next(&save->lightstyles[i])) return false;

    // Blocks: "{", pairs of key and value, "}", as the entity-text readers cut them.
    save->blocks.clear();
    for (;;) {
        const char* start = COM_NextToken(p);
        if (!start) break;
        if (strcmp(COM_TokenBuffer, "{")) {
            Fail(error, size, "First token isn't a brace");
            return false;
        }
        int index = int(save->blocks.size());
        if (index > MAX_EDICTS) {
            Fail(error, size, "Savegame damaged: more than %d edicts", MAX_EDICTS);
            return false;
        }
        SaveGameBlock block;
        block.body = start;
        p = start;
        for (;;) {
            p = COM_NextToken(p);
            if (!p) {
                Fail(error, size, "Savegame damaged: block %d has no closing brace", index);
                return false;
            }
            if (IsEnd(COM_TokenBuffer)) break;
            SaveGamePair pair;
            pair.key = COM_TokenBuffer;
            p = COM_NextToken(p);
            if (!p) {
                Fail(error, size, "Savegame damaged: block %d has no closing brace", index);
                return false;
            }
            if (IsEnd(COM_TokenBuffer)) {
                Fail(error, size, "Savegame damaged: block %d ends where a value should be", index);
                return false;
            }
            pair.value = COM_TokenBuffer;
            if (pair.key.size() > kMaxKeyLength || pair.value.size() >= size_t(kTokenSize - 1)) {
                Fail(error, size, "Savegame damaged: block %d holds a word that is too long", index);
                return false;
            }
            block.pairs.push_back(std::move(pair));
        }
        // The block counts from its "{" to its "}".
        if (p - start + 1 >= SAVEGAME_BLOCK_LIMIT) {
            Fail(error, size, "Loadgame buffer overflow");
            return false;
        }
        save->blocks.push_back(std::move(block));
    }
    return true;
}

bool Host_CheckSaveAgainstProgram(const SaveGameFile& save, char* error, size_t size) {
    if (!pr_globals || !pr_fielddefs) {
        Fail(error, size, "Savegame can't be checked: no game program");
        return false;
    }
    int edicts = int(save.blocks.size()) - 1;
    if (edicts < SAVEGAME_PLAYERS + 1) {
        Fail(error, size, "Savegame damaged: %d edicts, fewer than the world and its players",
             edicts < 0 ? 0 : edicts);
        return false;
    }
    if (edicts > MAX_EDICTS) {
        Fail(error, size, "Savegame damaged: %d edicts, more than %d", edicts, MAX_EDICTS);
        return false;
    }

    char where[128];
    for (const SaveGamePair& pair : save.blocks[0].pairs) {
        const ProgsDef* def = ED_GlobalDefByName(pair.key.c_str());
        snprintf(where, sizeof where, "global \"%.64s\"", pair.key.c_str());
        if (!def || def->ofs + TypeWords(def) > pr_numglobals) {
            Fail(error, size, "Savegame damaged: this game has no %s", where);
            return false;
        }
        if (!CheckValue(def, pair.value, edicts, false, where, error, size)) return false;
        if (ED_CoversEngineFunction(def, true)) {
            Fail(error, size, "Savegame damaged: %s lies over an entry function", where);
            return false;
        }
    }

    for (int b = 1; b <= edicts; b++) {
        bool seen_classname = false;
        for (const SaveGamePair& pair : save.blocks[size_t(b)].pairs) {
            // The renamings, skips and cuts of the edict reader.
            std::string key = pair.key == "angle" ? "angles" : pair.key == "light" ? "light_lev" : pair.key;
            while (!key.empty() && key.back() == ' ') key.pop_back();
            if (!key.empty() && key[0] == '_') continue;
            if (key == "classname") {
                if (seen_classname) continue;
                seen_classname = true;
            }
            snprintf(where, sizeof where, "edict %d field \"%.64s\"", b - 1, key.c_str());
            const ProgsDef* def = ED_FieldDefByName(key.c_str());
            if (!def || def->ofs + TypeWords(def) > pr_edict_fields) {
                Fail(error, size, "Savegame damaged: this game has no %s", where);
                return false;
            }
            if (!CheckValue(def, pair.value, edicts, true, where, error, size)) return false;
            bool self_call = pair.value == "_SelfCall_" && (def->type & ~DEF_SAVEGLOBAL) != ev_string;
            if (ED_CoversEngineFunction(def, false) && !self_call) {
                Fail(error, size, "Savegame damaged: %s lies over a function field", where);
                return false;
            }
        }
    }
    return true;
}

void Host_ApplySave(const SaveGameFile& save) {
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) sv.lightstyles[i] = HunkCopy(save.lightstyles[i]);

    ED_ParseGlobals(save.blocks[0].body);

    // Edicts the fresh level used beyond the saved count leave the world first.
    const int count = int(save.blocks.size()) - 1;
    for (int i = count; i < sv.num_edicts; i++) ED_Release(EDICT_NUM(i));
    sv.num_edicts = count;
    for (int i = 0; i < count; i++) {
        edict* ent = EDICT_NUM(i);
        memset(ED_Fields(ent), 0, size_t(pr_edict_fields) * 4);
        ent->free = 0;
        ED_ParseEdictReset(save.blocks[size_t(i) + 1].body, ent);
        // A free edict is only taken out of the world.
        SV_RelinkEdict(ent, 0);
    }
    sv.time = save.time;

    for (int i = 0; i < NUM_SPAWN_PARMS; i++) svs.clients[0].spawn_parms[i] = save.spawn_parms[i];
}

void Host_LoadFromFile_f() {
    if (CommandSource != kCmdSourceLocal) return;
    if (Cmd_ArgCount() != 2) {
        Con_Write("load <savename> : load a game\n");
        return;
    }
    client_static.demonum = -1;

    char path[600];
    if (!SavePath(Cmd_Arg(1), "load", path, sizeof path)) return;
    Con_Write("Loading game from %s...\n", path);
    FILE* f = fopen(path, "rb");
    if (!f) {
        Con_Write("ERROR: couldn't open.\n");
        return;
    }
    std::vector<char> text;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (long(text.size() + got) > kMaxSaveFileSize) break;
        text.insert(text.end(), chunk, chunk + got);
    }
    bool too_large = long(text.size() + got) > kMaxSaveFileSize;
    bool read_error = ferror(f) != 0;
    fclose(f);
    if (too_large || read_error) {
        Con_Write(too_large ? "Savegame is too large\n" : "ERROR: couldn't read.\n");
        return;
    }
    text.push_back(0);  // the text ends at its first zero byte in any case

    char error[256];
    SaveGameFile save;
    if (!Host_ReadSaveText(text.data(), &save, error, sizeof error)) {
        Con_Write("%s\n", error);
        return;
    }
    // The map name comes from the file: it must stay a name inside the game directory.
    if (!COM_CheckRelativeName(save.mapname.c_str(), "load")) return;
    // With a level of this game running, its program is the one the new level loads.
    if (sv.active && pr_game_set.loaded) {
        PR_SwitchProgset(&pr_game_set);
        if (!Host_CheckSaveAgainstProgram(save, error, sizeof error)) {
            Con_Write("%s\n", error);
            return;
        }
    } else if (int(save.blocks.size()) - 1 < SAVEGAME_PLAYERS + 1 || int(save.blocks.size()) - 1 > MAX_EDICTS) {
        Con_Write("Savegame damaged: %d edicts\n", int(save.blocks.size()) - 1);
        return;
    }

    sv_current_skill = int(save.skill + 0.1f);
    Cvar_SetNumber("skill", float(sv_current_skill));

    CL_DropConnection_f();
    // The player slots come before the level's edicts: a server for more players would put the
    // saved edicts under other numbers. Its clients go, and the game is played as it was saved.
    if (svs.maxclients != SAVEGAME_PLAYERS) {
        Host_ShutdownServer(false);
        svs.maxclients = SAVEGAME_PLAYERS;
        Cvar_Set("deathmatch", "0");
        Cvar_Set("coop", "0");
        Con_Write("A saved game has %d player: maxplayers is now %d\n", SAVEGAME_PLAYERS, SAVEGAME_PLAYERS);
    }
    {
        COM_LoadLookups lookups;
        SpawnServer(save.mapname.c_str());
    }
    if (!sv.active) {
        Con_Write("Couldn't load map\n");
        return;
    }
    sv.paused = 1;
    sv.loadgame = 1;

    // The new level's own program decides; a file it cannot take ends the level
    // here rather than leaving it half overwritten.
    PR_SwitchProgset(&pr_game_set);
    if (!Host_CheckSaveAgainstProgram(save, error, sizeof error)) {
        Con_Write("%s\n", error);
        Host_ShutdownServer(false);
        return;
    }

    Host_ApplySave(save);

    if (client_static.state != ca_dedicated && !sys_dedicated) {
        CL_EstablishConnection("local");
        SCR_ShowLoadingPlaque();
        client_static.signon = 0;
    }
    PR_CallProgsFunction("RestoreGame", &pr_game_set);
}
