// Map textures and lighting: one BrushTexture per mip texture of the textures lump, with its
// GL textures (external replacement images, luma and fullbright layers, the sky split, WAD3
// textures for version 30 maps) and animation links; and the lighting lump as RGB samples,
// taken from a ".lit" file beside a version 29 map when one is there.
// Needs the bounded reader, the hunk, the file system, the image loaders and texture manager,
// the texture wads (core/wad.h), the texture scripts, CRC-16 and the renderer's map services.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/crc.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/reader.h"
#include "core/wad.h"
#include "core/zone.h"
#include "host/services.h"
#include "models/gl_textures.h"
#include "models/image.h"
#include "models/map_lumps.h"
#include "models/model.h"
#include "models/model_util.h"
#include "models/scripts.h"
#include "render/services.h"

namespace {

// Sum of the fields ReadMipTex reads: 16 bytes of name, 4 each for width and height, and four
// 4-byte level offsets.
constexpr int kMipHeaderSize = 40;
// With both sides capped here, width * height is at most 16,777,216, so the int products in the
// loaders cannot overflow.
constexpr uint32_t kMaxMipSize = 4096;

// Checked header of one mip texture. base and pixels point into the lump and nothing is copied, so
// a MipTex is only usable while the lump's data is in memory.
struct MipTex {
    char name[17];  // as stored in the file, terminated
    uint32_t width, height;
    uint32_t offsets[4];
    const uint8_t* base;  // start of the mip texture in the lump
    size_t avail;         // bytes from base to the end of the lump
    const uint8_t* pixels;  // first level, or null when the map holds none
};

bool Begins(const char* name, const char* prefix) { return !std::strncmp(name, prefix, std::strlen(prefix)); }

// Reads the lump's directory entry i; false for an empty slot.
bool ReadMipTex(Reader& lump, int32_t offset, MipTex* m) {
    // An offset of -1 marks an unused directory slot, which is legal; any other offset that does
    // not leave room for a whole header stops the load.
    if (offset == -1) return false;
    if (!Reader_RangeOk(lump, offset, kMipHeaderSize, 1))
        Host_Error("Mod_LoadTextures: %s has a texture outside the textures lump", loadmodel->name);
    // The sub-reader starts at the header, so the level offsets, which count from there, can be
    // checked against it directly.
    Reader r = Reader_Sub(lump, offset, static_cast<int64_t>(lump.size) - offset);
    Reader_Text(r, 16, m->name, sizeof m->name);
    m->width = Reader_U32(r);
    m->height = Reader_U32(r);
    for (int k = 0; k < 4; k++) m->offsets[k] = Reader_U32(r);
    m->base = lump.data + offset;
    m->avail = lump.size - static_cast<size_t>(offset);
    if (m->width > kMaxMipSize || m->height > kMaxMipSize)
        Host_Error("Mod_LoadTextures: texture %s of %s has a bad size", m->name, loadmodel->name);
    m->pixels = nullptr;
    // A zero first offset means the map carries only the name and size, and pixels stays null.
    // Only level 0 is range-checked, as no other level is read here.
    if (m->offsets[0]) {
        if (!Reader_RangeOk(r, m->offsets[0], static_cast<int64_t>(m->width) * m->height, 1))
            Host_Error("Mod_LoadTextures: texture %s of %s has pixels outside the textures lump", m->name, loadmodel->name);
        m->pixels = m->base + m->offsets[0];
    }
    return true;
}

// Makes the record with a lower-cased name, so the prefix tests further down can use lower case
// alone. Only some fields are set: the name's terminator, the flags and the animation links rely
// on the allocation arriving zeroed.
BrushTexture* NewTexture(const MipTex& m) {
    BrushTexture* tx = static_cast<BrushTexture*>(Mod_MapAlloc(sizeof(BrushTexture), loadname));
    for (int k = 0; k < 15 && m.name[k]; k++)
        tx->name[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(m.name[k])));
    tx->width = static_cast<int>(m.width);
    tx->height = static_cast<int>(m.height);
    // The script lookup gets the name as stored in the file, not the lower-cased copy.
    tx->script = RS_FindScript(m.name);
    // -1 stands for no fullbright layer; it is replaced only when such a layer is loaded.
    tx->fullbright = -1;
    tx->has_alpha = 0;
    return tx;
}

