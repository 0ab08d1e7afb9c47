// Player input on the server: every active client's pending messages are read
// once per frame (moves, string commands, disconnects), and each spawned
// player's movement think turns the move into view angles and velocity for
// the physics tick that follows. Also the ideal view pitch from the ground
// ahead, which the client datagram carries.
// Every client message is untrusted: a read past its end or an unknown
// command byte drops that client, and a string command runs only when its
// whole first word is one of the accepted commands, as a registered command.
// Needs: the network layer, size-buffer readers, the command system, the
// collision world (traces), the edicts, the server variables, the key focus.
#include "server/sv_user.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "core/system.h"
#include "host/services.h"
#include "net/net.h"
#include "server/edict.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"

edict* move_edict;
float move_command[6];
int move_onground;
float move_wishdir[3];
float move_wishspeed;

namespace {

// Program floats become integers without undefined behaviour: NaN is 0, the rest is clamped.
int ToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return 2147483520;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

// The commands a client may run on the server. "ban" is left out on purpose: it is no
// command of this server, and a client must not reach whatever might answer to it.
const char* const kClientCommands[] = {
    "status", "god",   "notarget", "fly",  "name",  "noclip", "say",      "say_team", "tell",    "color",
    "kill",   "pause", "spawn",    "begin", "prespawn", "kick", "ping",   "give",     "upgrade", "qcexec",
};

float Frame() { return float(host_tick_seconds); }

int Flags(edict* e) { return ToInt(E_FLOAT(e, FLD_edict_flags)); }

}  // namespace

bool SV_ClientCommandAllowed(const char* text) {
    // The first word is cut by the command system's own tokenizer, so that what is checked
    // here is exactly the name the command system will look up.
    Cmd_SplitLine(text);
    if (Cmd_ArgCount() < 1) return false;
    const char* word = Cmd_Arg(0);
    for (const char* name : kClientCommands)
        if (!COM_StrCaseCmp(word, name)) return true;
    return false;
}

// ---------------------------------------------------------------- reading

void SV_ParseMoveCommand(float move[6], int float_angles) {
    ClientSlot* slot = host_current_slot;
    // Everything is read first and applied only when the whole move was there.
    float stamp = MSG_GetFloat();
    float angles[3];
    bool floats = float_angles || impaim.value != 0;
    for (float& a : angles) a = floats ? MSG_GetFloat() : MSG_GetAngle();
    float forward = float(MSG_GetShort());
    float side = float(MSG_GetShort());
    float up = float(MSG_GetShort());
    int buttons = MSG_GetByte();
    int impulse = MSG_GetByte();
    if (MSG_BadRead) return;

    if (slot) {
        slot->ping_times[unsigned(slot->num_pings) % NUM_PING_TIMES] = float(sv.time - double(stamp));
        slot->num_pings = int((unsigned(slot->num_pings) + 1u) & 0x7FFFFFFFu);
    }
    move[3] = forward;
    move[4] = side;
    move[5] = up;

    edict* e = slot ? slot->edict : nullptr;
    if (!e) return;
    Vec_Copy(angles, E_VECTOR(e, FLD_view_angles));
    E_FLOAT(e, FLD_button0) = float(buttons & 1);
    E_FLOAT(e, FLD_button2) = float((buttons & 2) >> 1);
    const int optional[6] = {pr_optional.button3, pr_optional.button4, pr_optional.button5,
                             pr_optional.button6, pr_optional.button7, pr_optional.button8};
    for (int k = 0; k < 6; k++)
        if (optional[k]) E_FLOAT(e, optional[k]) = float((buttons >> (k + 2)) & 1);
    if (impulse) E_FLOAT(e, FLD_impulse_code) = float(impulse);
}

int SV_ReadClientMessage() {
    ClientSlot* slot = host_current_slot;
    if (!slot) return 0;
    char line[kMsgStringSize];
    for (;;) {
        int r = NET_GetMessage(slot->socket);
        if (r == -1) {
            Sys_ConsoleWrite("SV_ReadClientMessage: NET_GetMessage failed\n");
            return 0;
        }
        if (r == 0) return 1;
        MSG_RewindRead();
        for (;;) {
            if (!slot->active) return 0;
            if (MSG_BadRead) {
                Sys_ConsoleWrite("SV_ReadClientMessage: badread\n");
                return 0;
            }
            int c = MSG_GetChar();
            if (c == -1) break;
            switch (c) {
            case clc_nop: Sys_ConsoleWrite("clc_nop\n"); break;
            case clc_disconnect: return 0;
            case clc_move: SV_ParseMoveCommand(slot->move, 0); break;
            case clc_move_float: SV_ParseMoveCommand(slot->move, 1); break;
            case clc_stringcmd: {
                snprintf(line, sizeof line, "%s", MSG_GetString());
                if (MSG_BadRead) break;  // an unterminated command is not run; dropped above
                if (SV_ClientCommandAllowed(line)) Cmd_RunLine(line, kCmdSourceClient);
                else Con_DevWrite("%s tried to %s\n", slot->name, line);
                // A command may have worked on another slot.
                host_current_slot = slot;
                break;
            }
            default:
                Sys_ConsoleWrite("SV_ReadClientMessage: unknown command char, val %d\n", c);
                return 0;
            }
        }
    }
}

