// The renderer's public face: start-up and per-map reset (variables, commands, player skins,
// zone fog files, diagnostics), the view definition and per-scene state, and the entry points of
// the 3D scene: world surfaces and lightmaps (r_surf.cpp), efrags, light styles and dynamic
// lights (r_light.cpp), the render frame (r_main.cpp), alias models and sprites (r_alias.cpp).
// Needs the GL table, the texture manager, the model records, the client state, the console,
// commands and variables.
#pragma once

#include <cstdint>

#include "render/services.h"

struct cvar;
struct BrushLeaf;
struct BrushNode;
struct BrushNodeBase;
struct BrushPlane;
struct BrushSurface;
struct BrushTexture;
struct ClientEntity;
struct DynamicLight;
struct Efrag;
struct Model;

// A blank entity whose model is the world (set at each map reset).
extern ClientEntity r_world_entity;

// ---------------------------------------------------------------- render frame (r_main.cpp)
void R_DrawScene();
// Queues the timed command ("crono…" variables) when its time has come; R_DrawScene calls it.
void R_RunTimedCommand();
// Clears colour, depth and stencil for a new frame (once per frame, before the view).
void R_ClearBuffers();

// ---------------------------------------------------------------- map warm-up (r_warm.cpp)
// Draws the client's new world and its models once through a viewport outside the window, so
// the driver meets the level's GL states during the load rather than in its first frames; the
// end of R_ResetForMap. Nothing without a context's own GL table.
void R_WarmUpDrawing();
int R_BoxOutsideFrustum(const float mins[3], const float maxs[3]);
int R_SpriteLineOfSight(const float from[3], const float to[3]);
void R_InitCrono();
// The four frustum planes of r_scene from its axes, origin and the fields of view.
void R_BuildFrustumPlanes(float hFov, float vFov);
// The GL viewport of a view rectangle: rectangle in virtual units (vidW x vidH), draw area in
// window pixels; out = x, y, width, height. Signed arithmetic: an edge never wraps around.
void R_ViewportFromRect(int x, int y, int width, int height, int vidW, int vidH, int drawX, int drawY,
                        int drawW, int drawH, int out[4]);

// ---------------------------------------------------------------- world surfaces (r_surf.cpp)
constexpr int kLightmapBlockSize = 128;
constexpr int kMaxLightmapBlocks = 512;

void GL_CreateMapLightmaps();
// Best-fit place for a w x h lightmap; the block number, or a game error when none fits.
int AllocBlock(int w, int h, int* x, int* y);
// Empties every block's column heights (map start).
void R_ResetLightmapBlocks();
// Sends every lightmap block changed since the last call to its texture; called once a frame, before drawing.
void R_UploadLightmapBlocks();
// The texture number that holds a lightmap block.
int R_LightmapTexture(int block);
// Binds a lightmap block's texture and uploads the band of it that changed since its last upload.
void R_BindLightmapBlock(int block);
void R_BuildSurfaceLightmap(BrushSurface* surf, uint8_t* dest, int stride);
void R_UpdateSurfaceLightmap(BrushSurface* surf);
BrushTexture* R_TextureAnimation(BrushTexture* base);
void R_MarkVisibleLeaves();
void R_DrawWorldModel();
void R_DrawWaterChain();
void R_DrawInlineModel(ClientEntity* ent);
void R_DrawSurfaceMultitex(BrushSurface* s);
void R_DrawSurfaceTwoPass(BrushSurface* s);
void R_DrawSurfaceAlphaMultitex(BrushSurface* s, float alpha);
void R_DrawSurfaceAlphaTwoPass(BrushSurface* s, float alpha);
void R_DrawPolyWire(BrushSurface* s);
// The RGBA bytes of one lightmap block (128 x 128 x 4), for uploads and tests.
uint8_t* R_LightmapBlockData(int block);
// The model whose vertices, edges and lights the lightmap builder reads (tests set it).
extern Model* r_current_model;

// ---------------------------------------------------------------- lights and efrags (r_light.cpp)
extern int r_lightstyle_values[256];
extern int r_light_mark_counter;
extern float r_entity_light[3];
extern float r_floor_point[3];
extern BrushPlane* r_floor_plane;

void R_StoreEfrags(Efrag** chain);
void R_UpdateLightStyles();
void R_MarkDynamicLights();
void R_MarkLightByNodes(DynamicLight* light, int bit, BrushNodeBase* node);
float R_SampleLightAt(const float point[3]);
int R_LightAtPointRecursive(float colour[3], BrushNodeBase* node, const float start[3], const float end[3]);

