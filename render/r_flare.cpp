// Flares (additive coronas at world points) and the glow fan of models with a glow radius.
// Effects, lights and particles add flares during a frame; once per scene the flare pass tests
// each one's line of sight from the eye, draws the visible ones over the scene and frees them.
// Needs the GL table, the client's line trace, the view axes and the texture manager.
#include <cmath>
#include <cstring>

#include "client/chase.h"
#include "client/client.h"
#include "core/cvar.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "render/render.h"
#include "render/vid.h"

Flare r_flares[kMaxFlares];
int r_flare_glow_texture = 0;

// Colours arrive as floats from effect tables and game code: keep the byte store in range.
static uint8_t FlareColourByte(float v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 255) return 255;
    return static_cast<uint8_t>(static_cast<int>(v));
}

int R_FindFreeFlare() {
    for (int i = kMaxFlares - 1; i >= 1; i--)
        if (!r_flares[i].active) return i;
    return 0;
}

void R_AddTexturedFlare(const float origin[3], int size, int kind, int alpha, float red, float green,
                        float blue, int texture) {
    if (r_drawflares.value == 0 || !origin) return;
    int i = R_FindFreeFlare();
    if (i == 0) return;
    Flare* f = &r_flares[i];
    f->active = 1;
    f->size = size;
    f->kind = kind;
    f->alpha = alpha;
    f->red = FlareColourByte(red);
    f->green = FlareColourByte(green);
    f->blue = FlareColourByte(blue);
    f->texture = texture;
    for (int k = 0; k < 3; k++) f->origin[k] = origin[k];
}

void R_AddFlare(const float origin[3], int size, int kind, int alpha, float red, float green, float blue) {
    R_AddTexturedFlare(origin, size, kind, alpha, red, green, blue, r_flare_glow_texture);
}

void R_AddWhiteFlare(const float origin[3], int size, int kind, int alpha) {
    if (r_drawflares.value == 0) return;
    R_AddFlare(origin, size, kind, alpha, 255, 255, 255);
}

void R_ClearFlares() { std::memset(r_flares, 0, sizeof r_flares); }

namespace {

// The four corners of a unit corona facing the eye, before scaling by the flare's size.
void FlareCorners(float c[4][3]) {
    for (int k = 0; k < 3; k++) {
        float u = 0.75f * r_scene.up[k], r = 0.75f * r_scene.right[k];
        c[0][k] = u + r;
        c[1][k] = r - u;
        c[2][k] = -(u + r);
        c[3][k] = u - r;
    }
}

const float kCornerTexCoords[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};

// Additive, over everything, without fog; the scene leaves blending off.
void BeginFlareState(bool fog) {
    if (fog) gl.Disable(GL_FOG);
    gl.Disable(GL_DEPTH_TEST);
    gl.Enable(GL_BLEND);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
}

void EndFlareState(bool fog) {
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_REPLACE));
    gl.Color4f(1, 1, 1, 1);
    gl.Disable(GL_BLEND);
    gl.Enable(GL_DEPTH_TEST);
    if (fog) gl.Enable(GL_FOG);
}

// One flare's quad in world space, inside a GL_QUADS batch.
void EmitFlare(const Flare* f, const float c[4][3]) {
    gl.Color4f(f->red / 255.0f, f->green / 255.0f, f->blue / 255.0f, (f->alpha & 0xff) / 255.0f);
    float s = static_cast<float>(f->size);
    for (int i = 0; i < 4; i++) {
        gl.TexCoord2f(kCornerTexCoords[i][0], kCornerTexCoords[i][1]);
        gl.Vertex3f(f->origin[0] + s * c[i][0], f->origin[1] + s * c[i][1], f->origin[2] + s * c[i][2]);
    }
}

bool CanDraw() { return GL_Available() && gl.Begin && gl.Enable && gl.TexEnvf && gl.BlendFunc; }

}  // namespace

void R_DrawFlareQuad(const Flare* f) {
    if (!f || !CanDraw()) return;
    float c[4][3];
    FlareCorners(c);
    bool fog = gl_fogenable.value != 0;
    BeginFlareState(fog);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(f->texture));
    gl.Begin(GL_QUADS);
    EmitFlare(f, c);
    gl.End();
    EndFlareState(fog);
}

