// Renderer services the map loader needs: the "notexture" checkerboard, the cutting of sky and
// liquid surfaces into warp polygons, and the split of a 256 x 128 sky image into the two
// cloud layers. All of them are safe without a GL context (nothing is uploaded then).
// Needs the hunk (core/zone.h), the texture manager (models/gl_textures.h) and the model records.
#pragma once

#include <cstdint>

struct BrushTexture;
struct BrushSurface;

// The "notexture" record: 16 x 16 with four mip levels following it on the hunk; the mip
// offsets count from the record's start. Null until R_CreateNoTexture has run.
extern BrushTexture* r_notexture_mip;

// Texture numbers of the two sky layers (0 until the first sky is split).
extern int sky_solid_texture;
extern int sky_alpha_texture;

void R_CreateNoTexture();
// First mip level of the "notexture" record (16 x 16 palette indices), or null.
const uint8_t* R_NoTexturePixels();
// Uploads the first level under the name "notexture" and returns its texture number.
int R_LoadNoTexture();

// Cuts a sky or liquid surface of `loadmodel` into polygons on the hunk.
void GL_SplitWarpSurface(BrushSurface* surface);
void R_CutWarpPolygon(int numverts, const float* verts);  // verts: numverts x 3 floats
void R_PolygonBounds(int numverts, const float* verts, float mins[3], float maxs[3]);

// Makes the two cloud layers from a 256 x 128 sky image of 1 (palette) or 4 (RGBA) bytes a pixel.
void R_SplitSkyTexture(const uint8_t* pixels, int bytesperpixel);
