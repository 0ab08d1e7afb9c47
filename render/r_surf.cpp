// World surfaces and lightmaps: builds each brush surface's polygon and lightmap when a map
// starts, packs the lightmaps into 128 x 128 blocks, rebuilds them as light styles and dynamic
// lights change, walks the world's node tree each scene with visibility and frustum rejection,
// and draws world and inline-model surfaces (multitexture or two passes, fullbright layers).
// Sky and liquid surfaces are collected into chains and drawn in a plain textured form.
// Needs the GL table, the map records, the client state, the light styles and dynamic lights
// (r_light.cpp) and the scene state (r_main.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/r_warp.h"
#include "render/render.h"
#include "render/vid.h"

// Turns the map's faces into textured, lightmapped polygons. GL_CreateMapLightmaps runs at map
// start: it finds lit faces a place in a block, fills in their light and builds polygons whose
// coordinates depend on that place. R_MarkVisibleLeaves must then come before R_DrawWorldModel,
// whose walk queues the visible surfaces and draws them in batches. Light changes go through
// R_UpdateSurfaceLightmap, which rewrites the copy in lightmap_blocks and marks the block dirty;
// the next bind or R_UploadLightmapBlocks sends it to GL. The scene and visibility counters in
// r_scene tell current marks from old ones.
Model* r_current_model;

namespace {

constexpr int kBlock = kLightmapBlockSize;

// The master copy of the lightmaps, four bytes a texel. Every slot texture is filled from here,
// which is why a slot may lag behind and still be made whole later.
uint8_t lightmap_blocks[kMaxLightmapBlocks][kBlock * kBlock * 4];
// The first free row of each column in each block. AllocBlock only raises these, so space comes
// back only through R_ResetLightmapBlocks.
int block_heights[kMaxLightmapBlocks][kBlock];
uint8_t block_dirty[kMaxLightmapBlocks];
// The part of a block changed since its last upload, in texels. Empty means left and top at kBlock
// with no width or height, so the first changed surface lowers both corners to its own.
struct DirtyRect {
    int left, top, width, height;
};
DirtyRect block_rect[kMaxLightmapBlocks];
int lightmap_tex_base;

// Each block owns eight texture numbers and draws from one of them at a time. Writing a
// texture that a draw of the frame being built still reads makes the driver finish that
// drawing first; so a block changed after it was drawn this frame moves to a number the
// frame has not drawn from and sends all of itself there, and the frame goes on unbroken.
// Eight, because every inline model sharing a block may change it once in a frame; when all
// are taken the change is written in place and the driver waits, as without them.
constexpr int kLightmapRing = 8;
uint8_t block_slot[kMaxLightmapBlocks];        // the number in use: lightmap_tex_base + slot x blocks + block
uint8_t block_slot_made[kMaxLightmapBlocks];   // bit per slot: its texture has storage and filters
uint32_t block_slot_drawn[kMaxLightmapBlocks][kLightmapRing];  // frame a draw last read it

int SlotTexture(int b, int slot) { return lightmap_tex_base + slot * kMaxLightmapBlocks + b; }
// Scratch for one surface at a time, three ints a luxel, in fixed point where 128 makes one step
// of the stored byte. R_BuildSurfaceLightmap turns away surfaces larger than a block, which keeps
// writes inside this array.
int light_accumulator[kBlock * kBlock * 3];

// Heads of lists linked through texturechain. Sky, liquid and mirror lists share that one link, so
// a surface can be on only one of them at a time.
BrushSurface* sky_chain;
BrushSurface* water_chain;

bool GLReady() { return vid_gl_ready && gl.PushMatrix; }

void ClearRect(int b) { block_rect[b] = {kBlock, kBlock, 0, 0}; }

// One luxel for each 16 units of extent and one more for the far edge: an extent of 32 gives 32 /
// 16 + 1 = 3.
int SurfSmax(const BrushSurface* s) { return (s->extents[0] >> 4) + 1; }
int SurfTmax(const BrushSurface* s) { return (s->extents[1] >> 4) + 1; }

// Surfaces the world walk found to draw, in walk order. The world draws with its lightmaps as
// they were and brings them up to date afterwards; what changed is uploaded before the next
// scene's first draw, so no upload waits on queued drawing.
struct WorldDraw {
    BrushSurface* surf;
    bool wire;
    BrushTexture* tex;
    int order;  // place in the walk, which keeps the sort stable without a scratch buffer
};
WorldDraw* world_draws;
int world_draw_count;
int world_draw_capacity;

void QueueWorldDraw(BrushSurface* s, bool wire) {
    // Room doubles when it runs out, 1024, then 2048 and so on, and is kept from scene to scene;
    // only the count goes back to 0. The texture stays null until DrawWorldBatches works it out.
    if (world_draw_count == world_draw_capacity) {
        int cap = world_draw_capacity ? world_draw_capacity * 2 : 1024;
        WorldDraw* grown = new WorldDraw[cap];
        if (world_draw_count) std::memcpy(grown, world_draws, sizeof(WorldDraw) * world_draw_count);
        delete[] world_draws;
        world_draws = grown;
        world_draw_capacity = cap;
    }
    world_draws[world_draw_count] = {s, wire, nullptr, world_draw_count};
    world_draw_count++;
}

// Binds block b's texture, sending what changed in it first. A block the frame has already
// drawn from moves to a slot it has not (when one is free) and is sent there whole, since
// that texture may lag by more than the last change.
void BindAndUploadBlock(int b, bool drawing) {
    const uint32_t frame = vid_frames_shown;
    bool whole = false;
    // A move is wanted only when there is something to send and the current texture was drawn from
    // this frame. The search wraps round: from slot 6 it tries 7, 0, 1 and on to 5. If none is
    // free, whole stays false, and a partial upload is still enough because the current slot lacks
    // only the latest change.
    if (block_dirty[b] && block_rect[b].height > 0 && block_slot_drawn[b][block_slot[b]] == frame) {
        for (int k = 1; k < kLightmapRing; k++) {
            int slot = (block_slot[b] + k) % kLightmapRing;
            if (block_slot_drawn[b][slot] == frame) continue;
            block_slot[b] = static_cast<uint8_t>(slot);
            whole = true;
            break;
        }
    }
    const int slot = block_slot[b];
    GL_BindTexture(SlotTexture(b, slot));
    // Stamped only when the caller is about to draw. An upload alone must not make the slot look
    // used, or the next change would move the block for nothing.
    if (drawing) block_slot_drawn[b][slot] = frame;
    if (!block_dirty[b]) return;
    block_dirty[b] = 0;
    // Copied before ClearRect empties it, since the upload below still needs the rows.
    const DirtyRect r = block_rect[b];
    ClearRect(b);
    if (r.height <= 0) return;
    // A slot used for the first time gets its storage and the whole block, whatever the rectangle
    // says. The filter must be set as well: GL's default minification filter expects mipmaps,
    // which these textures do not have.
    if (!(block_slot_made[b] & (1u << slot))) {
        block_slot_made[b] |= static_cast<uint8_t>(1u << slot);
        gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TexImage2D(GL_TEXTURE_2D, 0, 4, kBlock, kBlock, 0, GL_RGBA, GL_UNSIGNED_BYTE, lightmap_blocks[b]);
    } else if (!gl.TexSubImage2D) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, 4, kBlock, kBlock, 0, GL_RGBA, GL_UNSIGNED_BYTE, lightmap_blocks[b]);
    } else if (whole) {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBlock, kBlock, GL_RGBA, GL_UNSIGNED_BYTE, lightmap_blocks[b]);
    } else {
        // Full rows go out even when few columns changed, because whole rows lie in one unbroken
        // piece of memory. With top at 10 and rows of 128 texels, the data starts 10 * 128 * 4 =
        // 5120 bytes into the block.
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, r.top, kBlock, r.height, GL_RGBA, GL_UNSIGNED_BYTE,
                         lightmap_blocks[b] + r.top * kBlock * 4);
    }
}

