// The sound system core: start-up and shutdown, the table of known sounds, the 516 mixing
// channels (4 ambient, 128 dynamic, up to 384 static), spatialisation into left and right
// volumes, the ambient sounds of the listener's leaf, the sound clock that follows the
// device's play position, and the console commands of sound. Mixing runs a little ahead of
// the play position every frame.
// Needs the hunk and cache, commands, variables and console (core/), the client's view entity
// and world model, the world trace (client/services.h), wave loading and the mixer (this folder)
// and the output device (sound/snd_device.h).
#include "sound/sound.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "models/services.h"
#include "sound/capture.h"
#include "sound/music.h"
#include "sound/snd_device.h"

OutputBuffer* shm;
SoundChannel channels[MAX_CHANNELS];
int total_channels;
int paintedtime;
int soundtime;
int snd_initialized;
int snd_started;
int snd_simulated;
int snd_blocked;
sfx_t* known_sfx;
int num_sfx;
// Entries added for names a server or a demo sent; see S_PrepareServerNamedSound.
static int s_server_named;

float s_listener_origin[3];
float s_listener_forward[3];
float s_listener_right[3];
float s_listener_up[3];

cvar smodvolume = {"smodvolume", "1", 1};
cvar smodname = {"smodname", "mortalko.uni", 1};
cvar nosound = {"nosound", "0"};
cvar volume = {"volume", "0.7", 1};
cvar precache = {"precache", "1"};
cvar loadas8bit = {"loadas8bit", "0"};
cvar bgmvolume = {"bgmvolume", "1", 1};
cvar bgmbuffer = {"bgmbuffer", "4096"};
cvar ambient_level = {"ambient_level", "0.3"};
cvar ambient_fade = {"ambient_fade", "100"};
cvar snd_noextraupdate = {"snd_noextraupdate", "0"};
cvar snd_show = {"snd_show", "0"};
cvar _snd_mixahead = {"_snd_mixahead", "0.1", 1};

namespace {

sfx_t* ambient_sfx[NUM_AMBIENTS];
int snd_buffers;        // wraps of the ring seen by the sound clock
int snd_oldsamplepos;   // device position at the last clock update
int snd_capture_clock;  // the last clock update was the capture's
const cvar* snd_block_var;  // "sound_block", registered by the renderer when it starts
const float kOrigin[3] = {0, 0, 0};

int ViewEntity() { return client_state.viewentity; }

// The client's map: the first model of its precache list, once it has one.
Model* ClientWorld() { return client_state.num_models > 1 ? client_state.model_precache[1] : nullptr; }

void CopyVec(float* out, const float* in) {
    if (in)
        Vec_Copy(in, out);
    else
        Vec_Clear(out);
}

// Adds ".wav" to a typed name without an extension.
void TypedName(const char* arg, char* out, size_t size) {
    std::snprintf(out, size, "%s", arg);
    if (!std::strchr(out, '.')) std::snprintf(out, size, "%s.wav", arg);
}

// A name in text a remote server stuffed counts as one that server named.
static sfx_t* PreparePlayed(const char* name) {
    return Cmd_RemoteRights() ? S_PrepareServerNamedSound(name) : S_PrepareSound(name);
}

void S_Play_f() {
    static int hash = 345;
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        char name[1100];
        TypedName(Cmd_Arg(i), name, sizeof name);
        sfx_t* sfx = PreparePlayed(name);
        S_EmitSound(hash++, 0, sfx, s_listener_origin, 1.0f, 1.0f);
    }
}

void S_Play2_f() {
    static int hash = 345;
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        char name[1100];
        TypedName(Cmd_Arg(i), name, sizeof name);
        sfx_t* sfx = PreparePlayed(name);
        S_EmitSound(hash++, 0, sfx, s_listener_origin, 1.0f, 0.0f);
    }
}

