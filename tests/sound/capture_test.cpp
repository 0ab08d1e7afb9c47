// AVI capture: the RIFF layout the writer produces (headers, chunk sizes, odd-size padding,
// the index, the fields filled in on close), its refusals (another frame size, the size limit,
// a full disk), the MJPG codec (complete JPEGs that libjpeg and ffmpeg decode back to the frames
// given), and the capture module over the simulated 22050 Hz output: one 735-frame block per
// frame at 30 frames per second, buffer-sized blocks at 1, the commands and their messages; over
// a ring output playing in real time, picture and sound kept together and the device's clock
// kept for after the capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "client/client.h"
#include "core/cmd.h"
#include "platform/glfuncs.h"
#include "render/screen.h"
#include "render/vid.h"
#include "sound/avi_writer.h"
#include "sound/capture.h"
#include "sound_env.h"
#include "support/avi_reader.h"
#include "support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace sound_test;

// Creates the directory when needed, so the tests can run in any order. A name used twice refers
// to the same file, which the next writer starts afresh.
std::string TempAvi(const char* name) {
    fs::path dir = fs::path(TEST_BUILD_DIR) / "capture_units";
    fs::create_directories(dir);
    return (dir / name).string();
}

// Packed rows of three bytes a pixel, without row padding. Byte i is i * 7 + seed modulo 256, so
// with seed 0 byte 37 is 259 - 256 = 3. A different seed shifts the whole pattern, which shows
// when frames are swapped or repeated.
std::vector<uint8_t> Frame(int w, int h, int seed) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < f.size(); i++) f[i] = static_cast<uint8_t>(i * 7 + seed);
    return f;
}

TEST(AviWriter, LayoutHeadersChunksPaddingAndIndex) {
    // The sizes choose the padding: 4 x 2 gives 24 bytes and needs none, while 3 x 3 gives 27 and
    // 1 x 1 gives 3, both odd. The last case also writes fewer audio blocks than frames, so not
    // every frame is followed by sound.
    struct Case {
        const char* name;
        int w, h, frames, audio_rate, audio_blocks, block_frames;
        float fps;
    } cases[] = {
        {"even_video_only.avi", 4, 2, 3, 0, 0, 0, 30.0f},
        {"odd_video_audio.avi", 3, 3, 2, 22050, 2, 735, 30.0f},
        {"tiny_odd_frames.avi", 1, 1, 4, 11025, 1, 5, 12.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempAvi(c.name);
        // The two extra samples keep the vector from being empty when a case has no audio, so
        // sound[1] exists in each case.
        std::vector<int16_t> sound(static_cast<size_t>(c.block_frames) * 2 + 2);
        for (size_t i = 0; i < sound.size(); i++) sound[i] = static_cast<int16_t>(i * 301 - 20000);
        {
            // The writer lives in its own scope, so the file is complete before it is read.
            // Close() is called here to check its result; other tests leave closing to the
            // destructor.
            AviWriter w(path.c_str(), c.fps, c.audio_rate);
            ASSERT_TRUE(w.IsOpen());
            for (int i = 0; i < c.frames; i++) {
                ASSERT_TRUE(w.AddVideoFrame(c.w, c.h, Frame(c.w, c.h, i).data()));
                if (i < c.audio_blocks) {
                    ASSERT_TRUE(w.AddAudioSamples(c.block_frames, sound.data()));
                }
            }
            ASSERT_TRUE(w.Close());
        }
        avi_test::AviFile f = avi_test::ReadAvi(path);
        ASSERT_TRUE(f.ok) << f.error;
        const bool audio = c.audio_blocks > 0;
        const uint32_t frame_size = static_cast<uint32_t>(c.w * c.h * 3);
        EXPECT_EQ(f.total_frames, static_cast<uint32_t>(c.frames));
        EXPECT_EQ(f.streams, audio ? 2u : 1u);
        EXPECT_EQ(f.width, static_cast<uint32_t>(c.w));
        EXPECT_EQ(f.height, static_cast<uint32_t>(c.h));
        // Bit 0x10 of the main header's flags says that the file has an index.
        EXPECT_EQ(f.flags & 0x10, 0x10u);
        // The duration is rounded to the nearest microsecond: 30 frames per second gives 33333,
        // and 12.5 gives 80000.
        EXPECT_EQ(f.usec_per_frame, static_cast<uint32_t>(1000000.0 / c.fps + 0.5));
        // Without audio the space of the second stream's header is taken up by a junk chunk, so
        // the frame data starts at the same place either way.
        EXPECT_EQ(f.junk_in_header, !audio);
        // The header keeps the same room with and without audio.
        EXPECT_EQ(f.movi_at, 322u);
        ASSERT_EQ(f.stream.size(), audio ? 2u : 1u);

        const avi_test::StreamInfo& v = f.stream[0];
        EXPECT_EQ(v.type, "vids");
        EXPECT_EQ(v.handler, std::string(4, '\0'));
        EXPECT_EQ(v.scale, 100u);
        // The frame rate is stored as the fraction rate / scale. With a scale of 100, 12.5 frames
        // per second becomes 1250 / 100 and keeps its decimals.
        EXPECT_EQ(v.rate, static_cast<uint32_t>(c.fps * 100 + 0.5f));
        EXPECT_EQ(v.length, static_cast<uint32_t>(c.frames));
        EXPECT_EQ(v.suggested, frame_size);
        // Elements 2 and 3 of the stream's rectangle are its right and bottom edges, which equal
        // width and height because the picture starts at 0, 0.
        EXPECT_EQ(v.frame[2], c.w);
        EXPECT_EQ(v.frame[3], c.h);
        ASSERT_EQ(v.format.size(), 40u);
        // Puts a little-endian number together from single bytes. The top byte is made unsigned
        // before the shift, since shifting it as an int could reach the sign bit.
        auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
            return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                         static_cast<uint32_t>(b[at + 3]) << 24);
        };
        auto u16 = [](const std::vector<uint8_t>& b, size_t at) {
            return static_cast<uint32_t>(b[at] | b[at + 1] << 8);
        };
        // The format block is a 40-byte bitmap header: size, width, height, planes, bits per
        // pixel, compression and image size. A positive height means the bottom row comes first,
        // which is how the frames are given.
        EXPECT_EQ(u32(v.format, 0), 40u);
        EXPECT_EQ(u32(v.format, 4), static_cast<uint32_t>(c.w));
        EXPECT_EQ(u32(v.format, 8), static_cast<uint32_t>(c.h));
        EXPECT_EQ(u16(v.format, 12), 1u);
        EXPECT_EQ(u16(v.format, 14), 24u);
        EXPECT_EQ(u32(v.format, 16), 0u);
        EXPECT_EQ(u32(v.format, 20), frame_size);

        if (audio) {
            const avi_test::StreamInfo& a = f.stream[1];
            EXPECT_EQ(a.type, "auds");
            // The sound rate is a fraction too: 4 bytes per stereo frame as scale and 4 x 22050 =
            // 88200 bytes per second as rate, which gives 22050 frames per second. The stream
            // length therefore counts stereo frames, not bytes.
            EXPECT_EQ(a.scale, 4u);
            EXPECT_EQ(a.rate, 4u * c.audio_rate);
            EXPECT_EQ(a.sample_size, 4u);
            EXPECT_EQ(a.length, static_cast<uint32_t>(c.audio_blocks * c.block_frames));
            // The sound format is 18 bytes: PCM, two channels, the sample rate, bytes per second,
            // 4 bytes per frame, 16 bits per sample, and a zero length for extra data.
            ASSERT_EQ(a.format.size(), 18u);
            EXPECT_EQ(u16(a.format, 0), 1u);
            EXPECT_EQ(u16(a.format, 2), 2u);
            EXPECT_EQ(u32(a.format, 4), static_cast<uint32_t>(c.audio_rate));
            EXPECT_EQ(u32(a.format, 8), 4u * c.audio_rate);
            EXPECT_EQ(u16(a.format, 12), 4u);
            EXPECT_EQ(u16(a.format, 14), 16u);
            EXPECT_EQ(u16(a.format, 16), 0u);
        }

        // Chunks in the order written, bodies unchanged, odd sizes padded to an even start.
        ASSERT_EQ(f.chunks.size(), static_cast<size_t>(c.frames + c.audio_blocks));
        // Walks the chunks in file order. It moves on by one for each frame and by another when
        // that frame was followed by sound, so the interleaving is checked along with the
        // contents.
        size_t k = 0;
        for (int i = 0; i < c.frames; i++) {
            const avi_test::Chunk& vc = f.chunks[k++];
            EXPECT_EQ(vc.id, "00db");
            EXPECT_EQ(vc.size, frame_size);
            EXPECT_EQ(vc.data_at % 2, 0u);
            std::vector<uint8_t> want = Frame(c.w, c.h, i);
            EXPECT_EQ(0, std::memcmp(f.bytes.data() + vc.data_at, want.data(), want.size()));
            if (i < c.audio_blocks) {
                const avi_test::Chunk& ac = f.chunks[k++];
                EXPECT_EQ(ac.id, "01wb");
                EXPECT_EQ(ac.size, static_cast<uint32_t>(c.block_frames * 4));
                EXPECT_EQ(ac.data_at % 2, 0u);
                // Reads the right channel of the first stereo frame, -19699 in the test pattern.
                // Swapped channels or a body shifted by some bytes would give another number.
                EXPECT_EQ(static_cast<int16_t>(f.U16(ac.data_at + 2)), sound[1]);
            }
        }
        // Marks the entry as a key frame, which lets a player seek to it directly.
        for (const avi_test::IndexEntry& e : f.index) EXPECT_EQ(e.flags, 0x10u);
    }
}

