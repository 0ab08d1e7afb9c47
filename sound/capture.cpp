// AVI capture: the commands, the per-frame read-back and the sound buffer that turns the
// mixer's segments into one audio block per video frame.
#include "sound/capture.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/services.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/system.h"
#include "host/services.h"
#include "platform/glfuncs.h"
#include "render/services.h"
#include "server/services.h"
#include "sound/avi_writer.h"
#include "sound/sound.h"

// Kept from remote servers, as "capture_dir" is: they are saved and shape the player's next
// capture (1 / "capture_fps" becomes "host_framerate").
cvar capture_codec = {.name = "capture_codec", .string = "0", .archive = 1, .local_only = 1};
cvar capture_fps = {.name = "capture_fps", .string = "30.0", .archive = 1, .local_only = 1};

namespace {

std::unique_ptr<AviWriter> capture_writer;
int16_t capture_audio[kCaptureAudioFrames * 2];
int capture_audio_count;

// Mixed frames per host frame at the output rate.
int FrameSamples() {
    if (!shm || shm->speed <= 0) return 1;
    int n = S_TruncInt(shm->speed * static_cast<double>(host_framerate.value) + 0.5);
    // host_framerate can be typed at the console while capturing: a minute per frame at most
    // keeps the sound clock far from overflow.
    const int most = shm->speed > (1 << 30) / 60 ? (1 << 30) : shm->speed * 60;
    if (n > most) n = most;
    return n < 1 ? 1 : n;
}

// The whole text is one number as the variables read it (digits with one optional point, or
// hexadecimal): a config can hold anything, and "1e-3" would be read as 1.
bool IsNumber(const char* s) {
    if (!s) return false;
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '-') s++;
    int digits = 0;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (s += 2; std::isxdigit(static_cast<unsigned char>(*s)); s++) digits++;
    } else {
        bool point = false;
        for (;; s++) {
            if (*s == '.' && !point) {
                point = true;
            } else if (*s >= '0' && *s <= '9') {
                digits++;
            } else {
                break;
            }
        }
    }
    while (*s == ' ' || *s == '\t') s++;
    return digits > 0 && *s == 0;
}

void StopForSize() {
    Con_Write("The capture file would pass 2 GB: stopped capturing\n");
    Capture_CloseWriter();
    Cvar_SetNumber("host_framerate", 0);
}

void FlushAudio() {
    if (capture_audio_count <= 0) return;
    const int n = capture_audio_count;
    capture_audio_count = 0;
    if (Capture_WriteAudio(n, capture_audio)) return;
    if (capture_writer && capture_writer->Full())
        StopForSize();
    else
        Con_Write("Problem capturing audio!\n");
}

void Capture_Start_f() {
    if (Cmd_ArgCount() != 2 || !Cmd_Arg(1)[0]) {
        Con_Write("capture_start <filename>: Start capturing to named file.\n");
        return;
    }
    const char* name = Cmd_Arg(1);
    if (!COM_CheckRelativeName(name, "capture_start")) return;
    const float fps = capture_fps.value;
    if (!std::isfinite(fps) || fps <= 0 || !std::isfinite(1.0f / fps) || !IsNumber(capture_fps.string)) {
        Con_Write("capture_fps \"%s\" refused: it must be a number above 0\n",
                  capture_fps.string ? capture_fps.string : "");
        return;
    }
    // A text starting with "0" means uncompressed; otherwise its first four characters name
    // the codec. MJPG is the one there is; any other is written uncompressed.
    const char* codec = nullptr;
    if (capture_codec.string && capture_codec.string[0] && capture_codec.string[0] != '0') {
        codec = capture_codec.string;
        if (!AviWriter::CodecSupported(AviWriter::CodecCode(codec))) {
            Con_Write("capture_codec \"%s\": no such codec (MJPG, or 0 for none), the frames are uncompressed\n",
                      codec);
            codec = nullptr;
        }
    }
    // A running capture is closed first, so that its file stays whole.
    if (capture_writer) {
        Capture_CloseWriter();
        Con_Write("Stopped capturing\n");
    }
    char path[1024];
    const bool has_ext = COM_FileExtension(name)[0] != 0;
    int n = std::snprintf(path, sizeof path, "%s/capture/%s%s", COM_GameDir, name, has_ext ? "" : ".avi");
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        Con_Write("capture_start: the name is too long\n");
        return;
    }
    Cvar_SetNumber("host_framerate", 1.0f / fps);
    Con_Write("Output to: %s\n", path);
    Sys_MakeDir(COM_GameDir);
    COM_MakeDirectories(path);
    const int rate = (shm && shm->samplebits == 16 && shm->channels == 2) ? shm->speed : 0;
    if (!Capture_OpenWriter(path, codec, fps, rate)) {
        Con_Write("Error opening %s: %s\n", path, std::strerror(errno));
        Cvar_SetNumber("host_framerate", 0);
    }
}

void Capture_Stop_f() {
    if (!capture_writer) {
        Con_Write("Not capturing\n");
        return;
    }
    Capture_CloseWriter();
    Cvar_SetNumber("host_framerate", 0);
    Con_Write("Stopped capturing\n");
}