void SV_ProcessClients() {
    if (!svs.clients) return;
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        host_current_slot = slot;
        if (!slot->active) continue;
        move_edict = slot->edict;
        if (!SV_ReadClientMessage()) {
            host_current_slot = slot;
            Host_DropClient(false);
            continue;
        }
        if (!slot->spawned) {
            memset(slot->move, 0, sizeof slot->move);
            continue;
        }
        if (!move_edict || !sv.edicts) continue;
        if (!sv.paused && (svs.maxclients > 1 || key_dest == key_game)) {
            SV_RunPlayerInput();
            float* v = E_VECTOR(move_edict, FLD_speed_vector);
            if (Vec_Dot(v, v) < 0.0001f) Vec_Clear(v);
        }
    }
}

// ---------------------------------------------------------------- movement think

void SV_DecayPunchAngle() {
    float* kick = E_VECTOR(move_edict, FLD_view_kick);
    float len = Vec_Normalize(kick);
    len -= 10 * Frame();
    if (len < 0) len = 0;
    Vec_Scale(kick, len, kick);
}

void SV_ContinueWaterJump() {
    edict* p = move_edict;
    if (sv.time > double(E_FLOAT(p, FLD_teleport_until)) || E_FLOAT(p, FLD_water_depth) == 0) {
        E_FLOAT(p, FLD_edict_flags) = float(Flags(p) & ~FL_WATERJUMP);
        E_FLOAT(p, FLD_teleport_until) = 0;
    }
    float* vel = E_VECTOR(p, FLD_speed_vector);
    vel[0] = E_VECTOR(p, FLD_move_dir)[0];
    vel[1] = E_VECTOR(p, FLD_move_dir)[1];
}

void SV_SwimMove() {
    edict* p = move_edict;
    float t = Frame();
    float forward[3], right[3], up[3];
    Vec_AnglesToAxes(E_VECTOR(p, FLD_view_angles), forward, right, up);
    float wish[3];
    for (int i = 0; i < 3; i++) wish[i] = forward[i] * move_command[3] + right[i] * move_command[4];
    if (move_command[3] == 0 && move_command[4] == 0 && move_command[5] == 0) wish[2] -= 60;  // sinking
    else wish[2] += move_command[5];

    float ws = Vec_Length(wish);
    float maxspeed = sv_maxspeed.value;
    if (ws > maxspeed) {
        Vec_Scale(wish, maxspeed / ws, wish);
        ws = maxspeed;
    }
    ws *= 0.7f;

    float* vel = E_VECTOR(p, FLD_speed_vector);
    float speed = Vec_Length(vel);
    float ns = 0;
    if (speed != 0) {
        ns = speed - t * speed * sv_friction.value;
        if (ns <= 0) {
            ns = 0;
            Vec_Clear(vel);
        } else {
            Vec_Scale(vel, ns / speed, vel);
        }
    }
    if (ws == 0) return;
    float add = ws - ns;
    if (add <= 0) return;
    Vec_Normalize(wish);
    float acc = sv_accelerate.value * ws * t;
    if (acc > add) acc = add;
    Vec_MA(vel, acc, wish, vel);
}

void SV_ApplyGroundFriction() {
    edict* p = move_edict;
    float* vel = E_VECTOR(p, FLD_speed_vector);
    float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
    if (speed < 1) {
        vel[0] = vel[1] = 0;
        return;
    }
    const float* org = E_VECTOR(p, FLD_position);
    float start[3] = {org[0] + vel[0] / speed * 16, org[1] + vel[1] / speed * 16,
                      org[2] + E_VECTOR(p, FLD_box_min)[2]};
    float stop[3] = {start[0], start[1], start[2] - 34};
    const float zero[3] = {0, 0, 0};
    TraceResult tr = SV_TraceMove(start, zero, zero, stop, MOVE_NOMONSTERS, p);
    // No floor ahead: the player stands at a ledge.
    float friction = tr.fraction == 1 ? sv_friction.value * sv_edgefriction.value : sv_friction.value;
    float control = speed < sv_stopspeed.value ? sv_stopspeed.value : speed;
    float ns = speed - Frame() * control * friction;
    if (ns <= 0) Vec_Clear(vel);
    else Vec_Scale(vel, ns / speed, vel);
}

void SV_GroundAccelerate() {
    float* vel = E_VECTOR(move_edict, FLD_speed_vector);
    float cur = Vec_Dot(vel, move_wishdir);
    float add = move_wishspeed - cur;
    if (add <= 0) return;
    float acc = sv_accelerate.value * Frame() * move_wishspeed;
    if (acc > add) acc = add;
    Vec_MA(vel, acc, move_wishdir, vel);
}

