// Texture manager: the table of every texture made during the run, the uploads with their
// resizing and mip levels, and the texture filter commands.
// Needs the GL function table (platform/glfuncs.h), the palette table (render/services.h), CRC-16,
// the console and console variables, and the dedicated flag (core/system.h).
#include "models/gl_textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "core/crc.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/system.h"
#include "models/model_util.h"
#include "platform/glfuncs.h"
#include "render/services.h"

// Turns 8-bit palette or RGBA pixels into numbered GL textures and keeps a table of them, so a
// repeated load can be answered without a second upload. GL_LoadTexture looks the picture up by
// name, size and CRC, records a new entry if needed, binds its number and passes the pixels on.
// Palette images are expanded to RGBA first, then both kinds take the mipmapped or the
// single-level path, which resizes them and sets filters on the texture bound at that moment. The
// uploads work in shared static buffers, so they are not reentrant. The filter commands later walk
// the same table to rebind and refilter what was recorded.
GLTexture gltextures[kMaxGLTextures];
// Entries below this index are in use. It only grows until the test reset, so an index stays valid
// once given out.
int numgltextures = 0;
// Next GL texture number. It starts at 1 because GL_LoadTexture returns 0 for refused input, and
// it keeps counting after the table is full.
int texture_counter = 1;
// Internal formats for TexImage2D, index 0 for opaque and 1 for alpha. GL reads the plain values 3
// and 4 as component counts.
int texture_formats[2] = {3, 4};
int gl_filter_min = GL_LINEAR_MIPMAP_LINEAR;
int gl_filter_max = GL_LINEAR;

static int gl_nameless_count = 0;
static int gl_mismatch_count = 0;

constexpr int kConvertTexels = 512 * 512;
constexpr int kUploadMax = 1024;
// Kept apart from the two buffers below because the expanded palette image is still the source
// while an upload writes its resized copy there.
static uint32_t gl_convert_buf[kConvertTexels];
static uint32_t gl_mip_buf[kUploadMax * kUploadMax];
static uint32_t gl_nomip_buf[kUploadMax * kUploadMax];
static uint8_t gl_row_a[256 * 4];
static uint8_t gl_row_b[256 * 4];

struct FilterMode {
    const char* name;
    int minimize;
    int maximize;
};

// The minimize values are all different, so GL_TextureMode_f can find the current mode from that
// value alone. The maximize column holds only filters without mipmaps, which the single-level
// upload relies on.
static const FilterMode gl_filter_modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// Makes no GL calls, so textures already uploaded stay in GL while numbering starts again at 1.
void GL_ResetTexturesForTests() {
    std::memset(gltextures, 0, sizeof gltextures);
    numgltextures = 0;
    texture_counter = 1;
    gl_nameless_count = 0;
    gl_mismatch_count = 0;
    gl_filter_min = GL_LINEAR_MIPMAP_LINEAR;
    gl_filter_max = GL_LINEAR;
}

static bool GLCanDraw() { return !sys_dedicated && GL_Available(); }

// Uploaded size of one dimension: the power of two at or above it (at least 2), capped by
// "gl_max_size" and by 1024.
static int GLUploadSize(int size) {
    // Starting at 2 means a dimension of 1 is stretched to 2. For example, 100 goes 2, 4, 8 and on
    // to 128, and a "gl_max_size" of 64 then brings it down to 64.
    int scaled = 2;
    while (scaled < size && scaled < (1 << 30)) scaled <<= 1;
    float maxsize = ModCvarValue("gl_max_size", 0);
    // Values below 1, including the default 0, mean no limit from the variable.
    if (maxsize >= 1 && scaled > TruncToInt(maxsize)) scaled = TruncToInt(maxsize);
    if (scaled > kUploadMax) scaled = kUploadMax;
    return scaled;
}

// Walks the input in 16.16 fixed point: the high half of pos picks the texel, the low half weighs
// it against its right neighbour. Stretching 2 texels with values 0 and 100 to 4 gives a step of
// 0x8000 and the results 0, 50, 100, 100.
void GL_StretchRowRGBA(const uint8_t* in, uint8_t* out, int inwidth, int outwidth) {
    if (outwidth <= 0 || inwidth <= 0) return;
    const uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(inwidth) << 16) / outwidth);
    uint32_t pos = 0;
    for (int j = 0; j < outwidth; j++, pos += step) {
        int i = static_cast<int>(pos >> 16);
        if (i >= inwidth) i = inwidth - 1;
        const uint8_t* a = in + i * 4;
        uint8_t* o = out + j * 4;
        // The last input texel has no right neighbour, so it is copied instead of blended;
        // blending would read past the row.
        if (i < inwidth - 1) {
            int f = static_cast<int>(pos & 0xFFFF);
            const uint8_t* b = a + 4;
            for (int k = 0; k < 4; k++) o[k] = static_cast<uint8_t>(a[k] + (((b[k] - a[k]) * f) >> 16));
        } else {
            std::memcpy(o, a, 4);
        }
    }
}

