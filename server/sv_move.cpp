// Monster steps: footing, one walking, flying or swimming step, the route
// point toward an enemy out of sight, and the goal-seeking chase of builtin
// #67. Contents are those of the server's own world; lines of sight are
// map-only line traces.
// Needs: the collision world, the edicts, the map line trace (Chase_TraceSegment),
// the terrain trace, the turning builtin and the sight test, console variables,
// random numbers.
#include "server/sv_move.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "client/services.h"
#include "core/mathlib.h"
#include "core/cvar.h"
#include "core/random.h"
#include "models/model.h"
#include "render/services.h"
#include "server/edict.h"
#include "server/pr_builtins.h"
#include "server/pr_native.h"
#include "server/server.h"
#include "server/world.h"

namespace {

// Moves monsters one step at a time and picks the direction of each step toward a goal.
// PF_StepToGoal enters SV_StepToGoal, which tries the current wanted yaw and otherwise lets
// SV_PickChaseDirection search; every attempt runs through SV_StepTowardYaw into
// SV_TryMonsterStep, which for walkers relies on SV_CheckFooting. The memory of the chase lies in
// the edicts: SV_NoteGoalPosition writes the route points and SV_GoalRoutePoint reads them to find
// a way round. The acting edict and the builtin's argument must be set before the chase is
// entered.
constexpr int kFlagFly = 1, kFlagSwim = 2, kFlagOnGround = 512, kFlagPartialGround = 1024;

int Flags(edict* e) { return E_WHOLE(e, FLD_edict_flags); }
// The flags live in a float, which holds whole numbers exactly up to 2^24, so higher bits could
// not be combined reliably.
void SetFlags(edict* e, int f) { E_FLOAT(e, FLD_edict_flags) = float(f); }

// Runs from 0 to 100 inclusive; the mask keeps the low 15 bits, so the result stays in range
// whatever Random_Int gives.
float Percent() { return float(Random_Int() & 32767) * 100.0f / 32767.0f; }

// Clear means the trace ran its full length. It is a line without width, so a box may still not
// fit along it.
bool LineClear(const float a[3], const float b[3]) {
    float end[3], normal[3];
    return Chase_TraceSegment(a, b, end, normal) == 1.0f;
}

TraceResult PointTrace(const float start[3], const float end[3], int kind, edict* pass) {
    static const float zero[3] = {0, 0, 0};
    return SV_TraceMove(start, zero, zero, end, kind, pass);
}

TraceResult TerrainTrace(edict* ent, const float start[3], const float end[3]) {
    static const float zero[3] = {0, 0, 0};
    TraceResult t{};
    Env_TraceTerrain(ent, start, zero, zero, end, &t);
    return t;
}

}  // namespace

// Decides whether the box at its present position has enough ground. Four point tests just below
// the corners settle flat ground cheaply; otherwise the centre and each corner are traced
// downward.
int SV_CheckFooting(edict* ent) {
    float lo[3], hi[3];
    Vec_Add(E_VECTOR(ent, FLD_position), E_VECTOR(ent, FLD_box_min), lo);
    Vec_Add(E_VECTOR(ent, FLD_position), E_VECTOR(ent, FLD_box_max), hi);

    // Solid under every corner: no trace is needed.
    bool all_solid = true;
    for (int x = 0; x < 2 && all_solid; x++)
        for (int y = 0; y < 2 && all_solid; y++) {
            float p[3] = {x ? hi[0] : lo[0], y ? hi[1] : lo[1], lo[2] - 1};
            if (SV_PointContents(p) != kContentsSolid) all_solid = false;
        }
    if (all_solid) return 1;

    // With a step height of 18 the traces reach 36 below the box. The centre must hit something,
    // and each corner must land at most 18 below the centre: a centre at 100 and a corner at 80
    // fail.
    const float step = sv_stepheight.value;
    float start[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, lo[2]};
    float stop[3] = {start[0], start[1], start[2] - 2 * step};
    TraceResult t = PointTrace(start, stop, MOVE_NOMONSTERS, ent);
    if (t.fraction == 1) return 0;
    // With the terrain on, walkers also need footing on the heightmap.
    const bool terrain = env_engine.value != 0 && sv.worldmodel && sv.worldmodel->terrain;
    if (terrain && TerrainTrace(ent, start, stop).fraction == 1) return 0;
    // The centre height is the reference for all corners. A corner that lands higher gives a
    // negative difference and passes.
    float mid = t.endpos[2];
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++) {
            start[0] = stop[0] = x ? hi[0] : lo[0];
            start[1] = stop[1] = y ? hi[1] : lo[1];
            t = PointTrace(start, stop, MOVE_NOMONSTERS, ent);
            if (t.fraction == 1 || mid - t.endpos[2] > step) return 0;
            if (terrain) {
                // The map result in t has been used by now and may be overwritten. The terrain
                // height is measured against the same map height under the centre.
                t = TerrainTrace(ent, start, stop);
                if (t.fraction == 1 || mid - t.endpos[2] > step) return 0;
            }
        }
    return 1;
}

