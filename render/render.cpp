// Renderer start-up and per-map reset: registers the renderer's variables and commands, reserves
// the player skin textures, builds colour-translated player skins, reads and writes the zone fog
// files, runs the timing and orbit diagnostics, and resets light styles, efrags and lightmaps for
// each new map (then drawing it once unseen, render/r_warm.cpp).
// Needs the GL table, the texture manager's counter, the console, commands, variables, the file
// system, the server's active flag and the client's state.
#include "render/render.h"

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/hud.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/system.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "particles/services.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"

// Defines the renderer's variables and carries out its start-up, per-map reset, skin, fog-file and
// diagnostic work. R_Startup registers names first, then prepares particles and reserves skin
// textures; R_ResetForMap later rebuilds what depends on the map, and R_RefreshMapLightmaps brings
// existing lightmaps up to date. A skin passes from R_TranslateSkin, which finds its pixels, to
// R_UploadTranslatedSkin, which recolours and scales them. The zone commands move fog settings
// between variables, the console and a script file.
ViewAxes r_view_axes;
char r_skybox_name[256];
int r_loading_map_pic;
int r_loading_mapname_pic;
// Lava splashes spawned on this map. LiquidEffects raises it and uses it both as a cap and to make
// further splashes rarer.
int r_hell_effect_count;
// First of 16 consecutive texture numbers; the skin of slot n lives at this number plus n.
int playerSkinBase;
// Nonzero only while the slot's texture holds a successfully uploaded skin for this map.
int r_player_skin_ready[16];

