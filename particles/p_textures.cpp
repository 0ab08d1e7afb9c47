// Particle textures: the 37 slots the spawners pick from, each loaded from "particle/<slot>"
// when such an image exists and otherwise built from one of fifteen 32 x 32 alpha masks; and
// the render resources loaded at the same start-up (grass and sphere models, cloud, detail and
// geodetail textures). Needs the image loaders, the texture manager, the model cache and the
// texture scripts; on a dedicated server the textures are numbered and never uploaded.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/console.h"
#include "core/cvar.h"
#include "models/gl_textures.h"
#include "models/image.h"
#include "models/model.h"
#include "models/scripts.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "render/services.h"

int r_particle_texture;
int r_detail_texture;
int r_geodetail_texture;
int r_cloud_texture;
Model* r_grass_model;
Model* r_sphere_model;

namespace {

constexpr int kMaskSize = 32;
using Mask = uint8_t[kMaskSize][kMaskSize];

// A small fixed generator so the masks never depend on (or disturb) the game's random numbers.
struct MaskRandom {
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) & 0xffff) / 65535.0f;
    }
};

uint8_t ClampByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v);
}

// Scales a float field so that its largest value becomes `peak`.
void NormaliseTo(const float field[kMaskSize][kMaskSize], int peak, Mask out) {
    float top = 0;
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) top = std::fmax(top, field[y][x]);
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++)
            out[y][x] = top > 0 ? ClampByte(field[y][x] * static_cast<float>(peak) / top + 0.5f) : 0;
    // Rounding must not push past the peak.
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++)
            if (out[y][x] > peak) out[y][x] = static_cast<uint8_t>(peak);
}

const uint8_t kDotRow15[kMaskSize] = {0,   0,   0,   5,   16,  29,  41,  57,  78,  107, 153,
                                      208, 246, 255, 255, 255, 254, 240, 197, 143, 105, 80,
                                      60,  44,  28,  10,  2,   0,   0,   0,   0,   0};
const uint8_t kGlowRow15[kMaskSize] = {18,  26,  32,  36,  42,  50,  57,  65,  74,  83,  94,
                                       103, 112, 120, 125, 127, 127, 124, 117, 111, 102, 94,
                                       86,  76,  69,  60,  53,  46,  40,  34,  31,  25};

// M1: soft dot, full at the centre and gone at a radius of 14.
void BuildDot(Mask m) {
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float dx = static_cast<float>(x) - 14.5f, dy = static_cast<float>(y) - 14.5f;
            float r = std::sqrt(dx * dx + dy * dy) / 14.0f;
            float a = r >= 1 ? 0 : (1 - r * r) * (1 - r * r) * 255.0f * 1.15f;
            m[y][x] = ClampByte(a);
        }
    std::memcpy(m[15], kDotRow15, kMaskSize);
}

// M2-M5: an irregular puff of a few overlapping soft blobs.
void BuildSmoke(Mask m, uint32_t seed) {
    float field[kMaskSize][kMaskSize] = {};
    MaskRandom rnd{seed};
    for (int b = 0; b < 7; b++) {
        float cx = 9 + 14 * rnd.Next(), cy = 9 + 14 * rnd.Next();
        float radius = 4 + 5 * rnd.Next(), weight = 0.5f + 0.5f * rnd.Next();
        for (int y = 0; y < kMaskSize; y++)
            for (int x = 0; x < kMaskSize; x++) {
                float dx = (static_cast<float>(x) - cx) / radius, dy = (static_cast<float>(y) - cy) / radius;
                field[y][x] += weight * std::exp(-(dx * dx + dy * dy));
            }
    }
    // Fade to nothing at the border so no square edge shows.
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float dx = (static_cast<float>(x) - 15.5f) / 15.5f, dy = (static_cast<float>(y) - 15.5f) / 15.5f;
            float edge = 1 - (dx * dx + dy * dy);
            field[y][x] *= edge > 0 ? edge : 0;
        }
    NormaliseTo(field, 203, m);
}

// M6: blood splat over the whole square, with spots reaching past its edges.
void BuildBlood(Mask m) {
    float field[kMaskSize][kMaskSize] = {};
    MaskRandom rnd{0xb100du};
    for (int b = 0; b < 14; b++) {
        float cx = 32 * rnd.Next(), cy = 32 * rnd.Next();
        float radius = b < 3 ? 9 : 1.5f + 3 * rnd.Next();
        if (b < 3) cx = 10 + 12 * rnd.Next(), cy = 10 + 12 * rnd.Next();
        for (int y = 0; y < kMaskSize; y++)
            for (int x = 0; x < kMaskSize; x++) {
                float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
                float d = std::sqrt(dx * dx + dy * dy);
                if (d < radius) field[y][x] = std::fmax(field[y][x], 1 - 0.4f * d / radius);
            }
    }
    NormaliseTo(field, 165, m);
}

