// Chase camera: after the view has placed the eye, "chase_active" moves it to a
// camera behind the player (1), to a camera at a fixed world direction with a set
// pitch (2), or to the nearest camera spot the map placed that can see the eye
// (any other non-zero value). A camera never ends up inside a wall: its line from
// the eye is traced and it stops where the line is blocked. Also the world-only
// line trace shared with the renderer, sound and monster routing.
// Needs: the client traces (client/cl_trace.h), the hull trace (server/services.h),
// the server's and the client's world, the variables and commands, RefDef.
#include "client/chase.h"

#include <cmath>
#include <cstring>

#include "client/cl_trace.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "render/services.h"
#include "server/services.h"

CameraSpot chase_spots[MAX_CAMERA_SPOTS];

namespace {

cvar chase_back = {"chase_back", "100"};
cvar chase_up = {"chase_up", "16"};
cvar chase_right = {"chase_right", "0"};
cvar chase_active = {"chase_active", "0"};
cvar firstperson = {"firstperson", "0"};
cvar chase_angle = {"chase_angle", "70"};
cvar r_dustspeed = {"r_dustspeed", "1"};

// Where the camera wants to be this frame, before its line from the eye is traced.
float chase_point[3];

}  // namespace

void Chase_Startup() {
    Cvar_RegisterVariable(&chase_back);
    Cvar_RegisterVariable(&chase_up);
    Cvar_RegisterVariable(&chase_right);
    Cvar_RegisterVariable(&chase_active);
    Cvar_RegisterVariable(&firstperson);
    Cvar_RegisterVariable(&chase_angle);
    Cmd_AddCommand("toggleviewmode", Chase_ToggleViewMode_f);
    Cvar_RegisterVariable(&r_dustspeed);
}

// Brush entities are ignored: this answers "can the map's walls see through here".
float Chase_TraceSegment(const float start[3], const float end[3], float impact[3], float normal[3]) {
    Model* world = sv.active && sv.worldmodel ? sv.worldmodel : client_state.world_model;
    TraceResult trace;
    SV_BeginTrace(&trace, end);
    trace.allsolid = 0;
    if (world && world->type == kModBrush && world->hulls[0].clipnodes) {
        const Hull* hull = &world->hulls[0];
        SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start, end, &trace);
    }
    if (impact) memcpy(impact, trace.endpos, sizeof trace.endpos);
    if (normal) memcpy(normal, trace.plane_normal, sizeof trace.plane_normal);
    return trace.fraction;
}

float Chase_TraceLine(const float start[3], const float end[3], float impact[3], float normal[3]) {
    return CL_TraceLine(start, end, impact, normal, true);
}

// ---------------------------------------------------------------- camera spots

int Chase_AddSpot(const float origin[3], const float angles[3]) {
    for (int i = 1; i < MAX_CAMERA_SPOTS; i++) {
        CameraSpot* s = &chase_spots[i];
        if (s->used) continue;
        memcpy(s->origin, origin, sizeof s->origin);
        memcpy(s->angles, angles, sizeof s->angles);
        s->used = 1;
        return i;
    }
    return 0;
}

void Chase_ClearSpots() { memset(chase_spots, 0, sizeof chase_spots); }

void Chase_ResetForMap() {
    Chase_ClearSpots();
    CL_ClearBrushEntities();
}

int Chase_NearestSpot(const float point[3]) {
    float best = 9999999;
    int chosen = 0;
    for (int i = 0; i < MAX_CAMERA_SPOTS; i++) {
        const CameraSpot* s = &chase_spots[i];
        if (!s->used) continue;
        float d[3];
        Vec_Subtract(point, s->origin, d);
        float dist = Vec_Length(d);
        if (dist < best && Chase_TraceSegment(point, s->origin, nullptr, nullptr) == 1.0f) {
            chosen = i;
            best = std::trunc(dist);
        }
    }
    return chosen;
}

int Chase_ChooseSpot(const float point[3], float out[3]) {
    int spot = Chase_NearestSpot(point);
    if (spot) memcpy(out, chase_spots[spot].origin, sizeof chase_spots[spot].origin);
    else memcpy(out, point, 3 * sizeof(float));
    return spot;
}

// ---------------------------------------------------------------- the camera

void Chase_PlaceCamera() {
    const float v = chase_active.value;
    if (v == 0) return;
    const bool behind = v == 1, fixed = v == 2;
    float* eye = r_refdef.eyeOrigin;
    float* view = r_refdef.eyeAngles;
    float o[3];
    Vec_Copy(eye, o);

    float forward[3], right[3], up[3];
    int spot = 0;
    if (behind) {
        Vec_AnglesToAxes(client_state.view_angles, forward, right, up);
    } else if (fixed) {
        static const float kFixed[3] = {0, 0, -1};
        Vec_AnglesToAxes(kFixed, forward, right, up);
    } else {
        spot = Chase_NearestSpot(o);
        if (spot) {
            Vec_Copy(chase_spots[spot].origin, eye);
            Vec_AnglesToAxes(chase_spots[spot].angles, forward, right, up);
        } else {
            Vec_AnglesToAxes(client_state.view_angles, forward, right, up);
        }
    }

    for (int i = 0; i < 2; i++) chase_point[i] = eye[i] - forward[i] * chase_back.value - right[i] * chase_right.value;
    chase_point[2] = eye[2] + chase_up.value;

    if (fixed) {
        view[0] = chase_angle.value;
    } else if (spot) {
        // Look from the spot at the eye.
        float dir[3];
        Vec_Subtract(o, eye, dir);
        Vec_ToAngles(dir, view);
        view[0] = -view[0];
        return;  // the view stays at the spot
    } else {
        // Tilt so that the camera looks at what the player's eye line meets.
        float far[3], stop[3], s[3];
        Vec_MA(eye, 4096, forward, far);
        Chase_TraceSegment(eye, far, stop, nullptr);
        Vec_Subtract(stop, eye, s);
        float dist = Vec_Dot(s, forward);
        if (dist < 1) dist = 1;
        view[0] = static_cast<float>(-std::atan(s[2] / dist) * 180 / M_PI);
    }

    float stop[3];
    Chase_TraceSegment(eye, chase_point, stop, nullptr);
    if (stop[0] != 0 || stop[1] != 0 || stop[2] != 0) Vec_Copy(stop, chase_point);
    Vec_Copy(chase_point, eye);
}

// Normal view -> first-person body view -> chase view -> normal view.
void Chase_ToggleViewMode_f() {
    if (firstperson.value != 0) {
        Cvar_Set("firstperson", "0");
        Cvar_Set("scr_ofsx", "0");
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "1");
    } else if (chase_active.value != 0) {
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "0");
    } else {
        Cvar_Set("firstperson", "1");
        Cvar_Set("scr_ofsx", "9");
        Cvar_Set("r_drawviewmodel", "0");
    }
}

void Chase_GLInitHook() {}

void Chase_ParticleFrameHook() {}
