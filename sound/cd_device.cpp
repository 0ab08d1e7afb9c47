// The CD drive made of track files (see cd_device.h). Every read of a track file is bounded by
// the length the file system reported, so a file that is short, damaged or changes while it
// plays ends its track instead of reading past it.
#include "sound/cd_device.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/filesys.h"
#include "platform/snd_output.h"

namespace {

constexpr int kMaxTracks = 99;
constexpr int kMaxChunks = 256;  // a wave with more chunks before its samples is not a track
constexpr int kChunkBytes = 16384;
constexpr int kCdRate = 44100;  // the stream's own format: a disc's, 16-bit stereo

struct TrackFile {
    FILE* f;
    int64_t base;    // where the file starts in the stream (packs hold many files)
    int64_t length;
};

bool ReadFile(void* ctx, int64_t offset, void* dest, int n) {
    TrackFile* t = static_cast<TrackFile*>(ctx);
    if (offset < 0 || n < 0 || offset > t->length || n > t->length - offset) return false;
    if (std::fseek(t->f, static_cast<long>(t->base + offset), SEEK_SET) != 0) return false;
    return std::fread(dest, 1, static_cast<size_t>(n), t->f) == static_cast<size_t>(n);
}

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool OpenTrack(int track, TrackFile* out) {
    if (track < 1 || track > kMaxTracks) return false;
    char name[64];
    std::snprintf(name, sizeof name, "cdtracks/track%02i.wav", track);
    FILE* f = nullptr;
    int length = COM_OpenStream(name, &f);
    if (!f) return false;
    long at = std::ftell(f);
    if (length < 0 || at < 0) {
        std::fclose(f);
        return false;
    }
    *out = TrackFile{f, at, length};
    return true;
}

// The track now playing.
struct Playing {
    TrackFile file;
    CDTrackFormat fmt;
    int track;
    int64_t next;  // next frame to queue
    bool open;
};
Playing cd_play;
bool cd_end_notice;  // the track played out and the notice was not collected yet
bool cd_door_open;   // ejected: no disc until the door is closed
int cd_stream;
bool cd_stream_tried;  // the one open was made (it may have failed)
int cd_stream_rate, cd_stream_channels, cd_stream_bits;  // the format the stream is given

int FrameBytes(const CDTrackFormat& f) { return f.channels * f.bits / 8; }
void Feed();

void CloseFile() {
    if (cd_play.open && cd_play.file.f) std::fclose(cd_play.file.f);
    cd_play = Playing{};
}

// The stream, told the track's format when it changes (the stream converts; opening an output
// takes long, so it is opened once at start-up).
bool StreamFor(const CDTrackFormat& f) {
    if (!cd_stream) return false;
    if (cd_stream_rate == f.rate && cd_stream_channels == f.channels && cd_stream_bits == f.bits) return true;
    if (!SndStream_SetFormat(cd_stream, f.rate, f.channels, f.bits)) {
        Con_DevWrite("CDAudio: the sound stream cannot take %i Hz, %i channel(s), %i bits\n", f.rate, f.channels, f.bits);
        return false;
    }
    cd_stream_rate = f.rate;
    cd_stream_channels = f.channels;
    cd_stream_bits = f.bits;
    return true;
}

}  // namespace

bool CDDev_ParseTrack(CDReadFn read, void* ctx, int64_t file_length, CDTrackFormat* out) {
    *out = CDTrackFormat{};
    uint8_t head[12];
    if (file_length < 12 || !read(ctx, 0, head, 12)) return false;
    if (std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4)) return false;
    bool have_fmt = false;
    int64_t data_at = -1, data_len = 0;
    int64_t at = 12;
    for (int n = 0; n < kMaxChunks && at + 8 <= file_length; n++) {
        uint8_t ch[8];
        if (!read(ctx, at, ch, 8)) return false;
        int64_t len = U32(ch + 4);
        int64_t body = at + 8;
        if (len > file_length - body) return false;  // a chunk running past the end: damaged
        if (!std::memcmp(ch, "fmt ", 4)) {
            uint8_t f[16];
            if (len < 16 || !read(ctx, body, f, 16)) return false;
            int tag = U16(f), channels = U16(f + 2), bits = U16(f + 14), align = U16(f + 12);
            uint32_t rate = U32(f + 4);
            if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return false;
            if (rate < 1000 || rate > 192000 || align != channels * bits / 8) return false;
            out->rate = static_cast<int>(rate);
            out->channels = channels;
            out->bits = bits;
            have_fmt = true;
        } else if (!std::memcmp(ch, "data", 4)) {
            data_at = body;
            data_len = len;
        }
        if (have_fmt && data_at >= 0) break;
        at = body + len + (len & 1);
    }
    if (!have_fmt || data_at < 0) return false;
    out->data_offset = data_at;
    out->frames = data_len / FrameBytes(*out);
    return out->frames > 0;
}