// Blends vertically between two input rows already stretched to the output width, with the same
// fixed-point stepping as the row function. The output must hold outwidth * outheight * 4 bytes
// and must not overlap the input.
void GL_ResampleRGBA(const uint8_t* in, int inwidth, int inheight, uint8_t* out, int outwidth, int outheight) {
    if (inwidth <= 0 || inheight <= 0 || outwidth <= 0 || outheight <= 0) return;
    std::vector<uint8_t> wide_a, wide_b;
    uint8_t* row0 = gl_row_a;
    uint8_t* row1 = gl_row_b;
    // The static rows hold 256 texels, so wider output needs its own rows.
    if (outwidth >= 256) {
        wide_a.resize(static_cast<size_t>(outwidth) * 4);
        wide_b.resize(static_cast<size_t>(outwidth) * 4);
        row0 = wide_a.data();
        row1 = wide_b.data();
    }
    const size_t inrow = static_cast<size_t>(inwidth) * 4;
    const uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(inheight) << 16) / outheight);
    uint32_t pos = 0;
    // Must not start at -1: row 0 would then look like the successor of a loaded row, and the swap
    // would use rows that were never filled.
    int loaded = -2;  // input row held in row0 (row1 holds loaded + 1)
    for (int k = 0; k < outheight; k++, pos += step) {
        int y = static_cast<int>(pos >> 16);
        if (y >= inheight) y = inheight - 1;
        uint8_t* o = out + static_cast<size_t>(k) * outwidth * 4;
        if (y < inheight - 1) {
            if (y != loaded) {
                // Moving down one input row makes the old lower row the new upper one, so only one
                // row has to be stretched. When shrinking skips rows, both are loaded afresh.
                if (y == loaded + 1) {
                    std::swap(row0, row1);
                    GL_StretchRowRGBA(in + (y + 1) * inrow, row1, inwidth, outwidth);
                } else {
                    GL_StretchRowRGBA(in + y * inrow, row0, inwidth, outwidth);
                    GL_StretchRowRGBA(in + (y + 1) * inrow, row1, inwidth, outwidth);
                }
                loaded = y;
            }
            int f = static_cast<int>(pos & 0xFFFF);
            for (int j = 0; j < outwidth * 4; j++) o[j] = static_cast<uint8_t>(row0[j] + (((row1[j] - row0[j]) * f) >> 16));
        } else {
            // The bottom input row has nothing below it to blend with and goes straight to the
            // output.
            GL_StretchRowRGBA(in + y * inrow, o, inwidth, outwidth);
        }
    }
}

void GL_HalveRGBA(uint8_t* data, int width, int height) {
    // In place: output texel (r, c) reads input rows 2r and 2r+1, which lie at or after it.
    const int ow = width >> 1;
    const int oh = height >> 1;
    if (width == 1) {
        // A single column: each output texel averages texels 3r, 3r+1 (twice) and 3r+2 in memory,
        // which is what the general loop does with a row stride of one texel; reads are kept
        // inside the height texels present.
        for (int r = 0; r < oh; r++) {
            for (int k = 0; k < 4; k++) {
                int a = 3 * r, b = 3 * r + 1, c = 3 * r + 2;
                if (b >= height) b = height - 1;
                if (c >= height) c = height - 1;
                data[r * 4 + k] = static_cast<uint8_t>((data[a * 4 + k] + 2 * data[b * 4 + k] + data[c * 4 + k]) >> 2);
            }
        }
        return;
    }
    if (height == 1) {
        // Nothing to average with: the next level is the first width/2 texels, unchanged.
        return;
    }
    uint8_t* out = data;
    // Output rows are packed at the new width with no gaps, as the next upload expects. Each texel
    // is the truncated mean of a 2 x 2 block: 10, 20, 30 and 40 give 100 >> 2 = 25.
    for (int r = 0; r < oh; r++) {
        const uint8_t* in0 = data + static_cast<size_t>(2 * r) * width * 4;
        const uint8_t* in1 = in0 + static_cast<size_t>(width) * 4;
        for (int c = 0; c < ow; c++, out += 4, in0 += 8, in1 += 8)
            for (int k = 0; k < 4; k++) out[k] = static_cast<uint8_t>((in0[k] + in0[k + 4] + in1[k] + in1[k + 4]) >> 2);
    }
}