// M7: a ring with two bright highlights on the upper left.
void BuildBubble(Mask m) {
    float field[kMaskSize][kMaskSize] = {};
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            float ring = std::exp(-(r - 12) * (r - 12) / 3.0f) * 0.6f;
            float inner = r < 12 ? 0.08f : 0;
            float h1x = static_cast<float>(x) - 10, h1y = static_cast<float>(y) - 10;
            float h2x = static_cast<float>(x) - 15, h2y = static_cast<float>(y) - 7.5f;
            float high = std::exp(-(h1x * h1x + h1y * h1y) / 5.0f) + 0.8f * std::exp(-(h2x * h2x + h2y * h2y) / 2.0f);
            field[y][x] = ring + inner + high;
        }
    NormaliseTo(field, 246, m);
}

// M8: six-armed snowflake.
void BuildSnow(Mask m) {
    float field[kMaskSize][kMaskSize] = {};
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            if (r > 14) continue;
            float best = 0;
            for (int arm = 0; arm < 6; arm++) {
                float a = static_cast<float>(arm) * 3.14159265f / 3;
                float along = dx * std::cos(a) + dy * std::sin(a);
                float across = -dx * std::sin(a) + dy * std::cos(a);
                if (along < 0) continue;
                float w = std::exp(-across * across / 1.2f);
                best = std::fmax(best, w);
            }
            field[y][x] = best * (1 - r / 15) + (r < 3 ? 0.5f : 0);
        }
    NormaliseTo(field, 254, m);
}

// M9: the rain stripe, exact bytes.
void BuildStripe(Mask m) {
    static const uint8_t kRow[6] = {8, 120, 130, 130, 120, 8};
    std::memset(m, 0, sizeof(Mask));
    for (int y = 0; y < kMaskSize; y++) std::memcpy(&m[y][13], kRow, 6);
}

// M11: soft four-pointed star.
void BuildStar(Mask m) {
    float field[kMaskSize][kMaskSize] = {};
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float dx = std::fabs(static_cast<float>(x) - 15.5f), dy = std::fabs(static_cast<float>(y) - 15.5f);
            float r = std::sqrt(dx * dx + dy * dy);
            float core = std::exp(-r * r / 10.0f);
            float arms = std::exp(-dx * dy / 3.0f) * std::fmax(0.0f, 1 - r / 16);
            field[y][x] = core + 0.8f * arms;
        }
    NormaliseTo(field, 223, m);
}

// M12: a dollar sign: an S of three bars and two sides, crossed by a vertical stroke.
void BuildDollar(Mask m) {
    std::memset(m, 0, sizeof(Mask));
    auto box = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) m[y][x] = 255;
    };
    box(9, 6, 22, 8);    // top bar
    box(9, 6, 11, 16);   // upper left side
    box(9, 15, 22, 17);  // middle bar
    box(20, 15, 22, 25); // lower right side
    box(9, 23, 22, 25);  // bottom bar
    box(15, 3, 16, 28);  // stroke
}

// M13: a flame tongue, wide at the bottom and narrowing to a point at the top.
void BuildFlame(Mask m) {
    float field[kMaskSize][kMaskSize] = {};
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float h = static_cast<float>(31 - y) / 31.0f;  // 0 at the bottom row, 1 at the top
            float centre = 15.5f + 2.5f * std::sin(h * 4.0f);
            float half = 11.0f * (1 - h) * std::sqrt(std::fmax(0.0f, h * 3.0f < 1 ? h * 3.0f : 1.0f)) + 0.5f;
            float dx = std::fabs(static_cast<float>(x) - centre);
            if (dx < half) field[y][x] = (1 - dx / half) * (0.6f + 0.4f * (1 - h));
        }
    NormaliseTo(field, 239, m);
}

// M14: a one-texel ring of 255 touching the edges, with 128 on both sides.
void BuildRing(Mask m) {
    std::memset(m, 0, sizeof(Mask));
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            if (std::fabs(r - 14.6f) < 0.55f)
                m[y][x] = 255;
            else if (std::fabs(r - 14.6f) < 1.4f)
                m[y][x] = 128;
        }
    // The rows that pin the ring to the edges.
    std::memset(m[0], 0, kMaskSize);
    std::memset(m[1], 0, kMaskSize);
    for (int x = 12; x <= 19; x++) m[0][x] = 128, m[1][x] = 255;
    for (int x = 9; x <= 11; x++) m[1][x] = 128, m[1][31 - x] = 128;
    for (int y : {30, 31}) std::memcpy(m[y], m[31 - y], kMaskSize);
    for (int y : {15, 16}) {
        std::memset(m[y], 0, kMaskSize);
        m[y][0] = m[y][2] = m[y][29] = m[y][31] = 128;
        m[y][1] = m[y][30] = 255;
    }
}

