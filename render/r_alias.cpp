// Alias models and sprites: the entity transforms (with the renderer's own origin and angle
// smoothing), per-entity lighting from the lightmap under the model and the dynamic lights, the
// yaw-sector shade table, the three alias generations (Y1 poses blended with a projected shadow,
// Y2 frames interpolated, Y3 meshes), sprites facing the view or oriented, and the per-frame
// model effects that need no particle system.
// Needs the GL table, the model records and mesh blocks, the client state, lights (r_light.cpp),
// the scene state (r_main.cpp), the hull trace and the sound system (footsteps).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/chase.h"
#include "client/client.h"
#include "client/keys.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/system.h"
#include "host/services.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/scripts.h"
#include "models/sprite.h"
#include "particles/services.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/vid.h"
#include "server/hull.h"
#include "server/server.h"
#include "sound/sound.h"

namespace {

// 16 yaw sectors of 22.5 degrees by 256 normal indices. Our normal set is 162 directions spread
// evenly over the sphere; a normal facing the light gets up to 1.99, one facing away 0.70. The
// first twelve entries of the sectors straight ahead (row 0) and straight behind (row 8) hold
// fixed values; the rest follow the light direction.
float shade_table[16][256];
constexpr float kShadeRow0[12] = {1.23f, 1.30f, 1.47f, 1.35f, 1.56f, 1.71f, 1.37f, 1.38f, 1.59f, 1.60f, 1.79f, 1.97f};
constexpr float kShadeRow8[12] = {1.97f, 1.92f, 1.88f, 1.79f, 1.79f, 1.71f, 1.37f, 1.59f, 1.38f, 1.60f, 1.35f, 1.23f};
// Set on the first build, so the table is filled once per run however often a drawing asks for it.
bool shade_table_ready;

// R_DrawAliasEntity and R_AliasShadeRow both call this before they read the table, so no separate
// start-up step is needed. After the first call it returns at the flag.
void BuildShadeTable() {
    if (shade_table_ready) return;
    shade_table_ready = true;
    const int count = 162;
    float normals[count][3];
    // The golden angle, about 2.4 radians or 137.5 degrees. Turning by it from one point to the
    // next while z falls in equal steps winds a spiral that covers the sphere without clumps.
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; i++) {
        // The half step keeps z off the poles: it runs from 1 - 1/162, about 0.994, down to
        // -0.994, so the square root below never gets a negative argument.
        double z = 1.0 - (i + 0.5) * 2.0 / count;
        double r = std::sqrt(1.0 - z * z);
        double a = golden * i;
        normals[i][0] = static_cast<float>(r * std::cos(a));
        normals[i][1] = static_cast<float>(r * std::sin(a));
        normals[i][2] = static_cast<float>(z);
    }
    for (int row = 0; row < 16; row++) {
        double a = row * 22.5 * M_PI / 180;
        // The light comes from above and in front of the model, turned with the sector.
        double l[3] = {std::cos(a) * 0.8, -std::sin(a) * 0.8, 0.6};
        for (int n = 0; n < 256; n++) {
            // Indices 162 to 255 have no direction here. They get the neutral factor 1, so an
            // index up to 255 reads a defined value.
            if (n >= count) {
                shade_table[row][n] = 1.0f;
                continue;
            }
            // The light vector has length 1 (0.64 + 0.36), so d stays within -1 to 1. The lit side
            // is scaled by 0.99 and the far side by 0.30, which keeps the dark side from going
            // black.
            double d = l[0] * normals[n][0] + l[1] * normals[n][1] + l[2] * normals[n][2];
            shade_table[row][n] = static_cast<float>(d >= 0 ? 1.0 + 0.99 * d : 1.0 + 0.30 * d);
        }
    }
    // These copies must follow the loop, which fills all sixteen rows. They replace 12 entries in
    // each of two rows and leave the other 244 as computed.
    std::memcpy(shade_table[0], kShadeRow0, sizeof kShadeRow0);
    std::memcpy(shade_table[8], kShadeRow8, sizeof kShadeRow8);
}

// The two rows around the entity's yaw, a for the sector above and b for the one below.
// R_DrawAliasEntity sets them for each lit or fullbright mesh it draws; Shade reads them without a
// test, so it must not run earlier.
const float* shade_row_a = nullptr;
const float* shade_row_b = nullptr;
// Sum of the three light channels of the entity being drawn, taken before smoothing against its
// last light. The Y1 shadow uses it to set its darkness.
float shade_sum;

double RealTime() { return Sys_Time(); }

bool Paused() { return client_state.paused != 0; }

// Speed factor for the blends that run on real time. A missing variable counts as normal speed.
float SlowMo() {
    cvar* v = Cvar_Lookup("slowmo");
    return v ? v->value : 1.0f;
}

float CvarOr(const char* name, float fallback) {
    cvar* v = Cvar_Lookup(name);
    return v ? v->value : fallback;
}

// Blends the two poses' normals within each row first, then between the rows. At yaw 30, y is
// 1.33, so a is row 2, b is row 1 and shadeLerp is 0.67: the result is one third row 2 and two
// thirds row 1, as 30 lies a third of the way from 22.5 to 45.
float Shade(int na, int nb, float blend) {
    float a = shade_row_a[na] + blend * (shade_row_a[nb] - shade_row_a[na]);
    float b = shade_row_b[na] + blend * (shade_row_b[nb] - shade_row_b[na]);
    return a + r_scene.shadeLerp * (b - a);
}

// The floor under an origin through the world's first hull.
void TraceDown(const float origin[3], float top, TraceResult* tr) {
    std::memset(tr, 0, sizeof *tr);
    // Starting a little above the origin lets the trace find a floor that the origin touches or
    // has sunk into slightly. The Y1 shadow's projection asks for 5 units, the darkness traces for
    // 0.
    float start[3] = {origin[0], origin[1], origin[2] + top};
    float end[3] = {origin[0], origin[1], origin[2] - 4096};
    // These values stand if there is no world to trace: nothing hit, the end point 4096 units
    // below and a zero normal.
    tr->fraction = 1;
    std::memcpy(tr->endpos, end, sizeof tr->endpos);
    Model* world = client_state.world_model;
    if (!world || !world->hulls[0].clipnodes) return;
    SV_RecursiveHullCheck(&world->hulls[0], world->hulls[0].firstclipnode, 0, 1, start, end, tr);
}

// Walks a Y1 command list within its block, calling emit(s, t, k) for the k-th command vertex.
template <typename Begin, typename Emit>
void WalkY1Commands(const AliasMesh* h, int block_size, Begin begin, Emit emit) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(h);
    // Byte offset from the start of the block. The list is a row of 32-bit counts, each followed
    // by that many pairs of s and t floats; a negative count is a fan, a positive one a strip, and
    // zero ends the list.
    int ofs = h->commands;
    int k = 0;
    for (;;) {
        if (ofs < 0 || ofs + 4 > block_size) return;
        int32_t n;
        std::memcpy(&n, base + ofs, 4);
        ofs += 4;
        if (n == 0) return;
        int count = n < 0 ? -n : n;
        // Tested before begin is called, so a refused command ends the walk without leaving a
        // primitive open. The first half keeps k below poseverts, which is what lets the callers
        // index a pose with k directly.
        if (count > h->poseverts - k || ofs + count * 8 > block_size) return;
        begin(n < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        // k runs on across commands and is not reset, because a pose stores its vertices in the
        // order of the whole list, not per strip.
        for (int i = 0; i < count; i++, k++, ofs += 8) {
            float st[2];
            std::memcpy(st, base + ofs, 8);
            emit(st[0], st[1], k);
        }
        gl.End();
    }
}

