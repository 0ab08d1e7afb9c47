// RIFF AVI writer: fixed-size header block at the front (rewritten on close, when the frame
// size and the counts are known), the "movi" list growing behind it, "idx1" at the end.
#include "sound/avi_writer.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "sound/mjpeg.h"

namespace {

// Encodes frames and sound into RIFF chunks and keeps the bookkeeping that makes the file
// readable. The constructor reserves the header block; AddVideoFrame and AddAudioSamples prepare
// their bytes and hand them to AddChunk, which writes at `end_`, records an index entry and moves
// `end_` forward. Counts and largest sizes change only after a chunk is stored, and WriteHeader
// derives its fields from them. Close writes the index at `end_`, then the header, then cuts the
// file to length. A null `file_` makes the add calls and Close return false.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kIndexKeyFrame = 0x10;

// hdrl: "hdrl" + avih (8+56) + video strl (12 + strh 8+56 + strf 8+40) + audio strl (12 + 64 + 8+18).
constexpr uint32_t kVideoStrl = 12 + 64 + 48;
constexpr uint32_t kAudioStrl = 12 + 64 + 26;
// With a video part of 124 bytes and an audio part of 102 this is 4 + 64 + 124 + 102 = 294, so the
// movi list starts at 314 and the first chunk at 326. Any field added to or removed from
// WriteHeader must be matched here.
constexpr uint32_t kHdrlSize = 4 + 64 + kVideoStrl + kAudioStrl;
constexpr int64_t kMoviList = 12 + 8 + kHdrlSize;  // where "LIST....movi" starts
constexpr int64_t kFirstChunk = kMoviList + 12;

// Header fields hold 32 bits; an absurd frame rate saturates instead of wrapping.
uint32_t RoundU32(double v) {
    // Written as a negated test so that NaN gives 0 as well as zero and negative values;
    // converting NaN to an integer would be undefined.
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::floor(v + 0.5));
}

// Assembles the header in memory, low byte first whatever the host's byte order. There is no
// bounds check: the 512 bytes must stay larger than the 326-byte header.
struct Bytes {
    uint8_t data[512];
    int n = 0;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; i++) data[n++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void U16(uint16_t v) {
        data[n++] = static_cast<uint8_t>(v);
        data[n++] = static_cast<uint8_t>(v >> 8);
    }
    void Id(uint32_t v) { U32(v); }
};

}  // namespace

uint32_t AviWriter::CodecCode(const char* codec) {
    if (!codec) return 0;
    uint32_t code = 0;
    // Stops at the terminator, so a shorter text leaves its upper bytes zero; "AB" gives
    // 0x00004241.
    for (int i = 0; i < 4 && codec[i]; i++) code |= static_cast<uint32_t>(static_cast<uint8_t>(codec[i])) << (8 * i);
    return code;
}

namespace {
// Codec names are matched without regard to letter case, as the system's codec lookup does.
uint32_t UpperCode(uint32_t code) {
    uint32_t out = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t c = (code >> (8 * i)) & 0xFF;
        // Only ASCII letters change, independent of the locale: 'm' (0x6D) minus 32 becomes 'M'
        // (0x4D).
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        out |= c << (8 * i);
    }
    return out;
}
}  // namespace

bool AviWriter::CodecSupported(uint32_t code) { return code == 0 || UpperCode(code) == kMjpg; }

AviWriter::AviWriter(const char* path, const char* codec, float frames_per_second, int audio_rate, int64_t limit)
    : path_(path ? path : ""), fps_(frames_per_second), audio_rate_(audio_rate > 0 ? audio_rate : 0), limit_(limit) {
    // The stored code is upper case, so "mjpg" compares equal to kMjpg later and goes into the
    // header in that form. No codec and an unsupported one both end as 0.
    codec_ = CodecSupported(CodecCode(codec)) ? UpperCode(CodecCode(codec)) : 0;
    if (!path) return;
    file_ = std::fopen(path, "wb");
    if (!file_) return;
    // The header block is written now with what is known and again on close.
    if (!WriteHeader()) {
        std::fclose(file_);
        file_ = nullptr;
        return;
    }
    // Set only after the header is written, so the first chunk lands directly behind it.
    end_ = kFirstChunk;
}

// The result of Close is lost here; a caller that must know whether the file was completed calls
// Close itself first.
AviWriter::~AviWriter() { Close(); }