void CDDev_OpenOutput() {
    if (cd_stream_tried) return;
    cd_stream_tried = true;
    char err[128];
    cd_stream = SndStream_Open("cd", kCdRate, 2, 16, err, sizeof err);
    if (!cd_stream) {
        Con_Write("CD audio stream could not be opened: %s\n", err);
        return;
    }
    cd_stream_rate = kCdRate;
    cd_stream_channels = 2;
    cd_stream_bits = 16;
}

void CDDev_OpenDoor() {
    CDDev_Stop();
    cd_door_open = true;
}

void CDDev_CloseDoor() { cd_door_open = false; }

bool CDDev_Ready() { return !cd_door_open; }

int CDDev_ReadDisc(int* tracks) {
    *tracks = 0;
    if (cd_door_open) return -1;
    for (int t = kMaxTracks; t >= 1; t--) {
        TrackFile f;
        if (!OpenTrack(t, &f)) continue;
        std::fclose(f.f);
        *tracks = t;
        return 0;
    }
    return -1;
}

bool CDDev_TrackIsAudio(int track, int64_t* frames) {
    if (frames) *frames = 0;
    TrackFile f;
    if (!OpenTrack(track, &f)) return false;
    CDTrackFormat fmt;
    bool ok = CDDev_ParseTrack(ReadFile, &f, f.length, &fmt);
    std::fclose(f.f);
    if (ok && frames) *frames = fmt.frames;
    return ok;
}

bool CDDev_Play(int track, int64_t from) {
    CDDev_Stop();
    TrackFile f;
    if (!OpenTrack(track, &f)) return false;
    CDTrackFormat fmt;
    if (!CDDev_ParseTrack(ReadFile, &f, f.length, &fmt) || !StreamFor(fmt)) {
        std::fclose(f.f);
        return false;
    }
    if (from < 0 || from > fmt.frames) from = 0;
    cd_play = Playing{f, fmt, track, from, true};
    Feed();
    return true;
}

void CDDev_Stop() {
    if (cd_stream) SndStream_Clear(cd_stream);
    CloseFile();
    cd_end_notice = false;
}

int64_t CDDev_Pause() {
    if (!cd_play.open) return 0;
    int fb = FrameBytes(cd_play.fmt);
    int64_t held = cd_stream ? SndStream_Pending(cd_stream) / fb : 0;
    int64_t at = cd_play.next - held;
    if (at < 0) at = 0;
    CDDev_Stop();
    return at;
}

bool CDDev_Poll() {
    Feed();
    bool ended = cd_end_notice;
    cd_end_notice = false;
    return ended;
}

namespace {
void Feed() {
    if (!cd_play.open || !cd_stream) return;
    const CDTrackFormat& f = cd_play.fmt;
    const int fb = FrameBytes(f);
    const int64_t lead = static_cast<int64_t>(f.rate) * fb;  // one second ahead
    int64_t pending = SndStream_Pending(cd_stream);
    static uint8_t chunk[kChunkBytes];
    while (pending < lead && cd_play.next < f.frames) {
        int64_t n = kChunkBytes / fb;
        if (n > f.frames - cd_play.next) n = f.frames - cd_play.next;
        int bytes = static_cast<int>(n * fb);
        if (!ReadFile(&cd_play.file, f.data_offset + cd_play.next * fb, chunk, bytes) ||
            !SndStream_Queue(cd_stream, chunk, bytes)) {
            cd_play.next = f.frames;  // the file changed or the stream failed: the track ends
            break;
        }
        cd_play.next += n;
        pending += bytes;
    }
    // Reported a little before the last samples have played, so a looping track restarts
    // without a gap.
    if (cd_play.next >= f.frames && SndStream_Pending(cd_stream) < lead / 20) {
        CloseFile();
        cd_end_notice = true;
    }
}
}  // namespace

void CDDev_Close() {
    CDDev_Stop();
    cd_door_open = false;  // the next run finds the drive shut
    if (cd_stream) SndStream_Close(cd_stream);
    cd_stream = 0;
    cd_stream_tried = false;
}
