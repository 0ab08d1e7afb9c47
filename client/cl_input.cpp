// Buttons and the move: the "+name"/"-name" commands that bindings queue with their key number,
// the fraction of a frame each button was held, turning by the arrow keys, the move's speeds and
// the move message (protocol 15 or 16 form) with its button bits and impulse.
// Needs commands and variables, the host's frame and real time, the client's connection and
// message times (client/client.h) and the network layer for the datagram.
#include <initializer_list>
#include <cmath>
#include <cstdlib>

#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "host/services.h"
#include "net/net.h"

// Turns key presses and releases into the movement message sent to the server. Bound commands set
// bits in shared KeyButton records: 1 while down, 2 for a press and 4 for a release not yet
// consumed. CL_GatherKeyMove first turns the view, then builds speeds from how long each button
// was down. CL_SendMove packs that move with the view angles, button bits and impulse, and may
// hold it back or drop it. Reading a button consumes its edge bits, so a movement button must be
// read once per frame, by one reader.
KeyButton in_klook, in_up, in_down, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft,
    in_moveright, in_speed, in_strafe, in_attack, in_use, in_jump;
// Slot n - 3 belongs to "+button" n, for 3 to 8: "+button5" uses slot 2 and travels as bit 16 of
// the move message.
KeyButton in_buttons[6];

// CL_WriteToServer copies the view angles, protocol version and player limit in here before
// gathering a move, and copies the angles back out after sending.
ClientMoveState cl_move = {{0, 0, 0}, 15, 1, 0, 0, 0, 0, 0, {}};

namespace {
void NoHoldPitch() {}

// Gives 0, not -1, when there is no connection, because CL_SendMove takes -1 as a lost server and
// disconnects.
int SendOverConnection(sizebuf* msg) {
    if (client_static.state != ca_connected || !client_static.socket) return 0;
    return NET_SendDatagram(client_static.socket, msg);
}
}  // namespace

void (*cl_hold_pitch)() = NoHoldPitch;
int (*cl_move_sender)(sizebuf* msg) = SendOverConnection;

cvar cl_upspeed = {"cl_upspeed", "200", 1};
cvar cl_forwardspeed = {"cl_forwardspeed", "200", 1};
cvar cl_backspeed = {"cl_backspeed", "200", 1};
cvar cl_sidespeed = {"cl_sidespeed", "350", 1};
cvar cl_movespeedkey = {"cl_movespeedkey", "2.0"};
cvar cl_yawspeed = {"cl_yawspeed", "140"};
cvar cl_pitchspeed = {"cl_pitchspeed", "150"};
cvar cl_anglespeedkey = {"cl_anglespeedkey", "1.5"};
cvar in_mlook = {"in_mlook", "1", 1};
cvar lookspring = {"lookspring", "0", 1};
cvar lookstrafe = {"lookstrafe", "0", 1};
cvar sensitivity = {"sensitivity", "3", 1};
cvar m_pitch = {"m_pitch", "0.022", 1};
cvar m_yaw = {"m_yaw", "0.022", 1};
cvar m_forward = {"m_forward", "1", 1};
cvar m_side = {"m_side", "0.8", 1};
cvar cl_autoimpulse = {"cl_autoimpulse", "0"};

namespace {
// The key number after a button command; typed words may hold anything.
int KeyNumber(const char* word) {
    long v = std::strtol(word, nullptr, 10);
    // Clamping before the cast keeps a huge typed number from being changed by narrowing long to
    // int.
    return v < -1000000 ? -1000000 : (v > 1000000 ? 1000000 : static_cast<int>(v));
}
}  // namespace

// Up to two keys can hold one button, so letting go of one does not release it while the other is
// still down. A press typed without a key number is recorded as key -1.
void CL_ButtonPress(KeyButton* b) {
    const char* word = Cmd_Arg(1);
    int k = word[0] ? KeyNumber(word) : -1;
    // An empty slot holds 0, so key number 0, which is also what non-numeric text gives, can match
    // here and be ignored.
    if (k == b->holding_keys[0] || k == b->holding_keys[1]) return;  // key repeat
    if (!b->holding_keys[0]) {
        b->holding_keys[0] = k;
    } else if (!b->holding_keys[1]) {
        b->holding_keys[1] = k;
    } else {
        Con_Write("Three keys down for a button!\n");
        return;
    }
    // A second key joining a button already down adds no new press edge.
    if (b->state_bits & 1) return;
    b->state_bits |= 1 + 2;
}

