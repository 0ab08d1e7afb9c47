// What the game logic, the server's physics and native objects and the model loaders use of the
// particle effects, and (second part) what the client and the renderer use of them. Every effect
// runs in the particle system of the calling process: nothing is drawn on a dedicated server.
#pragma once

#include <cstdint>

struct HazeParticle;

// ---- point effects: the particle builtins call one each, in this order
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
// Flame thrown at a point (the game logic's flame builtin).
void R_FxFlameJet(const float point[3]);
// From the sky: the last three return their record (null when the pool is exhausted).
void R_FxSkySnow(const float point[3]);
HazeParticle* R_FxSkyRain(const float point[3]);
HazeParticle* R_FxMeteor(const float point[3]);
HazeParticle* R_FxMeteorAt(const float point[3]);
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
// Also the server's impact effects and the landing of stepping monsters.
void R_FxImpactPuff(const float point[3]);
void R_FxCircleFlash(const float point[3]);
void R_Particles2BlueSparks(const float point[3]);
void R_Particles2DimBlueSparks(const float point[3]);
void R_Particles2PaleBlueSparks(const float point[3]);
void R_Particles2BigBlast(const float point[3]);
void R_Particles2GreyFlash(const float point[3]);
void R_Particles2Puff(const float point[3]);
void R_Particles2Fountain(const float point[3]);

// ---- lines shown for one frame
void R_FxRedLine(const float start[3], const float end[3]);
// Colour as red, green and blue 0-255 (clamped).
void R_FxColourLine(const float start[3], const float end[3], const float colour[3]);

// A burst of the palette colour: 128 makes the spark ball, 255 an explosion.
// A null direction is none: the records stand still.
void R_PaletteParticles(const float origin[3], const float direction[3], int colour, int count);

// Loads the particle and detail textures (GL texture numbers, 0 when missing).
void R_LoadParticleImages();
extern int r_particle_texture;
extern int r_detail_texture;

// Used by the neighbours on this side of the engine: client, render.

struct ClientEntity;
struct Model;

// Reads the particle message of the current server message (all of it, pool or not).
void R_ReadParticleMessage();

// ---- explosions, impacts and mists
void R_FxExplosion2(const float point[3], int first_colour, int colours);
void R_FxExplosionFlash(const float point[3]);
void R_FxSpikeImpact(const float point[3], const float direction[3]);
void R_FxGunshotSparks(const float point[3], const float direction[3]);
void R_FxBeamImpact(const float point[3], const float direction[3]);
// Colour 0-255 per channel; the alpha is drawn between 10 and top_alpha.
void R_FxTintedFog(const float point[3], int red, int green, int blue, int top_alpha);
void R_FxTextureHaze(const float point[3], int width);

// ---- paths: start and angles are advanced in place
void R_FxRailTrail(float start[3], const float end[3], float angles[3]);
void R_FxTrails(float start[3], const float end[3], float angles[3]);

// ---- the think's sub-emitters
void R_FxSlimeFume(const float point[3], int alpha);
void R_FxFlameSpark(const float point[3], int spread, int size);
void R_FxDarkSmokePuff(const float point[3], int unused);

// ---- per-frame trails and flames of an entity. The timed ones share the entity's trail_time
// (at most one timed record a frame); ring, smoke and grenade trails also need trail_strength.
// Parameters named unused are kept for the callers' shape; lowered 1 starts the flame 2 units
// below the origin, and bigger when the entity's frame is not 0.
void R_FxBubbleBurst(ClientEntity* e);
void R_FxFlySwarm(ClientEntity* e);  // a 60-second cycle kept in trail_time
void R_FxBrightField(ClientEntity* e);
void R_FxSmokeField(ClientEntity* e);
void R_FxBubbleTrail(ClientEntity* e, int unused);  // null: nothing
// Moves from (the entity's prev_origin2) in place, one record per third of a second of frame.
void R_FxGrenadeTrail(float from[3], const float to[3], ClientEntity* e);
void R_FxEntitySmoke(ClientEntity* e);
void R_FxEntitySmokeSmall(ClientEntity* e);
void R_FxEntitySmokeDense(ClientEntity* e);
void R_FxRingTrail(const float point[3], const float unused[3], ClientEntity* e);
void R_FxSmokeTrail(const float point[3], const float unused[3], ClientEntity* e, int variant);
void R_FxBloodTrail(const float point[3], const float unused[3], ClientEntity* e);
void R_FxPaletteTrail(const float from[3], const float to[3], ClientEntity* e, uint8_t colour);
void R_FxPaletteSparkTrail(const float from[3], const float to[3], ClientEntity* e, uint8_t colour);  // null: nothing
void R_FxBoltTrail(const float point[3], const float unused[3], ClientEntity* e);
void R_FxFireTrail(ClientEntity* e, int unused);
void R_FxEmberTrail(ClientEntity* e, int lowered);
void R_FxFlameTrail(ClientEntity* e, int lowered);
void R_FxBlueFire(ClientEntity* e, int lowered);
void R_FxTorchFlame(ClientEntity* e, int unused);
void R_FxSmallFlame(ClientEntity* e, int unused);
void R_FxBlueFlame(ClientEntity* e, int unused);
void R_FxFadingFlame(ClientEntity* e, int unused);
void R_FxFlame(ClientEntity* e, int unused);
void R_FxWhiteFlame(ClientEntity* e, int unused);

