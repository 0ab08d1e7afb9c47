// 2D drawing: the picture cache and the wad pictures (each with its own header table, so the
// wad's lumps stay as loaded), the character set textures, immediate-mode quads for pictures,
// tiles, fills and characters, the colour-coded text drawers and the 2D projection.
// Needs the GL table, the texture manager and image loaders, the texture scripts, the file
// system, the wad, the video driver's palette tables and the client's connection state.
#include "render/draw.h"

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/wad.h"
#include "core/zone.h"
#include "models/gl_textures.h"
#include "models/image.h"
#include "models/scripts.h"
#include "platform/glfuncs.h"
#include "render/r_warp.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"

// Turns picture files, wad lumps and character sets into textures and draws them as quads in
// screen pixels. Draw_Init fills the shared texture numbers and pictures, and must run before the
// drawers have anything to show; later pictures come through Draw_CachePic and Draw_WadPic, which
// remember them by name. GL_Setup2D sets the projection and blending the drawers rely on. Between
// calls the texture environment is GL_REPLACE and the colour white, so a drawer that tints or
// fades switches to GL_MODULATE and restores both afterwards.
CachedPic conback_pic, conchars_pic;
PicHeader* disc_pic;
PicHeader* backtile_pic;
int charset_texture, alt_charset_texture;
int player_pic_texture;
uint8_t player_pic_pixels[4096];
int player_pic_width, player_pic_height;
int shiny_texture;

cvar gl_max_size = {"gl_max_size", "0"};
cvar pr_checkextension = {"pr_checkextension", "1"};
cvar gl_particle_limiter = {"gl_particle_limiter", "5"};
cvar scr_centertime = {"scr_centertime", "2"};
cvar scr_printspeed = {"scr_printspeed", "8"};