// Looks for a point from which the enemy can be reached and writes it to out. Without an enemy it
// returns 0 and leaves out untouched, so callers must fill it beforehand. The remembered points
// are tried first, then random probes.
int SV_GoalRoutePoint(edict* ent, float out[3]) {
    int32_t enemy_value = E_INT(ent, FLD_enemy_edict);
    if (!enemy_value) return 0;
    edict* enemy = PROG_TO_EDICT(enemy_value);
    const float* epos = E_VECTOR(enemy, FLD_position);
    const float* pos = E_VECTOR(ent, FLD_position);

    // Bit 1 of route_flags records that route_seen was the answer, bit 2 that route_last was.
    if (LineClear(ent->route_seen, epos)) {
        Vec_Copy(ent->route_seen, out);
        ent->route_flags |= 1;
        return 1;
    }
    ent->route_flags &= ~1;
    if (LineClear(ent->route_last, epos)) {
        Vec_Copy(ent->route_last, out);
        ent->route_flags |= 2;
        return 1;
    }
    ent->route_flags &= 2;
    // The remembered point no longer sees the enemy but is in view of the monster, so it is still
    // used about half the time.
    if (LineClear(ent->route_seen, pos) && Percent() < 50) {
        Vec_Copy(ent->route_seen, out);
        return 1;
    }

    // A distance from 100 to 800 units, tried first straight ahead.
    float r = 100 + float(Random_Int() & 32767) * 700.0f / 32767.0f;
    float forward[3], right[3], up[3], probe[3];
    Vec_AnglesToAxes(E_VECTOR(ent, FLD_angles), forward, right, up);
    Vec_MA(pos, r, forward, probe);
    if (SV_PointContents(probe) == kContentsEmpty && LineClear(probe, epos)) {
        Vec_Copy(probe, out);
        return 1;
    }

    float u[3];
    Vec_Subtract(ent->route_seen, pos, u);
    // The distance to route_seen is added, so the probe lies r units beyond that point on the same
    // line: at 200 units away and r of 300, the probe is 500 from the monster.
    r += Vec_Normalize(u);
    Vec_MA(pos, r, u, probe);
    if (SV_PointContents(probe) == kContentsEmpty && LineClear(probe, epos)) {
        Vec_Copy(probe, out);
        return 1;
    }
    if (LineClear(pos, enemy->route_trail)) {
        Vec_Copy(probe, out);
        return 1;
    }
    // Returns 0 but still sets out, so a caller that ignores the result heads straight for the
    // enemy.
    Vec_Copy(epos, out);
    return 0;
}