void S_PlayVol_f() {
    static int hash = 543;
    for (int i = 1; i < Cmd_ArgCount(); i += 2) {
        char name[1100];
        TypedName(Cmd_Arg(i), name, sizeof name);
        sfx_t* sfx = PreparePlayed(name);
        float vol = COM_Atof(Cmd_Arg(i + 1));
        S_EmitSound(hash++, 0, sfx, s_listener_origin, vol, 1.0f);
    }
}

void S_StopAllSoundsC_f() { S_HaltAll(1); }

void S_SoundList_f() {
    int total = 0;
    for (int i = 0; i < num_sfx; i++) {
        sfx_t* sfx = &known_sfx[i];
        SoundCache* sc = static_cast<SoundCache*>(Cache_Touch(&sfx->cache));
        if (!sc) continue;
        int size = sc->length * sc->width * (sc->stereo + 1);
        total += size;
        Con_Write("%s(%2db) %6i : %s\n", sc->loop_start >= 0 ? "L" : " ", sc->width * 8, size, sfx->name);
    }
    Con_Write("Total resident: %i\n", total);
}

void S_SoundInfo_f() {
    if (!snd_started || !shm) {
        Con_Write("sound system not started\n");
        return;
    }
    Con_Write("%5d stereo\n", shm->channels - 1);
    Con_Write("%5d samples\n", shm->samples);
    Con_Write("%5d samplepos\n", shm->samplepos);
    Con_Write("%5d samplebits\n", shm->samplebits);
    Con_Write("%5d submission_chunk\n", shm->submission_chunk);
    Con_Write("%5d speed\n", shm->speed);
    Con_Write("0x%llx dma buffer\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(shm->buffer)));
    Con_Write("%5d total_channels\n", total_channels);
}

}  // namespace

int S_TruncInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

void S_RegisterNames() {
    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("play2", S_Play2_f);
    Cmd_AddCommand("playvol", S_PlayVol_f);
    Cmd_AddCommand("stopsound", S_StopAllSoundsC_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);
    Cmd_AddCommand("playmod", S_PlayMod_f);
    Cmd_AddCommand("setmodvolume", S_SetModVolume_f);
    Cmd_AddCommand("resetmod", S_ResetMod_f);
    Cmd_AddCommand("stopmod", S_StopMod_f);

    Cvar_RegisterVariable(&smodvolume);
    Cvar_RegisterVariable(&smodname);
    Cvar_RegisterVariable(&nosound);
    Cvar_RegisterVariable(&volume);
    Cvar_RegisterVariable(&precache);
    Cvar_RegisterVariable(&loadas8bit);
    Cvar_RegisterVariable(&bgmvolume);
    Cvar_RegisterVariable(&bgmbuffer);
    Cvar_RegisterVariable(&ambient_level);
    Cvar_RegisterVariable(&ambient_fade);
    Cvar_RegisterVariable(&snd_noextraupdate);
    Cvar_RegisterVariable(&snd_show);
    Cvar_RegisterVariable(&_snd_mixahead);
}

void S_Startup() {
    Con_Write("\nSound Initialization\n");
    snd_initialized = 0;
    snd_started = 0;
    snd_simulated = 0;
    shm = nullptr;
    known_sfx = nullptr;
    num_sfx = 0;
    s_server_named = 0;
    for (auto& a : ambient_sfx) a = nullptr;
    if (COM_FindArg("-nosound")) return;
    if (COM_FindArg("-simsound")) snd_simulated = 1;

    S_RegisterNames();
    S_MusicStartup();

    if (host_start_block.memsize < 0x800000) {
        Cvar_Set("loadas8bit", "1");
        Con_Write("loading all sounds as 8bit\n");
    }

    snd_initialized = 1;
    snd_started = snd_simulated ? 1 : SNDDMA_OpenDevice();
    // Opening an output takes long: the music's is opened here once, not at the first module
    // (without sound output no module plays).
    if (snd_started) S_MusicOpenOutput();

    S_BuildVolumeTable();

    known_sfx = static_cast<sfx_t*>(Hunk_AllocName(MAX_SFX * static_cast<int>(sizeof(sfx_t)), "sfx_t"));
    num_sfx = 0;

    if (snd_simulated) {
        shm = static_cast<OutputBuffer*>(Hunk_AllocName(sizeof(OutputBuffer), "shm"));
        shm->gamealive = 1;
        shm->soundalive = 1;
        shm->splitbuffer = 0;
        shm->channels = 2;
        shm->samples = 32768;
        shm->submission_chunk = 1;
        shm->samplepos = 0;
        shm->samplebits = 16;
        shm->speed = 22050;
        shm->buffer = static_cast<uint8_t*>(Hunk_AllocName(1 << 16, "shmbuf"));
    }
    if (shm) Con_Write("Sound sampling rate: %i\n", shm->speed);

    paintedtime = 0;
    soundtime = 0;
    snd_buffers = 0;
    snd_oldsamplepos = 0;
    snd_capture_clock = 0;
    SNDDMA_SetQueueEnd(0);
    ambient_sfx[0] = S_PrepareSound("ambience/water1.wav");
    ambient_sfx[1] = S_PrepareSound("ambience/wind2.wav");

    S_HaltAll(1);
}