// ident must be a writable buffer of kGLTextureNameSize bytes, because that size is passed on with
// it. bpp is bytes per pixel: 1 for palette indices, 4 for RGBA.
int LoadTex(char* ident, int width, int height, const uint8_t* data, int alpha, int bpp) {
    return GL_LoadTexture(ident, kGLTextureNameSize, width, height, data, 1, alpha, bpp);
}

// Looks at the fourth byte of each RGBA pixel and stops at the first one below 255; an image
// without pixels counts as opaque.
bool AnyAlpha(const uint8_t* rgba, int width, int height) {
    const int64_t n = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < n; i++)
        if (rgba[i * 4 + 3] < 255) return true;
    return false;
}

void SetSkyWeather(BrushTexture* tx) {
    if (Begins(tx->name, "skyrain"))
        tx->sky_rain = 1;
    else if (Begins(tx->name, "skylight"))
        tx->sky_light = 1;
    else if (Begins(tx->name, "skysnow"))
        tx->sky_snow = 1;
}

// Last resort when no source gives an image; the 16 by 16 size replaces whatever the map's header
// said.
void LoadNoTexture(BrushTexture* tx) {
    tx->width = 16;
    tx->height = 16;
    tx->texture = R_LoadNoTexture();
}

// The lump opens with a 32-bit count followed by that many 32-bit offsets, so a count of 3 needs
// 12 bytes from offset 4. On return the reader stands at the first offset, ready for OpenTexture.
int ReadTextureDirectory(const MapLump& lump, Reader* r) {
    *r = Reader_Make(lump.data, lump.length, "Mod_LoadTextures", loadmodel->name);
    int32_t count = Reader_I32(*r);
    if (count < 0 || !Reader_RangeOk(*r, 4, count, 4))
        Host_Error("Mod_LoadTextures: %s has a bad texture count (%i)", loadmodel->name, count);
    loadmodel->numtextures = count;
    loadmodel->textures = static_cast<BrushTexture**>(Mod_MapAlloc(static_cast<int64_t>(count) * sizeof(BrushTexture*), loadname));
    return count;
}

void DebugOpen(const char* fmt, const char* name) {
    if (ModCvarValue("debug_textures_open", 0) != 0)
        Con_Write(fmt, ModCvarString("gl_themefolder", "textures"), name);
}

// Texture `i` of the directory: its header read and checked, its record made and listed, the
// opening reported when asked for. Null when the entry is unreadable (the slot stays empty).
BrushTexture* OpenTexture(Reader& r, int i, MipTex* m, const char* debug_format) {
    // Each call takes the next offset from the shared reader, so calls must run in order from i =
    // 0, with none skipped, for slot and offset to match.
    if (!ReadMipTex(r, Reader_I32(r), m)) return nullptr;
    // A size of zero passes this test, so later code has to cope with a texture that has no
    // pixels.
    if (m->width % 16 || m->height % 16) Host_Error("Texture %s is not 16 aligned", m->name);
    BrushTexture* tx = NewTexture(*m);
    loadmodel->textures[i] = tx;
    DebugOpen(debug_format, tx->name);
    return tx;
}

// Animation sequences: '+' then a frame character (0-9 or A-J for the alternate sequence)
// then the shared rest of the name.
void LinkAnimations() {
    const int n = loadmodel->numtextures;
    for (int i = 0; i < n; i++) {
        BrushTexture* tx = loadmodel->textures[i];
        // A link that is already set means an earlier member of the sequence has handled this
        // texture. A lone frame links to itself, so it counts as done too.
        if (!tx || tx->name[0] != '+' || tx->anim_next) continue;
        BrushTexture* anims[10] = {};
        BrushTexture* altanims[10] = {};
        int max = 0, altmax = 0;
        // Files a texture under its frame number and keeps max or altmax one above the highest
        // frame seen. If two textures claim the same frame, the later one takes the slot.
        auto place = [&](BrushTexture* t, const char* err_name) {
            // Record names are lower case, so the letter is raised before it is compared with A to
            // J.
            int c = std::toupper(static_cast<unsigned char>(t->name[1]));
            if (c >= '0' && c <= '9') {
                c -= '0';
                anims[c] = t;
                if (c + 1 > max) max = c + 1;
            } else if (c >= 'A' && c <= 'J') {
                c -= 'A';
                altanims[c] = t;
                if (c + 1 > altmax) altmax = c + 1;
            } else {
                Host_Error("Bad animating texture %s", err_name);
            }
        };
        place(tx, tx->name);
        // Starting after i is enough, since the first member found gathers the rest. Names are
        // compared from the third character: "+0slip" and "+1slip" belong together, and so does
        // "+aslip" as an alternate.
        for (int j = i + 1; j < n; j++) {
            BrushTexture* t2 = loadmodel->textures[j];
            if (!t2 || t2->name[0] != '+' || std::strcmp(t2->name + 2, tx->name + 2)) continue;
            place(t2, tx->name);
        }
        for (int j = 0; j < max; j++) {
            BrushTexture* t2 = anims[j];
            if (!t2) continue;
            // Each frame lasts two units of the cycle. With three frames the total is 6, frame 1
            // covers 2 up to 4, and frame 2 links back to frame 0.
            t2->anim_total = max * 2;
            t2->anim_min = j * 2;
            t2->anim_max = (j + 1) * 2;
            t2->anim_next = anims[(j + 1) % max];
            // The two sequences point at each other's first frame, and only when the other one
            // exists.
            if (altmax) t2->alternate_anims = altanims[0];
        }
        for (int j = 0; j < altmax; j++) {
            BrushTexture* t2 = altanims[j];
            if (!t2) continue;
            t2->anim_total = altmax * 2;
            t2->anim_min = j * 2;
            t2->anim_max = (j + 1) * 2;
            t2->anim_next = altanims[(j + 1) % altmax];
            if (max) t2->alternate_anims = anims[0];
        }
    }
}

