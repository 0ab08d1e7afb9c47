// Liquid surfaces and the passes laid over world surfaces: the turbulent texture warp and the
// vertex wave of liquids, the effects their vertices spawn while the game runs (flames, smoke,
// sparks, mist, bubbles and per-texture emitters), the detail, environment, sphere-map,
// caustic, wisp and grass passes, and the stages of scripted textures.
// Needs the GL table, the map records, the client state and clock, the key destination, the
// particle spawners, the temporary entities, the texture scripts and the scene's view matrix.
#include "render/r_warp.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/random.h"
#include "models/model.h"
#include "models/scripts.h"
#include "particles/services.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/vid.h"
#include "server/server.h"

namespace {

// Draws liquid surfaces and blends extra passes over world surfaces, walking a surface's polygon
// chain in immediate mode. R_DrawWarpPolys classifies the texture name once, then for each vertex
// warps the coordinates, moves a shared effect origin and rolls for effects, which are spawned
// through the r_surface_fx table. A pass binds its texture, sets blending, draws, and calls
// RestoreBlend so that the next one starts from the same state. R_DrawSurfaceScripted follows a
// chain of script stages and runs the passes a stage asks for after drawing it.
constexpr GLenum kDecal = 0x2101;

// One sine period of amplitude 8 in 256 steps: entry 64 holds 8 and entry 192 holds -8. The
// power-of-two length lets R_WarpIndex wrap with a mask.
struct SineTable {
    float v[256];
    SineTable() {
        for (int i = 0; i < 256; i++) v[i] = static_cast<float>(8 * std::sin(i * 2 * M_PI / 256));
    }
};
const SineTable sine_table;

// Tests the context flag and two entry points of the GL table. Passes return when it fails, while
// R_DrawWarpPolys goes on without drawing so that effects still spawn.
bool GLReady() { return vid_gl_ready && gl.Begin && gl.BlendFunc; }

// The starting alpha of the stage loop and its passes: blend function, colour and environment
// go back to these after every pass.
void RestoreBlend(bool reset_env) {
    // The function is set even though blending ends up off, so a later pass that only enables
    // GL_BLEND gets plain alpha blending.
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 1, 1, 1);
    // A pass that never touched the texture environment passes false and leaves the caller's mode
    // in place.
    if (reset_env) gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Disable(GL_BLEND);
}

// Liquid name kinds; names are at most 16 bytes and need not end inside the record.
struct LiquidKind {
    bool lava, tele, emitter, drawn, water_fx, has_colour;
    int effect_char;
};

// The flags come partly from the name's prefix and partly from marks already on the texture. Lava,
// teleporter and emitter exclude each other because they need different prefixes.
LiquidKind ClassifyLiquid(const BrushTexture* t) {
    LiquidKind k = {};
    char name[sizeof t->name + 1] = {};
    // The zeroed buffer is one byte longer than the record's name, so a name that fills all its
    // bytes is still terminated here.
    std::memcpy(name, t->name, sizeof t->name);
    k.lava = !std::strncmp(name, "*la", 3);
    k.tele = !std::strncmp(name, "*te", 3);
    k.emitter = !std::strncmp(name, "*lu", 3);
    // The fourth character selects the effect: "*lur" gives 'r', which R_EmitSurfaceEffect turns
    // into rain.
    k.effect_char = k.emitter ? static_cast<unsigned char>(name[3]) : 0;
    k.drawn = !t->no_draw && !k.emitter;
    k.water_fx = t->water_fx || t->no_draw;
    // fx_color is used only if the texture carries an effect mark and its ninth name character is
    // a digit.
    k.has_colour = (t->water_fx || t->lava_fx || t->tele_fx || t->no_draw) && name[8] >= '0' && name[8] <= '9';
    return k;
}

// The mask must be a power of two less one. RandomRange(31, 16) gives -16 to 15.
int RandomRange(int mask, int bias) { return (Random_Int() & mask) - bias; }

