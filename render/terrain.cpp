// Heightmap terrain: the "env_" variables, loading and attaching a height file to the world
// model, box traces against the grid for the server and the client's contents probe, and the
// strip drawing (compiled once into a display list, recompiled whenever what it holds changes).
// Needs the file system, the texture and image loaders, the server's and client's world
// models, the GL table and the particle spawner of the impact flash.
#include "render/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "models/image.h"
#include "models/model.h"
#include "particles/services.h"
#include "platform/glfuncs.h"
#include "render/vid.h"
#include "server/edict.h"
#include "server/hull.h"
#include "server/server.h"
#include "server/sv_phys.h"

cvar env_engine = {"env_engine", "0", 1};
cvar env_dist = {"env_dist", "8", 1};
cvar env_detaildist = {"env_detaildist", "1", 1};
cvar env_x = {"env_x", "-4096", 1};
cvar env_y = {"env_y", "-500", 1};
cvar env_z = {"env_z", "-4096", 1};
cvar env_sx = {"env_sx", "20", 1};
cvar env_sy = {"env_sy", "20", 1};
cvar env_sz = {"env_sz", "4", 1};
cvar env_sdetail = {"env_sdetail", "40", 1};
cvar env_stex = {"env_stex", "1", 1};
cvar env_hiddenworld = {"env_hiddenworld", "0", 1};
cvar env_compiled = {"env_compiled", "1", 1};

EnvTerrain env_terrain;

namespace {

// What the compiled strips were built from: any change recompiles them.
struct CompiledStrips {
    GLuint list;       // 0 until GenLists gives one
    int valid;
    int attach;        // env_attach_count when compiled
    int step;
    float detail_scale, texture_scale;
};
CompiledStrips env_strips;
int env_attach_count = 0;

int StepFromVariable() {
    float v = env_dist.value;
    // Truncated to an integer; below 1 (or not a number) counts as 1, very large draws nothing.
    if (!(v >= 1)) return 1;
    if (v > 100000) return 100000;
    return static_cast<int>(v);
}

// The record follows the placement variables. The trace takes them as well as the draw, so that
// collision matches the drawn surface before the first scene and on a dedicated server.
void ApplyPlacement(EnvTerrain* t) {
    t->origin[0] = env_x.value;
    t->origin[1] = env_y.value;
    t->origin[2] = env_z.value;
    t->scale[0] = env_sx.value;
    t->scale[1] = env_sy.value;
    t->scale[2] = env_sz.value;
    t->detail_scale = env_sdetail.value;
    t->texture_scale = env_stex.value;
}

bool ScaleUsable(const float scale[3]) { return scale[0] > 0 && scale[1] > 0 && scale[2] > 0; }

Model* AttachTarget() {
    // A dedicated server has no client world: the server's serves there.
    if (client_state.world_model) return client_state.world_model;
    return sv.worldmodel;
}

}  // namespace

void Env_ResetForTests() {
    std::memset(&env_terrain, 0, sizeof env_terrain);
    env_strips = {};
    env_attach_count = 0;
}

void Env_LoadCommand_f() {
    int argc = Cmd_ArgCount();
    if (argc == 1) {
        if (env_terrain.name[0])
            Con_Write("Current env: %s\n", env_terrain.name);
        else
            Con_Write("Error: No env has been set\n");
        return;
    }
    if (argc == 2) {
        Env_LoadFile(Cmd_Arg(1));
        return;
    }
    Con_Write("Usage: loadenv envname\n");
}

void Env_ShowPlacement_f() {
    Con_Write("x/y/z: %f %f %f\n", env_x.value, env_y.value, env_z.value);
    Con_Write("sx/sy/sz: %f %f %f\n", env_sx.value, env_sy.value, env_sz.value);
}

void Env_Init() {
    cvar* vars[] = {&env_engine, &env_dist, &env_detaildist, &env_x,      &env_y,           &env_z,        &env_sx,
                    &env_sy,     &env_sz,   &env_sdetail,    &env_stex,   &env_hiddenworld, &env_compiled};
    for (cvar* v : vars) Cvar_RegisterVariable(v);
    Cmd_AddCommand("loadenv", Env_LoadCommand_f);
    Cmd_AddCommand("env", Env_ShowPlacement_f);
    // The renderer variables that loaders and the server read must exist on a
    // dedicated server too, where the renderer's own start-up never runs.
    R_RegisterSharedVariables();
}

void Env_LoadFile(const char* path) {
    if (env_engine.value == 0 || !path) return;
    // The path may come from server text: it stays inside the game directory.
    if (!COM_CheckRelativeName(path, "loadenv")) return;
    std::snprintf(env_terrain.name, sizeof env_terrain.name, "%s", path);
    const uint8_t* data = COM_LoadToTemp(env_terrain.name);
    Env_Attach(AttachTarget(), data, data ? COM_FileSize : 0);
}

