// Sound output on SDL2 audio in queue mode (see snd_output.h). The device starts unpaused and
// plays silence while its queue is empty.
#include "platform/snd_output.h"

#include <SDL.h>

#include <cstdio>

namespace {
SDL_AudioDeviceID snd_device = 0;
bool snd_audio_inited = false;  // we started SDL's audio subsystem and must stop it
std::vector<uint8_t>* snd_sink = nullptr;
bool snd_sink_open = false;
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
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (err) std::snprintf(err, errsize, "%s", SDL_GetError());
            return false;
        }
        snd_audio_inited = true;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 512;
    want.callback = nullptr;  // queue mode
    snd_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (snd_device == 0) {
        if (err) std::snprintf(err, errsize, "%s", SDL_GetError());
        if (snd_audio_inited) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            snd_audio_inited = false;
        }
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
    }
    if (snd_audio_inited) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        snd_audio_inited = false;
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