static void GLSetFilters(int minimize, int maximize) {
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(minimize));
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(maximize));
}

// The target texture must already be bound. The pixels are copied even when no resize is needed,
// because halving works in place and the caller's data is const.
void GL_UploadRGBA(const uint8_t* data, int width, int height, int alpha) {
    if (!GL_Available()) return;
    int sw = GLUploadSize(width), sh = GLUploadSize(height);
    int format = alpha ? texture_formats[1] : texture_formats[0];
    uint8_t* buf = reinterpret_cast<uint8_t*>(gl_mip_buf);
    if (sw == width && sh == height)
        std::memcpy(buf, data, static_cast<size_t>(width) * height * 4);
    else
        GL_ResampleRGBA(data, width, height, buf, sw, sh);
    int level = 0;
    gl.TexImage2D(GL_TEXTURE_2D, level, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf);
    // Runs down to 1 x 1 so the mip chain is complete. An 8 x 2 image gives 8 x 2, 4 x 1, 2 x 1
    // and 1 x 1 as levels 0 to 3. Halving takes the old size, so it must come before sw and sh
    // change.
    while (sw > 1 || sh > 1) {
        GL_HalveRGBA(buf, sw, sh);
        sw = sw > 1 ? sw >> 1 : 1;
        sh = sh > 1 ? sh >> 1 : 1;
        level++;
        gl.TexImage2D(GL_TEXTURE_2D, level, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf);
    }
    GLSetFilters(gl_filter_min, gl_filter_max);
}