// Looks for an external image named after the texture plus "_luma" and loads it as the fullbright
// layer. Without one, fullbright keeps its value.
void LoadLumaLayer(BrushTexture* tx, const char* ident) {
    char luma_name[64];
    std::snprintf(luma_name, sizeof luma_name, "%s_luma", tx->name);
    uint8_t* luma = loadimage(luma_name, 0);
    if (!luma) return;
    // loadimage reports its size through globals, so they are copied before another load can
    // change them.
    const int w = image_width, h = image_height;
    const int64_t n = static_cast<int64_t>(w) * h;
    // Dark texels are no glow: transparent black stays invisible in any blend of the layer.
    for (int64_t i = 0; i < n; i++) {
        uint8_t* p = luma + i * 4;
        // The sum of the three channels decides: 10, 10, 12 adds up to 32 and is cleared, while
        // 11, 11, 11 adds up to 33 and stays.
        if (p[0] + p[1] + p[2] <= 32) p[0] = p[1] = p[2] = p[3] = 0;
    }
    char fb[kGLTextureNameSize];
    // Six bytes take in the terminator, which the copy at position 5 then overwrites, giving for
    // example "fbrm_wall". The prefix keeps the layer's identifier apart from the base texture's.
    std::memcpy(fb, "fbrm_", 6);
    ModCopyText(fb + 5, sizeof fb - 5, ident);
    tx->fullbright = LoadTex(fb, w, h, luma, 1, 4);
    std::free(luma);
}

// Reads a colour from the three characters after an eight-character effect prefix: "*lava_fx940"
// gives 225, 100, 0. The effect flags must already be set, and a shorter name leaves the colour
// alone.
void SetEffectColour(BrushTexture* tx) {
    if (!(tx->water_fx || tx->lava_fx || tx->tele_fx || tx->no_draw)) return;
    const char* c = tx->name;
    // Only digits make a colour: any other character would give a channel outside 0-225.
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (strnlen(c, sizeof tx->name) >= 11 && digit(c[8]) && digit(c[9]) && digit(c[10])) {
        tx->fx_color[0] = 25 * (c[8] - '0');
        tx->fx_color[1] = 25 * (c[9] - '0');
        tx->fx_color[2] = 25 * (c[10] - '0');
    }
}

}  // namespace

