// Entity interpolation and relink: once a frame, after the server's messages
// are parsed, picks the point between the two latest message times, moves
// every network entity there (angles the short way round), gives it its own
// dynamic light and refills the visible-entity list the renderer draws. Also
// owns taking dynamic-light slots and fading them.
// Needs: the client records (client/client.h), the host's local-server and
// timedemo state, the chase camera's variable, the renderer's efrag unlinking.
#include <cmath>
#include <cstring>

#include "client/cl_trace.h"
#include "client/client.h"
#include "core/cvar.h"
#include "models/model.h"
#include "particles/services.h"
#include "render/services.h"
#include "server/services.h"

// The frame step effect emitters use; recomputed whenever the clock is set outright.
static void CL_SetFrameStep() { client_state.effect_step = client_state.client_time - client_state.previous_time; }

float CL_InterpolationFraction() {
    ClientState& cl = client_state;
    float f = static_cast<float>(cl.server_times[0] - cl.server_times[1]);
    // A local server always has the newest state; nothing to smooth over.
    if (f == 0 || cl_nolerp.value != 0 || client_static.timing_demo || sv.active) {
        cl.client_time = cl.server_times[0];
        CL_SetFrameStep();
        return 1;
    }
    // A dropped message or a demo start: never interpolate over more than 0.1 s.
    if (f > 0.1f) {
        cl.server_times[1] = cl.server_times[0] - 0.1;
        f = 0.1f;
    }
    float frac = static_cast<float>((cl.client_time - cl.server_times[1]) / f);
    if (frac < 0) {
        if (frac < -0.01f) {
            cl.client_time = cl.server_times[1];
            CL_SetFrameStep();
        }
        return 0;
    }
    if (frac > 1) {
        if (frac > 1.01f) {
            cl.client_time = cl.server_times[0];
            CL_SetFrameStep();
        }
        return 1;
    }
    return frac;
}

// The angle step from `from` to `to` through the shorter side of the circle.
static float ShortAngleDelta(float from, float to) {
    float d = to - from;
    if (d > 180) d -= 360;
    else if (d < -180) d += 360;
    return d;
}

bool CL_AddVisibleEntity(ClientEntity* ent) {
    if (visible_count >= MAX_VISIBLE_ENTITIES) return false;
    visible_list[visible_count++] = ent;
    return true;
}

static void ClearSmoothing(ClientEntity* ent) {
    ent->smooth_origin_time = 0;
    ent->smooth_angles_time = 0;
    ent->shade_override[0] = ent->shade_override[1] = ent->shade_override[2] = 0;
}

void CL_RebuildVisibleEntities() {
    ClientState& cl = client_state;
    float frac = CL_InterpolationFraction();
    visible_count = 0;

    for (int i = 0; i < 3; i++)
        cl.smoothed_velocity[i] = cl.net_velocity[1][i] + frac * (cl.net_velocity[0][i] - cl.net_velocity[1][i]);

    if (client_static.playing_demo) {
        for (int i = 0; i < 3; i++) {
            float d = ShortAngleDelta(cl.demo_view_angles[1][i], cl.demo_view_angles[0][i]);
            cl.view_angles[i] = cl.demo_view_angles[1][i] + frac * d;
        }
    }

    cvar* chase_active = Cvar_Lookup("chase_active");
    bool chasing = chase_active && chase_active->value != 0;
    int count = cl.entity_count < MAX_CL_ENTITIES ? cl.entity_count : MAX_CL_ENTITIES;
    for (int n = 1; n < count; n++) {
        ClientEntity* ent = &net_entities[n];
        if (!ent->model) {
            if (ent->snap_next) R_RemoveEntityEfrags(ent);
            continue;
        }
        if (ent->update_time != cl.server_times[0]) {
            ent->model = nullptr;
            ClearSmoothing(ent);
            continue;
        }

        // The laser bolt leaves a zing between its last two places; a long jump is a respawn.
        if (ent->model->effectkind == 19 && Vec_ManhattanDistance(ent->origin, ent->prev_origin) < 100)
            R_FxZingArc(ent->origin, ent->prev_origin);
        memcpy(ent->prev_origin2, ent->prev_origin, sizeof ent->prev_origin2);
        memcpy(ent->prev_origin, ent->origin, sizeof ent->prev_origin);

        if (ent->snap_next) {
            memcpy(ent->origin, ent->net_origins[0], sizeof ent->origin);
            memcpy(ent->angles, ent->net_angles[0], sizeof ent->angles);
        } else {
            float factor = frac;
            float delta[3];
            for (int i = 0; i < 3; i++) {
                delta[i] = ent->net_origins[0][i] - ent->net_origins[1][i];
                if (delta[i] > 100 || delta[i] < -100) factor = 1;  // a teleport
            }
            if (factor >= 1) ClearSmoothing(ent);
            for (int i = 0; i < 3; i++) {
                ent->origin[i] = ent->net_origins[1][i] + factor * delta[i];
                float d = ShortAngleDelta(ent->net_angles[1][i], ent->net_angles[0][i]);
                ent->angles[i] = ent->net_angles[1][i] + factor * d;
            }
        }

        CL_EntityEffects(ent->effects, 0, ent->native_effect, ent->model->flags, ent, n);

        if (ent->glow_size != 0) {
            DynamicLight* dl = CL_TakeDynamicLight(n);
            memcpy(dl->origin, ent->origin, sizeof dl->origin);
            dl->radius = ent->glow_size;
            dl->expire_time = static_cast<float>(cl.client_time + 0.01);
            memcpy(dl->color, ent->glow_color, sizeof dl->color);
        }
        ent->snap_next = 0;

        if (n == cl.view_entity_number && !chasing) continue;
        if (ent->native_effect == 20) continue;
        CL_AddVisibleEntity(ent);
    }
    CL_ListBrushEntities();
}

DynamicLight* CL_TakeDynamicLight(int key) {
    DynamicLight* chosen = nullptr;
    if (key != 0) {
        for (DynamicLight& dl : dynamic_lights)
            if (dl.owner_key == key) {
                chosen = &dl;
                break;
            }
    }
    if (!chosen) {
        for (DynamicLight& dl : dynamic_lights)
            if (dl.radius == 0 || dl.expire_time < client_state.client_time) {
                chosen = &dl;
                break;
            }
    }
    if (!chosen) chosen = &dynamic_lights[0];
    memset(chosen, 0, sizeof *chosen);
    chosen->owner_key = key;
    chosen->color[0] = chosen->color[1] = chosen->color[2] = 1;
    return chosen;
}

void CL_FadeDynamicLights() {
    float step = static_cast<float>(client_state.client_time - client_state.previous_time);
    for (DynamicLight& dl : dynamic_lights) {
        if (dl.radius == 0 || dl.expire_time < client_state.client_time) continue;
        dl.radius -= step * dl.fade_rate;
        if (dl.radius < 0) dl.radius = 0;
    }
}
