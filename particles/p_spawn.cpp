// The row filler of the spawners: value recipes, palette colours, the once-per-call contents
// probe and the liquid variant. Needs the pool (p_pool.cpp), the client's world and the
// palette table.
#include "particles/p_spawn.h"

#include <cstring>

#include "client/client.h"
#include "core/random.h"
#include "models/model.h"
#include "render/services.h"

namespace fx {

// Turns constant table rows into live particles. SpawnGroups probes the contents at the effect
// point once through Admit, skips rows meant for the other medium, and calls Fill for each record
// of the rest. Fill takes a record from the pool and resolves the row's recipes into it; each
// random recipe draws from the shared generator as it is evaluated, so the order of the
// assignments is also the order of the draws. An unset recipe evaluates to 0. Running out of
// records ends the whole call, leaving those already made active.
float Eval(const Val& v) {
    switch (v.op) {
        case Val::kConst: return v.a;
        case Val::kFrac: return v.a + v.b * R_Frac();
        case Val::kMask: return v.a + static_cast<float>(Random_Int() & v.m);
        case Val::kWrap: return static_cast<float>((Random_Int() + static_cast<int32_t>(v.a)) & v.m);
        case Val::kNone: break;
    }
    return 0;
}

// On failure *contents is left untouched, so the caller must test the result before using it.
bool PointContents(const float p[3], int* contents) {
    Model* world = client_state.world_model;
    if (!world) return false;
    const BrushLeaf* leaf = Mod_PointInLeaf(p, world);
    if (!leaf) return false;
    *contents = leaf->contents;
    return true;
}

bool Admit(const float p[3], Test test, bool* in_air) {
    *in_air = true;
    // Untested effects skip the probe, so they work with no world loaded. They count as being in
    // air, which means their kLiquidOnly rows are skipped.
    if (test == kNoTest) return true;
    int contents = kContentsEmpty;
    if (!PointContents(p, &contents)) return false;
    *in_air = InAir(contents);
    switch (test) {
        case kOpenAirOnly: return contents == kContentsEmpty;
        case kWaterOnly: return contents == kContentsWater;
        case kNotLavaSky: return contents != kContentsLava && contents != kContentsSky;
        default: return true;
    }
}

// The casts keep the low eight bits, so 256 becomes 0; values that may lie outside 0..255 need
// Channel first.
void SetRGB(HazeParticle* r, int red, int green, int blue) {
    r->color[0] = static_cast<uint8_t>(red);
    r->color[1] = static_cast<uint8_t>(green);
    r->color[2] = static_cast<uint8_t>(blue);
}

void SetPal(HazeParticle* r, int index) {
    uint8_t rgba[4];
    // The unsigned mask makes negative indexes wrap as well: -1 reads entry 255.
    std::memcpy(rgba, &vid_palette_rgba[static_cast<unsigned>(index) & 255u], 4);
    SetRGB(r, rgba[0], rgba[1], rgba[2]);
}

int Channel(float v) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, lands
    // here too.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int>(v);
}

void SetLife(HazeParticle* r, float seconds) {
    // dietime is an absolute client time, summed in double and then narrowed to the record's
    // float.
    r->dietime = static_cast<float>(R_ParticleTime() + static_cast<double>(seconds));
}

// Size, alpha, life and motion are left as they are, so the values Fill has already evaluated
// carry over to the bubble.
void MakeBubble(HazeParticle* r) {
    r->gl_texture = R_ParticleTexture(PTEX_BUBBLE);
    r->bounce = 0;
    SetRGB(r, 127, 127, 255);
    r->type = HPT_BUBBLE;
    r->additive = 0;
}

namespace {
int PickTexture(const Tex& t) {
    switch (t.op) {
        case Tex::kSlot: return R_ParticleTexture(t.v);
        case Tex::kKind: return R_PickParticleTexture(t.v);
        case Tex::kParticleOrFlare:
            return R_ParticleTexture((Random_Int() & 1) ? PTEX_PARTICLE : PTEX_FLARE);
        case Tex::kNone: break;
    }
    return 0;
}

void PickColour(const Col& c, HazeParticle* r) {
    switch (c.op) {
        case Col::kRGB: SetRGB(r, c.rgb[0], c.rgb[1], c.rgb[2]); break;
        case Col::kPal: SetPal(r, c.base + (Random_Int() & c.n)); break;
        // R_Frac can return exactly 1, so base + n itself can come up, though rarely.
        case Col::kPalFrac: SetPal(r, c.base + static_cast<int>(static_cast<float>(c.n) * R_Frac())); break;
        case Col::kPalMod: SetPal(r, c.base + Random_Int() % (c.n > 0 ? c.n : 1)); break;
        case Col::kSpark: R_PickSmokeColour(1, r); break;
        case Col::kHalf:
            if (Random_Int() & 1)
                SetRGB(r, c.rgb[0], c.rgb[1], c.rgb[2]);
            else
                SetRGB(r, c.alt[0], c.alt[1], c.alt[2]);
            break;
        case Col::kFume: {
            // Red and green are drawn in their own statements because C++ does not fix the order
            // in which arguments are evaluated.
            int red = static_cast<int>(50 + 109 * R_Frac());
            int green = static_cast<int>(10 + 81 * R_Frac());
            SetRGB(r, red, green, static_cast<int>(25 + 25 * R_Frac()));
            break;
        }
    }
}
}  // namespace

