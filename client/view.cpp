// View: once a frame turns the client state into the eye the renderer draws (view bob, velocity
// roll, automatic pitch centring, damage kick, idle sway, eye offsets, stair smoothing), places
// the weapon model, and mixes the contents, damage, bonus and powerup colour shifts into the
// full-screen view blend. Also the damage message, the roll the server applies to players, and
// the "v_cshift", "bf" and "centerview" commands.
// Needs the client state and entities, the renderer's view definition, the screen frame's flags,
// the message reader, variables, commands and sound.
#include "client/view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/chase.h"
#include "client/cl_chat.h"
#include "client/client.h"
#include "client/hud.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "host/services.h"
#include "render/services.h"
#include "sound/sound.h"

// Events leave state behind and the per-frame functions use it up. View_DamageKick, the "bf"
// command and View_ContentsTint write slots of client_state.color_shifts (0 contents, 1 damage, 2
// pickup, 3 powerup), which View_UpdateScreenTint fades and View_BlendShifts folds into v_blend.
// The damage kick goes through file variables to View_SetupRefDef, which fills r_refdef and the
// weapon entity in a fixed order, since later steps build on earlier ones. View_HoldPitch,
// View_CenterView_f and AutoCenterPitch share the pitch drift fields of client_state.
float v_blend[4];