TEST(AviWriter, RefusesAnotherFrameSizeAndStopsBeforeItsLimit) {
    const std::string path = TempAvi("refusals.avi");
    {
        AviWriter w(path.c_str(), 30.0f, 0);
        ASSERT_TRUE(w.AddVideoFrame(4, 4, Frame(4, 4, 0).data()));
        // The first frame fixes the size for the whole file. A refused frame must leave nothing
        // behind: the file read back below still holds a single chunk and a frame count of 1.
        EXPECT_FALSE(w.AddVideoFrame(5, 4, Frame(5, 4, 0).data()));
        EXPECT_FALSE(w.AddVideoFrame(4, 3, Frame(4, 3, 0).data()));
        EXPECT_FALSE(w.AddAudioSamples(10, std::vector<int16_t>(20).data()));  // opened without audio
        EXPECT_FALSE(w.Full());
        EXPECT_EQ(w.VideoFrames(), 1);
    }
    avi_test::AviFile f = avi_test::ReadAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.total_frames, 1u);
    EXPECT_EQ(f.chunks.size(), 1u);

    // A limit just above the header and two frames with their index entries.
    const int64_t limit = 326 + 2 * (8 + 48) + 8 + 2 * 16;
    {
        AviWriter w(path.c_str(), 30.0f, 0, limit);
        EXPECT_TRUE(w.AddVideoFrame(4, 4, Frame(4, 4, 1).data()));
        EXPECT_TRUE(w.AddVideoFrame(4, 4, Frame(4, 4, 2).data()));
        EXPECT_FALSE(w.AddVideoFrame(4, 4, Frame(4, 4, 3).data()));
        // Full() separates reaching the limit from other refusals; after a wrong frame size or a
        // failed write it stays false.
        EXPECT_TRUE(w.Full());
    }
    f = avi_test::ReadAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.total_frames, 2u);
    EXPECT_LE(static_cast<int64_t>(f.bytes.size()), limit);
}