// M15: a soft glow brightest near the top edge.
void BuildTopGlow(Mask m) {
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            float dx = (static_cast<float>(x) - 15.5f) / 16.0f;
            float v = static_cast<float>(y) / 31.0f;  // 0 at the top
            float a = 255.0f * std::exp(-dx * dx * 2.2f) * std::exp(-v * 1.4f);
            m[y][x] = ClampByte(a);
        }
    std::memcpy(m[15], kGlowRow15, kMaskSize);
}

// Masks by number (1-15); index 0 unused.
Mask masks[16];
bool masks_built;

void BuildMasks() {
    if (masks_built) return;
    BuildDot(masks[1]);
    BuildSmoke(masks[2], 0x5e01u);
    BuildSmoke(masks[3], 0x5e02u);
    BuildSmoke(masks[4], 0x5e03u);
    BuildSmoke(masks[5], 0x5e04u);
    BuildBlood(masks[6]);
    BuildBubble(masks[7]);
    BuildSnow(masks[8]);
    BuildStripe(masks[9]);
    std::memcpy(masks[10], masks[1], sizeof(Mask));
    BuildStar(masks[11]);
    BuildDollar(masks[12]);
    BuildFlame(masks[13]);
    BuildRing(masks[14]);
    BuildTopGlow(masks[15]);
    masks_built = true;
}

enum SlotSource : uint8_t { kLoadOrBuild, kBuildOnly, kLoadOnly };

struct SlotInfo {
    const char* name;
    const char* fallback;  // identifier of the built texture
    uint8_t mask;
    SlotSource source;
    bool glow_transform;  // the focus and zing transform of the mask bytes
};

const SlotInfo kSlots[PTEX_COUNT] = {
    {"particle", "particle", 1, kLoadOrBuild, false},
    {"bparticle", "bparticle", 1, kBuildOnly, false},
    {"fly0", "fly0", 0, kLoadOnly, false},
    {"fly1", "fly1", 0, kLoadOnly, false},
    {"fly2", "fly2", 0, kLoadOnly, false},
    {"fglow", "flareglow", 1, kLoadOrBuild, false},
    {"smoke1", "smoke1", 2, kLoadOrBuild, false},
    {"b_smoke1", "b_smoke1", 2, kBuildOnly, false},
    {"smoke2", "smoke2", 3, kLoadOrBuild, false},
    {"b_smoke2", "b_smoke2", 3, kBuildOnly, false},
    {"smoke3", "smoke3", 4, kLoadOrBuild, false},
    {"b_smoke3", "b_smoke3", 4, kBuildOnly, false},
    {"smoke4", "smoke4", 5, kLoadOrBuild, false},
    {"b_smoke4", "b_smoke4", 5, kBuildOnly, false},
    {"blood", "blood", 6, kLoadOrBuild, false},
    {"bubble", "bubble", 7, kLoadOrBuild, false},
    {"snow", "snow", 8, kLoadOrBuild, false},
    {"snow1", "snow1", 8, kLoadOrBuild, false},
    {"snow2", "snow2", 8, kLoadOrBuild, false},
    {"rain_tex", "rain", 9, kLoadOrBuild, false},
    {"fire", "fire", 10, kLoadOrBuild, false},
    {"fcycle0", "fire", 10, kLoadOrBuild, false},
    {"fcycle1", "fire", 10, kLoadOrBuild, false},
    {"fcycle2", "fire", 10, kLoadOrBuild, false},
    {"fcycle3", "fire", 10, kLoadOrBuild, false},
    {"fcycle4", "fire", 10, kLoadOrBuild, false},
    {"fcycle5", "fire", 10, kLoadOrBuild, false},
    {"flare", "flare", 11, kLoadOrBuild, false},
    {"bolt", "bolt", 11, kLoadOrBuild, false},
    {"money", "money", 12, kLoadOrBuild, false},
    {"flama", "flama", 13, kLoadOrBuild, false},
    {"circle", "circle", 14, kLoadOrBuild, false},
    {"focus", "focus", 15, kLoadOrBuild, true},
    {"zing1", "zing1", 15, kLoadOrBuild, true},
    {"zing2", "zing2", 15, kLoadOrBuild, true},
    {"zing3", "zing3", 15, kLoadOrBuild, true},
    {"zing4", "zing4", 15, kLoadOrBuild, true},
};

