// Worldspawn keys of a map's entity text, read by the client as soon as the map loader has
// copied the text: the sky box name, the fog colour and distances, and the WAD3 texture
// wads that version 30 textures are looked up in.
// Needs the tokenizer (core/common.h), console variables, the texture wads (core/wad.h), the
// file-name check (core/filesys.h) and the renderer's sky box name (render/services.h).
#include "client/cl_worldspawn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/wad.h"
#include "models/model_util.h"
#include "render/services.h"

// Fog variables belong to the renderer; a dedicated server has none, so only existing
// variables are set.
static void WorldspawnSetFloat(const char* name, float value) {
    if (!Cvar_Lookup(name)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    Cvar_Set(name, text);
}

static void WorldspawnSetText(const char* name, const char* value) {
    if (Cvar_Lookup(name)) Cvar_Set(name, value);
}

static void WorldspawnLoadWads(const char* list) {
    char text[4096];
    ModCopyText(text, sizeof text, list);
    const char* theme = ModCvarString("gl_themefolder", "textures");
    char* p = text;
    while (*p) {
        while (*p == ';' || *p == '\\' || *p == '/' || *p == ':') p++;
        if (!*p) break;
        char* entry = p;
        while (*p && *p != ';') p++;
        if (*p) *p++ = 0;
        const char* base = entry;
        for (const char* c = entry; *c; c++)
            if (*c == '\\' || *c == '/' || *c == ':') base = c + 1;
        if (!*base) continue;
        char path[4200];
        std::snprintf(path, sizeof path, "%s/%s", theme, base);
        if (!COM_CheckRelativeName(path, "CL_ParseWorldspawn")) continue;
        Con_Write(" *Loading wad data '%s'  \n", path);
        W_LoadTextureWadFile(path, 1);
    }
}

void CL_ParseWorldspawn(const char* text) {
    if (!text) return;
    r_skybox_name[0] = 0;
    text = COM_NextToken(text);
    if (!text || std::strcmp(COM_TokenBuffer, "{")) return;
    for (;;) {
        text = COM_NextToken(text);
        if (!text || !std::strcmp(COM_TokenBuffer, "}")) break;
        char key[256];
        ModCopyText(key, sizeof key, COM_TokenBuffer);
        for (size_t n = std::strlen(key); n > 0 && key[n - 1] == ' '; n--) key[n - 1] = 0;
        text = COM_NextToken(text);
        if (!text) break;
        const char* value = COM_TokenBuffer;
        if (!std::strcmp(key, "sky") || !std::strcmp(key, "skyname") || !std::strcmp(key, "_skybox") ||
            !std::strcmp(key, "ylsky")) {
            R_ChangeSkyBox(value);
        } else if (!std::strcmp(key, "fog")) {
            float f[4] = {0, 0, 0, 0};
            std::sscanf(value, "%f %f %f %f", &f[0], &f[1], &f[2], &f[3]);
            WorldspawnSetFloat("gl_fogred", f[1]);
            WorldspawnSetFloat("gl_foggreen", f[2]);
            WorldspawnSetFloat("gl_fogblue", f[3]);
        } else if (!std::strcmp(key, "_fog_color")) {
            float f[3] = {0, 0, 0};
            std::sscanf(value, "%f %f %f", &f[0], &f[1], &f[2]);
            WorldspawnSetFloat("gl_fogred", f[0] / 100);
            WorldspawnSetFloat("gl_foggreen", f[1] / 100);
            WorldspawnSetFloat("gl_fogblue", f[2] / 100);
        } else if (!std::strcmp(key, "_fog_end")) {
            WorldspawnSetText("gl_fogend", value);
        } else if (!std::strcmp(key, "_fog_start")) {
            WorldspawnSetText("gl_fogstart", value);
        } else if (!std::strcmp(key, "fog_red")) {
            WorldspawnSetText("gl_fogred", value);
        } else if (!std::strcmp(key, "fog_green")) {
            WorldspawnSetText("gl_foggreen", value);
        } else if (!std::strcmp(key, "fog_blue")) {
            WorldspawnSetText("gl_fogblue", value);
        } else if (!std::strcmp(key, "wad")) {
            WorldspawnLoadWads(value);
        }
    }
}
