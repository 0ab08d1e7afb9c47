// Mouse and joystick: the grab and cursor requests of the video driver, mouse buttons as key
// events, mouse motion and joystick axes added to the move and the view angles, and joystick
// buttons and hat directions as key events.
// Needs the platform layer's mouse (relative motion while grabbed) and joystick (tests install
// their own device; one without entries takes the "driver not present" path), the key module,
// the buttons of the move (client/cl_input.cpp) and the window's activation state (render/services.h).
#include "client/input.h"

#include <initializer_list>
#include <cmath>
#include <cstdint>

#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "platform/joystick_sdl.h"
#include "platform/window_sdl.h"
#include "render/services.h"

// Turns device state into view-angle changes, move speeds and key events. Mouse motion gathers in
// in_mouse.accum_x and accum_y until Input_MouseToMove spends it on the move and on
// cl_move.view_angles. Input_JoystickToMove samples the device into in_joy.pos and applies its
// axes, and Input_PollButtons later compares the buttons and hat of that same sample with the
// previous ones. Polling never reads the device itself, so joystick key events follow only from a
// sample taken during a move. Input_Startup must run before either device counts as present.
MouseState in_mouse = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
JoyState in_joy;
namespace {

// Copies the platform's sample field by field. The flags argument is ignored, so a full position
// is delivered whatever was asked for, and on an error *out is left untouched.
int SdlJoyRead(int device, unsigned, JoyPosition* out) {
    PlatJoyPosition pos{};
    int err = Plat_JoyRead(device, &pos);
    if (err) return err;
    for (int i = 0; i < 6; i++) out->axes[i] = pos.axes[i];
    out->buttons = pos.buttons;
    out->pov = pos.pov;
    return 0;
}

}  // namespace

JoyDevice in_joy_device = {Plat_JoyCount, SdlJoyRead, Plat_JoyCaps};

cvar m_filter = {"m_filter", "0"};
cvar joystick = {"joystick", "0", 1};
cvar joyname = {"joyname", "joystick"};
cvar joyadvanced = {"joyadvanced", "0"};
cvar joyadvaxisx = {"joyadvaxisx", "0"};
cvar joyadvaxisy = {"joyadvaxisy", "0"};
cvar joyadvaxisz = {"joyadvaxisz", "0"};
cvar joyadvaxisr = {"joyadvaxisr", "0"};
cvar joyadvaxisu = {"joyadvaxisu", "0"};
cvar joyadvaxisv = {"joyadvaxisv", "0"};
cvar joyforwardthreshold = {"joyforwardthreshold", "0.15"};
cvar joysidethreshold = {"joysidethreshold", "0.15"};
cvar joypitchthreshold = {"joypitchthreshold", "0.15"};
cvar joyyawthreshold = {"joyyawthreshold", "0.15"};
cvar joyforwardsensitivity = {"joyforwardsensitivity", "-1.0"};
cvar joysidesensitivity = {"joysidesensitivity", "-1.0"};
cvar joypitchsensitivity = {"joypitchsensitivity", "1.0"};
cvar joyyawsensitivity = {"joyyawsensitivity", "-1.0"};
// Any nonzero value makes ReadJoystick add 100 to the U axis (index 4) of each sample.
cvar joywwhack1 = {"joywwhack1", "0.0"};
// Any nonzero value replaces the linear response of turn axes with the power curve in
// Input_JoystickToMove.
cvar joywwhack2 = {"joywwhack2", "0.0"};
cvar cl_viewangles_down = {"cl_viewangles_down", "80", 1};
cvar cl_viewangles_up = {"cl_viewangles_up", "70", 1};

