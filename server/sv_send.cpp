// Messages to clients: sounds and particles queued into the server datagram
// for every client (a full datagram drops them silently: they are unreliable
// effects), the precache-list lookups, the network-game test, and the sending
// pass at the end of a server frame: each spawned client's datagram (time,
// player data, entity updates, this frame's shared effects), the reliable
// messages in pieces the network layer can carry, and keepalives.
// Needs: the server state, the message catalogue, the network layer, the
// client's connection state and records (the single-player shortcut).
#include "server/sv_send.h"

#include <cstdint>
#include <cstring>

#include "client/services.h"
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/sizebuf.h"
#include "host/services.h"
#include "server/edict.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_msg.h"
#include "server/sv_user.h"
#include "net/net.h"
#include "server/progs.h"
#include "core/common.h"

namespace {
// An effect may start only while at least 16 bytes are left. The test is made once, before the
// first byte, not for each field.
constexpr int kDatagramRoom = MAX_DATAGRAM - 16;

// Sends the middle of the edict's box, not its origin. With origin z 100 and a box from -24 to 32,
// z goes out as 104.
void WriteCentre(sizebuf* msg, edict* ent) {
    const float* org = E_VECTOR(ent, FLD_position);
    const float* mins = E_VECTOR(ent, FLD_box_min);
    const float* maxs = E_VECTOR(ent, FLD_box_max);
    for (int i = 0; i < 3; i++) MSG_PutCoord(msg, org[i] + 0.5f * (mins[i] + maxs[i]));
}
}  // namespace

// One client is enough to count as a network game when the server is dedicated or a demo is
// recorded or played. The single-player shortcut writes player data straight into the client, so a
// demo would find no such message to record.
bool SV_IsNetworkGame() {
    return svs.maxclients > 1 || client_static.state == ca_dedicated || client_static.demorecording ||
           client_static.demoplayback;
}

// An empty name is index 0, meaning no model. An unknown name raises Host_Error and does not
// return, unlike an unknown sound. The search ends at the first empty slot, so the list must have
// no gaps.
int SV_ModelIndex(const char* name) {
    if (!name || !name[0]) return 0;
    for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
        if (!strcmp(sv.model_precache[i], name)) return i;
    Host_Error("SV_ModelIndex: model %s not precached\n", name);
}

// The search starts at 1 because 0 is the answer for "not found", which both sound writers test
// for.
int SV_FindSoundIndex(const char* name) {
    if (!name) return 0;
    for (int i = 1; i < MAX_SOUNDS && sv.sound_precache[i]; i++)
        if (!strcmp(sv.sound_precache[i], name)) return i;
    return 0;
}

// Carries no volume, attenuation, channel or edict number, so it fits only a sound with the
// default values. It makes no room test of its own: SV_StartSound has done that before calling it.
void SV_StartSoundCompact(edict* ent, const char* sample) {
    int index = SV_FindSoundIndex(sample);
    if (!index) {
        Con_Write("SV_StartSound: %s not precacheed\n", sample);
        return;
    }
    MSG_PutByte(&sv.datagram, svc_soundcompact);
    MSG_PutByte(&sv.datagram, index);
    WriteCentre(&sv.datagram, ent);
}

