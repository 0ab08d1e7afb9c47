// A RIFF AVI file of 24-bit video (stream 0) and, optionally, 16-bit stereo PCM audio (stream
// 1), written as it goes: the header block keeps room for both streams (JUNK when no audio
// came), frames and sound blocks go into "movi" as "00db" (uncompressed) or "00dc" (through a
// codec) and "01wb" chunks, and closing writes "idx1" and patches the sizes and counts.
// The one codec is MJPG (sound/mjpeg.h): every frame a complete JPEG, handler and compression
// both 'MJPG'. Needs the C library and the codec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class AviWriter {
public:
    // 32-bit RIFF sizes: the file stays below 2 GB.
    static constexpr int64_t kDefaultLimit = 0x7FFFFFFF;

    // The four-character code of the codec text: its first four characters, the first in the low
    // byte, padded with zero bytes; 0 for none.
    static uint32_t CodecCode(const char* codec);
    // The codes a writer can encode, in any letter case (0 is uncompressed).
    static bool CodecSupported(uint32_t code);
    static constexpr uint32_t kMjpg = 'M' | 'J' << 8 | 'P' << 16 | static_cast<uint32_t>('G') << 24;

    // Opens `path` for writing (creating or emptying it). `audio_rate` 0 means no audio.
    // `limit` is the largest file size allowed, index included. A codec that is not supported
    // writes uncompressed frames (see Codec()).
    AviWriter(const char* path, const char* codec, float frames_per_second, int audio_rate,
              int64_t limit = kDefaultLimit);
    AviWriter(const char* path, float frames_per_second, int audio_rate, int64_t limit = kDefaultLimit)
        : AviWriter(path, nullptr, frames_per_second, audio_rate, limit) {}
    virtual ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // True once an add was refused because the file would pass its size limit.
    bool Full() const { return full_; }

    // One bottom-up frame of blue, green, red bytes. The first frame fixes the size; a frame of
    // another size fails. A failed write leaves the file as it was before the call.
    bool AddVideoFrame(int width, int height, const uint8_t* pixels);
    // `frames` stereo sample frames, left then right.
    bool AddAudioSamples(int frames, const int16_t* samples);

    // Writes the index and the final header; the destructor does it when not done before.
    // False when the file could not be completed.
    bool Close();

    int VideoFrames() const { return video_frames_; }
    uint32_t Codec() const { return codec_; }
    int AudioFrames() const { return audio_frames_; }

private:
    struct IndexEntry {
        uint32_t id, flags, offset, size;
    };
    bool AddChunk(uint32_t id, const uint8_t* data, uint32_t size);
    bool WriteHeader();

    std::string path_;
    std::FILE* file_ = nullptr;
    uint32_t codec_ = 0;
    float fps_;
    int audio_rate_;
    int64_t limit_;
    int64_t end_ = 0;  // where the next chunk goes
    int width_ = 0, height_ = 0;
    int frame_size_ = 0;
    int video_frames_ = 0;
    int audio_frames_ = 0;
    int audio_blocks_ = 0;
    uint32_t largest_video_ = 0, largest_audio_ = 0;
    bool full_ = false;
    std::vector<IndexEntry> index_;
    std::vector<uint8_t> scratch_;  // audio as little-endian bytes, or a compressed frame
};
