// Render frame: one complete 3D scene for one view. Sets up the view axes, frustum, viewport and
// projection from the view definition, marks lights and visible leaves, draws the world, the
// entities sorted far to near around the liquid surfaces, the mirror pass, the weapon model and
// the full-screen colour blends, and keeps the fog, the timed command and the zone fog blending.
// Needs the GL table, the client state and entities, the view code (client/view.h), world
// surfaces (r_surf.cpp), lights (r_light.cpp), models (r_alias.cpp) and the hull trace.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/chase.h"
#include "client/client.h"
#include "client/hud.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/system.h"
#include "host/services.h"
#include "models/model.h"
#include "particles/services.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/terrain.h"
#include "render/vid.h"
#include "server/hull.h"
#include "sound/sound.h"

// R_RenderView runs the frame: R_DrawScene draws the view held in r_refdef, DrawMirrors repeats it
// from a reflected eye for each mirror surface, and the weapon and colour blends go on last.
// r_scene carries what the passes share: the scene counter, view axes, frustum, depth range and
// pass flags. Within a scene BeginScene comes first, because lights and listed entities are
// stamped with its counter and the frustum is built from its axes. PrepareVisibleEntities must
// follow the world walk and precede DrawSortedEntities, which relies on the drawn flags it clears.
RefDef r_refdef;
SceneState r_scene = {};
ClientEntity r_world_entity;

