// Small host commands: looking at a model's frames on a "viewthing" entity,
// the start-up demo loop, directory listings, the per-map settings script,
// the console rule, four single-player cheats, and "upgrade", by which a
// client asks for the extended protocol.
// Needs the command registry, variables, the server state and edicts, the
// model cache, the client's demo list and precache table, the message writers
// and the renderer's sky box name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "host/host.h"
#include "models/alias.h"
#include "models/model.h"
#include "render/render.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_msg.h"

// ---------------------------------------------------------------- viewthing

static edict* Host_LocateViewthing() {
    if (sv.active && pr_globals && sv.edicts) {
        for (int i = 0; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            if (e->free) continue;
            if (!strcmp(PR_GetString(E_INT(e, FLD_classname)), "viewthing")) return e;
        }
    }
    Con_Write("No viewthing on map\n");
    return nullptr;
}

// The client's precache slot the viewthing draws with, or null when out of the table.
static Model** Host_ViewthingModelSlot(edict* e) {
    int index = E_WHOLE(e, FLD_model_slot);
    if (index < 0 || index >= MAX_CL_MODELS) return nullptr;
    return &client_state.model_precache[index];
}

static void Host_ShowFrameName(Model* m, int frame) {
    if (m->type != kModAlias || m->aliaskind != 1) return;
    AliasMesh* mesh = static_cast<AliasMesh*>(Mod_Extradata(m));
    if (!mesh || frame < 0 || frame >= mesh->numframes) return;
    Con_Write("frame %i: %s\n", frame, AliasMesh_Frames(mesh)[frame].name);
}

void Host_ViewModelCommand_f() {
    edict* e = Host_LocateViewthing();
    if (!e) return;
    if (!COM_CheckRelativeName(Cmd_Arg(1), "viewmodel")) return;
    Model* m = Mod_FindAndLoad(Cmd_Arg(1), 0);
    if (!m) {
        Con_Write("Can't load %s\n", Cmd_Arg(1));
        return;
    }
    E_FLOAT(e, FLD_anim_frame) = 0;
    if (Model** slot = Host_ViewthingModelSlot(e)) *slot = m;
}

void Host_ViewFrameCommand_f() {
    edict* e = Host_LocateViewthing();
    if (!e) return;
    Model** slot = Host_ViewthingModelSlot(e);
    if (!slot || !*slot) return;
    int frame = COM_DecimalInt(Cmd_Arg(1));
    if (frame >= (*slot)->framecount) frame = (*slot)->framecount - 1;
    E_FLOAT(e, FLD_anim_frame) = (float)frame;
}

static void Host_StepViewFrame(int step) {
    edict* e = Host_LocateViewthing();
    if (!e) return;
    Model** slot = Host_ViewthingModelSlot(e);
    if (!slot || !*slot) return;
    int frame = E_WHOLE(e, FLD_anim_frame);
    frame = frame < 0 ? 0 : frame + step;  // a frame no int holds starts from the first
    if (frame >= (*slot)->framecount) frame = (*slot)->framecount - 1;
    if (frame < 0) frame = 0;
    E_FLOAT(e, FLD_anim_frame) = (float)frame;
    Host_ShowFrameName(*slot, frame);
}

void Host_ViewNextCommand_f() { Host_StepViewFrame(1); }

void Host_ViewPrevCommand_f() { Host_StepViewFrame(-1); }

// ---------------------------------------------------------------- demo loop

bool Host_IsPlainName(const char* name);  // host_cmd_player.cpp

void Host_StartDemosCommand_f() {
    if (client_static.state == ca_dedicated) {
        if (!sv.active) Cbuf_AddText("map start\n");
        return;
    }
    int count = Cmd_ArgCount() - 1;
    if (count > 8) {
        Con_Write("Max %i demos in demoloop\n", 8);
        count = 8;
    }
    Con_Write("\n%i demo(s) in loop\n", count);
    // The loop pastes each name into a "playdemo" line.
    for (int i = 0; i < count; i++) {
        if (!Host_IsPlainName(Cmd_Arg(i + 1))) {
            Con_Write("startdemos: refused demo name \"%s\"\n", Cmd_Arg(i + 1));
            return;
        }
    }
    for (int i = 0; i < count; i++)
        snprintf(client_static.demos[i], sizeof client_static.demos[i], "%s", Cmd_Arg(i + 1));
    if (!sv.active && client_static.demonum != -1 && !client_static.demoplayback) {
        client_static.demonum = 0;
        CL_PlayNextListedDemo();
    } else {
        client_static.demonum = -1;
    }
}

void Host_DemosCommand_f() {
    if (client_static.state == ca_dedicated) return;
    if (client_static.demonum == -1) client_static.demonum = 1;
    CL_DropConnection_f();
    CL_PlayNextListedDemo();
}

