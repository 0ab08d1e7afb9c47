// Texture manager: turns palette or RGBA pixels into GL textures and remembers every texture
// it made (by identifier, size and CRC-16), so that loading the same picture twice yields the
// same texture number. On a dedicated server entries are numbered and recorded, never uploaded.
// Needs the GL function table (platform/glfuncs.h), the palette table (render/vid.h), the CRC,
// console variables and commands.
#pragma once

#include <cstdint>

constexpr int kMaxGLTextures = 2048;
constexpr int kGLTextureNameSize = 64;

struct GLTexture {
    int width;
    int height;
    int texnum;
    int bytesperpixel;
    char identifier[kGLTextureNameSize];
    int mipmap;
    uint16_t crc;
};

extern GLTexture gltextures[kMaxGLTextures];
extern int numgltextures;
extern int texture_counter;  // next free GL texture number, starts at 1
// Internal formats: [0] solid (3 components), [1] with alpha (4 components).
extern int texture_formats[2];
extern int gl_filter_min;
extern int gl_filter_max;

// `identifier` is the caller's writable name of `identsize` bytes (at least 1); after an empty
// name or a cache mismatch it holds the name the texture was stored under, cut to fit.
int GL_LoadTexture(char* identifier, int identsize, int width, int height, const uint8_t* data, int mipmap,
                   int alpha, int bytesperpixel);
void GL_UploadRGBA(const uint8_t* data, int width, int height, int alpha);
void GL_UploadRGBANoMip(const uint8_t* data, int width, int height, int alpha);
void GL_UploadPaletted(const uint8_t* data, int width, int height, int mipmap, int alpha);
void GL_ResampleRGBA(const uint8_t* in, int inwidth, int inheight, uint8_t* out, int outwidth, int outheight);
void GL_StretchRowRGBA(const uint8_t* in, uint8_t* out, int inwidth, int outwidth);
void GL_HalveRGBA(uint8_t* data, int width, int height);

void GL_TextureMode_f();  // "gl_texturemode"
void GL_ResetTextures_f();  // "resetTextures"

// Forgets every entry and restores the counters and filters (unit tests).
void GL_ResetTexturesForTests();
