// Sound output on SDL2 audio in queue mode (see snd_output.h). The device starts unpaused and
// plays silence while its queue is empty.
#include "platform/snd_output.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
SDL_AudioDeviceID snd_device = 0;
bool snd_audio_inited = false;  // we started SDL's audio subsystem and must stop it
int snd_audio_users = 0;        // the device and open streams using it
std::vector<uint8_t>* snd_sink = nullptr;
bool snd_sink_open = false;

// Starts SDL's audio subsystem for one more user; false with the reason in err.
bool AcquireAudio(char* err, size_t errsize) {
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
    want.samples = 512;
    want.callback = nullptr;  // queue mode
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0 && err) std::snprintf(err, errsize, "%s", SDL_GetError());
    return dev;
}

constexpr int kMaxStreams = 8;
struct Stream {
    bool open;
    SDL_AudioDeviceID device;
    SndStreamSink* sink;
};
Stream snd_streams[kMaxStreams + 1];  // handle 0 is never used

struct SinkEntry {
    std::string purpose;
    SndStreamSink* sink;
};
std::vector<SinkEntry>& StreamSinks() {
    static std::vector<SinkEntry> sinks;
    return sinks;
}

SndStreamSink* SinkFor(const char* purpose) {
    for (const SinkEntry& e : StreamSinks())
        if (e.purpose == (purpose ? purpose : "")) return e.sink;
    return nullptr;
}

Stream* OpenStream(int handle) {
    if (handle <= 0 || handle > kMaxStreams || !snd_streams[handle].open) return nullptr;
    return &snd_streams[handle];
}
}  // namespace

void SndOut_InstallSink(std::vector<uint8_t>* sink) {
    snd_sink = sink;
    if (!sink) snd_sink_open = false;
}

bool SndOut_Open(int rate, int channels, int bits, char* err, size_t errsize) {
    if (err && errsize) err[0] = 0;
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
    SDL_PauseAudioDevice(snd_device, 0);
    return true;
}

void SndOut_Close() {
    snd_sink_open = false;
    if (snd_device) {
        SDL_CloseAudioDevice(snd_device);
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
    return SDL_QueueAudio(snd_device, data, static_cast<Uint32>(bytes)) == 0;
}

int SndOut_Pending() {
    if (snd_sink_open || !snd_device) return 0;
    return static_cast<int>(SDL_GetQueuedAudioSize(snd_device));
}

void SndOut_Clear() {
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
        st = Stream{true, 0, sink};
        sink->open = true;
        sink->opens++;
        sink->rate = rate;
        sink->channels = channels;
        sink->bits = bits;
        sink->pending = 0;
        return handle;
    }
    if (rate <= 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) {
        if (err) std::snprintf(err, errsize, "unsupported stream format");
        return 0;
    }
    if (!AcquireAudio(err, errsize)) return 0;
    SDL_AudioDeviceID dev = OpenQueueDevice(rate, channels, bits, err, errsize);
    if (dev == 0) {
        ReleaseAudio();
        return 0;
    }
    SDL_PauseAudioDevice(dev, 0);
    st = Stream{true, dev, nullptr};
    return handle;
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
    return SDL_QueueAudio(st->device, data, static_cast<Uint32>(bytes)) == 0;
}

int SndStream_Pending(int stream) {
    Stream* st = OpenStream(stream);
    if (!st) return 0;
    if (st->sink) return st->sink->pending > 0 ? st->sink->pending : 0;
    return static_cast<int>(SDL_GetQueuedAudioSize(st->device));
}

void SndStream_Clear(int stream) {
    Stream* st = OpenStream(stream);
    if (!st) return;
    if (st->sink) {
        st->sink->pending = 0;
        st->sink->clears++;
        return;
    }
    SDL_ClearQueuedAudio(st->device);
}

void SndStream_Close(int stream) {
    Stream* st = OpenStream(stream);
    if (!st) return;
    if (st->sink) {
        st->sink->open = false;
        st->sink->pending = 0;
    } else {
        SDL_CloseAudioDevice(st->device);
        ReleaseAudio();
    }
    *st = Stream{false, 0, nullptr};
}