// Binds a surface's block and sends what changed in it, so a lightmap rebuilt just before its
// surface is drawn (inline models) shows in that same frame.
void BindBlock(const BrushSurface* s) { R_BindLightmapBlock(s->lightmaptexturenum); }

// Must run before GL_BuildSurfacePolygon, which works light_s and light_t into the vertices. Sky
// and liquid surfaces get no place and keep their fields as they were.
void GL_AllocSurfaceLightmap(BrushSurface* s) {
    if (s->flags & (kSurfDrawSky | kSurfDrawTurb)) return;
    int smax = SurfSmax(s), tmax = SurfTmax(s);
    if (s->extents[0] < 0 || s->extents[1] < 0) Host_Error("GL_AllocSurfaceLightmap: bad surface extents");
    s->lightmaptexturenum = AllocBlock(smax, tmax, &s->light_s, &s->light_t);
    uint8_t* base = lightmap_blocks[s->lightmaptexturenum] + (s->light_t * kBlock + s->light_s) * 4;
    R_BuildSurfaceLightmap(s, base, kBlock * 4);
}

// Puts one new polygon at the head of s->polys, in hunk memory, so a second call for the same
// surface would add a second polygon. A face with fewer than three edges, or with edges past the
// end of the list, gets none; the drawing functions skip a surface whose polys is null.
void GL_BuildSurfacePolygon(BrushSurface* s, Model* m) {
    int n = s->numedges;
    if (n < 3 || s->firstedge < 0 || s->firstedge + n > m->numsurfedges) return;
    // Header and vertices share one allocation with room for n vertices of seven floats: position,
    // texture coordinates, lightmap coordinates. Edges skipped below may leave fewer in use, and
    // numverts records how many.
    int bytes = static_cast<int>(sizeof(BrushPoly)) + n * 7 * static_cast<int>(sizeof(float));
    uint8_t* block = static_cast<uint8_t*>(Hunk_AllocName(bytes, "surfpoly"));
    BrushPoly* poly = reinterpret_cast<BrushPoly*>(block);
    poly->verts = reinterpret_cast<float(*)[7]>(block + sizeof(BrushPoly));
    poly->next = s->polys;
    poly->flags = s->flags;
    s->polys = poly;
    s->visframe = 0;
    const BrushTexMapping* ti = s->texinfo;
    const BrushTexture* tex = ti->texture;
    float tw = tex && tex->width > 0 ? static_cast<float>(tex->width) : 1.0f;
    float th = tex && tex->height > 0 ? static_cast<float>(tex->height) : 1.0f;
    int count = 0;
    for (int i = 0; i < n; i++) {
        int e = m->surfedges[s->firstedge + i];
        // A negative entry means the edge is walked backwards, so its second vertex comes first:
        // -5 reads edge 5 and takes v[1].
        int ei = e >= 0 ? e : -e;
        if (ei >= m->numedges) continue;
        int vi = e >= 0 ? m->edges[ei].v[0] : m->edges[ei].v[1];
        if (vi >= m->numvertices) continue;
        const float* v = m->vertices[vi].position;
        float* out = poly->verts[count++];
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        float ds = v[0] * ti->vecs[0][0] + v[1] * ti->vecs[0][1] + v[2] * ti->vecs[0][2] + ti->vecs[0][3];
        float dt = v[0] * ti->vecs[1][0] + v[1] * ti->vecs[1][1] + v[2] * ti->vecs[1][2] + ti->vecs[1][3];
        out[3] = ds / tw;
        out[4] = dt / th;
        // Luxels are 16 units apart, and the 8 moves the point to the middle of one. A vertex 32
        // units from the minimum on a surface placed at light_s 3 gives (32 + 48 + 8) / 2048,
        // which is 5.5 texels of 128: the centre of texel 5.
        out[5] = (ds - s->texturemins[0] + s->light_s * 16 + 8) / (kBlock * 16);
        out[6] = (dt - s->texturemins[1] + s->light_t * 16 + 8) / (kBlock * 16);
    }
    if (gl_keeptjunctions.value == 0 && !(s->flags & kSurfUnderwater)) {
        // Drops a vertex when the directions from the previous one to it and to the next one agree
        // within 0.001, meaning it lies on a straight edge. At least three vertices are always
        // kept.
        for (int i = 0; i < count && count > 3;) {
            const float* prev = poly->verts[(i + count - 1) % count];
            const float* cur = poly->verts[i];
            const float* next = poly->verts[(i + 1) % count];
            float a[3], b[3];
            for (int k = 0; k < 3; k++) {
                a[k] = cur[k] - prev[k];
                b[k] = next[k] - prev[k];
            }
            Vec_Normalize(a);
            Vec_Normalize(b);
            if (std::fabs(a[0] - b[0]) <= 0.001f && std::fabs(a[1] - b[1]) <= 0.001f &&
                std::fabs(a[2] - b[2]) <= 0.001f) {
                // The index stays put after a removal, so the vertex that moves into the gap is
                // tested too.
                for (int j = i + 1; j < count; j++) std::memcpy(poly->verts[j - 1], poly->verts[j], 7 * sizeof(float));
                count--;
            } else {
                i++;
            }
        }
    }
    poly->numverts = count;
}

