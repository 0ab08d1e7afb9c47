// Effects that last: the per-entity effects (lights, particles, spin and bob from an entity's
// effect bits, its effect number and its model's flags) and the table of static emitters, fixed
// points that emit every frame until their life rule ends them.
// Needs the dynamic lights, the particle spawners and trails, the flares, the message reader,
// the key destination and the renderer's variables.
#include <cmath>
#include <cstring>
#include <functional>

#include "client/client.h"
#include "client/keys.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "models/model.h"
#include "particles/services.h"
#include "render/services.h"

// Runs two separate paths that turn state into particles, flares and lights each frame. The relink
// hands entities one at a time to CL_EntityEffects, whose stages run in a fixed order and write
// into the entity's own origin and angles, so a later stage sees what an earlier one moved. Static
// emitters come from a server message through CL_ParseStaticFX and CL_AddStaticFX into the first
// free slot of this table, and CL_UpdateStaticFX then emits and ages each active slot. Both paths
// stand still while the game is paused or the keys go anywhere but the game.
StaticFX static_fx[MAX_STATIC_FX];

namespace {

constexpr float kPi = 3.14159265358979f;

// The frame step as the emitters use it: a long stall counts as one second.
float EffectStep() {
    // The negated test turns a zero step, a clock set backwards and a NaN alike into 0, so callers
    // get a value from 0 to 1.
    const double s = client_state.effect_step;
    if (!(s > 0)) return 0;
    return s > 1 ? 1.0f : static_cast<float>(s);
}

bool EffectsHeld() { return client_state.paused != 0 || key_dest != key_game; }

// 100 degrees a second, wrapped into 0-360.
float Rotation() {
    // The wrap is done in double, before the cast, so a long session keeps its precision. At 4 s,
    // 400 degrees become 40; a full turn takes 3.6 s.
    const double t = std::fmod(100.0 * client_state.client_time, 360.0);
    return AngleQuantize(static_cast<float>(t));
}

// Stays within 0 to 10. One turn of `rot` runs the sine through 4 pi, two whole bobs, so the wrap
// from 360 to 0 makes no jump. With phase 0, `rot` 45 gives the top, 10, and 135 gives 0.
float Bob(float rot, float phase) { return 5 + 5 * std::sin(rot / 90 * kPi + phase); }

// CL_TakeDynamicLight clears the slot, so every field not set here is zero and extra ones must be
// set on the returned light afterwards. A second call with the same nonzero key takes the same
// slot: the last light of the frame replaces the earlier ones.
DynamicLight* KeyedLight(int key, const float at[3], float radius, float expire, float r, float g, float b) {
    DynamicLight* l = CL_TakeDynamicLight(key);
    std::memcpy(l->origin, at, sizeof l->origin);
    l->radius = radius;
    l->expire_time = expire;
    l->color[0] = r, l->color[1] = g, l->color[2] = b;
    return l;
}

// A stable number per entity record: its index in the table that holds it.
float EntityPhase(const ClientEntity* e) {
    auto in = [e](const ClientEntity* table, int n) {
        // The record may belong to none of these tables. The built-in < is unspecified between
        // unrelated arrays, while std::less gives a total order, and the subtraction is done only
        // once the table is known.
        const std::less<const ClientEntity*> before;
        return !before(e, table) && before(e, table + n);
    };
    if (in(net_entities, MAX_CL_ENTITIES)) return static_cast<float>(e - net_entities);
    if (in(static_entities, MAX_STATIC_ENTITIES)) return static_cast<float>(e - static_entities);
    if (in(temp_entities, MAX_TEMP_ENTITIES)) return static_cast<float>(e - temp_entities);
    return 0;
}

int RandBits(int mask) { return Random_Int() & mask; }
float Frac() { return static_cast<float>(Random_Int()) / kRandomMax; }
// Defined for every float: NaN gives 0, the rest saturates.
int ToInt(float v) {
    if (!(v == v)) return 0;
    // The largest float below 2^31. The next one up no longer fits an int, and casting it would be
    // undefined.
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

// The light bits 2, 4 and 8 come from the `effects` argument, the particle bits from the entity's
// own field. As the caller skips this method when the argument is 0, the entity's own bits then do
// nothing either.
void EffectBits(int effects, ClientEntity* e, int key, float now) {
    static const float up10[3] = {0, 0, 10};
    if (effects & 2) {
        float forward[3], right[3], up[3];
        Vec_AnglesToAxes(e->angles, forward, right, up);
        float at[3] = {e->origin[0], e->origin[1], e->origin[2] + 16};
        Vec_MA(at, 18, forward, at);
        // Lasts 0.1 s, so the flash outlives its frame; the lights for bits 4 and 8 last 0.001 s
        // and are renewed for as long as the bit is set.
        DynamicLight* l = KeyedLight(key, at, 200, now + 0.1f, 1, 0.7f, 0.5f);
        l->dark_radius = 1;
        R_AddWhiteFlare(e->origin, 200, 0, 20);
    }
    if (effects & 4) {
        const float at[3] = {e->origin[0], e->origin[1], e->origin[2] + 16};
        KeyedLight(key, at, 300, now + 0.001f, 1, 0.7f, 0.5f);
        R_AddWhiteFlare(e->origin, 150, 0, 20);
    }
    if (effects & 8) {
        KeyedLight(key, e->origin, static_cast<float>(230 + RandBits(31)), now + 0.001f, 1, 1, 1);
        R_AddWhiteFlare(e->origin, RandBits(31), 0, 20);
    }
    const int own = e->effects;
    if (own & 1) {
        if (r_efflies.value != 0) R_FxFlySwarm(e); else R_FxBrightField(e);
    }
    if (own & 0x20) R_FxBlueFire(e, 1);
    if (own & 0x40) R_FxFireTrail(e, 0);
    if (own & 0x80) R_FxTorchFlame(e, 0);
    if (own & 0x800) R_FxGunshotSparks(e->origin, up10);
    if ((own & 0x400) && e->model) {
        float at[3];
        for (int k = 0; k < 3; k++) at[k] = e->model->mins[k] + Frac() * (e->model->maxs[k] - e->model->mins[k]);
        R_FxFlameCluster(at, 1 + 3 * Frac());
    }
}

void ExtendedBits(int extended, ClientEntity* e, float rot) {
    static const float up10[3] = {0, 0, 10};
    if (extended & 1) R_FxBoltTrail(e->smooth_origin_from, e->smooth_origin_to, e);
    if (extended & 2) R_FxFlameTrail(e, 1);
    if (extended & 4) R_FxSteamPlume(e->origin);
    if (extended & 0x10) R_FxSmokeColumn(e->origin);
    if (extended & 0x20) R_FxGunshotSparks(e->origin, up10);
    if (extended & 8) R_FxWhiteFlame(e, 0);
    if (extended & 0x40) R_FxBubbleBurst(e);
    // Lifts by 0 to 6. It comes last, so the effects above start from the unraised origin, while
    // the effect number and model flags handled next see the raised one.
    if (extended & 0x80) e->origin[2] += 3 + 3 * std::sin(rot / 90 * kPi);
}

// False when the entity's effects stop here for this frame (the flicker of number 27).
bool EffectNumber(int number, ClientEntity* e, int key, float now, float rot) {
    const float* from = e->smooth_origin_from;
    const float* to = e->smooth_origin_to;
    switch (number) {
    // The spin replaces the angle instead of adding to it, so all entities with this number turn
    // in step.
    case 1: e->angles[1] = rot; break;
    case 2: e->angles[2] = rot; break;
    case 3: e->angles[0] = rot; break;
    case 4: e->angles[0] = e->angles[1] = e->angles[2] = rot; break;
    case 5: e->origin[2] += Bob(rot, 0); break;
    case 6: R_FxSnowBox(from, to, 1); break;
    case 7: R_FxBoxSparkle(from, to, 1); break;
    case 8: R_FxBoxFireSmoke(from, to, 1); break;
    case 9: R_FxBoxSteam(from, to, 1); break;
    case 10: R_FxSmokeField(e); break;
    case 11: R_FxTorchFlame(e, 0); break;
    // The mirror of number 5: at `rot` 45 that one stands at 10 and this one at 0. Number 13
    // swings from -5 to 5 around the true origin instead.
    case 12: e->origin[2] += 10 - Bob(rot, 0); break;
    case 13: e->origin[2] += 5 - Bob(rot, 0); break;
    case 14: R_FxFadingFlame(e, 0); break;
    case 15: R_FxBoxDarkSmoke(from, to, 1); break;
    // The relink shifts the old places along before calling, so prev_origin2 lies two frames back.
    // An entity at x 10, 20 and now 30 gets a trail from 30 to 10.
    case 16: R_FxSmokeTrail(e->origin, e->prev_origin2, e, 0); break;
    case 17: R_FxSmokeTrail(e->origin, e->prev_origin2, e, 1); break;
    case 18: R_FxSmallFlame(e, 0); break;
    case 19: R_FxRingTrail(e->origin, e->prev_origin2, e); break;
    case 21: R_FxFlame(e, 0); break;
    case 27:
        // On about half the frames there is no light, and the false return also drops the model
        // flag effects for that frame.
        if (Random_Int() & 1) return false;
        KeyedLight(key, e->origin, static_cast<float>(250 + RandBits(31)), now, 1, 1, 1);
        break;
    case 28: R_FxEntitySmoke(e); break;
    // The value stays on the entity after this call until ClearSmoothing in the relink zeroes it.
    case 29: e->shade_override[0] = e->shade_override[1] = e->shade_override[2] = 255; break;
    case 30: e->shade_override[0] = e->shade_override[1] = e->shade_override[2] = -255; break;
    case 33: R_FxEntitySmokeDense(e); break;
    case 34: R_FxEntitySmokeSmall(e); break;
    case 36:
        R_FxEntitySmokeSmall(e);
        R_FxEmberTrail(e, 1);
        if (Random_Int() & 1) R_FxEmberTrail(e, 1);
        KeyedLight(key, e->origin, static_cast<float>(150 + RandBits(7)), now, 1, 1, 1);
        break;
    case 37: R_FxBlueFlame(e, 0); break;
    case 49: R_AddWhiteFlare(e->origin, 200, 0, 20); break;
    case 50: R_AddWhiteFlare(e->origin, 2000, 0, 100); break;
    case 53: R_FxPaletteSparkTrail(e->origin, e->prev_origin2, e, 63); break;
    // The table index is used as a phase in radians, so neighbouring entities bob out of step, yet
    // each keeps its own rhythm from frame to frame.
    case 55: e->origin[2] += Bob(rot, EntityPhase(e)); break;
    default: break;  // the other numbers belong to the relink and the renderer, or mean nothing
    }
    return true;
}

void ModelFlags(int flags, ClientEntity* e, int key, float now, float rot) {
    if (flags & 8) {
        e->angles[1] = rot;
        if (r_bobbing.value != 0) e->origin[2] += Bob(rot, 0);
    }
    if (flags & 1) {
        R_FxBubbleTrail(e, 0);
        KeyedLight(key, e->prev_origin2, 150, now + 0.01f, 1, 1, 1);
        const Model* m = e->model;
        // A model of kind 1 needs the rocket style variable at exactly 1; a nonzero scriptuse[2]
        // is enough by itself.
        const bool exhaust = m && ((m->effectkind == 1 && gl_rocketStyle.value == 1) || m->scriptuse[2] != 0);
        if (exhaust) {
            float forward[3], right[3], up[3];
            Vec_AnglesToAxes(e->angles, forward, right, up);
            // The streak reaches 28 units forward and 0.4 * 28 = 11.2 back, with the vertical part
            // of the direction flipped.
            const float f[3] = {28 * forward[0], 28 * forward[1], -28 * forward[2]};
            float tip[3], tail[3];
            for (int k = 0; k < 3; k++) tip[k] = e->origin[k] + f[k], tail[k] = e->origin[k] - 0.4f * f[k];
            R_Particles2TrailStyle(tail, tip, 11);
        }
    }
    if (flags & 2) {
        R_FxGrenadeTrail(e->prev_origin2, e->origin, e);
        KeyedLight(key, e->origin, 25, now + 0.01f, 1, 1, 1);
    }
    if (flags & 4) R_FxBloodTrail(e->prev_origin2, e->origin, e);
    if (flags & 0x20) R_FxBloodTrail(e->prev_origin2, e->origin, e);
    if (flags & 0x10) {
        // Starts from prev_origin, one frame back, where the other trails here span two.
        R_FxPaletteSparkTrail(e->prev_origin, e->origin, e, 63);
        KeyedLight(key, e->origin, 250, now + 0.01f, 0.42f, 0.42f, 0.06f);
    }
    if (flags & 0x40) {
        R_FxPaletteTrail(e->prev_origin2, e->origin, e, 236);
        KeyedLight(key, e->origin, 250, now + 0.01f, 0.88f, 0.58f, 0.31f);
    }
    // Of the triangle of streaks only the side along the path has two real corners.
    if (flags & 0x80) R_Particles2TrailStyle(e->origin, e->prev_origin2, 7);
    // Done after the trails, so they follow the path without this frame's lift; the bob of flag 8
    // comes before them.
    if (flags & 0x100) e->origin[2] += Bob(rot, EntityPhase(e));
}

}  // namespace

// Expects origin and angles freshly set for this frame, as the relink does: the bobs add to origin
// and would pile up on a stale one. The light key is shared by all stages, so a model flag light
// wins over one from the effect bits.
void CL_EntityEffects(int effects, int extended, int effect_number, int model_flags, ClientEntity* ent,
                      int light_key) {
    if (!ent || EffectsHeld()) return;
    const float now = static_cast<float>(client_state.client_time);
    const float rot = Rotation();
    if (effects != 0) EffectBits(effects, ent, light_key, now);
    if (extended != 0) ExtendedBits(extended, ent, rot);
    if (!EffectNumber(effect_number, ent, light_key, now, rot)) return;
    ModelFlags(model_flags, ent, light_key, now, rot);
}

// ---------------------------------------------------------------- static emitters

void CL_ClearStaticFX() { std::memset(static_fx, 0, sizeof static_fx); }

// Slots are never taken from a running emitter: with the table full, the new one is dropped with a
// notice. The end time is stored for all life types, though Age reads it only for types 2, 3 and
// 6.
void CL_AddStaticFX(const float origin[3], const float origin2[3], int emit_type, int life_type,
                    float lifetime, float param, int extra) {
    for (StaticFX& fx : static_fx) {
        if (fx.active) continue;
        fx.emit_type = emit_type;
        fx.life_type = life_type;
        fx.param = param;
        fx.expire_time = static_cast<float>(client_state.client_time + lifetime);
        std::memcpy(fx.origin, origin, sizeof fx.origin);
        std::memcpy(fx.origin2, origin2, sizeof fx.origin2);
        fx.extra = extra;
        fx.active = 1;
        return;
    }
    Con_Write("OVERFLOW: PRJ flood\n");
}

void CL_ParseStaticFX() {
    const int version = MSG_GetByte();
    // Checked before the version, so a message cut short is dropped quietly instead of being
    // reported as an unknown version.
    if (MSG_BadRead) return;
    if (version != 1) Host_Error("StaticFX proto unsuported version %d", version);
    float origin[3], origin2[3];
    for (float& c : origin) c = MSG_GetCoord();
    for (float& c : origin2) c = MSG_GetCoord();
    const int emit = MSG_GetByte();
    const int life = MSG_GetByte();
    const int seconds = MSG_GetByte();
    const int param = MSG_GetByte();
    const int extra = MSG_GetByte();
    // One check covers all the reads above, since nothing has been stored yet.
    if (MSG_BadRead) return;
    // The parameter travels in hundredths: a byte of 150 becomes 1.5. The lifetime is in whole
    // seconds.
    CL_AddStaticFX(origin, origin2, emit, life, static_cast<float>(seconds), static_cast<float>(param) / 100, extra);
}

namespace {

void ArcBurst(const StaticFX& fx, float step) {
    // Turns the parameter back into units: 1.5 gives a span of 140, so the range drawn below runs
    // from 10 to 150.
    float span = fx.param * 100 - 10;
    if (!(span == span)) span = 0;
    // Any step above 0 gives at least one arc: 0.016 s gives 0.048, above 0 but not above 1, so
    // one. A full second gives three, and a zero step none.
    for (int done = 0; 3 * step > static_cast<float>(done); done++) {
        const int range = ToInt(static_cast<float>(Random_Int()) * span / kRandomMax + 10);
        float point[3];
        // Each axis is drawn separately, so the far ends fill a cube around the origin, not a
        // sphere.
        for (int k = 0; k < 3; k++) point[k] = fx.origin[k] + (2 * Frac() - 1) * static_cast<float>(range);
        R_FxZingArc(fx.origin, point);
        if (Random_Int() % 100 < 2) CL_LightningParticles(fx.origin, point);
    }
}

// Types 1 to 8 ignore the step and emit per call, so their density follows the frame rate. An
// unknown type draws nothing but still ages and holds its slot.
void Emit(const StaticFX& fx, float step) {
    switch (fx.emit_type) {
    case 1: R_FxFireCluster(fx.origin, fx.param); break;
    case 2: R_FxFlameCluster(fx.origin, fx.param); break;
    case 4: R_FxRingBurst(fx.origin, fx.param); break;
    case 5: R_FxRing(fx.origin, fx.param); break;
    case 7: R_FxScaledSmoke(fx.origin, fx.param); break;
    case 8:
        if (Random_Int() & 1) R_FxFireBurst(fx.origin);
        break;
    case 9:
        if ((1 + Random_Int() * 0.0033265f) * step > 90) R_FxZingSparks(fx.origin);
        if ((1 + Random_Int() * 0.030488f) * step > 990) R_FxSpikeSparks(fx.origin);
        if (Random_Int() * 0.0305185f * step > 998) R_Particles2PaleBlueSparks(fx.origin);
        break;
    case 10:
        if ((1 + Random_Int() * 0.030488f) * step > 980) {
            static const float none[3] = {0, 0, 0};
            R_FxGunshotSparks(fx.origin, none);
        }
        break;
    case 11: ArcBurst(fx, step); break;
    default: break;
    }
}

// Types not listed never end by themselves and stay until CL_ClearStaticFX.
void Age(StaticFX& fx, float now) {
    const float d = std::fabs(now - fx.expire_time);
    switch (fx.life_type) {
    case 2:
        if (fx.expire_time < now) fx.active = 0;
        break;
    case 3:
        // Shrinks by a share that grows as the end nears: with 10 s left a call takes about a
        // tenth, and with just under 1 s left it takes everything, so the emitter stops about a
        // second early. The 0.001 keeps the divisor above zero.
        fx.param -= fx.param / (d + 0.001f);
        // Written as a negation so that a NaN parameter also frees the slot.
        if (!(fx.param >= 0.1f)) fx.active = 0;
        break;
    case 4:
        // A fixed loss per call, whatever the step: a parameter of 1 lasts about ten frames.
        fx.param -= 0.1f;
        if (!(fx.param >= 0.1f)) fx.active = 0;
        break;
    case 5: fx.active = 0; break;
    case 6:
        // Like type 3 at a tenth of the rate: about 1 percent a call with 10 s left, ending only
        // in the last tenth of a second.
        fx.param -= 0.1f * fx.param / (d + 0.001f);
        if (!(fx.param >= 0.1f)) fx.active = 0;
        break;
    default: break;
    }
}

}  // namespace

void CL_UpdateStaticFX() {
    // Nothing ages while held, but end times are not moved. A type 2 emitter whose time passes
    // while the variable is 0 emits once more when it is turned back on, then ends.
    if (r_staticfx.value == 0 || EffectsHeld()) return;
    const float step = EffectStep();
    const float now = static_cast<float>(client_state.client_time);
    for (StaticFX& fx : static_fx) {
        if (!fx.active) continue;
        // Emitting comes before ageing, so even life type 5, which ends at its first ageing, is
        // seen for one frame.
        Emit(fx, step);
        Age(fx, now);
    }
}