void Host_StopDemoCommand_f() {
    if (client_static.state == ca_dedicated || !client_static.demoplayback) return;
    CL_EndDemoPlayback();
    CL_DropConnection();
}

// ---------------------------------------------------------------- listings

// Three names to a row, the first two filled to 16 characters.
static void Host_PrintRows(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); i++) {
        if (i % 3 == 2) {
            Con_Write("%s\n", names[i].c_str());
            continue;
        }
        int pad = 16 - (int)names[i].size();
        Con_Write("%s%*s", names[i].c_str(), pad > 0 ? pad : 0, "");
    }
    Con_Write("\n");
}

// Patterns are "dir/*suffix" or "*suffix" (the current directory). "*." names
// the entries without an extension; those are taken to be directories, which
// is what the listings of mod folders look for.
void Host_ListFiles(const char* pattern) {
    namespace fs = std::filesystem;
    std::string text = pattern ? pattern : "";
    size_t slash = text.find_last_of('/');
    // A pattern under the root ("/*.pak") lists the root.
    std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : text.substr(0, slash);
    std::string mask = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string suffix = !mask.empty() && mask[0] == '*' ? mask.substr(1) : mask;
    bool no_extension = suffix == ".";

    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (no_extension) {
            std::error_code dir_ec;
            if (name.find('.') != std::string::npos || !it->is_directory(dir_ec)) continue;
        } else if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix)) {
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    Host_PrintRows(names);
}

void Host_ListSearchPathMaps() { Host_PrintRows(COM_SearchPathFiles("maps", ".bsp")); }

// A listing header: the title, then the console's rule characters.
static void Host_ListHeader(const char* title, int middle) {
    char rule[64];
    int n = 0;
    rule[n++] = 0x1D;
    for (int i = 0; i < middle && n < 60; i++) rule[n++] = 0x1E;
    rule[n++] = 0x1F;
    rule[n] = 0;
    Con_Write("\n\n%s %s\n\n", title, rule);
}

void Host_ModListCommand_f() {
    Host_ListHeader("Directories", 25);
    // The game folders are those of the base directory, wherever the engine was started.
    std::string pattern = std::string(COM_BaseDir[0] ? COM_BaseDir : ".") + "/*.";
    Host_ListFiles(pattern.c_str());
}

void Host_CfgListCommand_f() {
    Host_ListHeader("Cfg", 25);
    Host_ListFiles("*.cfg");
}

void Host_MapListCommand_f() {
    Host_ListHeader("Map List", 26);
    Host_ListSearchPathMaps();
}

void Host_DemListCommand_f() {
    Host_ListHeader("Dem List", 26);
    char pattern[600];
    snprintf(pattern, sizeof pattern, "%s/*.dem", COM_GameDir);
    Host_ListFiles(pattern);
}

void Host_RuleCommand_f() {
    char rule[32];
    int n = 0;
    rule[n++] = 0x1D;
    for (int i = 0; i < 26; i++) rule[n++] = 0x1E;
    rule[n++] = 0x1F;
    rule[n] = 0;
    Con_Write("%s\n", rule);
}

// ---------------------------------------------------------------- per-map settings

void Host_WriteCvarLine(FILE* file, const char* name) {
    if (!file || !name) return;
    cvar* v = Cvar_Lookup(name);
    if (!v || !v->string) return;
    // A value that could end its quotes would add a line to the script.
    if (!Cvar_CanQuote(v->name, v->string)) return;
    fprintf(file, "%s \"%s\"\n", v->name, v->string);
}

// The look settings of a map, in the order and layout the script keeps;
// values are quoted so that none can add a command to the script.
static const char* const kMapCfgLines[][2] = {
    {"gl_fogenable", "\t\t"},     {"gl_fogred", "\t\t\t"},     {"gl_foggreen", "\t\t"},
    {"gl_fogblue", "\t\t\t"},     {"gl_fogstart", "\t\t"},     {"gl_fogend", "\t\t\t"},
    {"r_wateralpha", "\t\t"},     {"sv_skyvalue", "\t\t"},     {"sv_skydim", "\t\t\t"},
    {"sv_skyspeedscale", "\t"},   {"sv_skyflattern", "\t\t"},  {"r_autolava", "\t\t"},
    {"r_autotele", "\t\t"},       {"r_autosnow", "\t\t"},      {"r_autorain", "\t\t"},
    {"r_autometeor", "\t"},       {"r_autofogwater", "\t"},    {"r_autobubbleglobal", "\t"},
    {"r_autolightday", "\t"},     {"r_autozing", "\t\t"},      {"r_autofluor", "\t"},
    {"r_autosteam", "  "},        {"gl_sun", "\t\t\t"},        {"gl_sun_x", "\t\t"},
    {"gl_sun_y", "\t\t"},         {"gl_sun_z", "\t\t"},
};

