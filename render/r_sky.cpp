// The sky: two cloud layers scrolled over the map's sky surfaces, or six large faces around the
// viewer when a sky box is named; the weather the sky surfaces spawn (rain, snow, meteors,
// lightning with thunder, light haze); the sky-cycle script "scripts/skybox.txt" that swaps and
// tints the box's faces on a timer; and the "loadsky" command.
// Needs the GL table, the image loaders, the file system, the client clock, the scene origin,
// the particle spawners, the flares, the lightning particles and the sound output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/random.h"
#include "models/image.h"
#include "models/model.h"
#include "particles/services.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/r_mapsupport.h"
#include "render/r_warp.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"
#include "sound/sound.h"

int skybox_faces[6];
SkyCycleEntry sky_cycle_entries[kSkyCycleEntries];
int sky_cycle_faces[kSkyCycleEntries][6];
int sky_cycle_count;
int sky_cycle_loaded;
int sky_cycle_index;
double sky_cycle_next;

namespace {

const char* const kFaceSuffix[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

bool GLReady() { return vid_gl_ready && gl.Begin && gl.BlendFunc; }

// r x scale / 32767 with a fresh 15-bit r, as an integer.
int Scaled(int scale) { return Random_Int() * scale / kRandomMax; }

void Lightning(const float* v) {
    float O[3] = {v[0], v[1], v[2] - 5};
    r_surface_fx.white_flare(O, 600, 0, 90);
    O[2] -= 1000;
    for (int i = 0; i < 3; i++) {
        O[0] += static_cast<float>(Scaled(200) - 100);
        O[1] += static_cast<float>(Scaled(200) - 100);
        r_surface_fx.lightning(v, O);
    }
    if (!cl_sfx_lightning[0] || !cl_sfx_lightning[1] || !cl_sfx_lightning[2]) return;
    const float at[3] = {v[0], v[1], v[2] - 128};
    if (Random_Int() & 1) S_EmitSound(-1, 0, cl_sfx_lightning[0], at, 1, 1);
    if (Random_Int() & 1) S_EmitSound(-1, 1, cl_sfx_lightning[1], at, 1, 1);
    S_EmitSound(-1, 2, cl_sfx_lightning[2], at, 1, 1);
}

void Weather(const float* v, const BrushTexture* t) {
    const bool rain = t && t->sky_rain, snow = t && t->sky_snow, light = t && t->sky_light;
    if ((r_autorain.value != 0 || rain) && 9 + r_autorain.value > Scaled(100)) r_surface_fx.sky_rain(v);
    if (r_autometeor.value != 0 && 1 + r_autometeor.value > Scaled(30000)) r_surface_fx.meteor(v);
    if (r_autozing.value != 0 && Scaled(2200) < r_autozing.value && Scaled(2200) * 100 < r_autozing.value)
        Lightning(v);
    if ((r_autosnow.value != 0 || snow) && 1 + r_autosnow.value > Scaled(100)) r_surface_fx.sky_snow(v);
    if ((r_autolightday.value != 0 || light) && 2 + r_autolightday.value > Scaled(100)) r_surface_fx.light_haze(v);
}

// One layer over the chain: texture coordinates from the direction to each vertex with its
// height stretched; the solid layer also spawns the weather.
void SkyLayer(BrushSurface* chain, float scroll, float height, bool draw, bool weather, const BrushTexture* t) {
    const float* eye = r_scene.sceneOrigin;
    for (BrushSurface* s = chain; s; s = s->texturechain)
        for (const BrushPoly* p = s->polys; p; p = p->next) {
            if (draw) gl.Begin(GL_POLYGON);
            for (int i = 0; i < p->numverts; i++) {
                const float* v = p->verts[i];
                float d[3] = {v[0] - eye[0], v[1] - eye[1], (v[2] - eye[2]) * height};
                float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                float f = len > 0 && std::isfinite(len) ? 378 / len : 0;
                if (weather) Weather(v, t);
                if (draw) {
                    gl.TexCoord2f((scroll + d[0] * f) / 128, (scroll + d[1] * f) / 128);
                    gl.Vertex3f(v[0], v[1], v[2]);
                }
            }
            if (draw) gl.End();
        }
}

void LoadFaces(const char* base, int faces[6]) {
    for (int i = 0; i < 6; i++) {
        char path[kSkyNameSize + 32];
        std::snprintf(path, sizeof path, "gfx/env/%s%s", base, kFaceSuffix[i]);
        faces[i] = GL_LoadImageTexture(path, 0, 1);
    }
}

// Reads a number token into `value`; a token that is not a finite number leaves it as it was.
void ReadNumber(const char* tok, float* value) {
    float v;
    if (std::sscanf(tok, "%f", &v) == 1 && std::isfinite(v)) *value = v;
}

}  // namespace

float R_SkyScroll(float speed, double realtime) {
    double x = static_cast<double>(speed) * realtime * 0.1;
    if (!std::isfinite(x) || std::fabs(x) > 1e15) return 0;
    double below = 128 * std::floor(std::trunc(x) / 128);
    return static_cast<float>(x - below);
}

void R_ChangeSkyBox(const char* name) {
    if (!name) return;
    char cut[kSkyNameSize];
    COM_StrNCopy(cut, name, kSkyNameSize - 1);
    cut[kSkyNameSize - 1] = 0;
    // The name is built into a path under gfx/env/: nothing may climb out of the game directory.
    if (cut[0] && !COM_CheckRelativeName(cut, "R_ChangeSkyBox")) return;
    std::memcpy(r_skybox_name, cut, sizeof cut);
    if (r_skybox_name[0]) R_LoadSkyBoxFaces();
}

void R_LoadSkyBoxFaces() {
    for (int i = 0; i < 6; i++) {
        char path[kSkyNameSize + 32];
        std::snprintf(path, sizeof path, "gfx/env/%s%s", r_skybox_name, kFaceSuffix[i]);
        int tex = GL_LoadImageTexture(path, 0, 1);
        if (!tex) {
            std::snprintf(path, sizeof path, "env/%s%s", r_skybox_name, kFaceSuffix[i]);
            tex = GL_LoadImageTexture(path, 1, 1);
        }
        if (!tex) {
            std::snprintf(path, sizeof path, "gfx/env/brellsky%s", kFaceSuffix[i]);
            tex = GL_LoadImageTexture(path, 1, 1);
        }
        skybox_faces[i] = tex;
    }
}

void R_DrawScrollingSky(BrushSurface* chain) {
    if (!chain) return;
    const bool draw = !r_skybox_name[0] && GLReady();
    const BrushTexture* t = chain->texinfo ? chain->texinfo->texture : nullptr;
    if (draw) GL_BindTexture(sky_solid_texture);
    SkyLayer(chain, R_SkyScroll(sv_skyvalue.value, host_wall_seconds), sv_skydim.value, draw, true, t);
    if (!draw) return;
    GL_BindTexture(sky_alpha_texture);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    SkyLayer(chain, R_SkyScroll(sv_skyspeedscale.value, host_wall_seconds), sv_skyflattern.value, true, false, t);
    gl.Disable(GL_BLEND);
}

void R_DrawSkyChainFogged(BrushSurface* chain) {
    const bool unfog = gl_fogenable.value != 0 && gl_fogsky.value == 0 && GLReady();
    if (unfog) gl.Disable(GL_FOG);
    R_DrawScrollingSky(chain);
    if (unfog) gl.Enable(GL_FOG);
}

void R_DrawSkyBoxFaces() {
    if (!GLReady()) return;
    const bool fog = gl_fogenable.value != 0;
    if (fog) gl.Disable(GL_FOG);
    if (sky_cycle_loaded) R_AdvanceSkyCycle();
    constexpr float A = 0.998047f, B = 0.001953f;
    // Half-size 3072, or less when the far plane would cut the box's corners off (a box centred
    // on the eye looks the same at any size).
    const float far = gl_far.value > 4 ? gl_far.value : 4096;
    const float H = std::min(3072.0f, far / 1.75f);
    // Corners of each face as multiples of H, in the order of the coordinates (A,B) (A,A) (B,A) (B,B).
    struct Face {
        int index;
        float c[4][3];
    };
    static const Face faces[6] = {
        {3, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
        {1, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
        {0, {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}},
        {2, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}},
        {4, {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}},
        {5, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}}},
    };
    static const float st[4][2] = {{A, B}, {A, A}, {B, A}, {B, B}};
    const float* o = r_refdef.eyeOrigin;
    // The tint only shows through a modulating environment.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const Face& f : faces) {
        GL_BindTexture(skybox_faces[f.index]);
        R_SkyCycleColour();
        gl.Begin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            gl.TexCoord2f(st[k][0], st[k][1]);
            gl.Vertex3f(o[0] + f.c[k][0] * H, o[1] + f.c[k][1] * H, o[2] + f.c[k][2] * H);
        }
        gl.End();
    }
    gl.Color4f(1, 1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (fog) gl.Enable(GL_FOG);
}

