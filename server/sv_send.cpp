// Messages queued into the server datagram for every client (sounds and
// particles), the precache-list lookups and the network-game test.
// A full datagram drops the message silently: these are unreliable effects.
// Needs: the server state, the message writers, the client's connection state.
#include "server/sv_send.h"

#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/sizebuf.h"
#include "host/host.h"
#include "server/edict.h"
#include "server/protocol.h"
#include "server/server.h"

namespace {
constexpr int kDatagramRoom = MAX_DATAGRAM - 16;

void WriteCentre(sizebuf* msg, edict* ent) {
    const float* org = E_VECTOR(ent, FLD_position);
    const float* mins = E_VECTOR(ent, FLD_box_min);
    const float* maxs = E_VECTOR(ent, FLD_box_max);
    for (int i = 0; i < 3; i++) MSG_PutCoord(msg, org[i] + 0.5f * (mins[i] + maxs[i]));
}
}  // namespace

bool SV_IsNetworkGame() {
    return svs.maxclients > 1 || client_static.state == ca_dedicated || client_static.demorecording ||
           client_static.demoplayback;
}

int SV_ModelIndex(const char* name) {
    if (!name || !name[0]) return 0;
    for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
        if (!strcmp(sv.model_precache[i], name)) return i;
    Host_Error("SV_ModelIndex: model %s not precached\n", name);
}

int SV_FindSoundIndex(const char* name) {
    if (!name) return 0;
    for (int i = 1; i < MAX_SOUNDS && sv.sound_precache[i]; i++)
        if (!strcmp(sv.sound_precache[i], name)) return i;
    return 0;
}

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

    int index = SV_FindSoundIndex(sample);
    if (!index) {
        Con_Write("SV_StartSound: %s not precacheed\n", sample);
        return;
    }
    int flags = 0;
    if (volume != DEFAULT_SOUND_PACKET_VOLUME) flags |= SND_VOLUME;
    if (attenuation != DEFAULT_SOUND_PACKET_ATTENUATION) flags |= SND_ATTENUATION;
    MSG_PutByte(&sv.datagram, svc_sound);
    MSG_PutByte(&sv.datagram, flags);
    if (flags & SND_VOLUME) MSG_PutByte(&sv.datagram, volume);
    if (flags & SND_ATTENUATION) MSG_PutByte(&sv.datagram, int(attenuation * 64));
    MSG_PutShort(&sv.datagram, NUM_FOR_EDICT(ent) * 8 + channel);
    MSG_PutByte(&sv.datagram, index);
    WriteCentre(&sv.datagram, ent);
}

void SV_QueueParticle(const float org[3], const float dir[3], int color, int count) {
    if (sv.datagram.cursize > kDatagramRoom) return;
    MSG_PutByte(&sv.datagram, svc_particle);
    for (int i = 0; i < 3; i++) MSG_PutCoord(&sv.datagram, org[i]);
    for (int i = 0; i < 3; i++) {
        float f = dir[i] * 16;
        int v = f >= 127 ? 127 : f <= -128 ? -128 : int(f);
        MSG_PutChar(&sv.datagram, v);
    }
    MSG_PutByte(&sv.datagram, count);
    MSG_PutByte(&sv.datagram, color);
}
