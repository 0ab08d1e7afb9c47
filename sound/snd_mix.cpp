// The mixer: sums every audible channel into a paint buffer of 32-bit stereo frames, a block
// of at most 2048 frames at a time, scales the block by the master volume, clips it to the
// output format and copies it into the output ring at the sound clock's position.
// Each block keeps a bound on how far its sums can reach: while a channel cannot take them past
// the 32-bit range it is added without a check (loops the compiler can vectorise); a channel
// that could (volumes far above full scale, from hundreds of merged static sounds) is added in
// 64 bits and clamped, so many loud channels clip instead of wrapping around.
// Needs the sound core's channels and descriptor, wave loading and the capture hook.
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/cvar.h"
#include "sound/capture.h"
#include "sound/sound.h"

PaintFrame paintbuffer[kPaintBufferFrames];
int snd_vol_table[32][256];
TransferCursor snd_transfer;

namespace {

// The largest magnitude any frame of the current block can hold.
int64_t paint_reach;

int32_t ClampPaint(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int16_t Clip16(int64_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

// Whether a channel's samples added to this block keep every sum inside 32 bits; counts the
// channel's reach when they do. Once a channel does not fit, every later channel of the block is
// added with clamping as well.
bool ChannelFits(SoundChannel* ch, int width) {
    int64_t step;
    if (width == 1) {
        // Merged static channels may sum above full volume; the 8-bit scale has 32 steps only.
        if (ch->leftvol > 255) ch->leftvol = 255;
        if (ch->rightvol > 255) ch->rightvol = 255;
        step = 128 * 248;
    } else {
        int64_t most = Magnitude(ch->leftvol) > Magnitude(ch->rightvol) ? Magnitude(ch->leftvol) : Magnitude(ch->rightvol);
        // Below 65,536 the product of a volume and a sample fits in 32 bits.
        if (most >= 65536) {
            paint_reach = INT32_MAX;
            return false;
        }
        step = (most * 32768 >> 8) + 1;
    }
    if (paint_reach + step > INT32_MAX) {
        paint_reach = INT32_MAX;
        return false;
    }
    paint_reach += step;
    return true;
}

int MasterScale() { return S_TruncInt(static_cast<double>(volume.value) * 256.0); }

void PaintChannel8(const SoundChannel* ch, const SoundCache* sc, int count, int offset, bool fits) {
    // The same products as snd_vol_table[vol >> 3][sample], multiplied instead of looked up.
    const int32_t lscale = ((ch->leftvol < 0 ? 0 : ch->leftvol) >> 3) * 8;
    const int32_t rscale = ((ch->rightvol < 0 ? 0 : ch->rightvol) >> 3) * 8;
    const int8_t* sfx = reinterpret_cast<const int8_t*>(S_CacheSamples(sc) + ch->pos);
    int32_t* out = &paintbuffer[offset].left;
    if (fits) {
        for (int i = 0; i < count; i++) {
            int32_t s = sfx[i];
            out[i * 2] += lscale * s;
            out[i * 2 + 1] += rscale * s;
        }
        return;
    }
    for (int i = 0; i < count; i++) {
        int64_t s = sfx[i];
        out[i * 2] = ClampPaint(out[i * 2] + lscale * s);
        out[i * 2 + 1] = ClampPaint(out[i * 2 + 1] + rscale * s);
    }
}

int16_t Sample16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return static_cast<int16_t>(p[0] | (p[1] << 8));
    }
}

void PaintChannel16(const SoundChannel* ch, const SoundCache* sc, int count, int offset, bool fits) {
    const uint8_t* sfx = S_CacheSamples(sc) + static_cast<size_t>(ch->pos) * 2;
    int32_t* out = &paintbuffer[offset].left;
    if (fits) {
        const int32_t lv = ch->leftvol, rv = ch->rightvol;
        for (int i = 0; i < count; i++) {
            int32_t s = Sample16(sfx + i * 2);
            out[i * 2] += (lv * s) >> 8;
            out[i * 2 + 1] += (rv * s) >> 8;
        }
        return;
    }
    const int64_t lv = ch->leftvol, rv = ch->rightvol;
    for (int i = 0; i < count; i++) {
        int64_t s = Sample16(sfx + i * 2);
        out[i * 2] = ClampPaint(out[i * 2] + ((lv * s) >> 8));
        out[i * 2 + 1] = ClampPaint(out[i * 2 + 1] + ((rv * s) >> 8));
    }
}

}  // namespace

