// Sound effects: the sound table, the mixing channels with their spatialisation, ambient and
// static sounds, the sound clock, the console commands of sound, wave loading into the cache
// and the software mixer that paints into the output device's ring buffer.
// Needs the hunk and cache (core/zone.h), the file system, commands, variables and console, the
// client's view entity and world model, and the output device (sound/snd_device.h).
#pragma once

#include <cstdint>

#include "core/zone.h"
#include "sound/services.h"

struct cvar;

constexpr int MAX_SFX = 4096;

// The cached data of one sound: a header and `length * width` bytes of samples after it.
// The samples are not a member: they are reached through S_CacheSamples, a pointer into
// the allocation, so that no fixed-size array is ever indexed past its end.
struct SoundCache {
    int32_t length;      // sample frames at the output rate
    int32_t loop_start;  // -1 when the sound does not loop
    int32_t speed;       // the rate the samples were converted to
    int32_t width;       // 1 (signed 8-bit) or 2 (signed 16-bit little-endian)
    int32_t stereo;      // always 0
};
constexpr int kSoundCacheHeader = 5 * 4;
static_assert(sizeof(SoundCache) == kSoundCacheHeader, "the samples follow the header directly");

inline uint8_t* S_CacheSamples(SoundCache* sc) { return reinterpret_cast<uint8_t*>(sc) + kSoundCacheHeader; }
inline const uint8_t* S_CacheSamples(const SoundCache* sc) {
    return reinterpret_cast<const uint8_t*>(sc) + kSoundCacheHeader;
}

// What parsing a wave file found; every field 0 when it was refused.
struct WaveInfo {
    int32_t rate;
    int32_t width;
    int32_t channels;
    int32_t loop_start;
    int32_t samples;
    int32_t data_offset;
};

// One mixing channel.
struct SoundChannel {
    sfx_t* sfx;  // null when free
    int32_t leftvol, rightvol;
    int32_t end;  // painted time at which the sound ends
    int32_t pos;  // sample index within the sound
    int32_t entnum, entchannel;
    float origin[3];
    float dist_mult;  // 0: heard everywhere
    int32_t master_vol;
};

constexpr int NUM_AMBIENTS = 4;
constexpr int MAX_DYNAMIC_CHANNELS = 128;
constexpr int MAX_CHANNELS = 516;
constexpr int kFirstDynamicChannel = NUM_AMBIENTS;
constexpr int kFirstStaticChannel = NUM_AMBIENTS + MAX_DYNAMIC_CHANNELS;  // 132

// The output device's descriptor: a ring of `samples` 16- or 8-bit samples (all channels
// counted; a power of two) that the device plays from `buffer`.
struct OutputBuffer {
    int32_t gamealive;
    int32_t soundalive;
    int32_t splitbuffer;
    int32_t channels;
    int32_t samples;
    int32_t submission_chunk;
    int32_t samplepos;
    int32_t samplebits;
    int32_t speed;
    uint8_t* buffer;
};

extern OutputBuffer* shm;  // null while sound is closed
extern SoundChannel channels[MAX_CHANNELS];
extern int total_channels;
extern int paintedtime;  // how far mixing has gone, in frames at the output rate
extern int soundtime;    // how far the device has played
extern int snd_initialized;
extern int snd_started;
extern int snd_simulated;
extern int snd_blocked;  // unmatched mutes of the block output; mixing waits while above 0
extern sfx_t* known_sfx;
extern int num_sfx;

// The rest of the listener, set by every sound update with the origin.
extern float s_listener_forward[3];
extern float s_listener_right[3];
extern float s_listener_up[3];

extern cvar smodvolume, smodname, nosound, volume, precache, loadas8bit, bgmvolume, bgmbuffer,
    ambient_level, ambient_fade, snd_noextraupdate, snd_show, _snd_mixahead;

// Core.
// The sound variables and commands alone (also registered on a dedicated server).
void S_RegisterNames();
void S_TopUp();
void S_FillOutput();
void S_UpdateSoundTime();
void S_ClearBuffer();
void S_KeepSound(const char* name);
sfx_t* S_FindName(const char* name);
void S_HaltSound(int entnum, int entchannel);
void S_HaltAll(int clear);
void S_AddStaticSound(sfx_t* sfx, const float origin[3], float vol, float attenuation);
void S_PrecacheStart();
void S_PrecacheDone();
SoundChannel* S_ChooseChannel(int entnum, int entchannel);
void S_SpatializeChannel(SoundChannel* ch);
void S_MixAmbient();
// The chat message sound ("misc/talk.wav"), played when the console prints a chat line.
void S_TalkSound();

// Wave loading.
SoundCache* S_ReadSoundData(sfx_t* sfx);
WaveInfo S_ParseWavInfo(const char* name, const uint8_t* wav, int wavlength);
void S_ResampleSound(sfx_t* sfx, int inrate, int inwidth, const uint8_t* data);

// Mixer.
constexpr int kPaintBufferFrames = 2048;
struct PaintFrame {
    int32_t left, right;
};
// Where the last 16-bit stereo segment went in the ring (for the capture).
struct TransferCursor {
    const int16_t* samples;
    int count;  // samples, two per frame
};
extern PaintFrame paintbuffer[kPaintBufferFrames];
extern int snd_vol_table[32][256];
extern TransferCursor snd_transfer;
void S_BuildVolumeTable();
void S_MixChannels(int endtime);
void S_TransferPaintBuffer(int endtime);
void S_TransferStereo16(int endtime);

// Converts a float to int by truncation, saturating at the int32 range (NaN gives 0), so that
// volumes typed at the console cannot overflow.
int S_TruncInt(double v);