// Runs once per vertex while the game is live, so effect rates grow with both frame rate and
// vertex count. O is the shared origin, and the bubble step at the end changes it for the caller
// too.
void LiquidEffects(const LiquidKind& k, const BrushTexture* t, float O[3]) {
    if (k.emitter && R_SurfaceChance(1000)) R_EmitSurfaceEffect(k.effect_char, O);
    if (k.lava) {
        // Splashes are capped per map, since R_ResetForMap zeroes the count, and grow rarer as
        // they add up: k is 2000 for the first, about 1 in 1000, and 7000 after five. The 64-bit
        // product keeps a large count from overflowing.
        if (r_hell_effect_count < R_CvarInt(r_autohell.value) &&
            R_SurfaceChance(1000 * static_cast<int64_t>(r_hell_effect_count) + 2000)) {
            r_hell_effect_count++;
            r_surface_fx.static_splash(O);
        }
        // k = 16 passes for 4096 of the 32768 random values, one vertex in eight.
        if ((r_autolava.value != 0 || t->lava_fx) && R_SurfaceChance(16)) {
            if (r_autolava.value == 2 && R_SurfaceChance(64)) {
                if (k.has_colour)
                    r_surface_fx.tinted_fog(O, t->fx_color[0], t->fx_color[1], t->fx_color[2], R_CvarInt(r_autolava.value));
                else
                    r_surface_fx.lava_smoke(O);
            }
            // The setting itself serves as the bit mask: 1 gives scales 0 or 1, and 2 gives 0 or
            // 2. A marked texture uses 7, for scales 0 to 7.
            int mask = t->lava_fx ? 7 : R_CvarInt(r_autolava.value);
            r_surface_fx.surface_fire(O, static_cast<float>((Random_Int() + 1) & mask));
        }
    } else if (k.tele) {
        // With the setting at 0, a marked texture still gets effects, and they are the flares,
        // since only exactly 1 selects the implosion.
        if ((r_autotele.value != 0 || t->tele_fx) && R_SurfaceChance(128)) {
            if (r_autotele.value == 1)
                r_surface_fx.implosion(O);
            else
                r_surface_fx.focus_flares(O);
        }
    } else if ((r_autofogwater.value != 0 || k.water_fx) && R_SurfaceChance(512)) {
        if (k.has_colour)
            r_surface_fx.tinted_fog(O, t->fx_color[0], t->fx_color[1], t->fx_color[2], R_CvarInt(r_autofogwater.value));
        else
            r_surface_fx.water_fog(O);
    }
    // Tested for liquids of any kind, about one vertex in 50.
    if (r_autobubbleglobal.value != 0 && Random_Int() * 500 / kRandomMax < 10) {
        // The division comes before the multiplication by 4, so the drop is a multiple of 4
        // between 0 and 2400 units.
        O[2] -= static_cast<float>(Random_Int() * 600 / kRandomMax * 4);
        r_surface_fx.water_bubble(O);
    }
}

// The effect origin wanders over a surface's vertices; the first polygon's first vertex
// starts it.
float effect_origin[3];

// The unit direction of a vertex in eye space: its x and y make the reflection coordinates.
void EyeDirection(const float* v, float out[2]) {
    const float* m = r_scene.viewMatrix;
    float e[3];
    // The matrix is stored by columns: elements 0 to 11 rotate and 12 to 14 translate.
    for (int k = 0; k < 3; k++) e[k] = m[k] * v[0] + m[4 + k] * v[1] + m[8 + k] * v[2] + m[12 + k];
    float len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    // A vertex exactly at the eye has length 0; dividing by 1 instead yields coordinates 0, 0.
    if (!(len > 0)) len = 1;
    out[0] = e[0] / len;
    out[1] = e[1] / len;
}

// Texture coordinates come from the view instead of the map, so the image slides over the surface
// as the eye moves. The scene's view matrix must already be that of the frame being drawn.
void DrawPolysReflected(const BrushSurface* s) {
    for (const BrushPoly* p = s->polys; p; p = p->next) {
        gl.Begin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            float st[2];
            EyeDirection(p->verts[i], st);
            gl.TexCoord2f(st[0], st[1]);
            gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
        }
        gl.End();
    }
}

