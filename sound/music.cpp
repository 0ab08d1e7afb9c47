// Module music: tracker modules from the game directory's "soundtrack" folder, loaded and mixed
// by libmikmod and sent to a platform sound stream of their own by the output driver here (the
// library's software mixer does the work; the driver only moves 20 ms fragments into the
// stream's queue, at each sound update as many as bring it back to half of its 32 fragments).
// Without libmikmod the commands exist and do nothing.
// Needs commands, variables, the console and the game directory (core/), the sound core's
// state (sound/sound.h) and the platform's streams (platform/snd_output.h).
#include "sound/music.h"

#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "platform/snd_output.h"
#include "sound/sound.h"

#ifdef DRAVENHO_HAVE_MIKMOD
#include <mikmod.h>

namespace {

constexpr int kMusicRate = 44100;
constexpr int kFragmentsPerBuffer = 32;
constexpr int kMaxFragmentBytes = 8192;  // 20 ms up to 48 kHz 16-bit stereo and a little more

MODULE* mod_current;
bool mod_ready;  // the player started with this driver

// The driver's state: the stream in place of the secondary buffer and the sizes of its ring.
struct RawDriver {
    int stream;
    int fragment;     // bytes of 20 ms
    int buffer;       // 32 fragments
    int64_t written;  // bytes handed to the stream since play started
    bool open_tried;  // the one open of the stream was made (it may have failed)
    alignas(16) SBYTE scratch[kMaxFragmentBytes];
};
RawDriver raw;

int BytesPerSecond() {
    int frame = ((md_mode & DMODE_STEREO) ? 2 : 1) * ((md_mode & DMODE_16BITS) ? 2 : 1);
    return static_cast<int>(md_mixfreq) * frame;
}

// Mixes one fragment and queues it.
void RawFill() {
    if (!raw.stream || raw.fragment <= 0) return;
    VC_WriteBytes(raw.scratch, static_cast<ULONG>(raw.fragment));
    if (SndStream_Queue(raw.stream, raw.scratch, raw.fragment)) raw.written += raw.fragment;
}

// The driver callbacks run inside libmikmod: they only call the platform's C-style stream
// functions and never throw. The stream is opened once at start-up, after the sound device
// (some platforms give a program one output only, and the sound effects have it first); without
// it a module plays unheard and does not advance.
BOOL RawIsPresent() { return 1; }

int RawInit() {
    raw.fragment = BytesPerSecond() / 50;
    raw.buffer = raw.fragment * kFragmentsPerBuffer;
    raw.written = 0;
    raw.stream = 0;
    raw.open_tried = false;
    if (raw.fragment <= 0 || raw.fragment > kMaxFragmentBytes) {
        MikMod_errno = MMERR_INVALID_DEVICE;
        return 1;
    }
    return VC_Init() ? 1 : 0;
}

void RawExit() {
    if (raw.stream) SndStream_Close(raw.stream);
    raw.stream = 0;
    VC_Exit();
}

int RawReset() { return 0; }

int RawPlayStart() {
    if (VC_PlayStart()) return 1;
    // Half a buffer ahead, as the ring starts with its write position half-way.
    raw.written = 0;
    for (int i = 0; i < kFragmentsPerBuffer / 2; i++) RawFill();
    return 0;
}

void RawPlayStop() {
    if (raw.stream) SndStream_Clear(raw.stream);
    VC_PlayStop();
}

// Fragments until half a buffer waits to be played again: below 50 updates a second more than
// one fragment plays between two updates, and one fragment each would let the stream run dry.
// Half a buffer at most per update, so a long stall does not mix far ahead.
void RawUpdate() {
    if (!raw.stream || raw.fragment <= 0) return;
    int pending = SndStream_Pending(raw.stream);
    for (int n = 0; n < kFragmentsPerBuffer / 2 && pending < raw.buffer / 2; n++) {
        RawFill();
        pending += raw.fragment;
    }
}

MDRIVER raw_driver = {
    nullptr,
    "Stream Raw",
    "Stream Raw output driver v1.0",
    0,
    255,
    "streamRaw",
    nullptr,
    nullptr,
    RawIsPresent,
    VC_SampleLoad,
    VC_SampleUnload,
    VC_SampleSpace,
    VC_SampleLength,
    RawInit,
    RawExit,
    RawReset,
    VC_SetNumVoices,
    RawPlayStart,
    RawPlayStop,
    RawUpdate,
    nullptr,
    VC_VoiceSetVolume,
    VC_VoiceGetVolume,
    VC_VoiceSetFrequency,
    VC_VoiceGetFrequency,
    VC_VoiceSetPanning,
    VC_VoiceGetPanning,
    VC_VoicePlay,
    VC_VoiceStop,
    VC_VoiceStopped,
    VC_VoiceGetPosition,
    VC_VoiceRealVolume,
};

UBYTE ModVolume(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 128;
    return static_cast<UBYTE>(static_cast<int>(v * 128));
}

// "<gamedir>/soundtrack/<name>"; false when the name would leave the folder or does not fit.
bool SoundtrackPath(const char* name, char* out, size_t size) {
    int n = std::snprintf(out, size, "%s/soundtrack/%s", COM_GameDir, name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Loads a module by name; names come from the console and from servers' text, so only a file
// inside the soundtrack folder reaches the library.
MODULE* LoadModule(const char* name, char* path, size_t size, bool announce) {
    if (!SoundtrackPath(name, path, size)) return nullptr;
    if (announce) Con_Write("name is %s\n", path);
    if (!name[0]) return nullptr;
    if (!COM_CheckRelativeName(name, "playmod")) return nullptr;
    return Player_Load(path, 128, 0);
}

void FreeModule() {
    if (!mod_current) return;
    Player_Free(mod_current);
    Player_Stop();
    mod_current = nullptr;
}

// The steps of "playmod"; the poll runs them without a name to reload `smodname`.
void PlayModule(const char* name) {
    if (!snd_started || !mod_ready) return;
    FreeModule();
    char path[1024];
    mod_current = LoadModule(name ? name : "", path, sizeof path, true);
    if (!mod_current) mod_current = LoadModule(smodname.string ? smodname.string : "", path, sizeof path, false);
    if (!mod_current) return;
    if (CHAR* title = Player_LoadTitle(path)) {
        Con_Write("%s\n", title);
        MikMod_free(title);
    }
    Player_Start(mod_current);
    md_volume = ModVolume(smodvolume.value);
    MikMod_Update();
}

}  // namespace

void S_MusicStartup() {
    if (mod_ready) S_MusicClose();  // a start after a start whose sound never came up
    mod_ready = false;
    mod_current = nullptr;
    // The library keeps its lists for the process and would link a loader in twice.
    static bool registered = false;
    if (!registered) {
        MikMod_RegisterDriver(&raw_driver);
        MikMod_RegisterAllLoaders();
        registered = true;
    }
    md_mixfreq = kMusicRate;
    md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC | DMODE_INTERP;
    md_device = 0;
    // The driver needs no parameters; the library's own text would only be parsed back.
    if (MikMod_Init("")) {
        Con_Write("Could not initialize mikmod, reason: %s\n", MikMod_strerror(MikMod_errno));
        return;
    }
    mod_ready = true;
}

void S_MusicOpenOutput() {
    if (!mod_ready || raw.stream || raw.open_tried) return;
    raw.open_tried = true;
    char err[128];
    raw.stream = SndStream_Open("music", static_cast<int>(md_mixfreq), (md_mode & DMODE_STEREO) ? 2 : 1,
                                (md_mode & DMODE_16BITS) ? 16 : 8, err, sizeof err);
    if (!raw.stream) Con_Write("Music stream could not be opened: %s\n", err);
}

void S_MusicPoll() {
    if (!mod_ready || !mod_current) return;
    if (Player_Active())
        MikMod_Update();
    else
        PlayModule(nullptr);
}

void S_MusicClose() {
    if (!mod_ready) return;
    Player_Stop();
    if (mod_current) Player_Free(mod_current);
    mod_current = nullptr;
    MikMod_Exit();
    mod_ready = false;
}

void S_PlayMod_f() { PlayModule(Cmd_ArgCount() > 1 ? Cmd_Arg(1) : ""); }

void S_StopMod_f() {
    Cvar_Set("smodname", "");
    S_ResetMod_f();
}

void S_ResetMod_f() {
    if (mod_ready && mod_current) Player_Stop();
}

void S_SetModVolume_f() {
    float v = Cmd_ArgCount() > 1 ? COM_Atof(Cmd_Arg(1)) : 0.0f;
    if (!(v > 0)) v = 0;
    if (v > 1) v = 1;
    Cvar_SetNumber("smodvolume", v);
    if (mod_ready && mod_current) md_volume = ModVolume(v);
}

bool S_MusicLoaded() { return mod_current != nullptr; }
bool S_MusicActive() { return mod_current != nullptr && Player_Active(); }
int S_MusicVolume() { return md_volume; }
int S_MusicFragmentBytes() { return mod_ready ? raw.fragment : 0; }
int S_MusicBufferBytes() { return mod_ready ? raw.buffer : 0; }

#else  // no libmikmod: the commands stay and do nothing

void S_MusicStartup() {}
void S_MusicOpenOutput() {}
void S_MusicPoll() {}
void S_MusicClose() {}
void S_PlayMod_f() {}
void S_StopMod_f() {}
void S_ResetMod_f() {}
void S_SetModVolume_f() {}
bool S_MusicLoaded() { return false; }
bool S_MusicActive() { return false; }
int S_MusicVolume() { return 0; }
int S_MusicFragmentBytes() { return 0; }
int S_MusicBufferBytes() { return 0; }

#endif