cvar r_norefresh = {"r_norefresh", "0"};
cvar r_drawviewmodel = {"r_drawviewmodel", "1"};
cvar r_shadows = {"r_shadows", "1", 1};
cvar r_wateralpha = {"r_wateralpha", "1", 1};
cvar r_dynamic = {"r_dynamic", "1"};
cvar r_drawflares = {"r_drawflares", "1"};
cvar r_mirroralpha = {"r_mirroralpha", "1", 1};
cvar r_novis = {"r_novis", "0"};
cvar r_speeds = {"r_speeds", "0"};
cvar gl_finish = {"gl_finish", "0", 1};
cvar gl_far = {"gl_far", "4096", 1};
cvar gl_stencilshadows = {"gl_stencilshadows", "0", 1};
cvar gl_clear = {"gl_clear", "1", 1};
cvar gl_nocolors = {"gl_nocolors", "0"};
cvar gl_keeptjunctions = {"gl_keeptjunctions", "1"};
cvar gl_doubleeys = {"gl_doubleeys", "1"};
cvar gl_fogenable = {"gl_fogenable", "0", 1};
cvar gl_fogstart = {"gl_fogstart", "50.0", 1};
cvar gl_fogend = {"gl_fogend", "800.0", 1};
cvar gl_fogred = {"gl_fogred", "0.6", 1};
cvar gl_fogblue = {"gl_fogblue", "0.4", 1};
cvar gl_foggreen = {"gl_foggreen", "0.5", 1};
cvar gl_fogsky = {"gl_fogsky", "0", 1};
cvar centerfade = {"centerfade", "0", 1};
cvar sbar_alpha = {"sbar_alpha", "0", 1};
cvar sbar_weaponsalpha = {"sbar_weaponsalpha", "0.5", 1};
cvar sbar_aux_alpha = {"sbar_aux_alpha", "1", 1};
cvar centeryoffset = {"centeryoffset", "0", 1};
cvar con_alpha = {"con_alpha", "0.5", 1};
cvar con_3dfont = {"con_3dfont", "0.5", 1};
// Largest rise or fall of a liquid vertex, in map units; 0 keeps liquids flat.
cvar r_wave = {"r_wave", "8", 1};
cvar gl_glows = {"gl_glows", "1", 1};
cvar r_bobbing = {"r_bobbing", "1", 1};
// Gates the reflection pass and also makes scripted stages draw without depth writes.
cvar gl_envmap = {"gl_envmap", "0", 1};
// Any nonzero value draws caustics on underwater surfaces, and a value above 1 adds wisps.
cvar gl_caustics = {"gl_caustics", "1", 1};
cvar gl_nodrawrscript = {"gl_nodrawrscript", "0", 1};
cvar gl_fbr = {"gl_fbr", "1", 1};
cvar skybox_spin = {"skybox_spin", "0", 1};
cvar mapshots = {"mapshots", "0", 1};
cvar gl_showpolys = {"gl_showpolys", "0"};
cvar gl_wireframe = {"gl_wireframe", "0"};
cvar gl_wireonly = {"gl_wireonly", "0"};
cvar gl_particles = {"gl_particles", "1", 1};
cvar print_center_to_console = {"print_center_to_console", "0", 1};
cvar gl_particle_fire = {"gl_particle_fire", "1", 1};
cvar gl_bounceparticles = {"gl_bounceparticles", "1", 1};
cvar r_staticfx = {"r_staticfx", "1"};
cvar r_dosky = {"r_dosky", "1"};
cvar watermap = {"watermap", "0"};
cvar fpscroak = {"fpscroak", "0"};
cvar gl_cull = {"gl_cull", "0", 1};
cvar gl_sun_x = {"gl_sun_x", "140", 1};
cvar gl_sun_y = {"gl_sun_y", "200", 1};
cvar gl_sun_z = {"gl_sun_z", "4000", 1};
cvar gl_sun = {"gl_sun", "2", 1};
cvar r_ambient = {"r_ambient", "32", 1};
cvar r_ambient2 = {"r_ambient2", "33", 1};
cvar r_baselight = {"r_baselight", "3", 1};
cvar gl_xrayblast = {"gl_xrayblast", "1"};
cvar gl_emulatesoftwaremode = {"gl_emulatesoftwaremode", "0"};
cvar gl_smallparticles = {"gl_smallparticles", "1"};
cvar gl_themefolder = {"gl_themefolder", "textures"};
cvar gl_decalfolder = {"gl_decalfolder", "mapmodel"};
cvar gl_detail = {"gl_detail", "0", 1};
cvar gl_fontalt = {"gl_fontalt", "0"};
cvar gl_dither = {"gl_dither", "0", 1};
// Cut to a whole number before use, so values between 0 and 1 act as 0.
cvar gl_detailscale = {"gl_detailscale", "4", 1};
cvar gl_rocketStyle = {"gl_rocketStyle", "1", 1};
cvar zone_foggreen = {"zone_foggreen", "0", 1};
cvar zone_fogblue = {"zone_fogblue", "0", 1};
cvar zone_fogred = {"zone_fogred", "0", 1};
cvar zone_speed = {"zone_speed", "0", 1};
cvar zone_enable = {"zone_enable", "0", 1};
cvar zone_start = {"zone_start", "1", 1};
cvar zone_end = {"zone_end", "2048", 1};
cvar extra_fx = {"extra_fx", "1", 1};
cvar softshadow = {"softshadow", "1", 1};
cvar sound_block = {"sound_block", "1", 1};
cvar sound_eco = {"sound_eco", "0", 1};
cvar sound_ecovol = {"sound_ecovol", "0.5", 1};
// Added to a liquid's drawn height even when r_wave is 0.
cvar mod_zwater = {"mod_zwater", "0", 1};
cvar gl_geocaustics = {"gl_geocaustics", "0", 1};
// The timed command's text and its count start commands later, with the rights of whoever set
// them: a remote server may set neither.
cvar crono = {.name = "crono", .string = "0", .archive = 1, .local_only = 1};
cvar cronostep = {"cronostep", "0.1", 1};
cvar cronocmd = {.name = "cronocmd", .string = "0", .archive = 1, .local_only = 1};
cvar cronotime = {"cronotime", "0", 1};

