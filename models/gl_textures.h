// Texture manager: turns palette or RGBA pixels into GL textures and remembers every texture
// it made (by identifier, size and CRC-16), so that loading the same picture twice yields the
// same texture number. On a dedicated server entries are numbered and recorded, never uploaded.
// Needs the GL function table (platform/glfuncs.h), the palette table (render/vid.h), the CRC,
// console variables and commands.
#pragma once

#include <cstdint>

#include "models/services.h"

constexpr int kMaxGLTextures = 2048;
extern GLTexture gltextures[kMaxGLTextures];
extern int numgltextures;
extern int gl_filter_min;
extern int gl_filter_max;

void GL_UploadRGBA(const uint8_t* data, int width, int height, int alpha);
void GL_UploadRGBANoMip(const uint8_t* data, int width, int height, int alpha);
void GL_UploadPaletted(const uint8_t* data, int width, int height, int mipmap, int alpha);
void GL_ResampleRGBA(const uint8_t* in, int inwidth, int inheight, uint8_t* out, int outwidth, int outheight);
void GL_StretchRowRGBA(const uint8_t* in, uint8_t* out, int inwidth, int outwidth);
void GL_HalveRGBA(uint8_t* data, int width, int height);

// Forgets every entry and restores the counters and filters (unit tests).
void GL_ResetTexturesForTests();