// Adds each dynamic light marked on the surface into the accumulator.
void R_AccumulateDynamicLights(BrushSurface* s) {
    int smax = SurfSmax(s), tmax = SurfTmax(s);
    const BrushTexMapping* ti = s->texinfo;
    for (int i = 0; i < MAX_DYNAMIC_LIGHTS; i++) {
        if (!(s->dlightbits & (1 << (i & 31)))) continue;
        const DynamicLight* l = &dynamic_lights[i];
        const BrushPlane* p = s->plane;
        // The light's signed distance from the plane. For types below 3 the normal lies along one
        // axis, so a single coordinate replaces the dot product.
        float d = (p->type < 3 ? l->origin[p->type]
                               : l->origin[0] * p->normal[0] + l->origin[1] * p->normal[1] +
                                     l->origin[2] * p->normal[2]) -
                  p->dist;
        // What is left of the radius once the plane is reached: a radius of 200 at a distance of
        // 50 leaves 150. With a dark_radius of 30, light then falls only on luxels nearer than 120
        // to the point below the light.
        float rad = l->radius - std::fabs(d);
        if (rad < l->dark_radius) continue;
        float minlight = rad - l->dark_radius;
        float impact[3];
        // Drops the light's origin onto the plane. Its texture coordinates, less the surface's
        // minimum, then compare directly with luxel sx at sx * 16.
        for (int k = 0; k < 3; k++) impact[k] = l->origin[k] - p->normal[k] * d;
        float ls = impact[0] * ti->vecs[0][0] + impact[1] * ti->vecs[0][1] + impact[2] * ti->vecs[0][2] +
                   ti->vecs[0][3] - s->texturemins[0];
        float lt = impact[0] * ti->vecs[1][0] + impact[1] * ti->vecs[1][1] + impact[2] * ti->vecs[1][2] +
                   ti->vecs[1][3] - s->texturemins[1];
        int* acc = light_accumulator;
        for (int t = 0; t < tmax; t++) {
            int td = static_cast<int>(lt - t * 16);
            if (td < 0) td = -td;
            for (int sx = 0; sx < smax; sx++, acc += 3) {
                int sd = static_cast<int>(ls - sx * 16);
                if (sd < 0) sd = -sd;
                // Estimates the distance without a square root, as the longer side plus half the
                // shorter: 40 and 30 give 55, where the exact value is 50.
                int dist = sd > td ? sd + (td >> 1) : td + (sd >> 1);
                if (dist < minlight) {
                    // Added in the same fixed point as the light styles. A luxel 40 inside the
                    // limit of rad, under a colour of 0.25, gains 40 * 4 * 64 = 10240, and 10240
                    // >> 7 is 80 steps of brightness.
                    for (int c = 0; c < 3; c++)
                        acc[c] += static_cast<int>((rad - dist) * 4 * (l->color[c] * 256));
                }
            }
        }
    }
}

void DrawPolyTex(const BrushPoly* p) {
    gl.Begin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        gl.TexCoord2f(p->verts[i][3], p->verts[i][4]);
        gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
    }
    gl.End();
}

void DrawPolyLightmap(const BrushPoly* p) {
    gl.Begin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        gl.TexCoord2f(p->verts[i][5], p->verts[i][6]);
        gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
    }
    gl.End();
}

// Callers must have texturing enabled on both units, with the lightmap bound on the second, and
// must have checked that MultiTexCoord2f exists.
void DrawPolyMultitex(const BrushPoly* p) {
    gl.Begin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        gl.MultiTexCoord2f(gl_mtex_unit0, p->verts[i][3], p->verts[i][4]);
        gl.MultiTexCoord2f(gl_mtex_unit1, p->verts[i][5], p->verts[i][6]);
        gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
    }
    gl.End();
}

// Warp polygons carry texel coordinates; the plain form scales them to the texture.
void DrawWarpPlain(const BrushSurface* s) {
    const BrushTexture* t = s->texinfo->texture;
    // Without a usable size the scale falls back to that of a 64-texel texture, which avoids a
    // division by zero.
    float w = t && t->width > 0 ? 1.0f / t->width : 1.0f / 64;
    float h = t && t->height > 0 ? 1.0f / t->height : 1.0f / 64;
    for (const BrushPoly* p = s->polys; p; p = p->next) {
        gl.Begin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            gl.TexCoord2f(p->verts[i][3] * w, p->verts[i][4] * h);
            gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
        }
        gl.End();
    }
}

// The multitexture path lays the fullbright layer on with its alpha; the two-pass path adds it
// by its own colour (source colour, one minus source colour).
void DrawFullbright(const BrushSurface* s, const BrushTexture* t, bool by_colour) {
    if (t->fullbright <= 0 || gl_fbr.value == 0) return;
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_BLEND);
    // By colour, the result is source squared plus what is there times one minus source: black
    // texels leave the surface alone, white ones replace it, and 0.5 over 0.4 gives 0.25 + 0.2 =
    // 0.45.
    if (by_colour)
        gl.BlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
    else
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The layer repeats the same polygon at the same depth, so equal depths have to pass.
    gl.DepthFunc(GL_LEQUAL);
    GL_BindTexture(t->fullbright);
    DrawPolyTex(s->polys);
    // Puts back the source-alpha pair, blending off and GL_REPLACE, which the next surface's draw
    // counts on.
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_BLEND);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// The first polygon of a surface as a fan of triangles, both layers, inside an open batch.
void EmitFanMultitex(const BrushPoly* p) {
    // Five vertices give the triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4); fewer than three give
    // nothing. Separate triangles let many surfaces share one Begin and End, which GL_POLYGON
    // would not.
    for (int v = 1; v + 1 < p->numverts; v++)
        for (int k : {0, v, v + 1}) {
            gl.MultiTexCoord2f(gl_mtex_unit0, p->verts[k][3], p->verts[k][4]);
            gl.MultiTexCoord2f(gl_mtex_unit1, p->verts[k][5], p->verts[k][6]);
            gl.Vertex3f(p->verts[k][0], p->verts[k][1], p->verts[k][2]);
        }
}

