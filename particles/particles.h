// Particle effects: the one-shot spawners of the first particle system, the weather and
// static-effect spawners, and the second system's presets. Each spawner takes its records
// from the pool, fills them in and returns; it keeps nothing. Without a pool, or without a
// client world for those that test the contents at their point, a spawner does nothing.
// What other folders call is declared in particles/services.h; here are the spawners only this
// folder calls.
#pragma once

#include <cstdint>

#include "particles/services.h"

void R_FxBloodDrops(const float point[3], int count);
void R_FxFirePuff(const float point[3], int unused);

// ---- the think's sub-emitters
void R_FxEmberPuff(const float point[3], int alpha);
void R_FxDebrisChip(const float point[3], const float velocity[3]);
void R_FxPaleSpark(const float point[3], int alpha);

// ---- streaks of the second system (the short streak is in services.h)
void R_Particles2StreakLong(const float p1[3], const float p2[3], float life, float size,
                            const float colour[3]);

// Render resource loaded with the particle textures (null when missing).
extern Model* r_sphere_model;
