// The first particle system's think: once per client time it moves every active particle,
// applies wind and gravity, runs its behaviour and the fading and growth rules of its type,
// bounces it off the world and releases it when it is gone. Needs the client clock and world,
// the hull point test, the server's gravity and wind variables and the spawners the behaviours
// call.
#include <cmath>
#include <cstring>

#include "client/chase.h"
#include "client/client.h"
#include "core/cvar.h"
#include "core/random.h"
#include "models/model.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "render/services.h"
#include "server/hull.h"
#include "server/server.h"

namespace {

// While this is false, last_think_time means nothing. R_ParticleThinkReset clears it, so a clock
// that starts over and lands on the old time value still gets its think.
bool have_last_think;
double last_think_time;

// The cast cuts off the fraction, so a nonzero byte loses exactly one step: 255 gives 254.745 and
// so 254, and 1 gives 0.
uint8_t Dim(uint8_t c) { return c ? static_cast<uint8_t>(0.999f * c) : c; }
void Brighten(HazeParticle* p) {
    for (uint8_t& c : p->color)
        if (c < 255) c++;
}

// Follows the segment from p1 to p2 down the hull tree, near side by recursion and far side by
// looping, and returns 1 at the first crossing with solid behind it. p1 moves forward on the way;
// impact and normal are written only on a hit. Leaves themselves are not examined, so a segment
// that crosses no plane returns 0 even inside solid.
int TraceNode(const Hull* h, int node, float p1[3], const float p2[3], float impact[3], float normal[3],
              int* budget) {
    while (node >= 0) {
        // The loader refuses cyclic trees; the budget only keeps a damaged one finite.
        if (node < h->firstclipnode || node > h->lastclipnode || --*budget < 0) return 0;
        const ClipNode* cn = &h->clipnodes[node];
        const BrushPlane* pl = &h->planes[cn->planenum];
        float d1, d2;
        if (pl->type < 3) {
            d1 = p1[pl->type] - pl->dist;
            d2 = p2[pl->type] - pl->dist;
        } else {
            d1 = pl->normal[0] * p1[0] + pl->normal[1] * p1[1] + pl->normal[2] * p1[2] - pl->dist;
            d2 = pl->normal[0] * p2[0] + pl->normal[1] * p2[1] + pl->normal[2] * p2[2] - pl->dist;
        }
        if (d1 >= 0 && d2 >= 0) {
            node = cn->children[0];
            continue;
        }
        if (d1 < 0 && d2 < 0) {
            node = cn->children[1];
            continue;
        }
        // Not-a-number distances fall through to here; the clamp keeps mid on the segment.
        float frac = d1 >= 0 ? (d1 - 0.03125f) / (d1 - d2) : (d1 + 0.03125f) / (d1 - d2);
        // The 0.03125 stops mid just short of the plane on the starting side: d1 = 10 and d2 = -10
        // give a frac of 0.4984, with mid 1/32 in front. A start closer than that makes frac
        // negative, and the negated test turns this into 0, as it does not-a-number.
        if (!(frac > 0)) frac = 0;
        if (frac > 1) frac = 1;
        float mid[3];
        for (int k = 0; k < 3; k++) mid[k] = p1[k] + frac * (p2[k] - p1[k]);
        int side = d1 < 0 ? 1 : 0;
        // The recursive call advances the start it is given, so it works on a copy and leaves this
        // level's p1 alone.
        float start[3] = {p1[0], p1[1], p1[2]};
        if (TraceNode(h, cn->children[side], start, mid, impact, normal, budget)) return 1;
        // mid still lies on the near side, so the query begins at the far child to learn what is
        // behind the plane. Solid there makes this plane the surface that was hit.
        if (SV_HullPointContents(h, cn->children[1 - side], mid) == kContentsSolid) {
            for (int k = 0; k < 3; k++) {
                // Turned when the segment came from behind the plane, so that the normal faces the
                // side the particle came from; the bounce depends on that.
                normal[k] = side ? -pl->normal[k] : pl->normal[k];
                impact[k] = mid[k];
            }
            return 1;
        }
        std::memcpy(p1, mid, sizeof mid);
        node = cn->children[1 - side];
    }
    return 0;
}

// Without a world or a leaf the point counts as empty. That keeps most particles alive, but an
// HPT_BUBBLE one is released on it.
int LeafContents(Model* world, const float p[3]) {
    if (!world) return kContentsEmpty;
    BrushLeaf* leaf = Mod_PointInLeaf(p, world);
    return leaf ? leaf->contents : kContentsEmpty;
}

// Sky would pass this test too, but R_ThinkParticles has already released particles in the sky
// before it asks.
bool InLiquid(int contents) { return contents != kContentsEmpty && contents != kContentsSolid; }

// Alpha and size changes scale with the time step E, while colour steps and spawner calls happen
// once per think whatever its length.
void RunBehaviour(HazeParticle* p, double t, float E) {
    switch (p->behaviour) {
        case HPB_DARKEN:
            for (uint8_t& c : p->color)
                if (c) c--;
            break;
        case HPB_DIMSOMETIMES:
            if ((Random_Int() & 1) == 0)
                for (uint8_t& c : p->color) c = Dim(c);
            break;
        case HPB_GLOWFADE:
            p->alpha -= 32 * E;
            p->size += 8 * E;
            Brighten(p);
            // A glowfading particle therefore gets both sets of changes: alpha falls by 160 * E,
            // size grows by 10 * E and the colour rises two steps per think.
            [[fallthrough]];
        case HPB_BRIGHTEN:
            p->alpha -= 128 * E;
            p->size += 2 * E;
            Brighten(p);
            break;
        case HPB_EMBERS:
            p->alpha -= 128 * E;
            p->size += 2 * E;
            R_FxEmberPuff(p->origin, R_FloatToInt(0.3f * p->alpha));
            break;
        case HPB_CHIPS:
            R_FxDebrisChip(p->origin, p->velocity);
            break;
        case HPB_GREENSPARKS:
            R_FxGreenSpark(p->origin);
            break;
        case HPB_BLUESPARKS:
            R_FxBlueSpark(p->origin);
            break;
        case HPB_DIM:
            for (uint8_t& c : p->color) c = Dim(c);
            break;
        case HPB_JITTER:
            if (t > p->next_jitter_time) {
                p->alpha -= 256 * E;
                // The mask leaves 0 or 2, so the next jitter is due either at once or 0.2 later.
                // The velocity kicks below are multiples of 4 less 25, from -25 to 35.
                p->next_jitter_time = static_cast<float>(t + 0.1 * (Random_Int() & 2));
                for (float& v : p->velocity) v += static_cast<float>((Random_Int() & 60) - 25);
                // A death time in the past makes the next think start the dying, if alpha is still
                // above zero now.
                if (p->alpha < 1) p->dietime = -1;
            }
            break;
        case HPB_PALESPARKS:
            p->alpha -= 8 * E;
            p->size += 8 * E;
            R_FxPaleSpark(p->origin, (Random_Int() & 1) ? 100 : R_FloatToInt(p->alpha));
            break;
        case HPB_TALL:
            p->origin2[2] = p->origin[2] + 63;
            break;
        case HPB_LAVASPARK:
            p->size += 2 * E;
            p->alpha -= 32 * E;
            p->gl_texture = particle_textures[PTEX_PARTICLE];
            R_FxFlameSpark(p->origin, 3, 6);
            // The flare pass traces to its flares; a point that is not a number would not end it.
            if (std::isfinite(p->origin[0]) && std::isfinite(p->origin[1]) && std::isfinite(p->origin[2]))
                R_AddFlare(p->origin, 18, 0, 90, 250, 0, 0);
            break;
        case HPB_ZING:
            p->gl_texture = R_PickParticleTexture(PTK_ZING);
            break;
        case HPB_WANDER:
            for (int k = 0; k < 3; k++) {
                // Here origin2 holds a velocity to aim for, not a place. Each think closes half
                // the gap: from 0 towards a steady 40 the velocity goes 20, 30, 35, while the aim
                // itself takes a random step.
                p->velocity[k] = (p->origin2[k] + p->velocity[k]) / 2;
                p->origin2[k] += 20 * R_Frac() - 10;
            }
            break;
        case HPB_METEOR:
            for (int i = 0; i < 3; i++) R_FxBubblePuff(p->origin);
            R_FxDarkSmokePuff(p->origin, 0);
            break;
        default:
            break;
    }
}

// These sets are tested as bits, and a type in several of them gets each rule: HPT_SPARK is in kG1
// and kG3, so it normally loses 128 * E and 256 * E of alpha in one think.
constexpr int32_t kG1 = HPT_SLOWFALL2 | HPT_SPARK | HPT_SLOWFALL;
constexpr int32_t kG2 = HPT_HEAVY | HPT_FALL;
constexpr int32_t kG3 = HPT_PUFFGROW | HPT_PUFF | HPT_SPARK | HPT_QUICKFADE | HPT_PUFF2;
constexpr int32_t kG4 = HPT_FLAME | HPT_FLAME2;
constexpr int32_t kG5 = HPT_PUFFGROW | HPT_PUFF | HPT_PUFF2;
constexpr int32_t kDiesInLiquid = HPT_HEAVY | HPT_PUFF | HPT_PUFF2 | HPT_SMOKE;

// Runs the frames from PTEX_FCYCLE1 up to PTEX_FCYCLE5, where it stops, so those slots must stay
// consecutive. The plain particle texture enters through the PTK_FIREMIX pick, and PTEX_FLAMA goes
// back to it on about half the calls.
void FireFrame(HazeParticle* p) {
    const int tex = p->gl_texture;
    // Step through the fire frames by slot; the first and last frame stay.
    if (tex != particle_textures[PTEX_FCYCLE0] && tex != particle_textures[PTEX_FCYCLE5])
        for (int s = PTEX_FCYCLE1; s <= PTEX_FCYCLE4; s++)
            if (tex == particle_textures[s]) {
                p->gl_texture = particle_textures[s + 1];
                return;
            }
    if (tex == particle_textures[PTEX_PARTICLE]) {
        p->gl_texture = R_PickParticleTexture(PTK_FIREMIX);
    } else if (tex == particle_textures[PTEX_FLAMA]) {
        if (100 * R_Frac() < 50) p->gl_texture = particle_textures[PTEX_PARTICLE];
    }
}

// Works on the type as it was before ValueRule, so a type that ValueRule changes meets its group
// rules only in the next think.
void GroupRules(HazeParticle* p, float E, float g) {
    const int32_t type = p->type;
    if (type & kG1) {
        p->velocity[2] -= 0.05f * g * E;
        p->alpha -= 128 * E;
    }
    if (type & kG2) {
        p->velocity[2] -= 0.5f * g * E;
        p->alpha -= 128 * E;
    }
    if (type & kG3) p->alpha -= (p->behaviour == HPB_WANDER ? 128 : 256) * E;
    if (type & kG4) {
        p->alpha -= 64 * E;
        if (100 * R_Frac() < 5) FireFrame(p);
    }
    if (type & kG5) p->size += 16 * E;
}

// The drift re-chosen at jitter times; true when it is time.
bool JitterDue(HazeParticle* p, double t) {
    if (!(p->next_jitter_time < t)) return false;
    // The next change of drift falls 0 to 0.3 after this one, in steps of 0.1, so particles made
    // together soon drift apart.
    p->next_jitter_time = static_cast<float>(t + 0.1 * (Random_Int() & 3));
    return true;
}
void SnowDrift(HazeParticle* p) {
    p->velocity[0] = static_cast<float>((Random_Int() & 31) - 16);
    p->velocity[1] = static_cast<float>((Random_Int() & 31) - 16);
}

void ValueRule(HazeParticle* p, double t, float E, float g) {
    switch (p->type) {
        case HPT_PERSIST:
            // Keeps the jitter time ahead of the clock, so HPB_JITTER does not fire again on a
            // particle of this type while thinks come less than 3 apart.
            p->next_jitter_time = static_cast<float>(t + 3);
            break;
        case HPT_BUBBLE:
            p->velocity[0] = static_cast<float>((Random_Int() & 15) - 8);
            p->velocity[1] = static_cast<float>((Random_Int() & 15) - 8);
            // Setting bit 64 over a draw of 0 to 31 gives a rise of 64 to 95, so a bubble never
            // sinks.
            p->velocity[2] = static_cast<float>((Random_Int() & 31) | 64);
            if (50 * R_Frac() < 2) R_FxWaterBubble(p->origin);
            break;
        case HPT_HEAVY:
            p->size -= 2 * E;
            break;
        case HPT_SNOW:
            if (JitterDue(p, t)) SnowDrift(p);
            break;
        case HPT_RAIN:
            // Taking the size of the speed first makes rain fall whichever sign it was given, and
            // 10 faster each think: 50 becomes -60, then -70.
            p->velocity[2] = -std::fabs(p->velocity[2]) - 10;
            p->velocity[0] = p->velocity[1] = 0;
            break;
        case HPT_FLAME:
            // Positive gravity lifts flames. Alpha usually ends them before the shrinking does: at
            // 64 a second from GroupRules, 128 is gone in about two seconds.
            p->velocity[2] += 0.02f * g * E;
            p->size -= 2 * E;
            break;
        case HPT_FLAME2:
            p->velocity[2] += 0.05f * g * E;
            p->size -= 4 * E;
            break;
        case HPT_SMOKE:
            if (JitterDue(p, t)) SnowDrift(p);
            p->velocity[2] += 0.05f * g * E;
            p->alpha -= 256 * E;
            break;
        case HPT_FADE:
            p->alpha -= 128 * E;
            p->size += 4 * E;
            break;
        case HPT_RING:
            p->alpha -= 64 * E;
            p->size += 128 * E;
            break;
        case HPT_TRAILSMOKE:
            if (JitterDue(p, t)) {
                p->velocity[0] = 0.5f * p->velocity[0] + static_cast<float>((Random_Int() & 7) - 3);
                p->velocity[1] = 0.5f * p->velocity[1] + static_cast<float>((Random_Int() & 7) - 3);
            }
            p->velocity[2] += 0.005f * g * E;
            p->alpha -= 128 * E;
            p->size += 128 * E;
            break;
        case HPT_SMOKEFADE:
            if (JitterDue(p, t)) {
                SnowDrift(p);
                p->velocity[1] += static_cast<float>(Random_Int() & 7);
            }
            p->size += 16 * E;
            // Stops at exactly zero instead of going below, and the gone test then releases the
            // particle in this same think.
            if (p->alpha <= 32 * E)
                p->alpha = 0;
            else
                p->alpha -= 32 * E;
            break;
        case HPT_DYING:
            // A factor per think, not per second: 200 goes to 80, then 32. It only nears zero, and
            // the small subtraction made when dietime runs out again finishes it.
            p->alpha *= 0.4f;
            break;
        case HPT_MIST:
            p->alpha += 2 * E;
            p->size += 4 * E;
            // In the last 3 before dietime about half the thinks switch to HPT_FADE, so mist made
            // together does not vanish together.
            if (t + 3 > p->dietime && (Random_Int() & 1)) p->type = HPT_FADE;
            break;
        case HPT_FADEIN:
            p->alpha += 2 * E;
            p->size += 2 * E;
            if (512 * R_Frac() < 2) p->type = HPT_FADE;
            if (t + 3 > p->dietime && (Random_Int() & 1)) p->type = HPT_FADE;
            break;
        case HPT_IMPLODE: {
            p->alpha -= 16 * E;
            // Sum of the distances along the axes to the target in origin2. Within 5 the particle
            // counts as arrived and starts dying.
            float d = std::fabs(p->origin[0] - p->origin2[0]) + std::fabs(p->origin[1] - p->origin2[1]) +
                      std::fabs(p->origin[2] - p->origin2[2]);
            if (d < 5) p->type = HPT_DYING;
            break;
        }
        default:
            break;
    }
}

}  // namespace