// Plays a demo into a capture of the same name and quits when the demo ends.
void Capture_Demo_f() {
    if (CommandSource != kCmdSourceLocal) return;
    if (Cmd_ArgCount() != 2) {
        Con_Write("capturedemo <demoname> : capture <demoname>.dem then exit\n");
        return;
    }
    const char* name = Cmd_Arg(1);
    Con_Write("Capturing %s.dem\n", name);
    // The name goes into two command lines: quoted, so it stays one word of each.
    char line[600];
    if (std::strchr(name, '"') ||
        std::snprintf(line, sizeof line, "playdemo \"%s\"", name) >= static_cast<int>(sizeof line)) {
        Con_Write("capturedemo: refused name\n");
        return;
    }
    Cmd_RunLine(line, kCmdSourceLocal);
    if (!client_static.playing_demo) return;
    std::snprintf(line, sizeof line, "capture_start \"%s\"", name);
    Cmd_RunLine(line, kCmdSourceLocal);
    client_static.quit_after_capture = 1;
}

}  // namespace

void Capture_Init() {
    Cmd_AddCommand("capture_start", Capture_Start_f);
    Cmd_AddCommand("capture_stop", Capture_Stop_f);
    Cmd_AddCommand("capturedemo", Capture_Demo_f);
    Cvar_RegisterVariable(&capture_codec);
    Cvar_RegisterVariable(&capture_fps);
    capture_audio_count = 0;
}

int Capture_OpenWriter(const char* path, const char* codec, float frames_per_second, int audio_rate) {
    Capture_CloseWriter();
    auto w = std::make_unique<AviWriter>(path, codec, frames_per_second, audio_rate);
    if (!w->IsOpen()) return 0;
    capture_writer = std::move(w);
    capture_audio_count = 0;
    return 1;
}

int Capture_WriteVideo(int width, int height, const uint8_t* pixels) {
    return capture_writer && capture_writer->AddVideoFrame(width, height, pixels) ? 1 : 0;
}

int Capture_WriteAudio(int frames, const int16_t* samples) {
    return capture_writer && capture_writer->AddAudioSamples(frames, samples) ? 1 : 0;
}

void Capture_CloseWriter() {
    if (!capture_writer) return;
    if (!capture_writer->Close()) Con_Write("Problem closing the capture file!\n");
    capture_writer.reset();
    capture_audio_count = 0;
}

void Capture_DemoFinished() {
    if (!client_static.quit_after_capture) return;
    client_static.quit_after_capture = 0;
    // Called directly: the end may come from a demo's own text, whose rights refuse the command.
    Capture_Stop_f();
    CL_DropConnection();
    if (sv.active) Host_ShutdownServer(false);
    Sys_Exit();
}

bool Capture_WriterExists() { return capture_writer != nullptr; }

int Capture_PendingAudio() { return capture_audio_count; }

bool Capture_IsCapturing() { return capture_writer && scr.console_height <= 0 && !SCR_PlaqueUp(); }

void Capture_VideoFrame() {
    if (!Capture_IsCapturing() || !vid_gl_ready) return;
    int x, y, w, h;
    VID_GetDrawArea(&x, &y, &w, &h);
    if (w <= 0 || h <= 0) return;
    const size_t size = static_cast<size_t>(w) * h * 3;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size));
    if (!buf) return;
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, buf);
    for (size_t i = 0; i < size; i += 3) {
        const uint8_t r = buf[i];
        buf[i] = buf[i + 2];
        buf[i + 2] = r;
    }
    if (!Capture_WriteVideo(w, h, buf)) {
        if (capture_writer->Full())
            StopForSize();
        else
            Con_Write("Problem capturing video frame!\n");
    }
    std::free(buf);
}

void Capture_SoundSamples() {
    if (!Capture_IsCapturing() || !snd_transfer.samples || snd_transfer.count <= 0) return;
    // Blocks of exactly one frame's worth, so that each video frame is matched by one block;
    // a frame's worth that does not fit the buffer (a low capture_fps) goes out in
    // buffer-sized blocks.
    int block = FrameSamples();
    if (block > kCaptureAudioFrames) block = kCaptureAudioFrames;
    const int16_t* src = snd_transfer.samples;
    int left = snd_transfer.count / 2;
    while (left > 0 && capture_writer) {
        int n = block - capture_audio_count;
        if (n > left) n = left;
        if (n > 0) {
            std::memcpy(capture_audio + capture_audio_count * 2, src, static_cast<size_t>(n) * 4);
            capture_audio_count += n;
            src += n * 2;
            left -= n;
        }
        if (capture_audio_count >= block) FlushAudio();
    }
}

// One frame's worth past what is painted: the mix stops at each frame's end (the sound core
// paints no further while capturing), so this is the clock plus a frame, and a capture that
// starts or resumes goes on from what was already painted.
bool Capture_AdvanceSoundTime() {
    if (!Capture_IsCapturing() || !shm) return false;
    soundtime = paintedtime + FrameSamples();
    return true;
}