// Mesh blocks are built by our own loaders, which bound every offset they store.
int BlockSize(Model*) { return 0x7fffffff; }

// Chooses the pose for the current time, updates the pose pair kept in the entity and draws the
// blend of the two. For a skin with a bright layer it runs twice in one drawing; the second run
// finds the pose unchanged and goes on with the same blend. R_ProjectAliasShadow later reads the
// same pair.
void GL_DrawAliasBlendedFrameShell(int frame, AliasMesh* h, ClientEntity* e, int block_size) {
    if (e->native_effect == 20) return;
    if (frame < 0 || frame >= h->numframes) {
        Con_DevWrite("GL_DrawAliasBlendedFrameShell: no such frame %d\n", frame);
        frame = 0;
    }
    const AliasFrameDesc* fd = &AliasMesh_Frames(h)[frame];
    int pose = fd->firstpose;
    if (fd->numposes < 2) {
        // A single-pose frame has no timing of its own, so moving from one frame to the next is
        // spread over a tenth of a second.
        e->pose_interval = 0.1f;
    } else {
        e->pose_interval = fd->interval > 0 ? fd->interval : 0.1f;
        // A group steps through its poses by client time. With 6 poses of 0.2 seconds at time 3.5
        // this adds 17 % 6 = 5 to the first pose.
        pose += TruncToInt(client_state.time / e->pose_interval) % fd->numposes;
    }
    float blend;
    double now = RealTime();
    if (pose == e->pose_new) {
        // Share of the interval that has passed in real time: 0.05 seconds into an interval of 0.1
        // gives 0.5 at normal speed. A paused game shows the new pose in full.
        blend = Paused() ? 1 : static_cast<float>((now - e->pose_starttime) * SlowMo() / e->pose_interval);
        if (blend > 1) blend = 1;
    } else {
        e->pose_starttime = static_cast<float>(now);
        // The old target becomes the start of the new blend, even when the blend towards it had
        // not finished.
        e->pose_old = e->pose_new;
        e->pose_new = pose;
        blend = 0;
    }
    // The pose numbers stay in the entity, so they may belong to a mesh with more poses. A bad old
    // pose is replaced by the new one, which makes the blend a still picture instead of a read
    // outside the pose data.
    if (e->pose_old < 0 || e->pose_old >= h->numposes) e->pose_old = e->pose_new;
    if (e->pose_new < 0 || e->pose_new >= h->numposes) return;
    const AliasTriVertex* verts = reinterpret_cast<const AliasTriVertex*>(reinterpret_cast<const uint8_t*>(h) + h->posedata);
    // Poses lie one after another with poseverts vertices each. The cast comes before the
    // multiplication so that the product is formed in size_t.
    const AliasTriVertex* va = verts + static_cast<size_t>(e->pose_old) * h->poseverts;
    const AliasTriVertex* vb = verts + static_cast<size_t>(e->pose_new) * h->poseverts;
    bool full = e->model->fullbright != 0;
    WalkY1Commands(
        h, block_size, [](GLenum mode) { gl.Begin(mode); },
        [&](float s, float t, int k) {
            if (full) {
                gl.Color4f(1, 1, 1, e->alpha);
            } else {
                float l = Shade(va[k].lightnormalindex, vb[k].lightnormalindex, blend);
                gl.Color4f(l * r_entity_light[0], l * r_entity_light[1], l * r_entity_light[2], e->alpha);
            }
            gl.TexCoord2f(s, t);
            // The packed coordinates go out as they are: R_DrawAliasEntity has already put the
            // mesh's scale_origin and scale on the matrix.
            gl.Vertex3f(va[k].v[0] + blend * (vb[k].v[0] - va[k].v[0]), va[k].v[1] + blend * (vb[k].v[1] - va[k].v[1]),
                        va[k].v[2] + blend * (vb[k].v[2] - va[k].v[2]));
        });
    // The colour is global GL state, so it goes back to opaque white and the last vertex's light
    // does not tint what is drawn next.
    gl.Color4f(1, 1, 1, 1);
}

// Draws the mesh flattened onto the plane under the entity, in the pose pair that the frame shell
// left behind, so it must follow that call. It expects a matrix turned by yaw alone and without
// the mesh scale.
void R_ProjectAliasShadow(AliasMesh* h, ClientEntity* e, int block_size) {
    if (e->pose_old < 0 || e->pose_old >= h->numposes || e->pose_new < 0 || e->pose_new >= h->numposes) return;
    float blend = e->pose_interval > 0 ? static_cast<float>((RealTime() - e->pose_starttime) / e->pose_interval) : 1;
    if (blend > 1) blend = 1;
    TraceResult tr;
    TraceDown(e->origin, 5, &tr);
    const float* n = tr.plane_normal;
    // Height of the floor relative to the entity, since the matrix already stands at the entity's
    // origin.
    float floor = tr.endpos[2] - e->origin[2];
    // Raises the shadow on slopes so that it does not sink into them. A level floor adds nothing;
    // a normal with z of 0.8 adds 4 units.
    float lift = (1 - n[2]) * 20;
    float yaw = e->angles[1] * static_cast<float>(M_PI) / 180;
    float s = std::sin(yaw), c = std::cos(yaw);
    const AliasTriVertex* verts = reinterpret_cast<const AliasTriVertex*>(reinterpret_cast<const uint8_t*>(h) + h->posedata);
    const AliasTriVertex* va = verts + static_cast<size_t>(e->pose_old) * h->poseverts;
    const AliasTriVertex* vb = verts + static_cast<size_t>(e->pose_new) * h->poseverts;
    WalkY1Commands(
        h, block_size, [](GLenum mode) { gl.Begin(mode); },
        [&](float, float, int k) {
            float p[3];
            // Unpacks the vertex into model units here, because the shadow's matrix lacks the
            // scale and offset that the model's own drawing had.
            for (int a = 0; a < 3; a++)
                p[a] = h->scale[a] * (va[k].v[a] + blend * (vb[k].v[a] - va[k].v[a])) + h->scale_origin[a];
            // Turns the vertex by the yaw to get its world x and y offset and lowers it by the dot
            // product with the normal. With normal (0.6, 0, 0.8), yaw 0 and p[0] = 10 this gives
            // -6 + floor + 4. The vertex's own height plays no part, which is what flattens the
            // shadow.
            float z = n[0] * (s * p[1] - c * p[0]) - n[1] * (s * p[0] + c * p[1]) + floor + lift;
            gl.Vertex3f(p[0], p[1], z);
        });
}

