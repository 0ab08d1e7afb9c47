// Input: the movement and action buttons driven by bound commands ("+forward", "-forward",
// "impulse N"), the move built from them each frame and its message to the server; the mouse
// and joystick with their variables, their key events and their share of the move.
// Needs the command buffer, variables, the key module (client/keys.h), the client's connection
// (client/client.h) and the platform layer's mouse motion.
#pragma once

#include <cstdint>

#include "client/services.h"
#include "core/cvar.h"
#include "core/sizebuf.h"

// ---------------------------------------------------------------- buttons and the move

// One button: up to two keys hold it (0 = slot free, -1 = typed without a key number).
struct KeyButton {
    int holding_keys[2];
    int state_bits;  // 1 down now, 2 went down since last read, 4 went up since last read
};

extern KeyButton in_klook, in_up, in_down, in_left, in_right, in_forward, in_back, in_lookup,
    in_lookdown, in_moveleft, in_moveright, in_speed, in_strafe, in_attack, in_use, in_jump;
extern KeyButton in_buttons[6];  // button3 to button8

// What the move reads and keeps between frames: the view angles, the protocol and the player
// slots of the connection, the moves sent since the map started, the noclip view flag, and the
// input's own impulse state.
struct ClientMoveState {
    float view_angles[3];  // pitch, yaw, roll
    int protocol_version;  // 15 or 16
    int maxclients;
    int moves_sent;
    int noclip_view;
    int impulse;       // sent with the next move, then 0
    int auto_impulse;  // 0-8: the last weapon asked for, for the weapon-change rule
    double last_send_time;
    UserMove last_move;
};
extern ClientMoveState cl_move;

// Called when keys, mouse or joystick pitch the view: automatic pitch centring stops. The view
// module installs its handler; the default does nothing.
extern void (*cl_hold_pitch)();

// Sends the built move message; the default sends it unreliably over the client's connection and
// returns -1 when that fails, and does nothing while not connected. Tests install their own.
extern int (*cl_move_sender)(sizebuf* msg);

extern cvar cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_movespeedkey, cl_yawspeed,
    cl_pitchspeed, cl_anglespeedkey, in_mlook, lookspring, lookstrafe, sensitivity, m_pitch, m_yaw,
    m_forward, m_side, cl_autoimpulse;

// Registers the button commands, "impulse"/"i" and the input variables of the client.
void CL_RegisterInputCommands();
void CL_ButtonPress(KeyButton* b);
void CL_ButtonRelease(KeyButton* b);
// The fraction of this frame the button was down; clears the went-down/went-up bits.
float CL_ButtonFraction(KeyButton* b);
void CL_TurnByKeys();
// Clears the move and fills its speeds from the keys (signon stage 4 only).
void CL_GatherKeyMove(UserMove* move);
// Writes the move message of the current protocol into buf and consumes button presses and the
// impulse.
void CL_BuildMoveMessage(sizebuf* buf, const UserMove* move);
void CL_SendMove(UserMove* move);
void CL_SetImpulse_f();

// ---------------------------------------------------------------- mouse and joystick

// The mouse's state.
struct MouseState {
    int initialised;
    int active;
    int wanted;
    int old_buttons;
    int accum_x, accum_y;  // motion gathered between moves
    int prev_x, prev_y;    // the previous raw motion, for the filter
    int move_x, move_y;    // this move's motion after filter and sensitivity
    int cursor_visible;
};
extern MouseState in_mouse;

// One joystick position: six axes centred at 32768, the button bits and the hat angle in
// hundredths of a degree (0xFFFF centred).
struct JoyPosition {
    uint32_t axes[6];  // X, Y, Z, R, U, V
    uint32_t buttons;
    uint32_t pov;
};

// A joystick device as the platform offers one; null entries mean no driver.
struct JoyDevice {
    int (*count)();                                            // devices present
    int (*read)(int device, unsigned flags, JoyPosition* out);  // 0 on success, else an error code
    int (*caps)(int device, int* buttons, int* has_pov);        // 0 on success, else an error code
};
extern JoyDevice in_joy_device;

// Axis kinds of the advanced mapping.
enum : int { AxisNada = 0, AxisForward = 1, AxisLook = 2, AxisSide = 3, AxisTurn = 4 };
constexpr int JOY_RELATIVE_AXIS = 0x10;
// Query flags of a joystick read.
enum : unsigned {
    JOY_RETURNX = 1, JOY_RETURNY = 2, JOY_RETURNZ = 4, JOY_RETURNR = 8, JOY_RETURNU = 16,
    JOY_RETURNV = 32, JOY_RETURNPOV = 64, JOY_RETURNBUTTONS = 128, JOY_RETURNCENTERED = 0x400,
};

struct JoyState {
    int available;
    int device;
    int buttons;
    int has_pov;
    uint32_t old_buttons;
    uint32_t old_pov_bits;
    unsigned flags;
    JoyPosition pos;
    int axis_map[6];
    int control_map[6];
    int maps_built;
};
extern JoyState in_joy;

extern cvar m_filter, joystick, joyname, joyadvanced, joyadvaxisx, joyadvaxisy, joyadvaxisz, joyadvaxisr,
    joyadvaxisu, joyadvaxisv, joyforwardthreshold, joysidethreshold, joypitchthreshold, joyyawthreshold,
    joyforwardsensitivity, joysidesensitivity, joypitchsensitivity, joyyawsensitivity, joywwhack1, joywwhack2,
    cl_viewangles_down, cl_viewangles_up;

// The input variables and commands alone (also registered on a dedicated server).
void Input_RegisterNames();
void Input_GrabMouse();
void Input_ReleaseMouse();
void Input_ShowCursor();
void Input_HideCursor();
void Input_UpdateCursorClip();
// Mouse button bits from the window: bit 0 left, 1 right, 2 middle.
void Input_MouseButtons(int bits);
void Input_ResetStates();
// Gathers mouse motion between moves.
void Input_SumMouseDeltas();
// Adds mouse and joystick to the move being built.
void Input_AddControllerMove(UserMove* move);
void Input_MouseToMove(UserMove* move);
void Input_JoystickToMove(UserMove* move);
void Input_JoyAdvancedUpdate_f();