namespace {

// Tests a table entry as well as the flag, so the renderer does not call through an empty table.
bool GLReady() { return vid_gl_ready && gl.PushMatrix; }

// Looks the cvar up by name at each call; a name that is not registered gives the fallback.
float CvarOr(const char* name, float fallback) {
    cvar* v = Cvar_Lookup(name);
    return v ? v->value : fallback;
}

void ApplyDepthRange() { gl.DepthRange(r_scene.depthNear, r_scene.depthFar); }

// Sets one bit for each negative component: (-1, 0, -2) gives 1 + 4 = 5. BoxOnPlaneSideParts takes
// these bits along with the plane.
uint8_t SignBits(const float n[3]) {
    uint8_t bits = 0;
    for (int k = 0; k < 3; k++)
        if (n[k] < 0) bits = static_cast<uint8_t>(bits | (1 << k));
    return bits;
}

// Moves the fog cvars one step towards the zone's values. It runs once for each R_DrawScene,
// mirror scenes included, so zone_speed counts per scene drawn, not per second.
void BlendZoneFog() {
    float s = zone_speed.value;
    int bits = 0;
    float v[5] = {gl_fogred.value, gl_foggreen.value, gl_fogblue.value, gl_fogstart.value, gl_fogend.value};
    const float target[5] = {zone_fogred.value, zone_foggreen.value, zone_fogblue.value, zone_start.value,
                             zone_end.value};
    for (int i = 0; i < 5; i++) {
        // Colours move at a hundredth of the speed used for the distances: a speed of 2 moves a
        // colour by 0.02 and a distance by 2.
        float step = i < 3 ? s * 0.01f : s;
        v[i] += v[i] < target[i] ? step : -step;
        // The snap range is wider than a step, so a value lands on its target instead of swinging
        // around it: at speed 2 a colour snaps within 0.1 and a distance within 4.
        float snap = i < 3 ? s * 0.05f : s * 2;
        if (std::fabs(v[i] - target[i]) <= snap) {
            v[i] = target[i];
            bits |= 1 << i;
        }
    }
    Cvar_SetNumber("gl_fogend", v[4]);
    Cvar_SetNumber("gl_fogstart", v[3]);
    Cvar_SetNumber("gl_fogred", v[0]);
    Cvar_SetNumber("gl_foggreen", v[1]);
    Cvar_SetNumber("gl_fogblue", v[2]);
    if (bits) zone_enable.value = 0;
}

void SetContentsFog(int contents) {
    // In air or solid the linear fog set at the end of the previous R_DrawScene stays on, unless
    // gl_fogenable is 0, when any liquid fog left over is turned off.
    if (contents == kContentsEmpty || contents == kContentsSolid) {
        if (gl_fogenable.value == 0) gl.Disable(GL_FOG);
        return;
    }
    // This colour stands for water and for other contents not named below; lava and slime replace
    // its first three parts.
    float c[4] = {0.439f, 0.284f, 0.0088f, 0.5f};
    if (contents == kContentsLava) {
        c[0] = 1.0f, c[1] = 0.314f, c[2] = 0.0f;
    } else if (contents == kContentsSlime) {
        c[0] = 0.039f, c[1] = 0.738f, c[2] = 0.333f;
    }
    gl.Enable(GL_FOG);
    gl.Fogi(GL_FOG_MODE, GL_EXP);
    gl.Fogf(GL_FOG_DENSITY, 0.0009f);
    gl.Fogfv(GL_FOG_COLOR, c);
}

void BeginScene() {
    R_UpdateLightStyles();
    // Must move on before lights are marked or entities listed, since both compare their stamps
    // with it.
    r_scene.sceneCount++;
    std::memcpy(r_scene.sceneOrigin, r_refdef.eyeOrigin, sizeof r_scene.sceneOrigin);
    Vec_AnglesToAxes(r_refdef.eyeAngles, r_scene.forward, r_scene.right, r_scene.up);
    std::memcpy(r_view_axes.origin, r_scene.sceneOrigin, sizeof r_view_axes.origin);
    std::memcpy(r_view_axes.forward, r_scene.forward, sizeof r_view_axes.forward);
    std::memcpy(r_view_axes.right, r_scene.right, sizeof r_view_axes.right);
    std::memcpy(r_view_axes.up, r_scene.up, sizeof r_view_axes.up);
    // Kept before the lookup below overwrites it.
    r_scene.lastEyeLeaf = r_scene.eyeLeaf;
    r_scene.eyeLeaf = Mod_PointInLeaf(r_scene.sceneOrigin, r_world_entity.model);
    // With no leaf found, the eye counts as being in empty space.
    int contents = r_scene.eyeLeaf ? r_scene.eyeLeaf->contents : kContentsEmpty;
    View_ContentsTint(contents);
    SetContentsFog(contents);
    View_BlendShifts();
    r_scene.wpolyCount = r_scene.epolyCount = 0;
}

void ViewForward(float forward[3]) {
    // Takes the client's own angles, not those in r_refdef, so the aim stays the player's even in
    // a mirror scene, where r_refdef is reflected.
    Vec_AnglesToAxes(client_state.view_angles, forward, nullptr, nullptr);
}

// The laser sight: a flare where it points (drawn through walls) and, for mod_lsig 1, its line.
void DrawLaserSight() {
    float f[3], start[3], end[3];
    ViewForward(f);
    for (int k = 0; k < 3; k++) {
        end[k] = r_refdef.eyeOrigin[k] + 4096 * f[k];
        // The line starts 16 units ahead and, below, 8 units lower than the eye. A line running
        // straight out from the eye would be seen end on, as a single point.
        start[k] = r_refdef.eyeOrigin[k] + 16 * f[k];
    }
    start[2] -= 8;
    R_AddFlare(end, 80, 2, 155, 250, 100, 100);
    if (mod_lsig.value != 1) return;
    gl.Disable(GL_TEXTURE_2D);
    gl.Color3f(0.7f, 0, 0);
    gl.Begin(GL_LINES);
    gl.Vertex3f(start[0], start[1], start[2]);
    gl.Vertex3f(end[0], end[1], end[2]);
    gl.End();
    // White and texturing are put back for the textured draws that follow.
    gl.Color3f(1, 1, 1);
    gl.Enable(GL_TEXTURE_2D);
}

void DrawFocusLights() {
    float f[3], end[3], hit[3], normal[3];
    ViewForward(f);
    for (int k = 0; k < 3; k++) end[k] = r_refdef.eyeOrigin[k] + 4096 * f[k];
    float frac = Chase_TraceSegment(r_refdef.eyeOrigin, end, hit, normal);
    DynamicLight* l = CL_TakeDynamicLight(4000);
    // Pulled back 5 units along the view, so the light stands in front of the surface it shines
    // on.
    for (int k = 0; k < 3; k++) l->origin[k] = hit[k] - 5 * f[k];
    // frac is the share of the 4096 units that is clear: a wall at 1024 gives a radius of 200, and
    // a clear line gives 500.
    l->radius = 100 + 400 * frac;
    // The light lasts a tenth of a second, so it is renewed while the mode is on and goes out soon
    // after. R_MarkDynamicLights has already run for this scene, so the world can show it from the
    // next one.
    l->expire_time = static_cast<float>(client_state.time + 0.1);
    l->fade_rate = 200;
    // A mod_focus of 4 adds three more lights, with radii 124, 128 and 132.
    for (int i = 1; i < mod_focus.value; i++) {
        DynamicLight* d = CL_TakeDynamicLight(421621 + i);
        for (int k = 0; k < 3; k++) d->origin[k] = r_refdef.eyeOrigin[k] + 32 * i * f[k] + 32;
        d->radius = 120 + 4.0f * i;
        d->expire_time = static_cast<float>(client_state.time + 0.1);
        d->fade_rate = 100;
    }
}

// The sun counts as seen when the line to it ends in the sky.
bool SunPointIsSky(const float sun[3]) {
    Model* world = client_state.world_model;
    if (!world || !world->hulls[0].clipnodes) return false;
    TraceResult tr = {};
    // Starts as an unblocked trace that ends at the sun.
    tr.fraction = 1;
    std::memcpy(tr.endpos, sun, sizeof tr.endpos);
    SV_RecursiveHullCheck(&world->hulls[0], world->hulls[0].firstclipnode, 0, 1, r_refdef.eyeOrigin, sun, &tr);
    // A blocked trace ends at the surface it met, so the contents are read 3 units higher to find
    // what lies past it.
    float above[3] = {tr.endpos[0], tr.endpos[1], tr.endpos[2] + 3};
    return CL_ContentsAtPoint(above) == kContentsSky;
}

// Sun flares, in single play only.
void DrawSun() {
    int mode = gl_sun.value == 1 ? 1 : gl_sun.value == 2 ? 2 : 0;
    if (!mode || client_static.state != ca_connected || client_static.demoplayback || coop.value != 0 ||
        deathmatch.value != 0)
        return;
    float sun[3];
    for (int k = 0; k < 3; k++) sun[k] = r_scene.sceneOrigin[k] + r_scene.sunOffset[k];
    bool seen;
    if (mode == 1) {
        seen = SunPointIsSky(sun);
    } else {
        float hit[3], normal[3];
        // Only a trace that covers the full distance counts, so even a hit at 0.99 hides the sun.
        seen = Chase_TraceSegment(r_refdef.eyeOrigin, sun, hit, normal) == 1.0f;
    }
    if (seen) {
        R_AddWhiteFlare(sun, 1800, 2, 40);
        R_AddWhiteFlare(sun, 400, 2, 80);
        R_AddWhiteFlare(sun, 2000, 2, 10);
    }
    if (mode != 2) return;
    if (seen) {
        R_AddWhiteFlare(sun, 100, 2, 90);
        // dbrightness is added to the blend alpha in DrawBrightnessQuads, where a lower alpha
        // gives a brighter picture. So with the sun in sight the picture brightens by small steps
        // down to about -0.2, some 200 scenes from 0, and it returns at the same rate once the sun
        // is hidden.
        if (scr_dbrightness.value > -0.2f) Cvar_SetNumber("dbrightness", scr_dbrightness.value - 0.001f);
    } else if (scr_dbrightness.value < 0) {
        Cvar_SetNumber("dbrightness", scr_dbrightness.value + 0.001f);
    }
}

// A flat cloud layer fixed in world space, centred on the world origin.
void R_DrawCloudLayer() {
    if (!r_cloud_texture) {
        Con_Write("no cloud tex\n");
        return;
    }
    bool fog = gl_fogenable.value != 0;
    // Fog would tint a layer this wide by its distance, so it is off for the layer and put back at
    // the end.
    if (fog) gl.Disable(GL_FOG);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_REPLACE));
    // The layer blends over what is drawn already but leaves no depth, so it cannot hide entities
    // drawn after it.
    gl.DepthMask(0);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 1, 1, 1);
    GL_BindTexture(r_cloud_texture);
    gl.PushMatrix();
    // The quad runs from -1 to 1, so r_cloudscale is half its width in world units. Height is
    // scaled by 1, which leaves r_cloudz a plain world height.
    gl.Scalef(r_cloudscale.value, r_cloudscale.value, 1);
    const float z = r_cloudz.value;
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 1);
    gl.Vertex3f(-1, -1, z);
    gl.TexCoord2f(0, 0);
    gl.Vertex3f(1, -1, z);
    gl.TexCoord2f(1, 0);
    gl.Vertex3f(1, 1, z);
    gl.TexCoord2f(1, 1);
    gl.Vertex3f(-1, 1, z);
    gl.End();
    gl.PopMatrix();
    gl.Disable(GL_BLEND);
    gl.DepthMask(1);
    gl.Color4f(1, 1, 1, 1);
    if (fog) gl.Enable(GL_FOG);
}