namespace {

constexpr int kMouseButtons = 3;

// The video driver may grab the pointer itself; either way the mouse is read while grabbed.
bool MouseActive() { return in_mouse.initialised && (in_mouse.active || vid_mouse_grabbed); }

// Positive pitch looks down, so the upper bound is cl_viewangles_down and the lower one is
// cl_viewangles_up negated: -70 to 80 with the defaults.
void ClampPitch() {
    float* a = cl_move.view_angles;
    if (a[0] > cl_viewangles_down.value) a[0] = cl_viewangles_down.value;
    if (a[0] < -cl_viewangles_up.value) a[0] = -cl_viewangles_up.value;
}

// The move starts from the client's view angles each frame (CL_WriteToServer), so the pitch is
// cleared there; the move's copy too, for a move already being built.
void ForceCenterView_f() {
    client_state.view_angles[0] = 0;
    cl_move.view_angles[0] = 0;
}

// Truncates toward zero; values beyond the int range (a huge "sensitivity") are cut to it first
// so that the conversion is defined.
int TruncInt(double v) {
    // The negated comparison also catches NaN, which fails every ordered test; v != v then tells
    // it apart and gives 0.
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<int>(v);
}

void OpenMouse() {
    if (COM_FindArg("-nomouse")) return;
    in_mouse.initialised = 1;
    // The platform's relative mouse mode has no acceleration to force or restore.
    // The platform offers one mouse reader; the buffered one asked for by "-dinput" is not there.
    if (COM_FindArg("-dinput")) Con_Write("DirectInput not initialized\n");
    // A grab asked for before start-up was only recorded in wanted; it is carried out here.
    if (in_mouse.wanted) Input_GrabMouse();
}

// The available flag is set again only as the last step, so every early return leaves the joystick
// off for the move and polling code.
void OpenJoystick() {
    in_joy.available = 0;
    if (COM_FindArg("-nojoy")) return;
    int devices = in_joy_device.count && in_joy_device.read && in_joy_device.caps ? in_joy_device.count() : 0;
    if (devices <= 0) {
        Con_Write("\njoystick not found -- driver not present\n\n");
        return;
    }
    int err = 0;
    int found = -1;
    // Takes the first device that answers a read. When none does, err holds the code of the last
    // one tried, and that is what the message prints.
    for (int d = 0; d < devices && found < 0; d++) {
        JoyPosition pos{};
        err = in_joy_device.read(d, JOY_RETURNCENTERED, &pos);
        if (!err) found = d;
    }
    if (found < 0) {
        Con_Write("\njoystick not found -- no valid joysticks (%x)\n\n", static_cast<unsigned>(err));
        return;
    }
    int buttons = 0, pov = 0;
    err = in_joy_device.caps(found, &buttons, &pov);
    if (err) {
        Con_Write("\njoystick not found -- invalid joystick capabilities (%x)\n\n", static_cast<unsigned>(err));
        return;
    }
    in_joy.device = found;
    // Buttons from 28 on would send the hat directions' keys.
    in_joy.buttons = buttons < 0 ? 0 : (buttons > PLAT_JOY_MAX_BUTTONS ? PLAT_JOY_MAX_BUTTONS : buttons);
    in_joy.has_pov = pov ? 1 : 0;
    in_joy.old_buttons = 0;
    in_joy.old_pov_bits = 0;
    // Forces the axis maps and read flags to be rebuilt from the variables at the next joystick
    // move.
    in_joy.maps_built = 0;
    in_joy.available = 1;
    Con_Write("\njoystick detected\n\n");
}

// The sample goes into in_joy.pos only after a successful read. After a failure the old position
// stays, so Input_PollButtons sees no change and sends no false releases.
bool ReadJoystick() {
    if (!in_joy_device.read) return false;
    JoyPosition pos{};
    if (in_joy_device.read(in_joy.device, in_joy.flags, &pos)) return false;
    in_joy.pos = pos;
    if (joywwhack1.value != 0) in_joy.pos.axes[4] += 100;
    return true;
}

}  // namespace

void Input_RegisterNames() {
    // The button commands belong to the client; register them here when the client has not.
    if (!Cmd_IsCommand("+forward")) CL_RegisterInputCommands();
    for (cvar* v : {&m_filter, &joystick, &joyname, &joyadvanced, &joyadvaxisx, &joyadvaxisy, &joyadvaxisz,
                    &joyadvaxisr, &joyadvaxisu, &joyadvaxisv, &joyforwardthreshold, &joysidethreshold,
                    &joypitchthreshold, &joyyawthreshold, &joyforwardsensitivity, &joysidesensitivity,
                    &joypitchsensitivity, &joyyawsensitivity, &joywwhack1, &joywwhack2, &cl_viewangles_down,
                    &cl_viewangles_up})
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("force_centerview", ForceCenterView_f);
    Cmd_AddCommand("joyadvancedupdate", Input_JoyAdvancedUpdate_f);
}

void Input_Startup() {
    Input_RegisterNames();
    OpenMouse();
    OpenJoystick();
}

// Gives the pointer back before the joysticks are closed: the grab is dropped and a hidden cursor
// is shown again.
void Input_Shutdown() {
    Input_ReleaseMouse();
    Input_ShowCursor();
    Plat_JoyCloseAll();
}