// Tries one move and returns 1 if the monster took it. On failure the position is as before. With
// relink 0 the caller must relink the edict itself.
int SV_TryMonsterStep(edict* ent, const float move[3], int relink) {
    float* pos = E_VECTOR(ent, FLD_position);
    const float* mins = E_VECTOR(ent, FLD_box_min);
    const float* maxs = E_VECTOR(ent, FLD_box_max);
    float route[3];
    Vec_Copy(pos, route);
    // Only the flying and swimming branch uses the route point, but the call also updates
    // route_flags and may draw random numbers for walkers.
    SV_GoalRoutePoint(ent, route);
    float oldorg[3], neworg[3], end[3];
    Vec_Copy(pos, oldorg);
    int flags = Flags(ent);

    if (flags & (kFlagFly | kFlagSwim)) {
        bool has_enemy = E_INT(ent, FLD_enemy_edict) != 0;
        // The first try adds a height correction toward the route point; if that is blocked, the
        // second goes without it.
        for (int i = 0; i < 2; i++) {
            Vec_Add(pos, move, neworg);
            if (i == 0 && has_enemy) {
                // Between 30 and 40 units above the route point the height is left alone. At 50
                // above it the monster sinks by 8, at 10 above it rises by 8.
                float dz = pos[2] - route[2];
                if (dz > 40) neworg[2] -= 8;
                if (dz < 30) neworg[2] += 8;
            }
            TraceResult t = SV_TraceMove(pos, mins, maxs, neworg, MOVE_NORMAL, ent);
            if (t.fraction == 1) {
                // A swimmer does not leave the liquid.
                if ((flags & kFlagSwim) && SV_PointContents(t.endpos) == kContentsEmpty) return 0;
                Vec_Copy(t.endpos, pos);
                if (relink) SV_RelinkEdict(ent, 1);
                return 1;
            }
            // Without an enemy there was no height correction, so a second try would repeat the
            // first.
            if (!has_enemy) break;
        }
        return 0;
    }

    const float step = sv_stepheight.value;
    Vec_Add(pos, move, neworg);
    // Starting one step up and tracing two steps down handles stairs both ways in a single trace:
    // with a step of 18, from 18 above the old height to 18 below it.
    neworg[2] += step;
    Vec_Copy(neworg, end);
    end[2] -= 2 * step;
    TraceResult t = SV_TraceMove(neworg, mins, maxs, end, MOVE_NORMAL, ent);
    if (t.allsolid) return 0;
    // The raised start is inside something, such as a low ceiling, so the trace is repeated from
    // the unraised height.
    if (t.startsolid) {
        neworg[2] -= step;
        t = SV_TraceMove(neworg, mins, maxs, end, MOVE_NORMAL, ent);
        if (t.allsolid || t.startsolid) return 0;
    }
    if (t.fraction == 1) {
        // Nothing underfoot: only a monster already partly over a drop walks off it.
        if (flags & kFlagPartialGround) {
            Vec_Add(pos, move, pos);
            if (relink) SV_RelinkEdict(ent, 1);
            SetFlags(ent, Flags(ent) & ~kFlagOnGround);
            return 1;
        }
        return 0;
    }
    // The position is changed before the check because SV_CheckFooting reads it from the edict; a
    // failed check puts oldorg back.
    Vec_Copy(t.endpos, pos);
    if (!SV_CheckFooting(ent)) {
        // A monster already partly over an edge keeps the move despite poor footing, or it could
        // never get away from there.
        if (flags & kFlagPartialGround) {
            if (relink) SV_RelinkEdict(ent, 1);
            return 1;
        }
        Vec_Copy(oldorg, pos);
        return 0;
    }
    if (flags & kFlagPartialGround) SetFlags(ent, Flags(ent) & ~kFlagPartialGround);
    // A hit without an edict counts as the world, edict 0.
    E_INT(ent, FLD_ground_edict) = EDICT_TO_PROG(t.ent ? t.ent : sv.edicts);
    SV_NoteGround(ent);
    if (relink) SV_RelinkEdict(ent, 1);
    return 1;
}

// ---------------------------------------------------------------- the chase

namespace {

// Outside the range of real headings, so it can stand for no direction.
constexpr float kNoDir = -1;

const char* ClassName(edict* e) {
    int32_t v = E_INT(e, FLD_classname);
    return PR_IsValidString(v) ? PR_GetString(v) : "";
}

edict* EnemyOf(edict* e) {
    int32_t v = E_INT(e, FLD_enemy_edict);
    return v ? PROG_TO_EDICT(v) : nullptr;
}

// Whole degrees 0 to 359 of a direction on the floor plane; 0 for none.
float WholeYaw(const float v[3]) {
    if (v[0] == 0 && v[1] == 0) return 0;
    // The cast cuts toward zero before the wrap: -30.5 becomes -30 and then 330.
    int yaw = int(std::atan2(v[1], v[0]) * 180 / 3.14159265358979323846);
    if (yaw < 0) yaw += 360;
    return float(yaw);
}

// Not a mere test: on success the monster has already stepped. Passing kNoDir as turnaround lifts
// the ban on turning back.
bool TryDirection(edict* ent, float dir, float turnaround, float dist) {
    return dir != kNoDir && dir != turnaround && SV_StepTowardYaw(ent, dir, dist);
}

}  // namespace