void EmitFanTex(const BrushPoly* p) {
    for (int v = 1; v + 1 < p->numverts; v++)
        for (int k : {0, v, v + 1}) {
            gl.TexCoord2f(p->verts[k][3], p->verts[k][4]);
            gl.Vertex3f(p->verts[k][0], p->verts[k][1], p->verts[k][2]);
        }
}

// Runs `draw` (texture, first, end) over each run of queued surfaces that share a texture and
// a lightmap block, skipping scripted textures.
template <class Draw>
void ForEachBatch(WorldDraw* d, int n, Draw draw) {
    // The array must already be sorted by texture and block, or equal pairs would fall into
    // several runs. Surfaces without a texture are passed over as well. A run holds at least its
    // first entry, so the loop moves on each time.
    for (int i = 0; i < n;) {
        BrushTexture* t = d[i].tex;
        int block = d[i].surf->lightmaptexturenum;
        int end = i;
        while (end < n && d[end].tex == t && d[end].surf->lightmaptexturenum == block) end++;
        if (t && !t->script) draw(t, i, end);
        i = end;
    }
}

// Draws the queued world surfaces with one texture and lightmap bind and one batch of
// triangles for each pair, instead of a bind and a polygon per surface. The layers go on in
// the order of a single surface: base, then the extra passes, then the fullbright layer last,
// so that no detail or caustic pass tints the texels that glow.
void DrawWorldBatches() {
    WorldDraw* d = world_draws;
    int n = world_draw_count;
    // Done before the sort because the animated texture is the first key. R_TextureAnimation looks
    // at r_scene.drawEntity, which must be the world's entity here.
    for (int i = 0; i < n; i++) d[i].tex = R_TextureAnimation(d[i].surf->texinfo->texture);
    // The keys only need to bring equal pairs together. Within a pair the place in the walk
    // decides, which keeps nearer surfaces roughly ahead of farther ones.
    std::sort(d, d + n, [](const WorldDraw& a, const WorldDraw& b) {
        if (a.tex != b.tex) return a.tex < b.tex;
        if (a.surf->lightmaptexturenum != b.surf->lightmaptexturenum)
            return a.surf->lightmaptexturenum < b.surf->lightmaptexturenum;
        return a.order < b.order;
    });
    ForEachBatch(d, n, [d](BrushTexture* t, int first, int end) {
        if (gl_dither.value != 0) gl.Enable(GL_DITHER);
        GL_BindTexture(t->texture);
        gl.ActiveTexture(gl_mtex_unit1);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gl.Enable(GL_TEXTURE_2D);
        // The second unit must be active at this point, since both the bind and any upload it
        // brings apply to the active unit.
        BindBlock(d[first].surf);
        gl.Begin(GL_TRIANGLES);
        for (int j = first; j < end; j++) EmitFanMultitex(d[j].surf->polys);
        gl.End();
        gl.Disable(GL_TEXTURE_2D);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        gl.ActiveTexture(gl_mtex_unit0);
    });
    // Surfaces with scripted textures were left out of the base batches, so they are drawn here
    // one by one, each just before its own extra passes.
    for (int i = 0; i < n; i++) {
        if (d[i].tex && d[i].tex->script) R_DrawSurfaceScripted(d[i].surf);
        R_DrawSurfaceExtraPasses(d[i].surf);
    }
    if (gl_fbr.value != 0)
        ForEachBatch(d, n, [d](BrushTexture* t, int first, int end) {
            if (t->fullbright <= 0) return;
            gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            gl.DepthFunc(GL_LEQUAL);
            GL_BindTexture(t->fullbright);
            gl.Begin(GL_TRIANGLES);
            for (int j = first; j < end; j++) EmitFanTex(d[j].surf->polys);
            gl.End();
            gl.Disable(GL_BLEND);
            gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        });
    for (int i = 0; i < n; i++)
        if (d[i].wire) R_DrawPolyWire(d[i].surf);
}

void DrawSurface(BrushSurface* s) {
    if (gl_mtex_available && gl.ActiveTexture && gl.MultiTexCoord2f)
        R_DrawSurfaceMultitex(s);
    else
        R_DrawSurfaceTwoPass(s);
}

// Visits the tree from near to far, cutting off subtrees that are solid, unmarked by
// R_MarkVisibleLeaves or outside the frustum. Leaves only mark their surfaces; the nodes that hold
// those surfaces do the queueing. r_scene.eyeLocal must hold the eye in world space.
void R_WalkWorldNode(BrushNodeBase* nb) {
    if (nb->contents == kContentsSolid) return;
    if (nb->visframe != r_scene.visCount) return;
    if (R_BoxOutsideFrustum(nb->minmaxs, nb->minmaxs + 3)) return;
    if (nb->contents < 0) {
        BrushLeaf* leaf = static_cast<BrushLeaf*>(nb);
        for (int i = 0; i < leaf->nummarksurfaces; i++) leaf->firstmarksurface[i]->visframe = r_scene.sceneCount;
        if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
        return;
    }
    BrushNode* node = static_cast<BrushNode*>(nb);
    const BrushPlane* p = node->plane;
    const float* e = r_scene.eyeLocal;
    float d = (p->type < 3 ? e[p->type] : e[0] * p->normal[0] + e[1] * p->normal[1] + e[2] * p->normal[2]) - p->dist;
    int side = d >= 0 ? 0 : 1;
    // The near side goes first, because its leaves mark the surfaces of this node that face the
    // eye. Testing the surfaces before this call would miss those marks.
    R_WalkWorldNode(node->children[side]);
    Model* world = r_world_entity.model;
    for (int i = 0; i < node->numsurfaces; i++) {
        int si = node->firstsurface + i;
        if (si >= world->nummapsurfaces) break;
        BrushSurface* s = &world->mapsurfaces[si];
        if (s->visframe != r_scene.sceneCount) continue;
        // Skips surfaces turned away from the eye, those whose kSurfPlaneBack flag disagrees with
        // the side the eye is on. Underwater surfaces are exempt and show from both sides.
        if (!(s->flags & kSurfUnderwater) && ((d < 0) != ((s->flags & kSurfPlaneBack) != 0))) continue;
        if (r_scene.wirePass || gl_wireonly.value != 0) {
            R_DrawPolyWire(s);
            continue;
        }
        if (s->flags & kSurfDrawSky) {
            s->texturechain = sky_chain;
            sky_chain = s;
        } else if (s->flags & kSurfDrawTurb) {
            s->texturechain = water_chain;
            water_chain = s;
        } else if ((s->flags & kSurfMirror) && r_mirroralpha.value < 1 && !r_scene.inMirrorPass) {
            // Mirrors are set aside on the scene's own list and not queued. The mirrorSeen flag
            // also keeps R_MarkVisibleLeaves from changing the marks while it is set.
            s->texturechain = r_scene.mirrorChain;
            r_scene.mirrorChain = s;
            r_scene.mirrorSeen = 1;
            continue;
        } else {
            if (!s->polys) continue;
            QueueWorldDraw(s, gl_showpolys.value != 0);  // its lightmap is updated after the draw
            continue;
        }
        if (gl_showpolys.value != 0) R_DrawPolyWire(s);
        // Only sky and liquid surfaces get this far, and for them the call does no more than count
        // the surface.
        R_UpdateSurfaceLightmap(s);
    }
    R_WalkWorldNode(node->children[1 - side]);
}

}  // namespace