bool AviWriter::WriteHeader() {
    const bool audio = audio_blocks_ > 0;
    // While the constructor runs `end_` is still 0, so the list end is raised to the first chunk
    // position, which describes an empty movi list.
    const int64_t movi_end = end_ > kFirstChunk ? end_ : kFirstChunk;
    const int64_t index_bytes = static_cast<int64_t>(index_.size()) * 16;
    const int64_t file_end = movi_end + 8 + index_bytes;
    // The rate is stored in hundredths over the scale of 100 written below, which keeps fractional
    // rates: 29.97 becomes 2997 / 100.
    const uint32_t rate = RoundU32(fps_ * 100.0);
    const uint32_t usec = fps_ > 0 ? RoundU32(1000000.0 / fps_) : 0;
    // Compressed frames vary in length, so the largest one stands in for the data rate;
    // uncompressed frames all have the same size.
    const uint32_t frame_bytes = codec_ ? largest_video_ : static_cast<uint32_t>(frame_size_);
    const uint32_t max_bytes = RoundU32(static_cast<double>(frame_bytes) * fps_ + (audio ? 4.0 * audio_rate_ : 0.0));
    const uint32_t suggested = largest_video_ > largest_audio_ ? largest_video_ : largest_audio_;

    Bytes b;
    b.Id(FourCC("RIFF"));
    b.U32(static_cast<uint32_t>(file_end - 8));
    b.Id(FourCC("AVI "));
    b.Id(FourCC("LIST"));
    b.U32(kHdrlSize);
    b.Id(FourCC("hdrl"));

    b.Id(FourCC("avih"));
    b.U32(56);
    b.U32(usec);
    b.U32(max_bytes);
    b.U32(0);  // padding granularity
    b.U32(kAvifHasIndex);
    b.U32(static_cast<uint32_t>(video_frames_));
    b.U32(0);  // initial frames
    // The audio stream is declared only if at least one sound block was stored, not merely because
    // an audio rate was given.
    b.U32(audio ? 2 : 1);
    b.U32(suggested);
    b.U32(static_cast<uint32_t>(width_));
    b.U32(static_cast<uint32_t>(height_));
    for (int i = 0; i < 4; i++) b.U32(0);

    b.Id(FourCC("LIST"));
    b.U32(kVideoStrl - 8);
    b.Id(FourCC("strl"));
    b.Id(FourCC("strh"));
    b.U32(56);
    b.Id(FourCC("vids"));
    b.U32(codec_);  // handler: 0 when uncompressed
    b.U32(0);  // flags
    b.U16(0);  // priority
    b.U16(0);  // language
    b.U32(0);  // initial frames
    b.U32(100);
    b.U32(rate);
    b.U32(0);  // start
    b.U32(static_cast<uint32_t>(video_frames_));
    b.U32(largest_video_);
    b.U32(0xFFFFFFFFu);  // quality: default
    b.U32(0);            // sample size: varies
    b.U16(0);
    b.U16(0);
    b.U16(static_cast<uint16_t>(width_));
    b.U16(static_cast<uint16_t>(height_));
    b.Id(FourCC("strf"));
    b.U32(40);
    b.U32(40);
    b.U32(static_cast<uint32_t>(width_));
    b.U32(static_cast<uint32_t>(height_));  // positive: rows bottom first
    b.U16(1);
    b.U16(24);
    b.U32(codec_);  // compression: 0 for none
    b.U32(static_cast<uint32_t>(frame_size_));
    for (int i = 0; i < 4; i++) b.U32(0);

    if (audio) {
        b.Id(FourCC("LIST"));
        b.U32(kAudioStrl - 8);
        b.Id(FourCC("strl"));
        b.Id(FourCC("strh"));
        b.U32(56);
        b.Id(FourCC("auds"));
        b.U32(0);
        b.U32(0);
        b.U16(0);
        b.U16(0);
        b.U32(0);
        b.U32(4);
        // Rate over scale gives sample frames per second: at 44100 Hz, 176400 / 4 = 44100. The
        // stream length below is therefore counted in 4-byte stereo frames.
        b.U32(4u * audio_rate_);
        b.U32(0);
        b.U32(static_cast<uint32_t>(audio_frames_));
        b.U32(largest_audio_);
        b.U32(0xFFFFFFFFu);
        b.U32(4);
        for (int i = 0; i < 4; i++) b.U16(0);
        b.Id(FourCC("strf"));
        b.U32(18);
        b.U16(1);  // PCM
        b.U16(2);
        b.U32(static_cast<uint32_t>(audio_rate_));
        b.U32(4u * audio_rate_);
        b.U16(4);
        b.U16(16);
        b.U16(0);
    } else {
        // The room kept for the audio stream, so that it can be filled in on close.
        b.Id(FourCC("JUNK"));
        b.U32(kAudioStrl - 8);
        // The buffer is not initialised, so the reserved room is cleared to keep stray memory out
        // of the file. Tag, size and these 94 bytes fill the same 102 as the audio part.
        std::memset(b.data + b.n, 0, kAudioStrl - 8);
        b.n += kAudioStrl - 8;
    }

    b.Id(FourCC("LIST"));
    b.U32(static_cast<uint32_t>(movi_end - kMoviList - 8));
    b.Id(FourCC("movi"));
    // Guards the layout: a header of another length would overwrite the first chunk or leave a gap
    // before it.
    if (b.n != kFirstChunk) return false;
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    return std::fwrite(b.data, 1, b.n, file_) == static_cast<size_t>(b.n);
}

