// HUD-picture and temporary-entity builtins: named pictures shown, moved,
// changed and hidden on every player's screen or on one client's, and impacts,
// explosions, beams, weather and static emitters sent to every client. The
// particle builtins that run effects in this process are table entries over
// PF_ParticleEffect (server/pr_builtins.h).
// Needs: the message catalogue writers (server/sv_msg.h), the server's
// datagram and client slots, the interpreter's argument slots.
#include <cstring>

#include "core/console.h"
#include "server/edict.h"
#include "server/pr_builtins.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_msg.h"

namespace {

int Trunc(float f) {
    if (f != f) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

// The room rule of the server datagram: messages that may be lost are dropped
// once the datagram holds more than this.
constexpr int kDatagramRoomMark = MAX_DATAGRAM - 16;

bool DatagramHasRoom() { return sv.datagram.cursize <= kDatagramRoomMark; }

// The reliable message of the client named by parameter slot n.
sizebuf* ClientMessage(int n) {
    int value = PF_Int(n);
    int num = (pr_edict_size > 0 && value > 0 && value % pr_edict_size == 0) ? value / pr_edict_size : 0;
    if (num < 1 || num > svs.maxclients || num >= sv.num_edicts || !svs.clients)
        PR_RuntimeError("WriteDest: not a client");
    return &svs.clients[num - 1].message;
}

void ShowPic(sizebuf* buf) {
    float x = PF_Float(2), y = PF_Float(3);
    int anchor = Trunc(PF_Float(4));
    PF_CentreAnchorOffset(&x, &y, anchor);
    SVC_UpdateLmp(buf, anchor, PF_String(0), PF_String(1), Trunc(x), Trunc(y));
}

void MovePic(sizebuf* buf) {
    float x = PF_Float(1), y = PF_Float(2);
    int anchor = Trunc(PF_Float(3));
    PF_CentreAnchorOffset(&x, &y, anchor);
    SVC_MoveLmp(buf, PF_String(0), anchor, Trunc(x), Trunc(y));
}

int EdictNumber(int n) { return NUM_FOR_EDICT(PF_Edict(n)); }

// The dedicated temporary-entity builtins: a point, or an edict and two points.
// The catalogue writer drops what does not fit, so they cannot overflow the datagram.
void PointEffect(int type) {
    MsgArg args[] = {PF_Vector(0)};
    SVC_TempEntity(&sv.datagram, type, args, 1);
}

void BeamEffect(int type) {
    MsgArg args[] = {EdictNumber(0), PF_Vector(1), PF_Vector(2)};
    SVC_TempEntity(&sv.datagram, type, args, 3);
}

}  // namespace

void PF_CentreAnchorOffset(float* x, float* y, int anchor) {
    if (anchor == 4 || anchor == 7 || anchor == 8) *y += HUD_CENTRE_BIAS;
    if (anchor == 4 || anchor == 5 || anchor == 6) *x += HUD_CENTRE_BIAS;
}

// ---------------------------------------------------------------- pictures

void PF_showpic() {
    if (DatagramHasRoom()) ShowPic(&sv.datagram);
}

void PF_showpic_to() {
    sizebuf* msg = ClientMessage(5);
    if (DatagramHasRoom()) ShowPic(msg);
}

void PF_hidepic() {
    if (DatagramHasRoom()) SVC_HideLmp(&sv.datagram, PF_String(0));
}

void PF_hidepic_to() {
    sizebuf* msg = ClientMessage(1);
    if (DatagramHasRoom()) SVC_HideLmp(msg, PF_String(0));
}

void PF_movepic() {
    if (DatagramHasRoom()) MovePic(&sv.datagram);
}

void PF_movepic_to() {
    sizebuf* msg = ClientMessage(4);
    if (DatagramHasRoom()) MovePic(msg);
}

void PF_changepic() {
    if (DatagramHasRoom()) SVC_ChangeLmp(&sv.datagram, PF_String(0), PF_String(1));
}

void PF_changepic_to() {
    sizebuf* msg = ClientMessage(2);
    if (DatagramHasRoom()) SVC_ChangeLmp(msg, PF_String(0), PF_String(1));
}

// ---------------------------------------------------------------- temporary entities

void PF_static_effect() {
    if (!DatagramHasRoom()) return;
    MsgArg args[] = {1, PF_Vector(0), PF_Vector(1), Trunc(PF_Float(3)), Trunc(PF_Float(4)),
                     Trunc(PF_Float(5)), Trunc(PF_Float(6)), Trunc(PF_Float(7))};
    SVC_TempEntity(&sv.datagram, TE_STATICFX, args, 8);
}

void PF_temp_entity() {
    if (!DatagramHasRoom()) return;
    int type = Trunc(PF_Float(0));
    const float* origin = PF_Vector(1);
    const float* p2 = PF_Vector(2);
    // The beam layouts start with the edict the beam belongs to; these arguments
    // carry none, so the beam is the acting edict's.
    int self = G_INT(PG_acting_edict) > 0 ? NUM_FOR_EDICT(PROG_TO_EDICT(G_INT(PG_acting_edict))) : 0;
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 16:
    case 19: case 20: case 21: case 22: case 50: case 51: {
        MsgArg a[] = {origin};
        SVC_TempEntity(&sv.datagram, type, a, 1);
        return;
    }
    case 5: case 6: case 9: case 13: case 47: {
        MsgArg a[] = {self, origin, p2};
        SVC_TempEntity(&sv.datagram, type, a, 3);
        return;
    }
    case 12: {
        MsgArg a[] = {origin, Trunc(p2[0]), Trunc(PF_Float(3))};
        SVC_TempEntity(&sv.datagram, type, a, 3);
        return;
    }
    case 14: case 15: {
        MsgArg a[] = {origin, p2, Trunc(PF_Float(3))};
        SVC_TempEntity(&sv.datagram, type, a, 3);
        return;
    }
    case 17: case 46: {
        MsgArg a[] = {origin, p2, PF_Vector(3)};
        SVC_TempEntity(&sv.datagram, type, a, 3);
        return;
    }
    case 48: {
        MsgArg a[] = {self, origin, p2, Trunc(PF_Float(3)), PF_String(4)};
        SVC_TempEntity(&sv.datagram, type, a, 5);
        return;
    }
    case 52: {
        MsgArg a[] = {origin, p2, PF_Vector(3), Trunc(PF_Float(4)), Trunc(PF_Float(5))};
        SVC_TempEntity(&sv.datagram, type, a, 5);
        return;
    }
    default: {
        // A type of the client's effect program: the type and the point, as the others.
        MsgArg a[] = {type, origin};
        MSG_WriteLayout(&sv.datagram, svc_temp_entity, "bp", a, 2);
        Con_Write("Unimplemented Builtin handling\n");
    }
    }
}

void PF_te_gunshot() { PointEffect(TE_GUNSHOT); }
void PF_te_spike() { PointEffect(TE_SPIKE); }
void PF_te_superspike() { PointEffect(TE_SUPERSPIKE); }
void PF_te_explosion() { PointEffect(TE_EXPLOSION); }
void PF_te_tarexplosion() { PointEffect(TE_TAREXPLOSION); }
void PF_te_wizspike() { PointEffect(TE_WIZSPIKE); }
void PF_te_knightspike() { PointEffect(TE_KNIGHTSPIKE); }
void PF_te_lavasplash() { PointEffect(TE_LAVASPLASH); }
void PF_te_teleport() { PointEffect(TE_TELEPORT); }
void PF_te_explosion2() {
    MsgArg args[] = {PF_Vector(0), Trunc(PF_Float(1)), Trunc(PF_Float(2))};
    SVC_TempEntity(&sv.datagram, TE_EXPLOSION2, args, 3);
}
void PF_te_lightning1() { BeamEffect(TE_LIGHTNING1); }
void PF_te_lightning2() { BeamEffect(TE_LIGHTNING2); }
void PF_te_beam() { BeamEffect(TE_BEAM); }
