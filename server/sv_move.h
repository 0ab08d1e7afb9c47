// Monster steps checked against the world: footing under a walker's corners,
// one step of a walker, flyer or swimmer, and the point a monster heads for
// when its enemy is out of sight. The goal-seeking chase builds on these.
// Needs: the collision world, the edicts, the map line trace.
#pragma once

struct edict;

// 1 when the edict's box stands on ground under all four bottom corners within one stair.
int SV_CheckFooting(edict* ent);
// Tries to move the edict by the vector; 1 on success with its position updated
// (and relinked with trigger touches when `relink` is set).
int SV_TryMonsterStep(edict* ent, const float move[3], int relink);
// The point the edict heads for when its enemy is out of sight; 0 with `out`
// unchanged when it has no enemy.
int SV_GoalRoutePoint(edict* ent, float out[3]);