// Y2 frames and their vertices, checked against the block.
const Y2Frame* Y2FrameAt(const Y2Mesh* h, int f) {
    // framesize is the step from one frame to the next and covers header and vertices. The index
    // is not tested here, so callers must bring it into 0 to numframes - 1, as R_SetupY2AliasFrame
    // does.
    return reinterpret_cast<const Y2Frame*>(reinterpret_cast<const uint8_t*>(h) + h->ofs_frames +
                                            static_cast<size_t>(f) * h->framesize);
}
// The vertices follow the frame header directly.
const AliasTriVertex* Y2Verts(const Y2Frame* fr) { return reinterpret_cast<const AliasTriVertex*>(fr + 1); }

template <typename Emit>
void WalkY2Commands(const Y2Mesh* h, Emit emit) {
    // Same list of signed counts as in Y1, but a vertex takes 12 bytes: s, t and an explicit
    // vertex index. The index is needed because vertices are shared between commands, and the
    // limit comes from the mesh's own ofs_end.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(h);
    int ofs = h->ofs_cmds;
    int end = h->ofs_end;
    for (;;) {
        if (ofs < 0 || ofs + 4 > end) return;
        int32_t n;
        std::memcpy(&n, base + ofs, 4);
        ofs += 4;
        if (n == 0) return;
        int count = n < 0 ? -n : n;
        if (ofs + count * 12 > end) return;
        gl.Begin(n < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        for (int i = 0; i < count; i++, ofs += 12) {
            float st[2];
            int32_t idx;
            std::memcpy(st, base + ofs, 8);
            std::memcpy(&idx, base + ofs + 8, 4);
            // Skips one vertex with a bad index; the loop header still moves ofs on by 12, so the
            // rest of the list stays in step.
            if (idx < 0 || idx >= h->numverts) continue;
            emit(st[0], st[1], idx);
        }
        gl.End();
    }
}

// Draws a mix of two frames, (1 - blend) of f1 and blend of f2. Both frame numbers must already be
// valid.
void R_DrawY2FrameLerped(ClientEntity* e, const Y2Mesh* h, int f1, int f2, float blend) {
    const Y2Frame* a = Y2FrameAt(h, f1);
    const Y2Frame* b = Y2FrameAt(h, f2);
    const AliasTriVertex* va = Y2Verts(a);
    const AliasTriVertex* vb = Y2Verts(b);
    bool full = e->model->fullbright != 0;
    float amb = r_ambient2.value;
    WalkY2Commands(h, [&](float s, float t, int i) {
        if (full) {
            gl.Color4f(1, 1, 1, e->alpha);
        } else {
            float l = Shade(va[i].lightnormalindex, vb[i].lightnormalindex, blend) * amb;
            gl.Color4f(l * r_entity_light[0], l * r_entity_light[1], l * r_entity_light[2], e->alpha);
        }
        gl.TexCoord2f(s, t);
        float p[3];
        // Each frame has its own scale and translate, so packed coordinates of two frames cannot
        // be mixed directly. Both are unpacked to model units first, and no mesh scale goes on the
        // matrix as it does for Y1.
        for (int k = 0; k < 3; k++)
            p[k] = (1 - blend) * (va[i].v[k] * a->scale[k] + a->translate[k]) +
                   blend * (vb[i].v[k] * b->scale[k] + b->translate[k]);
        gl.Vertex3f(p[0], p[1], p[2]);
    });
    gl.Color4f(1, 1, 1, 1);
}

void R_DrawY2Shadow(ClientEntity* e, const Y2Mesh* h, int f1, int f2, float blend) {
    const Y2Frame* a = Y2FrameAt(h, f1);
    const Y2Frame* b = Y2FrameAt(h, f2);
    const AliasTriVertex* va = Y2Verts(a);
    const AliasTriVertex* vb = Y2Verts(b);
    // Measured from r_floor_point, not from the trace in R_SetupY2AliasFrame; that trace decides
    // only how dark the shadow is.
    float hgt = e->origin[2] - r_floor_point[2];
    WalkY2Commands(h, [&](float, float, int i) {
        float p[2];
        for (int k = 0; k < 2; k++)
            p[k] = (1 - blend) * (va[i].v[k] * a->scale[k] + a->translate[k]) +
                   blend * (vb[i].v[k] * b->scale[k] + b->translate[k]);
        // Lays the shadow one unit above the floor point and tilts it by 0.02 per degree of pitch
        // and roll. At pitch 10 a vertex with p[0] = 20 comes out 4 units lower.
        float z = (1 - hgt) - 0.02f * e->angles[0] * p[0] - 0.02f * e->angles[2] * p[1];
        gl.Vertex3f(p[0], p[1], z);
    });
}

// Keeps the frame pair and its start time in the entity, draws the blend and then the shadow. It
// runs inside the matrix set by R_DrawAliasEntity and needs a mesh with at least one frame, since
// a bad frame number falls back to 0.
void R_SetupY2AliasFrame(int frame, const Y2Mesh* h, ClientEntity* e) {
    if (frame < 0 || frame >= h->numframes) {
        Con_DevWrite("R_SetupY2AliasFrame: no such frame %d\n", frame);
        frame = 0;
    }
    float blend;
    float now = static_cast<float>(client_state.time);
    // With a new model the old frame number means nothing, so both ends are set to the new frame
    // and the blend starts at rest.
    if (e->blend_model != e->model) {
        e->blend_model = e->model;
        e->blend_frame = e->blend_oldframe = frame;
        e->blend_starttime = now;
        blend = 0;
    } else if (frame == e->blend_frame) {
        // Frames blend over a fixed tenth of a second of client time: 0.04 seconds after the
        // change gives 0.4.
        blend = (now - e->blend_starttime) * 10;
    } else {
        e->blend_oldframe = e->blend_frame;
        e->blend_frame = frame;
        e->blend_starttime = now;
        blend = 0;
    }
    if (blend > 1) blend = 1;
    // Y2FrameAt does no range test, so an old frame outside this mesh is replaced before it is
    // used.
    if (e->blend_oldframe < 0 || e->blend_oldframe >= h->numframes) e->blend_oldframe = frame;
    // Modulate lets the vertex colour darken and tint the skin. Replace, the mode this renderer
    // goes back to after each model, would ignore it.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    R_DrawY2FrameLerped(e, h, e->blend_oldframe, frame, blend);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (r_shadows.value != 0 && !e->model->noshadow) {
        gl.PushMatrix();
        TraceResult tr;
        TraceDown(e->origin, 0, &tr);
        gl.Disable(GL_TEXTURE_2D);
        // The shadow is tested against depth but does not write it, so it cannot hide things drawn
        // after it at the same place.
        gl.DepthMask(0);
        gl.Enable(GL_BLEND);
        // The shadow fades with the gap between the model's lowest point and the floor. An opaque
        // model 5 units up gets 0.75, and at 20 units nothing is left.
        gl.Color4f(0, 0, 0, e->alpha - ((e->origin[2] + e->model->mins[2]) - tr.endpos[2]) / 20);
        R_DrawY2Shadow(e, h, e->blend_oldframe, frame, blend);
        gl.Disable(GL_BLEND);
        gl.DepthMask(1);
        gl.Enable(GL_TEXTURE_2D);
        gl.Color4f(1, 1, 1, 1);
        gl.PopMatrix();
    }
}