// Sets the wanted yaw, turns as far as the turn speed allows and steps along the full yaw. The
// wanted yaw stays changed even when the step fails.
int SV_StepTowardYaw(edict* ent, float yaw, float dist) {
    E_FLOAT(ent, FLD_wanted_yaw) = yaw;
    // Takes no edict, so ent has to be the acting one, as it is when SV_StepToGoal starts the
    // chase.
    PF_TurnToYaw();
    float r = float(yaw * 2 * 3.14159265358979323846 / 360);
    float move[3] = {std::cos(r) * dist, std::sin(r) * dist, 0};
    float* pos = E_VECTOR(ent, FLD_position);
    float old[3];
    Vec_Copy(pos, old);
    // Relinking waits until the facing check below has settled the final position.
    if (SV_TryMonsterStep(ent, move, 0)) {
        // Wrapped, so that a turn either way that is still more than 45 degrees off
        // keeps the monster in place this frame.
        float delta = AngleQuantize(E_VECTOR(ent, FLD_angles)[1] - E_FLOAT(ent, FLD_wanted_yaw));
        // The step is taken back but 1 is still returned, so the caller does not try other
        // headings while the monster turns. A delta of 350 is only 10 degrees off and keeps the
        // step.
        if (delta > 45 && delta < 315) Vec_Copy(old, pos);
        SV_RelinkEdict(ent, 1);
        return 1;
    }
    SV_RelinkEdict(ent, 1);
    return 0;
}

// Lets later steps of SV_TryMonsterStep leave a ledge; a step with full footing clears it again.
void SV_MarkPartialGround(edict* ent) { SetFlags(ent, Flags(ent) | kFlagPartialGround); }

int SV_NoteGoalPosition(edict* ent) {
    edict* enemy = EnemyOf(ent);
    if (!enemy) return 0;
    const float* epos = E_VECTOR(enemy, FLD_position);
    if (AI_Visible(ent, enemy)) {
        Vec_Copy(epos, ent->route_seen);
        Vec_Copy(E_VECTOR(ent, FLD_position), ent->route_last);
        Vec_Copy(epos, enemy->route_trail);
        return 1;
    }
    // An x of 0 is taken as nothing noted yet, so an unseen enemy is followed only after a first
    // sighting. The enemy's route_trail changes only while it is in view.
    if (ent->route_seen[0] != 0) {
        Vec_Copy(epos, ent->route_seen);
        Vec_Copy(E_VECTOR(ent, FLD_position), ent->route_last);
    }
    return 0;
}

