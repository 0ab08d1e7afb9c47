// Particle effects as the server, the builtins and the loaders start them.
// Minimal version: effects run in the local particle system, which does not exist
// yet, so every effect does nothing.
#pragma once

// Point effects, in the order of the particle builtins #121 to #172.
void R_FxSpikeSparks(const float point[3]);
void R_FxGunshotDust(const float point[3]);
void R_FxExplosionDebris(const float point[3]);
void R_FxZingSparks(const float point[3]);
void R_FxTarExplosion(const float point[3]);
void R_FxEmberBurst(const float point[3]);
void R_FxFireBurst(const float point[3]);
void R_FxImplosion(const float point[3]);
void R_FxFocusFlares(const float point[3]);
void R_FxFocusSparks(const float point[3]);
void R_FxFocusBurst(const float point[3]);
void R_FxSpikeSparks32(const float point[3]);
void R_FxWaterFog(const float point[3]);
void R_FxWhiteWisp(const float point[3]);
void R_FxLavaSmoke(const float point[3]);
void R_FxLightHaze(const float point[3]);
void R_FxImplosion32(const float point[3]);
void R_FxExplosionSmall(const float point[3]);
void R_FxDustCloud(const float point[3]);
void R_FxSpikeChunk(const float point[3]);
void R_FxExplosionSmall3(const float point[3]);
void R_FxColourBurst(const float point[3]);
void R_FxSmokeColumn(const float point[3]);
void R_FxSteamPlume(const float point[3]);
void R_FxBigSmoke(const float point[3]);
void R_FxLavaSplash(const float point[3]);
void R_FxTeleport(const float point[3]);
void R_FxBubblePuff(const float point[3]);
void R_FxFlameJet(const float point[3]);
void R_FxSkySnow(const float point[3]);
void R_FxSkyRain(const float point[3]);
void R_FxMeteor(const float point[3]);
void R_FxMeteorAt(const float point[3]);
void R_FxPinkSmoke(const float point[3]);
void R_FxFogPuff(const float point[3]);
void R_FxGreenSparkle(const float point[3]);
void R_FxBlueSparkle(const float point[3]);
void R_FxGreenSpark(const float point[3]);
void R_FxBlueSpark(const float point[3]);
void R_FxPaletteShower(const float point[3]);
void R_FxWaterBubble(const float point[3]);
void R_FxBloodBubble(const float point[3]);
void R_FxAlienExplosion(const float point[3]);
void R_FxImpactPuff(const float point[3]);
void R_FxCircleFlash(const float point[3]);
void R_Particles2BlueSparks(const float point[3]);
void R_Particles2DimBlueSparks(const float point[3]);
void R_Particles2PaleBlueSparks(const float point[3]);
void R_Particles2BigBlast(const float point[3]);
void R_Particles2GreyFlash(const float point[3]);
void R_Particles2Puff(const float point[3]);
void R_Particles2Fountain(const float point[3]);

// One line particle of a palette colour, shown for one frame.
void R_FxColourLine(const float start[3], const float end[3], float colour);
// One red line particle, shown for one frame.
void R_FxRedLine(const float start[3], const float end[3]);
// A burst of the palette colour at once on the local client.
void R_PaletteParticles(const float origin[3], const float direction[3], int colour, int count);
// Loads the particle and detail textures (GL texture numbers, 0 when missing).
void R_LoadParticleImages();
extern int r_particle_texture;
extern int r_detail_texture;