// The reflected eye is set with rotations alone, which cannot turn a picture into its mirror
// image, so the projection is flipped: sideways for an upright mirror, top to bottom for others.
// One flip reverses the winding of every polygon, so the opposite face is culled.
void MirrorFlipProjection() {
    if (r_scene.reflectPlane && r_scene.reflectPlane->normal[2] == 0)
        gl.Scalef(-1, 1, 1);
    else
        gl.Scalef(1, -1, 1);
    gl.CullFace(GL_BACK);
}

void SetupViewProjection() {
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    // R_RenderView clears mirrorSeen before the main scene, and DrawMirrors runs only once it is
    // set, so the flip applies to mirror scenes alone.
    if (r_scene.mirrorSeen)
        MirrorFlipProjection();
    else
        gl.CullFace(GL_FRONT);
    int dx, dy, dw, dh;
    VID_GetDrawArea(&dx, &dy, &dw, &dh);
    int vp[4];
    R_ViewportFromRect(r_refdef.x, r_refdef.y, r_refdef.width, r_refdef.height, static_cast<int>(vid_screen_width),
                       static_cast<int>(vid_screen_height), dx, dy, dw, dh, vp);
    gl.Viewport(vp[0], vp[1], vp[2], vp[3]);
    float aspect = r_refdef.height > 0 ? static_cast<float>(r_refdef.width) / r_refdef.height : 1.0f;
    // Half the view's height at the near plane, 4 units away. Dividing by 360 both halves the
    // angle and turns it into radians: a vFov of 90 gives 4 * tan 45, which is 4.
    float top = 4 * std::tan(r_refdef.vFov * static_cast<float>(M_PI) / 360);
    // The far plane must lie beyond the near plane at 4, so a smaller gl_far falls back to 4096.
    float far = gl_far.value > 4 ? gl_far.value : 4096;
    gl.Frustum(-top * aspect - r_aspect.value, top * aspect + r_aspect.value, -top, top, 4, far);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    // These two turns bring the world's axes, x ahead and z up, to the GL's, which looks down -z
    // with y up. The calls after them undo the eye's roll, pitch, yaw and position, in that order.
    gl.Rotatef(-90, 1, 0, 0);
    gl.Rotatef(90, 0, 0, 1);
    gl.Rotatef(-r_refdef.eyeAngles[2], 1, 0, 0);
    gl.Rotatef(-r_refdef.eyeAngles[0], 0, 1, 0);
    gl.Rotatef(-r_refdef.eyeAngles[1], 0, 0, 1);
    gl.Translatef(-r_refdef.eyeOrigin[0], -r_refdef.eyeOrigin[1], -r_refdef.eyeOrigin[2]);
    // Read back so DrawMirrors can load the main view again when it draws the mirror surfaces
    // themselves.
    gl.GetFloatv(GL_MODELVIEW_MATRIX, r_scene.viewMatrix);
    if (gl_cull.value != 0)
        gl.Enable(GL_CULL_FACE);
    else
        gl.Disable(GL_CULL_FACE);
    GLenum hint = extra_fx.value != 0 ? GL_NICEST : GL_FASTEST;
    gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, hint);
    gl.Hint(GL_FOG_HINT, hint);
    gl.Enable(GL_DEPTH_TEST);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_ALPHA_TEST);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Color4f(1, 1, 1, 1);
}