TEST(AviWriter, AbsurdFrameRatesSaturateTheHeader) {
    // Both values overflow a 32-bit header field. 1e12 times the scale of 100 is too large for the
    // rate, and 1e-12 would need 1e18 microseconds per frame. Each field has to stop at its
    // largest value instead of wrapping round.
    for (float fps : {1e12f, 1e-12f}) {
        SCOPED_TRACE(fps);
        const std::string path = TempAvi("absurd.avi");
        {
            AviWriter w(path.c_str(), fps, 0);
            ASSERT_TRUE(w.AddVideoFrame(2, 2, Frame(2, 2, 0).data()));
        }
        avi_test::AviFile f = avi_test::ReadAvi(path);
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_EQ(f.stream.size(), 1u);
        if (fps > 1)
            EXPECT_EQ(f.stream[0].rate, 0xFFFFFFFFu);
        else
            EXPECT_EQ(f.usec_per_frame, 0xFFFFFFFFu);
    }
}

TEST(AviWriter, FullDiskFailsTheWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // This device can be opened like a file but fails each write for lack of space. The failure
    // has to show in the call that adds the data, not only when the file is closed.
    AviWriter w("/dev/full", 30.0f, 22050);
    ASSERT_TRUE(w.IsOpen());
    EXPECT_FALSE(w.AddVideoFrame(2, 2, Frame(2, 2, 0).data()));
    EXPECT_FALSE(w.AddAudioSamples(4, std::vector<int16_t>(8).data()));
    EXPECT_FALSE(w.Full());
}

// ---------------------------------------------------------------- the MJPG codec

// A smooth picture (JPEG keeps it within a few steps) as the capture gives it: bottom row
// first, blue, green, red.
std::vector<uint8_t> Smooth(int w, int h, int seed) {
    // Blue grows from left to right and green with the row number, without hard edges that JPEG
    // would blur. Red is flat and encodes the seed as 20, 60, 100 and so on, so frames in the
    // wrong order differ by far more than the codec's error.
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(40 + 150 * x / w);   // blue
            p[1] = static_cast<uint8_t>(30 + 180 * y / h);   // green
            p[2] = static_cast<uint8_t>(seed * 40 + 20);     // red
        }
    return f;
}

// Mean and largest difference between a decoded top-down RGB frame and the capture's
// bottom-up BGR one.
struct Difference {
    double mean;
    int most;
};
// Row y of the decoded picture is matched with row h - 1 - y of the given one, and channel c with
// 2 - c: for 48 rows, the red of row 0 is compared with byte 2 of row 47. Both buffers must hold w
// * h * 3 bytes.
Difference Compare(const uint8_t* rgb_top_down, const std::vector<uint8_t>& bgr_bottom_up, int w, int h) {
    double sum = 0;
    int most = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) {
                int a = rgb_top_down[(static_cast<size_t>(y) * w + x) * 3 + c];
                int b = bgr_bottom_up[(static_cast<size_t>(h - 1 - y) * w + x) * 3 + (2 - c)];
                sum += std::abs(a - b);
                most = std::max(most, std::abs(a - b));
            }
    return {sum / (3.0 * w * h), most};
}

// The library's own struct must stay the first member, because the error handler casts a pointer
// to it back to JpegErr in order to reach the jump buffer.
struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// A JPEG decoded to top-down RGB; empty when libjpeg refuses it.
std::vector<uint8_t> DecodeJpeg(const uint8_t* data, size_t size, int* w, int* h) {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // The library expects this handler not to return, and its default one ends the process.
    // Jumping back to the setjmp call turns a bad JPEG into an empty result instead.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); };
    // The vector is held by a pointer that does not change after setjmp, so its value is still
    // defined after a jump back and the vector can be deleted there. A jump must not skip the
    // destructor of a local object.
    std::vector<uint8_t>* out = new std::vector<uint8_t>();
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete out;
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // The output format has to be chosen after the header has been read and before decompression
    // starts, because the header call fills in the default.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *w = static_cast<int>(cinfo.output_width);
    *h = static_cast<int>(cinfo.output_height);
    out->resize(static_cast<size_t>(*w) * *h * 3);
    // Each call writes one row and moves output_scanline on, which also gives the place of the
    // next row in the buffer.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->data() + static_cast<size_t>(cinfo.output_scanline) * *w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::vector<uint8_t> result = std::move(*out);
    delete out;
    return result;
}