uint8_t* R_LightmapBlockData(int block) {
    if (block < 0 || block >= kMaxLightmapBlocks) return nullptr;
    return lightmap_blocks[block];
}

// The answer holds only until the block's next upload, which may move it to another slot, so ask
// again after a bind.
int R_LightmapTexture(int block) {
    if (block < 0 || block >= kMaxLightmapBlocks) return lightmap_tex_base;
    return SlotTexture(block, block_slot[block]);
}

void R_BindLightmapBlock(int block) {
    if (block < 0 || block >= kMaxLightmapBlocks) return;
    BindAndUploadBlock(block, true);
}

void R_UploadLightmapBlocks() {
    if (!GLReady()) return;
    for (int b = 0; b < kMaxLightmapBlocks; b++)
        if (block_dirty[b]) BindAndUploadBlock(b, false);
}

// Clearing the made bits gives each slot fresh storage at its next upload. The texels themselves
// are left, since building a lightmap overwrites its own area.
void R_ResetLightmapBlocks() {
    std::memset(block_heights, 0, sizeof block_heights);
    std::memset(block_slot, 0, sizeof block_slot);
    std::memset(block_slot_made, 0, sizeof block_slot_made);
    std::memset(block_slot_drawn, 0, sizeof block_slot_drawn);
    for (int i = 0; i < kMaxLightmapBlocks; i++) {
        block_dirty[i] = 0;
        ClearRect(i);
    }
}

// Looks through the blocks in order for the lowest place where w columns have room for h rows, and
// returns the block with the corner in x and y. Sizes below 1 or above a block go straight to the
// error, as does a full set of blocks.
int AllocBlock(int w, int h, int* x, int* y) {
    if (w >= 1 && h >= 1 && w <= kBlock && h <= kBlock) {
        for (int i = 0; i < kMaxLightmapBlocks; i++) {
            int best = kBlock;
            int bestx = 0;
            for (int cx = 0; cx <= kBlock - w; cx++) {
                int m = 0;
                int j;
                for (j = 0; j < w; j++) {
                    // Giving up at a height equal to the best makes the leftmost of equally low
                    // places win. In an empty block a 10 x 4 piece lands at (0, 0); a 10 x 6 piece
                    // after it finds columns 0 to 9 at height 4 and goes to (10, 0).
                    if (block_heights[i][cx + j] >= best) break;
                    if (block_heights[i][cx + j] > m) m = block_heights[i][cx + j];
                }
                if (j == w) {
                    bestx = cx;
                    best = m;
                }
            }
            if (best + h > kBlock) continue;
            for (int j = 0; j < w; j++) block_heights[i][bestx + j] = best + h;
            *x = bestx;
            *y = best;
            return i;
        }
    }
    Host_Error("AllocBlock: full, %i unable to find room for %i by %i lightmap", kMaxLightmapBlocks, w, h);
    return 0;
}

// Sums the light styles and dynamic lights in light_accumulator, then writes the result as RGBA
// rows, stride bytes apart, at dest. The caller must have a place of smax by tmax texels there.
void R_BuildSurfaceLightmap(BrushSurface* s, uint8_t* dest, int stride) {
    // Remembers that dynamic light went into this lightmap, so R_UpdateSurfaceLightmap builds it
    // once more after the light has gone.
    s->cached_dlight = s->dlightframe == r_scene.sceneCount ? 1 : 0;
    int smax = SurfSmax(s), tmax = SurfTmax(s);
    if (smax < 1 || tmax < 1 || smax > kBlock || tmax > kBlock) return;
    int size = smax * tmax;
    Model* world = client_state.world_model;
    bool nolight = (!world || !world->lightdata) && mod_darklit.value == 0;
    if (nolight) {
        // Without light data everything comes out fully bright, as 255 << 7 shifts back to 255
        // below. With mod_darklit set the sum starts from zero instead.
        for (int i = 0; i < size * 3; i++) light_accumulator[i] = 255 << 7;
    } else {
        std::memset(light_accumulator, 0, sizeof(int) * size * 3);
        if (s->samples) {
            const uint8_t* lm = s->samples;
            // The samples hold one full lightmap per style, one after another: 3 x 2 luxels take
            // 18 bytes each. Style 255 ends the list. The value used is kept in cached_light so
            // that a later change can be noticed.
            for (int slot = 0; slot < 4 && s->styles[slot] != 255; slot++) {
                int scale = r_lightstyle_values[s->styles[slot]];
                s->cached_light[slot] = scale;
                for (int i = 0; i < size * 3; i++) light_accumulator[i] += scale * lm[i];
                lm += size * 3;
            }
        }
        if (s->dlightframe == r_scene.sceneCount) R_AccumulateDynamicLights(s);
    }
    const int* acc = light_accumulator;
    for (int t = 0; t < tmax; t++, dest += stride) {
        uint8_t* out = dest;
        for (int sx = 0; sx < smax; sx++, acc += 3, out += 4) {
            for (int c = 0; c < 3; c++) {
                int v = acc[c];
                // A style value of 128 leaves a sample as it is: 128 * 100 >> 7 is 100, while 256
                // gives 200. From 32768 on the shifted value no longer fits a byte, so it is
                // stored as 255, and so is a negative sum.
                out[c] = static_cast<uint8_t>(v >= 0 && v < 32768 ? v >> 7 : 255);
            }
            out[3] = 255;
        }
    }
}