void R_ParseSkyCycleScript(const char* text) {
    const char* p = text ? text : "";
    char tok[1024];
    int entry = -1;
    bool in_block = false;
    while ((p = Draw_ScriptToken(p, tok, sizeof tok))) {
        if (!in_block) {
            if (!std::strcmp(tok, "{")) {
                in_block = true;
                continue;
            }
            // Only a single digit names an entry; any other block is read and skipped.
            entry = (tok[0] >= '0' && tok[0] <= '9' && !tok[1]) ? tok[0] - '0' : -1;
            continue;
        }
        if (!std::strcmp(tok, "}")) {
            in_block = false;
            entry = -1;
        } else if (!COM_StrCaseCmp(tok, "file")) {
            if (!(p = Draw_ScriptToken(p, tok, sizeof tok))) break;
            if (entry < 0 || sky_cycle_count >= kSkyCycleEntries) continue;
            if (!COM_CheckRelativeName(tok, "R_LoadSkyCycleScript")) continue;
            SkyCycleEntry& e = sky_cycle_entries[entry];
            COM_StrNCopy(e.base, tok, sizeof e.base - 1);
            e.base[sizeof e.base - 1] = 0;
            LoadFaces(e.base, sky_cycle_faces[entry]);
            sky_cycle_count++;
            e.red = e.green = e.blue = 1;
            e.delay = 0;
        } else if (!COM_StrCaseCmp(tok, "delay")) {
            if (!(p = Draw_ScriptToken(p, tok, sizeof tok))) break;
            if (entry >= 0) ReadNumber(tok, &sky_cycle_entries[entry].delay);
        } else if (!COM_StrCaseCmp(tok, "set")) {
            char key[1024];
            if (!(p = Draw_ScriptToken(p, key, sizeof key))) break;
            if (!(p = Draw_ScriptToken(p, tok, sizeof tok))) break;
            if (entry < 0) continue;
            SkyCycleEntry& e = sky_cycle_entries[entry];
            float* field = !COM_StrCaseCmp(key, "alpha")   ? &e.alpha
                           : !COM_StrCaseCmp(key, "xsize") ? &e.xsize
                           : !COM_StrCaseCmp(key, "ysize") ? &e.ysize
                           : !COM_StrCaseCmp(key, "red")   ? &e.red
                           : !COM_StrCaseCmp(key, "green") ? &e.green
                           : !COM_StrCaseCmp(key, "blue")  ? &e.blue
                                                           : nullptr;
            if (field) ReadNumber(tok, field);
        }
    }
}