// Moves from one recorded value to the next over a tenth of a second. It hands back the blend and
// the two ends; the caller does the mixing, because angles need the short way round and origins do
// not. The three state fields must belong to one entity and one quantity.
void Smooth(float& time, float from[3], float to[3], const float target[3], double now, float* blend) {
    double e = now - time;
    // On first use, or more than a second after the last start, both ends jump to the target, so
    // an entity that returns after a while does not slide across the map. One at rest passes here
    // about once a second without visible effect.
    if (time == 0 || e > 1) {
        time = static_cast<float>(now);
        std::memcpy(from, target, 3 * sizeof(float));
        std::memcpy(to, target, 3 * sizeof(float));
        e = 0;
    }
    // Still heading for the same target, which is also the case right after a jump: there e is 0
    // and both ends are equal.
    if (to[0] == target[0] && to[1] == target[1] && to[2] == target[2]) {
        *blend = Paused() ? 1 : static_cast<float>(e * 10 * SlowMo());
        if (*blend > 1) *blend = 1;
    } else {
        time = static_cast<float>(now);
        // The new move starts at the previous target, not at the point reached so far.
        std::memcpy(from, to, 3 * sizeof(float));
        std::memcpy(to, target, 3 * sizeof(float));
        *blend = 0;
    }
}

float AutoSteamPercent() { return CvarOr("r_autosteam", 0); }

// Takes 15 random bits and divides by 32767, so both a and b can come out.
float RandRange(float a, float b) { return a + (b - a) * static_cast<float>(Random_Int() & 0x7fff) / 32767.0f; }

void DistanceFade(ClientEntity* e) {
    float d = 0;
    for (int k = 0; k < 3; k++) d += (e->origin[k] - r_scene.sceneOrigin[k]) * (e->origin[k] - r_scene.sceneOrigin[k]);
    // Opaque up to 800 units from the view, 0.5 at 1000 and 0 at 1200. Beyond that the entity is
    // marked with effect 54, on which the draw functions return early.
    float a = 3 - std::sqrt(d) / 400;
    if (a < 0) {
        e->alpha = 0.1f;
        e->native_effect = 54;
    } else {
        e->alpha = a > 1 ? 1 : a;
        // Clears the mark so the entity shows again when the view comes near. It also wipes
        // another effect number set before this call.
        e->native_effect = 0;
    }
}

// A red beam from the entity along its facing to the first wall, drawn at once, with a yellow
// streak of the second particle system along it.
void LaserBeam(ClientEntity* e) {
    float f[3], r[3], u[3], p[3], n[3];
    Vec_AnglesToAxes(e->angles, f, r, u);
    // The z part is subtracted, so the beam takes the opposite pitch to the forward axis, just as
    // the white streak in R_ModelEffects does.
    const float end[3] = {e->origin[0] + 9096 * f[0], e->origin[1] + 9096 * f[1], e->origin[2] - 9096 * f[2]};
    Chase_TraceSegment(e->origin, end, p, n);
    static const float yellow[3] = {255, 255, 1};
    R_Particles2Streak(e->origin, p, 0.1f, 3, yellow);
    // Without a GL table the streak is still requested, but the beam itself is left out.
    if (!gl.Begin) return;
    auto corner = [](const float at[3], float dz, float alpha) {
        gl.Color4f(0.7f, 0, 0, alpha);
        gl.Vertex3f(at[0], at[1], at[2] + dz);
    };
    gl.Disable(GL_TEXTURE_2D);
    gl.Begin(GL_QUADS);
    // The four corners draw their half heights separately, between 2 and 3 units, so the beam
    // flickers. Its colour has alpha 1 at the entity and 0 at the far end.
    corner(e->origin, -RandRange(2, 3), 1);
    corner(p, -RandRange(2, 3), 0);
    corner(p, RandRange(2, 3), 0);
    corner(e->origin, RandRange(2, 3), 1);
    gl.End();
    gl.Enable(GL_TEXTURE_2D);
    gl.Color4f(1, 1, 1, 1);
}

// A step sounds on the frames of the model's footstep set where a foot lands, once per frame
// reached, and only with ground within 33 units below.
void Footstep(ClientEntity* e) {
    struct Steps {
        int count;
        int frames[4];
    };
    static const Steps kSteps[7] = {{4, {1, 4, 7, 10}}, {2, {74, 78}}, {2, {25, 29}}, {2, {22, 25}},
                                    {2, {26, 30}},      {4, {12, 14, 19, 23}}, {4, {17, 23, 30, 33}}};
    int set = e->model->monsterkind;
    // At 0 footsteps are off, at 1 they are kept for set 0 alone, and other values allow all sets.
    // 255 serves as "no set" and is turned away on the next line.
    if (r_autofoot.value == 0 || (r_autofoot.value == 1 && set > 0)) set = 255;
    // effect_frame holds the last frame that sounded. A model resting on a step frame is therefore
    // heard once, and that frame sounds again only after another step frame has.
    if (e->frame == e->effect_frame || set < 0 || set > 254) return;
    if (set >= 7) return;  // no frame of such a set is a step
    const Steps& st = kSteps[set];
    if (std::find(st.frames, st.frames + st.count, e->frame) == st.frames + st.count) return;
    const float below[3] = {e->origin[0], e->origin[1], e->origin[2] - 33};
    float p[3], n[3];
    // A fraction of 1 means the trace met nothing, so the entity is in the air.
    if (Chase_TraceSegment(e->origin, below, p, n) >= 1) return;
    const bool second = set == 2 || set == 4 || set == 6;
    S_EmitSound(-1, 3, S_PrepareSound(second ? "autofot2.wav" : "autofoot.wav"), e->origin,
                R_RandomFootstepVolume(), 1);
    // Stored only once the sound has started: a step frame turned away for lack of ground can
    // still sound if the ground comes within reach during that frame.
    e->effect_frame = e->frame;
}

}  // namespace

float R_RandomFootstepVolume() { return RandRange(90, 100) * 0.01f; }

const float* R_AliasShadeRow(int row) {
    BuildShadeTable();
    // The mask wraps the row both ways: 16 gives row 0 and -1 gives row 15.
    return shade_table[row & 15];
}