// Every frame a complete baseline JPEG in a '00dc' chunk, handler and compression 'MJPG', the
// same index and audio as uncompressed; odd sizes too. Where ffmpeg is installed it reads the
// file as MJPEG and its decoded frames match what was given.
TEST(AviWriter, MjpgFramesAreCompleteJpegsThatPlayersRead) {
    struct Case {
        const char* name;
        int w, h, frames;
    } cases[] = {{"mjpg_even.avi", 64, 48, 3}, {"mjpg_odd.avi", 33, 17, 2}};
    const std::string ffmpeg = FindOnPath("ffmpeg"), ffprobe = FindOnPath("ffprobe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempAvi(c.name);
        std::vector<int16_t> sound(735 * 2, 1000);
        {
            AviWriter w(path.c_str(), "MJPG", 30.0f, 22050);
            ASSERT_EQ(w.Codec(), AviWriter::kMjpg);
            for (int i = 0; i < c.frames; i++) {
                ASSERT_TRUE(w.AddVideoFrame(c.w, c.h, Smooth(c.w, c.h, i).data()));
                ASSERT_TRUE(w.AddAudioSamples(735, sound.data()));
            }
            // With a codec the chunk sizes vary from frame to frame, but the picture size is still
            // fixed by the first frame.
            EXPECT_FALSE(w.AddVideoFrame(c.w + 1, c.h, Smooth(c.w + 1, c.h, 0).data()));
            ASSERT_TRUE(w.Close());
        }
        avi_test::AviFile f = avi_test::ReadAvi(path);
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_EQ(f.stream.size(), 2u);
        EXPECT_EQ(f.stream[0].handler, "MJPG");
        ASSERT_EQ(f.stream[0].format.size(), 40u);
        // Byte 16 is the bitmap header's compression field, which is 0 for uncompressed video.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.stream[0].format.data() + 16), 4), "MJPG");
        EXPECT_EQ(f.stream[0].format[14], 24);
        int video = 0;
        uint32_t largest = 0;
        for (const avi_test::Chunk& ch : f.chunks) {
            if (ch.id == "01wb") continue;
            ASSERT_EQ(ch.id, "00dc");
            const uint8_t* d = f.bytes.data() + ch.data_at;
            ASSERT_GE(ch.size, 4u);
            // A JPEG begins with FF D8 and ends with FF D9. Reading the end at the chunk's stated
            // size shows that the size leaves out the padding byte.
            EXPECT_TRUE(d[0] == 0xFF && d[1] == 0xD8 && d[ch.size - 2] == 0xFF && d[ch.size - 1] == 0xD9);
            // Baseline (SOF0) with its own Huffman tables (DHT), as players without built-in
            // tables need.
            bool sof0 = false, dht = false;
            // Steps through the header byte by byte and stops at the start of the scan, because
            // the compressed picture data behind it carries no information about the tables.
            for (uint32_t i = 2; i + 1 < ch.size; i++) {
                if (d[i] != 0xFF) continue;
                sof0 = sof0 || d[i + 1] == 0xC0;
                dht = dht || d[i + 1] == 0xC4;
                if (d[i + 1] == 0xDA) break;  // start of scan
            }
            EXPECT_TRUE(sof0 && dht);
            int w = 0, h = 0;
            std::vector<uint8_t> rgb = DecodeJpeg(d, ch.size, &w, &h);
            ASSERT_EQ(w, c.w);
            ASSERT_EQ(h, c.h);
            // The counter moves only on picture chunks, so it is also the seed of the frame that
            // was given at this place. The bounds leave room for the loss of the codec, but not
            // for swapped colours or rows upside down.
            Difference diff = Compare(rgb.data(), Smooth(c.w, c.h, video), c.w, c.h);
            EXPECT_LT(diff.mean, 3.0);
            EXPECT_LT(diff.most, 40);
            largest = std::max(largest, ch.size);
            video++;
        }
        EXPECT_EQ(video, c.frames);
        // The suggested buffer size is that of the largest compressed frame, which is known only
        // once the last one has been written, so it has to be filled in on closing.
        EXPECT_EQ(f.stream[0].suggested, largest);

        if (ffmpeg.empty() || ffprobe.empty()) {
            // Missing tools count as a failure rather than a skip. The libjpeg checks of this file
            // have already run by then, and the loop goes on with the next one.
            ADD_FAILURE() << "ffmpeg and ffprobe are needed (scripts/deps.sh installs them)";
            continue;
        }
        // Asks for one comma-separated line per stream, so the first file must give
        // "mjpeg,video,64,48".
        ChildResult probe = RunChild(ffprobe,
                                     {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height",
                                      "-of", "csv=p=0", path},
                                     TEST_BUILD_DIR, "");
        ASSERT_EQ(probe.exit_code, 0) << probe.all();
        EXPECT_NE(probe.out.find("mjpeg,video," + std::to_string(c.w) + "," + std::to_string(c.h)),
                  std::string::npos)
            << probe.out;
        EXPECT_NE(probe.out.find("pcm_s16le,audio"), std::string::npos) << probe.out;
        const std::string raw = path + ".rgb";
        // Decodes the file to bare RGB frames placed one after another. The -y option overwrites
        // the output of an earlier run instead of stopping to ask.
        ChildResult dec = RunChild(ffmpeg, {"-v", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", raw},
                                   TEST_BUILD_DIR, "");
        ASSERT_EQ(dec.exit_code, 0) << dec.all();
        EXPECT_TRUE(dec.err.empty()) << dec.err;
        kit::Bytes frames = kit::read_file(raw);
        const size_t frame_bytes = static_cast<size_t>(c.w) * c.h * 3;
        // The exact size proves that no frame was dropped or repeated: the first file must give 3
        // x 64 x 48 x 3 = 27648 bytes.
        ASSERT_EQ(frames.size(), frame_bytes * c.frames);
        for (int i = 0; i < c.frames; i++) {
            Difference diff = Compare(frames.data() + i * frame_bytes, Smooth(c.w, c.h, i), c.w, c.h);
            // The bounds are a little wider than for libjpeg above, as this is another decoder
            // with its own colour conversion.
            EXPECT_LT(diff.mean, 4.0) << i;
            EXPECT_LT(diff.most, 48) << i;
        }
    }
}

TEST(AviWriter, CodecCodesAndTheUncompressedFallback) {
    EXPECT_EQ(AviWriter::CodecCode(nullptr), 0u);
    EXPECT_EQ(AviWriter::CodecCode("MJPG"), AviWriter::kMjpg);
    EXPECT_EQ(AviWriter::CodecCode("MJPGX"), AviWriter::kMjpg);  // the first four characters
    // The first character goes into the lowest byte: 'a' is 0x61 and 'b' is 0x62, which gives
    // 0x6261.
    EXPECT_EQ(AviWriter::CodecCode("ab"), 0x6261u);             // padded with zero bytes
    {
        AviWriter lower(TempAvi("lower.avi").c_str(), "mjpg", 30.0f, 0);
        EXPECT_EQ(lower.Codec(), AviWriter::kMjpg);  // written as 'MJPG' whatever the case typed
    }
    const std::string path = TempAvi("fallback.avi");
    {
        // An unknown codec does not make the writer fail. It reports code 0 and goes on with
        // uncompressed frames, marked by "00db" chunks and an empty handler.
        AviWriter w(path.c_str(), "divx", 30.0f, 0);
        EXPECT_EQ(w.Codec(), 0u);
        ASSERT_TRUE(w.AddVideoFrame(2, 2, Frame(2, 2, 0).data()));
    }
    avi_test::AviFile f = avi_test::ReadAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.chunks.size(), 1u);
    EXPECT_EQ(f.chunks[0].id, "00db");
    EXPECT_EQ(f.stream[0].handler, std::string(4, '\0'));
}