// Reuses the surface's own coordinates: a scale of 4 repeats the texture four times as often, and
// 0 collapses it to a single point.
void DrawPolysScaled(const BrushSurface* s, float scale) {
    for (const BrushPoly* p = s->polys; p; p = p->next) {
        gl.Begin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            gl.TexCoord2f(p->verts[i][3] * scale, p->verts[i][4] * scale);
            gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
        }
        gl.End();
    }
}

void DrawPolysCaustic(const BrushSurface* s, double phase) {
    for (const BrushPoly* p = s->polys; p; p = p->next) {
        gl.Begin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            float st[2];
            R_CausticTexCoords(p->verts[i][3], p->verts[i][4], phase, st);
            gl.TexCoord2f(st[0], st[1]);
            gl.Vertex3f(p->verts[i][0], p->verts[i][1], p->verts[i][2]);
        }
        gl.End();
    }
}

void CausticPass(BrushSurface* s, int texture, double phase) {
    if (!s || !s->polys || !texture || !GLReady()) return;
    GL_BindTexture(texture);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Color4f(1, 1, 1, 0.01f);
    gl.Enable(GL_BLEND);
    // This blend yields twice the product of texture and screen colour: a mid-grey texel changes
    // nothing, a darker one darkens and a brighter one lightens up to double. The alpha set above
    // takes no part in these factors.
    gl.BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    DrawPolysCaustic(s, phase);
    RestoreBlend(true);
}

// Grass as temporary entities at a surface's vertices; `seed_of` and the offsets differ
// between the automatic pass and the scripted one.
template <typename SeedOf>
void GrassAtVertices(BrushSurface* s, Model* model, float density, float lift, SeedOf seed_of, bool double_yaw) {
    if (!s || !model) return;
    for (const BrushPoly* p = s->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++) {
            const float* v = p->verts[i];
            // The seed depends on position and not on time, so a vertex makes the same choice in
            // each frame and the grass doesn't flicker.
            int seed = seed_of(v);
            double sn = std::sin(static_cast<double>(seed));
            // Density is a threshold on a sine: -1 keeps all vertices, 0 about half, 0.5 about a
            // third, and anything above 1 none. Written this way, the test also rejects a density
            // that is not a number.
            if (!(sn >= density)) continue;
            int frame = R_GrassFrame(r_grasspeed.value * client_state.time, seed, model->framecount);
            // The frame count belongs to the model, so a failure here would repeat at the
            // remaining vertices.
            if (frame < 0) return;
            ClientEntity* e = r_surface_fx.take_temp_entity();
            // When no temporary entity is to be had, the rest of the surface goes without grass.
            if (!e) return;
            e->origin[0] = v[0] + 1;
            e->origin[1] = v[1] + 1;
            e->origin[2] = v[2] + lift;
            e->model = model;
            e->angles[0] = e->angles[2] = 0;
            // The plain yaw reuses the sine that passed the density test, so a density of 0.5
            // limits it to 180 to 360 degrees. Doubling the seed frees the yaw from that limit.
            e->angles[1] = static_cast<float>((double_yaw ? std::sin(2.0 * seed) : sn) * 360);
            e->frame = frame;
        }
}

// A run-fixed integer from a model's identity: it only makes the pattern differ between runs.
int RunSeed(const Model* m) {
    uintptr_t a = reinterpret_cast<uintptr_t>(m);
    // Dropping the low four bits removes those that alignment tends to make equal. The result is 1
    // to 1024 and never 0, which matters where R_DrawScriptGrassPass multiplies by it.
    return static_cast<int>((a >> 4) & 0x3ff) + 1;
}

// Converting an out-of-range double to int is undefined in C++, so the limits are tested first.
// Infinities give 0 and are not clamped.
int SafeTrunc(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

}  // namespace

