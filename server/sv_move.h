// Monster steps checked against the world: footing under a walker's corners,
// one step of a walker, flyer or swimmer, and the point a monster heads for
// when its enemy is out of sight. The goal-seeking chase builds on these.
// Needs: the collision world, the edicts, the map line trace.
#pragma once

// SV_CheckFooting is in the services header.
#include "server/services.h"

struct edict;

// Tries to move the edict by the vector; 1 on success with its position updated
// (and relinked with trigger touches when `relink` is set).
int SV_TryMonsterStep(edict* ent, const float move[3], int relink);
// The point the edict heads for when its enemy is out of sight; 0 with `out`
// unchanged when it has no enemy.
int SV_GoalRoutePoint(edict* ent, float out[3]);

// Sets the wanted yaw, turns toward it and steps the distance along it. A
// monster still facing more than 45 degrees away stays in place (it turns this
// frame) and the step counts as made. Every caller passes the acting edict.
int SV_StepTowardYaw(edict* ent, float yaw, float dist);
// The monster stands partly over a drop and may move off it.
void SV_MarkPartialGround(edict* ent);
// Records where the enemy was seen when it is visible; returns the visibility.
int SV_NoteGoalPosition(edict* ent);
// A new heading toward the goal from the fixed order of candidates; takes the first step that works.
void SV_PickChaseDirection(edict* ent, edict* goal, float dist);
// 1 when the absolute boxes, the edict's grown by dist, overlap on every axis.
int SV_WithinReach(edict* ent, edict* goal, float dist);
// The chase step of the acting edict toward its goal by the distance in parameter slot 0.
void SV_StepToGoal();