// ---------------------------------------------------------------- the capture module

fs::path CaptureFile(const char* name) { return GameDir() / "capture" / name; }

// Runs the capture module over the simulated output, which needs no device. The capture sets
// host_framerate, so that variable is registered here and put back to 0 afterwards.
class CaptureTest : public SoundTest {
protected:
    void SetUp() override {
        FreshSound({"", "-simsound"});
        Capture_Init();
        Cvar_RegisterVariable(&host_framerate);
        // A visible console suspends the capture, so its height must be 0 for frames to be
        // recorded.
        scr.console_height = 0;
        ASSERT_NE(shm, nullptr);
        // The expected block sizes depend on this rate: 22050 / 30 = 735 sample frames for each
        // picture.
        ASSERT_EQ(shm->speed, 22050);
    }
    void TearDown() override {
        // The file is closed while the sound system is still up, and the base class is torn down
        // last. This also covers a test that stopped at an assertion with a capture still open.
        Capture_CloseWriter();
        Cvar_SetNumber("host_framerate", 0);
        SoundTest::TearDown();
    }
    // Host frames as the host runs them with sound: the clock, then the mix.
    void RunFrames(int n) {
        std::vector<uint8_t> frame = Frame(2, 2, 0);
        for (int i = 0; i < n; i++) {
            // S_FillOutput moves the sound clock on by the capture's frame time and hands the
            // mixed sound to the file. Then the picture of the same frame is added.
            S_FillOutput();
            ASSERT_EQ(Capture_WriteVideo(2, 2, frame.data()), 1);
        }
    }
};

TEST_F(CaptureTest, EachFrameOneBlockAndLowRatesInBufferSizedBlocks) {
    struct {
        const char* fps;
        const char* file;
        int frames;
        // At 30 frames per second each picture brings 735 sample frames, which form one block. At
        // 1 per second it brings 22050, which pass through the buffer in pieces of its full size.
        int block;
    } cases[] = {{"30", "at30.avi", 8, 735}, {"1", "at1.avi", 3, kCaptureAudioFrames}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        Cvar_Set("capture_fps", c.fps);
        int m = Mark();
        RunText((std::string("capture_start ") + c.file + "\n").c_str());
        EXPECT_TRUE(Printed(m, "Output to: ")) << Since(m);
        ASSERT_TRUE(Capture_WriterExists());
        RunFrames(c.frames);
        EXPECT_LT(Capture_PendingAudio(), kCaptureAudioFrames);
        std::string out = RunText("capture_stop\n");
        EXPECT_NE(out.find("Stopped capturing"), std::string::npos) << out;
        // Stopping has to give the host its normal clock back; otherwise the game would keep
        // running at the fixed frame time of the capture.
        EXPECT_EQ(host_framerate.value, 0.0f);

        avi_test::AviFile f = avi_test::ReadAvi(CaptureFile(c.file).string());
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_EQ(f.stream.size(), 2u);
        int blocks = 0, video = 0;
        int64_t audio_frames = 0;
        for (const avi_test::Chunk& ch : f.chunks) {
            if (ch.id == "01wb") {
                // Holds for the last block as well: sound that does not fill a block by the time
                // of the stop is not written as a shorter chunk.
                EXPECT_EQ(ch.size, static_cast<uint32_t>(c.block * 4));
                blocks++;
                audio_frames += ch.size / 4;
            } else {
                video++;
            }
        }
        EXPECT_EQ(video, c.frames);
        // Every frame's sound is mixed whole (the mix-ahead runs in front), none of it skipped.
        EXPECT_GE(audio_frames, static_cast<int64_t>(22050 / std::atoi(c.fps) * c.frames));
        EXPECT_GT(blocks, 0);
        if (c.block == 735) {
            // After the first frames each frame adds exactly one block.
            EXPECT_GE(blocks, c.frames);
            EXPECT_LE(blocks, c.frames + 4);
        }
    }
}