// Multiplies the smoothed placement onto the current matrix, so callers push before and pop after.
// A second call in the same drawing, as for the Y1 shadow, finds the targets unchanged and carries
// on the same blends.
void R_EntityTransformLerp(ClientEntity* e, int yawOnly) {
    double now = RealTime();
    float bo, ba;
    Smooth(e->smooth_origin_time, e->smooth_origin_from, e->smooth_origin_to, e->origin, now, &bo);
    float o[3];
    for (int k = 0; k < 3; k++) o[k] = e->smooth_origin_from[k] + bo * (e->smooth_origin_to[k] - e->smooth_origin_from[k]);
    gl.Translatef(o[0], o[1], o[2]);
    Smooth(e->smooth_angles_time, e->smooth_angles_from, e->smooth_angles_to, e->angles, now, &ba);
    float d[3];
    for (int k = 0; k < 3; k++) {
        d[k] = e->smooth_angles_to[k] - e->smooth_angles_from[k];
        // Takes the short way round. From 350 to 10 the difference is -340, which becomes 20, so
        // the model turns through 0 and not back through 180.
        if (d[k] > 180) d[k] -= 360;
        if (d[k] < -180) d[k] += 360;
    }
    gl.Rotatef(e->smooth_angles_from[1] + ba * d[1], 0, 0, 1);
    if (!yawOnly) {
        // Pitch is negated, and the order of yaw, pitch, roll matters: each turn acts about axes
        // already moved by the one before. With yawOnly the model stays upright, as the flattened
        // shadow needs.
        gl.Rotatef(-(e->smooth_angles_from[0] + ba * d[0]), 0, 1, 0);
        gl.Rotatef(e->smooth_angles_from[2] + ba * d[2], 1, 0, 0);
    }
    gl.Scalef(e->scale, e->scale, e->scale);
}

// The same placement without smoothing. It neither reads nor changes the smoothing state.
void R_EntityTransform(ClientEntity* e, int yawOnly) {
    gl.Translatef(e->origin[0], e->origin[1], e->origin[2]);
    gl.Rotatef(e->angles[1], 0, 0, 1);
    if (!yawOnly) {
        gl.Rotatef(-e->angles[0], 0, 1, 0);
        gl.Rotatef(e->angles[2], 1, 0, 0);
    }
    if (e->scale != 1) gl.Scalef(e->scale, e->scale, e->scale);
}

// Starts the effects a model asks for, either by its effect kind or by a switch set from its
// script; several can run for one entity. It is called once per drawing, so the random chances
// below count per frame, and it does nothing while paused or while the keys go elsewhere than the
// game.
void R_ModelEffects(ClientEntity* e) {
    if (!e || !e->model || Paused() || (sv.active && sv.paused) || key_dest != key_game) return;
    Model* m = e->model;
    int kind = m->effectkind;
    auto use = [m](int word) { return m->scriptuse[word] != 0; };
    // The light of an entity is keyed by its record, never by an entity number.
    auto light = [e](float radius, float life, float fade, const float at[3]) {
        // The key is made from the low 32 bits of the record's address with bit 30 set, which
        // keeps it apart from small entity numbers. CL_EntityEffects below gets the same key.
        DynamicLight* l = CL_TakeDynamicLight(static_cast<int>(reinterpret_cast<uintptr_t>(e) | 0x40000000u));
        std::memcpy(l->origin, at, sizeof l->origin);
        l->radius = radius;
        l->expire_time = static_cast<float>(client_state.time + life);
        l->fade_rate = fade;
        // Handed back so that a caller can change more than these fields, as kind 38 does with the
        // colour.
        return l;
    };
    auto flare = [](const float at[3], float size, int alpha, float red, float green, float blue) {
        R_AddFlare(at, static_cast<int>(size), 0, alpha, red, green, blue);
    };
    auto raised = [e](float dz, float out[3]) {
        // Writes the lifted point into the caller's array and returns it, so it can stand inside a
        // call. The array at is shared, and its content lasts until the next use.
        out[0] = e->origin[0], out[1] = e->origin[1], out[2] = e->origin[2] + dz;
        return out;
    };
    float at[3];
    static const float down[3] = {0, 0, -1};
    if (kind == 3) R_FxFireTrail(e, 1);
    if (kind == 4) {
        R_FxFireTrail(e, 1);
        float spark[3] = {e->origin[0] + RandRange(-9, 9), e->origin[1] + RandRange(-9, 9),
                          e->origin[2] + RandRange(-10, 13)};
        R_FxFlameSpark(spark, 0, static_cast<int>(RandRange(6, 16)));
        for (int k = 0; k < 3; k++) spark[k] = e->origin[k] + RandRange(-6, 6);
        R_FxFlameSpark(spark, 0, static_cast<int>(RandRange(6, 10)));
        R_AddTexturedFlare(e->origin, 40, 0, 10, 199, 139, 139, R_PickParticleTexture(1));
        flare(raised(4, at), 60, 80, 150, 0, 0);
    }
    if ((use(2) || kind == 1) && extra_fx.value > 2) R_FxGunshotSparks(e->origin, down);
    if (use(3) || kind == 2) {
        static const float lift[3] = {0, 0, 4};
        R_FxFireTrail(e, 0);
        // True for about 4 of 250 parts of the range, or 1.6 percent of drawings; the sparks on
        // the next line come at about 1 percent.
        if (RandRange(0, 250) > 246) R_FxDarkSmokePuff(raised(4, at), 1);
        if (RandRange(0, 400) < 4) R_FxGunshotSparks(e->origin, lift);
        flare(e->origin, 28, 90, 250, 0, 0);
        flare(raised(10, at), 90, 50, 245, 210, 65);
    }
    if ((use(4) || kind == 7) && (Random_Int() & 1)) R_FxBlueFire(e, 1);
    if (use(5) || kind == 6) R_FxBlueFire(e, 1);
    if (use(6) || kind == 8) R_FxTorchFlame(e, 1);
    if (use(7) || kind == 9) R_FxFlame(e, 1);
    if (use(8) || kind == 10) R_FxFlameTrail(e, 1);
    if (use(9) || kind == 11) R_FxSteamPlume(e->origin);
    if (use(10) || kind == 12) R_FxSmokeColumn(e->origin);
    if (use(11) || kind == 13) R_FxWhiteFlame(e, 1);
    if (use(12) || kind == 14) R_FxGunshotSparks(e->origin, down);
    if (use(13) || kind == 16) R_FxGreenSparkle(e->origin);
    if ((use(14) || kind == 17) && RandRange(0, 100) < 4) R_FxBlueSparkle(e->origin);
    if (use(15) || kind == 18) R_FxFocusBurst(e->origin);
    if (use(16) || kind == 19) {
        for (int k = 0; k < 3; k++) at[k] = e->origin[k] + RandRange(-2, 2);
        flare(at, 6, 90, 255, 100, 100);
        flare(e->origin, 18, 90, 250, 0, 0);
        R_FxSpikeSparks32(e->origin);
        R_FxZingSparks(e->origin);
    }
    // About one drawing in 200 sends a streak, 425 units along the facing.
    if ((use(17) || kind == 20) && RandRange(0, 1000) < 5) {
        float forward[3], right[3], upv[3];
        Vec_AnglesToAxes(e->angles, forward, right, upv);
        const float end[3] = {e->origin[0] + 425 * forward[0], e->origin[1] + 425 * forward[1],
                              e->origin[2] - 425 * forward[2]};
        R_FxWhiteStreak(e->origin, end);
    }
    const float fluor = CvarOr("r_autofluor", 0);
    if ((use(19) || use(18) || kind == 21) && fluor != 0) {
        // A ceiling lamp: its tube glows where the line up meets the ceiling.
        float up[3], p[3], n[3];
        raised(33, up);
        // Nothing is hung from the ceiling unless one lies within 33 units above; the two glows at
        // the end of this block do not depend on it.
        if (Chase_TraceSegment(e->origin, up, p, n) < 1) {
            static const float none[3] = {0, 0, 0};
            if (RandRange(0, 100) < 2) R_FxGunshotSparks(p, none);
            // The steps down add up: the flares sit 1, 6 and 16 units below the ceiling and the
            // light 31. Higher values of r_autofluor add the larger flares and then the light.
            p[2] -= 1;
            flare(p, RandRange(70, 90), 125, 100, 100, 255);
            p[2] -= 5;
            if (fluor > 1) flare(p, RandRange(170, 290), 25, 120, 120, 225);
            p[2] -= 10;
            if (fluor > 2) flare(p, RandRange(290, 400), 115, 250, 180, 105);
            if (fluor > 3 || CvarOr("mod_darklit", 0) != 0) {
                p[2] -= 15;
                light(300, 13, 200, p);
            }
        }
        if (fluor > 1) flare(e->origin, RandRange(50, 100), 10, 200, 200, 240);
        flare(e->origin, RandRange(100, 200), 5, 200, 200, 240);
    }
    // The same stack of flares and light, but without r_autofluor and without asking whether the
    // trace hit. Kind 39 picks random sizes and so flickers; kind 42 has fixed, mostly smaller
    // sizes and stays steady.
    if (kind == 39 || kind == 42) {
        const bool k39 = kind == 39;
        float up[3] = {e->origin[0], e->origin[1], e->origin[2] + 33}, p[3], n[3];
        Chase_TraceSegment(e->origin, up, p, n);
        p[2] -= 1;
        if (k39) flare(p, RandRange(70, 90), 125, 100, 100, 255); else flare(p, 40, 125, 100, 100, 155);
        p[2] -= 5;
        if (k39) flare(p, RandRange(170, 290), 25, 120, 120, 225); else flare(p, 100, 25, 120, 120, 125);
        p[2] -= 10;
        if (k39) flare(p, RandRange(290, 400), 115, 250, 180, 105); else flare(p, 200, 90, 150, 180, 105);
        p[2] -= 15;
        light(k39 ? 300 : 250, 33, 200, p);
        if (k39) {
            flare(e->origin, RandRange(50, 100), 10, 200, 200, 240);
            flare(e->origin, RandRange(100, 200), 5, 200, 200, 240);
        } else {
            flare(e->origin, 45, 10, 200, 200, 210);
            flare(e->origin, 120, 5, 200, 200, 210);
        }
    }
    // The life of a hundredth of a second means the light lasts only as long as the entity keeps
    // being drawn and renews it.
    if (use(27) || kind == 34) light(350, 0.01f, 300, e->origin);
    if (kind == 38) {
        flare(e->origin, RandRange(100, 200), 115, 250, 180, 105);
        DynamicLight* l = light(200, 3, 200, e->origin);
        l->color[0] = 1, l->color[1] = 0.7f, l->color[2] = 0.6f;
        R_FxFlameTrail(e, 1);
    }
    if (use(26) || kind == 33) R_FxBoltTrail(e->prev_origin, e->origin, e);
    if (use(kScriptUseFlagsOrEffects) || kind == 35)
        CL_EntityEffects(m->scripteffects[0], m->scripteffects[1], m->scripteffects[2], m->flags, e,
                         static_cast<int>(reinterpret_cast<uintptr_t>(e) | 0x40000000u));
    if (use(20) || kind == 23) R_FxBloodBubble(e->origin);
    // Runs before the callers test for effect 54, so an entity that has gone too far is dropped in
    // this same drawing.
    if (use(21) || kind == 24) DistanceFade(e);
    if (use(23) || kind == 25) flare(e->origin, RandRange(70, 90), 95, 200, 200, 200);
    if (kind == 41 && e->next_effect_time < client_state.client_time) {
        // The next sparks are due 1 to 20 seconds from now: 10 to 200 tenths.
        e->next_effect_time = static_cast<float>(client_state.client_time + RandRange(10, 200) * 0.1f);
        CL_SparkSoundFX(e->origin);
    }
    if (use(29) || kind == 36) R_FxDustCloud(e->origin);
    if (kind == 37) R_FxFlySwarm(e);
    if (use(24) || kind == 26) LaserBeam(e);
    // The script's footstep switch is never copied to the model: the kind alone decides.
    if (kind == 27) Footstep(e);
}