void GL_UploadRGBANoMip(const uint8_t* data, int width, int height, int alpha) {
    if (!GL_Available()) return;
    int sw = GLUploadSize(width), sh = GLUploadSize(height);
    int format = alpha ? texture_formats[1] : texture_formats[0];
    if (sw != width || sh != height) {
        uint8_t* buf = reinterpret_cast<uint8_t*>(gl_nomip_buf);
        GL_ResampleRGBA(data, width, height, buf, sw, sh);
        gl.TexImage2D(GL_TEXTURE_2D, 0, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf);
    } else {
        gl.TexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
    // The magnify filter serves for both directions: a mipmapped minify filter would need levels
    // that were never uploaded.
    GLSetFilters(gl_filter_max, gl_filter_max);
}

void GL_UploadPaletted(const uint8_t* data, int width, int height, int mipmap, int alpha) {
    int64_t texels = static_cast<int64_t>(width) * height;
    // The conversion buffer holds 512 x 512 texels; larger 8-bit images are cut to the rows
    // that fit, so the upload never reads past the converted data.
    if (texels > kConvertTexels) {
        // A 1024 x 400 image has 409600 texels and is cut to 262144 / 1024 = 256 rows. A single
        // row wider than the buffer gives 0 and is not uploaded.
        height = kConvertTexels / width;
        if (height < 1) return;
        texels = static_cast<int64_t>(width) * height;
    }
    bool transparent = false;
    for (int64_t i = 0; i < texels; i++) {
        // Palette index 255 marks a transparent texel. The alpha format is used only if the caller
        // allows it and such a texel occurs.
        if (data[i] == 255) transparent = true;
        std::memcpy(&gl_convert_buf[i], &vid_palette_rgba[data[i]], 4);
    }
    int use_alpha = alpha && transparent;
    const uint8_t* rgba = reinterpret_cast<const uint8_t*>(gl_convert_buf);
    if (mipmap)
        GL_UploadRGBA(rgba, width, height, use_alpha);
    else
        GL_UploadRGBANoMip(rgba, width, height, use_alpha);
}

// The identifier is read and written: on success it receives the name the texture is kept under,
// which may differ from the one passed in. Refused input returns 0 and leaves it untouched.
int GL_LoadTexture(char* identifier, int identsize, int width, int height, const uint8_t* data, int mipmap,
                   int alpha, int bytesperpixel) {
    if (width <= 0 || height <= 0 || !data) return 0;
    if (bytesperpixel != 1 && bytesperpixel != 4) Sys_Fatal("GL_LoadTexture: unknown bytesperpixel\n");
    // Also keeps the int product given to the CRC below from overflowing.
    if (static_cast<int64_t>(width) * height * bytesperpixel > (1 << 30)) return 0;
    char name[kGLTextureNameSize];
    if (!identifier[0]) {
        Con_Write("GL_LoadTexture: no identifier\n");
        std::snprintf(name, sizeof name, "%s_%i", "argh", gl_nameless_count++);
    } else {
        ModCopyText(name, sizeof name, identifier);
    }
    uint16_t crc = CRC_OfBlock(data, width * height * bytesperpixel);
    for (int i = 0; i < numgltextures; i++) {
        GLTexture* t = &gltextures[i];
        if (std::strcmp(t->identifier, name)) continue;
        // Mipmap, alpha and bytesperpixel take no part in the match, so a hit returns the texture
        // as it was first uploaded.
        if (t->crc == crc && t->width == width && t->height == height) {
            std::snprintf(identifier, static_cast<size_t>(identsize), "%s", name);
            return t->texnum;
        }
        Con_DevWrite("GL_LoadTexture: cache mismatch\n");
        // The suffix always survives: the name is cut to make room for it, so the new entry
        // never shares the old one's identifier.
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%i", gl_mismatch_count++);
        size_t keep = std::strlen(name);
        // With the suffix "_12", at most sizeof name - 4 characters of the name remain, leaving
        // room for the terminator.
        if (keep + std::strlen(suffix) > sizeof name - 1) keep = sizeof name - 1 - std::strlen(suffix);
        std::memcpy(name + keep, suffix, std::strlen(suffix) + 1);
        break;
    }
    if (numgltextures == kMaxGLTextures) {
        // The table is full: the texture still gets a number and is uploaded, but cannot be
        // found again by name.
        Con_DevWrite("GL_LoadTexture: texture table full, %s not kept\n", name);
    }
    int texnum = texture_counter++;
    if (numgltextures < kMaxGLTextures) {
        GLTexture* t = &gltextures[numgltextures++];
        std::memcpy(t->identifier, name, sizeof t->identifier);
        t->texnum = texnum;
        t->crc = crc;
        t->width = width;
        t->height = height;
        t->mipmap = mipmap;
        t->bytesperpixel = bytesperpixel;
    }
    std::snprintf(identifier, static_cast<size_t>(identsize), "%s", name);
    // Recording comes before this test, so numbers and lookups work the same when nothing can be
    // drawn.
    if (GLCanDraw()) {
        gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
        if (bytesperpixel == 1)
            GL_UploadPaletted(data, width, height, mipmap, alpha);
        else if (mipmap)
            GL_UploadRGBA(data, width, height, alpha);
        else
            GL_UploadRGBANoMip(data, width, height, alpha);
    }
    return texnum;
}

// Without an argument it prints the current mode; with one it matches the name regardless of case,
// and an unknown name changes nothing.
void GL_TextureMode_f() {
    if (Cmd_ArgCount() < 2) {
        for (const FilterMode& m : gl_filter_modes)
            if (m.minimize == gl_filter_min) {
                Con_Write("%s\n", m.name);
                return;
            }
        Con_Write("current filter is unknown???\n");
        return;
    }
    const FilterMode* chosen = nullptr;
    for (const FilterMode& m : gl_filter_modes)
        if (!strcasecmp(m.name, Cmd_Arg(1))) {
            chosen = &m;
            break;
        }
    if (!chosen) {
        Con_Write("bad filter name\n");
        return;
    }
    // Stored before the drawing check, so later uploads use the new mode even if no texture can be
    // updated now.
    gl_filter_min = chosen->minimize;
    gl_filter_max = chosen->maximize;
    if (!GLCanDraw()) return;
    for (int i = 0; i < numgltextures; i++) {
        // Textures without mip levels keep the filters set at their upload.
        if (!gltextures[i].mipmap) continue;
        gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gltextures[i].texnum));
        GLSetFilters(gl_filter_min, gl_filter_max);
    }
}

// Sets the current filters again on mipmapped entries. The last entry in the table is left bound.
void GL_ResetTextures_f() {
    if (!GLCanDraw()) return;
    for (int i = 0; i < numgltextures; i++) {
        gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(gltextures[i].texnum));
        if (gltextures[i].mipmap) GLSetFilters(gl_filter_min, gl_filter_max);
    }
}