void S_Close() {
    if (!snd_started) return;
    S_MusicClose();
    if (shm) shm->gamealive = 0;
    shm = nullptr;
    snd_started = 0;
    if (!snd_simulated) SNDDMA_CloseDevice();
}

static sfx_t* SFindKnown(const char* name) {
    for (int i = 0; i < num_sfx; i++)
        if (!std::strcmp(known_sfx[i].name, name)) return &known_sfx[i];
    return nullptr;
}

sfx_t* S_FindName(const char* name) {
    if (!name) Host_Error("S_FindName: NULL\n");
    if (!known_sfx) return nullptr;
    // Names arrive from servers and game programs: a bad one is refused, never fatal.
    if (std::strlen(name) >= kSfxNameSize - 1) {
        Con_Write("Sound name too long: %s\n", name);
        return nullptr;
    }
    if (sfx_t* known = SFindKnown(name)) return known;
    if (num_sfx == MAX_SFX) {
        Con_Write("S_FindName: out of sfx_t\n");
        return nullptr;
    }
    if (!COM_CheckRelativeName(name, "S_FindName")) return nullptr;
    sfx_t* sfx = &known_sfx[num_sfx++];
    std::memset(sfx, 0, sizeof *sfx);
    std::strcpy(sfx->name, name);
    return sfx;
}

sfx_t* S_PrepareSound(const char* name) {
    if (!snd_started || nosound.value != 0) return nullptr;
    sfx_t* sfx = S_FindName(name);
    if (!sfx) return nullptr;
    if (precache.value != 0) S_ReadSoundData(sfx);
    return sfx;
}

// Whether a file answers the name, without reading it.
static bool SSoundFileExists(const char* name) {
    char path[kSfxNameSize + 16];
    std::snprintf(path, sizeof path, "sound/%s", name);
    int handle = -1;
    COM_OpenHandle(path, &handle);
    if (handle == -1) return false;
    COM_CloseHandle(handle);
    return true;
}

sfx_t* S_PrepareServerNamedSound(const char* name) {
    if (!snd_started || nosound.value != 0 || !name || !known_sfx) return nullptr;
    sfx_t* sfx = SFindKnown(name);
    if (!sfx) {
        // Entries stay for the whole run (sounds keep pointers to them): a name no file answers
        // takes none, and what servers may add is bounded, leaving the rest for the player's own.
        if (s_server_named >= kServerNamedSounds) {
            Con_Write("Sound %s refused: servers have named %d new sounds\n", name, kServerNamedSounds);
            return nullptr;
        }
        if (std::strlen(name) >= kSfxNameSize - 1 || !COM_IsRelativeName(name)) return S_FindName(name);  // refused
        if (!SSoundFileExists(name)) {
            if (precache.value != 0) Con_Write("Couldn't load sound/%s\n", name);
            return nullptr;
        }
        sfx = S_FindName(name);
        if (!sfx) return nullptr;
        s_server_named++;
    }
    if (precache.value != 0) S_ReadSoundData(sfx);
    return sfx;
}