void CL_ButtonRelease(KeyButton* b) {
    const char* word = Cmd_Arg(1);
    if (!word[0]) {
        // Typed at the console: let go whatever holds it.
        b->holding_keys[0] = b->holding_keys[1] = 0;
        // Assigning rather than masking also discards a press edge not yet consumed.
        b->state_bits = 4;
        return;
    }
    int k = KeyNumber(word);
    if (b->holding_keys[0] == k) b->holding_keys[0] = 0;
    else if (b->holding_keys[1] == k) b->holding_keys[1] = 0;
    else return;  // its press went elsewhere, such as a menu
    if (b->holding_keys[0] || b->holding_keys[1]) return;
    if (!(b->state_bits & 1)) return;
    // The press edge stays set, so a tap within one frame leaves 2 + 4 = 6 and still counts for a
    // quarter of the frame.
    b->state_bits &= ~1;
    b->state_bits |= 4;
}

// Estimates the share of the frame the button was down from its bits alone, as no times are kept.
// Pressed and still down (3) gives 0.5, held throughout (1) gives 1, released and pressed again
// (7) gives 0.75, tapped (6) gives 0.25, and only released (4) gives 0.
float CL_ButtonFraction(KeyButton* b) {
    bool went_down = b->state_bits & 2;
    bool went_up = b->state_bits & 4;
    bool down = b->state_bits & 1;
    float v = 0;
    if (went_down && !went_up) v = down ? 0.5f : 0;
    else if (went_up && !went_down) v = 0;
    else if (!went_down && !went_up) v = down ? 1.0f : 0;
    else v = down ? 0.75f : 0.25f;
    // Keeps just the down bit, so a second call in the same frame would see a held button as down
    // for the whole frame.
    b->state_bits &= 1;
    return v;
}

namespace {

bool Held(const KeyButton& b) { return b.state_bits & 1; }

void ClampPitchAndRoll() {
    float* a = cl_move.view_angles;
    // Positive pitch looks down and negative looks up, so the upper limit is stored as a positive
    // number and negated here.
    if (a[0] > cl_viewangles_down.value) a[0] = cl_viewangles_down.value;
    if (a[0] < -cl_viewangles_up.value) a[0] = -cl_viewangles_up.value;
    if (a[2] > 50) a[2] = 50;
    if (a[2] < -50) a[2] = -50;
}

// The wire takes signed 16-bit speeds; anything beyond is cut to the range first so that the
// conversion is defined.
int SpeedShort(float v) {
    // The negated test is also true for NaN, which is then sent as 0.
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    if (v > 32767.0f) return 32767;
    return static_cast<int>(v);
}

}  // namespace

// Turning scales with frame time: at a yaw speed of 140, a 0.02 second frame with right held turns
// 2.8 degrees, or 4.2 with the speed key at 1.5.
void CL_TurnByKeys() {
    float speed = static_cast<float>(host_tick_seconds);
    if (Held(in_speed)) speed *= cl_anglespeedkey.value;
    float* a = cl_move.view_angles;
    // With strafe held, left and right are left unread here so that CL_GatherKeyMove can use them
    // as sideways speed.
    if (!Held(in_strafe)) {
        a[1] -= speed * cl_yawspeed.value * CL_ButtonFraction(&in_right);
        a[1] += speed * cl_yawspeed.value * CL_ButtonFraction(&in_left);
        a[1] = AngleQuantize(a[1]);
    }
    // Forward and back become pitch keys here, and CL_GatherKeyMove skips them under the same
    // condition.
    if (Held(in_klook)) {
        cl_hold_pitch();
        a[0] -= speed * cl_pitchspeed.value * CL_ButtonFraction(&in_forward);
        a[0] += speed * cl_pitchspeed.value * CL_ButtonFraction(&in_back);
    }
    // Both fractions are saved because each is used twice and a second read would give a different
    // answer.
    float up = CL_ButtonFraction(&in_lookup);
    float down = CL_ButtonFraction(&in_lookdown);
    a[0] -= speed * cl_pitchspeed.value * up;
    a[0] += speed * cl_pitchspeed.value * down;
    if (up != 0 || down != 0) cl_hold_pitch();
    ClampPitchAndRoll();
}

// Turning runs first, so it consumes the keys it claims before the rest become speeds. Opposite
// keys held equally long cancel out in sideways and vertical speed.
void CL_GatherKeyMove(UserMove* move) {
    CL_TurnByKeys();
    *move = UserMove{};
    if (Held(in_strafe)) {
        move->side_speed += cl_sidespeed.value * CL_ButtonFraction(&in_right);
        move->side_speed -= cl_sidespeed.value * CL_ButtonFraction(&in_left);
    }
    move->side_speed += cl_sidespeed.value * CL_ButtonFraction(&in_moveright);
    move->side_speed -= cl_sidespeed.value * CL_ButtonFraction(&in_moveleft);
    move->up_speed += cl_upspeed.value * CL_ButtonFraction(&in_up);
    move->up_speed -= cl_upspeed.value * CL_ButtonFraction(&in_down);
    if (!Held(in_klook)) {
        move->forward_speed += cl_forwardspeed.value * CL_ButtonFraction(&in_forward);
        move->forward_speed -= cl_backspeed.value * CL_ButtonFraction(&in_back);
    }
    // The multiplier applies after summing: forward pressed this frame gives 200 * 0.5 = 100,
    // doubled to 200 by the default key factor.
    if (Held(in_speed)) {
        move->forward_speed *= cl_movespeedkey.value;
        move->side_speed *= cl_movespeedkey.value;
        move->up_speed *= cl_movespeedkey.value;
    }
}