// Points at storage filled during static initialisation, so initialisers in other source files
// can't rely on its contents.
const float* const warp_sine = sine_table.v;

namespace {

// Entries are matched to SurfaceEffectHooks by position. Many share a signature, so two swapped
// names would compile and call the wrong effect.
constexpr SurfaceEffectHooks kRealEffects = {
    R_FxTintedFog, R_FxLavaSmoke,   R_FxSurfaceFire,   R_FxImplosion,          R_FxFocusFlares,   R_FxWaterFog,
    R_FxWaterBubble, R_FxSkyRain,   R_FxSkySnow,       R_FxMeteor,             R_FxLightHaze,     R_FxTextureHaze,
    R_FxParticleBlastTimed,         R_FxWhiteWisp,     CL_StaticFXSplash,      CL_TakeTempEntity, R_AddWhiteFlare,
    CL_LightningParticles,
};

}  // namespace

SurfaceEffectHooks r_surface_fx = kRealEffects;

void R_ResetSurfaceEffectHooks() { r_surface_fx = kRealEffects; }

int R_CvarInt(float value) { return SafeTrunc(value); }

// The scale is 256 / (2 pi). Phase 1 gives 40.74 and so index 40; phase -1 gives -40, which the
// mask wraps to 216.
int R_WarpIndex(double phase) {
    double x = phase * WARP_PHASE_SCALE;
    if (!std::isfinite(x) || std::fabs(x) >= 9.0e18) return 0;
    return static_cast<int>(static_cast<int64_t>(x) & 255);
}

// Each axis is shifted by a sine of the other, which makes the swirl. With s = 0, t = 8 and time 0
// the index is 40, the table gives about 6.65 texels, and out[0] is about 0.1.
void R_WarpTexCoords(float s, float t, double time, float out[2]) {
    out[0] = static_cast<float>((s + warp_sine[R_WarpIndex(t * 0.125 + time)]) * 0.015);
    out[1] = static_cast<float>((t + warp_sine[R_WarpIndex(s * 0.125 + time)]) * 0.015);
}

// The ripple is four times as tight along the surface as in R_WarpTexCoords, and the negative
// factor mirrors the texture.
void R_CausticTexCoords(float s, float t, double p, float out[2]) {
    out[0] = static_cast<float>((s + warp_sine[R_WarpIndex(t * 0.5 + p)]) * -0.0234375);
    out[1] = static_cast<float>((t + warp_sine[R_WarpIndex(s * 0.5 + p)]) * -0.0234375);
}

float R_WarpVertexHeight(const float v[3], double time) {
    double z = v[2];
    // Three sines multiplied stay within -1 to 1, so the ripple never exceeds r_wave. It depends
    // only on position and time, so polygons sharing a vertex move it equally and no crack opens.
    if (r_wave.value != 0)
        z += r_wave.value * std::sin(0.02 * v[0] + time) * std::sin(0.02 * v[1] + time) * std::sin(0.02 * v[2] + time);
    if (mod_zwater.value != 0) z += mod_zwater.value;
    return static_cast<float>(z);
}

// For larger k the odds are about 2 in k: k = 1000 passes for values 0 to 65, roughly 1 in 500. A
// k of 1 or less always passes.
bool R_SurfaceChance(int64_t k) { return static_cast<int64_t>(Random_Int()) * k / kRandomMax < 2; }

int R_GrassFrame(double speed_time, int seed, int framecount) {
    if (framecount <= 0) return -1;
    int m = seed % framecount;
    // The remainder takes the seed's sign: seed -7 with 4 frames gives -3, moved up to 1.
    if (m < 0) m += framecount;
    double f = speed_time + m;
    if (!std::isfinite(f)) return 0;
    // The wrap is done in double, so a long-running clock can't overflow an int. With speed_time
    // 10.7, offset 1 and 4 frames, 11.7 becomes 11 and then frame 3.
    double r = std::fmod(std::trunc(f), static_cast<double>(framecount));
    if (r < 0) r += framecount;
    int frame = static_cast<int>(r);
    return frame >= 0 && frame < framecount ? frame : 0;
}