// ---- lines, streaks and arcs (shown for one frame or a tenth of a second)
void R_FxZingArc(const float start[3], const float end[3]);
void R_FxWhiteStreak(const float start[3], const float end[3]);

// ---- caller-described bursts; colours are 0-255 per channel (clamped)
void R_FxCustom(const float point[3], const float colour[3], const float velocity[3], int count,
                int texture, int bounce, int size, int life, int type);
void R_FxParticleBlast(const float point[3], const float velocity[3], int count,
                       const float colour[3], int scatter);
void R_FxParticleBlastTimed(const float point[3], const float velocity[3], int count,
                            const float colour[3], int scatter, int life);

// ---- weather in a box (top of the box, count records)
void R_FxSnowBox(const float mins[3], const float maxs[3], int32_t count);
void R_FxBoxSparkle(const float mins[3], const float maxs[3], int32_t count);
void R_FxBoxFireSmoke(const float mins[3], const float maxs[3], int32_t count);
void R_FxBoxSteam(const float mins[3], const float maxs[3], int32_t count);
void R_FxBoxDarkSmoke(const float mins[3], const float maxs[3], int32_t count);
void R_FxRainBox(const float mins[3], const float maxs[3], int32_t count);

// ---- static effects of a map, s the emitter's scale
void R_FxFireCluster(const float point[3], float scale);
void R_FxFlameCluster(const float point[3], float scale);
void R_FxRingBurst(const float point[3], float scale);
HazeParticle* R_FxScaledSmoke(const float point[3], float scale);
void R_FxSurfaceFire(const float point[3], float scale);
void R_FxRing(const float point[3], float size);

// A texture number of a particle texture kind (1: the fire mix), as the spawners pick them.
int R_PickParticleTexture(int32_t kind);

// ---- the two particle systems: start-up, new map, the per-scene think and drawing
void R_Particles2Init();   // before R_ParticlePoolInit
void R_Particles2RegisterNames();  // its three variables, with the renderer's names
void R_ParticlePoolInit(); // also loads the particle textures and render resources
void R_Particles2Clear();
void R_ParticlePoolClear();
void R_ThinkParticles();       // once per client time; not in a mirror scene
void R_DrawHazeParticles();    // while gl_particles is non-zero
void R_Particles2Frame();      // moves and draws system 2 (nothing while gl_particles is 0)
void R_PointFile_f();          // "pointfile"
// Streaks and trails of system 2 for the entity effects and the model passes.
void R_Particles2EmitPreset(const float point[3], int32_t count, float speed, float life, int32_t kind);
void R_Particles2Explosion(const float point[3]);
void R_Particles2WhiteDebris(const float point[3]);
void R_Particles2TrailStyle(const float p1[3], const float p2[3], int32_t style);
// A streak of the second system from p1 to p2 (colour 0-255 per channel).
void R_Particles2Streak(const float p1[3], const float p2[3], float life, float size, const float colour[3]);
// |ax - bx| + |ay - by| + |az - bz|, truncated.
int Vec_ManhattanDistance(const float a[3], const float b[3]);
// Render resources loaded with the particle textures (0 or null when missing).
extern int r_geodetail_texture;
extern int r_cloud_texture;
extern Model* r_grass_model;