// A model script's bob lifts the entity for this drawing only: a static entity is never placed
// again, so a lasting change would make it climb a little every frame.
namespace {
// Put on the stack before the effects run. Its destructor restores the height on each way out of
// the draw functions, including the early returns, so no return needs its own clean-up.
struct HeightForThisDrawing {
    ClientEntity* e;
    float z;
    ~HeightForThisDrawing() { e->origin[2] = z; }
};
}  // namespace

// Order matters here: effects first, then the tests that may drop the model, then light and shade
// rows, and last the mesh with its glow and shadow. The light and shade values are shared
// variables that the shell functions read, so they must be set for this entity before the mesh is
// drawn.
void R_DrawAliasEntity(ClientEntity* e, int cull) {
    Model* m = e->model;
    if (!m) return;
    HeightForThisDrawing keep{e, e->origin[2]};
    BuildShadeTable();
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++) {
        mins[k] = e->origin[k] + m->mins[k];
        maxs[k] = e->origin[k] + m->maxs[k];
    }
    // Stands before the frustum test, so a model outside the view still gives off its light and
    // particles.
    if (m->effectkind) R_ModelEffects(e);
    if (CvarOr("gl_fademodels", 0) != 0) DistanceFade(e);
    if (e->native_effect == 54) return;
    if (m->effectvalue != 0) R_AddWhiteFlare(e->origin, m->effectvalue, 0, 50);
    if (AutoSteamPercent() != 0 && RandRange(0, 100) < AutoSteamPercent()) {
        if (e->leaf_contents == kContentsWater)
            R_FxWaterBubble(e->origin);
        else if (e->leaf_contents == kContentsLava)
            R_FxEmberTrail(e, 0);
        else if (e->leaf_contents == kContentsSlime)
            R_FxSlimeFume(e->origin, 100);
    }
    // A procedural model has no mesh to draw; at most its glow appears.
    if (m->procedural) {
        if (m->glowradius != 0) R_DrawEntityGlow(e);
        return;
    }
    if (cull && R_BoxOutsideFrustum(mins, maxs)) return;
    for (int k = 0; k < 3; k++) r_scene.eyeLocal[k] = r_scene.sceneOrigin[k] - e->origin[k];
    if (m->fullbright) {
        r_entity_light[0] = r_entity_light[1] = r_entity_light[2] = 1;
        shade_sum = 3;
    } else {
        R_SampleLightAt(e->origin);
        // Adds the dynamic lights to the sampled light with a straight falloff: a radius of 300 at
        // a distance of 100 adds 200 times the light's colour.
        for (int i = 0; i < MAX_DYNAMIC_LIGHTS; i++) {
            const DynamicLight* l = &dynamic_lights[i];
            if (l->expire_time < client_state.time || l->radius == 0) continue;
            float dist = 0;
            for (int k = 0; k < 3; k++) dist += (e->origin[k] - l->origin[k]) * (e->origin[k] - l->origin[k]);
            float d = l->radius - std::sqrt(dist);
            if (d > 0)
                for (int k = 0; k < 3; k++) r_entity_light[k] += d * l->color[k];
        }
        // Brings the sum to the scale of GL colours, where 200 becomes 1.
        for (float& c : r_entity_light) c *= 0.005f;
        shade_sum = r_entity_light[0] + r_entity_light[1] + r_entity_light[2];
        // In full darkness the remembered light is dropped at once, so the model turns black
        // without a fade.
        if (r_entity_light[0] == 0 && r_entity_light[1] == 0 && r_entity_light[2] == 0) {
            e->shade_override[0] = e->shade_override[1] = e->shade_override[2] = 0;
        } else {
            for (int k = 0; k < 3; k++) {
                // Averages with the light of the previous drawing to soften jumps. Going from 0 to
                // a steady 1 the values are 0.5, 0.75, 0.875 and so on.
                r_entity_light[k] = (r_entity_light[k] + e->shade_override[k]) / 2;
                e->shade_override[k] = r_entity_light[k];
            }
        }
    }
    float y = e->angles[1] / 22.5f;
    // The mask joins the ends of the circle: yaw 350 gives y = 15.56, so the upper row is 16 & 15
    // = 0 and the lower one 15. On an exact sector both rows are the same and shadeLerp is 0.
    shade_row_a = shade_table[static_cast<int>(std::ceil(y)) & 15];
    shade_row_b = shade_table[static_cast<int>(std::floor(y)) & 15];
    r_scene.shadeLerp = std::ceil(y) - y;

    void* data = Mod_Extradata(m);
    if (!data) return;
    int block = BlockSize(m);
    gl.PushMatrix();
    // The view model is placed exactly, without smoothing, so it does not trail behind the view;
    // effect 51 opts back into the smoothed path.
    if (r_scene.viewModelPass && e->native_effect != 51)
        R_EntityTransform(e, 0);
    else
        R_EntityTransformLerp(e, 0);
    if (m->aliaskind == 1) {
        AliasMesh* h = static_cast<AliasMesh*>(data);
        r_scene.epolyCount += h->numtris;
        // GL applies the last matrix first, so a packed vertex is scaled and then moved by
        // scale_origin.
        gl.Translatef(h->scale_origin[0], h->scale_origin[1], h->scale_origin[2]);
        gl.Scalef(h->scale[0], h->scale[1], h->scale[2]);
        int skin = e->skin >= 0 && e->skin < h->numskins && e->skin < kAliasMaxSkins ? e->skin : 0;
        // A skin has four texture slots, shown in turn at ten a second. At time 2.35 the slot is
        // 23 & 3 = 3.
        int n = TruncToInt(client_state.time * 10) & 3;
        GL_BindTexture(h->gl_texturenum[skin][n]);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // A player wearing other colours than the plain ones gets the skin translated for him.
        if (e->color_table && e->color_table != host_light_table && gl_nocolors.value == 0 && e >= net_entities &&
            e < net_entities + MAX_CL_ENTITIES) {
            // The place in net_entities is the player number. Slot 0 is no player, so players
            // count from 1 and their skins from 0, with 16 skins at most.
            ptrdiff_t k = e - net_entities;
            if (k >= 1 && k <= client_state.maxclients && k <= 16 && r_player_skin_ready[k - 1])
                GL_BindTexture(playerSkinBase + static_cast<int>(k) - 1);
        }
        if (e->alpha < 1) gl.Enable(GL_BLEND);
        if (m->effectkind != 5 && m->drawmesh) GL_DrawAliasBlendedFrameShell(e->frame, h, e, block);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // The bright layer goes over the skin in the same pose. Replace mode is already set by
        // now, so its texels ignore the entity's light and keep their full brightness.
        if (h->fb_texturenum[skin][n] > 0 && gl_fbr.value != 0) {
            gl.Enable(GL_BLEND);
            GL_BindTexture(h->fb_texturenum[skin][n]);
            GL_DrawAliasBlendedFrameShell(e->frame, h, e, block);
        }
        gl.Disable(GL_BLEND);
        gl.PopMatrix();
        if (gl_glows.value != 0 && m->glowradius != 0) R_DrawEntityGlow(e);
        if (r_shadows.value != 0 && !m->noshadow && m->drawmesh) {
            // The shadow needs a fresh matrix: the one just popped carried pitch, roll and the
            // mesh scale, which R_ProjectAliasShadow must not have.
            gl.PushMatrix();
            R_EntityTransformLerp(e, 1);
            TraceResult tr;
            TraceDown(e->origin, 0, &tr);
            gl.Disable(GL_TEXTURE_2D);
            gl.DepthMask(0);
            gl.Enable(GL_BLEND);
            // Fades with the height of the model's lowest point over the floor, more slowly than
            // for Y2: 15 units up leaves 0.75 of an opaque model's shadow, 60 units nothing.
            float s = e->alpha - ((e->origin[2] + m->mins[2]) - tr.endpos[2]) / 60;
            if (softshadow.value != 0) {
                if (s < 0) s = 1;
            } else if (shade_sum > 0 && shade_sum < 1) {
                // In weak light the shadow thins out too: 0.75 with a light sum of 0.5 becomes
                // 0.375.
                s *= shade_sum;
            } else if (shade_sum > 1) {
                // In strong light it is thinned by twice the sum, so a fullbright model with its
                // sum of 3 keeps a sixth.
                s /= 2 * shade_sum;
            }
            if (gl_stencilshadows.value != 0) {
                // The flattened triangles overlap, and blending would darken such spots several
                // times. A pixel passes while its lowest stencil bit is 0 and is raised when
                // drawn, so it is darkened once. This relies on the stencil being cleared
                // beforehand.
                gl.Enable(GL_STENCIL_TEST);
                gl.StencilFunc(GL_EQUAL, 0, 1);
                gl.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
            }
            gl.Color4f(0, 0, 0, s);
            R_ProjectAliasShadow(h, e, block);
            gl.Disable(GL_STENCIL_TEST);
            gl.Disable(GL_BLEND);
            gl.DepthMask(1);
            gl.Enable(GL_TEXTURE_2D);
            gl.Color4f(1, 1, 1, 1);
            gl.PopMatrix();
        }
    } else {
        const Y2Mesh* h = static_cast<const Y2Mesh*>(data);
        r_scene.epolyCount += h->numtris;
        int skin = e->skin >= 0 && e->skin < h->numskins && e->skin < kY2MaxSkins ? e->skin : 0;
        GL_BindTexture(h->gl_texturenum[skin]);
        // Y2 draws its shadow inside this call, under the model's own matrix, so nothing follows
        // here but the pop.
        if (h->numframes > 0 && m->drawmesh) R_SetupY2AliasFrame(e->frame, h, e);
        gl.PopMatrix();
    }
}

