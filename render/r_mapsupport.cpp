// Renderer services of the map loader: the "notexture" checkerboard made at start-up, the
// cutting of sky and liquid surfaces into warp polygons on the level's hunk, and the split of
// a 256 x 128 sky image into the solid and alpha cloud layers. Nothing here needs a GL context:
// without one the sky layers get their texture numbers but no upload.
// Needs the hunk, the model records, the texture manager's counter and formats, the palette
// table (render/vid.h), the GL function table and the dedicated flag.
#include "render/r_mapsupport.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/system.h"
#include "core/zone.h"
#include "models/gl_textures.h"
#include "models/map_lumps.h"
#include "models/model.h"
#include "models/model_util.h"
#include "platform/glfuncs.h"
#include "render/vid.h"

// Builds the fallback checkerboard texture, cuts map surfaces into polygons along a grid, and
// turns a sky image into two textures. For the cutting, GL_SplitWarpSurface collects a surface's
// outline and leaves the surface and the grid size in two file-level variables. WarpCut then
// halves the outline recursively, and WarpEmit links each finished piece into the surface's
// polygon list. Because of that shared state the cutting is not reentrant. R_CreateNoTexture has
// to run before R_LoadNoTexture has anything to upload.
BrushTexture* r_notexture_mip = nullptr;
int sky_solid_texture = 0;
int sky_alpha_texture = 0;

// One byte per palette index over four mip levels: 256 + 64 + 16 + 4 = 340.
static constexpr int kNoTexturePixels = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;

void R_CreateNoTexture() {
    uint8_t* block = static_cast<uint8_t*>(Hunk_AllocName(static_cast<int>(sizeof(BrushTexture)) + kNoTexturePixels, "notexture"));
    r_notexture_mip = reinterpret_cast<BrushTexture*>(block);
    std::memcpy(r_notexture_mip->name, "notexture", 10);
    r_notexture_mip->width = r_notexture_mip->height = 16;
    r_notexture_mip->fullbright = -1;
    int offset = static_cast<int>(sizeof(BrushTexture));
    for (int m = 0; m < 4; m++) {
        // Offsets count from the start of the record, not from the first pixel, which is why
        // R_NoTexturePixels adds them to the record's own address.
        r_notexture_mip->offsets[m] = offset;
        uint8_t* dest = block + offset;
        const int size = 16 >> m, h = 8 >> m;
        // A pixel is 255 where x and y fall in the same half of the level, so each level shows
        // four squares. The last one, size 2 with h = 1, is 255 0 over 0 255.
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) *dest++ = (y < h) == (x < h) ? 255 : 0;
        offset += size * size;
    }
}

const uint8_t* R_NoTexturePixels() {
    if (!r_notexture_mip) return nullptr;
    return reinterpret_cast<const uint8_t*>(r_notexture_mip) + r_notexture_mip->offsets[0];
}

int R_LoadNoTexture() {
    const uint8_t* pixels = R_NoTexturePixels();
    if (!pixels) return 0;
    char ident[kGLTextureNameSize] = "notexture";
    r_notexture_mip->texture = GL_LoadTexture(ident, sizeof ident, 16, 16, pixels, 1, 0, 1);
    return r_notexture_mip->texture;
}

// With no vertices the bounds stay inverted, mins 9999 and maxs -9999. The span is then negative,
// and GL_SplitWarpSurface leaves such an axis out of its estimate.
void R_PolygonBounds(int numverts, const float* verts, float mins[3], float maxs[3]) {
    for (int k = 0; k < 3; k++) {
        mins[k] = 9999;
        maxs[k] = -9999;
    }
    for (int i = 0; i < numverts; i++)
        for (int k = 0; k < 3; k++) {
            float v = verts[i * 3 + k];
            if (v < mins[k]) mins[k] = v;
            if (v > maxs[k]) maxs[k] = v;
        }
}

static BrushSurface* warp_surface;
static float warp_size;

