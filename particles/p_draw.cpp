// Drawing of the first particle system: every active record becomes a textured billboard, a
// streak between its two points, or a coloured line. Corners are computed here on the CPU so
// that runs of particles sharing a texture and a blend go to GL as one batch of quads.
// Needs the GL table, the view vectors of the scene, the client clock and the flare adder.
#include <cmath>

#include "client/cl_line.h"
#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "platform/glfuncs.h"
#include "render/services.h"

namespace {

void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales v to unit length; a zero vector stays zero.
void Normalise(float v[3]) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        for (int k = 0; k < 3; k++) v[k] /= len;
}

// The billboard's corners and their texture coordinates, relative to its origin.
struct Corners {
    float v[4][3];
};
constexpr float kCornerTex[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};

Corners BaseCorners() {
    Corners c;
    for (int k = 0; k < 3; k++) {
        float r = 0.75f * r_scene.right[k], u = 0.75f * r_scene.up[k];
        c.v[0][k] = u + r;
        c.v[1][k] = r - u;
        c.v[2][k] = -(u + r);
        c.v[3][k] = u - r;
    }
    return c;
}

// glRotatef about the view's forward vector, applied to one vector.
void RotateAboutForward(const float in[3], float degrees, float out[3]) {
    float axis[3] = {r_scene.forward[0], r_scene.forward[1], r_scene.forward[2]};
    Normalise(axis);
    float rad = degrees * 3.14159265358979f / 180.0f;
    float c = std::cos(rad), s = std::sin(rad);
    float across[3];
    Cross(axis, in, across);
    float along = axis[0] * in[0] + axis[1] * in[1] + axis[2] * in[2];
    for (int k = 0; k < 3; k++) out[k] = in[k] * c + across[k] * s + axis[k] * along * (1 - c);
}

void BillboardVertices(HazeParticle* p, const Corners& base, float frame_time) {
    float s[3];
    if (p->scale[0] != 0 || p->scale[1] != 0 || p->scale[2] != 0) {
        for (int k = 0; k < 3; k++) {
            if (p->scale[k] == 0) p->scale[k] = 1;
            s[k] = p->size * p->scale[k];
        }
    } else {
        s[0] = s[1] = s[2] = p->size;
    }
    Corners c = base;
    if (p->spinstep != 0) {
        float angle = static_cast<float>(p->spin) * frame_time;
        for (int i = 0; i < 4; i++) {
            float r[3];
            RotateAboutForward(base.v[i], angle, r);
            for (int k = 0; k < 3; k++) c.v[i][k] = r[k];
        }
        // Wraps instead of overflowing on a particle that lives very long.
        p->spin = static_cast<int32_t>(static_cast<uint32_t>(p->spin) + static_cast<uint32_t>(p->spinstep));
    }
    for (int i = 0; i < 4; i++) {
        gl.TexCoord2f(kCornerTex[i][0], kCornerTex[i][1]);
        gl.Vertex3f(p->origin[0] + s[0] * c.v[i][0], p->origin[1] + s[1] * c.v[i][1],
                    p->origin[2] + s[2] * c.v[i][2]);
    }
}

void StreakFlare(const HazeParticle* p) {
    if (p->shape != HPS_STREAK_FLARE && p->shape != HPS_STREAK_FLARE2) return;
    // The flare pass traces to its flares; a point that is not a number would not end it.
    if (!std::isfinite(p->origin[0]) || !std::isfinite(p->origin[1]) || !std::isfinite(p->origin[2])) return;
    if (100 * R_Frac() < 4) {
        int size = R_FloatToInt(static_cast<float>(p->flaresize) * R_Frac());
        int extra = R_FloatToInt(100 * R_Frac());
        R_AddWhiteFlare(p->origin, size, 0, extra);
    }
}