HazeParticle* Fill(const Group& g, const Ctx& c) {
    HazeParticle* r = R_TakeParticle();
    if (!r) return nullptr;
    // A bubble skips the texture and colour picks, and with them their random draws; MakeBubble
    // supplies both at the end.
    const bool bubble = !c.in_air && g.liquid == kLiquidVariant;
    if (!c.in_air && g.liquid == kLiquidTexture)
        r->gl_texture = R_ParticleTexture(PTEX_BUBBLE);
    else if (!bubble)
        r->gl_texture = PickTexture(g.tex);
    if (!bubble) PickColour(g.col, r);
    const Val& size = bubble && g.liquid_size.op != Val::kNone ? g.liquid_size : g.size;
    const Val& alpha = bubble && g.liquid_alpha.op != Val::kNone ? g.liquid_alpha : g.alpha;
    const Val& life = bubble && g.liquid_life.op != Val::kNone ? g.liquid_life : g.life;
    r->size = Eval(size);
    r->alpha = Eval(alpha);
    SetLife(r, Eval(life));
    r->alphamax = Eval(g.alphamax);
    r->type = g.type;
    r->behaviour = g.behaviour;
    r->bounce = g.bounce;
    r->additive = g.additive;
    r->shape = g.shape;
    r->flaresize = g.flaresize;
    for (int k = 0; k < 3; k++) r->scale[k] = Eval(g.scale.v[k]);
    r->spin = R_FloatToInt(Eval(g.spin));
    r->spinstep = R_FloatToInt(Eval(g.spinstep));
    const float* p = c.p;
    switch (g.org_mode) {
        case kOrgOffset:
            for (int k = 0; k < 3; k++) r->origin[k] = p[k] + Eval(g.org.v[k]);
            break;
        case kOrgSpread: {
            // The spread is truncated once per record, so all three axes share it: 4.9 gives 4,
            // and each coordinate falls within 4 units of p.
            float a = static_cast<float>(R_FloatToInt(Eval(g.spread)));
            for (int k = 0; k < 3; k++) r->origin[k] = p[k] + 2 * a * R_Frac() - a;
            break;
        }
        case kOrgImplode: {
            // Records 0 to 9 sit exactly on p and later tens spread wider. Record 25 has k10 = 2:
            // the mask 510 yields even numbers from 0 to 510, and subtracting 254 leaves offsets
            // from -254 to 256.
            int k10 = c.index / 10;
            for (int k = 0; k < 3; k++)
                r->origin[k] = p[k] + static_cast<float>((Random_Int() & (255 * k10)) - 127 * k10);
            break;
        }
    }
    switch (g.org2_mode) {
        case kOrg2None: break;
        case kOrg2Point: for (int k = 0; k < 3; k++) r->origin2[k] = p[k]; break;
        case kOrg2Second:
            // SpawnGroups leaves c.second null, so this mode takes effect where a caller passes
            // Fill its own Ctx.
            if (c.second)
                for (int k = 0; k < 3; k++) r->origin2[k] = c.second[k];
            break;
        case kOrg2Absolute:
            for (int k = 0; k < 3; k++) r->origin2[k] = Eval(g.org2.v[k]);
            break;
    }
    // Needs both origin and origin2, so it must follow the two switches above. With to_point 2, a
    // record 10 units short of origin2 gets a speed of 20 towards it.
    if (g.to_point != 0) {
        for (int k = 0; k < 3; k++) r->velocity[k] = g.to_point * (r->origin2[k] - r->origin[k]);
    } else {
        for (int k = 0; k < 3; k++) r->velocity[k] = Eval(g.vel.v[k]);
    }
    // Must come after the row's type, bounce and additive are stored, or they would overwrite the
    // bubble's.
    if (bubble) MakeBubble(r);
    return r;
}

bool SpawnGroups(const Group* rows, int n, const float p[3], Test test, int count) {
    bool in_air = true;
    if (!Admit(p, test, &in_air)) return false;
    Ctx c{p};
    c.in_air = in_air;
    for (int gi = 0; gi < n; gi++) {
        const Group& g = rows[gi];
        if ((g.where == kAirOnly && !in_air) || (g.where == kLiquidOnly && in_air)) continue;
        // A row with a negative count makes nothing when the caller leaves its own count at the
        // default 0.
        const int records = g.count < 0 ? count : g.count;
        for (int i = 0; i < records; i++) {
            c.index = i;
            if (!Fill(g, c)) return false;
        }
    }
    return true;
}

}  // namespace fx