// Record and vertices share one block, with the vertices directly behind the record. The size is
// computed in 64 bits so that a large count cannot overflow an int. New pieces go to the head of
// the list, so the list runs in reverse order of cutting.
static void WarpEmit(int numverts, const float* verts) {
    const int64_t bytes = static_cast<int64_t>(sizeof(BrushPoly)) + static_cast<int64_t>(numverts) * 7 * sizeof(float);
    uint8_t* block = static_cast<uint8_t*>(Mod_MapAlloc(bytes, loadname));
    BrushPoly* poly = reinterpret_cast<BrushPoly*>(block);
    poly->verts = reinterpret_cast<float(*)[7]>(block + sizeof(BrushPoly));
    poly->numverts = numverts;
    poly->next = warp_surface->polys;
    poly->flags = warp_surface->flags;
    warp_surface->polys = poly;
    const BrushTexMapping* tex = warp_surface->texinfo;
    for (int i = 0; i < numverts; i++) {
        const float* v = verts + i * 3;
        float* out = poly->verts[i];
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        // Plain projections on the two texture axes: no offset is added and nothing is divided by
        // the texture size.
        out[3] = v[0] * tex->vecs[0][0] + v[1] * tex->vecs[0][1] + v[2] * tex->vecs[0][2];
        out[4] = v[0] * tex->vecs[1][0] + v[1] * tex->vecs[1][1] + v[2] * tex->vecs[1][2];
        out[5] = out[6] = 0;
    }
}

static void WarpCut(int numverts, const float* verts, int depth) {
    if (numverts > 60) Host_Error("numverts = %i", numverts);
    float mins[3], maxs[3];
    R_PolygonBounds(numverts, verts, mins, maxs);
    // Damaged coordinates (not numbers) or runaway depth end the cutting: one polygon as is.
    bool finite = true;
    for (int k = 0; k < 3; k++) finite = finite && std::isfinite(mins[k]) && std::isfinite(maxs[k]);
    if (finite && depth < 64) {
        for (int axis = 0; axis < 3; axis++) {
            float m = (mins[axis] + maxs[axis]) * 0.5f;
            // Moves the middle to the nearest grid multiple. With a grid of 128, an extent of 0 to
            // 300 has its middle at 150 and is cut at 128; the part from 128 to 300 has its middle
            // at 214 and is cut at 256.
            m = warp_size * std::floor(m / warp_size + 0.5f);
            // A cut must leave at least 8 units on both sides. This avoids slivers and stops the
            // recursion: a piece from 0 to 128 gets m = 128, leaves 0 on one side and is not cut
            // on this axis.
            if (maxs[axis] - m < 8 || m - mins[axis] < 8) continue;
            std::vector<float> front, back;
            std::vector<float> dist(static_cast<size_t>(numverts) + 1);
            for (int j = 0; j < numverts; j++) dist[static_cast<size_t>(j)] = verts[j * 3 + axis] - m;
            // Repeats the first distance at the end so that the closing edge can read entry j + 1
            // like the others.
            dist[static_cast<size_t>(numverts)] = dist[0];
            for (int j = 0; j < numverts; j++) {
                const float* v = verts + j * 3;
                const float* next = verts + ((j + 1) % numverts) * 3;
                float d0 = dist[static_cast<size_t>(j)], d1 = dist[static_cast<size_t>(j) + 1];
                // A vertex exactly on the plane goes to both halves, so an edge that touches the
                // plane at one end needs no extra crossing point.
                if (d0 >= 0) front.insert(front.end(), v, v + 3);
                if (d0 <= 0) back.insert(back.end(), v, v + 3);
                if (d0 == 0 || d1 == 0) continue;
                if ((d0 > 0) != (d1 > 0)) {
                    // Share of the edge before the plane: d0 = 32 and d1 = -96 give 0.25. Both
                    // halves receive the same computed point, so their shared border matches.
                    float frac = d0 / (d0 - d1);
                    float p[3];
                    for (int k = 0; k < 3; k++) p[k] = v[k] + frac * (next[k] - v[k]);
                    front.insert(front.end(), p, p + 3);
                    back.insert(back.end(), p, p + 3);
                }
            }
            WarpCut(static_cast<int>(front.size() / 3), front.data(), depth + 1);
            WarpCut(static_cast<int>(back.size() / 3), back.data(), depth + 1);
            return;
        }
    }
    WarpEmit(numverts, verts);
}

// Uses the surface and grid size left by the last GL_SplitWarpSurface call, so one must have run
// before; the pieces are added to that surface.
void R_CutWarpPolygon(int numverts, const float* verts) { WarpCut(numverts, verts, 0); }