// Tries an external image first, then the map's own pixels, then the placeholder. Clearing the
// model's fields first means an empty lump leaves no textures behind.
void Mod_LoadTexturesLump(const MapLump& lump) {
    loadmodel->textures = nullptr;
    loadmodel->numtextures = 0;
    if (!lump.length) return;
    Reader r;
    const int count = ReadTextureDirectory(lump, &r);
    for (int i = 0; i < count; i++) {
        MipTex m;
        BrushTexture* tx = OpenTexture(r, i, &m, "Loading %s/%s for Y1\n");
        if (!tx) continue;
        char ident[kGLTextureNameSize];
        std::snprintf(ident, sizeof ident, "%s", tx->name);

        uint8_t* img = loadimage(tx->name, 0);
        if (img) {
            const int w = image_width, h = image_height;
            // Only a 256 by 128 sky image can be split into layers; one of any other size is
            // loaded as an ordinary texture.
            if (Begins(tx->name, "sky") && w == 256 && h == 128) {
                tx->width = 256;
                tx->height = 128;
                tx->native_pixels = 1;
                R_SplitSkyTexture(img, 4);
                SetSkyWeather(tx);
            } else {
                // The record keeps the map's width and height here, even when the replacement
                // image has another resolution.
                tx->has_alpha = AnyAlpha(img, w, h);
                tx->texture = LoadTex(ident, w, h, img, tx->has_alpha, 4);
            }
            std::free(img);
            LoadLumaLayer(tx, ident);
        } else if (Begins(tx->name, "sky") && m.width == 256 && m.height == 128 && m.pixels) {
            // Same split as above, but from the map's palette indices at one byte per pixel.
            tx->native_pixels = 1;
            R_SplitSkyTexture(m.pixels, 1);
            SetSkyWeather(tx);
        } else if (m.pixels) {
            tx->native_pixels = 1;
            // All four prefixes are eight characters long, which is why SetEffectColour finds its
            // digits at positions 8 to 10. The flags are set only for textures drawn from the
            // map's own pixels.
            if (Begins(tx->name, "*lava_fx"))
                tx->lava_fx = 1;
            else if (Begins(tx->name, "*tele_fx"))
                tx->tele_fx = 1;
            else if (Begins(tx->name, "*waterfx"))
                tx->water_fx = 1;
            else if (Begins(tx->name, "*no_draw"))
                tx->no_draw = 1;
            const int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
            const uint8_t* pixels = m.pixels;
            uint8_t fixed[32 * 32];
            // One known texture of the original content has a damaged first row.
            if (!std::strcmp(m.name, "shot1sid") && w == 32 && h == 32 && m.avail >= kMipHeaderSize + 1024 &&
                CRC_OfBlock(m.base + kMipHeaderSize, 1024) == 0xFF71) {
                // The lump is read-only, so the repair is made in a local copy: the last row,
                // bytes 992 to 1023, replaces the first. The copy outlives both uploads below.
                std::memcpy(fixed, pixels, sizeof fixed);
                std::memcpy(fixed, fixed + 31 * 32, 32);
                pixels = fixed;
            }
            // The "nofb" prefix lets a texture opt out of the fullbright layer.
            const bool fullbrights = std::strncmp(tx->name, "nofb", 4) && Mod_HasFullbrights(pixels, w * h);
            tx->texture = LoadTex(ident, w, h, pixels, 0, 1);
            if (fullbrights && w * h > 0) {
                uint8_t* mask = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h));
                if (mask) {
                    // Indices from 224 up are kept and everything below becomes 255, so 223 turns
                    // into 255 while 224 stays. If the mask cannot be allocated, the texture
                    // simply goes without the layer.
                    for (int k = 0; k < w * h; k++) mask[k] = pixels[k] > 223 ? pixels[k] : 255;
                    char fb[kGLTextureNameSize];
                    std::memcpy(fb, "fbrm_", 6);
                    ModCopyText(fb + 5, sizeof fb - 5, ident);
                    tx->fullbright = LoadTex(fb, w, h, mask, 1, 1);
                    std::free(mask);
                }
            }
        } else {
            LoadNoTexture(tx);
        }
        // Must follow the branches above, since they set the flags it tests.
        SetEffectColour(tx);
        // Drops any layer loaded above for names starting with "snow".
        if (Begins(tx->name, "snow")) tx->fullbright = -1;
    }
    // Linking needs the whole list, because the frames of a sequence may stand anywhere in the
    // directory.
    LinkAnimations();
}

