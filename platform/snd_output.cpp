// Sound output on SDL2 audio in queue mode (see snd_output.h). The device starts unpaused and
// plays silence while its queue is empty.
#include "platform/snd_output.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Feeds raw samples to one main output and up to eight extra streams, each of which can be
// redirected into a memory sink. A stream has its own SDL device if one opens; otherwise its
// samples wait in a converter until SndOut_Queue mixes them into the next 16-bit block for the
// main device. Both kinds of output share a user count that decides when SDL's audio subsystem
// starts and stops. The state and the static scratch buffers have no lock, so calls must not
// overlap between threads.
SDL_AudioDeviceID snd_device = 0;
bool snd_audio_inited = false;  // we started SDL's audio subsystem and must stop it
int snd_audio_users = 0;        // the device and open streams using it
std::vector<uint8_t>* snd_sink = nullptr;
// An installed sink takes samples only between SndOut_Open and SndOut_Close, so it needs an open
// flag apart from its pointer.
bool snd_sink_open = false;
int snd_sink_pending = 0;  // the sink's last bytes that count as not yet played
int snd_device_rate, snd_device_channels, snd_device_bits;  // the device's format

// Starts SDL's audio subsystem for one more user; false with the reason in err.
bool AcquireAudio(char* err, size_t errsize) {
    // If the subsystem is already running without us, snd_audio_inited stays false and
    // ReleaseAudio leaves it running.
    if (snd_audio_users == 0 && !SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (err) std::snprintf(err, errsize, "%s", SDL_GetError());
            return false;
        }
        snd_audio_inited = true;
    }
    snd_audio_users++;
    return true;
}

// Stops and empties a device before closing it: closing one that still holds queued sound
// lets some backends play it out first, which held the quit up for seconds.
void CloseDevice(SDL_AudioDeviceID dev) {
    SDL_PauseAudioDevice(dev, 1);
    SDL_ClearQueuedAudio(dev);
    SDL_CloseAudioDevice(dev);
}

// Pairs with one successful AcquireAudio, and comes after the user's device is closed, since the
// last release can stop the whole subsystem.
void ReleaseAudio() {
    if (snd_audio_users > 0) snd_audio_users--;
    if (snd_audio_users == 0 && snd_audio_inited) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        snd_audio_inited = false;
    }
}

SDL_AudioDeviceID OpenQueueDevice(int rate, int channels, int bits, char* err, size_t errsize) {
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    // Counted in sample frames: at 44100 Hz a buffer of 512 lasts about 11.6 ms.
    want.samples = 512;
    want.callback = nullptr;  // queue mode
    // The null name picks the default output. Allowing no changes makes SDL convert for the
    // hardware, so queued sizes stay in the format asked for.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0 && err) std::snprintf(err, errsize, "%s", SDL_GetError());
    return dev;
}

constexpr int kMaxStreams = 8;
// A stream plays on a device of its own, or, where the platform gives a program one output
// only, is converted to the device's format and mixed into what the device is given.
struct Stream {
    // The Stream{...} initialisers in SndStream_Open are positional, so the order of these fields
    // must match them.
    bool open;
    // 0 for a stream that goes to a sink or is mixed.
    SDL_AudioDeviceID device;
    // Borrowed from whoever installed it; never freed here.
    SndStreamSink* sink;
    // Owned: freed when the stream closes or SndStream_SetFormat replaces it. It holds samples
    // already in the main device's format.
    SDL_AudioStream* mixed;
    int frame_bytes;  // of the samples queued (the stream's own format, or the last SetFormat)
    int rate;
    // A device stream given samples of another format than it was opened with converts them.
    SDL_AudioStream* convert;
    int out_rate, out_channels, out_bits;  // the format the stream was opened with
    int channels, bits;                    // of the samples queued
};
Stream snd_streams[kMaxStreams + 1];  // handle 0 is never used

struct SinkEntry {
    std::string purpose;
    SndStreamSink* sink;
};
// The list is built on first use, so a sink can be installed even while other static objects are
// still being set up.
std::vector<SinkEntry>& StreamSinks() {
    static std::vector<SinkEntry> sinks;
    return sinks;
}

SndStreamSink* SinkFor(const char* purpose) {
    // A null purpose counts as the empty one, here and when a sink is installed.
    for (const SinkEntry& e : StreamSinks())
        if (e.purpose == (purpose ? purpose : "")) return e.sink;
    return nullptr;
}

Stream* OpenStream(int handle) {
    // Handles are slot numbers and get reused, so one kept after its close may reach a newer
    // stream.
    if (handle <= 0 || handle > kMaxStreams || !snd_streams[handle].open) return nullptr;
    return &snd_streams[handle];
}
}  // namespace