void SV_StartSound(edict* ent, int channel, const char* sample, int volume, float attenuation) {
    // Callers check what game logic hands them; out-of-range values here end the level only.
    if (volume < 0 || volume > 255) Host_Error("SV_StartSound: volume = %i", volume);
    if (attenuation < 0 || attenuation > 4) Host_Error("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel > 7) Host_Error("SV_StartSound: channel = %i", channel);
    if (sv.datagram.cursize > kDatagramRoom) return;

    // The datagram goes to every client, so the compact form only when the slot in hand is upgraded
    // and every other active slot is too.
    if (volume == 255 && attenuation == 1.0f && channel == 0 && host_current_slot &&
        host_current_slot->protocol > 15) {
        bool all = true;
        for (int i = 0; svs.clients && i < svs.maxclients; i++)
            if (svs.clients[i].active && svs.clients[i].protocol <= 15) all = false;
        if (all) {
            SV_StartSoundCompact(ent, sample);
            return;
        }
    }

    // Looked up before anything is written, so an unknown sample leaves no half message in the
    // shared datagram.
    int index = SV_FindSoundIndex(sample);
    if (!index) {
        Con_Write("SV_StartSound: %s not precacheed\n", sample);
        return;
    }
    // Volume and attenuation are sent only when they differ from the defaults. The flag byte goes
    // first, so the reader knows which of the two follow.
    int flags = 0;
    if (volume != DEFAULT_SOUND_PACKET_VOLUME) flags |= SND_VOLUME;
    if (attenuation != DEFAULT_SOUND_PACKET_ATTENUATION) flags |= SND_ATTENUATION;
    MSG_PutByte(&sv.datagram, svc_sound);
    MSG_PutByte(&sv.datagram, flags);
    if (flags & SND_VOLUME) MSG_PutByte(&sv.datagram, volume);
    // Attenuation travels in steps of 1/64: 1.5 goes out as 96.
    if (flags & SND_ATTENUATION) MSG_PutByte(&sv.datagram, int(attenuation * 64));
    // The channel takes the low three bits and the edict number the rest: edict 5 on channel 2
    // gives 42. The 0..7 check above keeps a channel from spilling into the edict number.
    MSG_PutShort(&sv.datagram, NUM_FOR_EDICT(ent) * 8 + channel);
    MSG_PutByte(&sv.datagram, index);
    WriteCentre(&sv.datagram, ent);
}

void SV_QueueParticle(const float org[3], const float dir[3], int color, int count) {
    if (sv.datagram.cursize > kDatagramRoom) return;
    MSG_PutByte(&sv.datagram, svc_particle);
    for (int i = 0; i < 3; i++) MSG_PutCoord(&sv.datagram, org[i]);
    for (int i = 0; i < 3; i++) {
        // Directions travel in sixteenths within a signed byte: 0.5 becomes 8, while 10 would be
        // 160 and is held at 127. The limits are applied to the float, before it is converted.
        float f = dir[i] * 16;
        // A direction that is not a number from the game logic goes out as none.
        int v = !(f == f) ? 0 : f >= 127 ? 127 : f <= -128 ? -128 : int(f);
        MSG_PutChar(&sv.datagram, v);
    }
    MSG_PutByte(&sv.datagram, count);
    MSG_PutByte(&sv.datagram, color);
}

// ---------------------------------------------------------------- client datagrams and sending

namespace {

// Game logic can store any float, and converting one outside the int range is undefined.
// Not-a-number becomes 0 and the rest is held to the range; 2147483520 is the largest float below
// 2^31.
int ToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return 2147483520;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

// A string value that is not valid reads as empty text, which SV_ModelIndex turns into 0 instead
// of an error.
const char* EdictText(edict* e, int field) {
    int value = E_INT(e, field);
    return PR_IsValidString(value) ? PR_GetString(value) : "";
}

// One buffer serves all clients in turn: SV_SendUnreliable starts it afresh and hands it to the
// network before the next client is built.
uint8_t client_datagram_buf[MAX_DATAGRAM];
MsgItem cut_item;  // large: kept out of the call stack

// Fills the top of the item word from a second source. With an items2 field, its bit 0 lands on
// bit 23 and nine bits fit; otherwise the carry flags start at bit 28 and four fit. Higher bits
// fall off the unsigned shift.
uint32_t ItemWord(edict* e) {
    uint32_t items = uint32_t(ToInt(E_FLOAT(e, FLD_item_bits)));
    if (pr_optional.items2) return items | (uint32_t(ToInt(E_FLOAT(e, pr_optional.items2))) << 23);
    return items | (uint32_t(ToInt(pr_globals ? G_FLOAT(PG_carry_flags) : 0)) << 28);
}

// The end of the last whole message at or below `limit` bytes, found by reading the buffer
// with the catalogue's reader; 0 when the first message cannot be measured or is too long.
int FindReliableCut(const uint8_t* data, int size, int limit) {
    // The catalogue's reader works on global read state. This saves it before the lines below
    // replace it and puts it back on return, so a message being read elsewhere keeps its place.
    struct Restore {
        sizebuf net = NetMessage;
        int pos = MSG_ReadPos;
        int bad = MSG_BadRead;
        ~Restore() {
            NetMessage = net;
            MSG_ReadPos = pos;
            MSG_BadRead = bad;
        }
    } restore;
    NetMessage.data = const_cast<uint8_t*>(data);
    NetMessage.cursize = size;
    NetMessage.maxsize = size;
    MSG_ReadPos = 0;
    MSG_BadRead = 0;
    // Moves forward only after a whole message that still ends within the limit. With messages
    // ending at 400, 900 and 1100 and a limit of 1000, the cut is 900.
    int cut = 0;
    while (MSG_ReadPos < size) {
        if (SVC_ReadItem(&cut_item) != kMsgReadItem || MSG_BadRead) break;
        if (MSG_ReadPos > limit) break;
        cut = MSG_ReadPos;
    }
    return cut;
}

}  // namespace

// Does for a local game what the client data message does for a network one, writing straight into
// the client's state.
void SV_SetLocalPlayerData(edict* e) {
    ClientState& c = client_state;
    c.viewheight = E_VECTOR(e, FLD_eye_offset)[2];
    c.idealpitch = E_FLOAT(e, FLD_ideal_view_pitch);
    for (int i = 0; i < 3; i++) {
        // The last velocity moves to slot 1 before slot 0 is overwritten below, so the client
        // holds the two newest values.
        c.mvelocity[1][i] = c.mvelocity[0][i];
        c.punchangle[i] = E_VECTOR(e, FLD_view_kick)[i];
        c.mvelocity[0][i] = E_VECTOR(e, FLD_speed_vector)[i];
    }
    c.onground = ToInt(E_FLOAT(e, FLD_edict_flags)) & 512;
    c.inwater = E_FLOAT(e, FLD_water_depth) >= 2;
    uint32_t items = ItemWord(e);
    // The old word is read before it is replaced, so only newly gained items get a pickup time.
    // Going from 5 to 7 stamps bit 1 alone.
    uint32_t old = uint32_t(c.items);
    for (int j = 0; j < 32; j++)
        if ((items & (1u << j)) && !(old & (1u << j))) c.item_gettime[j] = float(c.time);
    c.items = int32_t(items);
    c.stats[STAT_WEAPONFRAME] = ToInt(E_FLOAT(e, FLD_weapon_frame_number));
    c.stats[STAT_ARMOR] = ToInt(E_FLOAT(e, FLD_armour_points));
    c.stats[STAT_WEAPON] = SV_ModelIndex(EdictText(e, FLD_weapon_model_path));
    int health = c.stats[STAT_HEALTH];
    c.stats[STAT_HEALTH] = ToInt(E_FLOAT(e, FLD_hit_points));
    // The death and respawn events, which a network game's player data runs in the client.
    if (c.stats[STAT_HEALTH] != health) CL_HealthEvent(c.stats[STAT_HEALTH]);
    c.stats[STAT_AMMO] = ToInt(E_FLOAT(e, FLD_shown_ammo));
    for (int i = 0; i < 4; i++) c.stats[STAT_SHELLS + i] = ToInt(E_FLOAT(e, FLD_ammo_count1 + i));
    c.stats[STAT_ACTIVEWEAPON] = ToInt(E_FLOAT(e, FLD_weapon_kind));
}

// Clears the damage and fix-view fields once they are written, so a second call in the same frame
// would not repeat them. Both messages go into `msg` even in a local game, because they come
// before the shortcut.
void SV_WritePlayerData(edict* e, sizebuf* msg) {
    if (E_FLOAT(e, FLD_damage_taken) != 0 || E_FLOAT(e, FLD_damage_saved) != 0) {
        edict* other = PROG_TO_EDICT(E_INT(e, FLD_damage_source));
        const float* org = E_VECTOR(other, FLD_position);
        const float* mins = E_VECTOR(other, FLD_box_min);
        const float* maxs = E_VECTOR(other, FLD_box_max);
        float from[3];
        for (int i = 0; i < 3; i++) from[i] = org[i] + 0.5f * (mins[i] + maxs[i]);
        SVC_Damage(msg, ToInt(E_FLOAT(e, FLD_damage_saved)), ToInt(E_FLOAT(e, FLD_damage_taken)), from);
        E_FLOAT(e, FLD_damage_taken) = 0;
        E_FLOAT(e, FLD_damage_saved) = 0;
    }

    // Stands before the split, so both the local copy and the network message take the ideal pitch
    // as it is after this call.
    SV_SetPlayerIdealPitch(e);

    if (E_FLOAT(e, FLD_fix_view) != 0) {
        SVC_SetAngle(msg, E_VECTOR(e, FLD_angles));
        E_FLOAT(e, FLD_fix_view) = 0;
    }

    if (!SV_IsNetworkGame()) {
        SV_SetLocalPlayerData(e);
        return;
    }

    MsgClientData d = {};
    const float* kick = E_VECTOR(e, FLD_view_kick);
    const float* vel = E_VECTOR(e, FLD_speed_vector);
    // Items and weapon are always flagged. The other bits are set only when a value differs from
    // its default, though the record's values are filled in either way.
    d.bits = SU_ITEMS | SU_WEAPON;
    if (E_VECTOR(e, FLD_eye_offset)[2] != DEFAULT_VIEWHEIGHT) d.bits |= SU_VIEWHEIGHT;
    if (E_FLOAT(e, FLD_ideal_view_pitch) != 0) d.bits |= SU_IDEALPITCH;
    if (ToInt(E_FLOAT(e, FLD_edict_flags)) & 512) d.bits |= SU_ONGROUND;
    if (E_FLOAT(e, FLD_water_depth) >= 2) d.bits |= SU_INWATER;
    for (int i = 0; i < 3; i++) {
        if (kick[i] != 0) d.bits |= SU_PUNCH1 << i;
        if (vel[i] != 0) d.bits |= SU_VELOCITY1 << i;
        d.punch[i] = ToInt(kick[i]);
        // Velocity is sent in units of 16: 320 becomes 20. The bit is chosen from the full value,
        // so a speed of 10 is flagged and sent as 0.
        d.velocity[i] = ToInt(vel[i] / 16);
    }
    if (E_FLOAT(e, FLD_weapon_frame_number) != 0) d.bits |= SU_WEAPONFRAME;
    if (E_FLOAT(e, FLD_armour_points) != 0) d.bits |= SU_ARMOR;
    d.viewheight = ToInt(E_VECTOR(e, FLD_eye_offset)[2]);
    d.idealpitch = ToInt(E_FLOAT(e, FLD_ideal_view_pitch));
    d.items = int(ItemWord(e));
    d.weaponframe = ToInt(E_FLOAT(e, FLD_weapon_frame_number));
    d.armor = ToInt(E_FLOAT(e, FLD_armour_points));
    d.weaponmodel = SV_ModelIndex(EdictText(e, FLD_weapon_model_path));
    d.health = ToInt(E_FLOAT(e, FLD_hit_points));
    d.currentammo = ToInt(E_FLOAT(e, FLD_shown_ammo));
    for (int i = 0; i < 4; i++) d.ammo[i] = ToInt(E_FLOAT(e, FLD_ammo_count1 + i));
    int weapon = ToInt(E_FLOAT(e, FLD_weapon_kind));
    // A standard game sends the weapon word itself; otherwise 4096 goes out as 12. The local path
    // stores the word unchanged in both cases.
    if (com_standard_game) {
        d.activeweapon = weapon;
    } else {
        // The number of the lowest set bit; a weapon word with no bit set sends 0.
        d.activeweapon = 0;
        for (int i = 0; i < 32; i++)
            if (uint32_t(weapon) & (1u << i)) {
                d.activeweapon = i;
                break;
            }
    }
    SVC_ClientData(msg, d);
}

// Returns 0 when the client was dropped here, and the caller must then leave the slot alone for
// this pass.
int SV_SendUnreliable(ClientSlot* slot) {
    sizebuf msg;
    SZ_Init(&msg, client_datagram_buf, MAX_DATAGRAM);
    if (SV_IsNetworkGame()) {
        SVC_Time(&msg, float(sv.time));
    } else {
        // The local client gets no time message. Its clock is moved directly, keeping the previous
        // time in slot 1.
        client_state.mtime[1] = client_state.mtime[0];
        client_state.mtime[0] = sv.time;
    }
    if (slot->edict) {
        SV_WritePlayerData(slot->edict, &msg);
        SV_WriteEntityUpdates(slot->edict, &msg);
    }
    // The shared effects are added whole or not at all, after the client's own data, which
    // therefore has first claim on the space. The shared datagram is left as it is, since the next
    // client needs it too.
    if (msg.cursize + sv.datagram.cursize < msg.maxsize && sv.datagram.cursize > 0)
        SZ_Append(&msg, sv.datagram.data, sv.datagram.cursize);
    if (NET_SendDatagram(slot->socket, &msg) == -1) {
        Host_DropClient(true);
        return 0;
    }
    return 1;
}

// Puts changed scores and the shared reliable messages into each active client's own buffer.
// SV_TransmitToClients calls it first, so they can leave in the same pass.
void SV_BroadcastReliable() {
    if (!svs.clients) return;
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        if (!slot->edict || !sv.edicts) continue;
        float frags = E_FLOAT(slot->edict, FLD_frag_count);
        if (float(slot->old_frags) == frags) continue;
        for (int j = 0; j < svs.maxclients; j++)
            if (svs.clients[j].active) SVC_UpdateFrags(&svs.clients[j].message, i, ToInt(frags));
        // Stored after the inner loop, so all active clients hear of the change before it counts
        // as known.
        slot->old_frags = ToInt(frags);
    }
    if (sv.reliable_datagram.cursize > 0) {
        for (int j = 0; j < svs.maxclients; j++)
            if (svs.clients[j].active)
                SZ_Append(&svs.clients[j].message, sv.reliable_datagram.data, sv.reliable_datagram.cursize);
    }
    // Emptied only after each active client has its copy, or the next call would add the same
    // bytes again.
    SZ_Reset(&sv.reliable_datagram);
}