// Only an entry already known is touched: the names come from a server.
void S_KeepSound(const char* name) {
    if (!snd_started || !name || !known_sfx) return;
    if (sfx_t* sfx = SFindKnown(name)) Cache_Touch(&sfx->cache);
}

void S_PrecacheStart() {}
void S_PrecacheDone() {}

SoundChannel* S_ChooseChannel(int entnum, int entchannel) {
    int first_to_die = -1;
    int life_left = INT_MAX;
    const int view = ViewEntity();
    for (int i = kFirstDynamicChannel; i < kFirstStaticChannel; i++) {
        SoundChannel* ch = &channels[i];
        if (entchannel != 0 && ch->entnum == entnum && (ch->entchannel == entchannel || entchannel == -1)) {
            first_to_die = i;
            break;
        }
        // The player's own sounds are never cut off by anybody else's.
        if (ch->entnum == view && entnum != view && ch->sfx) continue;
        int left = ch->end - paintedtime;
        if (left < life_left) {
            life_left = left;
            first_to_die = i;
        }
    }
    if (first_to_die == -1) return nullptr;
    channels[first_to_die].sfx = nullptr;
    return &channels[first_to_die];
}

void S_SpatializeChannel(SoundChannel* ch) {
    if (ch->entnum == ViewEntity()) {
        ch->leftvol = ch->master_vol;
        ch->rightvol = ch->master_vol;
        return;
    }
    float v[3];
    Vec_Subtract(ch->origin, s_listener_origin, v);
    float dist = Vec_Normalize(v) * ch->dist_mult;
    if (snd_block_var && snd_block_var->value != 0) {
        float end[3], normal[3];
        if (Chase_TraceSegment(ch->origin, s_listener_origin, end, normal) != 1.0f) dist *= 2;
    }
    float dot = Vec_Dot(s_listener_right, v);
    float rscale, lscale;
    if (shm && shm->channels == 1) {
        rscale = 1.0f;
        lscale = 1.0f;
    } else {
        rscale = 1.0f + dot;
        lscale = 1.0f - dot;
    }
    double master = ch->master_vol;
    ch->rightvol = S_TruncInt(master * (1.0 - dist) * rscale);
    if (ch->rightvol < 0) ch->rightvol = 0;
    ch->leftvol = S_TruncInt(master * (1.0 - dist) * lscale);
    if (ch->leftvol < 0) ch->leftvol = 0;
}

void S_EmitSound(int entnum, int entchannel, sfx_t* sfx, const float origin[3], float fvol, float attenuation) {
    if (!snd_started || !sfx || nosound.value != 0) return;
    int vol = S_TruncInt(static_cast<double>(fvol) * 255.0);

    SoundChannel* target = S_ChooseChannel(entnum, entchannel);
    if (!target) return;
    std::memset(target, 0, sizeof *target);
    CopyVec(target->origin, origin);
    target->dist_mult = attenuation / 1500.0f;
    target->master_vol = vol;
    target->entnum = entnum;
    target->entchannel = entchannel;
    S_SpatializeChannel(target);
    if (!target->leftvol && !target->rightvol) return;

    SoundCache* sc = S_ReadSoundData(sfx);
    if (!sc) {
        target->sfx = nullptr;
        return;
    }
    target->sfx = sfx;
    target->pos = 0;
    target->end = paintedtime + sc->length;

    // Several copies started together would sum into one loud sound: start the later ones a
    // little into the sound instead. The offset is kept inside the sound itself.
    for (int i = kFirstDynamicChannel; i < kFirstStaticChannel; i++) {
        SoundChannel* check = &channels[i];
        if (check == target) continue;
        if (check->sfx == sfx && check->pos == 0) {
            int span = S_TruncInt(shm->speed * 0.1);
            if (span <= 0 || sc->length <= 0) break;
            int skip = Random_Int() % span;
            if (skip >= sc->length) skip = sc->length - 1;
            target->pos += skip;
            target->end -= skip;
            break;
        }
    }
}

