// What the host, the core services, the loaders, the network layer and the game logic use of the
// renderer: the start-ups and the video window, the palette table, the frame and the loading
// plaque, the centre text, the screen flags, the view axes, the 2D drawing they call, the sky and
// warp services of the map loader, the terrain and its trace, the flare table and the variables
// they read. Everything is safe without a window (a dedicated server never starts video).
// The renderer's own modules keep their other declarations in their headers, which include this one.
#pragma once

#include <cstdint>

#include "core/console.h"  // vid_screen_width, scr_hold_updates: the console keeps them
#include "core/cvar.h"

struct BrushLeaf;
struct BrushPlane;
struct BrushSurface;
struct BrushTexture;
struct ClientEntity;
struct edict;
struct TraceResult;

// ---------------------------------------------------------------- start-up and video

// The palette is corrected for gamma in place, so every later reader sees the corrected colours.
void VID_Startup(unsigned char* palette);
void VID_Close();
void VID_ReleaseMouse();
// Builds vid_palette_rgba from the palette given to VID_Startup; entry 255 is transparent black.
void VID_BuildPaletteTables();

extern uint32_t vid_palette_rgba[256];  // red, green, blue, alpha bytes in memory order
extern void* vid_main_window;           // non-null once the window exists
extern int vid_app_active;
extern int vid_minimised;

void Draw_Init();
void SCR_Startup();
void R_Startup();
void Env_Init();

// The "notexture" record: 16 x 16 with four mip levels following it on the hunk; the mip
// offsets count from the record's start. Null until R_CreateNoTexture has run.
extern BrushTexture* r_notexture_mip;

void R_CreateNoTexture();
// Uploads the first level under the name "notexture" and returns its texture number.
int R_LoadNoTexture();

// ---------------------------------------------------------------- screen

void SCR_DrawFrame();
void SCR_ShowLoadingPlaque();
void SCR_HideLoadingPlaque();
void SCR_SetCenterText(const char* text);

extern float scr_centertime_left;  // seconds of centre text left
extern int scr_skip_frame;         // the next buffer swap is skipped
extern int scr_console_forced;     // the console is forced up: no map is shown yet
extern int scr_copy_top;           // notify lines were drawn

// The view origin and the forward, right and up vectors of the last rendered view.
struct ViewAxes {
    float origin[3];
    float forward[3];
    float right[3];
    float up[3];
};
extern ViewAxes r_view_axes;

// ---------------------------------------------------------------- 2D drawing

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

// A picture by path; null when it cannot be loaded (after a message). Entries stay cached.
CachedPic* Draw_CachePic(const char* path);
void Draw_ConsoleBack(int lines);
void Draw_BusyIcon();
void Draw_CharAt(int x, int y, int ch);
// Text with colour codes: "&f" and three digits and one more character set the colour, "&r"
// resets it; count 0 draws the whole text, otherwise at most count characters are consumed.
void Draw_ColorText(int x, int y, const char* text, int count);

extern cvar gl_max_size;

// ---------------------------------------------------------------- loading screen

extern int r_loading_map_pic;        // texture numbers, 0 for none
extern int r_loading_mapname_pic;
extern int r_hell_effect_count;      // automatic hell effects on the current map

// ---------------------------------------------------------------- world surfaces and sky

// Cuts a sky or liquid surface of `loadmodel` into polygons on the hunk.
void GL_SplitWarpSurface(BrushSurface* surface);
// Makes the two cloud layers from a 256 x 128 sky image of 1 (palette) or 4 (RGBA) bytes a pixel.
void R_SplitSkyTexture(const uint8_t* pixels, int bytesperpixel);

extern char r_skybox_name[256];      // empty when no sky box is set

// ---------------------------------------------------------------- terrain

// Loads a height file (a path inside the game directory) and attaches it to the world model.
void Env_LoadFile(const char* path);
// Traces against the terrain of the server's world model. The edict's own lower bound stands
// for mins and maxs. Without terrain nothing is hit: fraction 1, end position = end, end
// contents -1; only those fields, the solid flags and the entity are written then. A hit stops
// the box where it stands on the surface, with the part of the move made before it; a move into
// a cell whose surface lies above the start meets a wall (start solid, fraction 0).
void Env_TraceTerrain(edict* ent, const float start[3], const float mins[3], const float maxs[3],
                      const float end[3], TraceResult* trace);

extern cvar env_engine, env_dist, env_detaildist, env_x, env_y, env_z, env_sx, env_sy, env_sz, env_sdetail,
    env_stex, env_hiddenworld, env_compiled;

// ---------------------------------------------------------------- flares

void R_ClearFlares();

// ---------------------------------------------------------------- variables

extern cvar mapshots, gl_themefolder, gl_decalfolder, gl_envmap, sound_ecovol, gl_particle_fire, extra_fx;

// ================================================================ neighbours
// Used by the neighbours on this side of the engine: client, particles, sound.

// ---------------------------------------------------------------- video (client, particles, sound)

extern int vid_gl_ready;         // a context is current and the GL table is loaded
extern unsigned vid_screen_height;
void VID_GetDrawArea(int* x, int* y, int* width, int* height);