void R_DrawWarpPolys(BrushSurface* s) {
    if (!s || !s->texinfo || !s->texinfo->texture) return;
    const BrushTexture* t = s->texinfo->texture;
    const LiquidKind k = ClassifyLiquid(t);
    const double time = client_state.time;
    // Effects stop while paused or while keys go elsewhere than the game, but the surface is still
    // drawn.
    const bool running = !client_state.paused && key_dest == key_game;
    // Emitter and no-draw textures skip drawing only; their vertices are still walked to spawn
    // effects.
    const bool draw = k.drawn && GLReady();
    bool first = true;
    for (const BrushPoly* p = s->polys; p; p = p->next) {
        if (draw) gl.Begin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float* v = p->verts[i];
            float st[2];
            R_WarpTexCoords(v[3], v[4], time, st);
            // The surface's first vertex and the second of each polygon restart the origin. Vertex
            // 0 of later polygons keeps the point left by the previous polygon.
            if (first || i == 1) {
                std::memcpy(effect_origin, v, sizeof effect_origin);
                first = false;
            } else if (i > 1) {
                // Each axis moves halfway to the vertex on its own coin toss, scattering effects
                // across the polygon's extent instead of pinning them to corners.
                for (int a = 0; a < 3; a++)
                    if (Random_Int() & 1) effect_origin[a] = (effect_origin[a] + v[a]) * 0.5f;
            }
            if (running) LiquidEffects(k, t, effect_origin);
            if (draw) {
                gl.TexCoord2f(st[0], st[1]);
                // Only the drawn height ripples; effects start from the unrippled position.
                gl.Vertex3f(v[0], v[1], R_WarpVertexHeight(v, time));
            }
        }
        if (draw) gl.End();
    }
}

void R_EmitSurfaceEffect(int c, const float origin[3]) {
    // A copy is scattered, so the caller's wandering origin stays where it was.
    float O[3] = {origin[0], origin[1], origin[2]};
    switch (c) {
        case 'd':
            // Passes for 126 of 32768 values, about 1 in 260, and then continues as rain. After
            // the 1 in 500 roll in LiquidEffects that is a rare drip.
            if (Random_Int() % 32000 > 62) return;
            [[fallthrough]];
        case 'r':
            for (float& a : O) a += static_cast<float>(RandomRange(31, 16));
            r_surface_fx.sky_rain(O);
            break;
        case 'l':
            r_surface_fx.texture_haze(O, 0);
            break;
        case 'p': {
            float vel[3];
            for (float& a : vel) a = static_cast<float>(RandomRange(15, 8));
            for (float& a : O) a += static_cast<float>(RandomRange(63, 32));
            const float colour[3] = {55, 55, 255};
            r_surface_fx.blast_timed(O, vel, 1, colour, 16, Random_Int() & 7);
            break;
        }
        case 's':
            for (float& a : O) a += static_cast<float>(RandomRange(31, 16));
            r_surface_fx.sky_snow(O);
            break;
        default:
            break;
    }
}

void R_DrawDetailPass(BrushSurface* s) {
    if (!s || !s->polys || !r_detail_texture || !GLReady()) return;
    GL_BindTexture(r_detail_texture);
    gl.Color4f(1, 1, 1, 1);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    // The setting is cut to a whole number, so 4.7 acts as 4 and 0.5 as 0.
    DrawPolysScaled(s, static_cast<float>(R_CvarInt(gl_detailscale.value)));
    RestoreBlend(false);
}

void R_DrawScriptDetailPass(BrushSurface* s, int texture, int scale) {
    if (!s || !s->polys || !texture || !GLReady()) return;
    GL_BindTexture(texture);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, kDecal);
    // In decal mode this blue shows through only where the texture is translucent.
    gl.Color4f(0, 0, 1, 0.1f);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    DrawPolysScaled(s, static_cast<float>(scale));
    RestoreBlend(true);
}