TEST_F(CaptureTest, CommandsAndTheirRefusals) {
    struct {
        // Console lines run before the command. Settings stay in force for the rows that follow,
        // which is why the row with an empty file name first sets capture_fps back to 30.
        const char* setup;
        const char* line;
        const char* expect;
        bool capturing_after;
    } cases[] = {
        {"", "capture_stop\n", "Not capturing", false},
        {"", "capture_start\n", "capture_start <filename>: Start capturing to named file.", false},
        {"", "capture_start a b\n", "capture_start <filename>: Start capturing to named file.", false},
        {"", "capture_start ../out\n", "capture_start: refused file name \"../out\"", false},
        {"", "capture_start /tmp/out\n", "capture_start: refused file name \"/tmp/out\"", false},
        {"capture_fps 0\n", "capture_start x\n", "capture_fps \"0\" refused", false},
        {"capture_fps -5\n", "capture_start x\n", "capture_fps \"-5\" refused", false},
        {"capture_fps fast\n", "capture_start x\n", "capture_fps \"fast\" refused", false},
        {"capture_fps 1e-3\n", "capture_start x\n", "capture_fps \"1e-3\" refused", false},
        {"capture_fps 0.000000000000000000000000000000000000000000001\n", "capture_start x\n",
         "refused: it must be a number above 0", false},
        {"capture_fps 30\n", "capture_start \"\"\n", "capture_start <filename>: Start capturing to named file.", false},
        {"capture_fps 30\ncapture_codec divx\n", "capture_start x\n",
         "capture_codec \"divx\": no such codec (MJPG, or 0 for none), the frames are uncompressed", true},
        {"capture_fps 30\ncapture_codec MJPG\n", "capture_start x\n", "Output to: ", true},
        {"capture_fps 25\ncapture_codec 0\n", "capture_start y.bin\n", "Output to: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunText(c.setup);
        int m = Mark();
        RunText(c.line);
        EXPECT_TRUE(Printed(m, c.expect)) << Since(m);
        EXPECT_EQ(Capture_WriterExists(), c.capturing_after);
        if (c.capturing_after) {
            // While capturing, the host advances by the length of one picture, whatever time has
            // really passed: at 25 per second that is 0.04 s.
            EXPECT_NEAR(host_framerate.value, 1.0f / capture_fps.value, 1e-5);
        }
        // Runs after each row, also after those where nothing was started, so that each command
        // begins with no capture open.
        Capture_CloseWriter();
    }
    // A name with an extension keeps it.
    EXPECT_TRUE(fs::exists(CaptureFile("y.bin")));
    EXPECT_TRUE(fs::exists(CaptureFile("x.avi")));
}

TEST_F(CaptureTest, StartWhileCapturingClosesTheRunningFile) {
    Cvar_Set("capture_fps", "30");
    RunText("capture_start first\n");
    RunFrames(3);
    int m = Mark();
    RunText("capture_start second\n");
    EXPECT_TRUE(Printed(m, "Stopped capturing\nOutput to: ")) << Since(m);
    EXPECT_TRUE(fs::exists(CaptureFile("second.avi")));
    // The first file is read while the second is still being captured, which shows that it was
    // finished completely, header and index included, before the new one was opened.
    avi_test::AviFile f = avi_test::ReadAvi(CaptureFile("first.avi").string());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.total_frames, 3u);
    RunText("capture_stop\n");
}

// A captured demo may be ended by its own text ("disconnect", "stopdemo"), which runs with a
// remote server's rights; the capture is still stopped before the program quits.
TEST_F(CaptureTest, ADemoEndedByItsOwnTextStillStopsTheCapture) {
    // Makes the death test run in a fresh process started from the beginning, instead of a copy of
    // this one taken while sound threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Cvar_Set("capture_fps", "30");
    // Everything in the block runs in the child process. The command ends that process, so the
    // messages are examined in an exit handler, which reports to the error output that the pattern
    // is matched against. The mark is static because a handler without captures could not reach a
    // local variable.
    EXPECT_EXIT(
        {
            RunText("capture_start ended\n");
            client_static.quit_after_capture = 1;
            static int mark;
            mark = Mark();
            Cmd_AddCommand("end_of_demo", [] { Capture_DemoFinished(); });
            Cmd_AllowRemote("end_of_demo");
            std::atexit([] {
                std::fprintf(stderr, "stopped %d refused %d\n", Printed(mark, "Stopped capturing") ? 1 : 0,
                             Printed(mark, "Refused") ? 1 : 0);
            });
            Cmd_RunRemoteLine("end_of_demo");
        },
        testing::ExitedWithCode(0), "stopped 1 refused 0");
}

TEST_F(CaptureTest, ConsoleShownCapturesNothingButStopCloses) {
    Cvar_Set("capture_fps", "30");
    RunText("capture_start shown\n");
    // The writer stays open while the console is shown; only the recording pauses. That is why
    // capture_stop still finds something to close, and why the file is valid but holds no chunks.
    scr.console_height = 100;
    EXPECT_FALSE(Capture_IsCapturing());
    for (int i = 0; i < 5; i++) S_FillOutput();
    EXPECT_EQ(Capture_PendingAudio(), 0);
    std::string out = RunText("capture_stop\n");
    EXPECT_NE(out.find("Stopped capturing"), std::string::npos) << out;
    avi_test::AviFile f = avi_test::ReadAvi(CaptureFile("shown.avi").string());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.chunks.empty());
}

TEST_F(CaptureTest, HostFramerateTypedWhileCapturingKeepsTheClockBounded) {
    Cvar_Set("capture_fps", "30");
    RunText("capture_start typed\n");
    for (const char* rate : {"1e30", "-4", "nan"}) {
        SCOPED_TRACE(rate);
        Cvar_Set("host_framerate", rate);
        const int before = soundtime;
        S_FillOutput();
        EXPECT_GE(soundtime, before + 1);
        // Each rate is useless as a frame time, yet the sound clock must move forward by at least
        // one sample frame and by no more than 60 s, which is 1323000 frames. Otherwise a typed
        // value could stall the mix or make it run without end.
        EXPECT_LE(soundtime, before + 22050 * 60);
        EXPECT_LT(Capture_PendingAudio(), kCaptureAudioFrames);
    }
    RunText("capture_stop\n");
    avi_test::AviFile f = avi_test::ReadAvi(CaptureFile("typed.avi").string());
    ASSERT_TRUE(f.ok) << f.error;
}

// Read-back through a stand-in GL table: a frame of another size and a full disk are reported.
void FakePixelStore(GLenum, GLint) {}
// Ignores the requested format and writes red first in each pixel. The check that the file starts
// with blue therefore shows that the capture itself swaps the bytes.
void FakeReadPixels(GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* pixels) {
    uint8_t* p = static_cast<uint8_t*>(pixels);
    for (int i = 0; i < w * h; i++) {
        p[i * 3] = 10;  // red
        p[i * 3 + 1] = 20;
        p[i * 3 + 2] = 30;  // blue
    }
}