void PrepareVisibleEntities() {
    Model* world = r_world_entity.model;
    for (int i = 0; i < visible_count; i++) {
        ClientEntity* e = visible_list[i];
        r_scene.drawEntity = e;
        BrushLeaf* leaf = Mod_PointInLeaf(e->origin, world);
        // An entity outside any leaf counts as being in solid, which puts it with the non-empty
        // ones in DrawSortedEntities.
        e->leaf_contents = leaf ? leaf->contents : kContentsSolid;
        // The player's own model tilts by less than a third of its pitch: 60 degrees becomes 18.
        if (e->model && e->model->type == kModAlias && e == CL_EntityNum(client_state.viewentity))
            e->angles[0] *= 0.3f;
        // Zero and values out of range fall back to opaque, and below to normal size: an alpha of
        // 1.5 or 0 becomes 1, and so does a scale of 5.
        if (e->alpha > 1 || e->alpha <= 0) e->alpha = 1;
        if (e->scale > 4 || e->scale <= 0) e->scale = 1;
        e->drawn = 0;
    }
}

// The caller must have checked that e->model is set.
void DrawEntityByKind(ClientEntity* e, int cull) {
    switch (e->model->type) {
    case kModBrush:
        R_DrawInlineModel(e);
        if (gl_wireframe.value != 0) {
            // The model is drawn again with wirePass set and no depth test, so this second drawing
            // shows through whatever stands in front.
            r_scene.wirePass = 1;
            gl.Disable(GL_DEPTH_TEST);
            R_DrawInlineModel(e);
            gl.Enable(GL_DEPTH_TEST);
            r_scene.wirePass = 0;
        }
        break;
    case kModSprite: R_DrawSpriteEntity(e); break;
    case kModAlias: R_DrawAliasEntity(e, cull); break;
    case kModY3: R_DrawY3Model(e); break;
    case kModPicture: HUD_DrawEntityPic(e); break;
    default: break;
    }
}

// Each round picks the farthest entity not yet drawn, so translucent ones blend over what lies
// behind them. The cost grows with the square of the list's length.
void DrawSortedEntities(int inAir) {
    for (;;) {
        ClientEntity* best = nullptr;
        float bestDistance = 0;
        for (int i = 0; i < visible_count; i++) {
            ClientEntity* e = visible_list[i];
            if (e->drawn || !e->model) continue;
            // With r_wateralpha 0 one call takes the entities in empty leaves and the other call
            // the rest, so the liquid surfaces can be drawn between them. With any other value the
            // first call takes both kinds.
            if (r_wateralpha.value == 0) {
                if (!inAir && e->leaf_contents != kContentsEmpty) continue;
                if (inAir && e->leaf_contents == kContentsEmpty) continue;
            }
            float d = 0;
            for (int k = 0; k < 3; k++) {
                float v = e->origin[k] - r_refdef.eyeOrigin[k];
                d += v * v;
            }
            if (d > bestDistance) {
                bestDistance = d;
                best = e;
            }
        }
        // Only a distance above 0 is picked, so an entity exactly at the eye is not drawn.
        if (bestDistance == 0 || !best) return;
        // Set before the draw, so each round removes one entity and the loop must end.
        best->drawn = 1;
        r_scene.drawEntity = best;
        DrawEntityByKind(best, 1);
    }
}