void Env_Attach(Model* model, const uint8_t* data, int size) {
    if (!data) {
        Con_Write("----- NO buff -----\n");
        return;
    }
    Env_AttachHeightmap(model, data, size);
    Con_Write("----- ENV Environment loaded -----\n");
}

void Env_AttachHeightmap(Model* model, const uint8_t* data, int size) {
    if (!model) {
        Con_Write("Not env model loaded error\n");
        return;
    }
    if (model->terrain) {
        Con_Write("Model already has enviroment\n");
        return;
    }
    char base[256], stem[256];
    COM_BaseName(model->name, base, sizeof base);
    COM_RemoveExtension(base, stem, sizeof stem);
    Con_Write("mod name %s\n", stem);
    if (!data || size < kEnvFileSize) {
        // A short file would leave the grid half old, half unknown: refuse it whole.
        Con_Write("Env_AttachHeightmap: %s holds %d bytes, not %d\n", env_terrain.name, size < 0 ? 0 : size,
                  kEnvFileSize);
        return;
    }
    EnvTerrain* t = &env_terrain;
    for (int k = 0; k < 3; k++) t->origin[k] = 0;
    t->width = t->height = kEnvCells;
    char path[320];
    std::snprintf(path, sizeof path, "terra/terra_%s", stem);
    t->texture = GL_LoadImageTexture(path, 1, 1);
    std::snprintf(path, sizeof path, "terra/detail_%s", stem);
    t->detail_texture = GL_LoadImageTexture(path, 1, 1);
    // The draw and the trace replace these by the variables.
    t->texture_scale = 128;
    t->detail_scale = 16;
    t->scale[0] = 256;
    t->scale[1] = 256;
    t->scale[2] = 4;
    std::memcpy(t->heights, data, kEnvFileSize);
    model->terrain = t;
    env_attach_count++;
}

void Env_TraceTerrain(edict* ent, const float start[3], const float mins[3], const float maxs[3],
                      const float end[3], TraceResult* trace) {
    (void)mins;
    (void)maxs;
    if (!trace) return;
    float zoff = ent ? E_VECTOR(ent, FLD_box_min)[2] : 0;
    trace->allsolid = 0;
    trace->startsolid = 0;
    trace->fraction = 1;
    trace->endcontents = -1;
    trace->ent = ent;
    for (int k = 0; k < 3; k++) trace->endpos[k] = end[k];

    Model* world = sv.worldmodel;
    if (!world || !world->terrain) return;
    EnvTerrain* t = world->terrain;
    ApplyPlacement(t);
    if (!ScaleUsable(t->scale) || t->width <= 0 || t->height <= 0 || t->width > kEnvCells ||
        t->height > kEnvCells)
        return;
    // Cells by truncation toward zero; the range test comes first so that no float outside int
    // range is converted (anything in (-1, 0) truncates to cell 0).
    float fx = (end[0] - t->origin[0]) / t->scale[0];
    float fy = (end[1] - t->origin[1]) / t->scale[1];
    if (!(fx > -1 && fx < t->width) || !(fy > -1 && fy < t->height)) return;
    int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
    float h = t->heights[cx * t->height + cy];
    // World units throughout: the surface is where the strips are drawn.
    float surface = t->origin[2] + h * t->scale[2];
    if (!(end[2] + zoff <= surface)) return;
    float dx = end[0] - start[0], dy = end[1] - start[1];
    bool sideways = dx != 0 || dy != 0;
    float rest = surface - zoff;  // where the box stands on the surface
    // A box resting on the surface that moves level along it is not stopped by it.
    if (sideways && start[2] == end[2] && rest == end[2]) return;
    trace->endpos[2] = rest;
    trace->plane_normal[0] = 0;
    trace->plane_normal[1] = 0;
    trace->plane_normal[2] = 1;
    float fraction;
    if (rest > start[2]) {
        trace->startcontents = -2;
        trace->startsolid = 1;
        trace->endcontents = -2;
        fraction = 0;
        // Moving into a higher cell meets that cell's side: a wall, so that walkers step up
        // onto it as onto a stair, and slide along it where it is too high.
        float len = std::sqrt(dx * dx + dy * dy);
        if (sideways && len > 0 && std::isfinite(len)) {
            trace->plane_normal[0] = -dx / len;
            trace->plane_normal[1] = -dy / len;
            trace->plane_normal[2] = 0;
        }
    } else {
        trace->endcontents = -2;
        trace->startcontents = -1;
        // The part of the move made before the box meets the surface (end <= rest <= start).
        float across = start[2] - end[2];
        float toSurface = start[2] - rest;
        fraction = across > 0 ? toSurface / across : 0;
        if (!(fraction >= 0)) fraction = 0;  // infinite distances: no part of the move is made
    }
    // The flash marks a body striking the surface in its own move. Probes leave none: a point
    // tested where it stands, a body already resting on the surface (no part of the move is
    // made) and lines cast from elsewhere for an edict (the view-pitch probes ahead of a player)
    // would otherwise put flashes at its feet and ahead of it every server frame.
    const bool own_move = ent && Vec_Equal(start, E_VECTOR(ent, FLD_position));
    if (fraction > 0 && fraction < 1 && own_move) R_FxCircleFlash(trace->endpos);
    if (fraction > 1) {
        fraction = 1;
        if (ent) E_FLOAT(ent, FLD_edict_flags) = static_cast<float>(E_WHOLE(ent, FLD_edict_flags) & ~FL_ONGROUND);
    } else if (fraction < 0.0000001f) {
        fraction = 0;
        if (ent) E_FLOAT(ent, FLD_edict_flags) = static_cast<float>(E_WHOLE(ent, FLD_edict_flags) | FL_ONGROUND);
    }
    trace->fraction = fraction;
}

