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
// Tests: the last `bytes` of the sink count as queued and not yet played, as a device playing in
// real time would hold them (Pending reports them; Clear takes them off the sink's end).
void SndOut_SetSinkPending(int bytes);

// Streams: further queues beside the device, each with a format of its own (background music,
// CD tracks). A stream plays on an output of its own; where the platform offers a program one
// output only, it is converted and mixed into what the device is given (which then must be
// open, 16-bit). `purpose` names the stream for the test sinks. Open returns a handle above 0,
// or 0 with the reason in err.
int SndStream_Open(const char* purpose, int rate, int channels, int bits, char* err, size_t errsize);
// The format of the samples queued from now on (what was queued before is dropped). The stream
// keeps the output it was opened with and converts; false when the format cannot be converted.
bool SndStream_SetFormat(int stream, int rate, int channels, int bits);
// Appends samples; false when the stream refused them or the handle is not open.
bool SndStream_Queue(int stream, const void* data, int bytes);
// Bytes queued but not yet played (0 for a handle that is not open).
int SndStream_Pending(int stream);
void SndStream_Clear(int stream);
void SndStream_Close(int stream);

// Tests: a stream opened for `purpose` while a sink is installed for it goes to the sink.
struct SndStreamSink {
    std::vector<uint8_t> bytes;  // everything queued since the sink was installed
    int pending = 0;             // what Pending reports; a test raises it to hold data back
    int rate = 0, channels = 0, bits = 0;  // format of the samples queued: the last open or SetFormat
    int opens = 0, clears = 0;  // opens counts every attempt, refused ones too
    bool open = false;
    bool refuse = false;  // opens fail, as an output that cannot be had
};
void SndStream_InstallSink(const char* purpose, SndStreamSink* sink);
