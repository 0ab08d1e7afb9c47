// CD audio: music tracks named by the server or the "cd" command, played from the drive of
// track files (sound/cd_device.h), with a 100-entry remap table for discs of another track
// order and the `bgmvolume` toggle between paused and playing.
// Needs commands, variables and the console (core/), the client's connection state and demo
// flags (client/services.h) and the sound variables (sound/sound.h).
#include "sound/cdaudio.h"

#include <cstring>

#include "client/services.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "sound/cd_device.h"
#include "sound/sound.h"

namespace {

constexpr int kRemapSize = 100;

int cd_initialized;
int cd_enabled;
int cd_valid;      // the disc was read and holds tracks
int cd_tracks;
int cd_playing;
int cd_was_playing;
int cd_looping;
int cd_track;      // the disc track playing or paused
int64_t cd_pause_at;  // frame position kept by a pause
uint8_t cd_remap[kRemapSize];
float cd_volume;

void IdentityRemap() {
    for (int i = 0; i < kRemapSize; i++) cd_remap[i] = static_cast<uint8_t>(i);
}

int ReadDisc() {
    cd_valid = 0;
    int tracks = 0;
    if (!CDDev_Ready()) {
        Con_DevWrite("CDAudio: drive not ready\n");
        return -1;
    }
    if (CDDev_ReadDisc(&tracks) != 0) {
        Con_DevWrite("CDAudio: no music tracks\n");
        return -1;
    }
    cd_valid = 1;
    cd_tracks = tracks;
    return 0;
}

// The "cd" command's numbers are bytes, as the track byte of the network message.
uint8_t ByteArg(int n) { return static_cast<uint8_t>(COM_Atoi(Cmd_Arg(n))); }

void CD_f() {
    if (Cmd_ArgCount() < 2) {
        Con_Write("Usage: %s <on|off|reset|remap|close|play|loop|stop|pause|resume|eject|info>\n", Cmd_Arg(0));
        return;
    }
    const char* sub = Cmd_Arg(1);
    if (!COM_StrCaseCmp(sub, "on")) {
        cd_enabled = 1;
        return;
    }
    if (!COM_StrCaseCmp(sub, "off")) {
        if (cd_playing) CDAudio_Halt();
        cd_enabled = 0;
        return;
    }
    if (!COM_StrCaseCmp(sub, "reset")) {
        cd_enabled = 1;
        if (cd_playing) CDAudio_Halt();
        IdentityRemap();
        ReadDisc();
        return;
    }
    if (!COM_StrCaseCmp(sub, "remap")) {
        int ret = Cmd_ArgCount() - 2;
        if (ret <= 0) {
            for (int i = 1; i < kRemapSize; i++)
                if (cd_remap[i] != i) Con_Write("  %u -> %u\n", static_cast<unsigned>(i), static_cast<unsigned>(cd_remap[i]));
            return;
        }
        // The table has entries 1-99 to set; further numbers are ignored.
        for (int i = 1; i <= ret && i < kRemapSize; i++) cd_remap[i] = ByteArg(i + 1);
        return;
    }
    if (!COM_StrCaseCmp(sub, "close")) {
        CDDev_CloseDoor();
        return;
    }

    if (!cd_valid) {
        ReadDisc();
        if (!cd_valid) {
            Con_Write("No CD in player.\n");
            return;
        }
    }
    if (!COM_StrCaseCmp(sub, "play")) {
        CDAudio_StartTrack(ByteArg(2), 0);
    } else if (!COM_StrCaseCmp(sub, "loop")) {
        CDAudio_StartTrack(ByteArg(2), 1);
    } else if (!COM_StrCaseCmp(sub, "stop")) {
        CDAudio_Halt();
    } else if (!COM_StrCaseCmp(sub, "pause")) {
        CDAudio_Hold();
    } else if (!COM_StrCaseCmp(sub, "resume")) {
        CDAudio_Continue();
    } else if (!COM_StrCaseCmp(sub, "eject")) {
        if (cd_playing) CDAudio_Halt();
        CDDev_OpenDoor();
        cd_valid = 0;
    } else if (!COM_StrCaseCmp(sub, "info")) {
        Con_Write("%u tracks\n", static_cast<unsigned>(cd_tracks));
        if (cd_playing)
            Con_Write("Currently %s track %u\n", cd_looping ? "looping" : "playing", static_cast<unsigned>(cd_track));
        else if (cd_was_playing)
            Con_Write("Paused %s track %u\n", cd_looping ? "looping" : "playing", static_cast<unsigned>(cd_track));
        Con_Write("Volume is %f\n", cd_volume);
    }
}

}  // namespace