void DrawWeaponModel() {
    if (r_drawviewmodel.value == 0 || CvarOr("chase_active", 0) != 0) return;
    if ((client_state.items & 0x80000) || client_state.stats[STAT_HEALTH] <= 0) return;
    ClientEntity* w = &client_state.weapon_entity;
    if (!w->model) return;
    ClientEntity* player = CL_EntityNum(client_state.viewentity);
    // The weapon takes the player's alpha and scale when they are in range, so it fades and grows
    // with the player.
    w->alpha = player->alpha > 0 && player->alpha <= 1 ? player->alpha : 1;
    w->scale = player->scale > 0 && player->scale <= 4 ? player->scale : 1;
    r_scene.drawEntity = w;
    float n = r_scene.depthNear, f = r_scene.depthFar;
    // The weapon uses the nearest 30 percent of the depth range, so it does not sink into a wall
    // the player stands against: a range of 0 to 1 becomes 0 to 0.3.
    gl.DepthRange(n, n + (f - n) * 0.3f);
    r_scene.viewModelPass = 1;
    DrawEntityByKind(w, 0);
    r_scene.viewModelPass = 0;
    ApplyDepthRange();
}

// Under DrawScreenBlends' matrix x is the distance ahead of the eye. At 10 or 11 units a quad
// reaching 100 to each side fills the view.
void ViewQuad(float x) {
    gl.Begin(GL_QUADS);
    gl.Vertex3f(x, 100, 100);
    gl.Vertex3f(x, -100, 100);
    gl.Vertex3f(x, -100, -100);
    gl.Vertex3f(x, 100, -100);
    gl.End();
}

void DrawBrightnessQuads() {
    if (scr_brightness.value < 0.2f) Cvar_SetNumber("brightness", 0.2f);
    if (scr_brightness.value >= 1) {
        Cvar_SetNumber("brightness", 1);
        return;
    }
    // White times the picture, plus the picture times 1 - alpha, multiplies it by 2 - alpha. An
    // alpha of 0.5 gives 1.5 for one quad and 2.25 for the two, up to the limit of the colour
    // buffer.
    gl.BlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 1, 1, scr_brightness.value + scr_dbrightness.value);
    ViewQuad(10);
    ViewQuad(11);
}

void DrawScreenBlends() {
    if (scr_brightness.value == 1 && v_blend[3] == 0) return;
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_TEXTURE_2D);
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.MatrixMode(GL_MODELVIEW);
    // Drops the eye's position and angles but keeps the turn of the axes, so the quads hang
    // straight ahead whichever way the player looks.
    gl.LoadIdentity();
    gl.Rotatef(-90, 1, 0, 0);
    gl.Rotatef(90, 0, 0, 1);
    if (v_blend[3] != 0) {
        gl.Color4f(v_blend[0], v_blend[1], v_blend[2], v_blend[3]);
        ViewQuad(10);
    }
    if (scr_brightness.value != 1) {
        DrawBrightnessQuads();
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    gl.Disable(GL_BLEND);
    gl.Color4f(1, 1, 1, 1);
    gl.Enable(GL_TEXTURE_2D);
    gl.Enable(GL_DEPTH_TEST);
}

