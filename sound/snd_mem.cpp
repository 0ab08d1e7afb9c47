// Wave loading: a sound's RIFF/WAVE file is read through the search path on first use, its
// chunks are parsed with every length checked against the file, and its mono PCM samples are
// converted to the output rate into the memory cache, where they stay until evicted.
// Needs the file system (core/filesys.h), the cache (core/zone.h), the console and the
// output descriptor of the sound core.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/reader.h"
#include "core/zone.h"
#include "sound/sound.h"

namespace {

// Frames left after converting n frames by step; shared by the allocation and the conversion
// so that the two always agree.
int ResampledCount(int n, float step) {
    double v = static_cast<double>(n) / static_cast<double>(step);
    if (!(v >= 0)) return 0;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// One chunk: where its body starts and how long the file says it is.
struct Chunk {
    int64_t pos;     // offset of the chunk's name
    int64_t length;  // declared body length
    bool found;
};

// Steps through the chunks in [start, size) for the first one called `name`. A negative
// length, a header cut off by the end or a chunk that claims more than the file holds ends
// the search, except that a wanted chunk whose body is cut short is still returned, so the
// caller can name the damage.
Chunk FindChunk(const uint8_t* data, int64_t size, int64_t start, const char* name) {
    Chunk c{0, 0, false};
    int64_t pos = start;
    while (pos >= 0 && pos + 8 <= size) {
        int32_t length = static_cast<int32_t>(LE_U32(data + pos + 4));
        if (length < 0) break;
        if (!std::memcmp(data + pos, name, 4)) {
            c.pos = pos;
            c.length = length;
            c.found = true;
            return c;
        }
        pos += 8 + ((static_cast<int64_t>(length) + 1) & ~int64_t{1});
    }
    return c;
}

bool BodyFits(const Chunk& c, int64_t size, int64_t need) {
    return c.length >= need && c.pos + 8 + c.length <= size;
}

}  // namespace

WaveInfo S_ParseWavInfo(const char* name, const uint8_t* wav, int wavlength) {
    WaveInfo info{};
    const WaveInfo none{};
    if (!name) name = "?";
    if (!wav || wavlength <= 0) return none;
    const int64_t size = wavlength;

    Chunk riff = FindChunk(wav, size, 0, "RIFF");
    if (!riff.found || riff.pos + 12 > size || std::memcmp(wav + riff.pos + 8, "WAVE", 4)) {
        Con_DevWrite("Missing RIFF/WAVE chunks\n");
        return none;
    }
    const int64_t first = riff.pos + 12;

    Chunk fmt = FindChunk(wav, size, first, "fmt ");
    if (!fmt.found) {
        Con_Write("Missing fmt chunk\n");
        return none;
    }
    if (!BodyFits(fmt, size, 16)) {
        Con_Write("Sound %s has a damaged fmt chunk\n", name);
        return none;
    }
    const uint8_t* f = wav + fmt.pos;
    if (LE_U16(f + 8) != 1) {
        Con_Write("Microsoft PCM format only\n");
        return none;
    }
    info.channels = LE_U16(f + 10);
    uint32_t rate = LE_U32(f + 12);
    int bits = LE_U16(f + 22);
    if (rate == 0 || rate > INT_MAX) {
        Con_Write("Sound %s has a bad sample rate\n", name);
        return none;
    }
    info.rate = static_cast<int32_t>(rate);
    info.width = bits / 8;
    // The converter knows 8- and 16-bit samples only; anything else would be misread.
    if (info.width != 1 && info.width != 2) {
        Con_Write("Sound %s has a bad sample width (%i bits)\n", name, bits);
        return none;
    }

    Chunk cue = FindChunk(wav, size, first, "cue ");
    int64_t samples = 0;
    if (cue.found) {
        if (!BodyFits(cue, size, 28)) {
            Con_Write("Sound %s has a damaged cue chunk\n", name);
            return none;
        }
        uint32_t start = LE_U32(wav + cue.pos + 32);
        if (start > INT_MAX) {
            Con_Write("Sound %s has a bad loop start\n", name);
            return none;
        }
        info.loop_start = static_cast<int32_t>(start);
        int64_t after = cue.pos + 8 + ((cue.length + 1) & ~int64_t{1});
        Chunk list = FindChunk(wav, size, after, "LIST");
        if (list.found && BodyFits(list, size, 24) && !std::memcmp(wav + list.pos + 28, "mark", 4))
            samples = static_cast<int64_t>(info.loop_start) + LE_U32(wav + list.pos + 24);
    } else {
        info.loop_start = -1;
    }

    Chunk data = FindChunk(wav, size, first, "data");
    if (!data.found) {
        Con_Write("Missing data chunk\n");
        return none;
    }
    if (!BodyFits(data, size, 0)) {
        Con_Write("Sound %s has a damaged data chunk\n", name);
        return none;
    }
    int64_t count = data.length / info.width;
    if (samples == 0) samples = count;
    if (samples > count) {
        Con_Write("Sound %s has a bad loop length\n", name);
        return none;
    }
    if (info.loop_start >= 0 && info.loop_start >= samples) {
        Con_Write("Sound %s has a bad loop start\n", name);
        return none;
    }
    info.samples = static_cast<int32_t>(samples);
    info.data_offset = static_cast<int32_t>(data.pos + 8);
    return info;
}

void S_ResampleSound(sfx_t* sfx, int inrate, int inwidth, const uint8_t* data) {
    SoundCache* sc = static_cast<SoundCache*>(Cache_Touch(&sfx->cache));
    if (!sc || !shm) return;

    const int insamples = sc->length;
    float step = static_cast<float>(inrate) / static_cast<float>(shm->speed);
    int outcount = ResampledCount(insamples, step);
    sc->length = outcount;
    if (sc->loop_start != -1) {
        sc->loop_start = ResampledCount(sc->loop_start, step);
        // Rounding can put the loop point on the end; a loop of no frames would never advance.
        if (sc->loop_start >= outcount) sc->loop_start = outcount > 0 ? outcount - 1 : -1;
    }
    sc->speed = shm->speed;
    sc->width = loadas8bit.value != 0 ? 1 : inwidth;
    sc->stereo = 0;

    uint8_t* out = S_CacheSamples(sc);
    const int outwidth = sc->width;
    if (step == 1.0f && inwidth == 1 && outwidth == 1) {
        for (int i = 0; i < outcount; i++) out[i] = static_cast<uint8_t>(data[i] - 128);
        return;
    }
    const int64_t fracstep = static_cast<int64_t>(static_cast<double>(step) * 256.0);
    // One loop per pair of widths, the source index clamped to the last sample as a step past
    // the end would read it.
    auto convert = [&](auto read, auto write) {
        int64_t samplefrac = 0;
        const int64_t last = insamples - 1;
        for (int i = 0; i < outcount; i++) {
            int64_t srcsample = samplefrac >> 8;
            samplefrac += fracstep;
            if (srcsample > last) srcsample = last;
            write(i, read(srcsample));
        }
    };
    auto read16 = [data](int64_t k) { return static_cast<int>(LE_I16(data + k * 2)); };
    auto read8 = [data](int64_t k) { return (static_cast<int>(data[k]) - 128) << 8; };
    auto write16 = [out](int i, int sample) {
        const uint16_t u = static_cast<uint16_t>(sample);
        out[i * 2] = static_cast<uint8_t>(u & 0xff);
        out[i * 2 + 1] = static_cast<uint8_t>(u >> 8);
    };
    auto write8 = [out](int i, int sample) { out[i] = static_cast<uint8_t>(static_cast<int8_t>(sample >> 8)); };
    if (inwidth == 2 && outwidth == 2 && fracstep == 256 && outcount <= insamples) {
        // Same rate, same width: the little-endian samples as they are.
        std::memcpy(out, data, static_cast<size_t>(outcount) * 2);
    } else if (inwidth == 2) {
        if (outwidth == 2) convert(read16, write16);
        else convert(read16, write8);
    } else {
        if (outwidth == 2) convert(read8, write16);
        else convert(read8, write8);
    }
}

SoundCache* S_ReadSoundData(sfx_t* sfx) {
    if (!sfx || !shm) return nullptr;
    if (void* cached = Cache_Touch(&sfx->cache)) return static_cast<SoundCache*>(cached);

    char path[kSfxNameSize + 16];
    std::snprintf(path, sizeof path, "sound/%s", sfx->name);
    uint8_t stackbuf[1024];
    uint8_t* data = COM_LoadToBuffer(path, stackbuf, sizeof stackbuf);
    if (!data) {
        Con_Write("Couldn't load %s\n", path);
        return nullptr;
    }
    const int filelength = COM_FileSize;

    WaveInfo info = S_ParseWavInfo(sfx->name, data, filelength);
    if (info.channels != 1) {
        Con_DevWrite("%s is a stereo sample\n", sfx->name);
        return nullptr;
    }
    // The parser has checked that the samples lie inside the file.
    float step = static_cast<float>(info.rate) / static_cast<float>(shm->speed);
    int frames = ResampledCount(info.samples, step);
    int64_t len = static_cast<int64_t>(frames) * info.width + kSoundCacheHeader;
    // The cache gives up the whole program when a request cannot fit even after evicting
    // everything, so a sound larger than the space between the hunk ends is refused here.
    if (len > INT_MAX - 1024 || len + 1024 > Hunk_FreeMiddle()) {
        Con_Write("Sound %s is too large for the cache\n", sfx->name);
        return nullptr;
    }
    SoundCache* sc = static_cast<SoundCache*>(Cache_Alloc(&sfx->cache, static_cast<int>(len), sfx->name));
    if (!sc) return nullptr;
    sc->length = info.samples;
    sc->loop_start = info.loop_start;
    sc->speed = info.rate;
    sc->width = info.width;
    sc->stereo = info.channels - 1;
    S_ResampleSound(sfx, info.rate, info.width, data + info.data_offset);
    return sc;
}