namespace {

// Entries are handed out as pointers into this fixed array, so they stay valid while further
// pictures are added.
CachedPic draw_cache[MAX_CACHED_PICS];
int draw_cache_count;

// Wad pictures: their headers live here, keyed by lump name, never inside the lump.
constexpr int kMaxWadPics = 256;
// The name holds the folded lump name and is compared over all 16 bytes, so it need not be
// terminated.
struct WadPic {
    char name[16];
    PicHeader pic;
};
WadPic draw_wadpics[kMaxWadPics];
int draw_wadpic_count;

// Builds the value byte by byte, which works on any alignment and byte order: 64, 1, 0, 0 gives
// 320.
int ReadLE32(const uint8_t* p) {
    return static_cast<int>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A ".lmp" picture's size when the file holds all its pixels; false for a damaged header.
bool LmpSize(const uint8_t* data, int file_size, int* w, int* h) {
    if (!data || file_size < 8) return false;
    int width = ReadLE32(data), height = ReadLE32(data + 4);
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
    // The pixels follow an 8-byte header, one byte each: 320 x 200 needs a file of at least 64008
    // bytes. A longer file is accepted. Callers read w * h bytes after the header on the strength
    // of this test.
    if (static_cast<int64_t>(width) * height > static_cast<int64_t>(file_size) - 8) return false;
    *w = width;
    *h = height;
    return true;
}

// For pictures with one palette index per pixel. The name is copied into a buffer of the texture
// manager's name size, so a longer one is cut.
int LoadPaletted(const char* name, int w, int h, const uint8_t* pixels, int alpha) {
    char ident[kGLTextureNameSize];
    std::snprintf(ident, sizeof ident, "%s", name);
    return GL_LoadTexture(ident, sizeof ident, w, h, pixels, 0, alpha, 1);
}

void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    gl.TexCoord2f(s0, t0);
    gl.Vertex2f(x0, y0);
    gl.TexCoord2f(s1, t0);
    gl.Vertex2f(x1, y0);
    gl.TexCoord2f(s1, t1);
    gl.Vertex2f(x1, y1);
    gl.TexCoord2f(s0, t1);
    gl.Vertex2f(x0, y1);
}

// The character set is a 16 x 16 grid: the low four bits select the column and the rest the row.
// Character 65 is column 1, row 4, so its cell starts at 0.0625, 0.25. c has to lie in 0 to 255.
void CharQuad(float x, float y, float w, float h, int c) {
    float col = (c & 15) * 0.0625f;
    float row = (c >> 4) * 0.0625f;
    Quad(x, y, x + w, y + h, col, row, col + 0.0625f, row + 0.0625f);
}

// Loads conback or conchars: the ".lmp" file, else an external image, else nothing.
void LoadScreenPicture(CachedPic* out, const char* lmp_path, const char* image_path, const char* ident,
                       const char* script, int alpha, bool* found) {
    std::snprintf(out->name, sizeof out->name, "%s", script);
    PicHeader& p = out->pic;
    uint8_t* data = COM_LoadToTemp(lmp_path);
    int w = 0, h = 0;
    *found = data && LmpSize(data, COM_FileSize, &w, &h);
    p.sl = 0;
    p.tl = 0;
    p.sh = 1;
    p.th = 1;
    if (*found) {
        // An external image takes precedence even when the ".lmp" is good; the file's own pixels
        // are used when there is none. The found flag reports on the ".lmp" alone, not on whether
        // a texture resulted.
        p.texnum = GL_LoadImageTexture(image_path, 0, 0);
        if (p.texnum == 0) p.texnum = LoadPaletted(ident, w, h, data + 8, alpha);
    } else {
        p.texnum = GL_LoadImageTexture(image_path, 0, 0);
        if (p.texnum) {
            GL_BindTexture(p.texnum);
            gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    // This field now carries the number of the picture's texture script instead of a texture
    // coordinate; Draw_ConsoleBack reads it back as such.
    p.sl = static_cast<float>(RS_FindScript(script));
    // The picture takes the size of the whole screen, whatever its pixels measure.
    p.width = static_cast<int>(vid_screen_width);
    p.height = static_cast<int>(vid_screen_height);
}

// Draws a run of text in one batch. count limits the bytes read, colour codes included; 0 or less
// means up to the terminator. high is or-ed into each character to select the other half of the
// set. A row starting at y -8 or above lies wholly off the screen and is dropped.
void TextBatch(int x, int y, const char* text, int count, int high, int cell_w, int cell_h) {
    if (!vid_gl_ready || !text || y < -7) return;
    // With GL_REPLACE the colours set by the codes would have no effect on the glyphs.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GL_BindTexture(charset_texture);
    gl.Begin(GL_QUADS);
    int remaining = count > 0 ? count : -1;
    const char* p = text;
    int wrap = static_cast<int>(vid_screen_width) - 16;
    for (;;) {
        ColorTextStep st = Draw_NextColorStep(p, remaining);
        // Comes before the end test because a final step can set a colour without having a
        // character.
        if (st.set_color) gl.Color3f(st.r, st.g, st.b);
        if (st.ch < 0) break;
        p += st.consumed;
        if (remaining > 0) remaining -= st.consumed;
        int c = st.ch | high;
        if (c != ' ') CharQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(cell_w),
                               static_cast<float>(cell_h), c);
        x += cell_w;
        if (x > wrap) y += cell_h;
        if (remaining == 0) break;
    }
    gl.End();
    // A text may end while still coloured; without this the tint would spread to whatever is drawn
    // next.
    gl.Color3f(1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void BuiltinCharset() {
    WadLumpInfo* info = W_GetLumpinfo("conchars");
    uint8_t* lump = W_LumpDataByName("conchars");
    // The glyphs are changed in this copy, so the wad's lump keeps its bytes. When the lump is
    // short, the missing part is zero here and turns transparent below.
    static uint8_t pixels[128 * 128];
    int have = info->size < 16384 ? info->size : 16384;
    if (have < 16384) Con_Write("Draw_InitCharset: conchars lump is short (%d bytes)\n", info->size);
    std::memset(pixels, 0, sizeof pixels);
    if (have > 0) std::memcpy(pixels, lump, have);
    Con_Write("Conchars loaded\n");
    // Index 0 is the glyphs' background: make it transparent.
    for (uint8_t& px : pixels)
        if (px == 0) px = 255;
    charset_texture = LoadPaletted("charset", 128, 128, pixels, 1);
}

}  // namespace

// Resets the counts only: names and textures stay behind, and the next pictures overwrite entries
// that earlier pointers still refer to.
void Draw_ClearCacheForTests() {
    draw_cache_count = 0;
    draw_wadpic_count = 0;
}

void GL_BindTexture(int texnum) {
    if (!vid_gl_ready) return;
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
}

// Takes at most one colour code and one character from the text. "&f9000X" sets red 1, green and
// blue 0, returns 'X' and consumes 7 bytes; the fourth digit is passed over unused. "&x" is no
// code, so '&' itself is returned. A code cut off by the end or the limit gives ch -1, which ends
// the text undrawn.
ColorTextStep Draw_NextColorStep(const char* text, int remaining) {
    ColorTextStep st = {};
    st.ch = -1;
    // A remaining count below zero means no limit. Positions are tested in rising order, so
    // nothing behind the terminator is read.
    auto avail = [&](int k) { return (remaining < 0 || k < remaining) && text[k] != 0; };
    if (!text || !avail(0)) return st;
    int n = 0;
    if (text[0] == '&') {
        if (!avail(1)) return st;
        if (text[1] == 'f') {
            for (int k = 2; k < 6; k++)
                if (!avail(k)) return st;
            st.set_color = 1;
            st.r = (text[2] - '0') * 0.11111111f;
            st.g = (text[3] - '0') * 0.11111111f;
            st.b = (text[4] - '0') * 0.11111111f;
            n = 6;
        } else if (text[1] == 'r') {
            st.set_color = 1;
            st.r = st.g = st.b = 1;
            n = 2;
        }
    }
    st.consumed = n;
    if (!avail(n)) return st;
    st.ch = static_cast<unsigned char>(text[n]);
    st.consumed = n + 1;
    return st;
}

// The first of the four names that loads wins, and the wad's own set is used only when none does.
// The alternative set is loaded either way and stays 0 when absent, which SCR_DrawCenterText tests
// for. Draw_Init may afterwards replace the main set with "gfx/conchars.lmp".
void Draw_InitCharset() {
    if (!charset_texture) {
        static const char* const names[] = {"gfx/wad/conchars", "gfx/wad/charset", "gfx/charset", "gfx/conchar"};
        for (const char* n : names) {
            charset_texture = GL_LoadImageTexture(n, 0, 0);
            if (charset_texture) break;
        }
    }
    int found_external = charset_texture != 0;
    alt_charset_texture = GL_LoadImageTexture("gfx/newcharset", 0, 0);
    if (!found_external) BuiltinCharset();
}

void Draw_RegisterNames() {
    Cvar_RegisterVariable(&gl_max_size);
    Cvar_RegisterVariable(&pr_checkextension);
    Cvar_RegisterVariable(&gl_particle_limiter);
    Cmd_AddCommand("gl_texturemode", GL_TextureMode_f);
    Cmd_AddCommand("loadsky", R_LoadSky_f);
    Cmd_AddCommand("resetTextures", GL_ResetTextures_f);
    Cvar_RegisterVariable(&scr_centertime);
    Cvar_RegisterVariable(&scr_printspeed);
}

void Draw_Init() {
    Draw_RegisterNames();
    Con_Write("Loading Scripts\n");
    // The texture scripts must be known before LoadScreenPicture looks up the ones for the console
    // pictures.
    RS_LoadTextureScripts();
    MS_LoadModelScripts();
    if (vid_gl_ready) {
        GLint max = 0;
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        Cvar_SetNumber("gl_max_size", static_cast<float>(max));
    }

    Draw_InitCharset();
    Draw_LoadCrosshairScript();
    R_LoadSkyCycleScript();

    // The file data of the two pictures is needed only until their textures exist, so the hunk is
    // returned to this mark afterwards.
    int mark = Hunk_CurrentLowMark();
    bool found = false;
    LoadScreenPicture(&conback_pic, "gfx/conback.lmp", "gfx/conback", "conback", "conback", 0, &found);
    if (!found) Con_Write("Couldn't load gfx/conback.lmp");
    LoadScreenPicture(&conchars_pic, "gfx/conchars.lmp", "gfx/conchars", "conchars", "conchars", 1, &found);
    if (found) {
        Con_Write("Draw_Init: conchars.lmp loaded\n");
        if (conchars_pic.pic.texnum) charset_texture = conchars_pic.pic.texnum;
    } else {
        Con_Write("Draw_Init: Couldn't load gfx/conchars.lmp");
    }
    Hunk_FreeToLowMark(mark);

    // Reserves a texture number without an image; Draw_TranslatedPlayerPic uploads the pixels
    // under it.
    player_pic_texture = texture_counter++;
    disc_pic = Draw_WadPic("disc");
    backtile_pic = Draw_WadPic("backtile");
    r_loading_map_pic = GL_LoadImageTexture("gfx/mapshots/blankpic", 0, 0);
    r_loading_mapname_pic = GL_LoadImageTexture("gfx/mapshots/blankname", 0, 0);
    shiny_texture = GL_LoadImageTexture("textures/shiny", 0, 1);
}

// Returns the remembered picture for an exactly equal path, else loads it. Null means no path, a
// full table, a name that is too long, or a failed load.
CachedPic* Draw_CachePic(const char* path) {
    if (!path) return nullptr;
    for (int i = 0; i < draw_cache_count; i++)
        if (!std::strcmp(draw_cache[i].name, path)) return &draw_cache[i];
    if (draw_cache_count == MAX_CACHED_PICS) {
        Con_Write("menu_numcachepics == MAX_CACHED_PICS");
        return nullptr;
    }
    size_t len = std::strlen(path);
    if (len >= CACHED_PIC_NAME) {
        Con_Write("Draw_CachePic: picture name too long (%d characters)\n", static_cast<int>(len));
        return nullptr;
    }
    CachedPic* entry = &draw_cache[draw_cache_count++];
    std::memcpy(entry->name, path, len + 1);
    PicHeader& pic = entry->pic;
    pic = PicHeader{};
    char last = len ? path[len - 1] : 0;
    bool pics = !std::strncmp(path, "pics/", 5);
    // The last letter stands in for the file type: 'a', 'g' and 'x' cover tga, png, jpg and pcx.
    // Anything under "pics/" is treated as an image as well. If no texture results, the code goes
    // on to the general path below.
    if (pics || last == 'a' || last == 'g' || last == 'x') {
        pic.sh = pic.th = 1;
        pic.texnum = GL_LoadImageTexture(path, 0, 0);
        // The size comes from globals describing the image just loaded, so it has to be read
        // before another image is loaded.
        pic.width = image_width;
        pic.height = image_height;
        if (pic.texnum) return entry;
        Con_Write("ARGG!\n");
        Con_Write("TGA not loaded %s\n", path);
    }
    uint8_t* data = COM_LoadToTemp(path);
    if (!data) {
        Con_Write("Draw_CachePic: failed to load '%s'", path);
        return nullptr;
    }
    bool lmp = last == 'p';
    int w = 0, h = 0;
    if (lmp) {
        if (!LmpSize(data, COM_FileSize, &w, &h)) {
            Con_Write("Draw_CachePic: '%s' is damaged (its size does not match the file)\n", path);
            return nullptr;
        }
        if (!std::strcmp(path, "gfx/menuplyr.lmp")) {
            // The translated player picture has room for 4096 pixels; a larger one is not kept.
            if (static_cast<int64_t>(w) * h <= static_cast<int64_t>(sizeof player_pic_pixels)) {
                // Keeps the raw palette indices, because Draw_TranslatedPlayerPic recolours them
                // later and a finished texture no longer holds them.
                std::memcpy(player_pic_pixels, data + 8, static_cast<size_t>(w) * h);
                player_pic_width = w;
                player_pic_height = h;
            } else {
                Con_Write("Draw_CachePic: %s is too large for the player picture\n", path);
            }
        }
        // The ".lmp" size is kept even if an external image supplies the texture, so a replacement
        // of higher resolution covers the same area of the screen.
        pic.width = w;
        pic.height = h;
    }
    int texnum = GL_LoadImageTexture(path, 0, 0);
    if (pics && texnum == 0) {
        Con_Write("Cant load the image you request...\n");
        return nullptr;
    }
    if (lmp && texnum == 0) texnum = LoadPaletted(path, w, h, data + 8, 1);
    if (texnum == 0) return nullptr;
    if (lmp) pic.texnum = texnum;
    pic.sl = pic.tl = 0;
    pic.sh = pic.th = 1;
    return entry;
}

// Finds a picture by its folded lump name or creates its header. The size comes from the lump; the
// texture comes from an image under "gfx/wad/", else one under "gfx/", else the lump's own pixels.
// Null is returned only when the table is full.
PicHeader* Draw_WadPic(const char* name) {
    char folded[16];
    W_FoldLumpName(name, folded);
    for (int i = 0; i < draw_wadpic_count; i++)
        if (!std::memcmp(draw_wadpics[i].name, folded, 16)) return &draw_wadpics[i].pic;
    WadLumpInfo* info = W_GetLumpinfo(name);
    uint8_t* lump = W_LumpDataByName(name);
    if (draw_wadpic_count == kMaxWadPics) {
        Con_Write("Draw_WadPic: too many wad pictures, %s not loaded\n", name);
        return nullptr;
    }
    WadPic& wp = draw_wadpics[draw_wadpic_count++];
    std::memcpy(wp.name, folded, 16);
    PicHeader& pic = wp.pic;
    pic = PicHeader{};
    int w = 0, h = 0;
    if (!LmpSize(lump, info->size, &w, &h)) {
        Con_Write("Draw_WadPic: %s is damaged\n", name);
        // The entry stays in the table with texture 0. Later calls find it without testing the
        // lump again, and the drawing functions skip it.
        return &pic;
    }
    pic.width = w;
    pic.height = h;
    char path[128];
    std::snprintf(path, sizeof path, "gfx/wad/%s.tga", name);
    FILE* f = nullptr;
    COM_OpenStream(path, &f);
    if (!f) {
        std::snprintf(path, sizeof path, "gfx/wad/%s.pcx", name);
        COM_OpenStream(path, &f);
    }
    if (f) {
        // The file was opened just to learn that it exists; the image loader opens it again from
        // the path without an extension.
        std::fclose(f);
        std::snprintf(path, sizeof path, "gfx/wad/%s", name);
        pic.texnum = GL_LoadImageTexture(path, 0, 0);
    } else {
        std::snprintf(path, sizeof path, "gfx/%s", name);
        pic.texnum = GL_LoadImageTexture(path, 0, 0);
        if (pic.texnum == 0) pic.texnum = LoadPaletted(name, w, h, lump + 8, 1);
    }
    pic.sl = pic.tl = 0;
    pic.sh = pic.th = 1;
    return &pic;
}

void Draw_PicAt(int x, int y, const PicHeader* pic) {
    if (!vid_gl_ready || !pic || pic->texnum == 0) return;
    GL_BindTexture(pic->texnum);
    gl.Begin(GL_QUADS);
    Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + pic->width),
         static_cast<float>(y + pic->height), pic->sl, pic->tl, pic->sh, pic->th);
    gl.End();
}

void Draw_PicAlpha(int x, int y, const PicHeader* pic, float alpha) {
    if (!vid_gl_ready || !pic || pic->texnum == 0) return;
    // The alpha in the colour reaches the pixels only through GL_MODULATE.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Color4f(1, 1, 1, alpha);
    Draw_PicAt(x, y, pic);
    gl.Color4f(1, 1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Draw_TileBackground(int x, int y, int w, int h) {
    if (!vid_gl_ready || !backtile_pic || backtile_pic->texnum == 0) return;
    GL_BindTexture(backtile_pic->texnum);
    gl.Begin(GL_QUADS);
    // The texture repeats every 64 pixels and is anchored to the screen, not to the rectangle: x
    // 96 starts at 1.5. Tiled areas side by side therefore join without a seam.
    Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h),
         x / 64.0f, y / 64.0f, (x + w) / 64.0f, (y + h) / 64.0f);
    gl.End();
}

void Draw_FillPalette(int x, int y, int w, int h, int color) {
    if (!vid_gl_ready || !host_palette) return;
    int c = color & 255;
    // With texturing on, the quad would take its colour from whichever texture is bound. The mask
    // above keeps the palette index within 0 to 255.
    gl.Disable(GL_TEXTURE_2D);
    gl.Color3f(host_palette[c * 3] / 255.0f, host_palette[c * 3 + 1] / 255.0f, host_palette[c * 3 + 2] / 255.0f);
    gl.Begin(GL_QUADS);
    gl.Vertex2f(static_cast<float>(x), static_cast<float>(y));
    gl.Vertex2f(static_cast<float>(x + w), static_cast<float>(y));
    gl.Vertex2f(static_cast<float>(x + w), static_cast<float>(y + h));
    gl.Vertex2f(static_cast<float>(x), static_cast<float>(y + h));
    gl.End();
    gl.Color3f(1, 1, 1);
    gl.Enable(GL_TEXTURE_2D);
}

void Draw_DimScreen() {
    if (!vid_gl_ready) return;
    float w = static_cast<float>(vid_screen_width), h = static_cast<float>(vid_screen_height);
    gl.Disable(GL_TEXTURE_2D);
    // Black at three quarters leaves a quarter of the brightness beneath. It depends on the
    // blending GL_Setup2D turns on.
    gl.Color4f(0, 0, 0, 0.75f);
    gl.Begin(GL_QUADS);
    gl.Vertex2f(0, 0);
    gl.Vertex2f(w, 0);
    gl.Vertex2f(w, h);
    gl.Vertex2f(0, h);
    gl.End();
    gl.Color4f(1, 1, 1, 1);
    gl.Enable(GL_TEXTURE_2D);
}

void Draw_ConsoleBack(int lines) {
    if (!vid_gl_ready) return;
    // The full-screen picture is pushed up so that its bottom edge meets the console's: 240 lines
    // on a 480-line screen give y -240.
    int y = lines - static_cast<int>(vid_screen_height);
    if (con_alpha.value != 0 && client_static.state == ca_connected) {
        Draw_PicAlpha(0, y, &conback_pic.pic, con_alpha.value);
    } else {
        int script = static_cast<int>(conback_pic.pic.sl);
        // Without a texture script the scripted quad is the plain picture.
        if (script)
            RS_DrawScriptedQuad(0, y, &conback_pic.pic, script);
        else
            Draw_PicAt(0, y, &conback_pic.pic);
    }
    char label[64];
    std::snprintf(label, sizeof label, "Torvaline %s %s", __TIME__, __DATE__);
    int len = static_cast<int>(std::strlen(label));
    // The high bit selects the upper half of the character set. It also keeps a '&' in the label
    // from being read as a colour code.
    for (int i = 0; i < len; i++) label[i] = static_cast<char>(label[i] | 0x80);
    Draw_ColorText(static_cast<int>(vid_screen_width) - 8 * len - 8, lines - 8, label, 0);
}

void Draw_MapShotScreen() {
    if (!vid_gl_ready || mapshots.value == 0 || r_loading_map_pic == 0) return;
    gl.Clear(GL_COLOR_BUFFER_BIT);
    int cx = static_cast<int>(vid_screen_width * 0.5f);
    int cy = static_cast<int>(vid_screen_height * 0.5f);
    GL_BindTexture(r_loading_mapname_pic);
    gl.Begin(GL_QUADS);
    // A box of 256 x 128 that ends 64 pixels above the middle: on 640 x 480 it spans x 192 to 448
    // and y 48 to 176.
    Quad(static_cast<float>(cx - 128), static_cast<float>(cy - 192), static_cast<float>(cx + 128),
         static_cast<float>(cy - 64), 0, 0, 1, 1);
    gl.End();
    GL_BindTexture(r_loading_map_pic);
    gl.Begin(GL_QUADS);
    Quad(0, 0, static_cast<float>(vid_screen_width), static_cast<float>(vid_screen_height), 0, 0, 1, 1);
    gl.End();
}

// Recolours the kept player picture through a 256-entry table and uploads it again on each call.
// It draws nothing until Draw_CachePic has loaded "gfx/menuplyr.lmp", which sets the size tested
// here.
void Draw_TranslatedPlayerPic(int x, int y, const PicHeader* pic, const uint8_t* translation) {
    if (!vid_gl_ready || !pic || !translation || player_pic_width <= 0 || player_pic_height <= 0) return;
    GL_BindTexture(player_pic_texture);
    static uint32_t trans[64 * 64];
    for (int i = 0; i < 64; i++) {
        // Nearest-pixel scaling to 64 rows: with a height of 56, row 32 reads source row 28. The
        // result stays below the height, so the index stays inside the kept pixels.
        int row = i * player_pic_height / 64;
        for (int j = 0; j < 64; j++) {
            int col = j * player_pic_width / 64;
            int p = player_pic_pixels[row * player_pic_width + col];
            // Index 255 is tested before translation, so transparent pixels stay transparent
            // whatever the table maps them to.
            trans[i * 64 + j] = p == 255 ? 0 : vid_palette_rgba[translation[p]];
        }
    }
    gl.TexImage2D(GL_TEXTURE_2D, 0, texture_formats[1], 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, trans);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.Begin(GL_QUADS);
    Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + pic->width),
         static_cast<float>(y + pic->height), 0, 0, 1, 1);
    gl.End();
}

