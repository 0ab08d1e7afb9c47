// Drawing warm-up at the end of a map's load. A driver that builds its pixel programs for each
// combination of GL state the first time it draws with it (software rasterisers compile them)
// would otherwise do that work in the level's first frames, which then take several times as
// long as the rest. So the load runs the real renderer over the new level once without drawing:
// the state shadow (r_glstate.h) notes each batch's combination of state, and the combinations
// this context has not drawn yet are then drawn once each, unseen (r_startwarm.h). The views
// are the six faces of a cube from the middle of the world with every leaf visible, and each
// loaded model once in front of the first, through a viewport placed wholly outside the window;
// the lightmaps are uploaded on the way. Those scenes start no effect, sound, light or command
// (the effect hooks are stubbed, the random sequence is put back), and what they leave in the
// renderer's frame state is put back, so the first frame draws what it would have drawn
// without them.
#include <cstring>
#include <set>

#include "client/client.h"
#include "client/view.h"
#include "core/cvar.h"
#include "core/random.h"
#include "models/model.h"
#include "particles/services.h"
#include "platform/glfuncs.h"
#include "render/r_glstate.h"
#include "render/r_startwarm.h"
#include "render/r_warp.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"

namespace {

// A cvar's number held at `v` for the warm-up and put back after; the renderer reads these
// through .value only.
struct HeldValue {
    cvar& var;
    float saved;
    HeldValue(cvar& c, float v) : var(c), saved(c.value) { c.value = v; }
    ~HeldValue() { var.value = saved; }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
};

// Effect hooks that start nothing.
void NoPoint(const float*) {}
void NoTintedFog(const float*, int, int, int, int) {}
void NoScaled(const float*, float) {}
HazeParticle* NoParticle(const float*) { return nullptr; }
void NoWidth(const float*, int) {}
void NoBlast(const float*, const float*, int, const float*, int, int) {}
ClientEntity* NoEntity() { return nullptr; }
void NoFlare(const float*, int, int, int) {}
void NoLine(const float*, const float*) {}
constexpr SurfaceEffectHooks kNoEffects = {NoTintedFog, NoPoint, NoScaled,  NoPoint,    NoPoint,  NoPoint,
                                           NoPoint,     NoParticle, NoPoint, NoParticle, NoPoint,  NoWidth,
                                           NoBlast,     NoPoint,   NoPoint,  NoEntity,   NoFlare,  NoLine};

// The cube's six views: pitch and yaw.
constexpr float kViews[6][2] = {{0, 0}, {0, 90}, {0, 180}, {0, 270}, {-90, 0}, {90, 0}};

}  // namespace