// ---------------------------------------------------------------- models (r_alias.cpp)
void R_DrawAliasEntity(ClientEntity* ent, int cull);
void R_DrawSpriteEntity(ClientEntity* ent);
void R_DrawY3Model(ClientEntity* ent);
void R_ModelEffects(ClientEntity* ent);
void R_EntityTransformLerp(ClientEntity* ent, int yawOnly);
void R_EntityTransform(ClientEntity* ent, int yawOnly);
struct SpriteFrame;
SpriteFrame* R_PickSpriteFrame(ClientEntity* ent);
float R_RandomFootstepVolume();
// One yaw sector of the alias shade table (256 entries by normal index).
const float* R_AliasShadeRow(int row);

// The renderer's variables and commands alone (also registered on a dedicated server).
void R_RegisterNames();
// The 256-byte colour translation of a player's colour pair (top colour in the high nibble).
void R_BuildSkinTranslation(int color_pair, unsigned char table[256]);
// Uploads a player's skin (palette indices) translated and resampled into its skin texture;
// 1 when the texture was filled.
int R_UploadTranslatedSkin(int slot, const unsigned char* pixels, int width, int height, int color_pair);
// ---------------------------------------------------------------- flares and glows (r_flare.cpp)
// A corona at a point, drawn over the scene by the next flare pass and freed by it.
// kind 2 skips the line-of-sight test; alpha's low 8 bits are the colour's alpha byte;
// red, green and blue are 0..255 (clamped).
struct Flare {
    int32_t active;
    float origin[3];
    int32_t size;   // the quad's half-width is 0.75 x size
    int32_t kind;
    int32_t alpha;
    uint8_t red, green, blue;
    int32_t texture;
};
constexpr int kMaxFlares = 128;  // record 0 is never used
extern Flare r_flares[kMaxFlares];

void R_AddTexturedFlare(const float origin[3], int size, int kind, int alpha, float red, float green,
                        float blue, int texture);
// The highest free record from 127 down to 1, or 0 when the table is full.
int R_FindFreeFlare();
// The per-scene pass: draws each flare whose line of sight from the eye is clear, frees all.
void R_DrawFlares();
void R_DrawFlareQuad(const Flare* flare);
// The glow fan of an entity whose model has a glow radius.
void R_DrawEntityGlow(ClientEntity* ent);
// Clears the frame before a new one (R_ClearBuffers).
void R_ClearFrame();

void R_RefreshTiming_f();
void R_MatrixEffect_f();
void R_LoadZone_f();
void R_SaveZone_f();
void R_ShowZone_f();
void R_AutoToZone_f();
// The zone definition file's text for the current zone variables.
int R_ZoneFileText(char* out, int size);

// Registers the renderer variables that the server and the loaders read when the renderer's
// own start-up did not run (a dedicated server); called by the terrain start-up.
void R_RegisterSharedVariables();

extern int playerSkinBase;  // first of 16 player skin texture numbers
extern int r_player_skin_ready[16];  // 1 when that slot's texture holds a translated skin

// The renderer's variables, in the order they are registered.
extern cvar r_norefresh, r_drawviewmodel, r_shadows, r_wateralpha, r_dynamic, r_drawflares, r_mirroralpha,
    r_novis, r_speeds, gl_finish, gl_far, gl_stencilshadows, gl_clear, gl_nocolors, gl_keeptjunctions,
    gl_doubleeys, gl_fogstart, gl_fogend, gl_fogred, gl_fogblue, gl_foggreen, gl_fogsky,
    centerfade, sbar_aux_alpha, centeryoffset, con_alpha, con_3dfont, r_wave,
    gl_glows, gl_caustics, gl_nodrawrscript, gl_fbr, skybox_spin, gl_showpolys,
    gl_wireframe, gl_wireonly, print_center_to_console,
    r_dosky, watermap, fpscroak, gl_cull, gl_sun_x, gl_sun_y, gl_sun_z, gl_sun, r_ambient,
    r_ambient2, r_baselight, gl_emulatesoftwaremode, gl_smallparticles,
    gl_detail, gl_fontalt, gl_detailscale, zone_foggreen,
    zone_fogblue, zone_fogred, zone_speed, zone_enable, zone_start, zone_end, softshadow,
    sound_block, sound_eco, mod_zwater, gl_geocaustics, crono, cronostep, cronocmd, cronotime;