// Tries four sources in turn: an external image, the pixels in the map, the loaded wads, then the
// placeholder. Skies and luma images get no special treatment here.
void Mod_LoadTexturesLumpV30(const MapLump& lump) {
    loadmodel->textures = nullptr;
    loadmodel->numtextures = 0;
    if (!lump.length) return;
    Reader r;
    const int count = ReadTextureDirectory(lump, &r);
    for (int i = 0; i < count; i++) {
        MipTex m;
        BrushTexture* tx = OpenTexture(r, i, &m, "%s/%s\n");
        if (!tx) continue;
        char ident[kGLTextureNameSize];
        std::snprintf(ident, sizeof ident, "%s", tx->name);

        if (uint8_t* img = loadimage(tx->name, 0)) {
            tx->has_alpha = AnyAlpha(img, image_width, image_height);
            tx->texture = LoadTex(ident, image_width, image_height, img, tx->has_alpha, 4);
            std::free(img);
            continue;
        }
        // For map and wad textures the leading '{' decides on alpha; external images were judged
        // by their actual pixels above.
        tx->has_alpha = tx->name[0] == '{';
        if (m.pixels) {
            // The converter gets the start of the mip texture and all bytes left in the lump, not
            // just the first level. If it returns null, the wads are tried next.
            if (uint8_t* rgba = W_ConvertWAD3Texture(m.base, static_cast<int>(m.avail))) {
                tx->texture = LoadTex(ident, static_cast<int>(m.width), static_cast<int>(m.height), rgba, tx->has_alpha, 4);
                std::free(rgba);
                continue;
            }
        }
        if (uint8_t* rgba = W_GetTexture(tx->name)) {
            // The wad's texture may differ in size from the map's header, so the record takes the
            // size just loaded.
            tx->width = image_width;
            tx->height = image_height;
            tx->texture = LoadTex(ident, image_width, image_height, rgba, tx->has_alpha, 4);
            std::free(rgba);
            continue;
        }
        LoadNoTexture(tx);
    }
    LinkAnimations();
}

// Leaves RGB samples in the model whichever source is used: the ".lit" file when it passes the
// checks, otherwise the lump's single-channel samples widened to three.
void Mod_LoadLightingLump(const MapLump& lump) {
    loadmodel->lightdata = nullptr;
    loadmodel->lightdatasize = 0;
    char litname[kModNameSize + 8];
    std::snprintf(litname, sizeof litname, "%s", loadmodel->name);
    // Cuts at the first dot, so "maps/start.bsp" becomes "maps/start.lit".
    if (char* dot = std::strchr(litname, '.')) *dot = 0;
    std::strncat(litname, ".lit", sizeof litname - std::strlen(litname) - 1);
    // Taken before the file is loaded, so that a rejected file can be released from the hunk
    // again.
    const int mark = Hunk_CurrentLowMark();
    uint8_t* lit = COM_LoadToHunk(litname);
    const int litsize = lit ? COM_FileSize : 0;
    if (lit) {
        // The header is eight bytes: the four-character tag, then a little-endian version.
        if (litsize >= 8 && !std::memcmp(lit, "YLIT", 4)) {
            const int32_t version = LE_I32(lit + 4);
            if (version == 1) {
                // Samples must cover every byte of the lighting lump three times over.
                if (static_cast<int64_t>(litsize) - 8 >= static_cast<int64_t>(lump.length) * 3) {
                    // A 1000-byte lump needs a file of at least 3008 bytes. The samples are used
                    // in place just past the header, so this path returns before the hunk is
                    // rolled back.
                    Con_DevWrite("%s loaded", litname);
                    loadmodel->lightdata = lit + 8;
                    loadmodel->lightdatasize = litsize - 8;
                    return;
                }
                Con_Write("Corrupt .lit file (old version?), ignoring\n");
            } else {
                Con_Write("Unknown .lit file version (%d)\n", version);
            }
        } else {
            Con_Write("Corrupt .lit file (old version?), ignoring\n");
        }
        Hunk_FreeToLowMark(mark);
    }
    // Tested only now because a valid ".lit" file is accepted even when the map's own lump is
    // empty.
    if (!lump.length) return;
    char hunkname[32];
    COM_BaseName(litname, hunkname, sizeof hunkname);
    uint8_t* rgb = static_cast<uint8_t*>(Mod_MapAlloc(static_cast<int64_t>(lump.length) * 3, hunkname));
    // Each brightness value is repeated for red, green and blue, so 200 becomes 200, 200, 200.
    for (size_t i = 0; i < lump.length; i++) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = lump.data[i];
    loadmodel->lightdata = rgb;
    loadmodel->lightdatasize = static_cast<int>(lump.length * 3);
}

// Version 30 samples are copied byte for byte, without widening and without looking for a ".lit"
// file. An empty lump leaves lightdata null.
void Mod_LoadLightingLumpV30(const MapLump& lump) {
    loadmodel->lightdata = nullptr;
    loadmodel->lightdatasize = 0;
    if (!lump.length) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s lightmaps", loadname);
    uint8_t* data = static_cast<uint8_t*>(Mod_MapAlloc(static_cast<int64_t>(lump.length), name));
    std::memcpy(data, lump.data, lump.length);
    loadmodel->lightdata = data;
    loadmodel->lightdatasize = static_cast<int>(lump.length);
}