// The 2D drawing area (the console size clipped to the mode).
struct ScreenGeometry {
    const uint8_t* colormap;  // 64 x 256
    int width, height;
    int recalc;  // the view rectangle must be recomputed
    int conwidth, conheight;
};
extern ScreenGeometry vid_geometry;

// Where key events go: Keys_HandleKey of the key module (once the client provides it). Tests
// install their own.
extern void (*vid_key_event)(int key, int down);
extern int vid_mouse_grabbed;

// ---------------------------------------------------------------- screen (client, sound)

struct ViewRect {
    int x, y, width, height;
};

// The screen's own state.
struct ScreenState {
    int ready;
    double updates_off_since;  // real time
    int plaque_frame;
    int dialog_frame;
    const char* dialog_text;
    int rect_dirty;
    float fov_seen, viewsize_seen;
    ViewRect view_rect;
    int status_lines;  // 0, 24 or 48
    float console_goal, console_height;
    struct PicHeader* net_pic;
    struct PicHeader* turtle_pic;
    int slow_frames;
    float fps_next_update;
    double fps_last_time;
    char fps_text[32];
    float fps_frames, fps_average, fps_high, fps_low;
};
extern ScreenState scr;

// True while the loading plaque holds the screen.
bool SCR_PlaqueUp();

extern cvar scr_fov;

// ---------------------------------------------------------------- view and scene (client, particles)

// The view one R_RenderView call draws. The screen frame sets the rectangle (virtual screen
// units) and the fields of view; the view code sets the eye.
struct RefDef {
    int x, y, width, height;
    float eyeOrigin[3];
    float eyeAngles[3];  // pitch, yaw, roll in degrees
    float hFov, vFov;
};
extern RefDef r_refdef;

struct FrustumPlane {
    float normal[3];
    float dist;
    uint8_t type;  // always 5: never axis-aligned
    uint8_t signbits;
};

// The renderer's per-scene state.
struct SceneState {
    int sceneCount;
    int visCount;
    float shadeLerp;
    float sceneOrigin[3];
    float forward[3], right[3], up[3];
    FrustumPlane frustum[4];
    BrushLeaf* eyeLeaf;
    BrushLeaf* lastEyeLeaf;
    ClientEntity* drawEntity;
    float eyeLocal[3];
    float viewMatrix[16];
    int wpolyCount, epolyCount;
    int wirePass;
    int viewModelPass;
    int mirrorSeen;
    int inMirrorPass;
    BrushPlane* reflectPlane;
    BrushSurface* mirrorChain;
    float savedViewMatrix[16];
    float sunOffset[3];
    float depthNear, depthFar;
};
extern SceneState r_scene;

// Draws one view from r_refdef; a missing world is a game error.
void R_RenderView();
void R_ResetForMap();
// Brings the map's lightmaps to the light styles now in force and sends the changed blocks at
// once. The styles arrive with the level's spawn data, after R_ResetForMap built the lightmaps;
// the client calls this when the level is about to be shown, so its first frame rebuilds no
// face: a block sent between that frame's draws makes the driver finish every draw before it.
void R_RefreshMapLightmaps();
void R_TranslateSkin(int slot);
void R_LinkEntityEfrags(ClientEntity* ent);
void R_RemoveEntityEfrags(ClientEntity* ent);
void R_ChangeSkyBox(const char* name);
void R_ResetSkyCycle();

// ---------------------------------------------------------------- flares (client, particles)

void R_AddFlare(const float origin[3], int size, int kind, int alpha, float red, float green, float blue);
void R_AddWhiteFlare(const float origin[3], int size, int kind, int alpha);
// The glow texture every untextured flare takes: the built soft dot "flareglow" until the
// particle textures replace it with their own glow slot.
extern int r_flare_glow_texture;
// Builds the 32 x 32 soft dot "flareglow" (GL texture number, 0 without a renderer).
int R_BuildFlareGlowTexture();

// ---------------------------------------------------------------- 2D drawing (client, particles)

extern PicHeader* disc_pic;
// A picture of "gfx.wad" by lump name (its header kept apart from the lump).
PicHeader* Draw_WadPic(const char* name);
void Draw_PicAt(int x, int y, const PicHeader* pic);
void Draw_PicAlpha(int x, int y, const PicHeader* pic, float alpha);
inline void Draw_PicAt(int x, int y, const CachedPic* pic) { Draw_PicAt(x, y, pic ? &pic->pic : nullptr); }
inline void Draw_PicAlpha(int x, int y, const CachedPic* pic, float alpha) {
    Draw_PicAlpha(x, y, pic ? &pic->pic : nullptr, alpha);
}
void Draw_FillPalette(int x, int y, int w, int h, int color);
void Draw_DimScreen();
void Draw_TranslatedPlayerPic(int x, int y, const PicHeader* pic, const uint8_t* translation);
void Draw_AltColorText(int x, int y, const char* text, int count);
void Draw_ScaledColorText(int x, int y, const char* text, int count, int size);
// Texture binding through the GL table, remembering the bound number.
void GL_BindTexture(int texnum);

// ---------------------------------------------------------------- variables (client, particles)

extern cvar r_bobbing, r_staticfx, gl_xrayblast, gl_rocketStyle, sbar_alpha, sbar_weaponsalpha, gl_fogenable,
    gl_dither, gl_particles, gl_bounceparticles, gl_particle_limiter;
