// Renderer services the map loader needs: the "notexture" checkerboard, the cutting of sky and
// liquid surfaces into warp polygons, and the split of a 256 x 128 sky image into the two
// cloud layers. All of them are safe without a GL context (nothing is uploaded then).
// Needs the hunk (core/zone.h), the texture manager (models/gl_textures.h) and the model records.
#pragma once

#include <cstdint>

#include "render/services.h"

struct BrushTexture;
struct BrushSurface;

// Texture numbers of the two sky layers (0 until the first sky is split).
extern int sky_solid_texture;
extern int sky_alpha_texture;

// First mip level of the "notexture" record (16 x 16 palette indices), or null.
const uint8_t* R_NoTexturePixels();

void R_CutWarpPolygon(int numverts, const float* verts);  // verts: numverts x 3 floats
void R_PolygonBounds(int numverts, const float* verts, float mins[3], float maxs[3]);
