// AVI capture in a real window under a virtual display, with the simulated 22050 Hz sound:
// "capture_start demo1" on the first level writes capture/demo1.avi in the game directory,
// "capture_stop" closes it and a second one says there is nothing to stop. The file passes the
// strict reader, holds frames of the window's size and one 735-frame sound block per frame at
// capture_fps 30. Through the MJPG codec, ffmpeg reads it and one of its frames is the window's
// screenshot. Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/avi_reader.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;

TEST(SampleGameCapture, CaptureStartAndStopWriteAValidFile) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshGameBase("samplegame_capture");
    // The level runs its own script when it spawns: the capture goes there, after the spawn.
    std::string script = Waits(20) + "capture_fps 30\ncapture_start demo1\n" + Waits(40) +
                         "capture_stop\ncapture_stop\ntoggleconsole\nwait\nquit\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"capture.cfg", "map start\n"},
                                     {"maps/cfgs/start.cfg", script}})
        ASSERT_TRUE(WriteGameFile(base, name, text));

    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto run = RunWindowed(xvfb,
                           {"-window", "-width", "320", "-height", "240", "-nomouse", "-simsound", "-basedir", base,
                            "-condebug", "+exec", "capture.cfg"},
                           base, static_cast<int>(getpid() * 29), {"/", "/zu1/", "/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    const ChildResult& r = run->child;
    const std::string& log = run->log;
    ASSERT_FALSE(r.timed_out) << log;
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;

    std::string file;
    for (const char* game : {"/zu1", "/dravenho"})
        if (fs::exists(base + game + "/capture/demo1.avi")) file = base + game + "/capture/demo1.avi";
    ASSERT_FALSE(file.empty()) << log;
    EXPECT_NE(log.find("Output to: "), std::string::npos) << log;
    size_t stopped = log.find("Stopped capturing");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_NE(log.find("Not capturing", stopped), std::string::npos) << log;
    EXPECT_EQ(log.find("Problem capturing"), std::string::npos) << log;

    avi_test::AviFile f = avi_test::ReadAvi(file);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.height, 240u);
    ASSERT_GT(f.total_frames, 0u);
    ASSERT_EQ(f.stream.size(), 2u);
    EXPECT_EQ(f.stream[1].rate, 4u * 22050);
    uint32_t video = 0, blocks = 0;
    bool drawn = false;
    for (const avi_test::Chunk& c : f.chunks) {
        if (c.id == "00db") {
            video++;
            EXPECT_EQ(c.size, 320u * 240 * 3);
            for (uint32_t i = 0; i < c.size && !drawn; i++) drawn = f.bytes[c.data_at + i] != 0;
        } else {
            EXPECT_EQ(c.id, "01wb");
            EXPECT_EQ(c.size, 735u * 4);
            blocks++;
        }
    }
    EXPECT_EQ(video, f.total_frames);
    EXPECT_TRUE(drawn) << "every captured frame is black";
    // Mixing runs a few blocks ahead of the frames, so each frame has its block.
    EXPECT_GE(blocks, video);
    EXPECT_LE(blocks, video + 4);
}

// "capture_codec MJPG": the same capture through the MJPG codec, read by ffprobe and ffmpeg as
// an MJPEG video with PCM sound; one of its decoded frames is the screenshot taken while it
// ran, within what JPEG changes.
TEST(SampleGameCapture, MjpgCaptureIsReadByFfmpegAndShowsTheWindow) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    const std::string ffmpeg = FindOnPath("ffmpeg"), ffprobe = FindOnPath("ffprobe");
    ASSERT_FALSE(ffmpeg.empty() || ffprobe.empty()) << "ffmpeg and ffprobe are needed (scripts/deps.sh installs them)";

    constexpr int kW = 320, kH = 240;
    std::string base = FreshGameBase("samplegame_capture_mjpg");
    std::string script = Waits(20) + "capture_fps 30\ncapture_codec MJPG\ncapture_start mj\n" + Waits(15) +
                         "screenshot\n" + Waits(15) + "capture_stop\ntoggleconsole\nwait\nquit\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"capture.cfg", "map start\n"},
                                     {"maps/cfgs/start.cfg", script}})
        ASSERT_TRUE(WriteGameFile(base, name, text));

    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto run = RunWindowed(xvfb,
                           {"-window", "-width", std::to_string(kW), "-height", std::to_string(kH), "-nomouse",
                            "-simsound", "-basedir", base, "-condebug", "+exec", "capture.cfg"},
                           base, static_cast<int>(getpid() * 31), {"/", "/zu1/", "/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    EXPECT_EQ(run->log.find("Problem capturing"), std::string::npos) << run->log;
    EXPECT_EQ(run->log.find("no such codec"), std::string::npos) << run->log;

    std::string file;
    for (const char* game : {"/zu1", "/dravenho"})
        if (fs::exists(base + game + "/capture/mj.avi")) file = base + game + "/capture/mj.avi";
    ASSERT_FALSE(file.empty()) << run->log;
    avi_test::AviFile f = avi_test::ReadAvi(file);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_GT(f.total_frames, 0u);
    size_t uncompressed = 0, compressed = 0;
    for (const avi_test::Chunk& c : f.chunks)
        if (c.id == "00dc") compressed += c.size;
    uncompressed = static_cast<size_t>(f.total_frames) * kW * kH * 3;
    EXPECT_LT(compressed * 4, uncompressed) << "the MJPG frames are not much smaller than raw ones";

    ChildResult probe = RunChild(ffprobe,
                                 {"-v", "error", "-count_frames", "-show_entries",
                                  "stream=codec_type,codec_name,width,height,nb_read_frames", "-of", "csv=p=0", file},
                                 base, "");
    ASSERT_EQ(probe.exit_code, 0) << probe.all();
    EXPECT_NE(probe.out.find("mjpeg,video,320,240," + std::to_string(f.total_frames)), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("pcm_s16le,audio"), std::string::npos) << probe.out;

    const std::string raw = base + "/mj.rgb";
    ChildResult dec =
        RunChild(ffmpeg, {"-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}, base, "");
    ASSERT_EQ(dec.exit_code, 0) << dec.all();
    EXPECT_TRUE(dec.err.empty()) << dec.err;
    kit::Bytes frames = kit::read_file(raw);
    const size_t frame_bytes = static_cast<size_t>(kW) * kH * 3;
    ASSERT_EQ(frames.size(), frame_bytes * f.total_frames);

    auto shot = ShotOf<kW, kH>::Read(base, 0);
    ASSERT_TRUE(shot.ok()) << run->log;
    double best = 1e9;
    for (uint32_t i = 0; i < f.total_frames; i++) {
        double sum = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const uint8_t* d = frames.data() + i * frame_bytes + (static_cast<size_t>(y) * kW + x) * 3;
                const uint8_t* t = shot.tga.data() + 18 + (static_cast<size_t>(kH - 1 - y) * kW + x) * 3;
                sum += std::abs(d[0] - t[2]) + std::abs(d[1] - t[1]) + std::abs(d[2] - t[0]);
            }
        best = std::min(best, sum / (3.0 * kW * kH));
    }
    // JPEG's own loss on this scene is about 4 steps a channel; colours swapped or rows upside
    // down differ by 30 and more.
    EXPECT_LT(best, 8.0) << "no decoded frame is the window's screenshot";
}

}  // namespace
