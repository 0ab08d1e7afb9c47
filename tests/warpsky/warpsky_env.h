// Shared set-up of the liquid, pass and sky tests: the renderer's start-up on a fresh pool, the
// server's effect variables, a GL table that keeps the state the passes leave behind and counts
// what they draw, counting stand-ins for every effect service, and hand-built warp surfaces.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "client/keys.h"
#include "core/random.h"
#include "models/image.h"
#include "particles/particles.h"
#include "render/draw.h"
#include "render/r_warp.h"
#include "render3d/render3d_env.h"

namespace warpsky_test {

// The state a pass leaves and what it drew.
struct FakeGL {
    GLenum blend_src, blend_dst;
    // The last value given to TexEnvf, whatever its target. GL passes it as a float, so tests cast
    // the GL constant before comparing.
    float env;
    float colour[4];
    bool blend_on, fog_on;
    int vertices, begins, binds;
    GLuint bound;
    // Both lists grow over all draws until InstallFakeGL or the test clears them.
    std::vector<float> texcoords;  // s, t pairs in order
    std::vector<float> positions;  // x, y, z in order
};
inline FakeGL& Fake() {
    static FakeGL f;
    return f;
}

inline void InstallFakeGL() {
    // Resetting first makes this usable in the middle of a test: loops call it again to start each
    // case with zero counts and blending off.
    Fake() = {};
    GLFuncs t = {};
    t.BindTexture = [](GLenum, GLuint tex) {
        Fake().binds++;
        Fake().bound = tex;
    };
    t.Begin = [](GLenum) { Fake().begins++; };
    t.End = [] {};
    t.Vertex3f = [](GLfloat x, GLfloat y, GLfloat z) {
        Fake().vertices++;
        Fake().positions.insert(Fake().positions.end(), {x, y, z});
    };
    t.Vertex2f = [](GLfloat, GLfloat) {};
    t.TexCoord2f = [](GLfloat s, GLfloat tt) { Fake().texcoords.insert(Fake().texcoords.end(), {s, tt}); };
    // Coordinates sent through the multitexture call are dropped, so texcoords holds just the
    // pairs given to TexCoord2f.
    t.MultiTexCoord2f = [](GLenum, GLfloat, GLfloat) {};
    t.ActiveTexture = [](GLenum) {};
    t.Color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        float* c = Fake().colour;
        c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    };
    t.Color3f = [](GLfloat r, GLfloat g, GLfloat b) {
        float* c = Fake().colour;
        // A colour without alpha is opaque in GL, so the fourth value is set to 1 and not left
        // over from an earlier Color4f.
        c[0] = r, c[1] = g, c[2] = b, c[3] = 1;
    };
    t.Enable = [](GLenum cap) {
        if (cap == GL_BLEND) Fake().blend_on = true;
        if (cap == GL_FOG) Fake().fog_on = true;
    };
    t.Disable = [](GLenum cap) {
        if (cap == GL_BLEND) Fake().blend_on = false;
        if (cap == GL_FOG) Fake().fog_on = false;
    };
    t.BlendFunc = [](GLenum s, GLenum d) {
        Fake().blend_src = s;
        Fake().blend_dst = d;
    };
    t.TexEnvf = [](GLenum, GLenum, GLfloat p) { Fake().env = p; };
    t.DepthMask = [](GLboolean) {};
    t.DepthFunc = [](GLenum) {};
    t.TexParameterf = [](GLenum, GLenum, GLfloat) {};
    t.TexImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {};
    t.PushMatrix = [] {};
    t.PopMatrix = [] {};
    GL_InstallFunctions(t);
    // The ready flag goes up after the table is in place. TearDown goes the other way: flag down
    // first, then the functions cleared.
    vid_gl_ready = 1;
}

// Counts of every effect service, with the last point and colour of a few.
struct Counts {
    int tinted_fog, lava_smoke, surface_fire, implosion, focus_flares, water_fog, water_bubble, sky_rain, sky_snow,
        meteor, light_haze, texture_haze, blast_timed, white_wisp, static_splash, take_temp, white_flare, lightning;
    int fog_rgb[3];
    float blast_colour[3];
    int blast_count;
};
inline Counts& Fx() {
    static Counts c;
    return c;
}