void R_ParticleThinkReset() { have_last_think = false; }

// Traces against hull 0 and returns 1 on a hit. start is used as working space and may come back
// moved; impact and normal hold nothing useful when the result is 0.
int R_ParticleTrace(int node, float start[3], const float end[3], float impact[3], float normal[3]) {
    Model* world = client_state.world_model;
    if (!world || !world->hulls[0].clipnodes || !world->hulls[0].planes) return 0;
    const Hull* h = &world->hulls[0];
    // One visit for each node, which is enough because a trace through a proper tree enters a node
    // at most once.
    int budget = h->lastclipnode - h->firstclipnode + 1;
    return TraceNode(h, node, start, end, impact, normal, &budget);
}

void R_ThinkParticles() {
    const double t = client_state.client_time;
    const double t0 = client_state.previous_time;
    if (t0 == t || client_state.paused) return;
    // Mirror scenes, "timerefresh" and screenshots draw more scenes at one client time: the
    // particles move once per client time, not once per scene.
    if (have_last_think && last_think_time == t) return;
    have_last_think = true;
    last_think_time = t;

    Chase_ParticleFrameHook();
    const float E = static_cast<float>(t - t0);
    const float g = sv_gravity.value;

    if (r_autofogfog.value != 0) {
        float at[3] = {8000 * R_Frac() - 4000, 8000 * R_Frac() - 4000, 0};
        // Fog appears at a random x and y within 4000 of the centre, and at a height of -1060 to
        // -800 when the variable is 2, otherwise at -4000.
        at[2] = r_autofogfog.value == 2 ? 260 * R_Frac() - 1060 : -4000;
        R_FxFogPuff(at);
    }
    const float wind[3] = {r_autowindx.value, r_autowindy.value, r_autowindz.value};
    const bool windy = wind[0] != 0 || wind[1] != 0 || wind[2] != 0;
    Model* world = client_state.world_model;
    const int first_node = world ? world->hulls[0].firstclipnode : 0;

    HazeParticle* p = R_ActiveParticles();
    while (p) {
        // Death takes two rounds. The first expiry turns the particle to HPT_DYING and gives it
        // 0.3 more, during which alpha collapses; at the next expiry the subtraction normally
        // takes it below zero and it is released.
        if (p->dietime < t) {
            p->type = HPT_DYING;
            p->alpha -= 8 * E;
            p->dietime = static_cast<float>(t + 0.3);
            if (p->gl_texture == particle_textures[PTEX_SMOKE1])
                p->gl_texture = particle_textures[PTEX_SMOKE2];
            else if (p->gl_texture == particle_textures[PTEX_SMOKE2])
                p->gl_texture = particle_textures[PTEX_SMOKE1];
        }
        // The place before velocity and wind are applied; the bounce trace needs the whole path of
        // this think, or thin walls would be missed.
        float start[3] = {p->origin[0], p->origin[1], p->origin[2]};
        for (int k = 0; k < 3; k++) {
            p->origin[k] += E * p->velocity[k];
            p->origin2[k] += E * p->velocity2[k];
        }
        // Wind is a shift per think that is not scaled by E, and it leaves velocity alone, so a
        // bounce does not reflect it.
        if (windy)
            for (int k = 0; k < 3; k++) p->origin[k] += wind[k];
        RunBehaviour(p, t, E);
        GroupRules(p, E, g);
        ValueRule(p, t, E, g);

        // Not-a-number alpha or size counts as gone.
        if (!(p->alpha > 0) || !(p->size > 0)) {
            // Releasing hands back the particle to visit next, so p->next must not be read
            // afterwards.
            p = R_ReleaseParticle(p);
            continue;
        }
        // Taken at the end of the move and not renewed when a bounce pulls the origin back. A
        // particle that comes to rest in this think is therefore still released below if its move
        // ended in solid.
        p->contents = LeafContents(world, p->origin);
        if (p->contents == kContentsSky) {
            p = R_ReleaseParticle(p);
            continue;
        }
        if (p->bounce != 0 && world) {
            float impact[3], normal[3];
            if (R_ParticleTrace(first_node, start, p->origin, impact, normal)) {
                std::memcpy(p->origin, impact, sizeof impact);
                // The speed into the surface times bounce, added back along the normal. Falling at
                // 100 onto a floor, a bounce of 1 gives k = 100 and leaves no vertical speed, so
                // the particle slides; a bounce of 2 would send it up at 100.
                float k = -(normal[0] * p->velocity[0] + normal[1] * p->velocity[1] + normal[2] * p->velocity[2]) *
                          p->bounce;
                for (int i = 0; i < 3; i++) p->velocity[i] += k * normal[i];
                float v2 = p->velocity[0] * p->velocity[0] + p->velocity[1] * p->velocity[1] +
                           p->velocity[2] * p->velocity[2];
                if (v2 < 0.03f) {
                    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0;
                    p->bounce = 0;
                }
            }
        }
        // A particle that can still bounce is spared here, since its origin may already have been
        // put back at the surface.
        if (p->contents == kContentsSolid && p->bounce == 0) {
            if (p->type == HPT_RAIN) R_FxImpactPuff(p->origin);
            p = R_ReleaseParticle(p);
            continue;
        }
        if ((p->type & HPT_BUBBLE) && p->contents == kContentsEmpty) {
            p = R_ReleaseParticle(p);
            continue;
        }
        if ((p->type & kDiesInLiquid) && InLiquid(p->contents)) {
            p = R_ReleaseParticle(p);
            continue;
        }
        p = p->next;
    }
}