// Tries headings from best to worst and stops at the first that moves: the diagonal, the two axes,
// the old heading, a sweep around the circle and last the way back.
void SV_PickChaseDirection(edict* ent, edict* goal, float dist) {
    const float* pos = E_VECTOR(ent, FLD_position);
    float target[3];
    // Without an enemy the route point stays unset: head for the goal itself.
    Vec_Copy(E_VECTOR(goal, FLD_position), target);
    if (mod_smartroute.value != 0 && !strcmp(ClassName(goal), "player")) {
        if (AI_Visible(ent, goal)) {
            SV_NoteGoalPosition(ent);
        } else {
            SV_GoalRoutePoint(ent, target);
            // About one time in twenty the wanted yaw is turned to the target, which shifts olddir
            // and turnaround below.
            if (Percent() < 5) {
                float d[3];
                Vec_Subtract(target, pos, d);
                E_FLOAT(ent, FLD_wanted_yaw) = WholeYaw(d);
            }
        }
    }

    // Cut down to a multiple of 45: a wanted yaw of 100 gives olddir 90 and turnaround 270.
    float olddir = AngleQuantize(std::trunc(E_FLOAT(ent, FLD_wanted_yaw) / 45) * 45);
    float turnaround = AngleQuantize(olddir - 180);

    float dx = target[0] - pos[0];
    float dy = target[1] - pos[1];
    // Within 10 units on an axis there is no heading for it: dx 50 and dy -5 give 0 and none.
    float d1 = dx > 10 ? 0 : dx < -10 ? 180 : kNoDir;
    float d2 = dy < -10 ? 270 : dy > 10 ? 90 : kNoDir;

    if (d1 != kNoDir && d2 != kNoDir) {
        if (mod_smartroute.value > 2) {
            // Leans toward the x axis: with both differences positive 23 is tried first, then 45.
            float shallow = d1 == 0 ? (d2 == 90 ? 23 : 337) : (d2 == 90 ? 157 : 203);
            if (TryDirection(ent, shallow, turnaround, dist)) return;
        }
        float diagonal = d1 == 0 ? (d2 == 90 ? 45 : 315) : (d2 == 90 ? 135 : 225);
        if (TryDirection(ent, diagonal, turnaround, dist)) return;
    }

    // The larger difference in y puts that axis first, and otherwise chance does half the time.
    // After this d1 and d2 are merely first and second choice.
    if ((Random_Int() & 1) || std::abs(int(dy)) > std::abs(int(dx))) std::swap(d1, d2);
    if (TryDirection(ent, d1, turnaround, dist)) return;
    if (TryDirection(ent, d2, turnaround, dist)) return;
    if (TryDirection(ent, olddir, kNoDir, dist)) return;

    // Chance picks the sense of the sweep. Both run through 15 headings 22 degrees apart, 0 to 308
    // or 315 down to 7.
    if (Random_Int() & 1) {
        for (int dir = 0; dir <= 308; dir += 22)
            if (TryDirection(ent, float(dir), turnaround, dist)) return;
    } else {
        for (int dir = 315; dir >= 7; dir -= 22)
            if (TryDirection(ent, float(dir), turnaround, dist)) return;
    }
    if (TryDirection(ent, turnaround, kNoDir, dist)) return;

    // The failed attempts have overwritten the wanted yaw. If the monster stands over an edge,
    // marking it lets a later step get it off.
    E_FLOAT(ent, FLD_wanted_yaw) = olddir;
    if (!SV_CheckFooting(ent)) SV_MarkPartialGround(ent);
}

// True when the gap between the boxes is at most dist on every axis. With emax 16, gmin 30 and
// dist 14 the goal is just within reach.
int SV_WithinReach(edict* ent, edict* goal, float dist) {
    const float* emin = E_VECTOR(ent, FLD_world_min);
    const float* emax = E_VECTOR(ent, FLD_world_max);
    const float* gmin = E_VECTOR(goal, FLD_world_min);
    const float* gmax = E_VECTOR(goal, FLD_world_max);
    for (int i = 0; i < 3; i++) {
        if (emax[i] + dist < gmin[i]) return 0;
        if (emin[i] - dist > gmax[i]) return 0;
    }
    return 1;
}

void SV_StepToGoal() {
    edict* ent = PROG_TO_EDICT(G_INT(PG_acting_edict));
    edict* goal = PROG_TO_EDICT(E_INT(ent, FLD_goal_edict));
    float dist = PF_Float(0);
    if (!(Flags(ent) & (kFlagOnGround | kFlagFly | kFlagSwim))) {
        PF_ReturnFloat(0);
        return;
    }
    // Close enough to the goal with an enemy set: the monster stays where it is.
    if (E_INT(ent, FLD_enemy_edict) && SV_WithinReach(ent, goal, dist)) return;
    // Three times in four the old heading is kept if it still works; a random search now and then
    // stops the monster from following it forever.
    if ((Random_Int() & 3) != 1 && SV_StepTowardYaw(ent, E_FLOAT(ent, FLD_wanted_yaw), dist)) return;
    SV_PickChaseDirection(ent, goal, dist);
    if (mod_smartroute.value != 0) {
        // With smart routing a further step follows in the same call, along the heading the search
        // has left in the wanted yaw.
        if (!SV_StepTowardYaw(ent, E_FLOAT(ent, FLD_wanted_yaw), dist)) SV_PickChaseDirection(ent, goal, dist);
    }
}

void PF_StepToGoal() {
    // Touch functions run during the steps may change both.
    int old_function = pr_xfunction;
    int32_t old_self = G_INT(PG_acting_edict);
    SV_StepToGoal();
    pr_xfunction = old_function;
    G_INT(PG_acting_edict) = old_self;
}