namespace {

// A variable defined above gets registered only if it is listed in one of these tables or named in
// R_InitCrono, so a new one needs an entry. R_RegisterNames takes this table before the zone
// commands and the next one after them.
cvar* const kVarsBeforeZone[] = {
    &r_norefresh, &r_drawviewmodel, &r_shadows, &r_wateralpha, &r_dynamic, &r_drawflares, &r_mirroralpha,
    &r_novis, &r_speeds, &gl_finish, &gl_far, &gl_stencilshadows, &gl_clear, &gl_nocolors, &gl_keeptjunctions,
    &gl_doubleeys, &gl_fogenable, &gl_fogstart, &gl_fogend, &gl_fogred, &gl_fogblue, &gl_foggreen, &gl_fogsky,
    &centerfade, &sbar_alpha, &sbar_weaponsalpha, &sbar_aux_alpha, &centeryoffset, &con_alpha, &con_3dfont,
    &r_wave, &gl_glows, &r_bobbing, &gl_envmap, &gl_caustics, &gl_nodrawrscript, &gl_fbr, &skybox_spin,
    &mapshots, &gl_showpolys, &gl_wireframe, &gl_wireonly, &gl_particles, &print_center_to_console,
    &gl_particle_fire, &gl_bounceparticles, &r_staticfx, &r_dosky, &watermap, &fpscroak, &gl_cull, &gl_sun_x,
    &gl_sun_y, &gl_sun_z, &gl_sun, &r_ambient, &r_ambient2, &r_baselight, &gl_xrayblast, &gl_emulatesoftwaremode,
    &gl_smallparticles, &gl_themefolder, &gl_decalfolder, &gl_detail, &gl_fontalt, &gl_dither, &gl_detailscale,
    &gl_rocketStyle, &zone_foggreen, &zone_fogblue, &zone_fogred, &zone_speed, &zone_enable, &zone_start,
    &zone_end,
};
cvar* const kVarsAfterZone[] = {
    &extra_fx, &softshadow, &sound_block, &sound_eco, &sound_ecovol, &mod_zwater, &gl_geocaustics,
};
// Read by the server and the loaders, so they must exist on a dedicated server too.
cvar* const kSharedVars[] = {
    &gl_themefolder, &gl_decalfolder, &gl_particle_fire, &extra_fx, &mapshots, &sound_eco, &sound_ecovol,
    &gl_envmap, &r_wateralpha, &gl_fogenable, &gl_fogstart, &gl_fogend, &gl_fogred, &gl_fogblue, &gl_foggreen,
    &gl_sun, &gl_sun_x, &gl_sun_y, &gl_sun_z,
};

// Builds one zone-file line per variable with six decimals.
int AppendLine(char* out, int size, int used, const char* fmt, double v) {
    // snprintf returns the length it wanted to write, so the running total can pass the buffer's
    // size: with 18 of 20 bytes used, a 24-byte line makes it 42. This test then turns further
    // calls into no-ops, and the caller clamps the total.
    if (used >= size) return used;
    int n = std::snprintf(out + used, size - used, fmt, v);
    return n < 0 ? used : used + n;
}

}  // namespace

void R_InitCrono() {
    Cvar_RegisterVariable(&crono);
    Cvar_RegisterVariable(&cronostep);
    Cvar_RegisterVariable(&cronocmd);
    Cvar_RegisterVariable(&cronotime);
}

void R_RegisterSharedVariables() {
    // These names also stand in the renderer's own tables, so the lookup keeps one that is already
    // registered from being registered again.
    for (cvar* v : kSharedVars)
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
}

void R_RegisterNames() {
    Cmd_AddCommand("timerefresh", R_RefreshTiming_f);
    Cmd_AddCommand("matrix_effect", R_MatrixEffect_f);
    Cmd_AddCommand("pointfile", R_PointFile_f);
    R_Particles2RegisterNames();
    for (cvar* v : kVarsBeforeZone) Cvar_RegisterVariable(v);
    Cmd_AddCommand("loadzone", R_LoadZone_f);
    Cmd_AddCommand("savezone", R_SaveZone_f);
    Cmd_AddCommand("zone", R_ShowZone_f);
    Cmd_AddCommand("auto2zone", R_AutoToZone_f);
    for (cvar* v : kVarsAfterZone) Cvar_RegisterVariable(v);
    R_InitCrono();
}

