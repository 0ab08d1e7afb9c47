// Particle system 2: glowing sparks, smoke and debris drawn as untextured fans.
#include "particles/p_local.h"

int R_Particles2Emit(const float point[3], int32_t count, float speed, float life, int32_t kind,
                     const float colour[3]) {
    (void)point, (void)count, (void)speed, (void)life, (void)kind, (void)colour;
    return 0;
}
void R_Particles2EmitPreset(const float point[3], int32_t count, float speed, float life,
                            int32_t kind) {
    (void)point, (void)count, (void)speed, (void)life, (void)kind;
}
void R_Particles2Explosion(const float point[3]) { (void)point; }
void R_Particles2TrailStyle(const float p1[3], const float p2[3], int32_t style) {
    (void)p1, (void)p2, (void)style;
}
void R_Particles2TrailKind(const float p1[3], const float p2[3], int32_t kind, float life,
                           float size) {
    (void)p1, (void)p2, (void)kind, (void)life, (void)size;
}
void R_Particles2Trail(const float p1[3], const float p2[3], int32_t type, float life, float size,
                       const float colour[3]) {
    (void)p1, (void)p2, (void)type, (void)life, (void)size, (void)colour;
}
void R_Particles2Streak(const float p1[3], const float p2[3], float life, float size,
                        const float colour[3]) {
    (void)p1, (void)p2, (void)life, (void)size, (void)colour;
}
void R_Particles2StreakLong(const float p1[3], const float p2[3], float life, float size,
                            const float colour[3]) {
    (void)p1, (void)p2, (void)life, (void)size, (void)colour;
}