void Host_SaveMapCfgCommand_f() {
    if (!sv.active) {
        Con_Write("No map loaded.\n");
        return;
    }
    if (!COM_CheckRelativeName(sv.name, "savemapcfg")) return;
    char path[700];
    snprintf(path, sizeof path, "%s/maps/cfgs/%s.cfg", COM_GameDir, sv.name);
    Con_Write("%s--\n", path);
    FILE* f = fopen(path, "w");
    if (!f) {
        Con_Write("\nCouldn't save map settings.\n");
        return;
    }
    Con_Write("\nSaved map settings.\n");
    fprintf(f, "// Autogenerated\n");
    for (const auto& line : kMapCfgLines) {
        const char* value = Cvar_StringOf(line[0]);
        if (!Cvar_CanQuote(line[0], value)) {
            Con_Write("savemapcfg: %s not saved, its value cannot be quoted\n", line[0]);
            continue;
        }
        fprintf(f, "%s%s\"%s\"\n", line[0], line[1], value);
    }
    if (r_skybox_name[0]) {
        if (Cvar_CanQuote("loadsky", r_skybox_name)) fprintf(f, "loadsky \"%s\"\n", r_skybox_name);
        else Con_Write("savemapcfg: sky box name not saved, it cannot be quoted\n");
    }
    char user[300];
    snprintf(user, sizeof user, "%s.user.cfg", sv.name);
    if (Cvar_CanQuote("exec", user)) fprintf(f, "exec  \"%s\"\n", user);
    fclose(f);
}

// ---------------------------------------------------------------- cheats

// The entity the game logic names as acting, unless cheats are off (deathmatch or no game).
static edict* Host_CheatTarget() {
    if (!sv.active || !pr_globals || G_FLOAT(PG_dm_setting) != 0.0f) return nullptr;
    return PROG_TO_EDICT(G_INT(PG_acting_edict));
}

static const char* Host_NetName(edict* e) { return PR_GetString(E_INT(e, FLD_player_name)); }

void Host_CheatMeCommand_f() {
    edict* e = Host_CheatTarget();
    if (!e) return;
    const char* name = Host_NetName(e);
    Con_Write("Cheater! %s\n", name);
    if (!strcmp(name, "wretch")) E_FLOAT(e, FLD_hit_points) = -300;
    else if (!strcmp(name, "weakling")) E_FLOAT(e, FLD_hit_points) = 1;
    else E_FLOAT(e, FLD_hit_points) += 1;
}

void Host_CheatJumpCommand_f() {
    edict* e = Host_CheatTarget();
    if (!e) return;
    Con_Write("Cheater! %s\n", Host_NetName(e));
    E_VECTOR(e, FLD_speed_vector)[2] = 500;
}

void Host_TeleCheatCommand_f() {
    edict* e = Host_CheatTarget();
    if (!e) return;
    float x = Cvar_ValueOf("telecheat_x"), y = Cvar_ValueOf("telecheat_y"), z = Cvar_ValueOf("telecheat_z");
    float* origin = E_VECTOR(e, FLD_position);
    if (x != 0.0f || y != 0.0f || z != 0.0f) {
        origin[0] = x;
        origin[1] = y;
        origin[2] = z;
        Con_Write("[%s] Teleported! %f %f %f\n", Host_NetName(e), x, y, z);
        return;
    }
    Con_Write("[%s] Drop teleport landing!\n", Host_NetName(e));
    const char* names[3] = {"telecheat_x", "telecheat_y", "telecheat_z"};
    for (int i = 0; i < 3; i++) {
        char text[64];
        snprintf(text, sizeof text, "%f", origin[i]);
        Cvar_Set(names[i], text);
    }
}

void Host_TeleClearCommand_f() {
    if (pr_globals && G_FLOAT(PG_dm_setting) != 0.0f) return;
    Cvar_SetNumber("telecheat_x", 0);
    Cvar_SetNumber("telecheat_y", 0);
    Cvar_SetNumber("telecheat_z", 0);
}

// ---------------------------------------------------------------- protocol upgrade

void Host_UpgradeCommand_f() {
    // Only a client's own request can change what the server sends it.
    if (CommandSource != kCmdSourceClient || !sv.active || !host_current_slot) return;
    ClientSlot* slot = host_current_slot;
    const char* word = Cmd_Arg(1);
    if (strlen(word) > 199) return;
    Con_Write("Upgrade command: [%s]\n", word);
    if (!strcmp(word, "query_impaim")) {
        Con_Write("--> Upgrade impaim \n");
        SVC_StuffText(&slot->message, "impaim 1;echo ->Client; Upgrade to Impaim.\n");
    } else if (!strcmp(word, "ProtoUp1")) {
        if (slot->protocol > 15) return;
        slot->protocol = 16;
        Con_Write("--> '%s' upgrade to proto %d\n", slot->name, 16);
        SVC_Version(&slot->message, 16);
    }
}
