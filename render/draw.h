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
#include "render/services.h"

// The console background and the character set picture, sized to the screen; their sl holds
// the index of their texture script.
extern CachedPic conback_pic, conchars_pic;
extern PicHeader* backtile_pic;
extern int charset_texture, alt_charset_texture;
extern int player_pic_texture;
extern uint8_t player_pic_pixels[4096];
extern int player_pic_width, player_pic_height;
extern int shiny_texture;

extern cvar pr_checkextension, scr_centertime, scr_printspeed;

// The 2D drawing's variables and commands alone (also registered on a dedicated server).
void Draw_RegisterNames();
void Draw_InitCharset();

void Draw_TileBackground(int x, int y, int w, int h);
void Draw_MapShotScreen();

void Draw_SizedChar(int x, int y, int ch, int h, int w);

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