void S_HaltSound(int entnum, int entchannel) {
    for (int i = kFirstDynamicChannel; i < kFirstStaticChannel; i++) {
        if (channels[i].entnum == entnum && channels[i].entchannel == entchannel) {
            channels[i].end = 0;
            channels[i].sfx = nullptr;
            return;
        }
    }
}

void S_HaltAll(int clear) {
    if (!snd_started) return;
    S_ResetMod_f();
    total_channels = kFirstStaticChannel;
    std::memset(channels, 0, sizeof channels);
    if (clear) S_ClearBuffer();
}

void S_ClearBuffer() {
    if (!snd_started || !shm || !shm->buffer || shm->samples <= 0) return;
    int fill = shm->samplebits == 8 ? 0x80 : 0;
    std::memset(shm->buffer, fill, static_cast<size_t>(shm->samples) * static_cast<size_t>(shm->samplebits / 8));
}

void S_AddStaticSound(sfx_t* sfx, const float origin[3], float vol, float attenuation) {
    if (!sfx || !snd_started) return;
    if (total_channels == MAX_CHANNELS) {
        Con_Write("total_channels == MAX_CHANNELS\n");
        return;
    }
    SoundChannel* ss = &channels[total_channels];
    total_channels++;
    SoundCache* sc = S_ReadSoundData(sfx);
    if (!sc) return;
    if (sc->loop_start == -1) {
        Con_Write("Sound %s not looped\n", sfx->name);
        return;
    }
    ss->sfx = sfx;
    CopyVec(ss->origin, origin);
    ss->master_vol = S_TruncInt(vol);
    ss->dist_mult = (attenuation / 64.0f) / 1500.0f;
    ss->end = paintedtime + sc->length;
    S_SpatializeChannel(ss);
}

void S_LocalSound(const char* name) {
    if (nosound.value != 0 || !snd_started) return;
    sfx_t* sfx = S_PrepareSound(name);
    if (!sfx) {
        Con_Write("S_LocalSound: can't cache %s\n", name ? name : "");
        return;
    }
    S_EmitSound(ViewEntity(), -1, sfx, kOrigin, 1.0f, 1.0f);
}

void S_TalkSound() { S_LocalSound("misc/talk.wav"); }

void S_MixAmbient() {
    Model* world = ClientWorld();
    if (!world) return;
    BrushLeaf* leaf = Mod_PointInLeaf(s_listener_origin, world);
    if (!leaf || ambient_level.value == 0) {
        for (int i = 0; i < NUM_AMBIENTS; i++) channels[i].sfx = nullptr;
        return;
    }
    for (int i = 0; i < NUM_AMBIENTS; i++) {
        SoundChannel* chan = &channels[i];
        chan->sfx = ambient_sfx[i];
        float target = ambient_level.value * leaf->ambient_sound_level[i];
        if (target < 8) target = 0;
        double step = host_tick_seconds * ambient_fade.value;
        if (chan->master_vol < target) {
            chan->master_vol = S_TruncInt(chan->master_vol + step);
            if (chan->master_vol > target) chan->master_vol = S_TruncInt(target);
        } else if (chan->master_vol > target) {
            chan->master_vol = S_TruncInt(chan->master_vol - step);
            if (chan->master_vol < target) chan->master_vol = S_TruncInt(target);
        }
        chan->leftvol = chan->rightvol = chan->master_vol;
    }
}

