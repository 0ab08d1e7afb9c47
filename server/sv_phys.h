// Server physics: one tick moves every edict by its movement kind (projectiles,
// flying, stepping monsters, attachment, free flight, pushers and walkers), runs
// think functions whose time has come and touch functions on impacts, and
// advances the server clock. SV_Physics itself is declared in server/server.h.
// Needs: the collision world (server/world.h), the interpreter, the edicts, the
// server variables, the client's point contents, sounds and impact effects.
#pragma once

#include "server/hull.h"

// SV_TouchPair, SV_FlyMove and SV_Physics_monster are in the services header.

struct edict;

// Movement kinds (the edict field move_kind).
enum : int {
    MOVETYPE_NONE = 0,
    MOVETYPE_WALK = 3,
    MOVETYPE_STEP = 4,
    MOVETYPE_FLY = 5,
    MOVETYPE_TOSS = 6,
    MOVETYPE_PUSH = 7,
    MOVETYPE_NOCLIP = 8,
    MOVETYPE_FLYMISSILE = 9,
    MOVETYPE_BOUNCE = 10,
    MOVETYPE_BOUNCEMISSILE = 11,
    MOVETYPE_FOLLOW = 12,
    MOVETYPE_STEERPOINT = 13,
    MOVETYPE_STEEREDICT = 14,
    MOVETYPE_OFFSETFOLLOW = 15,
    MOVETYPE_CLINGWALK = 16,
    MOVETYPE_LAUNCH = 19,
};

// The edict flag bits (FL_*) are in the services header.

// Velocity check: NaN or infinite components become 0; the speed is capped at "sv_maxvelocity".
void SV_ClampVelocity(edict* ent);
// Runs the think function when due; 0 when the edict was freed by it, else 1.
int SV_ThinkIfDue(edict* ent);
// Blocked flags: 1 floor, 2 step or wall.
int SV_ClipVelocityToPlane(const float in[3], const float normal[3], float out[3], float overbounce);
void SV_ApplyGravity(edict* ent);
void SV_SteerToPoint(edict* ent);
void SV_SteerToEdict(edict* ent);
// Moves the edict along the vector as far as it can, relinks it and runs the impact.
TraceResult SV_MoveEdictByTrace(edict* ent, const float move[3]);

void SV_Physics_projectile(edict* ent);
void SV_Physics_attached(edict* ent);
void SV_Physics_offsetfollow(edict* ent);
void SV_Physics_ghost(edict* ent);
void SV_WaterTransitionSound(edict* ent);

// Pushers and walkers.
void SV_Physics_mover(edict* pusher);
void SV_PushLinear(edict* pusher, float movetime);
void SV_PushRotating(edict* pusher, float movetime);
void SV_UnstickRandom(edict* ent);
// Sets water_depth and water_kind; 1 when the edict is at least waist-deep in liquid.
int SV_UpdateWaterLevel(edict* ent);
void SV_SlideAlongWall(edict* ent, const TraceResult* trace);
int SV_NudgeFree(edict* ent, const float oldvel[3]);
void SV_GroundWalk(edict* ent);
void SV_SeekClingSurface(edict* ent);
// The per-client tick; `num` is the client number 1..maxclients.
void SV_Physics_client(edict* ent, int num);