void Input_GrabMouse() {
    // Recorded before the initialised test so that OpenMouse can honour an early request.
    in_mouse.wanted = 1;
    if (!in_mouse.initialised) return;
    Plat_MouseGrab(true);
    in_mouse.active = 1;
}

void Input_ReleaseMouse() {
    // Cleared even before start-up, which cancels a grab still waiting for OpenMouse.
    in_mouse.wanted = 0;
    if (!in_mouse.initialised) return;
    Plat_MouseGrab(false);
    in_mouse.active = 0;
}

void Input_ShowCursor() {
    if (in_mouse.cursor_visible) return;
    Plat_MouseShowCursor(true);
    in_mouse.cursor_visible = 1;
}

void Input_HideCursor() {
    // The flag starts at 1, so the first hide reaches the platform, while repeated calls do not.
    if (!in_mouse.cursor_visible) return;
    Plat_MouseShowCursor(false);
    in_mouse.cursor_visible = 0;
}

// The platform's grab keeps the pointer inside the window wherever the window moves.
void Input_UpdateCursorClip() {}

// Sends one key event per changed button by comparing bits with the previous set. Going from 1 to
// 2, for example, releases K_MOUSE1 and presses K_MOUSE1 + 1. While the mouse is inactive nothing
// is sent and the remembered set stays as it was.
void Input_MouseButtons(int bits) {
    if (!MouseActive()) return;
    for (int i = 0; i < kMouseButtons; i++) {
        int mask = 1 << i;
        if ((bits & mask) && !(in_mouse.old_buttons & mask)) Keys_HandleKey(K_MOUSE1 + i, 1);
        if (!(bits & mask) && (in_mouse.old_buttons & mask)) Keys_HandleKey(K_MOUSE1 + i, 0);
    }
    in_mouse.old_buttons = bits;
}

// Drops gathered motion and forgets held buttons without sending releases. A button still down in
// the next Input_MouseButtons call therefore counts as a new press.
void Input_ResetStates() {
    in_mouse.accum_x = in_mouse.accum_y = 0;
    in_mouse.old_buttons = 0;
}

void Input_SumMouseDeltas() {
    if (!MouseActive()) return;
    int dx = 0, dy = 0;
    // Motion is taken from the platform even when the game does not have the keys, and then
    // dropped below, so it cannot turn the view later.
    Plat_MouseTakeMotion(&dx, &dy);
    if (key_dest == key_game) {
        in_mouse.accum_x += dx;
        in_mouse.accum_y += dy;
    } else {
        in_mouse.accum_x = in_mouse.accum_y = 0;
    }
}

void Input_MouseToMove(UserMove* move) {
    if (!MouseActive()) return;
    int mx = 0, my = 0;
    int dx = 0, dy = 0;
    Plat_MouseTakeMotion(&dx, &dy);
    // Motion outside the game (console, menus) is thrown away.
    if (key_dest == key_game) {
        mx = dx + in_mouse.accum_x;
        my = dy + in_mouse.accum_y;
    }
    in_mouse.accum_x = in_mouse.accum_y = 0;

    // The filter averages this motion with the previous one and truncates. With 4 before and 7
    // now, 5.5 becomes 5, and a sensitivity of 3 then gives 15.
    if (m_filter.value != 0) {
        in_mouse.move_x = TruncInt((static_cast<double>(mx) + in_mouse.prev_x) * 0.5);
        in_mouse.move_y = TruncInt((static_cast<double>(my) + in_mouse.prev_y) * 0.5);
    } else {
        in_mouse.move_x = mx;
        in_mouse.move_y = my;
    }
    // Keeps the raw motion, not the filtered result, so the filter reaches back one move only. It
    // is stored with the filter off too, so switching it on has a valid predecessor.
    in_mouse.prev_x = mx;
    in_mouse.prev_y = my;
    in_mouse.move_x = TruncInt(static_cast<double>(in_mouse.move_x) * sensitivity.value);
    in_mouse.move_y = TruncInt(static_cast<double>(in_mouse.move_y) * sensitivity.value);

    // Bit 0 means the button is held now; the went-down and went-up bits are left for
    // CL_ButtonFraction to consume.
    bool strafe = in_strafe.state_bits & 1;
    bool mlook = in_mlook.value != 0;
    float* a = cl_move.view_angles;
    if (strafe || (lookstrafe.value != 0 && mlook)) move->side_speed += m_side.value * in_mouse.move_x;
    else a[1] -= m_yaw.value * in_mouse.move_x;
    // Called for every move with mouse look on, even without motion, so that automatic centring
    // does not pull the pitch back.
    if (mlook) cl_hold_pitch();
    // Vertical motion has one of three uses: pitch with mouse look, up speed when strafing in a
    // noclip view, and forward speed otherwise. Only the first changes the pitch, so only it needs
    // the clamp.
    if (mlook && !strafe) {
        a[0] += m_pitch.value * in_mouse.move_y;
        ClampPitch();
    } else if (strafe && cl_move.noclip_view) {
        move->up_speed -= m_forward.value * in_mouse.move_y;
    } else {
        move->forward_speed -= m_forward.value * in_mouse.move_y;
    }
}

