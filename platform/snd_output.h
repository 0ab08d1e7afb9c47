// Sound output on SDL2 audio: one playback device in queue mode, fed from the main thread.
// No callback is installed, so no engine code ever runs on SDL's audio thread; the engine
// learns how far the device has played from how much it queued and how much is still waiting.
// A test can install a sink that receives every queued byte instead of a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Opens the default playback device for signed 16-bit (or unsigned 8-bit) samples at `rate`
// with `channels` interleaved channels; SDL converts when the device wants another format.
// On failure returns false with the reason in err.
bool SndOut_Open(int rate, int channels, int bits, char* err, size_t errsize);
void SndOut_Close();
bool SndOut_IsOpen();
// Appends samples to the device's queue; false when the device refused them.
bool SndOut_Queue(const void* data, int bytes);
// Bytes queued but not yet played.
int SndOut_Pending();
// Drops everything queued.
void SndOut_Clear();

// Tests: while a sink is installed, opening succeeds without SDL, every queued byte is appended
// to the sink and counts as played at once. Null removes it.
void SndOut_InstallSink(std::vector<uint8_t>* sink);