void SndOut_InstallSink(std::vector<uint8_t>* sink) {
    // Only the pointer is kept, so the vector must outlive its use here; installing null ends that
    // and closes the sink output.
    snd_sink = sink;
    snd_sink_pending = 0;
    if (!sink) snd_sink_open = false;
}

void SndOut_SetSinkPending(int bytes) { snd_sink_pending = bytes > 0 ? bytes : 0; }

bool SndOut_Open(int rate, int channels, int bits, char* err, size_t errsize) {
    if (err && errsize) err[0] = 0;
    // Reopening is how the format changes. If the new device fails to open, the output stays
    // closed.
    SndOut_Close();
    if (snd_sink) {
        snd_sink_open = true;
        return true;
    }
    if (!AcquireAudio(err, errsize)) return false;
    snd_device = OpenQueueDevice(rate, channels, bits, err, errsize);
    if (snd_device == 0) {
        ReleaseAudio();
        return false;
    }
    snd_device_rate = rate;
    snd_device_channels = channels;
    snd_device_bits = bits;
    // SDL opens devices paused; without this the queue would never drain.
    SDL_PauseAudioDevice(snd_device, 0);
    return true;
}

namespace {
// Adds what the mixed-in streams hold for the same stretch of time to 16-bit device samples.
void MixStreamsInto(int16_t* out, int samples) {
    static std::vector<int16_t> part;
    for (int h = 1; h <= kMaxStreams; h++) {
        Stream& st = snd_streams[h];
        if (!st.open || !st.mixed) continue;
        part.resize(static_cast<size_t>(samples));
        // Returns bytes, perhaps fewer than asked for, or -1. A stream that runs dry leaves the
        // rest of the block as it was, and -1 / 2 is 0, so a failure adds nothing.
        int got = SDL_AudioStreamGet(st.mixed, part.data(), samples * 2);
        for (int i = 0; i < got / 2; i++) {
            int v = out[i] + part[static_cast<size_t>(i)];
            // Clamped, because a wrapped sum would be heard as a loud click: 30000 + 10000 gives
            // 32767, not -25536.
            out[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
    }
}

bool AnyMixedStream() {
    for (int h = 1; h <= kMaxStreams; h++)
        if (snd_streams[h].open && snd_streams[h].mixed) return true;
    return false;
}
}  // namespace

// The extra streams are left open, and their share of the user count keeps the subsystem running.
void SndOut_Close() {
    snd_sink_open = false;
    if (snd_device) {
        CloseDevice(snd_device);
        snd_device = 0;
        ReleaseAudio();
    }
}

bool SndOut_IsOpen() { return snd_sink_open || snd_device != 0; }

bool SndOut_Queue(const void* data, int bytes) {
    if (bytes <= 0) return true;
    if (snd_sink_open) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        snd_sink->insert(snd_sink->end(), p, p + bytes);
        return true;
    }
    if (!snd_device) return false;
    // The caller's block sets the pace: the mixed streams give up as many samples as it holds and
    // move forward only here. Mixing works on a copy because the data is const.
    if (snd_device_bits == 16 && AnyMixedStream()) {
        static std::vector<int16_t> mix;
        mix.resize(static_cast<size_t>(bytes / 2));
        std::memcpy(mix.data(), data, mix.size() * 2);
        MixStreamsInto(mix.data(), static_cast<int>(mix.size()));
        return SDL_QueueAudio(snd_device, mix.data(), static_cast<Uint32>(mix.size() * 2)) == 0;
    }
    return SDL_QueueAudio(snd_device, data, static_cast<Uint32>(bytes)) == 0;
}

int SndOut_Pending() {
    if (snd_sink_open) {
        // Capped at what the sink holds: 1000 bytes with 4096 set as pending count as 1000.
        const size_t held = snd_sink->size() < static_cast<size_t>(snd_sink_pending) ? snd_sink->size()
                                                                                      : static_cast<size_t>(snd_sink_pending);
        return static_cast<int>(held);
    }
    if (!snd_device) return 0;
    return static_cast<int>(SDL_GetQueuedAudioSize(snd_device));
}

void SndOut_Clear() {
    if (snd_sink_open) {
        // Cuts off the tail that counts as unplayed: 1000 bytes with 400 pending leave 600. The
        // cap in SndOut_Pending keeps the subtraction from going below zero.
        snd_sink->resize(snd_sink->size() - static_cast<size_t>(SndOut_Pending()));
        snd_sink_pending = 0;
        return;
    }
    if (snd_device) SDL_ClearQueuedAudio(snd_device);
}

// ---------------------------------------------------------------- streams

void SndStream_InstallSink(const char* purpose, SndStreamSink* sink) {
    std::vector<SinkEntry>& sinks = StreamSinks();
    for (size_t i = 0; i < sinks.size(); i++) {
        if (sinks[i].purpose == (purpose ? purpose : "")) {
            sinks.erase(sinks.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (sink) sinks.push_back({purpose ? purpose : "", sink});
}

// Returns a handle from 1 to kMaxStreams, or 0 on failure. A sink for the purpose wins over SDL,
// then comes a device of the stream's own, and last the mix into the main device.
int SndStream_Open(const char* purpose, int rate, int channels, int bits, char* err, size_t errsize) {
    if (err && errsize) err[0] = 0;
    int handle = 1;
    while (handle <= kMaxStreams && snd_streams[handle].open) handle++;
    if (handle > kMaxStreams) {
        if (err) std::snprintf(err, errsize, "too many sound streams");
        return 0;
    }
    Stream& st = snd_streams[handle];
    if (SndStreamSink* sink = SinkFor(purpose)) {
        // Counted before the refusal, so refused attempts show up too.
        sink->opens++;
        if (sink->refuse) {
            if (err) std::snprintf(err, errsize, "refused by the test sink");
            return 0;
        }
        // No AcquireAudio on this path, and SndStream_Close accordingly skips the release for
        // sinks.
        st = Stream{true, 0, sink, nullptr, channels * bits / 8, rate, nullptr, rate, channels, bits, channels, bits};
        sink->open = true;
        sink->rate = rate;
        sink->channels = channels;
        sink->bits = bits;
        sink->pending = 0;
        return handle;
    }
    // The later byte counts rely on this check: it leaves a frame of 1, 2 or 4 bytes and a rate
    // above zero.
    if (rate <= 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) {
        if (err) std::snprintf(err, errsize, "unsupported stream format");
        return 0;
    }
    if (!AcquireAudio(err, errsize)) return 0;
    const int frame_bytes = channels * bits / 8;
    SDL_AudioDeviceID dev = OpenQueueDevice(rate, channels, bits, err, errsize);
    if (dev != 0) {
        SDL_PauseAudioDevice(dev, 0);
        st = Stream{true, dev, nullptr, nullptr, frame_bytes, rate, nullptr, rate, channels, bits, channels, bits};
        return handle;
    }
    // The mix adds 16-bit samples, so an 8-bit main device cannot take the stream. The user
    // acquired above stays counted for a mixed stream as well.
    if (snd_device && snd_device_bits == 16) {
        SDL_AudioStream* conv = SDL_NewAudioStream(bits == 8 ? AUDIO_U8 : AUDIO_S16LSB, static_cast<Uint8>(channels),
                                                   rate, AUDIO_S16LSB, static_cast<Uint8>(snd_device_channels),
                                                   snd_device_rate);
        if (conv) {
            // Wipes the message left by the failed device open, since the stream works after all.
            if (err && errsize) err[0] = 0;
            st = Stream{true, 0, nullptr, conv, frame_bytes, rate, nullptr, rate, channels, bits, channels, bits};
            return handle;
        }
    }
    ReleaseAudio();
    return 0;
}

namespace {
SDL_AudioFormat FormatOf(int bits) { return bits == 8 ? AUDIO_U8 : AUDIO_S16LSB; }

// Bytes of a stream's output format counted back in the format of the samples it is given.
int64_t InQueuedFormat(const Stream& st, int64_t out_bytes) {
    // Bytes per second of the output format. Opened at 44100 Hz, stereo, 16-bit that is 176400; if
    // the samples given are 22050 Hz, mono, 8-bit, then 176400 output bytes count back as 22050,
    // one second in either format. The products are 64-bit because they soon pass the 32-bit
    // range.
    const int64_t out_per_s = static_cast<int64_t>(st.out_rate) * st.out_channels * st.out_bits / 8;
    if (out_per_s <= 0) return 0;
    return out_bytes * st.rate * st.frame_bytes / out_per_s;
}
}  // namespace

// Switches the format of the samples to come and drops those still waiting. A sink keeps its
// recorded bytes and loses just its pending count.
bool SndStream_SetFormat(int stream, int rate, int channels, int bits) {
    Stream* st = OpenStream(stream);
    if (!st) return false;
    if (rate <= 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return false;
    if (st->sink) {
        st->sink->rate = rate;
        st->sink->channels = channels;
        st->sink->bits = bits;
        st->sink->pending = 0;
    } else if (st->mixed) {
        SDL_AudioStream* conv = SDL_NewAudioStream(FormatOf(bits), static_cast<Uint8>(channels), rate, AUDIO_S16LSB,
                                                   static_cast<Uint8>(snd_device_channels), snd_device_rate);
        // The old converter is freed only once the new one exists, so on failure the stream goes
        // on in its former format.
        if (!conv) return false;
        SDL_FreeAudioStream(st->mixed);
        st->mixed = conv;
    } else {
        SDL_ClearQueuedAudio(st->device);
        if (st->convert) SDL_FreeAudioStream(st->convert);
        st->convert = nullptr;
        // Going back to the format the stream was opened with needs no converter, and samples go
        // straight to the device again.
        if (rate != st->out_rate || channels != st->out_channels || bits != st->out_bits) {
            st->convert = SDL_NewAudioStream(FormatOf(bits), static_cast<Uint8>(channels), rate,
                                             FormatOf(st->out_bits), static_cast<Uint8>(st->out_channels), st->out_rate);
            if (!st->convert) return false;
        }
    }
    st->rate = rate;
    st->channels = channels;
    st->bits = bits;
    st->frame_bytes = channels * bits / 8;
    return true;
}

bool SndStream_Queue(int stream, const void* data, int bytes) {
    Stream* st = OpenStream(stream);
    if (!st) return false;
    if (bytes <= 0) return true;
    if (st->sink) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        st->sink->bytes.insert(st->sink->bytes.end(), p, p + bytes);
        return true;
    }
    // Nothing is heard yet: the samples wait in the converter for the next SndOut_Queue.
    if (st->mixed) return SDL_AudioStreamPut(st->mixed, data, bytes) == 0;
    if (st->convert) {
        if (SDL_AudioStreamPut(st->convert, data, bytes) != 0) return false;
        static std::vector<uint8_t> out;
        // Moves over whatever the converter has ready. It may hold back a few samples until more
        // input arrives, so a small block can leave nothing to queue.
        for (;;) {
            const int avail = SDL_AudioStreamAvailable(st->convert);
            if (avail <= 0) return true;
            out.resize(static_cast<size_t>(avail));
            const int got = SDL_AudioStreamGet(st->convert, out.data(), avail);
            // 0 means nothing was left, which is fine; a negative value is an error.
            if (got <= 0) return got == 0;
            if (SDL_QueueAudio(st->device, out.data(), static_cast<Uint32>(got)) != 0) return false;
        }
    }
    return SDL_QueueAudio(st->device, data, static_cast<Uint32>(bytes)) == 0;
}

int SndStream_Pending(int stream) {
    Stream* st = OpenStream(stream);
    if (!st) return 0;
    if (st->sink) return st->sink->pending > 0 ? st->sink->pending : 0;
    if (st->mixed) {
        // Converted bytes waiting, counted back in the stream's own format.
        int64_t avail = SDL_AudioStreamAvailable(st->mixed);
        // Two bytes a sample, since mixing happens with a 16-bit device only.
        int64_t dev_bytes_per_s = static_cast<int64_t>(snd_device_rate) * snd_device_channels * 2;
        if (dev_bytes_per_s <= 0) return 0;
        // With a 44100 Hz stereo device (176400 bytes a second) and a 22050 Hz mono 8-bit stream,
        // 88200 waiting bytes count as 11025, half a second.
        return static_cast<int>(avail * st->rate * st->frame_bytes / dev_bytes_per_s);
    }
    int64_t out_bytes = SDL_GetQueuedAudioSize(st->device);
    if (!st->convert) return static_cast<int>(out_bytes);
    // Sound may wait in two places, the device's queue and the converter, both in the output
    // format, so they are added before counting back.
    return static_cast<int>(InQueuedFormat(*st, out_bytes + SDL_AudioStreamAvailable(st->convert)));
}

void SndStream_Clear(int stream) {
    Stream* st = OpenStream(stream);
    if (!st) return;
    if (st->sink) {
        st->sink->pending = 0;
        // The sink's recorded bytes stay; the clear is only counted.
        st->sink->clears++;
        return;
    }
    if (st->mixed) {
        SDL_AudioStreamClear(st->mixed);
        return;
    }
    // The converter is emptied too, or samples it held back would come out ahead of the next
    // block.
    if (st->convert) SDL_AudioStreamClear(st->convert);
    SDL_ClearQueuedAudio(st->device);
}

void SndStream_Close(int stream) {
    Stream* st = OpenStream(stream);
    if (!st) return;
    if (st->sink) {
        st->sink->open = false;
        st->sink->pending = 0;
    } else {
        if (st->mixed)
            SDL_FreeAudioStream(st->mixed);
        else
            CloseDevice(st->device);
        if (st->convert) SDL_FreeAudioStream(st->convert);
        // Sinks never reach this, as they took no share of the user count.
        ReleaseAudio();
    }
    *st = Stream{};
}