void S_Frame(const float origin[3], const float forward[3], const float right[3], const float up[3]) {
    if (!snd_started || snd_blocked > 0) return;
    CopyVec(s_listener_origin, origin);
    CopyVec(s_listener_forward, forward);
    CopyVec(s_listener_right, right);
    CopyVec(s_listener_up, up);
    snd_block_var = Cvar_Lookup("sound_block");

    S_MixAmbient();

    SoundChannel* combine = nullptr;
    for (int i = kFirstDynamicChannel; i < total_channels; i++) {
        SoundChannel* ch = &channels[i];
        if (!ch->sfx) continue;
        S_SpatializeChannel(ch);
        if (!ch->leftvol && !ch->rightvol) continue;
        if (i < kFirstStaticChannel) continue;
        // Static copies of one sound play as one channel with their volumes summed.
        if (combine && combine->sfx == ch->sfx) {
            combine->leftvol += ch->leftvol;
            combine->rightvol += ch->rightvol;
            ch->leftvol = ch->rightvol = 0;
            continue;
        }
        int j = kFirstStaticChannel;
        for (; j < i; j++)
            if (channels[j].sfx == ch->sfx) break;
        combine = &channels[j];
        if (combine != ch) {
            combine->leftvol += ch->leftvol;
            combine->rightvol += ch->rightvol;
            ch->leftvol = ch->rightvol = 0;
        }
    }

    if (snd_show.value != 0) {
        int active = 0;
        for (int i = 0; i < total_channels; i++)
            if (channels[i].sfx && (channels[i].leftvol || channels[i].rightvol)) active++;
        Con_Write("----(%i)----\n", active);
    }
    S_FillOutput();
}

namespace {

// The device's clock: how far it has played, with the wraps of the ring counted.
int S_DeviceTime() {
    const int fullsamples = shm->samples / shm->channels;
    int samplepos = SNDDMA_PlayPosition();
    if (samplepos < snd_oldsamplepos) {
        snd_buffers++;
        // Keep the clock far from overflow: start it again with everything stopped.
        if (paintedtime > 0x40000000) {
            snd_buffers = 0;
            paintedtime = fullsamples;
            S_HaltAll(1);
            SNDDMA_DropQueued();
            samplepos = SNDDMA_PlayPosition();
            SNDDMA_SetQueueEnd(samplepos / shm->channels);
        }
    }
    snd_oldsamplepos = samplepos;
    return snd_buffers * fullsamples + samplepos / shm->channels;
}

}  // namespace

void S_UpdateSoundTime() {
    // What a capture queued ahead of the device would be heard late: it goes when the device's
    // clock takes over again.
    if (snd_capture_clock && !Capture_IsCapturing()) SNDDMA_DropQueued();
    // Read while a capture runs too, so that no wrap goes uncounted and the device's clock is
    // where it would be without the capture.
    const int live = S_DeviceTime();
    if (Capture_AdvanceSoundTime()) {
        snd_capture_clock = 1;
        return;
    }
    if (snd_capture_clock) {
        // The capture's clock ran at its own pace: the mix goes on where it left off, moved onto
        // the device's clock, every sound's end moved with it.
        snd_capture_clock = 0;
        const int shift = live - paintedtime;
        for (int i = 0; i < total_channels; i++)
            if (channels[i].sfx) channels[i].end += shift;
        paintedtime = live;
        SNDDMA_SetQueueEnd(live);
    }
    soundtime = live;
}

void S_FillOutput() {
    if (!snd_started || snd_blocked > 0 || !shm) return;
    S_MusicPoll();
    if (!shm) return;
    S_UpdateSoundTime();
    int samps = shm->samples >> (shm->channels - 1);
    if (snd_capture_clock) {
        // A captured frame's sound is mixed to the frame's end and no further: sound painted
        // ahead would hold what the next frames start, and the file's sound would fall behind
        // its pictures. In steps of the ring (a low capture_fps), each handed to the device.
        while (paintedtime < soundtime) {
            S_MixChannels(soundtime - paintedtime > samps ? paintedtime + samps : soundtime);
            if (!shm) return;
            SNDDMA_Submit();
        }
        return;
    }
    if (paintedtime < soundtime) paintedtime = soundtime;
    int endtime = S_TruncInt(soundtime + static_cast<double>(_snd_mixahead.value) * shm->speed);
    if (endtime - soundtime > samps) endtime = soundtime + samps;
    S_MixChannels(endtime);
    SNDDMA_Submit();
}

void S_TopUp() {
    if (Capture_IsCapturing() || snd_noextraupdate.value != 0) return;
    S_FillOutput();
}