namespace {

cvar v_centermove = {"v_centermove", "0.15"};
cvar v_centerspeed = {"v_centerspeed", "500"};
cvar v_iyaw_cycle = {"v_iyaw_cycle", "2"};
cvar v_iroll_cycle = {"v_iroll_cycle", "0.5"};
cvar v_ipitch_cycle = {"v_ipitch_cycle", "1"};
cvar v_iyaw_level = {"v_iyaw_level", "0.3"};
cvar v_iroll_level = {"v_iroll_level", "0.1"};
cvar v_ipitch_level = {"v_ipitch_level", "0.3"};
cvar v_idlescale = {"v_idlescale", "0"};
cvar crosshair = {"crosshair", "0", 1};
cvar cl_crossx = {"cl_crossx", "0"};
cvar cl_crossy = {"cl_crossy", "0"};
cvar gl_cshiftpercent = {"gl_cshiftpercent", "100"};
cvar scr_ofsx = {"scr_ofsx", "0"};
cvar scr_ofsy = {"scr_ofsy", "0"};
cvar scr_ofsz = {"scr_ofsz", "0"};
cvar cl_rollspeed = {"cl_rollspeed", "200"};
cvar cl_rollangle = {"cl_rollangle", "2.0"};
cvar cl_bob = {"cl_bob", "0.02"};
cvar cl_boby2 = {"cl_boby2", "2", 1};
cvar cl_stepsound = {"cl_stepsound", "0"};
cvar gl_fademodels = {"gl_fademodels", "0"};
cvar cl_bobcycle = {"cl_bobcycle", "0.6"};
cvar cl_bobup = {"cl_bobup", "0.5"};
cvar v_kicktime = {"v_kicktime", "0.5"};
cvar v_kickroll = {"v_kickroll", "0.6"};
cvar v_kickpitch = {"v_kickpitch", "0.6"};
cvar v_gamma = {"v_gamma", "1", 1};

// View_Startup registers the variables through this table, so a new variable above also needs an
// entry here.
cvar* const kViewVars[] = {
    &v_centermove, &v_centerspeed, &v_iyaw_cycle, &v_iroll_cycle, &v_ipitch_cycle, &v_iyaw_level,
    &v_iroll_level, &v_ipitch_level, &v_idlescale, &crosshair, &cl_crossx, &cl_crossy, &gl_cshiftpercent,
    &scr_ofsx, &scr_ofsy, &scr_ofsz, &cl_rollspeed, &cl_rollangle, &cl_bob, &cl_boby2, &cl_stepsound,
    &gl_fademodels, &cl_bobcycle, &cl_bobup, &v_kicktime, &v_kickroll, &v_kickpitch, &v_gamma,
};

// Not const, because "v_cshift" rewrites it; the three below are fixed.
ColorShift shift_empty = {{130, 80, 50}, 0};
const ColorShift shift_water = {{130, 80, 50}, 64};
const ColorShift shift_slime = {{0, 25, 5}, 150};
const ColorShift shift_lava = {{255, 80, 0}, 150};

// These live outside client_state, so the zeroing at a new map does not reset them. A kick runs
// out by its own timer, and View_SetupRefDef pulls smoothed_z back to within 12 units of the
// player.
float kick_time, kick_roll, kick_pitch;
float smoothed_z;
// Starts at a value v_gamma does not normally have, so the first View_UpdateScreenTint builds the
// blend even when no shift has changed.
float last_gamma = -1;

constexpr float kInv255 = 0.0039215686f;

ClientEntity* ViewEntity() { return CL_EntityNum(client_state.viewentity); }

float FrameTime() { return static_cast<float>(host_tick_seconds); }

// Moves the view pitch towards idealpitch at a growing speed. While pitch_drift_off is set it only
// waits for the player to run long enough, then lets View_CenterView_f start the drift. It changes
// view_angles, so it must run before View_SetupRefDef copies them.
void AutoCenterPitch() {
    if (host_noclip_view || !client_state.onground || client_static.demoplayback) {
        client_state.drift_hold_time = 0;
        client_state.pitch_drift_speed = 0;
        return;
    }
    if (client_state.pitch_drift_off) {
        // Hold time grows only while the last move was at full forward speed; one slower move
        // starts the count again. With the default v_centermove, just over 0.15 seconds of running
        // recentres the view.
        if (std::fabs(client_state.last_move.forward_speed) < Cvar_ValueOf("cl_forwardspeed"))
            client_state.drift_hold_time = 0;
        else
            client_state.drift_hold_time += FrameTime();
        if (client_state.drift_hold_time > v_centermove.value) View_CenterView_f();
        return;
    }
    float delta = client_state.idealpitch - client_state.view_angles[0];
    if (delta == 0) {
        client_state.pitch_drift_speed = 0;
        return;
    }
    // The step uses the speed from before this frame's acceleration. At speed 500 and a 0.01
    // second frame the step is 5 degrees and the speed becomes 505; if only 3 degrees remain, the
    // step is cut to 3 and the drift stops, so the pitch does not overshoot.
    float step = FrameTime() * client_state.pitch_drift_speed;
    client_state.pitch_drift_speed += FrameTime() * v_centerspeed.value;
    if (delta > 0) {
        if (step > delta) {
            client_state.pitch_drift_speed = 0;
            step = delta;
        }
        client_state.view_angles[0] += step;
    } else {
        if (step > -delta) {
            client_state.pitch_drift_speed = 0;
            step = -delta;
        }
        client_state.view_angles[0] -= step;
    }
}

// Adds three independent sine waves to the angles, driven by client time, so two calls in one
// frame with the same scale give the same sway. View_SetupRefDef relies on that to take the sway
// out of the weapon's yaw again.
void IdleSway(float angles[3], float scale) {
    float t = static_cast<float>(client_state.time);
    angles[2] += scale * std::sin(t * v_iroll_cycle.value) * v_iroll_level.value;
    angles[0] += scale * std::sin(t * v_ipitch_cycle.value) * v_ipitch_level.value;
    angles[1] += scale * std::sin(t * v_iyaw_cycle.value) * v_iyaw_level.value;
}

// Only one powerup tints the screen: the first match in this order wins, so bits 22 and 19
// together give the blue shift at 30. With none held only the percent is cleared, which is enough
// for the blend to skip the slot.
void PowerupTint() {
    ColorShift& s = client_state.color_shifts[3];
    int items = client_state.items;
    auto set = [&](int r, int g, int b, int p) {
        s.colour[0] = r, s.colour[1] = g, s.colour[2] = b, s.percent = p;
    };
    if (items & (1 << 22))
        set(0, 0, 255, 30);
    else if (items & (1 << 21))
        set(0, 255, 0, 20);
    else if (items & (1 << 19))
        set(100, 100, 100, 100);
    else if (items & (1 << 20))
        set(255, 255, 0, 30);
    else
        s.percent = 0;
}

// Changes the stored shift, not the one on screen; it shows once View_ContentsTint next copies it
// for contents -1 or -2.
void View_EmptyShift_f() {
    for (int i = 0; i < 3; i++) shift_empty.colour[i] = std::atoi(Cmd_Arg(i + 1));
    shift_empty.percent = std::atoi(Cmd_Arg(4));
}

void View_PickupFlash_f() {
    ColorShift& s = client_state.color_shifts[2];
    s.colour[0] = 215, s.colour[1] = 186, s.colour[2] = 69;
    s.percent = 50;
}

}  // namespace