void Draw_BusyIcon() {
    if (!vid_gl_ready || !disc_pic || disc_pic->texnum == 0) return;
    // Drawing to the front buffer makes the icon visible without a buffer swap. The back buffer
    // must be selected again, or later frames would be drawn in plain view.
    gl.DrawBuffer(GL_FRONT);
    Draw_PicAt(static_cast<int>(vid_screen_width) - 24, 0, disc_pic);
    gl.DrawBuffer(GL_BACK);
}

void Draw_CharAt(int x, int y, int ch) {
    int c = ch & 255;
    if (!vid_gl_ready || c == 32 || y < -7) return;
    GL_BindTexture(charset_texture);
    gl.Begin(GL_QUADS);
    // The plain path leaves colour and texture environment as the caller set them, which is how
    // the centre text's fade reaches the glyphs. The other path draws a dark copy first, then the
    // white glyph one pixel up and left, so the order matters.
    if (con_3dfont.value == 0) {
        CharQuad(static_cast<float>(x), static_cast<float>(y), 8, 8, c);
        gl.End();
        return;
    }
    gl.End();
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Color4f(0, 0, 0, con_3dfont.value);
    gl.Begin(GL_QUADS);
    CharQuad(static_cast<float>(x), static_cast<float>(y), 8, 8, c);
    gl.End();
    gl.Color4f(1, 1, 1, 1);
    gl.Begin(GL_QUADS);
    CharQuad(static_cast<float>(x - 1), static_cast<float>(y - 1), 8, 8, c);
    gl.End();
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Uses the alternative character set and takes the height before the width. The position is scaled
// along with the cell: x 10 with width 16 is drawn at 20, so callers pass coordinates in
// 8-pixel-cell terms.
void Draw_SizedChar(int x, int y, int ch, int h, int w) {
    int c = ch & 255;
    if (!vid_gl_ready || c == 32 || y < -7) return;
    GL_BindTexture(alt_charset_texture);
    x *= w / 8;
    y *= h / 8;
    gl.Begin(GL_QUADS);
    CharQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h), c);
    gl.End();
}