void R_WarmUpDrawing() {
    Model* world = client_state.world_model;
    // Only a context's own table: a recording table keeps the calls it expects.
    if (!vid_gl_ready || !GL_FromContext() || !gl.PushMatrix || !world || !world->leaves ||
        r_world_entity.model != world || vid_screen_width < 1 || vid_screen_height < 1)
        return;

    // A one-unit view rectangle a screen to the left of and above the window: its viewport must
    // miss the whole window (the draw area, centred, plus its borders).
    const int vid_w = static_cast<int>(vid_screen_width), vid_h = static_cast<int>(vid_screen_height);
    const int rx = -vid_w, ry = -vid_h;
    int dx, dy, dw, dh, vp[4];
    VID_GetDrawArea(&dx, &dy, &dw, &dh);
    R_ViewportFromRect(rx, ry, 1, 1, vid_w, vid_h, dx, dy, dw, dh, vp);
    const bool outside = vp[0] + vp[2] <= 0 || vp[1] + vp[3] <= 0 || vp[0] >= 2 * dx + dw || vp[1] >= 2 * dy + dh;
    if (!outside || vp[2] < 1 || vp[3] < 1) return;

    // What a scene leaves behind and the next frame may read before it sets it.
    const RefDef saved_refdef = r_refdef;
    static ClientEntity* saved_list[MAX_VISIBLE_ENTITIES];
    const int saved_count = visible_count;
    std::memcpy(saved_list, visible_list, sizeof saved_list);
    ColorShift saved_shifts[4], saved_prev_shifts[4];
    std::memcpy(saved_shifts, client_state.color_shifts, sizeof saved_shifts);
    std::memcpy(saved_prev_shifts, client_state.prev_color_shifts, sizeof saved_prev_shifts);
    float saved_blend[4];
    std::memcpy(saved_blend, v_blend, sizeof saved_blend);
    Model* saved_weapon = client_state.weapon_entity.model;
    client_state.weapon_entity.model = nullptr;
    static DynamicLight saved_lights[MAX_DYNAMIC_LIGHTS];
    std::memcpy(saved_lights, dynamic_lights, sizeof saved_lights);
    const SurfaceEffectHooks saved_fx = r_surface_fx;
    r_surface_fx = kNoEffects;
    const uint32_t saved_random = Random_State();
    // Models start their effects only while the game has the keys.
    const int saved_keys = key_dest;
    key_dest = key_console;
    int saved_faces[6];
    std::memcpy(saved_faces, skybox_faces, sizeof saved_faces);
    const int saved_sky_index = sky_cycle_index;
    const double saved_sky_next = sky_cycle_next;
    auto restore = [&] {
        // Flares and particles a scene queued for later are dropped with it.
        R_ClearFlares();
        R_ParticlePoolClear();
        R_Particles2Clear();
        sky_cycle_next = saved_sky_next;
        sky_cycle_index = saved_sky_index;
        std::memcpy(skybox_faces, saved_faces, sizeof saved_faces);
        key_dest = saved_keys;
        Random_Seed(saved_random);
        r_surface_fx = saved_fx;
        std::memcpy(dynamic_lights, saved_lights, sizeof saved_lights);
        client_state.weapon_entity.model = saved_weapon;
        std::memcpy(v_blend, saved_blend, sizeof saved_blend);
        std::memcpy(client_state.prev_color_shifts, saved_prev_shifts, sizeof saved_prev_shifts);
        std::memcpy(client_state.color_shifts, saved_shifts, sizeof saved_shifts);
        std::memcpy(visible_list, saved_list, sizeof saved_list);
        visible_count = saved_count;
        r_refdef = saved_refdef;
    };
    // The scenes are not drawn: their state changes and texture uploads are made, and each
    // batch's state combination is noted.
    std::set<WarmDrawState> used;
    const GLStateNoting outer = GLState_BeginNoting(&used, false);
    try {
        // Every leaf drawn; nothing that queues commands, takes lights, adds flares, moves the
        // sun's brightness, blends fog zones or prints.
        HeldValue novis(r_novis, 1), timed(crono, 0), sun(gl_sun, 0), speeds(r_speeds, 0), zones(zone_enable, 0),
            focus(mod_focus, 0), laser(mod_lsig, 0), zing(r_autozing, 0);
        static ClientEntity models[MAX_CL_MODELS];
        float middle[3];
        for (int k = 0; k < 3; k++) middle[k] = (world->mins[k] + world->maxs[k]) / 2;
        for (int v = 0; v < 6; v++) {
            r_refdef.x = rx;
            r_refdef.y = ry;
            r_refdef.width = r_refdef.height = 1;
            r_refdef.hFov = r_refdef.vFov = 90;
            std::memcpy(r_refdef.eyeOrigin, middle, sizeof middle);
            r_refdef.eyeAngles[0] = kViews[v][0];
            r_refdef.eyeAngles[1] = kViews[v][1];
            r_refdef.eyeAngles[2] = 0;
            visible_count = 0;
            // Each loaded model of its own once, 64 units ahead of the first view.
            // (The table is cleared whole at each new map, so any entry set is this map's.)
            for (int i = 2; v == 0 && i < MAX_CL_MODELS; i++) {
                Model* m = client_state.model_table[i];
                if (!m || (m->type != kModAlias && m->type != kModSprite) || visible_count >= MAX_VISIBLE_ENTITIES)
                    continue;
                ClientEntity& e = models[i];
                e = {};
                e.model = m;
                e.alpha = e.scale = 1;
                std::memcpy(e.origin, middle, sizeof middle);
                e.origin[0] += 64;
                visible_list[visible_count++] = &e;
            }
            R_RenderView();
        }
    } catch (...) {
        GLState_EndNoting(outer);
        restore();  // a game error in a scene leaves the client as it found it
        throw;
    }
    GLState_EndNoting(outer);
    restore();
    // Only the combinations this context has not drawn yet are drawn, each once.
    R_DrawNewStates(used);
    // The next frame finds its view leaf anew, as after any reset.
    r_scene.eyeLeaf = nullptr;
    r_scene.lastEyeLeaf = nullptr;
}