void View_Startup() {
    // The client variables that the server and the host commands read are registered here,
    // because the view start-up also runs on a dedicated server.
    cvar* shared[] = {&_cl_name, &_cl_color, &mod_prydon, &mod_showlight, &mod_darklit, &mod_cityofangels,
                      &mod_handicap};
    for (cvar* v : shared) Cvar_RegisterVariable(v);
    Cmd_AddCommand("v_cshift", View_EmptyShift_f);
    Cmd_AddCommand("bf", View_PickupFlash_f);
    Cmd_AddCommand("centerview", View_CenterView_f);
    for (cvar* v : kViewVars) Cvar_RegisterVariable(v);
    // Pitching by keys, mouse or joystick holds the view where the player put it.
    cl_hold_pitch = View_HoldPitch;
}

// Roll grows linearly with sideways speed up to cl_rollspeed, then stays at cl_rollangle. With the
// defaults, 100 units per second to the right gives 100 * 2 / 200 = 1 degree, and to the left -1.
// A cl_rollspeed of 0 takes the constant branch and avoids the division.
float View_RollAngle(const float angles[3], const float velocity[3]) {
    float forward[3], right[3], up[3];
    Vec_AnglesToAxes(angles, forward, right, up);
    float side = velocity[0] * right[0] + velocity[1] * right[1] + velocity[2] * right[2];
    float s = std::fabs(side);
    float roll = s < cl_rollspeed.value && cl_rollspeed.value != 0 ? s * cl_rollangle.value / cl_rollspeed.value
                                                                   : cl_rollangle.value;
    return side < 0 ? -roll : roll;
}