// Rebuilds the lightmap in memory only when a style value has changed or dynamic light is arriving
// or leaving; nothing goes to GL here. With r_dynamic at 0 the lightmap stays as last built.
void R_UpdateSurfaceLightmap(BrushSurface* s) {
    r_scene.wpolyCount++;
    if (s->flags & (kSurfDrawSky | kSurfDrawTurb)) return;
    bool rebuild = false;
    for (int slot = 0; slot < 4 && s->styles[slot] != 255; slot++)
        if (r_lightstyle_values[s->styles[slot]] != s->cached_light[slot]) rebuild = true;
    if (s->dlightframe == r_scene.sceneCount || s->cached_dlight) rebuild = true;
    if (!rebuild || r_dynamic.value == 0) return;
    int b = s->lightmaptexturenum;
    if (b < 0 || b >= kMaxLightmapBlocks) return;
    int smax = SurfSmax(s), tmax = SurfTmax(s);
    block_dirty[b] = 1;
    DirtyRect& r = block_rect[b];
    // Moving the top up must add the same number of rows to the height, or the old bottom rows
    // would drop out. Rows 10 to 14 joined by a surface on rows 4 to 6 give top 4 and height 5 + 6
    // = 11, still reaching row 14. Columns work the same way.
    if (s->light_t < r.top) {
        if (r.height) r.height += r.top - s->light_t;
        r.top = s->light_t;
    }
    if (s->light_s < r.left) {
        if (r.width) r.width += r.left - s->light_s;
        r.left = s->light_s;
    }
    if (s->light_s + smax - r.left > r.width) r.width = s->light_s + smax - r.left;
    if (s->light_t + tmax - r.top > r.height) r.height = s->light_t + tmax - r.top;
    R_BuildSurfaceLightmap(s, lightmap_blocks[b] + (s->light_t * kBlock + s->light_s) * 4, kBlock * 4);
}

BrushTexture* R_TextureAnimation(BrushTexture* base) {
    if (!base) return base;
    // An entity with a nonzero frame shows the alternate sequence, if the texture has one.
    if (r_scene.drawEntity && r_scene.drawEntity->frame && base->alternate_anims) base = base->alternate_anims;
    if (!base->anim_total) return base;
    // The clock runs in tenths of a second: at time 12.34 with a total of 10, 123 % 10 gives 3,
    // and the loop looks for the texture whose range, from anim_min up to but not including
    // anim_max, holds 3.
    int r = TruncToInt(client_state.time * 10) % base->anim_total;  // the clock follows the server's time
    if (r < 0) r += base->anim_total;
    int count = 0;
    while (base->anim_min > r || base->anim_max <= r) {
        base = base->anim_next;
        // Animation links come from the map: a broken chain ends the level, not the program.
        if (!base) Host_Error("R_TextureAnimation: broken cycle");
        // Stops a ring in which no texture covers the wanted tenth, which would otherwise be
        // followed for ever.
        if (++count > 100) Host_Error("R_TextureAnimation: infinite cycle");
    }
    return base;
}

void GL_CreateMapLightmaps() {
    R_ResetLightmapBlocks();
    r_scene.sceneCount = 1;
    // Reserved once; again only when the texture manager was reset and handed the numbers out anew.
    if (!lightmap_tex_base || texture_counter < lightmap_tex_base + kMaxLightmapBlocks * kLightmapRing) {
        lightmap_tex_base = texture_counter;
        texture_counter += kMaxLightmapBlocks * kLightmapRing;
    }
    for (int j = 1; j < MAX_CL_MODELS - 1; j++) {
        Model* m = client_state.model_table[j];
        if (!m) break;
        // Inline models, whose names start with an asterisk, are skipped because their faces are
        // already in the map file's list; going through them again would use up block space twice.
        if (m->name[0] == '*' || m->type != kModBrush) continue;
        r_current_model = m;
        // Every face of the map file, the inline models' included: they share these records.
        for (int si = 0; si < m->nummapsurfaces; si++) {
            BrushSurface* s = &m->mapsurfaces[si];
            if (!s->texinfo) continue;
            GL_AllocSurfaceLightmap(s);
            if (s->flags & (kSurfDrawTurb | kSurfDrawSky)) continue;
            GL_BuildSurfacePolygon(s, m);
        }
    }
    if (!GLReady()) return;
    if (gl_mtex_available && gl.ActiveTexture) gl.ActiveTexture(gl_mtex_unit1);
    // Blocks fill in order and the first piece in a block starts at column 0, so a height of 0
    // there means that neither this block nor a later one is used.
    for (int i = 0; i < kMaxLightmapBlocks && block_heights[i][0]; i++) {
        block_dirty[i] = 0;
        ClearRect(i);
        // Sets bit 0, for slot 0, the one the blocks start on after the reset.
        block_slot_made[i] = 1;
        GL_BindTexture(SlotTexture(i, 0));
        gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TexImage2D(GL_TEXTURE_2D, 0, 4, kBlock, kBlock, 0, GL_RGBA, GL_UNSIGNED_BYTE, lightmap_blocks[i]);
    }
    if (gl_mtex_available && gl.ActiveTexture) gl.ActiveTexture(gl_mtex_unit0);
}

// Draws texture and lightmap in one pass, then the extra passes and the fullbright layer. Both
// multitexture entry points must exist. It leaves unit 0 active and the second unit's texturing
// off, as the single-texture passes after it need.
void R_DrawSurfaceMultitex(BrushSurface* s) {
    BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
    if (!t || !s->polys) return;
    if (t->script) {
        R_DrawSurfaceScripted(s);
        R_DrawSurfaceExtraPasses(s);
        return;
    }
    if (gl_dither.value != 0) gl.Enable(GL_DITHER);
    GL_BindTexture(t->texture);
    gl.ActiveTexture(gl_mtex_unit1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_TEXTURE_2D);
    BindBlock(s);
    DrawPolyMultitex(s->polys);
    gl.Disable(GL_TEXTURE_2D);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.ActiveTexture(gl_mtex_unit0);
    R_DrawSurfaceExtraPasses(s);
    DrawFullbright(s, t, false);
}

void R_DrawSurfaceTwoPass(BrushSurface* s) {
    BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
    if (!t || !s->polys) return;
    GL_BindTexture(t->texture);
    DrawPolyTex(s->polys);
    BindBlock(s);
    gl.Enable(GL_BLEND);
    // Multiplies what the first pass drew by the lightmap: a colour of 0.8 under light of 0.5
    // becomes 0.4. The second pass lies at the same depth, hence GL_LEQUAL.
    gl.BlendFunc(GL_ZERO, GL_SRC_COLOR);
    gl.DepthFunc(GL_LEQUAL);
    DrawPolyLightmap(s->polys);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_BLEND);
    DrawFullbright(s, t, true);
}

