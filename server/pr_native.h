// Native map objects (the self-call builtin #120 and its helpers), the angle
// approach of a turning object and the line-of-sight test of the monster chase.
// Needs: the edicts, the program sets, the collision world.
#pragma once

struct edict;

// think = the self-call value, weapon_kind = type, think_time = level_time + delay.
void ED_SetNativeThink(edict* e, int type, float delay);
// think_time = level_time + delay.
void ED_SetThinkDelay(edict* e, float delay);
// 1 when ten points of the edict's absolute box, moved by `offset` (null: none), are all empty.
int SV_BoxPointsClear(edict* e, const float offset[3]);
// The current angle turned toward the ideal one by at most `speed` degrees, wrapped.
float AngleApproach(float ideal, float speed, float current);
// 1 when a brush-only line from the edict's eye to the target at the same eye height passes.
int AI_Visible(edict* e, edict* target);