bool AviWriter::AddChunk(uint32_t id, const uint8_t* data, uint32_t size) {
    if (!file_) return false;
    // RIFF chunks start on even offsets, so an odd payload gets one zero byte that its size field
    // does not count: 5 bytes occupy 6.
    const int64_t padded = size + (size & 1);
    // The chunk, its index entry, the index header and everything before must stay in range.
    if (end_ + 8 + padded + 8 + static_cast<int64_t>(index_.size() + 1) * 16 > limit_) {
        full_ = true;
        return false;
    }
    uint8_t head[8];
    for (int i = 0; i < 4; i++) {
        head[i] = static_cast<uint8_t>(id >> (8 * i));
        head[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    static const uint8_t zero = 0;
    bool ok = std::fseek(file_, static_cast<long>(end_), SEEK_SET) == 0 && std::fwrite(head, 1, 8, file_) == 8 &&
              std::fwrite(data, 1, size, file_) == size && ((size & 1) == 0 || std::fwrite(&zero, 1, 1, file_) == 1);
    // A short write (a full disk) leaves the bytes behind `end_`, where the next chunk or the
    // index overwrites them.
    ok = ok && std::fflush(file_) == 0;
    if (!ok) return false;
    // Offsets count from the "movi" tag, not from the file start, so the first chunk has offset
    // 326 - 314 - 8 = 4.
    index_.push_back({id, kIndexKeyFrame, static_cast<uint32_t>(end_ - kMoviList - 8), size});
    end_ += 8 + padded;
    return true;
}

bool AviWriter::AddVideoFrame(int width, int height, const uint8_t* pixels) {
    if (!file_ || width <= 0 || height <= 0 || !pixels) return false;
    const int64_t size = static_cast<int64_t>(width) * height * 3;
    // Checked before the size is narrowed to 32 bits below.
    if (size > limit_) return false;
    if (video_frames_ == 0 && frame_size_ == 0) {
        width_ = width;
        height_ = height;
        // Set before the frame is stored, so the dimensions stay fixed even if this first write
        // fails.
        frame_size_ = static_cast<int>(size);
    } else if (width != width_ || height != height_) {
        return false;
    }
    const uint8_t* data = pixels;
    uint32_t bytes = static_cast<uint32_t>(size);
    if (codec_ == kMjpg) {
        if (!MJPEG_EncodeFrame(width, height, pixels, kMjpegQuality, &scratch_)) return false;
        if (scratch_.size() > 0x7FFFFFFFu) return false;
        data = scratch_.data();
        bytes = static_cast<uint32_t>(scratch_.size());
    }
    if (!AddChunk(FourCC(codec_ ? "00dc" : "00db"), data, bytes)) return false;
    video_frames_++;
    if (bytes > largest_video_) largest_video_ = bytes;
    return true;
}

bool AviWriter::AddAudioSamples(int frames, const int16_t* samples) {
    if (!file_ || audio_rate_ <= 0 || frames <= 0 || !samples) return false;
    // Keeps the arithmetic below within int: 2^26 frames make 2^28 bytes.
    if (frames > (1 << 26)) return false;
    // The MJPEG path uses the same buffer; each call refills it and AddChunk writes it out before
    // returning, so nothing carries over.
    scratch_.resize(static_cast<size_t>(frames) * 4);
    for (int i = 0; i < frames * 2; i++) {
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        scratch_[i * 2] = static_cast<uint8_t>(v);
        scratch_[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    const uint32_t size = static_cast<uint32_t>(frames) * 4;
    if (!AddChunk(FourCC("01wb"), scratch_.data(), size)) return false;
    audio_frames_ += frames;
    audio_blocks_++;
    if (size > largest_audio_) largest_audio_ = size;
    return true;
}

bool AviWriter::Close() {
    if (!file_) return false;
    // Starting at `end_` lets the index overwrite the remains of a failed chunk.
    bool ok = std::fseek(file_, static_cast<long>(end_), SEEK_SET) == 0;
    std::vector<uint8_t> idx(8 + index_.size() * 16);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) idx[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, FourCC("idx1"));
    put(4, static_cast<uint32_t>(index_.size() * 16));
    for (size_t i = 0; i < index_.size(); i++) {
        put(8 + i * 16, index_[i].id);
        put(12 + i * 16, index_[i].flags);
        put(16 + i * 16, index_[i].offset);
        put(20 + i * 16, index_[i].size);
    }
    ok = ok && std::fwrite(idx.data(), 1, idx.size(), file_) == idx.size();
    // Follows the index because WriteHeader seeks back to the start of the file.
    ok = ok && WriteHeader();
    // The call stands before `&& ok`, here and for fclose, so that both run even after an earlier
    // failure and the file handle is released.
    ok = std::fflush(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    // Whatever a failed write left behind the index is cut off, so that the sizes hold.
    std::error_code ec;
    // Runs after fclose, by path, and the length equals the file end that WriteHeader computed:
    // `end_` plus 8 plus 16 per index entry.
    if (ok) std::filesystem::resize_file(path_, static_cast<uintmax_t>(end_ + idx.size()), ec);
    return ok && !ec;
}