void Draw_ColorText(int x, int y, const char* text, int count) { TextBatch(x, y, text, count, 0, 8, 8); }

void Draw_AltColorText(int x, int y, const char* text, int count) { TextBatch(x, y, text, count, 0x80, 8, 8); }

void Draw_ScaledColorText(int x, int y, const char* text, int count, int size) {
    // Square cells of 8 pixels per step of five in size: a cell one pixel high shows nothing.
    int s = size / 5;
    if (s < 1) s = 1;
    // Size 12 gives 2 and so cells of 16 pixels; sizes below 5 are drawn at 8.
    TextBatch(x, y, text, count, 0, 8 * s, 8 * s);
}

// Prepares a frame's 2D part and must come after the 3D view, whose matrices and depth test it
// replaces.
void GL_Setup2D() {
    if (!vid_gl_ready) return;
    int x, y, w, h;
    VID_GetDrawArea(&x, &y, &w, &h);
    gl.Viewport(x, y, w, h);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    // Puts the origin at the top left with y growing downwards. The extent is the virtual screen
    // size while the viewport covers the draw area, so coordinates scale with the window.
    gl.Ortho(0, static_cast<double>(vid_screen_width), static_cast<double>(vid_screen_height), 0, -99999, 99999);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    // Without the depth test, later drawing covers earlier drawing, so the order of calls decides
    // what lies on top.
    gl.Disable(GL_DEPTH_TEST);
    // The 3D view leaves blending off; pictures, characters and the crosshair need their alpha.
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 1, 1, 1);
}
