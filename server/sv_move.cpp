// Monster steps: footing, one walking, flying or swimming step, and the route
// point toward an enemy out of sight. Contents are those of the server's own
// world; lines of sight are map-only line traces.
// Needs: the collision world, the edicts, the map line trace (Chase_TraceSegment),
// console variables, random numbers.
#include "server/sv_move.h"

#include "client/chase.h"
#include "core/mathlib.h"
#include "core/cvar.h"
#include "core/random.h"
#include "server/edict.h"
#include "server/server.h"
#include "server/world.h"

namespace {

constexpr int kFlagFly = 1, kFlagSwim = 2, kFlagOnGround = 512, kFlagPartialGround = 1024;

int Flags(edict* e) { return int(E_FLOAT(e, FLD_edict_flags)); }
void SetFlags(edict* e, int f) { E_FLOAT(e, FLD_edict_flags) = float(f); }

float Percent() { return float(Random_Int() & 32767) * 100.0f / 32767.0f; }

bool LineClear(const float a[3], const float b[3]) {
    float end[3], normal[3];
    return Chase_TraceSegment(a, b, end, normal) == 1.0f;
}

TraceResult PointTrace(const float start[3], const float end[3], int kind, edict* pass) {
    static const float zero[3] = {0, 0, 0};
    return SV_TraceMove(start, zero, zero, end, kind, pass);
}

}  // namespace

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

    const float step = sv_stepheight.value;
    float start[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, lo[2]};
    float stop[3] = {start[0], start[1], start[2] - 2 * step};
    TraceResult t = PointTrace(start, stop, MOVE_NOMONSTERS, ent);
    if (t.fraction == 1) return 0;
    float mid = t.endpos[2];
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++) {
            start[0] = stop[0] = x ? hi[0] : lo[0];
            start[1] = stop[1] = y ? hi[1] : lo[1];
            t = PointTrace(start, stop, MOVE_NOMONSTERS, ent);
            if (t.fraction == 1 || mid - t.endpos[2] > step) return 0;
        }
    return 1;
}

int SV_GoalRoutePoint(edict* ent, float out[3]) {
    int32_t enemy_value = E_INT(ent, FLD_enemy_edict);
    if (!enemy_value) return 0;
    edict* enemy = PROG_TO_EDICT(enemy_value);
    const float* epos = E_VECTOR(enemy, FLD_position);
    const float* pos = E_VECTOR(ent, FLD_position);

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
    if (LineClear(ent->route_seen, pos) && Percent() < 50) {
        Vec_Copy(ent->route_seen, out);
        return 1;
    }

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
    Vec_Copy(epos, out);
    return 0;
}

int SV_TryMonsterStep(edict* ent, const float move[3], int relink) {
    float* pos = E_VECTOR(ent, FLD_position);
    const float* mins = E_VECTOR(ent, FLD_box_min);
    const float* maxs = E_VECTOR(ent, FLD_box_max);
    float route[3];
    Vec_Copy(pos, route);
    SV_GoalRoutePoint(ent, route);
    float oldorg[3], neworg[3], end[3];
    Vec_Copy(pos, oldorg);
    int flags = Flags(ent);

    if (flags & (kFlagFly | kFlagSwim)) {
        bool has_enemy = E_INT(ent, FLD_enemy_edict) != 0;
        for (int i = 0; i < 2; i++) {
            Vec_Add(pos, move, neworg);
            if (i == 0 && has_enemy) {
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
            if (!has_enemy) break;
        }
        return 0;
    }

    const float step = sv_stepheight.value;
    Vec_Add(pos, move, neworg);
    neworg[2] += step;
    Vec_Copy(neworg, end);
    end[2] -= 2 * step;
    TraceResult t = SV_TraceMove(neworg, mins, maxs, end, MOVE_NORMAL, ent);
    if (t.allsolid) return 0;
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
    Vec_Copy(t.endpos, pos);
    if (!SV_CheckFooting(ent)) {
        if (flags & kFlagPartialGround) {
            if (relink) SV_RelinkEdict(ent, 1);
            return 1;
        }
        Vec_Copy(oldorg, pos);
        return 0;
    }
    if (flags & kFlagPartialGround) SetFlags(ent, Flags(ent) & ~kFlagPartialGround);
    E_INT(ent, FLD_ground_edict) = EDICT_TO_PROG(t.ent ? t.ent : sv.edicts);
    if (relink) SV_RelinkEdict(ent, 1);
    return 1;
}
