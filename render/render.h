// Renderer start-up and per-map reset: the renderer's console commands and variables, the
// player skin textures and their colour translation, the zone fog files, the timing and orbit
// diagnostics; and the render-frame state other modules read. The world renderer itself (world
// surfaces, models, sky, liquids) is minimal: with no world model nothing 3D is drawn.
// Needs the GL table, the texture manager, the client state, the console, commands and variables.
#pragma once

struct cvar;

void R_Startup();
void R_ResetForMap();
void R_TranslateSkin(int slot);
// The 256-byte colour translation of a player's colour pair (top colour in the high nibble).
void R_BuildSkinTranslation(int color_pair, unsigned char table[256]);
// Uploads a player's skin (palette indices) translated and resampled into its skin texture.
void R_UploadTranslatedSkin(int slot, const unsigned char* pixels, int width, int height, int color_pair);
void R_ClearFlares();
// Renders the 3D view into the current view rectangle; nothing without a world.
void R_RenderView();
// Clears the frame before a new one (colour, depth).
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

// The view origin and the forward, right and up vectors of the last rendered view.
struct ViewAxes {
    float origin[3];
    float forward[3];
    float right[3];
    float up[3];
};
extern ViewAxes r_view_axes;

extern char r_skybox_name[64];       // empty when no sky box is set
extern int r_loading_map_pic;        // texture numbers, 0 for none
extern int r_loading_mapname_pic;
extern int r_hell_effect_count;      // automatic hell effects on the current map

// The renderer's variables, in the order they are registered.
extern cvar r_norefresh, r_drawviewmodel, r_shadows, r_wateralpha, r_dynamic, r_drawflares, r_mirroralpha,
    r_novis, r_speeds, gl_finish, gl_far, gl_stencilshadows, gl_clear, gl_nocolors, gl_keeptjunctions,
    gl_doubleeys, gl_fogenable, gl_fogstart, gl_fogend, gl_fogred, gl_fogblue, gl_foggreen, gl_fogsky,
    centerfade, sbar_alpha, sbar_weaponsalpha, sbar_aux_alpha, centeryoffset, con_alpha, con_3dfont, r_wave,
    gl_glows, r_bobbing, gl_envmap, gl_caustics, gl_nodrawrscript, gl_fbr, skybox_spin, mapshots, gl_showpolys,
    gl_wireframe, gl_wireonly, gl_particles, print_center_to_console, gl_particle_fire, gl_bounceparticles,
    r_staticfx, r_dosky, watermap, fpscroak, gl_cull, gl_sun_x, gl_sun_y, gl_sun_z, gl_sun, r_ambient,
    r_ambient2, r_baselight, gl_xrayblast, gl_emulatesoftwaremode, gl_smallparticles, gl_themefolder,
    gl_decalfolder, gl_detail, gl_fontalt, gl_dither, gl_detailscale, gl_rocketStyle, zone_foggreen,
    zone_fogblue, zone_fogred, zone_speed, zone_enable, zone_start, zone_end, extra_fx, softshadow,
    sound_block, sound_eco, sound_ecovol, mod_zwater, gl_geocaustics, crono, cronostep, cronocmd, cronotime;