void DrawMirrors() {
    r_scene.inMirrorPass = 1;
    ClientEntity* view = CL_EntityNum(client_state.viewentity);
    // The player's own entity is added so that it shows in the mirrors.
    if (visible_count < MAX_VISIBLE_ENTITIES) visible_list[visible_count++] = view;
    // Each mirror scene overwrites viewMatrix, so the main view's matrix is set aside first.
    std::memcpy(r_scene.savedViewMatrix, r_scene.viewMatrix, sizeof r_scene.viewMatrix);
    float origin[3], angles[3], forward[3];
    // Every mirror reflects the main view from these copies; working from r_refdef would reflect
    // the previous mirror's view instead.
    std::memcpy(origin, r_refdef.eyeOrigin, sizeof origin);
    std::memcpy(angles, r_refdef.eyeAngles, sizeof angles);
    std::memcpy(forward, r_scene.forward, sizeof forward);
    float alpha = r_mirroralpha.value * 2 / 3;
    for (BrushSurface* s = r_scene.mirrorChain; s; s = s->texturechain) {
        BrushPlane* p = s->plane;
        r_scene.reflectPlane = p;
        float d = (p->type < 3 ? origin[p->type] : origin[0] * p->normal[0] + origin[1] * p->normal[1] +
                                                      origin[2] * p->normal[2]) -
                  p->dist;
        float f = forward[0] * p->normal[0] + forward[1] * p->normal[1] + forward[2] * p->normal[2];
        float fw[3];
        for (int k = 0; k < 3; k++) {
            // Moves the eye to the same distance behind the mirror: 40 units in front, less twice
            // 40, is 40 units behind. The forward vector is reflected the same way.
            r_refdef.eyeOrigin[k] = origin[k] - 2 * d * p->normal[k];
            fw[k] = forward[k] - 2 * f * p->normal[k];
        }
        // The angles are worked out again from the reflected direction. Pitch counts downward,
        // hence the minus sign, and a mirror reverses roll.
        r_refdef.eyeAngles[0] = -std::asin(fw[2]) * 180 / static_cast<float>(M_PI);
        r_refdef.eyeAngles[1] = std::atan2(fw[1], fw[0]) * 180 / static_cast<float>(M_PI);
        r_refdef.eyeAngles[2] = -angles[2];
        // The mirror scene takes the far half of the depth range and the mirror surface the near
        // half, where R_ClearBuffers also keeps the main scene, so nothing reflected can come in
        // front of the real world.
        gl.DepthRange(0.5, 1);
        gl.DepthFunc(GL_LEQUAL);
        R_DrawScene();
        gl.DepthRange(0, 0.5);
        gl.DepthFunc(GL_LEQUAL);
        gl.MatrixMode(GL_PROJECTION);
        // The projection still holds the flip made for the mirror scene. The same flip again
        // cancels it, since -1 times -1 is 1, and culling goes back to the front face for the main
        // view.
        MirrorFlipProjection();
        gl.CullFace(GL_FRONT);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadMatrixf(r_scene.savedViewMatrix);
        // The surface goes over its reflection as a translucent layer, so a lower r_mirroralpha
        // shows more of the reflection.
        if (s->polys && s->texinfo->texture) {
            gl.Enable(GL_BLEND);
            gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            gl.Color4f(1, 1, 1, alpha);
            gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s->texinfo->texture->texture));
            const BrushPoly* poly = s->polys;
            gl.Begin(GL_POLYGON);
            for (int i = 0; i < poly->numverts; i++) {
                gl.TexCoord2f(poly->verts[i][3], poly->verts[i][4]);
                gl.Vertex3f(poly->verts[i][0], poly->verts[i][1], poly->verts[i][2]);
            }
            gl.End();
            gl.Color4f(1, 1, 1, 1);
            gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            gl.Disable(GL_BLEND);
        }
    }
    r_scene.mirrorChain = nullptr;
    r_scene.mirrorSeen = 0;
    r_scene.inMirrorPass = 0;
}

}  // namespace

// Turns a rectangle measured down from the top of the screen into a GL viewport measured up from
// the bottom of the draw area. With a 640x480 screen in a 1280x960 area at 0, 0, the rectangle 0,
// 48, 640x432 has its top at 432 * 960 / 480 = 864, raised to 865, and gives 0, 0, 1280, 865.
void R_ViewportFromRect(int x, int y, int width, int height, int vidW, int vidH, int drawX, int drawY, int drawW,
                        int drawH, int out[4]) {
    // A screen without a size cannot be scaled from, so the whole draw area is used.
    if (vidW <= 0 || vidH <= 0) {
        out[0] = drawX, out[1] = drawY, out[2] = drawW, out[3] = drawH;
        return;
    }
    // 64-bit products: a large rectangle times a large window never overflows.
    auto scale = [](int64_t v, int64_t num, int64_t den) { return static_cast<int>(v * num / den); };
    int x1 = scale(x, drawW, vidW);
    int x2 = scale(static_cast<int64_t>(x) + width, drawW, vidW);
    int yTop = scale(static_cast<int64_t>(vidH) - y, drawH, vidH);
    int yBottom = scale(static_cast<int64_t>(vidH) - y - height, drawH, vidH);
    // The division rounds down, so left, right and top edges that lie inside the draw area move
    // out by a pixel and leave no gap.
    if (x1 > 0) x1--;
    if (x2 < drawW) x2++;
    if (yBottom < 0) yBottom--;
    if (yTop < drawH) yTop++;
    out[0] = drawX + x1;
    out[1] = drawY + yBottom;
    out[2] = x2 - x1;
    out[3] = yTop - yBottom;
}

