// 2D drawing: pictures from the picture cache and from "gfx.wad", tiles, filled and dimmed
// rectangles, the console background, the translated player picture, the map-shot loading
// screen, the busy icon, characters of the 8 x 8 character set and strings with "&f"/"&r"
// colour codes; the 2D projection; and the start-up of 2D drawing.
// Coordinates are in the 2D screen space (vid_screen_width x vid_screen_height), y down.
// Needs the GL table, the texture manager, the file system, the wad and the video driver.
// Nothing is drawn before the video driver has a context (a dedicated server never has one).
#pragma once

#include <cstdint>

#include "core/cvar.h"

// The picture the drawing functions take.
struct PicHeader {
    int width, height;  // screen pixels
    int texnum;         // 0: nothing is drawn
    float sl, tl, sh, th;  // texture extents; sl holds the texture-script index for conback/conchars
};

// One entry of the picture cache.
constexpr int MAX_CACHED_PICS = 512;
constexpr int CACHED_PIC_NAME = 256;
struct CachedPic {
    char name[CACHED_PIC_NAME];
    PicHeader pic;
};

// The console background and the character set picture, sized to the screen; their sl holds
// the index of their texture script.
extern CachedPic conback_pic, conchars_pic;
extern PicHeader* disc_pic;
extern PicHeader* backtile_pic;
extern int charset_texture, alt_charset_texture;
extern int player_pic_texture;
extern uint8_t player_pic_pixels[4096];
extern int player_pic_width, player_pic_height;
extern int shiny_texture;

extern cvar gl_max_size, pr_checkextension, gl_particle_limiter, scr_centertime, scr_printspeed;

void Draw_Init();
// The 2D drawing's variables and commands alone (also registered on a dedicated server).
void Draw_RegisterNames();
void Draw_InitCharset();
// A picture by path; null when it cannot be loaded (after a message). Entries stay cached.
CachedPic* Draw_CachePic(const char* path);
// A picture of "gfx.wad" by lump name (its header kept apart from the lump).
PicHeader* Draw_WadPic(const char* name);

void Draw_PicAt(int x, int y, const PicHeader* pic);
void Draw_PicAlpha(int x, int y, const PicHeader* pic, float alpha);
inline void Draw_PicAt(int x, int y, const CachedPic* pic) { Draw_PicAt(x, y, pic ? &pic->pic : nullptr); }
inline void Draw_PicAlpha(int x, int y, const CachedPic* pic, float alpha) {
    Draw_PicAlpha(x, y, pic ? &pic->pic : nullptr, alpha);
}
void Draw_TileBackground(int x, int y, int w, int h);
void Draw_FillPalette(int x, int y, int w, int h, int color);
void Draw_DimScreen();
void Draw_ConsoleBack(int lines);
void Draw_MapShotScreen();
void Draw_TranslatedPlayerPic(int x, int y, const PicHeader* pic, const uint8_t* translation);
void Draw_BusyIcon();

void Draw_CharAt(int x, int y, int ch);
void Draw_SizedChar(int x, int y, int ch, int h, int w);
// Text with colour codes: "&f" and three digits and one more character set the colour, "&r"
// resets it; count 0 draws the whole text, otherwise at most count characters are consumed.
void Draw_ColorText(int x, int y, const char* text, int count);
void Draw_AltColorText(int x, int y, const char* text, int count);
void Draw_ScaledColorText(int x, int y, const char* text, int count, int size);

void GL_Setup2D();

// One step of the colour-code reader, shared by the text drawers and tests.
// A colour code applies to the character after it, which is then drawn whatever it is.
struct ColorTextStep {
    int ch;         // the character to draw, -1 at the end (also when the text ends inside a code)
    int set_color;  // a code came first: the colour becomes r, g, b
    float r, g, b;
    int consumed;   // characters taken from the text, codes included
};
ColorTextStep Draw_NextColorStep(const char* text, int remaining);

// Forgets every cached and wad picture (unit tests).
void Draw_ClearCacheForTests();

// Texture binding through the GL table, remembering the bound number.
void GL_BindTexture(int texnum);
