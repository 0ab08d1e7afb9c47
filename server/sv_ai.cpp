// The line-of-sight test of the monster chase and the angle approach of a
// turning object. Sight is brush-only: monsters and players between the two
// edicts do not block it.
// Needs: the collision world, the edicts, angle wrapping.
#include "core/mathlib.h"
#include "server/edict.h"
#include "server/pr_native.h"
#include "server/world.h"

int AI_Visible(edict* e, edict* target) {
    static const float zero[3] = {0, 0, 0};
    float eye = E_VECTOR(e, FLD_eye_offset)[2];
    float start[3], end[3];
    Vec_Copy(E_VECTOR(e, FLD_position), start);
    Vec_Copy(E_VECTOR(target, FLD_position), end);
    start[2] += eye;
    end[2] += eye;  // the target is seen at the looker's own eye height
    TraceResult t = SV_TraceMove(start, zero, zero, end, MOVE_NOMONSTERS, e);
    return t.fraction == 1 ? 1 : 0;
}

float AngleApproach(float ideal, float speed, float current) {
    current = AngleQuantize(current);
    if (current == ideal) return current;
    float move = ideal - current;
    if (ideal > current) {
        if (move >= 180) move -= 360;
    } else {
        if (move <= -180) move += 360;
    }
    if (move > speed) move = speed;
    if (move < -speed) move = -speed;
    return AngleQuantize(current + move);
}