bool Env_StripBounds(int width, int height, int step, int* r0, int* r1, int* c0, int* c1) {
    int e = step < 1 ? 1 : step;
    if (width <= 0 || height <= 0) return false;
    *r0 = e;
    *c0 = e;
    *r1 = width % e ? width - width % e : width - e;
    *c1 = height % e ? height - height % e : height - e;
    return *r1 - *r0 >= 1 && *c1 - *c0 >= 1;
}

namespace {

void StripPass(const EnvTerrain* t, int e, int r0, int r1, int c0, int c1, float repeat) {
    float ds = repeat / static_cast<float>(t->height);
    float dtr = repeat / static_cast<float>(t->width);
    float dt = dtr * e;
    for (int r = r0; r < r1 - e; r += e) {
        const uint8_t* row = &t->heights[r * t->height];
        const uint8_t* next = &t->heights[(r + e) * t->height];
        float tc = dtr * r;
        gl.Begin(GL_TRIANGLE_STRIP);
        for (int c = c0; c < c1; c += e) {
            float s = ds * c;
            gl.TexCoord2f(s, tc + dt);
            gl.Vertex3f(static_cast<float>(r + e), static_cast<float>(c), next[c]);
            gl.TexCoord2f(s, tc);
            gl.Vertex3f(static_cast<float>(r), static_cast<float>(c), row[c]);
        }
        gl.End();
    }
}

}  // namespace

void Env_DrawStrips(const EnvTerrain* t, int step) {
    if (!t || !GL_Available() || !gl.Begin) return;
    int e = step < 1 ? 1 : step;
    int r0, r1, c0, c1;
    // The record's own size never exceeds the grid it holds.
    if (t->width > kEnvCells || t->height > kEnvCells) return;
    if (!Env_StripBounds(t->width, t->height, e, &r0, &r1, &c0, &c1)) return;
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->texture));
    StripPass(t, e, r0, r1, c0, c1, t->texture_scale);
    // The detail texture multiplies what the base pass left.
    gl.Color4f(1, 1, 1, 1);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->detail_texture));
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    StripPass(t, e, r0, r1, c0, c1, t->detail_scale);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_BLEND);
    gl.Color4f(1, 1, 1, 1);
}

void Env_DrawTerrain() {
    Model* world = client_state.world_model;
    if (!world || !world->terrain || !GL_Available() || !gl.PushMatrix) return;
    EnvTerrain* t = world->terrain;
    ApplyPlacement(t);
    if (!ScaleUsable(t->scale)) return;
    int step = StepFromVariable();
    gl.PushMatrix();
    gl.Translatef(t->origin[0], t->origin[1], t->origin[2]);
    gl.Scalef(t->scale[0], t->scale[1], t->scale[2]);
    gl.Color4f(1, 1, 1, 1);
    bool lists = gl.GenLists && gl.NewList && gl.EndList && gl.CallList;
    if (env_compiled.value == 0 || !lists) {
        Env_DrawStrips(t, step);
    } else {
        CompiledStrips& cs = env_strips;
        if (cs.valid && (cs.attach != env_attach_count || cs.step != step || cs.detail_scale != t->detail_scale ||
                         cs.texture_scale != t->texture_scale))
            cs.valid = 0;
        if (!cs.list) cs.list = gl.GenLists(1);
        if (!cs.list) {
            Env_DrawStrips(t, step);
        } else {
            if (!cs.valid) {
                gl.NewList(cs.list, GL_COMPILE);
                Env_DrawStrips(t, step);
                gl.EndList();
                cs.valid = 1;
                cs.attach = env_attach_count;
                cs.step = step;
                cs.detail_scale = t->detail_scale;
                cs.texture_scale = t->texture_scale;
            }
            gl.CallList(cs.list);
        }
    }
    gl.PopMatrix();
}