inline void InstallCountingEffects() {
    Fx() = {};
    SurfaceEffectHooks h = {};
    h.tinted_fog = [](const float*, int r, int g, int b, int) {
        Fx().tinted_fog++;
        Fx().fog_rgb[0] = r, Fx().fog_rgb[1] = g, Fx().fog_rgb[2] = b;
    };
    h.lava_smoke = [](const float*) { Fx().lava_smoke++; };
    h.surface_fire = [](const float*, float) { Fx().surface_fire++; };
    h.implosion = [](const float*) { Fx().implosion++; };
    h.focus_flares = [](const float*) { Fx().focus_flares++; };
    h.water_fog = [](const float*) { Fx().water_fog++; };
    h.water_bubble = [](const float*) { Fx().water_bubble++; };
    h.sky_rain = [](const float*) -> HazeParticle* {
        Fx().sky_rain++;
        return nullptr;
    };
    h.sky_snow = [](const float*) { Fx().sky_snow++; };
    h.meteor = [](const float*) -> HazeParticle* {
        Fx().meteor++;
        return nullptr;
    };
    h.light_haze = [](const float*) { Fx().light_haze++; };
    h.texture_haze = [](const float*, int) { Fx().texture_haze++; };
    h.blast_timed = [](const float*, const float*, int count, const float* c, int, int) {
        Fx().blast_timed++;
        Fx().blast_count = count;
        // Takes three floats from the caller's array, so the colour outlasts the call. A later
        // blast overwrites it.
        std::memcpy(Fx().blast_colour, c, sizeof Fx().blast_colour);
    };
    h.white_wisp = [](const float*) { Fx().white_wisp++; };
    h.static_splash = [](const float*) { Fx().static_splash++; };
    // Returning null means no entity is available, so the grass passes can be counted up to their
    // first request and end there.
    h.take_temp_entity = []() -> ClientEntity* {
        Fx().take_temp++;
        return nullptr;
    };
    h.white_flare = [](const float*, int, int, int) { Fx().white_flare++; };
    h.lightning = [](const float*, const float*) { Fx().lightning++; };
    r_surface_fx = h;
}

// The server's effect variables with their defaults (a dedicated or listen server registers them).
inline void RegisterEffectVariables() {
    for (cvar* v : {&r_autolava, &r_autohell, &r_autotele, &r_autofogwater, &r_autobubbleglobal, &r_autograss,
                    &r_grassdensity, &r_grasspeed, &sv_skyvalue, &sv_skydim, &sv_skyspeedscale, &sv_skyflattern,
                    &r_autorain, &r_autosnow, &r_autometeor, &r_autozing, &r_autolightday})
        Cvar_RegisterVariable(v);
}

// One warp surface of one polygon; vertices keep x, y, z and take s, t from x and y.
struct WarpSurface {
    BrushTexture tex = {};
    BrushTexMapping ti = {};
    BrushPoly poly = {};
    std::vector<float> verts;  // n x 7
    BrushSurface surf = {};

    WarpSurface(const char* name, int n, float radius = 64) {
        std::strncpy(tex.name, name, sizeof tex.name);
        tex.width = tex.height = 64;
        tex.texture = 3;
        ti.texture = &tex;
        // With these axes s equals x and t equals y, matching what the loop writes into each
        // vertex.
        ti.vecs[0][0] = 1;
        ti.vecs[1][1] = 1;
        // The full size is set once, because poly.verts points into this storage and a later
        // growth would leave it dangling. The two floats after s and t stay 0.
        verts.assign(static_cast<size_t>(n) * 7, 0);
        for (int i = 0; i < n; i++) {
            // The vertices lie evenly on a circle in the plane z = 10. Vertex 0 is always at
            // (radius, 0), so its s is the radius.
            float a = static_cast<float>(i * 2 * M_PI / n);
            float* v = &verts[static_cast<size_t>(i) * 7];
            v[0] = radius * std::cos(a);
            v[1] = radius * std::sin(a);
            v[2] = 10;
            v[3] = v[0];
            v[4] = v[1];
        }
        poly.numverts = n;
        poly.verts = reinterpret_cast<float(*)[7]>(verts.data());
        surf.polys = &poly;
        surf.texinfo = &ti;
        surf.flags = kSurfDrawTurb;
    }
};

class Env : public ::testing::Test {
protected:
    void SetUp() override {
        render3d_test::Fresh();
        RegisterEffectVariables();
        InstallFakeGL();
        InstallCountingEffects();
        client_state.time = 1;
        client_state.paused = 0;
        key_dest = key_game;
        r_hell_effect_count = 0;
        Random_Seed(1234);
    }
    void TearDown() override {
        R_ResetSurfaceEffectHooks();
        vid_gl_ready = 0;
        GL_ClearFunctions();
        r_skybox_name[0] = 0;
    }
};

}  // namespace warpsky_test