void SV_SendKeepalive(ClientSlot* slot) {
    uint8_t data[4];
    sizebuf msg;
    SZ_Init(&msg, data, sizeof data);
    SVC_Nop(&msg);
    if (NET_SendDatagram(slot->socket, &msg) == -1) Host_DropClient(true);
    // Restarts the five-second wait tested in SV_TransmitToClients. Without it a waiting client
    // would get a keepalive on every pass.
    slot->last_message_time = host_wall_seconds;
}

// Returns the network layer's result: 1 for sent, -1 for failure. Bytes leave the client's buffer
// only on 1, so with other results the same data is still there for a later try.
int SV_SendReliablePiece(ClientSlot* slot) {
    sizebuf* m = &slot->message;
    if (m->cursize <= SV_RELIABLE_PIECE) {
        int r = NET_SendMessage(slot->socket, m);
        if (r == 1) SZ_Reset(m);
        return r;
    }
    int cut = FindReliableCut(m->data, m->cursize, SV_RELIABLE_PIECE);
    // A message must not be split in its middle, so when no whole one fits the send fails and the
    // caller drops the client.
    if (cut <= 0) {
        Con_Write("SV_SendReliablePiece: reliable message to %s cannot be cut into pieces of %i bytes\n",
                  slot->name, SV_RELIABLE_PIECE);
        return -1;
    }
    // The piece borrows the front of the client's buffer without copying it, so it must be sent
    // before the rest is moved down.
    sizebuf piece;
    SZ_Init(&piece, m->data, cut);
    piece.cursize = cut;
    int r = NET_SendMessage(slot->socket, &piece);
    if (r == 1) {
        // The two ranges can overlap, hence memmove. With 2500 bytes and a cut at 900, the last
        // 1600 move to the front and wait for a later pass.
        memmove(m->data, m->data + cut, size_t(m->cursize - cut));
        m->cursize -= cut;
    }
    return r;
}