void GL_SplitWarpSurface(BrushSurface* surface) {
    std::vector<float> verts;
    verts.reserve(static_cast<size_t>(surface->numedges) * 3);
    for (int i = 0; i < surface->numedges; i++) {
        // The sign gives the direction of travel: a non-negative entry takes the edge's first
        // vertex, a negative one the second vertex of edge -e. Negating in 64 bits keeps the
        // lowest int from overflowing.
        int e = loadmodel->surfedges[surface->firstedge + i];
        const BrushVertex* v = e >= 0 ? &loadmodel->vertices[loadmodel->edges[e].v[0]]
                                      : &loadmodel->vertices[loadmodel->edges[-static_cast<int64_t>(e)].v[1]];
        verts.insert(verts.end(), v->position, v->position + 3);
    }
    warp_surface = surface;
    warp_size = ModCvarValue("gl_subdivide_size", 128);
    // Written as a negated test so that a NaN setting also falls back to 128.
    if (!(warp_size >= 1)) warp_size = 128;
    // Keep the number of pieces of one surface bounded: a huge face on a fine grid would
    // otherwise fill the level's memory.
    float mins[3], maxs[3];
    R_PolygonBounds(surface->numedges, verts.data(), mins, maxs);
    for (;;) {
        // Upper estimate of grid cells. A flat 4096 x 4096 face on a grid of 16 gives 257 x 257 =
        // 66049; doubling continues past 64 (65 x 65 = 4225) and ends at 128 (33 x 33 = 1089).
        double pieces = 1;
        for (int k = 0; k < 3; k++) {
            double span = static_cast<double>(maxs[k]) - mins[k];
            if (std::isfinite(span) && span > 0) pieces *= std::ceil(span / warp_size) + 1;
        }
        if (pieces <= 4096 || warp_size > 1e30f) break;
        warp_size *= 2;
    }
    WarpCut(surface->numedges, verts.data(), 0);
}

static void SkyUpload(int* texnum, const uint32_t* texels, int format) {
    // The number is drawn once and kept, so a later sky replaces the image of the same texture.
    if (!*texnum) *texnum = texture_counter++;
    if (sys_dedicated || !GL_Available()) return;
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(*texnum));
    gl.TexImage2D(GL_TEXTURE_2D, 0, format, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Only level 0 is uploaded, so the minifying filter must be one without mipmaps; OpenGL's
    // default would leave the texture incomplete.
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_LINEAR));
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_LINEAR));
}

// The right half of the image becomes the solid layer, the left half the alpha layer. The input
// must hold 256 x 128 pixels of one byte (palette index) or, for any other bpp, four bytes.
void R_SplitSkyTexture(const uint8_t* pixels, int bpp) {
    static uint32_t layer[128 * 128];
    uint32_t transparent = 0;
    if (bpp == 1) {
        uint32_t r = 0, g = 0, b = 0;
        for (int i = 0; i < 128; i++)
            for (int j = 0; j < 128; j++) {
                uint32_t p = vid_palette_rgba[pixels[i * 256 + j + 128]];
                layer[i * 128 + j] = p;
                const uint8_t* c = reinterpret_cast<const uint8_t*>(&p);
                r += c[0];
                g += c[1];
                b += c[2];
            }
        // Average colour of the solid half (16384 = 128 x 128 pixels) with alpha 0. Used for the
        // holes in the clouds, it makes linear filtering blend their edges towards the sky's
        // colour.
        uint8_t avg[4] = {static_cast<uint8_t>(r / 16384), static_cast<uint8_t>(g / 16384), static_cast<uint8_t>(b / 16384), 0};
        std::memcpy(&transparent, avg, 4);
    } else {
        for (int i = 0; i < 128; i++) std::memcpy(&layer[i * 128], pixels + (i * 256 + 128) * 4, 128 * 4);
    }
    // Has to come before the next loop, which refills the same buffer; glTexImage2D has copied the
    // texels by the time it returns.
    SkyUpload(&sky_solid_texture, layer, texture_formats[0]);
    if (bpp == 1) {
        for (int i = 0; i < 128; i++)
            for (int j = 0; j < 128; j++) {
                uint8_t p = pixels[i * 256 + j];
                layer[i * 128 + j] = p == 0 ? transparent : vid_palette_rgba[p];
            }
    } else {
        // Four-byte images keep their own alpha; index 0 has no special meaning here.
        for (int i = 0; i < 128; i++) std::memcpy(&layer[i * 128], pixels + i * 256 * 4, 128 * 4);
    }
    SkyUpload(&sky_alpha_texture, layer, texture_formats[1]);
}