void S_BuildVolumeTable() {
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 256; j++) snd_vol_table[i][j] = static_cast<int8_t>(j) * i * 8;
}

void S_TransferStereo16(int endtime) {
    const int64_t scale = MasterScale();
    int16_t* ring = reinterpret_cast<int16_t*>(shm->buffer);
    const int ring_frames = shm->samples >> 1;
    const PaintFrame* src = paintbuffer;
    int t = paintedtime;
    while (t < endtime) {
        int pos = t & (ring_frames - 1);
        int seg = ring_frames - pos;
        if (seg > endtime - t) seg = endtime - t;
        int16_t* out = ring + pos * 2;
        for (int i = 0; i < seg; i++) {
            out[i * 2] = Clip16((src[i].left * scale) >> 8);
            out[i * 2 + 1] = Clip16((src[i].right * scale) >> 8);
        }
        snd_transfer.samples = out;
        snd_transfer.count = seg * 2;
        src += seg;
        t += seg;
        Capture_SoundSamples();
    }
}

void S_TransferPaintBuffer(int endtime) {
    if (!shm || !shm->buffer || shm->samples <= 0) return;
    if (shm->samplebits == 16 && shm->channels == 2) {
        S_TransferStereo16(endtime);
        return;
    }
    const int64_t scale = MasterScale();
    const int step = 3 - shm->channels;  // mono takes the left value of each frame only
    const int mask = shm->samples - 1;
    int count = (endtime - paintedtime) * shm->channels;
    int out_idx = (paintedtime * shm->channels) & mask;
    const int32_t* p = &paintbuffer[0].left;
    if (shm->samplebits == 16) {
        int16_t* out = reinterpret_cast<int16_t*>(shm->buffer);
        while (count-- > 0) {
            out[out_idx] = Clip16((*p * scale) >> 8);
            p += step;
            out_idx = (out_idx + 1) & mask;
        }
    } else {
        uint8_t* out = shm->buffer;
        while (count-- > 0) {
            int v = Clip16((*p * scale) >> 8);
            out[out_idx] = static_cast<uint8_t>((v >> 8) + 128);
            p += step;
            out_idx = (out_idx + 1) & mask;
        }
    }
}

void S_MixChannels(int endtime) {
    if (!shm) return;
    while (paintedtime < endtime) {
        int end = endtime;
        if (end - paintedtime > kPaintBufferFrames) end = paintedtime + kPaintBufferFrames;
        std::memset(paintbuffer, 0, static_cast<size_t>(end - paintedtime) * sizeof(PaintFrame));
        paint_reach = 0;

        for (int i = 0; i < total_channels; i++) {
            SoundChannel* ch = &channels[i];
            if (!ch->sfx || (!ch->leftvol && !ch->rightvol)) continue;
            SoundCache* sc = S_ReadSoundData(ch->sfx);
            if (!sc) continue;
            const bool fits = ChannelFits(ch, sc->width);
            int t = paintedtime;
            while (t < end) {
                // A reload after eviction may bring a shorter sound (another width or rate):
                // never read past the data, end the sound where the data ends instead.
                int avail = sc->length - ch->pos;
                if (avail < 0) avail = 0;
                if (ch->end - t > avail) ch->end = t + avail;
                int count = (ch->end < end ? ch->end : end) - t;
                if (count > 0) {
                    if (sc->width == 1)
                        PaintChannel8(ch, sc, count, t - paintedtime, fits);
                    else
                        PaintChannel16(ch, sc, count, t - paintedtime, fits);
                    ch->pos += count;
                    t += count;
                }
                if (t >= ch->end) {
                    // A loop of no frames would never advance; such a sound just ends.
                    if (sc->loop_start >= 0 && sc->loop_start < sc->length) {
                        ch->pos = sc->loop_start;
                        ch->end = t + sc->length - sc->loop_start;
                    } else {
                        ch->sfx = nullptr;
                        break;
                    }
                }
            }
        }
        S_TransferPaintBuffer(end);
        paintedtime = end;
    }
}