void StreakVertices(const HazeParticle* p) {
    float d[3], v[3], s[3];
    for (int k = 0; k < 3; k++) {
        d[k] = p->origin[k] - p->origin2[k];
        v[k] = r_scene.sceneOrigin[k] - p->origin2[k];
    }
    Normalise(d);
    Cross(d, v, s);
    Normalise(s);
    for (int k = 0; k < 3; k++) s[k] *= p->size;
    gl.TexCoord2f(0, 1);
    gl.Vertex3f(p->origin[0] + s[0], p->origin[1] + s[1], p->origin[2] + s[2]);
    gl.TexCoord2f(0, 0);
    gl.Vertex3f(p->origin2[0] + s[0], p->origin2[1] + s[1], p->origin2[2] + s[2]);
    gl.TexCoord2f(1, 0);
    gl.Vertex3f(p->origin2[0] - s[0], p->origin2[1] - s[1], p->origin2[2] - s[2]);
    gl.TexCoord2f(1, 1);
    gl.Vertex3f(p->origin[0] - s[0], p->origin[1] - s[1], p->origin[2] - s[2]);
}

// The limiter's test: near the eye or far away compared with the particle's size.
bool LimiterSkips(const HazeParticle* p, float limiter) {
    float dx = p->origin[0] - r_scene.sceneOrigin[0];
    float dy = p->origin[1] - r_scene.sceneOrigin[1];
    float dz = p->origin[2] - r_scene.sceneOrigin[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz) / p->size;
    return d < limiter || d > 600;
}

}  // namespace

uint8_t R_ParticleDrawnAlpha(const HazeParticle* p) {
    float a = p->alphamax != 0 && p->alpha > p->alphamax ? p->alphamax : p->alpha;
    return R_LowByte(a);
}

bool R_ParticleLimited(const HazeParticle* p) {
    if (p->shape == HPS_LINE) return false;
    float limiter = gl_particle_limiter.value;
    return limiter != 0 && LimiterSkips(p, limiter);
}

void R_DrawParticleStreak(HazeParticle* p) {
    if (!p) return;
    StreakFlare(p);
    if (!vid_gl_ready) return;
    gl.Begin(GL_QUADS);
    StreakVertices(p);
    gl.End();
}

void R_DrawHazeParticles() {
    HazeParticle* head = R_ActiveParticles();
    if (!head || !vid_gl_ready) return;
    const Corners base = BaseCorners();
    const float frame_time = static_cast<float>(client_state.client_time - client_state.previous_time);
    const float limiter = gl_particle_limiter.value;

    if (gl_fogenable.value != 0) gl.Disable(GL_FOG);
    gl.Enable(GL_BLEND);
    int bound = head->gl_texture;
    GL_BindTexture(bound);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.DepthMask(0);
    if (gl_dither.value == 0) gl.Disable(GL_DITHER);

    int blend = -1;
    bool open = false;
    auto close = [&]() {
        if (open) gl.End();
        open = false;
    };
    for (HazeParticle* p = head; p; p = p->next) {
        int shape = p->shape;
        if (shape < HPS_BILLBOARD || shape > HPS_LINE) {
            Con_Write("Unknow haze particle\n");
            continue;
        }
        // Zero (or not-a-number) size has nothing to show and would poison the limiter.
        if (shape != HPS_LINE && !(p->size != 0)) continue;
        if (limiter != 0 && shape != HPS_LINE && LimiterSkips(p, limiter)) continue;
        if (p->gl_texture != bound) {
            close();
            bound = p->gl_texture;
            GL_BindTexture(bound);
        }
        int additive = p->additive != 0 ? 1 : 0;
        if (additive != blend) {
            close();
            blend = additive;
            gl.BlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        }
        if (shape == HPS_LINE) {
            close();
            GL_DrawLine(p->origin, p->origin2, p->color[0] / 255.0f, p->color[1] / 255.0f, p->color[2] / 255.0f);
            continue;
        }
        if (shape != HPS_BILLBOARD) StreakFlare(p);
        if (!open) {
            gl.Begin(GL_QUADS);
            open = true;
        }
        gl.Color4f(p->color[0] / 255.0f, p->color[1] / 255.0f, p->color[2] / 255.0f,
                   R_ParticleDrawnAlpha(p) / 255.0f);
        if (shape == HPS_BILLBOARD)
            BillboardVertices(p, base, frame_time);
        else
            StreakVertices(p);
    }
    close();

    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Disable(GL_BLEND);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.DepthMask(1);
    gl.Color4f(1, 1, 1, 1);
    if (gl_fogenable.value != 0) gl.Enable(GL_FOG);
}