void R_DrawEnvMapPass(BrushSurface* s) {
    if (gl_envmap.value == 0 || !s || !s->polys || !shiny_texture || !GLReady()) return;
    GL_BindTexture(shiny_texture);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_BLEND);
    // Multiplies the screen by the texture, so this pass can only darken; white leaves the surface
    // unchanged. No colour is set here, so the current one modulates the texture.
    gl.BlendFunc(GL_ZERO, GL_SRC_COLOR);
    DrawPolysReflected(s);
    RestoreBlend(true);
}

void R_DrawSphereMapPass(BrushSurface* s) {
    if (!s || !s->polys || !r_geodetail_texture || !GLReady()) return;
    GL_BindTexture(r_geodetail_texture);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Color4f(1, 1, 1, 0.01f);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    DrawPolysReflected(s);
    RestoreBlend(true);
}

void R_DrawCausticsPass(BrushSurface* s) { CausticPass(s, shiny_texture, host_wall_seconds * 0.5); }

// The fixed phase makes a still pattern, unlike R_DrawCausticsPass, whose phase follows the wall
// clock.
void R_DrawGeoCausticsPass(BrushSurface* s) { CausticPass(s, r_geodetail_texture, 5); }

void R_EmitSurfaceWisps(BrushSurface* s) {
    if (!s) return;
    for (const BrushPoly* p = s->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++)
            if (R_SurfaceChance(128)) r_surface_fx.white_wisp(p->verts[i]);
}

void R_DrawGrassPass(BrushSurface* s) {
    if (r_autograss.value == 0 || !r_grass_model) return;
    const int g = RunSeed(r_grass_model);
    GrassAtVertices(
        s, r_grass_model, r_grassdensity.value, 1,
        [g](const float* v) { return SafeTrunc(static_cast<double>(v[0]) + v[1] + v[2] + g); }, false);
}

void R_DrawScriptGrassPass(BrushSurface* s, Model* model, float density) {
    if (r_autograss.value == 0 || !model) return;
    const int64_t m = RunSeed(model);
    GrassAtVertices(
        s, model, density, 2,
        [m](const float* v) {
            // Multiplying by the run seed, where R_DrawGrassPass adds it, spreads neighbouring
            // sums far apart: with m = 3, a sum of 10.5 gives 33. The product needs 64 bits and
            // the remainder brings it back into int range.
            int64_t seed = m * (static_cast<int64_t>(SafeTrunc(static_cast<double>(v[0]) + v[1] + v[2])) + 1);
            return static_cast<int>(seed % 2147483647);
        },
        true);
}

// The order shows on screen because each blended pass works on what the earlier ones left; detail
// comes last and scales the lot. An underwater surface with the wisp flag rolls for wisps twice
// when gl_caustics is above 1.
void R_DrawSurfaceExtraPasses(BrushSurface* s) {
    if (!s) return;
    if (gl_caustics.value != 0 && (s->flags & kSurfUnderwater)) {
        R_DrawCausticsPass(s);
        if (gl_caustics.value > 1) R_EmitSurfaceWisps(s);
    }
    if (gl_geocaustics.value != 0) R_DrawGeoCausticsPass(s);
    if (s->flags & kSurfGrass) R_DrawGrassPass(s);
    if (s->flags & kSurfWisps) R_EmitSurfaceWisps(s);
    if (gl_detail.value != 0) R_DrawDetailPass(s);
}