// The write order is the wire format. Protocols above 15 use a different message type and full
// float angles. Building has side effects: it consumes press edges and the impulse.
void CL_BuildMoveMessage(sizebuf* buf, const UserMove* move) {
    bool upgraded = cl_move.protocol_version > 15;
    MSG_PutByte(buf, upgraded ? 5 : 3);
    MSG_PutFloat(buf, static_cast<float>(client_state.mtime[0]));
    for (int i = 0; i < 3; i++) {
        if (upgraded) MSG_PutFloat(buf, cl_move.view_angles[i]);
        else MSG_PutAngle(buf, cl_move.view_angles[i]);
    }
    MSG_PutShort(buf, SpeedShort(move->forward_speed));
    MSG_PutShort(buf, SpeedShort(move->side_speed));
    MSG_PutShort(buf, SpeedShort(move->up_speed));

    // A press shorter than a frame still reaches the server once.
    KeyButton* order[8] = {&in_attack, &in_jump, &in_buttons[0], &in_buttons[1],
                           &in_buttons[2], &in_buttons[3], &in_buttons[4], &in_buttons[5]};
    int bits = 0;
    for (int i = 0; i < 8; i++) {
        // Tests down or newly pressed. With attack held and jump tapped, the byte is 1 + 2 = 3.
        if (order[i]->state_bits & 3) bits |= 1 << i;
        order[i]->state_bits &= ~2;
    }
    MSG_PutByte(buf, bits);
    MSG_PutByte(buf, cl_move.impulse);
    // Cleared once written, so an impulse goes into a single message.
    cl_move.impulse = 0;
}

void CL_SendMove(UserMove* move) {
    // Stored before any early return, so it holds the newest move even when nothing is sent.
    cl_move.last_move = *move;
    if (cl_move.maxclients > 1) {
        // Returning before the message is built keeps taps and impulses pending for the next one
        // that is due.
        if (host_wall_seconds - cl_move.last_send_time < sys_ticrate.value) return;
        cl_move.last_send_time = host_wall_seconds;
    }
    uint8_t data[128];
    sizebuf buf{};
    SZ_Init(&buf, data, sizeof(data));
    CL_BuildMoveMessage(&buf, move);
    if (client_static.demoplayback) return;
    // The count restarts for each map in CL_ResetClientState. Dropped moves have already been
    // built, so their press edges and impulse are spent.
    if (++cl_move.moves_sent <= 2) return;  // the first moves of a map would reach a server not ready
    if (cl_move_sender(&buf) == -1) {
        Con_Write("CL_SendMove: lost server connection\n");
        CL_DropConnection();
    }
}

// Sets the impulse for the next move message. With cl_autoimpulse on, further words form a
// preference list, and the first word stands if none of them qualifies.
void CL_SetImpulse_f() {
    cl_move.impulse = COM_Atoi(Cmd_Arg(1));
    if (cl_autoimpulse.value == 0) return;
    auto remember = [] {
        // Only 0 to 8 is remembered; anything else is stored as 0.
        cl_move.auto_impulse = cl_move.impulse < 0 || cl_move.impulse > 8 ? 0 : cl_move.impulse;
    };
    remember();
    int words = Cmd_ArgCount();
    if (words <= 2) return;
    // Weapon preferences: the earliest word whose weapon is owned with enough ammunition wins.
    struct Need {
        int item;
        // Index into the client's stats, or negative when no ammunition is needed.
        int stat;
        int least;
    };
    // Indexed by impulse number; row 0 is filler, as the loop accepts only 1 to 8.
    static const Need kNeeds[9] = {{0, 0, 0},     {0x1000, -1, 0}, {0x1, 6, 1}, {0x2, 6, 2}, {0x4, 7, 1},
                                   {0x8, 7, 2},   {0x10, 8, 1},    {0x20, 8, 1}, {0x40, 9, 1}};
    int choice = 0;
    // Runs backwards and overwrites the choice, so the earliest usable word wins. For "impulse 7 5
    // 2" without item 0x20 but with the other two usable, 2 is chosen first, then replaced by 5,
    // and 7 is skipped.
    for (int i = words - 1; i >= 1; i--) {
        int w = COM_Atoi(Cmd_Arg(i));
        if (w < 1 || w > 8) continue;
        const Need& n = kNeeds[w];
        if (!(client_state.items & n.item)) continue;
        if (n.stat >= 0 && client_state.stats[n.stat] < n.least) continue;
        choice = w;
    }
    if (!choice) return;
    cl_move.impulse = choice;
    remember();
}