// Rebuilds the axis maps and read flags from the variables. It runs by itself once before the
// first joystick move; later changes to the joyadvaxis variables take effect only through the
// joyadvancedupdate command.
void Input_JoyAdvancedUpdate_f() {
    for (int i = 0; i < 6; i++) {
        in_joy.axis_map[i] = AxisNada;
        in_joy.control_map[i] = 0;
    }
    // The simple layout: X turns, Y moves forward and back, and the other four axes stay unused.
    if (joyadvanced.value == 0) {
        in_joy.axis_map[0] = AxisTurn;
        in_joy.axis_map[1] = AxisForward;
    } else {
        if (COM_StrCmp(joyname.string ? joyname.string : "", "joystick") != 0)
            Con_Write("\n%s configured\n\n", joyname.string);
        const cvar* vars[6] = {&joyadvaxisx, &joyadvaxisy, &joyadvaxisz, &joyadvaxisr, &joyadvaxisu, &joyadvaxisv};
        for (int i = 0; i < 6; i++) {
            // The low four bits select the axis kind and bit 0x10 marks it relative. A value of 20
            // (0x14) gives kind 4, AxisTurn, with the relative bit set.
            int v = TruncInt(vars[i]->value);
            in_joy.axis_map[i] = v & 0x0f;
            in_joy.control_map[i] = v & JOY_RELATIVE_AXIS;
        }
    }
    in_joy.flags = JOY_RETURNCENTERED | JOY_RETURNBUTTONS | JOY_RETURNPOV;
    // Bit i lines up with the JOY_RETURNX to JOY_RETURNV flags, from 1 for axis 0 to 32 for axis
    // 5, so only mapped axes are requested.
    for (int i = 0; i < 6; i++)
        if (in_joy.axis_map[i] != AxisNada) in_joy.flags |= 1u << i;
    in_joy.maps_built = 1;
}

