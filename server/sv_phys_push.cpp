// Pushers and walkers: doors, platforms and trains that carry or shove what is
// in their way and are stopped by what they cannot move; walkers that slide
// along the ground, climb steps and free themselves when stuck; and the
// per-client tick wrapped in the game's pre-think and post-think functions.
// Needs: the collision world, the slide move and the other shared movers of
// sv_phys.cpp, the client's point contents, the random wrapper.
#include <cmath>
#include <cstring>

#include "client/services.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "models/model.h"
#include "server/edict.h"
#include "server/hull.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/sv_phys_local.h"
#include "server/world.h"

using namespace sv_phys;

namespace {

// One entry of a push's moved list: what was moved and where it stood before.
struct MovedEdict {
    edict* ent;
    float origin[3];
    bool turned;  // the rotating push added the turn to its angles
};

bool IsZero(const float* v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// Edicts a pusher never moves: other pushers, still things, attachments and free fliers.
bool NeverPushed(edict* x) {
    int k = MoveKind(x);
    return k == MOVETYPE_PUSH || k == MOVETYPE_NONE || k == MOVETYPE_FOLLOW || k == MOVETYPE_NOCLIP;
}

bool StandsOn(edict* x, edict* pusher) {
    return (Flags(x) & FL_ONGROUND) && E_INT(x, FLD_ground_edict) == EDICT_TO_PROG(pusher);
}

// Boxes that only touch do not overlap.
bool Overlaps(edict* x, const float mins[3], const float maxs[3]) {
    const float* xmin = E_VECTOR(x, FLD_world_min);
    const float* xmax = E_VECTOR(x, FLD_world_max);
    for (int i = 0; i < 3; i++)
        if (xmin[i] >= maxs[i] || xmax[i] <= mins[i]) return false;
    return true;
}

// Whether a push moves `x`: it rides on the pusher, or it is caught inside the pusher's box
// `mins`..`maxs`.
bool Caught(edict* x, edict* pusher, const float mins[3], const float maxs[3]) {
    // Most edicts are far from the pusher and not on it: those are told by their box and ground
    // alone, without the rest of the record.
    const bool rides = StandsOn(x, pusher);
    if (!rides && !Overlaps(x, mins, maxs)) return false;
    if (x->free || NeverPushed(x)) return false;
    return rides || SV_EdictIsStuck(x) != nullptr;
}

// Lifts `x` off the ground (a walker keeps it) and notes where it stood; null when the list is
// full.
MovedEdict* NoteMoved(MovedEdict* moved, int* num_moved, edict* x) {
    if (MoveKind(x) != MOVETYPE_WALK) ClearFlag(x, FL_ONGROUND);
    if (*num_moved >= MAX_EDICTS) return nullptr;
    MovedEdict& m = moved[(*num_moved)++];
    m.ent = x;
    Vec_Copy(E_VECTOR(x, FLD_position), m.origin);
    m.turned = false;
    return &m;
}

void RunBlocked(edict* pusher, edict* blocker) {
    if (!E_INT(pusher, FLD_blocked)) return;
    G_INT(PG_acting_edict) = EDICT_TO_PROG(pusher);
    G_INT(PG_other_edict) = EDICT_TO_PROG(blocker);
    PR_ExecuteProgram(E_INT(pusher, FLD_blocked));
}

// After a move into the way: 1 when the edict no longer blocks (a point, or made one).
bool YieldsAsPoint(edict* x) {
    float* mins = E_VECTOR(x, FLD_box_min);
    float* maxs = E_VECTOR(x, FLD_box_max);
    if (mins[0] == maxs[0]) return true;
    int solid = SolidKind(x);
    if (solid == SOLID_NOT || solid == SOLID_TRIGGER) {
        mins[0] = mins[1] = 0;
        Vec_Copy(mins, maxs);
        return true;
    }
    return false;
}

bool ClientActive(int num) {
    return svs.clients && num >= 1 && num <= svs.maxclients && svs.clients[num - 1].active;
}

}  // namespace

void SV_PushLinear(edict* pusher, float movetime) {
    const float* vel = E_VECTOR(pusher, FLD_speed_vector);
    if (IsZero(vel)) {
        E_FLOAT(pusher, FLD_push_clock) += movetime;
        return;
    }

    float move[3], mins[3], maxs[3];
    Vec_Scale(vel, movetime, move);
    Vec_Add(E_VECTOR(pusher, FLD_world_min), move, mins);
    Vec_Add(E_VECTOR(pusher, FLD_world_max), move, maxs);

    float pushorig[3];
    float* porg = E_VECTOR(pusher, FLD_position);
    Vec_Copy(porg, pushorig);
    Vec_Add(porg, move, porg);
    E_FLOAT(pusher, FLD_push_clock) += movetime;
    SV_RelinkEdict(pusher, 0);

    // Game logic run from a push never starts another push, so one list serves every call.
    static MovedEdict moved[MAX_EDICTS];
    int num_moved = 0;

    const int pusher_value = EDICT_TO_PROG(pusher);
    for (int e = 1; e < sv.num_edicts; e++) {
        // The packed table skips the edicts that neither overlap nor ride; it is kept current
        // as the push relinks them, so it is read afresh for each number.
        if (!sv_plain_world) {
            e = SV_NextPushCandidate(e, pusher_value, mins, maxs);
            if (e >= sv.num_edicts) break;
        }
        edict* x = EDICT_NUM(e);
        if (!Caught(x, pusher, mins, maxs)) continue;
        MovedEdict* noted = NoteMoved(moved, &num_moved, x);
        if (!noted) break;
        MovedEdict& m = *noted;

        edict* block = nullptr;
        float own_solid = E_FLOAT(pusher, FLD_solid_kind);
        int solid = SolidKind(pusher);
        if (solid == SOLID_BSP || solid == SOLID_BBOX || solid == SOLID_SLIDEBOX || solid == SOLID_CORPSE) {
            // Out of the way while the edict moves, so it is traced against everything else.
            E_FLOAT(pusher, FLD_solid_kind) = SOLID_NOT;
            SV_MoveEdictByTrace(x, move);
            E_FLOAT(pusher, FLD_solid_kind) = own_solid;
            block = SV_EdictIsStuck(x);
        }
        if (!block || YieldsAsPoint(x)) continue;

        // Stuck: undo this push for everyone and let the game decide.
        Vec_Copy(m.origin, E_VECTOR(x, FLD_position));
        SV_RelinkEdict(x, 1);
        Vec_Copy(pushorig, porg);
        SV_RelinkEdict(pusher, 0);
        E_FLOAT(pusher, FLD_push_clock) -= movetime;
        RunBlocked(pusher, x);
        for (int i = 0; i < num_moved; i++) {
            Vec_Copy(moved[i].origin, E_VECTOR(moved[i].ent, FLD_position));
            SV_RelinkEdict(moved[i].ent, 0);
        }
        return;
    }
}

void SV_PushRotating(edict* pusher, float movetime) {
    const float* spin = E_VECTOR(pusher, FLD_spin_speed);
    if (IsZero(spin)) {
        E_FLOAT(pusher, FLD_push_clock) += movetime;
        return;
    }

    float turn[3], back[3], forward[3], right[3], up[3];
    Vec_Scale(spin, movetime, turn);
    Vec_Scale(turn, -1, back);
    Vec_AnglesToAxes(back, forward, right, up);

    float* pangles = E_VECTOR(pusher, FLD_angles);
    float pushangles[3];
    Vec_Copy(pangles, pushangles);
    Vec_Add(pangles, turn, pangles);
    E_FLOAT(pusher, FLD_push_clock) += movetime;
    SV_RelinkEdict(pusher, 0);

    static MovedEdict moved[MAX_EDICTS];
    int num_moved = 0;

    const int pusher_value = EDICT_TO_PROG(pusher);
    for (int e = 1; e < sv.num_edicts; e++) {
        if (!sv_plain_world) {
            e = SV_NextPushCandidate(e, pusher_value, E_VECTOR(pusher, FLD_world_min), E_VECTOR(pusher, FLD_world_max));
            if (e >= sv.num_edicts) break;
        }
        edict* x = EDICT_NUM(e);
        if (!Caught(x, pusher, E_VECTOR(pusher, FLD_world_min), E_VECTOR(pusher, FLD_world_max))) continue;
        MovedEdict* noted = NoteMoved(moved, &num_moved, x);
        if (!noted) break;
        MovedEdict& m = *noted;

        // Where the turn carries the edict's origin about the pusher's.
        float o[3], o2[3], move[3];
        Vec_Subtract(E_VECTOR(x, FLD_position), E_VECTOR(pusher, FLD_position), o);
        o2[0] = Vec_Dot(o, forward);
        o2[1] = -Vec_Dot(o, right);
        o2[2] = Vec_Dot(o, up);
        Vec_Subtract(o2, o, move);

        // The pusher gets its own solid kind back, whatever it was.
        float own_solid = E_FLOAT(pusher, FLD_solid_kind);
        E_FLOAT(pusher, FLD_solid_kind) = SOLID_NOT;
        SV_MoveEdictByTrace(x, move);
        E_FLOAT(pusher, FLD_solid_kind) = own_solid;
        edict* block = SV_EdictIsStuck(x);

        if (!block) {
            Vec_Add(E_VECTOR(x, FLD_angles), turn, E_VECTOR(x, FLD_angles));
            m.turned = true;
            continue;
        }
        if (YieldsAsPoint(x)) continue;

        Vec_Copy(m.origin, E_VECTOR(x, FLD_position));
        SV_RelinkEdict(x, 1);
        Vec_Copy(pushangles, pangles);
        SV_RelinkEdict(pusher, 0);
        E_FLOAT(pusher, FLD_push_clock) -= movetime;
        RunBlocked(pusher, x);
        // Only the edicts that were turned get the turn taken back.
        for (int i = 0; i < num_moved; i++) {
            edict* y = moved[i].ent;
            Vec_Copy(moved[i].origin, E_VECTOR(y, FLD_position));
            if (moved[i].turned) Vec_Subtract(E_VECTOR(y, FLD_angles), turn, E_VECTOR(y, FLD_angles));
            SV_RelinkEdict(y, 0);
        }
        return;
    }
}

void SV_Physics_mover(edict* pusher) {
    float oldclock = E_FLOAT(pusher, FLD_push_clock);
    float w = E_FLOAT(pusher, FLD_think_time);
    float t = FrameTime();

    // The pusher stops at its think time so that the think sees it exactly there.
    float movetime = t;
    if (w < oldclock + t) {
        movetime = w - oldclock;
        if (movetime < 0) movetime = 0;
    }

    int cls = E_INT(pusher, FLD_classname);
    bool train = PR_IsValidString(cls) && strcmp(PR_GetString(cls), "misc_teleporttrain") == 0;
    if (!train && !IsZero(E_VECTOR(pusher, FLD_spin_speed))) SV_PushRotating(pusher, t);
    else if (movetime != 0) SV_PushLinear(pusher, movetime);

    if (pusher->free) return;
    if (oldclock < w && w <= E_FLOAT(pusher, FLD_push_clock)) {
        E_FLOAT(pusher, FLD_think_time) = 0;
        G_FLOAT(PG_level_time) = float(sv.time);
        G_INT(PG_acting_edict) = EDICT_TO_PROG(pusher);
        G_INT(PG_other_edict) = EDICT_TO_PROG(sv.edicts);
        PR_ExecuteProgram(E_INT(pusher, FLD_think));
    }
}

void SV_UnstickRandom(edict* ent) {
    float* org = E_VECTOR(ent, FLD_position);
    if (!SV_EdictIsStuck(ent)) {
        Vec_Copy(org, E_VECTOR(ent, FLD_last_position));
        return;
    }

    float p[3];
    Vec_Copy(org, p);
    Vec_Copy(E_VECTOR(ent, FLD_last_position), org);
    if (!SV_EdictIsStuck(ent)) {
        Con_DevWrite("Unstuck - TestEntityPos.\n");
        SV_RelinkEdict(ent, 1);
        return;
    }

    if (Random_Int() & 1) {
        for (int z = -32; z <= 63; z++)
            for (int x = -1; x <= 1; x++)
                for (int y = -1; y <= 1; y++) {
                    org[0] = p[0] + float(x);
                    org[1] = p[1] + float(y);
                    org[2] = p[2] + float(z);
                    if ((Random_Int() & 1) && !SV_EdictIsStuck(ent)) {
                        Con_DevWrite("Unstuck - ReTest.\n");
                        SV_RelinkEdict(ent, 1);
                        return;
                    }
                }
    }
    Vec_Copy(p, org);
    Con_DevWrite("player is stuck.\n");
}

int SV_UpdateWaterLevel(edict* ent) {
    E_FLOAT(ent, FLD_water_depth) = 0;
    E_FLOAT(ent, FLD_water_kind) = float(kContentsEmpty);

    const float* org = E_VECTOR(ent, FLD_position);
    float probe[3] = {org[0], org[1], org[2] + E_VECTOR(ent, FLD_box_min)[2] + 1};
    int c = CL_ContentsAtPoint(probe);
    if (c <= kContentsWater) {
        E_FLOAT(ent, FLD_water_kind) = float(c);
        E_FLOAT(ent, FLD_water_depth) = 1;
        probe[2] = org[2] + (E_VECTOR(ent, FLD_box_min)[2] + E_VECTOR(ent, FLD_box_max)[2]) * 0.5f;
        if (CL_ContentsAtPoint(probe) <= kContentsWater) {
            E_FLOAT(ent, FLD_water_depth) = 2;
            probe[2] = org[2] + E_VECTOR(ent, FLD_eye_offset)[2];
            if (CL_ContentsAtPoint(probe) <= kContentsWater) E_FLOAT(ent, FLD_water_depth) = 3;
        }
    }
    return E_FLOAT(ent, FLD_water_depth) > 1 ? 1 : 0;
}

void SV_SlideAlongWall(edict* ent, const TraceResult* trace) {
    float forward[3], right[3], up[3];
    Vec_AnglesToAxes(E_VECTOR(ent, FLD_view_angles), forward, right, up);
    float d = Vec_Dot(trace->plane_normal, forward) + 0.5f;
    if (d >= 0) return;  // not facing into the wall

    float* vel = E_VECTOR(ent, FLD_speed_vector);
    float i = Vec_Dot(trace->plane_normal, vel);
    float side[3];
    Vec_MA(vel, -i, trace->plane_normal, side);
    vel[0] = side[0] * (1 + d);
    vel[1] = side[1] * (1 + d);
}

int SV_NudgeFree(edict* ent, const float oldvel[3]) {
    static const float nudges[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
    float* org = E_VECTOR(ent, FLD_position);
    float* vel = E_VECTOR(ent, FLD_speed_vector);
    float p[3];
    Vec_Copy(org, p);

    for (const auto& n : nudges) {
        float dir[3] = {n[0], n[1], 0};
        SV_MoveEdictByTrace(ent, dir);
        if (ent->free) return 0;
        Vec_Set(vel, oldvel[0], oldvel[1], 0);
        TraceResult steptrace;
        memset(&steptrace, 0, sizeof steptrace);
        int clip = SV_FlyMove(ent, 0.1f, &steptrace);
        if (ent->free) return clip;
        if (std::fabs(p[1] - org[1]) > 4 || std::fabs(p[0] - org[0]) > 4) return clip;
        Vec_Copy(p, org);
    }
    Vec_Clear(vel);
    return 7;
}

void SV_GroundWalk(edict* ent) {
    bool was_on_ground = Flags(ent) & FL_ONGROUND;
    ClearFlag(ent, FL_ONGROUND);

    float* org = E_VECTOR(ent, FLD_position);
    float* vel = E_VECTOR(ent, FLD_speed_vector);
    float oldorg[3], oldvel[3];
    Vec_Copy(org, oldorg);
    Vec_Copy(vel, oldvel);
    float t = FrameTime();

    TraceResult steptrace;
    memset(&steptrace, 0, sizeof steptrace);
    int clip = SV_FlyMove(ent, t, &steptrace);
    if (ent->free || !(clip & 2)) return;

    int kind = MoveKind(ent);
    if (kind != MOVETYPE_FLY) {
        // No stair climbing in the air unless jump-stepping is on.
        if (!was_on_ground && E_FLOAT(ent, FLD_water_depth) == 0 && sv_jumpstep.value == 0) return;
        if (kind != MOVETYPE_WALK) return;
    }
    if (sv_nostep.value != 0) return;
    if (Flags(ent) & FL_WATERJUMP) return;

    float nosteporg[3], nostepvel[3];
    Vec_Copy(org, nosteporg);
    Vec_Copy(vel, nostepvel);

    // Try the same move one step higher, then settle back down.
    Vec_Copy(oldorg, org);
    float upmove[3] = {0, 0, sv_stepheight.value};
    float downmove[3] = {0, 0, oldvel[2] * t - sv_stepheight.value};

    SV_MoveEdictByTrace(ent, upmove);
    if (ent->free) return;
    Vec_Set(vel, oldvel[0], oldvel[1], 0);
    clip = SV_FlyMove(ent, t, &steptrace);
    if (ent->free) return;

    if (clip && std::fabs(oldorg[1] - org[1]) < 0.03125f && std::fabs(oldorg[0] - org[0]) < 0.03125f) {
        clip = SV_NudgeFree(ent, oldvel);
        if (ent->free) return;
    }
    if (clip & 2) SV_SlideAlongWall(ent, &steptrace);

    TraceResult down = SV_MoveEdictByTrace(ent, downmove);
    if (ent->free) return;
    if (down.plane_normal[2] > 0.7f) {
        if (SolidKind(ent) == SOLID_BSP) {
            SetFlag(ent, FL_ONGROUND);
            E_INT(ent, FLD_ground_edict) = EDICT_TO_PROG(down.ent ? down.ent : sv.edicts);
            SV_NoteGround(ent);
        }
        return;
    }
    // The step led nowhere to stand: keep the plain slide.
    Vec_Copy(nosteporg, org);
    Vec_Copy(nostepvel, vel);
}

void SV_SeekClingSurface(edict* ent) {
    float* dir = E_VECTOR(ent, FLD_move_dir);
    if (IsZero(dir)) Vec_Set(dir, 0, 0, 100);
    if (!sv.worldmodel || sv.worldmodel->type != kModBrush || !sv.worldmodel->hulls[0].clipnodes) return;

    const float* org = E_VECTOR(ent, FLD_position);
    float end[3];
    Vec_Add(org, dir, end);
    TraceResult trace;
    memset(&trace, 0, sizeof trace);
    trace.fraction = 1;
    Vec_Copy(end, trace.endpos);
    SV_RecursiveHullCheck(&sv.worldmodel->hulls[0], 0, 0, 1, org, end, &trace);
    if (trace.fraction < 1) {
        Vec_Scale(trace.plane_normal, -100, dir);
        dir[2] += 10;
        Con_Write(" %f %f %f vec\n", dir[0], dir[1], dir[2]);
        ClearFlag(ent, FL_ONGROUND);
    }
}

void SV_Physics_client(edict* ent, int num) {
    if (!ClientActive(num)) return;

    G_FLOAT(PG_level_time) = float(sv.time);
    G_INT(PG_acting_edict) = EDICT_TO_PROG(ent);
    PR_ExecuteProgram(G_INT(PG_entry_player_pre));
    if (ent->free) return;

    SV_ClampVelocity(ent);
    float t = FrameTime();
    int kind = MoveKind(ent);
    switch (kind) {
    case MOVETYPE_NONE:
        if (!SV_ThinkIfDue(ent)) return;
        break;
    case MOVETYPE_WALK:
        if (!SV_ThinkIfDue(ent)) return;
        if (!SV_UpdateWaterLevel(ent) && !(Flags(ent) & FL_WATERJUMP)) SV_ApplyGravity(ent);
        SV_UnstickRandom(ent);
        SV_GroundWalk(ent);
        if (ent->free) return;
        SV_RelinkEdict(ent, 1);
        break;
    case MOVETYPE_FLY:
        if (!SV_ThinkIfDue(ent)) return;
        SV_FlyMove(ent, t, nullptr);
        break;
    case MOVETYPE_TOSS:
    case MOVETYPE_BOUNCE: SV_Physics_projectile(ent); break;
    case MOVETYPE_NOCLIP:
        if (!SV_ThinkIfDue(ent)) return;
        Vec_MA(E_VECTOR(ent, FLD_position), t, E_VECTOR(ent, FLD_speed_vector), E_VECTOR(ent, FLD_position));
        break;
    case MOVETYPE_CLINGWALK:
        if (!SV_ThinkIfDue(ent)) return;
        SV_SeekClingSurface(ent);
        if (!SV_UpdateWaterLevel(ent) && !(Flags(ent) & FL_WATERJUMP)) SV_SteerToPoint(ent);
        SV_ApplyGravity(ent);
        SV_UnstickRandom(ent);
        SV_GroundWalk(ent);
        break;
    case MOVETYPE_LAUNCH: {
        if (!SV_ThinkIfDue(ent)) return;
        SV_FlyMove(ent, t, nullptr);
        if (ent->free) return;
        float* vel = E_VECTOR(ent, FLD_speed_vector);
        if (E_FLOAT(ent, FLD_button2) != 0) {
            float vz = E_VECTOR(ent, FLD_angles)[0] * 10;
            if (std::fabs(vz) < 100) vz *= 0.1f;
            vel[2] = vz;
            vel[0] *= 0.5f;
            vel[1] *= 0.5f;
        } else {
            vel[2] = 0;
        }
        E_FLOAT(ent, FLD_move_kind) = MOVETYPE_WALK;
        break;
    }
    default:
        // Game logic chooses the kind, so a wrong one ends the level, not the process.
        Host_Error("SV_Physics_client: bad movetype %i", kind);
    }
    if (ent->free) return;

    SV_RelinkEdict(ent, 1);
    G_FLOAT(PG_level_time) = float(sv.time);
    G_INT(PG_acting_edict) = EDICT_TO_PROG(ent);
    PR_ExecuteProgram(G_INT(PG_entry_player_post));
}