// The speed display: one-shot screen texts, shown only while the view bobs ("cl_bob" 0 turns
// them off with the bob). The texts end without a line break: the text drawer would show it
// as the cursor glyph.
static void ShowSpeed() {
    const float show = mod_showspeed.value;
    // The second test is true only for NaN, which would otherwise get past the comparison with 0.
    if (show == 0 || show != show) return;
    const float* v = client_state.smoothed_velocity;
    char text[64];
    std::snprintf(text, sizeof text, "speed: %5.1f", std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    const float at_speed[3] = {50, 50, 0}, at_stat[3] = {50, 58, 0};
    HUD_PrintAt(at_speed, 255, text);
    // Exactly 1 shows the speed alone. Fractions are cut off, so the index stays within 1 to 14
    // and inside the 15 names.
    if (show > 1 && show < 15) {
        static const char* const names[15] = {"health", "frags", "weapon", "ammo", "armor",
                                              "weapon frame", "shells", "nails", "rockets", "cells",
                                              "activeweapon", "totalsecrets", "totalmonsters", "secrets", "monsters"};
        const int stat = static_cast<int>(show);
        std::snprintf(text, sizeof text, "%s %d", names[stat], client_state.stats[stat]);
        HUD_PrintAt(at_stat, 255, text);
    } else if (show == 15) {
        std::snprintf(text, sizeof text, "%s", CL_DeathOrNearestLocation());
        HUD_PrintAt(at_stat, 255, text);
    }
}

// Returns the vertical bob, from -7 to 4 units, scaled by horizontal speed. The speed display is
// called before the cl_bobcycle test, so a cycle of 0 stops the bob but keeps the texts.
float View_BobOffset() {
    if (cl_bob.value == 0) return 0;
    ShowSpeed();
    if (cl_bobcycle.value == 0) return 0;
    double t = client_state.time;
    float period = cl_bobcycle.value;
    // The fraction of the current period, from 0 up to 1. The part below cl_bobup is stretched
    // over the first half of the sine and the rest over the second. At time 0.75 with the defaults
    // the fraction is 0.25, which maps to pi / 2, the top of the bob.
    float cycle = static_cast<float>(t - TruncToInt(t / period) * period) / period;
    float up = cl_bobup.value;
    if (cycle < up)
        cycle = static_cast<float>(M_PI) * cycle / up;
    else
        cycle = static_cast<float>(M_PI + M_PI * (cycle - up) / (1.0 - up));
    const float* v = client_state.smoothed_velocity;
    float b = std::sqrt(v[0] * v[0] + v[1] * v[1]) * cl_bob.value;
    // The constant 0.3 share lifts the middle of the wave, so the bob rises further than it sinks.
    // At speed 100 with cl_bob 0.02, b is 2 and the result swings between 2 and -0.8.
    b = 0.3f * b + 0.7f * b * std::sin(cycle);
    if (b > 4) b = 4;
    if (b < -7) b = -7;
    return b;
}

void View_CenterView_f() {
    // A hold set at this same client time wins, so a recentre cannot undo pitching done in the
    // same frame.
    if (client_state.last_stop_time == client_state.time) return;
    if (client_state.pitch_drift_off || client_state.pitch_drift_speed == 0) {
        client_state.pitch_drift_speed = v_centerspeed.value;
        client_state.pitch_drift_off = 0;
        client_state.drift_hold_time = 0;
    }
}

// Stops the drift and stamps the time that View_CenterView_f checks. Installed as cl_hold_pitch by
// View_Startup.
void View_HoldPitch() {
    client_state.last_stop_time = client_state.time;
    client_state.pitch_drift_off = 1;
    client_state.pitch_drift_speed = 0;
}

// Reads two bytes and three coordinates in exactly this order; each must be consumed even if
// unused, or the rest of the message is read out of step.
void View_DamageKick() {
    int armour = MSG_GetByte();
    int blood = MSG_GetByte();
    float from[3];
    for (float& c : from) c = MSG_GetCoord();
    // Averages both amounts, with a floor of 10 so that light hits still show. Armour 10 and blood
    // 30 give 20, which adds 60 to the damage shift. Repeated hits add up to 150, while the kick
    // below is replaced by the newest hit.
    float count = blood * 0.5f + armour * 0.5f;
    if (count < 10) count = 10;
    client_state.pain_face_until = static_cast<float>(client_state.time + 0.2);
    ColorShift& d = client_state.color_shifts[1];
    d.percent += static_cast<int>(3 * count);
    if (d.percent < 0) d.percent = 0;
    if (d.percent > 150) d.percent = 150;
    if (armour > blood) {
        d.colour[0] = 200, d.colour[1] = 100, d.colour[2] = 100;
    } else if (armour) {
        d.colour[0] = 220, d.colour[1] = 50, d.colour[2] = 50;
    } else {
        d.colour[0] = 255, d.colour[1] = 0, d.colour[2] = 0;
    }
    ClientEntity* ent = ViewEntity();
    float dir[3];
    for (int k = 0; k < 3; k++) dir[k] = from[k] - ent->origin[k];
    Vec_Normalize(dir);
    float forward[3], right[3], up[3];
    Vec_AnglesToAxes(ent->angles, forward, right, up);
    // Splits the kick by the direction of the damage in the player's own axes: from the side it
    // rolls the view, from ahead or behind it pitches it. A count of 20 from directly right gives
    // a roll of 20 * 0.6 = 12 degrees.
    kick_roll = count * (dir[0] * right[0] + dir[1] * right[1] + dir[2] * right[2]) * v_kickroll.value;
    kick_pitch = count * (dir[0] * forward[0] + dir[1] * forward[1] + dir[2] * forward[2]) * v_kickpitch.value;
    kick_time = v_kicktime.value;
}

// Copies the shift for a contents code into slot 0. Solid (-2) counts as empty, and codes not
// listed get the water shift.
void View_ContentsTint(int contents) {
    const ColorShift* s;
    switch (contents) {
    case -5: s = &shift_lava; break;
    case -4: s = &shift_slime; break;
    case -2:
    case -1: s = &shift_empty; break;
    default: s = &shift_water; break;
    }
    client_state.color_shifts[0] = *s;
}

// Lays the four shifts over each other in slot order, later ones on top, and writes colour and
// opacity as 0 to 1 fractions. With gl_cshiftpercent at 0 the loop does not run and the blend is
// fully transparent.
void View_BlendShifts() {
    float r = 0, g = 0, b = 0, a = 0;
    for (int i = 0; i < 4 && gl_cshiftpercent.value != 0; i++) {
        const ColorShift& s = client_state.color_shifts[i];
        float a2 = s.percent * gl_cshiftpercent.value * 0.01f * kInv255;
        // Besides saving work, this keeps the division by a below from being 0 / 0 while nothing
        // has been mixed yet.
        if (a2 == 0) continue;
        // Water at 64 gives a = 0.251. A pickup flash at 50 (0.196) on top raises a to 0.398, and
        // its colour gets 0.196 / 0.398, about 0.49 of the mix.
        a = a + a2 * (1 - a);
        a2 = a2 / a;
        r = r * (1 - a2) + s.colour[0] * a2;
        g = g * (1 - a2) + s.colour[1] * a2;
        b = b * (1 - a2) + s.colour[2] * a2;
    }
    v_blend[0] = r * kInv255;
    v_blend[1] = g * kInv255;
    v_blend[2] = b * kInv255;
    v_blend[3] = a < 0 ? 0 : a > 1 ? 1 : a;
}

// Rebuilds v_blend only when a shift or the gamma changed. The saved copies hold the percents from
// before this frame's fade, so a fading shift differs again next frame and keeps the rebuild going
// until it reaches 0.
void View_UpdateScreenTint() {
    PowerupTint();
    bool changed = false;
    for (int i = 0; i < 4; i++) {
        ColorShift& s = client_state.color_shifts[i];
        ColorShift& p = client_state.prev_color_shifts[i];
        if (s.percent != p.percent || s.colour[0] != p.colour[0] || s.colour[1] != p.colour[1] ||
            s.colour[2] != p.colour[2]) {
            changed = true;
            p = s;
        }
    }
    ColorShift& d = client_state.color_shifts[1];
    // The result is cut to a whole number, so any positive frame time costs at least one point. At
    // 0.01 seconds a damage shift of 60 goes to 58 (58.5 cut).
    d.percent = TruncToInt(d.percent - FrameTime() * 150);
    if (d.percent < 0) d.percent = 0;
    ColorShift& bonus = client_state.color_shifts[2];
    bonus.percent = TruncToInt(bonus.percent - FrameTime() * 100);
    if (bonus.percent < 0) bonus.percent = 0;
    if (v_gamma.value != last_gamma) {
        last_gamma = v_gamma.value;
        scr.rect_dirty = 1;
        changed = true;
    }
    if (changed) View_BlendShifts();
}

void View_SetupRefDef() {
    ClientEntity* ent = ViewEntity();
    ClientEntity* weapon = &client_state.weapon_entity;
    float d = static_cast<float>(client_state.time - client_state.previous_time);
    AutoCenterPitch();
    ent->angles[1] = client_state.view_angles[1];
    // Entity pitch has the opposite sign to view pitch; the weapon's pitch below is negated for
    // the same reason.
    ent->angles[0] = -client_state.view_angles[0];
    float bob = View_BobOffset();
    for (int k = 0; k < 3; k++) r_refdef.eyeOrigin[k] = ent->origin[k];
    r_refdef.eyeOrigin[2] += client_state.viewheight + bob;
    // Shifts the eye by 1/32 unit so that a player at round coordinates does not have the eye
    // exactly on a world plane.
    for (float& c : r_refdef.eyeOrigin) c += 0.03125f;
    for (int k = 0; k < 3; k++) r_refdef.eyeAngles[k] = client_state.view_angles[k];

    r_refdef.eyeAngles[2] += View_RollAngle(ent->angles, client_state.smoothed_velocity);
    if (kick_time > 0 && v_kicktime.value != 0) {
        // The kick fades linearly: with 0.25 of 0.5 seconds left, a 12 degree roll adds 6.
        r_refdef.eyeAngles[2] += kick_time / v_kicktime.value * kick_roll;
        r_refdef.eyeAngles[0] += kick_time / v_kicktime.value * kick_pitch;
        kick_time -= FrameTime();
    }
    // Replaces the roll built so far, including the kick's; idle sway and punchangle are still
    // added on top.
    if (client_state.stats[STAT_HEALTH] <= 0) r_refdef.eyeAngles[2] = 80;
    IdleSway(r_refdef.eyeAngles, v_idlescale.value);

    // Taken from the raw view angles without kick or idle sway, so the eye offsets and the
    // weapon's bob follow the player's aim.
    float axes_angles[3] = {client_state.view_angles[0], client_state.view_angles[1], ent->angles[2]};
    float forward[3], right[3], up[3];
    Vec_AnglesToAxes(axes_angles, forward, right, up);
    for (int k = 0; k < 3; k++)
        r_refdef.eyeOrigin[k] += scr_ofsx.value * forward[k] + scr_ofsy.value * right[k] + scr_ofsz.value * up[k];
    // The eye stays inside the player's box, whatever the offsets say.
    const float lo[3] = {-14, -14, -22}, hi[3] = {14, 14, 30};
    // An eye height of 22 with scr_ofsz 20 is cut from 42 to 30 when looking level. The stair
    // smoothing further down comes after this and can lower the eye by up to 12 more.
    for (int k = 0; k < 3; k++) {
        if (r_refdef.eyeOrigin[k] < ent->origin[k] + lo[k]) r_refdef.eyeOrigin[k] = ent->origin[k] + lo[k];
        if (r_refdef.eyeOrigin[k] > ent->origin[k] + hi[k]) r_refdef.eyeOrigin[k] = ent->origin[k] + hi[k];
    }

    for (int k = 0; k < 3; k++) weapon->angles[k] = client_state.view_angles[k];
    // Yaw and pitch come from the eye, with kick and sway already in; only the roll keeps the raw
    // view angle.
    weapon->angles[1] = r_refdef.eyeAngles[1];
    weapon->angles[0] = -r_refdef.eyeAngles[0];
    float sway[3] = {0, 0, 0};
    IdleSway(sway, v_idlescale.value);
    for (int k = 0; k < 3; k++) weapon->angles[k] -= sway[k];
    for (int k = 0; k < 3; k++) weapon->origin[k] = ent->origin[k];
    weapon->origin[2] += client_state.viewheight;
    for (int k = 0; k < 3; k++) weapon->origin[k] += forward[k] * bob * 0.4f;
    weapon->origin[2] += bob;

    if (cl_bob.value != 0 && cl_boby2.value != 0) {
        client_state.weapon_sway_time += d;
        float t = client_state.weapon_sway_time;
        float s = std::sin(t * static_cast<float>(M_PI));
        float scale = client_state.weapon_sway_scale;
        weapon->angles[2] += s * 5 * bob * 0.5f * scale;
        weapon->angles[1] += s * 5 * std::cos(t) * scale;
        weapon->angles[0] -= s * std::sin(t) * 0.5f * scale;
        // The sway scale moves by 0.01 per call, whatever the frame time: down while bobbing, up
        // to about 1 while standing, so the idle weapon sway takes some 100 frames to fade in. In
        // mode 2 the eye also slides sideways to about -1 while moving and eases back at rest, by
        // writing scr_ofsy directly.
        if (bob != 0) {
            if (client_state.weapon_sway_scale > 0) client_state.weapon_sway_scale -= 0.01f;
            if (cl_boby2.value == 2 && scr_ofsy.value > -1) scr_ofsy.value -= 0.01f;
        } else if (client_state.weapon_sway_scale < 1) {
            client_state.weapon_sway_scale += 0.01f;
            if (cl_boby2.value == 2 && scr_ofsy.value < 0) scr_ofsy.value *= 0.99f;
        }
    }
    // Both modes overwrite yaw and roll after the steps above, so the velocity roll, kick roll and
    // death tilt are lost: mode 3 makes the view follow the swaying weapon, mode 4 the player
    // entity.
    if (cl_boby2.value == 3) {
        r_refdef.eyeAngles[1] = weapon->angles[1];
        r_refdef.eyeAngles[2] = weapon->angles[2];
    } else if (cl_boby2.value == 4) {
        r_refdef.eyeAngles[1] = ent->angles[1];
        r_refdef.eyeAngles[2] = ent->angles[2];
    }

    int wi = client_state.stats[STAT_WEAPON];
    // An index outside the table leaves the weapon without a model instead of reading past the
    // array.
    weapon->model = wi >= 0 && wi < MAX_CL_MODELS ? client_state.model_precache[wi] : nullptr;
    weapon->frame = client_state.stats[STAT_WEAPONFRAME];
    weapon->color_table = const_cast<uint8_t*>(vid_geometry.colormap);

    // Added after the weapon's angles were taken from the eye, so it moves the view but not the
    // weapon.
    for (int k = 0; k < 3; k++) r_refdef.eyeAngles[k] += client_state.punchangle[k];

    // Smooths upward steps only. The eye height catches up at 80 units per second and lags by at
    // most 12: after a 16 unit step it is pulled to 12 below at once and needs 0.15 seconds for
    // the rest. In the air or going down it follows directly.
    if (client_state.onground && ent->origin[2] - smoothed_z > 0) {
        // Client time can step backwards; a negative step would push the smoothed height down.
        float t = d < 0 ? 0 : d;
        smoothed_z += t * 80;
        if (smoothed_z > ent->origin[2]) smoothed_z = ent->origin[2];
        if (ent->origin[2] - smoothed_z > 12) {
            if (cl_stepsound.value != 0) {
                sfx_t* sfx = S_FindName("demon/dland2.wav");
                // The divisor is random between 8 and 25, so the volume varies from 0.125 down to
                // 0.04.
                float vol = 1.0f / (8 + (std::rand() & 0x7fff) * 17 / 32767.0f);
                if (sfx) S_EmitSound(-1, 0, sfx, ent->origin, vol, 1);
            }
            smoothed_z = ent->origin[2] - 12;
        }
        r_refdef.eyeOrigin[2] += smoothed_z - ent->origin[2];
        weapon->origin[2] += smoothed_z - ent->origin[2];
    } else {
        smoothed_z = ent->origin[2];
    }
    // Runs last, so the camera starts from the finished eye position and angles.
    if (Cvar_ValueOf("chase_active") != 0) Chase_PlaceCamera();
}

// Takes the entity's angles as they are, with no sign change on the pitch, and no bob, kick or
// offsets. The sway runs at scale 1 even when v_idlescale is 0, and the null model leaves no
// weapon to draw.
void View_IntermissionView() {
    ClientEntity* ent = ViewEntity();
    for (int k = 0; k < 3; k++) {
        r_refdef.eyeOrigin[k] = ent->origin[k];
        r_refdef.eyeAngles[k] = ent->angles[k];
    }
    client_state.weapon_entity.model = nullptr;
    IdleSway(r_refdef.eyeAngles, 1);
}

// Does not fill r_refdef itself; View_SetupRefDef or View_IntermissionView must have done so. A
// forced console skips the 3D view altogether.
void View_RenderFrame() {
    if (scr_console_forced) return;
    R_RenderView();
}