void R_Startup() {
    // Comes first so that the variables exist by the time the particle set-up runs.
    R_RegisterNames();
    R_Particles2Init();
    R_ParticlePoolInit();
    playerSkinBase = texture_counter;
    // Claims the numbers without creating textures. With the counter at 40, skins own 40 to 55 and
    // the next texture gets 56.
    texture_counter += 16;
    // The particle textures gave the flares their glow; without them, the soft dot.
    if (!r_flare_glow_texture) r_flare_glow_texture = R_BuildFlareGlowTexture();
}

void R_ResetForMap() {
    // The lightmaps are built with the values the first frame will use, so nothing rebuilds on first sight.
    R_UpdateLightStyles();
    // Wipes the whole entity, so the model must be assigned after it.
    std::memset(&r_world_entity, 0, sizeof r_world_entity);
    r_world_entity.model = client_state.world_model;
    Model* world = client_state.world_model;
    // Cuts the entity lists hanging from the leaves, so no leaf starts the map with a fragment
    // from earlier use. Nothing is freed here.
    if (world && world->leaves)
        for (int i = 0; i < world->numleafrecords; i++) world->leaves[i].efrags = nullptr;
    // These point into a map's leaves, so values from the previous map must not be compared with
    // the new one's.
    r_scene.eyeLeaf = nullptr;
    r_scene.lastEyeLeaf = nullptr;
    R_ParticlePoolClear();
    R_Particles2Clear();
    r_light_mark_counter = 0;
    r_hell_effect_count = 0;
    // Each player's skin counts as missing until R_TranslateSkin runs for the slot again.
    std::memset(r_player_skin_ready, 0, sizeof r_player_skin_ready);
    HUD_ClearPics();
    // Needs the world model and the light styles set above.
    GL_CreateMapLightmaps();
    // Stays last because it draws with the state prepared by the steps before it.
    R_WarmUpDrawing();
}

void R_RefreshMapLightmaps() {
    if (!client_state.world_model) return;
    R_UpdateLightStyles();
    // The loop below overwrites this global for each model, so the drawing code's value is put
    // back afterwards.
    Model* const saved_model = r_current_model;
    const int saved_count = r_scene.wpolyCount;  // not drawn, so not counted
    // Slot 0 is skipped, and the first empty slot ends the walk, so the table must be filled
    // without gaps.
    for (int j = 1; j < MAX_CL_MODELS - 1; j++) {
        Model* m = client_state.model_table[j];
        if (!m) break;
        // The inline models' faces are among their map's.
        if (m->name[0] == '*' || m->type != kModBrush || !m->mapsurfaces) continue;
        r_current_model = m;
        // Surfaces without texture information are passed over.
        for (int si = 0; si < m->nummapsurfaces; si++)
            if (m->mapsurfaces[si].texinfo) R_UpdateSurfaceLightmap(&m->mapsurfaces[si]);
    }
    r_current_model = saved_model;
    r_scene.wpolyCount = saved_count;
    // Without a context the surfaces above are still brought up to date, but nothing can be
    // uploaded.
    if (!vid_gl_ready) return;
    // The upload runs with the second unit active, where the scripted stages bind their lightmaps;
    // the first unit is made active again afterwards because other code binds its textures there.
    if (gl_mtex_available && gl.ActiveTexture) gl.ActiveTexture(gl_mtex_unit1);
    R_UploadLightmapBlocks();
    if (gl_mtex_available && gl.ActiveTexture) gl.ActiveTexture(gl_mtex_unit0);
}

