// Particle effects. Minimal version: no particle system yet; every effect is a
// no-op, and the particle textures read as missing (0).
#include "particles/particles.h"


void R_FxSpikeSparks(const float point[3]) { (void)point; }
void R_FxGunshotDust(const float point[3]) { (void)point; }
void R_FxExplosionDebris(const float point[3]) { (void)point; }
void R_FxZingSparks(const float point[3]) { (void)point; }
void R_FxTarExplosion(const float point[3]) { (void)point; }
void R_FxEmberBurst(const float point[3]) { (void)point; }
void R_FxFireBurst(const float point[3]) { (void)point; }
void R_FxImplosion(const float point[3]) { (void)point; }
void R_FxFocusFlares(const float point[3]) { (void)point; }
void R_FxFocusSparks(const float point[3]) { (void)point; }
void R_FxFocusBurst(const float point[3]) { (void)point; }
void R_FxSpikeSparks32(const float point[3]) { (void)point; }
void R_FxWaterFog(const float point[3]) { (void)point; }
void R_FxWhiteWisp(const float point[3]) { (void)point; }
void R_FxLavaSmoke(const float point[3]) { (void)point; }
void R_FxLightHaze(const float point[3]) { (void)point; }
void R_FxImplosion32(const float point[3]) { (void)point; }
void R_FxExplosionSmall(const float point[3]) { (void)point; }
void R_FxDustCloud(const float point[3]) { (void)point; }
void R_FxSpikeChunk(const float point[3]) { (void)point; }
void R_FxExplosionSmall3(const float point[3]) { (void)point; }
void R_FxColourBurst(const float point[3]) { (void)point; }
void R_FxSmokeColumn(const float point[3]) { (void)point; }
void R_FxSteamPlume(const float point[3]) { (void)point; }
void R_FxBigSmoke(const float point[3]) { (void)point; }
void R_FxLavaSplash(const float point[3]) { (void)point; }
void R_FxTeleport(const float point[3]) { (void)point; }
void R_FxBubblePuff(const float point[3]) { (void)point; }
void R_FxFlameJet(const float point[3]) { (void)point; }
void R_FxSkySnow(const float point[3]) { (void)point; }
HazeParticle* R_FxSkyRain(const float point[3]) {
    (void)point;
    return nullptr;
}
HazeParticle* R_FxMeteor(const float point[3]) {
    (void)point;
    return nullptr;
}
HazeParticle* R_FxMeteorAt(const float point[3]) {
    (void)point;
    return nullptr;
}
void R_FxPinkSmoke(const float point[3]) { (void)point; }
void R_FxFogPuff(const float point[3]) { (void)point; }
void R_FxGreenSparkle(const float point[3]) { (void)point; }
void R_FxBlueSparkle(const float point[3]) { (void)point; }
void R_FxGreenSpark(const float point[3]) { (void)point; }
void R_FxBlueSpark(const float point[3]) { (void)point; }
void R_FxPaletteShower(const float point[3]) { (void)point; }
void R_FxWaterBubble(const float point[3]) { (void)point; }
void R_FxBloodBubble(const float point[3]) { (void)point; }
void R_FxAlienExplosion(const float point[3]) { (void)point; }
void R_FxImpactPuff(const float point[3]) { (void)point; }
void R_FxCircleFlash(const float point[3]) { (void)point; }

void R_FxColourLine(const float start[3], const float end[3], const float colour[3]) {
    (void)start;
    (void)end;
    (void)colour;
}
void R_FxRedLine(const float start[3], const float end[3]) {
    (void)start;
    (void)end;
}
void R_PaletteParticles(const float origin[3], const float direction[3], int colour, int count) {
    (void)origin;
    (void)direction;
    (void)colour;
    (void)count;
}