// Unlike the opaque form, this sets no blend function and relies on the source-alpha pair that the
// other passes put back.
void R_DrawSurfaceAlphaMultitex(BrushSurface* s, float alpha) {
    BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
    if (!t || !s->polys) return;
    Model* world = client_state.world_model;
    bool v30 = world && world->version30;
    gl.Enable(GL_BLEND);
    gl.Color4f(1, 1, 1, alpha);
    // GL_MODULATE is what lets the alpha given by Color4f reach the texels; GL_REPLACE would
    // ignore it for a texture with its own alpha.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (v30) gl.Enable(GL_ALPHA_TEST);
    GL_BindTexture(t->texture);
    gl.ActiveTexture(gl_mtex_unit1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_TEXTURE_2D);
    BindBlock(s);
    DrawPolyMultitex(s->polys);
    gl.Disable(GL_TEXTURE_2D);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.ActiveTexture(gl_mtex_unit0);
    if (v30) gl.Disable(GL_ALPHA_TEST);
    gl.Color4f(1, 1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Disable(GL_BLEND);
}

void R_DrawSurfaceAlphaTwoPass(BrushSurface* s, float alpha) {
    BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
    if (!t || !s->polys) return;
    gl.Enable(GL_BLEND);
    gl.Color4f(1, 1, 1, alpha);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GL_BindTexture(t->texture);
    DrawPolyTex(s->polys);
    BindBlock(s);
    // The lightmap pass needs its own blend pair, so the source-alpha one is restored afterwards
    // for the next translucent draw.
    gl.BlendFunc(GL_ZERO, GL_SRC_COLOR);
    gl.DepthFunc(GL_LEQUAL);
    DrawPolyLightmap(s->polys);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Disable(GL_BLEND);
}

// Outlines the first polygon in the current colour. Texturing is switched back on at the end
// without regard to how it was before, so callers should expect it enabled on the active unit.
void R_DrawPolyWire(BrushSurface* s) {
    if (!s->polys) return;
    gl.Disable(GL_TEXTURE_2D);
    const BrushPoly* p = s->polys;
    gl.Begin(GL_LINE_LOOP);
    for (int i = 0; i < p->numverts; i++) gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
    gl.End();
    gl.Enable(GL_TEXTURE_2D);
}

void R_MarkVisibleLeaves() {
    // While the eye stays in one leaf the old marks remain good, as visCount has not moved. With
    // r_novis set they are made anew on each call.
    if ((r_scene.eyeLeaf == r_scene.lastEyeLeaf && r_novis.value == 0) || r_scene.mirrorSeen) return;
    Model* world = r_world_entity.model;
    if (!world || !r_scene.eyeLeaf) return;
    // Raising the counter makes all earlier marks stale at once, so no node has to be cleared.
    r_scene.visCount++;
    r_scene.lastEyeLeaf = r_scene.eyeLeaf;
    static uint8_t all[kModVisRowBytes];
    const uint8_t* vis;
    int rowbytes = (world->numleaves + 7) / 8;
    if (rowbytes > kModVisRowBytes) rowbytes = kModVisRowBytes;
    if (r_novis.value != 0) {
        std::memset(all, 0xff, static_cast<size_t>(rowbytes));
        vis = all;
    } else {
        vis = Mod_LeafVisRow(r_scene.eyeLeaf, world);
    }
    // The row covers at most the leaves the map holds.
    int leaves = world->numleaves;
    if (leaves > rowbytes * 8) leaves = rowbytes * 8;
    // Bit i stands for leaf i + 1, so the last usable bit is one short of the number of records.
    if (leaves > world->numleafrecords - 1) leaves = world->numleafrecords - 1;
    for (int i = 0; i < leaves; i++) {
        if (!(vis[i >> 3] & (1 << (i & 7)))) continue;
        BrushNodeBase* n = &world->leaves[i + 1];
        // Marks the leaf and its parents so that the walk can come down to it. Reaching a node
        // already marked ends the climb, since everything above it was marked then. Bit 9, for
        // instance, is byte 1, bit 1, and starts at leaf 10.
        while (n && n->visframe != r_scene.visCount) {
            n->visframe = r_scene.visCount;
            n = n->parent;
        }
    }
}

void R_DrawWorldModel() {
    Model* world = r_world_entity.model;
    if (!world || !world->nodes) return;
    // Frame 0 keeps R_TextureAnimation on the normal sequences and off the alternate ones.
    r_world_entity.frame = 0;
    r_scene.drawEntity = &r_world_entity;
    std::memcpy(r_scene.eyeLocal, r_refdef.eyeOrigin, sizeof r_scene.eyeLocal);
    gl.Color4f(1, 1, 1, 1);
    world_draw_count = 0;
    R_WalkWorldNode(world->nodes);
    // The sky box goes first and writes no depth, so every surface drawn after it covers it,
    // however far away.
    if (sky_chain && r_skybox_name[0]) {
        gl.DepthMask(0);
        R_DrawSkyBoxFaces();
        gl.DepthMask(1);
    }
    // Sends what earlier scenes changed before the first surface is drawn, while the slots can
    // still be written in place.
    R_UploadLightmapBlocks();
    if (gl_mtex_available && gl.ActiveTexture && gl.MultiTexCoord2f) {
        DrawWorldBatches();
    } else {
        for (int i = 0; i < world_draw_count; i++) {
            DrawSurface(world_draws[i].surf);
            if (world_draws[i].wire) R_DrawPolyWire(world_draws[i].surf);
        }
    }
    // Blocks changed here were drawn from a moment ago, so an inline model that binds one later in
    // the frame makes it move to a free slot.
    for (int i = 0; i < world_draw_count; i++) R_UpdateSurfaceLightmap(world_draws[i].surf);
    world_draw_count = 0;
    if (gl_wireframe.value != 0) {
        // With wirePass set, the second walk draws outlines and neither queues surfaces nor
        // touches the sky and liquid chains, which would otherwise take the same surfaces twice.
        r_scene.wirePass = 1;
        gl.Disable(GL_DEPTH_TEST);
        R_WalkWorldNode(world->nodes);
        gl.Enable(GL_DEPTH_TEST);
        r_scene.wirePass = 0;
    }
    if (!sky_chain) return;
    if (r_dosky.value != 0) R_DrawSkyChainFogged(sky_chain);
    sky_chain = nullptr;
}

void R_DrawWaterChain() {
    if (!water_chain) return;
    gl.LoadMatrixf(r_scene.viewMatrix);
    bool translucent = r_wateralpha.value < 1;
    if (translucent) {
        gl.Enable(GL_BLEND);
        gl.Color4f(1, 1, 1, r_wateralpha.value);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    // The walk runs from near to far and adds at the head, so the chain comes out from far to
    // near, the order that blending needs.
    for (BrushSurface* s = water_chain; s; s = s->texturechain) {
        const BrushTexture* t = s->texinfo->texture;
        if (t) GL_BindTexture(t->texture);
        R_DrawWarpPolys(s);
    }
    // This is the only place the chain is emptied. If the world were walked again first, a surface
    // already on the list would be added once more and link it into a loop.
    water_chain = nullptr;
    if (translucent) {
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        gl.Color4f(1, 1, 1, 1);
        gl.Disable(GL_BLEND);
    }
}

void R_DrawInlineModel(ClientEntity* e) {
    Model* m = e->model;
    if (!m) return;
    float mins[3], maxs[3];
    bool rotated = e->angles[0] || e->angles[1] || e->angles[2];
    for (int k = 0; k < 3; k++) {
        // A turned model no longer fits its own box, so a box around its whole radius is used for
        // the frustum test.
        mins[k] = rotated ? e->origin[k] - m->radius : e->origin[k] + m->mins[k];
        maxs[k] = rotated ? e->origin[k] + m->radius : e->origin[k] + m->maxs[k];
    }
    if (m->effectkind) R_ModelEffects(e);
    if (e->native_effect == 54) return;
    if (m->effectvalue != 0) R_AddWhiteFlare(e->origin, m->effectvalue, 0, 50);
    if (R_BoxOutsideFrustum(mins, maxs)) return;
    float rel[3];
    for (int k = 0; k < 3; k++) rel[k] = r_refdef.eyeOrigin[k] - e->origin[k];
    if (rotated) {
        float f[3], r[3], u[3];
        Vec_AnglesToAxes(e->angles, f, r, u);
        // Turns the eye into the model's space by projecting it on the model's axes, so that
        // planes can be tested without moving them. The second is negated because the model's y
        // axis runs opposite to r.
        r_scene.eyeLocal[0] = rel[0] * f[0] + rel[1] * f[1] + rel[2] * f[2];
        r_scene.eyeLocal[1] = -(rel[0] * r[0] + rel[1] * r[1] + rel[2] * r[2]);
        r_scene.eyeLocal[2] = rel[0] * u[0] + rel[1] * u[1] + rel[2] * u[2];
    } else {
        std::memcpy(r_scene.eyeLocal, rel, sizeof rel);
    }
    if (m->firstsurface != 0) {
        int head = m->hulls[0].firstclipnode;
        // The head node comes from the map's data and is checked before it is used as an index.
        if (head >= 0 && head < m->numnodes) {
            for (int i = 0; i < MAX_DYNAMIC_LIGHTS; i++) {
                DynamicLight* l = &dynamic_lights[i];
                if (l->expire_time < client_state.time || !l->radius) continue;
                R_MarkLightByNodes(l, 1 << (i & 31), &m->nodes[head]);
            }
        }
    }
    gl.PushMatrix();
    gl.Translatef(e->origin[0], e->origin[1], e->origin[2]);
    // GL applies the last rotation to the vertices first: roll about x, then pitch about y, then
    // yaw about z, and the move to the origin at the end.
    gl.Rotatef(e->angles[1], 0, 0, 1);
    gl.Rotatef(e->angles[0], 0, 1, 0);
    gl.Rotatef(e->angles[2], 1, 0, 0);
    bool mtex = gl_mtex_available && gl.ActiveTexture && gl.MultiTexCoord2f;
    const bool wire = r_scene.wirePass || gl_wireonly.value != 0;
    auto facing = [m](int i) -> BrushSurface* {
        int si = m->firstsurface + i;
        if (si < 0 || si >= m->nummapsurfaces) return nullptr;
        BrushSurface* s = &m->mapsurfaces[si];
        const BrushPlane* p = s->plane;
        const float* el = r_scene.eyeLocal;
        float d = el[0] * p->normal[0] + el[1] * p->normal[1] + el[2] * p->normal[2] - p->dist;
        bool back = (s->flags & kSurfPlaneBack) != 0;
        // Surfaces seen within 0.01 of edge-on are dropped from either side. The test depends on
        // eyeLocal, so both loops below must run before that changes.
        return (back && d < -0.01f) || (!back && d > 0.01f) ? s : nullptr;
    };
    // Every lightmap of the model is brought up to date before the first of its surfaces is
    // drawn: a shared block is then sent once for the model, not once for each surface.
    int count = m->numsurfaces;
    // Keeps the range inside the map's surface list; a start outside it leaves nothing to draw.
    if (m->firstsurface < 0 || m->firstsurface >= m->nummapsurfaces) count = 0;
    else count = std::min(count, m->nummapsurfaces - m->firstsurface);
    if (!wire)
        for (int i = 0; i < count; i++)
            if (BrushSurface* s = facing(i)) R_UpdateSurfaceLightmap(s);
    for (int i = 0; i < count; i++) {
        BrushSurface* s = facing(i);
        if (!s) continue;
        if (wire) {
            R_DrawPolyWire(s);
            continue;
        }
        if (s->flags & (kSurfDrawSky | kSurfDrawTurb)) {
            const BrushTexture* t = s->texinfo->texture;
            if (t) GL_BindTexture(t->texture);
            DrawWarpPlain(s);
        } else {
            // A texture with alpha of its own takes the blended path even when the entity is fully
            // opaque.
            bool translucent = e->alpha != 1 || (s->texinfo->texture && s->texinfo->texture->has_alpha);
            if (mtex)
                translucent ? R_DrawSurfaceAlphaMultitex(s, e->alpha) : R_DrawSurfaceMultitex(s);
            else
                translucent ? R_DrawSurfaceAlphaTwoPass(s, e->alpha) : R_DrawSurfaceTwoPass(s);
        }
        if (e->native_effect == 56) R_DrawSphereMapPass(s);
        if (e->native_effect == 57) R_DrawEnvMapPass(s);
        if (gl_showpolys.value != 0) R_DrawPolyWire(s);
    }
    gl.PopMatrix();
}