// Draws the surfaces of a Y3 mesh in a single frame, without blending between frames and without
// entity light: the colour is white with the entity's alpha.
void R_DrawY3Model(ClientEntity* e) {
    Model* m = e->model;
    if (!m) return;
    HeightForThisDrawing keep{e, e->origin[2]};
    if (m->effectkind) R_ModelEffects(e);
    if (m->effectvalue != 0) R_AddWhiteFlare(e->origin, m->effectvalue, 0, 50);
    if (e->native_effect == 54) return;
    const uint8_t* base = static_cast<const uint8_t*>(Mod_Extradata(m));
    if (!base) return;
    const Y3Header* h = reinterpret_cast<const Y3Header*>(base);
    if (h->numframes <= 0) return;
    int size = BlockSize(m);
    gl.Color4f(1, 1, 1, e->alpha);
    gl.PushMatrix();
    R_EntityTransformLerp(e, 0);
    int f = e->frame;
    // A frame outside the range, negative ones included, shows the last frame, where Y1 and Y2
    // fall back to frame 0.
    if (f < 0 || f >= h->numframes) f = h->numframes - 1;
    int ofs = h->ofs_surfaces;
    for (int si = 0; si < h->numsurfaces; si++) {
        if (ofs < 0 || ofs + static_cast<int>(sizeof(Y3Surface)) > size) break;
        const Y3Surface* s = reinterpret_cast<const Y3Surface*>(base + ofs);
        if (s->numshaders > 0) {
            // The skin number wraps around the surface's textures. The remainder takes the sign of
            // the skin in C++, so with 3 textures skin -1 gives -1 and the next line turns it into
            // 2.
            int slot = e->skin % s->numshaders;
            if (slot < 0) slot += s->numshaders;
            int tex;
            // The slot holds a ready texture number. Its offset counts from the start of the
            // block, while the triangle and st offsets below count from the surface.
            std::memcpy(&tex, base + s->ofs_shaders + slot * 4, 4);
            GL_BindTexture(tex);
        }
        const uint8_t* sb = base + ofs;
        gl.Begin(GL_TRIANGLES);
        for (int k = 0; k < 3 * s->numtriangles; k++) {
            int32_t idx;
            std::memcpy(&idx, sb + s->ofs_triangles + k * 4, 4);
            if (idx < 0 || idx >= s->numverts) continue;
            float st[2], xyz[3];
            std::memcpy(st, sb + s->ofs_st + idx * 8, 8);
            // Positions also count from the start of the block, at 12 bytes each and frame after
            // frame: vertex 5 of frame 2 with 100 vertices is entry 205, at byte 2460.
            std::memcpy(xyz, base + s->ofs_xyznormals + (static_cast<size_t>(f) * s->numverts + idx) * 12, 12);
            gl.TexCoord2f(st[0], st[1]);
            gl.Vertex3f(xyz[0], xyz[1], xyz[2]);
        }
        gl.End();
        // ofs_end is the distance to the next surface. Without a positive one the loop would stay
        // on this surface or run backwards, so it ends.
        if (s->ofs_end <= 0) break;
        ofs += s->ofs_end;
    }
    gl.PopMatrix();
    gl.Color4f(1, 1, 1, 1);
}