// Starts from an identity table and replaces only two 16-colour ranges, 16 to 31 and 96 to 111, so
// other skin colours pass unchanged.
void R_BuildSkinTranslation(int color_pair, uint8_t table[256]) {
    for (int i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(i);
    // The high four bits pick the first palette row and the low four the second. A pair of 0x4D
    // gives rows starting at 64 and 208.
    int top = color_pair & 0xf0;
    int bottom = (color_pair & 0x0f) << 4;
    for (int i = 0; i < 16; i++) {
        // Rows from 128 up are filled backwards. For 0x4D, entries 16 to 31 become 64 to 79, while
        // entries 96 to 111 run from 223 down to 208.
        table[16 + i] = static_cast<uint8_t>(top < 128 ? top + i : top + 15 - i);
        table[96 + i] = static_cast<uint8_t>(bottom < 128 ? bottom + i : bottom + 15 - i);
    }
}

int R_UploadTranslatedSkin(int slot, const uint8_t* pixels, int width, int height, int color_pair) {
    // The result tells R_TranslateSkin whether the slot may be used: 0 means nothing was uploaded.
    if (!vid_gl_ready || !pixels || width <= 0 || height <= 0 || slot < 0 || slot >= 16) return 0;
    // The pixel count must be a multiple of 4: 10 x 10 passes and 10 x 5 is refused. The product
    // is taken in 64 bits so that large sizes can't overflow it.
    if ((static_cast<int64_t>(width) * height) & 3) {
        // The skin comes from a model file: a bad size refuses this skin, never the program.
        Con_Write("R_TranslateSkin: s&3\n");
        return 0;
    }
    uint8_t table[256];
    R_BuildSkinTranslation(color_pair, table);
    uint32_t colours[256];
    // Joins recolouring and palette lookup, so the scaling loop needs one read per texel.
    for (int i = 0; i < 256; i++) colours[i] = vid_palette_rgba[table[i]];
    GL_BindTexture(playerSkinBase + slot);
    int max = TruncToInt(gl_max_size.value);
    // gl_max_size can shrink the 512 x 256 target but never enlarge it, which keeps the writes
    // inside the static buffer. A limit of 256 gives 256 x 256, and 0 or less is ignored.
    int w = max > 0 && max < 512 ? max : 512;
    int h = max > 0 && max < 256 ? max : 256;
    static uint32_t out[512 * 256];
    // Source columns advance in 16.16 fixed point. A width of 296 stretched to 512 steps by 37888,
    // about 0.58 of a pixel.
    unsigned step = static_cast<unsigned>(width) * 65536u / static_cast<unsigned>(w);
    for (int i = 0; i < h; i++) {
        const uint8_t* src = pixels + static_cast<size_t>(i * height / h) * width;
        // Starting half a step in samples the middle of each span and keeps the last read in
        // range: for width 296 it lands on column 295.
        unsigned frac = step >> 1;
        for (int j = 0; j < w; j++, frac += step) out[i * w + j] = colours[src[frac >> 16]];
    }
    gl.TexImage2D(GL_TEXTURE_2D, 0, texture_formats[0], w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // Only level 0 is uploaded, so the filter must not be a mipmapping one, or the texture would
    // be incomplete.
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return 1;
}

void R_TranslateSkin(int slot) {
    if (slot < 0 || slot >= 16) return;
    // Until an upload succeeds the slot's texture holds nothing worth binding.
    r_player_skin_ready[slot] = 0;
    // Player slot n is entity n + 1, so the entity bound is tested one higher than the slot.
    if (slot >= client_state.maxclients || slot + 1 >= MAX_CL_ENTITIES || !client_state.scoreboard) return;
    ClientEntity* e = &net_entities[slot + 1];
    Model* m = e->model;
    // Checked before the cast below, which is right only for alias models.
    if (!m || m->type != kModAlias || m->aliaskind != 1) return;
    const AliasMesh* h = static_cast<const AliasMesh*>(Mod_Extradata(m));
    if (!h || h->numskins < 1) return;
    int skin = e->skin;
    // A bad skin number falls back to the first skin, so the player still gets coloured.
    if (skin < 0 || skin >= h->numskins || skin >= kAliasMaxSkins) {
        Con_DevWrite("(%d): Invalid player skin #%d\n", slot, skin);
        skin = 0;
    }
    // Models whose first skin is a group keep no 8-bit copies: nothing to translate.
    if (h->texels[skin] <= 0) return;
    // The loader placed the copy inside the cached block, skinwidth x skinheight bytes.
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(h) + h->texels[skin];
    r_player_skin_ready[slot] = R_UploadTranslatedSkin(slot, pixels, h->skinwidth, h->skinheight,
                                                       client_state.scoreboard[slot].color_pair);
}

// The result is ordinary console script, which is why R_LoadZone_f can simply queue it as
// commands.
int R_ZoneFileText(char* out, int size) {
    if (size <= 0) return 0;
    int w = std::snprintf(out, size, "// Zone Def File\n");
    int n = w < 0 ? 0 : w;
    n = AppendLine(out, size, n, "zone_fogred\t\t%f\n", zone_fogred.value);
    n = AppendLine(out, size, n, "zone_foggreen\t\t%f\n", zone_foggreen.value);
    n = AppendLine(out, size, n, "zone_fogblue\t\t%f\n", zone_fogblue.value);
    n = AppendLine(out, size, n, "zone_speed\t\t%f\n", zone_speed.value);
    // Written as 1 whatever zone_enable holds, so loading a saved zone switches the fog on.
    if (n < size) {
        int k = std::snprintf(out + n, size - n, "zone_enable\t\t1\n");
        if (k > 0) n += k;
    }
    n = AppendLine(out, size, n, "zone_start\t\t%f\n", zone_start.value);
    n = AppendLine(out, size, n, "zone_end\t\t%f\n", zone_end.value);
    // A total past the buffer means the text was cut, so the length returned is what really fits,
    // without the terminator.
    return n < size ? n : size - 1;
}

void R_LoadZone_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("loadzone <zone> : load a zone definition file\n");
        return;
    }
    // The name is checked before it becomes part of a path, and a refused one ends the command.
    if (!COM_CheckRelativeName(Cmd_Arg(1), "loadzone")) return;
    char path[1024];
    std::snprintf(path, sizeof path, "zones/%s.cfg", Cmd_Arg(1));
    // Taken before the load, so freeing back to it releases the file's text and repeated loads
    // don't pile up on the hunk.
    int mark = Hunk_CurrentLowMark();
    uint8_t* text = COM_LoadToHunk(path);
    if (!text) {
        Con_Write("couldn load zonefile %s\n", path);
        return;
    }
    Con_DevWrite("execing %s\n", Cmd_Arg(1));
    // Puts the zone's lines ahead of commands already waiting in the buffer.
    Cbuf_PrependText(reinterpret_cast<const char*>(text));
    Hunk_FreeToLowMark(mark);
}