void Input_JoystickToMove(UserMove* move) {
    // Must come before ReadJoystick, which passes the flags computed here to the device.
    if (!in_joy.maps_built) Input_JoyAdvancedUpdate_f();
    if (!in_joy.available || joystick.value == 0 || !ReadJoystick()) return;

    float speed = (in_speed.state_bits & 1) ? cl_movespeedkey.value : 1.0f;
    // Angles change by a rate times the frame time, whereas the move holds speeds; that is why
    // turning and pitching use aspeed and the move fields use speed.
    float aspeed = speed * static_cast<float>(host_tick_seconds);
    bool mlook = in_mlook.value != 0;
    bool strafe = in_strafe.state_bits & 1;
    float* a = cl_move.view_angles;

    for (int i = 0; i < 6; i++) {
        // Centres the unsigned axis on zero. Dividing by 32768 further down brings 0 to 65535 into
        // the range from -1 to just under 1, which the thresholds are compared with.
        float v = static_cast<float>(static_cast<double>(in_joy.pos.axes[i]) - 32768.0);
        if (joywwhack2.value != 0 && in_joy.axis_map[i] == AxisTurn) {
            // Softens small deflections and caps large ones. An offset of 8000 gives 300 * 10^1.3,
            // about 5986, or 0.18 after scaling instead of 0.24; the cap of 14000 limits a full
            // turn to about 0.43.
            float mag = 300.0f * std::pow(std::fabs(std::trunc(v)) * 0.00125f, 1.3f);
            if (mag > 14000.0f) mag = 14000.0f;
            v = v > 0 ? mag : -mag;
        }
        v /= 32768.0f;
        float mag = std::fabs(v);
        bool relative = in_joy.control_map[i] == JOY_RELATIVE_AXIS;
        switch (in_joy.axis_map[i]) {
            case AxisForward:
                // In the simple layout, mouse look turns the forward axis into a pitch axis. The
                // advanced layout has AxisLook for that, so there the axis keeps moving the
                // player.
                if (joyadvanced.value == 0 && mlook) {
                    if (mag > joypitchthreshold.value) {
                        float d = v * joypitchsensitivity.value * aspeed * cl_pitchspeed.value;
                        if (m_pitch.value < 0) a[0] -= d;
                        else a[0] += d;
                        cl_hold_pitch();
                    } else if (lookspring.value == 0) {
                        cl_hold_pitch();
                    }
                } else if (mag > joyforwardthreshold.value) {
                    // With the default sensitivity of -1, an axis value below centre moves
                    // forward: v = -0.5 adds half of cl_forwardspeed.
                    move->forward_speed += v * joyforwardsensitivity.value * speed * cl_forwardspeed.value;
                }
                break;
            case AxisSide:
                if (mag > joysidethreshold.value)
                    move->side_speed += v * joysidesensitivity.value * speed * cl_sidespeed.value;
                break;
            case AxisTurn:
                // While strafing, the turn axis becomes a sideways one and takes its threshold and
                // sensitivity from the side settings, not the yaw ones.
                if (strafe || (lookstrafe.value != 0 && mlook)) {
                    if (mag > joysidethreshold.value)
                        move->side_speed -= v * joysidesensitivity.value * speed * cl_sidespeed.value;
                } else if (mag > joyyawthreshold.value) {
                    // A relative axis acts as a displacement: full deflection is 180 degrees per
                    // move, before sensitivity and speed, without the frame time. An absolute axis
                    // sets a turning rate.
                    if (relative) a[1] += v * joyyawsensitivity.value * speed * 180.0f;
                    else a[1] += v * joyyawsensitivity.value * aspeed * cl_yawspeed.value;
                }
                break;
            case AxisLook:
                if (!mlook) break;
                if (mag > joypitchthreshold.value) {
                    if (relative) a[0] += v * joypitchsensitivity.value * speed * 180.0f;
                    else a[0] += v * joypitchsensitivity.value * aspeed * cl_pitchspeed.value;
                    cl_hold_pitch();
                } else if (lookspring.value == 0) {
                    cl_hold_pitch();
                }
                break;
            default:
                break;
        }
    }
    // One clamp after the loop is enough, since several axes may add to the pitch but nothing
    // reads it in between.
    ClampPitch();
}

// Without focus, or when minimised, neither device is read. in_joy.pos then stays the same, so
// polling reports no new joystick events either.
void Input_AddControllerMove(UserMove* move) {
    if (!vid_app_active || vid_minimised) return;
    Input_MouseToMove(move);
    Input_JoystickToMove(move);
}

void Input_PollButtons() {
    if (!in_joy.available) return;
    uint32_t now = in_joy.pos.buttons;
    for (int i = 0; i < in_joy.buttons; i++) {
        uint32_t mask = 1u << i;
        // The first four buttons use the K_JOY keys. Later ones keep their own index in the K_AUX
        // range, so button index 4 sends K_AUX1 + 4 and the first four K_AUX keys are not sent
        // from here.
        int key = i < 4 ? K_JOY1 + i : K_AUX1 + i;
        if ((now & mask) && !(in_joy.old_buttons & mask)) Keys_HandleKey(key, 1);
        if (!(now & mask) && (in_joy.old_buttons & mask)) Keys_HandleKey(key, 0);
    }
    in_joy.old_buttons = now;
    if (!in_joy.has_pov) return;
    uint32_t pov = 0;
    // Only the four exact directions set a bit. A diagonal such as 4500, or the centred 0xFFFF,
    // leaves pov at 0, which releases the direction held before.
    switch (in_joy.pos.pov) {
        case 0: pov = 1; break;
        case 9000: pov = 2; break;
        case 18000: pov = 4; break;
        case 27000: pov = 8; break;
        default: break;
    }
    // Changes are found as for the buttons: turning the hat from 0 to 9000 releases K_AUX29 and
    // then presses K_AUX29 + 1.
    for (int i = 0; i < 4; i++) {
        uint32_t mask = 1u << i;
        if ((pov & mask) && !(in_joy.old_pov_bits & mask)) Keys_HandleKey(K_AUX29 + i, 1);
        if (!(pov & mask) && (in_joy.old_pov_bits & mask)) Keys_HandleKey(K_AUX29 + i, 0);
    }
    in_joy.old_pov_bits = pov;
}