void SV_AirAccelerateCapped(float wish[3]) {
    float* vel = E_VECTOR(move_edict, FLD_speed_vector);
    float ws = Vec_Normalize(wish);
    if (ws > 30) ws = 30;
    float cur = Vec_Dot(vel, wish);
    float add = ws - cur;
    if (add <= 0) return;
    float acc = sv_accelerate.value * move_wishspeed * Frame();
    if (acc > add) acc = add;
    Vec_MA(vel, acc, wish, vel);
}

void SV_ApplyUserMove() {
    edict* p = move_edict;
    float yaw_only[3] = {0, E_VECTOR(p, FLD_angles)[1], 0};
    float forward[3], right[3], up[3];
    Vec_AnglesToAxes(yaw_only, forward, right, up);

    float fmove = move_command[3];
    float smove = move_command[4];
    // No backing out of a teleporter.
    if (sv.time < double(E_FLOAT(p, FLD_teleport_until)) && fmove < 0) fmove = 0;

    float wish[3];
    for (int i = 0; i < 3; i++) wish[i] = forward[i] * fmove + right[i] * smove;
    wish[2] = ToInt(E_FLOAT(p, FLD_move_kind)) == MOVETYPE_WALK ? 0 : move_command[5];

    Vec_Copy(wish, move_wishdir);
    move_wishspeed = Vec_Normalize(move_wishdir);
    if (move_wishspeed > sv_maxspeed.value) {
        Vec_Scale(wish, sv_maxspeed.value / move_wishspeed, wish);
        move_wishspeed = sv_maxspeed.value;
    }

    if (ToInt(E_FLOAT(p, FLD_move_kind)) == MOVETYPE_NOCLIP) {
        Vec_Copy(wish, E_VECTOR(p, FLD_speed_vector));
    } else if (move_onground) {
        SV_ApplyGroundFriction();
        SV_GroundAccelerate();
    } else {
        SV_AirAccelerateCapped(wish);
    }
}

void SV_RunPlayerInput() {
    edict* p = move_edict;
    if (!p || !host_current_slot) return;
    int kind = ToInt(E_FLOAT(p, FLD_move_kind));
    if (kind == MOVETYPE_NONE) return;
    move_onground = Flags(p) & FL_ONGROUND;
    SV_DecayPunchAngle();
    if (E_FLOAT(p, FLD_hit_points) <= 0) return;  // the dead do not move

    memcpy(move_command, host_current_slot->move, sizeof move_command);
    float v[3];
    Vec_Add(E_VECTOR(p, FLD_view_angles), E_VECTOR(p, FLD_view_kick), v);
    float* angles = E_VECTOR(p, FLD_angles);
    angles[2] = View_RollAngle(angles, E_VECTOR(p, FLD_speed_vector)) * 4;
    if (E_FLOAT(p, FLD_fix_view) == 0) {
        angles[0] = -v[0] / 3;
        angles[1] = v[1];
    }
    if (Flags(p) & FL_WATERJUMP) {
        SV_ContinueWaterJump();
        return;
    }
    if (E_FLOAT(p, FLD_water_depth) >= 2 && kind != MOVETYPE_NOCLIP) {
        SV_SwimMove();
        return;
    }
    SV_ApplyUserMove();
}

// ---------------------------------------------------------------- ideal pitch

void SV_SetPlayerIdealPitch(edict* ent) {
    if (!ent || !(Flags(ent) & FL_ONGROUND)) return;
    const float* org = E_VECTOR(ent, FLD_position);
    float a = E_VECTOR(ent, FLD_angles)[1] * float(6.283185307179586 / 360);
    float c = std::cos(a), s = std::sin(a);
    const float zero[3] = {0, 0, 0};
    float z[6];
    for (int i = 0; i < 6; i++) {
        float top[3] = {org[0] + c * float(i + 3) * 12, org[1] + s * float(i + 3) * 12,
                        org[2] + E_VECTOR(ent, FLD_eye_offset)[2]};
        float bottom[3] = {top[0], top[1], top[2] - 160};
        TraceResult tr = SV_TraceMove(top, zero, zero, bottom, MOVE_NOMONSTERS, ent);
        if (tr.allsolid || tr.fraction == 1) return;  // into a wall, or a drop-off
        z[i] = top[2] + tr.fraction * (bottom[2] - top[2]);
    }
    int dir = 0, steps = 0;
    for (int j = 1; j < 6; j++) {
        int step = ToInt(z[j] - z[j - 1]);
        if (step == 0) continue;
        if (dir && step != dir) return;  // mixed slopes
        steps++;
        dir = step;
    }
    if (!dir) {
        E_FLOAT(ent, FLD_ideal_view_pitch) = 0;
        return;
    }
    if (steps < 2) return;
    E_FLOAT(ent, FLD_ideal_view_pitch) = -float(dir) * sv_idealpitchscale.value;
}