void R_BuildFrustumPlanes(float hFov, float vFov) {
    FrustumPlane* fr = r_scene.frustum;
    // At 90 degrees each side plane is 45 degrees off the view, so adding or taking away an axis
    // gives its normal. The length is not 1, which does no harm to a side test, as dist below
    // comes from the same normal.
    if (hFov == 90) {
        for (int k = 0; k < 3; k++) {
            fr[0].normal[k] = r_scene.forward[k] + r_scene.right[k];
            fr[1].normal[k] = r_scene.forward[k] - r_scene.right[k];
            fr[2].normal[k] = r_scene.forward[k] + r_scene.up[k];
            fr[3].normal[k] = r_scene.forward[k] - r_scene.up[k];
        }
    } else {
        // The normals point into the view, so each is the forward axis turned by what half the
        // angle leaves of 90 degrees: an hFov of 100 turns it by 40.
        Vec_RotateAroundAxis(fr[0].normal, r_scene.up, r_scene.forward, -(90 - hFov / 2));
        Vec_RotateAroundAxis(fr[1].normal, r_scene.up, r_scene.forward, 90 - hFov / 2);
        Vec_RotateAroundAxis(fr[2].normal, r_scene.right, r_scene.forward, 90 - vFov / 2);
        Vec_RotateAroundAxis(fr[3].normal, r_scene.right, r_scene.forward, -(90 - vFov / 2));
    }
    for (int i = 0; i < 4; i++) {
        // A type of 3 or more marks a plane that is not along an axis, so the box test must use
        // the whole normal.
        fr[i].type = 5;
        // The planes all pass through the eye, so its own distance along the normal is the plane's
        // dist.
        fr[i].dist = r_scene.sceneOrigin[0] * fr[i].normal[0] + r_scene.sceneOrigin[1] * fr[i].normal[1] +
                     r_scene.sceneOrigin[2] * fr[i].normal[2];
        fr[i].signbits = SignBits(fr[i].normal);
    }
}

int R_BoxOutsideFrustum(const float mins[3], const float maxs[3]) {
    for (int i = 0; i < 4; i++) {
        const FrustumPlane& p = r_scene.frustum[i];
        // A result of 2 is a box wholly behind one plane. A box off a corner can be out of view
        // without being behind any single plane, and it counts as inside, so the test errs towards
        // drawing.
        if (BoxOnPlaneSideParts(mins, maxs, p.normal, p.dist, p.type, p.signbits) == 2) return 1;
    }
    return 0;
}

int R_SpriteLineOfSight(const float from[3], const float to[3]) {
    Model* world = client_state.world_model;
    // Without a hull to trace through, everything counts as in sight.
    if (!world || !world->hulls[0].clipnodes) return 1;
    TraceResult tr = {};
    tr.fraction = 1;
    std::memcpy(tr.endpos, to, sizeof tr.endpos);
    SV_RecursiveHullCheck(&world->hulls[0], world->hulls[0].firstclipnode, 0, 1, from, to, &tr);
    // Truncation leaves 1 only for an unblocked trace: a fraction of 0.99 gives 0.
    return static_cast<int>(tr.fraction);
}