int CDAudio_Init() {
    if (client_static.state == ca_dedicated || COM_FindArg("-nocdaudio")) return -1;
    IdentityRemap();
    cd_initialized = 1;
    cd_enabled = 1;
    cd_playing = cd_was_playing = cd_looping = 0;
    cd_track = 0;
    cd_tracks = 0;
    cd_volume = 0;
    // The output is opened now, not when a map names its track in the middle of the load; with
    // no sound there is none.
    if (!COM_FindArg("-nosound")) CDDev_OpenOutput();
    if (ReadDisc() != 0) {
        Con_Write("CDAudio_Init: No CD in player.\n");
        cd_valid = 0;
        cd_enabled = 0;
    }
    if (!Cmd_IsCommand("cd")) Cmd_AddCommand("cd", CD_f);
    Con_DevWrite("CD Audio Initialized\n");
    return 0;
}

void CDAudio_StartTrack(int track, int looping) {
    if (!cd_enabled) return;
    if (!cd_valid) {
        ReadDisc();
        if (!cd_valid) return;
    }
    track &= 0xff;
    // Requests of 100 and above lie outside the table: they stay as they are and fail the count.
    int t = track < kRemapSize ? cd_remap[track] : track;
    if (t < 1 || t > cd_tracks) {
        CDAudio_Halt();
        return;
    }
    if (!CDDev_TrackIsAudio(t, nullptr)) {
        Con_Write("CDAudio: track %i is not audio\n", t);
        return;
    }
    if (cd_playing) {
        if (cd_track == t) return;
        CDAudio_Halt();
    }
    if (!CDDev_Play(t, 0)) {
        Con_DevWrite("CDAudio: MCI_PLAY failed (%i)\n", t);
        return;
    }
    cd_looping = looping ? 1 : 0;
    cd_track = t;
    cd_playing = 1;
    if (cd_volume == 0) CDAudio_Hold();
}

void CDAudio_Halt() {
    if (!cd_enabled || !cd_playing) return;
    CDDev_Stop();
    cd_playing = 0;
    cd_was_playing = 0;
}

void CDAudio_Hold() {
    if (!cd_enabled || !cd_playing) return;
    cd_pause_at = CDDev_Pause();
    cd_was_playing = 1;
    cd_playing = 0;
}

void CDAudio_Continue() {
    if (!cd_enabled || !cd_valid || !cd_was_playing || cd_playing) return;
    if (!CDDev_Play(cd_track, cd_pause_at)) {
        Con_DevWrite("CDAudio: MCI_PLAY failed (%i)\n", cd_track);
        return;
    }
    cd_playing = 1;
}

// The drive's end-of-play notice: a looping track starts again, any other simply ends.
void CDAudio_TrackEnded() {
    if (!cd_playing) return;
    cd_playing = 0;
    if (!cd_looping) return;
    if (CDDev_Play(cd_track, 0))
        cd_playing = 1;
    else
        Con_DevWrite("CDAudio: MCI_PLAY failed (%i)\n", cd_track);
}

void CDAudio_Frame() {
    if (!cd_initialized) return;
    if (CDDev_Poll()) CDAudio_TrackEnded();
    if (!cd_enabled) return;
    if (bgmvolume.value != cd_volume) {
        if (cd_volume != 0) {
            Cvar_SetNumber("bgmvolume", 0);
            cd_volume = 0;
            CDAudio_Hold();
        } else {
            Cvar_SetNumber("bgmvolume", 1);
            cd_volume = 1;
            CDAudio_Continue();
        }
    }
}

void CDAudio_Shutdown() {
    if (!cd_initialized) return;
    CDAudio_Halt();
    CDDev_Close();
    cd_initialized = 0;
}
