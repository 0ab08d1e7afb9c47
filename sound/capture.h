// AVI capture of what the game shows and plays: "capture_start" and "capture_stop" (and
// "capturedemo", which captures a demo's playback and quits at its end), with
// "capture_fps" fixing the host frame length so that every frame read back from the screen is
// matched by the same amount of mixed sound. Frames are uncompressed 24-bit or, with
// "capture_codec MJPG", JPEG-compressed (sound/mjpeg.h); sound is the
// mixer's 16-bit stereo output (music and CD bypass the mixer and are not in the file).
// Needs the screen (its draw area and console height), the GL table, the sound output and the
// RIFF writer (sound/avi_writer.h).
#pragma once

#include <cstdint>

#include "core/cvar.h"

extern cvar capture_codec, capture_fps;

// Registers the commands and variables (screen start-up).
void Capture_Init();
// True while a capture runs and the console and loading plaque are down (the sound top-up is
// skipped then).
bool Capture_IsCapturing();
// Once per screen frame, after everything is drawn and before the buffer swap.
void Capture_VideoFrame();
// The mixer's hook after each 16-bit stereo segment (snd_transfer says where it is).
void Capture_SoundSamples();
// True when the capture advanced the sound clock itself (the device position is then unused).
bool Capture_AdvanceSoundTime();

// The end of demo playback: ends a "capturedemo" run.
void Capture_DemoFinished();

// The global writer. Each returns 1 on success, 0 without a writer or when the write fails.
// `codec`: the codec text, or null for uncompressed frames.
int Capture_OpenWriter(const char* path, const char* codec, float frames_per_second, int audio_rate);
int Capture_WriteVideo(int width, int height, const uint8_t* pixels);
int Capture_WriteAudio(int frames, const int16_t* samples);
void Capture_CloseWriter();
bool Capture_WriterExists();

// Stereo frames the capture buffer holds before it is written out.
constexpr int kCaptureAudioFrames = 11025;
// Frames waiting in the capture buffer.
int Capture_PendingAudio();