TEST_F(CaptureTest, VideoFramesAreBgrAndOtherSizesOrFullDiskAreReported) {
    GLFuncs table{};
    table.PixelStorei = FakePixelStore;
    table.ReadPixels = FakeReadPixels;
    GL_InstallFunctions(table);
    // The video state is global and shared with other tests, so it is saved here and put back at
    // the end. The capture takes the picture size from mode 0, which size_to changes between
    // frames.
    const int saved_ready = vid_gl_ready, saved_mode = vid_current_mode, saved_count = vid_mode_count;
    const VideoMode saved = vid_modes[0];
    vid_gl_ready = 1;
    vid_mode_count = 1;
    vid_current_mode = 0;
    auto size_to = [](int w, int h) {
        vid_modes[0].width = w;
        vid_modes[0].height = h;
    };

    RunText("capture_start frames\n");
    size_to(4, 3);
    int m = Mark();
    Capture_VideoFrame();
    size_to(5, 3);
    Capture_VideoFrame();
    EXPECT_TRUE(Printed(m, "Problem capturing video frame!")) << Since(m);
    RunText("capture_stop\n");
    avi_test::AviFile f = avi_test::ReadAvi(CaptureFile("frames.avi").string());
    ASSERT_TRUE(f.ok) << f.error;
    // Only the 4 x 3 frame reached the file. The 5 x 3 one was reported and dropped without
    // harming what had been written.
    ASSERT_EQ(f.chunks.size(), 1u);
    EXPECT_EQ(f.bytes[f.chunks[0].data_at], 30);  // blue first
    EXPECT_EQ(f.bytes[f.chunks[0].data_at + 2], 10);

    if (fs::exists("/dev/full")) {
        // Opens the writer directly, because capture_start would refuse a path outside the capture
        // directory. The null codec name means uncompressed frames.
        ASSERT_EQ(Capture_OpenWriter("/dev/full", nullptr, 30.0f, 22050), 1);
        m = Mark();
        Capture_VideoFrame();
        EXPECT_TRUE(Printed(m, "Problem capturing video frame!")) << Since(m);
        // The capture was not started by the command, so the frame time is set by hand. One
        // thirtieth of a second makes S_FillOutput deliver 735 sample frames, enough to cause a
        // write that fails.
        Cvar_SetNumber("host_framerate", 1.0f / 30);
        S_FillOutput();
        EXPECT_TRUE(Printed(m, "Problem capturing audio!")) << Since(m);
        Capture_CloseWriter();
    }

    vid_modes[0] = saved;
    vid_current_mode = saved_mode;
    vid_mode_count = saved_count;
    vid_gl_ready = saved_ready;
    GL_ClearFunctions();
}

// ---------------------------------------------------------------- the capture's clock

// A capture over the ring output whose device plays in real time: each host frame the device
// plays `device_seconds` of what was queued. A marker is drawn (a bright frame) and played (a
// loud burst) in the same host frame; read back, picture and sound of the marker lie within one
// frame of each other, and a sound started after "capture_stop" is heard within the mix-ahead.
uint8_t sync_pixel;
// Fills the whole picture with one value, so the marker can be recognised from the first byte of a
// frame, whatever the order of colours or rows.
void SyncReadPixels(GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* pixels) {
    std::memset(pixels, sync_pixel, static_cast<size_t>(w) * h * 3);
}

// Uses the real ring output with a sink that records what the device was given. HostFrame decides
// how much of it counts as played, so the device can run slower or faster than the capture without
// the test waiting in real time.
class CaptureClockTest : public SoundTest {
protected:
    void SetUp() override {
        FreshSound({"", "-sndspeed", "22050"});
        ASSERT_TRUE(snd_ring_in_use);
        ASSERT_EQ(shm->speed, 22050);
        Capture_Init();
        Cvar_RegisterVariable(&host_framerate);
        Cvar_Set("capture_fps", "30");
        scr.console_height = 0;
        // 0.05 s of a loud constant: the marker's sound.
        WriteSound("marker.wav", kit::wave(std::vector<int16_t>(1102, 20000), {.rate = 22050}));
        GLFuncs table{};
        table.PixelStorei = FakePixelStore;
        table.ReadPixels = SyncReadPixels;
        GL_InstallFunctions(table);
        saved_ready_ = vid_gl_ready;
        saved_mode_ = vid_current_mode;
        saved_count_ = vid_mode_count;
        saved_ = vid_modes[0];
        vid_gl_ready = 1;
        vid_mode_count = 1;
        vid_current_mode = 0;
        vid_modes[0].width = 2;
        vid_modes[0].height = 2;
    }
    void TearDown() override {
        Capture_CloseWriter();
        Cvar_SetNumber("host_framerate", 0);
        scr.console_height = 0;
        vid_modes[0] = saved_;
        vid_current_mode = saved_mode_;
        vid_mode_count = saved_count_;
        vid_gl_ready = saved_ready_;
        GL_ClearFunctions();
        SoundTest::TearDown();
    }
    // One host frame as the host orders it: the game (which may start the marker), the screen
    // with its read-back, then the sound update; before it the device plays in real time.
    void HostFrame(double device_seconds, bool marker = false) {
        // The sound is started and the pixel set before the read-back, so both parts of the marker
        // belong to the same host frame.
        if (marker) S_LocalSound("marker.wav");
        sync_pixel = marker ? 200 : 0;
        Capture_VideoFrame();
        // Whole sample frames of 4 bytes: at 1/100 s the device plays 220 of them, with the half
        // cut off, so 880 bytes. The limit below keeps it from playing more than was queued, as
        // when a real device runs dry.
        played_ += static_cast<int64_t>(device_seconds * 22050) * 4;
        if (played_ > static_cast<int64_t>(Sink().size())) played_ = static_cast<int64_t>(Sink().size());
        // Tells the output how many bytes are still waiting, which is how the mixer learns where
        // the device stands. It must come before S_FillOutput, which works from that position.
        SndOut_SetSinkPending(static_cast<int>(Sink().size() - played_));
        S_FillOutput();
        if (played_ > static_cast<int64_t>(Sink().size())) played_ = static_cast<int64_t>(Sink().size());
    }
    // The first loud frame of the sink's played part from byte `from`, or -1.
    int64_t LoudPlayedFrom(int64_t from) const {
        // Rounds down to the start of a sample frame and looks only at frames that have been
        // played in full. The result counts sample frames, while the argument counts bytes. The
        // limit of 1000 lies far below the marker's 20000.
        for (int64_t at = from & ~3; at + 4 <= played_; at += 4)
            if (std::abs(SinkSample(static_cast<size_t>(at / 4), 0)) > 1000) return at / 4;
        return -1;
    }
    // Bytes of the sink that the device has played. It is carried from one case to the next, just
    // as the sink keeps growing.
    int64_t played_ = 0;

private:
    int saved_ready_ = 0, saved_mode_ = 0, saved_count_ = 0;
    VideoMode saved_{};
};