void R_SaveZone_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("savezone <zone> : save a zone definition file\n");
        return;
    }
    if (!COM_CheckRelativeName(Cmd_Arg(1), "savezone")) return;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/zones/%s.cfg", COM_GameDir, Cmd_Arg(1));
    if (!sv.active) {
        Con_Write("No map loaded.\n");
        return;
    }
    Con_Write("%s--\n", path);
    // Opening this way empties an existing zone of the same name. It fails if the zones folder
    // doesn't exist, since fopen creates no folders.
    FILE* f = std::fopen(path, "w+");
    if (!f) {
        Con_Write("\nCouldn't save zonefile settings.\n");
        return;
    }
    Con_Write("\nSaved zonefile settings.\n");
    char text[1024];
    int n = R_ZoneFileText(text, sizeof text);
    std::fwrite(text, 1, n, f);
    std::fclose(f);
}

void R_ShowZone_f() {
    Con_Write("// Zone Def \n");
    Con_Write("zone_fogred\t\t%f\n", zone_fogred.value);
    Con_Write("zone_foggreen\t\t%f\n", zone_foggreen.value);
    Con_Write("zone_fogblue\t\t%f\n", zone_fogblue.value);
    Con_Write("zone_speed\t\t%f\n", zone_speed.value);
    Con_Write("zone_enable\t\t%f\n", zone_enable.value);
    Con_Write("zone_start\t\t%f\n", zone_start.value);
    Con_Write("zone_end\t\t\t%f\n", zone_end.value);
}

