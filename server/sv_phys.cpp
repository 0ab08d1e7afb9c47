// Physics tick and the movement kinds that need no walking: the dispatcher over
// every edict, the velocity check, think and impact handling, velocity clipping,
// the slide move, gravity, steering, pushing an edict along a vector, and the
// movers of projectiles, stepping monsters in the air, attachments and free flight.
// Pushers, walkers and the per-client tick are in sv_phys_push.cpp.
// Needs: the collision world (SV_TraceMove, SV_RelinkEdict), the interpreter,
// the server variables, the client's point contents, the server's sounds, the
// local sound and particle services for impact effects, the terrain trace.
#include "server/sv_phys.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "client/services.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "models/model.h"
#include "particles/services.h"
#include "render/services.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys_local.h"
#include "server/sv_send.h"
#include "server/world.h"
#include "sound/sound.h"

using namespace sv_phys;

namespace {

constexpr int kMaxClipPlanes = 20;

bool NotANumber(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

const char* ClassName(edict* e) {
    int s = E_INT(e, FLD_classname);
    return PR_IsValidString(s) ? PR_GetString(s) : "";
}

bool TerrainActive() { return env_engine.value != 0 && sv.worldmodel && sv.worldmodel->terrain; }

// Sum of a velocity's components cut to an integer; sums no int can hold count as 0.
int TruncatedSum(float a) { return AsInt(a); }

void ImpactEffects(edict* a, edict* b) {
    if (MoveKind(a) == 0 || MoveKind(b) == 0) return;
    if (Flags(a) & (FL_ONGROUND | FL_CLIENT | FL_INWATER | FL_NOTARGET)) return;
    if ((SolidKind(a) & 1) || (SolidKind(b) & 1)) return;
    const float* va = E_VECTOR(a, FLD_speed_vector);
    const float* vb = E_VECTOR(b, FLD_speed_vector);
    int s = TruncatedSum(va[0] + va[1] + va[2]);
    s = TruncatedSum(vb[0] + vb[1] + vb[2] + float(s));
    if (s <= 0) return;

    const float* pa = E_VECTOR(a, FLD_position);
    const float* pb = E_VECTOR(b, FLD_position);
    float mid[3];
    for (int i = 0; i < 3; i++) mid[i] = (pa[i] + pb[i]) * 0.5f;
    R_FxImpactPuff(mid);
    if (E_FLOAT(a, FLD_model_slot) != 1) R_FxImpactPuff(pa);
    if (E_FLOAT(b, FLD_model_slot) != 1) R_FxImpactPuff(pb);

    if (strcmp(ClassName(a), "spike") != 0) return;
    int which;  // 0 tink1, 1 ric1, 2 ric2, 3 ric3
    if (Random_Int() % 5 != 0) {
        which = 0;
    } else {
        int r = Random_Int() & 3;
        which = r == 1 ? 1 : r == 2 ? 2 : 3;
    }
    // A dedicated server never loaded the client's impact sounds.
    if (cl_sfx_impact[which]) S_EmitSound(-1, 0, cl_sfx_impact[which], pa, 1, 1);
}

// Floor friction during a slide: the horizontal speed shrinks linearly with the
// time still to move, never reversing. Touch functions and the crease
// projection see it; the next bump starts again from the saved velocity.
void FloorFriction(float* vel, float time_left) {
    float f = 1 - sv_friction.value * time_left;
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    vel[0] *= f;
    vel[1] *= f;
}

}  // namespace

void SV_ClampVelocity(edict* ent) {
    float* vel = E_VECTOR(ent, FLD_speed_vector);
    float* org = E_VECTOR(ent, FLD_position);
    for (int i = 0; i < 3; i++) {
        if (NotANumber(vel[i])) {
            Con_Write("Got a NaN velocity on %s\n", ClassName(ent));
            vel[i] = 0;
        }
        if (NotANumber(org[i])) {
            Con_Write("Got a NaN origin on %s\n", ClassName(ent));
            org[i] = 0;
        }
    }
    // Scaled as a whole so the direction survives the cap.
    float max = sv_maxvelocity.value;
    float len2 = Vec_Dot(vel, vel);
    if (max * max < len2) {
        float s = max / std::sqrt(len2);
        Vec_Scale(vel, s, vel);
    }
}

int SV_ThinkIfDue(edict* ent) {
    float w = E_FLOAT(ent, FLD_think_time);
    if (w <= 0 || w > sv.time + host_tick_seconds) return 1;
    // A think time already past runs at the present, not back in time.
    if (w < sv.time) w = float(sv.time);
    E_FLOAT(ent, FLD_think_time) = 0;
    G_FLOAT(PG_level_time) = w;
    G_INT(PG_acting_edict) = EDICT_TO_PROG(ent);
    G_INT(PG_other_edict) = EDICT_TO_PROG(sv.edicts);
    PR_ExecuteProgram(E_INT(ent, FLD_think));
    return ent->free ? 0 : 1;
}

void SV_TouchPair(edict* a, edict* b) {
    int old_self = G_INT(PG_acting_edict);
    int old_other = G_INT(PG_other_edict);
    G_FLOAT(PG_level_time) = float(sv.time);

    if (E_INT(a, FLD_touch) && SolidKind(a) != SOLID_NOT) {
        G_INT(PG_acting_edict) = EDICT_TO_PROG(a);
        G_INT(PG_other_edict) = EDICT_TO_PROG(b);
        PR_ExecuteProgram(E_INT(a, FLD_touch));
    }
    if (E_INT(b, FLD_touch) && SolidKind(b) != SOLID_NOT) {
        G_INT(PG_acting_edict) = EDICT_TO_PROG(b);
        G_INT(PG_other_edict) = EDICT_TO_PROG(a);
        PR_ExecuteProgram(E_INT(b, FLD_touch));
    }
    if (extra_fx.value != 0) ImpactEffects(a, b);

    G_INT(PG_acting_edict) = old_self;
    G_INT(PG_other_edict) = old_other;
}

int SV_ClipVelocityToPlane(const float in[3], const float normal[3], float out[3], float overbounce) {
    int blocked = 0;
    if (normal[2] > 0) blocked = 1;
    else if (normal[2] == 0) blocked = 2;

    float backoff = Vec_Dot(in, normal) * overbounce;
    for (int i = 0; i < 3; i++) {
        float v = in[i] - normal[i] * backoff;
        if (v > -0.1f && v < 0.1f) v = 0;
        out[i] = v;
    }
    return blocked;
}

int SV_FlyMove(edict* ent, float time, TraceResult* steptrace) {
    float* vel = E_VECTOR(ent, FLD_speed_vector);
    float* org = E_VECTOR(ent, FLD_position);
    const float* mins = E_VECTOR(ent, FLD_box_min);
    const float* maxs = E_VECTOR(ent, FLD_box_max);

    int blocked = 0;
    float original[3], primal[3];
    Vec_Copy(vel, original);
    Vec_Copy(vel, primal);
    float planes[kMaxClipPlanes][3];
    int numplanes = 0;
    float time_left = time;

    for (int bump = 0; bump < 4; bump++) {
        if (vel[0] == 0 && vel[1] == 0 && vel[2] == 0) break;

        float end[3];
        Vec_MA(org, time_left, vel, end);
        TraceResult trace = SV_TraceMove(org, mins, maxs, end, MOVE_NORMAL, ent);
        if (trace.allsolid) {
            Vec_Clear(vel);
            return 3;
        }

        bool terrain = false;
        TraceResult tt;
        if (TerrainActive()) {
            memset(&tt, 0, sizeof tt);
            tt.fraction = 1;
            Env_TraceTerrain(ent, org, mins, maxs, end, &tt);
            terrain = true;
            if (tt.allsolid) {
                Vec_Clear(vel);
                return 3;
            }
        }

        if (trace.fraction > 0) {
            Vec_Copy(trace.endpos, org);
            Vec_Copy(vel, original);
            numplanes = 0;
        }
        // The terrain lies above where the hulls let the edict go: lift it onto the surface.
        if (terrain && tt.fraction > 0 && trace.endpos[0] == tt.endpos[0] && trace.endpos[2] < tt.endpos[2]) {
            Vec_Copy(tt.endpos, org);
            Vec_Copy(vel, original);
            numplanes = 0;
        }
        if (trace.fraction == 1) break;

        // Every hull hit names the world or an edict; a hit without one is damaged data,
        // which ends the level, not the process.
        if (!trace.ent) Host_Error("SV_FlyMove: !trace.ent");

        if (trace.plane_normal[2] > 0.7f) {
            blocked |= 1;
            SetFlag(ent, FL_ONGROUND);
            E_INT(ent, FLD_ground_edict) = EDICT_TO_PROG(trace.ent);
            SV_NoteGround(ent);
            FloorFriction(vel, time_left);
        }
        if (trace.plane_normal[2] == 0) {
            blocked |= 2;
            if (steptrace) *steptrace = trace;
        }

        SV_TouchPair(ent, trace.ent);
        if (ent->free) break;

        time_left -= time_left * trace.fraction;

        if (numplanes >= kMaxClipPlanes) {
            Vec_Clear(vel);
            return 3;
        }
        Vec_Copy(trace.plane_normal, planes[numplanes]);
        numplanes++;

        // Find a velocity along every plane touched so far.
        float newvel[3];
        int i;
        for (i = 0; i < numplanes; i++) {
            SV_ClipVelocityToPlane(original, planes[i], newvel, 1);
            int j;
            for (j = 0; j < numplanes; j++)
                if (j != i && Vec_Dot(newvel, planes[j]) < 0) break;
            if (j == numplanes) break;
        }
        if (i != numplanes) {
            Vec_Copy(newvel, vel);
        } else {
            if (numplanes != 2) {
                Vec_Clear(vel);
                return 7;
            }
            float dir[3];
            Vec_Cross(planes[0], planes[1], dir);
            float d = Vec_Dot(dir, vel);
            Vec_Scale(dir, d, vel);
        }

        // Turned back against the first direction: stop rather than oscillate in a corner.
        if (Vec_Dot(vel, primal) <= 0) {
            Vec_Clear(vel);
            return blocked;
        }
    }
    return blocked;
}

void SV_ApplyGravity(edict* ent) {
    float g = 1;
    if (pr_optional.gravity) {
        float v = E_FLOAT(ent, pr_optional.gravity);
        if (v != 0) g = v;
    }
    E_VECTOR(ent, FLD_speed_vector)[2] -= g * sv_gravity.value * FrameTime();
}

void SV_SteerToPoint(edict* ent) {
    float* vel = E_VECTOR(ent, FLD_speed_vector);
    const float* target = E_VECTOR(ent, FLD_move_dir);
    const float* org = E_VECTOR(ent, FLD_position);
    float k = FrameTime() * E_FLOAT(ent, FLD_steer_factor);
    for (int i = 0; i < 3; i++) vel[i] += (target[i] - org[i]) * k;
}

void SV_SteerToEdict(edict* ent) {
    edict* aim = PROG_TO_EDICT(E_INT(ent, FLD_aim_edict));
    float* vel = E_VECTOR(ent, FLD_speed_vector);
    const float* target = E_VECTOR(aim, FLD_position);
    const float* org = E_VECTOR(ent, FLD_position);
    float k = FrameTime() * E_FLOAT(ent, FLD_steer_factor);
    for (int i = 0; i < 3; i++) vel[i] += (target[i] - org[i]) * k;
}

TraceResult SV_MoveEdictByTrace(edict* ent, const float move[3]) {
    float* org = E_VECTOR(ent, FLD_position);
    float end[3];
    Vec_Add(org, move, end);
    int type = MOVE_NORMAL;
    if (MoveKind(ent) == MOVETYPE_FLYMISSILE) type = MOVE_MISSILE;
    else if (SolidKind(ent) == SOLID_TRIGGER || SolidKind(ent) == SOLID_NOT) type = MOVE_NOMONSTERS;

    TraceResult trace = SV_TraceMove(org, E_VECTOR(ent, FLD_box_min), E_VECTOR(ent, FLD_box_max), end, type, ent);
    Vec_Copy(trace.endpos, org);
    SV_RelinkEdict(ent, 1);
    if (trace.ent) SV_TouchPair(ent, trace.ent);
    return trace;
}

void SV_WaterTransitionSound(edict* ent) {
    int c = CL_ContentsAtPoint(E_VECTOR(ent, FLD_position));
    float& kind = E_FLOAT(ent, FLD_water_kind);
    float& depth = E_FLOAT(ent, FLD_water_depth);
    if (kind == 0) {  // never set: take the present state silently
        kind = float(c);
        depth = 1;
        return;
    }
    if (c <= kContentsWater) {
        if (kind == float(kContentsEmpty)) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        kind = float(c);
        depth = 1;
    } else {
        if (kind != float(kContentsEmpty)) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        kind = float(kContentsEmpty);
        depth = float(c);
    }
}

void SV_Physics_projectile(edict* ent) {
    if (!SV_ThinkIfDue(ent)) return;
    if (Flags(ent) & FL_ONGROUND) return;

    SV_ClampVelocity(ent);
    int kind = MoveKind(ent);
    if (kind != MOVETYPE_FLY && kind != MOVETYPE_FLYMISSILE && kind != MOVETYPE_BOUNCEMISSILE &&
        kind != MOVETYPE_LAUNCH)
        SV_ApplyGravity(ent);

    float t = FrameTime();
    Vec_MA(E_VECTOR(ent, FLD_angles), t, E_VECTOR(ent, FLD_spin_speed), E_VECTOR(ent, FLD_angles));

    float move[3];
    Vec_Scale(E_VECTOR(ent, FLD_speed_vector), t, move);
    TraceResult trace = SV_MoveEdictByTrace(ent, move);
    if (trace.fraction == 1 || ent->free) return;

    float* vel = E_VECTOR(ent, FLD_speed_vector);
    SV_ClipVelocityToPlane(vel, trace.plane_normal, vel, kind == MOVETYPE_BOUNCE ? 1.5f : 1.0f);

    if (trace.plane_normal[2] > 0.7f && (vel[2] < 60 || kind != MOVETYPE_BOUNCE)) {
        SetFlag(ent, FL_ONGROUND);
        E_INT(ent, FLD_ground_edict) = EDICT_TO_PROG(trace.ent ? trace.ent : sv.edicts);
        SV_NoteGround(ent);
        Vec_Clear(vel);
        Vec_Clear(E_VECTOR(ent, FLD_spin_speed));
    }
    SV_WaterTransitionSound(ent);
}

void SV_Physics_monster(edict* ent) {
    if (!(Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        bool hard_fall = E_VECTOR(ent, FLD_speed_vector)[2] < sv_gravity.value * -0.1f;
        SV_ApplyGravity(ent);
        SV_ClampVelocity(ent);
        SV_FlyMove(ent, FrameTime(), nullptr);
        if (ent->free) return;
        SV_RelinkEdict(ent, 1);
        if (ent->free) return;
        if ((Flags(ent) & FL_ONGROUND) && hard_fall) {
            SV_StartSound(ent, 0, "demon/dland2.wav", 255, 1);
            if (extra_fx.value > 1) {
                float p[3];
                Vec_Copy(E_VECTOR(ent, FLD_position), p);
                p[2] += 16;
                R_FxImpactPuff(p);
            }
        }
    }
    if (!SV_ThinkIfDue(ent)) return;
    SV_WaterTransitionSound(ent);
}

void SV_Physics_attached(edict* ent) {
    if (!SV_ThinkIfDue(ent)) return;
    edict* aim = PROG_TO_EDICT(E_INT(ent, FLD_aim_edict));
    const float* aim_angles = E_VECTOR(aim, FLD_angles);
    const float* aim_org = E_VECTOR(aim, FLD_position);
    const float* kick = E_VECTOR(ent, FLD_view_kick);   // the aim's angles when attached
    const float* ofs = E_VECTOR(ent, FLD_eye_offset);   // offset in the aim's frame
    float* org = E_VECTOR(ent, FLD_position);

    if (Vec_Equal(aim_angles, kick)) {
        Vec_Add(aim_org, ofs, org);
    } else {
        float a[3] = {-kick[0], kick[1], kick[2]};
        float forward[3], right[3], up[3];
        Vec_AnglesToAxes(a, forward, right, up);
        float v[3];
        for (int k = 0; k < 3; k++) v[k] = forward[k] * ofs[0] + right[k] * ofs[1] + up[k] * ofs[2];
        float b[3] = {-aim_angles[0], aim_angles[1], aim_angles[2]};
        Vec_AnglesToAxes(b, forward, right, up);
        org[0] = Vec_Dot(v, forward) + aim_org[0];
        org[1] = Vec_Dot(v, right) + aim_org[1];
        org[2] = Vec_Dot(v, up) + aim_org[2];
    }
    Vec_Add(aim_angles, E_VECTOR(ent, FLD_view_angles), E_VECTOR(ent, FLD_angles));
    SV_RelinkEdict(ent, 1);
}

void SV_Physics_offsetfollow(edict* ent) {
    if (!SV_ThinkIfDue(ent)) return;
    edict* aim = PROG_TO_EDICT(E_INT(ent, FLD_aim_edict));
    Vec_Add(E_VECTOR(aim, FLD_position), E_VECTOR(ent, FLD_eye_offset), E_VECTOR(ent, FLD_position));
    SV_RelinkEdict(ent, 1);
}

void SV_Physics_ghost(edict* ent) {
    if (!SV_ThinkIfDue(ent)) return;
    float t = FrameTime();
    Vec_MA(E_VECTOR(ent, FLD_angles), t, E_VECTOR(ent, FLD_spin_speed), E_VECTOR(ent, FLD_angles));
    Vec_MA(E_VECTOR(ent, FLD_position), t, E_VECTOR(ent, FLD_speed_vector), E_VECTOR(ent, FLD_position));
    SV_RelinkEdict(ent, 0);
}

namespace {

// The records of the edicts next in turn are asked for while this one moves: a large crowd's
// records no longer stay in the cache from frame to frame, and each would otherwise arrive one
// miss after another. A move reads the header's links and fields all over the first hundred
// words (box, place, speed, ground, eyes, flags, water, owner, move direction): every line of them.
inline void PrefetchMoverFields(edict* e) {
    __builtin_prefetch(e);
    const float* f = &E_FLOAT(e, 0);
    constexpr int kLineWords = 16;
    for (int w = 0; w < FLD_move_dir + 3; w += kLineWords) __builtin_prefetch(f + w);
    __builtin_prefetch(f + FLD_move_dir + 2);
}

// The records beside the edict in its area list, which its relink writes to.
inline void PrefetchListNeighbours(edict* e) {
    if (!e->area_link.prev) return;
    __builtin_prefetch(e->area_link.prev, 1);
    __builtin_prefetch(e->area_link.next, 1);
}

// A record further on in the array; the callers keep it below the edict count.
inline edict* EdictAfter(edict* e, int n) {
    return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(e) + ptrdiff_t(n) * ptrdiff_t(pr_edict_size));
}

}  // namespace

void SV_Physics() {
    // Like every server step of the host frame, a no-op until a level exists.
    if (!sv.edicts || !pr_globals) return;
    G_INT(PG_acting_edict) = EDICT_TO_PROG(sv.edicts);
    G_INT(PG_other_edict) = EDICT_TO_PROG(sv.edicts);
    G_FLOAT(PG_level_time) = float(sv.time);
    PR_ExecuteProgram(G_INT(PG_entry_frame_start));
    // Game logic may have set fields the pushers read; they look at a packed copy.
    SV_RefreshPushTable();

    // The count is read again for every edict: edicts spawned during the tick move in it too.
    for (int i = 0; i < sv.num_edicts; i++) {
        edict* ent = EDICT_NUM(i);
        // Two ahead, so that the next one's header is here already and the records beside it in
        // its area list, which its relink writes to, can be asked for as well.
        if (i + 2 < sv.num_edicts) PrefetchMoverFields(EdictAfter(ent, 2));
        if (i + 1 < sv.num_edicts) PrefetchListNeighbours(EdictAfter(ent, 1));
        if (ent->free) continue;
        if (G_FLOAT(PG_retouch_frames) != 0) SV_RelinkEdict(ent, 1);
        if (ent->free) continue;

        if (i >= 1 && i <= svs.maxclients) {
            SV_Physics_client(ent, i);
            continue;
        }

        int kind = MoveKind(ent);
        switch (kind) {
        case MOVETYPE_NONE: {
            float w = E_FLOAT(ent, FLD_think_time);
            if (w > 0 && w <= sv.time + host_tick_seconds) SV_ThinkIfDue(ent);
            break;
        }
        case MOVETYPE_WALK:
            if (!SV_ThinkIfDue(ent)) break;
            if (!SV_UpdateWaterLevel(ent) && !(Flags(ent) & FL_WATERJUMP)) SV_ApplyGravity(ent);
            SV_UnstickRandom(ent);
            SV_GroundWalk(ent);
            if (!ent->free) SV_RelinkEdict(ent, 1);
            break;
        case MOVETYPE_STEP: SV_Physics_monster(ent); break;
        case MOVETYPE_PUSH: SV_Physics_mover(ent); break;
        case MOVETYPE_NOCLIP: SV_Physics_ghost(ent); break;
        case MOVETYPE_FOLLOW: SV_Physics_attached(ent); break;
        case MOVETYPE_OFFSETFOLLOW: SV_Physics_offsetfollow(ent); break;
        case MOVETYPE_FLY:
        case MOVETYPE_TOSS:
        case MOVETYPE_FLYMISSILE:
        case MOVETYPE_BOUNCE:
        case MOVETYPE_BOUNCEMISSILE:
        case MOVETYPE_LAUNCH: SV_Physics_projectile(ent); break;
        case MOVETYPE_STEERPOINT:
            if (!SV_ThinkIfDue(ent)) break;
            SV_SteerToPoint(ent);
            SV_Physics_projectile(ent);
            break;
        case MOVETYPE_STEEREDICT:
            if (!SV_ThinkIfDue(ent)) break;
            SV_SteerToEdict(ent);
            SV_Physics_projectile(ent);
            break;
        default: Host_Error("SV_Physics: bad movetype %i", kind);
        }
    }

    if (G_FLOAT(PG_retouch_frames) != 0) G_FLOAT(PG_retouch_frames) -= 1;
    sv.time += host_tick_seconds;
}