namespace {

void MlookNothing() {}

// Command handlers take no arguments, so every button needs its own pair of functions to name its
// record.
#define BUTTON_COMMANDS(button)                                  \
    void Down_##button() { CL_ButtonPress(&in_##button); }       \
    void Up_##button() { CL_ButtonRelease(&in_##button); }
BUTTON_COMMANDS(klook)
BUTTON_COMMANDS(up)
BUTTON_COMMANDS(down)
BUTTON_COMMANDS(left)
BUTTON_COMMANDS(right)
BUTTON_COMMANDS(forward)
BUTTON_COMMANDS(back)
BUTTON_COMMANDS(lookup)
BUTTON_COMMANDS(lookdown)
BUTTON_COMMANDS(moveleft)
BUTTON_COMMANDS(moveright)
BUTTON_COMMANDS(speed)
BUTTON_COMMANDS(strafe)
BUTTON_COMMANDS(attack)
BUTTON_COMMANDS(use)
BUTTON_COMMANDS(jump)
#undef BUTTON_COMMANDS

#define NUMBERED_COMMANDS(n)                                     \
    void Down_button##n() { CL_ButtonPress(&in_buttons[n - 3]); } \
    void Up_button##n() { CL_ButtonRelease(&in_buttons[n - 3]); }
NUMBERED_COMMANDS(3)
NUMBERED_COMMANDS(4)
NUMBERED_COMMANDS(5)
NUMBERED_COMMANDS(6)
NUMBERED_COMMANDS(7)
NUMBERED_COMMANDS(8)
#undef NUMBERED_COMMANDS

struct ButtonCommand {
    const char* down;
    const char* up;
    CommandFunc press;
    CommandFunc release;
};

// Command words and record names differ for vertical movement: "+moveup" and "+movedown" drive
// in_up and in_down, while "+lookup" and "+lookdown" change pitch.
const ButtonCommand kButtonCommands[] = {
    {"+klook", "-klook", Down_klook, Up_klook},
    {"+moveup", "-moveup", Down_up, Up_up},
    {"+movedown", "-movedown", Down_down, Up_down},
    {"+left", "-left", Down_left, Up_left},
    {"+right", "-right", Down_right, Up_right},
    {"+forward", "-forward", Down_forward, Up_forward},
    {"+back", "-back", Down_back, Up_back},
    {"+lookup", "-lookup", Down_lookup, Up_lookup},
    {"+lookdown", "-lookdown", Down_lookdown, Up_lookdown},
    {"+moveleft", "-moveleft", Down_moveleft, Up_moveleft},
    {"+moveright", "-moveright", Down_moveright, Up_moveright},
    {"+speed", "-speed", Down_speed, Up_speed},
    {"+strafe", "-strafe", Down_strafe, Up_strafe},
    {"+attack", "-attack", Down_attack, Up_attack},
    {"+use", "-use", Down_use, Up_use},
    {"+jump", "-jump", Down_jump, Up_jump},
    {"+button3", "-button3", Down_button3, Up_button3},
    {"+button4", "-button4", Down_button4, Up_button4},
    {"+button5", "-button5", Down_button5, Up_button5},
    {"+button6", "-button6", Down_button6, Up_button6},
    {"+button7", "-button7", Down_button7, Up_button7},
    {"+button8", "-button8", Down_button8, Up_button8},
};

}  // namespace

void CL_RegisterInputCommands() {
    for (const ButtonCommand& c : kButtonCommands) {
        Cmd_AddCommand(c.down, c.press);
        Cmd_AddCommand(c.up, c.release);
    }
    // Registered with an empty handler so that bindings using these words still find a command.
    Cmd_AddCommand("+mlook", MlookNothing);
    Cmd_AddCommand("-mlook", MlookNothing);
    Cmd_AddCommand("impulse", CL_SetImpulse_f);
    Cmd_AddCommand("i", CL_SetImpulse_f);
    for (cvar* v : {&cl_upspeed, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed, &cl_movespeedkey, &cl_yawspeed,
                    &cl_pitchspeed, &cl_anglespeedkey, &in_mlook, &lookspring, &lookstrafe, &sensitivity, &m_pitch,
                    &m_yaw, &m_forward, &m_side, &cl_autoimpulse})
        Cvar_RegisterVariable(v);
}