// Returns the picture to show now, or null when the sprite has no data or a group is empty. The
// caller must test for that.
SpriteFrame* R_PickSpriteFrame(ClientEntity* e) {
    SpriteModel* sp = static_cast<SpriteModel*>(e->model->cache.data);
    if (!sp || sp->numframes <= 0) return nullptr;
    int k = e->frame % sp->numframes;
    if (k < 0) k += sp->numframes;
    SpriteFrameDesc* d = &SpriteModel_Frames(sp)[k];
    if (d->type == 0) return static_cast<SpriteFrame*>(d->frameptr);
    SpriteGroup* g = static_cast<SpriteGroup*>(d->frameptr);
    if (!g || g->numframes <= 0) return nullptr;
    // The intervals are end times counted from the start of the group, not lengths, so the last
    // one is the length of the whole cycle.
    float total = g->intervals[g->numframes - 1];
    float t = static_cast<float>(e->anim_phase + client_state.time);
    // Brings the time into one cycle. With end times 0.1, 0.2 and 0.4 and t = 0.95, two full
    // cycles come off and 0.15 is left, which selects picture 1.
    if (total > 0) t -= total * static_cast<float>(static_cast<int>(t / total));
    int i;
    // Stops one short of the end, so i is a valid index even if rounding leaves t at or beyond the
    // last end time.
    for (i = 0; i < g->numframes - 1; i++)
        if (g->intervals[i] > t) break;
    return SpriteGroup_Frames(g)[i];
}

// Draws one picture as a quad around the entity's origin. The returns all come before the first
// change of GL state, and from there on the function runs through to the lines that restore it.
void R_DrawSpriteEntity(ClientEntity* e) {
    Model* m = e->model;
    if (!m) return;
    HeightForThisDrawing keep{e, e->origin[2]};
    if (m->effectkind) R_ModelEffects(e);
    if (m->effectvalue != 0) R_AddWhiteFlare(e->origin, m->effectvalue, 0, 50);
    if (e->native_effect == 54) return;
    SpriteFrame* fr = R_PickSpriteFrame(e);
    if (!fr) return;
    SpriteModel* sp = static_cast<SpriteModel*>(m->cache.data);
    gl.DepthMask(0);
    float fw[3], up[3], right[3];
    // An oriented sprite lies in the plane given by its own angles; other types use the view's up
    // and right axes and so face the screen.
    if (sp->type == kSpriteOriented) {
        Vec_AnglesToAxes(e->angles, fw, right, up);
    } else {
        std::memcpy(up, r_scene.up, sizeof up);
        std::memcpy(right, r_scene.right, sizeof right);
    }
    // Effect 32 shows the sprite through everything. Effect 52 does so only with a clear line to
    // the eye, which keeps nearby surfaces from cutting into the quad.
    bool nodepth = e->native_effect == 32 ||
                   (e->native_effect == 52 && R_SpriteLineOfSight(e->origin, r_refdef.eyeOrigin) == 1);
    if (nodepth) gl.Disable(GL_DEPTH_TEST);
    gl.Enable(GL_BLEND);
    gl.Enable(GL_ALPHA_TEST);
    gl.Color4f(1, 1, 1, e->alpha);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GL_BindTexture(fr->gl_texturenum);
    float sc = e->scale;
    // u and r are the picture's edges as distances from the origin along up and right. The
    // entity's scale is applied here because no matrix is set up for sprites.
    auto corner = [&](float s, float t, float u, float r) {
        gl.TexCoord2f(s, t);
        gl.Vertex3f(e->origin[0] + sc * (u * up[0] + r * right[0]), e->origin[1] + sc * (u * up[1] + r * right[1]),
                    e->origin[2] + sc * (u * up[2] + r * right[2]));
    };
    gl.Begin(GL_QUADS);
    corner(0, 1, fr->down, fr->left);
    corner(0, 0, fr->up, fr->left);
    corner(1, 0, fr->up, fr->right);
    corner(1, 1, fr->down, fr->right);
    gl.End();
    gl.Disable(GL_ALPHA_TEST);
    gl.Disable(GL_BLEND);
    if (nodepth) gl.Enable(GL_DEPTH_TEST);
    gl.DepthMask(1);
    gl.Color4f(1, 1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}