void R_DrawSurfaceScripted(BrushSurface* s) {
    if (!s || !s->polys || !s->texinfo || !GLReady()) return;
    BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
    if (!t) return;
    const bool mtex = gl_mtex_available && gl.ActiveTexture && gl.MultiTexCoord2f;
    const double rt = host_wall_seconds;
    // Index 0 means no script, so an out-of-range index draws nothing here.
    int stage = t->script > 0 && t->script < kMaxScripts ? t->script : 0;
    // A chain never visits more stages than there are scripts.
    for (int passes = 0; stage && passes < kMaxScripts; passes++) {
        TextureScript& sc = rs_scripts[stage];
        int tex = t->texture;
        // Animation wins over a fixed map texture, and an animation frame of 0 falls back to the
        // texture's own image.
        if (sc.animflag) {
            int f = RS_AnimFrame(stage);
            if (f) tex = f;
        } else if (sc.maptexture) {
            tex = sc.maptexture;
        }
        // With environment mapping on, stages leave the depth buffer alone; writing is switched
        // back on before the environment pass.
        if (gl_envmap.value != 0) gl.DepthMask(0);
        GL_BindTexture(tex);
        if (mtex) {
            // The stage texture was bound before this switch, so it stays on the first unit while
            // the lightmap goes to the second.
            gl.ActiveTexture(gl_mtex_unit1);
            gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            gl.Enable(GL_TEXTURE_2D);
            R_BindLightmapBlock(s->lightmaptexturenum);
        }
        const double ss = sc.scrollflag ? sc.scrolls * rt : 0, ts = sc.scrollflag ? sc.scrollt * rt : 0;
        for (const BrushPoly* p = s->polys; p; p = p->next) {
            gl.Begin(GL_POLYGON);
            for (int i = 0; i < p->numverts; i++) {
                const float* v = p->verts[i];
                double x = v[0], y = v[1], su = v[3], tu = v[4];
                // turbb is a divisor, so 0 turns the warp off. Otherwise the shift is at most 1 /
                // turbb.
                if (sc.turbflag && sc.turbb != 0) {
                    su = v[3] + std::sin((0.1 * v[3] + rt) * 0.05 * sc.turba) * std::sin(0.1 * v[4] + rt) / sc.turbb;
                    tu = v[4] + std::sin((0.1 * v[4] + rt) * 0.05 * sc.turba) * std::sin(0.1 * v[3] + rt) / sc.turbb;
                }
                if (sc.turbvertflag) {
                    // Both axes read the original vertex, so x's shift doesn't feed into y's.
                    // Height is untouched.
                    x = v[0] + std::sin(0.1 * v[1] + rt) * std::sin(0.1 * v[2] + rt) * sc.turbvert;
                    y = v[1] + std::sin(0.1 * v[0] + rt) * std::sin(0.1 * v[2] + rt) * sc.turbvert;
                }
                if (mtex) {
                    gl.MultiTexCoord2f(gl_mtex_unit0, static_cast<float>(su + ss), static_cast<float>(tu + ts));
                    // Lightmap coordinates take neither warp nor scroll, so lighting stays fixed
                    // while the texture moves.
                    gl.MultiTexCoord2f(gl_mtex_unit1, v[5], v[6]);
                } else {
                    gl.TexCoord2f(static_cast<float>(su + ss), static_cast<float>(tu + ts));
                }
                gl.Vertex3f(static_cast<float>(x), static_cast<float>(y), v[2]);
            }
            gl.End();
        }
        if (mtex) {
            // Must come before the return to the first unit, or texturing would be disabled there
            // and the passes below would draw untextured.
            gl.Disable(GL_TEXTURE_2D);
            gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            gl.ActiveTexture(gl_mtex_unit0);
        }
        if (gl_envmap.value != 0) {
            gl.DepthMask(1);
            if (sc.envmap) R_DrawEnvMapPass(s);
        }
        if (sc.grassflag) R_DrawScriptGrassPass(s, sc.grass, sc.grassvalue);
        if (sc.grass2flag) R_DrawScriptGrassPass(s, sc.grass2, sc.grass2value);
        if (sc.water) R_DrawCausticsPass(s);
        if (sc.detailflag) R_DrawScriptDetailPass(s, sc.detailtexture, R_CvarInt(sc.detailscale));
        if (sc.smokefire) R_EmitSurfaceWisps(s);
        // An out-of-range link ends the chain like 0 does.
        stage = sc.nextstage > 0 && sc.nextstage < kMaxScripts ? sc.nextstage : 0;
    }
}