void SV_TransmitToClients() {
    SV_BroadcastReliable();
    for (int i = 0; svs.clients && i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        // Host_DropClient is given no slot, so the slot in hand is set before any step that can
        // fail.
        host_current_slot = slot;
        if (!slot->active) continue;
        // A spawned client gets its datagram and then its reliable data. One still connecting goes
        // on to the reliable part only while sendsignon is set; otherwise it gets at most a
        // keepalive.
        if (slot->spawned) {
            if (!SV_SendUnreliable(slot)) continue;
        } else if (!slot->sendsignon) {
            if (host_wall_seconds - slot->last_message_time > 5) SV_SendKeepalive(slot);
            continue;
        }
        // An overflowed buffer no longer holds a complete stream, so it is discarded and the
        // client dropped, not sent in part.
        if (slot->message.overflowed) {
            SZ_Reset(&slot->message);
            Host_DropClient(true);
            slot->message.overflowed = 0;
            continue;
        }
        if (!slot->message.cursize && !slot->drop) continue;
        // Also holds back a pending drop: the client stays until its connection is ready to send.
        if (!NET_ReadyToSend(slot->socket)) continue;
        if (slot->drop) {
            Host_DropClient(false);
            slot->drop = 0;
            continue;
        }
        int r = SV_SendReliablePiece(slot);
        if (r == -1) {
            Host_DropClient(true);
            continue;
        }
        if (r == 1) {
            slot->last_message_time = host_wall_seconds;
            // A connecting client keeps its turn until the whole message has gone.
            if (!slot->message.cursize) slot->sendsignon = 0;
        }
    }
    // Stands after the loop, so all entity updates of this pass are written before the effects
    // change.
    SV_UpdateEntityEffects();
}