void R_ClearBuffers() {
    if (!vid_gl_ready) return;
    if (gl_clear.value != 0) {
        // With the world or the sky left out, the cleared background shows, so it takes the fog's
        // colour.
        if (CvarOr("env_hiddenworld", 0) != 0 || r_dosky.value == 0)
            gl.ClearColor(gl_fogred.value, gl_foggreen.value, gl_fogblue.value, 0.5f);
        else
            gl.ClearColor(0, 0, 0, 1);
    }
    // With mirrors in use the main scene is held to the near half of the depth range, which leaves
    // the far half for DrawMirrors.
    if (r_mirroralpha.value < 1) {
        gl.Clear(gl_clear.value != 0 ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
        if (gl_clear.value == 2) gl.ClearColor(gl_fogred.value, gl_foggreen.value, gl_fogblue.value, 0.5f);
        r_scene.depthNear = 0;
        r_scene.depthFar = 0.5f;
    } else {
        bool colour = gl_clear.value != 0 || gl_wireonly.value != 0;
        gl.Clear(colour ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
        r_scene.depthNear = 0;
        r_scene.depthFar = 1;
    }
    gl.DepthFunc(GL_LEQUAL);
    if (gl.ClearStencil) {
        gl.ClearStencil(0);
        gl.Clear(GL_STENCIL_BUFFER_BIT);
    }
    if (gl.DepthRange) ApplyDepthRange();
}

void R_ClearFrame() {
    if (!vid_gl_ready) return;
    if (GLReady() && r_world_entity.model && client_state.world_model) {
        R_ClearBuffers();
        return;
    }
    // With no map to draw, nothing would cover the old picture, so colour is cleared whatever
    // gl_clear says.
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The timed command runs with the rights of whoever set its text.
void R_RunTimedCommand() {
    // The next run is set from the present time, not from the time that was due, so a late run is
    // not followed by a burst to catch up.
    if (client_state.paused || crono.value == 0 || cronotime.value >= client_state.time) return;
    Cbuf_AddTextFrom(cronocmd.string, cronocmd.remote != 0);
    Cbuf_AddTextFrom("\n", cronocmd.remote != 0);
    char text[64];
    std::snprintf(text, sizeof text, "%f", client_state.time + cronostep.value);
    Cvar_Set("cronotime", text);
    // crono counts the runs left: 2 becomes 1, then 0, which stops it. A value of -1 is left as it
    // is and repeats without end.
    if (crono.value != -1) {
        std::snprintf(text, sizeof text, "%f", crono.value - 1);
        Cvar_Set("crono", text);
    }
}

void R_DrawScene() {
    R_RunTimedCommand();
    if (gl_sun.value != 0) {
        r_scene.sunOffset[0] = gl_sun_x.value;
        r_scene.sunOffset[1] = gl_sun_y.value;
        r_scene.sunOffset[2] = gl_sun_z.value;
    }
    if (zone_enable.value != 0) BlendZoneFog();
    // Comes after the timed command and the zone fog, so both keep running while drawing is off.
    if (r_norefresh.value != 0) return;
    double start = 0;
    if (r_speeds.value != 0) {
        // Waits for earlier GL work, so its time is not counted in this scene's.
        gl.Finish();
        start = Sys_Time();
        r_scene.wpolyCount = r_scene.epolyCount = 0;
    }
    BeginScene();
    bool hidden = CvarOr("env_hiddenworld", 0) != 0;
    // Needs the new sceneCount from BeginScene for its stamps, and must come before the world is
    // drawn for the marks to show.
    if (!hidden) R_MarkDynamicLights();
    R_BuildFrustumPlanes(r_refdef.hFov, r_refdef.vFov);
    SetupViewProjection();
    R_MarkVisibleLeaves();
    if (!hidden)
        R_DrawWorldModel();
    else
        R_UploadLightmapBlocks();
    if (env_engine.value != 0) Env_DrawTerrain();
    if (mod_lsig.value != 0) DrawLaserSight();
    if (mod_focus.value != 0) DrawFocusLights();
    if (CvarOr("volume", 0) != 0) S_TopUp();
    // Comes after the world is drawn, because that walk can still add static entities to
    // visible_list through R_StoreEfrags.
    PrepareVisibleEntities();
    // Particles move on once a frame; in mirror scenes they are only drawn.
    if (!r_scene.inMirrorPass) R_ThinkParticles();
    if (gl_sun.value != 0) DrawSun();
    if (r_cloudplane.value != 0) R_DrawCloudLayer();
    // No tint in the first colour shift is taken as the eye being in air. With r_wateralpha 0 the
    // first sorted pass then draws entities in non-empty leaves, the liquid surfaces go over them,
    // and the second pass draws those in empty leaves. From within a liquid the order is reversed,
    // so the far side of the surface is drawn first both ways.
    int inAir = client_state.color_shifts[0].percent == 0 ? 1 : 0;
    DrawSortedEntities(inAir);
    if (gl_particles.value != 0) R_DrawHazeParticles();
    R_DrawWaterChain();
    if (!r_scene.inMirrorPass && inAir) R_DrawFlares();
    DrawSortedEntities(!inAir);
    R_Particles2Frame();
    if (r_speeds.value != 0) {
        int ms = static_cast<int>((Sys_Time() - start) * 1000);
        Con_Write("%3i ms  %4i wpoly %4i epoly\n", ms, r_scene.wpolyCount, r_scene.epolyCount);
    }
    // Puts the player's own fog setting back over any liquid fog. The weapon is drawn with it, and
    // the next scene starts with it.
    if (gl_fogenable.value == 0) {
        gl.Disable(GL_FOG);
    } else {
        float c[4] = {gl_fogred.value, gl_foggreen.value, gl_fogblue.value, 1};
        gl.Enable(GL_FOG);
        gl.Fogi(GL_FOG_MODE, GL_LINEAR);
        gl.Fogfv(GL_FOG_COLOR, c);
        gl.Fogf(GL_FOG_START, gl_fogstart.value);
        gl.Fogf(GL_FOG_END, gl_fogend.value);
    }
}

void R_RenderView() {
    if (!r_world_entity.model || !client_state.world_model) Host_Error("R_RenderView: NULL worldmodel");
    if (!GLReady()) return;
    // Kept between 0 and 1, since it is used as an alpha and a value of 1 means no mirrors to
    // R_ClearBuffers.
    if (r_mirroralpha.value >= 1) r_mirroralpha.value = 1;
    if (r_mirroralpha.value <= 0) r_mirroralpha.value = 0;
    r_scene.inMirrorPass = 0;
    // Must be cleared before the scene, as a value left over would flip the main view in
    // SetupViewProjection.
    r_scene.mirrorSeen = 0;
    if (gl_finish.value != 0) gl.Finish();
    if (CvarOr("firstperson", 0) != 0 && !client_state.intermission && visible_count < MAX_VISIBLE_ENTITIES)
        visible_list[visible_count++] = CL_EntityNum(client_state.viewentity);
    R_DrawScene();
    // Waits for the main scene, which shows whether a mirror is in view. The weapon comes after,
    // so it is drawn over mirror surfaces and is not reflected, and the blends then tint the whole
    // picture.
    if (r_scene.mirrorSeen) DrawMirrors();
    DrawWeaponModel();
    DrawScreenBlends();
}
