// Status bar: armour, face, health and ammunition at the bottom of the screen, the inventory
// row, the frag row and side list in multiplayer, the summary and ranking while dead, the
// intermission and finale screens, and the heartbeat sound.
// Needs the client state, the screen's status-bar height, the wad pictures and the picture
// cache (render/draw.h), and sound. Nothing is drawn before StatusBar_Startup.
#pragma once

#include "client/client.h"
#include "client/services.h"

struct PicHeader;
struct sfx_t;

// The 2D primitives and the sound start that the status bar and the screen pictures use;
// the defaults are the 2D drawing and sound modules, tests put a recorder in their place.
struct StatusBarOps {
    void (*pic)(int x, int y, const PicHeader* pic);
    void (*pic_alpha)(int x, int y, const PicHeader* pic, float alpha);
    void (*character)(int x, int y, int ch);
    void (*text)(int x, int y, const char* text, int count);
    void (*fill)(int x, int y, int w, int h, int color);
    void (*sound)(int entnum, int channel, sfx_t* sfx, const float origin[3], float volume, float attenuation);
};
StatusBarOps& StatusBar_Ops();
// Puts the default primitives back.
void StatusBar_DefaultOps();

// The players with a name, most frags first; rebuilt before every list is drawn.
extern int sbar_frag_order[MAX_CL_SCOREBOARD];
extern int sbar_frag_count;
void StatusBar_SortFrags();

// "beat1.wav", or null without sound; the client time of the next beat.
extern sfx_t* sbar_beat_sound;
extern float sbar_next_beat;

// Looks up every status-bar picture again (start-up, and tests after a fresh wad).
void StatusBar_LoadPictures();
void StatusBar_Draw();
void StatusBar_DrawIntermission();
void StatusBar_DrawFinale();