void R_ReadParticleMessage() {}
void R_FxExplosion2(const float point[3], int first_colour, int colours) {
    (void)point, (void)first_colour, (void)colours;
}
void R_FxExplosionFlash(const float point[3]) { (void)point; }
void R_FxBloodDrops(const float point[3], int count) { (void)point, (void)count; }
void R_FxSpikeImpact(const float point[3], const float direction[3]) { (void)point, (void)direction; }
void R_FxGunshotSparks(const float point[3], const float direction[3]) { (void)point, (void)direction; }
void R_FxBeamImpact(const float point[3], const float direction[3]) { (void)point, (void)direction; }
void R_FxTintedFog(const float point[3], int red, int green, int blue, int top_alpha) {
    (void)point, (void)red, (void)green, (void)blue, (void)top_alpha;
}
void R_FxTextureHaze(const float point[3], int width) { (void)point, (void)width; }
void R_FxRailTrail(float start[3], const float end[3], float angles[3]) { (void)start, (void)end, (void)angles; }
void R_FxTrails(float start[3], const float end[3], float angles[3]) { (void)start, (void)end, (void)angles; }
void R_FxSlimeFume(const float point[3], int alpha) { (void)point, (void)alpha; }
void R_FxEmberPuff(const float point[3], int alpha) { (void)point, (void)alpha; }
void R_FxDebrisChip(const float point[3], const float velocity[3]) { (void)point, (void)velocity; }
void R_FxFlameSpark(const float point[3], int spread, int size) { (void)point, (void)spread, (void)size; }
void R_FxPaleSpark(const float point[3], int alpha) { (void)point, (void)alpha; }
void R_FxDarkSmokePuff(const float point[3], int unused) { (void)point, (void)unused; }
void R_FxZingArc(const float start[3], const float end[3]) { (void)start, (void)end; }
void R_FxWhiteStreak(const float start[3], const float end[3]) { (void)start, (void)end; }
void R_FxCustom(const float point[3], const float colour[3], const float velocity[3], int count,
                int texture, int bounce, int size, int life, int type) {
    (void)point, (void)colour, (void)velocity, (void)count, (void)texture, (void)bounce, (void)size,
        (void)life, (void)type;
}
void R_FxParticleBlast(const float point[3], const float velocity[3], int count,
                       const float colour[3], int scatter) {
    (void)point, (void)velocity, (void)count, (void)colour, (void)scatter;
}
void R_FxParticleBlastTimed(const float point[3], const float velocity[3], int count,
                            const float colour[3], int scatter, int life) {
    (void)point, (void)velocity, (void)count, (void)colour, (void)scatter, (void)life;
}
void R_FxSnowBox(const float mins[3], const float maxs[3], int32_t count) { (void)mins, (void)maxs, (void)count; }
void R_FxBoxSparkle(const float mins[3], const float maxs[3], int32_t count) { (void)mins, (void)maxs, (void)count; }
void R_FxBoxFireSmoke(const float mins[3], const float maxs[3], int32_t count) { (void)mins, (void)maxs, (void)count; }
void R_FxBoxSteam(const float mins[3], const float maxs[3], int32_t count) { (void)mins, (void)maxs, (void)count; }
void R_FxBoxDarkSmoke(const float mins[3], const float maxs[3], int32_t count) { (void)mins, (void)maxs, (void)count; }
void R_FxRainBox(const float mins[3], const float maxs[3], int32_t count) { (void)mins, (void)maxs, (void)count; }
void R_FxFireCluster(const float point[3], float scale) { (void)point, (void)scale; }
void R_FxFlameCluster(const float point[3], float scale) { (void)point, (void)scale; }
void R_FxRingBurst(const float point[3], float scale) { (void)point, (void)scale; }
HazeParticle* R_FxScaledSmoke(const float point[3], float scale) {
    (void)point, (void)scale;
    return nullptr;
}
void R_FxSurfaceFire(const float point[3], float scale) { (void)point, (void)scale; }
void R_FxRing(const float point[3], float size) { (void)point, (void)size; }