int BuildSlotTexture(const SlotInfo& s) {
    uint8_t rgba[kMaskSize * kMaskSize * 4];
    const Mask& m = masks[s.mask];
    for (int y = 0; y < kMaskSize; y++)
        for (int x = 0; x < kMaskSize; x++) {
            int a = m[y][x];
            if (s.glow_transform) {
                int v = static_cast<int>(0.7 * a - 41);  // trunc toward zero
                a = v < 0 ? 0 : v % 255;
            }
            uint8_t* t = &rgba[(y * kMaskSize + x) * 4];
            t[0] = t[1] = t[2] = 255;
            t[3] = static_cast<uint8_t>(a);
        }
    char ident[kGLTextureNameSize];
    std::snprintf(ident, sizeof ident, "%s", s.fallback);
    return GL_LoadTexture(ident, sizeof ident, kMaskSize, kMaskSize, rgba, 1, 1, 4);
}

const char* CloudImageName() {
    // The variable may be registered only after the renderer starts.
    const cvar* v = Cvar_Lookup("r_cloudimage");
    return v && v->string && v->string[0] ? v->string : "textures/clouds.tga";
}

}  // namespace

const uint8_t* R_ParticleMask(int number) {
    if (number < 1 || number > 15) return nullptr;
    BuildMasks();
    return &masks[number][0][0];
}

int R_LoadParticleImage(const char* name) {
    char path[128];
    std::snprintf(path, sizeof path, "particle/%s", name);
    uint8_t* data = loadimage(path, 0);
    if (!data) return 0;
    char ident[kGLTextureNameSize];
    std::snprintf(ident, sizeof ident, "%s", name);
    int tex = image_width > 0 && image_height > 0
                  ? GL_LoadTexture(ident, sizeof ident, image_width, image_height, data, 1, 1, 4)
                  : 0;
    std::free(data);
    return tex;
}

void R_InitParticleTextures() {
    BuildMasks();
    r_grass_model = Mod_FindAndLoad("textures/grass.mdl", 0);
    r_sphere_model = Mod_FindAndLoad("textures/_sphere.md3", 0);

    const char* cloud = CloudImageName();
    r_cloud_texture = GL_LoadImageTexture(cloud, 0, 1);
    if (r_cloud_texture)
        Con_DevWrite("Cloud image ok\n");
    else
        Con_DevWrite("Cant find cloud texture '%s'\n", cloud);

    for (int i = 0; i < kMaxScripts; i++) {
        TextureScript& t = rs_scripts[i];
        if (t.grassflag) {
            t.grass = Mod_FindAndLoad(t.grassmodel, 0);
            if (t.grass)
                t.grass->effectkind = 24;
            else
                t.grassflag = 0;
        }
        if (t.grass2flag) {
            t.grass2 = Mod_FindAndLoad(t.grass2model, 0);
            if (t.grass2)
                t.grass2->effectkind = 24;
            else
                t.grass2flag = 0;
        }
        if (t.detailflag) t.detailtexture = GL_LoadImageTexture(t.detailimage, 0, 1);
    }
    if (r_grass_model) r_grass_model->effectkind = 24;

    r_detail_texture = GL_LoadImageTexture("textures/dravenho_detail.pcx", 0, 1);
    if (!r_detail_texture) r_detail_texture = GL_LoadImageTexture("textures/detail.pcx", 0, 1);
    if (!r_detail_texture) r_detail_texture = GL_LoadImageTexture("textures/detail", 0, 1);
    r_geodetail_texture = GL_LoadImageTexture("textures/dravenho_geodetail.tga", 0, 1);

    for (int i = 0; i < PTEX_COUNT; i++) {
        const SlotInfo& s = kSlots[i];
        int tex = s.source == kBuildOnly ? 0 : R_LoadParticleImage(s.name);
        if (!tex && i == PTEX_FIRE) tex = R_LoadParticleImage("flama");
        // The flares' own soft dot is the glow's fallback, so both share one "flareglow".
        if (!tex && i == PTEX_FGLOW) tex = R_BuildFlareGlowTexture();
        if (!tex && s.source != kLoadOnly) tex = BuildSlotTexture(s);
        particle_textures[i] = tex;
    }
    for (int i = PTEX_FLY0; i <= PTEX_FLY2; i++)
        if (!particle_textures[i]) particle_textures[i] = particle_textures[PTEX_PARTICLE];
    r_particle_texture = particle_textures[PTEX_PARTICLE];
    r_flare_glow_texture = particle_textures[PTEX_FGLOW];  // the glow of every untextured flare
}

void R_LoadParticleImages() { R_InitParticleTextures(); }