void R_DrawFlares() {
    if (r_drawflares.value == 0) return;
    bool draw = CanDraw();
    if (draw) gl.Enable(GL_DITHER);
    int seen[kMaxFlares];
    int count = 0;
    for (int i = 1; i < kMaxFlares; i++) {
        Flare* f = &r_flares[i];
        if (!f->active) continue;
        // A flare lives for one pass, seen or not.
        f->active = 0;
        if (f->kind != 2) {
            float impact[3], normal[3];
            if (Chase_TraceLine(r_refdef.eyeOrigin, f->origin, impact, normal) != 1.0f) continue;
        }
        seen[count++] = i;
    }
    if (!draw || count == 0) return;
    // Adding light does not depend on order, so the pass sets its state once and draws one batch
    // of quads per texture rather than a state change and a draw per flare.
    float c[4][3];
    FlareCorners(c);
    bool fog = gl_fogenable.value != 0;
    BeginFlareState(fog);
    bool drawn[kMaxFlares] = {};
    for (int first = 0; first < count; first++) {
        if (drawn[first]) continue;
        int texture = r_flares[seen[first]].texture;
        gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        gl.Begin(GL_QUADS);
        for (int j = first; j < count; j++) {
            if (drawn[j] || r_flares[seen[j]].texture != texture) continue;
            EmitFlare(&r_flares[seen[j]], c);
            drawn[j] = true;
        }
        gl.End();
    }
    EndFlareState(fog);
}

void R_DrawEntityGlow(ClientEntity* ent) {
    if (!ent || !ent->model || !GL_Available() || !gl.Begin) return;
    const Model* m = ent->model;
    bool fog = gl_fogenable.value != 0;
    if (fog) gl.Disable(GL_FOG);
    float radius = m->glowradius;
    float p[3], d[3];
    for (int k = 0; k < 3; k++) {
        p[k] = ent->origin[k];
        d[k] = p[k] - r_scene.sceneOrigin[k];
    }
    float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (dist > radius) {
        gl.DepthMask(0);
        gl.Disable(GL_TEXTURE_2D);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_ONE, GL_ONE);
        gl.Begin(GL_TRIANGLE_FAN);
        if (m->effectkind == 15) {
            p[2] += 4;
            float g = (1 - (1024 - dist) * 0.0009765625f) * 0.75f;
            gl.Color3f(g, 0.7f * g, 0.4f * g);
        } else {
            gl.Color3f(m->glowcolor[0], m->glowcolor[1], m->glowcolor[2]);
        }
        gl.Vertex3f(p[0] - radius * r_scene.forward[0], p[1] - radius * r_scene.forward[1],
                    p[2] - radius * r_scene.forward[2]);
        gl.Color3f(0, 0, 0);
        // The stored five- and six-digit values make the first and last rim points coincide.
        static const float kCos[17] = {1,        0.92388f,  0.707105f, 0.38268f, 0,        -0.38268f,
                                       -0.707105f, -0.92388f, -1,        -0.92388f, -0.707105f, -0.38268f,
                                       0,        0.38268f,  0.707105f, 0.92388f, 1};
        static const float kSin[17] = {0,        0.38268f,  0.707105f, 0.92388f, 1,        0.92388f,
                                       0.707105f, 0.38268f, 0,        -0.38268f, -0.707105f, -0.92388f,
                                       -1,       -0.92388f, -0.707105f, -0.38268f, 0};
        for (int i = 16; i >= 0; i--) {
            float v[3];
            for (int k = 0; k < 3; k++)
                v[k] = p[k] + radius * (kCos[i] * r_scene.right[k] + kSin[i] * r_scene.up[k]);
            gl.Vertex3f(v[0], v[1], v[2]);
        }
        gl.End();
        gl.Color3f(1, 1, 1);
        gl.Enable(GL_TEXTURE_2D);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.Disable(GL_BLEND);
        gl.DepthMask(1);
    }
    if (fog) gl.Enable(GL_FOG);
}

int R_BuildFlareGlowTexture() {
    if (!vid_gl_ready) return 0;
    // A soft round dot: full white, alpha falling from the centre to nothing at the rim.
    uint8_t texels[32 * 32 * 4];
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            float dx = (x - 15.5f) / 16.0f, dy = (y - 15.5f) / 16.0f;
            float a = 1.0f - std::sqrt(dx * dx + dy * dy);
            if (a < 0) a = 0;
            uint8_t* t = &texels[(y * 32 + x) * 4];
            t[0] = t[1] = t[2] = 255;
            t[3] = static_cast<uint8_t>(a * a * 255.0f);
        }
    char name[] = "flareglow";
    return GL_LoadTexture(name, sizeof name, 32, 32, texels, 1, 1, 4);
}