void R_LoadSkyCycleScript() {
    R_ResetSkyCycle();
    sky_cycle_loaded = 0;
    sky_cycle_count = 0;
    std::memset(sky_cycle_entries, 0, sizeof sky_cycle_entries);
    std::memset(sky_cycle_faces, 0, sizeof sky_cycle_faces);
    // The per-game folder first (its level part is always empty), then the shared one.
    std::string text;
    if (!Draw_ReadScriptFile("skybox.txt", "R_LoadSkyCycleScript", text)) {
        Con_Write(" &f9000 *Failed to load rskybox script.&r\n");
        return;
    }
    sky_cycle_loaded = 1;
    Con_Write(" *Loaded skybox script\n");
    R_ParseSkyCycleScript(text.c_str());
}

void R_ResetSkyCycle() {
    sky_cycle_index = 0;
    sky_cycle_next = 0;
}

void R_AdvanceSkyCycle() {
    if (!sky_cycle_loaded) return;
    if (sky_cycle_index < 0 || sky_cycle_index >= kSkyCycleEntries) {
        Con_Write("Debug: bad rskybox number\n");
        sky_cycle_index = 0;
    }
    if (!(sky_cycle_next < client_state.time)) return;
    sky_cycle_index++;
    if (sky_cycle_index > sky_cycle_count || sky_cycle_index >= kSkyCycleEntries ||
        sky_cycle_entries[sky_cycle_index].delay == 0)
        sky_cycle_index = 0;
    std::memcpy(skybox_faces, sky_cycle_faces[sky_cycle_index], sizeof skybox_faces);
    sky_cycle_next = sky_cycle_entries[sky_cycle_index].delay + client_state.time;
}

void R_SkyCycleColourValues(float out[3]) {
    out[0] = out[1] = out[2] = 1;
    if (!sky_cycle_loaded || sky_cycle_index < 0 || sky_cycle_index >= kSkyCycleEntries) return;
    const SkyCycleEntry& e = sky_cycle_entries[sky_cycle_index];
    out[0] = e.red;
    out[1] = e.green;
    out[2] = e.blue;
}

void R_SkyCycleColour() {
    float c[3];
    R_SkyCycleColourValues(c);
    gl.Color4f(c[0], c[1], c[2], 1);
}

void R_LoadSky_f() {
    int argc = Cmd_ArgCount();
    if (argc == 1) {
        if (r_skybox_name[0])
            Con_Write("Current sky: %s\n", r_skybox_name);
        else
            Con_Write("Error: No skybox has been set\n");
    } else if (argc == 2) {
        R_ChangeSkyBox(Cmd_Arg(1));
    } else {
        Con_Write("Usage: loadsky skyname\n");
    }
}
