// Particle effects. Minimal version: no particle system yet; every effect is a
// no-op, and the particle textures read as missing (0).
#include "particles/particles.h"

int r_particle_texture;
int r_detail_texture;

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
void R_FxSkyRain(const float point[3]) { (void)point; }
void R_FxMeteor(const float point[3]) { (void)point; }
void R_FxMeteorAt(const float point[3]) { (void)point; }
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
void R_Particles2BlueSparks(const float point[3]) { (void)point; }
void R_Particles2DimBlueSparks(const float point[3]) { (void)point; }
void R_Particles2PaleBlueSparks(const float point[3]) { (void)point; }
void R_Particles2BigBlast(const float point[3]) { (void)point; }
void R_Particles2GreyFlash(const float point[3]) { (void)point; }
void R_Particles2Puff(const float point[3]) { (void)point; }
void R_Particles2Fountain(const float point[3]) { (void)point; }

void R_FxColourLine(const float start[3], const float end[3], float colour) {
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
void R_LoadParticleImages() {}