// Copies colour and range only; zone_speed and zone_enable keep their values, as the listing
// printed at the end shows.
void R_AutoToZone_f() {
    Cvar_SetNumber("zone_fogred", gl_fogred.value);
    Cvar_SetNumber("zone_foggreen", gl_foggreen.value);
    Cvar_SetNumber("zone_fogblue", gl_fogblue.value);
    Cvar_SetNumber("zone_start", gl_fogstart.value);
    Cvar_SetNumber("zone_end", gl_fogend.value);
    R_ShowZone_f();
}

void R_RefreshTiming_f() {
    if (!vid_gl_ready) return;
    // Drawing straight to the front buffer leaves buffer swaps out of the measured time.
    gl.DrawBuffer(GL_FRONT);
    // Waits for work already queued, so it isn't charged to the test. The matching call after the
    // loop makes sure the last views are really finished before the clock is read.
    gl.Finish();
    double start = Sys_Time();
    for (int i = 0; i < 128; i++) {
        // 128 steps of 2.8125 degrees make one full turn. If they take 2 seconds, the report is 64
        // fps.
        r_refdef.eyeAngles[1] = i / 128.0f * 360.0f;
        R_RenderView();
    }
    gl.Finish();
    float t = static_cast<float>(Sys_Time() - start);
    Con_Write("%f seconds (%f fps)\n", t, t > 0 ? 128 / t : 0.0f);
    gl.DrawBuffer(GL_BACK);
    GL_SwapFrame();
}

void R_MatrixEffect_f() {
    if (!vid_gl_ready) return;
    // Looked up by name, and one that isn't registered is skipped both here and when restoring.
    cvar* chase[3] = {Cvar_Lookup("chase_active"), Cvar_Lookup("chase_back"), Cvar_Lookup("chase_up")};
    float saved[3] = {0, 0, 0};
    static const char* const texts[3] = {"1", "1", "0"};
    static const float values[3] = {1, 0, 0};
    for (int i = 0; i < 3; i++) {
        if (!chase[i]) continue;
        saved[i] = chase[i]->value;
        Cvar_Set(chase[i]->name, texts[i]);
        // Overrides the number after the text was set: chase_back has text "1" but value 0. The
        // chase camera is thus on with no distance of its own, since the loop below places the eye
        // itself.
        chase[i]->value = values[i];
    }
    float saved_origin[3] = {r_refdef.eyeOrigin[0], r_refdef.eyeOrigin[1], r_refdef.eyeOrigin[2]};
    gl.Finish();
    // Holds the game still while the camera circles; it is cleared at the end whatever it was
    // before.
    client_state.paused = 1;
    double next = Sys_Time() + 0.04;
    for (int e = 0; e < 255; e++) {
        double now;
        // A busy wait that holds each frame for at least 0.04 seconds. The 255 frames take 10.2
        // seconds or more, and the program does nothing else meanwhile.
        while ((now = Sys_Time()) <= next) {
        }
        // Counted from the actual time, so a slow frame isn't followed by a burst of catching up.
        next = now + 0.04;
        r_refdef.eyeAngles[1] = e / 255.0f * 360.0f;
        float forward[3];
        Vec_AnglesToAxes(r_refdef.eyeAngles, forward, nullptr, nullptr);
        // Backs off 100 units from the saved origin along the new view direction, so the eye
        // circles that point while facing it. Starting from the current eye position would make it
        // drift further each frame.
        for (int k = 0; k < 3; k++) r_refdef.eyeOrigin[k] = saved_origin[k] - 100 * forward[k];
        // Lists the viewed entity itself so that the orbit has something to show; the bound keeps
        // the list from overflowing.
        if (visible_count < MAX_VISIBLE_ENTITIES) visible_list[visible_count++] = CL_EntityNum(client_state.viewentity);
        R_MarkDynamicLights();
        R_RenderView();
        gl.Finish();
        GL_SwapFrame();
    }
    client_state.paused = 0;
    for (int i = 0; i < 3; i++) {
        if (!chase[i]) continue;
        char text[64];
        // Restored through text with six decimals, which sets the variable's string along with its
        // number.
        std::snprintf(text, sizeof text, "%f", saved[i]);
        Cvar_Set(chase[i]->name, text);
    }
}
