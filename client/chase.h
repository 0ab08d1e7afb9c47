// Chase camera and the world line traces: the camera behind the player, the
// camera at a fixed world direction, fixed camera spots placed by the map, the
// "toggleviewmode" command, and the line traces that the camera, renderer,
// sound and the server's monster routing share.
// Needs: the client traces (client/cl_trace.h), the hull trace (server/hull.h),
// the server's and the client's world model, the renderer's RefDef.
#pragma once

#include "client/services.h"

constexpr int MAX_CAMERA_SPOTS = 100;  // slot 0 is never used

struct CameraSpot {
    float origin[3];
    float angles[3];
    int used;
};
extern CameraSpot chase_spots[MAX_CAMERA_SPOTS];

// The segment against the client's world and its brush entities (CL_TraceLine).
float Chase_TraceLine(const float start[3], const float end[3], float impact[3], float normal[3]);

// Stores a camera spot in the first free slot 1-99; returns the slot, or 0 when full.
int Chase_AddSpot(const float origin[3], const float angles[3]);
// Marks every slot free.
void Chase_ClearSpots();
// A new map: the spots of the last map and the brush-entity list go.
void Chase_ResetForMap();
// The nearest used spot with a clear line from the point, or 0.
int Chase_NearestSpot(const float point[3]);
// That spot with its origin written to `out`, or 0 with the point copied to `out`.
int Chase_ChooseSpot(const float point[3], float out[3]);

// Moves the view (r_refdef's eye origin and angles) to the camera of "chase_active".
void Chase_PlaceCamera();
void Chase_ToggleViewMode_f();

// Hooks at the end of the GL state set-up and at the start of each particle update.
void Chase_GLInitHook();
void Chase_ParticleFrameHook();