TEST_F(CaptureClockTest, PictureAndSoundStayTogetherAndTheLiveClockIsKept) {
    struct Case {
        const char* name;
        int live_before;      // live frames before the capture starts
        int console_frames;   // frames with the console shown, after the first captured frames
        double device_seconds;  // what the device plays per host frame
    } cases[] = {
        {"fresh", 0, 0, 1.0 / 30},
        {"after_live_play", 20, 0, 1.0 / 30},
        {"console_shown", 5, 19, 1.0 / 30},
        {"device_slower_than_the_capture", 5, 0, 1.0 / 100},
        {"device_faster_than_the_capture", 5, 6, 1.0 / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".avi";
        // Live play leaves sound queued ahead of the device when the capture begins. Sound mixed
        // for the live output must not push the captured sound out of step with the picture.
        for (int i = 0; i < c.live_before; i++) HostFrame(c.device_seconds);
        RunText(("capture_start " + file + "\n").c_str());
        ASSERT_TRUE(Capture_WriterExists());
        for (int i = 0; i < 4; i++) HostFrame(c.device_seconds);
        // Frames with the console shown are left out of both picture and sound, so the marker must
        // keep its place in the file although the host and the device have moved on.
        scr.console_height = c.console_frames > 0 ? 100 : 0;
        for (int i = 0; i < c.console_frames; i++) HostFrame(c.device_seconds);
        scr.console_height = 0;
        for (int i = 0; i < 3; i++) HostFrame(c.device_seconds);
        HostFrame(c.device_seconds, true);
        for (int i = 0; i < 60; i++) HostFrame(c.device_seconds);
        RunText("capture_stop\n");

        avi_test::AviFile f = avi_test::ReadAvi(CaptureFile(file.c_str()).string());
        ASSERT_TRUE(f.ok) << f.error;
        int video = 0, marker_frame = -1;
        int64_t audio = 0, marker_sample = -1;
        for (const avi_test::Chunk& ch : f.chunks) {
            if (ch.id == "00db") {
                if (marker_frame < 0 && f.bytes[ch.data_at] == 200) marker_frame = video;
                video++;
            } else {
                // Searches the left channel until the first loud sample is found. Adding the
                // length of the earlier blocks turns its place in this block into a position in
                // the whole sound track.
                for (uint32_t k = 0; k < ch.size / 4 && marker_sample < 0; k++)
                    if (std::abs(static_cast<int16_t>(f.U16(ch.data_at + k * 4))) > 1000) marker_sample = audio + k;
                audio += ch.size / 4;
            }
        }
        // Captured frames are 4 before the console, 3 after it, 1 with the marker and 60 more, 68
        // in all. Counting from 0, the marker is number 7; frames under the console do not count.
        ASSERT_EQ(video, 68);
        ASSERT_EQ(marker_frame, 7);
        ASSERT_GE(marker_sample, 0);
        // Picture 7 is shown at 7 / 30 = 0.233 s, which is sample 5145. The burst may begin up to
        // one picture, 735 samples, before or after that.
        EXPECT_NEAR(marker_sample / 22050.0, marker_frame / 30.0, 1.0 / 30) << marker_sample;
        // Every frame is matched by its frame's worth of sound.
        EXPECT_NEAR(static_cast<double>(audio), video * 735.0, 735.0);

        // After the capture the device's clock takes over where it stands: a sound started now
        // is heard within the mix-ahead and a frame.
        const int64_t stop_at = played_;
        HostFrame(c.device_seconds, true);
        double waited = c.device_seconds;
        // The 3 s limit ends the loop when the sound is not heard at all, and the check after it
        // then reports the failure.
        while (LoudPlayedFrom(stop_at) < 0 && waited < 3.0) {
            HostFrame(c.device_seconds);
            waited += c.device_seconds;
        }
        EXPECT_GE(LoudPlayedFrom(stop_at), 0);
        // Allows the 0.1 s of mix-ahead, two device steps and one captured frame. With 1/30 s
        // steps that comes to 0.2 s. A clock that had kept the capture's position would leave the
        // sound waiting longer.
        EXPECT_LE(waited, 0.1 + 2 * c.device_seconds + 1.0 / 30) << "heard after " << waited << " s";
        // Let the burst pass before the next case.
        for (int i = 0; i < 20; i++) HostFrame(c.device_seconds);
    }
}

}  // namespace
